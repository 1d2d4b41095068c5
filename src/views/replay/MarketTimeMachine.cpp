/*
 * Charts the market series ticked in a tree over a range of days, with period, unit and comparison
 * options above. User actions that change the view lead to RefreshUI, which settles interval and
 * range, writes the range back to the pickers, builds the request collection and calls
 * RefreshDisplay to dispatch it to the avalanche cache. SeriesDrawn then counts the drawn series
 * and ends the progress display. The shared range FRange runs from FromDate up to, but not
 * including, ToDate. Initialise must run before a refresh, because it creates the tree manager
 * that RefreshUI reads.
 */
#include "MarketTimeMachine.h"

#include "ComboBoxList.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "Format.h"
#include "ILiveModel.h"
#include "Logger.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "Settings.h"
#include "SettingsDataFile.h"
#include "UnitGroups.h"
#include "ZuDatePicker.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuEditForm.h"
#include "ZuGUICommon.h"
#include "ZuVcl.TreeView.h"
#include "ZuWaitCursor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

using NT = TNotificationType;

const QString cNewName = QStringLiteral("New Market Time Machine");
// A code's position is also its button id in PeriodButtons and its index into the hints in
// BuildControls, so the lists must keep the same order. "C" must stay at 6, the number
// BuildControls and PressPeriodButton use for the custom period.
const QStringList cPeriodCodes = {"D", "W", "M", "Q", "F", "Y", "C"};
constexpr int cLeftPanelWidth = 192;

// Pass checkable as false for a button that performs one action, such as Today. A checkable button
// holds a state that other methods read through isChecked.
QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint,
                        bool checkable = true)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setToolTip(hint);
    b->setCheckable(checkable);
    b->setAutoRaise(false);
    return b;
}

// The request's class name, for the log.
QString ClassNameOf(const TAvalancheCall& Call)
{
    if (dynamic_cast<const TSingleAvalancheCall*>(&Call))
        return QStringLiteral("TSingleAvalancheCall");
    if (dynamic_cast<const TAggregatedAvalancheCall*>(&Call))
        return QStringLiteral("TAggregatedAvalancheCall");
    if (dynamic_cast<const TQV2BidStackAvalancheCall*>(&Call))
        return QStringLiteral("TQV2BidStackAvalancheCall");
    if (dynamic_cast<const TBidStackAvalancheCall*>(&Call))
        return QStringLiteral("TBidStackAvalancheCall");
    return QStringLiteral("TAvalancheCall");
}

} // namespace

TMarketTimeMachineForm::TMarketTimeMachineForm()
{
    setObjectName(QStringLiteral("MarketTimeMachineForm"));
    setWindowTitle(QStringLiteral("Market Time Machine"));
    resize(1180, 640);
    // The controls come first, because the lines below set up widgets that this call creates.
    BuildControls();

    Chart->Axis(TChartAxisId::Bottom).DateTimeFormat = QStringLiteral("d-mmm hh:mm");
    Chart->Axis(TChartAxisId::Bottom).MultiLineLabels = true;
    SetScaleToCapacityOption(true);
    PopCopyTransposed->setVisible(false);
    MnuTooltip->setChecked(false);
    // BuildControls has already added the relative entries, so these three go in front of them and
    // "-364 days" moves to index 3. Qt moves the current index along with its item, hence the
    // reset to 0, which shows the caption.
    CbCompareTo->insertItems(0, {QStringLiteral("Compare to"), QStringLiteral("Clear"), QStringLiteral("Custom...")});
    CbCompareTo->setCurrentIndex(0);
}

void TMarketTimeMachineForm::BuildControls()
{
    // The base class must have installed a QVBoxLayout, as the cast is unchecked. The chart panel
    // and the table are taken out of it here and put back further down, inside the right side of
    // the splitter; removeWidget does not delete them.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->removeWidget(PnlForChart);
    outer->removeWidget(lvTable);

    // ---- Top panel: the period on the left, the units' options on the right ----
    PnlTop = new QWidget(this);
    PnlTop->setObjectName(QStringLiteral("PnlTop"));
    auto* top = new QHBoxLayout(PnlTop);
    top->setContentsMargins(4, 4, 4, 2);
    auto* period = new QWidget(PnlTop);
    auto* pg = new QGridLayout(period);
    pg->setContentsMargins(0, 0, 0, 0);
    pg->setHorizontalSpacing(3);
    auto* row1 = new QHBoxLayout;
    BtnToday = ToolButton(period, "BtnToday", QStringLiteral("Today"), QString(), false);
    row1->addWidget(BtnToday);
    PeriodButtons = new QButtonGroup(this);
    // Being exclusive, the group releases the old button when another is checked, so
    // PressPeriodButton needs to check just one.
    PeriodButtons->setExclusive(true);
    const QStringList hints = {"Day", "AEMO week", "Calendar month", "Calendar quarter", "Financial year",
                               "Calendar year", "Custom"};
    for (int i = 0; i < cPeriodCodes.size(); ++i) {
        const QByteArray name = "BtnPeriod" + cPeriodCodes[i].toLatin1();
        QToolButton* b = ToolButton(period, name.constData(), cPeriodCodes[i], hints[i]);
        PeriodButtons->addButton(b, i);
        row1->addWidget(b);
        // Qt emits clicked for a user's press but not for setChecked. PressPeriodButton can
        // therefore change the pressed button without coming back through this handler and
        // starting another refresh.
        connect(b, &QToolButton::clicked, this, [this, code = cPeriodCodes[i]] { PeriodButtonClicked(code); });
    }
    // The custom button is never seen. Checking it is how the exclusive group shows a range that
    // matches no named period: the visible buttons all come up.
    PeriodButtons->button(6)->hide();
    PeriodButtons->button(6)->setChecked(true);
    BtnBack = ToolButton(period, "BtnBack", QStringLiteral("<<"), QStringLiteral("Back a period"), false);
    BtnForward = ToolButton(period, "BtnForward", QStringLiteral(">>"), QStringLiteral("Forward a period"), false);
    BtnExtendBack = ToolButton(period, "BtnExtendBack", QStringLiteral("<+"), QStringLiteral("Extend period back"), false);
    BtnExtendForward =
        ToolButton(period, "BtnExtendForward", QStringLiteral("+>"), QStringLiteral("Extend period forward"), false);
    for (QToolButton* b : {BtnBack, BtnForward, BtnExtendBack, BtnExtendForward})
        row1->addWidget(b);
    BtnClearAll = new QPushButton(QStringLiteral("Clear all selections"), period);
    BtnClearAll->setObjectName(QStringLiteral("BtnClearAll"));
    row1->addWidget(BtnClearAll);
    ChkAutoRefresh = new QCheckBox(QStringLiteral("Auto-refresh"), period);
    ChkAutoRefresh->setObjectName(QStringLiteral("ChkAutoRefresh"));
    ChkAutoRefresh->setToolTip(QStringLiteral("If unticked, view is frozen"));
    ChkAutoRefresh->setChecked(true);
    row1->addWidget(ChkAutoRefresh);
    row1->addStretch(1);
    pg->addLayout(row1, 0, 0);

    auto* row2 = new QHBoxLayout;
    row2->addWidget(new QLabel(QStringLiteral("Date and Time"), period));
    const auto picker = [&](const char* name) {
        auto* d = new QDateEdit(period);
        d->setObjectName(QLatin1String(name));
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("d/MM/yyyy"));
        return d;
    };
    DtpFrom = picker("DtpFrom");
    DtpTo = picker("DtpTo");
    row2->addWidget(DtpFrom);
    row2->addWidget(new QLabel(QStringLiteral("to"), period));
    row2->addWidget(DtpTo);
    BtnApply = new QPushButton(QStringLiteral("Apply"), period);
    BtnApply->setObjectName(QStringLiteral("BtnApply"));
    BtnApply->setToolTip(QStringLiteral("Apply custom date range"));
    row2->addWidget(BtnApply);
    const auto combo = [&](const char* name, const QString& hint) {
        auto* c = new QComboBox(period);
        c->setObjectName(QLatin1String(name));
        c->setToolTip(hint);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        row2->addWidget(c);
        return c;
    };
    CbAggregation = combo("CbAggregation", QStringLiteral("Aggregation"));
    CbAggregation->addItems({"Avg", "Max", "Min", "Sum"});
    CbInterval = combo("CbInterval", QStringLiteral("Interval"));
    CbCompareTo = combo("CbCompareTo", QStringLiteral("Compare non-generator data to previous time"));
    CbCompareTo->setMaxVisibleItems(15);
    CbCompareTo->addItems({"-364 days", "-91 days", "-28 days", "-7 days", "-1 day"});
    BtnSave = new QPushButton(QStringLiteral("Save"), period);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    row2->addWidget(BtnSave);
    row2->addStretch(1);
    pg->addLayout(row2, 1, 0);
    top->addWidget(period, 1);

    auto* units = new QWidget(PnlTop);
    units->setObjectName(QStringLiteral("PnlUnitOptions"));
    auto* ug = new QGridLayout(units);
    ug->setContentsMargins(0, 0, 0, 0);
    ug->setHorizontalSpacing(3);
    auto* urow1 = new QHBoxLayout;
    urow1->addWidget(new QLabel(QStringLiteral("Electricity Dispatchable Units"), units));
    BtnGen = ToolButton(units, "BtnGen", QStringLiteral("Gen"), QStringLiteral("Generation"));
    BtnBids = ToolButton(units, "BtnBids", QStringLiteral("Bids"), QStringLiteral("Bid Stacks shown in MW"));
    // A QButtonGroup is exclusive by default, so one of the pair is down at a time and
    // GenerationMode needs to test BtnGen alone.
    auto* mode = new QButtonGroup(this);
    mode->addButton(BtnGen);
    mode->addButton(BtnBids);
    BtnGen->setChecked(true);
    BtnMultiSelect = ToolButton(units, "BtnMultiSelect", QString(), QStringLiteral("Allow multiple generator selection"));
    BtnMultiSelect->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    BtnMLF = ToolButton(units, "BtnMLF", QStringLiteral("MLF"), QStringLiteral("Apply Marginal Loss Factors"));
    BtnMLF->setChecked(true);
    // Disabled to match the initial Gen mode; UpdateOptionButtons enables it when the window
    // switches to bids.
    BtnMLF->setEnabled(false);
    BtnPriceBins = ToolButton(units, "BtnPriceBins", QStringLiteral("Price Bins"), QStringLiteral("Show Price Bins"), false);
    BtnTarget = ToolButton(units, "BtnTarget", QStringLiteral("Target"), QStringLiteral("Show Target MW"));
    BtnInitial = ToolButton(units, "BtnInitial", QStringLiteral("Initial"), QStringLiteral("Show Initial MW"));
    for (QToolButton* b : {BtnGen, BtnBids, BtnMultiSelect, BtnMLF, BtnPriceBins, BtnTarget, BtnInitial})
        urow1->addWidget(b);
    urow1->addStretch(1);
    ug->addLayout(urow1, 0, 0);
    auto* urow2 = new QHBoxLayout;
    urow2->addWidget(new QLabel(QStringLiteral("By"), units));
    CbGroupBy1 = new QComboBox(units);
    CbGroupBy1->setObjectName(QStringLiteral("CbGroupBy1"));
    CbGroupBy2 = new QComboBox(units);
    CbGroupBy2->setObjectName(QStringLiteral("CbGroupBy2"));
    urow2->addWidget(CbGroupBy1);
    urow2->addWidget(CbGroupBy2);
    BtnDivide = ToolButton(units, "BtnDivide", QStringLiteral("Divide"), QStringLiteral("Show breakdown by immediate children"));
    BtnDivide->setChecked(true);
    BtnBar = ToolButton(units, "BtnBar", QStringLiteral("Bar"), QStringLiteral("Show as stacked bars"));
    BtnLine = ToolButton(units, "BtnLine", QStringLiteral("Line"), QStringLiteral("Show as lines"));
    auto* shape = new QButtonGroup(this);
    shape->addButton(BtnBar);
    shape->addButton(BtnLine);
    BtnBar->setChecked(true);
    BtnDUIDDetails = ToolButton(units, "BtnDUIDDetails", QStringLiteral("DUID Details"),
                                QStringLiteral("Show Dispatchable Unit details"), false);
    BtnDUIDDetails->setEnabled(false);
    BtnMW = ToolButton(units, "BtnMW", QStringLiteral("MW"),
                       QStringLiteral("Display power in MW (not typically used with Sum aggregation)"));
    BtnMWh = ToolButton(units, "BtnMWh", QStringLiteral("MWh"),
                        QStringLiteral("Display energy in MWh (consider using Sum with Daily aggregation)"));
    auto* power = new QButtonGroup(this);
    power->addButton(BtnMW);
    power->addButton(BtnMWh);
    BtnMW->setChecked(true);
    for (QToolButton* b : {BtnDivide, BtnBar, BtnLine, BtnDUIDDetails, BtnMW, BtnMWh})
        urow2->addWidget(b);
    urow2->addStretch(1);
    ug->addLayout(urow2, 1, 0);
    GrpBDUDirection = new QGroupBox(QStringLiteral("BDU Direction"), units);
    GrpBDUDirection->setObjectName(QStringLiteral("GrpBDUDirection"));
    auto* direction = new QVBoxLayout(GrpBDUDirection);
    direction->setContentsMargins(4, 0, 4, 0);
    RbGen = new QRadioButton(QStringLiteral("Gen"), GrpBDUDirection);
    RbGen->setObjectName(QStringLiteral("RbGen"));
    RbLoad = new QRadioButton(QStringLiteral("Load"), GrpBDUDirection);
    RbLoad->setObjectName(QStringLiteral("RbLoad"));
    RbGen->setChecked(true);
    direction->addWidget(RbGen);
    direction->addWidget(RbLoad);
    ug->addWidget(GrpBDUDirection, 0, 1, 2, 1);
    top->addWidget(units);
    outer->addWidget(PnlTop);

    // ---- The tree beside the chart and its table ----
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    PnlLeft = new QWidget(Splitter);
    PnlLeft->setObjectName(QStringLiteral("PnlLeft"));
    auto* left = new QVBoxLayout(PnlLeft);
    left->setContentsMargins(4, 0, 0, 4);
    left->addWidget(new QLabel(QStringLiteral("Unit Group"), PnlLeft));
    auto* groupRow = new QHBoxLayout;
    CbUnitGroup = new QComboBox(PnlLeft);
    CbUnitGroup->setObjectName(QStringLiteral("CbUnitGroup"));
    groupRow->addWidget(CbUnitGroup, 1);
    BtnSetupUnitGroups = ToolButton(PnlLeft, "BtnSetupUnitGroups", QStringLiteral("..."),
                                    QStringLiteral("Setup User Groups"), false);
    groupRow->addWidget(BtnSetupUnitGroups);
    left->addLayout(groupRow);
    TvSeries = new TAdvCheckTreeView(PnlLeft);
    TvSeries->setObjectName(QStringLiteral("TvSeries"));
    TvSeries->setHeaderHidden(true);
    left->addWidget(TvSeries, 1);
    auto* right = new QWidget(Splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(PnlForChart);
    rightLayout->addWidget(lvTable);
    lvTable->hide();
    // Adding the widgets in this order fixes the indexes used elsewhere: 0 is the tree panel, 1
    // the chart side. The stretch factor lets the chart side take the extra width, and handle(1)
    // is the bar between the two.
    Splitter->addWidget(PnlLeft);
    Splitter->addWidget(right);
    Splitter->setStretchFactor(1, 1);
    outer->addWidget(Splitter, 1);

    // ---- The progress panel over the chart ----
    PnlProgress = new QFrame(PnlForChart);
    PnlProgress->setObjectName(QStringLiteral("PnlProgress"));
    PnlProgress->setAutoFillBackground(true);
    LblProgress = new QLabel(QStringLiteral("Loading Data..."), PnlProgress);
    LblProgress->setObjectName(QStringLiteral("LblProgress"));
    PbProgress = new QProgressBar(PnlProgress);
    PbProgress->setObjectName(QStringLiteral("PbProgress"));
    PbProgress->setTextVisible(false);
    LblCancelHint = new QLabel(QStringLiteral("Clicking another button will cancel the current operation"), PnlProgress);
    LblCancelHint->hide();
    PnlProgress->hide();
    // Sends the panel's resize events through eventFilter, which keeps the progress panel the same
    // size as the chart's panel.
    PnlForChart->installEventFilter(this);

    // ---- The chart menu's own items ----
    ChartMenu->addSeparator();
    MnuOptionPanels = ChartMenu->addAction(QStringLiteral("Option Panels"));
    MnuOptionPanels->setObjectName(QStringLiteral("MnuOptionPanels"));
    MnuOptionPanels->setCheckable(true);
    MnuOptionPanels->setChecked(true);
    MnuLastRefreshed = ChartMenu->addAction(QStringLiteral("Last refreshed"));
    MnuLastRefreshed->setObjectName(QStringLiteral("MnuLastRefreshed"));
    MnuLastRefreshed->setVisible(false);

    // ---- Handlers ----
    connect(BtnToday, &QToolButton::clicked, this, &TMarketTimeMachineForm::TodayClicked);
    connect(BtnForward, &QToolButton::clicked, this, [this] { MoveForward(false); });
    connect(BtnExtendForward, &QToolButton::clicked, this, [this] { MoveForward(true); });
    connect(BtnBack, &QToolButton::clicked, this, [this] { MoveBack(false); });
    connect(BtnExtendBack, &QToolButton::clicked, this, [this] { MoveBack(true); });
    // The window's own settings of the pickers are made with their signals blocked.
    connect(DtpFrom, &QDateEdit::dateChanged, this, [this] { ReadDatePickers(); });
    connect(DtpTo, &QDateEdit::dateChanged, this, [this] { ReadDatePickers(); });
    // Changing a picker updates FRange without fetching data; the fetch waits for this button, so
    // both dates can be edited first.
    connect(BtnApply, &QPushButton::clicked, this, [this] {
        ReadDatePickers();
        UpdateLiveCheckBox();
        RefreshUI();
    });
    // Ticking the box refreshes at once to catch up on notifications that were ignored while the
    // view was frozen. Unticking leaves the chart as it is.
    connect(ChkAutoRefresh, &QCheckBox::clicked, this, [this](bool checked) {
        if (checked)
            RefreshUI();
    });
    const auto tableCleared = [this](int) {
        TableModel().Clear();
        RefreshUI();
    };
    // Qt emits activated for a user's choice and not for setCurrentIndex, so the changes
    // UpdateGranularityList makes to this box do not start another refresh.
    connect(CbInterval, &QComboBox::activated, this, tableCleared);
    connect(CbAggregation, &QComboBox::activated, this, tableCleared);
    connect(CbCompareTo, &QComboBox::activated, this, [this](int) { CompareToChanged(); });
    connect(BtnGen, &QToolButton::clicked, this, [this] {
        RefreshUI();
        UpdateOptionButtons();
    });
    connect(BtnBids, &QToolButton::clicked, this, [this] {
        RefreshUI();
        UpdateOptionButtons();
    });
    for (QRadioButton* rb : {RbGen, RbLoad})
        connect(rb, &QRadioButton::clicked, this, [this] {
            // The direction matters to bid stacks alone, so a refresh is skipped in generation
            // mode or when no dispatchable unit is ticked.
            if (!GenerationMode() && HasCheckedUnder(QStringLiteral("Dispatchable Units")))
                RefreshUI();
        });
    for (QToolButton* b : {BtnMLF, BtnTarget, BtnInitial, BtnDivide, BtnBar, BtnLine, BtnMW, BtnMWh})
        connect(b, &QToolButton::clicked, this, [this] { RefreshUI(); });
    connect(BtnPriceBins, &QToolButton::clicked, this, [this] {
        if (PriceBar)
            PriceBar->actConfigureExecute(this);
    });
    connect(BtnDUIDDetails, &QToolButton::clicked, this, &TMarketTimeMachineForm::ShowDUIDDetails);
    connect(BtnSetupUnitGroups, &QToolButton::clicked, this, &TMarketTimeMachineForm::SetupUnitGroups);
    connect(CbUnitGroup, &QComboBox::activated, this, [this](int) { SelectUnitGroup(CbUnitGroup->currentText(), false); });
    connect(CbGroupBy1, &QComboBox::activated, this, [this](int) { GroupingChanged(); });
    connect(CbGroupBy2, &QComboBox::activated, this, [this](int) { GroupingChanged(); });
    connect(BtnClearAll, &QPushButton::clicked, this, &TMarketTimeMachineForm::ClearAllSelections);
    connect(BtnSave, &QPushButton::clicked, this, &TMarketTimeMachineForm::SaveClicked);
    // Uses triggered, which a user's choice emits, so the setChecked calls in ShowPanels and
    // HidePanels do not loop back here.
    connect(MnuOptionPanels, &QAction::triggered, this, [this](bool checked) {
        if (checked)
            ShowPanels();
        else
            HidePanels();
    });
    connect(ChartMenu, &QMenu::aboutToShow, this, [this] {
        // The text is made each time the menu opens, since the time changes with every refresh.
        // The item stays hidden while the time is still 0, before the first refresh.
        MnuLastRefreshed->setText(QStringLiteral("Data refreshed at ") + FormatDateTime(u"c", FLastRefreshTime));
        MnuLastRefreshed->setVisible(FLastRefreshTime > 0);
    });
    connect(PopChart, &QAction::triggered, this, [this] {
        PnlForChart->show();
        lvTable->hide();
    });
    connect(PopTable, &QAction::triggered, this, [this] {
        PnlForChart->hide();
        lvTable->show();
    });
    // Dragging the splitter until the tree is at most 1 pixel wide hides the top panel too, and
    // dragging it back out shows it again.
    connect(Splitter, &QSplitter::splitterMoved, this, [this] { PnlTop->setVisible(PnlLeft->width() > 1); });
    connect(Chart, &TDisplayChart::Rebuilt, this, [this] { DrawCurrentTime(false); });
    // After the display base's own dialog.
    connect(MnuScaleYAxis, &QAction::triggered, this, [this] { RefreshUI(); });
}

TMarketTimeMachineForm::~TMarketTimeMachineForm()
{
    // Released first, so that no notification starts a refresh while the rest of the window is
    // being taken down.
    FNotifierReference.reset();
    FAvalancheCalls.Clear();
    // The observer's callback captures this window and the observer refers to FUnitGroupList, so
    // it has to leave the settings' unit groups before either is destroyed. It is null if
    // Initialise never attached it.
    if (FUnitGroupsObserver && Settings)
        Settings->GetUnitGroups()->Detach(FUnitGroupsObserver);
    FTreeManager.reset();
}

// Gives null when the window has no form data or data of another type, so callers have to test the
// result.
TSettingsFormData* TMarketTimeMachineForm::FormData()
{
    return dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData());
}

// The name is the settings id in the form data and is empty without such data. It serves as the
// settings key, the log name and the default in the save prompt.
QString TMarketTimeMachineForm::Name() const
{
    const auto* data = dynamic_cast<const TSettingsFormData*>(TFeatureForm::FormData());
    return data ? data->FormSettingsID : QString();
}

// Keeps the stored id, the window title and the dock panel's title the same. DashboardChanged
// looks for duplicates by window title, so a title that differed from the id would mislead it.
void TMarketTimeMachineForm::Rename(const QString& Name)
{
    if (auto* data = FormData())
        data->FormSettingsID = Name;
    setWindowTitle(Name);
    if (DockPanel())
        DockPanel()->setWindowTitle(Name);
}

// ---- Opening ----

void TMarketTimeMachineForm::Initialise(ui::TDashboard* Dashboard)
{
    // The base class is initialised first; the name, the docking and the tree are built on top of
    // it.
    TfrmBaseDisplayWithListView::Initialise(Dashboard);
    auto* data = dynamic_cast<TMarketTimeMachineFormData*>(TFeatureForm::FormData());
    // A window opened without a name gets a unique one based on cNewName. This comes before the
    // log line, the titles and the "TM." settings key, all of which use Name().
    if (data && data->FormSettingsID.isEmpty() && Settings)
        if (const ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard()))
            data->FormSettingsID = floating->GenerateUniqueDockedFormName(cNewName);
    GetLog()->Debug(QStringLiteral("TMarketTimeMachineForm <") + Name() + QStringLiteral("> initialise"));
    // From here on data is used without further tests, for DUID and Date below, so the wrong type
    // must stop the opening at this point.
    if (!data)
        throw Exception(QStringLiteral("Incorrect form data type - expected TMarketTimeMachineFormData"));

    HidePanels();
    setWindowTitle(Name());
    DisplayDockWindow(TFormType::ftTimeMachine, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("TM.") + Name()) : QString(),
                      QStringLiteral("TimeMachine_"));
    // During a migration the dock panel keeps the title it already has.
    if (DashboardCreateMode() != TDashboardCreateMode::dcmMigration && DockPanel())
        DockPanel()->setWindowTitle(Name());
    // Closing the dock panel drops the outstanding requests and clears the price bar's avalanche.
    // closeEvent leaves the price bar to this handler when the window is docked.
    if (DockPanel())
        connect(DockPanel(), &TQuorvaneFloatingForm::Closing, this, [this] {
            FAvalancheCalls.Clear();
            if (PriceBar)
                PriceBar->ClearAvalanche();
        });

    if (RefreshNotifier) {
        // QPointer turns null when the window is destroyed, so a notification delivered after that
        // does nothing.
        const QPointer<TMarketTimeMachineForm> self(this);
        FNotifierReference = RefreshNotifier->RegisterNotify(
            {NT::ntNewDay, NT::ntPriceRevisionAvailable, NT::ntLatestDispatchDataAvailable,
             NT::ntLatestDispatchScadaDataAvailable, NT::ntDispatchDataAvailable, NT::ntP5MinDataAvailable,
             NT::ntP30DataAvailable, NT::ntSTPASADataAvailable, NT::ntGasAvailable, NT::ntTempAvailable,
             NT::ntRooftopPVAvailable, NT::ntElecDispatchAvailable, NT::ntElecTradingUpdate,
             NT::ntOperationalDemandHistoricalUpdate, NT::ntOperationalDemandForecastUpdate, NT::ntPeriodic},
            [self](TNotificationType kind, const IBroadcastDataPtr& broadcast) {
                if (self)
                    self->Notified(kind, broadcast);
            },
            Name(), 100, false);
    }

    // A window opened by hand keeps fixed dates. LoadPeriod sets this flag to true for a saved
    // period, which then moves on with each new day.
    FAutoCreated = false;
    FRange.Period = QStringLiteral("C");
    // The default is seven days around today. With today as day 45000 the range runs from 44996 up
    // to 45003, so the pickers show 44996 to 45002.
    FRange.FromDate = static_cast<std::int32_t>(ZuDateUtils::AESTToday()) - 4;
    FRange.ToDate = FRange.FromDate + 7;

    ZuGUICommon::FillComboBox(*CbGroupBy1, UnitTreeGroupingNames(), 0);
    ZuGUICommon::FillComboBox(*CbGroupBy2, UnitTreeGroupingNames(), 1);

    if (Settings) {
        FUnitGroupList = std::make_unique<TComboBoxList>(*CbUnitGroup);
        // When the unit groups change, the observer updates the combo box through FUnitGroupList
        // and then selects the group the box shows.
        FUnitGroupsObserver = std::make_shared<TComboUpdater>(
            *FUnitGroupList, [this] { SelectUnitGroup(CbUnitGroup->currentText(), true); });
        Settings->GetUnitGroups()->Attach(FUnitGroupsObserver);
    }

    // Requests and node data belonging to an earlier tree are dropped before the new tree manager
    // is made.
    FAvalancheCalls.Clear();
    FTreeNodeDataMap.clear();
    // Called whether or not market data is found, because UpdateGranularityList goes through
    // FTreeManager in every refresh.
    CreateTreeManager();
    IMarketDataPtr market;
    try {
        market = Session::GetMarketData();
    } catch (const std::exception&) {
        // A failure to get the market data is handled like empty data: the user sees the warning
        // below and the window still opens, with no tree built.
        market.reset();
    }
    if (!market || market->IsEmpty()) {
        QMessageBox box(QMessageBox::Warning, ZuDialogs::ApplicationTitle(),
                        QStringLiteral("Cannot find Market.12.dat file. Please check that this file exists in the "
                                       "application folder."),
                        QMessageBox::Ok, this);
        ZuDialogs::RunMessageBox(box);
    } else {
        BuildTree();
    }

    SelectDUID(data->DUID);
    // A Date of 0 means none was asked for, and the seven-day default stands.
    if (data->Date != 0)
        SelectDay(data->Date);

    const bool fiveMinutes = Settings && Settings->GetBooleanDefault(QStringLiteral("TimeMachine5"), false);
    // Filled after SelectDay, because the intervals on offer depend on the length of the range.
    // The TimeMachine5 setting picks the first entry, otherwise the second is used.
    CbInterval->clear();
    CbInterval->addItems(GranularityItems(FRange.Days()));
    CbInterval->setCurrentIndex(fiveMinutes ? 0 : 1);

    show();
    setWindowTitle(Name());
    UpdateOptionButtons();
    UpdateDUIDButton();
    UpdateLiveCheckBox();
    // The ticked series and the range decide which notifications matter, so this follows the tree,
    // DUID and date selection above.
    UpdateNotifications();
    RefreshUI();
}

// Shows the single day that holds Date. The time of day is dropped: 45000.75 gives the range 45000
// up to 45001. Nothing is fetched here; the caller refreshes.
void TMarketTimeMachineForm::SelectDay(TDateTime Date)
{
    FRange.FromDate = static_cast<std::int32_t>(std::floor(Date));
    FRange.ToDate = FRange.FromDate + 1;
    FRange.Sync();
    PressPeriodButton(QStringLiteral("D"));
}

void TMarketTimeMachineForm::ShowPanels()
{
    Splitter->handle(1)->show();
    PnlLeft->show();
    // The tree gets its fixed width and the chart the rest: a splitter 1180 wide is divided into
    // 192 and 988. The lower bound of 1 keeps the second size positive when the splitter is
    // narrower than the tree.
    Splitter->setSizes({cLeftPanelWidth, std::max(1, Splitter->width() - cLeftPanelWidth)});
    PnlTop->setVisible(true);
    MnuOptionPanels->setChecked(true);
}

void TMarketTimeMachineForm::HidePanels()
{
    // The tree is squeezed to 1 pixel before it is hidden, and the handle goes as well, so the
    // user cannot drag the tree back. ShowPanels undoes each of these steps.
    Splitter->setSizes({1, std::max(1, Splitter->width() - 1)});
    PnlLeft->hide();
    PnlTop->setVisible(false);
    Splitter->handle(1)->hide();
    MnuOptionPanels->setChecked(false);
}

// isVisibleTo tells whether the panels would show if the window did, so the answer also holds
// while the window itself is hidden.
bool TMarketTimeMachineForm::PanelsShown() const { return PnlTop->isVisibleTo(this) && PnlLeft->isVisibleTo(this); }

// ---- The refresh ----

void TMarketTimeMachineForm::RefreshUI()
{
    GetLog()->Debug(QStringLiteral("TMarketTimeMachineForm <") + Name() + QStringLiteral("> refresh UI"));
    // Must come before the pickers are written, since it may shorten FRange for the ticked series.
    UpdateGranularityList();
    {
        // With signals on, the first setDate would call ReadDatePickers and overwrite FRange with
        // one new and one old date.
        const QSignalBlocker from(DtpFrom);
        const QSignalBlocker to(DtpTo);
        DtpFrom->setDate(DayToDate(FRange.FromDate));
        // ToDate is exclusive while the picker shows the last day included: a range of 45000 up to
        // 45007 appears as 45000 to 45006.
        DtpTo->setDate(DayToDate(FRange.ToDate - 1));
    }
    const TScopedWaitCursor wait;
    TableModel().Clear();
    // Builds the collection from the settled range and interval; RefreshDisplay then counts and
    // dispatches what it holds.
    CreateAvalancheCalls();
    RefreshDisplay();
    FLastRefreshTime = Now();
}

void TMarketTimeMachineForm::RefreshDisplay()
{
    // Answers reach the window only while it holds their collection, so the window
    // exists whenever one arrives; only its cancellation is to be asked.
    if (IsCancelled())
        return;
    // The counters start again for each dispatch, so that SeriesDrawn measures this set of
    // requests and not the one before.
    FLeftCount = 0;
    FRightCount = 0;
    FSeriesLoaded = 0;
    FSeriesCount = static_cast<int>(FAvalancheCalls.Count());
    // A request with several chart configurations counts once for each of them. Three requests,
    // one of which has four configurations, give 3 + 3 = 6 series.
    for (qsizetype i = 0; i < FAvalancheCalls.Count(); ++i)
        if (const qsizetype configs = FAvalancheCalls[i].RestChartConfigArray().size(); configs > 0)
            FSeriesCount += static_cast<int>(configs) - 1;
    // The bar has one step more than there are series and starts at 1, so it shows some progress
    // before the first answer. With 6 series it runs from 1 to 7.
    PbProgress->setMaximum(FSeriesCount + 1);
    PbProgress->setValue(1);
    // A window with a saved, rolling period refreshes without the progress panel covering its
    // chart.
    if (!FAutoCreated) {
        LblProgress->setText(QStringLiteral("Loading data from ") + ZuDateUtils::DateToStrOrBlank(FRange.FromDate) +
                             QStringLiteral(" to ") + ZuDateUtils::DateToStrOrBlank(FRange.ToDate - 1) +
                             QStringLiteral("..."));
        ShowProgress(FSeriesCount > 0);
    }
    // With nothing to ask for, the progress panel has already been hidden by the count of 0 above.
    if (FAvalancheCalls.Count() == 0)
        return;
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    // Without a cache no answer will come and SeriesDrawn will not run, so the progress panel has
    // to be taken down here.
    if (!cache) {
        ShowProgress(false);
        return;
    }
    if (LiveModel) {
        // The serials are a local object passed by address, so the pointer is valid for the length
        // of the DispatchAll call. Without a live model the requests go out with no serials.
        const TLiveModelCacheSerials serials(*LiveModel);
        FAvalancheCalls.DispatchAll(*cache, *this, &serials);
    } else {
        FAvalancheCalls.DispatchAll(*cache, *this, nullptr);
    }
}

// Counts one drawn series. With 6 expected, the first five move the bar to 2 up to 6, and the
// sixth fills it, calls AllDataReceived and hides the panel.
void TMarketTimeMachineForm::SeriesDrawn()
{
    ++FSeriesLoaded;
    if (FSeriesLoaded < FSeriesCount) {
        PbProgress->setValue(FSeriesLoaded + 1);
        // Painted at once, as the bar would otherwise wait for the event loop while more series
        // are being drawn.
        PbProgress->repaint();
        return;
    }
    PbProgress->setValue(PbProgress->maximum());
    PbProgress->repaint();
    // The test for equality makes AllDataReceived run once per refresh. A further series drawn
    // after the last expected one just hides the panel again.
    if (FSeriesLoaded == FSeriesCount)
        AllDataReceived();
    ShowProgress(false);
}

bool TMarketTimeMachineForm::ProgressShown() const { return PnlProgress->isVisibleTo(this); }

void TMarketTimeMachineForm::ShowProgress(bool Show)
{
    PnlProgress->setVisible(Show);
    if (Show) {
        // Resizes made while the panel was hidden were ignored by eventFilter, so the panel is
        // laid out afresh whenever it is shown.
        LayoutProgressPanel();
        PnlProgress->raise();
        PnlProgress->repaint();
    }
}

void TMarketTimeMachineForm::LayoutProgressPanel()
{
    PnlProgress->setGeometry(PnlForChart->rect());
    // The bar is 330 wide, or 6 pixels short of each edge when the panel is narrower than 342. A
    // panel 800 wide puts the bar at 235; one 300 wide gives a bar of 288 at 6.
    const int width = PnlProgress->width() < 342 ? PnlProgress->width() - 12 : 330;
    const int height = PbProgress->sizeHint().height();
    const int left = (PnlProgress->width() - width) / 2;
    const int topAt = (PnlProgress->height() - height) / 2;
    PbProgress->setGeometry(left, topAt, width, height);
    LblProgress->adjustSize();
    // The message goes above the bar and the hint below it, on the same left edge. In a panel 600
    // high with a bar of 20, the bar is at 290, the message at 250 and the hint at 330.
    LblProgress->move(left, topAt - height - 20);
    LblCancelHint->adjustSize();
    LblCancelHint->move(left, topAt + height + 20);
}

bool TMarketTimeMachineForm::eventFilter(QObject* watched, QEvent* event)
{
    // The progress panel covers the chart's panel and lays itself out on every resize.
    if (watched == PnlForChart && event->type() == QEvent::Resize && PnlProgress->isVisibleTo(this))
        LayoutProgressPanel();
    // The event is passed on to the base class, so the chart's panel still handles its own resize.
    return TfrmBaseDisplayWithListView::eventFilter(watched, event);
}

void TMarketTimeMachineForm::closeEvent(QCloseEvent* event)
{
    TfrmBaseDisplayWithListView::closeEvent(event);
    // The base class may refuse the close; the window then stays open and must keep its requests.
    if (!event->isAccepted())
        return;
    FAvalancheCalls.Clear();
    // A docked window leaves this to the handler for the dock panel's Closing signal, connected in
    // Initialise.
    if (PriceBar && !DockPanel())
        PriceBar->ClearAvalanche();
}

// ---- Notifications ----

void TMarketTimeMachineForm::Notified(TNotificationType Kind, const IBroadcastDataPtr& Data)
{
    if (IsCancelled())
        return;
    // The periodic tick neither logs nor refreshes; it goes straight to the redraw of the current
    // time at the end.
    if (Kind != NT::ntPeriodic) {
        const QString from = Data ? QStringLiteral(" from ") + Data->GetSource() : QString();
        GetLog()->Debug(QStringLiteral("[") + windowTitle() + QStringLiteral("] - Notification ") +
                        NotificationTypeName(Kind) + from);
        // The range is moved before the refresh below, so that the refresh fetches the new days.
        // Both ends move by one and the length stays the same.
        if (Kind == NT::ntNewDay && FAutoCreated) {
            ++FRange.FromDate;
            ++FRange.ToDate;
            GetLog()->Info(QStringLiteral("New day for ") + Name());
        }
        // The box is disabled when the range is not live, so a tick left in it does not refresh
        // old dates. FNotifications limits the refresh to the kinds of data the ticked series use.
        if (!Initialising() && ChkAutoRefresh->isEnabled() && ChkAutoRefresh->isChecked() &&
            FNotifications.Contains(Kind)) {
            GetLog()->Info(QStringLiteral("[") + windowTitle() + QStringLiteral("] - Auto refreshing") + from);
            RefreshUI();
        }
    }
    // Runs even when auto-refresh is off, so the current time keeps moving on a frozen chart.
    if (Kind == NT::ntNewDay || Kind == NT::ntLatestDispatchDataAvailable || Kind == NT::ntPeriodic)
        DrawCurrentTime();
}

void TMarketTimeMachineForm::UpdateNotifications()
{
    // Rebuilt from nothing, so kinds needed by series that are no longer ticked drop out.
    FNotifications = {};
    const TDateTime now = ZuDateUtils::AESTNow();
    // A range around the present is both past and future, and takes actual and forecast
    // notifications: for 45000 up to 45007 at 45003.5 both flags are true. A finished range takes
    // the past kinds and one yet to start the future kinds.
    const bool past = now > FRange.FromDate;
    const bool future = now < FRange.ToDate;
    const auto add = [this](bool when, std::initializer_list<NT> kinds) {
        if (when)
            for (NT kind : kinds)
                FNotifications.Include(kind);
    };
    for (const auto& [node, data] : CheckedData()) {
        switch (data->FGroup) {
        case TGroup::gElectricity:
            // The variables named here have update notifications of their own; the others depend
            // on dispatch data for the past and on the forecast runs for the future.
            switch (data->FVariable) {
            case TVariable::OperationalDemand:
                add(past, {NT::ntOperationalDemandHistoricalUpdate});
                add(future, {NT::ntOperationalDemandForecastUpdate});
                break;
            case TVariable::TradingRRP:
            case TVariable::TradingROP: add(true, {NT::ntElecTradingUpdate}); break;
            case TVariable::RooftopPV: add(true, {NT::ntRooftopPVAvailable}); break;
            default:
                add(past, {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable, NT::ntElecDispatchAvailable});
                add(future, {NT::ntP5MinDataAvailable, NT::ntP30DataAvailable, NT::ntSTPASADataAvailable,
                             NT::ntElecDispatchAvailable});
            }
            break;
        case TGroup::gInterconnectors:
            add(past, {NT::ntLatestDispatchDataAvailable, NT::ntDispatchDataAvailable});
            add(future, {NT::ntP5MinDataAvailable, NT::ntP30DataAvailable, NT::ntSTPASADataAvailable});
            break;
        case TGroup::gGas: add(true, {NT::ntGasAvailable}); break;
        case TGroup::gWeather: add(true, {NT::ntTempAvailable}); break;
        case TGroup::gFCAS: add(true, {NT::ntElecDispatchAvailable}); break;
        case TGroup::gGenerators:
            add(past, {NT::ntLatestDispatchScadaDataAvailable, NT::ntDispatchDataAvailable});
            // Rooftop PV counts for the units in generation mode alone; bid stacks do not wait for
            // it.
            add(GenerationMode(), {NT::ntRooftopPVAvailable});
            break;
        // A group added to the tree needs a case above, or ticking one of its series ends in this
        // exception.
        default: throw Exception(QStringLiteral("?"));
        }
    }
}

// Disabling the box leaves its tick alone, so auto-refresh resumes by itself when the user moves
// back to a live range.
void TMarketTimeMachineForm::UpdateLiveCheckBox()
{
    ChkAutoRefresh->setEnabled(FRange.IsLive(ZuDateUtils::AESTNow(), TLiveRangeRule::BeforeEnd));
}

// ---- The period ----

void TMarketTimeMachineForm::PressPeriodButton(const QString& Code)
{
    // An unknown code falls back to the hidden custom button at 6, which leaves the visible period
    // buttons up. This changes the buttons alone; FRange and the chart are untouched.
    const int index = static_cast<int>(cPeriodCodes.indexOf(Code));
    if (QAbstractButton* b = PeriodButtons->button(index < 0 ? 6 : index))
        b->setChecked(true);
}

void TMarketTimeMachineForm::SyncPeriodButtons()
{
    // Sync comes first because it can change FRange.Period, from which the button is then chosen.
    FRange.Sync();
    PressPeriodButton(FRange.Period);
}

void TMarketTimeMachineForm::PeriodButtonClicked(const QString& Code)
{
    // Choose changes the range itself; the pickers follow when RefreshUI writes FRange back into
    // them.
    FRange.Choose(Code);
    BtnBack->setEnabled(true);
    BtnForward->setEnabled(true);
    UpdateLiveCheckBox();
    RefreshUI();
}

void TMarketTimeMachineForm::TodayClicked()
{
    PressPeriodButton(QStringLiteral("D"));
    FRange.Period = QStringLiteral("D");
    FRange.FromDate = static_cast<std::int32_t>(ZuDateUtils::AESTToday());
    FRange.ToDate = FRange.FromDate + 1;
    // A zoom made on the earlier dates would not suit the new day.
    Chart->Unzoom();
    UpdateLiveCheckBox();
    RefreshUI();
}

void TMarketTimeMachineForm::MoveForward(bool Extend)
{
    FRange.MoveForward(Extend);
    UpdateLiveCheckBox();
    RefreshUI();
}

void TMarketTimeMachineForm::MoveBack(bool Extend)
{
    FRange.MoveBack(Extend);
    UpdateLiveCheckBox();
    RefreshUI();
}

void TMarketTimeMachineForm::ReadDatePickers()
{
    FRange.FromDate = DateToDay(DtpFrom->date());
    // The picker's last day is included in the range, so the exclusive end is one day later.
    // Picking the same day twice gives a range of one day.
    FRange.ToDate = DateToDay(DtpTo->date()) + 1;
    // Dates picked by hand may match a named period or none, so the period and its button are
    // worked out again.
    SyncPeriodButtons();
    UpdateGranularityList();
}

void TMarketTimeMachineForm::UpdateGranularityList()
{
    // The selection is kept by position, because the entries change with the length of the range.
    // If entry 4 was selected and the new list has three entries, the last one, at 2, is taken.
    const int remembered = CbInterval->currentIndex();
    const QStringList items = GranularityItems(FRange.Days());
    {
        const QSignalBlocker block(CbInterval);
        CbInterval->clear();
        CbInterval->addItems(items);
        // A box the interval setting left without a selection stays so.
        CbInterval->setCurrentIndex(remembered < 0 ? -1 : std::min<int>(remembered, items.size() - 1));
    }
    FTimeGranularity = GranularityInterval(CbInterval->currentText());

    bool fcas = false;
    bool yearLimited = false;
    // The ticked series decide the limit: paths under "FCAS/" set one flag, estimated demand and
    // the trading prices the other. NodeData may be null for a node that carries no series.
    for (TTreeNode* node : FTreeManager->CheckedNodes()) {
        const QString path = FTreeManager->PathOfNode(node);
        fcas = fcas || path.startsWith(QLatin1String("FCAS/"));
        if (const TTreeNodeData* data = NodeData(path))
            yearLimited = yearLimited || data->FVariable == TVariable::EstimatedDemand ||
                          data->FVariable == TVariable::TradingRRP || data->FVariable == TVariable::TradingROP;
    }
    // The shorter limit wins: with FCAS and a twelve-month series ticked together, three months
    // apply. Once a limit has changed the range, the period button has to be matched to the new
    // dates.
    if (fcas && FRange.LimitToMonths(3)) {
        SyncPeriodButtons();
    } else if (!fcas && yearLimited && FRange.LimitToMonths(12)) {
        SyncPeriodButtons();
    } else if (!fcas && !yearLimited && IntervalsInDays(FTimeGranularity, FRange.Days()) > MaxChartIntervals &&
               CbInterval->currentIndex() >= 0 && CbInterval->currentIndex() < CbInterval->count() - 1) {
        // Reached when neither limit applies and the range would hold more than MaxChartIntervals
        // intervals. The selection moves one entry down the list, never past the last, and the
        // interval is read again to match the box.
        const QSignalBlocker block(CbInterval);
        CbInterval->setCurrentIndex(CbInterval->currentIndex() + 1);
        FTimeGranularity = GranularityInterval(CbInterval->currentText());
    }
}

// ---- Compare to ----

void TMarketTimeMachineForm::CompareToChanged()
{
    bool changed = false;
    const QString text = CbCompareTo->currentText();
    // "Custom..." and "Clear" are commands within the list, so they are tested before the text is
    // parsed as a comparison.
    if (text == u"Custom...") {
        TEditForm dialog(this);
        dialog.setObjectName(QStringLiteral("SelectCompareToDate"));
        dialog.Setup(QStringLiteral("Select Compare To Date"), QStringLiteral("D"), QStringLiteral("Select Date"));
        dialog.ButtonsOKCancel();
        // Custom dates are added at the end of the list, so the last entry is the latest one and
        // the dialog starts from it. A last entry that is not positive is a relative one and gives
        // no starting date.
        if (const auto last = ParseCompareTo(CbCompareTo->itemText(CbCompareTo->count() - 1)); last && *last > 0)
            dialog.SetAsDate(0, static_cast<int>(*last));
        if (dialog.Execute()) {
            const double date = dialog.AsDate(0);
            const QString item = ZuDateUtils::DateToStrDMY(date);
            // A date already in the list is selected again and not added a second time.
            if (CbCompareTo->findText(item) < 0)
                CbCompareTo->addItem(item);
            CbCompareTo->setCurrentIndex(CbCompareTo->findText(item));
            // Duplicates are kept out of the selected dates, so picking the same date twice
            // neither compares with it twice nor triggers a refresh.
            if (!FSelectedCompareToDates.contains(date)) {
                FSelectedCompareToDates << date;
                changed = true;
            }
        } else {
            // After a cancel the box returns to its caption instead of showing the command; the
            // chosen dates stay.
            CbCompareTo->setCurrentIndex(0);
        }
    } else if (text == u"Clear") {
        changed = !FSelectedCompareToDates.isEmpty();
        FSelectedCompareToDates.clear();
        CbCompareTo->setCurrentIndex(0);
    } else if (const auto value = ParseCompareTo(text); value && !FSelectedCompareToDates.contains(*value)) {
        FSelectedCompareToDates << *value;
        changed = true;
    }
    // While the view is frozen the choice is stored, and takes effect at the next refresh.
    if (changed && ChkAutoRefresh->isChecked())
        RefreshUI();
}

// ---- Options ----

bool TMarketTimeMachineForm::GenerationMode() const { return BtnGen->isChecked(); }

TPowerFlowDirection TMarketTimeMachineForm::BDUDirection() const
{
    return RbLoad->isChecked() ? TPowerFlowDirection::Load : TPowerFlowDirection::Generation;
}

void TMarketTimeMachineForm::UpdateOptionButtons()
{
    const bool generation = GenerationMode();
    // Dividing and the bar or line shape apply to generation, while loss factors and the BDU
    // direction apply to bids, so the two sets are enabled in turn.
    for (QToolButton* b : {BtnDivide, BtnBar, BtnLine})
        b->setEnabled(generation);
    BtnMLF->setEnabled(!generation);
    ZuGUICommon::EnableControls(*GrpBDUDirection, !generation, false);
}

void TMarketTimeMachineForm::ClearAllSelections()
{
    // The ticks, the drawn series and the table are emptied directly, with no RefreshUI call here.
    // The range and the options keep their values.
    FTreeManager->CheckAll(false);
    ClearSeries();
    TableModel().Clear();
}

void TMarketTimeMachineForm::SetupUnitGroups()
{
    if (PriceBar)
        PriceBar->OpenDUIDForm(QString(), CbUnitGroup->currentText(), true);
}

void TMarketTimeMachineForm::SaveClicked()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SaveTimeMachinePrompt"));
    dialog.setWindowTitle(QStringLiteral("Save Time Machine"));
    dialog.setLabelText(QStringLiteral("Prompt"));
    dialog.setTextValue(Name());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString name = dialog.textValue();
    // An empty name is treated like a cancel, since the settings are kept in a section under that
    // name.
    if (name.isEmpty())
        return;
    const ui::TDashboard* dashboard = Dashboard();
    // The question is asked when the window stands alone or on the floating dashboard, where
    // charts share one saved file. On another dashboard the name is taken without asking.
    if ((!dashboard || dashboard->IsFloatingDashboard()) &&
        TSettingsDataFile::FileHasSection(SettingsFileName(), name)) {
        QMessageBox box(QMessageBox::Warning, ZuDialogs::ApplicationTitle(),
                        QStringLiteral("Chart %1 is in your Saved Chart list.\n\rWould you like to replace it?").arg(name),
                        QMessageBox::Yes | QMessageBox::No, this);
        QAbstractButton* answer = ZuDialogs::RunMessageBox(box);
        // A box closed without an answer counts as No, so an existing chart is replaced on a clear
        // Yes alone.
        if (!answer || box.standardButton(answer) != QMessageBox::Yes)
            return;
    }
    // Must come before SaveSettings, which is given no name and has to find the new one in the
    // form data.
    Rename(name);
    SaveSettings();
}

// Reads a saved period held as day offsets from today in the second and third fields; the first is
// not read here. Offsets -4 and 2 on day 45000 give 44996 up to 45003, since the last day is
// included.
void TMarketTimeMachineForm::LoadPeriod(const QString& Line)
{
    // Marks the period as relative to today, so that Notified moves it on with each new day and
    // refreshes run without the progress panel.
    FAutoCreated = true;
    const QStringList fields = Line.split(u',');
    // A field that is absent or not a number gives 0, which means today.
    const auto field = [&](int index) { return index < fields.size() ? fields[index].trimmed().toInt() : 0; };
    const auto today = static_cast<std::int32_t>(ZuDateUtils::AESTToday());
    {
        // Both pickers are set before either is read; ReadDatePickers is then called once below,
        // with the complete pair.
        const QSignalBlocker from(DtpFrom);
        const QSignalBlocker to(DtpTo);
        DtpFrom->setDate(DayToDate(today + field(1)));
        DtpTo->setDate(DayToDate(today + field(2)));
    }
    ReadDatePickers();
}

void TMarketTimeMachineForm::LoadSettings(const QStringList& /*Settings*/)
{
    // The lines passed in are not read here. The method brings the check box, the notification
    // kinds, the chart and the DUID button into step with the state the window already holds.
    UpdateLiveCheckBox();
    UpdateNotifications();
    RefreshUI();
    UpdateDUIDButton();
}

void TMarketTimeMachineForm::DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard)
{
    TfrmBaseDisplayWithListView::DashboardChanged(OldDashboard, NewDashboard);
    GetLog()->Debug(QStringLiteral("TMarketTimeMachineForm <") + Name() + QStringLiteral("> dashboard changed old=") +
                    (OldDashboard ? OldDashboard->Name() : QString()) + QStringLiteral(", new=") +
                    (NewDashboard ? NewDashboard->Name() : QString()));
    // A count of one is this window itself, so a second window with the same title is needed
    // before it is renamed.
    if (NewDashboard && NewDashboard->DockedFormNameCount(windowTitle()) > 1)
        Rename(NewDashboard->GenerateUniqueDockedFormName(windowTitle()));
}

void TMarketTimeMachineForm::ThemeChanged()
{
    TfrmBaseDisplayWithListView::ThemeChanged();
    // The tree manager exists from Initialise until the destructor, and a theme change may arrive
    // outside that time.
    if (FTreeManager)
        FTreeManager->SetWindowRecreated(true);
}

} // namespace qv
