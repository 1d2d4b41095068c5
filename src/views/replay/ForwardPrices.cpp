/*
 * Charts and tabulates forward electricity prices, by date, by product over a date range, or as
 * spreads between two regions. Opening the side panel fetches the choices on a background task,
 * and the lists then fill in a chain from source down to regions and product code. Adding a
 * series, loading a saved chart or reloading all end in one routine, which asks the cache for each
 * series asynchronously. Each answer joins the series definitions, the single state from which the
 * chart, the table and the saved section are built. Callbacks hold a guarded pointer to the form,
 * because an answer can arrive after it has closed.
 */
#include "ForwardPrices.h"

#include "Avalanche.h"
#include "Container.h"
#include "DashboardUnit.h"
#include "Format.h"
#include "LoadingPanel.h"
#include "Logger.h"
#include "SMSAlerts.h"
#include "Settings.h"
#include "TestSettings.h"
#include "SavedChartName.h"
#include "SettingsDataFile.h"
#include "TimeSeriesDatum.h"
#include "ZuDatePicker.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuHolidays.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuQuorvaneServer.h"

#include <QApplication>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

using FPT = TForwardPricesType;
namespace FPC = ForwardPricesChart;

constexpr int cPanelWidth = 200;

// Drops the time of day, so 45000.75 gives 45000. The floor comes before the cast because a cast
// alone rounds towards zero: -1.25 must give -2, not -1.
int Day(TDateTime Value) { return static_cast<int>(std::floor(Value)); }

// Zero stands for "no date" here and gives an empty text, so a title without a date simply ends
// early.
QString ShortDate(TDateTime Value) { return Value == 0 ? QString() : ZuDateUtils::DateToStrOrBlank(Day(Value)); }

// The first five-minute period of the day.
TDatePeriod DayStart(int Day)
{
    const QDate date = DayToDate(Day);
    return TDatePeriod::Create(date.year(), date.month(), date.day(), 1, 5);
}

// Gives 0 for anything that is not a usable year: empty text, letters, or a number too big for 16
// bits. "2025" gives 2025, while "70000" gives 0 instead of wrapping to 4464.
std::uint16_t YearOf(const QString& Text)
{
    bool ok = false;
    const uint year = Text.toUInt(&ok);
    return ok && year <= 0xFFFF ? static_cast<std::uint16_t>(year) : 0;
}

// Builds the name that a series carries in the chart and the table headings. The comma straight
// after the product type matters: RefreshDisplay searches for " $300 Cap," including that comma.
QString SeriesTitle(FPT Type, const TForwardPricesParams& p)
{
    switch (Type) {
    case FPT::fptByDate:
        return p.Region1 + u' ' + p.ProductType + QStringLiteral(", ") + p.Expiry + QStringLiteral("  (") + p.Source +
               QStringLiteral(") ") + ShortDate(p.DateTo);
    case FPT::fptByProduct:
        return p.Region1 + u' ' + p.ProductType + QStringLiteral(", ") + p.Expiry + QStringLiteral(", ") +
               TForwardPrices::GenerateProductCode(p.Source, p.ProductType, p.Expiry, p.ExpiryYear, p.Region1) +
               QStringLiteral(" (") + p.Source + u')';
    case FPT::fptIRSpreads:
        return p.Region1 + u'-' + p.Region2 + u' ' + p.ProductType + QStringLiteral(", ") + p.Expiry +
               QStringLiteral("  (") + p.Source + QStringLiteral(") ") + ShortDate(p.DateTo);
    }
    // Reached only by a value outside the three cases, so a newly added type fails loudly here
    // instead of drawing untitled series.
    throw Exception(QStringLiteral("Unhandled forward prices type: ") + QString::number(static_cast<int>(Type)));
}

QString RenderingText(FPT Type, const TForwardPricesParams& p)
{
    const QString regions = Type == FPT::fptIRSpreads ? p.Region1 + u'-' + p.Region2 : p.Region1;
    return QStringLiteral("Rendering ") + regions + u' ' + p.ProductType + QStringLiteral(" (") + p.Source +
           QStringLiteral(")...");
}

QListWidget* ListBox(QWidget* Parent, const char* Name)
{
    auto* box = new QListWidget(Parent);
    box->setObjectName(QLatin1String(Name));
    return box;
}

QLabel* SectionLabel(QWidget* Parent, const char* Name, const QString& Caption)
{
    auto* label = new QLabel(Caption, Parent);
    label->setObjectName(QLatin1String(Name));
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Fills the box and selects Wanted, else the first item.
void Fill(QListWidget& Box, const QStringList& Items, const QString& Wanted)
{
    // The box emits nothing while it is refilled, so callers must read the resulting choice back
    // themselves with SelectedText.
    const QSignalBlocker block(&Box);
    Box.clear();
    Box.addItems(Items);
    if (Box.count() == 0)
        return;
    // MatchFixedString compares the whole text without regard to case, so a remembered choice
    // survives a change of capitals in the list. With duplicates the first match wins.
    const QList<QListWidgetItem*> found = Box.findItems(Wanted, Qt::MatchFixedString);
    Box.setCurrentItem(found.isEmpty() || Wanted.isEmpty() ? Box.item(0) : found.first());
}

} // namespace

// BuildControls has to come before the lines that touch the date pickers and the product code
// label, since it creates them.
TForwardPricesForm::TForwardPricesForm()
{
    setObjectName(QStringLiteral("ForwardPricesForm"));
    setWindowTitle(QStringLiteral("New Forward Prices"));
    resize(1000, 560);
    BuildControls();
    SetShowXinGrid(true);
    Chart->Axis(TChartAxisId::Right).GridVisible = false;
    PopChart->setVisible(false);
    PopCopyTable->setVisible(false);
    PopCopyTransposed->setVisible(false);
    // The form opens on the chart, so the entry leading back to the chart starts hidden, and the
    // one for the table shows only where the test setting allows it.
    PopTable->setVisible(TTestSettings::AllowForwardPricesShowTable());
    lvTable->hide();
    const QDate today = DayToDate(ZuDateUtils::AESTToday());
    dtpDateFrom->setDate(today);
    dtpDateTo->setDate(today);
    LblProductCodeValue->clear();
}

void TForwardPricesForm::BuildControls()
{
    // The cast is unchecked and relies on the base form having a QVBoxLayout. The chart and the
    // table are taken out of that layout and put into the right half of a splitter, with the
    // selection panel on the left.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->removeWidget(PnlForChart);
    outer->removeWidget(lvTable);
    splitOptionsChart = new QSplitter(Qt::Horizontal, this);
    splitOptionsChart->setObjectName(QStringLiteral("splitOptionsChart"));
    splitOptionsChart->setChildrenCollapsible(false);
    Panel = new QWidget(splitOptionsChart);
    Panel->setObjectName(QStringLiteral("Panel"));
    // The splitter's children cannot collapse, so it keeps to their minimum sizes. An explicit 1
    // overrides the minimum that the panel's own layout would ask for, which lets HidePanel shrink
    // it to one pixel; 0 would count as not set.
    Panel->setMinimumWidth(1);
    auto* right = new QWidget(splitOptionsChart);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(PnlForChart);
    rightLayout->addWidget(lvTable);
    outer->addWidget(splitOptionsChart);
    // Index 1 is the chart side: when the window grows, the extra width goes there and the panel
    // keeps its size.
    splitOptionsChart->setStretchFactor(1, 1);

    auto* v = new QVBoxLayout(Panel);
    v->setContentsMargins(8, 6, 6, 6);
    v->setSpacing(6);
    auto* top = new QHBoxLayout;
    top->addWidget(SectionLabel(Panel, "LblSource", QStringLiteral("Source")));
    top->addStretch();
    btnClose = new QToolButton(Panel);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(QStringLiteral("\u00AB"));
    btnClose->setToolTip(QStringLiteral("Hide selection panel"));
    top->addWidget(btnClose);
    v->addLayout(top);
    LbxSource = ListBox(Panel, "LbxSource");
    LbxSource->setMaximumHeight(LbxSource->fontMetrics().height() * 3);
    v->addWidget(LbxSource);
    v->addWidget(SectionLabel(Panel, "LblProductType", QStringLiteral("Product Type")));
    LbxProductType = ListBox(Panel, "LbxProductType");
    v->addWidget(LbxProductType, 1);

    auto* dates = new QGridLayout;
    LblDateFrom = SectionLabel(Panel, "LblDateFrom", QStringLiteral("Date From"));
    LblDateTo = SectionLabel(Panel, "LblDateTo", QStringLiteral("Date"));
    dtpDateFrom = new QDateEdit(Panel);
    dtpDateFrom->setObjectName(QStringLiteral("dtpDateFrom"));
    dtpDateTo = new QDateEdit(Panel);
    dtpDateTo->setObjectName(QStringLiteral("dtpDateTo"));
    for (QDateEdit* d : {dtpDateFrom, dtpDateTo})
        d->setCalendarPopup(true);
    dates->addWidget(LblDateFrom, 0, 0);
    dates->addWidget(LblDateTo, 0, 1);
    dates->addWidget(dtpDateFrom, 1, 0);
    dates->addWidget(dtpDateTo, 1, 1);
    v->addLayout(dates);

    auto* terms = new QGridLayout;
    terms->addWidget(SectionLabel(Panel, "LblExpiry", QStringLiteral("Term")), 0, 0);
    LblExpiryYear = SectionLabel(Panel, "LblExpiryYear", QStringLiteral("Year"));
    terms->addWidget(LblExpiryYear, 0, 1);
    LbxExpiry = ListBox(Panel, "LbxExpiry");
    LbxExpiryYear = ListBox(Panel, "LbxExpiryYear");
    terms->addWidget(LbxExpiry, 1, 0);
    terms->addWidget(LbxExpiryYear, 1, 1);
    v->addLayout(terms, 2);

    auto* regions = new QGridLayout;
    LblRegion1 = SectionLabel(Panel, "LblRegion1", QStringLiteral("Region"));
    LblRegion2 = SectionLabel(Panel, "LblRegion2", QStringLiteral("Region 2"));
    LbxRegion1 = ListBox(Panel, "LbxRegion1");
    LbxRegion2 = ListBox(Panel, "LbxRegion2");
    regions->addWidget(LblRegion1, 0, 0);
    regions->addWidget(LblRegion2, 0, 1);
    regions->addWidget(LbxRegion1, 1, 0);
    regions->addWidget(LbxRegion2, 1, 1);
    v->addLayout(regions, 1);

    auto* code = new QHBoxLayout;
    LblProductCodeTitle = SectionLabel(Panel, "LblProductCodeTitle", QStringLiteral("Product Code"));
    LblProductCodeValue = new QLabel(Panel);
    LblProductCodeValue->setObjectName(QStringLiteral("LblProductCodeValue"));
    code->addWidget(LblProductCodeTitle);
    code->addWidget(LblProductCodeValue, 1);
    v->addLayout(code);

    auto* buttons = new QHBoxLayout;
    BtnAddSeries = new QPushButton(QStringLiteral("Add"), Panel);
    BtnAddSeries->setObjectName(QStringLiteral("BtnAddSeries"));
    BtnClear = new QPushButton(QStringLiteral("Clear"), Panel);
    BtnClear->setObjectName(QStringLiteral("BtnClear"));
    BtnSave = new QPushButton(QStringLiteral("Save"), Panel);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    for (QPushButton* b : {BtnAddSeries, BtnClear, BtnSave})
        buttons->addWidget(b);
    v->addLayout(buttons);

    pnlProgress = new TLoadingPanel(this, PnlForChart);
    pnlProgress->setObjectName(QStringLiteral("pnlProgress"));
    pnlProgress->SetShown(false);

    ChartMenu->addSeparator();
    MnuLeftPanel = ChartMenu->addAction(QStringLiteral("Left Panel"));
    MnuLeftPanel->setObjectName(QStringLiteral("MnuLeftPanel"));
    MnuLeftPanel->setCheckable(true);
    MnuLeftPanel->setChecked(true);

    // itemClicked comes from the user's mouse and not from selections made in code. That is why
    // ApplySelections and SourceClicked call the next handler themselves after filling a list.
    connect(LbxSource, &QListWidget::itemClicked, this, &TForwardPricesForm::SourceClicked);
    // Each choice is remembered in a field besides the list, so that SourceClicked can select it
    // again after the lists have been emptied and refilled.
    connect(LbxProductType, &QListWidget::itemClicked, this, [this] {
        FSelectedProductType = SelectedText(*LbxProductType);
        UpdateProductCode();
    });
    connect(LbxExpiry, &QListWidget::itemClicked, this, [this] {
        FSelectedExpiry = SelectedText(*LbxExpiry);
        UpdateProductCode();
    });
    connect(LbxExpiryYear, &QListWidget::itemClicked, this, [this] {
        FSelectedExpiryYear = SelectedText(*LbxExpiryYear);
        UpdateProductCode();
    });
    connect(LbxRegion1, &QListWidget::itemClicked, this, &TForwardPricesForm::Region1Clicked);
    connect(LbxRegion2, &QListWidget::itemClicked, this,
            [this] { FSelectedRegion2 = SelectedText(*LbxRegion2); });
    connect(BtnAddSeries, &QPushButton::clicked, this, &TForwardPricesForm::AddClicked);
    connect(BtnClear, &QPushButton::clicked, this, &TForwardPricesForm::ClearClicked);
    connect(BtnSave, &QPushButton::clicked, this, &TForwardPricesForm::SaveClicked);
    connect(btnClose, &QToolButton::clicked, this, &TForwardPricesForm::HidePanel);
    // Connected to triggered, not toggled: ShowPanels and HidePanel set the check mark themselves,
    // and with toggled that would call them again.
    connect(MnuLeftPanel, &QAction::triggered, this, [this](bool checked) {
        if (checked)
            ShowPanels();
        else
            HidePanel();
    });
    // These two handlers swap menu entries only, so that the menu offers the copy action for what
    // is showing and the way to the other view.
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
        PopTable->setVisible(TTestSettings::AllowForwardPricesShowTable());
    });
}

TForwardPricesForm::~TForwardPricesForm()
{
    // The body runs while the child widgets still exist, as Qt deletes them later in the base
    // destructor, so ClearDefinitions can still reach the chart.
    FRefreshDataNotifierReference.reset();
    ClearDefinitions();
}

TSettingsFormData* TForwardPricesForm::FormData()
{
    return dynamic_cast<TSettingsFormData*>(TFeatureForm::FormData());
}

// The name doubles as a key: the docking position is looked up by it and the saved section is
// written under it. Without settings data it is empty.
QString TForwardPricesForm::Name() const
{
    const auto* data = dynamic_cast<const TSettingsFormData*>(TFeatureForm::FormData());
    return data ? data->FormSettingsID : QString();
}

// Keeps the stored ID, the window title and the dock title the same. DashboardChanged looks for
// duplicates by window title, so a name set in one place alone would slip past it.
void TForwardPricesForm::Rename(const QString& Name)
{
    if (auto* data = FormData())
        data->FormSettingsID = Name;
    setWindowTitle(Name);
    if (DockPanel())
        DockPanel()->setWindowTitle(Name);
}

// The type lives in the form data, not in this class, so it can change when LoadSettings reads a
// saved chart. Without suitable data the form behaves as a by-date chart.
FPT TForwardPricesForm::ForwardPricesType() const
{
    const auto* data = dynamic_cast<const TForwardPricesFormData*>(TFeatureForm::FormData());
    return data ? data->ForwardPricesType : FPT::fptByDate;
}

// ---- Opening ----

void TForwardPricesForm::Initialise(ui::TDashboard* Dashboard)
{
    TfrmBaseDisplayWithListView::Initialise(Dashboard);
    // Checked before anything uses the name or the chart type; with other data both would quietly
    // fall back to defaults.
    if (!dynamic_cast<TForwardPricesFormData*>(TFeatureForm::FormData()))
        throw Exception(QStringLiteral("Incorrect form data type - expected TForwardPricesFormData"));
    // Starting with the panel hidden means that no selections are requested until the user opens
    // it, as ShowPanels does the loading.
    HidePanel();
    setWindowTitle(Name());
    DisplayDockWindow(TFormType::ftForwardPrices, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("ForwardPrices.") + Name()) : QString(),
                      QStringLiteral("ForwardPrices_"));
    show();
    // Done after docking, so that the name also reaches the dock panel if there is one by then.
    if (DashboardCreateMode() != TDashboardCreateMode::dcmMigration)
        Rename(Name());
    ApplyType();
    if (RefreshNotifier) {
        // The notification can outlive the form. The guarded pointer turns null when the form is
        // destroyed, where a captured "this" would dangle.
        const QPointer<TForwardPricesForm> self(this);
        FRefreshDataNotifierReference = RefreshNotifier->RegisterNotify(
            {TNotificationType::ntNewDay, TNotificationType::ntForwardPricesAvailable},
            [self](TNotificationType, const IBroadcastDataPtr&) {
                if (self && !self->IsCancelled())
                    self->Reload();
            },
            QString(), 100, false);
    }
}

// What shows depends on the chart type.
void TForwardPricesForm::ApplyType()
{
    // By product uses a date range, a year and a product code; spreads use a second region; by
    // date uses neither. AddClicked follows the same split and fills the parameters behind hidden
    // controls with neutral values.
    const FPT type = ForwardPricesType();
    const bool product = type == FPT::fptByProduct, spreads = type == FPT::fptIRSpreads;
    LblDateFrom->setVisible(product);
    dtpDateFrom->setVisible(product);
    LblDateTo->setText(product ? QStringLiteral("Date To") : QStringLiteral("Date"));
    LblExpiryYear->setVisible(product);
    LbxExpiryYear->setVisible(product);
    LblRegion1->setText(spreads ? QStringLiteral("Region 1") : QStringLiteral("Region"));
    LblRegion2->setVisible(spreads);
    LbxRegion2->setVisible(spreads);
    LblProductCodeTitle->setVisible(product);
    LblProductCodeValue->setVisible(product);
}

// Fetches the selections anew on each opening. A form 1000 pixels wide gives 200 to the panel and
// 800 to the chart; the lower bound of 1 keeps the second size positive on a very narrow form.
void TForwardPricesForm::ShowPanels()
{
    // Handle 1 is the bar between the two halves; Qt keeps handle 0 hidden.
    splitOptionsChart->handle(1)->show();
    Panel->show();
    MnuLeftPanel->setChecked(true);
    splitOptionsChart->setSizes({cPanelWidth, std::max(1, splitOptionsChart->width() - cPanelWidth)});
    pnlProgress->Centre();
    LoadSelections();
}

void TForwardPricesForm::HidePanel()
{
    splitOptionsChart->setSizes({1, std::max(1, splitOptionsChart->width() - 1)});
    Panel->hide();
    splitOptionsChart->handle(1)->hide();
    MnuLeftPanel->setChecked(false);
    pnlProgress->Centre();
}

// Asks about visibility relative to the form, so an open panel counts as shown even while the form
// itself is off screen.
bool TForwardPricesForm::PanelShown() const { return Panel->isVisibleTo(this); }

void TForwardPricesForm::DashboardChanged(ui::TDashboard* OldDashboard, ui::TDashboard* NewDashboard)
{
    TfrmBaseDisplayWithListView::DashboardChanged(OldDashboard, NewDashboard);
    // One form with this title is accepted as the form itself; from two on, it takes a fresh name.
    if (NewDashboard && NewDashboard->DockedFormNameCount(windowTitle()) > 1)
        Rename(NewDashboard->GenerateUniqueDockedFormName(windowTitle()));
}

// ---- The selection lists ----

TBindableTaskPtr TForwardPricesForm::LoadSelections()
{
    // Copied here: a change of user replaces the process's record while the request runs.
    const QString jwt = TAuthState::Instance().Auth()->JSONWebToken;
    // Everything the request needs is copied on the GUI thread before the task starts, so the
    // worker never touches the form. The shared reply is filled by the worker and read only once
    // the task has ended.
    const FPT type = ForwardPricesType();
    const ILoggerPtr log = GetLog();
    const TDateTime yesterday = ZuDateUtils::AESTToday() - 1;
    auto reply = std::make_shared<FPC::TSelections>();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FSelectionTask = BindTask(
        [jwt, type, log, yesterday, reply](TBindableTask&) {
            TAlertServer client([log](const QString& text) { log->Debug(text); });
            client.SetHost(ZuQuorvaneServer::HostName(THost::hRandomAppServer));
            client.SetAuthorization(THTTPAuthorization::haBearer);
            client.SetAuthorizationHeaderValue(jwt);
            const QJsonObject json = client.MakeRequest(FPC::SelectionsPage(type), {QStringLiteral("source=")}, false,
                                                        QStringLiteral("/api/forwardprices"));
            *reply = FPC::ReadSelections(json, type, yesterday);
        },
        {Panel});
    const QPointer<TForwardPricesForm> self(this);
    FSelectionTask->OnTerminated([self, reply](TBindableTask&, std::exception_ptr error) {
        // Comes before any test, because the wait cursor belongs to the whole application and must
        // be taken back even when the form has gone or the request failed.
        QApplication::restoreOverrideCursor();
        if (!self || self->IsCancelled())
            return;
        // After a failure the lists and dates stay as they were; the user can still work with an
        // earlier answer.
        if (error) {
            self->GetLog()->Warn(QStringLiteral("Failed to retrieve selections: ") + ExceptionMessage(error));
            return;
        }
        self->ApplySelections(*reply);
    });
    FSelectionTask->Start();
    return FSelectionTask;
}

void TForwardPricesForm::ApplySelections(const FPC::TSelections& s)
{
    FSourceList = s.Sources;
    FProductTypeList = s.ProductTypes;
    FExpiryList = s.Expiries;
    FExpiryYearList = s.ExpiryYears;
    FRegionList = s.Regions;
    // A reply without dates leaves the pickers alone, on today or on what the user chose.
    if (s.HasDates) {
        dtpDateTo->setDate(DayToDate(s.DateTo));
        dtpDateFrom->setDate(DayToDate(s.DateFrom));
    }
    for (QListWidget* box : {LbxSource, LbxProductType, LbxExpiryYear, LbxRegion1, LbxRegion2})
        box->clear();
    Fill(*LbxSource, FSourceList, {});
    // Runs the click handler by hand, as filling the list in code does not trigger it. The handler
    // then fills the lists that depend on the source.
    if (LbxSource->count() > 0) {
        LbxSource->setCurrentRow(0);
        SourceClicked();
    }
    UpdateProductCode();
}

// Gives the spelling the service uses, not the one shown. A current item need not be selected in
// Qt, so both are tested; an empty result means no choice.
QString TForwardPricesForm::SelectedText(const QListWidget& List) const
{
    const QListWidgetItem* item = List.currentItem();
    return item && item->isSelected() ? FPC::ApiProductType(item->text()) : QString();
}

void TForwardPricesForm::SourceClicked()
{
    for (QListWidget* box : {LbxProductType, LbxExpiry, LbxExpiryYear, LbxRegion1, LbxRegion2})
        box->clear();
    // Each list is refilled with the earlier choice as the wanted one, and the field is then read
    // back. If "Q2" was remembered but is no longer offered, the first term is selected and the
    // field follows it.
    FSelectedSource = SelectedText(*LbxSource);
    QStringList shown;
    for (const QString& t : FProductTypeList)
        shown << FPC::ShownProductType(t);
    // The field holds the service's spelling while the list holds the shown one, so the wanted
    // text is converted first or it might not be found.
    Fill(*LbxProductType, shown, FPC::ShownProductType(FSelectedProductType));
    FSelectedProductType = SelectedText(*LbxProductType);
    Fill(*LbxExpiry, FExpiryList, FSelectedExpiry);
    FSelectedExpiry = SelectedText(*LbxExpiry);
    Fill(*LbxExpiryYear, FExpiryYearList, FSelectedExpiryYear);
    FSelectedExpiryYear = SelectedText(*LbxExpiryYear);
    Fill(*LbxRegion1, FRegionList, FSelectedRegion1);
    Region1Clicked();
}

// Offers every region but the first one as the second, so a region cannot be set against itself.
// With NSW, QLD and VIC listed and QLD clicked, the second list holds NSW and VIC; if QLD had been
// the second choice, NSW takes its place.
void TForwardPricesForm::Region1Clicked()
{
    FSelectedRegion1 = SelectedText(*LbxRegion1);
    QStringList others;
    for (const QString& r : FRegionList)
        if (r.compare(FSelectedRegion1, Qt::CaseInsensitive) != 0)
            others << r;
    Fill(*LbxRegion2, others, FSelectedRegion2);
    FSelectedRegion2 = SelectedText(*LbxRegion2);
    UpdateProductCode();
}

void TForwardPricesForm::UpdateProductCode()
{
    if (ForwardPricesType() != FPT::fptByProduct)
        return;
    LblProductCodeValue->setText(TForwardPrices::GenerateProductCode(
        SelectedText(*LbxSource), SelectedText(*LbxProductType), SelectedText(*LbxExpiry),
        YearOf(SelectedText(*LbxExpiryYear)), SelectedText(*LbxRegion1)));
}

// ---- Series ----

void TForwardPricesForm::AddClicked()
{
    // An empty source means that the lists have not been filled yet, so there is nothing to
    // define.
    const QString source = SelectedText(*LbxSource);
    if (source.isEmpty())
        return;
    const FPT type = ForwardPricesType();
    TForwardPricesParams p;
    p.Source = source;
    p.ProductType = SelectedText(*LbxProductType);
    p.Expiry = SelectedText(*LbxExpiry);
    p.ExpiryYear = type == FPT::fptByProduct ? YearOf(SelectedText(*LbxExpiryYear)) : 0;
    p.Region1 = SelectedText(*LbxRegion1);
    p.Region2 = type == FPT::fptIRSpreads ? SelectedText(*LbxRegion2) : QString();
    p.DateTo = DateToDay(dtpDateTo->date());
    // By date and spreads cover a single day, so both ends are the same date.
    p.DateFrom = type == FPT::fptByProduct ? DateToDay(dtpDateFrom->date()) : p.DateTo;
    p.DateCreated = Day(ZuDateUtils::AESTToday());
    AddSeries({p});
}

// Drops the data and the title lines but not the drawn series, which stay until the next
// RefreshDisplay. The chart is tested because the destructor calls this too.
void TForwardPricesForm::ClearDefinitions()
{
    FSeriesDefinitions.clear();
    if (Chart)
        Chart->SetTitleLines({});
}

void TForwardPricesForm::ClearClicked()
{
    ClearDefinitions();
    RefreshDisplay();
}

// Sends one request per series and returns without waiting. Answers append to the definitions as
// they come in, so the order of the series is the order of arrival, not that of the list.
void TForwardPricesForm::AddSeries(const QList<TForwardPricesParams>& Series)
{
    THolidays holidays;
    try {
        holidays.AddAustralianHolidays(QStringLiteral("NEM"), 0, 2958465);
    } catch (const Exception& e) {
        // Without the file the dates still roll to a weekday; the prices still load.
        GetLog()->Warn(QStringLiteral("Forward Prices - holidays not read: ") + e.Message());
    }
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    pnlProgress->SetCaption(QStringLiteral("Loading data, please wait..."));
    // The counters are set before the first request, so that each answer is measured against the
    // full total.
    FTotal = static_cast<int>(Series.size());
    FCompleted = 0;
    if (Series.isEmpty() || !cache)
        return;
    pnlProgress->SetShown(true);
    repaint();
    const FPT type = ForwardPricesType();
    const TDateTime today = ZuDateUtils::AESTToday();
    const QPointer<TForwardPricesForm> self(this);
    for (const TForwardPricesParams& entry : Series) {
        auto subject = std::make_shared<TForwardPricesSeriesSubject>();
        subject->ForwardPricesType = type;
        // Two versions are kept. The rolled parameters drive the request and the title, while the
        // entry as defined goes into the definition and so into the saved section. A later Reload
        // can then roll from the original dates again.
        subject->ForwardPricesParams = FPC::RolledForward(entry, today, holidays);
        const TForwardPricesParams rolled = subject->ForwardPricesParams;
        const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::Region, subject->GetNodeName(), TVariable::ForwardPrice,
                                                     TSeriesFileSource::RESTForwardPrices, TPowerFlowDirection::Unknown,
                                                     THost::hUnknown, false, subject);
        // Only by-product series may use cached data; the single-day types ask for a fresh answer.
        const TAvalancheFetchOptionSet options =
            type == FPT::fptByProduct ? TAvalancheFetchOptionSet{} : TAvalancheFetchOptionSet{TAvalancheFetchOptions::foNoCache};
        // The end is the start of the day after the last one, so that the last day is covered in
        // full: dates 45000 to 45002 ask from the start of 45000 to the start of 45003.
        cache->GetData(
            DayStart(Day(rolled.DateFrom)), DayStart(Day(rolled.DateTo) + 1), spec, options,
            [self, type, entry, rolled](TDatumEnumerable data) {
                if (!self)
                    return;
                // A cancelled form takes no data, but the answer still has to be counted or the
                // progress panel would wait for it.
                if (self->IsCancelled()) {
                    self->SeriesAnswered(false);
                    return;
                }
                self->pnlProgress->SetCaption(RenderingText(type, rolled));
                TSeriesEntry added;
                added.Values = std::make_unique<TTimeseries>(SeriesTitle(type, rolled));
                // The definition points at the time series itself. That object sits on the heap,
                // so the pointer stays good when the entry is moved into the list.
                added.Definition = std::make_unique<TForwardPricesSeriesDefinition>(QString(), added.Values.get(), entry);
                // Null data still adds the series, without points, so it stays in the chart's
                // definition and is saved with it.
                if (data)
                    for (const ITimeSeriesDatumPtr& datum : data->ToList()) {
                        const auto* price = dynamic_cast<const TForwardPricesTimeSeriesDatum*>(datum.get());
                        if (!price)
                            continue;
                        TForwardPricesTimeValue value;
                        const TDateTime date = price->GetTimestamp().Date;
                        value.SetTimeEnding(date);
                        value.SetValue(price->AsFloat());
                        value.SetProductCode(price->ProductCode());
                        value.SetExpiry(price->Expiry());
                        value.SetCaption(price->Caption());
                        added.Values->Values().Add(date, value);
                    }
                // Added before the redraw, which works from this list; the chart thus grows with
                // each answer instead of waiting for the last.
                self->FSeriesDefinitions.push_back(std::move(added));
                self->RefreshDisplay();
                self->SeriesAnswered(false);
            },
            [self](std::exception_ptr error, const TCancellationTokenPtr& token) {
                if (!self || (token && token->IsSignalled()) || self->IsCancelled())
                    return;
                self->GetLog()->Warn(QStringLiteral("Failed to retrieve prices: ") + ExceptionMessage(error));
                self->SeriesAnswered(true);
            },
            QString(), this);
    }
}

// Success and failure count alike. With three series the first two answers return early and the
// third hides the progress panel.
void TForwardPricesForm::SeriesAnswered(bool)
{
    if (++FCompleted < FTotal)
        return;
    pnlProgress->SetShown(false);
    repaint();
}

bool TForwardPricesForm::ProgressShown() const { return pnlProgress->isVisibleTo(this); }

// ---- Drawing ----

void TForwardPricesForm::RefreshDisplay()
{
    TfrmBaseDisplayWithListView::RefreshDisplay();
    if (IsCancelled())
        return;
    // Called while the old series still exist; its counterpart ApplyHiddenSeries comes at the end,
    // when the new ones are in place.
    BeforeSeriesRebuild();
    ClearSeries();
    const bool product = ForwardPricesType() == FPT::fptByProduct;
    int left = 0, right = 0;
    static const QRegularExpression cap(QStringLiteral(" \\$300 Cap,"), QRegularExpression::CaseInsensitiveOption);
    for (const TSeriesEntry& entry : FSeriesDefinitions) {
        const TTimeseries& values = *entry.Values;
        QString title = values.Name();
        // Changes the drawn title only: "NSW $300 Cap, Q1" becomes "NSW $500 Cap 5MS, Q1". The
        // stored series keeps its name, so the table headings still show the old text.
        if (const QRegularExpressionMatch m = cap.match(title); m.hasMatch())
            title.replace(m.capturedStart(), m.capturedLength(), QStringLiteral(" $500 Cap 5MS,"));
        TChartSeries& series = AddFastSeries(title, product);
        // A series without an axis of its own goes to the left. The counts then decide which axes
        // show.
        series.RightAxis = !(values.Axis() == TAxis::axNone || values.Axis() == TAxis::axLeft);
        ++(series.RightAxis ? right : left);
        for (const auto& v : values.Values()) {
            const auto* price = dynamic_cast<const TForwardPricesTimeValue*>(v.get());
            series.AddXY(v->TimeEnding(), v->Value(), price ? price->Caption() : QString());
        }
    }
    Chart->Axis(TChartAxisId::Left).Visible = left > 0;
    Chart->Axis(TChartAxisId::Right).Visible = right > 0;
    // The right axis draws grid lines only when nothing uses the left one, so two grids never
    // overlap.
    Chart->Axis(TChartAxisId::Right).GridVisible = left == 0 && right > 0;
    Chart->Axis(TChartAxisId::Left).Title = QStringLiteral("$/MWh");
    Chart->Axis(TChartAxisId::Right).Title = QStringLiteral("$/MWh");
    Chart->Axis(TChartAxisId::Right).TitleAngle = 90;
    Display();
    if (lvTable->isVisible())
        ShowTable();
    ApplyHiddenSeries();
    update();
}

void TForwardPricesForm::ShowTable()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pnlProgress->SetCaption(QStringLiteral("Populating table, please wait..."));
    try {
        const bool product = ForwardPricesType() == FPT::fptByProduct;
        // Row captions in first-seen order, then per row one cell per series.
        QStringList captions;
        QHash<QString, int> rows;
        std::vector<std::vector<QString>> cells;
        const int columns = static_cast<int>(FSeriesDefinitions.size());
        QStringList headings{product ? QStringLiteral("Date") : QStringLiteral("Term")};
        std::vector<TDateTime> sortKeys;
        for (int s = 0; s < columns; ++s) {
            const TTimeseries& values = *FSeriesDefinitions[static_cast<std::size_t>(s)].Values;
            headings << values.Name();
            for (const auto& v : values.Values()) {
                const auto* price = dynamic_cast<const TForwardPricesTimeValue*>(v.get());
                const QString caption = price ? price->Caption() : QString();
                // Series are lined up by caption, not by position. A caption met for the first
                // time gets a row of blank cells, one per series, so a series without that caption
                // leaves a gap. If a caption repeats within one series, the last value stands.
                auto found = rows.find(caption);
                if (found == rows.end()) {
                    found = rows.insert(caption, static_cast<int>(captions.size()));
                    captions << caption;
                    cells.emplace_back(static_cast<std::size_t>(columns));
                    sortKeys.push_back(product ? v->TimeEnding()
                                               : TForwardPrices::ExpiryCaptionToPseudoDate(caption));
                }
                cells[static_cast<std::size_t>(*found)][static_cast<std::size_t>(s)] =
                    FormatFloat(u"#,##0.00", v->Value());
            }
        }
        std::vector<int> order(captions.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        // Sorts row numbers and leaves the cells where they are. Keys 45010, 45003 and 45007 give
        // the order 1, 2, 0, so the first row shown is stored row 1. Equal keys keep their
        // first-seen order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return sortKeys[static_cast<std::size_t>(a)] < sortKeys[static_cast<std::size_t>(b)];
        });
        // The captions, cells and order are captured by copy, because the model can ask for cells
        // after this method has returned. Column 0 is the caption, so column 3 reads cell 2.
        TableModel().Reset(headings, static_cast<int>(order.size()), [captions, cells, order](int row, int column) {
            const int r = order[static_cast<std::size_t>(row)];
            return column == 0 ? captions[r] : cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(column - 1)];
        });
        lvTable->setColumnWidth(0, 75);
        for (int c = 1; c <= columns; ++c)
            lvTable->setColumnWidth(c, 150);
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Forward Prices - Failed to populate table: ") + QString::fromUtf8(e.what()));
    }
    // Reached after a caught error too, which keeps the wait cursor from sticking.
    QApplication::restoreOverrideCursor();
    pnlProgress->SetShown(false);
    TfrmBaseDisplayWithListView::ShowTable();
}

// ---- Saving ----

QStringList TForwardPricesForm::SectionLines() const
{
    // Describes the chart as text: its type, the series as first defined and the display options.
    // Saving writes these lines, and Reload feeds them straight back to LoadSettings.
    QList<TForwardPricesParams> series;
    for (const TSeriesEntry& entry : FSeriesDefinitions)
        series << entry.Definition->ForwardPricesParams();
    return FPC::SectionLines(ForwardPricesType(), series,
                             {Chart->LegendVisible(), MnuTooltip->isChecked(), LineWidth()});
}

void TForwardPricesForm::SaveSettings()
{
    TfrmBaseDisplayWithListView::SaveSettings();
    TSettingsDataFile file(SettingsFileName());
    file.UpdateSection(Dashboard(), Name(), SectionLines());
}

void TForwardPricesForm::SaveClicked()
{
    const QString name = AskSavedChartName(*this, Name(), SettingsFileName());
    if (name.isEmpty())
        return;
    // The rename has to come first, as SaveSettings writes the section under the current name.
    Rename(name);
    SaveSettings();
}

void TForwardPricesForm::LoadSettings(const QStringList& Lines)
{
    auto* data = dynamic_cast<TForwardPricesFormData*>(TFeatureForm::FormData());
    FPC::TSavedChart chart;
    try {
        // Legend, tooltip and line width are applied while the section is being read; the series
        // are handed back in the result. A line width that is not a number becomes 2.
        chart = FPC::ReadSection(Lines, ForwardPricesType(), [this](const QString& name, const QString& value) {
            if (name == QLatin1String("Legend"))
                ShowLegend(value == QLatin1String("True"));
            else if (name == QLatin1String("Tooltip"))
                ShowTooltip(value == QLatin1String("True"));
            else if (name == QLatin1String("LineWidth")) {
                bool ok = false;
                const int width = value.toInt(&ok);
                SetLineWidth(ok ? width : 2);
            }
        });
    } catch (const Exception& e) {
        GetLog()->Error(e.Message());
        throw;
    }
    for (const QString& warning : chart.Warnings)
        GetLog()->Warn(warning);
    // Set before the two calls below, since both ask the form data for the type: one to lay out
    // the panel, the other to build the requests.
    if (data)
        data->ForwardPricesType = chart.Type;
    ApplyType();
    AddSeries(chart.Series);
}

void TForwardPricesForm::Reload()
{
    // A hidden panel needs no new lists now, as opening it loads them.
    if (PanelShown())
        LoadSelections();
    // Must be taken before the definitions are cleared, or the chart would come back empty. Going
    // through the saved form makes AddSeries roll the original dates against the new day.
    const QStringList lines = SectionLines();
    ClearDefinitions();
    LoadSettings(lines);
}

} // namespace qv
