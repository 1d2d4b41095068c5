/*
 * Draws the live market series a user picks, as a chart and as a table. FDefinitions holds the
 * chosen series; RefreshDisplay rebuilds the chart from it in sequence order and fills the table
 * when that is visible. In normal mode the source, variable and market ID lists feed one another
 * and Add appends one series, while in quick mode each click replaces the whole set. Series the
 * model has to supply go through AddSeries with a callback from Refresher, and broadcast
 * notifications redraw the chart as new data arrives. A saved chart is a section of definition
 * lines and option lines, written by SectionLines and read back by LoadSettings.
 */
#include "LiveMarket.h"

#include "Format.h"
#include "ILiveModel.h"
#include "LiveMarketConstants.h"
#include "LoadingPanel.h"
#include "QuorvaneConstants.h"
#include "QuorvaneThemes.h"
#include "SavedChartName.h"
#include "SettingsDataFile.h"
#include "StringList.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuWaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// These texts are also keys: FillVariables matches them against the source names of the UI map,
// and they become the first part of the definitions written to saved charts. Rewording one cuts
// both ties.
const QStringList Sources = {
    "Live Dispatch", "Live DS", "Live P5", "Live P30", "Live Trading Price", "Live Operational Demand",
    "Live P5 Price Sensitivities", "Live P30 Price Sensitivities", "Live Short-term PASA", "Live MTPASA",
    "Live MTPASA Region Availability", "Live MTPASA Interconnector", "Live Dispatch FCAS"};
const QString QuickSource = QStringLiteral("Live Dispatch");
// The name ThemeChanged looks the line up by after RefreshDisplay has added it.
const QString CurrentTime = QStringLiteral("Current Time");

// One definition text: the three parts as a comma-separated list, a part holding a
// comma or a double quote quoted, inner quotes doubled.
QString Definition(const QString& source, const QString& variable, const QString& marketID)
{
    TStringList parts;
    // With strict delimiting a space does not call for quotes, so a source such as Live P5 is
    // written bare.
    parts.SetStrictDelimiter(true);
    parts.Add(source);
    parts.Add(variable);
    parts.Add(marketID);
    return parts.CommaText();
}

// Tells whether a series reaches back before the current dispatch time. Operational demand has one
// file source for actual and forecast figures, so there the column name decides.
bool ShowsHistory(const TTimeseries& s)
{
    switch (s.FileSource()) {
    case TFileSource::fsDispatchAndPD:
    case TFileSource::fsDispatch:
    case TFileSource::fsTradingPrice:
        return true;
    case TFileSource::fsOperationalDemand:
        return s.ColumnName().compare(QLatin1String("OPERATIONAL_DEMAND"), Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

// The counterpart of ShowsHistory. A series from fsDispatchAndPD satisfies both, so a single one
// of that kind is enough for RefreshDisplay to draw the current-time line.
bool ShowsForecast(const TTimeseries& s)
{
    switch (s.FileSource()) {
    case TFileSource::fsDispatchAndPD:
    case TFileSource::fsP5:
    case TFileSource::fsP30:
    case TFileSource::fsP5PriceSensitivities:
    case TFileSource::fsP30PriceSensitivities:
    case TFileSource::fsSTPASA:
    case TFileSource::fsMTPASA:
    case TFileSource::fsMTPASAregAvail:
    case TFileSource::fsMTPASAdiff:
        return true;
    case TFileSource::fsOperationalDemand:
        return s.ColumnName().compare(QLatin1String("OPERATIONAL_DEMAND_FORECAST"), Qt::CaseInsensitive) == 0;
    default:
        return false;
    }
}

// Holds a trading-price or operational-demand series' lock while it is read.
class TSeriesReadLock
{
public:
    // Other kinds of series leave the pointer null, and the destructor then releases nothing.
    // Callers can therefore create the lock without asking what kind of series they have.
    explicit TSeriesReadLock(const TTimeseries& s) : FSeries(s.IsTradingPrice() || s.IsOperationalDemand() ? &s : nullptr)
    {
        if (FSeries)
            FSeries->Acquire();
    }
    ~TSeriesReadLock()
    {
        if (FSeries)
            FSeries->Release();
    }
    // A copy would release the same series a second time.
    TSeriesReadLock(const TSeriesReadLock&) = delete;
    TSeriesReadLock& operator=(const TSeriesReadLock&) = delete;

private:
    const TTimeseries* FSeries;
};

} // namespace

TLiveMarketForm::TLiveMarketForm()
{
    setObjectName(QStringLiteral("LiveMarketForm"));
    setWindowTitle(FChartName);
    resize(900, 500);

    // The left panel beside the chart and its table.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    // Leaving the layout does not destroy these widgets; they get a new parent when the right-hand
    // layout takes them in below.
    outer->removeWidget(PnlForChart);
    outer->removeWidget(lvTable);
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setChildrenCollapsible(false);
    PnlLeft = new QWidget(Splitter);
    PnlLeft->setObjectName(QStringLiteral("PnlLeft"));
    auto* right = new QWidget(Splitter);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(PnlForChart);
    rightLayout->addWidget(lvTable);
    outer->addWidget(Splitter);
    // Index 1 is the chart side, so extra width goes to the chart and not to the selection lists.
    Splitter->setStretchFactor(1, 1);

    auto* left = new QVBoxLayout(PnlLeft);
    left->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    ChkQuick = new QCheckBox(QStringLiteral("Quick Mode"), PnlLeft);
    ChkQuick->setObjectName(QStringLiteral("ChkQuick"));
    BtnHide = new QToolButton(PnlLeft);
    BtnHide->setObjectName(QStringLiteral("BtnHide"));
    BtnHide->setText(QStringLiteral("\u00AB"));
    BtnHide->setToolTip(QStringLiteral("Hide selection panel"));
    top->addWidget(ChkQuick);
    top->addStretch();
    top->addWidget(BtnHide);
    left->addLayout(top);
    // Adds a caption row, with an optional widget at its right end, and a list beneath it. The
    // equal stretch lets the three lists share the height of the panel.
    const auto list = [&](const QString& caption, const QString& name, QWidget* beside = nullptr) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(caption, PnlLeft));
        row->addStretch();
        if (beside)
            row->addWidget(beside);
        left->addLayout(row);
        auto* box = new QListWidget(PnlLeft);
        box->setObjectName(name);
        left->addWidget(box, 1);
        return box;
    };
    LbxSource = list(QStringLiteral("Source"), QStringLiteral("LbxSource"));
    LbxVariable = list(QStringLiteral("Variable"), QStringLiteral("LbxVariable"));
    // Created ahead of its list because it is handed over as the widget beside the caption.
    BtnAddConstraint = new QPushButton(QStringLiteral("Add Constraint..."), PnlLeft);
    BtnAddConstraint->setObjectName(QStringLiteral("BtnAddConstraint"));
    LbxMarketID = list(QStringLiteral("Market ID"), QStringLiteral("LbxMarketID"), BtnAddConstraint);
    auto* buttons = new QHBoxLayout;
    BtnAdd = new QPushButton(QStringLiteral("Add"), PnlLeft);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnClear = new QPushButton(QStringLiteral("Clear"), PnlLeft);
    BtnClear->setObjectName(QStringLiteral("BtnClear"));
    BtnSave = new QPushButton(QStringLiteral("Save"), PnlLeft);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    for (QPushButton* b : {BtnAdd, BtnClear, BtnSave})
        buttons->addWidget(b);
    left->addLayout(buttons);

    PnlProgress = new TLoadingPanel(this, Chart);
    PnlProgress->setObjectName(QStringLiteral("PnlProgress"));

    // The chart menu's own items.
    ChartMenu->addSeparator();
    MnuLeftPanel = ChartMenu->addAction(QStringLiteral("Left Panel"));
    MnuLeftPanel->setObjectName(QStringLiteral("MnuLeftPanel"));
    MnuLeftPanel->setCheckable(true);
    MnuFont = ChartMenu->addAction(QStringLiteral("Font"), this, &TLiveMarketForm::FontClick);
    MnuFont->setObjectName(QStringLiteral("MnuFont"));
    MnuTooltip->setChecked(false);
    // The chart is the first view, so the items that belong to the table start hidden. The
    // PopTable and PopChart handlers below swap them as the view changes.
    PopChart->setVisible(false);
    PopCopyTable->setVisible(false);
    PopCopyTransposed->setVisible(false);

    Chart->Axis(TChartAxisId::Right).GridVisible = false;
    Chart->Axis(TChartAxisId::Bottom).DateTimeFormat = QStringLiteral("d-mmm hh:mm");
    Chart->Axis(TChartAxisId::Bottom).MultiLineLabels = true;
    BtnAddConstraint->hide();
    FRegions = {"QLD", "NSW", "VIC", "SA", "TAS"};
    FInterconnectors = {"N-Q-MNSP1", "NSW1-QLD1", "VIC1-NSW1", "V-S-MNSP1", "V-SA", "T-V-MNSP1"};
    FTableFont = lvTable->font();
    // The model asks for colours by row number whenever it paints. The range check gives an
    // invalid colour, meaning none, for a row that FRows does not hold.
    TableModel().SetRowColour([this](int row) {
        return row >= 0 && row < static_cast<int>(FRows.size()) ? RowColour(FRows[static_cast<std::size_t>(row)].State)
                                                                 : QColor();
    });

    // The clicked signals come from the user's actions only, not from setChecked or from selecting
    // an item in code. Methods that change a list themselves therefore call the next handler
    // directly.
    connect(ChkQuick, &QCheckBox::clicked, this, &TLiveMarketForm::ChkQuickClick);
    connect(LbxSource, &QListWidget::itemClicked, this, &TLiveMarketForm::LbxSourceClick);
    connect(LbxVariable, &QListWidget::itemClicked, this, &TLiveMarketForm::LbxVariableClick);
    connect(LbxMarketID, &QListWidget::itemClicked, this, &TLiveMarketForm::LbxMarketIDClick);
    connect(LbxVariable, &QListWidget::itemDoubleClicked, this, &TLiveMarketForm::BtnAddSeriesClick);
    connect(LbxMarketID, &QListWidget::itemDoubleClicked, this, &TLiveMarketForm::BtnAddSeriesClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TLiveMarketForm::BtnAddSeriesClick);
    connect(BtnClear, &QPushButton::clicked, this, &TLiveMarketForm::BtnClearClick);
    connect(BtnAddConstraint, &QPushButton::clicked, this, &TLiveMarketForm::BtnAddConstraintClick);
    connect(BtnSave, &QPushButton::clicked, this, &TLiveMarketForm::BtnSaveClick);
    connect(BtnHide, &QToolButton::clicked, this, [this] { ShowPanel(false); });
    // Uses triggered, which setChecked does not emit, so the tick that ShowPanel sets cannot call
    // back into ShowPanel.
    connect(MnuLeftPanel, &QAction::triggered, this, [this](bool checked) { ShowPanel(checked); });
    connect(PopTable, &QAction::triggered, this, [this] {
        PopCopyChart->setVisible(false);
        PopCopyTable->setVisible(true);
        PopChart->setVisible(true);
        PopTable->setVisible(false);
    });
    connect(PopChart, &QAction::triggered, this, [this] {
        PopCopyChart->setVisible(true);
        PopCopyTable->setVisible(false);
        PopChart->setVisible(false);
        PopTable->setVisible(true);
    });
}

// Ends the subscription while all members still exist, so that no notification can reach a form
// that is partly destroyed.
TLiveMarketForm::~TLiveMarketForm() { FSubscription.reset(); }

QString TLiveMarketForm::ChartName() const { return FChartName; }

// The name is also written into the form data, where Initialise looks for it first. With form data
// of another type only the member changes.
void TLiveMarketForm::SetChartName(const QString& Name)
{
    FChartName = Name;
    if (auto* data = dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData()))
        data->FormSettingsID = Name;
}

// Null when there is no form data or it is of another type, so callers have to test the result.
TSettingsFormData* TLiveMarketForm::FormData() { return dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData()); }

// Keeps the stored name, the window title and the dock panel's title the same. An undocked window
// has no panel to rename.
void TLiveMarketForm::RenameChart(const QString& Name)
{
    SetChartName(Name);
    setWindowTitle(Name);
    if (DockPanel())
        DockPanel()->setWindowTitle(Name);
}

// Makes the callback handed to the model with a new series. The model may call it after the window
// has closed, so it holds a guarded pointer and does nothing once the form is gone or cancelled.
std::function<void()> TLiveMarketForm::Refresher()
{
    QPointer<TLiveMarketForm> self(this);
    return [self] {
        if (!self.isNull() && !self->IsCancelled())
            self->RefreshDisplay();
    };
}

// Empty text is sent as a null data pointer, so listeners receive either a text or nothing.
// Without a notifier the call has no effect.
void TLiveMarketForm::Broadcast(TNotificationType Kind, const QString& Text)
{
    if (RefreshNotifier)
        RefreshNotifier->Broadcast(Kind, Text.isEmpty() ? IBroadcastDataPtr() : TBroadcastData::Create(Text), false);
}

void TLiveMarketForm::ShowProgress(bool Show)
{
    // Centred over the chart, which already lies right of the left panel.
    PnlProgress->SetShown(Show);
}

// ---- Opening ----

void TLiveMarketForm::Initialise(ui::TDashboard* Dashboard)
{
    TfrmBaseDisplayWithListView::Initialise(Dashboard);
    UpdateProgressPanel();
    ShowPanel(false);
    // The name must be settled before the window is docked, because the settings key below is
    // built from it. A name in the form data wins; otherwise the default is made unique on the
    // floating dashboard.
    if (const TSettingsFormData* data = FormData(); data && !data->FormSettingsID.isEmpty()) {
        FChartName = data->FormSettingsID;
    } else if (Settings) {
        // A new chart: a name no docked window of the floating dashboard has.
        if (const ui::TDashboard* floating = ui::TDashboard::Of(Settings->GetDashboards().FloatingDashboard()))
            FChartName = floating->GenerateUniqueDockedFormName(FChartName);
    }
    setWindowTitle(FChartName);
    LoadTableFont();
    // No click has happened yet, so the handler is called by hand. It fills the lists, clears the
    // series and draws the empty chart.
    ChkQuickClick();
    // Offers the constraints that currently have a price effect in either direction and are not
    // FCAS ones: a marginal value of -35 is taken, 0.0005 is not.
    if (LiveModel)
        for (const auto& c : LiveModel->Current().Constraints())
            if (std::abs(c->MarginalValue) > 0.001 && !c->IsFCAS())
                FConstraints << c->ID();
    DisplayDockWindow(TFormType::ftLiveMarket, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Live.") + FChartName) : QString(),
                      QStringLiteral("LiveMarket_"));
    show();
    // Repeated after docking, when the panel exists, so its title and the form data get the final
    // name too.
    if (DashboardCreateMode() != TDashboardCreateMode::dcmMigration)
        RenameChart(FChartName);
    // Comes last, so notifications start only when the window is fully set up and has the title
    // used in the subscription's name.
    Subscribe();
}

void TLiveMarketForm::Subscribe()
{
    if (!RefreshNotifier)
        return;
    QPointer<TLiveMarketForm> self(this);
    FSubscription = RefreshNotifier->RegisterNotify(
        {TNotificationType::ntPriceRevisionAvailable, TNotificationType::ntElecTradingAvailable,
         TNotificationType::ntOperationalDemandHistoricalAvailable,
         TNotificationType::ntOperationalDemandForecastAvailable},
        [self](TNotificationType kind, const IBroadcastDataPtr&) {
            if (!self || self->IsCancelled())
                return;
            const TSeriesDefinitions& d = self->FDefinitions;
            // A price revision redraws whatever the chart shows. The other three kinds redraw only
            // if a series of that kind is on it, which spares charts they cannot affect.
            const bool refresh = (kind == TNotificationType::ntPriceRevisionAvailable) ||
                                 (kind == TNotificationType::ntElecTradingAvailable && d.HasTradingPrice()) ||
                                 (kind == TNotificationType::ntOperationalDemandHistoricalAvailable &&
                                  d.HasHistoricalOperationalDemand()) ||
                                 (kind == TNotificationType::ntOperationalDemandForecastAvailable &&
                                  d.HasForecastOperationalDemand());
            if (refresh)
                self->RefreshDisplay();
        },
        QStringLiteral("TLiveMarketForm-") + windowTitle(), 100, false);
}

// The style settings can only switch a style on, so an absent or false one leaves the table's own
// style alone. The size falls back to the present one in the same way.
void TLiveMarketForm::LoadTableFont()
{
    if (!Settings)
        return;
    QFont font = lvTable->font();
    const QString name = Settings->GetAsString(QStringLiteral("LiveChartFontName"));
    if (!name.isEmpty())
        font.setFamily(name);
    if (Settings->GetAsBoolean(QStringLiteral("LiveChartFontStyleBold")))
        font.setBold(true);
    if (Settings->GetAsBoolean(QStringLiteral("LiveChartFontStyleItalic")))
        font.setItalic(true);
    if (Settings->GetAsBoolean(QStringLiteral("LiveChartFontStyleUnderline")))
        font.setUnderline(true);
    if (Settings->GetAsBoolean(QStringLiteral("LiveChartFontStyleStrikeOut")))
        font.setStrikeOut(true);
    font.setPointSize(Settings->GetIntegerDefault(QStringLiteral("LiveChartFontSize"), font.pointSize()));
    FTableFont = font;
    lvTable->setFont(font);
}

// Cancelling changes nothing. The settings keys carry no chart name, so the font chosen here is
// also what other live charts load when they are opened next.
void TLiveMarketForm::FontClick()
{
    bool accepted = false;
    const QFont font = QFontDialog::getFont(&accepted, FTableFont, this, QStringLiteral("Font"));
    if (!accepted)
        return;
    FTableFont = font;
    lvTable->setFont(font);
    if (!Settings)
        return;
    Settings->SetAsString(QStringLiteral("LiveChartFontName"), font.family());
    Settings->SetAsBoolean(QStringLiteral("LiveChartFontStyleBold"), font.bold());
    Settings->SetAsBoolean(QStringLiteral("LiveChartFontStyleItalic"), font.italic());
    Settings->SetAsBoolean(QStringLiteral("LiveChartFontStyleUnderline"), font.underline());
    Settings->SetAsBoolean(QStringLiteral("LiveChartFontStyleStrikeOut"), font.strikeOut());
    Settings->SetAsInteger(QStringLiteral("LiveChartFontSize"), font.pointSize());
}

// ---- Series ----

void TLiveMarketForm::AddSeries(const QString& Definition, std::function<void()> Update)
{
    const QString caption = QStringLiteral("Loading ") + Definition + QStringLiteral("...");
    PnlProgress->SetCaption(caption);
    ShowProgress(true);
    Broadcast(TNotificationType::ntStartWaiting, caption);
    struct TDone
    {
        TLiveMarketForm* Form;
        // Tied to scope so that the panel is hidden and the waiting notice ended even if the model
        // throws while adding the series.
        ~TDone()
        {
            Form->ShowProgress(false);
            Form->Broadcast(TNotificationType::ntStopWaiting);
        }
    };
    const QPointer<TLiveMarketForm> self(this);
    if (self.isNull() || IsCancelled() || !LiveModel)
        return;
    const TDone done{this};
    // The model receives the chart's own set to add to, together with the callback that redraws. A
    // definition it refuses is logged and the chart goes on without it.
    if (!LiveModel->AddSeries(Definition, FDefinitions, std::move(Update)))
        GetLog()->Warn(QStringLiteral("Failed to add live chart series for definition: ") + Definition);
}

// Takes a line such as "Option,LineWidth,3", whose name is part 1 and value part 2. Missing parts
// read as empty text, so a short line matches no option or counts as False, and unknown names are
// ignored.
void TLiveMarketForm::SetOption(const QString& Line)
{
    const QStringList parts = Line.split(u',');
    const QString name = parts.value(1);
    const QString value = parts.value(2);
    if (name == QLatin1String("Legend"))
        ShowLegend(value == QLatin1String("True"));
    else if (name == QLatin1String("Tooltip"))
        ShowTooltip(value == QLatin1String("True"));
    else if (name == QLatin1String("LineWidth")) {
        bool ok = false;
        const int width = value.toInt(&ok);
        // A width that is not a whole number falls back to 2.
        SetLineWidth(ok ? width : 2);
    }
}

// UpdateProgressPanel treats a window that may not close as still loading, so the panel has to be
// judged again whenever this changes.
void TLiveMarketForm::SetCanClose(bool CanClose)
{
    TfrmBaseDisplayWithListView::SetCanClose(CanClose);
    UpdateProgressPanel();
}

// The names are collected first because removing an entry during the walk would disturb the
// iteration over the same container.
void TLiveMarketForm::ClearSeriesList()
{
    std::vector<QString> names;
    for (const auto& [name, definition] : FDefinitions)
        names.push_back(name);
    for (const QString& name : names)
        FDefinitions.Remove(name);
}

// The pointers still belong to FDefinitions and are good only until a definition is removed.
// Sorting by sequence number gives the chart, the table columns and the saved lines the same
// order.
std::vector<const TSeriesDefinition*> TLiveMarketForm::GetOrderedSeries() const
{
    std::vector<const TSeriesDefinition*> ordered;
    for (const auto& [name, definition] : FDefinitions)
        ordered.push_back(definition.get());
    std::sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->SeqNo() < b->SeqNo(); });
    return ordered;
}

// ---- The left panel ----

void TLiveMarketForm::ShowPanel(bool Show)
{
    PnlLeft->setVisible(Show);
    MnuLeftPanel->setChecked(Show);
    // The panel gets 200 pixels and the chart the rest; the minimum of 1 covers a window narrower
    // than the panel.
    if (Show)
        Splitter->setSizes({200, std::max(1, width() - 200)});
    // Applies the present state again, because the chart has changed its width and the progress
    // panel is placed over it.
    ShowProgress(PnlProgress->isVisible());
}

// Texts come in list order. Callers that expect one selection take value(0), which is empty when
// nothing is selected.
QStringList TLiveMarketForm::Selected(const QListWidget& List)
{
    QStringList texts;
    for (int i = 0; i < List.count(); ++i)
        if (List.item(i)->isSelected())
            texts << List.item(i)->text();
    return texts;
}

// Falls back to the first row when the text is not in the list, so passing empty text picks the
// first entry. An empty list is left as it is.
void TLiveMarketForm::Select(QListWidget& List, const QString& Text)
{
    const QList<QListWidgetItem*> found = List.findItems(Text, Qt::MatchExactly);
    QListWidgetItem* item = found.isEmpty() ? List.item(0) : found.first();
    if (item) {
        List.setCurrentItem(item);
        item->setSelected(true);
    }
}

// Rebuilds the lists for the mode now ticked. Quick mode allows several variables and regions at
// once, fixes the source and hides the buttons, since each click there already changes the chart.
void TLiveMarketForm::ChkQuickClick()
{
    const bool quick = ChkQuick->isChecked();
    LbxSource->clear();
    LbxVariable->clear();
    LbxMarketID->clear();
    const auto mode = quick ? QAbstractItemView::MultiSelection : QAbstractItemView::SingleSelection;
    LbxVariable->setSelectionMode(mode);
    LbxMarketID->setSelectionMode(mode);
    LbxSource->setEnabled(!quick);
    for (QPushButton* b : {BtnAdd, BtnClear, BtnSave})
        b->setVisible(!quick);
    // The series chosen in the other mode are dropped, so the chart never mixes the two ways of
    // choosing.
    BtnClearClick();
    LbxSource->addItems(quick ? QStringList{QuickSource} : Sources);
    Select(*LbxSource, {});
    LbxSourceClick();
}

// Quick mode shows only the map rows marked for it. It also fills the regions straight away,
// because there the market IDs do not depend on the variable.
void TLiveMarketForm::FillVariables()
{
    const bool quick = ChkQuick->isChecked();
    const QString source = quick ? QuickSource : Selected(*LbxSource).value(0);
    for (const TUIMap& row : LiveMarketConstants::UIMap())
        if (row.SourceName.compare(source, Qt::CaseInsensitive) == 0 && (!quick || row.Quick))
            LbxVariable->addItem(row.FriendlyName);
    if (quick)
        LbxMarketID->addItems(FRegions);
}

// Quick mode stops with nothing selected and waits for clicks. Otherwise the variable chosen last
// is selected again if the new source has it, or else the first one, and the market IDs follow
// from that.
void TLiveMarketForm::LbxSourceClick()
{
    LbxVariable->clear();
    LbxMarketID->clear();
    FillVariables();
    if (ChkQuick->isChecked())
        return;
    Select(*LbxVariable, FSelectedVariable);
    LbxVariableClick();
}

void TLiveMarketForm::LbxVariableClick()
{
    if (ChkQuick->isChecked()) {
        AddNow();
        return;
    }
    FSelectedVariable = Selected(*LbxVariable).value(0);
    LbxMarketID->clear();
    TUIMap map;
    const bool found = LiveMarketConstants::FindUIMap(FSelectedVariable, Selected(*LbxSource).value(0), map);
    // Only a constraint variable can use a typed constraint ID, so the button is shown for that
    // kind alone and hidden when the map has no such row.
    BtnAddConstraint->setVisible(found && map.Market == TUIMapMarket::mConstraint);
    if (!found)
        return;
    switch (map.Market) {
    case TUIMapMarket::mInterc:
        LbxMarketID->addItems(FInterconnectors);
        break;
    case TUIMapMarket::mConstraint: {
        // The same ID can be in FConstraints twice, once from the model and once typed in. The
        // copy is thinned out and the member keeps its entries.
        QStringList unique = FConstraints;
        unique.removeDuplicates();
        LbxMarketID->addItems(unique);
        break;
    }
    case TUIMapMarket::mRegion:
        LbxMarketID->addItems(FRegions);
        break;
    }
    // Keeps the market ID while the user moves between variables: with VIC chosen, another
    // regional variable starts at VIC again. A list without that ID starts at its first row.
    Select(*LbxMarketID, FSelectedMarketID);
}

void TLiveMarketForm::LbxMarketIDClick()
{
    if (ChkQuick->isChecked()) {
        AddNow();
        return;
    }
    FSelectedMarketID = Selected(*LbxMarketID).value(0);
}

// Builds the set anew from each pairing of the selected variables and regions, so two variables
// and three regions give up to six series. Deselecting an entry removes its series in the same
// way.
void TLiveMarketForm::AddNow()
{
    ClearSeriesList();
    const TScopedWaitCursor wait;
    bool direct = false;
    for (const QString& variable : Selected(*LbxVariable))
        for (const QString& marketID : Selected(*LbxMarketID)) {
            const QString definition = Definition(QuickSource, variable, marketID);
            // Serves twice: parsing the definition into it shows whether the text is valid, and
            // the parsed result is then the key for searching the model's series.
            TTimeseries scratch;
            if (FDefinitions.Find(definition) || !scratch.SetDetails(definition))
                continue;
            // A series the model already holds is shown directly and needs no loading; only the
            // others go through AddSeries.
            TTimeseries* existing = LiveModel ? LiveModel->SeriesList().Find(scratch) : nullptr;
            if (existing) {
                FDefinitions.Add(definition, std::make_unique<TSeriesDefinition>(QString(), existing));
                direct = true;
            } else {
                AddSeries(definition, Refresher());
            }
        }
    // One redraw covers all the series found directly. Those that went through AddSeries have
    // their own callback for it.
    if (direct)
        RefreshDisplay();
}

// Reached from the Add button and from double-clicks in two of the lists, so any of the three
// parts may still be unselected; then nothing happens. The new series joins those already on the
// chart.
void TLiveMarketForm::BtnAddSeriesClick()
{
    const QString source = Selected(*LbxSource).value(0);
    const QString variable = Selected(*LbxVariable).value(0);
    const QString marketID = Selected(*LbxMarketID).value(0);
    if (source.isEmpty() || variable.isEmpty() || marketID.isEmpty())
        return;
    const TScopedWaitCursor wait;
    AddSeries(Definition(source, variable, marketID), Refresher());
}

// Also called by ChkQuickClick on a change of mode. The redraw has to follow the clearing, as the
// chart keeps its old lines until it is rebuilt.
void TLiveMarketForm::BtnClearClick()
{
    ClearSeriesList();
    Chart->SetTitleLines({});
    RefreshDisplay();
}

void TLiveMarketForm::BtnAddConstraintClick()
{
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("AddConstraintPrompt"));
    dialog.setWindowTitle(QStringLiteral("Add Generic Constraint ID"));
    dialog.setLabelText(QStringLiteral("ID"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString id = dialog.textValue().trimmed();
    if (id.isEmpty())
        return;
    // Kept in the member as well as in the list box, because LbxVariableClick empties the box and
    // fills it again from FConstraints.
    FConstraints << id;
    LbxMarketID->addItem(id);
}

void TLiveMarketForm::BtnSaveClick()
{
    const QString name = AskSavedChartName(*this, FChartName, SettingsFileName());
    if (name.isEmpty())
        return;
    // The rename has to come before saving, since SaveSettings uses FChartName as the name of the
    // section it writes.
    RenameChart(name);
    SaveSettings();
}

// ---- Saving ----

QStringList TLiveMarketForm::SectionLines() const
{
    QStringList lines;
    // Definitions quick mode took from existing series carry no text: no line.
    for (const TSeriesDefinition* d : GetOrderedSeries())
        if (!d->Details().isEmpty())
            lines << d->Details();
    // SetOption compares with exactly "True", so this spelling is part of the saved format.
    const auto boolean = [](bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); };
    lines << QStringLiteral("Option,Legend,") + boolean(Chart->LegendVisible())
          << QStringLiteral("Option,Tooltip,") + boolean(MnuTooltip->isChecked())
          << QStringLiteral("Option,LineWidth,") + QString::number(LineWidth());
    return lines;
}

// The section is found by dashboard and chart name, so two charts of one dashboard need different
// names to keep separate sections. DashboardChanged sees to that.
void TLiveMarketForm::SaveSettings()
{
    TfrmBaseDisplayWithListView::SaveSettings();
    TSettingsDataFile file(SettingsFileName());
    file.UpdateSection(Dashboard(), FChartName, SectionLines());
}

void TLiveMarketForm::LoadSettings(const QStringList& Lines)
{
    for (const QString& line : Lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Option lines are told apart by how they begin. That works because a definition starts
        // with its source name, and none of the names in Sources begins with "Option".
        if (trimmed.startsWith(QLatin1String("Option"), Qt::CaseInsensitive))
            SetOption(trimmed);
        else
            AddSeries(trimmed, Refresher());
    }
    // Outside the loop, so that a section holding nothing but options is drawn too.
    RefreshDisplay();
}

// The chart itself accounts for one form with this title, so only a count above one is a clash. It
// then takes a fresh name before anything is saved under the shared one.
void TLiveMarketForm::DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard)
{
    TfrmBaseDisplayWithListView::DashboardChanged(OldDashboard, NewDashboard);
    if (NewDashboard && NewDashboard->DockedFormNameCount(windowTitle()) > 1)
        RenameChart(NewDashboard->GenerateUniqueDockedFormName(windowTitle()));
}

void TLiveMarketForm::AfterPanelDock()
{
    TfrmBaseDisplayWithListView::AfterPanelDock();
    const ui::TDashboard* dashboard = Dashboard();
    // Series that quick mode takes straight from the model have no definition text, and
    // SectionLines leaves them out. The user is told when such a chart is docked on a dashboard
    // other than the floating one.
    if (ChkQuick->isChecked() && dashboard && !dashboard->IsFloatingDashboard()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Notification"),
                        QStringLiteral("LiveChart in quick mode will not be saved."), QMessageBox::Ok, this);
        ZuDialogs::RunMessageBox(box);
    }
}

// ---- Drawing ----

void TLiveMarketForm::UpdateProgressPanel()
{
    if (Initialising())
        return;
    // Read once, so that all the comparisons below see the same mode even if another thread
    // changes it meanwhile.
    const TRunMode mode = RunMode.load();
    // Loading is assumed during start-up and today's downloads, under any wait cursor, without
    // settings and while the window may not close. The two-day downloads count only if the setting
    // extends the live data, because otherwise they do not concern this chart.
    const bool show = mode == TRunMode::StartUp || mode == TRunMode::TodayDownloads ||
                      QApplication::overrideCursor() != nullptr || !Settings ||
                      (mode == TRunMode::LastTwoDaysDownloads &&
                       Settings->GetBooleanDefault(QStringLiteral("ExtendLiveDispatch2"), false)) ||
                      !CanClose();
    if (show)
        PnlProgress->SetCaption(QStringLiteral("Loading data, please wait..."));
    ShowProgress(show);
    Broadcast(show ? TNotificationType::ntStartWaiting : TNotificationType::ntStopWaiting);
}

void TLiveMarketForm::RefreshDisplay()
{
    TfrmBaseDisplayWithListView::RefreshDisplay();
    const QPointer<TLiveMarketForm> self(this);
    if (IsCancelled())
        return;
    UpdateProgressPanel();
    // UpdateProgressPanel sends a broadcast, and a listener could close this window. The form is
    // therefore checked again before any member is used.
    if (self.isNull() || IsCancelled())
        return;
    BeforeSeriesRebuild();
    ClearSeries();
    bool history = false, forecast = false;
    int left = 0, right = 0;
    TChartSeries* last = nullptr;
    for (const TSeriesDefinition* d : GetOrderedSeries()) {
        const TTimeseries* s = d->TimeSeries();
        if (!s)
            continue;
        // Held until the end of this pass, so the values cannot change while they are copied to
        // the chart.
        const TSeriesReadLock lock(*s);
        TChartSeries& series = AddFastSeries(s->Name(), true);
        series.RightAxis = s->Axis() == TAxis::axRight;
        ++(series.RightAxis ? right : left);
        for (const auto& value : s->Values())
            series.AddXY(value->TimeEnding(), value->Value());
        history = history || ShowsHistory(*s);
        forecast = forecast || ShowsForecast(*s);
        last = &series;
    }
    // Marks the dispatch time with a dashed vertical line, which is useful only where past and
    // forecast meet. It is drawn on the axis of the last series, with two points at the same time:
    // on a scale from 0 to 8000, one at 0 and one at 8000.
    if (history && forecast && last && LiveModel) {
        const bool onRight = last->RightAxis;
        // The axis limits read next must already reflect the series just added; without this step
        // the line would be drawn to the limits of the earlier chart.
        Chart->RebuildNow();
        const TChartAxisId axis = onRight ? TChartAxisId::Right : TChartAxisId::Left;
        const double low = Chart->AxisMinimum(axis), high = Chart->AxisMaximum(axis);
        TChartSeries& now = AddFastSeries(CurrentTime, true);
        now.Colour = TQuorvaneThemes::AdaptColour(QColor(0, 0, 0));
        now.PenDashed = true;
        now.RightAxis = onRight;
        const TDateTime dispatch = LiveModel->Current().DispatchTime;
        now.AddXY(dispatch, low);
        now.AddXY(dispatch, high);
    }
    Chart->Axis(TChartAxisId::Left).Visible = left > 0;
    Chart->Axis(TChartAxisId::Right).Visible = right > 0;
    // The right-hand grid appears only when there is no series on the left, so two grids with
    // different steps never overlap.
    Chart->Axis(TChartAxisId::Right).GridVisible = left == 0 && right > 0;
    Chart->Axis(TChartAxisId::Left).Title = QStringLiteral("MW");
    Chart->Axis(TChartAxisId::Right).Title = QStringLiteral("$/MWh");
    Chart->Axis(TChartAxisId::Right).TitleAngle = 90;
    Display();
    // A hidden table is left alone to save the work; ShowTable fills it when it is next opened.
    if (lvTable->isVisible())
        PopulateTable();
    // PopulateTable ends by hiding the progress panel, so its state is judged again here in case
    // data is still loading.
    UpdateProgressPanel();
    ApplyHiddenSeries();
    update();
}

// Fills the table before it appears, because RefreshDisplay skips it while it is hidden.
void TLiveMarketForm::ShowTable()
{
    PopulateTable();
    TfrmBaseDisplayWithListView::ShowTable();
}

// Gives each row state one colour for light themes and another for dark ones, softened for the
// theme in use.
QColor TLiveMarketForm::RowColour(TRowState State)
{
    QColor colour;
    switch (State) {
    case rsPreDispatch5:
        colour = TQuorvaneThemes::LightOrDark(QColor(0, 0, 255), QColor(94, 121, 178));
        break;
    case rsBeyond:
        colour = TQuorvaneThemes::LightOrDark(QColor(0, 128, 0), QColor(0, 255, 0));
        break;
    case rsHistory:
        colour = TQuorvaneThemes::LightOrDark(QColor(0, 0, 0), QColor(211, 211, 211));
        break;
    }
    return TQuorvaneThemes::SoftenColour(colour);
}

void TLiveMarketForm::PopulateTable()
{
    Broadcast(TNotificationType::ntStartWaiting, QStringLiteral("Populating table, please wait..."));
    const QPointer<TLiveMarketForm> self(this);
    if (self.isNull() || IsCancelled())
        return;
    const TScopedWaitCursor wait;
    FRows.clear();
    FRowMap.clear();
    const std::vector<const TSeriesDefinition*> ordered = GetOrderedSeries();
    QStringList headings{QStringLiteral("Time-ending")};
    // Without a model both times are 0, and rows with a later time then count as rsBeyond.
    const TDateTime dispatch = LiveModel ? LiveModel->Current().DispatchTime : 0;
    const TDateTime pd5End = LiveModel ? LiveModel->Current().PreDisp5minEndTime : 0;
    const int columns = static_cast<int>(ordered.size());
    for (int k = 0; k < columns; ++k) {
        const TTimeseries* s = ordered[static_cast<std::size_t>(k)]->TimeSeries();
        // A definition without a series still takes up its column, with an empty heading, so that
        // column k keeps belonging to entry k of the ordered list.
        headings << (s ? s->Name() : QString());
        if (!s)
            continue;
        const TSeriesReadLock lock(*s);
        for (const auto& value : s->Values()) {
            // The caption is the key that brings series together: values falling in the same
            // minute share a row, even if their times differ by a tiny fraction. A second value of
            // one series in that minute replaces the first.
            const QString caption = FormatDateTime(u"d/mm/yyyy hh:mm", value->TimeEnding());
            auto it = FRowMap.find(caption);
            if (it == FRowMap.end()) {
                TTableRow row;
                row.Time = value->TimeEnding();
                row.Caption = caption;
                // The row gets a blank cell for each series at once, so index k is valid for later
                // series and gaps stay empty.
                for (int c = 0; c < columns; ++c)
                    row.Cells << QString();
                // Both limits belong to the earlier state. With dispatch at 10:00 and the
                // five-minute forecast ending at 11:00, 10:00 is history, 10:05 and 11:00 are
                // rsPreDispatch5 and 11:05 is rsBeyond.
                row.State = row.Time > pd5End ? rsBeyond : (row.Time > dispatch ? rsPreDispatch5 : rsHistory);
                FRows.push_back(row);
                it = FRowMap.insert(caption, static_cast<int>(FRows.size()) - 1);
            }
            FRows[static_cast<std::size_t>(*it)].Cells[k] = FormatFloat(u"#,##0.00", value->Value());
        }
    }
    // Rows were created series by series, so a later series may have added earlier times. Sorting
    // moves the rows, which makes the stored positions wrong, and the map is built again
    // afterwards.
    std::stable_sort(FRows.begin(), FRows.end(), [](const TTableRow& a, const TTableRow& b) { return a.Time < b.Time; });
    FRowMap.clear();
    for (int r = 0; r < static_cast<int>(FRows.size()); ++r)
        FRowMap.insert(FRows[static_cast<std::size_t>(r)].Caption, r);
    // The model fetches texts from FRows on demand instead of copying them, so FRows has to match
    // the row count given here. Column 0 is the caption and column k is cell k - 1.
    TableModel().Reset(headings, static_cast<int>(FRows.size()), [this](int row, int column) {
        const TTableRow& r = FRows.at(static_cast<std::size_t>(row));
        return column == 0 ? r.Caption : r.Cells.value(column - 1);
    });
    lvTable->setColumnWidth(0, 140);
    for (int k = 1; k <= columns; ++k)
        lvTable->setColumnWidth(k, 75);
    const auto firstForecast = std::find_if(FRows.begin(), FRows.end(),
                                            [](const TTableRow& r) { return r.State == rsPreDispatch5; });
    if (firstForecast != FRows.end()) {
        const int index = static_cast<int>(firstForecast - FRows.begin());
        // The size hint can be -1 or 0, and the minimum of 1 keeps the division below valid.
        const int rowHeight = std::max(1, lvTable->sizeHintForRow(0));
        const int visible = std::max(1, lvTable->viewport()->height() / rowHeight);
        // Aims below the first forecast row so that some history stays in view: with that row at
        // 100 and 30 rows visible the target is 120, and scrolling down to it leaves row 100 about
        // a third of the way from the top. The target stops at the last row.
        const int target = std::min(index + visible * 2 / 3, static_cast<int>(FRows.size()) - 1);
        lvTable->scrollTo(TableModel().index(target, 0));
    }
    ShowProgress(false);
    Broadcast(TNotificationType::ntStopWaiting);
}

void TLiveMarketForm::ThemeChanged()
{
    TfrmBaseDisplayWithListView::ThemeChanged();
    // The line keeps the colour it was given when drawn, so it is adapted again for the new theme.
    // On a chart without the line there is nothing to do.
    if (TChartSeries* now = FindSeries(CurrentTime))
        now->Colour = TQuorvaneThemes::AdaptColour(QColor(0, 0, 0));
}

void TLiveMarketForm::resizeEvent(QResizeEvent* event)
{
    TfrmBaseDisplayWithListView::resizeEvent(event);
    // Showing the panel again places it over the chart's new area; a hidden panel is not brought
    // up by a resize.
    if (PnlProgress->isVisible())
        ShowProgress(true);
}

} // namespace qv
