#pragma once
// The diagnostics page of the configuration window: the system report in one read-only
// text box the user can copy, the log followed live, the reset of the live-feed
// connections and, for support staff (Ctrl+Shift held when the page shows), buttons
// that open the program's files and folders.

#include "Octopus.h"
#include "Settings.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

QT_BEGIN_NAMESPACE
class QPlainTextEdit;
class QThread;
class QPushButton;
class QTimer;
QT_END_NAMESPACE

namespace qv {

class TframeTests : public QWidget
{
    Q_OBJECT
public:
    static constexpr const char* cErrorReportFile = "QuorvaneErrorReport.txt";
    static constexpr int cTailLines = 29;

    TframeTests(ISettingsPtr settings, IRefreshNotifierPtr hub, QWidget* parent = nullptr);
    ~TframeTests() override;

    // Shows the support buttons exactly when Ctrl and Shift are held now.
    void Initialise();
    // Replaces lines by the report: the version line, then the system facts with the
    // settings file, the newest log and the crash report.
    void LoadSystemInfo(QStringList& lines);
    // "Test Internet Connection": the report of the name and download tests, its lines
    // added as they come by a background thread, the button disabled meanwhile.
    void RunTests();
    bool TestsRunning() const { return FTestThread != nullptr; }
    // The addresses of the download tests.
    const QStringList& UrlList() const { return FUrlList; }
    // The hosts the name tests ping, from the servers' hosts as configured (a host may
    // carry a port): each host without its port, the application servers' "data."
    // twins for those named by DNS names (an address is pinged as it is), then the
    // registration server; each once.
    static QStringList PingHosts(const QString& server1, const QString& server2, const QString& registration);
    // The last lines of a log's text as the tail shows them (never its first line),
    // each followed by a line break.
    static QString LogTail(const QString& text);

    // Seams: the keys held now, the newest log file, the crash report file.
    std::function<Qt::KeyboardModifiers()> Modifiers;
    std::function<QString()> LatestLogFile;
    std::function<QString()> ErrorReportFile;
    // The result line of a ping of host, run on the test thread (the connectivity
    // test's ping by default); while empty the name tests are left out.
    std::function<QString(const QString& host)> PingLine;

    QPlainTextEdit* mmoInfo = nullptr;
    QTimer* TimLog = nullptr;
    QPushButton* btnReload = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* BtnResetConnections = nullptr;
    QPushButton* btnErrorReport = nullptr;
    QPushButton* btnOpenLog = nullptr;
    QPushButton* btnOpenSettings = nullptr;
    QPushButton* btnOpenTestSettings = nullptr;
    QPushButton* btnBrowseSettings = nullptr;
    QPushButton* btnOpenMadExcept = nullptr;
    QPushButton* btnBrowseExe = nullptr;

private:
    void AddLines(const QStringList& lines);
    void TestsFinished();
    void btnReloadClick();
    void TimLogTimer();
    void btnCopyClick();
    void BtnResetConnectionsClick();
    void btnErrorReportClick();
    bool CtrlHeld() const;
    void OpenIfExists(const QString& file);
    void BrowseIfExists(const QString& folder);
    QList<QPushButton*> SupportButtons() const;

    ISettingsPtr FSettings;
    IRefreshNotifierPtr FOctopus;
    QStringList FUrlList;
    QThread* FTestThread = nullptr;
};

} // namespace qv
