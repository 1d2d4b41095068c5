#pragma once
// The program as main() starts it: RunProgram with the program's own services and data
// manager, offscreen, in a home folder of each case's own, against the local peers of
// a live market day (or against no server at all). The case drives the live windows
// with the window test kit from the moment the bar shows; the program then ends
// through the bar's Exit, and the case reads back the settings file and the log.
//
//   TProgramStart start;
//   Run(start, [&](TPriceBarForm& bar) { ... Find, Click, AnswerModal ... });
//   EXPECT_EQ(Setting("Form.Welcome"), ...);

#include "MarketDayServer.h"
#include "PriceBar.h"
#include "ShellTestSupport.h"
#include "SocketIOFeedPeer.h"
#include "TestPeers.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QMenu>
#include <QRect>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Texts in failure messages as the text they are.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) { *out << "{\n  " << texts.join(QStringLiteral("\n  ")).toStdString() << "\n}"; }

namespace qv::test {

struct TProgramStart
{
    // The local peers serve a live market day; false: every server is a closed port.
    bool Peers = true;
    // The peers hold their newest interval back until market time is this far past
    // the start (TMarketDayServer); 0 publishes it at once.
    int HoldSeconds = 0;
    // The home starts with the essential files; false: the program has to fetch them.
    bool EssentialFiles = true;
    // A stored address and key with "AutoStart": the program signs in by itself.
    bool SignedIn = true;
    // Starts again in the home of the case's last run, as the program left it (the
    // essential files, settings and identity are not written again).
    bool SameHome = false;
    // More lines of "Settings.ini" ("Key=Value") and more test options.
    QStringList Settings;
    std::map<QString, QString> Options;
    // The splash's life.
    int SplashMs = 20;
    // Each modal window that shows before the bar does, answered in turn; one more
    // fails the case and is closed.
    std::vector<std::function<void(QWidget& modal)>> StartModals;
    // The longest the whole run may take.
    int TimeoutMs = 120000;
};

// The names of the process's threads (Qt's bus and proxy look-up threads, which live
// as long as the process, left out).
QStringList ProcessThreads();

class ProgramHarness : public ScreenshotTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program and, once the bar shows, hands it to drive; then ends the
    // program with the bar's Exit unless drive ended it. Checks that the program ended
    // with exit code 0, "Terminate" as the log's last line and every thread of the
    // program gone. The peers (Peers(), Day()) live until the next Run.
    void Run(const TProgramStart& start, const std::function<void(TPriceBarForm& bar)>& drive = {});

    // After Run: the value of key in "Settings.ini" as the program left it; none when
    // the file or the key is missing.
    std::optional<QString> Setting(const QString& key) const;
    // After Run: the lines of the program's log.
    const QStringList& LogLines() const { return FLog; }
    // The log lines that contain text.
    QStringList LogLinesWith(const QString& text) const;
    // Whether the bar showed and drive ran.
    bool Driven() const { return FDriven; }

    TPeerKit& Peers() { return *FKit; }
    TMarketDayServer& Day() { return *FDay; }
    TSocketIOFeedPeer& Feed() { return *FFeed; }
    // During Run: stops every peer (their connections dropped, the ports closed), then
    // starts them again on the same ports with the same authority and a market day at
    // market time now, as a restart of qv_peers does under a running program.
    void RestartPeers();
    // The case's home folder and the program's settings folder in it.
    QString Home() const { return FHome ? FHome->path() : QString(); }
    static QString SettingsFolder();

private:
    void PrepareHome(const TProgramStart& start);

    std::unique_ptr<QTemporaryDir> FHome;
    std::map<QByteArray, QByteArray> FSavedEnvironment;
    std::unique_ptr<QTemporaryDir> FServed;
    std::unique_ptr<TPeerKit> FKit;
    std::unique_ptr<TSocketIOFeedPeer> FFeed;
    std::unique_ptr<TMarketDayServer> FDay;
    QStringList FLog;
    bool FDriven = false;
};

// The entry of the bar's menu group (its action's name, such as "actReports") with that
// caption; null when there is none.
inline QAction* BarMenuEntry(TPriceBarForm& bar, const QString& group, const QString& caption)
{
    QAction* owner = bar.Action(group);
    if (!owner || !owner->menu())
        return nullptr;
    for (QAction* entry : owner->menu()->actions())
        if (entry->text() == caption)
            return entry;
    return nullptr;
}

// Chooses that entry as the user does and returns the one window of class T then open;
// null when the entry is missing or disabled or not exactly one such window is open.
template <class T>
T* ChooseFromBarMenu(TPriceBarForm& bar, const QString& group, const QString& caption)
{
    QAction* entry = BarMenuEntry(bar, group, caption);
    if (!entry || !entry->isEnabled())
        return nullptr;
    entry->trigger();
    const QList<QPointer<T>> open = TFeatureForm::SearchForForms<T>();
    return open.size() == 1 ? open.first().data() : nullptr;
}

// A window's "Form." setting as the program stores a place it closed at, not maximised.
inline QString StoredFormPlace(const QRect& place)
{
    return QStringLiteral("%1,%2,%3,%4,0").arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height());
}

} // namespace qv::test
