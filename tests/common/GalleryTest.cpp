// The gallery: every window and dialog the test program registered, made fresh in each
// of the four themes and written as "<window>-<theme>.png" into the test output folder,
// so one folder shows the whole program's look; a window that draws matches its
// control image in each theme.
#include "WindowTestKit.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

using GalleryTest = ScreenshotTest;

TEST_F(GalleryTest, EveryWindowInEveryTheme)
{
    if (GalleryWindows().empty())
        GTEST_SKIP() << "this test program registers no window";
    TMessageCapture messages;
    QStringList themes;
    TQuorvaneThemes::GetThemeNames(themes);
    for (const QString& theme : themes) {
        TQuorvaneThemes::SetTheme(theme);
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);
        for (const TGalleryWindow& entry : GalleryWindows()) {
            SCOPED_TRACE((entry.Name + u' ' + theme).toStdString());
            std::unique_ptr<QWidget> window = entry.Make();
            ASSERT_TRUE(window);
            const QImage image = Grab(*window, entry.Name);
            ASSERT_FALSE(image.isNull());
            // A window that drew nothing shows one colour only.
            QSet<QRgb> colours;
            for (int y = 0; y < image.height() && colours.size() < 2; y += 3)
                for (int x = 0; x < image.width() && colours.size() < 2; x += 3)
                    colours.insert(image.pixel(x, y));
            EXPECT_GE(colours.size(), 2);
            if (entry.HasControlImage) {
                EXPECT_TRUE(MatchesControlImage(image, entry.Name + u'-' + ThemeFileName()));
            }
        }
    }
    EXPECT_TRUE(messages.Messages.isEmpty() && messages.Warnings.isEmpty() && messages.Boxes.isEmpty())
        << "a window of the gallery raised a message";
}

} // namespace
} // namespace qv::test
