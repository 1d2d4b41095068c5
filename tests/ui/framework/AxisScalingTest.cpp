// The "Y-Axis Scaling" dialog, offscreen: its check-box rules, the bound check on OK,
// the record in and out, and a screenshot in a light and a dark theme.
#include "AxisScaling.h"
#include "WindowTestKit.h"

#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A record as a chart with both axes and the capacity option hands it over.
TChartAxisSettings BothAxes()
{
    // The tick members (LeftMin, RightMax and the like) keep their defaults, and the tests count
    // on these being false: a single click on a bound box has to tick it. The ranges are 0 to 100
    // on the left and 0 to 50 on the right, so both pass the bound check as they stand.
    TChartAxisSettings s;
    s.LeftMinValue = 0;
    s.LeftMaxValue = 100;
    s.FRightEnabled = true;
    s.RightMinValue = 0;
    s.RightMaxValue = 50;
    s.LeftMinEnabled = s.LeftMaxEnabled = s.RightMinEnabled = s.RightMaxEnabled = true;
    s.LeftScaleCapacityEnabled = true;
    return s;
}

// Each test gets its own form. FMessages is declared ahead of FForm, so the capture is in place
// before the form is built and outlasts it.
class AxisScalingTest : public ::testing::Test
{
protected:
    // Runs the dialog modally while act works on it.
    bool Execute(const std::function<void()>& act)
    {
        // Execute blocks, so the work is queued first and runs once the dialog's own event loop
        // turns. Capturing by reference is fine here because Execute does not return before the
        // dialog has closed. With FForm as context the call is dropped should the form go first.
        QTimer::singleShot(0, &FForm, [&] {
            EXPECT_TRUE(FForm.isModal());
            act();
            // The dialog stayed open after act: close it.
            if (FForm.isVisible())
                FForm.Button2->click();
        });
        // True means that OK was accepted inside act. After a refused OK the dialog is still
        // visible, Button2 ends the run and the answer is false.
        return FForm.Execute();
    }

    static void Type(QLineEdit* edit, const QString& text)
    {
        // Selecting first makes the typed keys replace the old text instead of adding to it. The
        // keys pass the edit's input rules, unlike setText. An empty text sends no key and so
        // would not empty the edit; use clear() for that.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    qv::test::TMessageCapture FMessages;
    TAxisScalingForm FForm;
};

TEST_F(AxisScalingTest, ANewDialogHasItsBoundsAndCapacityBoxDisabled)
{
    EXPECT_EQ(FForm.windowTitle(), "Y-Axis Scaling");
    EXPECT_EQ(FForm.size(), QSize(292, 278));
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    EXPECT_EQ(FForm.minimumSize(), FForm.maximumSize());
    for (QWidget* w : std::initializer_list<QWidget*>{FForm.ChkLeftMin, FForm.ChkLeftMax, FForm.ChkRightMin,
                                                      FForm.ChkRightMax, FForm.TbxLeftMin, FForm.TbxLeftMax,
                                                      FForm.TbxRightMin, FForm.TbxRightMax, FForm.ChkLeftScaleCapacity})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    EXPECT_TRUE(FForm.ChkLeftLog->isEnabled());
    EXPECT_EQ(FForm.TbxLeftMax->text(), "0");
    EXPECT_TRUE(FForm.BtnOK->isDefault());
}

TEST_F(AxisScalingTest, OKStoresTheBoxesAndEditsAndKeepsTheEnabledMembers)
{
    TChartAxisSettings in = BothAxes();
    in.LeftMaxEnabled = false; // kept as it came, whatever the boxes show
    // The option comes before the record, so the capacity box is already on offer when the record
    // decides its state.
    FForm.SetScaleOption(true);
    FForm.SetAxisSettings(in);
    // Read back before any run, the record must be the one handed in: loading it into the boxes
    // loses nothing.
    EXPECT_EQ(FForm.AxisSettings(), in);
    EXPECT_TRUE(Execute([&] {
        // The box is ticked before its edit is typed into, because a bound's edit is enabled by
        // its tick.
        FForm.ChkLeftMin->click();
        Type(FForm.TbxLeftMin, "-20");
        FForm.ChkRightMax->click();
        // A leading plus is accepted and dropped: "+75" is stored as 75.
        Type(FForm.TbxRightMax, "+75");
        FForm.ChkLeftLog->click();
        FForm.ChkRightLog->click();
        FForm.BtnOK->click();
    }));
    // Starting from a copy of the input makes the comparison cover the untouched members too,
    // among them LeftMaxEnabled, which has to come back false.
    TChartAxisSettings out = in;
    out.LeftMin = true;
    out.LeftMinValue = -20;
    out.RightMax = true;
    out.RightMaxValue = 75;
    out.LeftLog = out.RightLog = true;
    EXPECT_EQ(FForm.AxisSettings(), out);
    EXPECT_TRUE(FMessages.Warnings.isEmpty());
}

TEST_F(AxisScalingTest, CancelAndAClosedWindowLeaveTheRecord)
{
    const TChartAxisSettings in = BothAxes();
    FForm.SetAxisSettings(in);
    EXPECT_FALSE(Execute([&] {
        FForm.ChkLeftMin->click();
        FForm.Button2->click();
    }));
    EXPECT_EQ(FForm.AxisSettings(), in);
    // The window closes itself here, so the helper finds it hidden and does not click Button2; the
    // false answer comes from the close alone.
    EXPECT_FALSE(Execute([&] { FForm.close(); }));
    EXPECT_EQ(FForm.AxisSettings(), in);
}

TEST_F(AxisScalingTest, ReturnPressesOKAndEscapeCancels)
{
    FForm.SetAxisSettings(BothAxes());
    EXPECT_TRUE(Execute([&] {
        FForm.ChkLeftMax->setChecked(true);
        FForm.TbxLeftMax->setFocus();
        Type(FForm.TbxLeftMax, "900");
        // Return is sent to the edit, not to the button, so this also covers its way on to the
        // default button. 900 is above the minimum of 0 and passes the check.
        QTest::keyClick(FForm.TbxLeftMax, Qt::Key_Return);
    }));
    EXPECT_EQ(FForm.AxisSettings().LeftMaxValue, 900);
    EXPECT_FALSE(Execute([&] { QTest::keyClick(FForm.TbxLeftMax, Qt::Key_Escape); }));
}

TEST_F(AxisScalingTest, AMaximumBelowItsMinimumIsRefusedOnAUsableAxis)
{
    // The four bounds and RightEnabled are the input, Accepted is the expected answer. In the
    // fourth row the right range of 100 to 10 is inverted, yet with the right axis disabled OK
    // goes through without a warning.
    const struct
    {
        int LeftMin, LeftMax, RightMin, RightMax;
        bool RightEnabled;
        bool Accepted;
        const char* Why;
    } cases[] = {
        {50, 50, 0, 10, true, true, "equal bounds pass"},
        {100, 10, 0, 10, true, false, "left maximum below minimum"},
        {0, 10, 100, 10, true, false, "right maximum below minimum"},
        {0, 10, 100, 10, false, true, "a hidden right axis is not checked"},
        {-5, -10, 0, 0, true, false, "negative bounds"},
    };
    for (const auto& c : cases) {
        // The form is shared by all the rows, so each round loads a complete record and empties
        // the warnings; otherwise a warning from one row would be counted in the next.
        TChartAxisSettings in = BothAxes();
        in.LeftMinValue = c.LeftMin;
        in.LeftMaxValue = c.LeftMax;
        in.RightMinValue = c.RightMin;
        in.RightMaxValue = c.RightMax;
        in.FRightEnabled = c.RightEnabled;
        FForm.SetAxisSettings(in);
        FMessages.Warnings.clear();
        bool stayedOpen = false;
        const bool accepted = Execute([&] {
            FForm.BtnOK->click();
            // Visibility has to be read here, straight after the click. Once Execute returns, the
            // dialog is closed in either case.
            stayedOpen = FForm.isVisible();
        });
        EXPECT_EQ(accepted, c.Accepted) << c.Why;
        EXPECT_EQ(stayedOpen, !c.Accepted) << c.Why;
        EXPECT_EQ(FMessages.Warnings,
                  c.Accepted ? QStringList() : QStringList{"The minimum must be less than the maximum value."})
            << c.Why;
        EXPECT_EQ(FForm.GBoxRightAxis->isEnabled(), c.RightEnabled) << c.Why;
        if (!c.Accepted) {
            // A refused OK must not have stored part of the edits before the check failed.
            EXPECT_EQ(FForm.AxisSettings(), in) << c.Why;
        }
    }
}

TEST_F(AxisScalingTest, TypedBoundsAreCheckedEvenWithBothBoxesCleared)
{
    FForm.SetAxisSettings(BothAxes());
    bool stayedOpen = false;
    EXPECT_FALSE(Execute([&] {
        // The boxes are ticked just long enough to type into the edits, then cleared again. What
        // is left is an inverted range of 100 to 10 behind two cleared boxes, and OK still refuses
        // it.
        FForm.ChkLeftMin->click();
        FForm.ChkLeftMax->click();
        Type(FForm.TbxLeftMin, "100");
        Type(FForm.TbxLeftMax, "10");
        FForm.ChkLeftMin->click();
        FForm.ChkLeftMax->click();
        EXPECT_FALSE(FForm.TbxLeftMin->isEnabled());
        FForm.BtnOK->click();
        stayedOpen = FForm.isVisible();
    }));
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(FMessages.Warnings, QStringList{TAxisScalingForm::cMinAboveMax});
    EXPECT_EQ(FForm.AxisSettings(), BothAxes());
    // An empty edit counts as 0.
    FMessages.Warnings.clear();
    EXPECT_FALSE(Execute([&] {
        Type(FForm.TbxLeftMin, "5");
        // With the maximum read as 0, a minimum above 0 is enough for one warning.
        FForm.TbxLeftMax->clear();
        FForm.BtnOK->click();
    }));
    EXPECT_EQ(FMessages.Warnings.size(), 1);
}

TEST_F(AxisScalingTest, ScaleToCapacityClearsAndLocksTheLeftBounds)
{
    FForm.SetScaleOption(true);
    TChartAxisSettings in = BothAxes();
    // The minimum starts ticked, so that ticking the capacity box has something to clear.
    in.LeftMin = true;
    FForm.SetAxisSettings(in);
    ASSERT_TRUE(FForm.ChkLeftScaleCapacity->isEnabled());
    FForm.ChkLeftScaleCapacity->click();
    EXPECT_TRUE(FForm.ScaleToCapacity());
    for (QCheckBox* bound : {FForm.ChkLeftMin, FForm.ChkLeftMax}) {
        EXPECT_FALSE(bound->isChecked());
        EXPECT_FALSE(bound->isEnabled());
    }
    EXPECT_FALSE(FForm.TbxLeftMin->isEnabled());
    // Unticking the capacity box unlocks the bound boxes but does not bring back the tick it
    // removed. The edit therefore stays disabled until its box is ticked again.
    FForm.ChkLeftScaleCapacity->click();
    for (QCheckBox* bound : {FForm.ChkLeftMin, FForm.ChkLeftMax}) {
        EXPECT_FALSE(bound->isChecked());
        EXPECT_TRUE(bound->isEnabled());
    }
    EXPECT_FALSE(FForm.TbxLeftMin->isEnabled());
    // Ticking both bounds locks the capacity box; one of them frees it again.
    FForm.ChkLeftMin->click();
    FForm.ChkLeftMax->click();
    EXPECT_FALSE(FForm.ChkLeftScaleCapacity->isEnabled());
    FForm.ChkLeftMax->click();
    EXPECT_TRUE(FForm.ChkLeftScaleCapacity->isEnabled());
}

TEST_F(AxisScalingTest, TheRecordDecidesTheCapacityBox)
{
    // The first five members are the input, the next four the expected state. In the third row the
    // record has both the left minimum and the capacity box ticked: capacity wins, and the bound
    // boxes end up disabled.
    const struct
    {
        bool Option, LeftMin, LeftMax, Capacity, CapacityEnabled;
        bool Shown, Enabled, Ticked, BoundsEnabled;
        const char* Why;
    } cases[] = {
        {false, false, false, false, true, false, true, false, true, "no option: no box"},
        {true, true, true, false, true, true, false, false, true, "both bounds ticked: disabled"},
        {true, true, false, true, true, true, true, true, false, "a ticked capacity box clears the bounds"},
        {true, false, false, false, false, true, false, false, true, "the record disables it"},
    };
    for (const auto& c : cases) {
        // A new form for each row keeps the box states of one row out of the next.
        TAxisScalingForm form;
        form.SetScaleOption(c.Option);
        TChartAxisSettings in = BothAxes();
        in.LeftMin = c.LeftMin;
        in.LeftMax = c.LeftMax;
        in.LeftScaleCapacity = c.Capacity;
        in.LeftScaleCapacityEnabled = c.CapacityEnabled;
        form.SetAxisSettings(in);
        // The form is not shown here, so isVisible would be false in every row; isVisibleTo tells
        // whether the box would show along with the form.
        EXPECT_EQ(form.ChkLeftScaleCapacity->isVisibleTo(&form), c.Shown) << c.Why;
        EXPECT_EQ(form.ChkLeftScaleCapacity->isEnabled(), c.Enabled) << c.Why;
        EXPECT_EQ(form.ChkLeftScaleCapacity->isChecked(), c.Ticked) << c.Why;
        EXPECT_EQ(form.ChkLeftMin->isEnabled(), c.BoundsEnabled) << c.Why;
        EXPECT_EQ(form.ChkLeftMax->isEnabled(), c.BoundsEnabled) << c.Why;
        // An edit needs both its tick and an unlocked box. In the third row LeftMin is true but
        // the bounds are locked, so the edit is disabled.
        EXPECT_EQ(form.TbxLeftMin->isEnabled(), c.LeftMin && c.BoundsEnabled) << c.Why;
    }
    // Without the option the window never offers the box.
    TAxisScalingForm form;
    form.SetScaleOption(false);
    EXPECT_FALSE(form.ChkLeftScaleCapacity->isVisibleTo(&form));
    EXPECT_FALSE(form.ChkLeftScaleCapacity->isEnabled());
}

TEST_F(AxisScalingTest, ThePropertiesReadAndWriteTheBoxes)
{
    // setText bypasses the edit's input rules, which is how a lone minus sign and an oversized
    // number get in. Neither reads as an int (99999999999 is beyond 2147483647), and both maxima
    // then answer 100.
    FForm.TbxLeftMin->setText("");
    FForm.TbxLeftMax->setText("-");
    FForm.TbxRightMin->setText("7");
    FForm.TbxRightMax->setText("99999999999");
    EXPECT_EQ(FForm.LeftMinimum(), 0);
    EXPECT_EQ(FForm.LeftMaximum(), 100);
    EXPECT_EQ(FForm.RightMinimum(), 7);
    EXPECT_EQ(FForm.RightMaximum(), 100);
    // Setting a bound fills its edit and enables its box without ticking it: -40 is readable as
    // the value while the axis still counts as automatic.
    FForm.SetLeftMaximum(-40);
    EXPECT_TRUE(FForm.ChkLeftMax->isEnabled());
    EXPECT_FALSE(FForm.ChkLeftMax->isChecked());
    EXPECT_EQ(FForm.TbxLeftMax->text(), "-40");
    EXPECT_EQ(FForm.LeftMaximum(), -40);
    EXPECT_TRUE(FForm.AutoLeftMaximum());
    FForm.ChkLeftMax->setChecked(true);
    EXPECT_FALSE(FForm.AutoLeftMaximum());
    EXPECT_TRUE(FForm.AutoRightMinimum());
    FForm.SetRightLog(true);
    EXPECT_TRUE(FForm.RightLog());
    EXPECT_FALSE(FForm.LeftLog());
    FForm.SetScaleToCapacity(true);
    EXPECT_TRUE(FForm.ScaleToCapacity());
    FForm.SetScaleToCapacity(false);
    EXPECT_FALSE(FForm.ChkLeftScaleCapacity->isEnabled());
    EXPECT_FALSE(FForm.ScaleToCapacity());
    // The edits take whole numbers with a sign only.
    FForm.ChkLeftMin->setEnabled(true);
    FForm.ChkLeftMin->setChecked(true);
    FForm.TbxLeftMin->clear();
    // The letter and the point are refused one by one and the other keys go in, which leaves -125.
    QTest::keyClicks(FForm.TbxLeftMin, "-1a2.5");
    EXPECT_EQ(FForm.TbxLeftMin->text(), "-125");
}

TEST(AxisScalingPlacementTest, TheDialogIsCentredOnItsOwner)
{
    QWidget owner;
    owner.setGeometry(100, 100, 800, 600);
    TAxisScalingForm form(&owner);
    QTimer::singleShot(0, &form, [&] { form.Button2->click(); });
    form.Execute();
    // Placed before the window manager's frame is known: within the frame's margins.
    EXPECT_LE((form.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    // Having an owner must not turn the dialog into a child widget drawn inside it.
    EXPECT_TRUE(form.isWindow());
}

TEST(AxisScalingLifetimeTest, ADialogFreedDuringItsRunAnswersCancel)
{
    // The form is on the heap because the timer deletes it while Execute is still on the stack.
    // Execute must notice this and not touch its members after its loop ends. Nothing may use the
    // pointer after the call.
    auto* form = new TAxisScalingForm;
    QTimer::singleShot(0, [form] { delete form; });
    EXPECT_FALSE(form->Execute());
}

using AxisScalingScreenshotTest = qv::test::ScreenshotTest;

TEST_F(AxisScalingScreenshotTest, TheDialogInALightAndADarkTheme)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        // The theme is set before the form is built, so the form is created under it.
        TQuorvaneThemes::SetTheme(theme);
        TAxisScalingForm form;
        form.SetScaleOption(true);
        TChartAxisSettings in = BothAxes();
        in.LeftMax = true;
        in.LeftMaxValue = 15000;
        in.RightMin = true;
        in.RightMinValue = -1000;
        in.RightLog = true;
        form.SetAxisSettings(in);
        // The gallery writes the dialog's pictures; this checks its layout.
        const QImage image = qv::test::GrabWindow(form);
        // The picture is measured in device pixels; dividing by the ratio gives the dialog's own
        // size on a scaled screen as well.
        EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(292, 278));
        ExpectBackground(image, QPoint(3, 3));
        // Nothing spills out of its group, and no caption is cut.
        for (QGroupBox* group : {form.GBoxLeftAxis, form.GBoxRightAxis})
            for (QWidget* w : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Just the direct children are looked at, because their geometry is in the group's
                // own coordinates and can be compared with its rect as it is.
                EXPECT_TRUE(group->rect().contains(w->geometry())) << w->metaObject()->className();
                if (auto* box = qobject_cast<QCheckBox*>(w)) {
                    EXPECT_GE(box->width(), box->sizeHint().width()) << box->text().toStdString();
                }
            }
        // The two boxes sit in different groups, so both positions are mapped to the form before
        // they are compared.
        EXPECT_EQ(form.ChkLeftLog->mapTo(&form, QPoint()).y(), form.ChkRightLog->mapTo(&form, QPoint()).y());

        // Taking the capacity box away must not shift the left group's log box out of line with
        // the right one. The form is grabbed again before the positions are read.
        form.SetScaleOption(false);
        qv::test::GrabWindow(form);
        EXPECT_EQ(form.ChkLeftLog->mapTo(&form, QPoint()).y(), form.ChkRightLog->mapTo(&form, QPoint()).y());
    }
}

} // namespace
