#pragma once
// What the live windows' tests open a window with: settings in a folder of their own
// with the framework's dashboards (the floating one shown, as at start-up), the views'
// fake live model holding the market's regions and interconnectors, and the recording
// main window; the settings carry series colours as the main window's start-up gives them.

#include "BaseDisplay.h"
#include "DateTimeCore.h"
#include "DashboardUnit.h"
#include "FakeLiveModel.h"
#include "FeatureForm.h"
#include "QuorvaneConstants.h"
#include "RecordingMainWindow.h"
#include "Settings.h"
#include "SnapshotBuilder.h"
#include "TestSupport.h"

#include <QTemporaryDir>

#include <memory>

namespace qv::test {

// The dispatch interval the live windows' tests stand at, and a minute as a date-time.
inline const TDateTime Dispatch = EncodeDateTime(2024, 3, 5, 10, 35, 0, 0);
inline constexpr double Minute = 1.0 / MinsPerDay;

// Settings as the main window's start-up leaves them for its windows: series colours,
// and the dashboards loaded with the floating one shown.
inline void PrepareWindowSettings(TSettings& settings)
{
    ui::TDashboard::InstallFactory();
    const QColor colours[] = {QColor(0x1f77b4), QColor(0xff7f0e), QColor(0x2ca02c), QColor(0xd62728),
                              QColor(0x9467bd), QColor(0x8c564b), QColor(0xe377c2), QColor(0x7f7f7f)};
    for (int i = 0; i < 16; ++i) {
        settings.SetAsInteger(QStringLiteral("Line%1").arg(i + 1), TBaseDisplayForm::ToStoredColour(colours[i % 8]));
        settings.SetAsInteger(QStringLiteral("Bar%1").arg(i + 1), TBaseDisplayForm::ToStoredColour(colours[i % 8]));
    }
    settings.GetDashboards().Load(true);
    ui::TDashboard::Of(settings.GetDashboards().FloatingDashboard())->Show(false);
}

class TLiveContext
{
public:
    TLiveContext()
    {
        Settings = std::make_shared<TSettings>(TSettings::TOptions{Folder.path(), Folder.path() + "/bin",
                                                                   Folder.path() + "/share", nullptr});
        PrepareWindowSettings(*Settings);
        Snapshot().Market();
    }
    ~TLiveContext() { Settings.reset(); } // the dashboards with their windows, before the model

    TSnapshotBuilder Snapshot() { return TSnapshotBuilder(*Model.Snapshot, &Model.Series); }

    template <class T>
    T* Open(std::unique_ptr<TFormData> data = {}, ui::TDashboard* dashboard = nullptr,
            TDashboardCreateMode mode = TDashboardCreateMode::dcmNew)
    {
        return TFeatureForm::Execute<T>(Settings, &MainWindow, dashboard, mode, nullptr, &Model, std::move(data));
    }

    QTemporaryDir Folder{TestHome() + "/live-XXXXXX"};
    TFakeLiveModel Model;
    TRecordingMainWindow MainWindow;
    std::shared_ptr<TSettings> Settings;
};

// The run mode the data manager would be in, put back at the end.
class TScopedRunMode
{
public:
    explicit TScopedRunMode(TRunMode mode) : FPrevious(RunMode.load()) { RunMode = mode; }
    ~TScopedRunMode() { RunMode = FPrevious; }
    TScopedRunMode(const TScopedRunMode&) = delete;
    TScopedRunMode& operator=(const TScopedRunMode&) = delete;

private:
    TRunMode FPrevious;
};

// The gallery opens its windows in one context kept for the run (it is never freed, so
// the windows it keeps may close in any order).
inline TLiveContext& GalleryContext()
{
    static TLiveContext* context = new TLiveContext();
    return *context;
}

// The window as the gallery keeps it: its dock panel, which frees it.
inline std::unique_ptr<QWidget> AsGalleryWindow(TFeatureForm* form)
{
    QWidget* panel = form->DockPanel();
    panel->resize(form->size());
    return std::unique_ptr<QWidget>(panel);
}

} // namespace qv::test
