#include "HelpLinks.h"

#include "TaskbarForm.h"
#include "WindowTestKit.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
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
        for (const char* page : {"Alarms", "Price_Setters", "Introduction", "Gas_Bids"}) {
            QFile file(FDir.filePath(QString(page) + ".htm"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("<html><body><h1>" + QByteArray(page) + "</h1></body></html>");
        }
        HelpLinks::SetHelpFolder(FDir.path());
    }
    void TearDown() override
    {
        HelpLinks::CloseHelpViewer();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        HelpLinks::SetHelpFolder({});
    }
    QString Shown() const { return QFileInfo(HelpLinks::HelpViewerSource()).completeBaseName(); }

    QTemporaryDir FDir;
    qv::test::TMessageCapture FMessages;
};

TEST_F(HelpLinksTest, EveryRowIsReachableInAnyLetterCase)
{
    ASSERT_EQ(HelpLinks::HelpLinkCount(), 59);
    EXPECT_STREQ(HelpLinks::HelpLinkAt(0).Page, "PriceBar");
    EXPECT_STREQ(HelpLinks::HelpLinkAt(58).Page, "Browser");
    for (int i = 0; i < HelpLinks::HelpLinkCount(); ++i) {
        const HelpLinks::THelpLink& row = HelpLinks::HelpLinkAt(i);
        const QString cls = row.WindowClass, sub = row.SubTopic;
        EXPECT_EQ(HelpLinks::FindHelpPage(cls, sub), row.Page) << i;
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
    for (const Case& c : {Case{"TWelcomeForm", "", "Help topic for TWelcomeForm  not found"},
                          Case{"TPriceSettersForm", "Monthly", "Help topic for TPriceSettersForm Monthly not found"},
                          Case{"TNoSuchForm", "", "Help topic for TNoSuchForm  not found"}}) {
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

TEST_F(HelpLinksTest, AMissingPageFileIsNamedInTheViewer)
{
    HelpLinks::ShowHelpPage("Dam_Levels");
    auto* viewer = qobject_cast<QTextEdit*>(HelpLinks::HelpViewer());
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->toPlainText().contains("\"Dam_Levels\""));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F1);
    EXPECT_EQ(Shown(), "Alarms");

    HelpLinks::CloseHelpViewer();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QEvent whatsThis(QEvent::EnterWhatsThisMode);
    QCoreApplication::sendEvent(&form, &whatsThis);
    EXPECT_EQ(Shown(), "Alarms");
    EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
}

} // namespace
