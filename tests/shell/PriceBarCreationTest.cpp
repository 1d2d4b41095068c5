// The main window's creation: its steps in order, the data folders, the data manager's
// failure, the chart colours, the test clock offset and what a start leaves alone.
#include "PriceBarTestSupport.h"

#include "Welcome.h"

#include <QFileInfo>

namespace qv::test {
namespace {

using PriceBarCreationTest = PriceBarFixture;

// Pins the whole order of creation. Names in parentheses come from the fixture's services and the
// others from the form, so "Configuration" followed by "(configuration window)" shows the step and
// then the call it led to. A step that is added, dropped or moved must be changed here as well.
TEST_F(PriceBarCreationTest, StepsRunInTheirOrderAndTheConfigurationWindowLast)
{
    Make();
    EXPECT_FALSE(Form->Terminated());
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Failed to create Data Manager")), 0);
    const QStringList expected = {
        "Height",     "TimeOffset", "Theme",        "VersionNotice",      "Reset",          "Settings",
        "ImportFiles", "Services",  "DataFolders",  "MarketDates",        "DataManager",    "UpdatesFile",
        "Subscribe",  "MarketUnits", "MarketUpdated", "GasNetwork",       "Network",        "GenericConstraints",
        "Countdown",  "QuickChart", "SignInTimer",  "SeriesColours",      "Dashboards",     "Alarms",
        "NotificationCenter", "AlertService", "Configuration", "(configuration window)"};
    EXPECT_EQ(Steps.join(u',').toStdString(), expected.join(u',').toStdString());
    EXPECT_NE(Form->LiveData(), nullptr);
    EXPECT_TRUE(Form->WelcomeScreenTimer().isActive());
    // Creation only arms the sign-in timer, due after 200 ms; the data timer stays off until
    // Connect starts it.
    EXPECT_EQ(Form->WelcomeScreenTimer().interval(), 200);
    EXPECT_FALSE(Form->DataTimer().isActive());
    EXPECT_EQ(PriceBarForm(), Form.get());
}

TEST_F(PriceBarCreationTest, WithoutTheConfigurationWindowManualSavingFollowsTheSetting)
{
    const struct
    {
        const char* SaveWindows;
        // Only "Manual" turns saving by hand on; an empty setting counts as automatic.
        bool Manual;
    } cases[] = {{"Manual", true}, {"Auto", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SaveWindows);
        Settings->SetAsBoolean(QStringLiteral("AutoOpenWelcome"), false);
        Settings->SetAsString(QStringLiteral("SaveWindows"), QLatin1String(c.SaveWindows));
        Steps.clear();
        Make();
        EXPECT_EQ(Form->ManualSaveWindowPositions(), c.Manual);
        EXPECT_FALSE(Steps.contains(QStringLiteral("(configuration window)")));
        Form.reset();
    }
}

TEST_F(PriceBarCreationTest, EmptyDataFoldersAreFilledUnderTheSharedFolderAndCreated)
{
    Make();
    const QString shared = TSettings::GetSharedDataFolder();
    // Pairs a settings key with the folder name expected below the shared folder, for instance
    // "LocalFolder" with "Live".
    const std::pair<const char*, const char*> keys[] = {{"LocalFolder", "Live"},       {"ArchiveFolder", "Archive"},
                                                        {"CacheFolder", "Cache"},      {"YestbidFolder", "Yestbid"},
                                                        {"TimeseriesFolder", "Timeseries"}, {"MTPASAFolder", "MTPASA"},
                                                        {"GasBidsFolder", "GasBids"}};
    for (const auto& [key, name] : keys) {
        SCOPED_TRACE(key);
        const QString path = Settings->GetAsString(QLatin1String(key));
        EXPECT_EQ(path, QDir(shared).filePath(QLatin1String(name)));
        EXPECT_TRUE(QFileInfo(path).isDir());
    }
    // Saved and read back as raw bytes, to show that the filled-in path is written to the settings
    // file and not just held in memory.
    Settings->Save();
    QFile ini(Settings->GetSource());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("LocalFolder=" + QDir(shared).filePath(QStringLiteral("Live")).toUtf8()));
}

// The test option that moves the data folders (the demonstration's): the keys are
// filled as always, and the folders made are the ones the program then uses.
TEST_F(PriceBarCreationTest, FoldersMovedByATestOptionAreTheOnesMade)
{
    const QString moved = TestHome() + QStringLiteral("/moved-data");
    WriteTestOptions({QStringLiteral("SharedDataFolder=") + moved});
    Make();
    const QString shared = TSettings::GetSharedDataFolder();
    // Walks the enumeration from fdLive to fdGasBids, so a kind added between the two is covered
    // without a change here.
    for (int k = static_cast<int>(TDataFolder::fdLive); k <= static_cast<int>(TDataFolder::fdGasBids); ++k) {
        const auto kind = static_cast<TDataFolder>(k);
        const QString name = TDataFolderHelper::Name(kind);
        SCOPED_TRACE(name.toStdString());
        // The two paths differ on purpose. The stored key still names the shared folder, while
        // GetDataFolderPath, which the program uses, gives the moved one; only the latter has to
        // exist.
        EXPECT_EQ(Settings->GetAsString(TDataFolderHelper::SettingsKey(kind)), QDir(shared).filePath(name));
        EXPECT_EQ(Settings->GetDataFolderPath(kind), QDir(moved).filePath(name));
        EXPECT_TRUE(QFileInfo(Settings->GetDataFolderPath(kind)).isDir());
    }
}

TEST_F(PriceBarCreationTest, AFolderThatCannotBeMadeEndsCreationBeforeTheDataManager)
{
    // A plain file stands where a parent folder would be needed, so no folder can be made beneath
    // it whatever rights the test runs with.
    const QString blocker = TestHome() + QStringLiteral("/not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    Settings->SetAsString(QStringLiteral("ArchiveFolder"), blocker + QStringLiteral("/Archive"));
    Make();
    EXPECT_TRUE(Form->Terminated());
    EXPECT_EQ(Steps.last(), QStringLiteral("DataFolders"));
    EXPECT_EQ(Form->LiveData(), nullptr);
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Unable to create folder: ") + blocker), 1);
    // The other kinds were still made.
    EXPECT_TRUE(QFileInfo(Settings->GetAsString(QStringLiteral("LocalFolder"))).isDir());
    QFile::remove(blocker);
}

TEST_F(PriceBarCreationTest, WithoutEssentialFilesTheDataManagerFailsAndTheProgramEnds)
{
    // Removed before the form is made, so creation gets as far as the data manager and stops
    // there: that is the last step recorded, and no live data exist.
    QFile::remove(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Market.12.dat")));
    TMessageCapture boxes;
    Make();
    EXPECT_TRUE(Form->Terminated());
    EXPECT_EQ(Steps.last(), QStringLiteral("DataManager"));
    EXPECT_EQ(Log.Count(TLogLevel::Error, QStringLiteral("Failed to create Data Manager: ")), 1);
    EXPECT_EQ(Form->LiveData(), nullptr);
}

TEST_F(PriceBarCreationTest, SeriesColours)
{
    // The default of -1 is not a colour, so a key that was never written cannot pass for one.
    const auto colour = [this](const QString& name) { return Settings->GetIntegerDefault(name, -1); };
    // From empty: all thirty-two.
    Make();
    // Colours are stored with red in the lowest byte, so 0x0000FF is pure red, not blue.
    EXPECT_EQ(colour(QStringLiteral("Bar1")), 0x0000FF);
    EXPECT_EQ(colour(QStringLiteral("Bar6")), 0x800080);
    EXPECT_EQ(colour(QStringLiteral("Bar16")), 0xDDB744);
    for (int i = 1; i <= 16; ++i) {
        SCOPED_TRACE(i);
        const int bar = colour(QStringLiteral("Bar%1").arg(i));
        // The configuration window's palette and its line rule, so that choosing the
        // Classic palette there gives the same colours.
        EXPECT_EQ(bar, PaletteColours(TColourPalette::cpClassic)[static_cast<std::size_t>(i - 1)]);
        // For pure red, lightness 90 of 240 is 0.375, and at full saturation the red part is twice
        // that, 0.75 of 255, or 191: the 0xBF expected for Line1 below.
        EXPECT_EQ(colour(QStringLiteral("Line%1").arg(i)), DarkenedLineColour(bar));
    }
    // 30 steps darker on the 0-240 lightness scale: pure red (lightness 120) becomes 90.
    EXPECT_EQ(colour(QStringLiteral("Line1")), 0x0000BF);
    Form.reset();

    // Kept once Bar1 is set; the old sixth colour alone is replaced.
    const struct
    {
        int Bar6;
        // The old value 0x3F1F00 is matched exactly: 0x3F1F01, one higher, is kept as the user's
        // own choice.
        int Expected;
    } cases[] = {{0x3F1F00, 0xCD7A4A}, {0x3F1F01, 0x3F1F01}, {0x123456, 0x123456}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Bar6);
        // Any value in Bar1 marks the palette as already set, so creation must not fill in the
        // defaults again.
        Settings->SetAsInteger(QStringLiteral("Bar1"), 0x112233);
        Settings->SetAsInteger(QStringLiteral("Bar6"), c.Bar6);
        Settings->SetAsInteger(QStringLiteral("Line6"), 7);
        Make();
        EXPECT_EQ(colour(QStringLiteral("Bar1")), 0x112233);
        EXPECT_EQ(colour(QStringLiteral("Bar6")), c.Expected);
        // The 7 is a marker no palette would give. It survives while Bar6 is kept; when Bar6 is
        // replaced, Line6 is worked out anew from the new bar colour.
        EXPECT_EQ(colour(QStringLiteral("Line6")), c.Bar6 == c.Expected ? 7 : DarkenedLineColour(0xCD7A4A));
        Form.reset();
    }
}

TEST_F(PriceBarCreationTest, MarketUpdateIsLeftAsItIsAndTheMarketUpdateIsStillBroadcast)
{
    int broadcasts = 0;
    const TNotifierReference ref = Hub->RegisterNotify(
        {TNotificationType::ntMarketUpdated}, [&](TNotificationType, const IBroadcastDataPtr&) { ++broadcasts; },
        QStringLiteral("test"), 1, false);
    for (const char* before : {"", "20240101"}) {
        SCOPED_TRACE(before);
        // The counter is shared by both cases and must start from zero, so that exactly one
        // broadcast per creation is checked.
        broadcasts = 0;
        Settings->SetAsString(QStringLiteral("MarketUpdate"), QLatin1String(before));
        Make();
        EXPECT_EQ(Settings->GetAsString(QStringLiteral("MarketUpdate")), QLatin1String(before));
        EXPECT_EQ(broadcasts, 1);
        Form.reset();
    }
}

class PriceBarOffsetTest : public PriceBarFixture
{
protected:
    void SetUp() override
    {
        // The option goes in before the base SetUp, so that it is already there when the fixture
        // prepares the run.
        ExtraOptions = {QStringLiteral("TimeOffsetHours=1.5")};
        PriceBarFixture::SetUp();
    }
};

TEST_F(PriceBarOffsetTest, TimeOffsetHoursMovesTheMarketClockBack)
{
    // An offset left by another test would shift the reference time as well, so it is cleared
    // before that is taken.
    ZuDateUtils::SetTimeOffset(0);
    const TDateTime before = ZuDateUtils::AESTNow();
    Make();
    // The difference in days times 24 * 60 gives minutes: 1.5 hours is 90. The tolerance of 1e-6
    // minutes is 60 microseconds, which expects a market clock that stands still between the two
    // readings.
    EXPECT_NEAR((before - ZuDateUtils::AESTNow()) * 24 * 60, 90.0, 1e-6);
}

} // namespace
} // namespace qv::test

namespace qv::test {
namespace {

using PriceBarWindowTest = PriceBarFixture;

TEST_F(PriceBarWindowTest, ASavedPlaceOffScreenPutsTheBarOnThePrimaryMonitor)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An empty Left selects the third case, whose place has to be computed from the size of the
    // actual screen.
    const struct
    {
        const char* Name;
        const char* Left;
        const char* Top;
    } cases[] = {{"far left and below", "-5000", "9000"}, {"far right and above", "99999", "-300"},
                 {"half off the right edge", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (*c.Left) {
            Settings->SetAsString(QStringLiteral("Left"), QLatin1String(c.Left));
            Settings->SetAsString(QStringLiteral("Top"), QLatin1String(c.Top));
        } else {
            // Only about 100 pixels remain to the right of this place, fewer than the bar is wide,
            // so the bar would hang over the edge.
            Settings->SetAsInteger(QStringLiteral("Left"), screen.right() - 100);
            Settings->SetAsInteger(QStringLiteral("Top"), 0);
        }
        TPriceBarForm& form = Make();
        form.show();
        // The whole frame must lie on the screen, so moving just one corner into view is not
        // enough.
        EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.frameGeometry().x() << "," << form.frameGeometry().y();
        Form.reset();
    }
    // Without a saved place: centred at the top.
    Settings->SetAsString(QStringLiteral("Left"), QString());
    Settings->SetAsString(QStringLiteral("Top"), QString());
    TPriceBarForm& form = Make();
    form.show();
    EXPECT_EQ(form.y(), screen.top());
    // Two pixels are allowed for halving odd widths.
    EXPECT_NEAR(form.x() + form.width() / 2.0, screen.center().x(), 2);
}

// The place kept is the one the bar was dragged to, not the one it left.
TEST_F(PriceBarWindowTest, TheLeftTwentyPixelsMoveTheBarAndKeepItsPlace)
{
    TPriceBarForm& form = Make();
    form.show();
    form.move(200, 30);
    const QPoint by(40, 25);
    // The order matters. The press at 30 comes first, while no place is stored, so Left and Top
    // must still read -1 afterwards. The press at 19, the last pixel of the handle, then moves the
    // bar, for instance from (200, 30) to (240, 55), and stores that place.
    for (const int x : {30, 19}) {
        SCOPED_TRACE(x);
        const QPoint from = form.pos();
        QTest::mousePress(&form, Qt::LeftButton, {}, QPoint(x, 5));
        QTest::mouseMove(&form, QPoint(x, 5) + by);
        QTest::mouseRelease(&form, Qt::LeftButton, {}, QPoint(x, 5) + by);
        EXPECT_EQ(form.pos(), x < 20 ? from + by : from);
        EXPECT_EQ(Settings->GetIntegerDefault(QStringLiteral("Left"), -1), x < 20 ? from.x() + by.x() : -1);
        EXPECT_EQ(Settings->GetIntegerDefault(QStringLiteral("Top"), -1), x < 20 ? from.y() + by.y() : -1);
    }
}

TEST_F(PriceBarWindowTest, SleepAndWakeAreLogged)
{
    // Both messages are written at debug level, so the level is lowered before the form is made.
    Log.SetLevel(TLogLevel::Debug);
    TPriceBarForm& form = Make();
    // True stands for going to sleep, false for waking up.
    form.PowerBroadcast(true);
    form.PowerBroadcast(false);
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: power suspend")), 1);
    EXPECT_EQ(Log.Count(TLogLevel::Debug, QStringLiteral("PriceBar: power resume")), 1);
}

TEST_F(PriceBarWindowTest, AFramelessStayOnTopBarOfItsOwn)
{
    TPriceBarForm& form = Make();
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Realtime Price Indicator"));
    EXPECT_EQ(form.height(), 24);
}

} // namespace
} // namespace qv::test
