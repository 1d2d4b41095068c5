// The configuration window driven offscreen over a settings service in a private
// folder and a main window that records what it was asked.
#include "Welcome.h"

#include "Container.h"
#include "DashboardUtils.h"
#include "DiagnosticsFrame.h"
#include "Format.h"
#include "HelpLinks.h"
#include "Octopus.h"
#include "QuorvaneConstants.h"
#include "QuorvaneForm.h"
#include "QuorvaneThemes.h"
#include "ShellTestSupport.h"
#include "WelcomeTestSupport.h"
#include "WindowTestKit.h"
#include "ZuEditForm.h"
#include "ZuCompression.h"
#include "ZuUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

// A window of ours that counts its theme changes.
class TThemeProbe : public TQuorvaneForm
{
public:
    // Counting calls, rather than setting a flag, lets a test tell one rethemeing from two and
    // none from one.
    void ThemeChanged() override { ++Count; }
    int Count = 0;
};

// The fixture behind the window tests: a settings service, a recording main window and a window
// made on demand. FForm is a QPointer because the window can free itself when closed; it then
// reads as null instead of dangling, and the next Open() builds a new window.
class WelcomeFormTest : public ThemeTest
{
protected:
    // The running test's name is passed on as the name of its settings, so two tests of this
    // fixture do not ask for settings under the same name.
    void SetUp() override
    {
        ThemeTest::SetUp();
        FSettings = MakeShellSettings(QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }
    // The window goes first, since it was given a plain pointer to FPriceBar and shares FSettings.
    // Deleting is harmless when the test has already closed the window, because FForm is then
    // null. RunMode is global and some tests set it to Running, so it is put back for the next
    // one.
    void TearDown() override
    {
        delete FForm.data();
        RunMode = TRunMode::StartUp;
        ThemeTest::TearDown();
    }

    // Builds the window without showing it, for tests that look at what the constructor alone
    // does. FForm is overwritten without a look at its old value, so a test that already has a
    // window must delete it first, or nothing will free the old one.
    TWelcomeForm& Make()
    {
        FForm = new TWelcomeForm(nullptr, &FPriceBar, FSettings);
        return *FForm;
    }
    // Reuses a window that Make() has built and builds one otherwise. Settings that the
    // constructor reads must therefore be in place before the first Make() or Open(). The wait
    // matters because the clicks, key presses and visibility checks that follow need a window that
    // is really on screen.
    TWelcomeForm& Open(TConfigurationGroup group = TConfigurationGroup::cgDefault)
    {
        TWelcomeForm& form = FForm ? *FForm : Make();
        form.Execute(true, group);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&form));
        return form;
    }
    // Gives the caption of the front page. A missing tab control yields an empty string, so the
    // caller's comparison fails instead of crashing.
    QString CurrentPage() const
    {
        auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
        return tabs ? tabs->tabText(tabs->currentIndex()) : QString();
    }
    QString Folder() const { return TDashboardUtils::DashboardFolder(*FSettings); }
    // What is on disk, read by a new service.
    std::shared_ptr<TSettings> Reread() const
    {
        // The new service shares nothing with FSettings but the folder, so a value that was set in
        // memory and not saved does not show up here. Its secrets live in a memory store of its
        // own.
        auto protection = std::make_shared<TUserDataProtection>(
            std::vector<std::shared_ptr<ISecretStore>>{std::make_shared<TMemorySecretStore>()}, "k");
        return std::make_shared<TSettings>(
            TSettings::TOptions{Folder(), Folder() + "/bin", Folder() + "/share", protection});
    }
    // Writes the file and then registers it with the settings' dashboards. A window that is
    // already open does not notice; its list changes when it is next refilled. A failed ASSERT
    // leaves only this helper, and the dashboard is then not registered.
    void WriteDashboard(const QString& name, const QByteArray& content = "<layout/>")
    {
        QFile f(Folder() + "/" + name + ".qvd");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        FSettings->GetDashboards().Add(f.fileName());
    }

    std::shared_ptr<TSettings> FSettings;
    // Handed to the window by address, so it has to outlive the window. TearDown() sees to that by
    // deleting the window before the members go.
    TFakePriceBar FPriceBar;
    QPointer<TWelcomeForm> FForm;
};

} // namespace

TEST_F(WelcomeFormTest, EachGroupOpensItsPageAndAVisibleWindowOnlySwitchesPages)
{
    const struct
    {
        TConfigurationGroup Group;
        const char* Page;
    } cases[] = {{TConfigurationGroup::cgPriceBins, "Price Bins"},
                 {TConfigurationGroup::cgDashboards, "Dashboards"},
                 {TConfigurationGroup::cgDefault, "Overview"}};
    // Each group gets a window of its own, so the page found is the one Execute() chose and not
    // one left over from the previous group.
    for (const auto& c : cases) {
        Make();
        Open(c.Group);
        EXPECT_EQ(CurrentPage(), c.Page);
        // Deleting sets FForm to null, which makes the next Make() or Open() start from a fresh
        // window.
        delete FForm.data();
    }

    // A visible window keeps what the user typed: asking for a group loads nothing.
    Open(TConfigurationGroup::cgPriceBins);
    // 77 is typed but not saved. If GotoGroup() loaded the page again, the edit would go back to
    // its stored value and the check below would see that.
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "Edit3"), "77"));
    FForm->GotoGroup(TConfigurationGroup::cgDashboards);
    EXPECT_EQ(CurrentPage(), "Dashboards");
    FForm->GotoGroup(TConfigurationGroup::cgPriceBins);
    EXPECT_EQ(Find<QLineEdit>(*FForm, "Edit3")->text(), "77");
    EXPECT_TRUE(FForm->isVisible());
}

TEST_F(WelcomeFormTest, TheTestsPageHoldsTheDiagnosticsWhoseSupportButtonsFollowTheKeysEachTimeItShows)
{
    Open(TConfigurationGroup::cgDefault);
    auto* frame = Find<TframeTests>(*FForm, "frameTests");
    ASSERT_TRUE(frame);
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    auto* tests = Find<QWidget>(*FForm, "tsTests");
    ASSERT_TRUE(tabs && tests);
    EXPECT_EQ(tabs->tabText(tabs->indexOf(tests)), "Tests");
    EXPECT_TRUE(frame->isAncestorOf(frame->btnTest) && tests->isAncestorOf(frame));
    Qt::KeyboardModifiers keys = Qt::NoModifier;
    // The frame asks this function for the keys, so the test can change them between page switches
    // without any real key being held down.
    frame->Modifiers = [&keys] { return keys; };
    // Going from true to false and back shows that the buttons are hidden again as well as shown.
    // Ctrl with Shift reveals them; Ctrl alone does not.
    for (const bool support : {true, false, true}) {
        keys = support ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        // Leaving for the first page makes the Tests page come up anew. Selecting a page that is
        // already in front would not show it again, and the keys would not be looked at.
        tabs->setCurrentIndex(0);
        tabs->setCurrentWidget(tests);
        EXPECT_EQ(frame->btnOpenLog->isVisible(), support);
        EXPECT_EQ(frame->btnBrowseExe->isVisible(), support);
        EXPECT_TRUE(frame->btnTest->isVisible());
        // Only the page's coming up looks at the keys.
        keys = support ? Qt::NoModifier : Qt::ControlModifier | Qt::ShiftModifier;
        // Events run for 20 ms with the opposite keys set, which gives anything that watched the
        // keys time to act. The buttons must stay as the page's showing left them.
        QTest::qWait(20);
        EXPECT_EQ(frame->btnOpenLog->isVisible(), support);
    }
}

TEST_F(WelcomeFormTest, TheWindowSavingChoiceFollowsSaveWindowsAndAnEmptyOneIsStoredAuto)
{
    // An empty value and "Auto" select automatic saving; any other text, such as "Other", counts
    // as manual. Opening replaces just the empty value, by "Auto", and leaves "Other" as it is
    // stored.
    const struct
    {
        const char* Stored;
        bool Manual;
        const char* AfterOpening;
    } cases[] = {{"", false, "Auto"}, {"Auto", false, "Auto"}, {"Manual", true, "Manual"}, {"Other", true, "Other"}};
    for (const auto& c : cases) {
        FSettings->SetAsString("SaveWindows", c.Stored);
        // Emptied so that the comparison below covers exactly the one report that making the
        // window sends to the main window.
        FPriceBar.ManualSaves.clear();
        Make();
        EXPECT_EQ(Find<QRadioButton>(*FForm, "rbtnWindowsAutoSave")->isChecked(), !c.Manual) << c.Stored;
        EXPECT_EQ(Find<QRadioButton>(*FForm, "rbtnWindowsManualSave")->isChecked(), c.Manual) << c.Stored;
        EXPECT_EQ(FPriceBar.ManualSaves, std::vector<bool>{c.Manual}) << c.Stored;
        Open();
        EXPECT_EQ(FSettings->GetAsString("SaveWindows"), c.AfterOpening) << c.Stored;
        delete FForm.data();
    }

    // The radio buttons switch the main window at once; Save Settings stores the choice.
    Open(TConfigurationGroup::cgDashboards);
    // Opening reported the stored choice, which is still "Other" from the last case and so manual.
    // With that entry removed, the single false expected below comes from the click, and saving
    // must not add a second one.
    FPriceBar.ManualSaves.clear();
    ASSERT_TRUE(Click(Find<QRadioButton>(*FForm, "rbtnWindowsAutoSave")));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnSaveDashboardSettings")));
    EXPECT_EQ(FPriceBar.ManualSaves, std::vector<bool>{false});
    EXPECT_EQ(Reread()->GetAsString("SaveWindows"), "Auto");
}

TEST_F(WelcomeFormTest, CreatingTheWindowRestartsTheRunModesAndOpeningLeavesThemAsTheyAre)
{
    RunMode = TRunMode::Running;
    Make();
    EXPECT_EQ(RunMode.load(), TRunMode::StartUp);
    // Make() has just reset the mode, so it is set again. Open() then reuses the same window,
    // which separates the effect of showing it from the effect of creating it.
    RunMode = TRunMode::Running;
    Open();
    EXPECT_EQ(RunMode.load(), TRunMode::Running);
}

TEST_F(WelcomeFormTest, PriceBinsThatAreNoNumbersStoreTheirFallbacks)
{
    // The two sets of edits count differently. Electricity edits start at 0, so Edit0 is bin 1,
    // Edit5 is bin 6 and Edit11 is bin 12. Gas edits start at 1, so TxtGas16 is bin 16.
    Open(TConfigurationGroup::cgPriceBins);
    EXPECT_EQ(Find<QLineEdit>(*FForm, "Edit0")->text(), "-500");
    // The edits show numbers in the user's own format, so the expected text is formatted the same
    // way; with a decimal comma it would be 3,5.
    EXPECT_EQ(Find<QLineEdit>(*FForm, "TxtGas5")->text(), FloatToStr(3.5, TFormatSettings::User()));

    // The fallback is not the value shown before: Edit0 held -500, yet text that is no number
    // stores -1000. An empty last electricity bin becomes 99999, an empty last gas bin 1000 and a
    // bad first gas bin 0.
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "Edit0"), "abc"));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "Edit11"), ""));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "Edit5"), "60"));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "BtnElectricityPriceBinsSave")));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "TxtGas16"), ""));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "TxtGas1"), "x"));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "TxtGas2"), FloatToStr(1.25, TFormatSettings::User())));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "BtnGasPriceBinsSave")));

    // The values are read back through a new service, which shows that both buttons wrote to disk
    // and did not just change the settings in memory.
    auto reread = Reread();
    EXPECT_EQ(reread->GetElectricityPriceBin(1), -1000);
    EXPECT_EQ(reread->GetElectricityPriceBin(12), 99999);
    EXPECT_EQ(reread->GetElectricityPriceBin(6), 60);
    EXPECT_EQ(reread->GetElectricityPriceBin(2), 0);
    EXPECT_EQ(reread->GetGasPriceBin(16), 1000);
    EXPECT_EQ(reread->GetGasPriceBin(1), 0);
    EXPECT_EQ(reread->GetGasPriceBin(2), 1.25);
    // Five characters are just enough for the longest fallbacks, 99999 and -1000.
    for (QLineEdit* edit : FForm->findChildren<QLineEdit*>(QRegularExpression("^(Edit|TxtGas)\\d+$")))
        EXPECT_EQ(edit->maxLength(), 5) << edit->objectName().toStdString();
}

TEST_F(WelcomeFormTest, PalettesFillTheBarsAndLinesThirtyStepsDarkerWithoutSaving)
{
    // Known darkenings on the 0-240 lightness scale (colours 0x00BBGGRR).
    const std::pair<int, int> darker[] = {
        {0x0000FF, 0x0000BF}, {0xFFFFFF, 0xDFDFDF}, {0x000000, 0x000000}, {0x808080, 0x5F5F5F}, {0x111111, 0x000000},
    };
    for (const auto& [bar, line] : darker)
        EXPECT_EQ(DarkenedLineColour(bar), line) << std::hex << bar;

    Open();
    Find<QTabWidget>(*FForm, "Tabs")->setCurrentWidget(Find<QWidget>(*FForm, "tsColours"));
    // 255 is 0x0000FF, which is pure red because red sits in the lowest byte. Nothing is stored
    // for this bar yet.
    EXPECT_EQ(Find<TColourBox>(*FForm, "ColBar1")->Selected(), 255); // the default
    const std::pair<const char*, TColourPalette> buttons[] = {{"btnLoad2008", TColourPalette::cpClassic},
                                                              {"btnLoad2009", TColourPalette::cpAlternate},
                                                              {"btnLoad2022", TColourPalette::cpModern}};
    for (const auto& [button, palette] : buttons) {
        ASSERT_TRUE(Click(Find<QPushButton>(*FForm, button)));
        for (int row = 1; row <= 16; ++row) {
            // The boxes are numbered from 1 and the palette from 0, so row 16 takes colour 15.
            const int bar = PaletteColours(palette)[static_cast<std::size_t>(row - 1)];
            EXPECT_EQ(Find<TColourBox>(*FForm, QString("ColBar%1").arg(row))->Selected(), bar) << button << row;
            EXPECT_EQ(Find<TColourBox>(*FForm, QString("ColLine%1").arg(row))->Selected(), DarkenedLineColour(bar))
                << button << row;
        }
    }
    EXPECT_EQ(PaletteColours(TColourPalette::cpClassic)[11], 0xD2FAFA);
    EXPECT_EQ(PaletteColours(TColourPalette::cpModern)[0], 0xAE55C6);
    // Three palettes have been loaded by now and the setting is still empty: the palette buttons
    // fill the boxes and leave storing to Save Appearance.
    EXPECT_EQ(FSettings->GetAsString("Bar1"), "");

    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnApplyColours")));
    // The boxes hold the palette loaded last, the modern one, so its first colour is stored. The
    // loop above has already tied each line colour to the darkened bar colour.
    EXPECT_EQ(FSettings->GetAsInteger("Bar1"), 0xAE55C6);
    EXPECT_EQ(FSettings->GetAsInteger("Line16"), DarkenedLineColour(0xDDDDDD));
}

TEST_F(WelcomeFormTest, SaveAppearanceRethemesEveryOpenWindowOnceAndOnlyWhenTheThemeChanged)
{
    // The probe is not shown and has no link to the form under test. Being alive while the theme
    // changes is enough for it to be told.
    TThemeProbe probe;
    Open();
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    tabs->setCurrentWidget(Find<QWidget>(*FForm, "tsColours"));
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "TxtTableTextSize"), "12"));
    // An empty text size is stored as 10, whereas the table size is stored as typed.
    ASSERT_TRUE(Type(Find<QLineEdit>(*FForm, "TxtAxesTextSize"), ""));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnApplyColours")));
    // Saving sizes and colours with the theme unchanged must not retheme anything, although the
    // other values on the page are stored.
    EXPECT_EQ(probe.Count, 0);
    EXPECT_EQ(FSettings->GetAsInteger("Text.Font.Size"), 12);
    EXPECT_EQ(FSettings->GetAsInteger("Axes.Font.Size"), 10);
    EXPECT_EQ(FSettings->GetAsInteger("Bar1"), 255);

    // Choosing a theme in the list is not enough to apply it; the click on the save button below
    // does that, and the probe hears of it once.
    ASSERT_TRUE(Choose(Find<QComboBox>(*FForm, "cmbxTheme"), "Modern Dark"));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnApplyColours")));
    EXPECT_EQ(probe.Count, 1);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    auto reread = Reread();
    EXPECT_EQ(reread->GetAsString("ThemeName"), "Modern Dark");
    // The data-source logos are for light backgrounds.
    EXPECT_FALSE(Find<QLabel>(*FForm, "ImgAEMOLogo")->isVisibleTo(FForm));
    EXPECT_FALSE(Find<QLabel>(*FForm, "ImgBOMLogo")->isVisibleTo(FForm));

    // The same theme is saved again, so the count has to stay at 1.
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnApplyColours")));
    EXPECT_EQ(probe.Count, 1);

    // Following the desktop (which states no preference here) takes its light theme
    // once and locks the list.
    ASSERT_TRUE(Click(Find<QCheckBox>(*FForm, "chkFollowWindowsTheme")));
    // The desktop's theme takes effect at this save. The change from Modern Dark to Modern Light
    // is the probe's second, and the list must then show the theme that was applied, not the one
    // picked earlier.
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnApplyColours")));
    EXPECT_EQ(probe.Count, 2);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Light");
    EXPECT_EQ(Find<QComboBox>(*FForm, "cmbxTheme")->currentText(), "Modern Light");
    EXPECT_FALSE(Find<QComboBox>(*FForm, "cmbxTheme")->isEnabled());
    EXPECT_TRUE(Reread()->GetAsBoolean("FollowWindowsTheme"));
}

TEST_F(WelcomeFormTest, ClosingIsRefusedWhileBusyAndStoresThePositionWhenSavingIsAutomatic)
{
    Open();
    // While the window is busy, close() is refused and returns false. Clearing the flag is all it
    // takes for the next close() to go through.
    FForm->SetBusy(true);
    EXPECT_FALSE(FForm->close());
    EXPECT_TRUE(FForm->isVisible());
    FForm->SetBusy(false);
    EXPECT_TRUE(FForm->close());
    QTest::qWait(0);
    // A deletion put off with deleteLater() can stay queued when events are processed outside a
    // running event loop. Sending the deferred deletions by hand carries it out now, so the null
    // check below is reliable.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull()) << "the window frees itself";
    // Splitting an empty string gives one part, so five parts prove that a position was written.
    EXPECT_EQ(FSettings->GetAsString("Form.Welcome").split(',').size(), 5);

    FSettings->SetAsString("SaveWindows", "Manual");
    // The first half of the test stored a position. Without removing it, the check at the end
    // could not tell an old position from a new one. The closed window has freed itself, so Open()
    // makes a new one, which finds "Manual" in the settings.
    FSettings->Delete("Form.Welcome");
    Open();
    EXPECT_TRUE(FForm->close());
    EXPECT_EQ(FSettings->GetAsString("Form.Welcome"), "");
}

TEST_F(WelcomeFormTest, CaptionArchitectureAndLinks)
{
    Make();
    EXPECT_TRUE(FForm->windowTitle().startsWith(QString::fromUtf8("Quorvane\u00AE version "))) << FForm->windowTitle().toStdString();
    EXPECT_TRUE(Find<QLabel>(*FForm, "LblArchitecture")->text().contains(" running on "));

    FSettings->SetAsString("User.Name", "Ada");
    // The user name was set after this window was built, so a new window is made to pick it up in
    // its labels.
    delete FForm.data();
    Make();
    EXPECT_EQ(Find<QLabel>(*FForm, "LblUserName")->text(), "Ada");
    EXPECT_EQ(Find<QLabel>(*FForm, "LblAlertsName")->text(), "Quorvane alerts for Ada");

    // Each part is cut from the link's markup, so a file name such as QuorvaneEULA.pdf and its
    // caption must sit in the same link. The start of the address is not fixed here beyond the
    // check for https.
    const std::pair<const char*, const char*> links[] = {
        {"lblQuorvaneMobileHelpURL", "/QuorvaneMobileGuide.pdf\">Quorvane Mobile Guide<"},
        {"lblSupportPortalURL", "/QuorvaneSupportPortalGuide.pdf\">Quorvane Support Guide<"},
        {"LblDownload", "\">Download Latest Version<"},
        {"LblPrivacyPolicy", "/QuorvanePrivacyPolicy.pdf\">Privacy Policy<"},
        {"LblEULA", "/QuorvaneEULA.pdf\">End User Licence Agreement<"},
        {"LblBoM", "/other/disclaimer.shtml\">"},
    };
    for (const auto& [name, part] : links) {
        const QString text = Find<QLabel>(*FForm, name)->text();
        EXPECT_TRUE(text.contains(part)) << name << ": " << text.toStdString();
        EXPECT_TRUE(text.contains("href=\"https://")) << name << ": " << text.toStdString();
    }
}

// Links are parsed in the theme of the moment: after a live switch to a dark theme
// they must not stay the light theme's blue on the dark window.
TEST_F(WelcomeFormTest, LinksReadAfterALiveSwitchOfTheme)
{
    Open();
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    ASSERT_TRUE(tabs);
    // Pages and the link labels on them. Each page is brought to the front before its labels are
    // grabbed, so they are drawn as the user would see them.
    const std::pair<const char*, std::vector<const char*>> pages[] = {
        {"tsAbout", {"LblWeb", "LblDownload", "LblBoM", "LblPrivacyPolicy", "LblEULA"}},
        {"tsAlerts", {"lblQuorvaneMobileHelpURL"}},
        {"tsOverview", {"lblSupportPortalURL"}},
    };
    // The same window stays open through all four themes, so the labels have to follow two dark
    // themes and then the way back to light ones.
    for (const char* theme : {"Modern Dark", "Very Dark", "Modern Light", "Classic"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        for (const auto& [page, labels] : pages) {
            tabs->setCurrentWidget(Find(*FForm, page));
            // Page and theme both go into the picture's name, so the pictures of one page in
            // different themes do not replace each other.
            SaveScreenshot(FForm->grab().toImage(), QStringLiteral("welcome-live-%1-%2").arg(page, ThemeFileName()));
            for (const char* name : labels) {
                auto* label = Find<QLabel>(*FForm, name);
                ASSERT_TRUE(label);
                // The contrast is measured on the painted label, because a link's colour is fixed
                // in the label's text when that is parsed and reading the palette would not reveal
                // an outdated one. 3.0 is the lowest contrast accepted.
                EXPECT_GE(StrongestContrast(label->grab().toImage(), label->palette().color(QPalette::Window)), 3.0)
                    << name;
            }
        }
    }
}

// F1 on each page of the window opens that page's help, which ships.
TEST_F(WelcomeFormTest, F1OnEachPageOpensThePagesHelp)
{
    // Points to the help in the source tree, found from the test fixtures. The folder is a setting
    // of the whole process, which is why the test puts it back at the end.
    HelpLinks::SetHelpFolder(QDir(FixturesDir()).filePath("../../src/shell/help"));
    // Catches messages for the whole round, so that trouble in opening a page shows up in the
    // check after the loop instead of stopping the test in a message box.
    TMessageCapture messages;
    Open();
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    ASSERT_TRUE(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        // A page whose tab never shows has no help of its own.
        if (!tabs->isTabVisible(i))
            continue;
        tabs->setCurrentIndex(i);
        // Help is looked up by the window's class name and the tab's caption, so renaming a tab
        // without its help entry fails here.
        const QString page = HelpLinks::FindHelpPage("TWelcomeForm", tabs->tabText(i));
        ASSERT_FALSE(page.isEmpty());
        QTest::keyClick(tabs->currentWidget(), Qt::Key_F1);
        EXPECT_EQ(QFileInfo(HelpLinks::HelpViewerSource()).fileName(), page + ".htm");
        EXPECT_TRUE(QFileInfo::exists(HelpLinks::HelpViewerSource())) << page.toStdString();
    }
    EXPECT_TRUE(messages.Messages.isEmpty()) << messages.Messages.join('\n').toStdString();
    HelpLinks::CloseHelpViewer();
    // Carries out deletions that are still queued, so that a viewer closed with a deferred delete
    // does not live on into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    HelpLinks::SetHelpFolder({});
}

TEST_F(WelcomeFormTest, TheAlertListsAreFilledAndTheAlertGroupIsDisabled)
{
    Open();
    auto* types = Find<QComboBox>(*FForm, "CbxAlertType");
    // Stops the test if the count is wrong, since the last entry is read by its index below.
    ASSERT_EQ(types->count(), 36);
    EXPECT_EQ(types->itemText(0), "High Spot Price");
    EXPECT_EQ(types->itemText(35), "Low LowerReg FCAS Price");
    EXPECT_EQ(Find<QComboBox>(*FForm, "CbxAlertRegion")->count(), 6);
    auto* from = Find<QComboBox>(*FForm, "CbxAlertFrom");
    auto* to = Find<QComboBox>(*FForm, "CbxAlertTo");
    EXPECT_EQ(from->itemText(0), "0:00");
    EXPECT_EQ(from->currentIndex(), 0);
    // The two lists together start out covering the whole day, from 0:00 to 24:00. In this list an
    // index is not the hour: entry 23 reads 24:00.
    EXPECT_EQ(to->itemText(23), "24:00");
    EXPECT_EQ(to->currentIndex(), 23);
    // isEnabled() is also false when a parent is disabled, so these checks hold for controls that
    // are switched off through their group.
    EXPECT_FALSE(types->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(*FForm, "ChkEmailEnabled")->isEnabled());
}

TEST_F(WelcomeFormTest, TheDashboardListLeavesTheFloatingDashboardOutAndButtonsFollowTheConnection)
{
    // Registered first, so if it were let into the list the count would be 3 and Alpha would not
    // be the first entry.
    WriteDashboard("[FLOATING]");
    WriteDashboard("Alpha");
    WriteDashboard("Beta");
    const struct
    {
        bool Connected;
        bool Display, Import, New;
    } cases[] = {{true, true, true, true}, {false, false, false, false}};
    for (const auto& c : cases) {
        // Set before the window is made, so its buttons start out in the right state. Renaming and
        // exporting stay possible without a connection; displaying, importing and creating do not.
        FPriceBar.IsConnected = c.Connected;
        Open(TConfigurationGroup::cgDashboards);
        auto* list = Find<QListWidget>(*FForm, "lbDashboards");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(0)->text(), "Alpha");
        EXPECT_EQ(list->currentRow(), 0);
        EXPECT_TRUE(Find<QPushButton>(*FForm, "btnRenameDashboard")->isEnabled());
        EXPECT_TRUE(Find<QPushButton>(*FForm, "btnExportAllDashboards")->isEnabled());
        EXPECT_EQ(Find<QPushButton>(*FForm, "btnDisplayDashboard")->isEnabled(), c.Display);
        EXPECT_EQ(Find<QPushButton>(*FForm, "btnImportDashboards")->isEnabled(), c.Import);
        EXPECT_EQ(Find<QPushButton>(*FForm, "btnNewDashboard")->isEnabled(), c.New);
        delete FForm.data();
    }

    FPriceBar.IsConnected = true;
    Open(TConfigurationGroup::cgDashboards);
    // Beta is not the entry selected on opening, so the name passed to the main window must come
    // from the selection.
    ASSERT_TRUE(Choose(Find<QListWidget>(*FForm, "lbDashboards"), "Beta"));
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnDisplayDashboard")));
    EXPECT_EQ(FPriceBar.Displayed, QStringList{"Beta"});
}

// The Overview page's launch buttons drop their menus (also as context menus); each
// entry asks the main window for its window, a report entry clicks the main window's
// report menu item, and the PASA, forward-price, constraint and bid menus hold the main
// window's own actions.
TEST_F(WelcomeFormTest, TheLaunchMenusAskTheMainWindowForTheirWindows)
{
    // The main window's actions are named before the form is made, so that its menus can take them
    // in. Leaving actPriceSetters out allows the check further down that a missing action gives no
    // entry.
    FPriceBar.ActionNames = {"actLiveGasNetwork", "actPASADelta", "actMTPASADUIDAvailability", "actDetails",
                             "actTimeline",       "actRebidding", "actForwardPricesByDate"};
    Open();
    // Finds an entry by its text at the top level of a menu. A missing menu and a missing entry
    // both give null, so the caller can assert on one value.
    const auto entry = [this](const char* menuName, const QString& text) -> QAction* {
        auto* menu = Find<QMenu>(*FForm, QLatin1String(menuName));
        if (!menu)
            return nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
        return nullptr;
    };
    const struct
    {
        const char* Menu;
        const char* Entry;
        // What the fake main window records: the request and its arguments. The numbers belong to
        // the entries, so STTM - Adelaide must ask for 3 and STTM - Sydney for 2; a swapped pair
        // would fail.
        const char* Asked;
        // False for entries that are in the menu but hidden. They are triggered all the same, so
        // their requests are checked along with the others.
        bool Shown;
    } cases[] = {
        {"pmMap", "Energy", "OpenMap 0", true},
        {"pmMap", "Electricity", "OpenMap 1", true},
        {"pmMap", "Gas", "OpenMap 2", false},
        {"pmMap", "Rooftop PV", "OpenMap 4", true},
        {"pmMap", "FCAS", "OpenMap 5", true},
        {"pmMap", "Weather", "OpenMap 3", true},
        {"pmMap", "NEM Overview", "OpenOverview", true},
        {"pmNetwork", "QLD", "OpenNetwork 0 0 0", true},
        {"pmNetwork", "TAS", "OpenNetwork 4 0 0", true},
        {"pmReports", "Alarms", "Report Alarms", true},
        {"pmReports", "Unit Outages", "Report Unit Outages", true},
        {"pmGas", "VicGas", "OpenGasOverview 0", true},
        {"pmGas", "STTM - Adelaide", "OpenGasOverview 3", true},
        {"pmGas", "STTM - Sydney", "OpenGasOverview 2", true},
        {"pmGas", "GSH - RBP", "OpenGasOverview 4", false},
        {"pmGas", "GSH - SEQ", "OpenGasOverview 8", true},
        {"pmGas", "Network", "OpenGasNetwork ", true},
        {"pmConstraints", "List", "NewConstraintsList ", true},
        {"pmConstraints", "actTimeline", "Action actTimeline", true},
        {"pmPASA", "actMTPASADUIDAvailability", "Action actMTPASADUIDAvailability", true},
        {"pmForwardPrices", "actForwardPricesByDate", "Action actForwardPricesByDate", true},
        {"pmBids", "actRebidding", "Action actRebidding", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Menu << " / " << c.Entry);
        QAction* action = entry(c.Menu, QLatin1String(c.Entry));
        ASSERT_TRUE(action);
        EXPECT_EQ(action->isVisible(), c.Shown);
        action->trigger();
        ASSERT_FALSE(FPriceBar.Launched.isEmpty());
        // Taking the record out leaves the list empty after each entry. A request made twice would
        // stay behind and spoil the exact comparison at the end of the test.
        EXPECT_EQ(FPriceBar.Launched.takeLast(), QLatin1String(c.Asked));
    }
    // Without those actions the menus hold none of them.
    EXPECT_EQ(entry("pmBids", "actPriceSetters"), nullptr);

    const struct
    {
        const char* Button;
        const char* Menu;
    } buttons[] = {{"btnMap", "pmMap"},           {"btnNetwork", "pmNetwork"},
                   {"btnGasNetwork", "pmNetwork"}, {"btnReports", "pmReports"},
                   {"btnLiveGas", "pmGas"},        {"btnPASA", "pmPASA"},
                   {"btnForwardPrices", "pmForwardPrices"}, {"btnConstraints", "pmConstraints"},
                   {"btnBids", "pmBids"}};
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Button);
        auto* button = Find<QPushButton>(*FForm, QLatin1String(b.Button));
        auto* menu = Find<QMenu>(*FForm, QLatin1String(b.Menu));
        ASSERT_TRUE(button && menu);
        EXPECT_TRUE(Usable(button));
        // The drop-down: the button's own menu, except where the button runs an action.
        EXPECT_EQ(button->menu(), QLatin1String(b.Button) == "btnGasNetwork" ? nullptr : menu);
        // The signal is raised directly instead of through a right click, which is enough to test
        // that the button drops its menu. The wait allows for a menu that comes up a little later.
        emit button->customContextMenuRequested(QPoint(2, 2));
        EXPECT_TRUE(WaitUntil([menu] { return menu->isVisible(); }, 2000));
        // btnNetwork and btnGasNetwork use the same menu. If it stayed open after the first, the
        // visibility check for the second would pass without its menu having been opened.
        menu->hide();
    }
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnGasNetwork")));
    EXPECT_EQ(FPriceBar.Launched, QStringList{"Action actLiveGasNetwork"});
}

// The list is made anew when the Dashboards page comes up, on "Refresh", and after
// "New" has had the main window make a dashboard; the first entry is then selected.
TEST_F(WelcomeFormTest, TheDashboardListIsMadeAnewOnItsPageRefreshAndNew)
{
    WriteDashboard("Alpha");
    Open(TConfigurationGroup::cgDefault);
    auto* list = Find<QListWidget>(*FForm, "lbDashboards");
    ASSERT_TRUE(list);
    // Reads the texts from the list widget itself, so it shows what the user sees and not what the
    // settings hold.
    const auto names = [list] {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    };
    EXPECT_EQ(names(), QStringList{"Alpha"});
    WriteDashboard("Beta");
    EXPECT_EQ(names(), QStringList{"Alpha"}) << "nothing reads the list while its page is away";
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    // Bringing the page to the front is what refills the list; the file and its registration alone
    // did not.
    tabs->setCurrentWidget(Find<QWidget>(*FForm, "tsDashboards"));
    EXPECT_EQ(names(), QStringList({"Alpha", "Beta"}));

    // Moves the selection off the first row, so that row 0 after the refresh means it was set
    // again.
    list->setCurrentRow(1);
    WriteDashboard("Gamma");
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnRefreshDashboards")));
    EXPECT_EQ(names(), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list->currentRow(), 0);

    // Acts as the main window creating a dashboard during the call. The list can hold Delta only
    // if the form refills it after that call has returned.
    FPriceBar.NewDashboard = [this] { WriteDashboard("Delta"); };
    list->setCurrentRow(2);
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnNewDashboard")));
    EXPECT_EQ(FPriceBar.NewDashboards, 1);
    // Delta comes after Gamma, so the list keeps the order in which the dashboards were added and
    // does not sort by name.
    EXPECT_EQ(names(), QStringList({"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(list->currentRow(), 0);
}

// "Default" empties both font sizes at once (each window keeps its own) and shows 10;
// the follow-the-desktop box locks the theme list while it is ticked, storing nothing.
TEST_F(WelcomeFormTest, DefaultEmptiesTheFontSizesAndFollowingTheDesktopLocksTheThemeList)
{
    FSettings->SetAsInteger("Text.Font.Size", 14);
    FSettings->SetAsInteger("Axes.Font.Size", 12);
    Open();
    Find<QTabWidget>(*FForm, "Tabs")->setCurrentWidget(Find<QWidget>(*FForm, "tsColours"));
    auto* table = Find<QLineEdit>(*FForm, "TxtTableTextSize");
    auto* axes = Find<QLineEdit>(*FForm, "TxtAxesTextSize");
    EXPECT_EQ(table->text(), "14");
    EXPECT_EQ(axes->text(), "12");
    ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "BtnResetFontToDefault")));
    EXPECT_EQ(FSettings->GetAsString("Text.Font.Size"), "");
    EXPECT_EQ(FSettings->GetAsString("Axes.Font.Size"), "");
    // An empty size makes each reader fall back on its own default; 10 is the one passed here, and
    // also what the two edits show.
    EXPECT_EQ(FSettings->GetIntegerDefault("Text.Font.Size", 10), 10);
    EXPECT_EQ(table->text(), "10");
    EXPECT_EQ(axes->text(), "10");

    auto* follow = Find<QCheckBox>(*FForm, "chkFollowWindowsTheme");
    auto* themes = Find<QComboBox>(*FForm, "cmbxTheme");
    const bool following = TQuorvaneThemes::FollowWindowsTheme();
    EXPECT_EQ(themes->isEnabled(), !follow->isChecked());
    // Two clicks take the box through both states, whichever one it started in, and the theme list
    // must be locked in one and free in the other.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(Click(follow));
        EXPECT_EQ(themes->isEnabled(), !follow->isChecked());
    }
    EXPECT_EQ(TQuorvaneThemes::FollowWindowsTheme(), following) << "stored by Save Appearance only";
}

// The Private page never shows; behind it the unit list takes any name the value-entry
// dialog is given and drops the selected one, and its folder comes from the folder
// chooser.
TEST_F(WelcomeFormTest, ThePrivatePageIsHiddenAndItsUnitListAndFolderWork)
{
    Open();
    auto* tabs = Find<QTabWidget>(*FForm, "Tabs");
    QWidget* page = Find<QWidget>(*FForm, "tsPrivate");
    ASSERT_TRUE(tabs && page);
    const int index = tabs->indexOf(page);
    EXPECT_EQ(tabs->tabText(index), "Private");
    EXPECT_EQ(tabs->tabText(index + 1), "Tests");
    EXPECT_FALSE(tabs->isTabVisible(index));
    // Shown here only to be driven as a later version would show it.
    tabs->setTabVisible(index, true);
    tabs->setCurrentWidget(page);
    auto* units = Find<QListWidget>(*page, "lvUnits");
    // Clicks Add and answers the dialog it opens. The click does not return until that dialog
    // closes, so the answer is passed along as a function that runs while the dialog is up.
    const auto add = [&](const QString& name, bool accept) {
        return AnswerModal([&] { Click(Find<QPushButton>(*page, "btnUnitAdd")); },
                           [&](QWidget& modal) {
                               auto* dialog = qobject_cast<TEditForm*>(&modal);
                               ASSERT_TRUE(dialog) << modal.metaObject()->className();
                               EXPECT_EQ(dialog->windowTitle(), "Add New Unit");
                               EXPECT_EQ(dialog->LabelAt(0)->text(), "Unit name");
                               EXPECT_EQ(dialog->BtnAccept->text(), "OK");
                               EXPECT_EQ(dialog->BtnReject->text(), "Cancel");
                               EXPECT_TRUE(Type(dialog->TextAt(0), name));
                               Click(accept ? dialog->BtnAccept : dialog->BtnReject);
                           });
    };
    // BAYSW1 is accepted, ERARING is cancelled, then BAYSW1 and an empty name are accepted. That
    // leaves three rows, BAYSW1, BAYSW1 and an empty one: neither duplicates nor empty names are
    // turned away.
    EXPECT_TRUE(add("BAYSW1", true));
    EXPECT_TRUE(add("ERARING", false));
    EXPECT_TRUE(add("BAYSW1", true));
    EXPECT_TRUE(add("", true));
    ASSERT_EQ(units->count(), 3);
    EXPECT_EQ(units->item(1)->text(), "BAYSW1");
    EXPECT_EQ(units->item(2)->text(), "");
    // Clearing the selection does not move the list's current row, so a Remove that went by the
    // current row could still take something away here.
    units->clearSelection();
    ASSERT_TRUE(Click(Find<QPushButton>(*page, "btnUnitRemove")));
    EXPECT_EQ(units->count(), 3) << "nothing selected: nothing removed";
    ASSERT_TRUE(Choose(units, "BAYSW1"));
    ASSERT_TRUE(Click(Find<QPushButton>(*page, "btnUnitRemove")));
    // Two rows had the same name and one of them is gone, so removal works on the selected row and
    // not on all rows with that text.
    EXPECT_EQ(units->count(), 2);

    QTemporaryDir chosen;
    ASSERT_TRUE(chosen.isValid());
    EXPECT_TRUE(AnswerModal([&] { Click(Find<QPushButton>(*page, "btnPrivateDataFolder")); },
                            [&](QWidget& modal) {
                                auto& dialog = dynamic_cast<QFileDialog&>(modal);
                                EXPECT_EQ(dialog.windowTitle(), "Specify location for Private Data files");
                                EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
                                dialog.setDirectory(chosen.path());
                                dialog.selectFile(chosen.path());
                                // accept() is protected in QFileDialog but public in QDialog. The
                                // call is virtual, so the file dialog's own accept() still runs
                                // and checks the chosen folder.
                                static_cast<QDialog&>(dialog).accept();
                            }));
    // Compared as folders and not as text, so a different spelling of the same path does not
    // matter.
    EXPECT_EQ(QDir(Find<QLineEdit>(*page, "TbxPrivateDataFolder")->text()), QDir(chosen.path()));
}

// The alarm levels take digits, Backspace, Enter, and a minus at the start only; any
// other key is refused with a hint below the edit. Other edits are not filtered.
TEST_F(WelcomeFormTest, TheAlarmLevelEditsTakeWholeNumbersOnlyAndSayWhatTheyRefuse)
{
    Open();
    Find<QTabWidget>(*FForm, "Tabs")->setCurrentWidget(Find<QWidget>(*FForm, "tsAlarms"));
    const struct
    {
        const char* Edit;
        const char* Before;
        int Caret;
        // A backspace character stands for the Backspace key; any other character is typed as
        // text.
        char Key;
        const char* After;
        const char* Hint; // empty: none
    } cases[] = {
        {"TbxSpotPrice", "5", 1, '7', "57", ""},
        {"TbxSpotPrice", "5", 1, '-', "5", "Invalid position for -"},
        {"TbxSpotPrice", "5", 0, '-', "-5", ""},
        {"TbxSpotPrice", "", 0, '-', "-", ""},
        {"TbxSpotPrice", "5", 1, '.', "5", "Unacceptable character ."},
        {"TbxSpotPrice", "5", 1, 'a', "5", "Unacceptable character a"},
        {"TbxSpotPrice", "57", 2, '\b', "5", ""},
        {"TbxNegativeSpotPrice", "10", 1, ',', "10", "Unacceptable character ,"},
        {"TbxOutage", "10", 2, ' ', "10", "Unacceptable character  "},
        {"TbxVicGasPrice", "12", 2, '-', "12", "Invalid position for -"},
        {"TbxSttmExAnteBelow", "3", 1, '0', "30", ""},
        {"TbxGshQuantityAbove", "3", 1, 'x', "3", "Unacceptable character x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Edit << " \"" << c.Before << "\" + '" << c.Key << "'");
        auto* edit = Find<QLineEdit>(*FForm, QLatin1String(c.Edit));
        ASSERT_TRUE(edit);
        // A tip of the test's own, which a hint replaces.
        QToolTip::showText(edit->mapToGlobal(QPoint(0, 0)), "(no hint)", edit);
        edit->setText(QLatin1String(c.Before));
        // setText() puts the caret at the end, so it is placed afterwards. It decides the minus
        // cases: with "5" in the edit, a minus at 0 gives "-5" and one at 1 is refused.
        edit->setCursorPosition(c.Caret);
        if (c.Key == '\b')
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, QString(QLatin1Char(c.Key)));
        EXPECT_EQ(edit->text(), QLatin1String(c.After));
        // An empty hint starts with the terminating zero, so the first character tells whether a
        // hint is expected. In the case of the space key the hint ends in that space.
        EXPECT_EQ(QToolTip::text(), *c.Hint ? QLatin1String(c.Hint) : QLatin1String("(no hint)"));
    }
    // A price bin takes a decimal point.
    Find<QTabWidget>(*FForm, "Tabs")->setCurrentWidget(Find<QWidget>(*FForm, "tsPriceBins"));
    auto* bin = Find<QLineEdit>(*FForm, "TxtGas4");
    // The same point that an alarm level refuses goes through here: 3 followed by .5 gives 3.5, so
    // the filter is not applied to this edit.
    bin->setText("3");
    bin->setCursorPosition(1);
    QTest::keyClicks(bin, ".5");
    EXPECT_EQ(bin->text(), "3.5");
    QToolTip::hideText();
}

TEST_F(WelcomeFormTest, CtrlPreselectsTheBuiltInSetAndTheExportRemembersItsFolder)
{
    WriteDashboard("[FLOATING]");
    WriteDashboard("Zu Trading", "<zu/>");
    WriteDashboard("Mine", "<mine/>");
    const QString out = Folder() + "/exports";
    QDir().mkpath(out);
    const struct
    {
        Qt::KeyboardModifiers Keys;
        const char* Preset;
        const char* File;
        QStringList Entries;
    } cases[] = {
        {Qt::NoModifier, "", "all.qvdx", {"Mine.qvd", "Zu Trading.qvd"}},
        {Qt::ControlModifier, "ZuDefaultDashboards.qvdx", "zu.qvdx", {"Zu Trading.qvd"}},
        {Qt::ControlModifier | Qt::ShiftModifier, "", "migration.qvdx", {"Settings.ini"}},
    };
    FSettings->Save(); // the migration archive carries the settings file
    Open(TConfigurationGroup::cgDashboards);
    for (const auto& c : cases) {
        auto* button = Find<QPushButton>(*FForm, "btnExportAllDashboards");
        ASSERT_TRUE(Usable(button));
        QString preset;
        const QString target = out + "/" + c.File;
        // Clicks with the keys of the case as part of the mouse event, so no key has to be held
        // down.
        EXPECT_TRUE(AnswerModal([&] { QTest::mouseClick(button, Qt::LeftButton, c.Keys); },
                                [&](QWidget& modal) {
                                    auto& dialog = dynamic_cast<QFileDialog&>(modal);
                                    EXPECT_EQ(dialog.windowTitle(), "Export Dashboards");
                                    // Read before selectFile() below replaces it, since this is
                                    // the name the form itself suggested.
                                    preset = Find<QLineEdit>(dialog, "fileNameEdit")->text();
                                    dialog.selectFile(target);
                                    static_cast<QDialog&>(dialog).accept();
                                }))
            << c.File;
        EXPECT_EQ(preset, c.Preset) << c.File;
        QStringList names;
        for (const auto& entry : ZuCompression::ReadZipEntries(target))
            names << entry.Name;
        // Sorted because the order of entries within the archive is not what is being tested.
        names.sort();
        EXPECT_EQ(names, c.Entries) << c.File;
        // What is remembered is the folder of the chosen file, without its name.
        EXPECT_EQ(FSettings->GetAsString("DashboardImportExportFolder"), out);
    }
}

TEST_F(WelcomeFormTest, ImportRefillsTheListAndAnArchiveWithoutDashboardsRefreshesTheMarketData)
{
    WriteDashboard("[FLOATING]");
    WriteDashboard("Alpha");
    // Set so that the test can see which import clears it: the one with a dashboard in it must
    // not, the one without must.
    FSettings->SetAsBoolean("DashboardMigration", true);
    const QString in = Folder() + "/in";
    QDir().mkpath(in);
    // One archive holds a dashboard file and the other nothing but chart data. That difference
    // alone decides between refilling the list and refreshing the market data.
    ZuCompression::ZipFiles(in + "/dashboards.qvdx", {{"Beta.qvd", "<beta/>"}});
    ZuCompression::ZipFiles(in + "/globals.qvdx", {{"LiveCharts.dat", "charts"}});
    {
        QFile damaged(in + "/damaged.qvdx");
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        // Begins with the signature of a zip entry, so a look at the first bytes is not enough to
        // tell that the rest cannot be read.
        damaged.write("PK\x03\x04 not really an archive");
    }
    Open(TConfigurationGroup::cgDashboards);
    // Presses Import and picks the named file in the dialog. It returns after the dialog has been
    // answered, so the results can be checked straight away.
    const auto import = [&](const QString& name) {
        EXPECT_TRUE(AnswerModal([&] { EXPECT_TRUE(Click(Find<QPushButton>(*FForm, "btnImportDashboards"))); },
                                [&](QWidget& modal) {
                                    auto& dialog = dynamic_cast<QFileDialog&>(modal);
                                    EXPECT_EQ(dialog.windowTitle(), "Import Dashboards");
                                    dialog.selectFile(in + "/" + name);
                                    static_cast<QDialog&>(dialog).accept();
                                }))
            << name.toStdString();
    };
    import("dashboards.qvdx");
    auto* list = Find<QListWidget>(*FForm, "lbDashboards");
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(1)->text(), "Beta");
    EXPECT_TRUE(FPriceBar.Refreshes.empty());
    EXPECT_TRUE(FSettings->GetAsBoolean("DashboardMigration"));
    EXPECT_EQ(FSettings->GetAsString("DashboardImportExportFolder"), in);

    import("globals.qvdx");
    // One refresh, asked for with true, and none from the import before it.
    EXPECT_EQ(FPriceBar.Refreshes, std::vector<bool>{true});
    EXPECT_FALSE(FSettings->GetAsBoolean("DashboardMigration"));

    // Begins after the two good imports, so the single warning expected below belongs to the
    // damaged archive. The warning has to name the file, and the list must keep its two entries.
    TMessageCapture messages;
    import("damaged.qvdx");
    ASSERT_EQ(messages.Warnings.size(), 1);
    EXPECT_TRUE(messages.Warnings[0].contains(in + "/damaged.qvdx")) << messages.Warnings[0].toStdString();
    EXPECT_EQ(list->count(), 2);
}

TEST_F(WelcomeFormTest, TheWindowHearsTheHubFromCreationToDestruction)
{
    auto hub = std::make_shared<TOctopus>();
    // Registered before the window is made, since the constructor is where it signs up. The
    // container is global, so the hub is taken out again at the end of the test.
    TContainer::Global().RegisterInstance<IRefreshNotifier>(hub);
    Make();
    for (TNotificationType kind : {TNotificationType::ntAppVersionChecked, TNotificationType::ntMarketUpdated,
                                   TNotificationType::ntHolidaysDownloaded, TNotificationType::ntGenConDBDownloaded})
        EXPECT_TRUE(hub->CallbackIDs(kind).startsWith("TWelcomeForm")) << hub->CallbackIDs(kind).toStdString();
    EXPECT_FALSE(hub->HasNotifyRegistration(TNotificationType::ntNewDay));
    // The window exists but has not been shown, and a message arriving in that state must be
    // handled without trouble.
    hub->Broadcast(TNotificationType::ntMarketUpdated, nullptr, false);
    delete FForm.data();
    // The hub outlives the window. A registration left behind would have it call into a window
    // that has been freed.
    EXPECT_FALSE(hub->HasNotifyRegistration(TNotificationType::ntMarketUpdated));
    TContainer::Global().Unregister<IRefreshNotifier>();
}

TEST_F(WelcomeFormTest, F5AsksTheMainWindowForFreshLiveData)
{
    Open();
    // The key goes to the window itself and not to a control on it, so the refresh does not depend
    // on what has the focus.
    QTest::keyClick(FForm, Qt::Key_F5);
    EXPECT_EQ(FPriceBar.LiveRefreshes, 1);
}

TEST(ColourBox, AColourWithoutANameJoinsTheListOnceBeforeTheCustomEntry)
{
    TColourBox box;
    // Includes the "Custom..." entry, which is last. A colour added later must go in before it.
    const int named = box.count();
    EXPECT_EQ(box.itemText(named - 1), "Custom...");
    // All cases run on one box, so the counts build on each other. The unnamed colour adds one
    // entry the first time and none the second, and Lime, already in the list, leaves the count at
    // named + 1.
    const struct
    {
        int Colour;
        const char* Text;
        int Count;
    } cases[] = {
        {0x0000FF, "Red", named},         {0xAE55C6, "#C655AE", named + 1}, {0xAE55C6, "#C655AE", named + 1},
        {0x7F000000 | 0x00FF00, "Lime", named + 1}, // only the colour bytes count
    };
    for (const auto& c : cases) {
        box.SetSelected(c.Colour);
        EXPECT_EQ(box.currentText(), c.Text) << std::hex << c.Colour;
        EXPECT_EQ(box.Selected(), c.Colour & 0xFFFFFF) << std::hex << c.Colour;
        EXPECT_EQ(box.count(), c.Count) << std::hex << c.Colour;
        EXPECT_EQ(box.itemText(box.count() - 1), "Custom...");
    }
    // With red in the lowest byte, 0x00FF8040 splits into blue 0xFF, green 0x80 and red 0x40. The
    // next line takes the same colour back the other way.
    EXPECT_EQ(TColourBox::ToColor(0x00FF8040), QColor(0x40, 0x80, 0xFF));
    EXPECT_EQ(TColourBox::FromColor(QColor(0x40, 0x80, 0xFF)), 0x00FF8040);
}

TEST_F(WelcomeFormTest, DeletingAsksAndSelectsTheSameIndexOrTheNewLastOne)
{
    for (const char* name : {"[FLOATING]", "Alpha", "Beta", "Gamma"})
        WriteDashboard(name);
    {
        // A file named after the dashboard with another ending. Deleting Gamma has to take it
        // along, which is checked at the end.
        QFile companion(Folder() + "/Gamma.LiveCharts.dat");
        ASSERT_TRUE(companion.open(QIODevice::WriteOnly));
    }
    Open(TConfigurationGroup::cgDashboards);
    auto* list = Find<QListWidget>(*FForm, "lbDashboards");
    // The cases build on each other. Refusing keeps Gamma at index 2. Deleting it leaves two
    // entries, so the selection moves back to the new last one, 1. Deleting Alpha at index 0
    // leaves Beta at 0, and the index stays.
    const struct
    {
        const char* Select;
        QMessageBox::StandardButton Answer;
        QStringList Left;
        int Selected;
    } cases[] = {
        {"Gamma", QMessageBox::No, {"Alpha", "Beta", "Gamma"}, 2},
        {"Gamma", QMessageBox::Yes, {"Alpha", "Beta"}, 1},
        {"Alpha", QMessageBox::Yes, {"Beta"}, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Choose(list, c.Select));
        // A new capture for each case makes the count of boxes start at zero. The answer has to be
        // set before the click, because the question comes up during it.
        TMessageCapture messages;
        messages.AnswerWith(c.Answer);
        ASSERT_TRUE(Click(Find<QPushButton>(*FForm, "btnDeleteDashboard")));
        ASSERT_EQ(messages.Boxes.size(), 1) << c.Select;
        EXPECT_EQ(messages.Boxes[0].Text, QString("Are you sure you want to delete %1?").arg(c.Select));
        QStringList left;
        for (int i = 0; i < list->count(); ++i)
            left << list->item(i)->text();
        EXPECT_EQ(left, c.Left) << c.Select;
        EXPECT_EQ(list->currentRow(), c.Selected) << c.Select;
        const bool deleted = c.Answer == QMessageBox::Yes;
        // The file and the registration must go together: after a Yes both are gone, after a No
        // both are still there.
        EXPECT_EQ(QFile::exists(Folder() + "/" + c.Select + ".qvd"), !deleted) << c.Select;
        EXPECT_EQ(FSettings->GetDashboards().FindByName(QString(c.Select)) == nullptr, deleted) << c.Select;
    }
    EXPECT_FALSE(QFile::exists(Folder() + "/Gamma.LiveCharts.dat"));
}

TEST_F(WelcomeFormTest, RenamingMovesTheFilesAndRewritesTheDashboardsOpenedAtStartUp)
{
    // The stored value is a list of names separated by colons. The renamed one keeps its place, so
    // X:A:Y becomes X:B:Y, while empty parts are dropped, so ::A becomes just B.
    const struct
    {
        const char* Stored;
        const char* After;
    } cases[] = {{"X:A:Y", "X:B:Y"}, {"", ""}, {"::A", "B"}};
    for (const auto& c : cases) {
        // Each case gets settings of its own, named by the length of the stored text: 5, 0 and 3.
        // A further case needs a length not used yet, or it would share a name with another.
        FSettings = MakeShellSettings(QString("rename-%1").arg(QString(c.Stored).size()));
        WriteDashboard("[FLOATING]");
        WriteDashboard("A", "<a/>");
        FSettings->SetAsString("AutoOpenDashboards", c.Stored);
        Open(TConfigurationGroup::cgDashboards);
        ASSERT_TRUE(Choose(Find<QListWidget>(*FForm, "lbDashboards"), "A"));
        EXPECT_TRUE(AnswerModal([&] { EXPECT_TRUE(Click(Find<QPushButton>(*FForm, "btnRenameDashboard"))); },
                                [](QWidget& modal) {
                                    auto& dialog = dynamic_cast<QInputDialog&>(modal);
                                    EXPECT_EQ(dialog.windowTitle(), "Rename Dashboard");
                                    dialog.setTextValue("B");
                                    dialog.accept();
                                }));
        EXPECT_EQ(FSettings->GetAsString("AutoOpenDashboards"), c.After) << c.Stored;
        // The renamed dashboard is still the current entry after the list has been refilled.
        EXPECT_EQ(Find<QListWidget>(*FForm, "lbDashboards")->currentItem()->text(), "B");
        EXPECT_TRUE(QFile::exists(Folder() + "/B.qvd"));
        EXPECT_FALSE(QFile::exists(Folder() + "/A.qvd"));
        EXPECT_TRUE(FSettings->GetDashboards().FindByName(QStringLiteral("B")));
        // Open() would otherwise reuse this window, which still works on the settings of the case
        // just finished.
        delete FForm.data();
    }
}

namespace {

// The window on one page, over a settings service with a few dashboards.
std::unique_ptr<QWidget> WelcomePage(const char* page)
{
    auto settings = MakeShellSettings(QStringLiteral("gallery-welcome-") + page);
    // Registers paths without writing any files, since the list needs no more than the names.
    for (const char* name : {"Zu Trading", "Zu Gas", "Morning", "Evening review"})
        settings->GetDashboards().Add(TDashboardUtils::DashboardFolder(*settings) + "/" + name + ".qvd");
    settings->SetAsString("User.Name", "Ada Lovelace");
    auto form = std::make_unique<TWelcomeForm>(nullptr, nullptr, settings);
    // The caller owns the window through the unique_ptr. If closing also freed it, it would be
    // deleted twice.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->Execute(false, TConfigurationGroup::cgDefault);
    form->hide();
    auto* tabs = form->findChild<QTabWidget*>("Tabs");
    tabs->setCurrentWidget(form->findChild<QWidget*>(page));
    return form;
}

} // namespace

// Every entry makes its own window from its own settings, as the page's name is part of the
// settings' name, so no picture depends on another.
QV_GALLERY_WINDOW("Welcome-Dashboards", [] { return WelcomePage("tsDashboards"); });
QV_GALLERY_WINDOW("Welcome-Appearance", [] { return WelcomePage("tsColours"); });
QV_GALLERY_WINDOW("Welcome-PriceBins", [] { return WelcomePage("tsPriceBins"); });
QV_GALLERY_WINDOW("Welcome-About", [] { return WelcomePage("tsAbout"); });
QV_GALLERY_WINDOW("Welcome-Overview", [] { return WelcomePage("tsOverview"); });
QV_GALLERY_WINDOW("Welcome-MobileEmailAlerts", [] { return WelcomePage("tsAlerts"); });
QV_GALLERY_WINDOW("Welcome-Tests", [] { return WelcomePage("tsTests"); });
