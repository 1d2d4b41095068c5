// Real windows shown offscreen in a light and a dark theme and grabbed to PNG files in
// the test output folder ("screenshots" in the working folder, or QV_TEST_OUTPUT_DIR),
// so a person can look at them; the test checks their sizes and backgrounds.
#include "QuorvaneThemes.h"
#include "TaskbarForm.h"
#include "TestSupport.h"
#include "WindowTestKit.h"
#include "ZuEditForm.h"
#include "ZuVcl.ToggleSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace qv;

namespace {

using qv::test::ScreenshotTest;

TEST_F(ScreenshotTest, ValueEntryDialogAndTaskbarWindowInALightAndADarkTheme)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        TQuorvaneThemes::SetTheme(theme);
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);

        TEditForm one;
        one.Setup("Add unit", "T", "Unit name");
        one.SetAsString(0, "BW01");
        const QImage oneImage = Grab(one, "EditForm-OneValue");
        EXPECT_EQ(oneImage.size() / oneImage.devicePixelRatio(), QSize(252, 170));
        ExpectBackground(oneImage, QPoint(3, 3));

        TEditForm six;
        six.Setup("Edit station", "TNFCBD", "Station,Units,Capacity (MW),Region,Scheduled,Commissioned");
        six.SetCommaText(3, "NSW1,QLD1,SA1,TAS1,VIC1");
        six.SetAsString(0, "Bayswater");
        six.SetAsString(1, "4");
        six.SetAsString(2, "2640.5");
        six.SetAsIndex(3, 0);
        six.SetAsBoolean(4, true);
        six.SetAsString(5, "01/07/1985");
        const QImage sixImage = Grab(six, "EditForm-SixValues");
        EXPECT_EQ(sixImage.size() / sixImage.devicePixelRatio(), QSize(388, 238));
        ExpectBackground(sixImage, QPoint(3, 3));

        TTaskbarForm window;
        window.setWindowTitle("Taskbar window");
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel("Show the price bar above all windows"));
        auto* toggle = new TToggleSwitch;
        toggle->ActiveColor = QColor(0, 150, 80);
        toggle->SetOn(true);
        layout->addWidget(toggle);
        auto* off = new TToggleSwitch;
        layout->addWidget(off);
        auto* disabled = new TToggleSwitch;
        disabled->setEnabled(false);
        layout->addWidget(disabled);
        window.resize(320, 150);
        const QImage windowImage = Grab(window, "TaskbarWindow");
        ExpectBackground(windowImage, QPoint(windowImage.width() - 3, windowImage.height() - 3));
        const QPoint thumb = toggle->mapTo(&window, toggle->ThumbRect().center()) * windowImage.devicePixelRatio();
        EXPECT_EQ(windowImage.pixelColor(thumb), toggle->ActiveColor);
    }
}

} // namespace
