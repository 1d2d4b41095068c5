// The replay windows in the gallery: the market time machine with its panels shown,
// the tree expanded at a region and a station, and a few series checked.

#include "TimeMachineTestSupport.h"

#include "ZuVcl.TreeView.h"

namespace qv::test {
namespace {

std::unique_ptr<QWidget> TimeMachineWithPanels()
{
    // One context and registry for the run: the gallery keeps its windows.
    static TTimeMachineContext* context = [] {
        FillTimeMachineRegistry();
        return new TTimeMachineContext();
    }();
    TMarketTimeMachineForm* form = context->Open(QStringLiteral("Gallery Time Machine"), QStringLiteral("BW01"));
    form->ShowPanels();
    form->LoadTreePaths({"Electricity/Queensland/Dispatch RRP", "Electricity/New South Wales/Dispatch RRP"});
    for (const char* path : {"Electricity/Queensland", "Dispatchable Units/New South Wales",
                             "Dispatchable Units/New South Wales/AGL"})
        if (TTreeNode* node = form->TreeManager().NodeByPath(QLatin1String(path)))
            node->setExpanded(true);
    form->resize(1280, 640);
    return AsGalleryWindow(form);
}

} // namespace

QV_GALLERY_WINDOW("MarketTimeMachine", TimeMachineWithPanels);

} // namespace qv::test
