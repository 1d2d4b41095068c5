/*
 * Provides the base window for forms that show series in a chart, with a context menu, a value
 * hint beside the pointer, shortcut keys, copying and printing. New series pass through NewSeries
 * and AttachSeries, which record an unadapted base colour per series so that ThemeChanged can
 * derive the drawn colour afresh for each theme. Once series are added and assigned to axes,
 * Display has to run, because it sets the flags by which ChartMouseMove decides which axis values
 * to show. The left axis can be fixed through the scaling dialog or through a capacity range, and
 * both work on the same axis state. The table side is left to descendants: here ShowTable only
 * switches menu entries and CopyGridToClipboard throws.
 */
#include "BaseDisplay.h"

#include "Format.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "TimeseriesData.h"
#include "ZuStrUtils.h"
#include "ZuVcl.Clipboard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QChart>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <cmath>
#include <mutex>

namespace qv {

namespace {

// Passed as the default when a colour is looked up, so getting it back means that none is stored.
// It cannot clash with a colour from ToStoredColour, whose results run from 0 to 0xFFFFFF.
constexpr int MissingColour = -1;

// The hourglass while a copy runs, restored however it ends.
struct TBusyCursor
{
    // Qt stacks override cursors, so each set needs exactly one restore. Copying is deleted below
    // because a copy's destructor would restore once too often.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The product mark under a copied chart: dark on white, so that ANDed into the
// picture its white leaves the chart as it is.
QImage CompanyLogo()
{
    QImage logo(144, 24, QImage::Format_RGB32);
    logo.fill(Qt::white);
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 84, 166));
    p.drawEllipse(QRectF(3, 3, 18, 18));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(8, 8, 8, 8));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 84, 166));
    p.drawText(QRect(26, 0, 118, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Quorvane"));
    return logo;
}

// The settings are read on the first call and then kept for the life of the process, so a later
// change to the user's formats does not show in the hint until a restart.
const TFormatSettings& UserFormat()
{
    static const TFormatSettings settings = TFormatSettings::User();
    return settings;
}

// The size decides the precision, whatever the sign: beyond 100 a grouped whole number, otherwise
// one decimal. Exactly 100 still takes the decimal form.
QString HintNumber(double Value)
{
    return FormatFloat(std::abs(Value) > 100 ? QStringLiteral("#,##0") : QStringLiteral("0.0"), Value, UserFormat());
}

} // namespace

// Red sits in the lowest byte, the reverse of the usual RRGGBB order. For example 8000000 is
// 0x7A1200, which gives red 0, green 18 and blue 122. The bits above the lowest 24 are ignored.
QColor TBaseDisplayForm::FromStoredColour(int Stored)
{
    const auto bgr = static_cast<std::uint32_t>(Stored);
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF), static_cast<int>((bgr >> 16) & 0xFF));
}

// The inverse of FromStoredColour for the three colour bytes; an alpha value is lost.
int TBaseDisplayForm::ToStoredColour(const QColor& Colour)
{
    return Colour.red() | (Colour.green() << 8) | (Colour.blue() << 16);
}

TBaseDisplayForm::TBaseDisplayForm()
{
    setObjectName(QStringLiteral("BaseDisplayForm"));
    setWindowTitle(QStringLiteral("Analysis"));
    resize(693, 399);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PnlForChart = new QWidget(this);
    PnlForChart->setObjectName(QStringLiteral("PnlForChart"));
    auto* panelLayout = new QVBoxLayout(PnlForChart);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    Chart = new TDisplayChart(PnlForChart);
    Chart->setObjectName(QStringLiteral("Chart"));
    Chart->Axis(TChartAxisId::Left).MaximumOffset = 8;
    panelLayout->addWidget(Chart);
    layout->addWidget(PnlForChart);

    QFont titleFont = Chart->chart()->titleFont();
    titleFont.setPointSize(10);
    titleFont.setBold(true);
    Chart->chart()->setTitleFont(titleFont);
    QFont legendFont = Chart->chart()->legend()->font();
    legendFont.setPointSize(8);
    Chart->chart()->legend()->setFont(legendFont);

    // The hint is a child of the panel but stays out of its layout, so it floats over the chart
    // and ChartMouseMove can place it freely.
    lblHint = new QLabel(PnlForChart);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setFrameShape(QFrame::Box);
    lblHint->setAutoFillBackground(true);
    QFont hintFont(QStringLiteral("Arial"));
    hintFont.setPointSize(8);
    lblHint->setFont(hintFont);
    // The hint appears close to the pointer. If it took mouse events, the chart would lose the
    // pointer whenever the two met, and MouseLeft would hide the hint again.
    lblHint->setAttribute(Qt::WA_TransparentForMouseEvents);
    lblHint->hide();

    ImgCompanyLogo = CompanyLogo();

    ChartMenu = new QMenu(this);
    ChartMenu->setObjectName(QStringLiteral("ChartMenu"));
    // The handlers read members such as MnuLegend through this when they run, not when they are
    // made. That is why a handler may name the very action that its own call is still creating.
    auto item = [this](const char* name, const QString& caption, auto slot) {
        QAction* action = ChartMenu->addAction(caption, this, slot);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    PopChart = item("PopChart", QStringLiteral("View Chart"), [this] { ShowChart(); });
    PopTable = item("PopTable", QStringLiteral("View Table"), [this] { ShowTable(); });
    ChartMenu->addSeparator()->setObjectName(QStringLiteral("N2"));
    // Qt switches a checkable action before it emits triggered, so isChecked already gives the new
    // state here and in the tool tip handler.
    MnuLegend = item("MnuLegend", QStringLiteral("Legend"), [this] { ShowLegend(MnuLegend->isChecked()); });
    MnuLegend->setCheckable(true);
    MnuLegend->setChecked(true);
    MnuTooltip = item("MnuTooltip", QStringLiteral("Tool tip"), [this] {
        if (!MnuTooltip->isChecked())
            lblHint->hide();
    });
    MnuTooltip->setCheckable(true);
    MnuTooltip->setChecked(true);
    LineWidth1 = ChartMenu->addMenu(QStringLiteral("Line Width"));
    LineWidth1->setObjectName(QStringLiteral("LineWidth1"));
    for (int i = 1; i <= 4; ++i) {
        QAction* width = LineWidth1->addAction(QStringLiteral("&") + QString::number(i));
        width->setObjectName(QStringLiteral("MnuLineWidth") + QString::number(i));
        // The width is read back from the caption: "&3" loses its ampersand and gives 3. A caption
        // that is not a number falls back to 2.
        connect(width, &QAction::triggered, this, [this, width] {
            bool ok = false;
            int value = width->text().remove(u'&').toInt(&ok);
            if (!ok)
                value = 2;
            FLineWidth = value;
            SetLineWidth(value);
        });
    }
    MnuScaleYAxis = item("MnuScaleYAxis", QStringLiteral("Y-Axis Scale"), [this] { ScaleYAxis(); });
    ChartMenu->addSeparator()->setObjectName(QStringLiteral("N1"));
    PopCopyChart = item("PopCopyChart", QStringLiteral("Copy Chart"), [this] { CopyChart(); });
    PopCopyTable = item("PopCopyTable", QStringLiteral("Copy Table"), [this] { CopyTable(); });
    PopCopyTransposed = item("PopCopyTransposed", QStringLiteral("Copy Transposed"), [this] { CopyTransposed(); });
    Unzoom = item("Unzoom", QStringLiteral("Unzoom"), [this] { Chart->Unzoom(); });
    PopPrint = item("PopPrint", QStringLiteral("Print"), [this] { PrintChart(); });
    N4 = ChartMenu->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    N4->setVisible(false);
    PopClose = item("PopClose", QStringLiteral("Close"), [this] { close(); });
    PopClose->setVisible(false);

    Chart->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ChartMenu->popup(Chart->mapToGlobal(at)); });
    connect(Chart, &TDisplayChart::LegendToggled, this, &TBaseDisplayForm::LegendToggled);
    connect(Chart, &TDisplayChart::MouseMovedAt, this, &TBaseDisplayForm::ChartMouseMove);
    connect(Chart, &TDisplayChart::MouseLeft, lblHint, &QWidget::hide);
    PreviewKeysOf(*Chart);

    // These calls come last because they use the menu entries, the chart and lblHint, which must
    // exist by then. Virtual calls in a constructor do not reach descendants, and the qualified
    // names make that plain.
    TBaseDisplayForm::ShowChart();
    TBaseDisplayForm::ThemeChanged();
}

TBaseDisplayForm::~TBaseDisplayForm() = default;

// ---- Virtual operations ----

void TBaseDisplayForm::CopyGridToClipboard()
{
    throw Exception(QStringLiteral("Not implemented"));
}

// Switches only the menu, so that the entry on offer is the view not currently shown. It does not
// touch the visibility of the chart widget; ShowTable is its mirror image.
void TBaseDisplayForm::ShowChart()
{
    PopChart->setVisible(false);
    PopTable->setVisible(true);
}

void TBaseDisplayForm::ShowTable()
{
    PopChart->setVisible(true);
    PopTable->setVisible(false);
}

// Without Settings, or with a size of 0 or less, the axes keep the label size they have.
void TBaseDisplayForm::ApplyAxesFontSize()
{
    const int size = Settings ? Settings->GetIntegerDefault(QStringLiteral("Axes.Font.Size"), 0) : 0;
    if (size <= 0)
        return;
    for (TChartAxisId id : {TChartAxisId::Left, TChartAxisId::Right, TChartAxisId::Bottom})
        Chart->Axis(id).LabelFontSize = size;
    Chart->Refresh();
}

// FBaseColors is keyed by the raw series pointer, so it has to be emptied together with the chart;
// its entries would otherwise refer to series that the chart no longer holds.
void TBaseDisplayForm::ClearSeries()
{
    Chart->RemoveAllSeries();
    FBaseColors.clear();
}

// An empty ChartTitle clears the heading and drops SubTitle with it, while an empty axis title
// leaves the present one in place. The table title falls back to ChartTitle and becomes the first
// heading cell in CopyTransposed.
void TBaseDisplayForm::Titles(const QString& ChartTitle, const QString& TableTitle, const QString& SubTitle,
                              const QString& LeftAxis, const QString& BottomAxis, const QString& RightAxis)
{
    QStringList lines;
    if (!ChartTitle.isEmpty()) {
        lines << ChartTitle;
        if (!SubTitle.isEmpty())
            lines << SubTitle;
    }
    Chart->SetTitleLines(lines);
    FTableTitle = TableTitle.isEmpty() ? ChartTitle : TableTitle;
    if (!LeftAxis.isEmpty())
        Chart->Axis(TChartAxisId::Left).Title = LeftAxis;
    if (!BottomAxis.isEmpty())
        Chart->Axis(TChartAxisId::Bottom).Title = BottomAxis;
    if (!RightAxis.isEmpty())
        Chart->Axis(TChartAxisId::Right).Title = RightAxis;
    Chart->Refresh();
}

// Works out afresh which value axes carry at least one series, for use by the hint. Call it again
// after a series is added or moved to the other axis, or the hint goes by the old assignment.
void TBaseDisplayForm::Display()
{
    FShowLeftValue = false;
    FShowRightValue = false;
    for (const TChartSeriesPtr& s : Chart->Series()) {
        if (s->RightAxis)
            FShowRightValue = true;
        else
            FShowLeftValue = true;
    }
    Chart->RebuildNow();
}

void TBaseDisplayForm::ShowLegend(bool Show)
{
    Chart->SetLegendVisible(Show);
    MnuLegend->setChecked(Show);
}

void TBaseDisplayForm::ShowTooltip(bool Show)
{
    MnuTooltip->setChecked(Show);
    if (!Show)
        lblHint->hide();
}

// The width is kept for series added later as well. Of the existing ones only the Line and
// FastLine kinds change; a Gantt series keeps the width it was created with.
void TBaseDisplayForm::SetLineWidth(int Width)
{
    FLineWidth = Width;
    for (const TChartSeriesPtr& s : Chart->Series())
        if (s->Kind() == TChartSeriesKind::Line || s->Kind() == TChartSeriesKind::FastLine)
            s->PenWidth = Width;
    Chart->Refresh();
}

void TBaseDisplayForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    ApplyAxesFontSize();
}

void TBaseDisplayForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    TQuorvaneThemes::ApplyToChart(*Chart);
    // Always from the stored base colour, never from an earlier adapted one.
    for (const TChartSeriesPtr& s : Chart->Series()) {
        // Series that did not come through AttachSeries have no base colour recorded and keep the
        // colour they have.
        const auto base = FBaseColors.constFind(s.get());
        if (base == FBaseColors.constEnd())
            continue;
        s->Colour = AdaptedColour(*base);
        if (s->IsBar())
            s->OutlineColour = s->Colour;
    }
    QPalette hint = lblHint->palette();
    hint.setColor(QPalette::Window, QApplication::palette().color(QPalette::ToolTipBase));
    hint.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ToolTipText));
    lblHint->setPalette(hint);
    Chart->RebuildNow();
}

// ---- Adding series ----

QColor TBaseDisplayForm::AdaptedColour(const QColor& Base) const
{
    return TQuorvaneThemes::AdaptColour(Base, TQuorvaneThemes::StyleColor(TStyleColor::scPanel), true);
}

// Bars and all other kinds are counted separately, and each count cycles through 16 keys. With two
// bars and three lines present, the next bar gets Bar3 and the next line Line4; a seventeenth bar
// starts again at Bar1. The new series must not be in the chart yet, or it would count itself.
QString TBaseDisplayForm::ColourFor(TSeriesType SeriesType) const
{
    int bars = 0;
    int others = 0;
    for (const TChartSeriesPtr& s : Chart->Series())
        (s->IsBar() ? bars : others)++;
    if (SeriesType == TSeriesType::stBar || SeriesType == TSeriesType::stStackedBar)
        return QStringLiteral("Bar") + QString::number(bars % 16 + 1);
    return QStringLiteral("Line") + QString::number(others % 16 + 1);
}

TChartSeries& TBaseDisplayForm::NewSeries(TChartSeriesKind Kind, const QString& Title, bool Bar)
{
    const QString key = ColourFor(Bar ? TSeriesType::stBar : TSeriesType::stLine);
    int stored = Settings ? Settings->GetIntegerDefault(key, MissingColour) : MissingColour;
    // With no stored colour a line becomes black, while a bar gets a random value from 8000000 to
    // 15999999, which stays within the 24 colour bits. A bar's colour can therefore differ from
    // one run to the next until one is stored.
    if (stored == MissingColour)
        stored = Bar ? 8000000 + static_cast<int>(QRandomGenerator::global()->bounded(8000000u)) : 0;
    // The caller receives a plain reference, which is good only as long as the chart still holds
    // the series; do not keep it beyond ClearSeries.
    auto series = std::make_shared<TChartSeries>(Kind, Title);
    AttachSeries(series, FromStoredColour(stored));
    if (!FValueFormat.isEmpty())
        series->ValueFormat = FValueFormat;
    return *series;
}

void TBaseDisplayForm::AttachSeries(const TChartSeriesPtr& Series, const QColor& BaseColour)
{
    // An empty chart means that any recorded colours belong to series already gone, even if they
    // were removed without ClearSeries. The test has to come before AddSeries, after which the
    // count is no longer zero.
    if (Chart->SeriesCount() == 0)
        FBaseColors.clear();
    Chart->AddSeries(Series);
    // An untitled series gets a single space as its title and stays out of the legend. All such
    // series share that title, so hiding by title treats them alike.
    if (Series->Title().isEmpty()) {
        Series->SetTitle(QStringLiteral(" "));
        Series->ShowInLegend = false;
    } else {
        Series->ShowInLegend = true;
    }
    FBaseColors.insert(Series.get(), BaseColour);
    Series->Colour = AdaptedColour(BaseColour);
}

TChartSeries& TBaseDisplayForm::AddFastSeries(const QString& Title, bool DateTime)
{
    TChartSeries& s = NewSeries(TChartSeriesKind::FastLine, Title, false);
    s.XDateTime = DateTime;
    s.PenWidth = FLineWidth;
    return s;
}

TChartSeries& TBaseDisplayForm::AddLineSeries(const QString& Title)
{
    TChartSeries& s = NewSeries(TChartSeriesKind::Line, Title, false);
    s.XDateTime = true;
    s.PenWidth = FLineWidth;
    return s;
}

namespace {

// Marks at the points and no line between them.
TChartSeries& MarksOnly(TChartSeries& s, TPointerStyle Style, int Size)
{
    s.PointerVisible = true;
    s.PointerStyle = Style;
    s.PointerSize = Size;
    s.PenVisible = false;
    return s;
}

} // namespace

// This is a Line series with its pen hidden, unlike AddPointExSeries, which uses the Point kind.
TChartSeries& TBaseDisplayForm::AddPointSeries(const QString& Title)
{
    return MarksOnly(NewSeries(TChartSeriesKind::Line, Title, false), TPointerStyle::Rectangle, 2);
}

TChartSeries& TBaseDisplayForm::AddPointExSeries(const QString& Title)
{
    TChartSeries& s = MarksOnly(NewSeries(TChartSeriesKind::Point, Title, false), TPointerStyle::Diamond, 5);
    s.MarksTitleVertical = true;
    return s;
}

TChartSeries& TBaseDisplayForm::AddBarSeries(const QString& Title, bool Stacked, int StackGroup)
{
    TChartSeries& s = NewSeries(TChartSeriesKind::Bar, Title, true);
    s.XDateTime = true;
    s.BarWidthPercent = FBarWidth;
    s.Stacked = Stacked;
    // A positive group puts the bar into that stack and replaces the form's bar width with 90
    // percent. With group 0 the series keeps its default group and FBarWidth.
    if (Stacked && StackGroup > 0) {
        s.StackGroup = StackGroup;
        s.BarWidthPercent = 90;
    }
    // NewSeries has already set the adapted colour, so the outline can follow it here;
    // ThemeChanged keeps the two equal afterwards.
    s.OutlineColour = s.Colour;
    return s;
}

TChartSeries& TBaseDisplayForm::AddGanttSeries(const QString& Title)
{
    TChartSeries& s = NewSeries(TChartSeriesKind::Gantt, Title, false);
    s.XDateTime = true;
    s.PenWidth = FLineWidth;
    return s;
}

TChartSeries& TBaseDisplayForm::AddOfType(TSeriesType SeriesType, const QString& Title)
{
    switch (SeriesType) {
    case TSeriesType::stLine: return AddLineSeries(Title);
    case TSeriesType::stPoint: return AddPointSeries(Title);
    case TSeriesType::stBar: return AddBarSeries(Title, false, 0);
    case TSeriesType::stStackedBar: return AddBarSeries(Title, true, 0);
    case TSeriesType::stGantt: return AddGanttSeries(Title);
    case TSeriesType::stPointEx: return AddPointExSeries(Title);
    }
    // Reached only by a value outside the listed enumerators, which is then drawn as a line.
    return AddLineSeries(Title);
}

TChartSeries& TBaseDisplayForm::AddDataSeries(const TDataSeries& Data)
{
    TChartSeries* s = &AddOfType(Data.SeriesType, Data.Name);
    // Here x is the position in the data, so the date setting that several of the add methods
    // switch on has to be undone.
    s->XDateTime = false;
    if (Data.SuppressNullValues) {
        for (int i = 0; i < Data.Count(); ++i) {
            const double v = Data.GetData(i);
            // A NaN is added as a null point at its own index, so the values after it keep their x
            // positions.
            if (std::isnan(v))
                s->AddNullXY(i);
            else
                s->AddXY(i, v);
        }
    } else {
        s->AddArray(Data.Values());
    }
    if (Data.RightAxis)
        s->RightAxis = true;
    Chart->Refresh();
    return *s;
}

TChartSeries& TBaseDisplayForm::AddTimeseries(TSeriesType SeriesType, const TTimeseries& Timeseries,
                                              const QString& Title, int FromIndex, int ToIndex,
                                              const QString& LabelFormat)
{
    // Checked before AddOfType, so that a refused call leaves no empty series in the chart.
    if (SeriesType == TSeriesType::stPointEx)
        throw EArgumentException(QStringLiteral("AddTimeseries does not take point-ex series"));
    TChartSeries* s = &AddOfType(SeriesType, Title);
    // The new series is already counted, so 1 means that it is the first. Only the first series
    // gets labels, since the hint and the transposed heading read them from series 0.
    const bool labelled = Chart->SeriesCount() == 1;
    std::lock_guard lock(Timeseries);
    const TTimeValueList& values = Timeseries.Values();
    // Indices beyond the series are not there to add.
    const int last = std::min(ToIndex, values.Count() - 1);
    // Both ends are clamped: with 10 values, a request from -5 to 999 adds 0 to 9. For an empty
    // timeseries last is -1, the loop does not run and the series stays empty.
    for (int i = std::max(FromIndex, 0); i <= last; ++i) {
        const TTimeValue& v = values.Items(i);
        s->AddXY(v.TimeEnding(), v.Value(), labelled ? FormatDateTime(LabelFormat, v.TimeEnding()) : QString());
    }
    Chart->Refresh();
    return *s;
}

// Searches from the newest series back, so of two with matching titles the one added later is
// found. Returns null if none matches.
TChartSeries* TBaseDisplayForm::FindSeries(const QString& SeriesName) const
{
    for (int i = Chart->SeriesCount() - 1; i >= 0; --i)
        if (ZuStrUtils::CompareTextSign(Chart->SeriesAt(i).Title(), SeriesName) == 0)
            return &Chart->SeriesAt(i);
    return nullptr;
}

void TBaseDisplayForm::YAxisMinimum(double Minimum)
{
    double lowest = 1e100;
    for (const TChartSeriesPtr& s : Chart->Series()) {
        double lo = 0, hi = 0;
        if (s->YRange(lo, hi))
            lowest = std::min(lowest, lo);
    }
    // The bound is applied only below all the data, so it can widen the axis but not cut off
    // points. With a lowest value of 5, a minimum of 0 is set and one of 10 is ignored. If no
    // series has a range, lowest stays at 1e100 and practically every minimum is taken.
    if (Minimum < lowest) {
        Chart->Axis(TChartAxisId::Left).AutomaticMinimum = false;
        Chart->Axis(TChartAxisId::Left).Minimum = Minimum;
        Chart->Refresh();
    }
}

// Hidden series are remembered by title, not by pointer, so the choice survives clearing and
// refilling the chart. Series with the same title, regardless of case, are hidden together.
void TBaseDisplayForm::ApplyHiddenSeries()
{
    for (const TChartSeriesPtr& s : Chart->Series())
        s->Active = !FHiddenSeries.contains(s->Title(), Qt::CaseInsensitive);
    Chart->Refresh();
}

void TBaseDisplayForm::StoreHiddenSeries()
{
    FHiddenSeries.clear();
    for (const TChartSeriesPtr& s : Chart->Series())
        if (!s->Active)
            FHiddenSeries << s->Title();
}

// The hidden titles are brought up to date before UpdateTable runs, so that a table built there
// can rely on them.
void TBaseDisplayForm::LegendToggled(int /*Index*/)
{
    StoreHiddenSeries();
    UpdateTable();
}

// A format that begins with a capital A counts as no format, and FormatValue then uses the plain
// number text. Series take the format when they are created, so existing ones do not change.
void TBaseDisplayForm::SetValueFormat(const QString& Value)
{
    FValueFormat = Value.startsWith(u'A') ? QString() : Value;
}

QString TBaseDisplayForm::FormatValue(double Value) const
{
    return FValueFormat.isEmpty() ? FloatToStr(Value) : FormatFloat(FValueFormat, Value);
}

QString TBaseDisplayForm::XText(const TChartSeries& Series, int Index, bool AsValue) const
{
    const QString label = Series.Label(Index);
    if (!label.isEmpty())
        return label;
    return AsValue ? FormatValue(Series.XValue(Index))
                   : FormatDateTime(QStringLiteral("d/mm/yyyy hh:mm"), Series.XValue(Index));
}

// Asks about the chart's own hidden state, not that of its parents, so the answer stays true while
// the window itself is not on screen.
bool TBaseDisplayForm::ChartVisible() const
{
    return !Chart->isHidden();
}

// ---- Capacity scale and the axis dialog ----

void TBaseDisplayForm::SetCapacityScale(double MaxCapacity, double MinCapacity, bool Valid)
{
    if (!FScaleToCapacity)
        return;
    // An invalid range leaves the last valid limits stored, but ApplyCapacityScale below still
    // returns the axis to automatic.
    if (Valid) {
        FScaleMaxCapacity = MaxCapacity;
        FScaleMinCapacity = MinCapacity;
    }
    ApplyCapacityScale(Valid);
}

void TBaseDisplayForm::ApplyCapacityScale(bool Fix)
{
    TChartAxisState& left = Chart->Axis(TChartAxisId::Left);
    left.AutomaticMinimum = !Fix;
    left.AutomaticMaximum = !Fix;
    if (Fix) {
        left.Minimum = FScaleMinCapacity;
        left.Maximum = FScaleMaxCapacity;
    }
    Chart->Refresh();
}

void TBaseDisplayForm::ScaleYAxis()
{
    TAxisScalingForm dialog(this);
    const bool left = Chart->AxisShown(TChartAxisId::Left);
    const bool right = Chart->AxisShown(TChartAxisId::Right);
    // The dialog starts from what the axis shows now, rounded to whole numbers, for instance 12.6
    // as 13. An axis not shown keeps its earlier figures and has its fields disabled.
    if (left) {
        FAxisSettings.LeftMinValue = static_cast<int>(std::lround(Chart->AxisMinimum(TChartAxisId::Left)));
        FAxisSettings.LeftMaxValue = static_cast<int>(std::lround(Chart->AxisMaximum(TChartAxisId::Left)));
    }
    FAxisSettings.LeftMinEnabled = FAxisSettings.LeftMaxEnabled = FAxisSettings.LeftScaleCapacityEnabled = left;
    if (right) {
        FAxisSettings.RightMinValue = static_cast<int>(std::lround(Chart->AxisMinimum(TChartAxisId::Right)));
        FAxisSettings.RightMaxValue = static_cast<int>(std::lround(Chart->AxisMaximum(TChartAxisId::Right)));
    }
    FAxisSettings.RightMinEnabled = FAxisSettings.RightMaxEnabled = FAxisSettings.FRightEnabled = right;
    FAxisSettings.LeftLog = Chart->Axis(TChartAxisId::Left).Logarithmic;
    FAxisSettings.RightLog = Chart->Axis(TChartAxisId::Right).Logarithmic;
    FAxisSettings.LeftScaleCapacity = FScaleToCapacity;
    dialog.SetScaleOption(FScaleToCapacityOption);
    dialog.SetAxisSettings(FAxisSettings);
    // Cancel leaves the axes and FScaleToCapacity unchanged.
    if (!dialog.Execute())
        return;
    FAxisSettings = dialog.AxisSettings();
    auto apply = [](TChartAxisState& axis, bool fixMin, int min, bool fixMax, int max, bool log) {
        axis.AutomaticMinimum = !fixMin;
        if (fixMin)
            axis.Minimum = min;
        axis.AutomaticMaximum = !fixMax;
        if (fixMax)
            axis.Maximum = max;
        axis.Logarithmic = log;
    };
    const TChartAxisSettings& a = FAxisSettings;
    apply(Chart->Axis(TChartAxisId::Left), a.LeftMin, a.LeftMinValue, a.LeftMax, a.LeftMaxValue, a.LeftLog);
    apply(Chart->Axis(TChartAxisId::Right), a.RightMin, a.RightMinValue, a.RightMax, a.RightMaxValue, a.RightLog);
    FScaleToCapacity = a.LeftScaleCapacity;
    // This must follow apply, because the capacity range overrides the left bounds just set. If
    // the stored maximum is below the minimum there is no usable range, and the left axis becomes
    // automatic instead.
    if (FScaleToCapacity)
        ApplyCapacityScale(FScaleMaxCapacity >= FScaleMinCapacity);
    Chart->RebuildNow();
}

// ---- The value hint ----

void TBaseDisplayForm::ChartMouseMove(QPointF Position)
{
    if (Chart->SeriesCount() == 0) {
        lblHint->hide();
        return;
    }
    const double X = Position.x();
    const double Y = Position.y();
    QString xText;
    if (Chart->WithinAxis(TChartAxisId::Bottom, X)) {
        try {
            const TChartSeries& first = Chart->SeriesAt(0);
            const double value = Chart->ValueAt(TChartAxisId::Bottom, X);
            // Rounds to the nearest label position, so 2.4 reads label 2 and 2.5 reads label 3. A
            // date value of about 45000 lies beyond a short label list and goes on to the date
            // format.
            const double rounded = std::trunc(value + 0.5);
            if (rounded >= 0 && rounded < first.LabelCount())
                xText = first.Label(static_cast<int>(rounded));
            else if (first.XDateTime)
                xText = FormatDateTime(QStringLiteral("dd-mmm hh:nn"), value);
        } catch (const std::exception& e) {
            GetLog()->Debug(QStringLiteral("Error ChartMouseMove"), e);
        }
    }
    QString valueText;
    if (FShowLeftValue && Chart->AxisShown(TChartAxisId::Left) && Chart->WithinAxis(TChartAxisId::Left, Y))
        valueText = HintNumber(Chart->ValueAt(TChartAxisId::Left, Y)) + u' ' + Chart->Axis(TChartAxisId::Left).Title;
    if (FShowRightValue && Chart->WithinAxis(TChartAxisId::Right, Y)) {
        if (!valueText.isEmpty())
            valueText += QStringLiteral(", ");
        valueText += HintNumber(Chart->ValueAt(TChartAxisId::Right, Y)) + u' ' + Chart->Axis(TChartAxisId::Right).Title;
    }
    if (valueText.isEmpty()) {
        lblHint->hide();
        return;
    }
    QString text = xText + QStringLiteral("  ");
    qsizetype lead = 0;
    // Removing the leading blanks also removes the two-space separator when there is no x text, so
    // the hint then starts with the value.
    while (lead < text.size() && text.at(lead) == u' ')
        ++lead;
    text = text.mid(lead) + valueText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    lblHint->setText(text);
    lblHint->adjustSize();
    const QPoint chartAt = Chart->mapTo(PnlForChart, QPoint(0, 0));
    const int chartRight = chartAt.x() + Chart->width();
    // The hint starts 10 pixels left of the pointer and is pushed back at the chart's right edge.
    // With the chart at 0 and 693 wide, a 60 wide hint at X 680 would span 670 to 730, so it moves
    // to 633.
    int left = static_cast<int>(X) + chartAt.x() - 10;
    if (left + lblHint->width() > chartRight)
        left = chartRight - lblHint->width();
    lblHint->move(left, static_cast<int>(Y) + chartAt.y() + 24);
    lblHint->raise();
    lblHint->setVisible(MnuTooltip->isChecked());
}

// ---- Keys ----

void TBaseDisplayForm::PreviewKeysOf(QWidget& Control)
{
    Control.installEventFilter(this);
}

bool TBaseDisplayForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // A key passed on comes back to the window as the same event: seen once.
        FPreviewedKey = event;
        if (HandleKey(*static_cast<QKeyEvent*>(event)))
            return true;
    }
    return TFeatureForm::eventFilter(watched, event);
}

// The address of the event tells whether eventFilter has already offered this key to HandleKey.
// Without that test, F5 pressed in the chart would refresh the live data twice, since HandleKey
// does not consume it.
void TBaseDisplayForm::keyPressEvent(QKeyEvent* event)
{
    const bool seen = event == FPreviewedKey;
    FPreviewedKey = nullptr;
    if (seen || !HandleKey(*event))
        TFeatureForm::keyPressEvent(event);
}

// True means that the key is used up and goes no further. F5 returns false on purpose of its
// branch, so other handlers still receive it after the refresh. Only the Control bit is tested, so
// Ctrl+Shift+C copies as well.
bool TBaseDisplayForm::HandleKey(QKeyEvent& Key)
{
    const bool ctrl = (Key.modifiers() & Qt::ControlModifier) != 0;
    if (Key.key() == Qt::Key_F5) {
        if (PriceBar)
            PriceBar->LiveDataRefresh();
        return false;
    }
    if (ctrl && Key.key() == Qt::Key_C) {
        if (ChartVisible())
            CopyChart();
        else
            CopyTable();
        return true;
    }
    if (ctrl && Key.key() == Qt::Key_T) {
        if (ChartVisible())
            ShowTable();
        else
            ShowChart();
        return true;
    }
    return false;
}

// ---- Copies and printing ----

QImage TBaseDisplayForm::ChartImage()
{
    if (Chart->isHidden() || !Chart->isVisible())
        Chart->RebuildNow();
    const QImage chart = Chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage picture(chart.width(), chart.height() + ImgCompanyLogo.height(), QImage::Format_RGB32);
    // The strip below the chart continues its background and carries only the mark.
    picture.fill(Chart->chart()->backgroundBrush().color());
    QPainter painter(&picture);
    painter.drawImage(0, 0, chart);
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    // The mark ends 2 pixels above the bottom, so it reaches into the chart: a chart 399 high
    // gives a picture 423 high with the mark starting at 397. ANDing keeps those two chart rows,
    // because white leaves the pixels beneath unchanged.
    painter.drawImage(picture.width() - ImgCompanyLogo.width() - 2, picture.height() - ImgCompanyLogo.height() - 2,
                      ImgCompanyLogo);
    painter.end();
    return picture;
}

void TBaseDisplayForm::CopyChart()
{
    ZuVcl::Clipboard::CopyBitmap(ChartImage(), false);
}

// If CopyGridToClipboard throws, as the base version does, the busy object still restores the
// cursor.
void TBaseDisplayForm::CopyTable()
{
    TBusyCursor busy;
    ZuVcl::Clipboard::CopyText(QString(), false);
    CopyGridToClipboard();
}

// Writes one tab-separated row per series, under a heading row that holds the table title and the
// x texts of the first series. With an empty chart the clipboard is left alone.
void TBaseDisplayForm::CopyTransposed()
{
    TBusyCursor busy;
    if (Chart->SeriesCount() == 0)
        return;
    QString text = CopyHeading();
    if (!text.isEmpty())
        text += QStringLiteral("\r\n");
    text += FTableTitle;
    const TChartSeries& first = Chart->SeriesAt(0);
    const int count = first.Count();
    for (int i = 0; i < count; ++i) {
        text += u'\t';
        text += XText(first, i, true);
    }
    for (const TChartSeriesPtr& s : Chart->Series()) {
        // Columns are matched by position, so a series with a different number of points would not
        // line up with the heading and is left out.
        if (s->Count() != count)
            continue;
        text += QStringLiteral("\r\n");
        text += s->Title();
        for (int i = 0; i < count; ++i) {
            text += u'\t';
            text += FormatValue(s->YValue(i));
        }
    }
    ZuVcl::Clipboard::CopyText(text, false);
}

void TBaseDisplayForm::PrintChart()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted)
        RenderChart(printer);
}

void TBaseDisplayForm::RenderChart(QPagedPaintDevice& Device)
{
    // Set before the painter starts and before the page is measured. It also overrides an
    // orientation picked in the print dialog.
    Device.setPageOrientation(QPageLayout::Landscape);
    Chart->RebuildNow();
    QPainter painter(&Device);
    // The print margins are percentages of the page: 15 left and right, 18 top and bottom.
    const QRectF page(0, 0, Device.width(), Device.height());
    // A page of 1000 by 500 gives a target at 150, 90 that is 700 wide and 320 high; the chart is
    // fitted inside it without distortion.
    const QRectF target(page.width() * 0.15, page.height() * 0.18, page.width() * 0.70, page.height() * 0.64);
    Chart->render(&painter, target, QRect(), Qt::KeepAspectRatio);
}

void TBaseDisplayForm::closeEvent(QCloseEvent* event)
{
    // A refused close leaves the series in place; they are cleared only once closing is allowed.
    if (!FCanClose) {
        event->ignore();
        return;
    }
    ClearSeries();
    TFeatureForm::closeEvent(event);
}

} // namespace qv
