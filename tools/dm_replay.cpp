// Replays a market day through the data manager on a fixed clock: the day's files
// (generated, or taken from a folder) reach the live folder interval by interval, one
// market-file pass runs at each arrival and every hub broadcast is printed.
//
//   dm_replay --day 2024-03-05 [--from FOLDER] [--dump] [--keep FOLDER]
//   dm_replay --from FOLDER [--dump]  (the day from the files' time stamps)
//   dm_replay --real-samples [SHARED_FOLDER] [--dump]
//   dm_replay --run-modes [TICKS]   (the run-mode walk and a midnight roll-over)
//   dm_replay --end-to-end [--print] (from an empty application-local folder against
//                                      local servers; see dm_replay_e2e.cpp)
//
// Generated: 288 dispatch and SCADA files, a predispatch run every half hour, VicGas
// schedule reports, and market notices. From a folder: every file, arriving at the
// time stamp in its name (zips unpacked on arrival). --real-samples replays each
// "dispatchis_*" folder of the shared real samples. --dump prints the snapshot as
// JSON at the end (the regions' prices, the interconnectors' flows and limits);
// without it each pass ends with one line of the regions' prices. --keep writes the
// generated day into a folder instead of replaying.
#include "LiveFolderHarness.h"
#include "MarketFileSamples.h"
#include "ReplayDay.h"

#include "Format.h"
#include "HeapTuning.h"
#include "ZuCompression.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace qv;
using namespace qv::replay;
using harness::TLiveFolderHarness;

namespace {

// Times are counted in days, so five minutes is 5 of a day's 1440 minutes.
constexpr TDateTime Min5 = 5.0 / 1440;

// Builds a CSV table with one header line and no record-type column. Cells are joined as they are,
// without quoting, so a value must not contain a comma or a line break.
QByteArray PlainTable(const QStringList& header, const std::vector<QStringList>& rows)
{
    QByteArray out = header.join(u',').toUtf8() + '\n';
    for (const QStringList& r : rows)
        out += r.join(u',').toUtf8() + '\n';
    return out;
}

// Makes a predispatch run of 48 half-hour periods for five regions, 240 price rows in all. Period
// p is stamped p half hours after the run and priced at 60 + p in each region: a 00:30 run starts
// with 61 at 01:00 and ends with 108 at 00:30 the next day.
QByteArray PreDispatchRun(TDateTime run)
{
    QByteArray f = "C,NEMP.WORLD,PREDISPATCHIS,AEMO,PUBLIC,2024/01/01,00:00:00,1,PREDISPATCHIS,1\n"
                   "I,PREDISPATCH,CASE_SOLUTION,1,PREDISPATCHSEQNO,RUNNO,INTERVENTION\n"
                   "D,PREDISPATCH,CASE_SOLUTION,1,1,1,0\n"
                   "I,PREDISPATCH,REGION_PRICES,1,PREDISPATCHSEQNO,RUNNO,REGIONID,PERIODID,INTERVENTION,RRP,DATETIME\n";
    for (int p = 1; p <= 48; ++p) {
        for (const char* r : {"NSW1", "QLD1", "SA1", "TAS1", "VIC1"})
            f += "D,PREDISPATCH,REGION_PRICES,1,1,1," + QByteArray(r) + "," + QByteArray::number(p) + ",0,"
                 + QByteArray::number(60 + p) + "," + samples::QuotedTime(run + p / 48.0) + "\n";
    }
    f += "C,\"END OF REPORT\",250\n";
    return f;
}

// The date form of the gas tables, such as "05 Mar 2024".
QString GasDate(TDateTime t) { return FormatDateTime(u"dd mmm yyyy", t); }

} // namespace

namespace qv::replay {

// The converted bytes are a temporary that lives until the statement ends, so the pointer stays
// valid for fputs.
void Out(const QString& line) { std::fputs((line + u'\n').toLocal8Bit().constData(), stdout); }

// Files arrive 30 seconds after the interval they carry.
TDaySchedule GeneratedDay(TDateTime day)
{
    // Keyed by arrival time: the files under one key are delivered together and share one pass.
    TDaySchedule s;
    // One sequence runs through the dispatch, SCADA and predispatch names, so no two of them carry
    // the same number.
    int seq = 0;
    // Counts interval ends: 1 is 00:05 and 288 is midnight at the start of the next day.
    for (int i = 1; i <= 288; ++i) {
        const TDateTime t = day + i * Min5;
        // Taken by reference, so that the files pushed below land in the schedule itself and in
        // the same arrival.
        auto& at = s[t + 30.0 / 86400];
        // The price follows a sine over the day, near 100 at 06:00 (i = 72) and near 20 at 18:00
        // (i = 216). Interval 200, ending at 16:40, gets 900 on top, about 922 instead of 22, so
        // the day has one clear spike.
        const double price = 60 + 40 * std::sin(i / 288.0 * 6.283) + (i == 200 ? 900 : 0);
        at.push_back({samples::StampedName("PUBLIC_DISPATCHIS_", t, ++seq), samples::DispatchFile(t, price), {}});
        // Fifty units instead of ScadaFile's default 400 keep the 288 files small.
        at.push_back({samples::StampedName("PUBLIC_DISPATCHSCADA_", t, ++seq), samples::ScadaFile(t, 50), {}});
        // Every sixth interval ends on a half hour, which gives 48 runs a day.
        if (i % 6 == 0)
            at.push_back({samples::StampedName("PUBLIC_PREDISPATCHIS_", t, ++seq), PreDispatchRun(t), {}});
    }
    // VicGas schedules at 06:00, 10:00, 14:00, 18:00 and 22:00.
    for (int h : {6, 10, 14, 18, 22}) {
        const TDateTime t = day + h / 24.0;
        const QString stamp = FormatDateTime(u"yyyymmddhhnn", t) + QStringLiteral("_") + FormatDateTime(u"yyyymmddhhnnss", t);
        // One minute after the schedule time, so the gas reports get a pass of their own, apart
        // from the dispatch files that arrive at 30 seconds past.
        auto& at = s[t + 60.0 / 86400];
        // The run log and the price table below carry the same transmission id and group id, 1006
        // and 6 for the 06:00 schedule, so their rows can be matched. Change the two together.
        at.push_back({QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_") + stamp + QStringLiteral(".csv"),
                      PlainTable({"transmission_group_id", "schedule_type_id", "transmission_id", "forecast_demand_version"},
                                 {{QString::number(h), "OS", QString::number(1000 + h), "1"}}),
                      {}});
        // The price rises with the hour, from 11.6 at 06:00 to 13.2 at 22:00, so that each
        // schedule differs. Approval is set 0.01 of a day, 14.4 minutes, before the schedule:
        // 05:45:36 for 06:00.
        at.push_back({QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_") + stamp + QStringLiteral(".csv"),
                      PlainTable({"demand_type_name", "price_value_gst_ex", "transmission_group_id", "gas_date",
                                  "transmission_id", "approval_datetime", "current_date"},
                                 {{"Normal", QString::number(11 + h / 10.0), QString::number(h), GasDate(day),
                                   QString::number(1000 + h), GasDate(day) + FormatDateTime(u" hh:nn:ss", t - 0.01),
                                   GasDate(day) + FormatDateTime(u" hh:nn:ss", t)}}),
                      {}});
    }
    // Market notices through the day.
    for (int n = 0; n < 6; ++n) {
        // Gives 03:00, 06:30, 10:00, 13:30, 17:00 and 20:30. The notice arrives at that very time,
        // without the 30 seconds of the dispatch files, and so is handled in a pass before them.
        const TDateTime t = day + (3 + n * 3.5) / 24.0;
        // The number after ".R" differs for each notice, 145000 to 145005, so the six files do not
        // overwrite one another.
        s[t].push_back({QStringLiteral("NEMITWEB1_MKTNOTICE_") + FormatDateTime(u"yyyymmdd", day) + QStringLiteral(".R")
                            + QString::number(145000 + n),
                        ("External Reference : Replayed notice " + QString::number(n + 1) + "\nCreation Date : "
                         + FormatDateTime(u"dd/mm/yyyy hh:nn:ss", t) + "\n")
                            .toUtf8(),
                        {}});
    }
    // A full day holds 640 files: 288 dispatch, 288 SCADA, 48 predispatch, 10 gas reports and 6
    // notices.
    return s;
}

bool Deliver(const TArrival& f, const QString& live)
{
    // A filled Path marks a file taken from a folder; a generated one has its content in Bytes.
    // Only the zip's content goes to the live folder, not the zip itself.
    if (!f.Path.isEmpty() && f.Name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        return ZuCompression::UnzipFile(f.Path, live);
    if (!f.Path.isEmpty()) {
        // QFile::copy does not overwrite, so an earlier file of the same name has to go first. If
        // it cannot be removed, the copy fails and the result is false.
        QFile::remove(live + u'/' + f.Name);
        return QFile::copy(f.Path, live + u'/' + f.Name);
    }
    // Write reports a failure by throwing EInOutError, so this branch either returns true or does
    // not return.
    TLiveFolderHarness::Write(live, f.Name, f.Bytes);
    return true;
}

} // namespace qv::replay

namespace {

// A folder's files, each at the first "yyyymmddhhnn" of its name (the start of the
// day when it has none).
TDaySchedule FolderDay(const QString& folder, TDateTime day)
{
    // Builds the same kind of schedule as GeneratedDay, but with paths in place of content, so
    // Deliver reads each file when its time comes. Subfolders are not searched.
    TDaySchedule s;
    // Takes the first twelve digits in a row: 202403050405 from
    // "PUBLIC_DISPATCHIS_202403050405_0000000400000001.CSV". The sequence number behind it is not
    // reached.
    static const QRegularExpression stamp(QStringLiteral("(\\d{12})"));
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        TDateTime at = day;
        const QRegularExpressionMatch m = stamp.match(name);
        if (m.hasMatch()) {
            const TDateTime t = DataManager::FileNameDateTime(m.captured(1), QString(), -1);
            // Twelve digits need not be a time. When no positive time comes back, the file keeps
            // the start of the day, like one without digits.
            if (t > 0)
                at = t + 30.0 / 86400;
        }
        // Files with the same stamp share one arrival, in the order the directory gives them,
        // which is not sorted.
        s[at].push_back({name, {}, it.filePath()});
    }
    return s;
}

// The day of a folder's files: that of the earliest time stamp in their names, an
// interval ending at midnight counting for the day it ends; 0 when no name has one.
TDateTime FolderDate(const QString& folder)
{
    // Must read the same stamp as FolderDay, or the day found here would not fit the arrival times
    // made there.
    static const QRegularExpression stamp(QStringLiteral("(\\d{12})"));
    TDateTime earliest = 0;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        const QRegularExpressionMatch m = stamp.match(it.fileName());
        const TDateTime t = m.hasMatch() ? DataManager::FileNameDateTime(m.captured(1), QString(), -1) : -1;
        // Zero stands for "none found yet", so the first valid time is taken whatever it is.
        if (t > 0 && (earliest == 0 || t < earliest))
            earliest = t;
    }
    // Taking off one second before rounding down moves midnight alone to the day before:
    // 2024-03-06 00:00 gives 5 March, while 2024-03-05 00:05 stays on 5 March.
    return earliest > 0 ? std::floor(earliest - 1.0 / 86400) : 0;
}

// Prices that are not known are held as NaN; they print as "n/a" and the rest with two decimals.
QString Price(double v) { return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', 2); }

// "NSW1=88.50 QLD1=..." of the regions' dispatch prices at the dispatch time.
QString PriceLine(TDataManager& dm)
{
    TCurrentPeriod& c = dm.Current();
    QString line = QStringLiteral("prices ") + FormatDateTime(u"yyyy-mm-dd hh:nn", c.DispatchTime);
    for (const auto& r : c.Regions())
        line += u' ' + r->Code() + u'=' + Price(r->DispatchPrice);
    return line;
}

} // namespace

namespace qv::replay {

QJsonObject Snapshot(TDataManager& dm)
{
    TCurrentPeriod& c = dm.Current();
    // JSON has no NaN, so an unknown number becomes null. The key stays in the object, and a
    // reader can tell unknown from zero.
    const auto num = [](double v) { return std::isnan(v) ? QJsonValue() : QJsonValue(v); };
    QJsonArray regions;
    for (const auto& r : c.Regions()) {
        QJsonObject o{{"code", r->Code()},
                      {"dispatchPrice", num(r->DispatchPrice)},
                      // At the trading period's end, and the estimate of the period.
                      {"preDispatchPrice", num(r->PreDispatchPrice)},
                      {"forecastPrice", num(r->ForecastPrice)},
                      {"maxForecastPrice", num(r->MaxPDPrice)},
                      {"flatPrice", num(r->FlatPrice)},
                      {"peakPrice", num(r->PeakPrice)},
                      {"offPeakPrice", num(r->OffPeakPrice)},
                      {"missingValues", r->MissingValues()},
                      {"priceRevision", r->PriceRevision},
                      {"revisedPrice", num(r->RevisedPrice)},
                      {"temperature", r->Temperature}};
        // A region without a price series gets no "priceValues" key at all, as distinct from a
        // series with a count of 0.
        if (r->PriceSeries)
            o.insert("priceValues", r->PriceSeries->Values().Count());
        regions.append(o);
    }
    QJsonArray interconnectors;
    for (const auto& ic : c.Interconnectors()) {
        interconnectors.append(QJsonObject{{"name", ic->Name()},
                                           {"targetFlow", num(ic->TargetFlow)},
                                           {"meteredFlow", num(ic->MeteredFlow)},
                                           {"exportLimit", num(ic->ExportLimit)},
                                           {"importLimit", num(ic->ImportLimit)}});
    }
    QJsonArray notices;
    // A notice can be listed under its id with no object behind it; it then appears with an empty
    // description.
    for (const auto& [id, notice] : c.Notices())
        notices.append(QJsonObject{{"id", id}, {"description", notice ? notice->Description() : QString()}});
    // The sum of the points held over all live generators, so it grows as SCADA files are loaded
    // even when the generator count stays the same.
    int scadaValues = 0;
    for (const auto& [duid, g] : dm.LiveGenerators())
        scadaValues += g->Timeseries().Values().Count();
    // QJsonObject keeps its keys sorted, so the printed order is alphabetical and not the order
    // written here.
    return {{"dispatchTime", FormatDateTime(u"yyyy-mm-dd hh:nn:ss", c.DispatchTime)},
            {"tradingPeriod", c.TradingPeriod},
            {"interconnectors", interconnectors},
            {"dispatchScadaTime", FormatDateTime(u"yyyy-mm-dd hh:nn:ss", c.DispatchScadaTime)},
            {"preDisp5minEndTime", FormatDateTime(u"yyyy-mm-dd hh:nn:ss", c.PreDisp5minEndTime)},
            {"regions", regions},
            {"notices", notices},
            {"generators", dm.LiveGenerators().Count()},
            {"scadaValues", scadaValues},
            {"weatherStations", static_cast<int>(c.Weathers.size())},
            {"latestNetworkFile", dm.LatestNetworkFileName()},
            {"changed", dm.Changed()},
            {"scadaChanged", dm.ScadaChanged()},
            {"newPreDispatch", dm.NewPreDispatch()},
            {"newPriceRevision", dm.NewPriceRevision()}};
}

} // namespace qv::replay

namespace {

// Plays a schedule on a new harness and folder, so nothing carries over in the data manager from
// an earlier replay. For each arrival it sets the clock, delivers the files, runs one pass and
// prints what came of it.
int Replay(const TDaySchedule& schedule, bool dump)
{
    // Declared before the harness so that it is destroyed after it: the data manager is gone
    // before its folders are deleted.
    QTemporaryDir root;
    TLiveFolderHarness h(root.path());
    RunMode = TRunMode::Running;
    // The printer below captures this by reference, so each broadcast is stamped with the replayed
    // time and not the computer's.
    TDateTime now = 0;
    // Covers each notification type from 0 to the last, so a newly added type is printed without a
    // change here.
    const auto all = TNotificationTypes::Range(static_cast<TNotificationType>(0),
                                               static_cast<TNotificationType>(NotificationTypeCount - 1));
    // Held in a local for the length of the replay. It is declared after the harness and so is
    // released before the hub that the harness owns.
    const TNotifierReference printer = h.Hub->RegisterNotify(
        all,
        [&](TNotificationType kind, const IBroadcastDataPtr& data) {
            Out(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", now) + u' ' + NotificationTypeName(kind)
                + (data ? u' ' + data->GetSource() : QString()));
        },
        QStringLiteral("dm_replay"), 0, false);
    // Marks how far the recorded alerts have been printed. The list keeps growing, so each pass
    // prints just the new ones.
    std::size_t alertsShown = 0;
    int passes = 0;
    for (const auto& [at, files] : schedule) {
        now = at;
        // Comes before the pass, which takes its market date from this clock. Market time is UTC
        // plus 10 hours: 00:05:30 on 5 March sets the clock to 14:05:30 UTC on 4 March.
        TLiveFolderHarness::SetMarketNow(at);
        for (const TArrival& f : files) {
            // A file that cannot be delivered is reported and skipped; the pass still runs with
            // the others.
            if (!Deliver(f, h.Live))
                Out(QStringLiteral("cannot deliver ") + (f.Path.isEmpty() ? f.Name : f.Path));
        }
        h.Pass();
        ++passes;
        for (; alertsShown < h.Notify->Alerts.size(); ++alertsShown) {
            const test::TRecordedAlert& a = h.Notify->Alerts[alertsShown];
            Out(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", now) + QStringLiteral(" alert ")
                + QuorvaneNotify::NotifyTypeName(a.Type) + u' ' + a.AdditionalText);
        }
        if (!dump)
            Out(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", now) + u' ' + PriceLine(*h.Dm));
    }
    // Counts the files present in the live folder at the end, not the arrivals: a zip counts by
    // its unpacked content, and a name delivered twice counts once.
    Out(QStringLiteral("%1 passes, %2 files").arg(passes).arg(QDir(h.Live).entryList(QDir::Files).size()));
    if (dump)
        Out(QString::fromUtf8(QJsonDocument(Snapshot(*h.Dm)).toJson(QJsonDocument::Indented)));
    // Failed deliveries show in the output only and do not change the result.
    return 0;
}

} // namespace

int ReplayRunModes(int argc, char** argv);
int ReplayEndToEnd(int argc, char** argv);

int main(int argc, char** argv)
{
    qv::TuneHeapForRepeatedLoads();
    // Its own process set-up: the test home comes before the application object.
    if (argc > 1 && std::strcmp(argv[1], "--run-modes") == 0)
        return ReplayRunModes(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--end-to-end") == 0)
        return ReplayEndToEnd(argc, argv);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Replays a market day through the data manager."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("day"),
                      QStringLiteral("The market day, yyyy-mm-dd (with --from, by default the day of the files' "
                                     "time stamps)."),
                      QStringLiteral("date")});
    parser.addOption({QStringLiteral("from"), QStringLiteral("Take the day's files from a folder."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("keep"), QStringLiteral("Write the generated day into a folder."), QStringLiteral("folder")});
    parser.addOption({QStringLiteral("dump"),
                      QStringLiteral("Print the snapshot as JSON at the end: per region the dispatch price, the "
                                     "price at the trading period's end and the period's estimate, the highest "
                                     "forecast, the day's flat, peak and off-peak prices with the missing count; "
                                     "each interconnector's flows and limits. Without it each pass ends with a "
                                     "line of the regions' prices.")});
    parser.addOption({QStringLiteral("real-samples"),
                      QStringLiteral("Replay the dispatch folders of the shared real samples (default ../shared).")});
    // Handled before the parser; listed here for the help. Each must come first.
    parser.addOption({QStringLiteral("run-modes"),
                      QStringLiteral("First argument: the run-mode walk with fake live-download threads and a "
                                     "midnight roll-over, ticking TICKS times (dm_replay --run-modes [TICKS]).")});
    parser.addOption({QStringLiteral("end-to-end"),
                      QStringLiteral("First argument: from an empty application-local folder against local "
                                     "servers (dm_replay --end-to-end [--print]).")});
    parser.addPositionalArgument(QStringLiteral("shared"), QStringLiteral("The shared folder for --real-samples."));
    // Ends the process itself for --help and for an unknown option, so the code below sees only
    // options it knows.
    parser.process(app);
    // As first argument these were dealt with before the parser. Found here, they came later on
    // the line, as in "--dump --run-modes", and are refused rather than ignored.
    for (const char* first : {"run-modes", "end-to-end"}) {
        if (parser.isSet(QLatin1String(first))) {
            std::fprintf(stderr, "--%s must be the first argument\n", first);
            return 2;
        }
    }
    const bool dump = parser.isSet(QStringLiteral("dump"));

    // Checked first, so --day, --from and --keep have no effect together with it.
    if (parser.isSet(QStringLiteral("real-samples"))) {
        // The folder comes from the positional argument, else from the QV_SHARED_DIR environment
        // variable, else from the path set at build time.
        const QString shared = parser.positionalArguments().value(
            0, qEnvironmentVariable("QV_SHARED_DIR", QStringLiteral(QV_REPLAY_SHARED_DIR)));
        const QString samplesDir = QDir(shared).filePath(QStringLiteral("real-samples"));
        // QDir lists by name, and the names end in yyyy-MM-dd, so the days are replayed in date
        // order.
        const QStringList folders = QDir(samplesDir).entryList({QStringLiteral("dispatchis_*")}, QDir::Dirs);
        if (folders.isEmpty()) {
            std::fprintf(stderr, "no dispatchis_* folders under %s\n", qPrintable(samplesDir));
            return 1;
        }
        for (const QString& f : folders) {
            Out(QStringLiteral("== ") + f);
            // Skips the 11 characters of "dispatchis_", leaving "2024-03-05" of
            // "dispatchis_2024-03-05". The date only places files without a stamp; with an
            // unreadable one those go to time 0.
            const QDate date = QDate::fromString(f.mid(11), QStringLiteral("yyyy-MM-dd"));
            Replay(FolderDay(QDir(samplesDir).filePath(f), date.isValid() ? EncodeDate(date.year(), date.month(), date.day()) : 0),
                   dump);
        }
        return 0;
    }

    const bool fromFolder = parser.isSet(QStringLiteral("from"));
    TDateTime day = 0;
    // A given --day wins over the files' stamps. With neither --day nor --from the value is empty,
    // fails the date check below and ends with the message.
    if (parser.isSet(QStringLiteral("day")) || !fromFolder) {
        const QDate date = QDate::fromString(parser.value(QStringLiteral("day")), QStringLiteral("yyyy-MM-dd"));
        if (!date.isValid()) {
            std::fprintf(stderr, "--day needs a date as yyyy-mm-dd\n");
            return 2;
        }
        day = EncodeDate(date.year(), date.month(), date.day());
    } else {
        day = FolderDate(parser.value(QStringLiteral("from")));
        // FolderDate returns 0 when no name has a usable stamp; there is then no day to place the
        // files on.
        if (day <= 0) {
            std::fprintf(stderr, "no file of %s has a time stamp in its name: give --day\n",
                         qPrintable(parser.value(QStringLiteral("from"))));
            return 2;
        }
        Out(QStringLiteral("day ") + FormatDateTime(u"yyyy-mm-dd", day));
    }
    // Writes the generated day and stops before a harness is made. Files of a --from folder are
    // not copied; that option can only have supplied the date.
    if (parser.isSet(QStringLiteral("keep"))) {
        const QString folder = parser.value(QStringLiteral("keep"));
        QDir().mkpath(folder);
        int count = 0;
        for (const auto& [at, files] : GeneratedDay(day)) {
            for (const TArrival& f : files) {
                // Written directly from Bytes, which generated arrivals always fill. A later run
                // can read the folder through --from, where the stamps in the names restore the
                // times.
                TLiveFolderHarness::Write(folder, f.Name, f.Bytes);
                ++count;
            }
        }
        Out(QStringLiteral("%1 files written to %2").arg(count).arg(folder));
        return 0;
    }
    // With --from, the day matters only to files without a stamp; the others arrive at their own
    // times even when --day names another date.
    return Replay(fromFolder ? FolderDay(parser.value(QStringLiteral("from")), day) : GeneratedDay(day), dump);
}
