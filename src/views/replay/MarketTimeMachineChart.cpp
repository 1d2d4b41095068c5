// The time machine's requests and chart: which series and requests the checked nodes
// make on each refresh, and how each answer becomes chart points.
#include "MarketTimeMachine.h"

#include "BidStackAggregator.h"
#include "Format.h"
#include "ILiveModel.h"
#include "QV2BidStackBinning.h"
#include "Interval.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "Logger.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "Settings.h"
#include "TimePeriodAverager.h"
#include "ZuDateUtils.h"
#include "ZuNemMarket.h"
#include "ZuVcl.TreeView.h"

#include <QApplication>
#include <QLabel>
#include <QScopeGuard>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

TDatePeriod FirstPeriod(std::int32_t Day, TVariable Variable)
{
    // The period is number 1 of the day, at the interval that belongs to the variable, so the same
    // day gives differently sized periods for different variables.
    return TDatePeriod::Create(Day, 1, SeriesSpec::VariableInterval(Variable));
}

bool IsScheduledLoad(const TMarketUnit& Unit)
{
    return Unit.DispatchableUnitType() == TDispatchableUnitType::Load &&
           Unit.DispatchableUnitSubtype() == TDispatchableUnitSubtype::Standard &&
           (Unit.ScheduleType() == TScheduleType::Scheduled || Unit.ScheduleType() == TScheduleType::SemiScheduled);
}

// Missing market data and an exception from the session both come back as null. The capacity
// helpers test for that and then leave the unit out of the scale.
TMarketUnitPtr UnitOf(const QString& DUID)
{
    try {
        const auto market = Session::GetMarketData();
        return market ? market->GetUnit(DUID) : nullptr;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Keeps the screen cursor as it was, whatever happens while a series is filled.
class TCursorKeeper
{
public:
    // Takes a copy of the current override cursor and notes whether there was one, since a default
    // QCursor alone could not be told apart from a real arrow.
    TCursorKeeper()
    {
        if (const QCursor* c = QApplication::overrideCursor())
            FCursor = *c;
        FHad = QApplication::overrideCursor() != nullptr;
    }
    // Changes the top override cursor back in place and pushes nothing, so the depth of Qt's
    // cursor stack stays as it is. If there was no override at the start, or none is left now,
    // nothing is done.
    ~TCursorKeeper()
    {
        if (FHad && QApplication::overrideCursor())
            QApplication::changeOverrideCursor(FCursor);
    }
    TCursorKeeper(const TCursorKeeper&) = delete;
    TCursorKeeper& operator=(const TCursorKeeper&) = delete;

private:
    QCursor FCursor;
    bool FHad = false;
};

} // namespace

// ---- Series handles ----

TChartSeriesHandle TMarketTimeMachineForm::NewHandle(TChartSeries& Series)
{
    // An empty QObject serves purely as an identity: its address is the key, and FSeriesHandles
    // owns it. The object lives on the heap, so its address holds while the vector grows.
    FSeriesHandles.push_back(std::make_unique<QObject>());
    QObject* handle = FSeriesHandles.back().get();
    FHandleSeries.insert(handle, &Series);
    return handle;
}

// Gives null for a handle that is no longer in the map. The plotting methods rely on this to
// recognise an answer whose series has gone.
TChartSeries* TMarketTimeMachineForm::SeriesOf(TChartSeriesHandle Handle) const { return FHandleSeries.value(Handle); }

// Searches the map backwards by the address of the series and gives null if it was not registered.
// NewHandle therefore has to run before this is asked about a new series.
TChartSeriesHandle TMarketTimeMachineForm::HandleOf(const TChartSeries& Series) const
{
    for (auto it = FHandleSeries.cbegin(); it != FHandleSeries.cend(); ++it)
        if (it.value() == &Series)
            return const_cast<QObject*>(it.key());
    return nullptr;
}

void TMarketTimeMachineForm::ClearSeries()
{
    TfrmBaseDisplayWithListView::ClearSeries();
    // The handles outlive the series so that a late answer finds none; the requests
    // that hold them go with the next refresh.
    FHandleSeries.clear();
}

TChartSeries& TMarketTimeMachineForm::AddRequestSeries(const QString& Title, bool Bar, TTreeNode* Node)
{
    TChartSeries& series = Bar ? AddBarSeries(Title, true, 0) : AddLineSeries(Title);
    series.XDateTime = true;
    // The handle must be registered before RecordSeries, which looks it up through HandleOf.
    // Series made without a node, such as the bid bins, get a handle but no entry in
    // FSeriesNodeDict.
    NewHandle(series);
    if (Node)
        RecordSeries(series, Node);
    return series;
}

// Stores the path of the node and not its pointer. LeftAxisAllGenerators later turns the path back
// into node data through NodeData.
void TMarketTimeMachineForm::RecordSeries(const TChartSeries& Series, TTreeNode* Node)
{
    FSeriesNodeDict.insert(HandleOf(Series), FTreeManager->PathOfNode(Node));
}

// ---- The requests ----

void TMarketTimeMachineForm::CreateAvalancheCalls()
{
    // The order matters: first the map from handles to series is emptied, then the calls are
    // dropped, and last the handle objects those calls refer to are destroyed.
    ClearSeries();
    FAvalancheCalls.Clear();
    FSeriesHandles.clear();
    FRestAvalancheCallList.Clear();
    // This sum goes into the chart title. The second one takes the capacities of the initial and
    // target lines below, which would otherwise be counted in the title again.
    double capacity = 0;
    double capacity2 = 0;
    FMaxCapList.clear();
    FMinCapList.clear();
    FSeriesNodeDict.clear();
    // Without a tree the old series and requests are already gone at this point, and no new ones
    // are made.
    if (!FTreeManager)
        return;
    QList<TSeriesSpec> bidSpecs;
    const QString unit = BtnMW->isChecked() ? QStringLiteral("MW") : QStringLiteral("MWh");
    const bool generation = GenerationMode();
    const std::int32_t fromDay = FRange.FromDate;
    // ToDate is the day after the last one shown: requests end at its first period, and the title
    // caption uses toDay - 1.
    const std::int32_t toDay = FRange.ToDate;
    const auto checked = CheckedData();

    // Unit groups and units.
    for (const auto& [node, data] : checked) {
        if (data->FGroup != TGroup::gGenerators)
            continue;
        // In generation mode a checked group becomes one summed series, or one series for each
        // direct child when BtnDivide is down. Children further down are then summed into the
        // child they belong to.
        if (generation && data->FKind == TKind::kGroup) {
            QList<TTreeNode*> charted;
            if (BtnDivide->isChecked())
                for (int i = 0; i < node->childCount(); ++i)
                    charted.append(node->child(i));
            else
                charted.append(node);
            for (TTreeNode* n : charted) {
                // The data is that of the checked node even when n is one of its children, so a
                // divided rooftop group gives rooftop titles to its children.
                const QString title = data->FVariable == TVariable::RooftopPV
                                          ? NodeShortName(n) + QStringLiteral(" Rooftop PV ") + unit
                                          : n->text(0) + u' ' + unit;
                TChartSeries& series = AddRequestSeries(title, BtnBar->isChecked(), n);
                QList<TSeriesSpec> specs;
                CollectUnitSpecs(n, specs, TVariable::Initial, capacity);
                FAvalancheCalls.Add<TAggregatedAvalancheCall>(FirstPeriod(fromDay, TVariable::Initial),
                                                              FirstPeriod(toDay, TVariable::Initial), specs,
                                                              HandleOf(series));
            }
        } else if (!generation) {
            // In bid mode the units of all checked nodes go into one shared list for a single
            // request. CheckConstrainer keeps a node and its ancestor from being checked together,
            // so a unit is not collected twice that way.
            CollectUnitSpecs(node, bidSpecs, TVariable::BidStack, capacity);
        }
    }

    // The bid stack in price bins, asked even with no unit checked.
    if (!generation) {
        // The position in this list is the link to the answer: index 0 is the fixed load and 1 to
        // 12 are the price bins. The result methods match their bins to series by the same index,
        // so the order must not change.
        QList<TChartSeriesHandle> bins;
        bins.append(HandleOf(AddRequestSeries(QStringLiteral("Fixed load MW"), true, nullptr)));
        for (int i = 1; i <= 12; ++i) {
            // Without settings each threshold reads as 0. The "≤" that starts the title is also
            // tested in AllDataReceived, where it keeps an empty bin on the chart, so the two
            // texts must stay in step.
            const int bin = Settings ? Settings->GetElectricityPriceBin(i) : 0;
            bins.append(HandleOf(AddRequestSeries(QStringLiteral("≤ ") + FormatFloat(QStringLiteral("$0"), bin), true,
                                                  nullptr)));
        }
        FAvalancheCalls.Add<TQV2BidStackAvalancheCall>(TDatePeriod::Create(fromDay, 1, 5),
                                                       TDatePeriod::Create(toDay, 1, 5), bidSpecs, bins);
    }

    // Single units.
    if (generation)
        for (const auto& [node, data] : checked) {
            // Groups were charted above, so this pass takes just the nodes that stand for a single
            // unit.
            if (data->FKind != TKind::kGenerator)
                continue;
            // The capacity comes straight from the node here, because CollectGenerators, which
            // sums it for groups, is not used for a single unit.
            const TVariable v = data->FVariable;
            if (v == TVariable::RooftopPV || v == TVariable::Initial || v == TVariable::BidStack)
                capacity += data->FCapacity;
            const QString duid = node->text(0);
            AddUnitCapacity(duid);
            const bool rooftop = v == TVariable::RooftopPV;
            const QString title =
                rooftop ? NodeShortName(node) + QStringLiteral(" Rooftop PV ") + unit : duid + u' ' + unit;
            TChartSeries& series = AddRequestSeries(title, true, node);
            // Rooftop series come from their own REST source and the rest from the dispatch files.
            // A power flow direction is set for bid stacks alone.
            const TSeriesSpec spec = TSeriesSpec::Create(
                TNodeType::GenUnit, duid, v, rooftop ? TSeriesFileSource::RESTrooftopPV : TSeriesFileSource::Dispatch,
                v == TVariable::BidStack ? BDUDirection() : TPowerFlowDirection::Unknown);
            FAvalancheCalls.Add<TSingleAvalancheCall>(FirstPeriod(fromDay, v), FirstPeriod(toDay, v), spec,
                                                      HandleOf(series), 0);
        }

    // Series leaves outside the units: every matching catalogue entry.
    const TDateTime now = ZuDateUtils::AESTNow();
    for (const auto& [node, data] : checked) {
        // Unit nodes carry kGenerator or kGroup, so this lets through the leaves made by AddLeaf.
        if (data->FKind != TKind::kLeaf || data->FVariable == TVariable::Initial ||
            data->FVariable == TVariable::BidStack)
            continue;
        const QString shortName = NodeShortName(node);
        const TRestVariable rest = NodeRestVariable(node);
        const bool restCall = rest != TRestVariable::trvUndefined;
        // One leaf can match several catalogue entries. Each match gets its own series and its own
        // request, under a title built from the entry's label.
        for (const TSeriesSpec& entry : TimeMachineSeriesCatalogue()) {
            if (!CatalogueEntryMatches(entry.Variable, data->FVariable))
                continue;
            const QString& label = entry.NodeName;
            QString title;
            if (data->FGroup == TGroup::gGas && shortName == u"VIC")
                title = QStringLiteral("VICGas ") + label;
            else
                title = shortName + u' ' + label;
            // For these REST variables the label gives way to the variable's name, and just a
            // leading "P5 " or "P30 " survives. A label starting with "P5 " thus gives "P5 ", the
            // short name and then the variable's name.
            if (restCall && rest != TRestVariable::trvEstimatedDemand && rest != TRestVariable::trvOperationalDemand) {
                QString prefix;
                if (label.startsWith(QLatin1String("P5 ")))
                    prefix = QStringLiteral("P5 ");
                else if (label.startsWith(QLatin1String("P30 ")))
                    prefix = QStringLiteral("P30 ");
                title = prefix + shortName + u' ' + TRestBase::GetVariableName(rest);
            }
            const bool power = SeriesSpec::IsPowerVariable(entry.Variable);
            if (power)
                title += u' ' + unit;
            // A variable of kind 1 is drawn against the left axis and any other kind against the
            // right one. The comparison series below reuse the same choice.
            const bool right = SeriesSpec::VariableKind(entry.Variable) != 1;
            TChartSeries& series = AddRequestSeries(title, false, node);
            series.RightAxis = right;
            // The spec is a copy, so putting the short name into NodeName leaves the catalogue
            // alone. The label still refers to the original entry and can be used for the
            // comparison titles.
            TSeriesSpec spec = entry;
            spec.NodeName = shortName;
            const int interval = SeriesSpec::VariableInterval(entry.Variable);
            TDatePeriod from = FirstPeriod(fromDay, entry.Variable);
            // Forecasts ignore the first day of the range and start at the current period. The
            // operational demand forecast starts one period earlier than that.
            if (entry.FileSource == TSeriesFileSource::RESTOperationalDemandForecast)
                from = TDatePeriod::CreateFromDateTime(now, interval) + -1;
            else if (entry.Future)
                from = TDatePeriod::CreateFromDateTime(now, interval);
            const TDatePeriod to = FirstPeriod(toDay, entry.Variable);
            // REST requests are first gathered in FRestAvalancheCallList and become calls after
            // this loop. The others are added to the queue at once.
            if (restCall)
                AddRestCall(from, to, 0, spec, series, rest);
            else
                FAvalancheCalls.Add<TSingleAvalancheCall>(from, to, spec, HandleOf(series), 0);
            // A forecast entry gets no comparison series.
            if (entry.Future)
                continue;
            for (const double compare : FSelectedCompareToDates) {
                // A negative value is a shift in days, and any other value is a date. With fromDay
                // 45000, a value of -7 gives k = -7, and the date 44635 gives k = 44635 - 45000 =
                // -365.
                const auto k = static_cast<std::int32_t>(compare < 0 ? std::trunc(compare) : std::trunc(compare) - fromDay);
                QString compareTitle = shortName + u' ' + (restCall ? TRestBase::GetVariableName(rest) : label) + u' ' +
                                       CompareToText(compare, true);
                if (power)
                    compareTitle += u' ' + unit;
                TChartSeries& shifted = AddRequestSeries(compareTitle, false, node);
                shifted.RightAxis = right;
                // Both ends move by k and the answer is charted with offset -k, which lays it over
                // the selected range. With k = -7 and fromDay 45000, data of day 44993 is drawn at
                // 44993 + 7 = 45000.
                const TDatePeriod shiftedFrom = FirstPeriod(fromDay + k, entry.Variable);
                const TDatePeriod shiftedTo = FirstPeriod(toDay + k, entry.Variable);
                if (restCall)
                    AddRestCall(shiftedFrom, shiftedTo, -k, spec, shifted, rest);
                else
                    FAvalancheCalls.Add<TSingleAvalancheCall>(shiftedFrom, shiftedTo, spec, HandleOf(shifted), -k);
            }
        }
    }

    // The merged REST requests.
    for (qsizetype i = 0; i < FRestAvalancheCallList.Count(); ++i) {
        // This has to wait until the loop over the leaves is done, because the config list of a
        // gathered call names the series its answer fills. The list is passed in place of a single
        // handle.
        const TRestGenericAvalancheCall& call = FRestAvalancheCallList[i];
        FAvalancheCalls.Add<TSingleAvalancheCall>(call.FFromDatePeriod, call.FToDatePeriod, call.FSpec, call.FOffset,
                                                  call.FRestChartConfigList);
    }

    // Initial and target output of the unit branches, in both modes.
    const QList<TTreeNode*>& nodes = FTreeManager->Nodes();
    for (TTreeNode* node : FTreeManager->CheckedNodes()) {
        // FGenOffset is the place in the node list where BuildTree started on the units, so a
        // smaller index is a leaf outside them. An unknown node has index -1 and is skipped as
        // well.
        if (nodes.indexOf(node) < FGenOffset || !NodeData(FTreeManager->PathOfNode(node)))
            continue;
        const std::pair<QToolButton*, TVariable> kinds[] = {{BtnInitial, TVariable::Initial},
                                                            {BtnTarget, TVariable::Target}};
        // The two buttons work independently, so a node can get an initial line, a target line,
        // both or neither.
        for (const auto& [button, variable] : kinds) {
            if (!button->isChecked())
                continue;
            const QString title = node->text(0) +
                                  (variable == TVariable::Initial ? QStringLiteral(" - Initial ") : QStringLiteral(" - Target ")) +
                                  unit;
            TChartSeries& series = AddRequestSeries(title, false, node);
            QList<TSeriesSpec> specs;
            CollectUnitSpecs(node, specs, variable, capacity2);
            FAvalancheCalls.Add<TAggregatedAvalancheCall>(TDatePeriod::Create(fromDay, 1, 5),
                                                          TDatePeriod::Create(toDay, 1, 5), specs, HandleOf(series));
        }
    }

    // The chart title.
    QString prefix;
    // With exactly one node checked, the title opens with the text of its parent, if it has one,
    // and its own text. With several nodes checked there is no such prefix.
    if (const QList<TTreeNode*> all = FTreeManager->CheckedNodes(); all.size() == 1) {
        TTreeNode* only = all.first();
        if (only->parent())
            prefix = only->parent()->text(0) + u' ';
        prefix += only->text(0) + u' ';
    }
    // A capacity of zero, as with prices or weather alone, makes the title show the dates instead.
    const QString title = capacity != 0
                              ? prefix + QStringLiteral("Total Capacity: ") + QString::number(std::llround(capacity)) +
                                    QStringLiteral("MW")
                              : prefix + PeriodCaption(fromDay, toDay - 1);
    Chart->SetTitleLines({title});
    // The scale is in MW, so it is applied neither to MWh nor to a left axis shared with series
    // from outside the units.
    ApplyCapacityScale(BtnMW->isChecked() && LeftAxisAllGenerators());
}

// The handle and the REST variable go in together. They come back as a TRestChartConfig, which
// tells PlotSingleResult which value of the answer belongs in which series.
void TMarketTimeMachineForm::AddRestCall(TDatePeriod From, TDatePeriod To, std::int32_t Offset, const TSeriesSpec& Spec,
                                         TChartSeries& Series, TRestVariable RestVariable)
{
    FRestAvalancheCallList.Add(From, To, Offset, Spec, HandleOf(Series), RestVariable);
}

// Appends to Specs and adds to Capacity without resetting either, so a caller can collect several
// nodes into the same list. The capacity is summed inside CollectGenerators.
void TMarketTimeMachineForm::CollectUnitSpecs(TTreeNode* Node, QList<TSeriesSpec>& Specs, TVariable Variable,
                                              double& Capacity)
{
    QList<TGeneratorRecord> records;
    CollectGenerators(Node, records, Capacity);
    // The chosen direction matters for bid stacks in bid mode. Other requests are made with
    // Unknown.
    const TPowerFlowDirection direction =
        !GenerationMode() && Variable == TVariable::BidStack ? BDUDirection() : TPowerFlowDirection::Unknown;
    for (const TGeneratorRecord& record : records) {
        // A rooftop leaf keeps its own variable and source whatever Variable was asked for, so a
        // group that mixes rooftop and other units yields a mixed list.
        if (record.Variable == TVariable::RooftopPV)
            Specs.append(TSeriesSpec::Create(TNodeType::GenUnit, record.DUID, TVariable::RooftopPV,
                                             TSeriesFileSource::RESTrooftopPV));
        else
            Specs.append(
                TSeriesSpec::Create(TNodeType::GenUnit, record.DUID, Variable, TSeriesFileSource::Dispatch, direction));
        // The capacity is booked under the collected node and not under the unit, so the units of
        // one group add up to one entry.
        AddGroupCapacity(Node, record.DUID);
    }
}

// Uses insert, which replaces an earlier entry, so a DUID met twice still counts once.
// AddGroupCapacity adds instead, because many units share its key.
void TMarketTimeMachineForm::AddUnitCapacity(const QString& DUID)
{
    const TMarketUnitPtr unit = UnitOf(DUID);
    if (!unit)
        return;
    const bool load = IsScheduledLoad(*unit);
    // A scheduled load extends the scale below zero, a bidirectional unit extends it both ways,
    // and any other unit extends it above zero only.
    if (load || unit->DispatchableUnitType() == TDispatchableUnitType::Bidirectional)
        FMinCapList.insert(DUID, unit->Capacity());
    if (!load)
        FMaxCapList.insert(DUID, unit->Capacity());
}

void TMarketTimeMachineForm::AddGroupCapacity(TTreeNode* Node, const QString& DUID)
{
    const TMarketUnitPtr unit = UnitOf(DUID);
    if (!unit)
        return;
    // The key is the text of the parent followed by that of the node, so groups with the same name
    // under different parents stay apart. A root uses its own text.
    const QString key = Node->parent() ? Node->parent()->text(0) + u' ' + Node->text(0) : Node->text(0);
    const bool load = IsScheduledLoad(*unit);
    if (load || unit->DispatchableUnitType() == TDispatchableUnitType::Bidirectional)
        FMinCapList[key] += unit->Capacity();
    if (!load)
        FMaxCapList[key] += unit->Capacity();
}

void TMarketTimeMachineForm::ApplyCapacityScale(bool Apply)
{
    const bool bars = BtnBar->isChecked();
    // Bars add up, so their limit is the sum of the capacities, while lines need just the largest
    // one. Capacities of 100 and 250 give 350 for bars and 250 for lines.
    const auto combine = [bars](const QMap<QString, double>& list) {
        double result = 0;
        for (const double v : list)
            result = bars ? result + v : std::max(result, v);
        return result;
    };
    const double max = combine(FMaxCapList);
    const double min = combine(FMinCapList);
    // Both lists hold positive magnitudes, and the lower one is negated here. The test keeps the
    // limits from being passed on in reverse order. With both lists empty the limits are zero and
    // the call is still made.
    if (max >= -min)
        SetCapacityScale(max, -min, Apply);
}

// Goes through the series recorded with a node. Right axis series are ignored, one left axis
// series from outside the units gives false, and so does finding no left axis series at all.
bool TMarketTimeMachineForm::LeftAxisAllGenerators() const
{
    bool seen = false;
    for (auto it = FSeriesNodeDict.cbegin(); it != FSeriesNodeDict.cend(); ++it) {
        const TChartSeries* series = FHandleSeries.value(it.key());
        if (!series || series->RightAxis)
            continue;
        const TTreeNodeData* data = NodeData(it.value());
        if (!data)
            continue;
        if (data->FGroup != TGroup::gGenerators)
            return false;
        seen = true;
    }
    return seen;
}

// ---- The charting ----

void TMarketTimeMachineForm::ChartData(TChartSeries& Series, const TDatumEnumerable& Data, std::int32_t Offset,
                                       TVariable Variable, TRestVariable RestVariable)
{
    // Must be declared before the chart is touched, so that its destructor runs after the last
    // step of the method.
    const TCursorKeeper cursor;
    TChartAxisState& bottom = Chart->Axis(TChartAxisId::Bottom);
    bottom.MultiLineLabels = false;
    switch (FTimeGranularity) {
    case TInterval::Daily:
    case TInterval::Weekly: bottom.DateTimeFormat = QStringLiteral("dd mmm yyyy"); break;
    case TInterval::Monthly:
    case TInterval::Quarterly: bottom.DateTimeFormat = QStringLiteral("mmm yyyy"); break;
    case TInterval::Yearly: bottom.DateTimeFormat = QStringLiteral("yyyy"); break;
    default: bottom.DateTimeFormat = QStringLiteral("dd mmm hh:nn"); break;
    }
    // The helper is shared by the averager and by the two bar functions below, so all of them
    // divide time in the same way.
    const IIntervalHelperPtr helper = Interval::CreateIntervalHelper(FTimeGranularity);
    TAveragerValueFunc valueFunc;
    // Turns power into the energy of one period. 600 MW over 5 minutes is 600 * 5 / 60 = 50 MWh,
    // and over the 30 minutes of a rooftop value it is 300 MWh.
    if (BtnMWh->isChecked() && SeriesSpec::IsPowerVariable(Variable)) {
        const double minutes = Variable == TVariable::RooftopPV ? 30 : 5;
        valueFunc = [minutes](double x) { return x * minutes / 60; };
    }
    // The first entry of the box, or no selection at all, means the data is charted without being
    // grouped into longer intervals.
    const bool firstInterval = CbInterval->currentIndex() <= 0;
    QString function = QStringLiteral("None");
    if (!firstInterval) {
        function = CbAggregation->currentText();
        // Series on the right axis are prices or temperatures, for which a sum has no meaning, so
        // they are averaged instead.
        if (function == u"Sum" && Series.RightAxis)
            function = QStringLiteral("Avg");
    }
    // An answer without data draws an empty series.
    TDatumEnumerable values = Data ? Data : TListEnumerable<ITimeSeriesDatumPtr>::Create({});
    // With the first interval chosen, the averager still runs if there is a conversion to MWh. The
    // function is then "None".
    if (!firstInterval || valueFunc)
        values = TTimePeriodAverager::GetAverager(values, helper, function, RestVariable, valueFunc);
    // A bar series is matched against all intervals of the range, and an interval without a value
    // gets a null datum. Bar series thus share the same positions even if one of them has gaps.
    if (Series.IsBar()) {
        const auto intervals = TIntervalEnumerable::Create(helper, TDatePeriod::Create(FRange.FromDate, 1, 5),
                                                           TDatePeriod::Create(FRange.ToDate, 1, 5));
        values = std::make_shared<TDatumExpandedEnumerable>(
            intervals, values,
            // The intervals are named by their first period, the aggregates by their last.
            [helper](const TDatePeriod& x, const ITimeSeriesDatumPtr& y) {
                return helper->GetIntervalTimeEnding(x).CompareTo(y->GetTimestamp());
            },
            [helper](const TDatePeriod& x) {
                return ITimeSeriesDatumPtr(MakeDatum<TNullTimeSeriesDatum>(helper->GetIntervalTimeEnding(x)));
            });
    }
    // The counts carry on from one call to the next, so the axis settings at the end reflect the
    // series drawn so far and not just this one.
    if (Series.RightAxis)
        ++FRightCount;
    else
        ++FLeftCount;

    Series.Clear();
    const double from = FRange.FromDate;
    for (auto e = values->GetEnumerator(); e->MoveNext();) {
        const ITimeSeriesDatumPtr& datum = e->GetCurrent();
        // A TDateTime counts in days, so the offset in days can be added directly. This is where a
        // comparison series is moved onto the selected range.
        const double x = datum->GetTimestamp().ToDateTime() + Offset;
        switch (datum->GetType()) {
        case TTimeSeriesDatumType::typeFloat:
        case TTimeSeriesDatumType::typeRooftopPV: {
            const double v = datum->AsFloat();
            // Values before the first selected day are dropped. A NaN is kept as a null point, so
            // the gap remains part of the series.
            if (x >= from) {
                if (std::isnan(v))
                    Series.AddNullXY(x);
                else
                    Series.AddXY(x, v);
            }
            break;
        }
        case TTimeSeriesDatumType::typeBidStack: {
            // Each series receives the data of one bin, so the first bid's volume is the whole
            // value. An empty stack adds no point.
            auto bids = datum->AsBidStack()->GetEnumerator();
            if (bids->MoveNext())
                Series.AddXY(x, bids->GetCurrent().Volume);
            break;
        }
        case TTimeSeriesDatumType::typeNull: Series.AddNullXY(x); break;
        case TTimeSeriesDatumType::typeRestGeneric: {
            const TRttiObject* object = datum->AsObject();
            // An object of another type, or none, fails the cast and becomes NaN, which is drawn
            // as a null point. RestVariable selects the value, so one record can feed several
            // series.
            const auto* record = dynamic_cast<const TRestBase*>(object);
            const float v = record ? GetRestVariableValue<float>(*record, RestVariable) : std::nanf("");
            if (std::isnan(v))
                Series.AddNullXY(x);
            else
                Series.AddXY(x, v);
            break;
        }
        default: GetLog()->Debug(QStringLiteral("ChartData: type?")); break;
        }
    }

    Chart->Axis(TChartAxisId::Left).Visible = FLeftCount > 0;
    Chart->Axis(TChartAxisId::Right).Visible = FRightCount > 0;
    // The right axis shows its grid just when nothing uses the left one, so two grids with
    // different steps do not overlap.
    Chart->Axis(TChartAxisId::Right).GridVisible = FLeftCount == 0 && FRightCount >= 1;
    Chart->Axis(TChartAxisId::Left).Title = QStringLiteral("MW or MWh or GJ");
    Chart->Axis(TChartAxisId::Right).Title = QStringLiteral("$/MWh or $/GJ or °C");
    Chart->Axis(TChartAxisId::Right).TitleAngle = 90;
    ApplyHiddenSeries();
    Chart->Refresh();
    // Reports this series as finished. A caller that finds no series must report it itself, or the
    // count of finished series falls short.
    SeriesDrawn();
}

// A handle whose series has gone still counts as drawn, so the requests can come to an end.
void TMarketTimeMachineForm::PlotSeries(TChartSeriesHandle Series, const TDatumEnumerable& Data, std::int32_t Offset,
                                        TVariable Variable)
{
    if (TChartSeries* series = SeriesOf(Series))
        ChartData(*series, Data, Offset, Variable, TRestVariable::trvUndefined);
    else
        SeriesDrawn();
}

void TMarketTimeMachineForm::PlotSingleResult(TChartSeriesHandle Series, const TDatumEnumerable& Data,
                                              std::int32_t Offset, TVariable Variable,
                                              const QList<TRestChartConfig>& Configs)
{
    // Without configs the call has one series of its own. With them, the same data is charted once
    // for each config, each time reading a different REST variable.
    if (Configs.isEmpty()) {
        PlotSeries(Series, Data, Offset, Variable);
        return;
    }
    for (const TRestChartConfig& config : Configs) {
        if (TChartSeries* series = SeriesOf(config.Series()))
            ChartData(*series, Data, Offset, Variable, config.RestVariable());
        else
            SeriesDrawn();
    }
}

void TMarketTimeMachineForm::SingleResult(TSingleAvalancheCall& Call, TDatumEnumerable Data)
{
    // After a cancel the answer is dropped without being counted as drawn.
    if (IsCancelled())
        return;
    PlotSingleResult(Call.Series(), Data, Call.Offset(), Call.Spec().Variable, Call.RestChartConfigArray());
}

void TMarketTimeMachineForm::AggregatedResult(TAggregatedAvalancheCall& Call, TDatumEnumerable Data)
{
    if (IsCancelled())
        return;
    PlotSeries(Call.Series(), Data, Call.Offset(), TVariable::Initial);
}

void TMarketTimeMachineForm::BidStackResult(TBidStackAvalancheCall& Call, TDatumEnumerables Data)
{
    if (IsCancelled())
        return;
    const auto aggregator = TBidStackAggregator::GetAggregator(Data, Settings, BtnMLF->isChecked());
    // One bid stack answer fills thirteen series: the fixed load and twelve bins. RequestFailed
    // adds the same twelve, so success and failure change the count alike.
    FSeriesCount += 12;
    for (qsizetype i = 0; i < Call.Series().size(); ++i)
        PlotSeries(Call.Series()[i], aggregator->GetBin(static_cast<int>(i)), Call.Offset(), TVariable::BidStack);
}

void TMarketTimeMachineForm::QV2BidStackResult(TQV2BidStackAvalancheCall& Call, IEnumerablePtr<IQV2CacheEntryPtr> Data)
{
    if (IsCancelled())
        return;
    // The binning depends on the window's state at the time the answer arrives: the range, the
    // direction and the MLF button are read here and not taken from the call.
    TQV2BinningInput input;
    input.FromDate = FRange.FromDate;
    input.ToDate = FRange.ToDate;
    for (const TSeriesSpec& spec : Call.Specs())
        input.DUIDs << spec.NodeName;
    input.Direction = BDUDirection();
    const ISettingsPtr settings = Settings;
    // The function holds its own copy of the settings pointer and does not reach back into the
    // form. Without settings each bin boundary is 0.
    input.PriceBin = [settings](int Bin) { return settings ? settings->GetElectricityPriceBin(Bin) : 0; };
    if (BtnMLF->isChecked()) {
        // If the market data cannot be had, LossFactor stays unset and the bids are binned without
        // it, rather than the whole answer being lost.
        IMarketDataPtr market;
        try {
            market = Session::GetMarketData();
        } catch (const std::exception&) {
            market.reset();
        }
        const TPowerFlowDirection direction = input.Direction;
        if (market)
            input.LossFactor = [market, direction](const QString& DUID, TIntDate Date) {
                return market->LossFactor(DUID, Date, direction, false);
            };
    }
    const TQV2Bins bins = QV2BidStackBins(Data, input);
    FSeriesCount += 12;
    // The loop stops at the shorter of the two lists, so neither is read past its end. Handles and
    // bins are paired by index, in the order set up in CreateAvalancheCalls.
    for (qsizetype i = 0; i < Call.Series().size() && i < static_cast<qsizetype>(bins.size()); ++i)
        PlotSeries(Call.Series()[i], TListEnumerable<ITimeSeriesDatumPtr>::Create(bins[static_cast<std::size_t>(i)]),
                   Call.Offset(), TVariable::BidStack);
}

void TMarketTimeMachineForm::RequestFailed(TAvalancheCall& Call, std::exception_ptr Error,
                                           const TCancellationTokenPtr& Token)
{
    // A failure that follows from a cancel is neither logged nor shown, nor is it counted.
    if ((Token && Token->IsSignalled()) || IsCancelled())
        return;
    QString message;
    // Rethrowing is how the text is got out of an exception_ptr. With no exception given, the
    // message stays empty.
    try {
        if (Error)
            std::rethrow_exception(Error);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("unknown error");
    }
    GetLog()->Error(ClassNameOf(Call) + QStringLiteral(": ") + message);
    // Override cursors are stacked, so one restore could leave a wait cursor from an outer level.
    // The loop removes them all.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    ShowProgress(false);
    lblHint->setText(QStringLiteral("Data request failed: ") + message);
    lblHint->adjustSize();
    lblHint->show();
    // Its series stay empty but count as answered, so the chart still gets finished.
    qsizetype series = 1;
    // The number has to equal what a good answer would have reported: one for each config, one for
    // each bid series, or else a single one.
    if (!Call.RestChartConfigArray().isEmpty())
        series = Call.RestChartConfigArray().size();
    else if (auto* bids = dynamic_cast<TBidStackCallBase*>(&Call)) {
        FSeriesCount += 12;
        series = bids->Series().size();
    }
    for (qsizetype i = 0; i < series; ++i)
        SeriesDrawn();
}

void TMarketTimeMachineForm::AllDataReceived()
{
    if (Chart->SeriesCount() == 0)
        return;
    // Runs from the end because removing a series shifts those behind it. Going down, the indices
    // still to be visited stay valid.
    for (int i = Chart->SeriesCount() - 1; i >= 0; --i) {
        TChartSeries& series = Chart->SeriesAt(i);
        if (series.Count() == 0 && !series.Title().startsWith(QStringLiteral("≤"))) {
            // The entry must go before the series does: HandleOf searches by the address, and the
            // map would otherwise keep a pointer to a removed series.
            FHandleSeries.remove(HandleOf(series));
            Chart->RemoveSeries(i);
        }
    }
    for (const TChartSeriesPtr& series : Chart->Series())
        if (!series->IsBar() && series->Count() == 1) {
            // A line through a single point has no length to draw, so the point is marked with a
            // diamond instead.
            series->PointerVisible = true;
            series->PointerStyle = TPointerStyle::Diamond;
            series->OutlineColour = Qt::transparent;
            series->PointerSize = 5;
        }
    UpdateTable();
    DrawCurrentTime();
    Display();
    GetLog()->Debug(QStringLiteral("All requested data received: %1 series loaded").arg(FSeriesLoaded));
}

// Without a live model the time is 0, which DrawCurrentTime takes as a sign to draw no line.
TDateTime TMarketTimeMachineForm::CurrentDispatchTime() const
{
    return LiveModel ? LiveModel->Current().DispatchTime : 0;
}

void TMarketTimeMachineForm::DrawCurrentTime(bool Redraw)
{
    // Rebuilding or refreshing the chart below can lead back into this method, and the flag ends
    // such a nested call at once. The scope guard clears it on each way out.
    if (FDrawingCurrentTime)
        return;
    FDrawingCurrentTime = true;
    const auto done = qScopeGuard([this] { FDrawingCurrentTime = false; });
    // After a rebuild of the chart its axes are current already.
    if (Redraw)
        Chart->RebuildNow();
    const TDateTime now = ZuDateUtils::AESTNow();
    const TDateTime at = CurrentDispatchTime();
    // No line before the live data has a dispatch time.
    if (FSeriesLoaded <= 0 || !(FRange.FromDate <= now && now < FRange.ToDate) || at <= 0)
        return;
    // The line is found again by its title, so repeated calls move one line instead of adding
    // more.
    TChartSeries* line = FindSeries(QStringLiteral("Current Time"));
    const bool added = !line;
    if (added) {
        line = &AddLineSeries(QStringLiteral("Current Time"));
        line->XDateTime = true;
        line->Colour = TQuorvaneThemes::AdaptColour(Qt::black);
        line->PenDashed = true;
    }
    // The line belongs to the right axis if that one is shown, and otherwise to the left. Its two
    // ends are the limits of that same axis, so it covers the full height.
    const bool right = Chart->AxisShown(TChartAxisId::Right);
    const TChartAxisId axis = right ? TChartAxisId::Right : TChartAxisId::Left;
    // Has to be worked out before Clear and before the axis is set, since it compares the old
    // state with the new one. The test for two points also comes before XValue(0), which needs a
    // point to read.
    const bool moved = added || line->Count() != 2 || line->RightAxis != right || line->XValue(0) != at;
    line->Clear();
    line->RightAxis = right;
    line->AddXY(at, Chart->AxisMinimum(axis));
    line->AddXY(at, Chart->AxisMaximum(axis));
    // A new span of the axes alone waits for the next rebuild, which the line's own
    // span would otherwise keep asking for.
    if (moved)
        Chart->Refresh();
}

} // namespace qv
