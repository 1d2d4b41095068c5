// The program's main job over the local peers of a live market day, run as main() runs
// it: with a stored address and key and "AutoStart" it signs in, connects and shows the
// five regions' prices of the newest published interval; the next interval, held back
// until then, changes them with no action; no file of the peers is refused as too short;
// Exit ends the program with "Terminate" last and leaves no thread behind.
#include "PriceBarTestSupport.h"

#include "GeneratedMarketDay.h"
#include "GlobalFunctions.h"
#include "MarketDayServer.h"
#include "ProgramEntry.h"
#include "SocketIOFeedPeer.h"
#include "Logger.h"
#include "QuorvaneThemes.h"
#include "ThreadDispatch.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QTemporaryDir>

#include <chrono>

namespace qv::test {
namespace {

// The names of the process's threads.
QStringList Threads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // Qt's bus connection thread lives as long as the application object, once
        // anything has asked for the session bus.
        if (name != QLatin1String("QDBusConnection"))
            names << name;
    }
    names.sort();
    return names;
}

// The settings a user who signed in before and asked to connect at start has.
void StoreCredentials(bool poll)
{
    QStringList lines = {QStringLiteral("User.Email=ann@example.com"), QStringLiteral("User.Key=0123456789abcdef"),
                         QStringLiteral("AutoStart=True"), QStringLiteral("AutoOpenWelcome=False")};
    if (poll)
        lines << QStringLiteral("Poll=True");
    QFile file(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("Settings.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    ASSERT_EQ(file.write(text), text.size());
}

// What the five tickers show, in their order.
QStringList TickerTexts(const TPriceBarForm& form)
{
    QStringList texts;
    for (const QLabel* label : form.TickerLabels())
        texts << label->text();
    return texts;
}

QStringList ExpectedTexts(TDateTime intervalEnd)
{
    // The tickers' order, Q N V S T, against the regions' NSW1 QLD1 SA1 TAS1 VIC1.
    const std::pair<const char*, int> tickers[] = {{"Q", 1}, {"N", 0}, {"V", 4}, {"S", 2}, {"T", 3}};
    QStringList texts;
    for (const auto& [letter, region] : tickers)
        texts << QLatin1String(letter) + u' '
                     + GlobalFunctions::FormatPrice(replay::GeneratedDispatchPrice(intervalEnd, region), false);
    return texts;
}

class LiveMarketDayTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        qputenv("SSL_CERT_FILE", TestPki().CaFile.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("SSL_CERT_FILE");
        TTestSettings::Close();
        ScreenshotTest::TearDown();
    }

    // Grabs the bar in a light and a dark theme, and leaves the theme as it was.
    void GrabBar(TPriceBarForm& form, const QString& name)
    {
        const QString was = TQuorvaneThemes::CurrentTheme().Name;
        for (const char* theme : {"Classic", "Modern Dark"}) {
            TQuorvaneThemes::SetTheme(QLatin1String(theme));
            const QImage shot = Grab(form, name);
            EXPECT_FALSE(shot.isNull());
        }
        TQuorvaneThemes::SetTheme(was);
        form.show();
    }
};

TEST_F(LiveMarketDayTest, SignsInShowsTheNewestPricesTicksAndExits)
{
    const struct
    {
        const char* Name;
        bool Poll;
        std::vector<TReceptionLevel> Levels;
    } cases[] = {
        {"the live feed", false, {TReceptionLevel::rlSocketIOPartial, TReceptionLevel::rlSocketIOFull}},
        {"polling", true, {TReceptionLevel::rlPolling}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each run from the essential files alone: no data of an earlier run.
        SeedApplicationFolder();
        const QString shot = c.Poll ? QStringLiteral("live-day-poll") : QStringLiteral("live-day");
        StoreCredentials(c.Poll);
        QTemporaryDir served;
        TPeerKit kit;
        TSocketIOFeedPeer feed;
        // The newest interval is held until the bar shows the one before it.
        TMarketDayServer day(kit, feed, served.path(), ZuDateUtils::AESTNow(), 1);
        day.WriteTestSettings({{QStringLiteral("SharedDataFolder"), TSettings::GetSharedDataFolder()}});
        const TDateTime first = day.NewestInterval();
        ASSERT_GT(first, 0);
        QTimer market;
        QObject::connect(&market, &QTimer::timeout, [&] { day.Advance(ZuDateUtils::AESTNow()); });

        ThreadDispatch::TaskPool()->waitForDone();
        const QStringList threadsBefore = Threads();
        bool exited = false;
        QElapsedTimer sinceExit;
        int lastResorts = 0;
        QString logFile;
        TProgramOptions options;
        options.SplashMs = 20;
        // The real one would end this test program 10 s after Exit.
        options.Services.StartLastResort = [&] { ++lastResorts; };
        options.Started = [&](TPriceBarForm& form) {
            QTimer::singleShot(0, &form, [&] {
                const auto showing = [&](TDateTime interval) {
                    return TickerTexts(form) == ExpectedTexts(interval) &&
                           std::find(c.Levels.begin(), c.Levels.end(), form.ReceptionLevel()) != c.Levels.end();
                };
                const bool before = WaitUntil([&] { return showing(first); }, 120000);
                EXPECT_TRUE(before) << TickerTexts(form).join(u'|').toStdString() << " at level "
                                    << static_cast<int>(form.ReceptionLevel()) << "; expected "
                                    << ExpectedTexts(first).join(u'|').toStdString();
                EXPECT_TRUE(form.Connected());
                if (before && !c.Poll) {
                    // The regions' own prices, not one number five times.
                    const QStringList shown = TickerTexts(form);
                    QStringList prices;
                    for (const QString& t : shown)
                        prices << t.mid(2);
                    prices.removeDuplicates();
                    EXPECT_GT(prices.size(), 1) << shown.join(u'|').toStdString();
                    GrabBar(form, shot + QStringLiteral("-before"));
                    market.start(200);
                    EXPECT_TRUE(WaitUntil([&] { return day.NewestInterval() > first; }, 10000));
                    EXPECT_TRUE(WaitUntil([&] { return showing(day.NewestInterval()); }, 60000))
                        << TickerTexts(form).join(u'|').toStdString() << " at level "
                        << static_cast<int>(form.ReceptionLevel()) << "; expected "
                        << ExpectedTexts(day.NewestInterval()).join(u'|').toStdString();
                    GrabBar(form, shot + QStringLiteral("-after"));
                }
                logFile = Logger::OpenLogFileName();
                exited = true;
                sinceExit.start();
                form.actExitExecute();
            });
        };
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            ADD_FAILURE() << "the program did not end";
            QCoreApplication::exit(1);
        });
        guard.start(300000);
        EXPECT_EQ(RunProgram(std::move(options)), 0);
        guard.stop();
        market.stop();
        ASSERT_TRUE(exited);
        EXPECT_LT(sinceExit.elapsed(), 10000);
        EXPECT_EQ(lastResorts, 1);

        // Signed in with the stored address and key: login, then the user's data.
        const std::vector<TPeerRequest> account = kit.Registration().Requests();
        const auto at = [&](const char* page) {
            return std::find_if(account.begin(), account.end(),
                                [page](const TPeerRequest& r) { return r.Path == QLatin1String(page); }) -
                   account.begin();
        };
        EXPECT_LT(at("/be/login.htm"), at("/be/userdata.htm"));
        EXPECT_LT(at("/be/userdata.htm"), static_cast<std::ptrdiff_t>(account.size()));
        const auto login = std::find_if(account.begin(), account.end(),
                                        [](const TPeerRequest& r) { return r.Path == QStringLiteral("/be/login.htm"); });
        if (login != account.end()) {
            EXPECT_EQ(login->QueryValue(QStringLiteral("email")), QStringLiteral("ann@example.com"));
        }

        // The program's own log: the Exit, and "Terminate" last.
        QFile log(logFile);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << logFile.toStdString();
        QStringList lines = QString::fromUtf8(log.readAll()).trimmed().split(u'\n');
        for (QString& line : lines)
            line = line.trimmed();
        EXPECT_TRUE(lines.last().endsWith(QStringLiteral(": Terminate"))) << lines.last().toStdString();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const QString& l) { return l.endsWith(QStringLiteral(": Exit")); }),
                  1);
        // The peers publish nothing the download refuses as too short.
        for (const QString& l : lines)
            for (const char* refused : {"Empty file downloaded", "Failed to save downloaded file"})
                EXPECT_FALSE(l.contains(QLatin1String(refused))) << l.toStdString();

        // Every thread the program started has ended.
        ThreadDispatch::TaskPool()->waitForDone();
        EXPECT_TRUE(WaitUntil([&] { return Threads().size() <= threadsBefore.size(); }, 10000))
            << Threads().join(u' ').toStdString() << "; before: " << threadsBefore.join(u' ').toStdString();
    }
}

} // namespace
} // namespace qv::test
