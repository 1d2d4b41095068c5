/*
 * Loads gas market report CSV files into the schedules of the current period's gas markets. Each
 * loader runs a row handler over one file, reads cells by column name, finds or creates the
 * schedule keyed by texts from the row, and writes prices, flows and times into it. Order matters
 * for the VIC1 market: the 108 and 126 maps feed the 037 loader, and the 235 loader fills just the
 * schedules that already exist. The STTM reports share schedules keyed by hub and gas date text,
 * so price and quantity reports of one day meet there. The TDataManager methods at the end call
 * the loaders on the shared period, and those for STTM and the gas supply hub then broadcast that
 * gas data is available.
 */
#include "DataManagerGasReports.h"

#include "ByteKeyIndex.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

namespace GasReports {

namespace {

// ---- Report dates -----------------------------------------------------------------------

constexpr std::array<const char*, 12> MonthAbbreviations = {"jan", "feb", "mar", "apr", "may", "jun",
                                                            "jul", "aug", "sep", "oct", "nov", "dec"};

// Reads Count decimal digits at Pos (moving it on); false on anything else.
bool ReadDigits(QStringView text, qsizetype& pos, int count, int& value)
{
    // The length is checked for the whole run at once, so the indexing below stays inside the
    // text.
    if (pos + count > text.size())
        return false;
    // The value is overwritten even when a later character fails, so a caller that tries another
    // form must read the field again; the position moves on success alone.
    value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    pos += count;
    return true;
}

bool ReadChar(QStringView text, qsizetype& pos, char16_t c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// The month of an English abbreviation, any case; 0 for none.
int ReadMonthName(QStringView text, qsizetype& pos)
{
    // Exactly three letters are taken, so a full name such as "June" leaves its "e" behind and the
    // caller's check for a space then fails.
    if (pos + 3 > text.size())
        return 0;
    const QStringView name = text.mid(pos, 3);
    for (std::size_t m = 0; m < MonthAbbreviations.size(); ++m) {
        if (name.compare(QLatin1String(MonthAbbreviations[m]), Qt::CaseInsensitive) == 0) {
            pos += 3;
            return static_cast<int>(m) + 1;
        }
    }
    return 0;
}

// The date part in one of the three forms; Pos ends after it.
bool ReadDatePart(QStringView text, qsizetype& pos, int& year, int& month, int& day)
{
    // Each form starts again from here, because a failed attempt may have moved the position past
    // the parts it did match.
    const qsizetype start = pos;
    // yyyy/MM/dd
    if (ReadDigits(text, pos, 4, year) && ReadChar(text, pos, u'/') && ReadDigits(text, pos, 2, month)
        && ReadChar(text, pos, u'/') && ReadDigits(text, pos, 2, day))
        return true;
    // dd/MM/yyyy
    pos = start;
    // The forms cannot be confused: "05/02/2024" fails the four-digit year at its slash, and
    // "2024/02/05" was already taken above. A success here has set year, month and day anew, so
    // leftovers of the first attempt do not survive.
    if (ReadDigits(text, pos, 2, day) && ReadChar(text, pos, u'/') && ReadDigits(text, pos, 2, month)
        && ReadChar(text, pos, u'/') && ReadDigits(text, pos, 4, year))
        return true;
    // d MMM yyyy
    pos = start;
    // The day may have one or two digits. For "15 Jan 2024" the first read gives 1 and the second
    // 5, so day becomes 1 * 10 + 5 = 15; for "5 Jan 2024" the second read fails at the space and
    // day stays 5.
    if (!ReadDigits(text, pos, 1, day))
        return false;
    int second = 0;
    // A separate position keeps the optional second digit from disturbing the one after the first
    // digit.
    qsizetype afterFirst = pos;
    if (ReadDigits(text, afterFirst, 1, second)) {
        day = day * 10 + second;
        pos = afterFirst;
    }
    // The parts are read left to right by short circuit, so the month is assigned only after the
    // space before it matched, and a month of 0 ends the attempt.
    return ReadChar(text, pos, u' ') && (month = ReadMonthName(text, pos)) != 0 && ReadChar(text, pos, u' ')
           && ReadDigits(text, pos, 4, year);
}

// ---- Rows -------------------------------------------------------------------------------

QString Text(TCSVFileParserAbs& parser, const QString& column) { return parser.AsString(column); }

TDateTime DateOfColumn(TCSVFileParserAbs& parser, const QString& column, const QString& fileName)
{
    return ReadReportDate(parser.AsString(column), fileName, column);
}

// Schedules are held through owning pointers, so the returned reference stays valid while other
// keys are added; LoadInt037 relies on this when it keeps a schedule from one row to the next. A
// new schedule starts with its default fields, and the caller fills them.
TGasSchedule& FindOrCreate(TGasMarket& market, const QString& key)
{
    auto& schedules = market.GasSchedules();
    auto it = schedules.find(key);
    if (it == schedules.end())
        it = schedules.emplace(key, std::make_unique<TGasSchedule>()).first;
    return *it->second;
}

// The market that both the 037 and the 235 loader look up; without it they return before opening
// the file.
const QString VicGasMarket = QStringLiteral("VIC1");
// The prefixes are handed to FileNameDateTime together with a file's name, to get the time the
// source was generated.
const QString Prefix037 = QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_");
const QString Prefix235 = QStringLiteral("INT235TD_V4_SCHED_SYSTEM_TOTAL_1_");
const QString Prefix651 = QStringLiteral("INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_");
const QString Prefix654 = QStringLiteral("INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_");
const QString Prefix657 = QStringLiteral("INT657_V2_EX_POST_MARKET_DATA_RPT_1_");

// The INT235TD location of a point id; an id the table lacks names itself.
QString LocationOf(const QString& id)
{
    // Built once, on first use. Several ids may share a location, as 20000001PC and 20000002PC do
    // with Culcairn, and their flows then land in the same entry.
    static const QHash<QString, QString> table = {
        {QStringLiteral("20000001PC"), QStringLiteral("Culcairn")}, {QStringLiteral("20000002PC"), QStringLiteral("Culcairn")},
        {QStringLiteral("30000001PC"), QStringLiteral("Longford")}, {QStringLiteral("30000101PC"), QStringLiteral("LNG")},
        {QStringLiteral("30000154PC"), QStringLiteral("IONA")},     {QStringLiteral("30000156PC"), QStringLiteral("IONA")},
        {QStringLiteral("30000166PC"), QStringLiteral("VIC")},      {QStringLiteral("30000167PC"), QStringLiteral("VIC")},
        {QStringLiteral("30000168PC"), QStringLiteral("SEAGas")},   {QStringLiteral("30000169PC"), QStringLiteral("SEAGas")},
        {QStringLiteral("30000170PC"), QStringLiteral("Bassgas")},  {QStringLiteral("30000181PC"), QStringLiteral("Otway")},
        {QStringLiteral("30000197PC"), QStringLiteral("Mortlake")}, {QStringLiteral("30000214PC"), QStringLiteral("TasHub")},
        {QStringLiteral("30000215PC"), QStringLiteral("TasHub")},
    };
    return table.value(id, id);
}

// The STTM hub's gas market; the comparison is exact.
TGasMarket* SttmMarket(TCurrentPeriod& current, const QString& hub)
{
    // Other hubs give null, on which the loaders skip the row without raising.
    if (hub == u"ADL")
        return current.GasMarkets().Find(QStringLiteral("SA1"));
    if (hub == u"BRI")
        return current.GasMarkets().Find(QStringLiteral("QLD1"));
    if (hub == u"SYD")
        return current.GasMarkets().Find(QStringLiteral("NSW1"));
    return nullptr;
}

// The quantity reports' flow: "T" injects, anything else withdraws.
QString SttmFlow(const QString& direction)
{
    if (direction == u"T")
        return QStringLiteral("I");
    if (direction == u"F")
        return QStringLiteral("W");
    // Any other text gives a null string, and the quantity is still stored under that flow.
    return {};
}

// A price report row (651, 657): the schedule's identity, dates and alert times.
TGasSchedule& SttmPriceSchedule(TGasMarket& market, const QString& hub, const QString& gasDateText,
                                TDateTime gasDate, TDateTime reportTime, const QString& fileName,
                                const QString& prefix)
{
    // The key uses the date text as the file writes it, not the parsed date, so reports share a
    // schedule only when they spell the gas date alike. Hub SYD with "05 Feb 2024" gives "SYD05
    // Feb 2024".
    const QString key = hub + gasDateText;
    TGasSchedule& s = FindOrCreate(market, key);
    s.ID = key;
    s.GasDateText = gasDateText;
    s.GasDate = gasDate;
    s.GasHour = 0;
    s.LastUpdated = reportTime;
    s.AlertTimeStamp = gasDate;
    // The alert time just set is passed along as the value to fall back on, so it has to be
    // assigned first.
    s.AlertSourceGenTime = DataManager::FileNameDateTime(fileName, prefix, s.AlertTimeStamp);
    return s;
}

// The parser lives only for this call, and the handler with it, so handlers may capture the
// caller's locals by reference.
void ParseSingle(const QString& fileName, TSectionProcessRowProc row)
{
    TCSVFileParserSingle parser;
    parser.SetHandler(std::move(row));
    parser.Parse(fileName);
}

// "dd/mm" with a slash whatever the locale.
QString DayMonth(TDateTime date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return QString::asprintf("%02d/%02d", d, m);
}

// The month names are fixed English ones, so the text does not change with the locale; 5 February
// 2024 gives "05 Feb 2024".
QString DayMonthNameYear(TDateTime date)
{
    static const std::array<const char*, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return QString::asprintf("%02d %s %04d", d, names[static_cast<std::size_t>(m - 1)], y);
}

} // namespace

// Accepts a date alone, which means midnight, or a date followed by exactly " HH:mm:ss". Blanks
// around the text are ignored, but any other leftover character makes it fail. The digit readers
// check no ranges, so judging whether month and day exist is left to TryEncodeDateTime.
bool TryReadReportDate(QStringView text, TDateTime& value)
{
    text = text.trimmed();
    qsizetype pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!ReadDatePart(text, pos, year, month, day))
        return false;
    if (pos < text.size()) {
        if (!(ReadChar(text, pos, u' ') && ReadDigits(text, pos, 2, hour) && ReadChar(text, pos, u':')
              && ReadDigits(text, pos, 2, minute) && ReadChar(text, pos, u':') && ReadDigits(text, pos, 2, second)
              && pos == text.size()))
            return false;
    }
    // The encoder takes 24:00:00; a report's clock does not.
    return hour < 24 && TryEncodeDateTime(year, month, day, hour, minute, second, 0, value);
}

// The raising form, for cells a load cannot do without; the message carries file, column and text
// so that a bad cell can be traced.
TDateTime ReadReportDate(const QString& text, const QString& fileName, const QString& column)
{
    TDateTime value = 0;
    if (!TryReadReportDate(text, value))
        throw EConvertError(fileName + QStringLiteral(": column \"") + column + QStringLiteral("\" holds \"") + text +
                            QStringLiteral("\", which is not a report date"));
    return value;
}

// ---- VicGas ------------------------------------------------------------------------------

void LoadInt108(const QString& FileName, T108Map& F108)
{
    // The map is not cleared, so entries build up over files, and the first row met for a key
    // stays while later ones are ignored. The key is the group id followed by the schedule type,
    // the same shape LoadInt037 builds with "OS" as the type.
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString key = Text(p, QStringLiteral("transmission_group_id")) + Text(p, QStringLiteral("schedule_type_id"));
        if (F108.contains(key))
            return;
        F108.emplace(key, T108Data{Text(p, QStringLiteral("transmission_id")),
                                   Text(p, QStringLiteral("forecast_demand_version"))});
    });
}

void LoadInt126(const QString& FileName, T126Map& F126)
{
    // Unlike the 108 map, this one holds the versions of the latest file only. It is emptied
    // before parsing, so a parse that raises leaves it with just the rows read so far.
    F126.clear();
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString version = Text(p, QStringLiteral("dfs_version"));
        const double edd = p.AsFloatDef(QStringLiteral("dfs_edd"), 0);
        F126.emplace(version, edd);
    });
}

// Rows named "Normal" create or refresh a schedule, and the 90% and 110% rows add their prices to
// the one filled last, so the order of rows in the file carries meaning. Changes are applied row
// by row: an exception leaves the earlier rows' changes in place.
void LoadInt037(const QString& FileName, TCurrentPeriod& Current, const T108Map& F108, const T126Map& F126,
                const ILoggerPtr& Log)
{
    TGasMarket* market = Current.GasMarkets().Find(VicGasMarket);
    if (!market)
        return;
    // Local to the call, so a price row can never reach a schedule left over from an earlier file.
    TGasSchedule* schedule = nullptr;
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString type = Text(p, QStringLiteral("demand_type_name"));
        if (type != u"Normal") {
            const double price = p.AsFloatDef(QStringLiteral("price_value_gst_ex"), NaN);
            // With no schedule filled yet there is nothing the price could belong to, so the file
            // is rejected. Once there is one, types other than 90% and 110% are passed over.
            if (!schedule)
                throw EDataFailure(FileName + QStringLiteral(" appears to be an invalid 037 file."));
            if (type.startsWith(u"90%", Qt::CaseInsensitive))
                schedule->Price90 = price;
            else if (type.startsWith(u"110%", Qt::CaseInsensitive))
                schedule->Price110 = price;
            return;
        }
        // The row is tied to the "OS" run of its transmission group, from which the schedule key
        // and the demand forecast version are taken.
        const QString key108 = Text(p, QStringLiteral("transmission_group_id")) + QStringLiteral("OS");
        const auto run = F108.find(key108);
        if (run == F108.end()) {
            if (Log)
                Log->Warn(QStringLiteral("Transmission group and schedule type=") + key108 +
                          QStringLiteral(" not found in INT108 file. Skipping row."));
            return;
        }
        const QString gasDateText = Text(p, QStringLiteral("gas_date"));
        const TDateTime gasDate = ReadReportDate(gasDateText, FileName, QStringLiteral("gas_date"));
        const QString transmissionID = Text(p, QStringLiteral("transmission_id"));
        const QString approval = Text(p, QStringLiteral("approval_datetime"));
        // The hour after the approval, when approved on the gas day; an approval in hour
        // 23 gives 24:00, midnight of the next day.
        TDateTime gasHour = 0;
        // The comparison is between texts, so it holds only when both cells spell the date alike.
        // An approval at 09:30 on the gas day gives (9 + 1) / 24, that is 10:00; an approval on
        // another day leaves 0, the start of the gas day.
        if (approval.startsWith(gasDateText, Qt::CaseInsensitive)) {
            const TDateTime approved = ReadReportDate(approval, FileName, QStringLiteral("approval_datetime"));
            gasHour = (HourOf(approved) + 1) / 24.0;
        }
        const double price = p.AsFloatDef(QStringLiteral("price_value_gst_ex"), NaN);
        // Every date is parsed before the schedule is looked up, so a bad one raises without
        // creating or half filling this row's schedule.
        const TDateTime lastUpdated = DateOfColumn(p, QStringLiteral("current_date"), FileName);

        // The key joins the gas date text and the run's transmission id from the 108 map.
        // LoadInt235 rebuilds the same text from its own cells, so a change to this key must be
        // made there too.
        schedule = &FindOrCreate(*market, gasDateText + run->second.trans_id);
        schedule->ID = transmissionID;
        schedule->GasDateText = gasDateText;
        schedule->GasDate = gasDate;
        schedule->GasHour = gasHour;
        schedule->Price = price;
        const auto edd = F126.find(run->second.forecast_demand_version);
        // A forecast version missing from the 126 map counts as 0, so the 126 file should be
        // loaded before this one.
        schedule->EDD = edd == F126.end() ? 0 : edd->second;
        schedule->LastUpdated = lastUpdated;
        schedule->LastSource = QStringLiteral("INT037");
        schedule->AlertTimeStamp = DateOf(gasDate) + gasHour;
        schedule->AlertSourceGenTime = DataManager::FileNameDateTime(FileName, Prefix037, schedule->AlertTimeStamp);
    });
}

namespace {

// Other marks rows whose value is not used; they still count as rows of their schedule and set its
// price source and times.
enum class TInt235Type : std::uint8_t { Other, Controlled, Injections, Uncontrolled };

// A point id of the file, read once: the number of its location among the file's, and
// of its case-folded text, so that ids equal but for case count once.
struct TInt235Point
{
    std::uint32_t Location;
    std::uint32_t Folded;
    // False only for an id that is itself "?", as the location table holds no such name; such a
    // point's flows are left out, while its uncontrolled withdrawals still count.
    bool Located;
};

// A location's flows in one schedule's group: later rows overwrite earlier ones.
struct TInt235Flows
{
    std::uint32_t Location;
    std::uint32_t Group;
    // The flags tell a flow of 0 from one that no row gave, so that only flows met in the file are
    // written to the schedule.
    double Inj = 0;
    double Wdl = 0;
    bool HasInj = false;
    bool HasWdl = false;
};

// Numbers for (id number, group) pairs, in the order first met. The pairs of a file's
// first ids are found in a table by number and group; a file with more ids has the rest
// in a key table, so memory stays in proportion to the rows.
class TInt235Pairs
{
public:
    // Groups is fixed here because it is the width of a table row; a group passed to Insert must
    // be below it.
    explicit TInt235Pairs(std::size_t groups) : FGroups(groups), FDense(DenseIds * groups, None) {}

    // Returns the pair's number and tells through added whether it is new. Numbers run from 0
    // without gaps, whichever store holds the pair, so a caller can use them as indexes into a
    // vector it extends each time added is true.
    std::uint32_t Insert(std::uint32_t id, std::uint32_t group, bool& added)
    {
        if (id < DenseIds) {
            // One table row per id: with 10 groups, id 3 and group 4 are at 3 * 10 + 4 = 34. The
            // table never changes size, so the reference stays good.
            std::uint32_t& number = FDense[id * FGroups + group];
            added = number == None;
            if (added)
                number = FCount++;
            return number;
        }
        // Id and group fill separate halves of 64 bits, so two different pairs cannot give the
        // same key. The bytes are compared only within this run, so their order does not matter.
        const std::uint64_t pair = (std::uint64_t{id} << 32) | group;
        char bytes[sizeof pair];
        std::memcpy(bytes, &pair, sizeof pair);
        const std::uint32_t key = FOthers.Insert(std::string_view(bytes, sizeof bytes), added);
        if (added)
            FOtherNumbers.push_back(FCount++);
        // The key table numbers its own keys from 0, while the pair numbers also count those of
        // the dense table; this list translates from the one to the other.
        return FOtherNumbers[key];
    }

private:
    static constexpr std::uint32_t DenseIds = 64;
    static constexpr std::uint32_t None = std::numeric_limits<std::uint32_t>::max();

    std::size_t FGroups;
    std::vector<std::uint32_t> FDense;
    TByteKeyIndex<> FOthers;
    std::vector<std::uint32_t> FOtherNumbers;
    // Shared by both stores, which is what keeps the numbers unique.
    std::uint32_t FCount = 0;
};

// What a schedule's rows come to. Every row sets the price source and times, so the
// last one's stay.
struct TInt235Group
{
    double Uncontrolled = 0;
    // Points into the loader's list of day texts, so it is valid only while the loader runs; null
    // until the group's first row.
    const QString* DayInAdvance = nullptr;
    TDateTime CurrentDate = 0;
    // Also serves, before it is raised, as the position of the current row within its group.
    std::uint32_t Rows = 0;
};

// New items in between get the fill value, here a mark for "no guess yet". The reference is good
// only until the list grows again.
template <class T>
T& GrownTo(std::vector<T>& items, std::size_t index, const T& fill)
{
    if (index >= items.size())
        items.resize(index + 1, fill);
    return items[index];
}

// The column's index in the header; a missing column raises as the parser does.
int IndexOf(TCSVFileParserAbs& parser, const QString& column)
{
    const int index = parser.ColumnIndex(column);
    // The call is made for its exception, in place of an index of -1 reaching the cell reads.
    if (index < 0)
        parser.AsString(column);
    return index;
}

} // namespace

// Works in two passes: the rows are gathered into groups, flows and points held in locals, and
// then the results are written to the schedules. An exception while parsing therefore leaves the
// market untouched. Rows whose schedule is not already in the market are ignored, so the 037 file
// has to come first.
void LoadInt235(const QString& FileName, TCurrentPeriod& Current)
{
    TGasMarket* market = Current.GasMarkets().Find(VicGasMarket);
    if (!market)
        return;
    auto& schedules = market->GasSchedules();
    // One read of the file, gathering what the rows of each schedule come to; nothing
    // is applied until the whole file has been read. Schedules whose keys have the same
    // bytes share a group.
    TByteKeyIndex<> groupOf;
    // Pairs each schedule with its group number. The pointers are borrowed from the market, which
    // must not drop schedules during the load.
    std::vector<std::pair<std::uint32_t, TGasSchedule*>> scheduleGroups;
    scheduleGroups.reserve(schedules.size());
    for (const auto& [key, schedule] : schedules) {
        bool added = false;
        scheduleGroups.emplace_back(groupOf.Insert(key.toStdString(), added), schedule.get());
    }
    const std::size_t groupCount = groupOf.Count();
    std::vector<TInt235Group> groups(groupCount);
    // For each group, the group of the row that came after it last time, used as a guess for the
    // next row.
    std::vector<std::uint32_t> nextOf(groupCount, groupOf.None);
    std::uint32_t previous = groupOf.None;
    // Folded ids counted in a group.
    TInt235Pairs counted(groupCount);
    // Locations and groups, in the order first met: the order the locations are added in.
    TInt235Pairs flowsOf(groupCount);
    // Indexed by the numbers flowsOf gives out, so an item is added exactly when that reports a
    // new pair.
    std::vector<TInt235Flows> flows;

    int gasDate = -1, transmission = -1, dataType = -1, id = -1, value = -1, dayInAdvance = -1, currentDate = -1;
    std::string key, lastDateText, lastDayText;
    // Numbers the id texts by their exact bytes; points runs parallel to it, with one item for
    // each id added.
    TByteKeyIndex<> pointOf;
    std::vector<TInt235Point> points;
    std::vector<std::uint32_t> pointAtRow;
    QHash<QString, std::uint32_t> foldedIds, locationOf;
    std::vector<QString> locations;
    TDateTime lastDate = 0;
    // The day texts met, in a container whose items do not move.
    std::deque<QString> days;
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        // The column indexes are looked up once, on the first row, and a missing column raises
        // there.
        if (gasDate < 0) {
            gasDate = IndexOf(p, QStringLiteral("gas_date"));
            transmission = IndexOf(p, QStringLiteral("transmission_id"));
            dataType = IndexOf(p, QStringLiteral("data_type"));
            id = IndexOf(p, QStringLiteral("id"));
            value = IndexOf(p, QStringLiteral("value"));
            dayInAdvance = IndexOf(p, QStringLiteral("day_in_advance"));
            currentDate = IndexOf(p, QStringLiteral("current_date"));
        }
        key.assign(p.AsUtf8(gasDate));
        key.append(p.AsUtf8(transmission));
        // A report lists its schedules in a steady order: the group that followed the
        // last row's group before is tried before the table.
        std::uint32_t g = groupOf.None;
        if (previous != groupOf.None) {
            // The guess is checked against the key's bytes, so a wrong one costs only a search. In
            // a file running A, B, C, A, B, C, the second round finds its successors without
            // searching, once C has been seen to lead to A.
            g = nextOf[previous];
            if (g == groupOf.None || !SameBytes(groupOf.Key(g), key))
                nextOf[previous] = g = groupOf.Find(key);
        } else {
            g = groupOf.Find(key);
        }
        // An unknown schedule resets this to none, so the row after it goes straight to the table.
        previous = g;
        if (g == groupOf.None)
            return;
        const std::string_view typeText = p.AsUtf8(dataType);
        TInt235Group& group = groups[g];
        // The schedules of a report mostly list the same ids in the same order: the id
        // at this row of another schedule is tried before the table.
        const std::string_view idText = p.AsUtf8(id);
        const std::uint32_t row = group.Rows++;
        // The row's position within its own schedule picks the guess. If the fifth row of one
        // schedule held some id, the fifth row of the next is compared with that id first; on a
        // mismatch the new id takes over the position.
        std::uint32_t pointNumber = row < pointAtRow.size() ? pointAtRow[row] : pointOf.None;
        bool added = false;
        if (pointNumber == pointOf.None || !SameBytes(pointOf.Key(pointNumber), idText)) {
            pointNumber = pointOf.Insert(idText, added);
            GrownTo(pointAtRow, row, pointOf.None) = pointNumber;
        }
        // True only for an id text not met before in the file, so folding and the location lookup
        // are done once for each distinct id.
        if (added) {
            const QString text = p.AsString(id);
            const QString foldedText = text.toCaseFolded();
            auto folded = foldedIds.constFind(foldedText);
            // The size is taken before the insertion, so the numbers run 0, 1, 2 and so on; the
            // locations below are numbered in the same way.
            if (folded == foldedIds.cend())
                folded = foldedIds.insert(foldedText, static_cast<std::uint32_t>(foldedIds.size()));
            QString location = LocationOf(text);
            const bool located = location != u"?";
            auto held = locationOf.constFind(location);
            if (held == locationOf.cend()) {
                held = locationOf.insert(location, static_cast<std::uint32_t>(locations.size()));
                locations.push_back(std::move(location));
            }
            points.push_back(TInt235Point{*held, *folded, located});
        }
        const TInt235Point& point = points[pointNumber];
        // The type texts are compared byte for byte, so a different case or spelling falls under
        // Other.
        const TInt235Type type = typeText == "UNCTLD WDLS"  ? TInt235Type::Uncontrolled
                                 : typeText == "CTLD WDLS"  ? TInt235Type::Controlled
                                 : typeText == "INJECTIONS" ? TInt235Type::Injections
                                                            : TInt235Type::Other;
        // The value is converted only where it counts; a row without the cell still
        // raises.
        static_cast<void>(p.AsUtf8(value));
        if (type == TInt235Type::Uncontrolled) {
            bool first = false;
            counted.Insert(point.Folded, g, first);
            // Only the first row of an id in a schedule is added: values 10 and then 12 for one id
            // contribute 10. A NaN from the fallback makes the whole sum NaN.
            if (first)
                group.Uncontrolled += p.AsFloatDef(value, NaN);
        } else if (type != TInt235Type::Other && point.Located) {
            bool first = false;
            // The pair is keyed by location, not by id, so ids that share one overwrite each
            // other: injections of 5 for 20000001PC and then 7 for 20000002PC leave Culcairn at 7,
            // not 12.
            const std::uint32_t n = flowsOf.Insert(point.Location, g, first);
            if (first)
                flows.push_back(TInt235Flows{point.Location, g});
            TInt235Flows& flow = flows[n];
            (type == TInt235Type::Injections ? flow.Inj : flow.Wdl) = p.AsFloatDef(value, NaN);
            (type == TInt235Type::Injections ? flow.HasInj : flow.HasWdl) = true;
        }
        const std::string_view dayText = p.AsUtf8(dayInAdvance);
        // The emptiness test covers the first row, whose text could be blank and so equal the
        // still blank last text, leaving no item to point at. An item is added whenever the text
        // changes, not for each row.
        if (days.empty() || !SameBytes(dayText, lastDayText)) {
            lastDayText.assign(dayText);
            days.push_back(p.AsString(dayInAdvance));
        }
        group.DayInAdvance = &days.back();
        // Rows of one report mostly share their time.
        const std::string_view dateText = p.AsUtf8(currentDate);
        // The last text is blank only before the first successful read, because a blank date
        // raises.
        if (lastDateText.empty() || !SameBytes(dateText, lastDateText)) {
            lastDate = ReadReportDate(p.AsString(currentDate), FileName, QStringLiteral("current_date"));
            lastDateText.assign(dateText);
        }
        group.CurrentDate = lastDate;
    });

    // NaN stands for a file name that gives no time; the group's own report time is then used
    // below.
    const TDateTime fileTime = DataManager::FileNameDateTime(FileName, Prefix235, NaN);
    // This covers all the market's schedules, so one without rows in this file gets 0 uncontrolled
    // withdrawals but keeps its price source, times and flows.
    for (const auto& [g, schedule] : scheduleGroups) {
        const TInt235Group& group = groups[g];
        // Started again from 0 by every file.
        schedule->UncontrolledWdls = group.Uncontrolled;
        if (group.Rows != 0) {
            schedule->PriceSrc = *group.DayInAdvance;
            schedule->LastUpdated = group.CurrentDate;
            schedule->AlertSourceGenTime = std::isnan(fileTime) ? group.CurrentDate : fileTime;
        }
    }
    // The schedules of group g are scheduleGroups[firstOf[g] .. firstOf[g + 1]).
    std::stable_sort(scheduleGroups.begin(), scheduleGroups.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Counts shifted up by one place and then summed give the ranges. Groups 0, 0, 1 count as 0,
    // 2, 1 and sum to 0, 2, 3, so group 0 has entries 0 and 1, and group 1 has entry 2.
    std::vector<std::size_t> firstOf(groupCount + 1, 0);
    for (const auto& entry : scheduleGroups)
        ++firstOf[entry.first + 1];
    for (std::size_t g = 0; g < groupCount; ++g)
        firstOf[g + 1] += firstOf[g];
    const QString injection = QStringLiteral("I"), withdrawal = QStringLiteral("W");
    for (const TInt235Flows& flow : flows) {
        const QString& location = locations[flow.Location];
        for (std::size_t s = firstOf[flow.Group]; s < firstOf[flow.Group + 1]; ++s) {
            TGasLocations& target = scheduleGroups[s].second->GasLocations();
            if (flow.HasInj)
                target.AddOrUpdate(location, injection, flow.Inj);
            if (flow.HasWdl)
                target.AddOrUpdate(location, withdrawal, flow.Wdl);
        }
    }
}

// ---- STTM ---------------------------------------------------------------------------------

namespace {

// The price reports (651, 657): one price per hub and gas day into the day's schedule.
void LoadSttmPrice(const QString& FileName, TCurrentPeriod& Current, const QString& priceColumn, const QString& prefix,
                   const std::function<void(TGasSchedule&, double)>& store)
{
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString hub = Text(p, QStringLiteral("hub_identifier"));
        const QString gasDateText = Text(p, QStringLiteral("gas_date"));
        const double price = p.AsFloatDef(priceColumn, NaN);
        const QString reportText = Text(p, QStringLiteral("report_datetime"));
        // An unknown hub is dropped before its dates are parsed, so a malformed date in such a row
        // does not stop the load.
        TGasMarket* market = SttmMarket(Current, hub);
        if (!market)
            return;
        const TDateTime gasDate = ReadReportDate(gasDateText, FileName, QStringLiteral("gas_date"));
        const TDateTime reported = ReadReportDate(reportText, FileName, QStringLiteral("report_datetime"));
        store(SttmPriceSchedule(*market, hub, gasDateText, gasDate, reported, FileName, prefix), price);
    });
}

} // namespace

void LoadSttm651(const QString& FileName, TCurrentPeriod& Current)
{
    LoadSttmPrice(FileName, Current, QStringLiteral("ex_ante_market_price"), Prefix651, [](TGasSchedule& s, double price) {
        s.Price = price;
        // LoadSttm654 looks for this exact text to keep provisional prices from replacing this
        // one, so the two must change together.
        s.PriceSrc = QStringLiteral("ex ante");
        s.LastSource = QStringLiteral("INT651");
    });
}

namespace {

// The quantity reports (652, 655): the facility's scheduled quantity plus its
// price-taker bid quantity. Now above 0 skips gas days whose midnight has passed.
void LoadSttmQuantities(const QString& FileName, TCurrentPeriod& Current, const QString& quantityColumn,
                        const QString& priceTakerColumn, const QString& source, TDateTime now)
{
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString gasDateText = Text(p, QStringLiteral("gas_date"));
        // With now at 0 the test stops short and the gas date is not parsed. Otherwise the date is
        // read before the hub is known, so a bad one raises for any hub. At 09:00 on 5 February,
        // rows for 5 February are skipped and those for 6 February are kept.
        if (now > 0 && ReadReportDate(gasDateText, FileName, QStringLiteral("gas_date")) < now)
            return;
        const QString hub = Text(p, QStringLiteral("hub_identifier"));
        const QString flow = SttmFlow(Text(p, QStringLiteral("flow_direction")));
        const QString facility = Text(p, QStringLiteral("facility_identifier"));
        // A part that falls back to its default counts as 0, so the other still makes up the
        // quantity.
        const double quantity = p.AsFloatDef(quantityColumn, 0) + p.AsFloatDef(priceTakerColumn, 0);
        const QString reportText = Text(p, QStringLiteral("report_datetime"));
        TGasMarket* market = SttmMarket(Current, hub);
        if (!market)
            return;
        const TDateTime reported = ReadReportDate(reportText, FileName, QStringLiteral("report_datetime"));
        // The same key as the price reports use, so quantities join the day's prices. If this
        // creates the schedule, its identity, gas date and price stay at their defaults until a
        // price report fills them.
        TGasSchedule& s = FindOrCreate(*market, hub + gasDateText);
        s.GasLocations().AddOrUpdate(facility, flow, quantity);
        s.LastUpdated = reported;
        s.LastSource = source;
    });
}

} // namespace

void LoadSttm652(const QString& FileName, TCurrentPeriod& Current)
{
    LoadSttmQuantities(FileName, Current, QStringLiteral("scheduled_qty"), QStringLiteral("price_taker_bid_qty"),
                       QStringLiteral("INT652"), 0);
}

void LoadSttm654(const QString& FileName, TCurrentPeriod& Current, TDateTime Now)
{
    ParseSingle(FileName, [&](TCSVFileParserAbs& p) {
        const QString gasDateText = Text(p, QStringLiteral("gas_date"));
        const TDateTime gasDate = ReadReportDate(gasDateText, FileName, QStringLiteral("gas_date"));
        // The gas date is midnight, so the gas day already under way is skipped along with the
        // past ones.
        if (gasDate < Now)
            return;
        const QString hub = Text(p, QStringLiteral("hub_identifier"));
        const double price = p.AsFloatDef(QStringLiteral("provisional_price"), NaN);
        const QString scheduleType = Text(p, QStringLiteral("provisional_schedule_type"));
        const QString reportText = Text(p, QStringLiteral("report_datetime"));
        TGasMarket* market = SttmMarket(Current, hub);
        if (!market)
            return;
        // An ex ante price, or a "D-2" one, is not replaced by a provisional one.
        const auto it = market->GasSchedules().find(hub + gasDateText);
        // The schedule type stored below becomes the price source, so once a "D-2" row is stored,
        // later provisional rows for that day are ignored, further "D-2" ones included.
        if (it != market->GasSchedules().end()
            && (it->second->PriceSrc == u"ex ante" || it->second->PriceSrc == u"D-2"))
            return;
        const TDateTime reported = ReadReportDate(reportText, FileName, QStringLiteral("report_datetime"));
        TGasSchedule& s = SttmPriceSchedule(*market, hub, gasDateText, gasDate, reported, FileName, Prefix654);
        s.Price = price;
        s.PriceSrc = scheduleType;
        s.LastSource = QStringLiteral("INT654");
    });
}

void LoadSttm655(const QString& FileName, TCurrentPeriod& Current, TDateTime Now)
{
    LoadSttmQuantities(FileName, Current, QStringLiteral("provisional_qty"),
                       QStringLiteral("price_taker_bid_provisional_qty"), QStringLiteral("INT655"), Now);
}

void LoadSttm657(const QString& FileName, TCurrentPeriod& Current)
{
    // Price itself is left alone, so an ex ante price already stored remains beside the ex post
    // one.
    LoadSttmPrice(FileName, Current, QStringLiteral("ex_post_imbalance_price"), Prefix657, [](TGasSchedule& s, double price) {
        // The STTM views show Price90 as the ex post price.
        s.Price90 = price;
        s.PriceSrc = QStringLiteral("ex post");
        s.LastSource = QStringLiteral("INT657");
    });
}

// ---- Gas supply hub -------------------------------------------------------------------------

namespace {

TGasMarket* GshMarket(TCurrentPeriod& current, const QString& productLocation)
{
    // The market name is the location with a "1" after it; an unknown one gives null and the row
    // is skipped.
    return current.GasMarkets().Find(productLocation + u'1');
}

} // namespace

void LoadGshHistorical(const QString& FileName, TCurrentPeriod& Current)
{
    TCSVFileParserMulti parser;
    parser.AddHandler(QStringLiteral("GSH"), QStringLiteral("HISTORICAL_SUMMARY"), [&](TCSVFileParserAbs& p) {
        const QString location = Text(p, QStringLiteral("PRODUCT_LOCATION"));
        const QString gasDateText = Text(p, QStringLiteral("GAS_DATE"));
        const double vwap = p.AsFloatDef(QStringLiteral("VOLUME_WEIGHTED_AVERAGE_PRICE"), NaN);
        const double rwap = p.AsFloatDef(QStringLiteral("ROLLING_WEIGHTED_AVERAGE_PRICE"), NaN);
        const QString changedText = Text(p, QStringLiteral("LASTCHANGED"));
        const double quantity = p.AsFloatDef(QStringLiteral("TOTAL_QUANTITY"), NaN);
        TGasMarket* market = GshMarket(Current, location);
        if (!market)
            return;
        const TDateTime gasDate = ReadReportDate(gasDateText, FileName, QStringLiteral("GAS_DATE"));
        const TDateTime changed = ReadReportDate(changedText, FileName, QStringLiteral("LASTCHANGED"));
        // The key is the raw date text, while the text kept for display is rebuilt from the parsed
        // date. A later row with the same date text in the same market overwrites the fields set
        // here.
        TGasSchedule& s = FindOrCreate(*market, gasDateText);
        s.ID = gasDateText;
        s.GasDate = gasDate;
        s.GasDateText = DayMonthNameYear(gasDate);
        s.GasHour = 0;
        s.Price = vwap;
        s.Price90 = rwap;
        s.LastUpdated = changed;
        s.LastSource = QStringLiteral("daily");
        // The traded quantity is stored with the location as its name and an empty flow.
        s.GasLocations().AddOrUpdate(location, QString(), quantity);
        s.AlertTimeStamp = gasDate;
        s.AlertSourceGenTime = changed;
    });
    parser.Parse(FileName);
}

void LoadGshDaily(const QString& FileName, TCurrentPeriod& Current)
{
    // The transactions of all markets are dropped before the file is read, so each file replaces
    // the last one, and running it twice does not double the lists. If parsing then raises, the
    // old transactions are gone and only the rows read so far remain.
    for (const auto& market : Current.GasMarkets())
        market->GSH().clear();
    TCSVFileParserMulti parser;
    parser.AddHandler(QStringLiteral("GSH"), QStringLiteral("TRANSACTION_SUMMARY"), [&](TCSVFileParserAbs& p) {
        const QString location = Text(p, QStringLiteral("PRODUCT_LOCATION"));
        const QString current = Text(p, QStringLiteral("CURRENTDATE"));
        TGSHtransaction t;
        t.Low = p.AsFloatDef(QStringLiteral("LOW_PRICE"), NaN);
        t.High = p.AsFloatDef(QStringLiteral("HIGH_PRICE"), NaN);
        t.Price = p.AsFloatDef(QStringLiteral("VOLUME_WEIGHTED_AVERAGE_PRICE"), NaN);
        t.Quantity = p.AsInteger(QStringLiteral("TOTAL_QUANTITY"));
        t.Trades = p.AsInteger(QStringLiteral("TOTAL_NUMBER_OF_TRADES"));
        const TDateTime from = p.AsDateTime(QStringLiteral("FROM_GAS_DATE"));
        const TDateTime to = p.AsDateTime(QStringLiteral("TO_GAS_DATE"));
        TGasMarket* market = GshMarket(Current, location);
        if (!market)
            return;
        // A contract from 5 to 11 February reads "05/02-11/02"; the year is not shown.
        t.ContractDates = DayMonth(from) + u'-' + DayMonth(to);
        // Transactions are grouped under the CURRENTDATE text as written and keep the order of the
        // file.
        market->GSH()[current].push_back(std::move(t));
    });
    parser.Parse(FileName);
}

} // namespace GasReports

// ---- The data manager's loaders ------------------------------------------------------------

void TDataManager::UpdateLatestGas108(const QString& FileName)
{
    GetLog()->Debug(QStringLiteral("UpdateLatestGas108:") + FileName);
    // The 108 and 126 maps belong to the data manager and outlive the call, so a later 037 load
    // can read them.
    GasReports::LoadInt108(FileName, *F108);
}

void TDataManager::UpdateLatestGas126(const QString& FileName)
{
    GetLog()->Debug(QStringLiteral("UpdateLatestGas126:") + FileName);
    GasReports::LoadInt126(FileName, *F126);
}

void TDataManager::UpdateLatestGas037(const QString& FileName)
{
    GetLog()->Debug(QStringLiteral("UpdateLatestGas037:") + FileName);
    GasReports::LoadInt037(FileName, *FCurrent, *F108, *F126, GetLog());
}

void TDataManager::UpdateLatestGas235(const QString& FileName)
{
    GetLog()->Debug(QStringLiteral("UpdateLatestGas235:") + FileName);
    GasReports::LoadInt235(FileName, *FCurrent);
}

void TDataManager::BroadcastGasAvailable(const QString& FileName)
{
    // Listeners get the file name as the broadcast's data. The loaders' callers send this after
    // the load has returned, so the new values are already in the period.
    FOctopus->Broadcast(TNotificationType::ntGasAvailable, TBroadcastData::Create(FileName), false);
}

void TDataManager::UpdateLatestGas651(const QString& FileName)
{
    // An exception from an STTM loader leaves the method here, so no broadcast follows, although
    // rows handled before it have already changed the period.
    GasReports::LoadSttm651(FileName, *FCurrent);
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGas652(const QString& FileName)
{
    GasReports::LoadSttm652(FileName, *FCurrent);
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGas654(const QString& FileName)
{
    // The current time in AEST is the limit below which the loader skips gas days.
    GasReports::LoadSttm654(FileName, *FCurrent, ZuDateUtils::AESTNow());
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGas655(const QString& FileName)
{
    GasReports::LoadSttm655(FileName, *FCurrent, ZuDateUtils::AESTNow());
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGas657(const QString& FileName)
{
    GasReports::LoadSttm657(FileName, *FCurrent);
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGshHistorical(const QString& FileName)
{
    // A failure is logged and not passed on, and the broadcast still goes out, since rows read
    // before the failure are already in the schedules. Exceptions not derived from std::exception
    // still leave the method.
    try {
        GasReports::LoadGshHistorical(FileName, *FCurrent);
    } catch (const std::exception& e) {
        GetLog()->Info(QStringLiteral("ERROR: Processing ") + FileName + u' ' + QString::fromUtf8(e.what()));
    }
    BroadcastGasAvailable(FileName);
}

void TDataManager::UpdateLatestGshDaily(const QString& FileName)
{
    // Handled as for the historical file; here the broadcast also matters after a failure because
    // the loader clears the old transactions first.
    try {
        GasReports::LoadGshDaily(FileName, *FCurrent);
    } catch (const std::exception& e) {
        GetLog()->Info(QStringLiteral("ERROR: Processing ") + FileName + u' ' + QString::fromUtf8(e.what()));
    }
    BroadcastGasAvailable(FileName);
}

} // namespace qv
