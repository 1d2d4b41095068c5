#include "TimeseriesData.Notices.h"

#include "Exception.h"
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

QString AfterFirstColon(const QString& line) { return line.mid(line.indexOf(u':') + 1).trimmed(); }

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
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!FDescription.isEmpty() && FNoticeDate >= 0)
            break;
        const QString& line = lines[i];
        if (FDescription.isEmpty() && line.startsWith(u"External Reference", Qt::CaseInsensitive)) {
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
    const QStringView digits = dot < 0 ? QStringView() : QStringView(name).mid(dot + 2);
    // Decimal digits only: the general reader would take "X12" as hexadecimal.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    bool ok = false;
    const int id = digits.toInt(&ok);
    return ok ? id : 0;
}

std::shared_ptr<TMarketNotice> TMarketNotice::Clone() const { return std::make_shared<TMarketNotice>(FFileName); }

bool TMarketNotice::ContainsWord(const QString& Keyword) const
{
    return FContent.toUpper().contains(Keyword.toUpper());
}

// ---- TConstraintInvocation --------------------------------------------------------

std::int32_t TConstraintInvocation::Update(const QString& SetID, const QString& ConType, const QString& StartTime,
                                           const QString& EndTime, const QString& LastUpdated)
{
    // Every time is read before anything changes, so a bad one leaves the invocation whole.
    const TFormatSettings settings = ZuDateUtils::MarketFileFormatSettings();
    const TDateTime start = StrToDateTime(StartTime, settings);
    const TDateTime end = StrToDateTime(EndTime, settings);
    const TDateTime lastUpdated = StrToDateTime(LastUpdated, settings);

    FSetID = SetID;
    FConstraintType = TStrUtils::Capitalise(ConType);
    FRegion = RegionOfSet(SetID);
    FStartTime = start;
    FEndTime = end;
    FLastUpdated = lastUpdated;
    return ++FUpdates;
}

// ---- TInvokedConstraints ----------------------------------------------------------

TInvokedConstraints::TInvokedConstraints(TGenConReaderPtr GenConDB, QString FileName)
    : FGenConDB(std::move(GenConDB)), FFileName(std::move(FileName))
{
}

int TInvokedConstraints::Update()
{
    auto table = std::make_shared<TInvocationDictionary>();
    TCSVFileParserMulti parser;
    parser.AddHandler(QStringLiteral("GENERIC_CONSTRAINT"), QStringLiteral("GENCONSETINVOKE"), [&](TCSVFileParserAbs& p) {
        const QString setID = p.AsString(QStringLiteral("GENCONSETID"));
        if (setID.isEmpty() || setID.startsWith(u'#'))
            return;
        const QString id = p.AsString(QStringLiteral("INVOCATION_ID"));
        const QString authorisedBy = p.AsString(QStringLiteral("STARTAUTHORISEDBY"));
        if (id.isEmpty()) {
            GetLog()->Warn(u"Invocation of set \"%s\" on line %d of %s skipped: it has no invocation ID",
                           {setID, p.CurrentRow(), FFileName});
            return;
        }
        if (authorisedBy.isEmpty()) {
            if (!table->Remove(id))
                GetLog()->Debug(u"Revocation of invocation \"%s\" on line %d of %s skipped: no such invocation",
                                {id, p.CurrentRow(), FFileName});
            return;
        }
        TConstraintInvocation* invocation = table->Find(id);
        if (!invocation)
            invocation = table->Add(id, std::make_unique<TConstraintInvocation>(id));
        const QString type = p.AsString(QStringLiteral("ASCONSTRAINTTYPE"));
        const QString start = p.AsString(QStringLiteral("STARTINTERVALDATETIME"));
        const QString end = p.AsString(QStringLiteral("ENDINTERVALDATETIME"));
        const QString lastChanged = p.AsString(QStringLiteral("LASTCHANGED"));
        invocation->Update(setID, type, start, end, lastChanged);
        const TSetDetails* set = FGenConDB ? FGenConDB->Sets().Find(setID) : nullptr;
        invocation->SetDescription(set ? set->Description() : QStringLiteral("Not found"));
    });
    parser.Parse(FFileName);

    const int count = table->Count();
    FInvocations.Replace(std::move(table), "An invocation table");
    FLastUpdate = Now();
    return count;
}

} // namespace qv
