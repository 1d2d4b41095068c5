/*
 * Provides the alarms window and the list windows for average and pre-dispatch prices.
 * TReportListForm carries the common work: RefreshDisplay empties the list, has the derived class
 * add its rows through FillPrices, then colours them and updates the loading panel. Rows store
 * their unthemed colour as item data, which lets a theme change recolour them without refilling.
 * Derived constructors set the column captions and alignments first, because AddRow copies the
 * alignments from the header.
 */
#include "ReportWindows.h"

#include "AlarmsFrame.h"
#include "HelpLinks.h"
#include "ILiveModel.h"
#include "LiveRules.h"
#include "LoadingPanel.h"
#include "PriceBarIntf.h"
#include "QuorvaneConstants.h"
#include "QuorvaneThemes.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "ZuGUICommon.h"
#include "ZuVcl.Clipboard.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// The colour a row's text is drawn in before theming; group rows carry none.
constexpr int RowTextRole = Qt::UserRole + 1;
// Marks a caption row between groups, which AllText leaves out of the copied text.
constexpr int GroupRole = Qt::UserRole + 2;

// Raw colours, stored on the rows as they are; Recolour adapts them to the theme.
const QColor RowBlack(0, 0, 0);
const QColor RowRed(255, 0, 0);

// The window owns the layout, and TAlarmsForm::Initialise reaches it again through layout().
// Without margins the content touches the window's edges.
QVBoxLayout* Fill(QWidget& window)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

} // namespace

// F5 asks for new live data and does not redraw anything itself. The key is consumed even when
// there is no price bar to ask.
void TLiveReportForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5) {
        if (PriceBar)
            PriceBar->LiveDataRefresh();
        return;
    }
    TFeatureForm::keyPressEvent(event);
}

// ---- Alarms ----

TAlarmsForm::TAlarmsForm()
{
    setObjectName(QStringLiteral("AlarmsForm"));
    setWindowTitle(QStringLiteral("Alarms"));
    resize(682, 214);
    // The layout stays empty until Initialise adds the alarm frame.
    Fill(*this);
}

void TAlarmsForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    // The frame takes the window's hub and settings, known once the window is opened.
    FFraAlarms = new TFraAlarms(this, RefreshNotifier, Settings);
    FFraAlarms->setObjectName(QStringLiteral("FraAlarms"));
    layout()->addWidget(FFraAlarms);
    FFraAlarms->SetAlwaysShowSearchButton(true);
    FFraAlarms->Init(PriceBar);
    // The title follows the list, for example "Alarms (3)". The callback is in place before the
    // RefreshList call at the end of this method.
    FFraAlarms->OnUpdate = [this] { setWindowTitle(QStringLiteral("Alarms (%1)").arg(FFraAlarms->ItemCount())); };
    // Without settings an empty position is passed on.
    DisplayDockWindow(TFormType::ftAlarms, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Form.Alarms")) : QString(),
                      QStringLiteral("Alarms_"));
    show();
    RefreshDisplay();
    FFraAlarms->RefreshList();
}

// Escape closes the frame's search bar and F2 opens it; both keys stop here. Before Initialise the
// frame is null and they go on to the base class like other keys, F5 among them.
void TAlarmsForm::keyPressEvent(QKeyEvent* event)
{
    if (FFraAlarms && event->key() == Qt::Key_Escape) {
        FFraAlarms->ToggleSearchBar(false);
        return;
    }
    if (FFraAlarms && event->key() == Qt::Key_F2) {
        FFraAlarms->ToggleSearchBar(true);
        return;
    }
    TLiveReportForm::keyPressEvent(event);
}

// ---- The report lists ----

TReportListForm::TReportListForm(const TReport& report)
    : FList(new QTreeWidget(this)), FLoading(nullptr), FPopup(new QMenu(this)), FReport(report)
{
    const QString listName = QLatin1String(report.ListName);
    const QString loadingName = QLatin1String(report.LoadingName);
    Fill(*this)->addWidget(FList);
    FList->setObjectName(listName);
    FList->setRootIsDecorated(false);
    FList->setIndentation(0);
    FList->setUniformRowHeights(true);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Made in the body and not in the initialiser list, once the list it is handed has been set
    // up.
    FLoading = new TLoadingPanel(this, FList);
    FLoading->setObjectName(loadingName);
    QAction* row = FPopup->addAction(QStringLiteral("Copy Row"), this, &TReportListForm::CopyRow);
    row->setObjectName(QStringLiteral("mnuCopyRow"));
    QAction* all = FPopup->addAction(QStringLiteral("Copy All"), this,
                                     [this] { ZuVcl::Clipboard::CopyText(AllText(), false); });
    all->setObjectName(QStringLiteral("mnuCopyList"));
    connect(FList, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { FPopup->popup(FList->viewport()->mapToGlobal(at)); });
}

void TReportListForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    // Set before the window is shown, so that it does not first appear as an empty list without
    // the loading panel.
    FLoading->SetShown(Loading());
    DisplayDockWindow(FReport.Type, Dashboard,
                      Settings ? Settings->GetAsString(QLatin1String(FReport.PositionSetting)) : QString(),
                      QLatin1String(FReport.PanelCaption));
    show();
    RefreshDisplay();
}

void TReportListForm::RefreshDisplay()
{
    TFeatureForm::RefreshDisplay();
    // Painting is held back while the rows are replaced, which avoids flicker. It has to be
    // switched on again below, or the list would stay frozen.
    FList->setUpdatesEnabled(false);
    FList->clear();
    // FillPrices uses LiveModel without a check, so this test protects the derived classes.
    // Without a model the list is left empty.
    if (LiveModel)
        FillPrices();
    // Must follow the filling, since AddRow only stores the colour and does not apply it.
    Recolour();
    FList->setUpdatesEnabled(true);
    FLoading->SetShown(Loading());
}

QTreeWidgetItem* TReportListForm::AddRow(const QStringList& cells, const QColor& text)
{
    return AddRow(new QTreeWidgetItem(FList, cells), text);
}

// Expects an item already in the list. It keeps the raw colour in the first cell's data and gives
// the other cells their header's alignment.
QTreeWidgetItem* TReportListForm::AddRow(QTreeWidgetItem* item, const QColor& text)
{
    item->setData(0, RowTextRole, text);
    for (int c = 1; c < FList->columnCount(); ++c)
        item->setTextAlignment(c, Qt::Alignment(FList->headerItem()->textAlignment(c)));
    return item;
}

// Applies the present theme to the background and to the rows already there. Both base colours are
// the same, so alternate rows would not stand out.
void TReportListForm::Recolour()
{
    const QColor background = TQuorvaneThemes::StyleColor(TStyleColor::scListBox);
    QPalette palette = FList->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::AlternateBase, background);
    FList->setPalette(palette);
    for (int r = 0; r < FList->topLevelItemCount(); ++r) {
        QTreeWidgetItem* item = FList->topLevelItem(r);
        const QVariant raw = item->data(0, RowTextRole);
        // Group captions have no stored colour and take the theme's normal list text colour.
        const QColor text = raw.isValid() ? TQuorvaneThemes::AdaptColour(raw.value<QColor>())
                                          : TQuorvaneThemes::StyleFontColor(TStyleFont::sfListItemTextNormal);
        for (int c = 0; c < FList->columnCount(); ++c)
            item->setForeground(c, text);
    }
}

// Recolouring alone is enough here, and it leaves rows, selection and scroll position in place.
void TReportListForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    Recolour();
}

void TReportListForm::CopyRow() const { ZuGUICommon::CopySelectedListItem(*FList); }

// Joins cells with tabs and rows with line feeds, with none after the last row. Hidden columns are
// included, so the status of the averages is copied although the list does not show it.
QString TReportListForm::AllText() const
{
    QStringList lines;
    const int columns = FList->columnCount();
    if (FReport.HeaderInCopy) {
        QStringList captions;
        for (int c = 0; c < columns; ++c)
            captions << FList->headerItem()->text(c);
        lines << captions.join(u'\t');
    }
    for (int r = 0; r < FList->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = FList->topLevelItem(r);
        // Without the captions, the month's rows follow the quarter's directly in the copied text.
        if (item->data(0, GroupRole).toBool())
            continue;
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << item->text(c);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

// ---- Quarter- and month-to-date averages ----

TQTDAveragesForm::TQTDAveragesForm()
    : TReportListForm({TFormType::ftQTDAvg, "Form.QTD Averages", "QTDAvg_", "lvPrices", "pnlProgress", false})
{
    setObjectName(QStringLiteral("QTDAveragesForm"));
    setWindowTitle(QStringLiteral("QTD Averages"));
    resize(440, 260);
    FList->setHeaderLabels({QStringLiteral("Rgn"), QStringLiteral("Flat"), QStringLiteral("Peak"),
                            QStringLiteral("Off-Peak"), QStringLiteral("Cap Est"), QStringLiteral("Cap Min"),
                            QStringLiteral("Status")});
    // Set before any row exists, because AddRow gives the cells the alignment found here.
    for (int c = 1; c <= 5; ++c)
        FList->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // The status decides the row's colour and goes with "Copy All"; no column shows it.
    FList->setColumnHidden(6, true);
    FList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FList->header()->setStretchLastSection(false);
}

// The averages count as loading through the start and through the download of today's data, longer
// than the pre-dispatch prices, which wait for the start only.
bool TQTDAveragesForm::Loading() const
{
    const TRunMode mode = RunMode.load();
    return mode == TRunMode::StartUp || mode == TRunMode::TodayDownloads;
}

void TQTDAveragesForm::FillPrices()
{
    setWindowTitle(QStringLiteral("Current Quarter Averages"));
    {
        const TRegionDataList& regions = LiveModel->Current().Regions();
        // One routine serves both groups, so quarter and month rows have the same cells and the
        // same rule for red.
        const auto addRows = [&](bool month) {
            for (const auto& region : regions) {
                TPeriodAverages& averages = month ? region->MonthAverages() : region->QuarterAverages();
                const QString status = LiveRules::AverageStatus(averages);
                AddRow(QStringList{LiveRules::ShortRegionCode(region->Code())} << LiveRules::AverageCells(averages)
                                                                               << status,
                       LiveRules::StatusOK(status) ? RowBlack : RowRed);
            }
        };
        addRows(false);
        // The month's rows under their group caption; the quarter's group shows none.
        auto* group = new QTreeWidgetItem(FList, {QStringLiteral("Current Month Averages")});
        // The row skips AddRow on purpose: it gets this mark and no text colour.
        group->setData(0, GroupRole, true);
        // Enabled but not selectable, so the caption cannot become the row that "Copy Row" takes.
        group->setFlags(Qt::ItemIsEnabled);
        group->setFirstColumnSpanned(true);
        QFont bold = group->font(0);
        bold.setBold(true);
        group->setFont(0, bold);
        // Items append themselves to the list, so this call has to come after the caption is made.
        addRows(true);
    }
}

void TQTDAveragesForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TQTDAveragesForm"), QStringLiteral("QTD Averages")); }

// ---- Pre-dispatch prices ----

TPredispatchPricesForm::TPredispatchPricesForm()
    : TReportListForm({TFormType::ftPreDispatch, "Form.Pre-dispatch Prices", "PreDispatch_", "lvPreDispatch",
                       "pnl5MINProgress", true})
{
    setObjectName(QStringLiteral("PredispatchPricesForm"));
    setWindowTitle(QStringLiteral("Pre-dispatch Prices"));
    resize(420, 260);
    FList->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("QLD"), QStringLiteral("NSW"),
                            QStringLiteral("VIC"), QStringLiteral("SA"), QStringLiteral("TAS")});
    for (int c = 1; c <= 5; ++c)
        FList->headerItem()->setTextAlignment(c, Qt::AlignCenter);
    FList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    FList->header()->setStretchLastSection(false);
}

bool TPredispatchPricesForm::Loading() const { return RunMode.load() == TRunMode::StartUp; }

void TPredispatchPricesForm::FillPrices()
{
    {
        const LiveRules::TPreDispatchTable table = LiveRules::PreDispatchTable(LiveModel->Current());
        // The captions follow the regions of the table, within the columns that exist. The time
        // column keeps its own.
        for (int i = 0; i < table.Regions.size() && i + 1 < FList->columnCount(); ++i)
            FList->headerItem()->setText(i + 1, table.Regions[i]);
        for (const QStringList& row : table.Rows)
            AddRow(row, RowBlack);
    }
}

} // namespace qv
