/*
 * Runs the live network window: it builds the controls, asks the data cache for one five-minute
 * interval of a region and shows the answers in labels, a list and a schematic. A change of time,
 * day or region ends in LoadAndDisplay(), which cancels the requests before it, empties FLive and
 * sends four new ones; their answers fill FLive in whatever order they come. RepaintNetwork()
 * draws the network, FLive and the switches into FDrawBuffer, which the paint box copies to the
 * screen. The network is shared and a reload may swap it, so methods hold a TNetworkPtr while
 * using it. Initialise() must follow the constructor before data can be shown.
 */
#include "NetworkForm.h"

#include "Avalanche.h"
#include "Container.h"
#include "DashboardFormsSettingsUnit.h"
#include "DashboardUnit.h"
#include "Exception.h"
#include "Format.h"
#include "GenConCompiler.h"
#include "GlobalFunctions.h"
#include "ILiveModel.h"
#include "DashboardForm.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "SeriesSpec.h"
#include "Session.h"
#include "Settings.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "ZuDatePeriod.h"
#include "ZuDialogs.h"
#include "ZuNemMarket.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace qv {

namespace {

// Both the row's caption and the value it is recognised by: the selected text is compared with it
// to decide whether the window follows the newest interval.
const QString LiveItem = QStringLiteral("< Live >");
// Asked for in every load whatever region is shown: six IDs with three variables each make 18
// series.
const QString InterconnectorIDs[] = {QStringLiteral("N-Q-MNSP1"), QStringLiteral("NSW1-QLD1"),
                                     QStringLiteral("VIC1-NSW1"), QStringLiteral("V-S-MNSP1"),
                                     QStringLiteral("V-SA"),      QStringLiteral("T-V-MNSP1")};
// Five-minute intervals in a day: 24 x 60 / 5. Multiplying a fraction of a day by it gives the
// interval's index.
constexpr int IntervalsPerDay = 288;
constexpr std::int64_t IntervalMs = 5 * 60 * 1000;

// Indexes into FValues. BuildControls() lists the headings and object names in this same order, so
// the three must change together.
enum TValueField { vfPrice, vfScheduled, vfNonScheduled, vfSemiScheduled, vfGeneration, vfAvailability };

// From 0, "00:00", to 287, "23:55" (1435 minutes are 23 hours and 55 minutes).
QString IntervalLabel(int index) { return QString::asprintf("%02d:%02d", index * 5 / 60, index * 5 % 60); }

// The end of the five-minute interval that holds the time.
TDateTime IntervalEnd(TDateTime time)
{
    // Counted in whole milliseconds and rounded up: 10:01 gives 10:05, while a time exactly on
    // 10:05 stays there, as adding one millisecond less than an interval does not carry it into
    // the next.
    const std::int64_t ms = DateTimeToMilliseconds(time);
    const std::int64_t end = ((ms + IntervalMs - 1) / IntervalMs) * IntervalMs;
    return MillisecondsToDateTime(end);
}

QDate ToQDate(TDateTime date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return QDate(y, m, d);
}
TDateTime FromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

// False for a missing datum too, so callers may read AsFloat() after this one test.
bool IsFloatDatum(const ITimeSeriesDatumPtr& datum)
{
    return datum && datum->GetType() == TTimeSeriesDatumType::typeFloat;
}

// QString::number() writes a decimal point whatever the locale; a zoom of 1.2 becomes "1.20".
QString FixedTwo(double value) { return QString::number(value, 'f', 2); }

} // namespace

// ---- The paint box ----

TNetworkPaintBox::TNetworkPaintBox(TfrmNetwork& form) : QWidget(&form), FForm(form)
{
    setObjectName(QStringLiteral("pbNetwork"));
    // Tells Qt not to clear the background before a paint. That holds because paintEvent() covers
    // the whole widget with an image.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves only while a button is down, and the hover hints would not
    // appear.
    setMouseTracking(true);
    setMinimumSize(200, 150);
    setToolTipDuration(20000); // hints stay up to 20 s
}

void TNetworkPaintBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (FForm.FSelectingMultipleObjects && !FForm.FBandBuffer.isNull()) {
        p.drawImage(0, 0, FForm.FBandBuffer); // the band over the picture; no repaint while it is open
        return;
    }
    // After a resize the picture is drawn again at the new size before it is copied.
    // RepaintNetwork() ends by asking for another paint; by then the sizes agree, so this does not
    // repeat.
    if (FForm.FDrawBuffer.size() != size())
        FForm.RepaintNetwork();
    p.drawImage(0, 0, FForm.FDrawBuffer);
}

void TNetworkPaintBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (FForm.FEditing) {
        FForm.PressInEditMode(*event);
        return;
    }
    // A pan needs no record of where it began beyond this point: DragPan() moves the point along
    // with the mouse.
    FForm.FViewPanning = true;
    FForm.FViewPanStartPoint = event->position().toPoint();
}

void TNetworkPaintBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (FForm.FEditing)
        FForm.MoveInEditMode(at);
    else if (FForm.FViewPanning)
        FForm.DragPan(at);
    else
        FForm.ShowHover(at, event->globalPosition().toPoint());
}

void TNetworkPaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (FForm.FEditing && event->button() == Qt::LeftButton)
        FForm.ReleaseInEditMode(event->position().toPoint());
    else
        FForm.FViewPanning = false;
}

// Qt sends the second press of a double click here and not to mousePressEvent(). In edit mode no
// new drag begins, therefore, and the second release finds FMouseDown false.
void TNetworkPaintBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FForm.OpenTimeMachineAt(event->position().toPoint());
}

void TNetworkPaintBox::wheelEvent(QWheelEvent* event)
{
    // Only the direction counts: one zoom step per event, however far the wheel turned. A sideways
    // wheel has a vertical delta of 0 and does not zoom. The point under the mouse is the one kept
    // in place.
    const QPoint at = event->position().toPoint();
    if (event->angleDelta().y() > 0)
        FForm.ZoomIn(at);
    else if (event->angleDelta().y() < 0)
        FForm.ZoomOut(at);
    event->accept();
}

void TNetworkPaintBox::contextMenuEvent(QContextMenuEvent* event)
{
    // Comes first, so that the menu is ready for the point clicked when it appears. popup()
    // returns at once and does not wait for a choice.
    FForm.PreparePopup(event->pos());
    FForm.FPopup->popup(event->globalPos());
}

// ---- The window ----

TfrmNetwork::TfrmNetwork()
{
    // Only the controls are built here. The region, the settings and the first load wait for
    // Initialise(), which has the form data.
    setWindowTitle(QStringLiteral("Live Network"));
    BuildControls();
}

TfrmNetwork::~TfrmNetwork()
{
    // Requests still running are cancelled. Their callbacks also hold a QPointer, which is null
    // once the window is gone.
    for (const auto& token : FRequestTokens)
        token->Signal();
}

void TfrmNetwork::BuildControls()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(2);

    // The top panel: the region's values and the switches.
    auto* top = new QGridLayout();
    top->setContentsMargins(4, 4, 4, 2);
    FChkPrice = new QCheckBox(QStringLiteral("Price"), this);
    FChkPrice->setObjectName(QStringLiteral("chkPrice"));
    FChkGeneration = new QCheckBox(QStringLiteral("Generation"), this);
    FChkGeneration->setObjectName(QStringLiteral("chkGeneration"));
    FChkGeneration->setChecked(true);
    QWidget* heads[6] = {FChkPrice,
                         new QLabel(QStringLiteral("Scheduled Demand"), this),
                         new QLabel(QStringLiteral("Non-scheduled"), this),
                         new QLabel(QStringLiteral("Semi-scheduled"), this),
                         FChkGeneration,
                         new QLabel(QStringLiteral("Availability"), this)};
    const char* valueNames[6] = {"lblPrice", "lblScheduled", "lblNonScheduled", "lblSemiScheduled", "lblGeneration",
                                 "lblAvailability"};
    for (int i = 0; i < 6; ++i) {
        top->addWidget(heads[i], 0, i);
        FValues[i] = new QLabel(i == vfPrice ? QStringLiteral("0.00") : QStringLiteral("0"), this);
        FValues[i]->setObjectName(QLatin1String(valueNames[i]));
        QFont bold = FValues[i]->font();
        bold.setBold(true);
        FValues[i]->setFont(bold);
        FValues[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        top->addWidget(FValues[i], 1, i);
    }
    FDays = new QLineEdit(QStringLiteral("7"), this);
    FDays->setObjectName(QStringLiteral("edtDaysOutages"));
    // Allows 0 to 999. While typing, the field may still be empty, which is not a number:
    // DrawOptions() then takes 0 days, and SaveSettings() stores 7.
    FDays->setValidator(new QIntValidator(0, 999, FDays));
    FDays->setMaximumWidth(40);
    auto* daysLabel = new QLabel(QStringLiteral("Days of &outages"), this);
    daysLabel->setBuddy(FDays);
    auto* searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("edtSearch"));
    searchLabel->setBuddy(FSearch);
    FCancelSearch = new QToolButton(this);
    FCancelSearch->setObjectName(QStringLiteral("btnCancelSearch"));
    FCancelSearch->setText(QStringLiteral("x"));
    FCancelSearch->setToolTip(QStringLiteral("Cancel search"));
    FCancelSearch->setVisible(false);
    // The doubled ampersand shows as one; a single one would mark a shortcut key, as in "&Search".
    FChkVoltages = new QCheckBox(QStringLiteral("Colour voltage && fuel"), this);
    FChkVoltages->setObjectName(QStringLiteral("chkColourVoltages"));
    FChkVoltages->setChecked(true);
    FChkConstrained = new QCheckBox(QStringLiteral("Constrained units"), this);
    FChkConstrained->setObjectName(QStringLiteral("chkConstrainedUnits"));
    FChkConstrained->setChecked(true);
    top->addWidget(daysLabel, 0, 6);
    top->addWidget(FDays, 1, 6);
    top->addWidget(searchLabel, 0, 7);
    auto* searchRow = new QHBoxLayout();
    searchRow->addWidget(FSearch);
    searchRow->addWidget(FCancelSearch);
    top->addLayout(searchRow, 1, 7);
    top->addWidget(FChkVoltages, 0, 8);
    top->addWidget(FChkConstrained, 1, 8);
    FBtnDUIDDetails = new QPushButton(QStringLiteral("&DUID Details"), this);
    FBtnDUIDDetails->setObjectName(QStringLiteral("btnDUIDDetails"));
    FBtnDUIDDetails->setToolTip(QStringLiteral("Show Dispatchable Unit details"));
    FBtnDUIDDetails->setFlat(true);
    top->addWidget(FBtnDUIDDetails, 0, 9, 2, 1, Qt::AlignVCenter);
    top->setColumnStretch(10, 1);
    // The captions apart, so that neighbours never run into each other.
    top->setHorizontalSpacing(14);
    root->addLayout(top);

    auto* middle = new QHBoxLayout();
    middle->setSpacing(2);
    // The left panel: region, day, time and the binding constraints.
    FLeftPanel = new QWidget(this);
    FLeftPanel->setObjectName(QStringLiteral("pnlLeft"));
    FLeftPanel->setFixedWidth(150);
    auto* left = new QVBoxLayout(FLeftPanel);
    left->setContentsMargins(4, 0, 0, 4);
    FRegions = new QListWidget(FLeftPanel);
    FRegions->setObjectName(QStringLiteral("lbRegion"));
    // The order matters: Initialise() picks the row by the number of the TLiveNetwork value, and
    // RegionIndex() uses the row as the region's index in the network.
    for (const char* name : {"QLD", "NSW", "VIC", "SA", "TAS"})
        FRegions->addItem(QLatin1String(name));
    // Measured from the first row, so the regions must have been added already.
    FRegions->setFixedHeight(FRegions->sizeHintForRow(0) * 5 + 6);
    FDate = new QDateEdit(FLeftPanel);
    FDate->setObjectName(QStringLiteral("dtpDate"));
    FDate->setCalendarPopup(true);
    FDate->setDisplayFormat(QStringLiteral("d/MM/yyyy"));
    FDate->setToolTip(QStringLiteral("Data available from 4:00am on 1 Jan 2009"));
    auto* days = new QHBoxLayout();
    // Adds each button to the row as it makes it, so the order of the calls below is their order
    // on the screen.
    const auto button = [&](const char* name, const QString& text, const QString& hint) {
        auto* b = new QPushButton(text, FLeftPanel);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        days->addWidget(b);
        return b;
    };
    QPushButton* previous = button("btnPrevious", QStringLiteral("<<"), QStringLiteral("Previous day"));
    QPushButton* next = button("btnNext", QStringLiteral(">>"), QStringLiteral("Next day"));
    QPushButton* live = button("btnLive", QStringLiteral("Live"), QStringLiteral("Now"));
    FTimes = new QListWidget(FLeftPanel);
    FTimes->setObjectName(QStringLiteral("lbTime"));
    FChkFCAS = new QCheckBox(QStringLiteral("Show FCAS"), FLeftPanel);
    FChkFCAS->setObjectName(QStringLiteral("chkShowFCAS"));
    FConstraintList = new QListWidget(FLeftPanel);
    FConstraintList->setObjectName(QStringLiteral("lbConstraints"));
    FConstraintList->setToolTip(QStringLiteral("Double click Constraint ID to view details"));
    left->addWidget(FRegions);
    left->addWidget(FDate);
    left->addLayout(days);
    left->addWidget(FTimes, 3);
    left->addWidget(new QLabel(QStringLiteral("Binding Constraints"), FLeftPanel));
    left->addWidget(FChkFCAS);
    left->addWidget(FConstraintList, 2);
    middle->addWidget(FLeftPanel);

    // The centre: the schematic with its zoom buttons and the progress bar over it.
    FPaintBox = new TNetworkPaintBox(*this);
    middle->addWidget(FPaintBox, 1);
    FProgressBar = new QProgressBar(FPaintBox);
    FProgressBar->setObjectName(QStringLiteral("pbProgress"));
    // An empty range makes Qt show a busy bar without a percentage, since the time an answer takes
    // is not known.
    FProgressBar->setRange(0, 0);
    FProgressBar->setFixedSize(200, 16);
    FProgressBar->hide();
    auto* zoomIn = new QToolButton(FPaintBox);
    zoomIn->setObjectName(QStringLiteral("btnZoomIn"));
    zoomIn->setText(QStringLiteral("+"));
    zoomIn->setToolTip(QStringLiteral("Zoom In"));
    zoomIn->setFixedSize(24, 24);
    auto* zoomOut = new QToolButton(FPaintBox);
    zoomOut->setObjectName(QStringLiteral("btnZoomOut"));
    zoomOut->setText(QStringLiteral("-"));
    zoomOut->setToolTip(QStringLiteral("Zoom Out"));
    zoomOut->setFixedSize(24, 24);
    // The layout sits on the paint box itself. Row 0 and column 0 take all spare room, which
    // pushes the two zoom buttons into the bottom right corner and leaves the bar centred above
    // them.
    auto* overlay = new QGridLayout(FPaintBox);
    overlay->setContentsMargins(4, 4, 4, 24); // the buttons above the disclaimer line
    overlay->addWidget(FProgressBar, 0, 0, 1, 3, Qt::AlignCenter);
    overlay->addWidget(zoomIn, 1, 1, Qt::AlignRight | Qt::AlignBottom);
    overlay->addWidget(zoomOut, 1, 2, Qt::AlignRight | Qt::AlignBottom);
    overlay->setRowStretch(0, 1);
    overlay->setColumnStretch(0, 1);
    root->addLayout(middle, 1);
    // Must come before the loop at the end that installs the event filter, which reaches only
    // controls that exist by then.
    BuildEditPanel(*root);

    FPopup = new QMenu(this);
    FPopup->setObjectName(QStringLiteral("pmNetwork"));
    FMnuLeftPanel = FPopup->addAction(QStringLiteral("Left Panel"));
    FMnuLeftPanel->setObjectName(QStringLiteral("mnuLeftPanel"));
    FMnuLeftPanel->setCheckable(true);
    FMnuLeftPanel->setChecked(true);
    FMnuDUIDDetails = FPopup->addAction(QStringLiteral("DUID Details"));
    FMnuDUIDDetails->setObjectName(QStringLiteral("mnuDUIDDetails"));
    // Bound to triggered, which only a user's choice sends. SetHideLeftPanel() sets the check mark
    // itself, and with toggled that would call back here.
    connect(FMnuLeftPanel, &QAction::triggered, this, [this] { SetHideLeftPanel(!HideLeftPanel()); });
    connect(FMnuDUIDDetails, &QAction::triggered, this, [this] {
        const QString duid = StationDUID(FPopupStation);
        if (!duid.isEmpty() && PriceBar)
            PriceBar->OpenDUIDForm(duid, QString(), false);
    });
    connect(FBtnDUIDDetails, &QPushButton::clicked, this, [this] {
        if (PriceBar)
            PriceBar->OpenDefaultDUIDForm();
    });

    FTimeTimer = new QTimer(this);
    FTimeTimer->setObjectName(QStringLiteral("timTime"));
    // Each click in the time list restarts the 125 ms, so going quickly through several times
    // loads the last one only.
    FTimeTimer->setInterval(125);
    FTimeTimer->setSingleShot(true);

    connect(FTimeTimer, &QTimer::timeout, this, &TfrmNetwork::TimeTimerFired);
    connect(FTimes, &QListWidget::itemClicked, this, [this] { FTimeTimer->start(); });
    connect(FRegions, &QListWidget::currentRowChanged, this, [this] {
        if (!Initialising())
            RegionChanged();
    });
    // A date equal to the one already taken over is ignored, so setting the picker from code to
    // FPickedDate does not start a load.
    connect(FDate, &QDateEdit::userDateChanged, this, [this](const QDate& d) {
        if (FromQDate(d) != FPickedDate)
            DateChanged();
    });
    connect(previous, &QPushButton::clicked, this, [this] { MoveDate(-1); });
    connect(next, &QPushButton::clicked, this, [this] { MoveDate(1); });
    connect(live, &QPushButton::clicked, this, [this] { MoveDate(0); });
    // Price and generation exclude each other. Checking one clears the other, whose handler then
    // runs with "off" and only repaints, so the two do not call each other in a circle. Both may
    // be off.
    connect(FChkPrice, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            FChkGeneration->setChecked(false);
        RepaintNetwork();
    });
    connect(FChkGeneration, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            FChkPrice->setChecked(false);
        RepaintNetwork();
    });
    connect(FChkVoltages, &QCheckBox::toggled, this, [this] { RepaintNetwork(); });
    connect(FChkConstrained, &QCheckBox::toggled, this, [this] { RepaintNetwork(); });
    // The list is filled when a constraint answer arrives, so this box loads the interval again
    // where the drawing switches only repaint.
    connect(FChkFCAS, &QCheckBox::toggled, this, [this] { LoadAndDisplay(); });
    // textEdited comes from typing only, so filling the field from the settings starts no load.
    // The search box below uses textChanged, so that setting or clearing it from code searches as
    // well.
    connect(FDays, &QLineEdit::textEdited, this, [this] { RefreshDisplay(); });
    connect(FSearch, &QLineEdit::textChanged, this, [this] { SearchNetwork(); });
    connect(FCancelSearch, &QToolButton::clicked, FSearch, &QLineEdit::clear);
    connect(FConstraintList, &QListWidget::itemDoubleClicked, this, [this] { ConstraintDoubleClicked(); });
    connect(zoomIn, &QToolButton::clicked, this, [this] { ZoomIn(); });
    connect(zoomOut, &QToolButton::clicked, this, [this] { ZoomOut(); });
    // Takes the focus on a click, so that keys can reach the window after the schematic was
    // clicked.
    FPaintBox->setFocusPolicy(Qt::ClickFocus);
    // The window sees every key of its controls first; the left panel also its
    // Ctrl + double click, which shows or hides the edit panel.
    // The pop-up menu keeps its own keys.
    for (QWidget* control : findChildren<QWidget*>())
        if (control != FPopup && !FPopup->isAncestorOf(control))
            control->installEventFilter(this);
    resize(1100, 720);
}

// The order counts: the time and region must stand before the settings are read and the window is
// docked, and the load comes near the end, once everything it reads has its value.
void TfrmNetwork::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    Subscribe();
    FCurrentTime = CurrentDispatchTime();
    const TDateTime today = Today();
    // Blocked to the end of the method: setDate() would otherwise call DateChanged(), which sets
    // another time and starts the load timer.
    const QSignalBlocker blockDate(FDate);
    FDate->setDateRange(QDate(2000, 1, 1), ToQDate(today));
    FDate->setDate(ToQDate(today));
    FPickedDate = today;
    BuildTimeList();
    SelectTimeText(LiveItem);
    const auto* data = dynamic_cast<const TNetworkFormData*>(FormData());
    // Without form data the window shows Queensland, as Region() also answers then.
    const TLiveNetwork region = data ? data->Region : TLiveNetwork::lnQLD;
    {
        // Selecting the row must not run RegionChanged(), which would load before the time and
        // settings are ready.
        const QSignalBlocker blockRegions(FRegions);
        FRegions->setCurrentRow(static_cast<int>(region));
    }
    setWindowTitle(QStringLiteral("Live Network ") + RegionName());
    ReadSettings();
    // Opened for a given time, the window starts at that interval instead of at "Live", and the
    // picked day goes no later than today.
    if (data && data->DispatchTime > 0) {
        const TDateTime end = IntervalEnd(data->DispatchTime);
        FCurrentTime = end;
        FPickedDate = std::min(DateOf(end), today);
        FDate->setDate(ToQDate(FPickedDate));
        BuildTimeList();
        // Rounding removes the floating-point error of the fraction: 10:35 is about 126.9999 or
        // 127.0001 intervals into the day and becomes 127. The remainder turns a fraction that
        // rounds up to 288 into 0, "00:00".
        SelectTimeText(IntervalLabel(static_cast<int>(Round(Frac(end) * IntervalsPerDay)) % IntervalsPerDay));
    }
    DisplayDockWindow(LiveNetworkFormType(region), Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Network.") + RegionName()) : QString(),
                      QStringLiteral("Network_%1_").arg(RegionName()));
    show();
    LoadAndDisplay();
    if (data)
        SetHideLeftPanel(data->HideLeftPanel);
}

void TfrmNetwork::ReadSettings()
{
    if (!Settings)
        return;
    // Setting a box runs its handler, so a checked price clears the generation. The handlers let
    // at most one of the two be on, so the saved pair comes back as it was.
    FChkPrice->setChecked(Settings->GetBooleanDefault(QStringLiteral("Network.ShowPrices"), false));
    FChkVoltages->setChecked(Settings->GetBooleanDefault(QStringLiteral("Network.ShowVoltages"), true));
    FChkGeneration->setChecked(Settings->GetBooleanDefault(QStringLiteral("Network.ShowGeneration"), true));
    FDays->setText(QString::number(Settings->GetIntegerDefault(QStringLiteral("Network.NumDaysOutages"), 7)));
    const auto* data = dynamic_cast<const TNetworkFormData*>(FormData());
    // Only a window not opened as a new one takes over the saved view; the others start at the
    // default centre and zoom. The zoom is held between 1 and 5 whatever the settings contain.
    if (data && !data->NewWindow) {
        FView.PX = static_cast<float>(Settings->GetFloatDefault(QStringLiteral("Network.PanCentreX"), NetworkDefaultPanX));
        FView.PY = static_cast<float>(Settings->GetFloatDefault(QStringLiteral("Network.PanCentreY"), NetworkDefaultPanY));
        FView.Zoom = std::clamp(Settings->GetFloatDefault(QStringLiteral("Network.ZoomFactor"), 1.0), NetworkMinZoom,
                                NetworkMaxZoom);
    }
}

void TfrmNetwork::Subscribe()
{
    if (!RefreshNotifier)
        return;
    // The callbacks may run after the window has been deleted. They hold a QPointer, not a plain
    // one, and test it before anything else.
    QPointer<TfrmNetwork> self(this);
    FNotifierReference = RefreshNotifier->RegisterNotify(
        {TNotificationType::ntLatestDispatchDataAvailable},
        [self](TNotificationType, const IBroadcastDataPtr&) {
            if (self && !self->IsCancelled())
                self->RefreshDisplay();
        },
        QStringLiteral("TfrmNetwork-") + RegionName(), 100, false);
    // Unit output changes only what the newest interval shows, so this reloads only while "Live"
    // is selected; a time picked from the list stays undisturbed.
    FScadaNotifierReference = RefreshNotifier->RegisterNotify(
        {TNotificationType::ntLatestDispatchScadaDataAvailable},
        [self](TNotificationType, const IBroadcastDataPtr&) {
            if (self && !self->IsCancelled() && self->SelectedTimeText() == LiveItem)
                self->LoadAndDisplay();
        },
        QStringLiteral("TfrmNetwork"), 100, false);
}

void TfrmNetwork::closeEvent(QCloseEvent* event)
{
    // Cancelled before the base class closes the window, so that late answers do not reach a
    // window being closed.
    for (const auto& token : FRequestTokens)
        token->Signal();
    TFeatureForm::closeEvent(event);
}

// The day comes from the live model's AEST clock, so that it changes with the data's day and not
// with the computer's. Local time is used only without a model.
TDateTime TfrmNetwork::Today() const { return LiveModel ? DateOf(LiveModel->CurrentAEST()) : DateOf(Now()); }

// Without a model the result is 0, long before any day that can be picked, and the time list then
// holds no intervals for today.
TDateTime TfrmNetwork::CurrentDispatchTime() const { return LiveModel ? LiveModel->Current().DispatchTime : 0; }

QString TfrmNetwork::RegionName() const { return QuorvaneConstants::LiveNetworkName(Region()); }

// Read from the form data, not from the list: RegionChanged() carries a new row over into the data
// before anything asks for the region.
TLiveNetwork TfrmNetwork::Region() const
{
    const auto* data = dynamic_cast<const TNetworkFormData*>(FormData());
    return data ? data->Region : TLiveNetwork::lnQLD;
}

// Gives -1 without a network, without a selected row, or for a row the network has no region for;
// PaintNetwork() then fills only the background.
int TfrmNetwork::RegionIndex() const
{
    const TNetworkPtr network = CurrentNetwork();
    const int row = FRegions->currentRow();
    return network && row >= 0 && row < network->RegionCount() ? row : -1;
}

// Looked up anew at each call, so two calls may return different networks. A method that needs the
// same one throughout must keep the first result.
TNetworkPtr TfrmNetwork::CurrentNetwork() const { return LiveModel ? LiveModel->Network().Network() : nullptr; }

QString TfrmNetwork::SavePosition() const { return QStringLiteral("Network.") + RegionName(); }

void TfrmNetwork::SaveSettings()
{
    TFeatureForm::SaveSettings();
    if (!Settings)
        return;
    Settings->SetAsBoolean(QStringLiteral("Network.ShowPrices"), FChkPrice->isChecked());
    Settings->SetAsBoolean(QStringLiteral("Network.ShowVoltages"), FChkVoltages->isChecked());
    Settings->SetAsBoolean(QStringLiteral("Network.ShowGeneration"), FChkGeneration->isChecked());
    bool ok = false;
    // A field that holds no number is stored as 7 days, the default ReadSettings() uses.
    const int days = FDays->text().toInt(&ok);
    Settings->SetAsInteger(QStringLiteral("Network.NumDaysOutages"), ok ? days : 7);
    Settings->SetAsString(QStringLiteral("Network.PanCentreX"), FixedTwo(FView.PX));
    Settings->SetAsString(QStringLiteral("Network.PanCentreY"), FixedTwo(FView.PY));
    Settings->SetAsString(QStringLiteral("Network.ZoomFactor"), FixedTwo(FView.Zoom));
}

// isHidden() tells what was set for the panel itself, so the answer is right even before the
// window has been shown.
bool TfrmNetwork::HideLeftPanel() const { return FLeftPanel->isHidden(); }
void TfrmNetwork::SetHideLeftPanel(bool Hide)
{
    FLeftPanel->setVisible(!Hide);
    FMnuLeftPanel->setChecked(!Hide);
}

// ---- Times ----

void TfrmNetwork::BuildTimeList()
{
    const TDateTime today = Today();
    const TDateTime picked = FPickedDate;
    // Clearing also loses the selection, so callers select a row again afterwards.
    FTimes->clear();
    int last = IntervalsPerDay - 1;
    if (!(today > picked)) {
        // Today (or later): up to the current dispatch interval.
        const double steps = (CurrentDispatchTime() - picked) * IntervalsPerDay;
        // With the last dispatch at 10:05 today, the steps are 121 and the list runs from 10:05
        // down to 00:00. The small addition keeps a value such as 120.9999999 from being cut to
        // 120. Before the first interval of the day the result is negative and the loop adds
        // nothing.
        last = std::min(IntervalsPerDay - 1, static_cast<int>(std::floor(steps + 1e-6)));
    }
    QStringList labels;
    for (int i = last; i >= 0; --i)
        labels << IntervalLabel(i);
    // A past day has no live interval, so the item is offered for today or later only; it then
    // takes the top row.
    if (!(picked < today))
        labels.prepend(LiveItem);
    FTimes->addItems(labels);
}

void TfrmNetwork::SelectTimeText(const QString& text)
{
    const QList<QListWidgetItem*> found = FTimes->findItems(text, Qt::MatchExactly);
    // Setting the current item in code does not send itemClicked, so no load starts here. A text
    // not in the list leaves nothing selected.
    FTimes->setCurrentItem(found.isEmpty() ? nullptr : found.first());
    if (found.isEmpty())
        FTimes->clearSelection();
}

QString TfrmNetwork::SelectedTimeText() const
{
    const QListWidgetItem* item = FTimes->currentItem();
    // A list may keep a current item that is not selected, so both are tested; an empty result
    // means no time is chosen.
    return item && item->isSelected() ? item->text() : QString();
}

void TfrmNetwork::SetCurrentTime(TDateTime DispatchTime)
{
    // The interval that holds the time, named by its end (the period a load asks for
    // ends there); an interval ending at midnight is the next day's "00:00".
    const TDateTime end = IntervalEnd(DispatchTime);
    // For 23:57 on a past day this is midnight, so the next day is picked and its "00:00"
    // selected.
    FCurrentTime = end;
    FPickedDate = std::min(DateOf(end), Today());
    {
        // Without this, DateChanged() would replace the time just set by the time of day of the
        // newest dispatch.
        const QSignalBlocker block(FDate);
        FDate->setDate(ToQDate(FPickedDate));
    }
    BuildTimeList();
    SelectTimeText(IntervalLabel(static_cast<int>(Round(Frac(end) * IntervalsPerDay)) % IntervalsPerDay));
    LoadAndDisplay();
}

void TfrmNetwork::TimeTimerFired()
{
    FTimeTimer->stop();
    // With nothing selected the interval on show stays as it is.
    const QString text = SelectedTimeText();
    if (text.isEmpty())
        return;
    // "Live" is turned into a time only now, so it means the newest interval at the load. Any
    // other row is an IntervalLabel(): "10:35" is cut into 10 hours and 35 minutes of the picked
    // day.
    if (text == LiveItem)
        FCurrentTime = CurrentDispatchTime();
    else
        FCurrentTime = FPickedDate + EncodeTime(text.left(2).toInt(), text.mid(3, 2).toInt(), 0, 0);
    LoadAndDisplay();
}

void TfrmNetwork::DateChanged()
{
    FPickedDate = FromQDate(FDate->date());
    // Holds only until the timer fires, which reads the top row instead: "Live" for today, 23:55
    // for a past day.
    FCurrentTime = FPickedDate + TimeOf(CurrentDispatchTime());
    BuildTimeList();
    if (FTimes->count() > 0)
        FTimes->setCurrentRow(0);
    // The load is left to the timer, so stepping through several days loads only the day stopped
    // at.
    FTimeTimer->start();
}

void TfrmNetwork::MoveDate(int days)
{
    const TDateTime today = Today();
    // 0 stands for today, other numbers for days from the picked one; going forward stops at
    // today.
    const TDateTime target = days == 0 ? today : std::min(FPickedDate + days, today);
    // DateChanged() is called directly rather than through the picker's signal. That avoids
    // running it twice, and it still runs when the date stays the same, so "Live" also reloads on
    // today's page.
    const QSignalBlocker block(FDate);
    FDate->setDate(ToQDate(target));
    DateChanged();
}

void TfrmNetwork::RefreshDisplay()
{
    if (FEditing)
        return; // notifications do not reload the schematic being edited
    // Kept as text and selected again by text, since new intervals shift the rows when the list is
    // rebuilt.
    const QString selected = SelectedTimeText();
    BuildTimeList();
    SelectTimeText(selected);
    if (selected == LiveItem) {
        FCurrentTime = CurrentDispatchTime();
        // Midnight has passed while "Live" was selected. The rebuilt list of the old day no longer
        // holds that item; MoveDate(0) goes to today, where it is the top row, and starts the
        // timer. Returning here avoids a second load.
        if (FPickedDate < Today()) {
            MoveDate(0);
            return;
        }
    }
    LoadAndDisplay();
}

// ---- The region ----

void TfrmNetwork::RegionChanged()
{
    auto* data = dynamic_cast<TNetworkFormData*>(FormData());
    if (!data || FRegions->currentItem() == nullptr)
        return;
    // Stored first, because the caption, the panel's settings and the load below all read the
    // region from the form data.
    data->Region = QuorvaneConstants::LiveNetworkFromName(FRegions->currentItem()->text());
    const QString caption = QStringLiteral("Live Network ") + RegionName();
    setWindowTitle(caption);
    // A docked window also passes its new form type and caption to the dashboard's settings, so
    // that they no longer describe the region left.
    if (TDockedForm* docked = DockedForm()) {
        if (docked->DashboardFormSettings) {
            docked->DashboardFormSettings->FormType = LiveNetworkFormType(data->Region);
            docked->DashboardFormSettings->PanelCaption = caption;
        }
        if (DockPanel())
            DockPanel()->setWindowTitle(caption);
    }
    // The marked objects belong to the region just left.
    FSearchSet.clear();
    LoadAndDisplay();
}

// ---- The load ----

void TfrmNetwork::LoadAndDisplay()
{
    // The requests of the load before are cancelled, so that an answer for another interval or
    // region is not mixed into this one. RequestFailed() keeps quiet about requests cancelled
    // here.
    for (const auto& token : FRequestTokens)
        token->Signal();
    FRequestTokens.clear();
    FProgress = 0;
    FProgressBar->show();
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    const TNetworkPtr network = CurrentNetwork();
    // Without a cache nothing can be asked, so the picture is drawn with the values already there.
    if (!cache) {
        FProgressBar->hide();
        RepaintNetwork();
        return;
    }
    // The cache names regions with a trailing 1: "QLD" becomes "QLD1".
    const QString regionID = RegionName() + QStringLiteral("1");
    // The five minutes that end at the time: 10:35 stands for 10:30 to 10:35.
    const TDatePeriod period = TDatePeriod::CreateFromTimeEnding(FCurrentTime, 5);
    const TDateTime day = DateOf(FCurrentTime);
    const QPointer<TfrmNetwork> self(this);
    const auto failure = [self](std::exception_ptr error, TCancellationTokenPtr token) {
        if (self)
            self->RequestFailed(error, token);
    };
    const auto spec = [](TNodeType type, const QString& name, TVariable variable) {
        return TSeriesSpec::Create(type, name, variable, TSeriesFileSource::Dispatch);
    };

    // The units of the region in commission on the day; every generator's output is
    // unknown until the answer.
    QList<TSeriesSpec> units;
    // Emptied before the first request is sent, since the answers each add their part to this one
    // object.
    FLive = TNetworkLiveValues{};
    if (const IMarketDataPtr market = [] {
            // A missing market is no error here: the unit list stays empty, and the other three
            // requests are sent as usual.
            try {
                return Session::GetMarketData();
            } catch (const EContainerException&) {
                return IMarketDataPtr();
            }
        }()) {
        const IEnumerablePtr<TMarketUnitPtr> all = market->MarketUnits();
        for (const TMarketUnitPtr& unit : *all) {
            if (unit->Ignored() || unit->RegionName() != regionID)
                continue;
            // The commissioning day counts and the decommissioning day does not: a unit
            // decommissioned on the shown day is no longer asked for.
            if (unit->CommissionDate() <= day && unit->DecommissionDate() > day)
                units << spec(TNodeType::GenUnit, unit->DUID(), TVariable::Initial);
        }
    }
    // The callback keeps the network the load began with, so its nodes stay alive until the answer
    // even if a reload puts another in its place.
    FRequestTokens.push_back(cache->GetMultipleData(
        period, units, {},
        [self, network](const TAvalancheMultipleData& data) {
            if (self && !self->IsCancelled())
                self->UnitAnswer(data, network);
        },
        failure, QString(), this));

    QList<TSeriesSpec> region;
    for (const TVariable v : {TVariable::DispatchRRP, TVariable::ScheduledDemand, TVariable::Avail, TVariable::Gen,
                              TVariable::NonSchedGen, TVariable::SemiSchedGen})
        region << spec(TNodeType::Region, regionID, v);
    // Needs no network: the answer goes to the labels and the dispatch price only.
    FRequestTokens.push_back(cache->GetMultipleData(
        period, region, {},
        [self](const TAvalancheMultipleData& data) {
            if (self && !self->IsCancelled())
                self->RegionAnswer(data);
        },
        failure, QString(), this));

    QList<TSeriesSpec> links;
    for (const QString& id : InterconnectorIDs)
        for (const TVariable v : {TVariable::Flow, TVariable::ExportLimit, TVariable::ImportLimit})
            links << spec(TNodeType::Interc, id, v);
    FRequestTokens.push_back(cache->GetMultipleData(
        period, links, {},
        [self, network](const TAvalancheMultipleData& data) {
            if (self && !self->IsCancelled())
                self->InterconnectorAnswer(data, network);
        },
        failure, QString(), this));

    FRequestTokens.push_back(cache->GetData(
        period, period + 1, spec(TNodeType::Constraints, QString(), TVariable::Listing), {},
        [self, network](TDatumEnumerable data) {
            if (self && !self->IsCancelled())
                self->ConstraintAnswer(data, network);
        },
        failure, QString(), this));
    // Drawn at once with the emptied values, so the interval before does not stay on the screen
    // while the answers are awaited.
    RepaintNetwork();
}

void TfrmNetwork::RequestFailed(std::exception_ptr error, const TCancellationTokenPtr& token)
{
    // The failure of a cancelled request belongs to a load that was replaced; counting it would
    // hide the bar of the new load too early.
    if (IsCancelled() || (token && token->IsSignalled()))
        return;
    // A failure counts as an answer, or the progress bar would wait for one that cannot come.
    AnswerCounted();
    const QString message = QStringLiteral("Error: ") + ExceptionMessage(error);
    GetLog()->Error(message);
    ZuDialogs::ShowMessage(message, this);
}

void TfrmNetwork::AnswerCounted()
{
    ++FProgress;
    // Hides the bar at the third answer counted, whichever requests those were.
    if (FProgress > 2)
        FProgressBar->hide();
}

void TfrmNetwork::UnitAnswer(const TAvalancheMultipleData& data, TNetworkPtr network)
{
    AnswerCounted();
    if (!network)
        return;
    // Keeps only units the network knows and values that are numbers. A unit left out has no
    // entry, and GeneratorMW() gives NaN for it.
    for (const auto& [series, datum] : data.Items()) {
        if (network->Generators().FindByDUID(series.NodeName) && IsFloatDatum(datum))
            FLive.SetGeneratorMW(series.NodeName, datum->AsFloat());
    }
    for (int r = 0; r < network->RegionCount(); ++r) {
        for (const auto& node : network->Regions(r)->Nodes()) {
            if (node->NodeType() != TNetNodeType::nntGenerator)
                continue;
            QString text;
            double total = 0;
            double capacity = 0;
            for (const TNetGenerator* g : node->Generators()) {
                // DUID and colon are padded to 11 characters, so that the values stand in one
                // column in a fixed-width font.
                text += u'\n' + QString::asprintf("%-11s", qPrintable(g->DUID() + u':'));
                const double mw = FLive.GeneratorMW(g->DUID());
                // A unit not in commission counts towards neither sum; one in commission without
                // output still counts in the capacity. Two units of 200 MW, one giving 150 and the
                // other nothing known, show 150 of 400 MW.
                if (!g->InCommissionOn(FCurrentTime)) {
                    text += QStringLiteral("[not in commission]");
                } else {
                    if (std::isnan(mw)) {
                        text += QStringLiteral("[no scada]");
                    } else {
                        text += GlobalFunctions::FormatQuantity(mw, QStringLiteral("MW"));
                        total += mw;
                    }
                    capacity += g->Capacity();
                }
            }
            text += QStringLiteral("\nTotal Gen:  ") + GlobalFunctions::FormatQuantity(total, QStringLiteral("MW")) +
                    QStringLiteral("\nCapacity:   ") + GlobalFunctions::FormatQuantity(capacity, QStringLiteral("MW"));
            TNetworkNodeLive& live = FLive.EditNode(r, node->ID());
            live.LiveText = text;
            // The sum is used beyond the text: LocalPrice() passes it to the loss factor of the
            // node.
            live.LiveGen = total;
        }
    }
    RepaintNetwork();
}

void TfrmNetwork::RegionAnswer(const TAvalancheMultipleData& data)
{
    AnswerCounted();
    // Stands unless the answer holds a semi-scheduled value, which replaces it below.
    FValues[vfSemiScheduled]->setText(QStringLiteral("n/a"));
    for (const auto& [series, datum] : data.Items()) {
        if (!IsFloatDatum(datum))
            continue;
        // Rounded to single precision first, so the labels and the dispatch price kept for the
        // drawing come from the same value.
        const double value = static_cast<float>(datum->AsFloat());
        const QString quantity = GlobalFunctions::FormatQuantity(value, QStringLiteral("MW"));
        switch (series.Variable) {
        case TVariable::DispatchRRP:
            // Kept as a number as well as shown: the drawing and LocalPrice() work from it.
            FDispatchPrice = value;
            FValues[vfPrice]->setText(GlobalFunctions::FormatPrice(value, true));
            break;
        case TVariable::ScheduledDemand:
            FValues[vfScheduled]->setText(quantity);
            break;
        case TVariable::NonSchedGen:
            FValues[vfNonScheduled]->setText(quantity);
            break;
        case TVariable::Gen:
            FValues[vfGeneration]->setText(quantity);
            break;
        case TVariable::Avail:
            FValues[vfAvailability]->setText(quantity);
            break;
        case TVariable::SemiSchedGen:
            FValues[vfSemiScheduled]->setText(quantity);
            break;
        default:
            break;
        }
    }
}

// Calls f with the editable values of each interconnector node of that name. All regions are
// searched, because a link may have a node in more than one of them, and each node has its own
// entry in FLive.
template <class F>
void TfrmNetwork::ForInterconnectorNodes(const TNetwork& network, const QString& name, F f)
{
    for (int r = 0; r < network.RegionCount(); ++r)
        for (const auto& node : network.Regions(r)->Nodes())
            if (node->NodeType() == TNetNodeType::nntInterconnector && node->Name() == name)
                f(FLive.EditNode(r, node->ID()));
}

void TfrmNetwork::InterconnectorAnswer(const TAvalancheMultipleData& data, TNetworkPtr network)
{
    AnswerCounted();
    if (!network)
        return;
    // Cleared before the new values are entered, so a series missing from the answer does not
    // leave the flow of an earlier one.
    FLive.ClearInterconnectors();
    for (const auto& [series, datum] : data.Items()) {
        const TNetInterconnector* link = network->Interconnectors().FindByID(series.NodeName);
        // Unknown links, values of another type and NaN are passed over, so NaN does not reach a
        // node's flow or limits.
        if (!link || !IsFloatDatum(datum) || std::isnan(datum->AsFloat()))
            continue;
        // Copied into plain variables for the lambda, as capturing the structured binding itself
        // is not allowed in every C++ standard.
        const double value = datum->AsFloat();
        const TVariable variable = series.Variable;
        ForInterconnectorNodes(*network, link->Name(), [&](TNetworkNodeLive& live) {
            if (variable == TVariable::Flow)
                live.MWFlow = value;
            else if (variable == TVariable::ImportLimit)
                live.ImportLimit = value;
            else if (variable == TVariable::ExportLimit)
                live.ExportLimit = value;
        });
    }
    RepaintNetwork();
}

void TfrmNetwork::ConstraintAnswer(const TDatumEnumerable& data, TNetworkPtr network)
{
    AnswerCounted();
    FLive.Constraints.clear();
    // The listing may be missing altogether; the list and the marks are then emptied below rather
    // than kept.
    if (data) {
        for (const ITimeSeriesDatumPtr& datum : *data) {
            if (datum && datum->GetType() == TTimeSeriesDatumType::typeConstraints && datum->AsConstraintSet()) {
                for (const TConstraintValue& c : *datum->AsConstraintSet())
                    if (!c.Name.startsWith(u"#R"))
                        FLive.Constraints.append(TNetConstraint(c.Name, c.Limit, c.MarginalValue));
            }
            break; // the first datum only
        }
    }
    // The list and the marks both read FLive.Constraints, so they come after it is filled, and the
    // repaint comes last to show the marks.
    FillConstraintList();
    if (network)
        MarkConstrainedNodes(*network);
    RepaintNetwork();
}

void TfrmNetwork::FillConstraintList()
{
    FConstraintList->clear();
    const auto* data = dynamic_cast<const TNetworkFormData*>(FormData());
    const TGenConReaderPtr database = data && data->Constraints ? data->Constraints->Reader() : nullptr;
    for (const TNetConstraint& c : FLive.Constraints) {
        // The "F_" constraints are left out of the list only; they remain in FLive.Constraints and
        // still mark nodes.
        if (c.FID.startsWith(u"F_") && !FChkFCAS->isChecked())
            continue;
        auto* item = new QListWidgetItem(c.FID, FConstraintList);
        // Black for a constraint whose equation is in the database, grey for one that is not.
        // Without a database all are grey.
        const bool known = database && database->List().ContainsKey(c.FID);
        item->setForeground(TQuorvaneThemes::AdaptColour(known ? QColor(0, 0, 0) : QColor(192, 192, 192)));
    }
}

void TfrmNetwork::MarkConstrainedNodes(const TNetwork& network)
{
    // Cleared before the test for the database, so that without one the marks of an earlier answer
    // still go.
    FLive.ClearConstrained();
    const auto* data = dynamic_cast<const TNetworkFormData*>(FormData());
    const TGenConReaderPtr database = data && data->Constraints ? data->Constraints->Reader() : nullptr;
    if (!database)
        return;
    // All binding constraints found in the database are added to one equation, so the network is
    // searched once and each marked node gets one factor and its constraint IDs. A constraint not
    // found adds nothing.
    TEquation equation;
    for (const TNetConstraint& c : FLive.Constraints)
        if (const TGenericConstraint* constraint = database->List().Find(c.FID))
            equation.AddConstraint(*constraint);
    for (const TNetwork::TConstrainedNodeMark& mark : network.ConstrainedNodesReferencedIn(equation)) {
        for (int r = 0; r < network.RegionCount(); ++r) {
            // Compares the object and not only its ID: the values are keyed by region and node ID,
            // so the same ID may occur in two regions, and only the region that holds this very
            // node is to be marked.
            if (network.Regions(r)->Nodes().FindNodeByID(mark.Node->ID()) != mark.Node)
                continue;
            TNetworkNodeLive& live = FLive.EditNode(r, mark.Node->ID());
            live.Constrained = true;
            live.ConstraintValue = mark.Factor;
            live.ConstraintIDs = mark.ConstraintIDs;
        }
    }
}

void TfrmNetwork::ConstraintDoubleClicked()
{
    const QListWidgetItem* item = FConstraintList->currentItem();
    if (!item || !RefreshNotifier)
        return;
    // The ID goes out as a broadcast, so this window need not know which one shows the details.
    RefreshNotifier->Broadcast(TNotificationType::ntShowConstraintDetails, TBroadcastData::Create(item->text()),
                               false);
}

double TfrmNetwork::LocalPrice(const TNetNode& node) const
{
    const int region = RegionIndex();
    // The region's price times the node's loss factor: 100 at a factor of 0.95 gives 95. A node
    // without a first DUID has factor 1 and shows the region's price.
    return FDispatchPrice *
           NetworkDrawing::NodeLossFactor(node, FCurrentTime, FLive.Node(region, node.ID()).LiveGen);
}

// ---- Search ----

void TfrmNetwork::SetSearchText(const QString& Text) { FSearch->setText(Text); }
QString TfrmNetwork::SearchText() const { return FSearch->text(); }

TNetRegion* TfrmNetwork::ShownRegion(const TNetworkPtr& network) const
{
    const int index = RegionIndex();
    // The index is tested again against the network passed in, as RegionIndex() looks at the
    // current one, which may have been swapped since. The region belongs to the network, so the
    // caller must hold that while using the result.
    return network && index >= 0 && index < network->RegionCount() ? network->Regions(index) : nullptr;
}

void TfrmNetwork::SearchNetwork()
{
    const QString text = FSearch->text();
    FCancelSearch->setVisible(!text.isEmpty());
    // The set holds plain pointers into the network, so it is rebuilt from the current one each
    // time, and a reload must be followed by a search.
    FSearchSet.clear();
    const TNetworkPtr network = CurrentNetwork();
    if (const TNetRegion* shown = ShownRegion(network); shown && !text.isEmpty()) {
        const TNetRegion& region = *shown;
        // A node matches by its name, its substation or a DUID, without regard to case in the
        // first two. An empty search marks nothing, as the test above excludes it; otherwise every
        // name would contain it.
        for (const auto& node : region.Nodes())
            if (node->Name().contains(text, Qt::CaseInsensitive) ||
                node->SubstationID().contains(text, Qt::CaseInsensitive) || node->SearchForDUID(text))
                FSearchSet.insert(node.get());
        // A line may carry several system lines, and one match is enough; a second match adds the
        // same pointer to the set again without effect.
        for (const auto& line : region.Lines())
            for (const QString& name : line->SystemLines())
                if (name.contains(text, Qt::CaseInsensitive))
                    FSearchSet.insert(line.get());
    }
    RepaintNetwork();
}

// ---- Drawing and the view ----

TNetworkDrawOptions TfrmNetwork::DrawOptions() const
{
    TNetworkDrawOptions o;
    o.ShowPrice = FChkPrice->isChecked();
    o.ShowGeneration = FChkGeneration->isChecked();
    o.ColourVoltageFuel = FChkVoltages->isChecked();
    o.ConstrainedUnits = FChkConstrained->isChecked();
    o.CurrentTime = FCurrentTime;
    bool ok = false;
    const int days = FDays->text().toInt(&ok);
    // An empty field means no days ahead, so only current outages are drawn.
    o.DaysOfOutages = ok ? days : 0;
    o.DispatchPrice = FDispatchPrice;
    o.Editing = FEditing;
    o.NodeCaptions = FChkNodeCaptions->isChecked();
    o.NodeValues = FChkNodeValues->isChecked();
    o.DUIDs = FChkDUIDs->isChecked();
    o.LineIDs = FChkLineIDs->isChecked();
    return o;
}

void TfrmNetwork::RepaintNetwork()
{
    const QSize size = FPaintBox->size();
    // The view's scale is worked out from this size, so it must be set before drawing and before a
    // mouse point is converted.
    FView.W = size.width();
    FView.H = size.height();
    // The new image starts with undefined pixels. Both branches below fill the background first,
    // so none of them reach the screen.
    if (FDrawBuffer.size() != size)
        FDrawBuffer = QImage(size, QImage::Format_RGB32);
    // Qt cannot paint on an empty image, so a box without area is skipped. The braces also end the
    // painter before the buffer is used elsewhere.
    if (!size.isEmpty()) {
        QPainter painter(&FDrawBuffer);
        TPainterCanvas canvas(painter, size);
        const TNetworkPtr network = CurrentNetwork(); // held for the paint: a reload may swap it
        if (network)
            NetworkDrawing::PaintNetwork(canvas, *network, RegionIndex(), FView, DrawOptions(), FLive, FSearchSet);
        else
            canvas.Fill(NetworkDrawing::BackgroundColour());
    }
    FPaintBox->update();
}

void TfrmNetwork::DragPan(QPoint at)
{
    // Each call moves the view by the way since the last one. ClampPan() then keeps the design
    // area over the box, so it cannot be dragged out of sight.
    if (FView.PanBy(at.x() - FViewPanStartPoint.x(), at.y() - FViewPanStartPoint.y())) {
        FView.ClampPan();
        RepaintNetwork();
    }
    // Moved on even when the view did not move, so that after pulling against an edge the picture
    // follows again as soon as the mouse turns back.
    FViewPanStartPoint = at;
}

void TfrmNetwork::ZoomIn(QPoint at)
{
    // The size is taken afresh, as the view needs it to find the design point under the mouse and
    // to clamp, and the box may have been resized since the last paint.
    FView.W = FPaintBox->width();
    FView.H = FPaintBox->height();
    // False at the largest zoom, where nothing changes and no repaint is needed.
    if (FView.ZoomIn(at))
        RepaintNetwork();
}

void TfrmNetwork::ZoomOut(QPoint at)
{
    FView.W = FPaintBox->width();
    FView.H = FPaintBox->height();
    // False at the smallest zoom, 1, where the whole design area is already in view.
    if (FView.ZoomOut(at))
        RepaintNetwork();
}

} // namespace qv
