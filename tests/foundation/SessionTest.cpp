/*
 * Tests the state one program run shares through Session: its start time, the clock offset with
 * its time of change, and the settings fetched on demand and saved at the end. Each test starts a
 * session on a clock it can move by changing FNow, with settings kept in a temporary folder.
 * Session and the global container are process-wide, so the fixture sets both up in its
 * constructor and puts them back in its destructor.
 */
#include "Session.h"

#include "Container.h"
#include "LogCapture.h"
#include "SecretStore.h"

#include "FileTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <thread>

using namespace qv;

namespace {

class SessionTest : public qv::test::TempFolderTest
{
protected:
    SessionTest()
    {
        // The clock reads FNow at each call, so a test moves time just by adding to it; 1.0 is a
        // day.
        Session::Initialize([this] { return FNow; });
        // Transient, so each resolve builds new settings and raises FResolutions; a count of 1
        // therefore proves that Session kept its instance.
        TContainer::Global().RegisterTransient<ISettings>([this] {
            ++FResolutions;
            auto protection = std::make_shared<TUserDataProtection>(
                std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
            return std::make_shared<TSettings>(TSettings::TOptions{Path("app"), Path("bin"), Path("share"), protection});
        });
    }
    ~SessionTest() override
    {
        // Finalize comes first, as it may still save settings. The closing Initialize replaces the
        // clock that captures this fixture.
        Session::Finalize();
        TContainer::Global().Unregister<ISettings>();
        Session::Initialize();
    }

    // Half a minute before midnight, so one added hour gives 00:59:30 on 6 March.
    TDateTime FNow = EncodeDateTime(2024, 3, 5, 23, 59, 30, 0);
    std::atomic<int> FResolutions = 0;
    qv::test::TLogCapture FLog;
};

TEST_F(SessionTest, TheStartTimeAndTheOffsetAreThoseOfTheRunsStart)
{
    EXPECT_EQ(Session::StartTime(), FNow);
    EXPECT_EQ(Session::ClockOffset(), 0);
    EXPECT_EQ(Session::ClockOffsetTime(), 0);
    // Read after midnight, the start date is still the day the run began.
    FNow += 1.0 / 24;
    EXPECT_EQ(std::trunc(Session::StartTime()), EncodeDate(2024, 3, 5));
}

TEST_F(SessionTest, OnlyAChangedOffsetStampsItsTimeOfChange)
{
    const TDateTime first = FNow;
    Session::SetClockOffset(2.0 / 86400);
    FNow += 0.01;
    Session::SetClockOffset(2.0 / 86400);
    EXPECT_EQ(Session::ClockOffset(), 2.0 / 86400);
    EXPECT_EQ(Session::ClockOffsetTime(), first);

    Session::SetClockOffset(-1.0 / 86400);
    EXPECT_EQ(Session::ClockOffsetTime(), FNow);

    // A stored offset that is no number is always replaced.
    Session::SetClockOffset(std::nan(""));
    FNow += 0.01;
    // NaN is unequal even to itself, so a comparison with the stored offset reports a change and
    // stamps the time again.
    Session::SetClockOffset(std::nan(""));
    EXPECT_EQ(Session::ClockOffsetTime(), FNow);
}

TEST_F(SessionTest, TheSettingsAreResolvedOnceAlsoWhenTwoThreadsAskFirst)
{
    // Releases both threads together, to make them likely to meet in the first fetch.
    std::latch start(2);
    ISettingsPtr a, b;
    std::thread t1([&] { start.arrive_and_wait(); a = Session::GetSettings(); });
    std::thread t2([&] { start.arrive_and_wait(); b = Session::GetSettings(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(Session::GetSettings(), a);
    EXPECT_EQ(FResolutions, 1);
}

TEST_F(SessionTest, TheEndOfTheRunSavesSettingsThatWereFetchedAndDropsThem)
{
    std::weak_ptr<ISettings> held;
    {
        ISettingsPtr settings = Session::GetSettings();
        settings->SetAsString("SavedAtTheEnd", "yes");
        held = settings;
    }
    Session::Finalize();
    EXPECT_TRUE(held.expired());
    EXPECT_TRUE(qv::test::ReadBytes(Path("app/Settings.ini")).contains("SavedAtTheEnd=yes"));
    // After the end a new fetch resolves anew.
    EXPECT_NE(Session::GetSettings(), nullptr);
    EXPECT_EQ(FResolutions, 2);
}

TEST_F(SessionTest, ARunThatNeverAskedForTheSettingsDoesNotSaveThem)
{
    Session::Finalize();
    EXPECT_EQ(FResolutions, 0);
    EXPECT_FALSE(QFileInfo::exists(Path("app/Settings.ini")));
}

TEST_F(SessionTest, AFailedSaveAtTheEndIsLoggedAndTheSettingsAreDroppedAnyway)
{
    std::weak_ptr<ISettings> held = Session::GetSettings();
    ASSERT_TRUE(QDir(Path("app")).removeRecursively());
    // A file in place of the folder leaves no place to write Settings.ini, so the save has to
    // fail.
    qv::test::WriteBytes(Path("app"), "a file where the folder was");
    EXPECT_NO_THROW(Session::Finalize());
    EXPECT_TRUE(held.expired());
    EXPECT_GE(FLog.Count(TLogLevel::Error, "Failed to save settings"), 1);
}

} // namespace
