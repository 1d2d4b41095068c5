/*
 * Checks how TQuorvaneThemes picks a theme, applies it and derives colours from it. The theme is
 * static state shared by the whole program, and several tests count on starting in Classic with
 * following switched off. Tests of the choosing logic and of the colour arithmetic replace the
 * style applier, and where needed the desktop reader, with lambdas from the fixture, so no real
 * style is touched. Tests about looks leave the real applier in place, draw widgets into images or
 * read palettes, and compare them with the theme's own colours. Stored settings go through a real
 * ini file in a temporary directory.
 */
#include "QuorvaneThemes.h"

#include "LogCapture.h"
#include "Settings.h"
#include "WindowTestKit.h"

#include <QApplication>
#include <QToolTip>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QLineSeries>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QValueAxis>

#include <cmath>

using namespace qv;

namespace {

class QuorvaneThemesTest : public qv::test::ThemeTest
{
protected:
    // Counts the style changes instead of making them.
    void CountStyles()
    {
        // The lambda returns normally, so SetTheme takes the switch as done and CurrentTheme moves
        // on although no style or palette has changed. It holds this, so it may only be called
        // while the fixture lives.
        TQuorvaneThemes::SetStyleApplier([this](const TQuorvaneTheme& theme) { Applied.append(theme.Name); });
    }
    void Desktop(std::optional<bool> dark)
    {
        // The answer is copied into the lambda and stays fixed until the next call of Desktop. An
        // empty optional plays a desktop that gives no answer.
        TQuorvaneThemes::SetDesktopDarkModeReader([dark] { return dark; });
    }
    std::unique_ptr<TSettings> Settings(const QStringList& lines)
    {
        QDir().mkpath(FDir.path());
        QFile file(FDir.filePath("Settings.ini"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // An empty list leaves just a line break, a file without any keys. Opening with WriteOnly
        // truncates, so a second call in one test replaces the first call's settings instead of
        // adding to them.
        file.write(lines.join("\r\n").toUtf8() + "\r\n");
        // Closed before TSettings is made, so that the buffered text is on disk when the file is
        // read.
        file.close();
        return std::make_unique<TSettings>(TSettings::TOptions{FDir.path(), FDir.path(), FDir.path(), nullptr});
    }

    // Names in the order they were applied; comparing the whole list checks the number of style
    // changes as well as their order.
    QStringList Applied;
    QTemporaryDir FDir;
};

// HSL lightness is the mean of the largest and smallest channel, so pure red has 0.5, not 1.
double Lightness(const QColor& c) { return c.toHsl().lightnessF(); }
// This is the HSL saturation; QColor's plain saturationF gives the HSV one, which differs for most
// colours and would not fit the expected tables.
double Saturation(const QColor& c) { return c.toHsl().hslSaturationF(); }

TEST_F(QuorvaneThemesTest, TableOrderAndFlags)
{
    QStringList names;
    TQuorvaneThemes::GetThemeNames(names);
    EXPECT_EQ(names, QStringList({"Classic", "Modern Light", "Modern Dark", "Very Dark"}));
    struct Row
    {
        const char* name;
        bool dark, classic;
    };
    for (const Row& row : {Row{"Classic", false, true}, Row{"Modern Light", false, false},
                           Row{"Modern Dark", true, false}, Row{"Very Dark", true, false}}) {
        const TQuorvaneTheme theme = TQuorvaneThemes::FindTheme(row.name);
        EXPECT_EQ(theme.Name, row.name);
        EXPECT_EQ(theme.IsDarkMode, row.dark) << row.name;
        EXPECT_EQ(theme.IsClassic, row.classic) << row.name;
    }
    // Nothing has been set in this test, so these two lines pin down the starting state that other
    // tests build on.
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Classic");
    EXPECT_FALSE(TQuorvaneThemes::FollowWindowsTheme());
}

TEST_F(QuorvaneThemesTest, NameInOtherCaseIsFoundAndStoredAsTheTableWritesIt)
{
    CountStyles();
    TQuorvaneThemes::SetTheme("modern dark");
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    EXPECT_TRUE(TQuorvaneThemes::IsDarkMode());
    EXPECT_TRUE(TQuorvaneThemes::IsModern());

    // The settings start empty, so what is read back below can only come from SaveSettings or from
    // a default.
    auto settings = Settings({});
    TQuorvaneThemes::SaveSettings(*settings);
    EXPECT_EQ(settings->GetAsString("ThemeName"), "Modern Dark");
    EXPECT_FALSE(settings->GetAsBoolean("FollowWindowsTheme"));
}

TEST_F(QuorvaneThemesTest, UnknownOrCurrentNameTouchesNoStyle)
{
    CountStyles();
    // Classic is already current, so the first two calls ask for no change, the second only in
    // other letters; the next two name no theme in the table.
    TQuorvaneThemes::SetTheme("Classic");
    TQuorvaneThemes::SetTheme("CLASSIC");
    TQuorvaneThemes::SetTheme("No Such Theme");
    TQuorvaneThemes::SetTheme("");
    EXPECT_TRUE(Applied.isEmpty());
    TQuorvaneThemes::SetTheme("Very Dark");
    TQuorvaneThemes::SetTheme("Very Dark");
    // Two calls but one entry: the second finds Very Dark already current and returns without
    // applying it.
    EXPECT_EQ(Applied, QStringList({"Very Dark"}));
    // An unknown name finds the current theme.
    EXPECT_EQ(TQuorvaneThemes::FindTheme("Purple").Name, "Very Dark");
}

TEST_F(QuorvaneThemesTest, StyleFailureIsLoggedAndKeepsTheTheme)
{
    qv::test::TLogCapture log;
    // The exception must be caught inside SetTheme, as it would otherwise end the test. The name
    // still being Classic afterwards shows that a theme becomes current only if its applier
    // succeeds.
    TQuorvaneThemes::SetStyleApplier([](const TQuorvaneTheme&) { throw Exception("style refused"); });
    TQuorvaneThemes::SetTheme("Very Dark");
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Classic");
    EXPECT_EQ(log.Count(TLogLevel::Error, "style refused"), 1);
}

TEST_F(QuorvaneThemesTest, FollowingTheDesktopAsksItOnEveryChangeOfTheFlag)
{
    CountStyles();
    Desktop(true);
    TQuorvaneThemes::SetFollowWindowsTheme(true);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    // Unchanged flag: the desktop is not asked again.
    Desktop(false);
    TQuorvaneThemes::SetFollowWindowsTheme(true);
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    // Turning it off switches too.
    TQuorvaneThemes::SetFollowWindowsTheme(false);
    // The theme comes from the desktop's latest answer, false, and not from the one in use before
    // following began, which was Classic.
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Light");
    // Two entries for three calls: the call with the unchanged flag applied nothing.
    EXPECT_EQ(Applied, QStringList({"Modern Dark", "Modern Light"}));
}

TEST_F(QuorvaneThemesTest, StoredFollowInADarkDesktopStartsModernDarkWithoutReadingTheName)
{
    CountStyles();
    Desktop(true);
    // The stored name differs from what a dark desktop leads to, so the result tells which of the
    // two was used.
    TQuorvaneThemes::Initialise(Settings({"FollowWindowsTheme=True", "ThemeName=Very Dark"}));
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    EXPECT_TRUE(TQuorvaneThemes::FollowWindowsTheme());

    // With following off the stored name decides, so a desktop without an answer must not matter.
    // The second Initialise also has to clear the flag left by the first.
    Desktop(std::nullopt);
    TQuorvaneThemes::Initialise(Settings({"FollowWindowsTheme=False", "ThemeName=very dark"}));
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Very Dark");
    EXPECT_FALSE(TQuorvaneThemes::FollowWindowsTheme());
}

TEST_F(QuorvaneThemesTest, WithoutASessionBusThePortalAnswersNothingAndThePaletteDecides)
{
    // The test main points the session bus at nothing: no portal, no error.
    EXPECT_EQ(TQuorvaneThemes::ReadPortalDarkMode(), std::nullopt);
    const bool paletteDark = QApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
    // The desktop reader is not replaced here. Without a portal answer, a window colour with a
    // lightness under 0.5 counts as dark.
    EXPECT_EQ(TQuorvaneThemes::IsWindowsDarkMode(), paletteDark);
}

// The style a theme chose, seen through the proxy every theme puts over it.
QString StyleName()
{
    QStyle* style = QApplication::style();
    // Only one layer is taken off. Without this step the name would be that of the proxy and not
    // of the style doing the drawing.
    if (auto* proxy = qobject_cast<QProxyStyle*>(style))
        style = proxy->baseStyle();
    return style->name().toLower();
}

// The lightest pixel of an unchecked indicator drawn on the window's colour.
double LightestOfIndicator(QWidget& w)
{
    // The widget is never shown; its palette is set by hand and adjustSize gives it the size of
    // its hint, so that there is something to render.
    w.setPalette(QApplication::palette());
    w.adjustSize();
    QImage image(w.size(), QImage::Format_ARGB32);
    // The render flags below leave out the window background, so the image has to be filled first;
    // otherwise the pixels around the indicator would be undefined.
    image.fill(QApplication::palette().color(QPalette::Window));
    w.render(&image, {}, {}, QWidget::DrawChildren);
    // Only the indicator, not the caption's text.
    QStyleOptionButton option;
    // Size, state and layout direction come from the widget, and subElementRect needs them to
    // place the indicator where the style drew it.
    option.initFrom(&w);
    const QRect box = w.style()->subElementRect(
        qobject_cast<QCheckBox*>(&w) ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, &w);
    double lightest = 0;
    // QRect's bottom and right are the last row and column inside the rectangle, hence the <= in
    // both loops.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            lightest = std::max<double>(lightest, QColor(image.pixel(x, y)).lightnessF());
    return lightest;
}

TEST_F(QuorvaneThemesTest, DarkThemesFrameUncheckedIndicatorsVisibly)
{
    for (const char* theme : {"Very Dark", "Modern Dark"}) {
        SCOPED_TRACE(theme);
        // The real style is applied here, as the pixels it draws are what is measured.
        TQuorvaneThemes::SetTheme(theme);
        const double window = QApplication::palette().color(QPalette::Window).lightnessF();
        QCheckBox check("Logarithmic");
        QRadioButton radio("Left");
        // The margin is relative to the window: at a window lightness of 0.15, some pixel of the
        // frame must be lighter than 0.40.
        EXPECT_GT(LightestOfIndicator(check), window + 0.25);
        EXPECT_GT(LightestOfIndicator(radio), window + 0.25);
    }
    // Puts Classic back, because the application's style and palette outlast this test.
    TQuorvaneThemes::SetTheme("Classic");
}

// The share of a checkable button's pixels whose colour changes plainly (by 40 in RGB
// distance) when it is checked: the text is the same in both, so what changes is the
// panel the style draws. A slightly darker gradient (16 a channel) does not count.
template <class TButton>
double CheckedChange(const QString& text)
{
    TButton button;
    button.setText(text);
    button.setCheckable(true);
    button.setPalette(QApplication::palette());
    // At least 60 by 26, so that a short caption does not fill most of the button: a hint of 45 by
    // 24 becomes 60 by 26, while a larger hint is kept.
    button.resize(button.sizeHint().expandedTo(QSize(60, 26)));
    // Both pictures come from the same button at the same size, so they can be compared pixel by
    // pixel.
    auto draw = [&button](bool checked) {
        button.setChecked(checked);
        QImage image(button.size(), QImage::Format_ARGB32);
        image.fill(QApplication::palette().color(QPalette::Window));
        button.render(&image, {}, {}, QWidget::DrawChildren);
        return image;
    };
    const QImage off = draw(false);
    const QImage on = draw(true);
    int changed = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            const QColor a(off.pixel(x, y)), b(on.pixel(x, y));
            // The distance is taken over the three channels together: 16 on each gives about 27.7
            // and is left out, 24 on each gives about 41.6 and counts.
            changed += std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue()) >= 40 ? 1 : 0;
        }
    // The cast comes before the division, which in whole numbers would give 0 for any share below
    // one. On a 60 by 26 button, 1560 pixels, more than 780 must change to pass the 0.5 asked for
    // below.
    return static_cast<double>(changed) / (off.width() * off.height());
}

TEST_F(QuorvaneThemesTest, CheckedButtonsStandOutInEveryTheme)
{
    for (const char* theme : {"Classic", "Modern Light", "Modern Dark", "Very Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        EXPECT_GT(CheckedChange<QPushButton>(QStringLiteral("Mon")), 0.5);
        EXPECT_GT(CheckedChange<QToolButton>(QStringLiteral("Tue")), 0.5);
    }
    TQuorvaneThemes::SetTheme("Classic");
}

TEST_F(QuorvaneThemesTest, RealStylesClassicIsThePlatformLookOthersAreFusion)
{
    // Read before any switch, while Classic is current; the end of the test compares against these
    // to show that going back restores the platform's style and colour.
    const QString platformStyle = StyleName();
    const QColor platformWindow = QApplication::palette().color(QPalette::Window);
    TQuorvaneThemes::SetTheme("Very Dark");
    EXPECT_EQ(StyleName(), "fusion");
    EXPECT_LT(Lightness(QApplication::palette().color(QPalette::Window)), 0.2);
    EXPECT_LT(Lightness(TQuorvaneThemes::StyleColor(TStyleColor::scPanel)), 0.2);
    EXPECT_GT(Lightness(TQuorvaneThemes::StyleFontColor(TStyleFont::sfButtonTextNormal)), 0.8);
    // Tool tips have a palette of their own in Qt, apart from the application's, so a theme has to
    // set it separately.
    EXPECT_LT(Lightness(QToolTip::palette().color(QPalette::ToolTipBase)), 0.3) << "tool tips stay light";
    EXPECT_GT(Lightness(QToolTip::palette().color(QPalette::ToolTipText)), 0.7);
    TQuorvaneThemes::SetTheme("Modern Light");
    EXPECT_GT(Lightness(QApplication::palette().color(QPalette::Window)), 0.8);
    EXPECT_GT(Lightness(QToolTip::palette().color(QPalette::ToolTipBase)), 0.7);
    TQuorvaneThemes::SetTheme("Classic");
    EXPECT_EQ(StyleName(), platformStyle);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platformWindow);
}

// Colour helpers, as a table: colour, background, contrast, theme, expected (S, L).
struct TColourCase
{
    const char* what;
    const char* theme;
    // An invalid QColor as background stands for none given.
    QColor colour;
    QColor background;
    bool contrast;
    // Expected HSL saturation and lightness after the adaptation, each from 0 to 1.
    double s, l;
};

TEST_F(QuorvaneThemesTest, AdaptColourTable)
{
    CountStyles();
    const QColor red(255, 0, 0);
    const QColor light = QColor::fromHslF(0.6, 0.5, 0.8);
    const QColor dark = QColor::fromHslF(0.6, 0.5, 0.2);
    const QColor mid = QColor::fromHslF(0.3, 0.4, 0.5);
    // In dark themes the expected saturation is s - 0.2 * (1 - sqrt(1 - s²)): 1.0 becomes 0.8, 0.5
    // about 0.473 and 0.4 about 0.383, so strong colours lose most. With contrast on a mid
    // background the lightness moves 15% of the way to the nearer end: 0.6 to 0.66 towards white,
    // 0.4 to 0.34 towards black. Light themes return the colour as it came.
    const TColourCase cases[] = {
        {"red, light theme: unchanged", "Modern Light", red, QColor(), false, 1.0, 0.5},
        {"red, dark: saturation to 0.8, L stays", "Very Dark", red, QColor(), false, 0.8, 0.5},
        {"L 0.8 goes dark", "Very Dark", light, QColor(), false, 0.5 - 0.2 * (1 - std::sqrt(0.75)), 0.188},
        {"L 0.2 lifts", "Very Dark", dark, QColor(), false, 0.5 - 0.2 * (1 - std::sqrt(0.75)), 0.52},
        {"far background: only saturation", "Modern Dark", light, QColor(Qt::black), false,
         0.5 - 0.2 * (1 - std::sqrt(0.75)), 0.8},
        {"contrast, no background (white)", "Very Dark", mid, QColor(), true, 0.4 - 0.2 * (1 - std::sqrt(0.84)), 0.8},
        {"contrast, dark background", "Very Dark", QColor::fromHslF(0.3, 0.4, 0.15), QColor::fromHslF(0, 0, 0.1),
         true, 0.4 - 0.2 * (1 - std::sqrt(0.84)), 0.3},
        {"contrast, mid background, lighter", "Very Dark", QColor::fromHslF(0.3, 0.4, 0.6),
         QColor::fromHslF(0, 0, 0.5), true, 0.4 - 0.2 * (1 - std::sqrt(0.84)), 0.6 + 0.15 * 0.4},
        {"contrast, mid background, darker", "Very Dark", QColor::fromHslF(0.3, 0.4, 0.4),
         QColor::fromHslF(0, 0, 0.5), true, 0.4 - 0.2 * (1 - std::sqrt(0.84)), 0.4 - 0.15 * 0.4},
        {"light theme with contrast: unchanged", "Classic", mid, QColor(), true, 0.4, 0.5},
    };
    for (const TColourCase& c : cases) {
        TQuorvaneThemes::SetTheme(c.theme);
        const QColor adapted = TQuorvaneThemes::AdaptColour(c.colour, c.background, c.contrast);
        // The tolerances leave room for rounding in the colour conversions; the row's text tells
        // which case failed.
        EXPECT_NEAR(Saturation(adapted), c.s, 0.02) << c.what;
        EXPECT_NEAR(Lightness(adapted), c.l, 0.01) << c.what;
        EXPECT_EQ(adapted.alpha(), 255) << c.what;
    }
    // L 0.5 stays where it is.
    TQuorvaneThemes::SetTheme("Very Dark");
    EXPECT_NEAR(Lightness(TQuorvaneThemes::AdaptColour(mid)), 0.5, 0.01);
}

TEST_F(QuorvaneThemesTest, SoftenShadeTintAndLightOrDark)
{
    CountStyles();
    const QColor blue = QColor::fromHslF(0.66, 1.0, 0.4);
    // Classic is current and returns the colour as it is. QColor's equality also compares the
    // colour model, so it has to come back as HSL too.
    EXPECT_EQ(TQuorvaneThemes::SoftenColour(blue), blue);
    EXPECT_EQ(TQuorvaneThemes::LightOrDark(Qt::white, Qt::black), QColor(Qt::white));
    TQuorvaneThemes::SetTheme("Modern Dark");
    // Softening applies the same saturation curve as AdaptColour, 1.0 to 0.8, but leaves the
    // lightness alone.
    EXPECT_NEAR(Saturation(TQuorvaneThemes::SoftenColour(blue)), 0.8, 0.02);
    EXPECT_NEAR(Lightness(TQuorvaneThemes::SoftenColour(blue)), 0.4, 0.01);
    EXPECT_EQ(TQuorvaneThemes::LightOrDark(Qt::white, Qt::black), QColor(Qt::black));

    // Shade and tint change the lightness in any theme.
    struct Row
    {
        double l, percent, shade, tint;
    };
    // Shade scales the lightness by 1 + percent / 100: 0.4 at -50 gives 0.2. The tint values
    // follow 2 * l + (1 - l) * percent / 100, capped at 1: 0.4 at 25 gives 0.8 + 0.15 = 0.95, and
    // 0.6 at 20 would give 1.28 and ends at 1.0.
    for (const Row& r : {Row{0.4, -50, 0.2, 0.5}, Row{0.4, 25, 0.5, 0.95}, Row{0.2, 10, 0.22, 0.48},
                         Row{0.6, 20, 0.72, 1.0}, Row{0.5, -100, 0.0, 0.5}}) {
        for (const char* theme : {"Classic", "Very Dark"}) {
            TQuorvaneThemes::SetTheme(theme);
            const QColor c = QColor::fromHslF(0.1, 0.6, r.l);
            EXPECT_NEAR(Lightness(TQuorvaneThemes::ShadeColour(c, r.percent)), r.shade, 0.01) << r.l << " " << r.percent;
            EXPECT_NEAR(Lightness(TQuorvaneThemes::TintColour(c, r.percent)), r.tint, 0.01) << r.l << " " << r.percent;
        }
    }
}

TEST_F(QuorvaneThemesTest, GridFooterIsRecolouredInEveryTheme)
{
    for (const char* theme : {"Classic", "Very Dark"}) {
        TQuorvaneThemes::SetTheme(theme);
        QTableWidget grid(2, 2);
        QWidget footer;
        TQuorvaneThemes::ApplyToGrid(grid, &footer);
        EXPECT_EQ(footer.palette().color(QPalette::Window), TQuorvaneThemes::StyleColor(TStyleColor::scButtonNormal))
            << theme;
        // The footer carries its error colour as a dynamic property. If it were not set, value
        // would return an invalid QColor and the comparison would fail.
        EXPECT_EQ(footer.property("ErrorColour").value<QColor>(), TQuorvaneThemes::AdaptColour(Qt::red)) << theme;
        const bool dark = TQuorvaneThemes::IsDarkMode();
        // Comparing the test result with the flag checks both directions: a dark theme needs a
        // dark base, a light theme must not have one.
        EXPECT_EQ(Lightness(grid.palette().color(QPalette::Base)) < 0.5, dark) << theme;
        EXPECT_EQ(Lightness(grid.palette().color(QPalette::Text)) > 0.5, dark) << theme;
    }
}

TEST_F(QuorvaneThemesTest, ChartAndGroupedListColours)
{
    QChartView view;
    auto* series = new QLineSeries;
    series->append(0, 1);
    series->append(1, 2);
    // The chart takes ownership of the series, and createDefaultAxes builds its axes from the
    // series already added, so this order matters.
    view.chart()->addSeries(series);
    view.chart()->createDefaultAxes();
    view.chart()->setTitle("Prices");

    // No theme has been set yet, so these are Classic's fixed colours.
    TQuorvaneThemes::ApplyToChart(view);
    EXPECT_FALSE(view.chart()->isPlotAreaBackgroundVisible());
    EXPECT_EQ(view.chart()->titleBrush().color(), QColor(Qt::blue));
    EXPECT_EQ(view.chart()->legend()->color(), QColor(Qt::white));
    for (QAbstractAxis* axis : view.chart()->axes())
        EXPECT_EQ(axis->labelsColor(), QColor(Qt::black));
    // Held as a value, so it keeps Classic's colours after the switch below.
    const TOutlookListColours classic = TQuorvaneThemes::OutlookListColours();
    EXPECT_EQ(classic.GroupLines, QColor(123, 164, 224));
    EXPECT_EQ(classic.GroupFont, QColor(55, 104, 185));
    EXPECT_FALSE(classic.Group.isValid());

    TQuorvaneThemes::SetTheme("Very Dark");
    // Applied a second time to the same view: each colour from the Classic pass has to be
    // overwritten, not just filled in where missing.
    TQuorvaneThemes::ApplyToChart(view);
    EXPECT_TRUE(view.chart()->isPlotAreaBackgroundVisible());
    EXPECT_EQ(view.chart()->backgroundBrush().color(), TQuorvaneThemes::StyleColor(TStyleColor::scPanel));
    const QColor text = TQuorvaneThemes::StyleFontColor(TStyleFont::sfButtonTextNormal);
    EXPECT_EQ(view.chart()->titleBrush().color(), text);
    for (QAbstractAxis* axis : view.chart()->axes())
        EXPECT_EQ(axis->labelsColor(), text);
    EXPECT_EQ(view.chart()->legend()->color(), TQuorvaneThemes::StyleColor(TStyleColor::scWindow));

    const TOutlookListColours dark = TQuorvaneThemes::OutlookListColours();
    EXPECT_EQ(dark.Border, TQuorvaneThemes::StyleColor(TStyleColor::scBorder));
    EXPECT_EQ(dark.GroupLines, dark.Border);
    QTreeWidget list;
    TQuorvaneThemes::ApplyToOutlookList(list);
    EXPECT_EQ(list.palette().color(QPalette::Base), dark.List);
    // The header is a widget of its own, so its text colour is checked on its own palette and not
    // on the list's.
    EXPECT_EQ(list.header()->palette().color(QPalette::ButtonText), dark.HeaderFont);
}

} // namespace
