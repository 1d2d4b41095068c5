// The framework's windows and dialogs in the gallery (one line each), and a window of
// the framework's controls so their themed colours can be looked at together.
#include "AxisScaling.h"
#include "HelpLinks.h"
#include "QuorvaneThemes.h"
#include "TaskbarForm.h"
#include "WindowTestKit.h"
#include "ZuEditForm.h"
#include "ZuGUICommon.h"
#include "ZuVcl.ToggleSwitch.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace qv;

namespace {

// The second argument of Setup holds one letter per value and the third one caption per value, so
// a lone "T" gives a form with a single value, addressed as index 0.
std::unique_ptr<QWidget> OneValueEditForm()
{
    auto form = std::make_unique<TEditForm>();
    form->Setup("Add unit", "T", "Unit name");
    form->SetAsString(0, "BW01");
    return form;
}

std::unique_ptr<QWidget> SixValuesEditForm()
{
    auto form = std::make_unique<TEditForm>();
    // Letters and captions pair up by position, and the setters below use the same zero-based
    // index: "C" is the fourth letter, so index 3 is Region, and "B" at index 4 is Scheduled. A
    // letter added here needs a caption at the same place.
    form->Setup("Edit station", "TNFCBD", "Station,Units,Capacity (MW),Region,Scheduled,Commissioned");
    // The choices of the region value go in before SetAsIndex(3, 0), which picks one of them by
    // position, here NSW1.
    form->SetCommaText(3, "NSW1,QLD1,SA1,TAS1,VIC1");
    form->SetAsString(0, "Bayswater");
    form->SetAsString(1, "4");
    form->SetAsString(2, "2640.5");
    form->SetAsIndex(3, 0);
    form->SetAsBoolean(4, true);
    form->SetAsString(5, "01/07/1985");
    return form;
}

std::unique_ptr<QWidget> AxisScalingForm()
{
    auto form = std::make_unique<TAxisScalingForm>();
    TChartAxisSettings settings;
    settings.LeftMinEnabled = settings.LeftMaxEnabled = settings.RightMinEnabled = settings.RightMaxEnabled = true;
    settings.FRightEnabled = true;
    // LeftMax and LeftMin are flags, and the limits themselves are in the fields ending in Value.
    // The left axis is set from -1000 to 15000, while the right axis gets the log setting and no
    // limit.
    settings.LeftMax = true;
    settings.LeftMaxValue = 15000;
    settings.LeftMin = true;
    settings.LeftMinValue = -1000;
    settings.RightLog = true;
    form->SetAxisSettings(settings);
    form->SetScaleOption(true);
    return form;
}

std::unique_ptr<QWidget> TaskbarWindow()
{
    auto window = std::make_unique<TTaskbarForm>();
    window->setWindowTitle("Taskbar window");
    // Constructing the layout on the window installs it there, so each widget added below becomes
    // a child of the window and is deleted with it. That is why the plain new needs no matching
    // delete.
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel("Show the price bar above all windows"));
    auto* on = new TToggleSwitch;
    // Only the first switch gets a colour of its own. The second stays as constructed and the
    // third is disabled, so the three can be compared side by side.
    on->ActiveColor = QColor(0, 150, 80);
    on->SetOn(true);
    layout->addWidget(on);
    layout->addWidget(new TToggleSwitch);
    auto* disabled = new TToggleSwitch;
    disabled->setEnabled(false);
    layout->addWidget(disabled);
    window->resize(320, 150);
    return window;
}

// Builds the dialog without running it and hands it to the caller, so no entry of the gallery
// blocks waiting for an answer. The text is the last parameter here but the first of
// CreateMessageDialog.
std::unique_ptr<QWidget> Message(TMsgDlgType type, TMsgDlgButtons buttons, const char* text)
{
    return ZuGUICommon::CreateMessageDialog(text, type, buttons);
}

// A window of the framework's controls, coloured by the theme helpers as the windows
// colour theirs.
std::unique_ptr<QWidget> FrameworkControls()
{
    auto window = std::make_unique<TTaskbarForm>();
    window->setWindowTitle("Controls");
    auto* layout = new QGridLayout(window.get());
    auto* edit = new QLineEdit("Bayswater");
    auto* combo = new QComboBox;
    combo->addItems({"NSW1", "QLD1", "SA1", "TAS1", "VIC1"});
    auto* date = new QDateEdit(QDate(2024, 12, 10));
    auto* disabled = new QLineEdit("disabled");
    disabled->setEnabled(false);
    // Rows 0 to 3 hold the label and editors in columns 0 and 1 with the list beside them in
    // column 2. Row 4 holds the table across the first two columns and the chart in the third.
    layout->addWidget(new QLabel("Station"), 0, 0);
    layout->addWidget(edit, 0, 1);
    layout->addWidget(combo, 1, 1);
    layout->addWidget(date, 2, 1);
    layout->addWidget(disabled, 3, 1);

    auto* grid = new QTableWidget(4, 3);
    grid->setHorizontalHeaderLabels({"Region", "Price", "Demand"});
    const char* rows[][3] = {{"NSW1", "88.20", "7412"}, {"QLD1", "71.05", "6120"}, {"SA1", "-12.50", "1290"},
                             {"VIC1", "64.90", "5208"}};
    // The bounds repeat the 4 by 3 size given to the table and the rows array, so the three must
    // change together. The table owns the items it is given.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            grid->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    TQuorvaneThemes::ApplyToGrid(*grid);
    layout->addWidget(grid, 4, 0, 1, 2);

    auto* list = new QTreeWidget;
    list->setHeaderLabels({"Unit", "Fuel"});
    auto* coal = new QTreeWidgetItem(list, QStringList{"Black coal"});
    new QTreeWidgetItem(coal, QStringList{"BW01", "Coal"});
    new QTreeWidgetItem(coal, QStringList{"ER01", "Coal"});
    // Comes after the units are added, because it expands the items that exist at the time of the
    // call.
    list->expandAll();
    TQuorvaneThemes::ApplyToOutlookList(*list);
    layout->addWidget(list, 0, 2, 4, 1);

    auto* chart = new QChartView;
    auto* series = new QLineSeries;
    series->setName("NSW1");
    const double prices[] = {80, 95, 60, 300, 120, 90};
    for (int i = 0; i < 6; ++i)
        series->append(i, prices[i]);
    // The series has to be in the chart before createDefaultAxes, which makes axes for the series
    // it finds. The chart takes ownership of the series.
    chart->chart()->addSeries(series);
    chart->chart()->createDefaultAxes();
    chart->chart()->setTitle("Spot price");
    TQuorvaneThemes::ApplyToChart(*chart);
    layout->addWidget(chart, 4, 2);
    window->resize(720, 420);
    return window;
}

} // namespace

QV_GALLERY_WINDOW("EditForm-OneValue", OneValueEditForm);
QV_GALLERY_WINDOW("EditForm-SixValues", SixValuesEditForm);
QV_GALLERY_WINDOW("AxisScaling", AxisScalingForm);
// Starts from the same form and settings as the entry above and changes only the scale option, so
// the later call has to override the earlier one. The cast holds because AxisScalingForm returns a
// TAxisScalingForm on its only path.
QV_GALLERY_WINDOW("AxisScaling-NoCapacity", [] {
    std::unique_ptr<QWidget> form = AxisScalingForm();
    static_cast<TAxisScalingForm&>(*form).SetScaleOption(false);
    return form;
});
QV_GALLERY_WINDOW("TaskbarWindow", TaskbarWindow);
QV_GALLERY_WINDOW("FrameworkControls", FrameworkControls);
QV_GALLERY_WINDOW("MessageDialog-Confirmation", [] {
    return Message(TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel},
                   "Save the changes to the dashboard \"Morning\"?");
});
QV_GALLERY_WINDOW("MessageDialog-Error", [] {
    return Message(TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, "The data folder cannot be written to.");
});
QV_GALLERY_WINDOW("HelpViewer", [] {
    // The shipped pages, whatever folder the other tests point the viewer at.
    const QString folder = HelpLinks::HelpFolder();
    // The folder is a setting shared by the whole process, so it is changed only while the page is
    // opened and then put back.
    HelpLinks::SetHelpFolder(QStringLiteral(QV_HELP_DIR));
    HelpLinks::ShowHelpPage(QStringLiteral("Introduction"));
    HelpLinks::SetHelpFolder(folder);
    // The unique_ptr takes over the viewer that HelpLinks opened, so whoever receives it deletes
    // the window.
    return std::unique_ptr<QWidget>(HelpLinks::HelpViewer());
});
