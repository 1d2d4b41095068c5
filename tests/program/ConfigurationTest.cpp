// The configuration window in the running program, opened from the bar: its links
// after a change of theme and the data folders it manages; and the package the
// program-update window offers.
#include "ProgramHarness.h"

#include "Container.h"
#include "DataManager.h"
#include "FoldersFrame.h"
#include "QuorvaneFileCheck.h"
#include "QuorvaneThemes.h"
#include "QuorvaneUpdates.h"
#include "Welcome.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

namespace qv::test {
namespace {

class ConfigurationTest : public ProgramHarness
{
protected:
    // The configuration window as the bar's menu opens it, on the page.
    static TWelcomeForm* OpenOn(TPriceBarForm& bar, const char* page)
    {
        bar.ShowConfigurationGroup(TConfigurationGroup::cgDefault);
        TWelcomeForm* form = bar.ShowConfiguration(false, false, TConfigurationGroup::cgDefault);
        EXPECT_TRUE(form && QTest::qWaitForWindowExposed(form)) << "the configuration window did not open";
        if (form)
            ShowPage(*form, page);
        return form;
    }
    static void ShowPage(TWelcomeForm& form, const char* page)
    {
        auto* tabs = Find<QTabWidget>(form, QStringLiteral("Tabs"));
        ASSERT_TRUE(tabs);
        tabs->setCurrentWidget(Find<QWidget>(form, QString::fromLatin1(page)));
    }
};

// The user switches to a dark theme on the Appearance page; the links of the About and
// Mobile/Email Alerts pages, made before, read on the dark window.
TEST_F(ConfigurationTest, LinksReadAfterTheUserSwitchesToADarkTheme)
{
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        TWelcomeForm* form = OpenOn(bar, "tsColours");
        ASSERT_TRUE(form);
        ASSERT_TRUE(Choose(Find<QComboBox>(*form, QStringLiteral("cmbxTheme")), QStringLiteral("Modern Dark")));
        ASSERT_TRUE(Click(Find<QPushButton>(*form, QStringLiteral("btnApplyColours"))));
        ASSERT_TRUE(TQuorvaneThemes::IsDarkMode());
        for (const auto& [page, link] : {std::pair{"tsAbout", "LblWeb"}, std::pair{"tsAbout", "LblEULA"},
                                         std::pair{"tsAlerts", "lblQuorvaneMobileHelpURL"}}) {
            ShowPage(*form, page);
            SaveScreenshot(form->grab().toImage(),
                           QStringLiteral("program-configuration-%1-%2").arg(QLatin1String(page), ThemeFileName()));
            auto* label = Find<QLabel>(*form, QLatin1String(link));
            ASSERT_TRUE(label);
            EXPECT_GE(StrongestContrast(label->grab().toImage(), label->palette().color(QPalette::Window)), 3.0)
                << link;
        }
    });
    EXPECT_EQ(Setting(QStringLiteral("ThemeName")), QStringLiteral("Modern Dark"));
}

// The demonstration moves the data folders with a test option: Manage Data shows the
// folders the program uses, Check Files checks the one in use, and the settings keep
// the folders as stored.
TEST_F(ConfigurationTest, ManageDataShowsTheFoldersInUseWhenATestOptionMovesThem)
{
    QTemporaryDir moved;
    ASSERT_TRUE(moved.isValid());
    TProgramStart start;
    start.Options[QStringLiteral("SharedDataFolder")] = moved.path();
    QString stored;
    Run(start, [&](TPriceBarForm& bar) {
        stored = TContainer::Global().Resolve<ISettings>()->GetAsString(QStringLiteral("TimeseriesFolder"));
        TWelcomeForm* form = OpenOn(bar, "tsFolders");
        ASSERT_TRUE(form);
        // The page counts its folders on the pool; the program ends once they are in.
        auto* frame = Find<TFrameFolders>(*form, QStringLiteral("FrameFolders"));
        ASSERT_TRUE(frame);
        EXPECT_TRUE(WaitForTask(frame->AnalyseTask()));
        for (const char* kind : {"Live", "Archive", "Yestbid", "Timeseries", "MTPASA", "GasBids"}) {
            auto* editor = Find<QLineEdit>(*form, QStringLiteral("Tbx%1Folder").arg(QLatin1String(kind)));
            ASSERT_TRUE(editor);
            EXPECT_EQ(editor->text(), moved.filePath(QLatin1String(kind)));
        }
        // The folders shown are there: saving asks nothing.
        QString said;
        EXPECT_FALSE(AnswerModal([&] { Click(Find<QPushButton>(*form, QStringLiteral("BtnSave"))); },
                                 [&](QWidget& modal) {
                                     if (auto* box = qobject_cast<QMessageBox*>(&modal))
                                         said = box->text();
                                     ForceClose(modal);
                                 }, 3000))
            << said.toStdString();
        ASSERT_TRUE(Click(Find<QPushButton>(*form, QStringLiteral("BtnCheckQV2Files"))));
        TQuorvaneFileCheckForm* check = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<TQuorvaneFileCheckForm*>(w); found && found->isVisible())
                check = found;
        ASSERT_TRUE(check) << "Check Files opened no check";
        EXPECT_EQ(check->windowTitle(), QStringLiteral("Timeseries files: ") + moved.filePath("Timeseries/"));
        check->close();
    });
    EXPECT_FALSE(stored.startsWith(moved.path())) << stored.toStdString();
    EXPECT_EQ(Setting(QStringLiteral("TimeseriesFolder")), stored) << "saving the page kept the stored folder";
}

// The peers' updates file names the package for Linux: the update window offers it.
TEST_F(ConfigurationTest, TheUpdateWindowOffersThePackageTheUpdatesFileNamesForLinux)
{
    QString offered;
    Run(TProgramStart{}, [&](TPriceBarForm& bar) {
        const ISettingsPtr settings = TContainer::Global().Resolve<ISettings>();
        EXPECT_TRUE(WaitUntil(
            [&] { return !settings->GetAsString(QLatin1String(TDataManager::cLinuxPackage)).isEmpty(); }, 20000))
            << "the updates file was not taken up";
        TQuorvaneUpdatesForm form(&bar);
        form.Prepare(settings, QStringLiteral("5.2||Faster charts."));
        offered = form.SetupFile();
        Grab(form, QStringLiteral("program-update"));
    });
    EXPECT_EQ(offered, QLatin1String(TMarketDayServer::kLinuxPackage));
    EXPECT_EQ(Setting(QLatin1String(TDataManager::cLinuxPackage)), QLatin1String(TMarketDayServer::kLinuxPackage));
}

} // namespace
} // namespace qv::test
