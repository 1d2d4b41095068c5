// The gallery's framework windows shown offscreen in a light and a dark theme (the
// gallery test writes their pictures): their sizes, backgrounds and a toggle's colour.
#include "QuorvaneThemes.h"
#include "WindowTestKit.h"
#include "ZuVcl.ToggleSwitch.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

using qv::test::ScreenshotTest;

TEST_F(ScreenshotTest, ValueEntryDialogAndTaskbarWindowInALightAndADarkTheme)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        TQuorvaneThemes::SetTheme(theme);
        // SetTheme logs a failure instead of throwing, so without this check the pictures could be
        // of the previous theme.
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);

        const std::pair<const char*, QSize> dialogs[] = {{"EditForm-OneValue", QSize(252, 170)},
                                                          {"EditForm-SixValues", QSize(388, 238)}};
        for (const auto& [name, size] : dialogs) {
            std::unique_ptr<QWidget> dialog = qv::test::MakeGalleryWindow(name);
            ASSERT_TRUE(dialog);
            const QImage image = qv::test::GrabWindow(*dialog);
            // The sizes are in logical pixels and the image in device pixels: at a ratio of 2, a
            // dialog of 252 by 170 gives an image of 504 by 340.
            EXPECT_EQ(image.size() / image.devicePixelRatio(), size) << name;
            ExpectBackground(image, QPoint(3, 3));
        }

        std::unique_ptr<QWidget> window = qv::test::MakeGalleryWindow("TaskbarWindow");
        ASSERT_TRUE(window);
        const QImage windowImage = qv::test::GrabWindow(*window);
        // Counted back from the image's own size, so this point near the bottom right corner is
        // already in device pixels.
        ExpectBackground(windowImage, QPoint(windowImage.width() - 3, windowImage.height() - 3));
        const QList<TToggleSwitch*> toggles = window->findChildren<TToggleSwitch*>();
        ASSERT_FALSE(toggles.isEmpty());
        TToggleSwitch* toggle = toggles.first();
        // The colour compared below is the one for a switch that is on, so the check makes sense
        // only in that state.
        ASSERT_TRUE(toggle->IsOn());
        // The thumb's centre goes from the switch's coordinates to the window's and then to device
        // pixels: (40, 20) in the window is read at (80, 40) when the ratio is 2.
        const QPoint thumb = toggle->mapTo(window.get(), toggle->ThumbRect().center()) * windowImage.devicePixelRatio();
        EXPECT_EQ(windowImage.pixelColor(thumb), toggle->ActiveColor);
    }
}

} // namespace
