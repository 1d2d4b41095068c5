/*
 * Checks the way from a window class and sub-topic, through the table of help links, to a page
 * shown in a single shared viewer. One fixture works on small pages in a temporary folder and the
 * other on the help the program ships. Both use the process-wide folder and viewer of HelpLinks,
 * so each teardown closes the viewer, delivers its deferred deletion and resets the folder before
 * the next test. The tests on the shipped help also compare the table with the pages, their links
 * and the window classes declared in the sources. Captured messages show whether a request was
 * reported to the user.
 */
#include "HelpLinks.h"

#include "AxisScaling.h"
#include "ChartTestSupport.h"
#include "TaskbarForm.h"
#include "WindowTestKit.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QRegularExpression>
#include <QSet>
#include <QTextBrowser>
#include <QTextEdit>
#include <QWhatsThis>

#include <gtest/gtest.h>

using namespace qv;

namespace {

class HelpLinksTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These four pages are the only ones in the folder, so a test that asks for another name
        // gets the missing-page path. Each file is closed at the end of its turn, which puts its
        // text on disk before a test opens it.
        for (const char* page : {"Alarms", "Price_Setters", "Introduction", "Gas_Bids"}) {
            QFile file(FDir.filePath(QString(page) + ".htm"));
            // A fatal failure in SetUp makes googletest skip the test body, so no test runs on an
            // incomplete folder.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html><body><h1>" + QByteArray(page) + "</h1></body></html>");
        }
        HelpLinks::SetHelpFolder(FDir.path());
    }
    void TearDown() override
    {
        HelpLinks::CloseHelpViewer();
        // Deferred deletions wait for an event loop, and none runs between tests. Delivering them
        // here keeps the closed viewer from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HelpLinks::SetHelpFolder({});
    }
    // Reduces the viewer's source to the page name as the help table spells it: a path ending in
    // Alarms.htm gives "Alarms".
    QString Shown() const { return QFileInfo(HelpLinks::HelpViewerSource()).completeBaseName(); }

    // googletest makes a new fixture object for each test, so the folder and the captured messages
    // start fresh every time. A test may therefore delete pages from it.
    QTemporaryDir FDir;
    qv::test::TMessageCapture FMessages;
};

TEST_F(HelpLinksTest, EveryRowIsReachableInAnyLetterCase)
{
    // The count and the two fixed positions pin the table's size and order. Adding a row means
    // raising the count, and a row put in before index 58 also moves "Browser".
    ASSERT_EQ(HelpLinks::HelpLinkCount(), 76);
    EXPECT_STREQ(HelpLinks::HelpLinkAt(0).Page, "PriceBar");
    EXPECT_STREQ(HelpLinks::HelpLinkAt(58).Page, "Browser");
    for (int i = 0; i < HelpLinks::HelpLinkCount(); ++i) {
        const HelpLinks::THelpLink& row = HelpLinks::HelpLinkAt(i);
        const QString cls = row.WindowClass, sub = row.SubTopic;
        // Comparing with the row's own page also shows that no row is hidden by another one
        // matching the same class and sub-topic. A row without sub-topic could do that to its
        // neighbours.
        EXPECT_EQ(HelpLinks::FindHelpPage(cls, sub), row.Page) << i;
        // Class and sub-topic are put in opposite cases, here and in the next check, so neither
        // can pass by matching its original spelling.
        EXPECT_EQ(HelpLinks::FindHelpPage(cls.toUpper(), sub.toLower()), row.Page) << i;
        EXPECT_EQ(HelpLinks::FindHelpPage(cls.toLower(), sub.toUpper()), row.Page) << i;
    }
    // A row without sub-topic takes any sub-topic.
    EXPECT_EQ(HelpLinks::FindHelpPage("TAlarmsForm", "whatever"), "Alarms");
    EXPECT_EQ(HelpLinks::FindHelpPage("TPriceSettersForm", "Stats by DUID"), "Price_Setters");
}

TEST_F(HelpLinksTest, NoMatchingRowSaysSoAndOpensTheIntroduction)
{
    struct Case
    {
        const char* cls;
        const char* sub;
        const char* message;
    };
    // The message joins class and sub-topic with a space on either side of the sub-topic, so an
    // empty one leaves two spaces before "not found". The second case uses a class that has a row,
    // but with a sub-topic that matches none.
    for (const Case& c : {Case{"TWelcomeForm", "", "Help topic for TWelcomeForm  not found"},
                          Case{"TPriceSettersForm", "Monthly", "Help topic for TPriceSettersForm Monthly not found"},
                          Case{"TNoSuchForm", "", "Help topic for TNoSuchForm  not found"}}) {
        // The capture gathers messages across the cases, so it is emptied to let the check below
        // demand exactly one.
        FMessages.Messages.clear();
        HelpLinks::ShowHelp(c.cls, c.sub);
        EXPECT_EQ(FMessages.Messages, QStringList({c.message}));
        EXPECT_EQ(Shown(), "Introduction") << c.cls;
    }
}

TEST_F(HelpLinksTest, TwoRequestsLeaveOneViewerOnTheSecondPage)
{
    HelpLinks::ShowHelp("TAlarmsForm");
    QWidget* first = HelpLinks::HelpViewer();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Shown(), "Alarms");
    // Asks in lower case and passes the sub-topic explicitly, where the first request left it to
    // the default. Both forms have to reach the viewer that is already open.
    HelpLinks::ShowHelp("tfrmgasbidselector", "");
    EXPECT_EQ(HelpLinks::HelpViewer(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(Shown(), "Gas_Bids");
    EXPECT_TRUE(FMessages.Messages.isEmpty());

    HelpLinks::CloseHelpViewer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(HelpLinks::HelpViewer(), nullptr);
    HelpLinks::CloseHelpViewer(); // nothing open: nothing happens
}

TEST_F(HelpLinksTest, AMissingPageOpensTheIntroductionNamingIt)
{
    // No such file was written by SetUp. Unlike an unknown window class, a missing page is
    // reported inside the viewer, so no message is expected in this test.
    HelpLinks::ShowHelpPage("Dam_Levels");
    // The browser is fetched once and read after every later request, which works because the
    // requests reuse the open viewer.
    QTextBrowser* browser = HelpLinks::HelpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(Shown(), "Introduction");
    // The quotes are part of the searched text, so it is the notice that is matched and not some
    // other mention of the name.
    EXPECT_TRUE(browser->toPlainText().contains("\"Dam_Levels\"")) << browser->toPlainText().toStdString();
    EXPECT_TRUE(browser->toPlainText().contains("Introduction"));
    // Another missing page names only itself; a page that exists carries no notice.
    HelpLinks::ShowHelpPage("Outages");
    EXPECT_EQ(Shown(), "Introduction");
    EXPECT_TRUE(browser->toPlainText().contains("\"Outages\""));
    EXPECT_FALSE(browser->toPlainText().contains("\"Dam_Levels\""));
    // The introduction is already on show with a notice on top. Asking for it by name has to load
    // it again, or the old notice would stay.
    HelpLinks::ShowHelpPage("Introduction");
    EXPECT_FALSE(browser->toPlainText().contains("\"Outages\""));
    EXPECT_TRUE(FMessages.Messages.isEmpty());

    // Without an introduction either: the missing page and the folder are named.
    ASSERT_TRUE(QFile::remove(FDir.filePath("Introduction.htm")));
    HelpLinks::ShowHelpPage("Dam_Levels");
    EXPECT_TRUE(browser->toPlainText().contains("\"Dam_Levels\""));
    EXPECT_TRUE(browser->toPlainText().contains(FDir.path()));
}

TEST_F(HelpLinksTest, BackForwardAndHomeWalkThePagesSeen)
{
    HelpLinks::ShowHelp("TAlarmsForm");
    QWidget* window = HelpLinks::HelpViewer();
    ASSERT_NE(window, nullptr);
    // The actions are found by object name, so renaming one in the viewer makes the lookup return
    // null and stops the test at the assertion below.
    auto* back = window->findChild<QAction*>("HelpBack");
    auto* forward = window->findChild<QAction*>("HelpForward");
    auto* home = window->findChild<QAction*>("HelpHome");
    ASSERT_TRUE(back && forward && home);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_FALSE(forward->isEnabled());
    HelpLinks::ShowHelp("TfrmGasBidSelector");
    EXPECT_TRUE(back->isEnabled());
    // Each row gives the action, the page expected after it and the state of both buttons. The
    // history begins as Alarms, Gas_Bids with the second shown. Home adds the introduction as a
    // third entry and does not jump back, so the next step back lands on Gas_Bids with both
    // directions open, and one more reaches Alarms at the start.
    const struct
    {
        QAction* Step;
        const char* Page;
        bool BackEnabled;
        bool ForwardEnabled;
    } steps[] = {
        {back, "Alarms", false, true},
        {forward, "Gas_Bids", true, false},
        {home, "Introduction", true, false},
        {back, "Gas_Bids", true, true},
        {back, "Alarms", false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.Page);
        s.Step->trigger();
        EXPECT_EQ(Shown(), s.Page);
        EXPECT_EQ(back->isEnabled(), s.BackEnabled);
        EXPECT_EQ(forward->isEnabled(), s.ForwardEnabled);
    }
    EXPECT_EQ(HelpLinks::HelpViewer(), window) << "one window throughout";
}

// Named like a window of the help table.
class TAlarmsForm : public TTaskbarForm
{
};

TEST_F(HelpLinksTest, TaskbarWindowIsParentlessAndOpensItsPageOnF1AndTheHelpButton)
{
    TAlarmsForm form;
    EXPECT_EQ(form.parentWidget(), nullptr);
    EXPECT_TRUE(form.isWindow());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    form.show();
    form.activateWindow();
    // The window has to be active before the key is sent. If the platform never activates it, the
    // test stops here and not at a misleading page check.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_EQ(Shown(), "Alarms");

    // Without closing the viewer, the page opened by F1 would still be on show and the second
    // check would pass whatever the help button did.
    HelpLinks::CloseHelpViewer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Qt sends this event to a window when What's This mode is entered, as the title bar's help
    // button does. Sending it directly tests the handler without a real title bar.
    QEvent whatsThis(QEvent::EnterWhatsThisMode);
    QCoreApplication::sendEvent(&form, &whatsThis);
    EXPECT_EQ(Shown(), "Alarms");
    // The window answers by opening its page, so the application must not be left waiting for a
    // click on a control.
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
}

// A window of the help table whose page the shipped help does not have.
class TGasOverviewForm : public TTaskbarForm
{
};

// The help the program ships, where it is kept.
class ShippedHelpTest : public ::testing::Test
{
protected:
    // QV_HELP_DIR has to be defined as a string literal, because it is pasted into QStringLiteral
    // and joined to other literals further down.
    void SetUp() override { HelpLinks::SetHelpFolder(QStringLiteral(QV_HELP_DIR)); }
    void TearDown() override
    {
        HelpLinks::CloseHelpViewer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HelpLinks::SetHelpFolder({});
    }
    qv::test::TMessageCapture FMessages;
};

TEST_F(ShippedHelpTest, F1OnAWindowWithoutAPageOpensTheIntroductionNamingThePage)
{
    // The test needs a window whose page is absent. Once Live_Gas_Overview.htm ships, it stops
    // here and another such window has to be chosen.
    ASSERT_FALSE(QFileInfo::exists(QStringLiteral(QV_HELP_DIR "/Live_Gas_Overview.htm")));
    TGasOverviewForm form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    QTextBrowser* browser = HelpLinks::HelpBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(QFileInfo(HelpLinks::HelpViewerSource()).fileName(), "Introduction.htm");
    const QString text = browser->toPlainText();
    // The notice has to come first, ahead of the introduction's own text, which the next check
    // looks for.
    EXPECT_TRUE(text.startsWith("There is no help page \"Live_Gas_Overview\" yet")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("Press F1 in a window")) << "the introduction itself follows";
    EXPECT_TRUE(FMessages.Messages.isEmpty());
}

TEST_F(ShippedHelpTest, EveryPageHasATitleIsLinkedFromTheIntroductionAndLinksOnlyToPagesThatShip)
{
    const QDir folder(QStringLiteral(QV_HELP_DIR));
    const QStringList pages = folder.entryList({"*.htm"}, QDir::Files, QDir::Name);
    // Guards the loops below, which would pass without checking a thing if the folder were wrong
    // or empty.
    ASSERT_TRUE(pages.contains("Introduction.htm"));
    ASSERT_GT(pages.size(), 1);
    // Captures what stands between the double quotes of an href, so links written with single
    // quotes are not seen.
    const QRegularExpression link(QStringLiteral("href=\"([^\"]*)\""));
    QSet<QString> linkedFromIntroduction;
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        QFile file(folder.filePath(page));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.contains(QRegularExpression("<title>[^<]+</title>")));
        EXPECT_TRUE(html.contains(QRegularExpression("<h1>[^<]+</h1>")));
        for (auto it = link.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            // A target with a scheme leads out of the help folder and is not looked up. Any other
            // target must equal a file name exactly, so a link with an anchor, such as
            // Alarms.htm#top, counts as broken.
            if (target.contains("://"))
                continue;
            EXPECT_TRUE(pages.contains(target)) << "broken link to " << target.toStdString();
            if (page == "Introduction.htm")
                linkedFromIntroduction.insert(target);
        }
        // The page shows in the viewer as what it says it is.
        HelpLinks::ShowHelpPage(QFileInfo(page).completeBaseName());
        EXPECT_EQ(QFileInfo(HelpLinks::HelpViewerSource()).fileName(), page);
    }
    // Needs a second pass because the pages are visited in name order. Those sorted before
    // Introduction.htm are read before its links are known.
    for (const QString& page : pages) {
        if (page != "Introduction.htm") {
            EXPECT_TRUE(linkedFromIntroduction.contains(page)) << page.toStdString() << " cannot be reached";
        }
    }
}

// Every window class of the program's sources has a row of the help table, and its
// page ships: F1 never lands on the introduction's notice.
TEST_F(ShippedHelpTest, EveryWindowClassOfTheSourcesHasItsPage)
{
    // The source root is taken to be two levels above the help folder, so moving that folder in
    // the tree breaks the scan.
    QDir sources(QStringLiteral(QV_HELP_DIR));
    ASSERT_TRUE(sources.cd("../.."));
    // Captures a class and the last part of its first base if that base is public: "class TBar
    // final : public qv::TFoo" gives TBar and TFoo. Forward declarations have no colon and do not
    // match.
    const QRegularExpression declaration(QStringLiteral(R"(class\s+(\w+)(?:\s+final)?\s*:\s*public\s+(?:\w+::)*(\w+))"));
    // Maps each class to its base by unqualified name. Classes of the same name in different files
    // share one entry, and the file read last wins.
    QMap<QString, QString> baseOf;
    for (QDirIterator it(sources.path(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = declaration.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            baseOf.insert(match.captured(1), match.captured(2));
        }
    }
    // Follows the bases upwards until one of the two window roots is met or a class has no
    // recorded base. The limit of 20 steps ends the walk when names form a loop, as when a class
    // derives from one of the same name in another namespace and so maps to itself.
    const auto isWindow = [&baseOf](QString cls) {
        for (int depth = 0; depth < 20 && !cls.isEmpty(); ++depth, cls = baseOf.value(cls))
            if (cls == "TQuorvaneForm" || cls == "QDialog")
                return true;
        return false;
    };
    // The bases no window is of alone, and the splash, which takes no keys.
    const QSet<QString> noPage = {"TQuorvaneForm", "TLoggingForm", "TCancellableForm", "TTaskbarForm",
                                  "TFeatureForm", "TfrmLogo", "TLiveReportForm", "TReportListForm"};
    QStringList windows;
    for (auto it = baseOf.cbegin(); it != baseOf.cend(); ++it)
        if (isWindow(it.key()) && !noPage.contains(it.key()))
            windows << it.key();
    // Shows that the scan works before its result is trusted. With a wrong folder or a pattern
    // that no longer matches, the list would be empty and the loop below would pass.
    for (const char* known : {"TPriceBarForm", "TWelcomeForm", "TfrmLogin", "TQuickChartForm", "TfrmDashboard",
                              "TTimeseriesSelectForm", "TTimeseriesDisplayForm", "TEditForm"})
        ASSERT_TRUE(windows.contains(known)) << known << " is not found among " << windows.join(' ').toStdString();
    for (const QString& cls : windows) {
        SCOPED_TRACE(cls.toStdString());
        int rows = 0;
        for (int i = 0; i < HelpLinks::HelpLinkCount(); ++i) {
            const HelpLinks::THelpLink& row = HelpLinks::HelpLinkAt(i);
            // Compares in exact case, stricter than FindHelpPage, so the table has to spell a
            // class as the sources do.
            if (cls != QLatin1String(row.WindowClass))
                continue;
            ++rows;
            // A window with pages has a row per page; its own test presses F1 on each
            // page it has.
            if (QLatin1String(row.SubTopic).isEmpty()) {
                EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QV_HELP_DIR "/%1.htm").arg(row.Page)))
                    << "no page " << row.Page;
            }
        }
        // Rows with a sub-topic count too, so a window that has only such rows passes here without
        // its page files being checked.
        EXPECT_GT(rows, 0) << "no row in the help table";
    }
}

// Used as the analysis windows are: a class without a row of its own.
class TUnlistedChart : public qv::test::TGridChart
{
};

TEST_F(ShippedHelpTest, F1OpensThePageOfTheInnermostWindowElseOfItsNearestBaseWithOne)
{
    // Closes the viewer before the key is sent, so the page returned cannot be one left over from
    // the previous press.
    const auto pressF1 = [](QWidget& target) {
        HelpLinks::CloseHelpViewer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::keyClick(&target, Qt::Key_F1);
        return QFileInfo(HelpLinks::HelpViewerSource()).completeBaseName();
    };
    // A dialog, not a taskbar window; a key on one of its controls reaches it.
    TAxisScalingForm dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Takes the first child found, whichever it is. value(0) gives null for an empty list, which
    // the assertion then catches.
    QWidget* control = dialog.findChildren<QWidget*>().value(0);
    ASSERT_TRUE(control);
    EXPECT_EQ(pressF1(*control), "Axis_Scaling");
    // A chart window without a row of its own: the charts' page.
    TUnlistedChart chart;
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_EQ(pressF1(chart), "Charts");
    // A dialog docked inside another window opens its own page, not its host's.
    TAlarmsForm host;
    auto* docked = new TAxisScalingForm;
    // Setting the parent with Qt::Widget turns the dialog from a window into a child of the host,
    // which then deletes it. An unhandled key would travel on to the host, so the page proves that
    // the dialog answered first.
    docked->setParent(&host, Qt::Widget);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_EQ(pressF1(*docked), "Axis_Scaling");
    EXPECT_EQ(pressF1(host), "Alarms") << "the host's own page";
    EXPECT_TRUE(FMessages.Messages.isEmpty()) << FMessages.Messages.join('\n').toStdString();
}

} // namespace
