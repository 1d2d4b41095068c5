// The replay windows in the gallery: the market time machine with its panels shown,
// the tree expanded at a region and a station, and a few series checked.

#include "TimeMachineTestSupport.h"

#include "TimeSeriesDatum.h"
#include "ZuDateUtils.h"
#include "ZuVcl.TreeView.h"
#include "ZuVirtualEnumerable.h"

#include <QComboBox>
#include <QToolButton>

#include <cmath>

namespace qv::test {
namespace {

// Plausible answers for every period asked: prices around $80 with a daily swing,
// power around a level of its own for each node.
TDatumEnumerable GalleryAnswer(const TFakeAvalancheRequest& Request)
{
    TDatePeriod from = Request.StartTime;
    TDatePeriod to = Request.EndTime;
    if (!Request.DateRanges.empty()) {
        from = Request.DateRanges.front().StartDatePeriod;
        to = Request.DateRanges.back().EndDatePeriod;
    }
    QList<ITimeSeriesDatumPtr> items;
    if (from.Interval == 0 || Request.Variables.isEmpty())
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(items);
    const TSeriesSpec& spec = Request.Variables.first();
    const double seed = static_cast<double>(qHash(spec.NodeName) % 97) / 97.0;
    const bool power = SeriesSpec::IsPowerVariable(spec.Variable);
    for (TDatePeriod p = from; p < to; p = p + 1) {
        const double day = p.ToDateTime();
        const double phase = 2 * M_PI * (day - std::floor(day));
        const double v = power ? 200 + 150 * seed + 120 * std::sin(phase - M_PI / 2 + seed) * (0.7 + 0.3 * seed)
                               : 80 + 40 * seed + 45 * std::sin(phase - 2 + 3 * seed) + 10 * std::sin(day * 3.1);
        items.append(MakeDatum<TFloatTimeSeriesDatum>(v, p));
    }
    return TListEnumerable<ITimeSeriesDatumPtr>::Create(items);
}

TTimeMachineContext& GalleryContext()
{
    // One context and registry for the run: the gallery keeps its windows.
    static TTimeMachineContext* context = [] {
        FillTimeMachineRegistry();
        auto* made = new TTimeMachineContext();
        made->Cache->CannedData = GalleryAnswer;
        const TDateTime now = ZuDateUtils::AESTNow();
        const TDateTime dispatch = std::floor(now * 288) / 288;
        made->Snapshot().Updated(now, dispatch);
        return made;
    }();
    return *context;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

std::unique_ptr<QWidget> TimeMachineWithPanels()
{
    TMarketTimeMachineForm* form = GalleryContext().Open(QStringLiteral("Gallery Time Machine"));
    form->ShowPanels();
    form->LoadTreePaths({"Electricity/Queensland/Dispatch RRP", "Electricity/New South Wales/Dispatch RRP"});
    Choose(form->CbCompareTo, QStringLiteral("-7 days"));
    Settle();
    for (const char* path : {"Electricity/Queensland", "Dispatchable Units/New South Wales",
                             "Dispatchable Units/New South Wales/AGL"})
        if (TTreeNode* node = form->TreeManager().NodeByPath(QLatin1String(path)))
            node->setExpanded(true);
    form->resize(1280, 640);
    return AsGalleryWindow(form);
}

// Three units of one region as stacked bars of their output.
std::unique_ptr<QWidget> TimeMachineUnitBars()
{
    TMarketTimeMachineForm* form = GalleryContext().Open(QStringLiteral("Gallery Unit Bars"));
    form->ShowPanels();
    form->BtnMultiSelect->click();
    QStringList paths;
    for (TTreeNode* node : form->TreeManager().Nodes())
        if (node->childCount() == 0 && (node->text(0) == u"BW01" || node->text(0) == u"BW02" || node->text(0) == u"ER01"))
            paths << form->TreeManager().PathOfNode(node);
    form->LoadTreePaths(paths);
    form->RefreshUI();
    Settle();
    form->resize(1280, 640);
    return AsGalleryWindow(form);
}

} // namespace

QV_GALLERY_WINDOW("MarketTimeMachine", TimeMachineWithPanels);
QV_GALLERY_WINDOW("MarketTimeMachineUnitBars", TimeMachineUnitBars);

} // namespace qv::test
