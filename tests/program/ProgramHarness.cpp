#include "ProgramHarness.h"

#include "Logger.h"
#include "ModelREST.h"
#include "ProgramEntry.h"
#include "ProgramViews.h"
#include "ThreadDispatch.h"
#include "Settings.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <iostream>

namespace qv::test {

namespace {

// What the case's home replaces of the process's environment.
const char* const cHomeVariables[] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};

void WriteLines(const QString& path, const QStringList& lines)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    const QByteArray text = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace

QStringList ProcessThreads()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll()).trimmed();
        // Qt's own: the bus connection and the system proxy look-up ("QLibProxyWrapper")
        // live as long as the process once anything asked for them.
        if (name != QLatin1String("QDBusConnection") && !name.startsWith(QLatin1String("QLibProxyWrap")))
            names << name;
    }
    names.sort();
    return names;
}

void ProgramHarness::SetUp()
{
    ScreenshotTest::SetUp();
    qputenv("SSL_CERT_FILE", TestPki().CaFile.toUtf8());
}

void ProgramHarness::TearDown()
{
    FDay.reset();
    FFeed.reset();
    FKit.reset();
    FServed.reset();
    qunsetenv("SSL_CERT_FILE");
    TTestSettings::Close();
    for (const auto& [name, value] : FSavedEnvironment)
        qputenv(name.constData(), value);
    FSavedEnvironment.clear();
    FHome.reset();
    ScreenshotTest::TearDown();
}

QString ProgramHarness::SettingsFolder() { return TSettings::GetAppLocal(); }

void ProgramHarness::PrepareHome(const TProgramStart& start)
{
    const bool fresh = !start.SameHome || !FHome;
    if (fresh) {
        FHome = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(FHome->isValid());
    }
    for (const char* name : cHomeVariables)
        FSavedEnvironment.emplace(name, qgetenv(name));
    qputenv("HOME", FHome->path().toUtf8());
    qputenv("XDG_DATA_HOME", (FHome->path() + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (FHome->path() + QStringLiteral("/.config")).toUtf8());

    if (fresh) {
        if (start.EssentialFiles)
            SeedApplicationFolder();
        QDir().mkpath(SettingsFolder());
        QStringList settings = start.Settings;
        if (start.SignedIn)
            settings << QStringLiteral("User.Email=ann@example.com") << QStringLiteral("User.Key=0123456789abcdef")
                     << QStringLiteral("AutoStart=True");
        // The configuration window opens at start only for a case that asks for it.
        if (settings.filter(QRegularExpression(QStringLiteral("^AutoOpenWelcome="))).isEmpty())
            settings << QStringLiteral("AutoOpenWelcome=False");
        WriteLines(QDir(SettingsFolder()).filePath(QStringLiteral("Settings.ini")), settings);
    }

    FServed = std::make_unique<QTemporaryDir>();
    FKit = std::make_unique<TPeerKit>();
    FFeed = std::make_unique<TSocketIOFeedPeer>();
    std::map<QString, QString> options = start.Options;
    options.emplace(QStringLiteral("SharedDataFolder"), TSettings::GetSharedDataFolder());
    if (start.Peers) {
        // A week of summaries, as a day's start asks: a quarter's model days take the
        // sanitized peers longer than a run lasts, and a run reads no quarter figures.
        SetModelHistoryDays(7);
        FDay = std::make_unique<TMarketDayServer>(*FKit, *FFeed, FServed->path(), ZuDateUtils::AESTNow(),
                                                  start.HoldSeconds);
        FDay->WriteTestSettings(options);
    } else {
        const QString closed = QStringLiteral("127.0.0.1:%1").arg(TPeerKit::ClosedPort());
        FKit->WriteTestSettings({{QStringLiteral("Server1"), closed},
                                 {QStringLiteral("Server2"), closed},
                                 {QStringLiteral("RegistrationServer"), closed},
                                 {QStringLiteral("APIServer"), QStringLiteral("https://") + closed},
                                 {QStringLiteral("MarketOperatorServer"), closed},
                                 {QStringLiteral("Feed1"), closed},
                                 {QStringLiteral("Feed2"), closed}},
                                options);
    }
}

void ProgramHarness::RestartPeers()
{
    ASSERT_TRUE(FDay) << "no peers to restart";
    const std::vector<quint16> ports = FKit->Ports();
    const quint16 feed = FFeed->Port();
    const quint16 time = FDay->TimePort();
    FDay.reset();
    FFeed.reset();
    FKit.reset();
    FKit = std::make_unique<TPeerKit>(ports);
    FFeed = std::make_unique<TSocketIOFeedPeer>(TestPki().Server, feed);
    FDay = std::make_unique<TMarketDayServer>(*FKit, *FFeed, FServed->path(), ZuDateUtils::AESTNow(), 0, time);
    ASSERT_EQ(FKit->Ports(), ports) << "a port was taken meanwhile";
    ASSERT_EQ(FFeed->Port(), feed);
    ASSERT_EQ(FDay->TimePort(), time);
}

void ProgramHarness::Run(const TProgramStart& start, const std::function<void(TPriceBarForm& bar)>& drive)
{
    FLog.clear();
    FDriven = false;
    FDay.reset();
    FFeed.reset();
    FKit.reset();
    for (const auto& [name, value] : FSavedEnvironment)
        qputenv(name.constData(), value);
    FSavedEnvironment.clear();
    PrepareHome(start);
    if (HasFatalFailure())
        return;

    // Our tasks, and the threads Qt paints with: both pools end their idle threads.
    ThreadDispatch::TaskPool()->waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    const QStringList threadsBefore = ProcessThreads();

    // The modal windows before the bar shows, each answered in turn.
    bool driving = false;
    std::size_t answered = 0;
    QPointer<QWidget> lastModal;
    QTimer modals;
    modals.setInterval(5);
    QObject::connect(&modals, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (driving || !modal || modal == lastModal || !modal->isVisible())
            return;
        lastModal = modal;
        if (answered < start.StartModals.size()) {
            start.StartModals[answered++](*modal);
            return;
        }
        ADD_FAILURE() << "an unexpected modal window at start: \"" << modal->windowTitle().toStdString() << "\" ("
                      << modal->metaObject()->className() << ")";
        ForceClose(*modal);
    });
    modals.start();

    bool exitAsked = false;
    QElapsedTimer sinceExit;
    int lastResorts = 0;
    QString logFile;
    TProgramOptions options;
    AddProgramViews(options.Services);
    options.SplashMs = start.SplashMs;
    // The real one would end this test program 10 s after Exit.
    options.Services.StartLastResort = [&] { ++lastResorts; };
    options.Started = [&](TPriceBarForm& form) {
        QTimer::singleShot(0, &form, [&] {
            driving = true;
            FDriven = true;
            const QPointer<TPriceBarForm> bar(&form);
            if (drive)
                drive(form);
            logFile = Logger::OpenLogFileName();
            exitAsked = true;
            sinceExit.start();
            if (bar)
                bar->actExitExecute();
        });
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        ADD_FAILURE() << "the program did not end";
        QCoreApplication::exit(1);
    });
    guard.start(start.TimeoutMs);
    // Read before the run ends: the logger closes its file at the end.
    QTimer logName;
    QObject::connect(&logName, &QTimer::timeout, [&] {
        if (const QString name = Logger::OpenLogFileName(); !name.isEmpty())
            logFile = name;
    });
    logName.start(50);
    const int code = RunProgram(std::move(options));
    logName.stop();
    guard.stop();
    modals.stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(answered, start.StartModals.size()) << "modal windows answered at start";
    if (exitAsked) {
        EXPECT_LT(sinceExit.elapsed(), 10000);
        EXPECT_EQ(lastResorts, 1);
    }

    if (logFile.isEmpty())
        logFile = TSettings::GetLatestLogFileName();
    QFile log(logFile);
    EXPECT_TRUE(log.open(QIODevice::ReadOnly)) << logFile.toStdString();
    for (const QString& line : QString::fromUtf8(log.readAll()).trimmed().split(u'\n'))
        FLog << line.trimmed();
    EXPECT_TRUE(!FLog.isEmpty() && FLog.last().endsWith(QStringLiteral(": Terminate")))
        << (FLog.isEmpty() ? std::string() : FLog.last().toStdString());
    // Every thread the program started has ended. Our tasks, and the threads Qt paints
    // with: both pools end their idle threads, also those a late completion or paint
    // started after the first wait, which would otherwise idle on for half a minute.
    // Once both are empty, a pooled thread left is an idle one of a pool of Qt's own
    // (the host lookups'), which ends after its idle time, not a task of the program's.
    EXPECT_TRUE(WaitUntil(
        [&] {
            const bool poolsEmpty =
                ThreadDispatch::TaskPool()->waitForDone(100) && QThreadPool::globalInstance()->waitForDone(100);
            QStringList left = ProcessThreads();
            if (poolsEmpty)
                left.removeAll(QStringLiteral("Thread (pooled)"));
            return left.size() <= threadsBefore.size();
        },
        10000))
        << ProcessThreads().join(u' ').toStdString() << "; before: " << threadsBefore.join(u' ').toStdString()
        << "; tasks running: " << ThreadDispatch::TaskPool()->activeThreadCount() << " of ours, "
        << QThreadPool::globalInstance()->activeThreadCount() << " in Qt's pool";
    // What the program said, where the case went wrong.
    if (HasFailure())
        std::cerr << "The program's log, last lines:\n"
                  << FLog.mid(std::max<qsizetype>(0, FLog.size() - 60)).join(u'\n').toStdString() << '\n';
}

std::optional<QString> ProgramHarness::Setting(const QString& key) const
{
    QFile file(QDir(SettingsFolder()).filePath(QStringLiteral("Settings.ini")));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString prefix = key + u'=';
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(prefix, Qt::CaseInsensitive))
            return trimmed.mid(prefix.size());
    }
    return std::nullopt;
}

QStringList ProgramHarness::LogLinesWith(const QString& text) const
{
    QStringList lines;
    for (const QString& line : FLog)
        if (line.contains(text))
            lines << line;
    return lines;
}

} // namespace qv::test
