// The live download's readers of outside text: the operator's index and listings,
// and the product server's header time. Input: a first line (the lookup, prefix or
// exclusion), then the listing.
#include "Exception.h"
#include "Format.h"
#include "FuzzCheck.h"
#include "LiveDownloadThread.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstdint>

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString input = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // The input "abc\ndef" gives the key "abc" and the listing "def". Without a line break the key
    // is empty and the whole input is the listing.
    const qsizetype eol = input.indexOf(QLatin1Char('\n'));
    const QString key = eol < 0 ? QString() : input.left(eol);
    const QString listing = eol < 0 ? input : input.mid(eol + 1);

    const QString stamp = TLiveDownloadThread::IndexTimestamp(listing, key);
    fuzz::Check(stamp.size() <= 8, "a listed time has at most 8 characters");
    fuzz::Check(stamp.isEmpty() || listing.contains(stamp), "a listed time is taken from the listing");
    const QString name = TLiveDownloadThread::IndexFileName(listing, key);
    fuzz::Check(name.isEmpty() || listing.contains(name), "a listed name is taken from the listing");

    for (const QString& n : TLiveDownloadThread::DispatchListingNames(listing, key)) {
        fuzz::Check(n.startsWith(key) && n.size() > 50, "a dispatch name starts with the prefix and is long");
        // The search for a quote starts after the key, because the fuzzed key may itself hold one.
        fuzz::Check(!n.mid(key.size()).contains(QLatin1Char('"')), "a dispatch name ends before a double quote");
    }
    // A leading part of the key, so names that start with the key also match this shorter prefix
    // and the exclusion has something to drop. A key of 10 characters gives 6; one of up to two
    // gives the key itself, and both passes are then alike.
    const QString exclude = key.left(key.size() / 2 + 1);
    for (const QString& prefix : {key, exclude}) {
        const QString latest = TLiveDownloadThread::LatestListedName(listing, prefix, prefix == key ? QString() : key);
        fuzz::Check(latest.isEmpty() || (latest.startsWith(prefix) && latest.size() > 43 &&
                                          !latest.mid(prefix.size()).contains(QLatin1Char('"'))),
                    "the latest name starts with the prefix, is long and ends before a quote");
        fuzz::Check(prefix == key || latest.isEmpty() || !latest.startsWith(key), "the exclusion is kept out");
    }
    static const QRegularExpression notice(QStringLiteral("^NEMITWEB1_MKTNOTICE_[0-9]{8}\\.R[0-9]+$"));
    for (const QString& n : TLiveDownloadThread::NoticeNames(listing))
        fuzz::Check(notice.match(n).hasMatch() && TLiveDownloadThread::IsSafeLocalName(n), "a notice name is plain");

    try {
        // Takes the whole input, first line included, unlike the listing readers above.
        const TDateTime time = TLiveDownloadThread::ZuLatestTime(input);
        // A short input yields fewer than twelve characters here and fails the size test.
        const QString digits = input.mid(27, 12);
        bool plain = digits.size() == 12;
        for (const QChar c : digits)
            plain = plain && c.isDigit() && c.unicode() < 128;
        fuzz::Check(plain, "a header time comes from twelve digits");
        // 24:00 is taken as the end of its day.
        fuzz::Check(FormatDateTime(u"yyyymmdd", time) == digits.left(8) || digits.mid(8, 4) == QLatin1String("2400"),
                    "a header time's day reads back");
        fuzz::Check(TLiveDownloadThread::CompareZuLatest(input, input) == 0, "a header is as new as itself");
    } catch (const Exception& e) {
        // The message is checked too, so another project exception raised in the try counts as a
        // failure.
        fuzz::Check(e.Message().startsWith(QStringLiteral("Could not convert ZuLatest.txt timestamp:")),
                    "an unreadable header time raises the conversion error");
    }
    return 0;
}
