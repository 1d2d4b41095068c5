// The program's start-up as a user meets it: with no server reachable, the splash, the
// first questions.
#include "ProgramHarness.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <optional>

namespace qv::test {
namespace {

using StartTest = ProgramHarness;

// The splash while it shows.
QWidget* ShownSplash()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmLogo") && w->isVisible())
            return w;
    return nullptr;
}

// No server answers and the essential files are not there yet: the user is told which
// file is missing, in a box that stays until answered though the splash goes under it;
// the program cannot start without the file, and ends cleanly.
TEST_F(StartTest, OfflineTheMissingEssentialFileIsToldAndTheProgramEndsCleanly)
{
    TProgramStart start;
    start.Peers = false;
    start.EssentialFiles = false;
    start.SignedIn = false;
    start.SplashMs = 1500;
    QString told;
    bool splashWentFirst = false;
    start.StartModals = {[&](QWidget& modal) {
        const QPointer<QWidget> box(&modal);
        splashWentFirst = WaitUntil([] { return !ShownSplash(); }, 10000);
        QTest::qWait(100);
        ASSERT_TRUE(box) << "the box went with the splash";
        if (auto* message = qobject_cast<QMessageBox*>(box.data()))
            told = message->text();
        PressButton(QMessageBox::Ok)(*box);
    }};
    Run(start);
    EXPECT_TRUE(splashWentFirst);
    EXPECT_TRUE(told.startsWith(QStringLiteral("Cannot start without file: Holidays.dat."))) << told.toStdString();
    EXPECT_FALSE(Driven());
    EXPECT_EQ(LogLinesWith(QStringLiteral("Failed to ensure essential file: Holidays.dat")).size(), 1);
}

// No server answers but the essential files and a stored identity are there: the
// program signs in offline, the bar shows, and Exit ends the program cleanly.
TEST_F(StartTest, OfflineWithTheEssentialFilesTheBarShowsAndExits)
{
    TProgramStart start;
    start.Peers = false;
    bool shown = false;
    QString checked;
    Run(start, [&](TPriceBarForm& bar) {
        // Connecting checks the connection first, and says that nothing answers.
        EXPECT_TRUE(AnswerModal([] { QTest::qWait(2000); },
                                [&](QWidget& modal) {
                                    checked = modal.objectName();
                                    EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("btnContinue"))));
                                }));
        shown = bar.isVisible();
    });
    EXPECT_EQ(checked, QStringLiteral("InternetConnectivityForm"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(LogLinesWith(QStringLiteral("Signed in without an API token")).size(), 1);
}

// The splash is a bare picture, no frame, and it gives way to the first questions of
// the start: the connection check and the sign-in show with no splash over them.
TEST_F(StartTest, TheSplashIsFramelessAndGivesWayToTheFirstQuestions)
{
    TProgramStart start;
    start.SignedIn = false;
    start.SplashMs = 5000;
    std::optional<Qt::WindowFlags> splashFlags;
    QStringList seen; // each modal window, with "+splash" when the splash still showed
    Run(start, [&](TPriceBarForm&) {
        if (const QWidget* splash = ShownSplash())
            splashFlags = splash->windowFlags();
        QPointer<QWidget> last;
        bool signIn = false;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last || !modal->isVisible())
                return;
            last = modal;
            seen << modal->objectName() + (ShownSplash() ? QStringLiteral("+splash") : QString());
            if (modal->objectName() == QLatin1String("frmLogin")) {
                signIn = true;
                ForceClose(*modal);
            }
        });
        watch.start();
        EXPECT_TRUE(WaitUntil([&] { return signIn; }, 20000)) << seen.join(u' ').toStdString();
    });
    ASSERT_TRUE(splashFlags.has_value()) << "the splash did not show with the bar";
    EXPECT_TRUE(splashFlags->testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(splashFlags->testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(seen.contains(QStringLiteral("frmLogin"))) << seen.join(u' ').toStdString();
    EXPECT_EQ(seen.filter(QStringLiteral("+splash")), QStringList());
}

} // namespace
} // namespace qv::test
