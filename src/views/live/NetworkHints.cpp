// The live network window's answers to the pointer and the keyboard outside the
// schematic's editing: the hint of what lies under the pointer, the search's station
// marks for other windows, the follow-up windows of a generator node, the shortcut
// keys and the summary on the clipboard.

#include "NetworkForm.h"

#include "Format.h"
#include "GlobalFunctions.h"
#include "PriceBarIntf.h"
#include "ZuVcl.Clipboard.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>

#include <algorithm>

namespace qv {

namespace {

QString MW(double value) { return GlobalFunctions::FormatMagnitude(value, QStringLiteral("MW")); }

// The hint's head: the name and a blank, " WF" and what follows it dropped.
QString HintHead(const QString& name)
{
    // An empty name and the literal text null both count as no name, so the hint then starts with
    // whatever the caller appends.
    if (name.isEmpty() || name == u"null")
        return QString();
    // The trailing blank parts the name from text appended on the same line, such as a price. It
    // is also one of the three characters cut below: "Hill WF " becomes "Hill ".
    QString head = name + u' ';
    if (head.contains(u" WF"))
        head.chop(3);
    return head;
}

} // namespace

// ---- What lies under the pointer ----

const TNetNode* TfrmNetwork::GeneratorNodeAt(QPoint at) const
{
    // Pixels are turned into design coordinates before the hit test, so the result follows the
    // current pan and zoom. The returned pointer leads into the current network: use it at once
    // and do not keep it across a reload, which swaps that network.
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    if (!region)
        return nullptr;
    TNetObject* object = region->ObjectAt(FView.ToDesignX(at.x()), FView.ToDesignY(at.y()));
    const TNetNode* node = object ? object->AsNode() : nullptr;
    return node && node->NodeType() == TNetNodeType::nntGenerator ? node : nullptr;
}

// Callers pass a generator node's name as the station, so a node finds its unit only when its name
// matches a station in the network's generator list. No network, an empty name and no match all
// give an empty DUID.
QString TfrmNetwork::StationDUID(const QString& station) const
{
    const TNetworkPtr network = CurrentNetwork();
    const TNetGenerator* generator = network && !station.isEmpty() ? network->Generators().FindByStation(station) : nullptr;
    return generator ? generator->DUID() : QString();
}

QString TfrmNetwork::HintAt(QPoint at) const
{
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    if (!region)
        return QString();
    TNetObject* object = region->ObjectAt(FView.ToDesignX(at.x()), FView.ToDesignY(at.y()));
    if (!object)
        return QString();
    const int regionIndex = RegionIndex();
    QString hint;
    if (const TNetNode* node = object->AsNode()) {
        // Live values are looked up by region index and node ID rather than held in the node, so
        // the network object carries only the schematic.
        const TNetworkNodeLive& live = FLive.Node(regionIndex, node->ID());
        // The node's price is the dispatch price times this factor: at 100 and a factor of 0.95
        // the hint shows the price for 95. A factor of 0 means no price is shown for the node,
        // which is why the cases below test it before adding the text.
        const double lossFactor = NetworkDrawing::NodeLossFactor(*node, FCurrentTime, live.LiveGen);
        const QString price = GlobalFunctions::FormatPrice(FDispatchPrice * lossFactor, true);
        hint = HintHead(node->Name());
        switch (node->NodeType()) {
        case TNetNodeType::nntBusBar:
        case TNetNodeType::nntRegRefNode:
            if (lossFactor != 0)
                hint += price;
            hint += u'\n' + node->SubstationID();
            if (FEditing)
                hint += QStringLiteral(" (%1)").arg(node->ID());
            break;
        case TNetNodeType::nntGenerator:
            hint += u'\n' + node->FuelType();
            if (lossFactor != 0)
                hint += QStringLiteral("\nPrice:       ") + price;
            hint += live.LiveText;
            break;
        case TNetNodeType::nntTransformer:
            hint += QStringLiteral("Transformer");
            break;
        case TNetNodeType::nntInterconnector:
            hint += QStringLiteral("\nInitial Metered Flow: ") + MW(live.MWFlow) + QStringLiteral("\nExport limit: ") +
                    MW(live.ExportLimit) + QStringLiteral("\nImport limit: ") + MW(live.ImportLimit);
            break;
        default:
            break;
        }
        // Only generators get the constraint lines, and edit mode leaves them out. The sign picks
        // the word: -5 reads "Constrained ON -5", while 5 reads "Constrained OFF 5". The IDs of
        // the constraints follow, one to a row.
        if (!FEditing && node->NodeType() == TNetNodeType::nntGenerator && live.Constrained) {
            hint += QStringLiteral("\nConstrained ") + (live.ConstraintValue < 0 ? QStringLiteral("ON") : QStringLiteral("OFF")) + u' ' +
                    FloatToStr(live.ConstraintValue);
            if (!live.ConstraintIDs.isEmpty())
                hint += u'\n' + live.ConstraintIDs.join(u'\n');
        }
    } else if (const TNetLine* line = object->AsLine()) {
        hint = line->Voltage();
        if (FEditing)
            hint += QStringLiteral("\nLine ID: %1\n%2 - %3").arg(line->ID()).arg(line->StartNodeID()).arg(line->EndNodeID());
        hint += u'\n' + line->SystemLines().Lines().join(u'\n');
        const int days = DrawOptions().DaysOfOutages;
        // One drawn line can stand for several system lines, and outages are recorded under each
        // system line's name. The heading flag starts afresh for each name, so the heading is
        // repeated for each system line with an outage to show and is absent for the others.
        for (const QString& name : line->SystemLines()) {
            bool headed = false;
            for (const TNetOutage& o : network->GetLineOutages(name)) {
                // Current and future are judged from the interval on display, not from the clock,
                // and the number of days comes from the draw options, so browsing to an earlier
                // interval changes which outages are listed.
                const NetworkDrawing::TOutageKind kind = NetworkDrawing::OutageKind(o, FCurrentTime, days);
                if (kind == NetworkDrawing::TOutageKind::okNone)
                    continue;
                if (!headed)
                    hint += QStringLiteral("\n== OUTAGES ==");
                headed = true;
                // The five texts go in through a single arg call, which fills their places in one
                // pass. Chained calls would treat a percent sign and digit inside a reason as
                // another placeholder.
                hint += u'\n' + QStringLiteral("%1: %2 %3 [%4] %5 - %6 (%7)")
                                    .arg(kind == NetworkDrawing::TOutageKind::okCurrent ? QStringLiteral("Current") : QStringLiteral("Future"))
                                    .arg(o.OutageID)
                                    .arg(o.SubStationID, o.Reason, DateTimeToStr(o.StartTime),
                                         DateTimeToStr(o.EndTime), o.Code);
            }
        }
    }
    return hint;
}

// Runs the hit test for the cursor and again, through HintAt, for the text. The old tip is hidden
// first, so that moving from an object onto empty space leaves none behind.
void TfrmNetwork::ShowHover(QPoint at, QPoint global)
{
    QToolTip::hideText();
    if (FEditing && FLblDesignPos)
        FLblDesignPos->setText(
            QStringLiteral("Design pos: %1, %2").arg(FView.ToDesignX(at.x())).arg(FView.ToDesignY(at.y())));
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    const bool over = region && region->ObjectAt(FView.ToDesignX(at.x()), FView.ToDesignY(at.y()));
    FPaintBox->setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const QString hint = HintAt(at);
    // The widget's own tool tip is kept equal to the hint, so Qt's delayed tip cannot show the
    // text of an object the pointer has left. The tip shown directly below stays for up to 20000
    // milliseconds.
    FPaintBox->setToolTip(hint);
    if (!hint.isEmpty())
        QToolTip::showText(global, hint, FPaintBox, QRect(), 20000);
}

// ---- Marks for other windows ----

void TfrmNetwork::LocateStation(const QStringList& DUIDList)
{
    // Works in two steps: the DUIDs give station names, then the shown region's nodes bearing
    // those names are marked. Earlier marks are replaced, and the repaint at the end runs even
    // when nothing matched, so old marks vanish. The set holds plain pointers into the current
    // network.
    FSearchSet.clear();
    const TNetworkPtr network = CurrentNetwork();
    if (const TNetRegion* region = ShownRegion(network)) {
        QStringList stations;
        // DUIDs are compared without regard to case, but a station name must equal the node's name
        // exactly. Several units of one station add its name once.
        for (const auto& generator : network->Generators())
            if (DUIDList.contains(generator->DUID(), Qt::CaseInsensitive) && !stations.contains(generator->Station()))
                stations << generator->Station();
        // The binary search below needs the names sorted by the same default string order.
        std::sort(stations.begin(), stations.end());
        for (const auto& node : region->Nodes())
            if (std::binary_search(stations.cbegin(), stations.cend(), node->Name()))
                FSearchSet.insert(node.get());
    }
    RepaintNetwork();
}

// ---- Follow-up windows ----

void TfrmNetwork::OpenTimeMachineAt(QPoint at)
{
    const TNetNode* node = GeneratorNodeAt(at);
    const QString duid = node ? StationDUID(node->Name()) : QString();
    if (duid.isEmpty() || !PriceBar)
        return; // a station without a network generator has no unit to show
    PriceBar->NewTimeMachine(duid, FPickedDate, true, QStringLiteral("New Market Time Machine"));
}

void TfrmNetwork::PreparePopup(QPoint at)
{
    const TNetNode* node = GeneratorNodeAt(at);
    // The station is kept as text, not as a node pointer, so it stays valid if the network is
    // swapped while the menu is open. Off a generator it is emptied and the unit's menu item is
    // hidden.
    FPopupStation = node ? node->Name() : QString();
    FMnuDUIDDetails->setVisible(node != nullptr);
    FMnuLeftPanel->setChecked(!HideLeftPanel());
}

// ---- Keys ----

bool TfrmNetwork::HandleKey(const QKeyEvent& event)
{
    const int key = event.key();
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool inSearch = FSearch->hasFocus();
    if (key == Qt::Key_F5) {
        if (PriceBar)
            PriceBar->LiveDataRefresh();
        // F5 counts as taken even when there is no price bar to refresh.
        return true;
    }
    // In the search box the text's own keys stay its own: "+", "-" and Ctrl+C there
    // type and copy the text.
    if (key == Qt::Key_F11 || (key == Qt::Key_C && (modifiers & Qt::ControlModifier) && !inSearch)) {
        CopySummaryToClipboard();
        return true;
    }
    if ((key == Qt::Key_Plus || key == Qt::Key_Minus) && !inSearch) {
        if (key == Qt::Key_Plus)
            ZoomIn();
        else
            ZoomOut();
        return true;
    }
    // Edit keys need edit mode and the focus outside the search box; otherwise typing a search
    // could change the schematic.
    if (!FEditing || inSearch)
        return false;
    return EditKey(key, modifiers);
}

bool TfrmNetwork::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto& key = static_cast<QKeyEvent&>(*event);
        // Escape is checked before the shared keys and only for the search box; returning true
        // keeps the event from the box itself.
        if (watched == FSearch && key.key() == Qt::Key_Escape) {
            FSearch->clear();
            return true;
        }
        if (HandleKey(key))
            return true;
    } else if (event->type() == QEvent::MouseButtonDblClick && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const auto& mouse = static_cast<QMouseEvent&>(*event);
        // Ctrl with a double click anywhere on the left panel, its child controls included,
        // toggles the edit panel. The widget type check above makes the cast valid, since a filter
        // can also watch objects that are not widgets.
        if ((widget == FLeftPanel || FLeftPanel->isAncestorOf(widget)) && (mouse.modifiers() & Qt::ControlModifier)) {
            SetEditPanelShown(!EditPanelShown());
            return true;
        }
    }
    return TFeatureForm::eventFilter(watched, event);
}

void TfrmNetwork::keyPressEvent(QKeyEvent* event)
{
    // The window's own keys (no control had the focus); its controls' keys came
    // through the filter already.
    if (!HandleKey(*event))
        TFeatureForm::keyPressEvent(event);
}

// ---- The summary ----

QString TfrmNetwork::SummaryText() const
{
    static const QString LineBreak = QStringLiteral("\r\n");
    QString text = RegionName() + u'\t' + FormatDateTime(u"dd/mm/yyyy hh:nn", FCurrentTime) + LineBreak;
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    if (!region)
        return text;
    const int regionIndex = RegionIndex();
    const bool generation = FChkGeneration->isChecked();
    for (const auto& node : region->Nodes()) {
        if (node->NodeType() != TNetNodeType::nntGenerator)
            continue;
        // Line breaks inside the live text become tabs, so each station stays on one row. The
        // replacement works on a copy and leaves the stored text as the hint needs it.
        if (generation)
            text += node->Name() + QString(FLive.Node(regionIndex, node->ID()).LiveText).replace(u'\n', u'\t') + LineBreak;
        else
            text += node->Name() + u'\t' + GlobalFunctions::FormatPrice(LocalPrice(*node), true) + LineBreak;
    }
    if (generation) {
        for (const auto& node : region->Nodes()) {
            if (node->NodeType() != TNetNodeType::nntInterconnector)
                continue;
            const TNetworkNodeLive& live = FLive.Node(regionIndex, node->ID());
            text += node->Name() + QStringLiteral("\tFlow: ") + MW(live.MWFlow) + QStringLiteral("\tExport Limit: ") +
                    MW(live.ExportLimit) + QStringLiteral("\tImport Limit: ") + MW(live.ImportLimit) + LineBreak;
        }
    }
    return text;
}

void TfrmNetwork::CopySummaryToClipboard()
{
    // Another program holding the clipboard: nothing copied, nothing shown.
    ZuVcl::Clipboard::CopyText(SummaryText(), false);
}

} // namespace qv
