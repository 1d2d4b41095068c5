// How dispatch and five-minute predispatch files arriving in the live folder become the
// current interval through the pass, with the real loaders: incomplete files wait until
// they are whole, the interval ending at midnight is taken before midnight, a file
// stamped ahead of the clock waits, a file published again for an interval replaces
// it, and the start-up walk leaves the live series in time order.
#include "FilePassTestSupport.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "Session.h"
#include "TestSupport.h"
#include "ZuNemMarket.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace qv::test {
namespace {

using NT = TNotificationType;

// The day all the synthetic files are dated. Every time is a day count with the time of day as its
// fraction, so MarketDay + 1 is the midnight that ends this day.
const TDateTime MarketDay = EncodeDate(2024, 3, 5);

// Builds the time from whole seconds in one division: At(10, 5) is MarketDay + 36300 / 86400.
TDateTime At(int h, int m, int s = 0) { return MarketDay + (h * 3600 + m * 60 + s) / 86400.0; }

// The 1e-9 of a day, under a tenth of a millisecond, keeps a time that rounding left just short of
// midnight from counting as minute 1440: the floor then takes the next day and the result is 0.
// At(10, 5) gives 605, which one test uses as the price of that interval.
int MinuteOfDay(TDateTime t) { return static_cast<int>(std::lround((t - std::floor(t + 1e-9)) * 1440)); }

QString Quoted(TDateTime t) { return u'"' + FormatDateTime(u"yyyy/mm/dd hh:nn:ss", t) + u'"'; }

// The time and the zero-padded sequence have fixed widths, so names sort by interval and then by
// sequence. At(10, 5) with sequence 2 gives PUBLIC_DISPATCHIS_202403051005_0000000000000002.CSV,
// which sorts after sequence 1 of the same interval.
QString DispatchName(TDateTime t, int sequence = 1)
{
    return QStringLiteral("PUBLIC_DISPATCHIS_") + FormatDateTime(u"yyyymmddhhnn", t) + u'_'
           + QString::number(sequence).rightJustified(16, u'0') + QStringLiteral(".CSV");
}

// One interval: NSW1 at price, Heywood at flow importing under IMP_V_SA, and the
// binding constraints named.
QByteArray IntervalFile(TDateTime t, double price, double flow, const QStringList& binding = {})
{
    // Every row carries this one time and intervention "0", the same as the case solution, so that
    // the loaders take the rows as belonging to the solve.
    const QString at = Quoted(t);
    std::vector<QStringList> constraints;
    // In header order these are RHS 100, marginal value 12.5, violation 0 and LHS 100. The
    // marginal value has to differ from zero, or the row would not become a "DS" entry.
    for (const QString& id : binding)
        constraints.push_back({at, id, "0", "100", "12.5", "0", "100"});
    // The metered flow is a fixed 9 beside the variable MWFLOW, so a test that reads TargetFlow
    // would notice if the wrong column were used.
    return MarketReport(
        {{"DISPATCH", "CASE_SOLUTION", {"SETTLEMENTDATE", "INTERVENTION", "CASESUBTYPE"}, {{at, "0", ""}}},
         {"DISPATCH", "PRICE", {"SETTLEMENTDATE", "REGIONID", "INTERVENTION", "RRP", "PRICE_STATUS",
                                "CUMUL_PRE_AP_ENERGY_PRICE"},
          {{at, "NSW1", "0", QString::number(price), "FIRM", "5000"}}},
         {"DISPATCH", "INTERCONNECTORRES", {"SETTLEMENTDATE", "INTERCONNECTORID", "INTERVENTION", "MWFLOW",
                                            "METEREDMWFLOW", "MWLOSSES", "EXPORTLIMIT", "IMPORTLIMIT",
                                            "EXPORTGENCONID", "IMPORTGENCONID"},
          {{at, "V-SA", "0", QString::number(flow), "9", "1", "600", "-500", "EXP_V_SA", "IMP_V_SA"}}},
         {"DISPATCH", "CONSTRAINT", {"SETTLEMENTDATE", "CONSTRAINTID", "INTERVENTION", "RHS", "MARGINALVALUE",
                                     "VIOLATIONDEGREE", "LHS"},
          constraints}},
        true, QStringLiteral("DISPATCHIS"));
}

// Cuts at row boundaries, leaving the last remaining line with its line feed. A report with fewer
// lines than are to go ends up empty, because a line feed that is not found gives -1 and so a
// length of 0.
QByteArray WithoutLastLines(const QByteArray& bytes, int lines)
{
    QByteArray cut = bytes;
    for (int i = 0; i <= lines; ++i)
        cut.truncate(cut.lastIndexOf('\n', cut.size() - 2) + 1);
    return cut;
}

// Drives whole passes over the live folder with the dispatch loaders really running. A test calls
// Start once per manager, puts files in place with Live or Touch, and then calls PassAt for each
// moment at which the folder is to be looked at.
class DispatchArrivalTest : public FilePassFixture
{
protected:
    // The clock is set before the manager is made, so that it starts at the test's time and not at
    // the machine's. Tests with several cases call this again for each case.
    void Start(TDateTime now, TRunMode mode = TRunMode::Running)
    {
        SetMarketNow(now);
        MakeManager(mode);
        RealLoaders = {"UpdateDispatch",    "LoadDispatchConstraints", "UpdateLatestDispatch", "UpdatePreDispatch",
                       "UpdatePreDisp5min", "LoadP5Constraints",      "UpdateDispatchScada"};
    }
    // A pass at the market time now.
    void PassAt(TDateTime now)
    {
        SetMarketNow(now);
        // The market date has to follow the clock: at 23:55:30 it is still MarketDay, and 30
        // seconds after midnight it is the next day. Setting only the clock would leave the date
        // behind in the midnight test.
        TFilePassTestAccess::SetMarketDate(*Dm, static_cast<std::int32_t>(DateOf(now)));
        Pass();
    }
    // This and Heywood() dereference the look-up without a check, so the entry has to be in the
    // snapshot. They look it up on every call, so a test holds no reference across a Start.
    TRegionData& Nsw() { return *Dm->Current().Regions().ObjectOf(QStringLiteral("NSW1")); }
    TInterconnector& Heywood() { return *Dm->Current().Interconnectors().ObjectOf(QStringLiteral("V-SA")); }
    // The "DS" constraints of the interval, by ID in list order.
    QStringList DSAt(TDateTime t)
    {
        QStringList ids;
        for (const auto& c : Dm->Current().Constraints()) {
            // Times reach the list through text and are computed by other arithmetic than At(), so
            // they are compared within 1e-9 of a day and not bit for bit.
            if (c->FileType() == u"DS" && std::abs(c->DispatchInterval - t) < 1e-9)
                ids << c->ID();
        }
        return ids;
    }
    // Gives each entry as its ID and interval, such as "P5_A@10:05", so that one comparison covers
    // the IDs, the intervals and the list order.
    QStringList FileTypeIDs(const char* type)
    {
        QStringList ids;
        for (const auto& c : Dm->Current().Constraints()) {
            if (c->FileType() == QLatin1String(type))
                ids << c->ID() + u'@' + FormatDateTime(u"hh:nn", c->DispatchInterval);
        }
        return ids;
    }
    int Warned(const QString& part) const { return Log->Count(TLogLevel::Warn, part); }
};

// Each case first makes 10:05 current, then puts a broken 10:10 file in place. Nothing of 10:05
// may change until the whole file arrives under the same name.
TEST_F(DispatchArrivalTest, AnIncompleteDispatchFileWaitsUntilItIsWhole)
{
    const QByteArray whole = IntervalFile(At(10, 10), 77, -210, {"C_NEW"});
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    };
    // Each fragment is a part of the warning that the case has to produce. The two cuts lose the
    // end-of-report line, the HTML page and the empty file have no header to check, and the
    // renamed header is a whole report of the wrong kind.
    const TCase cases[] = {
        {"cut at a row boundary", WithoutLastLines(whole, 2), "no end-of-report line"},
        {"cut inside a row", whole.left(whole.size() - 40), "no end-of-report line"},
        {"an HTML page in its place", "<html><body>Service unavailable</body></html>\r\n", "no \"C\" header"},
        {"another report's header", IntervalFile(At(10, 10), 77, -210).replace("DISPATCHIS", "P5MIN"),
         "names the report \"P5MIN\""},
        {"empty", QByteArray(), "empty"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Clears the files of the case before, since a whole 10:10 file left there would be loaded
        // at once.
        QDir(LiveFolder).removeRecursively();
        QDir().mkpath(LiveFolder);
        Start(At(10, 11));
        Live(DispatchName(At(10, 5)), IntervalFile(At(10, 5), 55, -100, {"C_OLD"}));
        PassAt(At(10, 6));
        ASSERT_EQ(Dm->Current().DispatchTime, At(10, 5));

        const QString next = DispatchName(At(10, 10));
        // Warnings of earlier cases may match the same text, because the file name is the same in
        // all of them. Only the increase over these counts is checked.
        const int namedBefore = Warned(QStringLiteral("Incomplete report ") + next);
        const int reasonBefore = Warned(QLatin1String(c.Reason));
        // Live() writes a whole report for empty content: write the bytes themselves.
        Touch(LiveFolder, next, c.Bytes);
        // The second pass finds the same bytes again. It shows that the file is still waiting and
        // that the warning is not repeated.
        for (int pass = 0; pass < 2; ++pass) {
            PassAt(At(10, 11));
            EXPECT_EQ(Dm->Current().DispatchTime, At(10, 5));
            EXPECT_EQ(Nsw().DispatchPrice, 55);
            EXPECT_EQ(Heywood().TargetFlow, -100);
            EXPECT_TRUE(DSAt(At(10, 10)).isEmpty());
            EXPECT_EQ(DSAt(At(10, 5)), QStringList{"C_OLD"});
            // The file has to stay marked as new, otherwise the pass after its completion would
            // pass over it.
            EXPECT_TRUE(TFilePassTestAccess::IsNewFile(*Dm, next));
            EXPECT_TRUE(SourcesOf(NT::ntLatestDispatchDownloaded).isEmpty());
        }
        // Logged by name with the reason, once while it stays as it is.
        EXPECT_EQ(Warned(QStringLiteral("Incomplete report ") + next) - namedBefore, 1);
        EXPECT_EQ(Warned(QLatin1String(c.Reason)) - reasonBefore, 1);

        Live(next, whole);
        PassAt(At(10, 11));
        EXPECT_EQ(Dm->Current().DispatchTime, At(10, 10));
        EXPECT_EQ(Nsw().DispatchPrice, 77);
        EXPECT_EQ(Heywood().TargetFlow, -210);
        EXPECT_EQ(DSAt(At(10, 10)), QStringList{"C_NEW"});
        EXPECT_FALSE(TFilePassTestAccess::IsNewFile(*Dm, next));
    }
}

// A five-minute load replaces the previous run's entries, so a cut file must be refused before
// anything is removed. The test compares the entries and the end time with those of the 10:00 run.
TEST_F(DispatchArrivalTest, ACutFiveMinuteRunKeepsThePreviousRun)
{
    // Gives one row per constraint, for the interval five minutes after the run: a run made at
    // 10:00 has rows for 10:05. The marginal value 3.5 is what makes them binding.
    const auto run = [](TDateTime made, const QStringList& binding) {
        std::vector<QStringList> rows;
        for (const QString& id : binding)
            rows.push_back({Quoted(made + 5.0 / 1440), id, "0", "100", "100", "3.5", "0"});
        return MarketReport({{"P5MIN", "CASESOLUTION", {"RUN_DATETIME", "INTERVENTION"}, {{Quoted(made), "0"}}},
                             {"P5MIN", "CONSTRAINTSOLUTION", {"INTERVAL_DATETIME", "CONSTRAINTID", "INTERVENTION",
                                                              "RHS", "LHS", "MARGINALVALUE", "VIOLATIONDEGREE"},
                              rows}},
                            true, QStringLiteral("P5MIN"));
    };
    const auto name = [](TDateTime made) {
        return QStringLiteral("P5MIN_") + FormatDateTime(u"yyyymmddhhnn", made) + QStringLiteral("_20240305000000.CSV");
    };
    Start(At(10, 1));
    Live(QStringLiteral("PUBLIC_") + name(At(10, 0)), run(At(10, 0), {"P5_A", "P5_B"}));
    PassAt(At(10, 1));
    const QStringList first = FileTypeIDs("P5");
    ASSERT_EQ(first, (QStringList{"P5_A@10:05", "P5_B@10:05"}));
    const TDateTime endTime = Dm->Current().PreDisp5minEndTime;

    const QByteArray next = run(At(10, 5), {"P5_C"});
    const QString nextName = QStringLiteral("PUBLIC_") + name(At(10, 5));
    Touch(LiveFolder, nextName, WithoutLastLines(next, 1));
    PassAt(At(10, 6));
    EXPECT_EQ(FileTypeIDs("P5"), first);
    EXPECT_EQ(Dm->Current().PreDisp5minEndTime, endTime);
    EXPECT_EQ(Warned(QStringLiteral("Incomplete report ") + nextName), 1);

    Live(nextName, next);
    PassAt(At(10, 6));
    EXPECT_EQ(FileTypeIDs("P5"), QStringList{"P5_C@10:10"});
    // The end time does not come from the rows, whose only interval is 10:10: it lies 55 minutes
    // after the run time 10:05.
    EXPECT_EQ(Dm->Current().PreDisp5minEndTime, At(11, 0));
}

// The interval ending at midnight is stamped 00:00 of the next day, while the clock and the market
// date are still on MarketDay. It has to be accepted although its date is ahead.
TEST_F(DispatchArrivalTest, TheMidnightIntervalIsCurrentBeforeMidnight)
{
    // Its file carries the next day's date and comes some minutes before midnight.
    Start(At(23, 50, 30));
    Live(DispatchName(At(23, 55)), IntervalFile(At(23, 55), 40, 10));
    PassAt(At(23, 50, 30));
    ASSERT_EQ(Dm->Current().DispatchTime, At(23, 55));

    // Forecasts for this morning's and the coming night's half hour ending 00:30.
    Nsw().PriceSeries->Values().Add(At(0, 30), 11, true);
    // The two forecasts share the time of day 00:30 but lie a day apart and have different prices,
    // 11 and 66, so the price found tells which day was looked up.
    Nsw().PriceSeries->Values().Add(MarketDay + 1 + 30.0 / 1440, 66, true);
    Live(DispatchName(MarketDay + 1), IntervalFile(MarketDay + 1, 45, 20));
    PassAt(At(23, 55, 30));
    EXPECT_EQ(Dm->Current().DispatchTime, MarketDay + 1);
    EXPECT_EQ(Nsw().DispatchPrice, 45);
    EXPECT_EQ(Heywood().TargetFlow, 20);
    // Its trading period is the coming night's half hour ending 00:30, not this morning's.
    EXPECT_EQ(Dm->Current().TradingPeriod, QStringLiteral("00:30"));
    // A look-up that put the period "00:30" on the current market date would find 11 here.
    EXPECT_EQ(Nsw().PreDispatchPrice, 66);

    // Once the market date has moved on the file is not loaded again.
    PassAt(MarketDay + 1 + 30.0 / 86400);
    // Nothing was handed to the loader in this pass, so the change of date alone does not make the
    // midnight file count as new.
    EXPECT_TRUE(FilesOf("UpdateDispatch").isEmpty());
    EXPECT_EQ(Dm->Current().DispatchTime, MarketDay + 1);
}

// A file for 12:00 that turns up at 10:05:30 must neither become current nor keep the real
// intervals after it from loading. It stays in the folder and is taken when the clock comes near.
TEST_F(DispatchArrivalTest, AFileStampedAheadWaitsAndTheRealIntervalsGoOn)
{
    struct TStep
    {
        const char* Name;
        int H, M, S;             // the market clock
        TDateTime Arrives;       // the interval of the file that arrives (0: none)
        TDateTime Current;       // the current interval after the pass
    };
    // The clock in the last step is 11:55:10, so 12:00 is 4 minutes 50 seconds ahead and within
    // one interval. No file arrives then: the one from the first step is loaded.
    const TStep steps[] = {
        {"the stray file first", 10, 5, 30, At(12, 0), At(10, 5)},
        {"the next real interval", 10, 10, 30, At(10, 10), At(10, 10)},
        {"and the one after", 10, 15, 30, At(10, 15), At(10, 15)},
        // Within one interval of the clock it is the newest, as any file.
        {"its own time near", 11, 55, 10, 0, At(12, 0)},
    };
    Start(At(10, 1));
    Live(DispatchName(At(10, 5)), IntervalFile(At(10, 5), MinuteOfDay(At(10, 5)), 0));
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Name);
        if (s.Arrives > 0)
            Live(DispatchName(s.Arrives), IntervalFile(s.Arrives, MinuteOfDay(s.Arrives), 0));
        PassAt(At(s.H, s.M, s.S));
        EXPECT_EQ(Dm->Current().DispatchTime, s.Current);
        // Each file's price is its interval's minute of the day, such as 605 for 10:05 and 720 for
        // 12:00, so the price proves which file was loaded.
        EXPECT_EQ(Nsw().DispatchPrice, MinuteOfDay(s.Current));
    }
    // The file waits through three passes but is reported once.
    EXPECT_EQ(Warned(QStringLiteral("Dispatch file ") + DispatchName(At(12, 0))
                     + QStringLiteral(" is stamped after the next interval; it waits")),
              1);
}

// Both files are for 10:05 and differ in sequence. The result has to be the same whether the first
// was loaded in an earlier pass or both are met in one.
TEST_F(DispatchArrivalTest, AnIntervalPublishedAgainReplacesItsConstraints)
{
    struct TCase
    {
        const char* Name;
        bool SamePass;
    };
    for (const TCase c : {TCase{"in one pass", true}, TCase{"in a later pass", false}}) {
        SCOPED_TRACE(c.Name);
        QDir(LiveFolder).removeRecursively();
        QDir().mkpath(LiveFolder);
        Start(At(10, 6));
        Live(DispatchName(At(10, 0)), IntervalFile(At(10, 0), 30, 0, {"C1", "IMP_V_SA"}));
        Live(DispatchName(At(10, 5), 1), IntervalFile(At(10, 5), 40, 0, {"C1", "C2", "IMP_V_SA"}));
        // Only in the second case are the first files already loaded, so that their constraints
        // are in the list when sequence 2 arrives.
        if (!c.SamePass)
            PassAt(At(10, 6));
        Live(DispatchName(At(10, 5), 2), IntervalFile(At(10, 5), 41, 5, {"C2", "C3", "IMP_V_SA"}));
        PassAt(At(10, 6));
        // C1 is gone, C3 is new, and C2 and IMP_V_SA appear once: the entries were replaced and
        // not merged. The next check shows that the replacement stops at its own interval.
        EXPECT_EQ(DSAt(At(10, 5)), (QStringList{"C2", "C3", "IMP_V_SA"}));
        EXPECT_EQ(DSAt(At(10, 0)), (QStringList{"C1", "IMP_V_SA"}));
        // The later file's prices and flows, and its import constraint linked.
        EXPECT_EQ(Dm->Current().DispatchTime, At(10, 5));
        EXPECT_EQ(Nsw().DispatchPrice, 41);
        EXPECT_EQ(Heywood().TargetFlow, 5);
        // IMP_V_SA also binds in the 10:00 file, so the ID alone would not show that the link
        // leads to the 10:05 entry. The interval is checked as well.
        ASSERT_NE(Heywood().ImportConstraint, nullptr);
        EXPECT_EQ(Heywood().ImportConstraint->ID(), QStringLiteral("IMP_V_SA"));
        EXPECT_EQ(static_cast<TDateTime>(Heywood().ImportConstraint->DispatchInterval), At(10, 5));
    }
}

// Files for five intervals are already in the folder when the manager starts. The order in which
// the start-up pass takes them must not show in the series, for prices or for unit output.
TEST_F(DispatchArrivalTest, TheStartUpWalkLeavesTheLiveSeriesInTimeOrder)
{
    auto data = Session::GetMarketData();
    auto gen = data->AddUnit(QStringLiteral("GEN1"));
    gen->SetDispatchableUnitType(TDispatchableUnitType::Generator);
    gen->SetScheduleType(TScheduleType::Scheduled);

    Start(At(10, 21), TRunMode::StartUp);
    TTimeseries* prices = Dm->SeriesList().Add();
    prices->SetMarketID(QStringLiteral("NSW1"));
    prices->SetColumnName(QStringLiteral("RRP"));
    prices->SetFileSource(TFileSource::fsDispatch);
    // Prices are 100 + m and outputs m, so 10:05 has price 105 and output 5, and a value tells its
    // interval.
    for (int m = 0; m <= 20; m += 5) {
        Live(DispatchName(At(10, m)), IntervalFile(At(10, m), 100 + m, 0));
        Live(QStringLiteral("PUBLIC_DISPATCHSCADA_") + FormatDateTime(u"yyyymmddhhnn", At(10, m))
                 + QStringLiteral("_0000000000000001.CSV"),
             MarketReport({{"DISPATCH", "UNIT_SCADA", {"SETTLEMENTDATE", "DUID", "SCADAVALUE"},
                            {{Quoted(At(10, m)), "GEN1", QString::number(m)}}}},
                          true, QStringLiteral("DISPATCHSCADA")));
    }
    PassAt(At(10, 21));
    // The second pass runs at the same time but in the running mode, so the checks cover the
    // series as both modes leave it.
    RunMode = TRunMode::Running;
    PassAt(At(10, 21));

    // Lists the values as they are stored, without sorting, so a wrong order or a duplicate
    // interval fails the comparison.
    const auto times = [](const TTimeseries& s) {
        QStringList out;
        for (const auto& v : s.Values())
            out << FormatDateTime(u"hh:nn", v->TimeEnding());
        return out;
    };
    const QStringList expected{"10:00", "10:05", "10:10", "10:15", "10:20"};
    EXPECT_EQ(times(*prices), expected);
    TGenerator* g = Dm->LiveGenerators().Find(QStringLiteral("GEN1"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(times(g->Timeseries()), expected);
    // Look-ups answer from the sorted list.
    EXPECT_EQ(prices->Values().Value(At(10, 5)), 105);
    EXPECT_EQ(g->Timeseries().Values().Value(At(10, 15)), 15);
}

// Dispatch prices, half-hour forecasts and five-minute forecasts all go into one series. The half
// hours are there first, so the five-minute values have to be put between them and not just at the
// end.
TEST_F(DispatchArrivalTest, ForecastRunsKeepThePriceSeriesInTimeOrder)
{
    Start(At(12, 6));
    TTimeseries* prices = Dm->SeriesList().Add();
    prices->SetMarketID(QStringLiteral("NSW1"));
    prices->SetColumnName(QStringLiteral("RRP"));
    prices->SetFileSource(TFileSource::fsDispatchAndPD);
    std::vector<QStringList> halfHours;
    // Half hours ending 12:30, 13:00 and 13:30, priced 330, 360 and 390.
    for (int m : {30, 60, 90})
        halfHours.push_back({Quoted(At(12, 0) + m / 1440.0), "NSW1", "0", QString::number(300 + m)});
    Live(QStringLiteral("PUBLIC_PREDISPATCHIS_202403051230_20240305120000.CSV"),
         MarketReport({{"PREDISPATCH", "REGION_PRICES", {"DATETIME", "REGIONID", "INTERVENTION", "RRP"}, halfHours}},
                      true, QStringLiteral("PREDISPATCHIS")));
    Live(DispatchName(At(12, 5)), IntervalFile(At(12, 5), 205, 0));
    PassAt(At(12, 6));
    // Five-minute forecasts from 12:10 to 13:05, among and after the half hours.
    std::vector<QStringList> fiveMinutes;
    // Twelve intervals priced 210 to 265. At 12:30 and 13:00 they meet a half-hour value of a
    // different price.
    for (int m = 10; m <= 65; m += 5)
        fiveMinutes.push_back({Quoted(At(12, 0) + m / 1440.0), "NSW1", QString::number(200 + m)});
    Live(QStringLiteral("PUBLIC_P5MIN_202403051210_20240305120538.CSV"),
         MarketReport({{"P5MIN", "REGIONSOLUTION", {"INTERVAL_DATETIME", "REGIONID", "RRP"}, fiveMinutes}}, true,
                      QStringLiteral("P5MIN")));
    PassAt(At(12, 7));

    std::vector<TDateTime> times;
    for (const auto& v : prices->Values())
        times.push_back(v->TimeEnding());
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // 12:05 dispatched, 12:10 to 13:05 five-minute (12:30 and 13:00 taken over), 13:30.
    EXPECT_EQ(times.size(), 14u);
    // The five-minute 230 has replaced the half-hour 330. With both kept there would be 16 values
    // and not 1 + 12 + 1 = 14.
    EXPECT_EQ(prices->Values().Value(At(12, 30)), 230);
    EXPECT_EQ(prices->Values().Value(At(13, 30)), 390);
}

// ---- Optional checks over the shared real samples ---------------------------------------

// The RRP of a region's intervention-free PRICE row, read apart from the loaders.
double RegionPrice(const QByteArray& file, const QByteArray& region)
{
    // Cells are found by the names in the latest PRICE header, so the column order does not
    // matter. Data rows before a header are passed over.
    QList<QByteArray> header;
    for (const QByteArray& raw : file.split('\n')) {
        const QByteArray line = raw.trimmed();
        const QList<QByteArray> cells = line.split(',');
        if (line.startsWith("I,DISPATCH,PRICE,"))
            header = cells;
        else if (line.startsWith("D,DISPATCH,PRICE,") && !header.isEmpty()) {
            // A name not in the header gives index -1, for which value() returns an empty cell, so
            // a missing REGIONID or INTERVENTION column matches no row.
            const auto cell = [&](const char* name) { return cells.value(header.indexOf(name)); };
            if (cell("REGIONID") == region && cell("INTERVENTION") == "0")
                return cell("RRP").toDouble();
        }
    }
    // NaN tells "no such row" apart from a price of 0.
    return NaN;
}

// A file that cannot be opened reads as empty; RegionPrice then returns NaN.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DispatchArrivalRealSamples : public DispatchArrivalTest
{
protected:
    void SetUp() override
    {
        DispatchArrivalTest::SetUp();
        const QString dir = RealSamplesDir();
        Folder = dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("dispatchis_2019-05-16"));
        if (!Folder.isEmpty() && QFileInfo(Folder).isDir()) {
            P5 = QDir(dir).filePath(QStringLiteral("PUBLIC_P5MIN_201905160405_20190516040038.CSV"));
            // Sorting by name puts the files in time order, as the stamp has a fixed width. Both
            // tests rely on Files.last() being the newest interval.
            Files = QDir(Folder).entryList({QStringLiteral("PUBLIC_DISPATCHIS_*.CSV")}, QDir::Files, QDir::Name);
        }
    }
    // Checks Files first: when the sample folder is absent, P5 is never set.
    bool Missing() const { return Files.isEmpty() || !QFile::exists(P5); }
    static TDateTime StampOf(const QString& name)
    {
        return DataManager::FileNameDateTime(name, QStringLiteral("PUBLIC_DISPATCHIS_"), 0);
    }
    // The real file arrives as the operator publishes it, a little after its interval
    // began.
    void Deliver(const QString& name, const QByteArray& bytes)
    {
        Touch(LiveFolder, name, bytes);
        // 290 seconds before the stamp is 10 seconds into the interval: the 04:05 file arrives at
        // 04:00:10.
        PassAt(StampOf(name) - 290.0 / 86400);
    }

    QString Folder, P5;
    QStringList Files;
};

// The day's average must weight each dispatch price once, even with a five-minute run loaded that
// covers some of the same intervals. The expected mean is built from the files by RegionPrice,
// independently of the loaders.
TEST_F(DispatchArrivalRealSamples, TheDaysFlatPriceCountsEachPriceOnce)
{
    if (Missing())
        GTEST_SKIP() << "no real samples";
    Start(EncodeDateTime(2019, 5, 16, 3, 56, 0, 0));
    double sum = 0;
    int count = 0;
    for (const QString& name : Files) {
        const QByteArray bytes = ReadAll(QDir(Folder).filePath(name));
        const double qld = RegionPrice(bytes, "QLD1");
        ASSERT_FALSE(std::isnan(qld)) << name.toStdString();
        sum += qld;
        ++count;
        Deliver(name, bytes);
        // The five-minute run made at 04:00:38 arrives after the 04:05 file.
        if (StampOf(name) == EncodeDateTime(2019, 5, 16, 4, 5, 0, 0)) {
            Touch(LiveFolder, QFileInfo(P5).fileName(), ReadAll(P5));
            PassAt(EncodeDateTime(2019, 5, 16, 4, 1, 0, 0));
        }
    }
    ASSERT_EQ(Dm->Current().DispatchTime, StampOf(Files.last()));
    // The run ends at 05:00, before the last dispatch time: only the dispatch prices
    // make up the day so far, each once.
    EXPECT_EQ(Dm->Current().PreDisp5minEndTime, EncodeDateTime(2019, 5, 16, 5, 0, 0, 0));
    TRegionData& qld = *Dm->Current().Regions().ObjectOf(QStringLiteral("QLD1"));
    // A price counted twice, or a forecast left in, would move the mean. Off-peak equals flat and
    // peak is NaN because no peak interval has been loaded yet.
    EXPECT_NEAR(qld.FlatPrice, sum / count, 1e-9);
    EXPECT_NEAR(qld.OffPeakPrice, sum / count, 1e-9);
    EXPECT_TRUE(std::isnan(qld.PeakPrice));
}

TEST_F(DispatchArrivalRealSamples, ACutOrReplacedFileLeavesThePreviousIntervalCurrent)
{
    if (Missing())
        GTEST_SKIP() << "no real samples";
    // Takes the last two files by name, so the folder has to hold at least two.
    const QString before = Files[Files.size() - 2];
    const QString last = Files.last();
    const QByteArray whole = ReadAll(QDir(Folder).filePath(last));
    const QByteArray previous = ReadAll(QDir(Folder).filePath(before));
    struct TCase
    {
        const char* Name;
        QByteArray Bytes;
    };
    const TCase cases[] = {
        {"cut at a row boundary", WithoutLastLines(whole, 1)},
        {"cut at half its rows", WithoutLastLines(whole, static_cast<int>(whole.count('\n') / 2))},
        {"cut inside a row", whole.left(whole.size() / 2 + 7)},
        {"an HTML page in its place", "<!DOCTYPE html><html><head><title>404 Not Found</title></head></html>\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QDir(LiveFolder).removeRecursively();
        QDir().mkpath(LiveFolder);
        Start(StampOf(before) - 290.0 / 86400);
        Deliver(before, previous);
        ASSERT_EQ(Dm->Current().DispatchTime, StampOf(before));
        const double qld = Dm->Current().Regions().ObjectOf(QStringLiteral("QLD1"))->DispatchPrice;
        EXPECT_EQ(qld, RegionPrice(previous, "QLD1"));
        // The real constraints are not known beforehand, so the list after the good load is the
        // reference for the checks after the broken one.
        const QStringList constraints = DSAt(StampOf(before));

        Deliver(last, c.Bytes);
        EXPECT_EQ(Dm->Current().DispatchTime, StampOf(before));
        EXPECT_EQ(Dm->Current().Regions().ObjectOf(QStringLiteral("QLD1"))->DispatchPrice, qld);
        EXPECT_TRUE(DSAt(StampOf(last)).isEmpty());
        EXPECT_EQ(DSAt(StampOf(before)), constraints);

        // The same name with the whole content is loaded now, so the refusal did not mark the file
        // as done.
        Deliver(last, whole);
        EXPECT_EQ(Dm->Current().DispatchTime, StampOf(last));
        EXPECT_EQ(Dm->Current().Regions().ObjectOf(QStringLiteral("QLD1"))->DispatchPrice,
                  RegionPrice(whole, "QLD1"));
    }
}

} // namespace
} // namespace qv::test
