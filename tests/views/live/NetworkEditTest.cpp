// The live network window's edit mode over the synthetic network: the edit panel, the
// keys (plain and with Shift), the dialogs, the mouse's selection, bands and drags, and
// saving to "network.13.dat" in the application-local folder and reading it back,
// including a save that fails; and its gallery pictures.

#include "NetworkForm.h"

#include "AtomicFile.h"
#include "NetworkTestContext.h"
#include "Settings.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QDir>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace qv::test::network_edit_test {
namespace {

// The answer that types the text into the edit dialog and presses OK, after checking
// its title, label and default.
std::function<void(QWidget&)> Enter(QString expectedTitle, QString expectedLabel, QString expectedText, QString text)
{
    return [=](QWidget& modal) {
        auto* dialog = qobject_cast<QInputDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), expectedTitle);
        EXPECT_EQ(dialog->labelText(), expectedLabel);
        EXPECT_EQ(dialog->textValue(), expectedText);
        dialog->setTextValue(text);
        dialog->accept();
    };
}

QByteArray FileBytes(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class NetworkEditTest : public TNetworkWindowFixture
{
protected:
    void SetUp() override
    {
        TNetworkWindowFixture::SetUp();
        Form->SetEditPanelShown(true);
        ASSERT_TRUE(Click(Find<QWidget>(*Form, "chkEditMode")));
        Box = Find<QWidget>(*Form, "pbNetwork");
    }
    QPoint At(int x, int y) { return NetworkPixel(*Form, x, y); }
    void ClickAt(int x, int y, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(Box, Qt::LeftButton, modifiers, At(x, y));
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(Box, static_cast<Qt::Key>(key), modifiers);
    }
    QList<const TNetObject*> Selected()
    {
        QList<const TNetObject*> selected(Region().SelectedNodes().begin(), Region().SelectedNodes().end());
        for (const TNetLine* line : Region().SelectedLines())
            selected << line;
        return selected;
    }
    QString NetworkFile() const { return QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("network.13.dat")); }

    QWidget* Box = nullptr;
};

TEST_F(NetworkEditTest, TheEditPanelShowsWithCtrlDoubleClickAndEditModeShowsItsBoxesAndHoldsTheLoad)
{
    Form->SetEditPanelShown(false);
    QWidget* label = nullptr;
    for (QLabel* l : Find<QWidget>(*Form, "pnlLeft")->findChildren<QLabel*>())
        if (l->text() == u"Binding Constraints")
            label = l;
    ASSERT_NE(label, nullptr);
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(Form->EditPanelShown());
    QTest::mouseDClick(label, Qt::LeftButton, Qt::ControlModifier, QPoint(2, 2));
    EXPECT_TRUE(Form->EditPanelShown());

    auto* values = Find<QCheckBox>(*Form, "chkNodeValues");
    auto* duids = Find<QCheckBox>(*Form, "chkDUIDs");
    for (const char* name : {"chkNodeCaptions", "chkNodeValues", "chkDUIDs", "chkLineIDs"})
        EXPECT_TRUE(Usable(Find<QWidget>(*Form, QLatin1String(name)))) << name;
    EXPECT_TRUE(values->isChecked());
    EXPECT_FALSE(duids->isChecked());
    ASSERT_TRUE(Click(values));
    EXPECT_FALSE(duids->isEnabled());
    ASSERT_TRUE(Click(values));
    ASSERT_TRUE(Click(duids));
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "chkLineIDs")));
    const TNetworkDrawOptions options = Form->DrawOptions();
    EXPECT_TRUE(options.Editing && options.NodeCaptions && options.NodeValues && options.DUIDs && options.LineIDs);

    // No reload while editing; leaving edit mode reloads the interval and keeps the
    // selection.
    const qsizetype before = Network.Cache->RequestCount();
    Form->RefreshDisplay();
    EXPECT_EQ(Network.Cache->RequestCount(), before);
    Region().Select(Line(2));
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "chkEditMode")));
    EXPECT_FALSE(Form->Editing());
    EXPECT_TRUE(Line(2).IsSelected());
    EXPECT_FALSE(Find<QWidget>(*Form, "chkLineIDs")->isVisibleTo(Form));
    EXPECT_EQ(Network.Cache->RequestCount(), before + 4);
}

TEST_F(NetworkEditTest, ThePlainKeysMoveResizeRotateAndCycleTheSelectedNodes)
{
    ClickAt(804, 320); // the bus bar alone
    ASSERT_EQ(Selected(), QList<const TNetObject*>{&Node(2)});
    struct TCase
    {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int DX, DY, DW, DH, DLabel;
    };
    const TCase cases[] = {
        {Qt::Key_Left, {}, -1, 0, 0, 0, 0},   {Qt::Key_S, {}, -1, 0, 0, 0, 0},
        {Qt::Key_Left, Qt::ControlModifier, -10, 0, 0, 0, 0},
        {Qt::Key_Up, {}, 0, -1, 0, 0, 0},     {Qt::Key_E, {}, 0, -1, 0, 0, 0},
        {Qt::Key_Right, {}, 1, 0, 0, 0, 0},   {Qt::Key_D, Qt::ControlModifier, 10, 0, 0, 0, 0},
        {Qt::Key_Down, {}, 0, 1, 0, 0, 0},    {Qt::Key_X, {}, 0, 1, 0, 0, 0},
        {Qt::Key_A, {}, 0, 0, 0, 0, -1},      {Qt::Key_F, Qt::ControlModifier, 0, 0, 0, 0, 10},
        {Qt::Key_H, {}, 0, 0, -1, 0, 0},      {Qt::Key_J, {}, 0, 0, 1, 0, 0},
        {Qt::Key_N, {}, 0, 0, 0, 1, 0},       {Qt::Key_U, Qt::ControlModifier, 0, 0, 0, -10, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QKeySequence(c.Key | c.Modifiers).toString().toStdString());
        const TNetNode& n = Node(2);
        const int x = n.X(), y = n.Y(), w = n.Width(), h = n.Height(), label = n.LabelDedent();
        Key(c.Key, c.Modifiers);
        EXPECT_EQ(n.X() - x, c.DX);
        EXPECT_EQ(n.Y() - y, c.DY);
        EXPECT_EQ(n.Width() - w, c.DW);
        EXPECT_EQ(n.Height() - h, c.DH);
        EXPECT_EQ(n.LabelDedent() - label, c.DLabel);
    }
    EXPECT_TRUE(Form->Modified());
    // R swaps width and height; the line to the bus bar follows it.
    const int w = Node(2).Width(), h = Node(2).Height();
    Key(Qt::Key_R);
    EXPECT_EQ(Node(2).Width(), h);
    EXPECT_EQ(Node(2).Height(), w);
    // V: the next voltage, shown on the panel; one outside the sequence becomes "0kV".
    Key(Qt::Key_V);
    EXPECT_EQ(Node(2).Voltage(), QStringLiteral("220kV"));
    EXPECT_EQ(Find<QLabel>(*Form, "lblVoltage")->text(), QStringLiteral("220kV"));
    Node(2).SetVoltage(QStringLiteral("12kV"));
    Key(Qt::Key_V);
    EXPECT_EQ(Node(2).Voltage(), QStringLiteral("0kV"));
    const QStringList sequence{"0kV",   "11kV",  "22kV",  "33kV",  "66kV", "110kV",
                               "132kV", "220kV", "275kV", "330kV", "500kV"};
    for (int i = 0; i < sequence.size(); ++i)
        EXPECT_EQ(TfrmNetwork::NextVoltage(sequence[i]), sequence[(i + 1) % sequence.size()]);
    EXPECT_EQ(TfrmNetwork::NextVoltage(QString()), QStringLiteral("0kV"));

    // Q toggles the step once per key, however many nodes are selected.
    ClickAt(1015, 276, Qt::ShiftModifier);
    ASSERT_EQ(Region().SelectedNodeCount(), 2);
    Key(Qt::Key_Q);
    EXPECT_EQ(Form->MoveBy(), 10);
    const int bus = Node(2).X(), coal = Node(3).X();
    Key(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(Node(2).X() - bus, 100);
    EXPECT_EQ(Node(3).X() - coal, 100);
    Key(Qt::Key_Q);
    EXPECT_EQ(Form->MoveBy(), 1);
    // Q without a node selected leaves the step.
    ClickAt(1500, 800);
    ASSERT_TRUE(Selected().isEmpty());
    Key(Qt::Key_Q);
    EXPECT_EQ(Form->MoveBy(), 1);
}

TEST_F(NetworkEditTest, ALineMovesOnlyUpAndDownNotWithAJunctionEndAndFlips)
{
    ClickAt(900, 265); // line 2, bus bar to the coal station
    ASSERT_EQ(Selected(), QList<const TNetObject*>{&Line(2)});
    const int pos = Line(2).Pos();
    Key(Qt::Key_Left);
    EXPECT_EQ(Line(2).Pos(), pos);
    Key(Qt::Key_Down);
    EXPECT_EQ(Line(2).Pos(), pos + 1);
    Key(Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(Line(2).Pos(), pos - 9);
    Key(Qt::Key_F);
    EXPECT_EQ(Line(2).StartNodeID(), 3);
    EXPECT_EQ(Line(2).EndNodeID(), 2);
    Key(Qt::Key_V);
    EXPECT_EQ(Line(2).Voltage(), QStringLiteral("220kV"));

    // A line added from the junction stays where it is.
    Region().SelectObjectsIn(0, 0, -1, -1, false);
    Region().Select(Node(6));
    Region().Select(Node(2));
    ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_L, Qt::ShiftModifier); },
                            Enter("Add line", "Line ID(s)", "LINE_ID_1,LINE_ID_2,...", "QLD_J1,QLD_J2")));
    TNetLine* added = Region().Lines().FindByID(5);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->StartNodeID(), 6);
    EXPECT_EQ(added->EndNodeID(), 2);
    EXPECT_EQ(added->Voltage(), QStringLiteral("132kV"));
    EXPECT_EQ(added->SystemLines().Lines(), (QStringList{"QLD_J1", "QLD_J2"}));
    Region().SelectObjectsIn(0, 0, -1, -1, false);
    Region().Select(*added);
    const int addedPos = added->Pos();
    Key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(added->Pos(), addedPos);
}

TEST_F(NetworkEditTest, TheShiftKeysAskInOrderAndAddDeleteAndRename)
{
    // One node and a line not attached to it: Shift+D asks for the node, then the line.
    ClickAt(1015, 626); // "QLD Old", below line 4 that ends in it
    ClickAt(300, 265, Qt::ShiftModifier); // line 3
    ASSERT_EQ(Selected(), (QList<const TNetObject*>{&Node(8), &Line(3)}));
    Messages.AnswerWith(QMessageBox::No);
    Key(Qt::Key_D, Qt::ShiftModifier);
    ASSERT_EQ(Messages.Boxes.size(), 2);
    EXPECT_EQ(Messages.Boxes[0].Text, QStringLiteral("Are you sure you want to delete node QLD Old?"));
    EXPECT_EQ(Messages.Boxes[1].Text, QStringLiteral("Are you sure you want to delete the selected line?"));
    EXPECT_EQ(Region().Nodes().Count(), 8);
    Messages.AnswerWith(QMessageBox::Yes);
    Key(Qt::Key_D, Qt::ShiftModifier);
    EXPECT_EQ(Region().Nodes().FindNodeByID(8), nullptr);
    EXPECT_EQ(Region().Lines().FindByID(4), nullptr); // attached to the node
    EXPECT_EQ(Region().Lines().FindByID(3), nullptr);
    EXPECT_TRUE(Selected().isEmpty());

    // Shift+C adds a node like the selected one; its name keeps a comma and quotes.
    ClickAt(804, 320);
    const QString name = QStringLiteral("Bus, \"North\"");
    ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_C, Qt::ShiftModifier); },
                            Enter("Add node", "Name", "New node", name)));
    TNetNode* added = Region().Nodes().FindNodeByID(8); // the highest ID was 7 after the delete
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Name(), name);
    EXPECT_EQ(added->NodeType(), TNetNodeType::nntBusBar);
    EXPECT_EQ(added->X(), Node(2).X() + 20);
    EXPECT_EQ(added->Y(), Node(2).Y() + 20);

    // Shift+R renames a node that is no generator, and edits a line's names.
    ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_R, Qt::ShiftModifier); },
                            Enter("Rename node", "Name", "QLD Bus", "QLD Main Bus")));
    EXPECT_EQ(Node(2).Name(), QStringLiteral("QLD Main Bus"));
    ClickAt(1015, 276);
    Messages.Boxes.clear();
    Key(Qt::Key_R, Qt::ShiftModifier); // a generator: nothing asked
    EXPECT_EQ(Node(3).Name(), QStringLiteral("QLD Coal"));
    ClickAt(900, 265);
    ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_R, Qt::ShiftModifier); },
                            Enter("Edit line", "Line ID(s)", "QLD_L2", "QLD_L2,QLD_L2B")));
    EXPECT_EQ(Line(2).SystemLines().Lines(), (QStringList{"QLD_L2", "QLD_L2B"}));

    // A line break or another control character is refused with a message.
    for (const QString& bad : {QStringLiteral("Two\nlines"), QStringLiteral("Tab\there"), QStringLiteral("Bell\a")}) {
        Messages.Warnings.clear();
        ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_R, Qt::ShiftModifier); },
                                Enter("Edit line", "Line ID(s)", "QLD_L2,QLD_L2B", bad)));
        EXPECT_EQ(Line(2).SystemLines().Lines(), (QStringList{"QLD_L2", "QLD_L2B"}));
        ASSERT_EQ(Messages.Warnings.size(), 1);
        EXPECT_TRUE(Messages.Warnings[0].contains(u"control character"));
    }
}

TEST_F(NetworkEditTest, TheMouseSelectsTogglesAddsWithABandAndDragsByWholeUnits)
{
    ClickAt(804, 320);
    ClickAt(1015, 276);
    EXPECT_EQ(Selected(), QList<const TNetObject*>{&Node(3)}); // a click selects alone
    ClickAt(804, 320, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), (QList<const TNetObject*>{&Node(3), &Node(2)}));
    ClickAt(1015, 276, Qt::ShiftModifier); // toggled off
    EXPECT_EQ(Selected(), QList<const TNetObject*>{&Node(2)});

    // A Shift-drag adds what the band touches; drawn leftwards it selects the same.
    const auto band = [&](QPoint from, QPoint to) {
        QTest::mousePress(Box, Qt::LeftButton, Qt::ShiftModifier, from);
        MovePointer(*Box, (from + to) / 2, Qt::LeftButton, Qt::ShiftModifier);
        MovePointer(*Box, to, Qt::LeftButton, Qt::ShiftModifier);
        EXPECT_TRUE(Form->SelectingMultipleObjects());
        // The band over the picture: its outline inverted under the dashes.
        const QImage& shown = Form->BandBuffer();
        const QImage& picture = Form->DrawBuffer();
        int inverted = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                inverted += shown.pixel(x, y) != picture.pixel(x, y);
        const QRect band = QRect(from, to).normalized();
        EXPECT_GE(inverted, band.width() + band.height()); // dashes of two thirds of the outline
        EXPECT_LE(inverted, 2 * (band.width() + band.height()) + 8);
        QTest::mouseRelease(Box, Qt::LeftButton, Qt::ShiftModifier, to);
        EXPECT_FALSE(Form->SelectingMultipleObjects());
    };
    band(At(950, 230), At(1250, 320)); // the coal station, the interconnector's end, line 2's end
    const QList<const TNetObject*> rightwards = Selected();
    EXPECT_TRUE(rightwards.contains(&Node(2)));
    EXPECT_TRUE(rightwards.contains(&Node(3)));
    EXPECT_TRUE(rightwards.contains(&Line(2)));
    ClickAt(1500, 800);
    ASSERT_TRUE(Selected().isEmpty());
    band(At(1250, 320), At(950, 230));
    QList<const TNetObject*> leftwards = Selected();
    const QList<const TNetObject*> expected(rightwards.begin() + 1, rightwards.end()); // without the bus bar
    EXPECT_EQ(QSet<const TNetObject*>(leftwards.begin(), leftwards.end()),
              QSet<const TNetObject*>(expected.begin(), expected.end()));

    // Dragging a selected node moves it by the design units the pointer went.
    ClickAt(1015, 276);
    const int x = Node(3).X(), y = Node(3).Y();
    const QPoint from = At(1015, 276);
    QTest::mousePress(Box, Qt::LeftButton, {}, from);
    EXPECT_TRUE(Form->MovingSelection());
    for (int step = 1; step <= 4; ++step)
        MovePointer(*Box, from + QPoint(13 * step, 7 * step), Qt::LeftButton);
    QTest::mouseRelease(Box, Qt::LeftButton, {}, from + QPoint(52, 28));
    EXPECT_NEAR(Node(3).X() - x, 52 / Form->View().ScaleX(), 1.0);
    EXPECT_NEAR(Node(3).Y() - y, 28 / Form->View().ScaleY(), 1.0);
    EXPECT_EQ(Selected(), QList<const TNetObject*>{&Node(3)});

    // The band shows over a dark theme's background as well.
    TQuorvaneThemes::SetTheme(QStringLiteral("VeryDark"));
    Form->RepaintNetwork();
    band(At(100, 500), At(300, 700));

    // In the search box the arrow keys edit the text.
    auto* search = Find<QLineEdit>(*Form, "edtSearch");
    ASSERT_TRUE(Type(search, QStringLiteral("abc")));
    const int before = Node(3).X();
    QTest::keyClick(search, Qt::Key_Left);
    EXPECT_EQ(search->cursorPosition(), 2);
    EXPECT_EQ(Node(3).X(), before);
}

TEST_F(NetworkEditTest, SaveWritesTheFileAndReadsItBackAFailedSaveKeepsTheEdits)
{
    QDir().mkpath(TSettings::GetAppLocal());
    QFile::remove(NetworkFile());
    // The file as the program writes it, unedited, read in as the network.
    Form->SaveNetwork();
    const QByteArray unedited = FileBytes(NetworkFile());
    ASSERT_FALSE(unedited.isEmpty());
    EXPECT_EQ(Live.Model.NetworkRefreshes, 1);
    EXPECT_FALSE(Form->Modified());

    // Edits: a name holding a comma and quotes, a node moved.
    ClickAt(804, 320);
    const QString name = QStringLiteral("Bus, \"North\"");
    ASSERT_TRUE(AnswerModal([&] { Key(Qt::Key_R, Qt::ShiftModifier); },
                            Enter("Rename node", "Name", "QLD Bus", name)));
    ClickAt(1015, 276);
    Key(Qt::Key_Right);
    EXPECT_TRUE(Form->Modified());

    // A save that fails: shown, the file as it was, the edits kept, nothing read back.
    {
        const AtomicFileCalls::TCalls previous = AtomicFileCalls::Replace(
            {[](int, const void*, std::size_t) -> ssize_t {
                 errno = ENOSPC;
                 return -1;
             },
             nullptr, nullptr});
        ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnSaveNetwork")));
        AtomicFileCalls::Replace(previous);
    }
    ASSERT_EQ(Messages.Boxes.size(), 1);
    EXPECT_TRUE(Messages.Boxes[0].Text.startsWith(u"Cannot save the network: ")) << Messages.Boxes[0].Text.toStdString();
    EXPECT_EQ(FileBytes(NetworkFile()), unedited);
    EXPECT_EQ(Live.Model.NetworkRefreshes, 1);
    EXPECT_EQ(Node(2).Name(), name);
    EXPECT_TRUE(Form->Modified());

    // Saved: the file differs from the unedited one in the two records only, and the
    // network read back holds the edits.
    const int coalX = Node(3).X();
    Messages.Boxes.clear();
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnSaveNetwork")));
    EXPECT_TRUE(Messages.Boxes.isEmpty());
    EXPECT_EQ(Live.Model.NetworkRefreshes, 2);
    const QList<QByteArray> before = unedited.split('\n');
    const QList<QByteArray> after = FileBytes(NetworkFile()).split('\n');
    ASSERT_EQ(before.size(), after.size());
    QList<QByteArray> changed;
    for (int i = 0; i < before.size(); ++i)
        if (before[i] != after[i])
            changed << after[i];
    ASSERT_EQ(changed.size(), 2);
    EXPECT_TRUE(changed[0].contains("\"Bus, \"\"North\"\"\"")) << changed[0].toStdString();
    EXPECT_TRUE(changed[1].contains(QByteArray::number(coalX))) << changed[1].toStdString();
    EXPECT_EQ(Node(2).Name(), name); // the network read back
    EXPECT_EQ(Node(3).X(), coalX);
    EXPECT_FALSE(Form->Modified());
}

TEST_F(NetworkEditTest, AReloadWithUnsavedEditsAsksAndNoKeepsThem)
{
    QDir().mkpath(TSettings::GetAppLocal());
    Form->SaveNetwork();
    ASSERT_EQ(Live.Model.NetworkRefreshes, 1);
    ClickAt(1015, 276);
    Key(Qt::Key_Right);
    const int moved = Node(3).X();

    Messages.AnswerWith(QMessageBox::No);
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnReloadNetwork")));
    ASSERT_EQ(Messages.Boxes.size(), 1);
    EXPECT_EQ(Messages.Boxes[0].Standard(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(Live.Model.NetworkRefreshes, 1);
    EXPECT_EQ(Node(3).X(), moved);

    Messages.AnswerWith(QMessageBox::Yes);
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnReloadNetwork")));
    EXPECT_EQ(Live.Model.NetworkRefreshes, 2);
    EXPECT_EQ(Node(3).X(), moved - 1);
    EXPECT_FALSE(Form->Modified());

    // No file: the user-friendly error on screen, the network kept.
    QFile::remove(NetworkFile());
    const TNetworkPtr kept = Live.Model.Networks.Network();
    Messages.Boxes.clear();
    ASSERT_TRUE(Click(Find<QWidget>(*Form, "btnReloadNetwork")));
    ASSERT_EQ(Messages.Boxes.size(), 1);
    EXPECT_EQ(Messages.Boxes[0].Text, QStringLiteral("network.13.dat is missing, please restart Quorvane."));
    EXPECT_EQ(Live.Model.Networks.Network(), kept);
}

// ---- The gallery ----

std::unique_ptr<QWidget> EditingWindow(bool band)
{
    TNetworkContext& context = GalleryNetworkContext();
    TfrmNetwork* form = context.Open(TLiveNetwork::lnQLD);
    form->resize(1100, 720);
    context.AnswerQLDInterval();
    form->SetEditPanelShown(true);
    form->SetEditing(true);
    Find<QCheckBox>(*form, "chkLineIDs")->setChecked(true);
    TNetRegion& region = *context.Live.Model.Networks.Network()->Regions(0);
    region.Select(*region.Nodes().FindNodeByID(3));
    region.Select(*region.Lines().FindByID(1));
    form->RepaintNetwork();
    if (band) {
        auto* box = Find<QWidget>(*form, "pbNetwork");
        const QPoint from = NetworkPixel(*form, 150, 150);
        QMouseEvent press(QEvent::MouseButtonPress, from, box->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                          Qt::ShiftModifier);
        QApplication::sendEvent(box, &press);
        MovePointer(*box, NetworkPixel(*form, 700, 450), Qt::LeftButton, Qt::ShiftModifier);
    }
    return AsGalleryWindow(form);
}

QV_GALLERY_WINDOW("LiveNetworkEditing", [] { return EditingWindow(false); });
QV_GALLERY_WINDOW("LiveNetworkRubberBand", [] { return EditingWindow(true); });

} // namespace
} // namespace qv::test::network_edit_test
