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
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>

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
        button->setObjectName("BtnScale");
        connect(button, &QPushButton::clicked, this, [this] {
            TAxisScalingForm dialog(this);
            dialog.SetAxisSettings(Settings);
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
    int AllCharts = mrNone;
};

TEST(WindowTestKitTest, AWindowTestDrivesADialogByObjectNamesAndAnswersTheQuestion)
{
    for (const QMessageBox::StandardButton reply : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(reply == QMessageBox::Yes ? "yes" : "no");
        TScaleHost host;
        host.show();
        auto dialogAnswer = [](QWidget& modal) {
            ASSERT_EQ(modal.objectName(), "AxisScalingForm");
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftMax")));
            EXPECT_TRUE(qv::test::Type(qv::test::Find<QLineEdit>(modal, "TbxLeftMax"), "1x500"));
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftLog")));
            EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(modal, "BtnOK")));
        };
        auto press = qv::test::PressButton(reply);
        EXPECT_TRUE(qv::test::AnswerModals(
            [&] { EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(host, "BtnScale"))); },
            {dialogAnswer, [&](QWidget& modal) {
                 ASSERT_TRUE(qobject_cast<QMessageBox*>(&modal));
                 EXPECT_EQ(static_cast<QMessageBox&>(modal).text(), "Make the left axis of every chart logarithmic?");
                 press(modal);
             }}));
        // The validator let only the digits through.
        EXPECT_TRUE(host.Settings.LeftMax);
        EXPECT_EQ(host.Settings.LeftMaxValue, 1500);
        EXPECT_TRUE(host.Settings.LeftLog);
        EXPECT_EQ(host.AllCharts, reply == QMessageBox::Yes ? mrYes : mrNo);
    }
}

TEST(WindowTestKitTest, ARejectedAnswerLeavesTheDialogOpenAndTheKitClosesItAndFails)
{
    qv::test::TMessageCapture messages;
    TScaleHost host;
    EXPECT_NONFATAL_FAILURE(
        EXPECT_TRUE(qv::test::AnswerModal(
            [&] { EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(host, "BtnScale"))); },
            [](QWidget& modal) {
                // A minimum above the maximum: OK warns and keeps the dialog.
                EXPECT_TRUE(qv::test::Click(qv::test::Find<QCheckBox>(modal, "ChkLeftMin")));
                EXPECT_TRUE(qv::test::Type(qv::test::Find<QLineEdit>(modal, "TbxLeftMin"), "900"));
                EXPECT_TRUE(qv::test::Click(qv::test::Find<QPushButton>(modal, "BtnOK")));
            },
            300)),
        "stayed open");
    EXPECT_EQ(messages.Warnings, QStringList({TAxisScalingForm::cMinAboveMax}));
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
    EXPECT_EQ(form.AsIndex(1), 2);
    EXPECT_TRUE(qv::test::Choose(&list, "ER01"));
    EXPECT_EQ(list.currentItem()->text(0), "ER01");
    EXPECT_TRUE(list.currentItem()->isSelected());

    // What a user could not do.
    const std::pair<const char*, std::function<::testing::AssertionResult()>> refused[] = {
        {"a disabled button", [&] { return qv::test::Click(&off); }},
        {"a disabled list", [&] { return qv::test::Choose(qv::test::Find<QComboBox>(form, "Input2"), "Yes"); }},
        {"an item the list lacks", [&] { return qv::test::Choose(qv::test::Find<QComboBox>(form, "Input1"), "VIC1"); }},
        {"a row the view lacks", [&] { return qv::test::Choose(&list, "YWPS1"); }},
        {"a step that opens no window", [] { return qv::test::AnswerModal([] {}, [](QWidget&) {}); }},
    };
    for (const auto& [what, step] : refused)
        EXPECT_FALSE(step()) << what;
    EXPECT_NONFATAL_FAILURE(qv::test::Find<QLineEdit>(form, "Input9"), "0 controls named \"Input9\"");
}

TEST(WindowTestKitTest, WaitingForABoundTaskTimesOutAsAFailure)
{
    TCancellableForm form;
    std::atomic<bool> release{false};
    TBindableTaskPtr task = form.BindTask([&](TBindableTask&) {
        while (!release)
            QThread::msleep(1);
    }, QList<QWidget*>{});
    task->Start();
    EXPECT_FALSE(qv::test::WaitForTask(task, 50));
    release = true;
    EXPECT_TRUE(qv::test::WaitForTask(task));
}

} // namespace
