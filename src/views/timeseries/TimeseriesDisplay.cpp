/*
 * Turns loaded day files into chart series and runs the window in which the user picks them.
 * Ticked tree nodes become picks, BuildTimeseriesSeries reads those picks out of the files into
 * one list of equally long series with a label per position, and BuildChart hands the result to
 * the chart. The number stored in a tree node ties the two halves together: it tells a region or
 * link variable, a constraint and a bid-stack capacity apart. DataFiles is shared by the chart and
 * the constraint nodes, so it is loaded before either is built. The fuel list has to be filled
 * before a tree grouped by fuel.
 */
#include "TimeseriesDisplay.h"

#include "Format.h"
#include "Session.h"

#include <cmath>
#include <limits>

namespace qv {

using QuorvaneFileExtra::TQuorvaneDataFile;
using QuorvaneFileExtra::TQuorvaneDataFileList;
using QuorvaneFileExtra::TVariableList;

namespace {

// The size is part of the array type BandBins takes, so the price bins of the options must have
// the same number of entries.
constexpr int cBins = 12;
// A band's price may be this much above a bin's value and still fall in it.
constexpr double cBinTolerance = 0.0001;

// The first bin (from 0) of each band of a unit, -1 for a band left out: bands in
// ascending order fill the bins from the first, a band moving on to the next bin
// until its price, after the loss factor, is at most the bin's value.
std::array<int, QV2::Bands> BandBins(const TQuorvaneDataFile& file, int unitIndex, double lossFactor,
                                     const std::array<int, cBins>& bins)
{
    // With bins -500, 0, 15, 25 and a loss factor of 0.8, a band at 10 costs 12.5 and gets index 2
    // (up to 15); a next band at 14 costs 17.5 and gets index 3 (up to 25). The bin is not set
    // back between bands, so a later band cannot land below an earlier one.
    std::array<int, QV2::Bands> result{};
    int bin = 0;
    for (int band = 1; band <= QV2::Bands; ++band) {
        const double price = file.BidPrice(unitIndex, band, TPowerFlowDirection::Generation) / lossFactor;
        // The comparison is negated so that a price that is not a number fails it as well. Such a
        // band runs past the last bin, and it and the bands after it are left out.
        while (bin < cBins && !(price <= bins[static_cast<std::size_t>(bin)] + cBinTolerance))
            ++bin;
        // A band dearer than the last bin gets -1, which the caller must test before using it as
        // an index.
        result[static_cast<std::size_t>(band - 1)] = bin < cBins ? bin : -1;
    }
    return result;
}

// Sums a unit value into a series; with several units a value that is not a number is
// skipped, so the series stays their sum.
void AddUnitValue(TDataSeries& series, int position, double value, bool severalUnits)
{
    // A single unit's missing value does go on to the series, where the fill step of
    // BuildTimeseriesSeries can find and count it.
    if (severalUnits && std::isnan(value))
        return;
    series.Add(position, value);
}

} // namespace

// Works in five steps: sort the picks into units and other variables, sum the units, read the
// others, fill missing values, then trim and label. Position j * periods + k belongs to file j of
// the list, not to a calendar day, so a day that was not loaded takes no room on the axis.
TTimeseriesChart BuildTimeseriesSeries(const TQuorvaneDataFileList& files, const std::vector<TTimeseriesPick>& picks,
                                       const TTimeseriesChartOptions& options, IMarketDataPtr marketData)
{
    if (!marketData)
        marketData = Session::GetMarketData();
    const int periods = options.HalfHourly ? 48 : QV2::DispatchPeriods;
    // The lowest version among the files decides, so one older file turns the metered series off
    // for the whole range. The start value is the largest int, which is why the file count is
    // tested too: without files it would pass as a high version.
    int version = std::numeric_limits<int>::max();
    for (const auto& file : files)
        version = std::min<int>(version, file->QvsVersion());
    const bool initialMW = options.InitialMW && files.Count() > 0 && version >= 1;

    TTimeseriesChart chart;
    // The length is fixed here for the series to come, and trimming later shortens the list as a
    // whole.
    chart.Series = std::make_unique<TDataSeriesList>(periods * files.Count());
    TDataSeriesList& list = *chart.Series;

    // The picks as variables: units, then the others in tree order.
    TVariableList units;
    // For these variables the unit index holds the number of the variable to read, not a place in
    // a file. MapIndicies is called on the units alone and leaves these numbers as they are.
    TVariableList others;
    QStringList titles;
    int capacity = 0;
    for (const TTimeseriesPick& pick : picks) {
        switch (pick.Kind) {
        // One ticked constraint gives no series, one or two, depending on which of the two options
        // are on.
        case TTimeseriesPick::TKind::Constraint:
            if (options.RHSLimits)
                others.Add(QStringLiteral("RHS ") + pick.Name, pick.ID)
                    .SetUnitIndex(QuorvaneFileExtra::viConstraintRHS);
            if (options.MarginalValues)
                others.Add(QStringLiteral("Marginal ") + pick.Name, pick.ID)
                    .SetUnitIndex(QuorvaneFileExtra::viConstraintMarginal);
            break;
        case TTimeseriesPick::TKind::Variable:
            others.Add(pick.Name, pick.ID).SetUnitIndex(pick.VariableIndex);
            break;
        case TTimeseriesPick::TKind::Units:
            // A group or station brings its units here one by one, while its capacity comes
            // already summed from the tree and goes into the title.
            for (const QString& id : pick.UnitIDs)
                units.Add(QStringLiteral("Bid Stack"), id);
            capacity += pick.Capacity;
            titles << pick.Name;
            break;
        }
    }
    QString title = titles.join(QStringLiteral(", "));

    if (units.Count() > 0) {
        title += QStringLiteral(": ") + QString::number(capacity) + QStringLiteral(" MW");
        // These pointers go into the list's own series and are used after further series have been
        // added, so adding to the list must not move the ones it already holds.
        TDataSeries* fixedLoad = nullptr;
        std::array<TDataSeries*, cBins> binSeries{};
        TDataSeries* target = nullptr;
        TDataSeries* metered = nullptr;
        // The order of adding is the order of the stack: fixed load at the bottom, then the price
        // bins from cheap to dear.
        if (options.BidStack) {
            fixedLoad = &list.Add(QStringLiteral("Fixed Load"));
            fixedLoad->SeriesType = TSeriesType::stStackedBar;
            for (int b = 0; b < cBins; ++b) {
                TDataSeries& s = list.Add(QStringLiteral("≤ ")
                                          + FormatFloat(u"$0", options.PriceBins[static_cast<std::size_t>(b)]));
                s.SeriesType = TSeriesType::stStackedBar;
                binSeries[static_cast<std::size_t>(b)] = &s;
            }
        }
        if (options.DispatchTarget)
            target = &list.Add(QStringLiteral("Dispatch Target"));
        if (initialMW)
            metered = &list.Add(QStringLiteral("Unit Metered"));

        const bool several = units.Count() > 1;
        for (int j = 0; j < files.Count(); ++j) {
            const TQuorvaneDataFile& file = files[j];
            // The same unit can stand at another place in another day's file, so the indexes are
            // looked up again for each file. A unit the file does not have comes back below zero
            // and adds nothing for that day.
            units.MapIndicies(file, TPowerFlowDirection::Unknown);
            for (const auto& unit : units) {
                const int index = unit->UnitIndex();
                if (index < 0)
                    continue;
                // A factor of 1 leaves bid prices as they are. It serves when loss factors are
                // switched off or the unit is unknown.
                double lossFactor = 1;
                if (options.ApplyLossFactors) {
                    const TMarketUnitPtr known = marketData->GetUnit(unit->ID());
                    if (known)
                        lossFactor = known->LossFactor(file.FileDate(), TPowerFlowDirection::Generation, false);
                    // Zero, negative and not-a-number factors fall back to 1, because BandBins
                    // divides by this value.
                    if (!(lossFactor > 0))
                        lossFactor = 1;
                }
                const auto volume = [&](int variable, int p) {
                    return file.UnitVolume(variable, index, p, TPowerFlowDirection::Generation, true);
                };
                // Bid prices are read per band without a period, so the bins are worked out once
                // per unit and day, outside the period loop.
                std::array<int, QV2::Bands> bins{};
                if (options.BidStack)
                    bins = BandBins(file, index, lossFactor, options.PriceBins);
                for (int k = 0; k < periods; ++k) {
                    // With 48 periods the first half hour of the second file is position 1 * 48 +
                    // 0 = 48. Positions count from 0, while the files count their periods from 1,
                    // hence p.
                    const int position = j * periods + k;
                    const int p = k + 1;
                    if (options.BidStack) {
                        fixedLoad->Add(position, volume(QuorvaneFileExtra::uvFixedLoad, p));
                        for (int band = 1; band <= QV2::Bands; ++band) {
                            const int bin = bins[static_cast<std::size_t>(band - 1)];
                            // The volume of a band left out by BandBins does not appear in the
                            // stack.
                            if (bin >= 0)
                                binSeries[static_cast<std::size_t>(bin)]->Add(position, volume(band, p));
                        }
                    }
                    if (target)
                        AddUnitValue(*target, position, volume(QuorvaneFileExtra::uvTarget, p), several);
                    if (metered)
                        AddUnitValue(*metered, position, volume(QuorvaneFileExtra::uvInitialMW, p), several);
                }
            }
        }
    }

    for (const auto& variable : others) {
        const int index = variable->UnitIndex();
        TDataSeries& series = list.Add(variable->Name() + u' ' + variable->ID());
        // Prices and marginal values are in dollars and go on the right axis; the other variables
        // share the volume axis on the left.
        series.RightAxis = index == QuorvaneFileExtra::viPrice || index == QuorvaneFileExtra::viConstraintMarginal;
        const bool constraint =
            index == QuorvaneFileExtra::viConstraintRHS || index == QuorvaneFileExtra::viConstraintMarginal;
        // Constraint series keep their gaps: the fill step below passes over series with this
        // flag.
        series.SuppressNullValues = constraint;
        // Link variables are numbered in one run from viExportLimit up to viMeteredFlow. The test
        // decides whether the ID is looked up among the interconnectors or the regions, so a new
        // link variable has to be numbered inside that run.
        const bool link = index <= QuorvaneFileExtra::viMeteredFlow && index >= QuorvaneFileExtra::viExportLimit;
        for (int j = 0; j < files.Count(); ++j) {
            const TQuorvaneDataFile& file = files[j];
            // Regions and links are found once per file and then read by index. Constraints are
            // looked up by ID for each period and need no index.
            int object = -1;
            if (!constraint) {
                object = link ? file.InterconnectorIndex(variable->ID()) : file.RegionIndex(variable->ID());
                // A file that does not know the ID leaves its stretch of the series untouched.
                if (object < 0)
                    continue;
            }
            for (int k = 0; k < periods; ++k) {
                const double value = constraint ? file.ValueForID(index, variable->ID(), k + 1)
                                                : file.Value(index, object, k + 1);
                series.SetData(j * periods + k, value);
            }
        }
    }

    // A missing value, where the chart draws no gap, carries the last one known.
    for (const auto& series : list) {
        if (series->SuppressNullValues)
            continue;
        // Values of nothing, 5, nothing become 0, 5, 5 and count as two estimates: a gap at the
        // very start has no earlier value and takes 0. Filling comes before trimming, so a gap
        // just after midnight can still take the value of the evening before.
        double last = 0;
        for (int i = 0; i < series->Count(); ++i) {
            const double value = series->GetData(i);
            if (std::isnan(value)) {
                series->SetData(i, last);
                ++chart.EstimatedValues;
            } else {
                last = value;
            }
        }
    }

    // The day before the first runs from its 04:00 to midnight, the last day's files
    // end at 04:00: without those hours the chart runs from midnight to midnight.
    if (options.TrimToMidnight) {
        // The cut is 20 hours at the front and 4 at the end: 40 and 8 half hours, or 240 and 48
        // five-minute periods. Together that is one whole day, which is why LoadDataFiles loads an
        // extra day in front when trimming is on.
        if (options.HalfHourly)
            list.TrimValues(40, 8);
        else
            list.TrimValues(240, 48);
    }

    // After trimming, position 0 is the first period after midnight on the day following the first
    // file, so the offset is a whole day; otherwise a file starts at 04:00. Labels give the end of
    // a period: the first half hour reads 04:30 untrimmed and 00:30 trimmed.
    const double offset = options.TrimToMidnight ? 1.0 : 4.0 / 24;
    // With one file the time alone tells the positions apart; with more the date is needed as
    // well.
    const QString format = files.Count() == 1 ? QStringLiteral("hh:nn") : QStringLiteral("d/mm/yy hh:nn");
    for (int position = 0; position < list.NumberOfValues(); ++position) {
        const int j = position / periods;
        const int k = position % periods;
        const TDateTime ending = files[j].FileDate() + offset + static_cast<double>(k + 1) / periods;
        list.SetLabel(position, FormatDateTime(format, ending));
    }
    // The title is built from unit picks alone, so a chart with just prices or constraints gets
    // the general one.
    chart.Title = title.isEmpty() ? QStringLiteral("Timeseries") : title;
    return chart;
}

} // namespace qv

#include "Container.h"
#include "GlobalFunctions.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "Settings.h"
#include "TimeseriesSelect.h"
#include "ZuDateUtils.h"
#include "ZuDialogs.h"
#include "ZuGUICommon.h"
#include "ZuWaitCursor.h"

#include <QAction>
#include <QActionGroup>
#include <QChart>
#include <QCollator>
#include <QLegend>
#include <QMouseEvent>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The number kept under this role tells what a node stands for: a negative variable number for
// regions and links, viConstraintRHS for a constraint, the capacity for a bid-stack node, and 0
// for the Constraints and Bid Stacks headings.
constexpr int cDataRole = Qt::UserRole;

int NodeData(const QTreeWidgetItem* item) { return item->data(0, cDataRole).toInt(); }

// Roots are level 0. Under Bid Stacks come group, participant or region, station and unit, so a
// unit is at level 4, which Picks relies on.
int Level(const QTreeWidgetItem* item)
{
    int level = 0;
    for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

// The check tree gives every node its box as it is added.
QTreeWidgetItem* NewNode(QTreeWidgetItem* parent, const QString& text, int data)
{
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, cDataRole, data);
    return item;
}

// Roots and the region groups of the constraints are headings, never ticked.
void RemoveBox(QTreeWidgetItem* node)
{
    // The view draws a box as long as the item holds a check state, so clearing the flag alone
    // would leave a dead box behind. The state is emptied as well.
    node->setData(0, Qt::CheckStateRole, QVariant());
    node->setFlags(node->flags() & ~Qt::ItemIsUserCheckable);
}

QTreeWidgetItem* NewRoot(QTreeWidget* tree, const QString& text, int data)
{
    auto* item = new QTreeWidgetItem(tree, {text});
    item->setData(0, cDataRole, data);
    RemoveBox(item);
    return item;
}

// Looks at direct children only and ignores case; null when none matches.
QTreeWidgetItem* ChildNamed(QTreeWidgetItem* parent, const QString& text)
{
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return parent->child(i);
    return nullptr;
}

// Collects the texts of the lowest nodes under the item in tree order. An item without children
// gives its own text.
void Leaves(const QTreeWidgetItem* item, QStringList& out)
{
    if (item->childCount() == 0) {
        out << item->text(0);
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        Leaves(item->child(i), out);
}

// Capacities summed from level 4 up to level 1.
int SumCapacities(QTreeWidgetItem* item)
{
    // A leaf gives its own capacity and the nodes above are overwritten with their sums: units of
    // 100 and 50 make a station of 150. A group without children holds 0 and adds nothing.
    if (item->childCount() == 0)
        return NodeData(item);
    int sum = 0;
    for (int i = 0; i < item->childCount(); ++i)
        sum += SumCapacities(item->child(i));
    item->setData(0, cDataRole, sum);
    return sum;
}

// Names as the user's language orders them ("Éclair" before "Zeta"), whatever the case.
void SortBelow(QTreeWidgetItem* node, const QCollator& collator)
{
    // The children are detached, sorted and put back, then the same is done one level down. The
    // sort is stable, so names that compare equal keep the order they were added in.
    QList<QTreeWidgetItem*> children = node->takeChildren();
    std::stable_sort(children.begin(), children.end(), [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return collator.compare(a->text(0), b->text(0)) < 0;
    });
    node->addChildren(children);
    for (QTreeWidgetItem* child : children)
        SortBelow(child, collator);
}

// The whole part of a date-time is its day, so 45000.6 gives 44999. Files are offered up to this
// day.
TIntDate YesterdayDate() { return static_cast<TIntDate>(std::floor(ZuDateUtils::WallClockNow())) - 1; }

// A right click makes the node under the mouse the selected one before the popup
// menu opens, so "Detail on selected Constraint" acts on the node clicked.
class TRightClickSelects : public QObject
{
public:
    // The tree is both the target and the parent, so it deletes the filter and no one else needs
    // to keep it.
    explicit TRightClickSelects(QTreeWidget& tree) : QObject(&tree), FTree(tree) {}

    // The event is passed on after the selection, so ticking and the popup menu go on as usual.
    // The filter sits on the viewport, whose coordinates are the ones itemAt expects.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton)
                if (QTreeWidgetItem* node = FTree.itemAt(mouse->position().toPoint()))
                    FTree.setCurrentItem(node);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget& FTree;
};

} // namespace

// The settings may still be null here when neither the caller nor the container has them. The
// methods that use them test for that, and Initialise tries again with the ones of the base
// window.
TTimeseriesDisplayForm::TTimeseriesDisplayForm(IMarketDataPtr marketData, std::shared_ptr<ISettings> settings)
    : FMarketData(marketData ? std::move(marketData) : Session::GetMarketData()),
      FSettings(settings ? std::move(settings) : TContainer::Global().TryResolve<ISettings>())
{
    setObjectName(QStringLiteral("TimeseriesDisplayForm"));
    setWindowTitle(QStringLiteral("Timeseries Analysis"));
    SetStartDate(YesterdayDate());
    EndDate = StartDate();
    // These bins serve until settings are read. They must stay in ascending order, since BandBins
    // walks them upwards and does not turn back.
    Options.PriceBins = {-500, 0, 15, 25, 35, 50, 100, 300, 500, 1000, 5000, 99999};
    // The series colours come from the same settings.
    if (!Settings)
        Settings = FSettings;
    ReadSettings();
    Chart->Axis(TChartAxisId::Bottom).DateTimeFormat = QStringLiteral("d-mmm hh:nn");
    Chart->Axis(TChartAxisId::Bottom).MultiLineLabels = true;
    // Sixteen bin names side by side cut each other short: one column beside the chart
    // shows them whole.
    Chart->chart()->legend()->setAlignment(Qt::AlignRight);

    auto* left = new QWidget(this);
    left->setObjectName(QStringLiteral("PnlLeft"));
    auto* tools = new QToolBar(left);
    tools->setIconSize(QSize(16, 16));
    // The narrow panel holds all six: the first three as icons.
    const auto tool = [&](const char* name, const QString& text, const QString& hint, auto handler,
                          QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        // Makes a toolbar action with handler and hint; without an icon the text is shown.
        QAction* action = tools->addAction(text, this, handler);
        if (icon != QStyle::SP_CustomBase)
            action->setIcon(style()->standardIcon(icon));
        action->setObjectName(QLatin1String(name));
        action->setToolTip(hint);
        return action;
    };
    // A cancelled dialog leaves files, tree and chart as they were. Otherwise the tree is made
    // anew, because its constraints come from the loaded files, and the ticks are gone.
    const auto reload = [this] {
        if (SelectData()) {
            BuildSeriesTree();
            BuildChart();
        }
    };
    const auto clear = [this] {
        ClearSelections(false);
        BuildChart();
    };
    const auto editBins = [this] {
        if (PriceBar)
            PriceBar->ShowConfigurationGroup(TConfigurationGroup::cgPriceBins);
    };
    tool("BtnReload", QStringLiteral("Re-load"), QStringLiteral("Re-load data"), reload, QStyle::SP_BrowserReload);
    tool("BtnBack", QStringLiteral("<"), QStringLiteral("Move back"), [this] { MoveBack(); }, QStyle::SP_ArrowBack);
    tool("BtnFoward", QStringLiteral(">"), QStringLiteral("Move forward"), [this] { MoveForward(); },
         QStyle::SP_ArrowForward);
    tool("btnPriceBins", QStringLiteral("$"), QStringLiteral("Edit price bins"), editBins);
    tool("BtnClearSelection", QStringLiteral("Clear"), QStringLiteral("Clear selection"), clear);
    // The handler given here does nothing; the connection below does the work, since it receives
    // the checked state that SetMultipleSelection needs.
    FBtnMultipleSelection = tool("BtnMultipleSelection", QStringLiteral("Multiple"),
                                 QStringLiteral("Allow multiple unit selection"), [] {});
    FBtnMultipleSelection->setCheckable(true);
    connect(FBtnMultipleSelection, &QAction::triggered, this, [this](bool on) { SetMultipleSelection(on); });

    Tree = new TAdvCheckTreeView(left);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(Tree, &TAdvCheckTreeView::NodeChecked, this, [this](QTreeWidgetItem* node, bool checked) {
        NodeChecked(node, checked);
    });
    // Mouse events of an item view arrive at its viewport, so a filter on the tree itself would
    // not see the clicks.
    Tree->viewport()->installEventFilter(new TRightClickSelects(*Tree));

    // The popup menu of the tree, in its order.
    const auto item = [&](const char* name, const QString& text, auto handler) {
        auto* action = new QAction(text, Tree);
        action->setObjectName(QLatin1String(name));
        connect(action, &QAction::triggered, this, handler);
        Tree->addAction(action);
        return action;
    };
    const auto separator = [&] {
        auto* action = new QAction(Tree);
        action->setSeparator(true);
        Tree->addAction(action);
    };
    // Ties a menu item to one flag of the options through a member pointer. With an empty setting
    // name the choice lasts as long as the window; otherwise it is saved for the next one. The
    // pair is remembered so that ShowOptions can bring the tick in line with the flag.
    const auto toggle = [&](const char* name, const QString& text, bool TTimeseriesChartOptions::*option,
                            const QString& setting) {
        QAction* action = item(name, text, [this, option, setting](bool on) {
            Options.*option = on;
            if (!setting.isEmpty() && FSettings)
                FSettings->SetAsBoolean(setting, on);
            BuildChart();
        });
        action->setCheckable(true);
        FOptionItems.emplace_back(action, option);
    };
    item("MnuReloadData", QStringLiteral("Re-load Data"), reload);
    item("MnuClearSelections", QStringLiteral("Clear Selections"), clear);
    item("MnuEditPriceBins", QStringLiteral("Edit Price Bins"), editBins);
    separator();
    toggle("MnuApplyLossFactors", QStringLiteral("Apply Loss Factors"), &TTimeseriesChartOptions::ApplyLossFactors, {});
    toggle("MnuBidStack", QStringLiteral("Bid Stack"), &TTimeseriesChartOptions::BidStack, {});
    toggle("MnuUnitDispatch", QStringLiteral("Dispatch Target"), &TTimeseriesChartOptions::DispatchTarget,
           cTimeseriesDispatchTargetSetting);
    toggle("MnuInitialMW", QStringLiteral("Initial MW"), &TTimeseriesChartOptions::InitialMW, cTimeseriesInitialMWSetting);
    separator();
    toggle("MnuRHSLimits", QStringLiteral("RHS Limits"), &TTimeseriesChartOptions::RHSLimits, {});
    toggle("MnuMarginalValues", QStringLiteral("Marginal Values"), &TTimeseriesChartOptions::MarginalValues, {});
    item("MnuDisplayDetails", QStringLiteral("Detail on selected Constraint"), [this] { ShowConstraintDetails(); });
    separator();
    FMnuMultipleSelection =
        item("MnuMultipleSelection", QStringLiteral("Multiple Selection"), [this](bool on) { SetMultipleSelection(on); });
    FMnuMultipleSelection->setCheckable(true);
    // An action group is exclusive by default, so ticking one grouping unticks the other. Choosing
    // one rebuilds the tree and thereby drops the ticks.
    separator();
    // The bid-stack groupings, one at a time.
    auto* groupings = new QActionGroup(Tree);
    const auto grouping = [&](const char* name, const QString& text, TGrouping value) {
        QAction* action = item(name, text, [this, value] {
            Grouping = value;
            BuildSeriesTree();
            BuildChart();
        });
        action->setCheckable(true);
        action->setChecked(value == Grouping);
        groupings->addAction(action);
    };
    grouping("MnuGroupbyRegion", QStringLiteral("Bid Stacks by Region"), TGrouping::Region);
    grouping("MnuGroupbyFuelTypeParticipant", QStringLiteral("Bid Stacks by Fuel Type/Participant"),
             TGrouping::FuelTypeParticipant);
    grouping("MnuGroupbyFuelTypeRegion", QStringLiteral("Bid Stacks by Fuel Type/Region"), TGrouping::FuelTypeRegion);
    separator();
    // Updates are held back so that the tree repaints once instead of for each node that opens or
    // closes.
    const auto wholeTree = [this](bool expand) {
        Tree->setUpdatesEnabled(false);
        if (expand)
            Tree->expandAll();
        else
            Tree->collapseAll();
        Tree->setUpdatesEnabled(true);
    };
    item("MnuCollapeAll", QStringLiteral("Collape All"), [wholeTree] { wholeTree(false); });
    item("MnuExpandAll", QStringLiteral("Expand All"), [wholeTree] { wholeTree(true); });
    Tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    ShowOptions();

    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(tools);
    leftLayout->addWidget(Tree, 1);

    auto* splitter = new QSplitter(this);
    // The chart panel stands in the layout of the base window and has to leave it before the
    // splitter takes it over. With stretch on the second pane, extra width goes to the chart.
    layout()->removeWidget(PnlForChart);
    splitter->addWidget(left);
    splitter->addWidget(PnlForChart);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({240, 760});
    layout()->addWidget(splitter);
}

TTimeseriesDisplayForm::~TTimeseriesDisplayForm() = default;

// Called from the constructor and again by Initialise when the settings arrive only then.
void TTimeseriesDisplayForm::ReadSettings()
{
    if (!FSettings)
        return;
    FFolder = FSettings->GetDataFolderPath(TDataFolder::fdTimeseries);
    ReadPriceBins();
    ReadShownUnitSeries();
}

void TTimeseriesDisplayForm::ReadPriceBins()
{
    if (!FSettings)
        return;
    // The settings number the bins from 1 and the array from 0. The count must not exceed the size
    // of the array.
    for (int b = 1; b <= ElectricityPriceBinCount; ++b)
        Options.PriceBins[static_cast<std::size_t>(b - 1)] = FSettings->GetElectricityPriceBin(b);
}

// Read again after the dialog and when the window opens, as the stored choices may have changed
// since the constructor ran. Without a stored value the target is shown and the metered series is
// not.
void TTimeseriesDisplayForm::ReadShownUnitSeries()
{
    if (!FSettings)
        return;
    Options.DispatchTarget = FSettings->GetBooleanDefault(cTimeseriesDispatchTargetSetting, true);
    Options.InitialMW = FSettings->GetBooleanDefault(cTimeseriesInitialMWSetting, false);
}

// Setting a tick from code does not raise the triggered signal, so this neither saves a setting
// nor rebuilds the chart.
void TTimeseriesDisplayForm::ShowOptions()
{
    for (const auto& [action, option] : FOptionItems)
        action->setChecked(Options.*option);
}

// A date in the form data opens that single day without asking; otherwise the dialog chooses. When
// it is cancelled the window stays without a tree, which later calls such as MoveBack have to cope
// with.
void TTimeseriesDisplayForm::Initialise(ui::TDashboard* Dashboard)
{
    TfrmBaseDisplayWithGrid::Initialise(Dashboard);
    // Opened by the window factory: its settings serve unless others were given.
    if (!FSettings && Settings) {
        FSettings = Settings;
        ReadSettings();
    }
    // The cast gives null for missing form data or data of another kind, and a date of 0 counts as
    // not given.
    const auto* data = dynamic_cast<const TTimeseriesFormData*>(FormData());
    if (data && data->FSelectedDate != 0) {
        SetStartDate(data->FSelectedDate);
        EndDate = data->FSelectedDate;
        LoadDataFiles();
    } else if (!SelectData()) {
        return;
    }
    ReadShownUnitSeries();
    ShowOptions();
    if (FMarketData->MarketUnits()->Count() == 0) {
        ZuDialogs::ShowWarning(QStringLiteral("Cannot find Market.12.dat file. Please check that this file exists in "
                                              "the application folder."),
                               this);
        return;
    }
    // The order matters: grouped by fuel, the tree makes its groups from this list and throws for
    // a unit whose fuel type has none, and the chart reads its picks from the tree.
    BuildFuelList();
    BuildSeriesTree();
    BuildChart();
}

// Returns false when there are no settings or the dialog is cancelled, with the range unchanged.
// On success the files are loaded, but rebuilding the tree is left to the caller.
bool TTimeseriesDisplayForm::SelectData()
{
    if (!FSettings)
        return false;
    TTimeseriesSelectForm dialog(this);
    if (!dialog.Execute(StartDate(), EndDate, HalfHourlyData, IncludedDays, FFolder + u'/', FSettings))
        return false;
    // The end is limited first because the start is limited to it: today to today becomes
    // yesterday to yesterday.
    EndDate = std::min(dialog.EndDate(), YesterdayDate());
    SetStartDate(std::min(dialog.StartDate(), EndDate));
    HalfHourlyData = dialog.HalfHourlyData();
    TrimToMidnight = dialog.TrimToMidnight();
    IncludedDays = dialog.IncludedDays();
    ReadShownUnitSeries();
    ShowOptions();
    LoadDataFiles();
    return true;
}

// Replaces DataFiles with the files of the range and redraws the chart from the ticks in the tree.
// The window is shown beforehand because progress is reported in its title.
void TTimeseriesDisplayForm::LoadDataFiles()
{
    show();
    const TScopedWaitCursor busy;
    DataFiles.Clear();
    // Trimming to midnight needs the hours from 00:00 to 04:00 of the first day, and those are in
    // the file of the day before.
    const TIntDate first = StartDate() - (TrimToMidnight ? 1 : 0);
    try {
        for (TIntDate day = first; day <= EndDate; ++day) {
            // The share counts days finished before this one: the third of seven shows 2 * 100 /
            // 7, about 29.
            setWindowTitle(QStringLiteral("Loading data ... ")
                           + FormatFloat(u"0%", (day - first) * 100.0 / (EndDate - first + 1)));
            // IncludedDays holds one character per weekday, in the order of DayOfWeek, which
            // counts from 1; '1' means load. A string of another length loads no day at all.
            if (IncludedDays.size() == 7 && IncludedDays[DayOfWeek(day) - 1] == u'1')
                DataFiles.Add(FFolder, day, HalfHourlyData, FMarketData);
        }
        setWindowTitle(QStringLiteral("Analysis from ") + FormatDateTime(u"d mmm yyyy", StartDate())
                       + QStringLiteral(" to ") + FormatDateTime(u"d mmm yyyy", EndDate));
        BuildChart();
    } catch (const std::exception& e) {
        // A failure ends the loading. Files added before it stay in the list, and callers carry
        // on, as the error goes to the title and not up to them.
        setWindowTitle(QStringLiteral("Data Error ") + QString::fromUtf8(e.what()));
    }
}

// Clearing the tree deletes its nodes, ticks included, so FConstraintsNode points nowhere until it
// is set again below. Callers follow up with BuildChart.
void TTimeseriesDisplayForm::BuildSeriesTree()
{
    Tree->setUpdatesEnabled(false);
    Tree->clear();
    struct TRoot
    {
        const char* Name;
        int Index;
    };
    // A root's number is copied to its children and from there reaches the chart as the variable
    // to read, so these must agree with the numbers in QuorvaneFileExtra. They must also lie
    // between -30 and -1, the range ClearSelections and NodeChecked take for variables.
    const TRoot regionRoots[] = {{"Price", -1}, {"Scheduled Demand", -2}, {"Generation", -3}, {"Availability", -4},
                                 {"Non-scheduled Generation", -5}};
    const TRoot linkRoots[] = {{"Metered Flow", -10}, {"Import Limit", -11}, {"Export Limit", -12}};
    // These texts are also keys: Picks turns them into market IDs, and units find their region
    // group by comparing the name of their region with them.
    const QStringList regions = {QStringLiteral("Queensland"), QStringLiteral("New South Wales"),
                                 QStringLiteral("Victoria"), QStringLiteral("South Australia"),
                                 QStringLiteral("Tasmania")};
    const QStringList links = {QStringLiteral("Terranora"), QStringLiteral("QNI"), QStringLiteral("VIC to NSW"),
                               QStringLiteral("Murraylink"), QStringLiteral("Heywood"), QStringLiteral("Basslink")};
    const auto addRoots = [&](const auto& roots, const QStringList& children) {
        for (const TRoot& root : roots) {
            QTreeWidgetItem* node = NewRoot(Tree, QString::fromLatin1(root.Name), root.Index);
            for (const QString& child : children)
                NewNode(node, child, root.Index);
        }
    };
    addRoots(regionRoots, regions);
    addRoots(linkRoots, links);
    // Must be set before BuildConstraintNodes, which hangs its groups below this node.
    FConstraintsNode = NewRoot(Tree, QStringLiteral("Constraints"), 0);
    BuildConstraintNodes();

    QTreeWidgetItem* stacks = NewRoot(Tree, QStringLiteral("Bid Stacks"), 0);
    const bool byFuel = Grouping != TGrouping::Region;
    for (const QString& group : byFuel ? FFuelList : regions)
        NewNode(stacks, group, 0);
    QTreeWidgetItem* interconnectors = NewNode(stacks, QStringLiteral("Interconnectors"), 0);
    QTreeWidgetItem* loads = NewNode(stacks, QStringLiteral("Loads"), 0);
    // Finds or makes a child, so units of one participant or station gather under a single node.
    const auto childOf = [](QTreeWidgetItem* parent, const QString& text) {
        QTreeWidgetItem* child = ChildNamed(parent, text);
        return child ? child : NewNode(parent, text, 0);
    };
    const IEnumerablePtr<TMarketUnitPtr> marketUnits = FMarketData->MarketUnits();
    for (const TMarketUnitPtr& unit : *marketUnits) {
        if (unit->Ignored() || unit->DispatchableUnitType() == TDispatchableUnitType::RooftopPV)
            continue;
        QTreeWidgetItem* group = nullptr;
        // The level below the group is the participant, except by fuel type and region, where it
        // becomes the region's name. Loads and interconnectors keep the participant in each
        // grouping.
        QString second = unit->Participant();
        // Tested first, so a load goes under Loads whatever its type or fuel.
        if (unit->IsLoad()) {
            group = loads;
        } else if (unit->DispatchableUnitType() == TDispatchableUnitType::Interconnector) {
            group = interconnectors;
        } else if (byFuel) {
            group = ChildNamed(stacks, unit->FuelType());
            if (!group) {
                // Updates are switched on again before throwing; otherwise the tree would stay
                // frozen on screen.
                Tree->setUpdatesEnabled(true);
                throw Exception(QStringLiteral("Fuel type ") + unit->FuelType() + QStringLiteral(" not found for ")
                                + unit->Station());
            }
            if (Grouping == TGrouping::FuelTypeRegion)
                second = GlobalFunctions::RegionIDToName(unit->RegionName());
        } else {
            group = ChildNamed(stacks, GlobalFunctions::RegionIDToName(unit->RegionName()));
            if (!group) {
                Tree->setUpdatesEnabled(true);
                throw Exception(QStringLiteral("Region ") + unit->RegionName() + QStringLiteral(" not found for ")
                                + unit->Station());
            }
        }
        // Builds the path group, second level, station, unit. That puts units at level 4; a change
        // in depth has to be followed in Picks.
        NewNode(childOf(childOf(group, second), unit->Station()), unit->DUID(), unit->Capacity());
    }
    // The loop runs backwards because taking a child moves the later ones down. The test against
    // the fuel list spares Interconnectors and Loads, which stay even when empty.
    if (byFuel) {
        // A fuel type whose units are all loads or ignored would be an empty group.
        for (int i = stacks->childCount() - 1; i >= 0; --i)
            if (stacks->child(i)->childCount() == 0 && FFuelList.contains(stacks->child(i)->text(0)))
                delete stacks->takeChild(i);
    }
    // The sum also lands in the Bid Stacks root, which is a heading, so its number is put back to
    // 0 afterwards.
    SumCapacities(stacks);
    stacks->setData(0, cDataRole, 0);
    // The roots and their groups keep the order they were made in; below them the
    // names are sorted.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int r = 0; r < Tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem* root = Tree->topLevelItem(r);
        for (int i = 0; i < root->childCount(); ++i)
            SortBelow(root->child(i), collator);
    }
    Tree->setUpdatesEnabled(true);
}

// Collects the fuel types in use, without duplicates. Loads are included, so a type can end up
// with no unit in its group; BuildSeriesTree removes such groups.
void TTimeseriesDisplayForm::BuildFuelList()
{
    FFuelList.clear();
    const IEnumerablePtr<TMarketUnitPtr> marketUnits = FMarketData->MarketUnits();
    for (const TMarketUnitPtr& unit : *marketUnits)
        if (!unit->Ignored() && unit->DispatchableUnitType() != TDispatchableUnitType::Interconnector
            && !FFuelList.contains(unit->FuelType()))
            FFuelList << unit->FuelType();
    FFuelList.sort();
}

// Rebuilds the constraints alone from the loaded files. MoveBack and MoveForward use it by itself,
// so ticks in the rest of the tree survive a change of dates.
void TTimeseriesDisplayForm::BuildConstraintNodes()
{
    if (!FConstraintsNode)
        return;
    const QStringList groups = {QStringLiteral("QLD"), QStringLiteral("NSW"), QStringLiteral("VIC"),
                                QStringLiteral("SA"), QStringLiteral("TAS"), QStringLiteral("Other")};
    std::vector<QStringList> ids(groups.size());
    for (const auto& file : DataFiles) {
        for (int c = 0; c < file->ConstraintCount(); ++c) {
            const QString id = file->Constraint(c).ID.ToString();
            if (FExcludeFCAS && id.startsWith(QStringLiteral("F_")))
                continue;
            // Group 5 is Other. The place of the first letter in QNVST is the place of the region
            // in groups, so the two must keep the same order: V gives 2, VIC. IDs starting with NC
            // or NSA go to Other despite their N, and an empty ID stays there without its first
            // letter being read.
            int group = 5;
            if (!id.startsWith(QStringLiteral("NC")) && !id.startsWith(QStringLiteral("NSA")) && !id.isEmpty()) {
                const int at = QStringLiteral("QNVST").indexOf(id[0]);
                group = at >= 0 ? at : 5;
            }
            // The same constraint usually appears in several day files and is listed once.
            if (!ids[static_cast<std::size_t>(group)].contains(id))
                ids[static_cast<std::size_t>(group)] << id;
        }
    }
    // Taking the children hands them over to the caller, so they have to be deleted here.
    qDeleteAll(FConstraintsNode->takeChildren());
    for (std::size_t g = 0; g < ids.size(); ++g) {
        if (ids[g].isEmpty())
            continue;
        ids[g].sort(Qt::CaseInsensitive);
        QTreeWidgetItem* group = NewNode(FConstraintsNode, groups[static_cast<qsizetype>(g)], 0);
        RemoveBox(group);
        // The number marks the node as a constraint for Picks. Whether its limit, its marginal
        // value or both are drawn is decided by the options.
        for (const QString& id : ids[g])
            NewNode(group, id, QuorvaneFileExtra::viConstraintRHS);
    }
}

// Follows the texts down from a root. The root must match exactly, while the levels below ignore
// case. An empty path or a step that is not found gives null.
QTreeWidgetItem* TTimeseriesDisplayForm::FindNode(const QStringList& path) const
{
    QTreeWidgetItem* node = nullptr;
    for (const QString& text : path) {
        QTreeWidgetItem* next = nullptr;
        if (!node) {
            for (int i = 0; i < Tree->topLevelItemCount() && !next; ++i)
                if (Tree->topLevelItem(i)->text(0) == text)
                    next = Tree->topLevelItem(i);
        } else {
            next = ChildNamed(node, text);
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

// Ticked nodes are returned in tree order. Headings have no box and do not turn up here, so the
// nodes whose parent is read below do have one.
std::vector<TTimeseriesPick> TTimeseriesDisplayForm::Picks() const
{
    std::vector<TTimeseriesPick> picks;
    for (QTreeWidgetItemIterator it(Tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        const int data = NodeData(item);
        TTimeseriesPick pick;
        // Tested first so that the constraint marker is not taken for a variable number or a
        // capacity.
        if (data == QuorvaneFileExtra::viConstraintRHS) {
            pick.Kind = TTimeseriesPick::TKind::Constraint;
            pick.Name = item->parent()->text(0);
            pick.ID = item->text(0);
        } else if (data < 0) {
            // Kind is left at the default of TTimeseriesPick, which therefore has to be Variable.
            pick.Name = item->parent()->text(0);
            pick.ID = GlobalFunctions::MarketIDOfName(item->text(0));
            pick.VariableIndex = data;
        } else {
            pick.Kind = TTimeseriesPick::TKind::Units;
            pick.Name = item->text(0);
            pick.Capacity = data;
            // A unit stands for itself; a node higher up stands for the units below it.
            if (Level(item) == 4)
                pick.UnitIDs << item->text(0);
            else
                Leaves(item, pick.UnitIDs);
        }
        picks.push_back(pick);
    }
    return picks;
}

// Outside multiple selection, a newly ticked unit, station or group replaces the earlier one.
// Region and link variables, numbered -30 to -1, do not clear anything and can be combined freely.
void TTimeseriesDisplayForm::NodeChecked(QTreeWidgetItem* node, bool checked)
{
    const int data = NodeData(node);
    if (checked && !MultipleSelection && (data >= 0 || data < -30)) {
        // This unticks the node just ticked as well, so it is ticked again right after.
        ClearSelections(true);
        Tree->SetChecked(node, true);
    }
    BuildChart();
}

// Button and menu item show the same state, so both are set whichever was used. Switching off also
// clears the ticks, as more than one may be set by then.
void TTimeseriesDisplayForm::SetMultipleSelection(bool on)
{
    MultipleSelection = on;
    FBtnMultipleSelection->setChecked(on);
    FMnuMultipleSelection->setChecked(on);
    if (!on) {
        ClearSelections(true);
        BuildChart();
    }
}

void TTimeseriesDisplayForm::ShowConstraintDetails()
{
    const QList<QTreeWidgetItem*> selected = Tree->selectedItems();
    // The selected node comes first and the current one stands in when nothing is selected. A
    // right click has already moved the selection to the node under the mouse.
    QTreeWidgetItem* node = selected.isEmpty() ? Tree->currentItem() : selected.first();
    if (!node)
        return;
    // The window's own notifier is preferred, with the container's as a fallback; when neither
    // exists nothing is sent.
    const IRefreshNotifierPtr hub = RefreshNotifier ? RefreshNotifier : TContainer::Global().TryResolve<IRefreshNotifier>();
    if (hub)
        hub->Broadcast(TNotificationType::ntShowConstraintDetails, TBroadcastData::Create(node->text(0).trimmed()),
                       false);
}

// Unticks the ticked nodes and empties the chart. With keepVariableNodes the region and link
// variables stay ticked, so callers run BuildChart afterwards to draw them again.
void TTimeseriesDisplayForm::ClearSelections(bool keepVariableNodes)
{
    for (QTreeWidgetItemIterator it(Tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
        const int data = NodeData(*it);
        if (!(keepVariableNodes && data >= -30 && data <= -1))
            Tree->SetChecked(*it, false);
    }
    ClearSeries();
}

// Redraws everything from the current ticks, options and files; no series is kept from the chart
// before. It can run before the tree is filled, when there are simply no picks.
void TTimeseriesDisplayForm::BuildChart()
{
    ClearSeries();
    Options.HalfHourly = HalfHourlyData;
    Options.TrimToMidnight = TrimToMidnight;
    // The bins may have been edited in the configuration window meanwhile.
    ReadPriceBins();
    const TTimeseriesChart chart = BuildTimeseriesSeries(DataFiles, Picks(), Options, FMarketData);
    FEstimatedValues = chart.EstimatedValues;
    const TDataSeriesList& list = *chart.Series;
    // The right axis gets grid lines just when all series use it; mixed with volumes, two grids
    // would overlap. An empty list starts at false and shows none.
    bool allRight = list.Count() > 0;
    for (const auto& data : list) {
        TChartSeries& series = AddDataSeries(*data);
        allRight = allRight && data->RightAxis;
        // Labels belong to the list, one per position, and are copied to each chart series.
        for (int i = 0; i < data->Count(); ++i)
            series.SetLabel(i, list.GetLabel(i));
    }
    const QString subtitle = chart.EstimatedValues > 0
                                 ? QStringLiteral("[Chart includes %1 estimated values due to missing data]")
                                       .arg(chart.EstimatedValues)
                                 : QString();
    Titles(chart.Title, QStringLiteral("Time-ending"), subtitle, QStringLiteral("Volume (MW)"), QString(),
           QStringLiteral("Price ($/MWh)"));
    TChartAxisState& right = Chart->Axis(TChartAxisId::Right);
    right.GridVisible = allRight;
    right.TitleAngle = 90;
    Display();
}

void TTimeseriesDisplayForm::MoveBack()
{
    // The length is taken before either date changes, and the new end before the start moves. From
    // the 10th to the 16th, n is 7 and the range becomes the 3rd to the 9th.
    const int n = EndDate - StartDate() + 1;
    EndDate = StartDate() - 1;
    SetStartDate(StartDate() - n);
    LoadDataFiles();
    BuildConstraintNodes();
}

// The range stops at yesterday and may get shorter. With yesterday the 20th, the 10th to the 16th
// becomes the 17th to the 20th, and the next move counts from those four days.
void TTimeseriesDisplayForm::MoveForward()
{
    const int n = EndDate - StartDate() + 1;
    SetStartDate(StartDate() + n);
    EndDate = std::min(EndDate + n, YesterdayDate());
    // When the range already ends yesterday, the start would pass the end; it is pulled back,
    // which leaves the single day of yesterday.
    SetStartDate(std::min(StartDate(), EndDate));
    LoadDataFiles();
    BuildConstraintNodes();
}

} // namespace qv
