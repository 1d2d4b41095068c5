// The dispatch-family loaders: the market operator's dispatch, predispatch,
// price-sensitivity and PASA reports into the live series, the constraint list and
// the current dispatch interval of the snapshot.
//
// Report numbers and timestamps are machine text: they are read with "." whatever the
// user's locale. A failing file is logged with the parser's line and ends there; what
// its earlier rows wrote stays.
#include "DataManager.h"

#include "Exception.h"
#include "Logger.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"
#include "ZuExceptions.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// The update list by market ID, so that a row whose key no series carries costs one
// look-up. IDs are compared ignoring case: ASCII ones through their upper-case bytes,
// any other through Qt's comparison.
class TSeriesKeyIndex
{
public:
    // Files the series under the upper-case bytes of its market ID, or in FOther when the ID holds
    // a non-ASCII character. The index keeps the list by reference and the series by pointer, so
    // the list must outlive it and stay unchanged while it is in use.
    explicit TSeriesKeyIndex(const TTimeseriesList& list) : FList(list)
    {
        for (TTimeseries* series : list) {
            std::string key;
            if (Fold(series->MarketID(), key)) {
                FByKey[key].push_back(series);
                // One bit per ID length lets ForEachMatch refuse a key before folding it. A set
                // bit only says that a match is possible; the hash look-up still decides.
                FLengths |= LengthBit(key.size());
            } else {
                FOther.push_back(series);
            }
        }
    }

    // Calls f for each series of the list whose market ID equals key ignoring case.
    template <class F>
    void ForEachMatch(std::string_view key, F&& f) const
    {
        // An ASCII key of a length no series has (most constraint rows of a dispatch
        // file) matches none of the indexed series: it costs neither a fold nor a hash.
        const bool ascii = IsAscii(key);
        // With IDs of 4 and 5 characters only bits 4 and 5 are set, so a 20-character key tests
        // bit 20, finds it clear and skips the map. FOther must still be tried, since its IDs have
        // no bit in FLengths.
        if (ascii && (FLengths & LengthBit(key.size())) == 0) {
            MatchOther(key, f);
            return;
        }
        // The buffer belongs to the index and is overwritten per key, even though the method is
        // const. Two threads must therefore not query the same index at once.
        std::string& folded = FFolded;
        // A non-ASCII key is compared with the whole list, not just with FOther: case folding can
        // turn a non-ASCII character into an ASCII letter, as the Kelvin sign folds to k, so such
        // a key may equal a plain ASCII ID.
        if (!ascii || !Fold(key, folded)) {
            const QString text = QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
            for (TTimeseries* series : FList) {
                if (series->MarketID().compare(text, Qt::CaseInsensitive) == 0)
                    f(*series);
            }
            return;
        }
        if (const auto it = FByKey.find(folded); it != FByKey.end()) {
            for (TTimeseries* series : it->second)
                f(*series);
        }
        // The map holds ASCII IDs only. By the same folding an ASCII key can equal an ID that
        // contains a non-ASCII character, so those few series are compared one by one.
        MatchOther(key, f);
    }

private:
    // The series with a non-ASCII market ID, for an ASCII key.
    template <class F>
    void MatchOther(std::string_view key, F& f) const
    {
        if (FOther.empty())
            return;
        // ForEachMatch passes ASCII keys only, and ASCII bytes read the same as Latin-1, so the
        // view compares in place without building a QString.
        const QLatin1StringView text(key.data(), static_cast<qsizetype>(key.size()));
        for (TTimeseries* series : FOther) {
            if (series->MarketID().compare(text, Qt::CaseInsensitive) == 0)
                f(*series);
        }
    }
    static bool IsAscii(std::string_view text)
    {
        // ORs the bytes together and looks at the top bit once at the end: one byte of 0x80 or
        // more leaves that bit set. An empty text counts as ASCII.
        unsigned char high = 0;
        for (const char c : text)
            high |= static_cast<unsigned char>(c);
        return high < 0x80;
    }
    // Upper-cases ASCII letters and copies other ASCII bytes unchanged: n (110) becomes N (78),
    // while a digit stays. On false, out is already resized and partly written, so the caller must
    // not use it. The QString overload below has to fold the same way, or keys from a file would
    // miss the IDs stored by the constructor.
    static bool Fold(std::string_view text, std::string& out)
    {
        out.resize(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80)
                return false;
            out[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return true;
    }
    static bool Fold(const QString& text, std::string& out)
    {
        out.resize(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c >= 0x80)
                return false;
            out[static_cast<std::size_t>(i)] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        return true;
    }

    // Lengths of 63 and more share the top bit.
    static std::uint64_t LengthBit(std::size_t length) { return std::uint64_t{1} << std::min<std::size_t>(length, 63); }

    const TTimeseriesList& FList;
    std::uint64_t FLengths = 0;
    // A market ID maps to a vector because several series can share it and differ in their column,
    // such as price and demand of one region.
    std::unordered_map<std::string, std::vector<TTimeseries*>> FByKey;
    std::vector<TTimeseries*> FOther;
    mutable std::string FFolded; // reused, so that a row's key costs no allocation
};

// ---- Column lists ---------------------------------------------------------------------

const QStringList& DataManager::DispatchPriceColumns()
{
    static const QStringList list{"RRP",           "ROP",           "CUMUL_PRE_AP_ENERGY_PRICE",
                                  "RAISE1SECRRP",  "RAISE6SECRRP",  "RAISE60SECRRP",
                                  "RAISE5MINRRP",  "RAISEREGRRP",   "LOWER1SECRRP",
                                  "LOWER6SECRRP",  "LOWER60SECRRP", "LOWER5MINRRP",
                                  "LOWERREGRRP"};
    return list;
}

namespace {

using NT = TNotificationType;
using DataManager::DispatchPriceColumns;

const QStringList& FcasPriceColumns()
{
    // These ten names are appended to the five-minute and the predispatch price lists below, so a
    // change here reaches both loaders.
    static const QStringList list{"RAISE1SECRRP",  "RAISE6SECRRP",  "RAISE60SECRRP", "RAISE5MINRRP",
                                  "RAISEREGRRP",   "LOWER1SECRRP",  "LOWER6SECRRP",  "LOWER60SECRRP",
                                  "LOWER5MINRRP",  "LOWERREGRRP"};
    return list;
}
const QStringList& FiveMinutePriceColumns()
{
    // Two names plus the ten shared ones give twelve. The static is built on the first call and
    // returned by reference afterwards, so callers may keep the reference.
    static const QStringList list = QStringList{"RRP", "ROP"} + FcasPriceColumns();
    return list;
}
const QStringList& PreDispatchPriceColumns()
{
    static const QStringList list = QStringList{"RRP"} + FcasPriceColumns();
    return list;
}
const QStringList& RegionSolutionColumns()
{
    // Used for the dispatch, five-minute and predispatch region sections alike. A name that one
    // section's header lacks does no harm, because UpdateSeriesFromRow passes over a column it
    // cannot find.
    static const QStringList list{"TOTALDEMAND",          "DEMAND_AND_NONSCHEDGEN",
                                  "AVAILABLEGENERATION",  "DISPATCHABLEGENERATION",
                                  "SEMISCHEDULE_CLEAREDMW", "TOTALINTERMITTENTGENERATION",
                                  "NETINTERCHANGE",       "SS_SOLAR_UIGF",
                                  "SS_SOLAR_CLEAREDMW",   "SS_SOLAR_COMPLIANCEMW",
                                  "SS_WIND_UIGF",         "SS_WIND_CLEAREDMW",
                                  "SS_WIND_COMPLIANCEMW"};
    return list;
}
const QStringList& InterconnectorColumns()
{
    static const QStringList list{"MWFLOW", "METEREDMWFLOW", "MWLOSSES", "EXPORTLIMIT", "IMPORTLIMIT"};
    return list;
}
const QStringList& ConstraintColumns()
{
    // These names, like those in the other lists, are matched exactly against a series'
    // ColumnName(). A series on a column that is not listed gets no values from that section, even
    // if the file carries the column.
    static const QStringList list{"MARGINALVALUE", "RHS", "LHS", "VIOLATIONDEGREE"};
    return list;
}
const QStringList& STPasaRegionColumns()
{
    static const QStringList list{"DEMAND10",
                                  "DEMAND50",
                                  "DEMAND90",
                                  "AGGREGATECAPACITYAVAILABLE",
                                  "AGGREGATEPASAAVAILABILITY",
                                  "SURPLUSRESERVE",
                                  "CONSTRAINEDCAPACITY",
                                  "UNCONSTRAINEDCAPACITY",
                                  "LOR_SEMISCHEDULEDCAPACITY",
                                  "TOTALINTERMITTENTGENERATION",
                                  "SS_SOLAR_UIGF",
                                  "SS_SOLAR_CLEARED",
                                  "SS_SOLAR_CAPACITY",
                                  "SS_WIND_UIGF",
                                  "SS_WIND_CLEARED",
                                  "SS_WIND_CAPACITY"};
    return list;
}
const QStringList& STPasaInterconnectorColumns()
{
    static const QStringList list{"CAPACITYMWFLOW", "CALCULATEDIMPORTLIMIT", "CALCULATEDEXPORTLIMIT"};
    return list;
}
const QStringList& MTPasaRegionColumns()
{
    static const QStringList list{
        "DEMAND",                    "AGGREGATEINSTALLEDCAPACITY", "NUMBEROFITERATIONS",
        "USE_NUMBEROFITERATIONS",    "USE_MAX",                    "USE_UPPERQUARTILE",
        "USE_MEDIAN",                "USE_LOWERQUARTILE",          "USE_MIN",
        "USE_AVERAGE",               "USE_EVENT_AVERAGE",          "TOTALSCHEDULEDGEN90",
        "TOTALSCHEDULEDGEN50",       "TOTALSCHEDULEDGEN10",        "TOTALINTERMITTENTGEN90",
        "TOTALINTERMITTENTGEN50",    "TOTALINTERMITTENTGEN10",     "DEMANDSIDEPARTICIPATION90",
        "DEMANDSIDEPARTICIPATION50", "DEMANDSIDEPARTICIPATION10",  "TOTALSEMISCHEDULEGEN90",
        "TOTALSEMISCHEDULEGEN50",    "TOTALSEMISCHEDULEGEN10",     "TOTALAVAILABLEGENMIN",
        "TOTALAVAILABLEGEN10",       "TOTALAVAILABLEGEN50",        "TOTALAVAILABLEGEN90",
        "TOTALAVAILABLEGENMAX"};
    return list;
}
const QStringList& MTPasaInterconnectorColumns()
{
    static const QStringList list{"FLOW90",
                                  "FLOW50",
                                  "FLOW10",
                                  "PROBABILITYOFBINDINGEXPORT",
                                  "PROBABILITYOFBINDINGIMPORT",
                                  "CALCULATEDEXPORTLIMIT",
                                  "CALCULATEDIMPORTLIMIT"};
    return list;
}
const QStringList& MTPasaAvailabilityColumns()
{
    static const QStringList list{"PASAAVAILABILITY_SCHEDULED",
                                  "ENERGYUNCONSTRAINEDCAPACITY",
                                  "ENERGYCONSTRAINEDCAPACITY",
                                  "NONSCHEDULEDGENERATION",
                                  "DEMAND10",
                                  "DEMAND10MIN",
                                  "DEMAND10MAX",
                                  "DEMAND50",
                                  "DEMAND50MIN",
                                  "DEMAND50MAX",
                                  "ENERGYREQDEMAND10",
                                  "ENERGYREQDEMAND50"};
    return list;
}
QStringList NumberedColumns(const char* prefix)
{
    QStringList list;
    // Both ends are included and the number is not padded: the prefix RRP gives RRP1, RRP2 and so
    // on to RRP43.
    for (int i = 1; i <= 43; ++i)
        list.push_back(QLatin1String(prefix) + QString::number(i));
    return list;
}
const QStringList& FiveMinuteSensitivityColumns()
{
    static const QStringList list = NumberedColumns("RRP");
    return list;
}
const QStringList& ThirtyMinuteSensitivityColumns()
{
    static const QStringList list = NumberedColumns("RRPEEP");
    return list;
}

// ---- Row reading ----------------------------------------------------------------------

// A column of the current section, looked up once per header row. A name the header
// lacks raises as the parser's own access does.
class TColumn
{
public:
    explicit TColumn(const char* name) : FName(QLatin1String(name)) {}
    // The cached index holds as long as the header number is the one it was looked up under, so
    // the caller must pass the number of the THeaderCounter attached to the same parser. A missing
    // name is cached as a negative index and raises again on later calls without another look-up.
    int Index(const TCSVFileParserAbs& parser, unsigned header)
    {
        if (FHeader != header) {
            FIndex = parser.ColumnIndex(FName);
            FHeader = header;
        }
        if (FIndex < 0)
            throw EDataFailure(QStringLiteral("Invalid column name: ") + FName);
        return FIndex;
    }
    // The cell's bytes; a row too short raises "Invalid column index: <i>".
    std::string_view Text(const TCSVFileParserAbs& parser, unsigned header)
    {
        return parser.AsUtf8(Index(parser, header));
    }
    // Makes the same cached look-up as Index but reports a missing column instead of raising. It
    // is meant to be asked before Text where a report may leave the column out.
    bool Present(const TCSVFileParserAbs& parser, unsigned header)
    {
        if (FHeader != header) {
            FIndex = parser.ColumnIndex(FName);
            FHeader = header;
        }
        return FIndex >= 0;
    }

private:
    QString FName;
    int FIndex = -1;
    // THeaderCounter starts at 0 and counts up, so this start value differs from the first header
    // number and forces a look-up on first use.
    unsigned FHeader = ~0u;
};

// Counts header rows, so that cached column indexes follow the section being read.
struct THeaderCounter
{
    unsigned Header = 0;
    // The callback captures this, so the counter must outlive the parser. The loaders ensure that
    // by declaring the counter outside the parse lambda and the parser inside it.
    void Attach(TCSVFileParserMulti& parser)
    {
        parser.SetSectionProc([this](TCSVFileParserAbs&, bool& Continue) {
            ++Header;
            Continue = true;
        });
    }
};

// The key columns of the series sections.
struct TKeyColumns
{
    // One TColumn serves several sections of a file: REGIONID may stand at a different index in
    // the price and the region rows, and the new header number makes it look the index up again.
    TColumn Region{"REGIONID"};
    TColumn Interconnector{"INTERCONNECTORID"};
    TColumn Constraint{"CONSTRAINTID"};
};

TDateTime RowTime(std::string_view text) { return ZuDateUtils::ParseMarketTimestamp(text, false); }

// The market solve's intervention text of the file's case-solution row.
struct TSolveStatus
{
    std::string Status;
    // Tells a case solution with an empty cell from no case solution at all. Rows that come before
    // the case-solution row are refused, because Seen is still false when they are tested.
    bool Seen = false;
    // The other sections take a row whose intervention equals the case solution's; a
    // file without a case-solution row has none to compare with.
    bool Matches(std::string_view intervention) const { return Seen && intervention == Status; }
};

bool LaterThan(TDateTime time, TDateTime limit)
{
    // Comparing whole milliseconds keeps a tiny difference between two encodings of the same
    // moment from counting as later. Equal times give false.
    return DateTimeToMilliseconds(time) > DateTimeToMilliseconds(limit);
}

// An unreadable cell yields the caller's fallback: the constraint loaders pass 0, the snapshot
// loader passes NaN so that a gap stays distinguishable from a true zero.
double FloatOr(const TCSVFileParserAbs& parser, int index, double fallback)
{
    double value = 0;
    return parser.TryAsFloat(index, value) ? value : fallback;
}

QString Text(std::string_view bytes)
{
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

// ---- Shared row step ----------------------------------------------------------------

namespace DataManager {

// Takes twelve digits after an 18-character prefix of the bare file name, leaving out the
// directory. PUBLIC_DISPATCHIS_202403151405 followed by anything gives 15 March 2024, 14:05. A
// shorter name, a non-digit or an impossible date raises EConvertError.
TDateTime DispatchTimeFromFileName(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const QStringView digits = QStringView(name).mid(18, 12);
    bool ok = digits.size() == 12;
    // Tests the characters first because toInt would accept a sign inside a two-character part,
    // reading "+5" as 5.
    for (QChar c : digits)
        ok = ok && c >= u'0' && c <= u'9';
    TDateTime time = 0;
    if (ok) {
        const auto part = [&](int from, int count) { return digits.mid(from, count).toInt(); };
        // Digits alone do not make a date: a month of 13 passes the loop above and is turned down
        // here, which leads to the same exception.
        ok = TryEncodeDateTime(part(0, 4), part(4, 2), part(6, 2), part(8, 2), part(10, 2), 0, 0, time);
    }
    if (!ok)
        throw EConvertError(QStringLiteral("The file name %1 holds no dispatch time (yyyymmddhhnn after its prefix)")
                                .arg(name));
    return time;
}

} // namespace DataManager

// Offers one row to the series whose market ID equals key; each takes the cell of its own column,
// if valueColumns lists it. A region with an RRP and a TOTALDEMAND series gets only the RRP point
// from a dispatch price row, and the TOTALDEMAND point from the region row. The update list must
// be set before the call.
void TDataManager::UpdateSeriesFromRow(TCSVFileParserAbs& parser, std::string_view key, QLatin1StringView timeColumn,
                                       const QStringList& valueColumns)
{
    bool first = true;
    TDateTime time = 0;
    const auto write = [&](TTimeseries& series) {
        // The timestamp is parsed at the first matching series and reused for the rest. Rows that
        // match nothing skip the cost, and a malformed time in such a row raises no error.
        if (first) {
            time = RowTime(parser.AsUtf8(QString(timeColumn)));
            first = false;
        }
        if (!valueColumns.contains(series.ColumnName()))
            return;
        // A listed column that the header lacks is skipped quietly, unlike a TColumn, which
        // raises. This lets one column list serve sections with differing headers.
        const int index = parser.ColumnIndex(series.ColumnName());
        if (index < 0)
            return;
        double value = 0;
        // A blank or unreadable cell adds no point, so the series keeps whatever it held at that
        // time instead of receiving a false zero.
        if (parser.TryAsFloat(index, value))
            series.Values().Add(time, value, true);
    };
    // The index exists only while a TSeriesRowScope is alive. Without one the list is scanned
    // directly; both paths ignore case and find the same series, so the scope changes the speed
    // and not the result.
    if (FSeriesRowIndex) {
        FSeriesRowIndex->ForEachMatch(key, write);
        return;
    }
    const QString text = Text(key);
    for (TTimeseries* series : *FSeriesUpdateList) {
        if (series->MarketID().compare(text, Qt::CaseInsensitive) == 0)
            write(*series);
    }
}

// Indexes the update list for one loader call.
class TDataManager::TSeriesRowScope
{
public:
    // Indexes the update list as it stands now; series added to the list later in the call would
    // not be found. The list pointer must be set, since it is dereferenced here.
    explicit TSeriesRowScope(TDataManager& dm) : FDM(dm), FIndex(*dm.FSeriesUpdateList)
    {
        FDM.FSeriesRowIndex = &FIndex;
    }
    // Clears the pointer on every way out, including an exception, because the index dies with the
    // scope. It sets null and does not restore an earlier index, so scopes must not be nested.
    ~TSeriesRowScope() { FDM.FSeriesRowIndex = nullptr; }
    // The manager holds the address of this object's index, and a copy's destructor would clear
    // that pointer while the original is still in use.
    TSeriesRowScope(const TSeriesRowScope&) = delete;
    TSeriesRowScope& operator=(const TSeriesRowScope&) = delete;

private:
    TDataManager& FDM;
    TSeriesKeyIndex FIndex;
};

// Runs parse at once and turns whatever it throws into a log line and false, so no exception from
// the parsing reaches the loader's caller. Work done outside the parse lambda, such as reading the
// time from a file name, is not covered.
bool TDataManager::RunDispatchFamilyParse(const QString& what, const QString& FileName,
                                          const std::function<void()>& parse)
{
    try {
        parse();
        return true;
    } catch (...) {
        // The handler catches everything, so the message has to come from the exception currently
        // being handled, which current_exception gives only inside this block.
        GetLog()->Info(QStringLiteral("ERROR: Loading ") + what + QStringLiteral(" from ") + FileName +
                       QStringLiteral(": ") + ExceptionMessage(std::current_exception()));
        return false;
    }
}

void TDataManager::BroadcastFileLoaded(TNotificationType kind, const QString& FileName)
{
    FOctopus->Broadcast(kind, TBroadcastData::Create(FileName), false);
}

// ---- Series loaders -------------------------------------------------------------------

void TDataManager::UpdateDispatch(const QString& FileName)
{
    GetLog()->Debug(QStringLiteral("Parsing DISPATCHIS file: ") + FileName);
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    TSolveStatus status;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    // Prices come from the rows with intervention 0, physical quantities from the rows that match
    // the case solution. If the case solution says 1, the price rows marked 0 and the region,
    // interconnector and constraint rows marked 1 are used; if it says 0, rows marked 0 serve for
    // both.
    const auto priceRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        return intervention.Text(p, header.Header) == "0";
    };
    // Captures status by reference, because the case-solution handler fills it later, while the
    // same file is being parsed. The case solution therefore has to precede the sections filtered
    // here.
    const auto solveRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        return status.Matches(intervention.Text(p, header.Header));
    };
    const bool ok = RunDispatchFamilyParse("DISPATCH", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("DISPATCH", "CASE_SOLUTION", [&](TCSVFileParserAbs& p) {
            // Copied into a string, since Text only returns a view of the current row while this
            // value is compared with later ones.
            status.Status = std::string(intervention.Text(p, header.Header));
            status.Seen = true;
        });
        parser.AddHandler("DISPATCH", "PRICE", priceRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("SETTLEMENTDATE"), DispatchPriceColumns());
        });
        parser.AddHandler("DISPATCH", "REGIONSUM", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("SETTLEMENTDATE"), RegionSolutionColumns());
        });
        parser.AddHandler("DISPATCH", "INTERCONNECTORRES", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Interconnector.Text(p, header.Header), QLatin1StringView("SETTLEMENTDATE"), InterconnectorColumns());
        });
        parser.AddHandler("DISPATCH", "CONSTRAINT", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Constraint.Text(p, header.Header), QLatin1StringView("SETTLEMENTDATE"), ConstraintColumns());
        });
        parser.Parse(FileName);
    });
    // Listeners are told only after the whole file was read. A file that broke off part way sends
    // nothing, though its earlier rows are already in the series.
    if (ok)
        BroadcastFileLoaded(NT::ntDispatchDownloaded, FileName);
}

void TDataManager::UpdatePreDisp5min(const QString& FileName)
{
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    // Empty stands for a case solution without an intervention column, with an empty cell, or not
    // read yet. In these cases the filters below let rows through on their time alone.
    std::string status;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    TColumn interval("INTERVAL_DATETIME");
    const TDateTime dispatchTime = FCurrent->DispatchTime;
    // Keeps only intervals after the current dispatch: with a dispatch time of 14:05 the 14:05 row
    // is dropped and 14:10 is the first one taken. Forecast rows thus leave the points up to the
    // dispatch time as they are.
    const auto inWindow = [&](TCSVFileParserAbs& p) {
        return LaterThan(RowTime(interval.Text(p, header.Header)), dispatchTime);
    };
    // While the case solution named no intervention every row counts and its own
    // intervention is not read.
    const auto solveRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        // The order of the tests matters: with an empty status the intervention cell is not
        // touched, and reading it would raise if the header has no such column.
        return inWindow(p) && (status.empty() || intervention.Text(p, header.Header) == status);
    };
    const bool ok = RunDispatchFamilyParse("P5MIN", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("P5MIN", "CASESOLUTION", [&](TCSVFileParserAbs& p) {
            // The column is optional here, so its presence is asked first. Calling Text straight
            // away would raise and end the load at the case solution.
            if (intervention.Present(p, header.Header))
                status = std::string(intervention.Text(p, header.Header));
        });
        parser.AddHandler(
            "P5MIN", "REGIONSOLUTION",
            [&](TCSVFileParserAbs& p, bool& Continue) {
                // Only the time is tested at this point, because one region section supplies both
                // prices and quantities and the two need different intervention rows. The row
                // handler makes that choice.
                Continue = true;
                return inWindow(p);
            },
            [&](TCSVFileParserAbs& p) {
                // With status 1, a row marked 0 gives only its prices and a row marked 1 only its
                // quantities. With status 0, a row marked 0 gives both and a row marked 1 neither.
                // With an empty status the cell is left unread and the row gives both.
                const std::string_view rowIntervention =
                    status.empty() ? std::string_view() : intervention.Text(p, header.Header);
                if (status.empty() || rowIntervention == "0")
                    UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), FiveMinutePriceColumns());
                if (status.empty() || rowIntervention == status)
                    UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), RegionSolutionColumns());
            });
        parser.AddHandler("P5MIN", "INTERCONNECTORSOLN", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Interconnector.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), InterconnectorColumns());
        });
        parser.AddHandler("P5MIN", "CONSTRAINTSOLUTION", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Constraint.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), ConstraintColumns());
        });
        parser.Parse(FileName);
    });
    if (ok)
        BroadcastFileLoaded(NT::ntP5MinDownloaded, FileName);
}

void TDataManager::UpdatePreDispatch(const QString& FileName)
{
    // AddFutureConstraint only appends, so the lists are emptied before parsing; otherwise a
    // second predispatch file would add its intervals to those of the first. If the file fails,
    // the lists hold just the rows read up to that point.
    ClearFutureConstraints();
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    TSolveStatus status;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    TColumn datetime("DATETIME");
    const TDateTime dispatchTime = FCurrent->DispatchTime;
    const auto inWindow = [&](TCSVFileParserAbs& p) {
        return LaterThan(RowTime(datetime.Text(p, header.Header)), dispatchTime);
    };
    const auto priceRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        // The intervention is tested before the time, so the timestamp is parsed only for rows
        // that could still be taken.
        return intervention.Text(p, header.Header) == "0" && inWindow(p);
    };
    const auto solveRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        return status.Matches(intervention.Text(p, header.Header)) && inWindow(p);
    };
    const bool ok = RunDispatchFamilyParse("PREDISPATCH", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("PREDISPATCH", "CASE_SOLUTION", [&](TCSVFileParserAbs& p) {
            status.Status = std::string(intervention.Text(p, header.Header));
            status.Seen = true;
        });
        parser.AddHandler("PREDISPATCH", "REGION_PRICES", priceRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("DATETIME"), PreDispatchPriceColumns());
        });
        parser.AddHandler("PREDISPATCH", "REGION_SOLUTION", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("DATETIME"), RegionSolutionColumns());
        });
        parser.AddHandler("PREDISPATCH", "INTERCONNECTOR_SOLN", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Interconnector.Text(p, header.Header), QLatin1StringView("DATETIME"), InterconnectorColumns());
            // Runs for each accepted interconnector row, whether or not a series matched it: the
            // snapshot's forecast does not depend on the update list.
            AddFutureConstraint(p);
        });
        parser.AddHandler("PREDISPATCH", "CONSTRAINT_SOLUTION", solveRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Constraint.Text(p, header.Header), QLatin1StringView("DATETIME"), ConstraintColumns());
        });
        parser.Parse(FileName);
    });
    if (ok)
        BroadcastFileLoaded(NT::ntP30Downloaded, FileName);
}

// Common body of the two sensitivity loaders, which differ in schema, time column and column
// prefix. No case solution is read, since only rows with intervention 0 count, and no time window
// applies. The parse result is not used and no notification goes out.
void TDataManager::UpdatePriceSensitivities(const QString& FileName, const QString& what, const char* schema,
                                            QLatin1StringView timeColumn, const QStringList& columns)
{
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    RunDispatchFamilyParse(what, FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler(
            schema, "PRICESENSITIVITIES",
            [&](TCSVFileParserAbs& p, bool& Continue) {
                Continue = true;
                return intervention.Text(p, header.Header) == "0";
            },
            [&](TCSVFileParserAbs& p) { UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), timeColumn, columns); });
        parser.Parse(FileName);
    });
}

void TDataManager::UpdatePriceSensitivities5min(const QString& FileName)
{
    UpdatePriceSensitivities(FileName, "PRICESENSITIVITIES 5MIN", "P5MIN", QLatin1StringView("INTERVAL_DATETIME"),
                             FiveMinuteSensitivityColumns());
}

void TDataManager::UpdatePriceSensitivities30min(const QString& FileName)
{
    UpdatePriceSensitivities(FileName, "PRICESENSITIVITIES", "PREDISPATCH", QLatin1StringView("DATETIME"),
                             ThirtyMinuteSensitivityColumns());
}

void TDataManager::UpdateSTPASA(const QString& FileName)
{
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    THeaderCounter header;
    TColumn runType("RUNTYPE");
    const auto lorRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        // An exact, case-sensitive comparison. Rows of another run type are passed over in both
        // sections, so they cannot write to the same series and times.
        return runType.Text(p, header.Header) == "LOR";
    };
    const bool ok = RunDispatchFamilyParse("STPASA", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("STPASA", "REGIONSOLUTION", lorRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), STPasaRegionColumns());
        });
        parser.AddHandler("STPASA", "INTERCONNECTORSOLN", lorRow, [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Interconnector.Text(p, header.Header), QLatin1StringView("INTERVAL_DATETIME"), STPasaInterconnectorColumns());
        });
        parser.Parse(FileName);
    });
    if (ok)
        BroadcastFileLoaded(NT::ntSTPASADownloaded, FileName);
}

void TDataManager::UpdateMTPASA(const QString& FileName)
{
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    THeaderCounter header;
    const bool ok = RunDispatchFamilyParse("MTPASA", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        // There is no row test here: these sections are taken without regard to intervention, run
        // type or dispatch time, and the points are stamped with the DAY column.
        parser.AddHandler("MTPASA", "REGIONRESULT", [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("DAY"), MTPasaRegionColumns());
        });
        parser.AddHandler("MTPASA", "INTERCONNECTORRESULT", [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Interconnector.Text(p, header.Header), QLatin1StringView("DAY"), MTPasaInterconnectorColumns());
        });
        parser.Parse(FileName);
    });
    if (ok)
        BroadcastFileLoaded(NT::ntMTPASADownloaded, FileName);
}

void TDataManager::UpdateMTPASARegAvail(const QString& FileName)
{
    const TSeriesRowScope rows(*this);
    TKeyColumns keys;
    THeaderCounter header;
    const bool ok = RunDispatchFamilyParse("MTPASA Region Availability", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("MTPASA", "REGIONAVAILABILITY", [&](TCSVFileParserAbs& p) {
            UpdateSeriesFromRow(p, keys.Region.Text(p, header.Header), QLatin1StringView("DAY"), MTPasaAvailabilityColumns());
        });
        parser.Parse(FileName);
    });
    // Sends the same kind as UpdateMTPASA, so a listener can tell the two reports apart only by
    // the file name it receives.
    if (ok)
        BroadcastFileLoaded(NT::ntMTPASADownloaded, FileName);
}

void TDataManager::ClearFutureConstraints()
{
    for (const auto& ic : FCurrent->Interconnectors())
        ic->FutureConstraints().clear();
}

// Turns one predispatch interconnector row into a forecast entry: the time, both limits with the
// constraints that set them, and which limits the flow has reached. Rows are appended in file
// order, so the list is in time order only as far as the file is.
void TDataManager::AddFutureConstraint(TCSVFileParserAbs& parser)
{
    TFutureConstraint f;
    f.Time = RowTime(parser.AsUtf8(QStringLiteral("DATETIME")));
    f.ExportConstraintID = parser.AsString(QStringLiteral("EXPORTGENCONID"));
    f.ImportConstraintID = parser.AsString(QStringLiteral("IMPORTGENCONID"));
    // NaN marks a limit that cannot be read. The tests below treat it as binding and check for it
    // explicitly, because a comparison with NaN would be false.
    f.ExportLimit = parser.AsFloatDef(QStringLiteral("EXPORTLIMIT"), NaN);
    f.ImportLimit = parser.AsFloatDef(QStringLiteral("IMPORTLIMIT"), NaN);
    const double flow = parser.AsFloatDef(QStringLiteral("MWFLOW"), 0);
    // The 0.01 margin absorbs rounding in the report: with a limit of 500, a flow of 499.995 is at
    // least 499.99 and counts as binding, while 499.98 does not.
    if (std::isnan(f.ExportLimit) || flow >= f.ExportLimit - 0.01)
        f.Binding.Include(TBinding::bExport);
    // The import limit is the lower bound, so the test is mirrored: with a limit of -300, a flow
    // of -299.995 is at most -299.99 and binds. Both flags can be set at once, for example when
    // both limits and the flow are 0.
    if (std::isnan(f.ImportLimit) || flow <= f.ImportLimit + 0.01)
        f.Binding.Include(TBinding::bImport);
    // An interconnector that the snapshot does not hold is skipped without an error. The entry is
    // moved into the list, so it must not be read after this.
    if (TInterconnector* ic = FCurrent->Interconnectors().ObjectOf(parser.AsString(QStringLiteral("INTERCONNECTORID"))))
        ic->FutureConstraints().push_back(std::move(f));
    F30minChanged = true;
}

// ---- Constraint loaders ---------------------------------------------------------------

namespace {

// No other Latin-1 letter folds to one of "DATA", so an ASCII comparison does.
bool IsDataConstraint(std::string_view id)
{
    // Setting bit 0x20 maps D (0x44) and d (0x64) both to 0x64, and no other byte gives that
    // value; the same holds for A and T. The lambda does not check bounds, so the length test in
    // the return must come first.
    const auto lower = [&](std::size_t i) { return static_cast<char>(id[i] | 0x20); };
    return id.size() >= 4 && lower(0) == 'd' && lower(1) == 'a' && lower(2) == 't' && lower(3) == 'a';
}

} // namespace

// The last four parameters are all doubles, in the order marginal value, RHS, violation, LHS.
// Swapped arguments would compile without a warning, so check new calls against this order. The
// returned pointer refers to the entry in the snapshot's constraint list.
TConstraint* TDataManager::AddLoadedConstraint(const TGenConReader* database, const QString& id,
                                               const QString& fileType, TDateTime interval, double marginalValue,
                                               double rhs, double violation, double lhs)
{
    TConstraint* c = FCurrent->Constraints().Add(id, fileType);
    c->DispatchInterval = interval;
    c->RHS = rhs;
    c->MarginalValue = marginalValue;
    c->ViolationDegree = violation;
    c->LHS = lhs;
    // Starts out as the constraint's own ID. UpdateLatestDispatch later replaces it with the
    // interconnector's name for constraints that set a limit.
    c->MarketID = id;
    // Both texts are emptied first, so they stay blank when there is no database or it does not
    // know the ID.
    c->Description.clear();
    c->Equality.clear();
    if (database) {
        if (const TGenericConstraint* known = database->List().Find(id)) {
            c->Description = known->Description();
            // The equals sign is appended to the stored relation, so a stored < is shown as <=.
            c->Equality = known->Equality() + u'=';
        }
    }
    return c;
}

void TDataManager::LoadDispatchConstraints(const QString& FileName)
{
    // Done before anything is removed: a file name without a valid time raises out of this method
    // and leaves the snapshot untouched.
    const TDateTime dispatchTime = DataManager::DispatchTimeFromFileName(FileName);
    TSolveStatus status;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    TColumn constraintID("CONSTRAINTID");
    TColumn marginal("MARGINALVALUE");
    TColumn rhsColumn("RHS"), violationColumn("VIOLATIONDEGREE"), lhsColumn("LHS");
    // Held for the whole load, because the row handler passes the raw pointer on and the reader
    // must stay alive until the parse is over.
    const TGenConReaderPtr database = FGCDatabase->Reader();
    // A file published again for an interval replaces what the earlier one gave it.
    for (const auto& ic : FCurrent->Interconnectors()) {
        // The interconnectors' pointers are reset before RemoveIf takes the constraints out of the
        // list; in the other order they would refer to removed entries. The condition has to stay
        // the same as the one in RemoveIf. UpdateLatestDispatch sets the pointers again.
        for (TConstraint** held : {&ic->ImportConstraint, &ic->ExportConstraint}) {
            if (*held && (*held)->FileType() == u"DS" && (*held)->DispatchInterval == dispatchTime)
                *held = nullptr;
        }
    }
    // Only this interval's DS entries go; those of other intervals and of the P5 and P30 types
    // stay. This happens before parsing, so a file that fails leaves the interval with the rows
    // read so far.
    FCurrent->Constraints().RemoveIf([dispatchTime](const TConstraint& c) {
        return c.FileType() == u"DS" && c.DispatchInterval == dispatchTime;
    });
    RunDispatchFamilyParse("constraints", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("DISPATCH", "CASE_SOLUTION", [&](TCSVFileParserAbs& p) {
            status.Status = std::string(intervention.Text(p, header.Header));
            status.Seen = true;
        });
        parser.AddHandler(
            "DISPATCH", "CONSTRAINT",
            [&](TCSVFileParserAbs& p, bool& Continue) {
                Continue = true;
                return status.Matches(intervention.Text(p, header.Header));
            },
            [&](TCSVFileParserAbs& p) {
                const std::string_view id = constraintID.Text(p, header.Header);
                // An unreadable marginal value counts as 0, so the row is dropped by the next
                // test.
                const double value = FloatOr(p, marginal.Index(p, header.Header), 0);
                // Only constraints with a non-zero marginal value are kept. The exact comparison
                // with 0 works because the value comes straight from text such as 0 or 0.00000 and
                // not from a calculation.
                if (value == 0 || IsDataConstraint(id))
                    return;
                const double rhs = FloatOr(p, rhsColumn.Index(p, header.Header), 0);
                const double violation = FloatOr(p, violationColumn.Index(p, header.Header), 0);
                const double lhs = FloatOr(p, lhsColumn.Index(p, header.Header), 0);
                // The interval is the time from the file name, not from the row.
                // UpdateLatestDispatch searches with the time it derives from its own file name in
                // the same way, so the two agree.
                AddLoadedConstraint(database.get(), Text(id), QStringLiteral("DS"), dispatchTime, value, rhs, violation, lhs);
            });
        parser.Parse(FileName);
    });
}

void TDataManager::LoadPredispatchConstraints(const QString& FileName, bool fiveMinute)
{
    const QString fileType = fiveMinute ? QStringLiteral("P5") : QStringLiteral("P30");
    // The whole type is removed, not one interval as for DS: a forecast covers many intervals, and
    // a new run replaces the previous one completely.
    FCurrent->Constraints().RemoveFileType(fileType);
    const char* schema = fiveMinute ? "P5MIN" : "PREDISPATCH";
    std::string status;
    bool seen = false;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    TColumn constraintID("CONSTRAINTID");
    TColumn interval(fiveMinute ? "INTERVAL_DATETIME" : "DATETIME");
    TColumn lhsColumn("LHS");
    TColumn rhsColumn("RHS");
    TColumn marginal("MARGINALVALUE");
    TColumn violationColumn("VIOLATIONDEGREE");
    const TGenConReaderPtr database = FGCDatabase->Reader();
    RunDispatchFamilyParse("constraints", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler(schema, fiveMinute ? "CASESOLUTION" : "CASE_SOLUTION", [&](TCSVFileParserAbs& p) {
            // The half-hourly report must have the column, and Text raises if it does not. The
            // five-minute report may lack it, and then status stays empty.
            if (!fiveMinute || intervention.Present(p, header.Header)) {
                status = std::string(intervention.Text(p, header.Header));
                seen = true;
            }
        });
        parser.AddHandler(
            schema, fiveMinute ? "CONSTRAINTSOLUTION" : "CONSTRAINT_SOLUTION",
            [&](TCSVFileParserAbs& p, bool& Continue) {
                Continue = true;
                // A five-minute file without a stated intervention takes every constraint row and
                // does not read the row's own cell, which may not exist. The half-hourly file goes
                // on to the strict comparison, which needs the case solution to have been seen.
                if (fiveMinute && status.empty())
                    return true;
                return seen && intervention.Text(p, header.Header) == status;
            },
            [&](TCSVFileParserAbs& p) {
                const std::string_view id = constraintID.Text(p, header.Header);
                if (IsDataConstraint(id))
                    return;
                const double lhs = FloatOr(p, lhsColumn.Index(p, header.Header), 0);
                const double rhs = FloatOr(p, rhsColumn.Index(p, header.Header), 0);
                const double value = FloatOr(p, marginal.Index(p, header.Header), 0);
                // Keeps binding constraints and those close to binding. With a marginal value of
                // 0, an LHS of 480 against an RHS of 500 is 20 apart and stays, while 400 against
                // 500 is 100 apart and goes. A gap of exactly 50 is dropped. Two unreadable sides
                // both become 0 and count as close.
                if (value == 0 && std::abs(lhs - rhs) >= 50)
                    return;
                // Each row carries its own interval, unlike the dispatch file. It is parsed after
                // the filters, so dropped rows cost no timestamp.
                const TDateTime at = RowTime(interval.Text(p, header.Header));
                const double violation = FloatOr(p, violationColumn.Index(p, header.Header), 0);
                AddLoadedConstraint(database.get(), Text(id), fileType, at, value, rhs, violation, lhs);
            });
        parser.Parse(FileName);
    });
}

void TDataManager::LoadP5Constraints(const QString& FileName) { LoadPredispatchConstraints(FileName, true); }

void TDataManager::LoadP30Constraints(const QString& FileName) { LoadPredispatchConstraints(FileName, false); }

// ---- Latest dispatch ------------------------------------------------------------------

void TDataManager::UpdateLatestDispatch(const QString& FileName)
{
    // Read before any state changes, so a bad file name raises and the snapshot keeps its former
    // time and values.
    const TDateTime dispatchTime = DataManager::DispatchTimeFromFileName(FileName);
    // Set before parsing, so the time moves on even if the file then fails. UpdatePreDisp5min and
    // UpdatePreDispatch use it as the start of their window, so a forecast loaded before this call
    // is filtered by the previous dispatch time.
    FCurrent->DispatchTime = dispatchTime;
    LatestDispatchTime = dispatchTime;

    TSolveStatus status;
    THeaderCounter header;
    TColumn intervention("INTERVENTION");
    TColumn caseSubType("CASESUBTYPE");
    TColumn regionID("REGIONID");
    TColumn rrp("RRP"), priceStatus("PRICE_STATUS"), cumulPrice("CUMUL_PRE_AP_ENERGY_PRICE");
    TColumn totalDemand("TOTALDEMAND"), dispatchable("DISPATCHABLEGENERATION"),
        intermittent("TOTALINTERMITTENTGENERATION"), demandNative("DEMAND_AND_NONSCHEDGEN"),
        semiScheduled("SEMISCHEDULE_CLEAREDMW"), available("AVAILABLEGENERATION");
    TColumn interconnectorID("INTERCONNECTORID");
    TColumn mwFlow("MWFLOW"), metered("METEREDMWFLOW"), losses("MWLOSSES"), exportLimit("EXPORTLIMIT"),
        importLimit("IMPORTLIMIT"), exportID("EXPORTGENCONID"), importID("IMPORTGENCONID");
    // NaN marks an unreadable cell, so a gap does not pass for a zero price or flow. A column
    // missing from the header still raises and ends the parse.
    const auto number = [&](TCSVFileParserAbs& p, TColumn& column) {
        return FloatOr(p, column.Index(p, header.Header), NaN);
    };
    const auto solveRow = [&](TCSVFileParserAbs& p, bool& Continue) {
        Continue = true;
        return status.Matches(intervention.Text(p, header.Header));
    };

    RunDispatchFamilyParse("latest dispatch", FileName, [&] {
        TCSVFileParserMulti parser;
        header.Attach(parser);
        parser.AddHandler("DISPATCH", "CASE_SOLUTION", [&](TCSVFileParserAbs& p) {
            status.Status = std::string(intervention.Text(p, header.Header));
            status.Seen = true;
            // Written only when a case-solution row is read; a file without one leaves the flag
            // from the previous dispatch in place.
            FCurrent->OCD = Text(caseSubType.Text(p, header.Header)).compare(u"OCD", Qt::CaseInsensitive) == 0;
        });
        // Each row is read whole before anything is stored, so a row that fails leaves
        // its region or interconnector as the earlier rows left it.
        parser.AddHandler(
            "DISPATCH", "PRICE",
            [&](TCSVFileParserAbs& p, bool& Continue) {
                Continue = true;
                return intervention.Text(p, header.Header) == "0";
            },
            [&](TCSVFileParserAbs& p) {
                // Regions that the snapshot does not hold are skipped without an error, here and
                // in the region rows below.
                TRegionData* region = FCurrent->Regions().ObjectOf(Text(regionID.Text(p, header.Header)));
                if (!region)
                    return;
                const double price = number(p, rrp);
                QString firm = Text(priceStatus.Text(p, header.Header));
                const double cumul = number(p, cumulPrice);
                region->DispatchPrice = price;
                region->Firm = std::move(firm);
                region->CumulPrice = cumul;
            });
        parser.AddHandler("DISPATCH", "REGIONSUM", solveRow, [&](TCSVFileParserAbs& p) {
            TRegionData* region = FCurrent->Regions().ObjectOf(Text(regionID.Text(p, header.Header)));
            if (!region)
                return;
            const double demand = number(p, totalDemand);
            const double generation = number(p, dispatchable);
            const double nonScheduled = number(p, intermittent);
            const double native = number(p, demandNative);
            const double semi = number(p, semiScheduled);
            const double availability = number(p, available);
            region->DemandSched = demand;
            region->Generation = generation;
            region->NonScheduled = nonScheduled;
            region->DemandNative = native;
            region->SemiScheduleCleared = semi;
            // Must come before the next line, which overwrites the old value. Going from 8200 to
            // 8050 gives -150. Without an earlier value the change is 0, so a first load shows no
            // jump. An unreadable new value makes the change NaN now and 0 at the next load.
            region->ChangeInAvailability = std::isnan(region->Availability) ? 0 : availability - region->Availability;
            region->Availability = availability;
        });
        parser.AddHandler("DISPATCH", "INTERCONNECTORRES", solveRow, [&](TCSVFileParserAbs& p) {
            TInterconnector* ic =
                FCurrent->Interconnectors().ObjectOf(Text(interconnectorID.Text(p, header.Header)));
            if (!ic)
                return;
            const double flow = number(p, mwFlow);
            const double meteredFlow = number(p, metered);
            const double lost = number(p, losses);
            const double exportMW = number(p, exportLimit);
            const double importMW = number(p, importLimit);
            QString exportConstraint = Text(exportID.Text(p, header.Header));
            QString importConstraint = Text(importID.Text(p, header.Header));
            ic->TargetFlow = flow;
            ic->MeteredFlow = meteredFlow;
            ic->Losses = lost;
            ic->ExportLimit = exportMW;
            ic->ImportLimit = importMW;
            ic->ExportConstraintID = std::move(exportConstraint);
            ic->ImportConstraintID = std::move(importConstraint);
        });
        parser.Parse(FileName);
    });

    // Runs after the parse, when the limit constraint IDs from the file are in place, and also
    // when the parse failed, using the IDs held at that point. The constraints come from
    // LoadDispatchConstraints, which has to run first for the same interval.
    TConstraintList& constraints = FCurrent->Constraints();
    for (const auto& ic : FCurrent->Interconnectors()) {
        // Assigned whether or not a constraint is found, so a pointer from the previous interval
        // does not linger. The code below allows for null, as happens when the constraint was not
        // loaded, for example because its marginal value was 0.
        ic->ImportConstraint = constraints.Find(ic->ImportConstraintID, dispatchTime, true);
        if (TConstraint* c = ic->ImportConstraint) {
            // The text is appended, so the constraint is expected to be freshly loaded:
            // AddLoadedConstraint resets the description, and a second pass over the same entry
            // would add the suffix again.
            c->Description += QStringLiteral(" (") + ic->Name() + QStringLiteral(" import limit)");
            c->MarketID = ic->Name();
        }
        // If one constraint sets both limits, this search can return the entry already labelled
        // above, and its description then carries both suffixes.
        ic->ExportConstraint = constraints.Find(ic->ExportConstraintID, dispatchTime, true);
        if (TConstraint* c = ic->ExportConstraint) {
            c->Description += QStringLiteral(" (") + ic->Name() + QStringLiteral(" export limit)");
            c->MarketID = ic->Name();
        }
    }
    // Sent regardless of the parse result, unlike in the series loaders, because the snapshot's
    // dispatch time has changed in either case. It comes last, so listeners find the constraint
    // pointers already set.
    BroadcastFileLoaded(NT::ntLatestDispatchDownloaded, FileName);
}

} // namespace qv
