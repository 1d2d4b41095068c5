/*
 * Shows dam storage as a two-level tree, companies over their dams, filled from a comma-separated
 * local file. Opening draws the copy on disk and then starts a download whose success callback
 * loads the list again, so loading has to work repeatedly and with no file at all. Each line goes
 * through ItemTexts, which checks and reorders the fields, and then AddItem, which keeps the raw
 * text under DamStoredRole and shows the CellText form of it. Sorting inside a group, the fill bar
 * and the group sums read the stored role, so the display format can change without disturbing
 * them.
 */
#include "DamLevels.h"

#include "HelpLinks.h"
#include "NEMMCODownloads.h"
#include "QuorvaneThemes.h"
#include "Settings.h"
#include "StringList.h"

#include <QDate>
#include <QFile>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <algorithm>
#include <optional>

namespace qv {

namespace {

// The stored text of a cell; the display role holds what it shows.
constexpr int DamStoredRole = Qt::UserRole + 1;
// True on a company's caption row. Dam rows leave it unset, which toBool reads as false, so both
// the sort and the bar delegate can tell the two kinds apart.
constexpr int DamGroupRole = Qt::UserRole + 2;
// The group captions' dark blue (red 55, green 104, blue 185).
const QColor DamGroupText(55, 104, 185);

// Gives nothing for empty text, for a decimal such as "12.5" and for a figure beyond 64 bits;
// spaces around the number are accepted.
std::optional<qint64> DamWholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> DamNumber(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Items sort within their groups by the clicked column, numeric columns by value; the
// groups stay in the order of their captions.
class TDamRow final : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The tree compares siblings only, so this sees either two captions or two dams. Captions
    // compare by their shown text whichever column was clicked, since their other columns are
    // empty.
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (data(0, DamGroupRole).toBool() || other.data(0, DamGroupRole).toBool())
            return text(0) < other.text(0);
        const QString mine = data(column, DamStoredRole).toString();
        const QString theirs = other.data(column, DamStoredRole).toString();
        switch (column) {
        case TDamLevelsForm::colCapacity:
        case TDamLevelsForm::colVolume:
        case TDamLevelsForm::colEnergy:
        case TDamLevelsForm::colYearAgo:
        case TDamLevelsForm::colFull:
            // Comparing by value puts "9" before "10", which a text comparison would reverse. Text
            // that is no number counts as 0, so the ordering stays consistent even with a bad
            // field in the column.
            return DamNumber(mine).value_or(0) < DamNumber(theirs).value_or(0);
        default:
            return mine.compare(theirs, Qt::CaseInsensitive) < 0;
        }
    }
};

// The "% Full" column as a bar whose colour fades within its level, from red when low
// to green when full.
class TDamFullDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (index.column() != TDamLevelsForm::colFull || index.data(DamGroupRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The clamp keeps a dam reported above 100 percent from drawing past its frame, and keeps
        // the level index below from going negative.
        const int percent = std::clamp(index.data(DamStoredRole).toInt(), 0, 100);
        struct TLevel
        {
            QColor Strong, Pale;
        };
        static const TLevel levels[] = {{QColor(255, 0, 0), QColor(255, 202, 202)},
                                        {QColor(255, 169, 83), QColor(255, 211, 168)},
                                        {QColor(255, 255, 0), QColor(255, 255, 202)},
                                        {QColor(0, 255, 0), QColor(225, 255, 225)}};
        // Each level covers 25 points: 24 gives index 0, 60 gives index 2 and 75 gives index 3. At
        // 100 the division gives 4, one past the last level, hence the minimum.
        const TLevel& level = levels[std::min(percent / 25, 3)];
        QStyleOptionViewItem plain = option;
        plain.text.clear();
        QStyledItemDelegate::paint(painter, plain, index);
        const QRect area = option.rect.adjusted(2, 3, -2, -3);
        QRect bar = area;
        // Whole-number arithmetic, multiplied before dividing: an area 96 pixels wide at 50
        // percent gives a bar of 48. Dividing first would give 0 for everything below 100.
        bar.setWidth(area.width() * percent / 100);
        // The view paints its other cells with the same painter, so the pen set below must not
        // outlast this cell.
        painter->save();
        QLinearGradient fade(bar.topLeft(), bar.bottomLeft());
        fade.setColorAt(0, TQuorvaneThemes::AdaptColour(level.Pale));
        fade.setColorAt(1, TQuorvaneThemes::AdaptColour(level.Strong));
        painter->fillRect(bar, fade);
        painter->setPen(TQuorvaneThemes::StyleColor(TStyleColor::scBorder));
        // An outline drawn with a pen reaches one pixel beyond the rectangle's width and height,
        // so the rectangle is one smaller to stay inside the area.
        painter->drawRect(area.adjusted(0, 0, -1, -1));
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(area, Qt::AlignCenter, QString::number(percent) + u'%');
        painter->restore();
    }
};

} // namespace

// Sets up the columns once; loading replaces only the rows. The header alignments chosen here
// matter beyond the header, because AddItem copies them to the cells of each dam.
TDamLevelsForm::TDamLevelsForm() : FList(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("DamLevelsForm"));
    setWindowTitle(QStringLiteral("Dam Levels"));
    resize(710, 340);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FList);
    FList->setObjectName(QStringLiteral("aolDamLevels"));
    FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FList->setSelectionBehavior(QAbstractItemView::SelectRows);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FList->setRootIsDecorated(true);
    FList->setColumnCount(ColumnCount);
    FList->setHeaderLabels({QStringLiteral("Group"), QStringLiteral("Name"), QStringLiteral("Company"),
                            QStringLiteral("Region"), QStringLiteral("Capacity"), QStringLiteral("Volume"),
                            QStringLiteral("Energy"), QStringLiteral("-1 Year"), QStringLiteral("Last Upd"),
                            QStringLiteral("Trend"), QStringLiteral("% Full")});
    QHeaderView* header = FList->header();
    header->setFixedHeight(25);
    header->setStretchLastSection(true);
    // One width for each TColumn value, in that order. A new column needs an entry here and in the
    // header labels above, or the loop reads past the array.
    const int widths[] = {20, 130, 130, 120, 70, 70, 80, 60, 70, 40, 100};
    for (int c = 0; c < ColumnCount; ++c) {
        FList->setColumnWidth(c, widths[c]);
        const bool right = c == colCapacity || c == colVolume || c == colEnergy;
        FList->headerItem()->setTextAlignment(c, (right ? Qt::AlignRight : c == colGroup ? Qt::AlignLeft
                                                                                          : Qt::AlignHCenter) |
                                                     Qt::AlignVCenter);
    }
    // The company is the group's caption; the trend keeps the image index it would show.
    FList->setColumnHidden(colCompany, true);
    FList->setColumnHidden(colTrend, true);
    // The view does not take ownership of a delegate, so the list is also made its parent and
    // destroys it.
    FList->setItemDelegate(new TDamFullDelegate(FList));
    FList->setSortingEnabled(true);
    FList->sortByColumn(colGroup, Qt::AscendingOrder);
    // The themes colour the list again at each change of theme.
    TQuorvaneThemes::ApplyToOutlookList(*FList);
}

void TDamLevelsForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    DisplayDockWindow(TFormType::ftDamLevels, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Form.Dam Levels")) : QString(),
                      QStringLiteral("DamLevels_ "));
    show();
    // The copy on disk is drawn before the download starts, so the window already has its rows
    // while the network is slow or unreachable.
    RefreshDisplay();
    DownloadDamLevelFile();
}

void TDamLevelsForm::RefreshDisplay()
{
    TFeatureForm::RefreshDisplay();
    LoadDamLevels();
}

QString TDamLevelsForm::LocalFile() { return TSettings::GetAppLocal() + u'/' + QLatin1String(FileName); }

void TDamLevelsForm::DownloadDamLevelFile()
{
    // The download can finish after the window is gone. The pointer then reads as null and the
    // success callback does nothing, while the failure callback holds its own reference to the log
    // and needs no window.
    const QPointer<TDamLevelsForm> self(this);
    const ILoggerPtr log = GetLog();
    // The thread writes the file whole (a temporary file renamed), so the list never
    // reads a half-written copy.
    const auto failed = [log] { log->Error(QStringLiteral("Failed to download DamLevels.dat")); };
    try {
        TFileDownloadThread::Run(
            THost::hRandomAppServer, QStringLiteral("/Data/"), TSettings::GetAppLocal(), QLatin1String(FileName),
            [self] {
                if (self)
                    self->LoadDamLevels();
            },
            failed);
    } catch (const std::exception& e) {
        // The local folder cannot be made: the list stays as the local copy gave it.
        log->Error(QStringLiteral("Failed to download DamLevels.dat"), e);
    }
}

// Turns one line into the texts for columns 1 to 10. The file has the fill in field 6, ahead of
// the year-ago, last-update and trend fields, but the list shows it last, so fields 7 to 9 move up
// one slot and the fill goes to slot 9. A fill of 74.5 with a trend of 2 ends as "25" in slot 8
// and "74" in slot 9.
TDamLevelsForm::TDamItem TDamLevelsForm::ItemTexts(const QString& line)
{
    TStringList fields;
    fields.SetStrictDelimiter(true);
    fields.SetCommaText(line);
    TDamItem item;
    if (fields.Count() < 10) {
        item.Error = QStringLiteral("has %1 fields, 10 wanted").arg(fields.Count());
        return item;
    }
    // These two must be whole numbers because LoadDamLevels adds them up per company, where text
    // that does not convert would silently count as 0. A bad energy, date or trend does not cost
    // the dam its row.
    if (!DamWholeNumber(fields[3]) || !DamWholeNumber(fields[4])) {
        item.Error = QStringLiteral("capacity \"%1\" or volume \"%2\" is not a whole number").arg(fields[3], fields[4]);
        return item;
    }
    for (int i = 0; i < fields.Count(); ++i)
        item.Texts << fields[i];
    const std::optional<double> full = DamNumber(fields[6]);
    item.Texts[6] = fields[7];
    item.Texts[7] = fields[8];
    // The trend's picture sits from image 23 of the main window's list on.
    const std::optional<qint64> trend = DamWholeNumber(fields[9]);
    item.Texts[8] = QString::number(trend ? *trend + 23 : -1);
    // Halves go to the even neighbour.
    item.Texts[9] = QString::number(full ? static_cast<qint64>(std::nearbyint(*full)) : 0);
    return item;
}

// On failure the text comes back unchanged with ok false, so the cell still shows what the file
// held and AddItem can log it. Columns without a case pass through as they are.
QString TDamLevelsForm::CellText(int column, const QString& text, bool* ok)
{
    *ok = true;
    switch (column) {
    case colCapacity:
    case colVolume:
    case colEnergy: {
        // An empty text fails here, unlike in the year-ago and date columns, where empty is
        // allowed. The format rounds to a whole number padded to ten places, so "1500" becomes six
        // spaces, 1500 and the unit.
        const std::optional<double> value = DamNumber(text);
        if (!value) {
            *ok = false;
            return text;
        }
        // The file's capacities and volumes are megalitres, as the group caption's
        // gigalitres (their sum over 1000) have it: the dam's own figure is shown as it
        // stands, in its own unit.
        return QString::asprintf("%10.0f", *value) + (column == colEnergy ? QStringLiteral(" MW") : QStringLiteral(" ML"));
    }
    case colYearAgo:
        return text.isEmpty() ? text : text + QStringLiteral(" %");
    case colLastUpd: {
        if (text.isEmpty())
            return text;
        // Day and month may have one digit or two. The shown form drops the year, and the C locale
        // keeps the month names English whatever the system language.
        const QDate date = QDate::fromString(text.trimmed(), QStringLiteral("d-M-yyyy"));
        if (!date.isValid()) {
            *ok = false;
            return text;
        }
        return QLocale::c().toString(date, QStringLiteral("dd-MMM"));
    }
    default:
        return text;
    }
}

// A volume of 150000 against a capacity of 200000 gives "  ( volume 150 GL, 75.0 % )". The leading
// spaces part it from the company name that LoadDamLevels puts in front.
QString TDamLevelsForm::GroupTotals(qint64 capacity, qint64 volume)
{
    const double gigalitres = static_cast<double>(volume) / 1000;
    // A group without capacity has no fill to show.
    if (capacity == 0)
        return QString::asprintf("  ( volume %.0f GL, n/a )", gigalitres);
    return QString::asprintf("  ( volume %.0f GL, %3.1f %% )", gigalitres,
                             static_cast<double>(volume) * 100 / static_cast<double>(capacity));
}

void TDamLevelsForm::AddItem(QTreeWidgetItem& group, const QStringList& texts)
{
    auto* item = new TDamRow(&group);
    // Ends at the last text or the last column, whichever comes first: ten texts fill columns 1 to
    // 10, and column 0 stays free for the caption of the group.
    for (int k = 0; k < texts.size() && k + 1 < ColumnCount; ++k) {
        const int column = k + 1;
        bool ok = true;
        const QString shown = CellText(column, texts[k], &ok);
        if (!ok)
            GetLog()->Error(QStringLiteral("DamLevels - Failed to convert value \"%1\"").arg(texts[k]));
        item->setData(column, DamStoredRole, texts[k]);
        item->setText(column, shown);
        item->setTextAlignment(column, Qt::Alignment(FList->headerItem()->textAlignment(column)));
    }
    // Fields past the tenth stay with the item, shown by no column.
    if (texts.size() > ColumnCount - 1)
        item->setData(colGroup, DamStoredRole, QStringList(texts.mid(ColumnCount - 1)));
}

void TDamLevelsForm::LoadDamLevels()
{
    if (IsCancelled())
        return;
    QStringList lines;
    QFile file(LocalFile());
    // A missing file leaves no lines, so the list ends up empty. A file that exists but cannot be
    // opened throws before the list is touched, and the former rows stay.
    if (file.exists()) {
        // Downloads replace the file whole, so one read sees a complete copy.
        if (!file.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot open ") + file.fileName() + QStringLiteral(": ") + file.errorString());
        const QString text = QString::fromUtf8(file.readAll());
        for (const QString& line : text.split(u'\n')) {
            const QString trimmed = line.endsWith(u'\r') ? line.chopped(1) : line;
            if (!trimmed.isEmpty())
                lines << trimmed;
        }
    }
    FList->setUpdatesEnabled(false);
    // Sorting stays off while rows are added; otherwise they would be moved about while their
    // texts and the group captions are still incomplete.
    FList->setSortingEnabled(false);
    FList->clear();
    QList<QTreeWidgetItem*> groups;
    QTreeWidgetItem* firstItem = nullptr;
    for (const QString& line : lines) {
        const TDamItem texts = ItemTexts(line);
        if (!texts.Error.isEmpty()) {
            GetLog()->Warn(QStringLiteral("DamLevels - Skipped line \"%1\": %2").arg(line, texts.Error));
            continue;
        }
        // Companies are matched exactly, letter case included, so two spellings make two groups.
        // Their dams need not stand together in the file.
        const QString company = texts.Texts[1];
        QTreeWidgetItem* group = nullptr;
        for (QTreeWidgetItem* g : groups)
            if (g->data(0, DamStoredRole).toString() == company) {
                group = g;
                break;
            }
        if (!group) {
            group = new TDamRow(FList);
            group->setData(0, DamGroupRole, true);
            group->setData(0, DamStoredRole, company);
            group->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // Spanning takes effect only for an item already in a tree, which building it with the
            // list as parent ensures.
            group->setFirstColumnSpanned(true);
            group->setSizeHint(0, QSize(0, 34));
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            groups << group;
        }
        AddItem(*group, texts.Texts);
        if (!firstItem)
            firstItem = group->child(0);
    }
    // The first dam accepted from the file decides for the whole list: a stored energy of exactly
    // "0" hides the column, anything else shows it. With no dams the column keeps its former
    // state.
    if (firstItem)
        FList->setColumnHidden(colEnergy, firstItem->data(colEnergy, DamStoredRole).toString() == QLatin1String("0"));
    // The captions wait until all lines are read, since a later line may still add to an earlier
    // company. Capacities 2000 and 3000 with volumes 1000 and 1500 give 50.0 %.
    for (QTreeWidgetItem* group : groups) {
        qint64 capacity = 0, volume = 0;
        for (int i = 0; i < group->childCount(); ++i) {
            capacity += DamWholeNumber(group->child(i)->data(colCapacity, DamStoredRole).toString()).value_or(0);
            volume += DamWholeNumber(group->child(i)->data(colVolume, DamStoredRole).toString()).value_or(0);
        }
        group->setText(0, group->data(0, DamStoredRole).toString() + GroupTotals(capacity, volume));
    }
    // Turning sorting on again sorts at once by the header's current column and direction, so a
    // user's choice survives a reload.
    FList->setSortingEnabled(true);
    FList->expandAll();
    // The figures are padded to ten places: their columns take the width they need.
    for (const int c : {colCapacity, colVolume, colEnergy})
        FList->resizeColumnToContents(c);
    Recolour();
    FList->setUpdatesEnabled(true);
}

// The captions carry a colour of their own that does not follow a theme by itself. It is therefore
// set after each load, for the new items, and again on each change of theme.
void TDamLevelsForm::Recolour()
{
    const QColor group = TQuorvaneThemes::AdaptColour(DamGroupText);
    for (int g = 0; g < FList->topLevelItemCount(); ++g)
        FList->topLevelItem(g)->setForeground(0, group);
}

void TDamLevelsForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    Recolour();
}

void TDamLevelsForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TDamLevelsForm")); }

} // namespace qv
