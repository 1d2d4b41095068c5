// A change of theme while windows are open: every window of ours hears of it, and the
// grids, grouped lists and charts the theme helpers coloured take the new colours; and
// the dark themes' text fields keep a frame that stands out from the window.
#include "QuorvaneThemes.h"
#include "TaskbarForm.h"
#include "WindowTestKit.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QUrl>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <cmath>

using namespace qv;

namespace {

double LightnessOf(const QColor& c) { return c.lightnessF(); }

// A window with a grid, a grouped list and a chart, coloured once when it is made, as
// the windows do; it counts the theme changes it hears of.
class TThemedWindow : public TTaskbarForm
{
public:
    TThemedWindow()
    {
        auto* layout = new QVBoxLayout(this);
        Grid = new QTableWidget(3, 2);
        List = new QTreeWidget;
        List->setHeaderLabels({"Unit", "Region"});
        new QTreeWidgetItem(List, QStringList{"BW01", "NSW1"});
        Chart = new QChartView;
        auto* series = new QLineSeries;
        series->append(0, 30);
        series->append(1, 300);
        Chart->chart()->addSeries(series);
        Chart->chart()->createDefaultAxes();
        Chart->chart()->setTitle("Prices");
        for (QWidget* w : std::initializer_list<QWidget*>{Grid, List, Chart})
            layout->addWidget(w);
        TQuorvaneThemes::ApplyToGrid(*Grid, &Footer);
        TQuorvaneThemes::ApplyToOutlookList(*List);
        TQuorvaneThemes::ApplyToChart(*Chart);
    }
    void ThemeChanged() override
    {
        TTaskbarForm::ThemeChanged();
        Heard.append(TQuorvaneThemes::CurrentTheme().Name);
    }

    QTableWidget* Grid;
    QTreeWidget* List;
    QChartView* Chart;
    QWidget Footer;
    QStringList Heard;
};

// A window docked inside another: not a top-level window, still one of ours.
class TListeningForm : public TQuorvaneForm
{
public:
    using TQuorvaneForm::TQuorvaneForm;
    void ThemeChanged() override { Heard.append(TQuorvaneThemes::CurrentTheme().Name); }
    QStringList Heard;
};

using ThemeSwitchTest = qv::test::ThemeTest;

TEST_F(ThemeSwitchTest, EveryOpenWindowAndEveryColouredViewTakesTheNewTheme)
{
    TThemedWindow window;
    window.show();
    TListeningForm docked(&window, Qt::Widget);
    QStringList expected;
    // Each row switches from the theme of the row before; "Classic" to "Very Dark" first.
    for (const char* theme : {"Very Dark", "Modern Light", "Modern Dark", "Classic", "Very Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);
        expected.append(theme);
        EXPECT_EQ(window.Heard, expected);
        EXPECT_EQ(docked.Heard, expected);
        const bool dark = TQuorvaneThemes::IsDarkMode();
        const bool classic = TQuorvaneThemes::CurrentTheme().IsClassic;

        // The grid and its search footer.
        const QPalette grid = window.Grid->palette();
        EXPECT_EQ(LightnessOf(grid.color(QPalette::Base)) < 0.5, dark);
        EXPECT_EQ(LightnessOf(grid.color(QPalette::Text)) > 0.5, dark);
        if (!classic) {
            EXPECT_EQ(grid.color(QPalette::Base), TQuorvaneThemes::StyleColor(TStyleColor::scGrid));
        }
        EXPECT_EQ(window.Footer.palette().color(QPalette::Window), TQuorvaneThemes::StyleColor(TStyleColor::scButtonNormal));
        EXPECT_EQ(window.Footer.property("ErrorColour").value<QColor>(), TQuorvaneThemes::AdaptColour(Qt::red));

        // The grouped list and its header.
        const TOutlookListColours list = TQuorvaneThemes::OutlookListColours();
        EXPECT_EQ(window.List->palette().color(QPalette::Base), list.List);
        EXPECT_EQ(window.List->palette().color(QPalette::Text), list.ColumnFont);
        EXPECT_EQ(window.List->header()->palette().color(QPalette::ButtonText), list.HeaderFont);
        EXPECT_EQ(LightnessOf(list.List) < 0.5, dark);

        // The chart: its texts, and grid and axis lines that read on its plot.
        QChart* chart = window.Chart->chart();
        const QColor text = classic ? QColor(Qt::black) : TQuorvaneThemes::StyleFontColor(TStyleFont::sfButtonTextNormal);
        EXPECT_EQ(chart->isPlotAreaBackgroundVisible(), !classic);
        const QColor plot = classic ? chart->backgroundBrush().color() : chart->plotAreaBackgroundBrush().color();
        EXPECT_EQ(LightnessOf(plot) < 0.5, dark);
        EXPECT_EQ(chart->titleBrush().color(), classic ? QColor(Qt::blue) : text);
        EXPECT_EQ(chart->legend()->labelColor(), text);
        ASSERT_EQ(chart->axes().size(), 2);
        for (QAbstractAxis* axis : chart->axes()) {
            EXPECT_EQ(axis->labelsColor(), text);
            EXPECT_EQ(axis->titleBrush().color(), text);
            const double background = LightnessOf(plot);
            EXPECT_GT(std::abs(LightnessOf(axis->linePenColor()) - background), 0.35);
            EXPECT_GT(std::abs(LightnessOf(axis->gridLineColor()) - background), 0.12);
            EXPECT_LT(std::abs(LightnessOf(axis->gridLineColor()) - background),
                      std::abs(LightnessOf(axis->linePenColor()) - background))
                << "grid lines are quieter than the axis line";
        }
    }
}

TEST_F(ThemeSwitchTest, OpenWindowsThatAreNotOursTakeTheNewColoursToo)
{
    // A plain dialog and its field, a popup menu, and a dialog made but not yet shown.
    QDialog dialog;
    auto* field = new QLineEdit("Bayswater", &dialog);
    dialog.show();
    QMenu menu;
    menu.addAction("Copy");
    menu.popup(QPoint(10, 10));
    QDialog hidden;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    for (const char* theme : {"Very Dark", "Modern Light", "Modern Dark", "Classic"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);
        const QPalette app = QApplication::palette();
        for (QWidget* w : std::initializer_list<QWidget*>{&dialog, field, &menu, &hidden}) {
            SCOPED_TRACE(w->metaObject()->className());
            EXPECT_EQ(w->palette().color(QPalette::Window), app.color(QPalette::Window));
            EXPECT_EQ(w->palette().color(QPalette::Base), app.color(QPalette::Base));
            EXPECT_EQ(w->palette().color(QPalette::WindowText), app.color(QPalette::WindowText));
            EXPECT_EQ(w->style(), QApplication::style());
        }
    }
}

TEST_F(ThemeSwitchTest, AViewThatIsGoneIsSkippedAndAFailedSwitchTellsNoWindow)
{
    TListeningForm form;
    {
        QTableWidget grid(1, 1);
        TQuorvaneThemes::ApplyToGrid(grid);
    }
    TQuorvaneThemes::SetTheme("Modern Dark"); // under ASan: the gone grid is not touched
    EXPECT_EQ(form.Heard, QStringList({"Modern Dark"}));
    TQuorvaneThemes::SetStyleApplier([](const TQuorvaneTheme&) { throw std::runtime_error("no such style"); });
    TQuorvaneThemes::SetTheme("Very Dark");
    EXPECT_EQ(TQuorvaneThemes::CurrentTheme().Name, "Modern Dark");
    EXPECT_EQ(form.Heard, QStringList({"Modern Dark"}));
}

// Rich text is coloured when it is parsed: links made in a light theme must not stay
// the light theme's blue on a dark window (1.1:1) after a live switch.
TEST_F(ThemeSwitchTest, LinksInRichTextReadInEveryThemeSwitchedTo)
{
    QTemporaryDir folder;
    QFile page(folder.filePath("page.htm"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p><a href=\"other.htm\">Managing data folders</a></p></body></html>");
    page.close();
    TListeningForm form;
    auto* layout = new QVBoxLayout(&form);
    auto* rich = new QLabel("<a href=\"https://example.com/guide.pdf\">Quorvane Mobile Guide</a>");
    rich->setTextFormat(Qt::RichText);
    auto* automatic = new QLabel("<a href=\"https://example.com/\">example.com</a>");
    auto* browser = new QTextBrowser;
    browser->setSource(QUrl::fromLocalFile(page.fileName()));
    for (QWidget* w : std::initializer_list<QWidget*>{rich, automatic, browser})
        layout->addWidget(w);
    form.resize(320, 200);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    for (const char* theme : {"Modern Dark", "Very Dark", "Modern Light", "Classic", "Very Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        ASSERT_EQ(TQuorvaneThemes::CurrentTheme().Name, theme);
        for (QLabel* label : {rich, automatic})
            EXPECT_GE(qv::test::StrongestContrast(label->grab().toImage(), label->palette().color(QPalette::Window)), 3.0)
                << label->text().toStdString();
        EXPECT_GE(qv::test::StrongestContrast(browser->viewport()->grab().toImage(),
                                              browser->palette().color(QPalette::Base)),
                  3.0)
            << "the browser's link";
        EXPECT_EQ(rich->text(), "<a href=\"https://example.com/guide.pdf\">Quorvane Mobile Guide</a>");
    }
}

// The frame of a text field that has no focus against the window around it, and a
// grid's lines against its cells, read from a screenshot of the window.
using FieldFrameTest = qv::test::ScreenshotTest;

TEST_F(FieldFrameTest, AnUnfocusedFieldsFrameAndAGridsLinesStandOut)
{
    for (const char* theme : {"Very Dark", "Modern Dark", "Modern Light", "Classic"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(theme);
        TTaskbarForm window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* focused = new QLineEdit("focused");
        auto* edit = new QLineEdit("Bayswater");
        auto* date = new QDateEdit(QDate(2024, 12, 10));
        auto* grid = new QTableWidget(3, 2);
        grid->setItem(0, 0, new QTableWidgetItem("NSW1"));
        TQuorvaneThemes::ApplyToGrid(*grid);
        for (QWidget* w : std::initializer_list<QWidget*>{focused, new QLabel("Station"), edit, date, grid})
            layout->addWidget(w);
        window.resize(240, 260);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        focused->setFocus();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return focused->hasFocus(); }));
        const QImage image = Grab(window, "FieldFrames");
        const double scale = image.devicePixelRatio();
        // The line between a grid's first two rows, against a cell.
        const QPoint line = grid->viewport()->mapTo(
            &window, QPoint(grid->columnViewportPosition(0) + grid->columnWidth(0) / 2,
                            grid->rowViewportPosition(0) + grid->rowHeight(0) - 1));
        const QColor gridLine = image.pixelColor(line * scale);
        const QColor cell = image.pixelColor((line - QPoint(0, 4)) * scale);
        EXPECT_GT(std::abs(gridLine.lightnessF() - cell.lightnessF()), 0.08)
            << "grid line " << gridLine.name().toStdString() << " on " << cell.name().toStdString();
        for (QWidget* field : std::initializer_list<QWidget*>{edit, date}) {
            SCOPED_TRACE(field->metaObject()->className());
            ASSERT_FALSE(field->hasFocus());
            const QPoint left = field->mapTo(&window, QPoint(0, field->height() / 2));
            const QColor frame = image.pixelColor(left * scale);
            const QColor around = image.pixelColor((left - QPoint(4, 0)) * scale);
            EXPECT_GT(std::abs(frame.lightnessF() - around.lightnessF()), 0.12)
                << "frame " << frame.name().toStdString() << " on " << around.name().toStdString();
        }
    }
}

} // namespace
