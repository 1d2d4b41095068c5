/*
 * Cuts, cases, compares and joins texts without keeping any state between calls. The cutting
 * functions search for a separator and treat an empty one as not found. Both list writers feed one
 * joining routine, while reading a list is left to TStringList, whose comma-text rules know quotes
 * that the writers never produce. Regular expression replacement hands each match to a caller's
 * function.
 */
#include "ZuStrUtils.h"

#include "Exception.h"
#include "StringList.h"

#include <QLocale>

namespace qv {

namespace {

constexpr char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// The comma depends on the result so far, not on the index: "", "A", "", "B" gives "A,,B", so the
// leading empty item vanishes and the inner one stays.
QString JoinCSV(const QString* items, qsizetype count)
{
    QString result;
    for (qsizetype i = 0; i < count; ++i) {
        if (!result.isEmpty())
            result += u',';
        result += items[i];
    }
    return result;
}

} // namespace

// Folding to upper case decides where the characters between "Z" and "a" sort: "_" (95) comes
// after "a", which counts as 65. When one text is a prefix of the other, the shorter comes first.
int ZuStrUtils::CompareTextSign(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = AsciiUpper(a[i].unicode());
        const char16_t cb = AsciiUpper(b[i].unicode());
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString TStrUtils::Capitalise(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isLetter()) {
            const QLocale locale;
            return s.left(i) + locale.toUpper(s.mid(i, 1)) + locale.toLower(s.mid(i + 1));
        }
    }
    return s;
}

QString TStrUtils::LeftOf(const QString& source, QStringView seperator, bool copyIfNotFound)
{
    // indexOf finds an empty text at position 0, so without this test RightOf would return the
    // whole source even when copyIfNotFound is false.
    const qsizetype p = seperator.isEmpty() ? -1 : source.indexOf(seperator);
    if (p >= 1)
        return source.left(p);
    return copyIfNotFound ? source : QString();
}

QString TStrUtils::RightOf(const QString& source, QStringView seperator, bool copyIfNotFound)
{
    const qsizetype p = seperator.isEmpty() ? -1 : source.indexOf(seperator);
    if (p >= 0)
        return source.mid(p + seperator.size());
    return copyIfNotFound ? source : QString();
}

QString TStrUtils::Extract(const QString& source, QStringView leftSeperator, QStringView rightSeperator,
                           bool mostLeft)
{
    const qsizetype p = leftSeperator.isEmpty() ? -1 : source.indexOf(leftSeperator);
    if (p < 0)
        return {};
    const qsizetype begin = p + 1;
    if (rightSeperator.isEmpty())
        return source.mid(begin);
    // The search for the last right separator covers the whole source, so it can hit one before
    // begin. With "(" and ")", "a)b(c" then gives an empty text, while mostLeft finds none after
    // the bracket and gives "c".
    const qsizetype end = mostLeft ? source.indexOf(rightSeperator, begin) : source.lastIndexOf(rightSeperator);
    if (end < 0)
        return source.mid(begin);
    if (end < begin)
        return {};
    return source.mid(begin, end - begin);
}

QString TStrUtils::Replace(const QString& input, const QString& pattern, const TMatchEvaluator& evaluator,
                           QRegularExpression::PatternOptions options)
{
    const QRegularExpression re(pattern, options);
    if (!re.isValid())
        throw EArgumentException(QStringLiteral("Invalid regular expression \"%1\": %2 at offset %3")
                                     .arg(pattern, re.errorString())
                                     .arg(re.patternErrorOffset()));
    QString result;
    qsizetype last = 0;
    // Walks the matches left to right, copying the text between them unchanged. What the evaluator
    // returns is not searched again.
    for (auto it = re.globalMatch(input); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(input).mid(last, m.capturedStart() - last);
        result += evaluator(m);
        last = m.capturedEnd();
    }
    result += QStringView(input).mid(last);
    return result;
}

QString TStrUtils::SeparateCapitalisedWords(const QString& aPhrase)
{
    QString result;
    result.reserve(aPhrase.size() + aPhrase.size() / 4);
    for (qsizetype i = 0; i < aPhrase.size(); ++i) {
        const char16_t c = aPhrase[i].unicode();
        // Only a step from lower to upper case splits, so "PDFFile" and "Item2Name" stay whole.
        if (i > 0 && c >= u'A' && c <= u'Z') {
            const char16_t prev = aPhrase[i - 1].unicode();
            if (prev >= u'a' && prev <= u'z')
                result += u' ';
        }
        result += aPhrase[i];
    }
    return result;
}

QStringList TSimpleCSV::CSVToList(QStringView csv)
{
    TStringList list;
    list.SetCommaText(csv);
    return list.Lines();
}

QString TSimpleCSV::ListToCSV(const QStringList& list)
{
    return JoinCSV(list.constData(), list.size());
}

QString TSimpleCSV::ArrayToCSV(std::span<const QString> aArray)
{
    return JoinCSV(aArray.data(), static_cast<qsizetype>(aArray.size()));
}

bool TSimpleCSV::ValueInCSV(const QString& csv, const QString& value)
{
    // The added commas give the first and last items a border too: "B" is not found in "AB,C",
    // because ",AB,C," holds no ",B,".
    return (u',' + csv + u',').contains(u',' + value + u',');
}

} // namespace qv
