// The live network window's edit mode: the schematic of the shown region maintained
// in the data manager's network (selection, moves, sizes, names, nodes and lines added
// and deleted, voltages), saved to "network.13.dat" in the application-local folder and
// read back. Edits change the shared network in memory at once; only "Save" writes
// them, and a reload discards them (after asking).

#include "NetworkForm.h"

#include "Exception.h"
#include "ILiveModel.h"
#include "Settings.h"
#include "ZuDialogs.h"
#include "ZuExceptions.h"
#include "ZuGUICommon.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <array>

namespace qv {

namespace {

// The order NextVoltage() steps through, compared as exact text: a voltage spelt otherwise counts
// as unknown and starts again at the first entry.
const QString VoltageSequence[] = {QStringLiteral("0kV"),   QStringLiteral("11kV"),  QStringLiteral("22kV"),
                                   QStringLiteral("33kV"),  QStringLiteral("66kV"),  QStringLiteral("110kV"),
                                   QStringLiteral("132kV"), QStringLiteral("220kV"), QStringLiteral("275kV"),
                                   QStringLiteral("330kV"), QStringLiteral("500kV")};

// A line break or another control character would break the file's record apart or
// come back as something else; commas and quotes are kept (the writer quotes them).
bool HoldsControlCharacter(const QString& text)
{
    // Covers Unicode's control category: tab and delete are refused as well as line feed and
    // carriage return. An empty text holds none and passes.
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

// ---- The panel ----

void TfrmNetwork::BuildEditPanel(QBoxLayout& root)
{
    // Runs from BuildControls() before that installs the window's event filter on its children, so
    // these boxes and buttons are filtered too. Controls added after that loop would have their
    // keys go past the window.
    FEditPanel = new QWidget(this);
    FEditPanel->setObjectName(QStringLiteral("pnlEdit"));
    auto* row = new QHBoxLayout(FEditPanel);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(10);
    FChkEditMode = new QCheckBox(QStringLiteral("Edit mode"), FEditPanel);
    FChkEditMode->setObjectName(QStringLiteral("chkEditMode"));
    auto* reload = new QPushButton(QStringLiteral("Reload network.dat"), FEditPanel);
    reload->setObjectName(QStringLiteral("btnReloadNetwork"));
    auto* save = new QPushButton(QStringLiteral("Save"), FEditPanel);
    save->setObjectName(QStringLiteral("btnSaveNetwork"));
    FLblVoltage = new QLabel(FEditPanel);
    FLblVoltage->setObjectName(QStringLiteral("lblVoltage"));
    FLblVoltage->setMinimumWidth(50);
    FLblDesignPos = new QLabel(QStringLiteral("Design pos: "), FEditPanel);
    FLblDesignPos->setObjectName(QStringLiteral("lblDesignPos"));
    FLblDesignPos->setMinimumWidth(130);
    // Each display box starts hidden, since SetEditing() shows the four only while editing. The
    // check is set before any handler is connected, so building the panel starts no repaint.
    const auto box = [&](const char* name, const QString& text, bool checked) {
        auto* b = new QCheckBox(text, FEditPanel);
        b->setObjectName(QLatin1String(name));
        b->setChecked(checked);
        b->setVisible(false);
        return b;
    };
    FChkNodeCaptions = box("chkNodeCaptions", QStringLiteral("Node captions"), true);
    FChkNodeValues = box("chkNodeValues", QStringLiteral("Node values"), true);
    FChkDUIDs = box("chkDUIDs", QStringLiteral("DUIDs"), false);
    FChkLineIDs = box("chkLineIDs", QStringLiteral("Line IDs"), false);
    for (QWidget* w : std::initializer_list<QWidget*>{FChkEditMode, reload, save, FLblVoltage, FLblDesignPos,
                                                      FChkNodeCaptions, FChkNodeValues, FChkDUIDs, FChkLineIDs})
        row->addWidget(w);
    row->addStretch(1);
    // The panel is hidden by itself, apart from edit mode: showing it does not begin editing, and
    // hiding it does not end it.
    FEditPanel->setVisible(false);
    root.addWidget(FEditPanel);

    connect(FChkEditMode, &QCheckBox::toggled, this, [this](bool on) { SetEditing(on); });
    connect(reload, &QPushButton::clicked, this, [this] { ReloadNetwork(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveNetwork(); });
    // One handler for all four boxes. DUIDs belong to the node values, so their box can be used
    // only while the values are on; it keeps its own check while disabled.
    for (QCheckBox* b : {FChkNodeCaptions, FChkNodeValues, FChkDUIDs, FChkLineIDs})
        connect(b, &QCheckBox::toggled, this, [this] {
            FChkDUIDs->setEnabled(FChkNodeValues->isChecked());
            RepaintNetwork();
        });
}

// Asks isHidden() rather than isVisible(): a panel that was switched on counts as shown even while
// the window itself is not on the screen.
bool TfrmNetwork::EditPanelShown() const { return !FEditPanel->isHidden(); }
void TfrmNetwork::SetEditPanelShown(bool show) { FEditPanel->setVisible(show); }

// The check box and FEditing are kept equal by going through the box. SetEditing(true) with the
// box clear checks it, the toggled signal calls SetEditing(true) again, and that second call finds
// the box right and does the work. A call that changes nothing ends at the second test.
void TfrmNetwork::SetEditing(bool on)
{
    if (FChkEditMode->isChecked() != on) {
        FChkEditMode->setChecked(on); // comes back here through the box
        return;
    }
    if (FEditing == on)
        return;
    FEditing = on;
    for (QCheckBox* b : {FChkNodeCaptions, FChkNodeValues, FChkDUIDs, FChkLineIDs})
        b->setVisible(on);
    FChkDUIDs->setEnabled(FChkNodeValues->isChecked());
    // A press under way in one mode must not finish in the other: the release that follows then
    // finds FMouseDown false and does nothing.
    FMouseDown = FSelectingMultipleObjects = FMovingSelection = FViewPanning = false;
    // RefreshDisplay() returns early while editing, so leaving the mode loads the interval again
    // to catch up; entering it needs only the picture redrawn.
    if (on)
        RepaintNetwork();
    else
        LoadAndDisplay();
}

// Called after a change to the shared network. It only sets the flag that makes ReloadNetwork()
// ask first; repainting and rebuilding the line positions are left to the caller.
void TfrmNetwork::EditsMade()
{
    FModified = true;
}

// ---- The file ----

void TfrmNetwork::ReloadNetwork()
{
    // The question is asked only with unsaved edits. Any answer but Yes leaves the network, the
    // flag and the selection alone.
    if (FModified &&
        ZuGUICommon::MessageBoxDlg(QStringLiteral("The network has unsaved edits. Discard them and reload network.dat?"),
                                   TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
        return;
    try {
        if (LiveModel)
            LiveModel->RefreshNetwork();
        // Reached only when the refresh did not throw, so after a failure the flag still tells of
        // the edits and the next reload asks again.
        FModified = false;
    } catch (const std::exception& e) {
        // Every failure goes to the log; only one worded for the user is also shown in a box.
        GetLog()->Error(QStringLiteral("Cannot load network database: ") + QString::fromUtf8(e.what()));
        if (dynamic_cast<const EUserFriendlyException*>(&e))
            ZuGUICommon::MessageBoxDlg(QString::fromUtf8(e.what()), TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
    }
    // The objects searched for and selected were the old network's.
    SearchNetwork();
    ShowSelectedVoltage();
}

void TfrmNetwork::SaveNetwork()
{
    // Without a network there is nothing to write, and an existing file is left alone.
    const TNetworkPtr network = CurrentNetwork();
    if (!network)
        return;
    const QString fileName = QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("network.13.dat"));
    try {
        QDir().mkpath(TSettings::GetAppLocal());
        network->SaveToCSV(fileName);
    } catch (const std::exception& e) {
        // The file is as it was and the edits stay in memory: nothing is read back.
        const QString message = QStringLiteral("Cannot save the network: ") + QString::fromUtf8(e.what());
        GetLog()->Error(message);
        ZuGUICommon::MessageBoxDlg(message, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    FModified = false; // what the file now holds; read back as it was written
    // The flag had to be cleared first: otherwise this reload would ask whether to discard the
    // very edits just written.
    ReloadNetwork();
}

// ---- Selecting and moving ----

void TfrmNetwork::SelectInRectangle(QPoint a, QPoint b, bool addToExistingSelection)
{
    const TNetworkPtr network = CurrentNetwork();
    TNetRegion* region = ShownRegion(network);
    if (!region)
        return;
    // Both corners go from pixels to design units before the region is asked, as objects are
    // placed in design units. On a box 825 pixels wide at zoom 1 the scale is 0.5, so a band of
    // 100 pixels covers about 200 units. A plain click passes the same point twice.
    const int x1 = FView.ToDesignX(a.x());
    const int y1 = FView.ToDesignY(a.y());
    const int x2 = FView.ToDesignX(b.x());
    const int y2 = FView.ToDesignY(b.y());
    // A band drawn leftwards or upwards selects what the same band drawn the other way does.
    region->SelectObjectsIn(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2),
                            addToExistingSelection);
    ShowSelectedVoltage();
    RepaintNetwork();
}

void TfrmNetwork::ShowSelectedVoltage()
{
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    // No region or no selected object gives an empty label, so an old voltage does not stay behind
    // after a reload or a click on empty space.
    const TNetObject* selected = region ? region->SelectedObject() : nullptr;
    FLblVoltage->setText(selected ? selected->Voltage() : QString());
}

// Moves the selected objects by the step from the previous mouse point to this one. It returns
// without marking an edit when there is no region, no selection or no movement.
void TfrmNetwork::MoveSelection(QPoint press, QPoint previous, QPoint now)
{
    const TNetworkPtr network = CurrentNetwork();
    TNetRegion* region = ShownRegion(network);
    if (!region || region->SelectedObjectCount() == 0 || now == previous)
        return;
    // Both points are converted relative to the press and then subtracted, so the rounding cancels
    // out over a drag. At two pixels to a design unit, four moves of one pixel give steps of 0 or
    // 1 that add up to exactly 2; converting each pixel by itself could lose or double the
    // distance.
    const int dx = FView.ToDesignX(now.x() - press.x()) - FView.ToDesignX(previous.x() - press.x());
    const int dy = FView.ToDesignY(now.y() - press.y()) - FView.ToDesignY(previous.y() - press.y());
    // Less than one design unit so far. Nothing is lost, as a later step takes up the difference.
    if (dx == 0 && dy == 0)
        return;
    for (TNetNode* node : region->SelectedNodes())
        node->MoveXY(dx, dy);
    for (TNetLine* line : region->SelectedLines())
        line->MoveXY(dx, dy);
    // Once, after all nodes and lines have moved, so that the line positions are worked out from
    // the final places.
    region->BuildLinePositions();
    EditsMade();
    RepaintNetwork();
}

// Starts one of three drags, tested in this order: with Shift a selection band, on an object
// already selected a move, and anywhere else a pan. With no region shown only the band and the pan
// remain.
void TfrmNetwork::PressInEditMode(QMouseEvent& event)
{
    const QPoint at = event.position().toPoint();
    FMouseDown = true;
    FMouseDownX = FPrevMouseX = at.x();
    FMouseDownY = FPrevMouseY = at.y();
    const TNetworkPtr network = CurrentNetwork();
    const TNetRegion* region = ShownRegion(network);
    if (event.modifiers() & Qt::ShiftModifier) {
        FSelectingMultipleObjects = true;
        // The paint box draws FBandBuffer instead of the picture while a band is open, so it is
        // filled at the press, before the first move.
        FBandBuffer = FDrawBuffer.copy();
    } else if (region && region->SelectedObjectAt(FView.ToDesignX(at.x()), FView.ToDesignY(at.y()))) {
        FMovingSelection = true;
    } else {
        FViewPanning = true;
        FViewPanStartPoint = at;
    }
    // Keys come to the window, not to the control that had the focus.
    FPaintBox->setFocus(Qt::MouseFocusReason);
    if (QWidget* panel = DockPanel())
        panel->activateWindow();
}

void TfrmNetwork::MoveInEditMode(QPoint at)
{
    if (FSelectingMultipleObjects) {
        // Copied afresh from the clean picture at each move: drawn on the last copy, every earlier
        // band would stay visible.
        FBandBuffer = FDrawBuffer.copy();
        QPainter painter(&FBandBuffer);
        // White by difference: the picture under the band inverted, so that it shows on
        // the light and the dark themes' backgrounds alike (a theme's own white would be
        // dark on a dark one, and vanish there).
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setPen(QPen(QColor(255, 255, 255), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        // Normalised, because dragging left or up gives a rectangle of negative width or height.
        painter.drawRect(QRect(QPoint(FMouseDownX, FMouseDownY), at).normalized());
        FPaintBox->update();
    } else if (FMovingSelection) {
        MoveSelection({FMouseDownX, FMouseDownY}, {FPrevMouseX, FPrevMouseY}, at);
    } else if (FViewPanning) {
        DragPan(at);
    } else {
        ShowHover(at, FPaintBox->mapToGlobal(at));
    }
    // Updated after the branches above, since MoveSelection() needs the point of the last event to
    // work out its step.
    FPrevMouseX = at.x();
    FPrevMouseY = at.y();
}

void TfrmNetwork::ReleaseInEditMode(QPoint at)
{
    if (!FMouseDown)
        return; // pressed before edit mode began, or elsewhere
    const QPoint press(FMouseDownX, FMouseDownY);
    // The kind of drag is read before the flags are cleared. They are cleared before anything is
    // selected or painted, so the paint box goes back to the normal picture.
    const bool band = FSelectingMultipleObjects;
    const bool panning = FViewPanning;
    FMouseDown = FSelectingMultipleObjects = FMovingSelection = FViewPanning = false;
    if (band) {
        FBandBuffer = QImage();
        SelectInRectangle(press, at, true);
    } else if (at == press) {
        SelectInRectangle(at, at, false);
    } else if (panning) {
        DragPan(at);
    }
}

// ---- Voltages ----

QString TfrmNetwork::NextVoltage(const QString& voltage)
{
    // "132kV" gives "220kV"; "500kV", the last, wraps to "0kV", and so does a text not in the
    // sequence. Testing for the last entry keeps the return below from reading past the end.
    const auto* end = std::end(VoltageSequence);
    const auto* found = std::find(std::begin(VoltageSequence), end, voltage);
    if (found == end || found + 1 == end)
        return VoltageSequence[0];
    return *(found + 1);
}

// Leaves EditsMade() and the repaint to EditKey(). With several objects selected it runs once for
// each, and the label ends up with the voltage of the last.
void TfrmNetwork::CycleVoltage(TNetObject& object)
{
    object.SetVoltage(NextVoltage(object.Voltage()));
    FLblVoltage->setText(object.Voltage());
}

// ---- Keys ----

std::optional<QString> TfrmNetwork::AskText(const QString& title, const QString& label, const QString& text)
{
    // No value means cancelled or refused, and the caller then changes nothing. An accepted empty
    // text is a value like any other and is returned.
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("NetworkEditPrompt"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(text);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QString value = dialog.textValue();
    // A refused text is dropped with a warning, not offered again for correction. Its line breaks
    // become blanks in the message only.
    if (HoldsControlCharacter(value)) {
        ZuDialogs::ShowWarning(QStringLiteral("\"%1\" cannot hold a line break or another control character.")
                                   .arg(QString(value).replace(u'\n', u' ').replace(u'\r', u' ')),
                               this);
        return std::nullopt;
    }
    return value;
}

bool TfrmNetwork::ShiftEditKey(TNetRegion& region, int key)
{
    // The rows in order: with a node and a line selected one key may ask twice.
    if (key == Qt::Key_C && region.SelectedNodeCount() == 1) {
        if (const auto name = AskText(QStringLiteral("Add node"), QStringLiteral("Name"), QStringLiteral("New node"))) {
            region.AddNode(*region.SelectedNode(), *name);
            region.BuildLinePositions();
            EditsMade();
        }
    }
    // Deleting asks first. The pointer to the node must not be used after DeleteObject(), so its
    // name is read for the question beforehand.
    if (key == Qt::Key_D && region.SelectedNodeCount() == 1) {
        TNetNode* node = region.SelectedNode();
        if (ZuGUICommon::MessageBoxDlg(QStringLiteral("Are you sure you want to delete node ") + node->Name() + u'?',
                                       TMsgDlgType::mtConfirmation,
                                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes) {
            region.DeleteObject(node);
            region.BuildLinePositions();
            EditsMade();
        }
    }
    // Generator nodes are left out: Shift+R on one asks nothing, though the key still counts as
    // taken.
    if (key == Qt::Key_R && region.SelectedNodeCount() == 1 &&
        region.SelectedNode()->NodeType() != TNetNodeType::nntGenerator) {
        TNetNode* node = region.SelectedNode();
        if (const auto name = AskText(QStringLiteral("Rename node"), QStringLiteral("Name"), node->Name())) {
            node->SetName(*name);
            EditsMade();
        }
    }
    // Needs exactly two nodes; their order in the selection decides which is passed as the line's
    // first end and which as its second.
    if (key == Qt::Key_L && region.SelectedNodeCount() == 2) {
        const TNetNode* first = region.SelectedNodes()[0];
        const TNetNode* second = region.SelectedNodes()[1];
        if (const auto ids = AskText(QStringLiteral("Add line"), QStringLiteral("Line ID(s)"),
                                     QStringLiteral("LINE_ID_1,LINE_ID_2,..."))) {
            region.AddLine(*first, *second, *ids);
            EditsMade();
        }
        region.BuildLinePositions();
    }
    // The count is read again here, after the node part above has run, so this acts on what is
    // still selected and not on what was when the key came.
    if (key == Qt::Key_D && region.SelectedLineCount() == 1) {
        if (ZuGUICommon::MessageBoxDlg(QStringLiteral("Are you sure you want to delete the selected line?"),
                                       TMsgDlgType::mtConfirmation,
                                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) == mrYes) {
            region.DeleteObject(region.SelectedLine());
            region.BuildLinePositions();
            EditsMade();
        }
    }
    if (key == Qt::Key_R && region.SelectedLineCount() == 1) {
        TNetLine* line = region.SelectedLine();
        // The present IDs are offered as one comma-separated text, and the accepted text replaces
        // them all, so an ID removed in the box is removed from the line.
        if (const auto ids = AskText(QStringLiteral("Edit line"), QStringLiteral("Line ID(s)"), line->SystemLinesCommaText())) {
            line->SetSystemLinesCommaText(*ids);
            EditsMade();
        }
    }
    // These four keys are taken even when the selection did not fit or the user cancelled, so they
    // do not go on to the control that has the focus.
    return key == Qt::Key_C || key == Qt::Key_D || key == Qt::Key_R || key == Qt::Key_L;
}

// Returns whether the key was used. Shift leads to the dialogs of ShiftEditKey(); the other keys
// act at once on every selected node and line.
bool TfrmNetwork::EditKey(int key, Qt::KeyboardModifiers modifiers)
{
    const TNetworkPtr network = CurrentNetwork(); // held: a dialog's answer may come after a reload elsewhere
    TNetRegion* region = ShownRegion(network);
    if (!region)
        return false;
    bool taken = false;
    if (modifiers & Qt::ShiftModifier) {
        taken = ShiftEditKey(*region, key);
    } else {
        // Ctrl makes sizes and label moves ten times larger, and it multiplies the step set with Q
        // as well: with FMoveBy at 10, Ctrl and an arrow move by 100 units.
        const int s = (modifiers & Qt::ControlModifier) ? 10 : 1;
        const int m = FMoveBy * s;
        QPoint move;
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_S: move = {-m, 0}; break;
        case Qt::Key_Up:
        case Qt::Key_E: move = {0, -m}; break;
        case Qt::Key_Right:
        case Qt::Key_D: move = {m, 0}; break;
        case Qt::Key_Down:
        case Qt::Key_X: move = {0, m}; break;
        default: break;
        }
        const bool moves = !move.isNull();
        static const std::array NodeKeys{Qt::Key_A, Qt::Key_F, Qt::Key_H, Qt::Key_J, Qt::Key_N,
                                         Qt::Key_U, Qt::Key_R, Qt::Key_V, Qt::Key_Q};
        // Depends on the key alone, so an edit key is taken with nothing selected too; whether
        // something was edited is kept apart in "changed".
        taken = moves || std::find(NodeKeys.begin(), NodeKeys.end(), key) != NodeKeys.end();
        bool changed = false;
        for (TNetNode* node : region->SelectedNodes()) {
            changed = true;
            if (moves) {
                node->MoveXY(move.x(), move.y());
                continue;
            }
            switch (key) {
            case Qt::Key_A: node->MoveLabel(-s); break;
            case Qt::Key_F: node->MoveLabel(s); break;
            case Qt::Key_H: node->SizeXY(-s, 0); break;
            case Qt::Key_J: node->SizeXY(s, 0); break;
            case Qt::Key_N: node->SizeXY(0, s); break;
            case Qt::Key_U: node->SizeXY(0, -s); break;
            case Qt::Key_R: node->Rotate(); break;
            case Qt::Key_V: CycleVoltage(*node); break;
            // Q and keys without a node action end here, so they do not mark the network as
            // modified. The key is the same for every node, so the last node's result holds for
            // all.
            default: changed = false; break;
            }
        }
        // Lines know only moves, F and V. F therefore does two things with a mixed selection: it
        // moves the nodes' labels and swaps the lines' ends.
        for (TNetLine* line : region->SelectedLines()) {
            if (moves) {
                line->MoveXY(move.x(), move.y());
                changed = true;
            } else if (key == Qt::Key_F) {
                line->FlipNodes();
                changed = true;
            } else if (key == Qt::Key_V) {
                CycleVoltage(*line);
                changed = true;
            }
        }
        // 11 - 1 is 10 and 11 - 10 is 1, so Q switches between the two steps.
        if (key == Qt::Key_Q && region->IsNodeSelected())
            FMoveBy = 11 - FMoveBy; // once per key, however many nodes are selected
        if (changed) {
            region->BuildLinePositions();
            EditsMade();
        }
    }
    // Also when nothing was edited: the repaint belongs to the key, the modified mark above to the
    // change.
    if (taken)
        RepaintNetwork();
    return taken;
}

} // namespace qv
