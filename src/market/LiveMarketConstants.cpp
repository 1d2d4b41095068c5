/*
 * Holds the catalogue that links a series name within a group to its data column, market kind and
 * axis, and looks series up in it. The rows are built once, on the first call of UIMap, and then
 * shared read-only. FindUIMap first translates names and groups from older settings into current
 * ones and then searches the rows. LiveSeriesPresets returns ready-made selections as
 * "group,series,region" texts; their names have to resolve through the same rewriting and rows, so
 * a renamed row affects all three places.
 */
#include "LiveMarketConstants.h"

#include <vector>

namespace qv::LiveMarketConstants {

namespace {

using M = TUIMapMarket;

// The rows the dispatch and predispatch groups share, with the groups each is in.
struct TDispatchRow
{
    // The text shown to the user; together with the group it identifies a row, and FindUIMap
    // accepts the column name in its place.
    const char* FriendlyName;
    const char* ColumnName;
    M Market;
    TAxis Axis;
    bool InDS;       // also in "Live DS" and "Live P5"
    bool InP30;
    bool QuickAll;   // quick wherever it appears
    // Quick in "Live Dispatch" only. "Price (RRP)" is quick there but not in "Live DS", "Live P5"
    // or "Live P30", whereas "Scheduled Demand", with QuickAll set, is quick in all four.
    bool QuickDispatch;
};

// "Live Dispatch" takes each of these 26 rows; the two flags after the axis narrow down the other
// three groups. "Operational Demand" has both off and so exists in "Live Dispatch" only, and
// "Price (ROP)" is left out of "Live P30".
constexpr TDispatchRow DispatchRows[] = {
    {"Price (RRP)", "RRP", M::mRegion, TAxis::axRight, true, true, false, true},
    {"Price (ROP)", "ROP", M::mRegion, TAxis::axRight, true, false, false, true},
    {"Estimated Demand", "DEMAND_AND_NONSCHEDGEN", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Scheduled Demand", "TOTALDEMAND", M::mRegion, TAxis::axNone, true, true, true, true},
    {"Operational Demand", "OPERATIONAL_DEMAND", M::mRegion, TAxis::axNone, false, false, true, true},
    {"Non-scheduled", "TOTALINTERMITTENTGENERATION", M::mRegion, TAxis::axNone, true, true, true, true},
    {"Semi-scheduled", "SEMISCHEDULE_CLEAREDMW", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Generation", "DISPATCHABLEGENERATION", M::mRegion, TAxis::axNone, true, true, true, true},
    {"Availability", "AVAILABLEGENERATION", M::mRegion, TAxis::axNone, true, true, true, true},
    {"Net Export", "NETINTERCHANGE", M::mRegion, TAxis::axNone, true, true, true, true},
    {"Cumulative Price", "CUMUL_PRE_AP_ENERGY_PRICE", M::mRegion, TAxis::axRight, true, true, false, false},
    {"Target Flow", "MWFLOW", M::mInterc, TAxis::axNone, true, true, false, false},
    {"Initial Metered Flow", "METEREDMWFLOW", M::mInterc, TAxis::axNone, true, true, false, false},
    {"Losses", "MWLOSSES", M::mInterc, TAxis::axNone, true, true, false, false},
    {"Import Limit", "IMPORTLIMIT", M::mInterc, TAxis::axNone, true, true, false, false},
    {"Export Limit", "EXPORTLIMIT", M::mInterc, TAxis::axNone, true, true, false, false},
    {"Marginal Value", "MARGINALVALUE", M::mConstraint, TAxis::axRight, true, true, false, false},
    {"Constraint RHS", "RHS", M::mConstraint, TAxis::axNone, true, true, false, false},
    {"Constraint LHS", "LHS", M::mConstraint, TAxis::axNone, true, true, false, false},
    {"Violation Degree", "VIOLATIONDEGREE", M::mConstraint, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Solar UIGF", "SS_SOLAR_UIGF", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Solar Cleared", "SS_SOLAR_CLEAREDMW", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Solar Compliance", "SS_SOLAR_COMPLIANCEMW", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Wind UIGF", "SS_WIND_UIGF", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Wind Cleared", "SS_WIND_CLEAREDMW", M::mRegion, TAxis::axNone, true, true, false, false},
    {"Semi-scheduled Wind Compliance", "SS_WIND_COMPLIANCEMW", M::mRegion, TAxis::axNone, true, true, false, false},
};

// What varies between the rows of a simple group; the quick flag, market and axis are the same for
// the whole group and are passed to AddGroup once.
struct TPair
{
    const char* FriendlyName;
    const char* ColumnName;
};

// Appends one row per pair, in the order given. The defaults describe the commonest group: not
// quick, regional, no axis. A group that needs another market or axis must state the quick flag as
// well, because the arguments are positional.
void AddGroup(std::vector<TUIMap>& rows, const char* group, std::initializer_list<TPair> pairs, bool quick = false,
              M market = M::mRegion, TAxis axis = TAxis::axNone)
{
    for (const TPair& p : pairs) {
        rows.push_back({QString::fromLatin1(p.FriendlyName), QString::fromLatin1(group),
                        QString::fromLatin1(p.ColumnName), quick, market, axis});
    }
}

// "n: scenario" / prefix + n.
void AddSensitivities(std::vector<TUIMap>& rows, const char* group, const char* columnPrefix,
                      std::initializer_list<std::pair<int, const char*>> scenarios)
{
    for (const auto& [n, scenario] : scenarios) {
        // The number goes into both the shown name and the column name, so {10, "QLD +150"} with
        // prefix "RRP" becomes "10: QLD +150" on column "RRP10". Presets spell out the shown name,
        // so this layout must stay in step with PresetScenarios.
        rows.push_back({QString::number(n) + QStringLiteral(": ") + QString::fromLatin1(scenario),
                        QString::fromLatin1(group), QString::fromLatin1(columnPrefix) + QString::number(n), false,
                        M::mRegion, TAxis::axRight});
    }
}

std::vector<TUIMap> BuildUIMap()
{
    std::vector<TUIMap> rows;
    // The exact total, so the vector does not grow while it is filled: the four dispatch groups
    // give 26 + 25 + 25 + 24 = 100, the seven AddGroup calls 75, and the sensitivities 15 + 39 =
    // 54. A wrong figure costs only a reallocation or some spare room.
    rows.reserve(229);
    const char* const dispatchGroups[] = {"Live Dispatch", "Live DS", "Live P5", "Live P30"};
    for (const char* group : dispatchGroups) {
        const bool isDispatch = QLatin1String(group) == QLatin1String("Live Dispatch");
        const bool isP30 = QLatin1String(group) == QLatin1String("Live P30");
        for (const TDispatchRow& r : DispatchRows) {
            // "Live Dispatch" skips nothing, "Live P30" goes by InP30, and "Live DS" and "Live P5"
            // share InDS.
            if (!isDispatch && (isP30 ? !r.InP30 : !r.InDS))
                continue;
            // The values fill TUIMap by position: shown name, group, column, quick, market, axis.
            // The same order is used in AddGroup and AddSensitivities.
            rows.push_back({QString::fromLatin1(r.FriendlyName), QString::fromLatin1(group),
                            QString::fromLatin1(r.ColumnName), r.QuickAll || (isDispatch && r.QuickDispatch),
                            r.Market, r.Axis});
        }
    }
    AddGroup(rows, "Live Trading Price", {{"Price (RRP)", "RRP"}, {"Price (ROP)", "ROP"}}, true, M::mRegion,
             TAxis::axRight);
    AddGroup(rows, "Live Operational Demand",
             {{"Demand Actual", "OPERATIONAL_DEMAND"}, {"50 POE Demand Forecast", "OPERATIONAL_DEMAND_FORECAST"}},
             true);
    // RewriteLegacyNames produces these shown names from older ones, for example "Raise 6 Sec
    // Price (RRP)" from "Raise 6 sec", so the wording here and the replacements there must agree.
    AddGroup(rows, "Live Dispatch FCAS",
             {{"Raise 1 Sec Price (RRP)", "RAISE1SECRRP"}, {"Raise 6 Sec Price (RRP)", "RAISE6SECRRP"},
              {"Raise 60 Sec Price (RRP)", "RAISE60SECRRP"}, {"Raise 5 Min Price (RRP)", "RAISE5MINRRP"},
              {"Raise Reg Price (RRP)", "RAISEREGRRP"}, {"Lower 1 Sec Price (RRP)", "LOWER1SECRRP"},
              {"Lower 6 Sec Price (RRP)", "LOWER6SECRRP"}, {"Lower 60 Sec Price (RRP)", "LOWER60SECRRP"},
              {"Lower 5 Min Price (RRP)", "LOWER5MINRRP"}, {"Lower Reg Price (RRP)", "LOWERREGRRP"}},
             false, M::mRegion, TAxis::axRight);
    // Shown names recur across groups with different columns: "Semi-scheduled Solar Cleared" reads
    // SS_SOLAR_CLEARED here but SS_SOLAR_CLEAREDMW in the dispatch groups. A series name therefore
    // means nothing without its group.
    AddGroup(rows, "Live Short-term PASA",
             {{"10 POE Demand", "DEMAND10"},
              {"50 POE Demand", "DEMAND50"},
              {"90 POE Demand", "DEMAND90"},
              {"Availability", "AGGREGATECAPACITYAVAILABLE"},
              {"PASA Availability", "AGGREGATEPASAAVAILABILITY"},
              {"Surplus Reserve", "SURPLUSRESERVE"},
              {"Constrained Capacity", "CONSTRAINEDCAPACITY"},
              {"Unconstrained Capacity", "UNCONSTRAINEDCAPACITY"},
              {"Semi-scheduled", "LOR_SEMISCHEDULEDCAPACITY"},
              {"Non-scheduled", "TOTALINTERMITTENTGENERATION"},
              {"Semi-scheduled Solar UIGF", "SS_SOLAR_UIGF"},
              {"Semi-scheduled Solar Cleared", "SS_SOLAR_CLEARED"},
              {"Semi-scheduled Solar Capacity", "SS_SOLAR_CAPACITY"},
              {"Semi-scheduled Wind UIGF", "SS_WIND_UIGF"},
              {"Semi-scheduled Wind Cleared", "SS_WIND_CLEARED"},
              {"Semi-scheduled Wind Capacity", "SS_WIND_CAPACITY"}});
    // Shares columns such as DEMAND10 with "Live Short-term PASA" under other shown names, "Demand
    // 10" here and "10 POE Demand" there.
    AddGroup(rows, "Live MTPASA Region Availability",
             {{"Demand 10", "DEMAND10"},
              {"Demand 10 Min", "DEMAND10MIN"},
              {"Demand 10 Max", "DEMAND10MAX"},
              {"Demand 50", "DEMAND50"},
              {"Demand 50 Min", "DEMAND50MIN"},
              {"Demand 50 Max", "DEMAND50MAX"},
              {"Pasa Availability Scheduled", "PASAAVAILABILITY_SCHEDULED"},
              {"Energy Unconstrained Capacity", "ENERGYUNCONSTRAINEDCAPACITY"},
              {"Energy Constrained Capacity", "ENERGYCONSTRAINEDCAPACITY"},
              {"Non-scheduled Generation", "NONSCHEDULEDGENERATION"},
              {"Energy Req Demand 10", "ENERGYREQDEMAND10"},
              {"Energy Req Demand 50", "ENERGYREQDEMAND50"}});
    // The first row really is called "Demand", which is why RewriteLegacyNames leaves that name
    // alone in this group.
    AddGroup(rows, "Live MTPASA",
             {{"Demand", "DEMAND"},
              {"Aggregate Installed Capacity", "AGGREGATEINSTALLEDCAPACITY"},
              {"Total Scheduled Gen 10", "TOTALSCHEDULEDGEN10"},
              {"Total Scheduled Gen 50", "TOTALSCHEDULEDGEN50"},
              {"Total Scheduled Gen 90", "TOTALSCHEDULEDGEN90"},
              {"Total Semi-scheduled Gen 10", "TOTALSEMISCHEDULEGEN10"},
              {"Total Semi-scheduled Gen 50", "TOTALSEMISCHEDULEGEN50"},
              {"Total Semi-scheduled Gen 90", "TOTALSEMISCHEDULEGEN90"},
              {"Total Intermittent Gen 10", "TOTALINTERMITTENTGEN10"},
              {"Total Intermittent Gen 50", "TOTALINTERMITTENTGEN50"},
              {"Total Intermittent Gen 90", "TOTALINTERMITTENTGEN90"},
              {"Total Available Gen Min", "TOTALAVAILABLEGENMIN"},
              {"Total Available Gen 10", "TOTALAVAILABLEGEN10"},
              {"Total Available Gen 50", "TOTALAVAILABLEGEN50"},
              {"Total Available Gen 90", "TOTALAVAILABLEGEN90"},
              {"Total Available Gen Max", "TOTALAVAILABLEGENMAX"},
              {"Demandside Participation 10", "DEMANDSIDEPARTICIPATION10"},
              {"Demandside Participation 50", "DEMANDSIDEPARTICIPATION50"},
              {"Demandside Participation 90", "DEMANDSIDEPARTICIPATION90"},
              {"USE Max", "USE_MAX"},
              {"USE Upper Quartile", "USE_UPPERQUARTILE"},
              {"USE Median", "USE_MEDIAN"},
              {"USE Lower Quartile", "USE_LOWERQUARTILE"},
              {"USE Min", "USE_MIN"},
              {"USE Average", "USE_AVERAGE"},
              {"USE Event Average", "USE_EVENT_AVERAGE"}});
    AddGroup(rows, "Live MTPASA Interconnector",
             {{"Flow 10", "FLOW10"},
              {"Flow 50", "FLOW50"},
              {"Flow 90", "FLOW90"},
              {"Probability Of Binding Import", "PROBABILITYOFBINDINGIMPORT"},
              {"Probability Of Binding Export", "PROBABILITYOFBINDINGEXPORT"},
              {"Calculated Import Limit", "CALCULATEDIMPORTLIMIT"},
              {"Calculated Export Limit", "CALCULATEDEXPORTLIMIT"}},
             false, M::mInterc);
    AddSensitivities(rows, "Live P5 Price Sensitivities", "RRP",
                     {{1, "NSW +200"}, {2, "NSW -200"}, {3, "NSW +350"}, {4, "VIC +150"}, {5, "VIC -150"},
                      {6, "VIC +300"}, {7, "SA +100"}, {8, "SA -100"}, {9, "SA +200"}, {10, "QLD +150"},
                      {11, "QLD -150"}, {12, "QLD +300"}, {13, "TAS +50"}, {14, "TAS -50"}, {15, "TAS +100"}});
    // The numbers are written out because they have a gap: 20 is followed by 25. Counting
    // positions instead would attach later scenarios to the wrong columns.
    AddSensitivities(rows, "Live P30 Price Sensitivities", "RRPEEP",
                     {{1, "NSW +100"},  {2, "NSW -100"},  {3, "NSW +200"},  {4, "NSW -200"},  {5, "NSW +500"},
                      {6, "NSW -500"},  {7, "NSW +1000"}, {8, "VIC +100"},  {9, "VIC -100"},  {10, "VIC +200"},
                      {11, "VIC -200"}, {12, "VIC +500"}, {13, "VIC -500"}, {14, "VIC +1000"}, {15, "SA +50"},
                      {16, "SA -50"},   {17, "SA +100"},  {18, "SA -100"},  {19, "SA +200"},  {20, "SA -200"},
                      {25, "NSW +200 QLD +100 SA +50 VIC +100"},
                      {26, "NSW -200 QLD -100 SA -50 VIC -100"},
                      {27, "NSW +400 QLD +200 SA +100 VIC +200"},
                      {28, "NSW -400 QLD -200 SA -100 VIC -200"},
                      {29, "QLD +100"}, {30, "QLD -100"}, {31, "QLD +200"}, {32, "QLD -200"}, {33, "QLD +500"},
                      {34, "QLD -500"}, {35, "QLD +1000"}, {36, "TAS +50"}, {37, "TAS -50"}, {38, "TAS +100"},
                      {39, "TAS -100"}, {40, "TAS +150"}, {41, "TAS -150"}, {42, "TAS +300"}, {43, "SA +500"}});
    return rows;
}

// Replaces the first occurrence of what (ignoring case); nothing when absent.
void ReplaceFirst(QString& s, QStringView what, QStringView with)
{
    // The search ignores case but the replacement brings its own capitals, so " sec" is found in
    // either spelling and always comes out as " Sec Price (RRP)".
    const qsizetype at = s.indexOf(what, 0, Qt::CaseInsensitive);
    if (at >= 0)
        s.replace(at, what.size(), with.toString());
}

// Names and groups saved by earlier versions; the first rule that applies wins.
void RewriteLegacyNames(QString& series, QString& group)
{
    if (series == u"Demand" && group != u"Live MTPASA") {
        series = QStringLiteral("Scheduled Demand");
    } else if (series == u"Demand (Scheduled)") {
        series = QStringLiteral("Scheduled Demand");
    } else if (series == u"Price") {
        series = QStringLiteral("Price (RRP)");
    } else if (series == u"ROP") {
        series = QStringLiteral("Price (ROP)");
    } else if (group == u"Live FCAS") {
        group = QStringLiteral("Live Dispatch FCAS");
        // Only old shown names are extended. A column name such as "RAISE6SECRRP" does not start
        // with "Raise " and passes unchanged, to be matched by column later.
        if (series.startsWith(u"Raise ") || series.startsWith(u"Lower ")) {
            // A name holds one of the three words, so one replacement takes effect and the others
            // find nothing: "Lower 5 min" becomes "Lower 5 Min Price (RRP)", and "Raise Reg"
            // becomes "Raise Reg Price (RRP)".
            ReplaceFirst(series, u" sec", u" Sec Price (RRP)");
            ReplaceFirst(series, u" min", u" Min Price (RRP)");
            ReplaceFirst(series, u" Reg", u" Reg Price (RRP)");
        }
    } else if (group == u"Medium-term PASA") {
        // Set before the lists are searched, so a series that neither list names keeps its name
        // and still moves to the new group.
        group = QStringLiteral("Live MTPASA");
        static const std::pair<const char16_t*, const char16_t*> renames[] = {
            {u"10 POE Demand", u"Demand 10"},
            {u"50 POE Demand", u"Demand 50"},
            {u"PASA Availability", u"Pasa Availability Scheduled"},
            {u"Constrained Capacity", u"Energy Constrained Capacity"},
            {u"Unconstrained Capacity", u"Energy Unconstrained Capacity"},
            {u"Semi-scheduled", u"Total Semi-scheduled Gen 50"},
            {u"Non-scheduled", u"Non-scheduled Generation"},
        };
        static const std::pair<const char16_t*, const char16_t*> interconnectorRenames[] = {
            {u"Target Flow", u"Flow 50"},
            {u"Import Limit", u"Calculated Import Limit"},
            {u"Export Limit", u"Calculated Export Limit"},
        };
        for (const auto& [from, to] : renames) {
            if (series == QStringView(from)) {
                series = QString::fromUtf16(to);
                return;
            }
        }
        for (const auto& [from, to] : interconnectorRenames) {
            if (series == QStringView(from)) {
                series = QString::fromUtf16(to);
                // Overrides the group set above, because the interconnector series form a group of
                // their own: "Target Flow" of "Medium-term PASA" ends up as "Flow 50" of "Live
                // MTPASA Interconnector".
                group = QStringLiteral("Live MTPASA Interconnector");
                return;
            }
        }
    } else if (group == u"Live Price Sensitivities") {
        // Only the group changes; the series text, number included, is kept and must already match
        // a "Live P30 Price Sensitivities" row.
        group = QStringLiteral("Live P30 Price Sensitivities");
    }
}

struct TRegionScenarios
{
    const char16_t* Region;
    // Shown names from "Live P5 Price Sensitivities", number first. With the region filled in they
    // must equal the names AddSensitivities builds: "10: %1 +150" for QLD gives "10: QLD +150". A
    // scenario renumbered in BuildUIMap has to be changed here too.
    const char16_t* P5[3];
    // The same for "Live P30 Price Sensitivities", whose numbering is separate: QLD +200 is
    // scenario 31 there.
    const char16_t* P30[3];
};

// Each scenario names its region; "%1" stands for the region as the caller wrote it.
constexpr TRegionScenarios PresetScenarios[] = {
    {u"QLD", {u"10: %1 +150", u"11: %1 -150", u"12: %1 +300"}, {u"31: %1 +200", u"33: %1 +500", u"34: %1 -500"}},
    {u"NSW", {u"1: %1 +200", u"2: %1 -200", u"3: %1 +350"}, {u"3: %1 +200", u"5: %1 +500", u"6: %1 -500"}},
    {u"VIC", {u"4: %1 +150", u"5: %1 -150", u"6: %1 +300"}, {u"10: %1 +200", u"12: %1 +500", u"13: %1 -500"}},
    {u"SA", {u"7: %1 +100", u"8: %1 -100", u"9: %1 +200"}, {u"17: %1 +100", u"18: %1 -100", u"19: %1 +200"}},
    {u"TAS", {u"13: %1 +50", u"14: %1 -50", u"15: %1 +100"}, {u"38: %1 +100", u"39: %1 -100", u"42: %1 +300"}},
};

} // namespace

std::span<const TUIMap> UIMap()
{
    // Built on the first call and kept until the program ends, so the returned span and references
    // to its rows stay valid.
    static const std::vector<TUIMap> rows = BuildUIMap();
    return rows;
}

bool FindUIMap(const QString& Series, const QString& Group, TUIMap& Map)
{
    // Working copies, because the rewriting changes both texts and the caller's stay as they are.
    QString series = Series;
    QString group = Group;
    RewriteLegacyNames(series, group);
    for (const TUIMap& row : UIMap()) {
        // The group must match as well as the series, and the series may be given as column or
        // shown name, so "RRP" and "price (rrp)" find the same row of "Live Dispatch". Map
        // receives a copy of the row, and keeps its old content when nothing matches.
        if (row.SourceName.compare(group, Qt::CaseInsensitive) == 0 &&
            (row.ColumnName.compare(series, Qt::CaseInsensitive) == 0 ||
             row.FriendlyName.compare(series, Qt::CaseInsensitive) == 0)) {
            Map = row;
            return true;
        }
    }
    return false;
}

// Kind selects the set, and a value outside 1 to 4 gives an empty list. Only kind 2 checks the
// region against a table; the others append whatever text they are given.
QStringList LiveSeriesPresets(int Kind, const QString& Region)
{
    // Each prefix ends in a comma, so appending the region completes the entry: "Live
    // Dispatch,Price," and "QLD" give "Live Dispatch,Price,QLD".
    const auto withRegion = [&Region](std::initializer_list<const char*> prefixes) {
        QStringList result;
        for (const char* p : prefixes)
            result << QString::fromLatin1(p) + Region;
        return result;
    };
    switch (Kind) {
    case 1:
        // "Price" is the older name of "Price (RRP)"; RewriteLegacyNames converts it, so that rule
        // is needed for the presets too and not only for saved settings.
        return withRegion({"Live Dispatch,Price,", "Live Dispatch,Scheduled Demand,", "Live Dispatch,Generation,",
                           "Live Dispatch,Non-scheduled,", "Live Dispatch,Availability,"});
    case 2:
        // A known region gives seven entries: the dispatch price, three P5 and three P30
        // scenarios. The table has regions without a digit, so "QLD" matches and "QLD1" falls
        // through to the empty list.
        for (const TRegionScenarios& s : PresetScenarios) {
            if (Region.compare(QStringView(s.Region), Qt::CaseInsensitive) != 0)
                continue;
            QStringList result = withRegion({"Live Dispatch,Price,"});
            // The region goes in twice, inside the scenario name and as the last part: "Live P5
            // Price Sensitivities,10: QLD +150,QLD". It keeps the caller's spelling, which does no
            // harm in FindUIMap because the row search ignores case.
            for (const char16_t* scenario : s.P5)
                result << QStringLiteral("Live P5 Price Sensitivities,") + QString::fromUtf16(scenario).arg(Region) +
                              u',' + Region;
            for (const char16_t* scenario : s.P30)
                result << QStringLiteral("Live P30 Price Sensitivities,") + QString::fromUtf16(scenario).arg(Region) +
                              u',' + Region;
            return result;
        }
        return {};
    case 3:
        return withRegion({"Live Dispatch,Scheduled Demand,", "Live Dispatch,Availability,",
                           "Live Short-term PASA,50 POE Demand,", "Live Short-term PASA,Availability,"});
    case 4:
        return withRegion({"Live Dispatch,Cumulative Price,"});
    default:
        return {};
    }
}

} // namespace qv::LiveMarketConstants
