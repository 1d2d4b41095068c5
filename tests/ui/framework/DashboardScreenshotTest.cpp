// The dashboard window with two docked windows side by side, and a floating window, in
// a light and a dark theme; the dashboard window also joins the gallery.
#include "DashboardTestSupport.h"

#include <QApplication>
#include <QMainWindow>

using namespace qv;
using namespace qv::test;

namespace {

// Lays the dashboard's first two panels side by side.
void SideBySide(ui::TDashboard& dashboard)
{
    QMainWindow* site = dashboard.DashboardForm()->DockSite();
    TQuorvaneFloatingForm* left = dashboard.DockedForms()[0].DockPanel();
    TQuorvaneFloatingForm* right = dashboard.DockedForms()[1].DockPanel();
    site->addDockWidget(Qt::LeftDockWidgetArea, left);
    site->splitDockWidget(left, right, Qt::Horizontal);
    // Equal shares of 360 make 720, which fits the 760 wide window both callers ask for right
    // afterwards; entries 0 and 1 above are read without a check, so two windows must be docked by
    // then.
    site->resizeDocks({left, right}, {360, 360}, Qt::Horizontal);
}

// Everything the gallery's dashboard window needs lives as long as the window.
class TGalleryDashboard : public QObject
{
public:
    std::unique_ptr<QWidget> Make()
    {
        // SetFactory hands back the factory it replaces, and that one is put back below once both
        // windows exist.
        FPrevious = TDashboardList::SetFactory({});
        ui::TDashboard::InstallFactory();
        FSettings = std::make_shared<TSettings>(
            TSettings::TOptions{FFolder.path(), FFolder.path() + "/bin", FFolder.path() + "/share", nullptr});
        FSettings->GetDashboards().Load(true);
        auto& trading = *ui::TDashboard::Of(&FSettings->GetDashboards().CreateNewDashboard("Morning trading"));
        trading.Show(true);
        for (const char* caption : {"Regional prices", "Interconnectors"}) {
            // The dummy window takes its caption and type from these static fields while it is
            // being opened, so they are set before Execute.
            TDummyForm::NextCaption = caption;
            TDummyForm::NextType = TFormType::ftLiveMarket;
            auto* form = TFeatureForm::Execute<TDummyForm>(FSettings, nullptr, nullptr, TDashboardCreateMode::dcmNew,
                                                           nullptr, nullptr, std::make_unique<TFormData>());
            form->MoveToDashboard(trading);
        }
        // The caption would otherwise carry over to the next dummy window; NextType keeps its last
        // value here.
        TDummyForm::NextCaption.clear();
        TDashboardList::SetFactory(std::move(FPrevious));
        SideBySide(trading);
        trading.DashboardForm()->resize(760, 420);
        std::unique_ptr<QWidget> window(trading.DashboardForm());
        setParent(window.get());
        return window;
    }

private:
    // Declared before FSettings so that, with members destroyed in reverse order, the settings go
    // before their folder is removed.
    QTemporaryDir FFolder{TestHome() + "/gallery-XXXXXX"};
    std::shared_ptr<TSettings> FSettings;
    TDashboardList::TFactory FPrevious;
};

QV_GALLERY_WINDOW("Dashboard", [] { return (new TGalleryDashboard)->Make(); });

using DashboardScreenshotTest = DashboardTest;

TEST_F(DashboardScreenshotTest, DockedAndFloatingWindowsInALightAndADarkTheme)
{
    ui::TDashboard& trading = Named("Morning trading");
    trading.Show(true);
    OpenIn(trading, TFormType::ftLiveMarket, "Regional prices");
    OpenIn(trading, TFormType::ftBindCon, "Binding constraints");
    // With no dashboard given and no move afterwards, this window stays out of the trading
    // dashboard and gets its own picture.
    TDummyForm* floating = Open(TDashboardCreateMode::dcmNew, nullptr, TFormType::ftAlarms, "Alarms");
    SideBySide(trading);
    TfrmDashboard& window = *trading.DashboardForm();
    window.resize(760, 420);
    // The windows stay open across both passes, so the second one checks a change of theme on
    // windows already shown.
    for (const char* theme : {"Classic", "Very Dark"}) {
        TQuorvaneThemes::SetTheme(theme);
        // The new palette reaches open windows through the event loop.
        QCoreApplication::processEvents();
        EXPECT_EQ(window.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
        const QImage image = GrabWindow(window);
        SaveScreenshot(image, "DashboardWindow-" + ThemeFileName());
        ASSERT_FALSE(image.isNull());
        // The image counts device pixels: at a ratio of 2 it is 1520 by 840, and the division
        // brings back 760 by 420.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(760, 420));
        const QImage panel = GrabWindow(*floating->DockPanel());
        SaveScreenshot(panel, "DashboardWindow-Floating-" + ThemeFileName());
        // This is the size in TDummyForm's default NextBounds, which SetUp restores before the
        // test.
        EXPECT_EQ(panel.size() / panel.devicePixelRatio(), QSize(320, 200));
        // Both docked windows show: their panels share the width.
        for (int i = 0; i < 2; ++i) {
            const QWidget* docked = trading.DockedForms()[i].DockPanel();
            EXPECT_TRUE(docked->isVisibleTo(&window)) << i;
            EXPECT_GT(docked->width(), 300) << i;
        }
        // Equal tops mean the two panels stand beside each other and not one above the other.
        EXPECT_EQ(trading.DockedForms()[0].DockPanel()->y(), trading.DockedForms()[1].DockPanel()->y());
    }
}

} // namespace
