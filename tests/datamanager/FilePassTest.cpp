// The market-file pass over temporary live folders: which loader gets which file,
// what is remembered, alerted and broadcast. The loaders of the other families are
// only recorded here (the probe skips them); a "failing" file stands for a loader
// that raises.
#include "FilePassTestSupport.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "ZuDateUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

namespace qv::test {
namespace {

using NT = TNotificationType;
using NK = TNotifyType;

// TDateTime counts in days, so a second is 1/86400 of one; the hold tests add multiples of this to
// a start time.
constexpr TDateTime Second = 1.0 / 86400.0;

// The day and the hhmm text join into one twelve-digit stamp, so 20240305 and "0950" give
// PUBLIC_DISPATCHIS_202403050950_0000000412345678.csv. The tail is fixed, so two of these names
// differ only by their stamp and sort by time.
QString Dispatch(const QString& day, const char* hhmm)
{
    return QStringLiteral("PUBLIC_DISPATCHIS_") + day + QLatin1String(hhmm) + QStringLiteral("_0000000412345678.csv");
}
// Same layout as Dispatch under the SCADA prefix, so one day and time can be given to both
// families and the results compared side by side.
QString Scada(const QString& day, const char* hhmm)
{
    return QStringLiteral("PUBLIC_DISPATCHSCADA_") + day + QLatin1String(hhmm) + QStringLiteral("_0000000412345679.csv");
}

class FilePassTest : public FilePassFixture
{
};

// An empty folder must not cut the pass short: the closing broadcast and the update time are still
// expected, while the dispatch broadcast, which needs a loaded file, is not.
TEST_F(FilePassTest, EmptyFolderLoadsNothingAndStillEndsThePass)
{
    SetMarketNow(EncodeDateTime(2024, 3, 5, 10, 0, 7, 0));
    MakeManager();
    Pass();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(CountOf(NT::ntLiveFileLoaded), 1);
    EXPECT_EQ(CountOf(NT::ntDispatchDataAvailable), 0);
    // The tolerance of 1e-9 day is just under a tenth of a millisecond, enough for rounding in the
    // date arithmetic but far below the seven seconds set here.
    EXPECT_NEAR(Dm->Current().LastUpdate, EncodeDateTime(2024, 3, 5, 10, 0, 7, 0), 1e-9);
    EXPECT_TRUE(Alerts().empty());
}

// Each file's constraints follow its own dispatch load before the next file starts, and the
// "latest" load comes once, after the whole batch. Two files therefore give five calls but a
// single broadcast.
TEST_F(FilePassTest, NewDispatchFilesLoadOldestFirstAndOnlyTheNewestAsLatest)
{
    MakeManager();
    const QString a = Dispatch(Day(), "0950"), b = Dispatch(Day(), "0955");
    // The newer file is created first, so the expected order cannot come from the order in which
    // the files were written.
    Live(b);
    Live(a);
    Pass();
    const std::vector<TLoaderCall> expected = {
        {"UpdateDispatch", a}, {"LoadDispatchConstraints", a}, {"UpdateDispatch", b},
        {"LoadDispatchConstraints", b}, {"UpdateLatestDispatch", b}};
    EXPECT_EQ(Calls, expected);
    EXPECT_TRUE(Dm->Changed());
    EXPECT_EQ(CountOf(NT::ntDispatchDataAvailable), 1);

    // Remembered: the next pass loads nothing, then only the newcomer, as latest.
    Pass();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(CountOf(NT::ntDispatchDataAvailable), 0);
    const QString c = Dispatch(Day(), "1000");
    Live(c);
    Pass();
    // Both earlier files are still in the folder; only the manager's memory of them keeps this
    // list to one name.
    EXPECT_EQ(FilesOf("UpdateDispatch"), QStringList{c});
    EXPECT_EQ(FilesOf("UpdateLatestDispatch"), QStringList{c});
}

// Start-up is a shortened pass: one dispatch file out of twelve, the last SCADA files, and nothing
// from the predispatch or price revision files that also lie in the folder.
TEST_F(FilePassTest, StartUpLoadsTheNewestDispatchAndTheLastSCADAFiles)
{
    MakeManager(TRunMode::StartUp);
    QStringList dispatch;
    for (int i = 0; i < 12; ++i) {
        // The number is read as hhmm: i = 0 gives 900, padded to "0900", and i = 11 gives "0955".
        // The padding matters because the stamp needs four digits.
        const QByteArray hhmm = QByteArray::number(900 + i * 5 + (i >= 12 ? 40 : 0)).rightJustified(4, '0');
        dispatch << Live(Dispatch(Day(), hhmm.constData()));
    }
    const QString onlyScada = Scada(Day(), "0955");
    Live(onlyScada);
    Live(QStringLiteral("PUBLIC_PREDISPATCHIS_") + Day() + QStringLiteral("0930_0000000412345670.csv"));
    Live(QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_") + Day() + QStringLiteral("0930_01.csv"));
    Pass();
    // The list holds what Live returned, so the folder is stripped here; the probe records bare
    // names and a full path would never compare equal.
    const QString newest = QFileInfo(dispatch.last()).fileName();
    EXPECT_EQ(FilesOf("UpdateDispatch"), QStringList{newest});
    EXPECT_EQ(FilesOf("UpdateLatestDispatch"), QStringList{newest});
    EXPECT_EQ(FilesOf("UpdateDispatchScada"), QStringList{onlyScada});
    // Neither thirty-minute predispatch nor the families after SCADA at start-up.
    EXPECT_TRUE(FilesOf("UpdatePreDispatch").isEmpty());
    EXPECT_TRUE(FilesOf("UpdatePriceRevision").isEmpty());

    // With several SCADA files start-up takes the two newest.
    MakeManager(TRunMode::StartUp);
    // The 0955 file is still in the folder and the new manager remembers nothing, so three SCADA
    // files compete and 0955 is the one left out.
    const QString s2 = Scada(Day(), "1000"), s3 = Scada(Day(), "1005");
    Live(s2);
    Live(s3);
    Pass();
    EXPECT_EQ(FilesOf("UpdateDispatchScada"), (QStringList{s2, s3}));
}

// How many days back are loaded depends on run mode, clock and setting together. Before 05:15
// yesterday is included; from 05:15 on it is dropped unless the setting extends the span, and
// TodayDownloads ignores both clock and setting. Dispatch and SCADA must follow the same span.
TEST_F(FilePassTest, DispatchSpanFollowsModeTimeAndSetting)
{
    struct TCase
    {
        const char* Name;
        TRunMode Mode;
        int Hour, Minute;
        bool Extend;
        // Listed oldest first, because that is the load order the pass must show. The entries are
        // text and are turned into numbers when the expected names are built.
        QStringList DaysBackLoaded; // of 0, 1, 2, 3 days back
    };
    // The pair 5:14 and 5:15 pins the boundary: the minute 05:15 itself already counts as after.
    // The setting adds days only after it, as the 4:00 row with the setting on still stops at
    // yesterday.
    const TCase cases[] = {
        {"running before 05:15 takes yesterday", TRunMode::Running, 5, 14, false, {"1", "0"}},
        {"running after 05:15 only today", TRunMode::Running, 5, 15, false, {"0"}},
        {"extended after 05:15: two days back", TRunMode::Running, 9, 0, true, {"2", "1", "0"}},
        {"extended before 05:15 still one", TRunMode::Running, 4, 0, true, {"1", "0"}},
        {"today's downloads only today", TRunMode::TodayDownloads, 4, 0, true, {"0"}},
        {"last two days' downloads as running", TRunMode::LastTwoDaysDownloads, 4, 0, false, {"1", "0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The folder outlives a case, so it is emptied and made again; otherwise files of the
        // previous row would be offered to the new manager.
        QDir(LiveFolder).removeRecursively();
        QDir().mkpath(LiveFolder);
        SetMarketNow(EncodeDateTime(2024, 3, 5, c.Hour, c.Minute, 0, 0));
        // Clock and setting are in place before the manager is made, so each row starts with its
        // own conditions throughout.
        Settings->SetAsBoolean(QStringLiteral("ExtendLiveDispatch2"), c.Extend);
        MakeManager(c.Mode);
        // Files for all four days are present in every row, so a span that reaches too far shows
        // up as an extra name. The file three days back is expected in none of them.
        for (int back = 3; back >= 0; --back) {
            Live(Dispatch(Day(back), "0300"));
            Live(Scada(Day(back), "0300"));
        }
        Pass();
        QStringList expectedDispatch, expectedScada;
        for (const QString& back : c.DaysBackLoaded) {
            expectedDispatch << Dispatch(Day(back.toInt()), "0300");
            expectedScada << Scada(Day(back.toInt()), "0300");
        }
        EXPECT_EQ(FilesOf("UpdateDispatch"), expectedDispatch);
        EXPECT_EQ(FilesOf("UpdateDispatchScada"), expectedScada);
    }
}

// A price file without its run log is held for 150 seconds from the pass that first saw it. Until
// then nothing may be loaded or broadcast; afterwards it loads once and raises one alert.
TEST_F(FilePassTest, VicGasPriceFileAloneWaitsItsHoldThenLoadsWithItsAlert)
{
    const TDateTime t0 = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    SetMarketNow(t0);
    MakeManager();
    // The alert takes its time from here rather than from the file, so it needs a known value
    // before the pass that loads.
    Dm->Current().DispatchTime = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    const QString int037 = QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_202403050930_20240305093012.csv");
    Live(int037);
    Pass();
    EXPECT_TRUE(FilesOf("UpdateLatestGas037").isEmpty());
    EXPECT_EQ(CountOf(NT::ntGasAvailable), 0);
    // One second short of the hold. This pass sees the file again, which must not restart the
    // wait, or the pass at 150 seconds would still load nothing.
    SetMarketNow(t0 + 149 * Second);
    Pass();
    EXPECT_TRUE(FilesOf("UpdateLatestGas037").isEmpty());

    SetMarketNow(t0 + 150 * Second);
    Pass();
    EXPECT_EQ(FilesOf("UpdateLatestGas037"), QStringList{int037});
    EXPECT_EQ(SourcesOf(NT::ntGasAvailable), QStringList{QString()});
    const auto alerts = Notify->Service->Of(NK::tntVicGasPriceFile);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].AdditionalText, int037);
    EXPECT_NEAR(alerts[0].AlertTime, Dm->Current().DispatchTime, 1e-9);
    // The generation time is the first stamp in the name, 202403050930, not the later
    // 20240305093012, which would be twelve seconds off.
    EXPECT_NEAR(alerts[0].SourceGenTime, EncodeDateTime(2024, 3, 5, 9, 30, 0, 0), 1e-9);

    // Long after the hold the file still lies in the folder; since it is remembered, it neither
    // loads again nor starts another wait that ends in a broadcast.
    SetMarketNow(t0 + 400 * Second);
    Pass();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(CountOf(NT::ntGasAvailable), 0);
}

// With the INT108 run log present the group is complete without any wait, so the clock is not
// moved in this test. The loads follow the group's own order, 108, 126, 235, not the order of
// arrival.
TEST_F(FilePassTest, VicGasRunLogReleasesTheGroupAtOnceInGroupOrder)
{
    MakeManager();
    const QString int108 = QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_202403051000_20240305100100.csv");
    const QString int235 = QStringLiteral("INT235TD_V4_SCHED_SYSTEM_TOTAL_1_202403051000_20240305100100.csv");
    const QString int126 = QStringLiteral("INT126_V4_DFS_DATA_1_202403051000_20240305100100.csv");
    // The files are created in nearly the reverse of the expected load order, so a pass that
    // merely followed creation would fail.
    for (const QString& f : {int235, int126, int108})
        Live(f);
    Pass();
    const std::vector<TLoaderCall> expected = {
        {"UpdateLatestGas108", int108}, {"UpdateLatestGas126", int126}, {"UpdateLatestGas235", int235}};
    EXPECT_EQ(Calls, expected);
    EXPECT_EQ(SourcesOf(NT::ntGasAvailable), QStringList{int235});
    const auto alerts = Notify->Service->Of(NK::tntVicGasInjectionFile);
    // Three files load but the group raises one injection alert, stamped 10:00 from the names.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NEAR(alerts[0].SourceGenTime, EncodeDateTime(2024, 3, 5, 10, 0, 0, 0), 1e-9);
    Pass();
    EXPECT_TRUE(Calls.empty());
}

// A failure inside this group stops the rest of the group: 037 comes after 108 and is not tried.
// The collected set is still cleared and the broadcast sent, and since neither file is remembered,
// both come back on the next pass.
TEST_F(FilePassTest, AFailingVicGasGroupStillClearsAndBroadcastsAndIsRetried)
{
    MakeManager();
    const QString int108 = QStringLiteral("INT108_V4_SCHEDULED_RUN_LOG_1_202403051000_20240305100100.csv");
    const QString int037 = QStringLiteral("INT037B_V4_INDICATIVE_MKT_PRICE_1_202403051000_20240305100100.csv");
    Live(int108);
    Live(int037);
    Live(Scada(Day(), "1000"));
    Failing = {int108};
    Pass();
    EXPECT_EQ(FilesOf("UpdateLatestGas108"), QStringList{int108});
    EXPECT_TRUE(FilesOf("UpdateLatestGas037").isEmpty());
    EXPECT_EQ(CountOf(NT::ntGasAvailable), 1);
    // The log line joins the file name and the loader's own message, which is the "bad file" the
    // fixture's probe throws.
    EXPECT_EQ(Log->Count(TLogLevel::Error, QStringLiteral("Error in LoadDataFromLiveFiles - ") + int108
                                               + QStringLiteral(": bad file")),
              1);
    // The pass went on.
    EXPECT_EQ(FilesOf("UpdateDispatchScada").size(), 1);
    EXPECT_EQ(CountOf(NT::ntLiveFileLoaded), 1);
    // An emptied slot shows that the failed group does not linger in the set; the next pass
    // collects the files from the folder afresh.
    EXPECT_TRUE(TFilePassTestAccess::VicGasSet(*Dm).Files[1].FileName.isEmpty());

    Failing.clear();
    Pass();
    const std::vector<TLoaderCall> expected = {{"UpdateLatestGas108", int108}, {"UpdateLatestGas037", int037}};
    EXPECT_EQ(Calls, expected);
    // Pass does not clear the alerts, so one alert here covers both passes: the failed one raised
    // none for the price file.
    EXPECT_EQ(Notify->Service->Of(NK::tntVicGasPriceFile).size(), 1u);
}

// The alert type follows the current dispatch time, not the stamp of the file: both rows load the
// same 1230 file, yet only a dispatch time of 12:30 gives the special type and 12:35 the ordinary
// one.
TEST_F(FilePassTest, PreDispatchAlertNamesTheHalfPastTwelveRun)
{
    struct TCase
    {
        int Hour, Minute;
        NK Expected;
    };
    for (const TCase& c : {TCase{12, 30, NK::tntNewPreDispatch1230}, TCase{12, 35, NK::tntNewPreDispatch}}) {
        QDir(LiveFolder).removeRecursively();
        QDir().mkpath(LiveFolder);
        // Alerts are kept outside the manager and survive a new one, so without this the second
        // row would count two.
        Alerts().clear();
        MakeManager();
        // Set on the new manager and before the pass, since the alert type is chosen while the
        // file is being handled.
        Dm->Current().DispatchTime = EncodeDateTime(2024, 3, 5, c.Hour, c.Minute, 0, 0);
        const QString older = QStringLiteral("PUBLIC_PREDISPATCHIS_") + Day() + QStringLiteral("1200_01.csv");
        const QString newer = QStringLiteral("PUBLIC_PREDISPATCHIS_") + Day() + QStringLiteral("1230_01.csv");
        Live(older);
        Live(newer);
        Pass();
        const std::vector<TLoaderCall> expected = {{"UpdatePreDispatch", newer}, {"LoadP30Constraints", newer}};
        EXPECT_EQ(Calls, expected);
        ASSERT_EQ(Alerts().size(), 1u);
        EXPECT_EQ(Alerts()[0].Type, c.Expected);
        EXPECT_EQ(Alerts()[0].AdditionalText, newer);
        EXPECT_TRUE(Dm->NewPreDispatch());
        // The older file is never loaded while the newer one is there.
        Pass();
        EXPECT_TRUE(Calls.empty());
    }
}

// The sensitivities name also starts with PUBLIC_P5MIN_, so a plain prefix match would hand it to
// the five-minute predispatch loaders. Each file must reach its own family only.
TEST_F(FilePassTest, FiveMinutePredispatchNeverTakesItsSensitivities)
{
    MakeManager();
    const QString p5 = QStringLiteral("PUBLIC_P5MIN_202403051000_20240305095540.csv");
    const QString sens = QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_202403051000_01.csv");
    Live(p5);
    Live(sens);
    Pass();
    EXPECT_EQ(FilesOf("UpdatePreDisp5min"), QStringList{p5});
    EXPECT_EQ(FilesOf("LoadP5Constraints"), QStringList{p5});
    EXPECT_EQ(FilesOf("UpdatePriceSensitivities5min"), QStringList{sens});
    // The end time lies 55 minutes after the 10:00 stamp in the file name.
    EXPECT_NEAR(Dm->Current().PreDisp5minEndTime, EncodeDateTime(2024, 3, 5, 10, 55, 0, 0), 1e-9);
}

// Age decides only the alert: a file three days old is still loaded and copied, but silently. The
// weekly report and the region availability report each raise an alert type of their own.
TEST_F(FilePassTest, MTPasaFilesAreCopiedAndOnlyTodaysAlert)
{
    MakeManager();
    const QString old = QStringLiteral("PUBLIC_MTPASA_") + Day(3) + QStringLiteral("1400_0000000411111111.csv");
    // The content is kept in a variable so that the copy can be compared byte by byte, not just by
    // its presence.
    const QByteArray report = WholeReport(old);
    Live(old, report);
    // A file of the same name already waits in the target folder, so the copy must replace it;
    // keeping the old one would leave the wrong bytes.
    Touch(MTPasaFolder, old, "an earlier copy");
    Pass();
    EXPECT_EQ(FilesOf("UpdateMTPASA"), QStringList{old});
    EXPECT_TRUE(Dm->NewMTPasa());
    EXPECT_TRUE(Notify->Service->Of(NK::tntNewMediumTermPASAWeekly).empty());
    QFile copy(QDir(MTPasaFolder).filePath(old));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), report);

    const QString today = QStringLiteral("PUBLIC_MTPASA_") + Day() + QStringLiteral("1400_0000000411111112.csv");
    Live(today);
    Live(QStringLiteral("PUBLIC_MTPASAREGIONAVAILABILITY_") + Day() + QStringLiteral("1400_01.csv"));
    Pass();
    EXPECT_EQ(FilesOf("UpdateMTPASA"), QStringList{today});
    EXPECT_EQ(FilesOf("UpdateMTPASARegAvail").size(), 1);
    // Exactly one weekly alert after two passes, so today's file raised it and the old one still
    // has not.
    EXPECT_EQ(Notify->Service->Of(NK::tntNewMediumTermPASAWeekly).size(), 1u);
    EXPECT_EQ(Notify->Service->Of(NK::tntNewMediumTermPASA3Hourly).size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(QDir(MTPasaFolder).filePath(today)));
}

// The notice number is the part of the name after ".R", and it is checked against the notices
// already held before a loader is called.
TEST_F(FilePassTest, NoticesAreTakenByNumberAndHeldNumbersAreNotOpened)
{
    MakeManager();
    const QString held = QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R112233");
    const QString fresh = QStringLiteral("NEMITWEB1_MKTNOTICE_20240305.R112234");
    Live(held);
    Live(fresh);
    // The key alone marks number 112233 as held; the null value shows that no notice object is
    // needed for the file to be passed over.
    Dm->Current().Notices()[112233] = nullptr;
    Pass();
    EXPECT_EQ(FilesOf("UpdateMarketNotice"), QStringList{fresh});
    // The probe skipped the loader: nothing was loaded, nothing alerted, and the file
    // is offered again next pass.
    EXPECT_TRUE(Notify->Service->Of(NK::tntNewMarketNotice).empty());
    Pass();
    EXPECT_EQ(FilesOf("UpdateMarketNotice"), QStringList{fresh});
}

// Here a failure costs only the file concerned: 652 of the same family still loads and alerts, and
// the families around it run as usual. The Victorian gas group differs, as a failure there stops
// the files after it.
TEST_F(FilePassTest, ARaisingLoaderIsLoggedAndTheLaterFamiliesStillRun)
{
    MakeManager();
    const QString sttm = QStringLiteral("INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_202403050900_20240305090100.csv");
    const QString sttm2 = QStringLiteral("INT652_V1_EX_ANTE_SCHEDULE_QUANTITY_RPT_1_202403050900_20240305090100.csv");
    const QString stpasa = QStringLiteral("PUBLIC_STPASA_") + Day() + QStringLiteral("0900_01.csv");
    Live(sttm);
    Live(sttm2);
    Live(stpasa);
    Live(Scada(Day(), "1000"));
    Failing = {sttm};
    Pass();
    EXPECT_EQ(Log->Count(TLogLevel::Error, QStringLiteral("Error in LoadDataFromLiveFiles - ") + sttm
                                               + QStringLiteral(": bad file")),
              1);
    EXPECT_EQ(FilesOf("UpdateLatestGas652"), QStringList{sttm2});
    EXPECT_EQ(FilesOf("UpdateDispatchScada").size(), 1);
    EXPECT_EQ(FilesOf("UpdateSTPASA"), QStringList{stpasa});
    EXPECT_EQ(CountOf(NT::ntLiveFileLoaded), 1);
    EXPECT_TRUE(Notify->Service->Of(NK::tntSttmExAnteFile).empty());
    EXPECT_EQ(Notify->Service->Of(NK::tntSttmQuantityFile).size(), 1u);
    EXPECT_EQ(Notify->Service->Of(NK::tntNewShortTermPASA).size(), 1u);
    // A file is recorded only once its loader has returned, so the failed one still counts as new.
    EXPECT_TRUE(TFilePassTestAccess::IsNewFile(*Dm, sttm));

    // Not recorded: tried again, and alerted once it loads.
    Failing.clear();
    Pass();
    // The full call list is compared, so this also proves that the files which did load in the
    // first pass are not loaded twice.
    EXPECT_EQ(Calls, (std::vector<TLoaderCall>{{"UpdateLatestGas651", sttm}}));
    EXPECT_EQ(Notify->Service->Of(NK::tntSttmExAnteFile).size(), 1u);
}

// Both summaries load but only one alert results, and its date is 4 March, taken from the
// historical file's name; the daily file is stamped 5 March.
TEST_F(FilePassTest, GasSupplyHubAlertCarriesTheReportDate)
{
    MakeManager();
    const QString hist = QStringLiteral("PUBLIC_HISTORICALTRANSACTIONSUMMARY_20240304_01.csv");
    const QString daily = QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_20240305_01.csv");
    Live(hist);
    Live(daily);
    Pass();
    EXPECT_EQ(FilesOf("UpdateLatestGshHistorical"), QStringList{hist});
    EXPECT_EQ(FilesOf("UpdateLatestGshDaily"), QStringList{daily});
    const auto alerts = Notify->Service->Of(NK::tntGshSummaryFile);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NEAR(alerts[0].SourceGenTime, EncodeDate(2024, 3, 4), 1e-9);
}

// Of two waiting revisions only the newer is loaded, and that single load sets both the revision
// flag and the general changed flag.
TEST_F(FilePassTest, PriceRevisionNewestOnlyWithItsFlagsAndAlert)
{
    MakeManager();
    const QString a = QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_") + Day() + QStringLiteral("0900_01.csv");
    const QString b = QStringLiteral("PUBLIC_PRICE_REVISION_DISPATCH_") + Day() + QStringLiteral("0930_01.csv");
    Live(a);
    Live(b);
    Pass();
    EXPECT_EQ(FilesOf("UpdatePriceRevision"), QStringList{b});
    EXPECT_TRUE(Dm->NewPriceRevision());
    EXPECT_TRUE(Dm->Changed());
    ASSERT_EQ(Notify->Service->Of(NK::tntNewPriceRevision).size(), 1u);
}

// Letter case must not matter, either for matching the extension or for the memory of loaded
// files, while folders and unfinished downloads with matching names are ignored.
TEST_F(FilePassTest, UpperCaseNamesLoadAndOnlyRegularFilesAreListed)
{
    MakeManager();
    const QString upper = QStringLiteral("PUBLIC_DISPATCHIS_") + Day() + QStringLiteral("0955_0000000412345678.CSV");
    Live(upper);
    QDir().mkpath(QDir(LiveFolder).filePath(Dispatch(Day(), "1000")));   // a folder
    Live(Dispatch(Day(), "1005") + QStringLiteral(".part"));               // still being written
    Pass();
    EXPECT_EQ(FilesOf("UpdateDispatch"), QStringList{upper});
    // The lower-case spelling was never in the folder, yet it counts as already loaded, so files
    // are remembered without regard to case.
    EXPECT_FALSE(TFilePassTestAccess::IsNewFile(*Dm, upper.toLower()));
    Pass();
    EXPECT_TRUE(Calls.empty());
}

// The listing is kept between passes once the folder has been quiet; a file renamed
// in afterwards (as the live download does) must still be seen by the next pass.
TEST_F(FilePassTest, AKeptListingStillSeesAFileRenamedIntoAQuietFolder)
{
    MakeManager();
    const QString a = Dispatch(Day(), "0950"), b = Dispatch(Day(), "0955");
    Live(a);
    // Moves the folder's access and modification times one minute into the past, so that a folder
    // changed a moment ago looks quiet and its listing may be kept.
    const auto quieten = [this] {
        timespec times[2]{};
        ::clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= 60;
        times[1] = times[0];
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(LiveFolder).constData(), times, 0), 0);
    };
    // Has to follow Live, because adding a file sets the folder's modification time to now again.
    quieten();
    Pass();
    EXPECT_EQ(FilesOf("UpdateLatestDispatch"), QStringList{a});
    Pass();
    EXPECT_TRUE(Calls.empty());

    Live(b + QStringLiteral(".tmp"));
    // The download pattern: the data is written under a temporary name and the final name appears
    // only through the rename, with no new file being created at that moment.
    ASSERT_TRUE(QFile::rename(QDir(LiveFolder).filePath(b + QStringLiteral(".tmp")), QDir(LiveFolder).filePath(b)));
    Pass();
    EXPECT_EQ(FilesOf("UpdateLatestDispatch"), QStringList{b});
}

// The listing kept between passes, brought up to date from the folder's changes, lists
// what a fresh read lists after every kind of change.
TEST_F(FilePassTest, AKeptListingFollowsEveryChangeOfTheFolder)
{
    MakeManager();
    const QDir live(LiveFolder);
    // A sibling of the live folder, not a child, so moving a file there takes it out of the
    // listing without adding an entry of its own.
    const QString aside = LiveFolder + QStringLiteral("-aside");
    ASSERT_TRUE(QDir().mkpath(aside));
    const QString a = Dispatch(Day(), "0950"), b = Dispatch(Day(), "0955"), c = Dispatch(Day(), "1000");
    Live(a);
    Live(QStringLiteral("NEMITWEB1_MKTNOTICE_") + Day() + QStringLiteral(".R1"));
    // Replaces the fixture's probe with one that refuses every loader and records nothing; only
    // the listing is of interest here.
    TFilePassTestAccess::SetProbe(*Dm, [](const char*, const QString&) { return false; });
    // This first pass builds the listing that the steps then change; without it there would be
    // nothing kept to bring up to date.
    TFilePassTestAccess::Pass(*Dm);
    const auto path = [&](const QString& name) { return live.filePath(name); };
    // The steps run in order on one folder and each starts from what the last one left. For
    // example, the folder named like a can be made only because a was renamed to c in the step
    // before.
    const struct
    {
        const char* Step;
        std::function<void()> Change;
    } steps[] = {
        {"added", [&] { Live(b); }},
        {"removed", [&] { ASSERT_TRUE(QFile::remove(path(a))); }},
        {"temporary name, then renamed",
         [&] {
             Live(c + QStringLiteral(".part"));
             ASSERT_TRUE(QFile::rename(path(c + QStringLiteral(".part")), path(c)));
         }},
        {"moved out", [&] { ASSERT_TRUE(QFile::rename(path(b), aside + u'/' + b)); }},
        {"moved in", [&] { ASSERT_TRUE(QFile::rename(aside + u'/' + b, path(b))); }},
        {"renamed over another", [&] {
             Live(a);
             // QFile::rename refuses an existing target, so c is removed first and its name is
             // then taken over by a different file.
             ASSERT_TRUE(QFile::remove(path(c)));
             ASSERT_TRUE(QFile::rename(path(a), path(c)));
         }},
        {"a folder named like a file", [&] { ASSERT_TRUE(live.mkdir(a)); }},
        {"that folder gone, a file in its place",
         [&] {
             ASSERT_TRUE(live.rmdir(a));
             Live(a);
         }},
        {"links to a file and to a folder",
         [&] {
             // QFile::link makes symbolic links here, so the kept listing must decide by the
             // target as a fresh read does: one link leads to a file, the other to a folder.
             ASSERT_TRUE(QFile::link(path(a), path(QStringLiteral("PUBLIC_LINKED_1.csv"))));
             ASSERT_TRUE(QFile::link(aside, path(QStringLiteral("PUBLIC_LINKED_2.csv"))));
         }},
        {"names in other letter case", [&] {
             // On a file system that tells case apart these are extra files beside a and b, so the
             // listing must hold several names that differ only in case.
             Live(a.toLower());
             Live(b.toUpper());
         }},
        {"added and removed between passes",
         [&] {
             Live(QStringLiteral("PUBLIC_BRIEF_1.csv"));
             ASSERT_TRUE(QFile::remove(path(QStringLiteral("PUBLIC_BRIEF_1.csv"))));
         }},
        {"nothing changed", [] {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Step);
        step.Change();
        TFilePassTestAccess::Pass(*Dm);
        const QStringList kept = TFilePassTestAccess::KeptListFiles(*Dm, QString(), QStringLiteral("*"), -1);
        // Guards the comparison below, which two empty lists would also satisfy.
        EXPECT_FALSE(kept.isEmpty());
        // An empty prefix, "*" and -1 lift the limits on name, extension and day, so the whole
        // listing is compared, order included.
        EXPECT_EQ(kept, TFilePassTestAccess::ListFiles(*Dm, QString(), QStringLiteral("*"), -1));
    }
}

TEST_F(FilePassTest, ListFilesMatchesPrefixDaysExtensionAndExclusion)
{
    MakeManager();
    for (const QString& n :
         {QStringLiteral("PUBLIC_P5MIN_") + Day() + QStringLiteral("1000_1.csv"),
          QStringLiteral("public_p5min_") + Day(1) + QStringLiteral("1000_1.CSV"),
          QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_") + Day() + QStringLiteral("1000_1.csv"),
          QStringLiteral("PUBLIC_P5MIN_") + Day() + QStringLiteral("1005_1.zip"),
          QStringLiteral("PUBLIC_P5MIN_") + Day(2) + QStringLiteral("1000_1.csv")})
        Live(n);
    // A span of 1 means today and yesterday. Yesterday's lower-case name comes first, so the order
    // ignores case: in a plain character order "PUBLIC" would sort before "public".
    EXPECT_EQ(TFilePassTestAccess::ListFiles(*Dm, QStringLiteral("PUBLIC_P5MIN_"), QStringLiteral("csv"), 1,
                                             QStringLiteral("PUBLIC_P5MIN_SENSITIVITIES_")),
              (QStringList{QStringLiteral("public_p5min_") + Day(1) + QStringLiteral("1000_1.CSV"),
                           QStringLiteral("PUBLIC_P5MIN_") + Day() + QStringLiteral("1000_1.csv")}));
    // Without a day limit or an exclusion the sensitivities file and the one from two days back
    // join the list; only the zip stays out, which leaves four.
    EXPECT_EQ(TFilePassTestAccess::ListFiles(*Dm, QStringLiteral("PUBLIC_P5MIN_"), QStringLiteral("csv"), -1).size(), 4);
    Live(QStringLiteral("NEMITWEB1_MKTNOTICE_1.R1"));
    Live(QStringLiteral("NEMITWEB1_MKTNOTICE_2.txt"));
    // The extension is a pattern: "R*" takes R1 and leaves txt, which is how notices are found
    // although each has a different extension.
    EXPECT_EQ(TFilePassTestAccess::ListFiles(*Dm, QStringLiteral("NEMITWEB1_MKTNOTICE_"), QStringLiteral("R*"), -1),
              QStringList{QStringLiteral("NEMITWEB1_MKTNOTICE_1.R1")});
    // A folder that cannot be listed gives nothing and a line in the log.
    TFilePassTestAccess::SetFolders(*Dm, LiveFolder + QStringLiteral("/missing"), MTPasaFolder);
    EXPECT_TRUE(TFilePassTestAccess::ListFiles(*Dm, QStringLiteral("PUBLIC_P5MIN_"), QStringLiteral("csv"), 0).isEmpty());
    EXPECT_EQ(Log->Count(TLogLevel::Info, QStringLiteral("Error in ListFiles. Processing PUBLIC_P5MIN_: ")), 1);
}

// The stamp is read from the digits directly after the prefix, and anything that is not a
// complete, real date or time gives the caller's default instead of an exception.
TEST(FilePassNames, FileNameStampsReadTheTextAfterThePrefix)
{
    const QString prefix = QStringLiteral("PUBLIC_P5MIN_");
    struct TCase
    {
        const char* Name;
        TDateTime Expected;
    };
    // A value that none of the listed stamps can give, so a returned default cannot be mistaken
    // for a parsed date.
    const TDateTime def = -7;
    // The first row has two stamps and must yield 10:05 from the first; the second has its folder
    // stripped and a valid leap day. The rest fail in turn: 29 February 2023, hour 24, eleven
    // digits, a name that ends too early and a dash among the digits.
    const TCase cases[] = {
        {"PUBLIC_P5MIN_202403051005_20240305100040.csv", EncodeDateTime(2024, 3, 5, 10, 5, 0, 0)},
        {"/some/folder/PUBLIC_P5MIN_202402290000_1.csv", EncodeDateTime(2024, 2, 29, 0, 0, 0, 0)},
        {"PUBLIC_P5MIN_202302290000_1.csv", def},
        {"PUBLIC_P5MIN_202403052400_1.csv", def},
        {"PUBLIC_P5MIN_20240305100_.csv", def},
        {"PUBLIC_P5MIN_2024", def},
        {"PUBLIC_P5MIN_2024-3051005_1.csv", def},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DataManager::FileNameDateTime(QLatin1String(c.Name), prefix, def), c.Expected) << c.Name;
    EXPECT_EQ(DataManager::FileNameDate(QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_20240305_1.csv"),
                                        QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_"), def),
              EncodeDate(2024, 3, 5));
    // Only seven digits precede the underscore, so the eight characters read are not all digits
    // and the default comes back.
    EXPECT_EQ(DataManager::FileNameDate(QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_2024130_1.csv"),
                                        QStringLiteral("PUBLIC_DAILYTRANSACTIONSUMMARY_"), def),
              def);
}

// A later file of the same kind replaces the name but not the time of first sighting. Were the
// wait restarted by each newcomer, a steady stream of files could hold the group back for ever.
TEST_F(FilePassTest, VicGasSetKeepsTheFirstSightingOfAKind)
{
    const TDateTime t0 = EncodeDateTime(2024, 3, 5, 10, 0, 0, 0);
    SetMarketNow(t0);
    TVicGasFileSet set;
    set.Clear();
    QString name;
    EXPECT_FALSE(set.GetFileName(TVicGasFile::vgInt037, name));
    EXPECT_FALSE(set.IsTimeToProcess());
    set.NewFile(TVicGasFile::vgInt037, QStringLiteral("a"));
    SetMarketNow(t0 + 100 * Second);
    set.NewFile(TVicGasFile::vgInt037, QStringLiteral("b"));
    ASSERT_TRUE(set.GetFileName(TVicGasFile::vgInt037, name));
    EXPECT_EQ(name, QStringLiteral("b"));
    // Counted from "a" at t0 this is 149 seconds, one too few. Counted from "b" the release would
    // come only at 250 seconds, so the next check at 150 tells the two apart.
    SetMarketNow(t0 + 149 * Second);
    EXPECT_FALSE(set.IsTimeToProcess());
    SetMarketNow(t0 + 150 * Second);
    EXPECT_TRUE(set.IsTimeToProcess());
    // Clearing must drop the sighting time along with the names: the clock still stands at 150
    // seconds, yet the set is no longer due.
    set.Clear();
    EXPECT_FALSE(set.IsTimeToProcess());
    set.NewFile(TVicGasFile::vgInt108, QStringLiteral("c"));
    EXPECT_TRUE(set.IsTimeToProcess());
}

// The mean is taken over the prices present, not over the number of intervals in the period.
TEST_F(FilePassTest, AverageDispatchPriceSkipsMissingIntervals)
{
    MakeManager();
    TTimeseries* prices = Dm->Current().Regions()[2]->PriceSeries;
    ASSERT_NE(prices, nullptr);
    const TDateTime t = EncodeDateTime(2024, 3, 5, 10, 5, 0, 0);
    const TDateTime five = 5.0 / 1440;
    prices->Values().Add(t, 10, true);
    prices->Values().Add(t + five, NaN, true);
    prices->Values().Add(t + 2 * five, 40, true);
    // One interval beyond the end of the period, which is t plus five intervals; if it were
    // counted, the mean would jump to 350.
    prices->Values().Add(t + 6 * five, 1000, true); // past the period
    // (10 + 40) / 2 = 25, with the NaN left out of both the sum and the count.
    EXPECT_DOUBLE_EQ(TFilePassTestAccess::AverageDispatchPrice(*Dm, 2, t, t + 5 * five), 25);
    // Region 0 was given no prices here, so there is nothing to average and the result is NaN, not
    // zero; region index 5 is refused with an exception.
    EXPECT_TRUE(std::isnan(TFilePassTestAccess::AverageDispatchPrice(*Dm, 0, t, t + 5 * five)));
    EXPECT_THROW(TFilePassTestAccess::AverageDispatchPrice(*Dm, 5, t, t), EArgumentException);
}

} // namespace
} // namespace qv::test
