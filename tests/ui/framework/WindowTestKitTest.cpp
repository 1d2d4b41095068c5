// The window test kit driving real dialogs by their controls' object names: a chart
// window opens the axis dialog and then asks a question, both modal, both answered;
// and the kit's steps fail where a user could not act either.
#include "AxisScaling.h"
#include "CancellableForm.h"
#include "WindowTestKit.h"
#include "ZuEditForm.h"
#include "ZuGUICommon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

using namespace qv;

namespace {

// A chart window's scale button: the axis dialog, then, when the left axis turned
// logarithmic, whether to do the same to every chart.
class TScaleHost : public TQuorvaneForm
{
public:
    TScaleHost()
    {
        setObjectName("ScaleHost");
        auto* button = new QPushButton("Scale...", this);
        // The tests look up the button by this object name, not by its caption, so renaming it
        // breaks them.
        button->setObjectName("BtnScale");
        connect(button, &QPushButton::clicked, this, [this] {
            TAxisScalingForm dialog(this);
            dialog.SetAxisSettings(Settings);
            // Execute runs the dialog modally, so the button's click does not return until the
            // dialog, and any question after it, has been closed. A cancelled dialog leaves
            // Settings as they were and asks nothing.
            if (!dialog.Execute())
                return;
            Settings = dialog.AxisSettings();
            if (Settings.LeftLog)
                AllCharts = ZuGUICommon::MessageBoxDlg("Make the left axis of every chart logarithmic?",
                                                       TMsgDlgType::mtConfirmation,
                                                       {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
        });
        Settings.LeftMinEnabled = Settings.LeftMaxEnabled = true;
    }

    TChartAxisSettings Settings;
    // Stays mrNone until the question has been answered, which sets "never asked" apart from both
    // mrYes and mrNo.
    int AllCharts = mrNone;
};

TEST(WindowTestKitTest, AWindowTestDrivesADialogByObjectNamesAndAnswersTheQuestion)
{
    // Each reply gets a new host, so the second round starts with untouched settings and no answer
    // left from the first.
    for (const QMessageBox::StandardButton reply : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(reply == QMessageBox::Yes ? "yes" : "no");
        TScaleHost host;
        host.show();
        // ASSERT_EQ needs a function returning void and leaves only this lambda. If the wrong
        // window came up, none of the steps below would be tried on it.
        auto dialogAnswer = [](QWidget& modal) {
            ASSERT_EQ(modal.objectName(), "AxisScalingForm");
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftMax")));
            // The x in the middle is refused key by key while the digits around it are kept, which
            // is why 1500 is expected below.
            EXPECT_TRUE(qv::test::Type(qv::test::Find<QLineEdit>(modal, "TbxLeftMax"), "1x500"));
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftLog")));
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(modal, "BtnOK")));
        };
        auto press = qv::test::PressButton(reply);
        // The first function opens the windows and the list holds one answer for each, in the
        // order they appear. Clicking BtnOK in the first answer closes the axis dialog, and only
        // then does the button's handler go on to the question that the second answer meets.
        EXPECT_TRUE(qv::test::AnswerModals(
            [&] { EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(host, "BtnScale"))); },
            {dialogAnswer, [&](QWidget& modal) {
                 // Guards the static_cast on the next line: a modal of another class ends the
                 // answer here.
                 ASSERT_TRUE(qobject_cast<QMessageBox*>(&modal));
                 EXPECT_EQ(static_cast<QMessageBox&>(modal).text(), "Make the left axis of every chart logarithmic?");
                 press(modal);
             }}));
        // The validator let only the digits through.
        EXPECT_TRUE(host.Settings.LeftMax);
        EXPECT_EQ(host.Settings.LeftMaxValue, 1500);
        EXPECT_TRUE(host.Settings.LeftLog);
        // The message box button has to arrive as the matching modal result, mrYes or mrNo, once
        // it has passed through MessageBoxDlg.
        EXPECT_EQ(host.AllCharts, reply == QMessageBox::Yes ? mrYes : mrNo);
    }
}

TEST(WindowTestKitTest, ARejectedAnswerLeavesTheDialogOpenAndTheKitClosesItAndFails)
{
    qv::test::TMessageCapture messages;
    TScaleHost host;
    // The macro demands exactly one non-fatal failure, holding the text "stayed open". A failed
    // expectation inside the answer would be a second one and would fail this test too.
    EXPECT_NONFATAL_FAILURE(
        EXPECT_TRUE(qv::test::AnswerModal(
            [&] { EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(host, "BtnScale"))); },
            [](QWidget& modal) {
                // A minimum above the maximum: OK warns and keeps the dialog.
                EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftMin")));
                EXPECT_TRUE(qv::test::Type(qv::test::Find<QLineEdit>(modal, "TbxLeftMin"), "900"));
                // The click itself succeeds, as the button is enabled. The refusal shows only in
                // the warning and in the dialog remaining open.
                EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(modal, "BtnOK")));
            },
            300)),
        "stayed open");
    EXPECT_EQ(messages.Warnings, QStringList({TAxisScalingForm::cMinAboveMax}));
    // The box was ticked in the dialog, but the host copies the settings back only when Execute
    // returns true.
    EXPECT_FALSE(host.Settings.LeftMin) << "closed without OK";
}

TEST(WindowTestKitTest, StepsFailWhereAUserCouldNotAct)
{
    TEditForm form;
    form.Setup("Edit unit", "TCB", "Unit,Region,Scheduled");
    form.SetCommaText(1, "NSW1,QLD1,SA1");
    form.SetEnabled(2, false);
    QTreeWidget list;
    list.setObjectName("Units");
    for (const char* unit : {"BW01", "ER01"})
        new QTreeWidgetItem(&list, QStringList{unit});
    QPushButton off("Off");
    off.setObjectName("Off");
    off.setEnabled(false);

    // What works.
    EXPECT_TRUE(qv::test::Type(qv::test::Find<QLineEdit>(form, "Input0"), "Eraring"));
    EXPECT_EQ(form.AsString(0), "Eraring");
    EXPECT_TRUE(qv::test::Choose(qv::test::Find<QComboBox>(form, "Input1"), "SA1"));
    // SA1 is the third item of NSW1, QLD1, SA1, so its index counted from 0 is 2.
    EXPECT_EQ(form.AsIndex(1), 2);
    EXPECT_TRUE(qv::test::Choose(&list, "ER01"));
    EXPECT_EQ(list.currentItem()->text(0), "ER01");
    // Qt keeps the current row and the selected rows apart, so Choose has to set both, as a user's
    // click does.
    EXPECT_TRUE(list.currentItem()->isSelected());

    // What a user could not do.
    const std::pair<const char*, std::function<::testing::AssertionResult()>> refused[] = {
        {"a disabled button", [&] { return qv::test::Click(&off); }},
        {"a disabled list", [&] { return qv::test::Choose(qv::test::Find<QComboBox>(form, "Input2"), "Yes"); }},
        {"an item the list lacks", [&] { return qv::test::Choose(qv::test::Find<QComboBox>(form, "Input1"), "VIC1"); }},
        {"a row the view lacks", [&] { return qv::test::Choose(&list, "YWPS1"); }},
        {"a step that opens no window", [] { return qv::test::AnswerModal([] {}, [](QWidget&) {}); }},
    };
    // These steps report through the AssertionResult they return and record no failure of their
    // own, so a plain EXPECT_FALSE is enough.
    for (const auto& [what, step] : refused)
        EXPECT_FALSE(step()) << what;
    // Find records its failure itself, so it has to be caught by the macro. The form has Input0 to
    // Input2, and the message gives the number of matches, here 0.
    EXPECT_NONFATAL_FAILURE(qv::test::Find<QLineEdit>(form, "Input9"), "0 controls named \"Input9\"");
}

TEST(WindowTestKitTest, WaitingForABoundTaskTimesOutAsAFailure)
{
    TCancellableForm form;
    // Read by the task while the test's own thread sets it, hence atomic. The task holds it by
    // reference, so it has to outlive the task.
    std::atomic<bool> release{false};
    TBindableTaskPtr task = form.BindTask([&](TBindableTask&) {
        while (!release)
            QThread::msleep(1);
    }, QList<QWidget*>{});
    task->Start();
    // The task cannot end while release is false, so this wait runs out on a fast machine as well
    // as on a slow one.
    EXPECT_FALSE(qv::test::WaitForTask(task, 50));
    release = true;
    // Besides checking the normal end, this wait keeps the test from returning, and release from
    // being destroyed, while the task's loop still reads it.
    EXPECT_TRUE(qv::test::WaitForTask(task));
}

} // namespace

namespace {

// The ratio is (lighter + 0.05) / (darker + 0.05) over relative luminance. Black and white give
// 1.05 / 0.05 = 21. Pure blue has a luminance of 0.0722 and the dark grey about 0.060, so the
// third case comes to about 0.122 / 0.110, or 1.11.
TEST(WindowTestKitTest, ContrastRatiosAsTheAccessibilityGuidelinesReckonThem)
{
    const struct
    {
        QColor A, B;
        double Ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::white, 1.0},
        {QColor(0x00, 0x00, 0xff), QColor(0x3d, 0x46, 0x51), 1.115}, // the light theme's link on a dark window
        {QColor(0x00, 0x78, 0xd7), QColor(0xf0, 0xf0, 0xf0), 3.948},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(qv::test::ContrastRatio(c.A, c.B), c.Ratio, 0.005) << c.A.name().toStdString();
        // The lighter colour goes on top of the fraction whichever argument it is, so swapping the
        // two must not turn the ratio upside down.
        EXPECT_NEAR(qv::test::ContrastRatio(c.B, c.A), c.Ratio, 0.005) << "either way round";
    }
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(QColor(0x3d, 0x46, 0x51));
    image.setPixelColor(3, 4, QColor(0x80, 0x80, 0x90));
    image.setPixelColor(5, 5, Qt::white);
    // Two pixels differ from the background, and the white one has to win over the grey. Both
    // sides come from the same calculation, so the tolerance only covers floating-point noise.
    EXPECT_NEAR(qv::test::StrongestContrast(image, QColor(0x3d, 0x46, 0x51)),
                qv::test::ContrastRatio(Qt::white, QColor(0x3d, 0x46, 0x51)), 1e-9);
}

TEST(WindowTestKitTest, AControlImageAllowsAFewStrayPixelsAndKeepsTheDrawingOfAMismatch)
{
    const QString name = QStringLiteral("ChartAxes-Classic");
    const QImage control(qv::test::FixturesDir() + "/control/" + name + ".png");
    // Without a readable control image the comparisons below would say nothing, so the test stops
    // here.
    ASSERT_FALSE(control.isNull());
    EXPECT_TRUE(qv::test::MatchesControlImage(control, name));
    // With 32-bit pixels setPixel takes a colour and not a palette index, and the XOR with
    // 0xffffff inverts red, green and blue while leaving the top byte alone.
    QImage few = control.convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 10; ++i)
        few.setPixel(i, 0, few.pixel(i, 0) ^ 0xffffff);
    EXPECT_TRUE(qv::test::MatchesControlImage(few, name)) << "ten pixels moved by hinting";
    // Starts from the image that already has ten changed pixels in row 0. The block of 10 by 10 in
    // rows 20 to 29 does not overlap them, so 10 + 100 = 110 pixels differ.
    QImage many = few;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            many.setPixel(x, y + 20, many.pixel(x, y + 20) ^ 0xffffff);
    const QDir folder(qv::test::ScreenshotFolder());
    // A picture left by an earlier run would satisfy the check for its existence below, so it is
    // removed first.
    QFile::remove(folder.filePath(name + "-difference.png"));
    const ::testing::AssertionResult mismatch = qv::test::MatchesControlImage(many, name);
    EXPECT_FALSE(mismatch);
    EXPECT_NE(std::string(mismatch.message()).find("110 pixels differ"), std::string::npos) << mismatch.message();
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(name + "-difference.png")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(name + "-drawn.png")));
    EXPECT_FALSE(qv::test::MatchesControlImage(control.copy(0, 0, 100, 100), name)) << "another size";
    const ::testing::AssertionResult missing = qv::test::MatchesControlImage(control, "NoSuchDrawing");
    EXPECT_FALSE(missing);
    EXPECT_NE(std::string(missing.message()).find("QV_UPDATE_CONTROL_IMAGES"), std::string::npos);
}

} // namespace
