/*
 * These tests drive dashboards through their whole life: a layout file is written into the test's
 * settings folder, the list loads it, Show builds the window and its entries, and Open then makes
 * the docked windows that claim those entries. DockPanelsLoading counts the entries still waiting
 * for a window, so a test must either open each of them or reset the count before the window
 * agrees to close. Other tests cover saving with companion files, the options and help buttons,
 * and the routing of dialog keys. The last two work on DashboardFile alone, reading text without
 * any window.
 */
#include "DashboardTestSupport.h"

#include "DashboardFile.h"
#include "HelpLinks.h"
#include "LogCapture.h"
#include "ZuGUICommon.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>

using namespace qv;
using namespace qv::test;

namespace {

// Builds layout files by hand, so that a test can hold spellings, gaps and duplicates that a save
// might not produce, and turns entries into text for comparing them in one check.
class DashboardFormTest : public DashboardTest
{
protected:
    // A dashboard file of the given formpairs (FormType, PanelName, PanelCaption) and an
    // optional position element.
    static QByteArray File(const QList<std::array<const char*, 3>>& forms, const QByteArray& settings = {})
    {
        // The settings element goes ahead of the forms, and an empty list still gives an empty
        // quorvaneforms element. Values are joined in without XML escaping, so callers must pass
        // text free of quotes, ampersands and angle brackets.
        QByteArray xml = "<?xml version=\"1.0\"?>\n<layout>\n" + settings + "<quorvaneforms>\n";
        for (const auto& f : forms)
            xml += QByteArray("<formpair FormType=\"") + f[0] + "\" PanelName=\"" + f[1] + "\" PanelCaption=\"" + f[2]
                   + "\"/>\n";
        return xml + "</quorvaneforms>\n</layout>\n";
    }

    // The file has to be on disk before Load(false), which adds new files to the list and keeps
    // dashboards already there. The name is given without extension; "Twice" becomes Twice.qvd.
    ui::TDashboard& OpenFile(const QString& name, const QByteArray& content, bool allowMinimised = true)
    {
        WriteFile(name + ".qvd", content);
        List().Load(false);
        ui::TDashboard& dashboard = Named(name);
        dashboard.Show(allowMinimised);
        return dashboard;
    }

    // The entries as the file keeps them: type, panel name, caption, sub-settings.
    static QStringList Entries(const ui::TDashboard& dashboard)
    {
        // The text comes from the stored settings rather than the windows, so entries whose window
        // is not made yet are listed too. An alarms entry reads "Alarms|LMDPanel_A|Alarms", and a
        // sub-setting adds "|Node=12" at the end.
        QStringList entries;
        for (int i = 0; i < dashboard.DockedForms().Count(); ++i) {
            const TDashboardFormSettings& e = *dashboard.DockedForms()[i].DashboardFormSettings;
            QString line = FormTypeToString(e.FormType) + u'|' + e.PanelName + u'|' + e.PanelCaption;
            for (const TSubSetting& s : e.SubSettings)
                line += u'|' + s.SettingName + u'=' + s.SettingValue;
            entries.append(line);
        }
        return entries;
    }
};

// The round trip goes through the file: the entries are noted before saving, the dashboard is
// closed until it holds none, and the reopened one must give the same text, place and size.
TEST_F(DashboardFormTest, SavedDashboardReopensWithItsWindowsAndPosition)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    TfrmDashboard& window = *trading.DashboardForm();
    window.move(140, 90);
    window.resize(700, 500);
    OpenIn(trading, TFormType::ftTimeMachine, "Time machine");
    TDummyForm* gas = OpenIn(trading, TFormType::ftGasNetwork, "Gas network");
    OpenIn(trading, TFormType::ftBindCon, "Constraints");
    // The sub-setting is put straight into the entry, so the file has a nested element to carry;
    // it is part of the saved text compared after reopening.
    gas->DockedForm()->DashboardFormSettings->SubSettings.push_back({"Node", "12"});
    const QStringList saved = Entries(trading);
    // Stops here if the windows did not register, since two empty lists would compare equal
    // further down.
    ASSERT_EQ(saved.size(), 3);
    EXPECT_TRUE(trading.Modified());

    trading.SaveFile();
    EXPECT_FALSE(trading.Modified()) << "saving saves the windows too";
    const QByteArray file = ReadFile("Trading.qvd");
    EXPECT_TRUE(file.contains("<SubSetting Node=\"12\"/>")) << file.toStdString();
    trading.Close(true);
    EXPECT_FALSE(trading.Visible());
    EXPECT_EQ(trading.DockedForms().Count(), 0);

    trading.Show(true);
    EXPECT_EQ(Entries(trading), saved);
    EXPECT_EQ(trading.DashboardForm()->pos(), QPoint(140, 90));
    EXPECT_EQ(trading.DashboardForm()->size(), QSize(700, 500));
    // Showing the dashboard only restores the entries. The count starts at one per entry, three
    // here, and falls to zero as the loop below makes each window.
    EXPECT_EQ(trading.DashboardForm()->DockPanelsLoading, 3);
    for (const TFormType type : {TFormType::ftTimeMachine, TFormType::ftGasNetwork, TFormType::ftBindCon}) {
        // With dcmDashBoard the new window takes over a waiting entry instead of adding one, which
        // is why its panel title must match the caption kept in the file.
        TDummyForm* form = Open(TDashboardCreateMode::dcmDashBoard, &trading, type);
        EXPECT_TRUE(form->HasBeenSaved());
        EXPECT_EQ(form->HostForm(), static_cast<QWidget*>(trading.DashboardForm()));
        EXPECT_EQ(form->DockPanel()->windowTitle(), form->DockedForm()->DashboardFormSettings->PanelCaption);
    }
    EXPECT_EQ(trading.DashboardForm()->DockPanelsLoading, 0);
    EXPECT_FALSE(trading.Modified()) << "windows recreated from the file are saved ones";
}

// Floating windows have no dashboard window around them, so each panel must bring back its own
// geometry. The two rectangles differ in place and size, so a swap between the windows would show.
TEST_F(DashboardFormTest, FloatingWindowsComeBackWhereTheyWere)
{
    // NextBounds belongs to the class, not to one window, so it has to be set ahead of the Open
    // call it is meant for.
    TDummyForm::NextBounds = QRect(200, 150, 340, 220);
    Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Alarms");
    TDummyForm::NextBounds = QRect(600, 100, 300, 260);
    Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftBindCon, "Constraints");
    Floating().SaveFile();
    Floating().Close(true);
    EXPECT_FALSE(Floating().Visible());

    // Showing the floating dashboard restores its two entries although its own window stays
    // hidden; the panels become visible only when their windows are made.
    Floating().Show(false);
    EXPECT_FALSE(Floating().DashboardForm()->isVisible()) << "the floating dashboard's window is never shown";
    ASSERT_EQ(Floating().DockedForms().Count(), 2);
    TDummyForm* alarms = Open(TDashboardCreateMode::dcmDashBoard, &Floating(), TFormType::ftAlarms);
    TDummyForm* constraints = Open(TDashboardCreateMode::dcmDashBoard, &Floating(), TFormType::ftBindCon);
    for (const auto& [form, bounds] : {std::pair{alarms, QRect(200, 150, 340, 220)},
                                       std::pair{constraints, QRect(600, 100, 300, 260)}}) {
        SCOPED_TRACE(form->windowTitle().toStdString());
        TQuorvaneFloatingForm* panel = form->DockPanel();
        EXPECT_TRUE(panel->isFloating());
        EXPECT_TRUE(panel->isWindow());
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->geometry(), bounds);
    }
    EXPECT_FALSE(Floating().Modified());
}

TEST_F(DashboardFormTest, FilesWithoutLayoutOrPositionOpenWithDesignValues)
{
    // Without a stored place the window opens where any new window does: on the
    // screen's free area, inside it.
    QPoint designPos;
    QSize designSize;
    {
        // A throwaway window is shown to measure where this screen puts a new one and how large it
        // is, instead of fixing numbers that depend on the platform. The block ends its life
        // before the cases open theirs.
        TfrmDashboard design(Named("Design"));
        design.show();
        designPos = design.pos();
        designSize = design.size();
        EXPECT_TRUE(ZuGUICommon::FreeScreenArea(design).contains(design.frameGeometry()));
    }
    // Each position value falls back by itself. In BadPosition the left edge 30 and the width 640
    // are used, while the unreadable top and the absent height take the design values. An entirely
    // empty file still opens, with no entries.
    const struct
    {
        const char* Name;
        QByteArray Content;
        QPoint Pos;
        QSize Size;
        int Entries;
    } cases[] = {
        {"Empty", "", designPos, designSize, 0},
        {"NoSettings", File({{"Alarms", "LMDPanel_A", "Alarms"}}), designPos, designSize, 1},
        {"BadPosition",
         File({}, "<dashboardsettings><formposition FormLeft=\"30\" FormTop=\"x\" FormWidth=\"640\"/></dashboardsettings>"),
         QPoint(30, designPos.y()), QSize(640, designSize.height()), 0},
        {"EmptySettings", File({}, "<dashboardsettings/>"), designPos, designSize, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::TDashboard& dashboard = OpenFile(c.Name, c.Content);
        ASSERT_TRUE(dashboard.Visible());
        EXPECT_TRUE(dashboard.DashboardForm()->isVisible());
        EXPECT_EQ(dashboard.DashboardForm()->pos(), c.Pos);
        EXPECT_EQ(dashboard.DashboardForm()->size(), c.Size);
        EXPECT_EQ(dashboard.DockedForms().Count(), c.Entries);
        // NoSettings leaves one entry waiting for a window that this test never makes. The count
        // is cleared so that the closing does not meet the refusal a window gives while panels are
        // still loading.
        dashboard.DashboardForm()->DockPanelsLoading = 0;
        dashboard.Close(true);
    }
}

// The permission concerns the minimised state alone: FormState 1 is dropped when it is refused,
// while FormState 2 still maximises with the same refusal.
TEST_F(DashboardFormTest, StoredMinimisedStateIsHonouredOnlyWhenAllowed)
{
    const QByteArray minimised = File(
        {}, "<dashboardsettings><formposition FormLeft=\"10\" FormTop=\"20\" FormWidth=\"500\" FormHeight=\"400\" "
            "FormState=\"1\"/></dashboardsettings>");
    // Only the state differs from the minimised text, so place and size cannot explain a different
    // result.
    const QByteArray maximised = QByteArray(minimised).replace("FormState=\"1\"", "FormState=\"2\"");
    const struct
    {
        const char* Name;
        // A reference to one of the two arrays above, which therefore have to outlive the table.
        const QByteArray& Content;
        bool Allow;
        Qt::WindowStates State;
    } cases[] = {
        {"MinAllowed", minimised, true, Qt::WindowMinimized},
        {"MinRefused", minimised, false, Qt::WindowNoState},
        {"Max", maximised, false, Qt::WindowMaximized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ui::TDashboard& dashboard = OpenFile(c.Name, c.Content, c.Allow);
        EXPECT_EQ(dashboard.DashboardForm()->windowState(), c.State);
        dashboard.Close(true);
    }
}

// Two entries share a type, with another type between them. The first time machine window takes
// entry 0 and the second must skip the alarms at entry 1 and take entry 2, so captions and panels
// stay with the right window.
TEST_F(DashboardFormTest, WindowsOfOneTypeFillTheEntriesInOrder)
{
    ui::TDashboard& dashboard = OpenFile("Twice", File({{"TimeMachine", "LMDPanel_First", "First"},
                                                        {"Alarms", "LMDPanel_Alarms", "Alarms"},
                                                        {"timemachine", "LMDPanel_Second", "Second"}}));
    ASSERT_EQ(dashboard.DockedForms().Count(), 3) << "type names match in any letter case";
    TDummyForm* first = Open(TDashboardCreateMode::dcmDashBoard, &dashboard, TFormType::ftTimeMachine);
    TDummyForm* second = Open(TDashboardCreateMode::dcmDashBoard, &dashboard, TFormType::ftTimeMachine);
    EXPECT_EQ(first->DockPanel()->objectName(), "LMDPanel_First");
    EXPECT_EQ(second->DockPanel()->objectName(), "LMDPanel_Second");
    EXPECT_EQ(dashboard.DockedForms()[1].Form, nullptr) << "the alarms entry still waits for its window";
}

// Reading accepts any letter case, but saving writes the table's own spelling:
// mtpasaduidavailability comes back as MTPASADUIDAvailability. The expected names are compared
// letter by letter, so they must follow the table exactly.
TEST_F(DashboardFormTest, TypeNamesAreWrittenAsTheTableSpellsThem)
{
    ui::TDashboard& dashboard = OpenFile("Names", File({{"CONTRAINTTIMELINE", "LMDPanel_C", "Gantt"},
                                                        {"mtpasaduidavailability", "LMDPanel_M", "PASA"}}));
    // No window has been opened for either entry, so what is saved can only come from the entries
    // read from the file.
    dashboard.SaveFile();
    const QByteArray file = ReadFile("Names.qvd");
    EXPECT_TRUE(file.contains("FormType=\"ContraintTimeline\"")) << file.toStdString();
    EXPECT_TRUE(file.contains("FormType=\"MTPASADUIDAvailability\""));
    EXPECT_TRUE(file.contains("PanelName=\"LMDPanel_C\" PanelCaption=\"Gantt\""))
        << "entries whose window is not made yet are written too";
}

// The unknown type stands between two known ones, which shows that reading goes on after it and
// keeps the order of the rest.
TEST_F(DashboardFormTest, UnknownTypeIsSkippedWithAWarningAndTheRestOpens)
{
    // The capture has to exist before the file is opened, because the warnings are logged during
    // that call.
    TLogCapture log;
    ui::TDashboard& dashboard = OpenFile("Newer", File({{"Alarms", "LMDPanel_A", "Alarms"},
                                                        {"HoloDeck", "LMDPanel_H", "Future"},
                                                        {"BindCon", "LMDPanel_B", "Constraints"}}));
    EXPECT_EQ(Entries(dashboard), (QStringList{"Alarms|LMDPanel_A|Alarms", "BindCon|LMDPanel_B|Constraints"}));
    EXPECT_EQ(log.Count(TLogLevel::Warn, "\"HoloDeck\""), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, PathOf("Newer.qvd")), 1) << "the warning names the file";
}

// The panel name alone decides what counts as a duplicate. The second entry has another type and
// caption but repeats LMDPanel_A, so the first one stays and the later one is dropped.
TEST_F(DashboardFormTest, DuplicatePanelIsIgnoredWithAWarning)
{
    TLogCapture log;
    ui::TDashboard& dashboard =
        OpenFile("Dup", File({{"Alarms", "LMDPanel_A", "Alarms"}, {"BindCon", "LMDPanel_A", "Again"}}));
    EXPECT_EQ(Entries(dashboard), QStringList{"Alarms|LMDPanel_A|Alarms"});
    EXPECT_EQ(log.Count(TLogLevel::Warn, "A duplicate of window \"LMDPanel_A\" was found in dashboard \"Dup\""), 1);
}

// Closing halfway through the loading would lose entries whose windows are still to come. The
// count goes from 2 to 1 to 0, and close() is refused until it reaches zero.
TEST_F(DashboardFormTest, ClosingIsRefusedWhileItsWindowsAreRecreated)
{
    ui::TDashboard& dashboard =
        OpenFile("Loading", File({{"Alarms", "LMDPanel_A", "Alarms"}, {"BindCon", "LMDPanel_B", "Constraints"}}));
    TfrmDashboard* window = dashboard.DashboardForm();
    EXPECT_EQ(window->DockPanelsLoading, 2);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(dashboard.Visible());
    Open(TDashboardCreateMode::dcmDashBoard, &dashboard, TFormType::ftAlarms);
    EXPECT_FALSE(window->close()) << "one window still to come";
    Open(TDashboardCreateMode::dcmDashBoard, &dashboard, TFormType::ftBindCon);
    EXPECT_EQ(window->DockPanelsLoading, 0);
    // Catches any question put to the user. None is expected, since windows recreated from the
    // file count as saved.
    TMessageCapture messages;
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(messages.Boxes.isEmpty()) << "nothing changed since the file was read";
    // A deferred delete waits for an event loop, which a test body does not run, so it is
    // delivered by hand before the dashboard's state is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(dashboard.Visible());
    EXPECT_EQ(dashboard.DockedForms().Count(), 0);

    // A window that never came: once the user may close, its entry goes with the window.
    TLogCapture log;
    // Reopened from the same file, but only the alarms window is made. The constraints entry is
    // still waiting, so the count is set to zero to let the window close.
    dashboard.Show(true);
    Open(TDashboardCreateMode::dcmDashBoard, &dashboard, TFormType::ftAlarms);
    dashboard.DashboardForm()->DockPanelsLoading = 0;
    EXPECT_TRUE(dashboard.DashboardForm()->close());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(dashboard.DockedForms().Count(), 0);
    dashboard.Show(true);
    // Two entries and no duplicate warning mean that the reopened dashboard started from an empty
    // list; an entry left over from the last round would have clashed with the one read again.
    EXPECT_EQ(dashboard.DockedForms().Count(), 2);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "duplicate"), 0);
}

// Three rules in one opening: a global file is copied under the dashboard's name when a window
// type uses it, a companion already there is not overwritten, and a global file without a matching
// window is left alone.
TEST_F(DashboardFormTest, FirstOpeningCopiesInTheGlobalSavedCharts)
{
    WriteFile("TimeMachines.dat", "[global]\n");
    WriteFile("LiveCharts.dat", "[live]\n");
    WriteFile("ForwardPrices.dat", "[forward]\n");
    WriteFile("Copy.ForwardPrices.dat", "[own]\n");
    OpenFile("Copy", File({{"TimeMachine", "LMDPanel_T", "TM"}, {"ForwardPrices", "LMDPanel_F", "Forward"}}));
    EXPECT_EQ(ReadFile("Copy.TimeMachines.dat"), "[global]\n");
    EXPECT_EQ(ReadFile("Copy.ForwardPrices.dat"), "[own]\n") << "a companion of its own is kept";
    EXPECT_FALSE(QFile::exists(PathOf("Copy.LiveCharts.dat"))) << "no live market window in the dashboard";
}

// A save must not lose the old companions when one window fails. The failing window is the alarms
// one, not the time machine that writes a companion, so keeping the old text depends on all
// windows and not just on the one concerned.
TEST_F(DashboardFormTest, SavingRewritesTheCompanionsOnlyOnceEveryWindowIsSaved)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    OpenIn(trading, TFormType::ftTimeMachine, "Peak");
    TDummyForm* failing = OpenIn(trading, TFormType::ftAlarms, "Alarms");
    // Written after the windows are open, so both files hold text that no current window wrote.
    // The successful save has to replace the first and remove the second.
    WriteFile("Trading.TimeMachines.dat", "[Old]\nSaved=Old\n");
    WriteFile("Trading.LiveCharts.dat", "[Live]\n");

    failing->FailSave = true;
    EXPECT_THROW(trading.SaveFile(), EInOutError);
    EXPECT_EQ(ReadFile("Trading.TimeMachines.dat"), "[Old]\nSaved=Old\n") << "a failed save keeps the companions";
    EXPECT_EQ(ReadFile("Trading.LiveCharts.dat"), "[Live]\n");
    // The failed save must also clear away its temporary file; a leftover would lie beside the
    // real companion.
    EXPECT_FALSE(QFile::exists(PathOf("Trading.TimeMachines.dat.saving")));

    failing->FailSave = false;
    trading.SaveFile();
    // The line ends tell the two texts apart as well: the planted file uses a bare line feed, the
    // one written by the save uses carriage return and line feed.
    EXPECT_EQ(ReadFile("Trading.TimeMachines.dat"), "[Peak]\r\nSaved=Peak\r\n") << "only what the windows wrote now";
    EXPECT_FALSE(QFile::exists(PathOf("Trading.LiveCharts.dat"))) << "no window keeps anything there";
    EXPECT_TRUE(QDir(FFolder.path()).entryList({"*.saving"}, QDir::Files).isEmpty());
}

TEST_F(DashboardFormTest, OptionsMenuSavesAndMarksTheDashboard)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    TfrmDashboard& window = *trading.DashboardForm();
    EXPECT_TRUE(Usable(Find<QWidget>(window, "BtnOptions")));
    EXPECT_TRUE(Usable(Find<QWidget>(window, "BtnHelp")));
    // The captions are compared in menu order. The empty string is the separator between the
    // display settings and the save command, since a separator action has no text.
    QStringList captions;
    for (QAction* item : window.OptionsMenu()->actions())
        captions.append(item->text());
    EXPECT_EQ(captions, (QStringList{"Legends", "Tooltips", "Line Width", "", "Save Dashboard"}));
    // The submenu is found by its caption and its third entry triggered, which must mark the
    // dashboard as modified; otherwise the save that follows would have nothing to clear.
    for (QAction* item : window.OptionsMenu()->actions())
        if (item->menu() && item->text() == "Line Width")
            item->menu()->actions().at(2)->trigger();
    EXPECT_TRUE(trading.Modified());
    Find<QAction>(window, "mnuSave")->trigger();
    EXPECT_FALSE(trading.Modified());
    EXPECT_TRUE(QFile::exists(PathOf("Trading.qvd")));

    // The page and the folder must both be in place before the click, as the help button looks up
    // its page at that moment. The folder setting is not tied to this window, so it is emptied
    // again at the end.
    WriteFile("Dashboards.htm", "<html><body>Dashboards</body></html>");
    HelpLinks::SetHelpFolder(FFolder.path());
    EXPECT_TRUE(Click(Find<QWidget>(window, "BtnHelp")));
    EXPECT_EQ(QFileInfo(HelpLinks::HelpViewerSource()).completeBaseName(), "Dashboards");
    HelpLinks::CloseHelpViewer();
    HelpLinks::SetHelpFolder({});
}

// Notes the dialog keys it is offered; takes them when told.
class TKeyForm : public TDummyForm
{
public:
    // Notes the offer before answering, so a window that declines the key is still on record.
    void DoDialogKey(QKeyEvent&, bool& Handled) override
    {
        Offered.append(windowTitle());
        Handled = Takes;
    }
    bool Takes = false;
    // Shared by all windows of this class, so one list shows the order in which several of them
    // were asked.
    static inline QStringList Offered;
};

// Three situations decide who gets a key: a single window gets it anyway, with no active panel the
// windows are asked in turn until one handles it, and an active panel's window is asked alone.
TEST_F(DashboardFormTest, DialogKeysGoToTheActiveWindowElseToEachInTurn)
{
    ui::TDashboard& trading = Named("Trading");
    trading.Show(true);
    // The window starts out floating and is then moved, so the dashboard holds it as a docked
    // window without reading a file.
    auto openKeyForm = [&](const char* caption) {
        auto* form = Open<TKeyForm>(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, caption);
        form->MoveToDashboard(trading);
        return form;
    };
    // The shared list is cleared first, so each call returns only the windows offered this one
    // key. The key goes straight to CMDialogKey and does not depend on how the system delivers it.
    auto press = [&] {
        TKeyForm::Offered.clear();
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        trading.DashboardForm()->CMDialogKey(key);
        return TKeyForm::Offered;
    };
    TKeyForm* first = openKeyForm("First");
    first->Takes = false;
    EXPECT_EQ(press(), QStringList{"First"}) << "one window gets every key";
    TKeyForm* second = openKeyForm("Second");
    TKeyForm* third = openKeyForm("Third");
    second->Takes = true;
    // Focus goes to the dashboard's own window so that no panel is active. First declines, Second
    // takes the key and Third is never asked.
    QApplication::setActiveWindow(trading.DashboardForm());
    trading.DashboardForm()->setFocus();
    EXPECT_EQ(press(), (QStringList{"First", "Second"})) << "no active panel: in turn until one takes it";
    third->findChild<QTableWidget*>()->setFocus();
    // The next check means something only if the table really has the focus. Third does not take
    // keys, yet the other two must not be asked after it.
    ASSERT_EQ(QApplication::focusWidget(), third->findChild<QTableWidget*>());
    EXPECT_EQ(press(), QStringList{"Third"}) << "the active panel's window alone";
}

// Writes a filled set of contents and reads it back, with values that are easy to lose: a negative
// left edge, a caption full of XML special characters, an empty caption and binary layout data.
TEST(DashboardFile, ReadsWhatItWrites)
{
    DashboardFile::TContents contents;
    contents.Position = DashboardFile::TPosition{-5, 7, 900, 640, 2};
    contents.Forms.push_back({TFormType::ftGasNetwork, "LMDPanel_G", "Gas <&> \"net\"", {{"Node", "12"}}});
    contents.Forms.push_back({TFormType::ftConstraintTimeline, "LMDPanel_C", "", {}});
    // The length 7 is given because the data begins with a zero byte; without it the array would
    // end there and be empty. The count is two control bytes plus the five letters.
    contents.Layout = DashboardFile::TLayout{QByteArray("\0\1state", 7), {{"LMDPanel_C", QRect(1, 2, 300, 200)}}};
    const DashboardFile::TContents read = DashboardFile::Read(DashboardFile::Write(contents), "x.qvd");
    ASSERT_TRUE(read.Position);
    EXPECT_EQ(read.Position->Left, -5);
    EXPECT_EQ(read.Position->Height, 640);
    EXPECT_EQ(read.Position->State, 2);
    ASSERT_EQ(read.Forms.size(), 2U);
    EXPECT_EQ(read.Forms[0].PanelCaption, "Gas <&> \"net\"");
    ASSERT_EQ(read.Forms[0].SubSettings.size(), 1U);
    EXPECT_EQ(read.Forms[0].SubSettings[0].SettingValue, "12");
    EXPECT_EQ(read.Forms[1].FormType, TFormType::ftConstraintTimeline);
    ASSERT_TRUE(read.Layout);
    EXPECT_EQ(read.Layout->State, QByteArray("\0\1state", 7));
    ASSERT_EQ(read.Layout->Floating.size(), 1U);
    EXPECT_EQ(read.Layout->Floating[0].Bounds, QRect(1, 2, 300, 200));
    EXPECT_TRUE(read.Warnings.isEmpty());
}

// The text breaks off inside a third formpair. The two complete ones are kept and the break gives
// a single warning instead of an exception, with the file name passed to Read in it.
TEST(DashboardFile, DamagedFileKeepsWhatCameBefore)
{
    const DashboardFile::TContents read = DashboardFile::Read(
        "<l><quorvaneforms><formpair FormType=\"Alarms\" PanelName=\"A\"/><formpair FormType=\"BindCon\" PanelName=\"B\">"
        "<SubSetting Node=\"3\"/><SubSetting Other=\"4\"/></formpair><formpair",
        "broken.qvd");
    ASSERT_EQ(read.Forms.size(), 2U);
    EXPECT_EQ(read.Forms[1].SubSettings.size(), 1U) << "only the node is read";
    ASSERT_EQ(read.Warnings.size(), 1);
    EXPECT_TRUE(read.Warnings[0].contains("broken.qvd"));
}

} // namespace
