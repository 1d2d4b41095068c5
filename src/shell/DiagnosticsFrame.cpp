/*
 * Shows system information, a live view of the log, or the results of connection tests in one
 * read-only text box. The tests run on a worker thread that pings the hosts and then downloads
 * from the listed addresses; it posts its lines to the frame through queued calls, and
 * TestsFinished clears the thread so that another run can start. The log view is driven by a
 * one-second timer that btnReloadClick starts or stops. A second group of buttons opens files and
 * folders and is visible only when Ctrl and Shift were held as Initialise ran.
 */
#include "DiagnosticsFrame.h"

#include "ConnectivityTests.h"
#include "Format.h"
#include "Logger.h"
#include "TestSettings.h"
#include "ZuDateUtils.h"
#include "ZuSimpleHTTP.h"
#include "ZuExceptions.h"
#include "ZuQuorvaneServer.h"
#include "ZuSystemInfo.h"
#include "ZuUtils.h"
#include "ZuVersionInfo.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextCursor>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QBuffer>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

QString WithScheme(const QString& host)
{
    return ZuQuorvaneServer::HostWithScheme(ZuQuorvaneServer::Scheme(true), host);
}

QString Version() { return TZuVersionInfo::GetApplicationInformation(TZuAppInfo::FileVersion); }

// The response lines of one download test; an address ending in "zip" is counted, any
// other read as text and cut to its first three lines.
QStringList Response(TSimpleHTTP& http, const QString& url)
{
    // Both a result and an exception's message end up in this text, so a failed download is shown
    // as its response and the remaining tests go on.
    QString text;
    try {
        if (url.endsWith(QLatin1String("zip"))) {
            QBuffer stream;
            stream.open(QIODevice::WriteOnly);
            http.DownloadToStream(url, stream);
            text = QStringLiteral("Downloaded %1 bytes").arg(stream.size());
        } else {
            text = http.DownloadToString(url).trimmed();
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            // Lines are rejoined with CR LF because the split at the end expects it: a five-line
            // answer yields its first three lines as three list items.
            text = text.split(u'\n').mid(0, 3).join(QStringLiteral("\r\n"));
        }
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    }
    // "PK" is how a zip file begins, so an archive fetched as text is reported as OK instead of
    // being printed.
    if (text.startsWith(QLatin1String("PK")))
        return {QStringLiteral("OK")};
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

TframeTests::TframeTests(ISettingsPtr settings, IRefreshNotifierPtr hub, QWidget* parent)
    : QWidget(parent), FSettings(std::move(settings)), FOctopus(std::move(hub))
{
    setObjectName(QStringLiteral("frameTests"));
    // These four must be set before Initialise runs at the end of the constructor, as it already
    // calls Modifiers.
    Modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    LatestLogFile = [] { return TSettings::GetLatestLogFileName(); };
    ErrorReportFile = [] {
        return TUtils::GetErrorReportFile(QString::fromLatin1(cErrorReportFile), QStringLiteral("Quorvane"));
    };
    PingLine = [](const QString& host) { return TICWMIPingTest(host, host).Execute(); };

    const QString server1 = WithScheme(ZuQuorvaneServer::Server1Host());
    // The order here is the numbering in the report: Market.zip is Test 4, and the only address
    // whose bytes are counted.
    FUrlList << server1 + QStringLiteral("/Data/ZuLatest.txt")
             << WithScheme(ZuQuorvaneServer::Server2Host()) + QStringLiteral("/Data/ZuLatest.txt")
             << server1 + QStringLiteral("/Data/qv2/Zuqv2") << server1 + QStringLiteral("/Data/Market.zip")
             << WithScheme(ZuQuorvaneServer::APIServerHost()) + QStringLiteral("/ping")
             << WithScheme(ZuQuorvaneServer::MarketOperatorHost()) + QStringLiteral("/REPORTS/CURRENT/");

    mmoInfo = new QPlainTextEdit(this);
    mmoInfo->setReadOnly(true);
    mmoInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoInfo->setObjectName(QStringLiteral("mmoInfo"));
    // Only created here; nothing is refreshed until btnReloadClick starts it.
    TimLog = new QTimer(this);
    TimLog->setInterval(1000);
    TimLog->setObjectName(QStringLiteral("TimLog"));

    auto button = [this](const char* caption, const char* name) {
        auto* b = new QPushButton(QString::fromUtf8(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    btnReload = button("Show Log", "btnReload");
    btnTest = button("Test Internet Connection", "btnTest");
    btnCopy = button("Copy to clipboard", "btnCopy");
    BtnResetConnections = button("Reset Connections", "BtnResetConnections");
    btnErrorReport = button("Test &Error Report", "btnErrorReport");
    btnOpenLog = button("Open Log", "btnOpenLog");
    btnOpenSettings = button("Open Settings", "btnOpenSettings");
    btnOpenTestSettings = button("Open Test Settings", "btnOpenTestSettings");
    btnBrowseSettings = button("Browse Settings", "btnBrowseSettings");
    btnOpenMadExcept = button("Open madExcept", "btnOpenMadExcept");
    btnBrowseExe = button("Browse Exe", "btnBrowseExe");

    auto* title = new QLabel(QStringLiteral("Quorvane Log and Internet Connectivity"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* everyday = new QHBoxLayout;
    for (QPushButton* b : {btnReload, btnTest, btnCopy, BtnResetConnections})
        everyday->addWidget(b);
    everyday->addStretch();
    auto* support = new QGridLayout;
    const QList<QPushButton*> supportButtons = SupportButtons();
    // Four to a row: index 5, btnOpenMadExcept, goes to row 1, column 1.
    for (qsizetype i = 0; i < supportButtons.size(); ++i)
        support->addWidget(supportButtons[i], static_cast<int>(i / 4), static_cast<int>(i % 4));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(mmoInfo, 1);
    layout->addLayout(everyday);
    layout->addLayout(support);

    connect(btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
    connect(btnTest, &QPushButton::clicked, this, [this] { RunTests(); });
    connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(); });
    connect(BtnResetConnections, &QPushButton::clicked, this, [this] { BtnResetConnectionsClick(); });
    connect(btnErrorReport, &QPushButton::clicked, this, [this] { btnErrorReportClick(); });
    connect(TimLog, &QTimer::timeout, this, [this] { TimLogTimer(); });
    // The file name is asked for at each click, so the button follows the log when a newer file
    // appears.
    connect(btnOpenLog, &QPushButton::clicked, this, [this] { OpenIfExists(LatestLogFile()); });
    connect(btnOpenSettings, &QPushButton::clicked, this,
            [this] { OpenIfExists(FSettings ? FSettings->GetSource() : QString()); });
    connect(btnOpenTestSettings, &QPushButton::clicked, this, [this] { OpenIfExists(TTestSettings::FileName()); });
    connect(btnBrowseSettings, &QPushButton::clicked, this, [this] { BrowseIfExists(TSettings::GetSettingsDir()); });
    connect(btnOpenMadExcept, &QPushButton::clicked, this, [this] { OpenIfExists(ErrorReportFile()); });
    connect(btnBrowseExe, &QPushButton::clicked, this,
            [] { TUtils::BrowsePath(QCoreApplication::applicationDirPath()); });
    // Last, because it shows or hides buttons that must exist by then.
    Initialise();
}

TframeTests::~TframeTests()
{
    // The worker posts to this frame, so it must have ended before the frame goes. It checks for
    // interruption only between hosts and between addresses, so the wait can last as long as the
    // ping or download under way.
    if (FTestThread) {
        FTestThread->requestInterruption();
        FTestThread->wait();
    }
}

QList<QPushButton*> TframeTests::SupportButtons() const
{
    return {btnErrorReport,    btnOpenLog,       btnOpenSettings, btnOpenTestSettings,
            btnBrowseSettings, btnOpenMadExcept, btnBrowseExe};
}

void TframeTests::Initialise()
{
    // The keys are read once, at this moment; pressing them later changes nothing until Initialise
    // runs again.
    const Qt::KeyboardModifiers keys = Modifiers();
    const bool support = keys.testFlag(Qt::ControlModifier) && keys.testFlag(Qt::ShiftModifier);
    for (QPushButton* b : SupportButtons())
        b->setVisible(support);
}

bool TframeTests::CtrlHeld() const { return Modifiers().testFlag(Qt::ControlModifier); }

void TframeTests::LoadSystemInfo(QStringList& lines)
{
    // Whatever the caller's list held is dropped. Without settings an empty name takes the place
    // of the settings file.
    lines.clear();
    lines << QStringLiteral("Quorvane® Version ") + Version() + QStringLiteral(" Logging.");
    TZuSystemInfo::GetSystemInfo(lines, {FSettings ? FSettings->GetSource() : QString(), LatestLogFile(),
                                         ErrorReportFile()});
}

void TframeTests::btnReloadClick()
{
    // With Ctrl the log view starts and the box keeps its text until the first tick, a second
    // later.
    if (CtrlHeld()) {
        TimLog->start();
        return;
    }
    // The timer has to stop first, or its next tick would replace the system information with the
    // log's tail.
    TimLog->stop();
    QStringList lines;
    LoadSystemInfo(lines);
    mmoInfo->setPlainText(lines.join(u'\n'));
    mmoInfo->moveCursor(QTextCursor::End);
    mmoInfo->ensureCursorVisible();
}

QString TframeTests::LogTail(const QString& text)
{
    QString body = text;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Without this the final line break would count as one more, empty line and take a place in
    // the tail.
    if (body.endsWith(u'\n'))
        body.chop(1);
    if (body.isEmpty())
        return {};
    const QStringList lines = body.split(u'\n');
    QString tail;
    // Starts at index 1 at the earliest, so the log's first line is never part of the tail. "a",
    // "b", "c" with room for two or more gives "b" and "c"; a log of one line gives nothing.
    for (qsizetype i = std::max<qsizetype>(1, lines.size() - cTailLines); i < lines.size(); ++i)
        tail += lines[i] + u'\n';
    return tail;
}

void TframeTests::TimLogTimer()
{
    QFile file(LatestLogFile());
    // When the log cannot be opened the box keeps what it last showed.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QString tail = LogTail(QStringDecoder(QStringDecoder::Utf8).decode(file.readAll()));
    // Setting the text resets the scroll position and the selection, so an unchanged tail is left
    // alone.
    if (tail != mmoInfo->toPlainText())
        mmoInfo->setPlainText(tail);
}

QStringList TframeTests::PingHosts(const QString& server1, const QString& server2, const QString& registration)
{
    // "host", "host:port" or "[v6]:port", with or without a scheme.
    const auto hostOf = [](const QString& server) {
        // A bare IP address is returned as it is: the colons of an IPv6 address would otherwise be
        // taken for a port.
        if (!QHostAddress(server).isNull())
            return server;
        // The leading "//" makes the text a host with an optional port; without it "alpha:8080"
        // would be read as scheme "alpha". If no host can be made out, the text is used unchanged.
        const QString host = QUrl(server.contains(QLatin1String("://")) ? server : QStringLiteral("//") + server).host();
        return host.isEmpty() ? server : host;
    };
    const QString one = hostOf(server1);
    const QString two = hostOf(server2);
    // For "alpha:8080", "beta" and registration host "alpha" the list is first alpha, beta,
    // data.alpha, data.beta, alpha, and the repeated alpha then goes. Names get a "data." variant,
    // IP addresses do not. The order of first appearance is kept.
    QStringList hosts{one, two};
    for (const QString& host : {one, two})
        if (QHostAddress(host).isNull())
            hosts << QStringLiteral("data.") + host;
    hosts << hostOf(registration);
    hosts.removeAll(QString());
    hosts.removeDuplicates();
    return hosts;
}

void TframeTests::RunTests()
{
    // A non-null thread means that a run is still going; TestsFinished sets it back to null.
    if (FTestThread)
        return;
    mmoInfo->clear();
    AddLines({QStringLiteral("Quorvane® Version ") + Version() + QStringLiteral(" HTTP Test Logging."), QString(),
              QStringLiteral("Testing DNS resolution.")});
    btnTest->setEnabled(false);
    const QStringList urls = FUrlList;
    const auto ping = PingLine;
    QStringList hosts;
    // Without a ping function the host list stays empty and the worker goes straight on to the
    // downloads.
    if (ping)
        hosts = PingHosts(ZuQuorvaneServer::Server1Host(), ZuQuorvaneServer::Server2Host(),
                          ZuQuorvaneServer::RegistrationServerHost());
    const ILoggerPtr log = Logger::GetLogger(QStringLiteral("TframeTests"));
    // The worker only reads what was captured here; the frame is touched through
    // queued calls, and its destructor waits for the thread.
    FTestThread = QThread::create([this, urls, ping, hosts, log] {
        // Calls queued for the same frame run in the order they were posted, so the lines appear
        // in test order.
        auto post = [this](QStringList lines) {
            QMetaObject::invokeMethod(this, [this, lines] { AddLines(lines); }, Qt::QueuedConnection);
        };
        for (const QString& host : hosts) {
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            post({ping(host)});
        }
        post({QString()});
        TSimpleHTTP http(QStringLiteral("Quorvane®"), [log](const QString& message) { log->Debug(message); });
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (QThread::currentThread()->isInterruptionRequested())
                return;
            post({QStringLiteral("Test %1: ").arg(i + 1) + urls[i], QStringLiteral("Response:")});
            QStringList lines = Response(http, urls[i]);
            lines << QString();
            post(lines);
        }
    });
    FTestThread->setObjectName(QStringLiteral("Diagnostics tests"));
    // The frame lives on another thread than the one that finishes, so this arrives as a queued
    // call too, behind the lines already posted. "Finished at" is therefore the last entry of a
    // run.
    connect(FTestThread, &QThread::finished, this, [this] { TestsFinished(); });
    FTestThread->start();
}

void TframeTests::AddLines(const QStringList& lines)
{
    for (const QString& line : lines)
        mmoInfo->appendPlainText(line);
}

void TframeTests::TestsFinished()
{
    // Deleted later, not at once, because this runs in answer to the thread's own signal.
    FTestThread->deleteLater();
    FTestThread = nullptr;
    const TDateTime now = ZuDateUtils::OffsetNow();
    const TFormatSettings user = TFormatSettings::User();
    AddLines({QString(), QStringLiteral("Finished at ") + DateToStr(now, user) + u' ' + TimeToStr(now, user)});
    btnTest->setEnabled(true);
}

void TframeTests::btnCopyClick() { QGuiApplication::clipboard()->setText(mmoInfo->toPlainText()); }

void TframeTests::BtnResetConnectionsClick()
{
    // Without a notifier the button does nothing.
    if (FOctopus)
        FOctopus->Broadcast(TNotificationType::ntResetWSConnections, nullptr, false);
}

// Nothing in this class catches the exception, so it leaves the click handler as an unexpected
// failure would.
void TframeTests::btnErrorReportClick() { throw EApplicationException(QStringLiteral("Test Error Report")); }

void TframeTests::OpenIfExists(const QString& file)
{
    // A missing file is passed over silently; callers rely on this when they hand in an empty
    // name, as btnOpenSettings does without settings.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        TUtils::OpenFile(file);
}

void TframeTests::BrowseIfExists(const QString& folder)
{
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        TUtils::BrowsePath(folder);
}

} // namespace qv
