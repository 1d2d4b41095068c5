/*
 * Turns a market notice file into its ID, date, description and text, and turns the report of
 * constraint invocations into a table keyed by invocation ID. A notice is parsed once, in its
 * constructor, with the file name as the fallback for the date. For invocations,
 * TInvokedConstraints::Update fills a new table through ReadInvocation and publishes it only after
 * the whole report has been parsed, so whoever holds the earlier table is undisturbed. Rows are
 * applied in file order, since a later row may change or revoke what an earlier one started.
 */
#include "TimeseriesData.Notices.h"

#include "Exception.h"
#include "ZuExceptions.h"
#include "Format.h"
#include "TextFile.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"
#include "ZuStrUtils.h"

#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

// The operator's notice files are named NEMITWEB1_MKTNOTICE_yyyymmdd.<letter><number>.
constexpr qsizetype NoticeNameDatePos = 20;
constexpr qsizetype NoticeNameDateLength = 8;

// Without a colon indexOf gives -1, so mid starts at 0 and the whole line comes back, trimmed.
QString AfterFirstColon(const QString& line) { return line.mid(line.indexOf(u':') + 1).trimmed(); }

// Text that does not convert becomes -1, the same value as a date not yet found, so the
// constructor goes on looking.
TDateTime NoticeDateFromText(const QString& text)
{
    try {
        return ZuDateUtils::StrToDateTimeDefDMY(text, -1);
    } catch (const std::exception&) {
        return -1;
    }
}

TDateTime NoticeDateFromFileName(const QString& fileName)
{
    // The path is dropped first, because the fixed positions count from the start of the bare
    // name: the 20 characters of "NEMITWEB1_MKTNOTICE_" come before the date.
    try {
        return ZuDateUtils::CompactToDateTime(
            QStringView(QFileInfo(fileName).fileName()).mid(NoticeNameDatePos, NoticeNameDateLength));
    } catch (const std::exception&) {
        return -1;
    }
}

QString RegionOfSet(const QString& setID)
{
    const QString region = TStrUtils::LeftOf(setID, u"-", false);
    if (region.isEmpty())
        return QStringLiteral("Unknown");
    // Only a single letter is treated as a code, so a set ID starting with "N-" gives "NSW"; a
    // longer prefix or an unlisted letter is returned as it stands.
    if (region.size() != 1)
        return region;
    switch (region[0].unicode()) {
    case u'F': return QStringLiteral("FCAS");
    case u'I': return QStringLiteral("Interconnector");
    case u'N': return QStringLiteral("NSW");
    case u'Q': return QStringLiteral("QLD");
    case u'S': return QStringLiteral("SA");
    case u'T': return QStringLiteral("TAS");
    case u'V': return QStringLiteral("VIC");
    default: return region;
    }
}

} // namespace

// ---- TMarketNotice ----------------------------------------------------------------

TMarketNotice::TMarketNotice(const QString& FileName)
{
    if (!QFileInfo(FileName).isFile())
        throw Exception(QStringLiteral("File not found: ") + FileName);
    FFileName = FileName;
    FID = FileNameToID(FileName);

    TTextFormat format;
    FContent = TextFile::Read(FileName, format);
    const QStringList lines = TextFile::SplitLines(FContent);
    // Ends as soon as both fields are known. A date line that does not convert leaves FNoticeDate
    // at -1, so a later "Creation Date" line still gets its turn.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!FDescription.isEmpty() && FNoticeDate >= 0)
            break;
        const QString& line = lines[i];
        if (FDescription.isEmpty() && line.startsWith(u"External Reference", Qt::CaseInsensitive)) {
            // The reference may stand below its heading: when the rest of this line is blank, the
            // next line is taken, if there is one.
            FDescription = AfterFirstColon(line);
            if (FDescription.isEmpty() && i + 1 < lines.size())
                FDescription = lines[i + 1].trimmed();
        } else if (FNoticeDate < 0 && line.startsWith(u"Creation Date", Qt::CaseInsensitive)) {
            FNoticeDate = NoticeDateFromText(AfterFirstColon(line));
        }
    }
    if (FDescription.isEmpty())
        FDescription = QStringLiteral(".");
    if (FNoticeDate < 0)
        FNoticeDate = NoticeDateFromFileName(FileName);
}

std::int32_t TMarketNotice::FileNameToID(const QString& FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Steps over the dot and one letter. With no dot, or nothing after the letter, the view is
    // empty and the ID is 0.
    const QStringView digits = dot < 0 ? QStringView() : QStringView(name).mid(dot + 2);
    // Decimal digits only: the general reader would take "X12" as hexadecimal.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int id = digits.toInt(&ok);
    // toInt fails above 2147483647, so a number such as 3000000000 gives 0 and not a wrapped
    // value.
    return ok ? id : 0;
}

// The copy is parsed from disk, not from FContent, so it shows the file as it is now and throws if
// the file has gone.
std::shared_ptr<TMarketNotice> TMarketNotice::Clone() const { return std::make_shared<TMarketNotice>(FFileName); }

bool TMarketNotice::ContainsWord(const QString& Keyword) const
{
    // A plain substring search: "rain" is found in "constraint", and an empty keyword in every
    // text.
    return FContent.toUpper().contains(Keyword.toUpper());
}

// ---- TConstraintInvocation --------------------------------------------------------

std::int32_t TConstraintInvocation::Update(const QString& SetID, const QString& ConType, const QString& StartTime,
                                           const QString& EndTime, const QString& LastUpdated)
{
    // Every time is read before anything changes, so a bad one leaves the invocation whole.
    const TFormatSettings settings = ZuDateUtils::MarketFileFormatSettings();
    const auto read = [&settings](const QString& text, TDateTime empty) {
        return text.isEmpty() ? empty : StrToDateTime(text, settings);
    };
    const TDateTime start = read(StartTime, 0);
    const TDateTime end = read(EndTime, OpenEnd());
    const TDateTime lastUpdated = read(LastUpdated, 0);

    FSetID = SetID;
    FConstraintType = TStrUtils::Capitalise(ConType);
    FRegion = RegionOfSet(SetID);
    FStartTime = start;
    FEndTime = end;
    FLastUpdated = lastUpdated;
    // Counts only rows applied in full, as a bad time has already thrown by here.
    return ++FUpdates;
}

TDateTime TConstraintInvocation::OpenEnd() { return EncodeDate(9999, 12, 31); }

// ---- TInvokedConstraints ----------------------------------------------------------

TInvokedConstraints::TInvokedConstraints(std::shared_ptr<const TGenConReaderHolder> GenConDB, QString FileName)
    : FGenConDB(std::move(GenConDB)), FFileName(std::move(FileName))
{
}

namespace {

// A null reader gives a null holder, which Update treats as having no database.
std::shared_ptr<const TGenConReaderHolder> HolderOf(TGenConReaderPtr reader)
{
    if (!reader)
        return nullptr;
    auto holder = std::make_shared<TGenConReaderHolder>();
    holder->SetReader(std::move(reader));
    return holder;
}

} // namespace

TInvokedConstraints::TInvokedConstraints(TGenConReaderPtr GenConDB, QString FileName)
    : TInvokedConstraints(HolderOf(std::move(GenConDB)), std::move(FileName))
{
}

int TInvokedConstraints::Update()
{
    // Handled is handled: a file that fails is not read again at every look-up.
    struct TMarkHandled
    {
        // A reference to the member, so the destructor stamps it on every way out of Update,
        // including an exception from Parse or from the end-of-report check.
        TDateTime& LastUpdate;
        ~TMarkHandled() { LastUpdate = Now(); }
    } markHandled{FLastUpdate};

    // Fetched once, so that the rows of one update are all described from the same database even
    // if the holder is given another meanwhile.
    const TGenConReaderPtr database = FGenConDB ? FGenConDB->Reader() : nullptr;
    auto table = std::make_shared<TInvocationDictionary>();
    TCSVFileParserMulti parser;
    parser.AddHandler(QStringLiteral("GENERIC_CONSTRAINT"), QStringLiteral("GENCONSETINVOKE"), [&](TCSVFileParserAbs& p) {
        try {
            // An exception is stopped inside the handler, so a bad row costs only itself and the
            // parser goes on to the next.
            ReadInvocation(p, *table, database.get());
        } catch (const std::exception&) {
            GetLog()->Warn(u"Invocation row on line %d of %s skipped: %s",
                           {p.CurrentLineNumber(), FFileName, ExceptionMessage(std::current_exception())});
        }
    });
    parser.Parse(FFileName);
    if (!parser.EndOfReportRead())
        throw EDataFailure(Format(u"%s is cut off: it has no end-of-report row; the invocations read before stay",
                                  {FFileName}));

    // Counted before the move below, which leaves table null.
    const int count = table->Count();
    FInvocations.Replace(std::move(table), "An invocation table");
    return count;
}

void TInvokedConstraints::ReadInvocation(TCSVFileParserAbs& p, TInvocationDictionary& table,
                                         const TGenConReader* database) const
{
    const QString setID = p.AsString(QStringLiteral("GENCONSETID"));
    if (setID.isEmpty() || setID.startsWith(u'#'))
        return;
    const QString id = p.AsString(QStringLiteral("INVOCATION_ID"));
    const QString authorisedBy = p.AsString(QStringLiteral("STARTAUTHORISEDBY"));
    if (id.isEmpty()) {
        GetLog()->Warn(u"Invocation of set \"%s\" on line %d of %s skipped: it has no invocation ID",
                       {setID, p.CurrentLineNumber(), FFileName});
        return;
    }
    // A row without an authoriser revokes. With three rows for ID 7, two authorised and then one
    // not, the first adds the invocation, the second updates it in place and the third takes it
    // out.
    if (authorisedBy.isEmpty()) {
        if (!table.Remove(id))
            GetLog()->Debug(u"Revocation of invocation \"%s\" on line %d of %s skipped: no such invocation",
                            {id, p.CurrentLineNumber(), FFileName});
        return;
    }
    const QString type = p.AsString(QStringLiteral("ASCONSTRAINTTYPE"));
    const QString start = p.AsString(QStringLiteral("STARTINTERVALDATETIME"));
    const QString end = p.AsString(QStringLiteral("ENDINTERVALDATETIME"));
    const QString lastChanged = p.AsString(QStringLiteral("LASTCHANGED"));
    // A row that does not read leaves the table as it was: a new invocation joins it
    // only once its first row has been applied.
    TConstraintInvocation* invocation = table.Find(id);
    // Owns a new invocation until the table takes it, so it is freed if Update throws. It stays
    // null for an invocation already in the table, which must not be added twice.
    std::unique_ptr<TConstraintInvocation> added;
    if (!invocation) {
        added = std::make_unique<TConstraintInvocation>(id);
        invocation = added.get();
    }
    invocation->Update(setID, type, start, end, lastChanged);
    const TSetDetails* set = database ? database->Sets().Find(setID) : nullptr;
    invocation->SetDescription(set ? set->Description() : QStringLiteral("Not found"));
    if (added)
        table.Add(id, std::move(added));
}

} // namespace qv
