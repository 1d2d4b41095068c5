/*
 * Shows unit output in a list per market region for one chosen five-minute interval. A change of
 * time, option or unit group leads through RefreshDisplay to UpdateData, which asks the cache for
 * the wanted units' series; UnitsAnswered turns an answer into FUnitData, and Redisplay rebuilds
 * the lists from that. FShownTime is the interval on show, and answers for another time are
 * dropped. The constructor makes the widgets; Initialise must follow to read the settings,
 * register for notifications and show the first interval. FInitialising and FSyncingLists keep
 * programmed changes from acting like the user's.
 */
#include "CurrentGeneration.h"

#include "Avalanche.h"
#include "ComboBoxList.h"
#include "Container.h"
#include "Format.h"
#include "GlobalFunctions.h"
#include "ILiveModel.h"
#include "Logger.h"
#include "Octopus.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "Session.h"
#include "Settings.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "UnitGroups.h"
#include "ZuDateUtils.h"
#include "ZuDatePeriod.h"
#include "ZuVcl.Clipboard.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The library's sources share unity batches: the names here carry the window's prefix.
const char* const GenRegionIDs[TCurrentGenerationForm::RegionCount] = {"QLD1", "NSW1", "VIC1", "SA1", "TAS1"};
// Same order as GenRegionIDs: one region index picks from both tables and from the buttons, labels
// and lists. The texts are also part of settings keys such as CurrentGenerationNSW, so a changed
// text loses the saved choice.
const char* const GenRegionTexts[TCurrentGenerationForm::RegionCount] = {"QLD", "NSW", "VIC", "SA", "TAS"};
// The columns menu's captions and the columns they show or hide.
const char* const GenColumnCaptions[] = {"Fuel", "Maximum Capacity", "Movement", "InitialMW", "Percentage"};
// Entry i belongs to caption i, so the two tables must change together. The unit column has no
// entry and therefore cannot be hidden from the menu.
constexpr int GenColumnOfCaption[] = {TCurrentGenerationForm::colFuel, TCurrentGenerationForm::colCap,
                                      TCurrentGenerationForm::colMove, TCurrentGenerationForm::colMW,
                                      TCurrentGenerationForm::colPercent};
// A day has 24 * 60 / 5 = 288 interval ends, the first at 00:05 and the last at the next midnight.
constexpr int GenIntervalsPerDay = 288;
// TDateTime counts in days, so five minutes are 5 / 1440 of one.
constexpr double GenInterval = 5.0 / MinsPerDay;
constexpr double GenMinute = 1.0 / MinsPerDay;
// Half a second: times of the window are whole minutes.
constexpr double GenSameTime = 0.5 / SecsPerDay;
// The group captions' dark blue (red 55, green 104, blue 185) before theming.
const QColor GenGroupText(55, 104, 185);

// Unit and group rows: the sort value of each column (numbers for the figures).
constexpr int GenSortRole = Qt::UserRole + 1;
// True in column 0 of a group row and unset on unit rows, where it reads as false. Painting, row
// height and clicks tell the two kinds of row apart by it.
constexpr int GenGroupRole = Qt::UserRole + 2;
// Kept in column 0 of unit rows. A group row has none, so an empty string read from here means
// that no unit is meant.
constexpr int GenDUIDRole = Qt::UserRole + 3;

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, so rises and falls of the same size
// show the same figure.
double GenRoundHalfAway(double value) { return std::round(value); }

// The market date of an interval end: an interval ending at midnight belongs to the day
// before.
TDateTime GenMarketDate(TDateTime time) { return std::floor(time - GenMinute); }

// The time of day is dropped: two times on one calendar day give the same QDate.
QDate GenToQDate(TDateTime date)
{
    int y = 0, m = 0, d = 0;
    DecodeDate(date, y, m, d);
    return QDate(y, m, d);
}
// The result is midnight at the start of the day, to which callers add interval lengths.
TDateTime GenFromQDate(const QDate& date) { return EncodeDate(date.year(), date.month(), date.day()); }

// The value of a float or rooftop PV datum; NaN for none.
double GenDatumMW(const ITimeSeriesDatumPtr& datum)
{
    if (!datum)
        return TUnitGenerationData::NoValue;
    // The type is tested before AsFloat, so a datum of another kind counts as having no value and
    // is not read as a number.
    const TTimeSeriesDatumType type = datum->GetType();
    if (type != TTimeSeriesDatumType::typeFloat && type != TTimeSeriesDatumType::typeRooftopPV)
        return TUnitGenerationData::NoValue;
    return datum->AsFloat();
}

// Reads a figure back from the padded text of a cell: "   -12" is trimmed and gives -12. Text that
// is not a whole number gives 0, for which the cells paint neither bar nor highlight.
int GenCellInteger(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The first two letters of the fuel name choose the colour, so "Wind" is looked up as "Wi"; one
// letter could not tell Bl, Br, Bi and Ba apart. A name with no entry gives white.
QColor GenFuelColour(const QString& fuel)
{
    // The table is built once and holds the unadapted colours. Adapting happens on each call, so
    // no themed colour is kept here across a change of theme.
    static const QHash<QString, QColor> colours = {
        {QStringLiteral("Bl"), QColor(0, 0, 0)},       {QStringLiteral("Br"), QColor(139, 69, 19)},
        {QStringLiteral("Hy"), QColor(0, 0, 255)},     {QStringLiteral("Ga"), QColor(255, 165, 0)},
        {QStringLiteral("Wi"), QColor(166, 202, 240)}, {QStringLiteral("Li"), QColor(128, 0, 128)},
        {QStringLiteral("Bi"), QColor(128, 222, 128)}, {QStringLiteral("So"), QColor(240, 240, 0)},
        {QStringLiteral("Ba"), QColor(112, 128, 144)}};
    return TQuorvaneThemes::AdaptColour(colours.value(fuel.left(2), QColor(255, 255, 255)));
}

// Rows sort by their column's sort value: figures as numbers, texts ignoring case.
class TGenRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Qt calls this for siblings, so groups are compared with groups and units with units of the
    // same group. It reads the sort value stored by UpdateColumns, not the cell text, because the
    // padded figures would compare as strings.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        // A row outside a tree has no sort column to ask for, so the MW column stands in.
        const int column = treeWidget() ? treeWidget()->sortColumn() : TCurrentGenerationForm::colMW;
        const QVariant mine = data(column, GenSortRole);
        const QVariant theirs = other.data(column, GenSortRole);
        // Numbers are compared when both sides hold a double: 9 comes before 10, where text would
        // put "10" first. A figure stored as an integer would fall through to the text comparison,
        // so UpdateColumns must store doubles.
        if (mine.typeId() == QMetaType::Double && theirs.typeId() == QMetaType::Double)
            return mine.toDouble() < theirs.toDouble();
        return mine.toString().compare(theirs.toString(), Qt::CaseInsensitive) < 0;
    }
};

// The unit rows' cells: the fuel square, the start/stop mark, the movement's colour and
// the output and percentage bars.
class TGenCellDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Unit rows get at least the font height plus 6 pixels, which leaves room for the 3 pixels
        // that the painting keeps free above text and bars. Group rows keep the height that
        // UpdateColumns set on them.
        if (!index.siblingAtColumn(0).data(GenGroupRole).toBool())
            size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
        return size;
    }

    // A group row: the branch mark (open or closed), then its bold caption.
    void PaintGroup(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
    {
        // initStyleOption fills the copy with the row's text, font and state. The text is then
        // taken out, so that the style draws just the background and the caption can be placed by
        // hand; leaving it in would paint it twice.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const auto* view = qobject_cast<const QTreeView*>(plain.widget);
        QStyleOption branch;
        // The list has no root decoration and no indentation, so the mark has to be drawn here. It
        // covers pixels 2 to 18 from the left, and the caption starts at 20, clear of it.
        branch.rect = QRect(option.rect.left() + 2, option.rect.top(), 16, option.rect.height());
        branch.palette = option.palette;
        branch.state = QStyle::State_Children | QStyle::State_Item | QStyle::State_Enabled;
        // A tree view keeps the expanded state under the index of column 0, hence the sibling and
        // not the painted index itself.
        if (view && view->isExpanded(index.siblingAtColumn(0)))
            branch.state |= QStyle::State_Open;
        style->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, plain.widget);
        painter->save();
        painter->setFont(plain.font);
        // The colour comes from the row's own foreground, which UpdateColumns and ThemeChanged
        // set.
        painter->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
        painter->drawText(option.rect.adjusted(20, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
        painter->restore();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The group mark sits in column 0, so a cell in another column asks its sibling there.
        if (index.siblingAtColumn(0).data(GenGroupRole).toBool()) {
            PaintGroup(painter, option, index);
            return;
        }
        // The background (and selection) as the style draws it, the cell's own after.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        const QString text = plain.text;
        plain.text.clear();
        QStyle* style = plain.widget ? plain.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);

        const QRect r = option.rect;
        // Chosen by hand because the style no longer draws the text and so does not switch its
        // colour on a selected row.
        const QColor textColour = option.state.testFlag(QStyle::State_Selected)
                                      ? TQuorvaneThemes::StyleColor(TStyleColor::scListBox)
                                      : TQuorvaneThemes::StyleFontColor(TStyleFont::sfListItemTextNormal);
        const QRect textRect = r.adjusted(2, 3, 0, 0);
        // Fills the left part of the cell in proportion to the fraction: 0.5 of a cell 60 pixels
        // wide gives 30. Widths that truncate to zero or are negative draw nothing. Called before
        // the text, since a later fill would cover it.
        const auto bar = [&](double fraction, const QColor& colour) {
            const int width = static_cast<int>(fraction * r.width());
            if (width > 0)
                painter->fillRect(QRect(r.left(), r.top() + 3, width, r.height() - 4), colour);
        };
        painter->save();
        painter->setPen(textColour);
        switch (index.column()) {
        case TCurrentGenerationForm::colFuel: {
            // The fuel's name is not written out: it picks the fill, and the outline in the text
            // colour keeps a pale square visible against the background.
            const QRect square(r.left() + 2, r.top() + 3, 11, 11);
            painter->fillRect(square, GenFuelColour(text));
            painter->setPen(QPen(textColour, 1, Qt::SolidLine));
            painter->drawRect(square);
            break;
        }
        case TCurrentGenerationForm::colUnit: {
            // The first character is the mark from ActivityFlag, not part of the DUID. It picks
            // the look, bold green for '+' and bold red for '-', and is cut off before drawing. A
            // text without that leading character would lose its first letter.
            const QChar flag = text.isEmpty() ? QChar(u' ') : text.front();
            QFont font = option.font;
            if (flag == u'+' || flag == u'-') {
                font.setBold(true);
                painter->setPen(TQuorvaneThemes::AdaptColour(flag == u'+' ? QColor(50, 205, 50) : QColor(255, 0, 0)));
            }
            painter->setFont(font);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text.mid(1));
            break;
        }
        case TCurrentGenerationForm::colMove: {
            // Small movements stay plain: 5 and -5 get no background, 6 turns green and -6 red.
            const int move = GenCellInteger(text);
            if (move < -5 || move > 5)
                painter->fillRect(QRect(r.left(), r.top() + 3, r.width(), r.height() - 4),
                                  TQuorvaneThemes::AdaptColour(move < 0 ? QColor(255, 105, 109) : QColor(0, 255, 0)));
            // Centred by the measured width. Drawing at a point takes the baseline, so the font's
            // ascent is added to the top margin to bring this text level with the cells that draw
            // into a rectangle.
            const int width = option.fontMetrics.horizontalAdvance(text);
            painter->drawText(QPoint(r.left() + 2 + (r.width() - width) / 2, r.top() + 3 + option.fontMetrics.ascent()),
                              text);
            break;
        }
        case TCurrentGenerationForm::colMW: {
            // The bar is full at 700 MW whatever the unit's capacity, so lengths can be compared
            // between units: 350 MW fills half the cell and 900 MW is held at the full width. Zero
            // or negative output has no bar.
            const int output = GenCellInteger(text);
            if (output > 0)
                bar(std::min(output / 700.0, 1.0), TQuorvaneThemes::ShadeColour(QColor(230, 230, 250), -20));
            painter->drawText(r.adjusted(0, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, text);
            break;
        }
        case TCurrentGenerationForm::colPercent: {
            // The bar's length is the size of the percentage and its colour the sign: 50 and -50
            // both fill half the cell, in different colours. The percent sign is added while
            // drawing, so that the stored text still reads as a number.
            const int percent = GenCellInteger(text);
            if (percent != 0)
                bar(std::abs(percent) / 100.0, TQuorvaneThemes::ShadeColour(percent > 0 ? QColor(235, 228, 220)
                                                                                        : QColor(173, 216, 230),
                                                                            -20));
            painter->drawText(r.adjusted(0, 3, 0, 0), Qt::AlignLeft | Qt::AlignTop, text + u'%');
            break;
        }
        default:
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
            break;
        }
        painter->restore();
    }
};

// Makes a checkable text button owned by its parent. It belongs to no button group yet, so it
// toggles on its own until the caller adds it to an exclusive one.
QToolButton* GenToggle(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// ---- TUnitGenerationData ----

TUnitGenerationData TUnitGenerationData::Create(const TMarketUnit& Unit)
{
    // Only the fixed facts of the unit are filled in here; UnitsAnswered adds the two outputs
    // afterwards.
    TUnitGenerationData data;
    data.Name = Unit.DUID();
    data.IsRooftopPV = Unit.DispatchableUnitType() == TDispatchableUnitType::RooftopPV;
    data.Capacity = Unit.Capacity();
    // Changes the capacity in place. It has to happen before the record is used, because Percent
    // divides by this signed value and the list shows it.
    Unit.ChangeSignIfScheduledLoad(data.Capacity);
    return data;
}

// Looked up by name on each call, so the record keeps no hold on the unit. The callers below check
// the result, since a name may have no unit.
TMarketUnitPtr TUnitGenerationData::MarketUnit() const { return Session::GetMarketData()->GetUnit(Name); }

bool TUnitGenerationData::IsActive() const
{
    // Either interval is enough, so with Generating Only on, a unit that has just stopped stays
    // listed for the interval in which it stopped.
    const TMarketUnitPtr unit = MarketUnit();
    return unit && (unit->Active(PrevInitialMW, 0.5) || unit->Active(InitialMW, 0.5));
}

// A missing value counts as 0 here, which lets the totals add it up without turning into NaN.
double TUnitGenerationData::InitialMWRounded() const { return std::isnan(InitialMW) ? 0 : GenRoundHalfAway(InitialMW); }

double TUnitGenerationData::Move() const
{
    // Without both outputs there is no movement to tell, and 0 is shown. Otherwise NaN would reach
    // the cell text and the sort value, where it has no place in an order.
    if (std::isnan(InitialMW) || std::isnan(PrevInitialMW))
        return 0;
    // The difference is rounded once, not its two ends: from 95.2 to 100.6 is 5.4 and shows 5,
    // where the rounded ends, 95 and 101, would give 6.
    return GenRoundHalfAway(InitialMW - PrevInitialMW);
}

double TUnitGenerationData::Percent() const
{
    // A missing output or a capacity of zero gives 0 and avoids the division. The result is left
    // unrounded, so the column sorts by the exact share; 350 MW of 700 MW gives 50. It is negative
    // when output and capacity differ in sign.
    if (std::isnan(InitialMW) || Capacity == 0)
        return 0;
    return InitialMW / Capacity * 100;
}

bool TUnitGenerationData::Started() const
{
    const TMarketUnitPtr unit = MarketUnit();
    return unit && unit->Started(PrevInitialMW, InitialMW);
}

bool TUnitGenerationData::Stopped() const
{
    const TMarketUnitPtr unit = MarketUnit();
    return unit && unit->Stopped(PrevInitialMW, InitialMW);
}

QString TUnitGenerationData::ActivityFlag() const
{
    // The result is one character in each case, with a space for no change. The unit cell's
    // painting and the sort value in UpdateColumns both cut exactly one character off, so an empty
    // result would cost the DUID its first letter. Stopped is asked first and wins.
    if (Stopped())
        return QStringLiteral("-");
    return Started() ? QStringLiteral("+") : QStringLiteral(" ");
}

// ---- The window ----

TCurrentGenerationForm::TCurrentGenerationForm()
{
    // Builds the widgets and connects them, without reading settings or fetching data; both wait
    // for Initialise. Child widgets, menus and actions are owned by their Qt parents, so the
    // members pointing at them need no deletion.
    setObjectName(QStringLiteral("CurrentGenerationForm"));
    setWindowTitle(QStringLiteral("Live Generation"));
    resize(1720, 760);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    FTopPanel = new QWidget(this);
    FTopPanel->setObjectName(QStringLiteral("pnlTop"));
    auto* top = new QHBoxLayout(FTopPanel);
    top->setContentsMargins(4, 4, 4, 0);
    // Adds a titled box to the top panel and returns it with its row: the box becomes the parent
    // of the controls, the row takes them in order from left to right.
    const auto box = [&](const QString& title) {
        auto* group = new QGroupBox(title, FTopPanel);
        auto* row = new QHBoxLayout(group);
        row->setContentsMargins(6, 2, 6, 4);
        row->setSpacing(3);
        top->addWidget(group);
        return std::make_pair(group, row);
    };

    auto [grouping, groupingRow] = box(QStringLiteral("Grouping"));
    auto* groupingButtons = new QButtonGroup(this);
    const char* groupingNames[] = {"btnFuelType", "btnParticipant", "btnSchedule", "btnNone"};
    const char* groupingTexts[] = {"Fuel type", "Participant", "Schedule", "None"};
    // The index is the button's id, the value saved in the settings and, by a cast in
    // ButtonGrouping, the TSummaryGrouping value. The buttons must therefore stay in the order of
    // that enumeration.
    for (int g = 0; g < 4; ++g) {
        FGroupingButtons[g] = GenToggle(grouping, groupingNames[g], QLatin1String(groupingTexts[g]));
        groupingButtons->addButton(FGroupingButtons[g], g);
        groupingRow->addWidget(FGroupingButtons[g]);
    }
    FGroupingButtons[0]->setChecked(true);
    FExpandAllButton = GenToggle(grouping, "btnExpandAll", QStringLiteral("Expand All"));
    groupingRow->addWidget(FExpandAllButton);

    auto [regions, regionsRow] = box(QStringLiteral("Regions"));
    for (int r = 0; r < RegionCount; ++r) {
        // The object name depends on the region, so it is set right after the button is made.
        FRegionButtons[r] = GenToggle(regions, "", QLatin1String(GenRegionTexts[r]));
        FRegionButtons[r]->setObjectName(QStringLiteral("btn") + QLatin1String(GenRegionTexts[r]));
        FRegionButtons[r]->setChecked(true);
        regionsRow->addWidget(FRegionButtons[r]);
    }
    FRooftopPV = new QCheckBox(QStringLiteral("Include Rooftop PV"), regions);
    FRooftopPV->setObjectName(QStringLiteral("chkRooftopPV"));
    FLoads = new QCheckBox(QStringLiteral("Include Loads"), regions);
    FLoads->setObjectName(QStringLiteral("chkLoads"));
    regionsRow->addWidget(FRooftopPV);
    regionsRow->addWidget(FLoads);

    auto [options, optionsRow] = box(QStringLiteral("Options"));
    FGeneratingOnlyButton = GenToggle(options, "btnGeneratingOnly", QStringLiteral("Generating Only"));
    FColumnsButton = new QToolButton(options);
    FColumnsButton->setObjectName(QStringLiteral("btnColumns"));
    FColumnsButton->setText(QStringLiteral("Columns"));
    optionsRow->addWidget(FGeneratingOnlyButton);
    optionsRow->addWidget(FColumnsButton);

    auto [percentage, percentageRow] = box(QStringLiteral("Group Percentage"));
    // A button group is exclusive by default: checking one of the two bases unchecks the other, so
    // testing FRegionGen alone tells which is chosen.
    auto* percentageButtons = new QButtonGroup(this);
    FRegionGen = GenToggle(percentage, "btnRegionGen", QStringLiteral("% Region Gen"));
    FGroupCap = GenToggle(percentage, "btnGroupCap", QStringLiteral("% Group Capacity"));
    percentageButtons->addButton(FRegionGen);
    percentageButtons->addButton(FGroupCap);
    FRegionGen->setChecked(true);
    percentageRow->addWidget(FRegionGen);
    percentageRow->addWidget(FGroupCap);

    auto [time, timeRow] = box(QStringLiteral("Time"));
    FDate = new QDateEdit(time);
    FDate->setObjectName(QStringLiteral("dtpDate"));
    FDate->setCalendarPopup(true);
    FDate->setDisplayFormat(QStringLiteral("d/MM/yyyy"));
    FPeriods = new QComboBox(time);
    FPeriods->setObjectName(QStringLiteral("cbPeriod"));
    FPeriods->setMaxVisibleItems(24);
    FPeriods->setMinimumContentsLength(5);
    FPrevious = new QAction(QStringLiteral("<"), this);
    FPrevious->setObjectName(QStringLiteral("actPrevious"));
    FPrevious->setToolTip(QStringLiteral("Previous period"));
    FNext = new QAction(QStringLiteral(">"), this);
    FNext->setObjectName(QStringLiteral("actNext"));
    FNext->setToolTip(QStringLiteral("Next period"));
    auto* previous = new QToolButton(time);
    previous->setObjectName(QStringLiteral("btnPrevious"));
    previous->setDefaultAction(FPrevious);
    auto* next = new QToolButton(time);
    next->setObjectName(QStringLiteral("btnNext"));
    next->setDefaultAction(FNext);
    timeRow->addWidget(FDate);
    timeRow->addWidget(FPeriods);
    timeRow->addWidget(previous);
    timeRow->addWidget(next);

    auto [units, unitsRow] = box(QStringLiteral("Units"));
    unitsRow->addWidget(new QLabel(QStringLiteral("Group"), units));
    FUnitGroup = new QComboBox(units);
    FUnitGroup->setObjectName(QStringLiteral("cbUnitGroup"));
    FUnitGroup->setMinimumContentsLength(14);
    unitsRow->addWidget(FUnitGroup);
    FSetupGroups = new QPushButton(QStringLiteral("..."), units);
    FSetupGroups->setObjectName(QStringLiteral("btnSetupGroups"));
    FSetupGroups->setToolTip(QStringLiteral("Setup User Groups"));
    FSetupGroups->setMaximumWidth(FSetupGroups->fontMetrics().horizontalAdvance(QStringLiteral("....")) + 16);
    unitsRow->addWidget(FSetupGroups);
    FDUIDDetails = new QPushButton(QStringLiteral("DUID Details"), units);
    FDUIDDetails->setObjectName(QStringLiteral("btnDUIDDetails"));
    FDUIDDetails->setToolTip(QStringLiteral("Show Dispatchable Unit details"));
    unitsRow->addWidget(FDUIDDetails);
    top->addStretch(1);
    layout->addWidget(FTopPanel);

    // The region columns: a label above each list, the visible ones sharing the width.
    auto* listPanel = new QWidget(this);
    listPanel->setObjectName(QStringLiteral("pnlLists"));
    auto* columns = new QHBoxLayout(listPanel);
    columns->setContentsMargins(8, 4, 8, 4);
    columns->setSpacing(8);
    const QStringList headers = {QStringLiteral("Group Column"), QStringLiteral("Fuel"), QStringLiteral("Unit"),
                                 QStringLiteral("Cap"),          QStringLiteral("Move"), QStringLiteral("MW"),
                                 QStringLiteral("%")};
    const int widths[] = {0, 23, 70, 60, 50, 60, 60};
    for (int r = 0; r < RegionCount; ++r) {
        FRegionColumns[r] = new QWidget(listPanel);
        auto* column = new QVBoxLayout(FRegionColumns[r]);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        FLabels[r] = new QLabel(QLatin1String(GenRegionTexts[r]), FRegionColumns[r]);
        FLabels[r]->setObjectName(QStringLiteral("lbl") + QLatin1String(GenRegionTexts[r]));
        QFont bold = FLabels[r]->font();
        bold.setBold(true);
        FLabels[r]->setFont(bold);
        auto* list = new QTreeWidget(FRegionColumns[r]);
        list->setObjectName(QStringLiteral("lv") + QLatin1String(GenRegionIDs[r]));
        list->setColumnCount(ColumnCount);
        list->setHeaderLabels(headers);
        list->headerItem()->setToolTip(colUnit, QStringLiteral("Unit Name"));
        list->headerItem()->setToolTip(colCap, QStringLiteral("Registered Capacity"));
        list->headerItem()->setToolTip(colMW, QStringLiteral("Initial MW"));
        list->headerItem()->setToolTip(colPercent, QStringLiteral("Current Generation as percentage of Registered Capacity"));
        for (int c = 1; c < ColumnCount; ++c)
            list->setColumnWidth(c, widths[c]);
        // The group column is there for the group rows, which span the row from it; it
        // takes no width, and the rows carry no tree decoration of their own.
        list->header()->setMinimumSectionSize(0);
        list->setColumnWidth(colGroup, 0);
        list->header()->setStretchLastSection(false);
        list->header()->setSortIndicatorShown(true);
        list->setRootIsDecorated(false);
        list->setIndentation(0);
        // Opening and closing is done by the itemClicked handler, and a double click on a unit row
        // opens another window, so the tree's own double-click handling is switched off.
        list->setExpandsOnDoubleClick(false);
        // Group rows are taller than unit rows; uniform heights would make the view use one height
        // for both.
        list->setUniformRowHeights(false);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        list->header()->setContextMenuPolicy(Qt::CustomContextMenu);
        list->setItemDelegate(new TGenCellDelegate(list));
        list->setSortingEnabled(true);
        // Done before the header's signals are connected, so this starting order is not taken for
        // a choice by the user and written to the settings.
        list->sortByColumn(colMW, Qt::DescendingOrder);
        // Sends the lists' key presses through eventFilter first, which is how Ctrl+C and F11
        // reach CopyAll while a list has the focus.
        list->installEventFilter(this);
        TQuorvaneThemes::ApplyToOutlookList(*list);
        FLists[r] = list;
        column->addWidget(FLabels[r]);
        column->addWidget(list, 1);
        columns->addWidget(FRegionColumns[r], 1);
    }
    layout->addWidget(listPanel, 1);

    // The columns menu.
    FColumnsMenu = new QMenu(this);
    FColumnsMenu->setObjectName(QStringLiteral("mnuColumns"));
    for (int i = 0; i < 5; ++i) {
        QAction* action = FColumnsMenu->addAction(QLatin1String(GenColumnCaptions[i]));
        action->setObjectName(QStringLiteral("actColumn") + QString(QLatin1String(GenColumnCaptions[i])).remove(u' '));
        action->setCheckable(true);
        action->setChecked(true);
        // The triggered signal comes from the user's choice and not from setChecked, so Initialise
        // can restore the check marks without writing the settings again.
        connect(action, &QAction::triggered, this, [this, i](bool checked) {
            SetColumnShown(GenColumnOfCaption[i], checked);
            Settings->SetAsBoolean(QStringLiteral("CurrentGeneration") + QLatin1String(GenColumnCaptions[i]), checked);
        });
        FColumnActions[i] = action;
    }
    FColumnsMenu->addSeparator();
    FCopyAll = FColumnsMenu->addAction(QStringLiteral("Copy All"), this, &TCurrentGenerationForm::CopyAll);
    FCopyAll->setObjectName(QStringLiteral("actCopyAll"));
    FMenuDUIDDetails = FColumnsMenu->addAction(QStringLiteral("DUID Details"), this, [this] { OpenDUIDDetails(true); });
    FMenuDUIDDetails->setObjectName(QStringLiteral("actDUIDDetails"));
    // Appears once a unit is selected; UpdateActions decides that before the menu opens.
    FMenuDUIDDetails->setVisible(false);
    for (QAction* action : FColumnsMenu->actions())
        addAction(action);
    addAction(FPrevious);
    addAction(FNext);

    connect(groupingButtons, &QButtonGroup::idClicked, this, [this](int id) {
        // The lists still show the old grouping at this point, so this is the moment to save which
        // of its groups are open. RefreshDisplay skips that when the checked button no longer
        // matches what was built.
        RememberExpandedStates();
        Settings->SetAsInteger(QStringLiteral("CurrentGenerationGrouping"), id);
        RefreshDisplay();
    });
    connect(FExpandAllButton, &QToolButton::clicked, this, [this] {
        SetExpandAll(!FExpandAll);
        Settings->SetAsBoolean(QStringLiteral("CurrentGenerationExpandAll"), FExpandAll);
    });
    for (int r = 0; r < RegionCount; ++r)
        connect(FRegionButtons[r], &QToolButton::clicked, this, [this, r] {
            // FRegionShown decides and the button follows it, so the two agree whatever the click
            // did to the check mark. Only visibility changes: a hidden region's list is still
            // filled, so showing it again needs no fetch.
            FRegionShown[r] = !FRegionShown[r];
            FRegionButtons[r]->setChecked(FRegionShown[r]);
            Settings->SetAsBoolean(QStringLiteral("CurrentGeneration") + QLatin1String(GenRegionTexts[r]), FRegionShown[r]);
            LayoutColumns();
        });
    const auto includeChanged = [this](const char* key, QCheckBox* box) {
        // The toggled signal also fires when Initialise sets the boxes from the settings. Without
        // this test that would write the settings back and start a refresh half way through the
        // set-up.
        if (FInitialising)
            return;
        RememberExpandedStates();
        Settings->SetAsBoolean(QLatin1String(key), box->isChecked());
        RefreshDisplay();
    };
    connect(FRooftopPV, &QCheckBox::toggled, this,
            [this, includeChanged] { includeChanged("CurrentGenerationIncludeRooftopPV", FRooftopPV); });
    connect(FLoads, &QCheckBox::toggled, this, [this, includeChanged] { includeChanged("CurrentGenerationIncludeLoads", FLoads); });
    connect(FGeneratingOnlyButton, &QToolButton::clicked, this, [this] {
        FGeneratingOnly = !FGeneratingOnly;
        FGeneratingOnlyButton->setChecked(FGeneratingOnly);
        Settings->SetAsBoolean(QStringLiteral("CurrentGenerationGenerating"), FGeneratingOnly);
        RefreshDisplay();
    });
    connect(FColumnsButton, &QToolButton::clicked, this, [this] {
        // The menu is shared with the lists, so its entries are brought up to date with the
        // current selection before it opens.
        UpdateActions();
        FColumnsMenu->popup(QCursor::pos());
    });
    connect(percentageButtons, &QButtonGroup::buttonClicked, this, [this] {
        Settings->SetAsBoolean(QStringLiteral("CurrentGenerationGroupCap"), FGroupCap->isChecked());
        RefreshDisplay();
    });
    connect(FDate, &QDateEdit::userDateChanged, this, [this] { DateChosen(); });
    connect(FPeriods, &QComboBox::activated, this, &TCurrentGenerationForm::PeriodChosen);
    // A step is one interval back from the shown time. SetTime works out the date and the entry in
    // the period list, so a step from 00:05 lands on midnight, the last interval of the market day
    // before.
    connect(FPrevious, &QAction::triggered, this, [this] { SetTime(FShownTime - GenInterval); });
    connect(FNext, &QAction::triggered, this, [this] {
        if (FNext->isEnabled())
            SetTime(FShownTime + GenInterval);
    });
    connect(FUnitGroup, &QComboBox::activated, this, [this](int) { ApplyUnitGroup(FUnitGroup->currentText()); });
    connect(FSetupGroups, &QPushButton::clicked, this, [this] {
        if (PriceBar)
            PriceBar->OpenDUIDForm(QString(), FUnitGroup->currentText(), true);
    });
    connect(FDUIDDetails, &QPushButton::clicked, this, [this] { OpenDUIDDetails(false); });

    for (int r = 0; r < RegionCount; ++r) {
        QTreeWidget* list = FLists[r];
        // A press selects the unit row under the pointer (either button), or clears.
        connect(list, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item) { SelectUnitRow(item); });
        // The press has already selected the row; selecting again on the click leaves the same
        // state. The item's expanded state is then turned round if it is a group.
        connect(list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
            SelectUnitRow(item);
            // A group row opens and closes with a click.
            if (item && item->data(0, GenGroupRole).toBool())
                item->setExpanded(!item->isExpanded());
        });
        connect(list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            // Group rows carry no DUID and so open nothing. The new window starts at the beginning
            // of today, as the truncation drops the time of day.
            const QString DUID = item ? item->data(0, GenDUIDRole).toString() : QString();
            if (!DUID.isEmpty() && PriceBar)
                PriceBar->NewTimeMachine(DUID, std::trunc(ZuDateUtils::AESTNow()), true,
                                         QStringLiteral("New Market Time Machine"));
        });
        // The position is in the coordinates of the viewport, below the header, so it is mapped
        // through the viewport. The row under it is selected first, which makes DUID Details act
        // on the unit that was right-clicked.
        connect(list, &QWidget::customContextMenuRequested, this, [this, list](QPoint at) {
            SelectUnitRow(list->itemAt(at));
            UpdateActions();
            FColumnsMenu->popup(list->viewport()->mapToGlobal(at));
        });
        connect(list->header(), &QWidget::customContextMenuRequested, this, [this, list](QPoint at) {
            // No unit is meant by a click on the header, so the selection goes and DUID Details
            // stays hidden.
            SelectUnitRow(nullptr);
            UpdateActions();
            FColumnsMenu->popup(list->header()->mapToGlobal(at));
        });
        connect(list->header(), &QHeaderView::sortIndicatorChanged, this,
                [this, r](int column, Qt::SortOrder order) { SortChanged(r, column, order); });
        connect(list->header(), &QHeaderView::sectionResized, this, [this, r](int column, int, int width) {
            // Setting a width on another list makes that list's header send this same signal. The
            // flag stops the echo, which would otherwise run back through the lists.
            if (FSyncingLists)
                return;
            FSyncingLists = true;
            for (int o = 0; o < RegionCount; ++o)
                if (o != r)
                    FLists[o]->setColumnWidth(column, width);
            FSyncingLists = false;
        });
    }
    UpdateActions();
}

TCurrentGenerationForm::~TCurrentGenerationForm()
{
    // Ends the notifications first, so that none comes in while the rest is taken apart.
    FNotifier.reset();
    // The observer exists once Initialise has run. A window without one has nothing to detach and
    // must not overwrite the saved group with an empty name.
    if (FUnitGroupsObserver && Settings) {
        Settings->GetUnitGroups()->Detach(FUnitGroupsObserver);
        // The window may go with its dashboard, without a close of its own.
        Settings->SetAsString(QStringLiteral("CurrentGeneration.UnitGroup"), FUnitGroupName);
    }
}

void TCurrentGenerationForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    // Until this is false again, check boxes, the unit group and sorting neither save settings nor
    // start a refresh of their own; the single SetTime near the end fetches with everything in
    // place.
    FInitialising = true;
    FUnitGroupList = std::make_unique<TComboBoxList>(*FUnitGroup);
    // The observer works on FUnitGroupList, which wraps the combo by reference, so the wrapper is
    // made first and kept in a member.
    FUnitGroupsObserver = std::make_shared<TComboUpdater>(*FUnitGroupList, [this] { ApplyUnitGroup(FUnitGroup->currentText()); });
    Settings->GetUnitGroups()->Attach(FUnitGroupsObserver);
    ApplyUnitGroup(Settings->GetAsString(QStringLiteral("CurrentGeneration.UnitGroup")));

    const TDateTime today = ZuDateUtils::AESTToday();
    {
        // Setting the date sends userDateChanged, which would run DateChosen and start a fetch
        // before the other settings are read.
        const QSignalBlocker block(FDate);
        FDate->setDateRange(QDate(2009, 1, 1), GenToQDate(today));
        FDate->setDate(GenToQDate(today));
    }
    FillPeriodList(today);
    FPeriods->setCurrentIndex(0);

    if (RefreshNotifier) {
        // The callback may be called after the window has gone; the QPointer then reads as null
        // and the callback returns.
        const QPointer<TCurrentGenerationForm> self(this);
        FNotifier = RefreshNotifier->RegisterNotify(
            {TNotificationType::ntNewDay, TNotificationType::ntLatestDispatchScadaDataAvailable,
             TNotificationType::ntRooftopPVAvailable},
            [self](TNotificationType kind, const IBroadcastDataPtr&) {
                if (!self || self->IsCancelled())
                    return;
                // The date limit moves first, because PeriodChosen leads to SetTime, which may set
                // the new day, and a date edit holds its date to its maximum.
                if (kind == TNotificationType::ntNewDay)
                    self->FDate->setMaximumDate(GenToQDate(ZuDateUtils::AESTToday()));
                // Replays the present choice: on Live it moves on to the latest interval, on a
                // fixed interval it fetches the same time again and so picks up late values.
                self->PeriodChosen(self->FPeriods->currentIndex());
            },
            QStringLiteral("TCurrentGenerationForm"), 100, false);
    }

    // The settings.
    const int grouping = std::clamp(Settings->GetIntegerDefault(QStringLiteral("CurrentGenerationGrouping"), 0), 0, 3);
    FGroupingButtons[grouping]->setChecked(true);
    // The lists are still empty, so they count as built with this grouping. The first refresh then
    // sees no change of grouping.
    FBuiltGrouping = static_cast<TSummaryGrouping>(grouping);
    FRooftopPV->setChecked(Settings->GetBooleanDefault(QStringLiteral("CurrentGenerationIncludeRooftopPV"), false));
    FLoads->setChecked(Settings->GetBooleanDefault(QStringLiteral("CurrentGenerationIncludeLoads"), false));
    FGeneratingOnly = Settings->GetBooleanDefault(QStringLiteral("CurrentGenerationGenerating"), false);
    FGeneratingOnlyButton->setChecked(FGeneratingOnly);
    (Settings->GetBooleanDefault(QStringLiteral("CurrentGenerationGroupCap"), false) ? FGroupCap : FRegionGen)
        ->setChecked(true);
    for (int r = 0; r < RegionCount; ++r) {
        FRegionShown[r] =
            Settings->GetBooleanDefault(QStringLiteral("CurrentGeneration") + QLatin1String(GenRegionTexts[r]), true);
        FRegionButtons[r]->setChecked(FRegionShown[r]);
    }
    for (int i = 0; i < 5; ++i) {
        const bool shown =
            Settings->GetBooleanDefault(QStringLiteral("CurrentGeneration") + QLatin1String(GenColumnCaptions[i]), true);
        FColumnActions[i]->setChecked(shown);
        SetColumnShown(GenColumnOfCaption[i], shown);
    }
    // A stored column outside the lists' range falls back to MW, the default for a missing setting
    // too.
    int sortColumn = Settings->GetIntegerDefault(QStringLiteral("CurrentGenerationSortColumn"), colMW);
    if (sortColumn >= ColumnCount || sortColumn < 0)
        sortColumn = colMW;
    const int direction = Settings->GetIntegerDefault(QStringLiteral("CurrentGenerationSortDirection"), 1);
    // Each list is told its order directly here, so SortChanged must neither pass it on to the
    // others nor save it.
    FSyncingLists = true;
    for (QTreeWidget* list : FLists)
        list->sortByColumn(sortColumn, direction == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    FSyncingLists = false;
    SetExpandAll(Settings->GetBooleanDefault(QStringLiteral("CurrentGenerationExpandAll"), false));
    LayoutColumns();

    DisplayDockWindow(TFormType::ftCurrentGen, Dashboard, Settings->GetAsString(QStringLiteral("Form.CurrentGen")),
                      QStringLiteral("CurrentGen_"));
    // Comes after the options are restored, because DisplayedUnits reads the check boxes and the
    // unit group, and after docking, so that the dock panel can take the caption. With no SCADA
    // time yet this sets 0, which fetches nothing.
    SetTime(LatestScadaTime());
    FInitialising = false;
    ThemeChanged();
    show();
}

void TCurrentGenerationForm::closeEvent(QCloseEvent* Event)
{
    // Stops the notifications at the close itself, as the object may live on for a while before it
    // is destroyed.
    FNotifier.reset();
    TFeatureForm::closeEvent(Event);
}

void TCurrentGenerationForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    // Group rows store their colour, so it has to be set again on the rows already there. Unit
    // rows take theirs from the theme when painted and need no change.
    const QColor group = TQuorvaneThemes::AdaptColour(GenGroupText);
    for (QTreeWidget* list : FLists) {
        TQuorvaneThemes::ApplyToOutlookList(*list);
        for (int g = 0; g < list->topLevelItemCount(); ++g)
            list->topLevelItem(g)->setForeground(0, group);
    }
}

TDateTime TCurrentGenerationForm::LatestScadaTime() const
{
    // Zero stands for no time known, and SetTime, UpdateData and Caption treat it so.
    return LiveModel ? LiveModel->Current().DispatchScadaTime : 0;
}

TSummaryGrouping TCurrentGenerationForm::ButtonGrouping() const
{
    // Takes the checked button's position as the enumeration value, with fuel type as the fallback
    // if none is checked.
    for (int g = 0; g < 4; ++g)
        if (FGroupingButtons[g]->isChecked())
            return static_cast<TSummaryGrouping>(g);
    return TSummaryGrouping::fuelType;
}

QList<TMarketUnitPtr> TCurrentGenerationForm::DisplayedUnits() const
{
    QList<TMarketUnitPtr> shown;
    const IMarketDataPtr market = Session::GetMarketData();
    // Units are judged by the market day on show, not by today, so going back in time lists the
    // units of that day.
    const TDateTime day = GenMarketDate(FShownTime);
    IUnitGroups* groups = Settings ? Settings->GetUnitGroups().get() : nullptr;
    // An empty list pointer means no filter. That is the result for a name the registry does not
    // know, such as one whose group has since been removed.
    const TUnitList group = groups && groups->HasGroup(FUnitGroupName) ? groups->GetGroup(FUnitGroupName) : TUnitList();
    const IEnumerablePtr<TMarketUnitPtr> units = market->MarketUnits();
    for (const TMarketUnitPtr& unit : *units) {
        if (unit->Ignored())
            continue;
        const TDispatchableUnitType type = unit->DispatchableUnitType();
        const bool rooftop = type == TDispatchableUnitType::RooftopPV;
        const bool wanted = type == TDispatchableUnitType::Generator || type == TDispatchableUnitType::Bidirectional ||
                            (rooftop && FRooftopPV->isChecked()) ||
                            (type == TDispatchableUnitType::Load && FLoads->isChecked());
        // The commission day is included and the decommission day is not: a unit commissioned on 1
        // July is listed from that day, one decommissioned on 1 July is listed up to 30 June.
        if (!wanted || unit->CommissionDate() > day || !(unit->DecommissionDate() > day))
            continue;
        // Rooftop PV is left out of this test, so with its box ticked it shows whichever unit
        // group is chosen.
        if (group && !rooftop && !group->contains(unit->DUID()))
            continue;
        shown.append(unit);
    }
    // The registry keeps no order: by DUID, so that groups of equal totals keep theirs.
    std::sort(shown.begin(), shown.end(),
              [](const TMarketUnitPtr& a, const TMarketUnitPtr& b) { return a->DUID() < b->DUID(); });
    return shown;
}

// ---- Fetching ----

void TCurrentGenerationForm::RefreshDisplay()
{
    // The open groups are saved under the names in the lists. When another grouping button has
    // been checked, the click handler has saved them already, and the lists no longer belong to
    // the checked button.
    if (ButtonGrouping() == FBuiltGrouping)
        RememberExpandedStates();
    UpdateData();
}

void TCurrentGenerationForm::UpdateData()
{
    // No time is known yet, so there is no interval to ask for. The lists stay as they are until a
    // notification brings a time.
    if (FShownTime == 0)
        return;
    const auto cache = TContainer::Global().TryResolve<IAvalanche>();
    if (!cache)
        return;
    QList<TSeriesSpec> units;
    QList<TSeriesSpec> rooftop;
    for (const TMarketUnitPtr& unit : DisplayedUnits()) {
        // The two kinds come from different sources and are read differently, so they go out as
        // two requests. Each answer replaces its own kind in FUnitData, in whichever order they
        // arrive.
        if (unit->DispatchableUnitType() == TDispatchableUnitType::RooftopPV)
            rooftop << TSeriesSpec::Create(TNodeType::GenUnit, unit->DUID(), TVariable::RooftopPV,
                                           TSeriesFileSource::RESTrooftopPV);
        else
            units << TSeriesSpec::Create(TNodeType::GenUnit, unit->DUID(), TVariable::Initial,
                                         TSeriesFileSource::Dispatch);
    }
    // The callbacks keep a copy of the time that was asked for. By the time they run the window
    // may show another, which UnitsAnswered finds out by comparing the two.
    const TDateTime time = FShownTime;
    const QPointer<TCurrentGenerationForm> self(this);
    const auto request = [&](const QList<TSeriesSpec>& specs, double before, double after, bool rooftopPV) {
        const QString what = rooftopPV ? QStringLiteral("rooftop PV") : QStringLiteral("market unit");
        cache->GetMultipleDataSeries(
            TDatePeriod::CreateFromTimeEnding(time - before, 5), TDatePeriod::CreateFromTimeEnding(time + after, 5),
            specs, {},
            [self, time, specs, rooftopPV](TDatumEnumerables series) {
                // The window may be gone, cancelled or closing with the application when the
                // answer comes, so this is checked before a member is touched.
                if (!self || self->IsCancelled() || QCoreApplication::closingDown())
                    return;
                // A null answer is passed on as an empty list, which UnitsAnswered handles like
                // one that is too short.
                self->UnitsAnswered(time, specs, series ? series->ToList() : QList<TDatumEnumerable>(), rooftopPV);
            },
            [self, what](std::exception_ptr error, TCancellationTokenPtr token) {
                // A request that was cancelled is not a failure and is not logged.
                if (!self || self->IsCancelled() || (token && token->IsSignalled()))
                    return;
                self->GetLog()->Error(QStringLiteral("Failed to retrieve data for ") + what + QStringLiteral(". ") +
                                ExceptionMessage(error));
            },
            QString(), this);
    };
    // For 10:05 this asks from the interval ending 10:00 to the one ending 10:10; the first
    // supplies the previous output, from which the movement is worked out.
    request(units, GenInterval, GenInterval, false);
    // Half-hour values need a wider span than five-minute ones: for 10:05 it runs from 9:30 to
    // 10:35, which takes in the half hours 10:00 and 10:30 on either side of the shown time.
    request(rooftop, 35 * GenMinute, 30 * GenMinute, true);
}

void TCurrentGenerationForm::UnitsAnswered(TDateTime Time, const QList<TSeriesSpec>& Specs,
                                           const QList<TDatumEnumerable>& Series, bool RooftopPV)
{
    // An answer for an interval no longer shown would put its figures under another
    // interval's caption.
    if (std::abs(Time - FShownTime) > GenSameTime)
        return;
    // The options may have changed since the request went out, so the units are worked out anew
    // and not taken from Specs.
    QSet<QString> shown;
    for (const TMarketUnitPtr& unit : DisplayedUnits())
        shown.insert(unit->DUID());
    for (auto it = FUnitData.begin(); it != FUnitData.end();) {
        // Removes units no longer wanted, of both kinds, and the old records of the kind just
        // answered. Records of the other kind stay: dropping them would empty its rows until its
        // own answer came.
        if (!shown.contains(it.key()) || it->IsRooftopPV == RooftopPV)
            it = FUnitData.erase(it);
        else
            ++it;
    }
    const IMarketDataPtr market = Session::GetMarketData();
    const TDatePeriod current = TDatePeriod::CreateFromTimeEnding(Time, 5);
    const TDatePeriod previous = TDatePeriod::CreateFromTimeEnding(Time - GenInterval, 5);
    // Series k belongs to Specs k; the two lists are matched by position, not by name.
    for (qsizetype k = 0; k < Specs.size(); ++k) {
        // A short answer keeps what was read so far and rebuilds nothing.
        if (k >= Series.size() || !Series[k])
            return;
        const TMarketUnitPtr unit = market->GetUnit(Specs[k].NodeName);
        if (!unit)
            continue;
        TUnitGenerationData data = TUnitGenerationData::Create(*unit);
        const QList<ITimeSeriesDatumPtr> values = Series[k]->ToList();
        if (RooftopPV) {
            // Half-hour estimates, read at the shown interval between the last two.
            if (values.size() >= 2) {
                // With 300 MW at 10:00 and 360 MW at 10:30, the shown 10:05 lies a sixth of the
                // way along and reads 310 MW; the interval before, 10:00, reads 300 MW and the
                // movement is 10. With fewer than two values both outputs stay unset.
                const ITimeSeriesDatumPtr& a = values[values.size() - 2];
                const ITimeSeriesDatumPtr& b = values.back();
                const double ta = a->GetTimestamp().ToDateTime();
                const double tb = b->GetTimestamp().ToDateTime();
                if (ta <= tb) {
                    data.PrevInitialMW = GlobalFunctions::InterpolateLinear(ta, GenDatumMW(a), tb, GenDatumMW(b),
                                                                           Time - GenInterval);
                    data.InitialMW = GlobalFunctions::InterpolateLinear(ta, GenDatumMW(a), tb, GenDatumMW(b), Time);
                }
            }
        } else {
            // By the values' own intervals, so that a unit without a value at the shown
            // interval is not listed with the one before.
            for (const ITimeSeriesDatumPtr& value : values) {
                if (!value)
                    continue;
                const TDatePeriod at = value->GetTimestamp();
                if (at == current)
                    data.InitialMW = GenDatumMW(value);
                else if (at == previous)
                    data.PrevInitialMW = GenDatumMW(value);
            }
        }
        FUnitData.insert(data.Name, data);
    }
    Redisplay();
}

// ---- Building the lists ----

void TCurrentGenerationForm::Redisplay()
{
    // Painting is held back while the rows are cleared and made again, which would show as
    // flicker. It must be switched on again on the way out, or the lists would stay frozen.
    for (QTreeWidget* list : FLists)
        list->setUpdatesEnabled(false);
    UpdateColumns();
    // Must follow UpdateColumns, which makes new group rows that know nothing of their former
    // state.
    ApplyExpandedStates();
    // The selected row was deleted with the old ones, so the remembered DUID goes with it and the
    // details commands are disabled.
    FSelectedDUID.clear();
    UpdateActions();
    for (QTreeWidget* list : FLists)
        list->setUpdatesEnabled(true);
}

QString TCurrentGenerationForm::CapitaliseWords(const QString& Text)
{
    QString result = Text;
    // Raises a plain a to z at the start or after a space or tab and leaves the rest alone: "black
    // coal" becomes "Black Coal", and capitals inside a word are kept. Group names pass through
    // here, so fuels that differ just in those first letters share a group.
    for (qsizetype i = 0; i < result.size(); ++i) {
        const QChar c = result[i];
        if (c >= u'a' && c <= u'z' && (i == 0 || result[i - 1] == u' ' || result[i - 1] == u'\t'))
            result[i] = c.toUpper();
    }
    return result;
}

QString TCurrentGenerationForm::UnitHint(const TMarketUnit& Unit, const QString& Move, const QString& MW)
{
    // Works on a local copy, so the unit's own capacity keeps its sign. The hint then agrees with
    // the capacity column, which had the same treatment in TUnitGenerationData::Create.
    std::int32_t capacity = Unit.Capacity();
    Unit.ChangeSignIfScheduledLoad(capacity);
    QStringList lines = {QStringLiteral("Type: ") + ZuNemMarket::UnitTypeName(Unit.DispatchableUnitType()),
                         QStringLiteral("Unit:  ") + Unit.DUID() + QStringLiteral("  (") +
                             ZuNemMarket::ScheduleTypeName(Unit.ScheduleType()) + u')',
                         QStringLiteral("Capacity:  ") + QString::number(capacity) + QStringLiteral(" MW")};
    if (Unit.Participant() != QLatin1String("Rooftop PV"))
        lines << QStringLiteral("Participant:  ") + Unit.Participant();
    lines << QStringLiteral("Fuel:  ") + Unit.FuelType() << QStringLiteral("Movement: ") + Move + QStringLiteral(" MW")
          << QStringLiteral("Current: ") + MW + QStringLiteral(" MW");
    return lines.join(QStringLiteral("\r\n"));
}

void TCurrentGenerationForm::UpdateColumns()
{
    struct TGenGroup
    {
        QString Region;
        QString Name;
        double Capacity = 0;
        double InitialMW = 0;
        QTreeWidgetItem* PhysicalGroup = nullptr;
    };
    struct TRegionData
    {
        double Capacity = 0;
        double InitialMW = 0;
    };
    // The grouping is read once and recorded as the built one, so that RefreshDisplay can later
    // tell whether the lists still match the checked button.
    const TSummaryGrouping grouping = ButtonGrouping();
    FBuiltGrouping = grouping;
    for (QTreeWidget* list : FLists) {
        // Sorting is off while rows are added, otherwise the tree would sort again with each
        // insertion. Clearing deletes the rows, so item pointers from before this call are no
        // longer valid.
        list->setSortingEnabled(false);
        list->clear();
    }
    std::array<TRegionData, RegionCount> regions{};
    // The hash finds a group by key and keeps no order; groupOrder keeps the order in which the
    // groups first appeared, so that equal groups come out the same way on each rebuild.
    QHash<QString, TGenGroup> groups;
    QList<QString> groupOrder;
    const QFont groupFont = [&] {
        QFont font = FLists[0]->font();
        font.setBold(true);
        return font;
    }();
    const QColor groupColour = TQuorvaneThemes::AdaptColour(GenGroupText);
    for (const TMarketUnitPtr& unit : DisplayedUnits()) {
        int region = -1;
        for (int r = 0; r < RegionCount; ++r)
            if (unit->RegionName() == QLatin1String(GenRegionIDs[r]))
                region = r;
        // A unit of a region without a list is passed over.
        if (region < 0)
            continue;
        // A wanted unit without fetched figures gets no row and no share in the totals. With
        // Generating Only on, units inactive in both intervals go the same way.
        const auto found = FUnitData.constFind(unit->DUID());
        if (found == FUnitData.constEnd() || found->IsEmpty() || (FGeneratingOnly && !found->IsActive()))
            continue;
        const TUnitGenerationData& data = *found;
        QString name;
        switch (grouping) {
        case TSummaryGrouping::fuelType: name = unit->FuelType(); break;
        case TSummaryGrouping::participant: name = unit->Participant(); break;
        case TSummaryGrouping::schedule: name = ZuNemMarket::ScheduleTypeName(unit->ScheduleType()); break;
        case TSummaryGrouping::none: name = QStringLiteral("All"); break;
        }
        name = CapitaliseWords(name);
        // The region is part of the key, as in "NSW1.Wind": groups of the same name in two regions
        // have separate rows and totals.
        const QString key = QLatin1String(GenRegionIDs[region]) + u'.' + name;
        auto group = groups.find(key);
        if (group == groups.end()) {
            // The row is created in the region's list, which owns it; the group keeps a plain
            // pointer. It must be in the tree before its first column can be made to span the row.
            TGenGroup fresh{QLatin1String(GenRegionIDs[region]), name, 0, 0, new TGenRow(FLists[region])};
            QTreeWidgetItem* row = fresh.PhysicalGroup;
            row->setData(0, GenGroupRole, true);
            row->setText(0, name);
            row->setFirstColumnSpanned(true);
            for (int c = 0; c < ColumnCount; ++c)
                row->setSizeHint(c, QSize(0, 34));
            row->setFont(0, groupFont);
            row->setForeground(0, groupColour);
            // Enabled but not selectable: a group takes clicks to open and close, yet cannot
            // become the selected unit.
            row->setFlags(Qt::ItemIsEnabled);
            group = groups.insert(key, fresh);
            groupOrder << key;
        }
        // Loads get a row but stay out of both the group and the region totals, which count
        // generation. The totals add the rounded outputs, so they equal the sum of the visible
        // figures: two units of 10.4 MW give 20, not 21.
        if (!unit->IsLoad()) {
            group->Capacity += data.Capacity;
            group->InitialMW += data.InitialMWRounded();
            regions[region].Capacity += data.Capacity;
            regions[region].InitialMW += data.InitialMWRounded();
        }
        auto* row = new TGenRow(group->PhysicalGroup);
        // Entry c goes into column c + 1, as column 0 belongs to the group rows. This order and
        // that of sortValues must follow the column constants.
        const QStringList texts = {unit->FuelType(),
                                   data.ActivityFlag() + unit->DUID(),
                                   QString::asprintf("%6d", data.Capacity),
                                   QString::asprintf("%6.0f", data.Move()),
                                   QString::asprintf("%6.0f", data.InitialMWRounded()),
                                   QString::asprintf("%3.0f", data.Percent())};
        // The first two entries are placeholders, because fuel and unit sort by text. The figures
        // are doubles as TGenRow compares them, hence the cast of the capacity.
        const double sortValues[] = {0, 0, static_cast<double>(data.Capacity), data.Move(), data.InitialMWRounded(),
                                     data.Percent()};
        const QString hint = UnitHint(*unit, texts[3], texts[4]);
        row->setData(0, GenDUIDRole, unit->DUID());
        row->setData(0, GenSortRole, name);
        for (int c = 0; c < texts.size(); ++c) {
            row->setText(c + 1, texts[c]);
            row->setToolTip(c + 1, hint);
            // The unit's sort text leaves out the activity mark, so that units sort by DUID and
            // starting or stopping ones do not gather at one end.
            row->setData(c + 1, GenSortRole, c + 1 <= colUnit ? QVariant(texts[c].mid(c + 1 == colUnit ? 1 : 0))
                                                              : QVariant(sortValues[c]));
        }
    }
    // A second pass, because the share of a region needs the region's total, known once the units
    // have been gone through.
    for (const QString& key : groupOrder) {
        const TGenGroup& group = groups[key];
        const int region = static_cast<int>(std::find_if(std::begin(GenRegionIDs), std::end(GenRegionIDs),
                                                         [&](const char* id) { return group.Region == QLatin1String(id); }) -
                                            std::begin(GenRegionIDs));
        // A group making 1500 MW in a region making 6000 MW shows 25% of 6000 MW; against a group
        // capacity of 2000 MW it shows 75% of 2000 MW. A base of zero gives 0%.
        const double base = FRegionGen->isChecked() ? regions[region].InitialMW : group.Capacity;
        const double percent = base == 0 ? 0 : GenRoundHalfAway(group.InitialMW * 100 / base);
        QTreeWidgetItem* row = group.PhysicalGroup;
        // The two spaces after the name are a separator that RememberExpandedStates and
        // ApplyExpandedStates search for to get the name back. With another format the changing
        // totals would become part of the key and the open groups would be forgotten.
        row->setText(0, QString::asprintf("%s  %.0f MW (%.0f%% of %.0f MW)", qPrintable(group.Name), group.InitialMW,
                                          percent, base));
        // Groups sort among themselves by their totals.
        row->setData(colFuel, GenSortRole, group.Name);
        row->setData(colUnit, GenSortRole, group.Name);
        row->setData(colCap, GenSortRole, group.Capacity);
        // Groups have no movement of their own, so they tie when sorted by that column while the
        // units inside them still sort.
        row->setData(colMove, GenSortRole, 0.0);
        row->setData(colMW, GenSortRole, group.InitialMW);
        row->setData(colPercent, GenSortRole, percent);
    }
    for (int r = 0; r < RegionCount; ++r) {
        // Switching sorting on again sorts the finished rows by the column and direction the
        // header still shows.
        FLists[r]->setSortingEnabled(true);
        FLabels[r]->setText(QLatin1String(GenRegionTexts[r]) +
                            QString::asprintf("  Init: %.0f MW  Cap: %.0f MW", regions[r].InitialMW, regions[r].Capacity));
    }
}

void TCurrentGenerationForm::RememberExpandedStates()
{
    for (int r = 0; r < RegionCount; ++r)
        for (int g = 0; g < FLists[r]->topLevelItemCount(); ++g) {
            const QTreeWidgetItem* group = FLists[r]->topLevelItem(g);
            const QString caption = group->text(0);
            // The part before the first two spaces is the group's name, so "Wind  1500 MW (25% of
            // 6000 MW)" is kept under "Wind". A caption without them is taken whole. Names of
            // groups that later vanish stay in the map, so a group that returns opens as it was
            // left.
            const qsizetype end = caption.indexOf(QStringLiteral("  "));
            FExpandedStates.insert(TGroupDefn::Create(r, end < 0 ? caption : caption.left(end)), group->isExpanded());
        }
}

void TCurrentGenerationForm::ApplyExpandedStates()
{
    for (int r = 0; r < RegionCount; ++r)
        for (int g = 0; g < FLists[r]->topLevelItemCount(); ++g) {
            QTreeWidgetItem* group = FLists[r]->topLevelItem(g);
            const QString caption = group->text(0);
            const qsizetype end = caption.indexOf(QStringLiteral("  "));
            // A group with no remembered state follows the Expand All choice.
            group->setExpanded(
                FExpandedStates.value(TGroupDefn::Create(r, end < 0 ? caption : caption.left(end)), FExpandAll));
        }
}

void TCurrentGenerationForm::SetExpandAll(bool All)
{
    FExpandAll = All;
    // Forgets the single states, or the next rebuild would bring them back over the choice just
    // made for all groups.
    FExpandedStates.clear();
    FExpandAllButton->setChecked(All);
    FExpandAllButton->setText(All ? QStringLiteral("Collapse All") : QStringLiteral("Expand All"));
    for (QTreeWidget* list : FLists) {
        if (All)
            list->expandAll();
        else
            list->collapseAll();
    }
}

void TCurrentGenerationForm::LayoutColumns()
{
    for (int r = 0; r < RegionCount; ++r)
        FRegionColumns[r]->setVisible(FRegionShown[r]);
}

void TCurrentGenerationForm::SetColumnShown(int Column, bool Shown)
{
    // Applies to the five lists alike, hidden regions included, so a region shown later has the
    // same columns.
    for (QTreeWidget* list : FLists)
        list->setColumnHidden(Column, !Shown);
}

void TCurrentGenerationForm::SortChanged(int List, int Column, Qt::SortOrder Order)
{
    // Sorting another list below makes its header report a change as well; the flag ends that
    // here, before it spreads or is saved once more.
    if (FSyncingLists)
        return;
    FSyncingLists = true;
    for (int r = 0; r < RegionCount; ++r)
        if (r != List)
            FLists[r]->sortByColumn(Column, Order);
    FSyncingLists = false;
    if (Settings && !FInitialising) {
        Settings->SetAsInteger(QStringLiteral("CurrentGenerationSortColumn"), Column);
        // 0 for ascending and 1 for descending, the form in which Initialise reads it.
        Settings->SetAsInteger(QStringLiteral("CurrentGenerationSortDirection"), Order == Qt::AscendingOrder ? 0 : 1);
    }
}

// ---- Time ----

QString TCurrentGenerationForm::Caption() const
{
    if (FShownTime == 0)
        return QStringLiteral("Live Generation");
    // The date is the market day, so an interval ending at midnight is captioned with the day
    // before and 00:00.
    return QStringLiteral("Generation at ") + ZuDateUtils::DateToStrOrBlank(GenMarketDate(FShownTime)) + u' ' +
           FormatDateTime(u"hh:nn", FShownTime) + QStringLiteral(" (EST)");
}

void TCurrentGenerationForm::FillPeriodList(TDateTime Date)
{
    int count = GenIntervalsPerDay;
    // A past day has its 288 entries; today has those up to the latest SCADA time. With 10:05 as
    // the latest, 605 + 1 minutes over 5 is 121.2, so 121 entries, the last being 10:05. The extra
    // minute keeps a tiny rounding error from losing the last one, and the clamp covers a missing
    // time.
    if (!(Date < ZuDateUtils::AESTToday()))
        count = std::clamp(static_cast<int>(std::floor((LatestScadaTime() + GenMinute - Date) / GenInterval + 1e-9)), 0,
                           GenIntervalsPerDay);
    // Live takes index 0, so index i is the interval ending i * 5 minutes into the day.
    // PeriodChosen relies on this.
    QStringList entries = {QStringLiteral("Live")};
    for (int i = 1; i <= count; ++i)
        entries << FormatDateTime(u"hh:nn", Date + i * GenInterval);
    // Clearing and filling change the current index; blocking keeps that from reaching slots. The
    // caller sets the index afterwards.
    const QSignalBlocker block(FPeriods);
    FPeriods->clear();
    FPeriods->addItems(entries);
}

void TCurrentGenerationForm::SetTime(TDateTime Time)
{
    // Whole minutes, so that steps of five minutes never drift off their labels.
    Time = std::round(Time * MinsPerDay) / MinsPerDay;
    const TDateTime today = ZuDateUtils::AESTToday();
    const TDateTime date = GenMarketDate(Time);
    // The list is filled again when it can differ: for today, which gains intervals, on leaving
    // today for a full day, and when it holds no more than Live. Between two past days the entries
    // are the same.
    if (Time > 0 && (date == today || (FShownTime > 0 && GenMarketDate(FShownTime) == today) || FPeriods->count() <= 1))
        FillPeriodList(date);
    // From here on, answers to requests for the former time are dropped by UnitsAnswered.
    FShownTime = Time;
    setWindowTitle(Caption());
    if (DockPanel())
        DockPanel()->setWindowTitle(Caption());
    if (Time > 0) {
        // Without the block the date edit would call DateChosen, which calls SetTime again with
        // the first interval of that day.
        const QSignalBlocker block(FDate);
        FDate->setDate(GenToQDate(date));
    }
    {
        const QSignalBlocker block(FPeriods);
        const TDateTime latest = LatestScadaTime();
        // The latest interval is shown as Live, even when reached by stepping, and from then on
        // follows new data.
        if (std::abs(Time - latest) < GenSameTime)
            FPeriods->setCurrentIndex(0);
        else if (Time - std::floor(Time) < 2.5 * GenMinute)
            FPeriods->setCurrentIndex(FPeriods->count() - 1);
        else
            FPeriods->setCurrentIndex(FPeriods->findText(FormatDateTime(u"hh:nn", Time)));
    }
    // Follows the change of FShownTime, as the step buttons depend on it.
    UpdateActions();
    RefreshDisplay();
}

void TCurrentGenerationForm::PeriodChosen(int Index)
{
    // Live, and an empty selection with index -1, both go to the latest interval.
    if (Index <= 0) {
        SetTime(LatestScadaTime());
        return;
    }
    // Index 1 is 00:05 and index 288 the midnight that ends the chosen date.
    SetTime(GenFromQDate(FDate->date()) + Index * GenInterval);
}

void TCurrentGenerationForm::DateChosen()
{
    const TDateTime date = GenFromQDate(FDate->date());
    // Today opens at the latest interval, and another day at its first, 00:05. Midnight itself
    // would not do, as it belongs to the market day before.
    if (date == ZuDateUtils::AESTToday())
        SetTime(LatestScadaTime());
    else
        SetTime(date + GenInterval);
}

// ---- Unit groups, selection, follow-up windows ----

void TCurrentGenerationForm::ApplyUnitGroup(const QString& Name)
{
    // The combo also reports a choice when the same entry is picked again; nothing is fetched
    // then.
    if (Name == FUnitGroupName)
        return;
    FUnitGroupName = Name;
    const int index = FUnitGroup->findText(Name);
    // A name missing from the combo shows its first entry. During Initialise the refresh is left
    // to the SetTime that follows.
    FUnitGroup->setCurrentIndex(index < 0 ? 0 : index);
    if (!FInitialising)
        RefreshDisplay();
}

void TCurrentGenerationForm::SelectUnitRow(QTreeWidgetItem* Item)
{
    // A null item or a group row yields an empty DUID, which clears the selection in the lists of
    // all regions.
    const QString DUID = Item ? Item->data(0, GenDUIDRole).toString() : QString();
    FSelectedDUID = DUID;
    if (DUID.isEmpty())
        for (QTreeWidget* list : FLists)
            list->clearSelection();
    UpdateActions();
}

void TCurrentGenerationForm::OpenDUIDDetails(bool FromMenu)
{
    // Copied first, because SelectUnitRow(nullptr) below empties FSelectedDUID.
    const QString DUID = FSelectedDUID;
    if (FromMenu) {
        FMenuDUIDDetails->setVisible(false);
        SelectUnitRow(nullptr);
    }
    if (!DUID.isEmpty() && PriceBar)
        PriceBar->OpenDUIDForm(DUID, FUnitGroup->currentText(), true);
}

void TCurrentGenerationForm::UpdateActions()
{
    const bool selected = !FSelectedDUID.isEmpty();
    FDUIDDetails->setEnabled(selected);
    FMenuDUIDDetails->setVisible(selected);
    // Next stops at the latest SCADA time. The half-second margin keeps a rounding difference
    // between two equal times from allowing a step past it.
    FNext->setEnabled(FShownTime > 0 && FShownTime < LatestScadaTime() - GenSameTime);
    FPrevious->setEnabled(FShownTime > 0);
}

// ---- Copy All ----

QString TCurrentGenerationForm::CopyAllText() const
{
    const QString end = QStringLiteral("\r\n");
    QString text = Caption() + end;
    const QTreeWidgetItem* header = FLists[0]->headerItem();
    for (int c = 0; c < ColumnCount; ++c)
        text += header->text(c) + u'\t';
    text += end;
    for (int r = 0; r < RegionCount; ++r) {
        // Hidden regions are left out, while hidden columns and the units of closed groups are
        // copied with the rest. Groups and units come in the order the lists are sorted in.
        if (!FRegionShown[r])
            continue;
        text += QLatin1String(GenRegionIDs[r]) + end;
        const QTreeWidget* list = FLists[r];
        for (int g = 0; g < list->topLevelItemCount(); ++g) {
            const QTreeWidgetItem* group = list->topLevelItem(g);
            text += group->text(0) + end;
            for (int u = 0; u < group->childCount(); ++u) {
                for (int c = colFuel; c < ColumnCount; ++c)
                    text += group->child(u)->text(c) + u'\t';
                text += end;
            }
        }
        text += end;
    }
    return text;
}

void TCurrentGenerationForm::CopyAll() { ZuVcl::Clipboard::CopyText(CopyAllText(), false); }

bool TCurrentGenerationForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // The lists would copy their current cell on Ctrl+C: the window copies all.
    if (Event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(Event);
        // Returning true keeps the key from the list, whose own copy would otherwise run. Other
        // keys go on to the base class.
        if ((key->key() == Qt::Key_C && key->modifiers().testFlag(Qt::ControlModifier)) || key->key() == Qt::Key_F11) {
            CopyAll();
            return true;
        }
    }
    return TFeatureForm::eventFilter(Watched, Event);
}

void TCurrentGenerationForm::keyPressEvent(QKeyEvent* Event)
{
    // Handles the same keys when the focus is elsewhere in the window and the press arrives here,
    // past the filter on the lists.
    if ((Event->key() == Qt::Key_C && Event->modifiers().testFlag(Qt::ControlModifier)) || Event->key() == Qt::Key_F11) {
        CopyAll();
        Event->accept();
        return;
    }
    TFeatureForm::keyPressEvent(Event);
}

} // namespace qv
