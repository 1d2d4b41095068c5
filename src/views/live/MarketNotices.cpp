/*
 * Lists the market operator's notices of a date range with the selected one's text below, and
 * wraps that list in a dockable window. Notices gather in one store keyed by market day, filled
 * from the live snapshot, the archive files and the hub's announcements; the rows are then made
 * from that store by range and search word. Each row shares ownership of its notice, and
 * colouring, sorting and the text pane read it back from the row. The live model must be set
 * before a refresh, or no rows are filled in.
 */
#include "MarketNotices.h"

#include "DateTimeCore.h"
#include "Format.h"
#include "HelpLinks.h"
#include "ILiveModel.h"
#include "PriceBarIntf.h"
#include "QuorvaneThemes.h"
#include "SearchInDateRangeFrame.h"
#include "Session.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.Notices.h"
#include "ZuDateUtils.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFontMetrics>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// The day number a notice is stored under: 100.75 gives 100. Unlike a plain cast, floor also
// rounds down below zero, so -0.25 gives -1.
int NoticeDay(TDateTime date) { return static_cast<int>(std::floor(date)); }

// Gives 1, 0 or -1, so that CompareItems can weight and negate the result, and two times on one
// day still differ where a difference cut to int would be 0.
int NoticeSign(double a, double b) { return (a > b) - (a < b); }

// The snapshot's recent days: the archive is never read for them.
constexpr int NoticeSnapshotDays = 7;

} // namespace

TFraMarketNotices::TFraMarketNotices(QWidget* Owner, IRefreshNotifierPtr Hub, ISettingsPtr Settings)
    : TFraSearchableList(Owner, std::move(Hub))
    , Splitter(new QSplitter(Qt::Vertical, this))
    , MmoNotice(new QPlainTextEdit(this))
    , FSettings(Settings ? std::move(Settings) : Session::GetSettings())
{
    setObjectName(QStringLiteral("FraMarketNotices"));
    SetColumns({{QStringLiteral("Date"), 120}, {QStringLiteral("ID"), 60}, {QStringLiteral("Description"), 300}});
    SetSortColumn(0);
    SetSortDescending(true);
    const TDateTime today = ZuDateUtils::AESTToday();
    SetDefaultFrom(today - 7);
    // The range ends 100 ms before the next midnight, so its day number is still today's. With
    // today at 100 it runs from 93 to just under 101, eight market days; while that day lasts,
    // none of them is old enough for RefreshList to go to the archive.
    SetDefaultTo(today + 1 - 100.0 / MSecsPerDay);

    // The notice's text under the list, the two parted by a splitter that resizes live.
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    // The list leaves the base's layout before the splitter adopts it, and the splitter then goes
    // in at the end. The cast above is unchecked, so the base must have installed a QVBoxLayout.
    layout->removeWidget(List);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setOpaqueResize(true);
    Splitter->setHandleWidth(4);
    Splitter->addWidget(List);
    Splitter->addWidget(MmoNotice);
    Splitter->setStretchFactor(0, 1);
    Splitter->setSizes({167, 146});
    layout->addWidget(Splitter);
    MmoNotice->setObjectName(QStringLiteral("MmoNotice"));
    MmoNotice->setReadOnly(true);
    MmoNotice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The operator's notices are laid out in a fixed-pitch font.
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    MmoNotice->setFont(mono);
    MmoNotice->setPlainText(QStringLiteral("Select a market notice to view the details"));

    Items().SetCustomDraw([](const TListItem& item, TListItemColours& colours) {
        if (const TMarketNotice* notice = NoticeOf(item))
            colours.Text = NoticeColour(*notice);
    });
    // Qt gives a view a new selection model when its model is replaced, so this connection holds
    // only while the list keeps its present model.
    connect(List->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { ShowSelected(); });

    // Without a hub the frame still lists the snapshot and the archive but hears no announcements.
    // The handler captures this, so the registration must not outlive the frame. A broadcast that
    // carries no notice is ignored.
    if (Octopus())
        SetNotifierRef(Octopus()->RegisterNotify(
            {TNotificationType::ntNewMarketNotice},
            [this](TNotificationType, const IBroadcastDataPtr& data) {
                if (const TMarketNotice* notice = data ? data->DataAs<const TMarketNotice>() : nullptr)
                    OnNewNotice(*notice);
            },
            QString(), 100, false));
}

void TFraMarketNotices::Setup()
{
    TFraSearchableList::Setup();
    // The From picker cannot go back further than this many days before today, 730 unless the
    // settings say otherwise.
    const int retention = FSettings ? FSettings->GetIntegerDefault(QStringLiteral("ArchiveRetention"), 730) : 730;
    FraSearch->DtpFrom->setMinimumDate(ToQDateTime(ZuDateUtils::AESTToday() - retention).date());
    const QFontMetrics metrics(List->font());
    // The width of a sample text plus 30 per cent and 4 pixels: 100 pixels give 134. The
    // multiplication comes first because 130 / 100 alone is 1 in integers.
    List->setColumnWidth(0, metrics.horizontalAdvance(QStringLiteral("00/00/00 00:00:00")) * 130 / 100 + 4);
    List->setColumnWidth(1, metrics.horizontalAdvance(QStringLiteral("1234567")) * 130 / 100 + 4);
}

// RefreshList asks this before it touches the model, and ReadArchiveDay relies on that check.
bool TFraMarketNotices::IsReady() const { return TFraSearchableList::IsReady() && FLiveModel; }

// The pointer form of any_cast gives null instead of throwing when a row holds something else, so
// callers must test the result. The pointer is borrowed and lasts only while a row or the store
// holds the notice.
const TMarketNotice* TFraMarketNotices::NoticeOf(const TListItem& Item)
{
    const auto* notice = std::any_cast<std::shared_ptr<const TMarketNotice>>(&Item.Data);
    return notice ? notice->get() : nullptr;
}

// Market days are compared, not hours: a notice of 23:59 counts as yesterday's one minute later.
// Dates after today get the normal colour, like the older ones.
QColor TFraMarketNotices::NoticeColour(const TMarketNotice& Notice)
{
    const int today = NoticeDay(ZuDateUtils::AESTToday());
    const int day = NoticeDay(Notice.NoticeDate());
    if (day == today)
        return TQuorvaneThemes::AdaptColour(QColor(255, 0, 0));
    if (day == today - 1)
        return TQuorvaneThemes::LightOrDark(QColor(0, 0, 255), QColor(173, 216, 230));
    return TQuorvaneThemes::StyleFontColor(TStyleFont::sfListItemTextNormal);
}

// The first notice of an ID on a day wins, so the snapshot, archive and hub may offer the same one
// repeatedly. Indexing creates the day's entry, which RefreshList takes as the sign that the day
// needs no archive read. The notice must not be null.
bool TFraMarketNotices::AddNotice(std::shared_ptr<const TMarketNotice> Notice)
{
    auto& day = FNotices[NoticeDay(Notice->NoticeDate())];
    return day.emplace(Notice->ID(), std::move(Notice)).second;
}

// The day selects files by name only; AddNotice then stores each under the date the parsed notice
// itself reports.
void TFraMarketNotices::ReadArchiveDay(int Day)
{
    const QString folder = FLiveModel->ArchiveFolder();
    if (folder.isEmpty())
        return;
    // Archive names are matched ignoring letter case.
    const QString prefix = QStringLiteral("NEMITWEB1_MKTNOTICE_") + FormatDateTime(u"yyyymmdd", Day) + QStringLiteral(".R");
    // Anything named like a notice is read, so that one which cannot be is told.
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::System);
    for (const QString& name : names) {
        if (!name.startsWith(prefix, Qt::CaseInsensitive))
            continue;
        const QString path = QDir(folder).filePath(name);
        try {
            // Counted before parsing, so a file that fails to load counts as well.
            ++FArchiveFilesRead;
            AddNotice(std::make_shared<const TMarketNotice>(path));
        } catch (const std::exception& e) {
            // One unreadable file leaves the rest of the range listed.
            GetLog()->Warn(QStringLiteral("Market notices - Skipped unreadable archive file ") + path, e);
        }
    }
}

void TFraMarketNotices::RefreshList()
{
    if (IsReady()) {
        for (const auto& [id, notice] : FLiveModel->Current().Notices())
            if (notice)
                AddNotice(notice);
        // With today at 100, day 92 is looked up in the archive and day 93 is not. A day that
        // yielded no notice has no entry and is searched again at the next refresh.
        const int recent = NoticeDay(ZuDateUtils::AESTToday()) - NoticeSnapshotDays;
        for (int d = NoticeDay(DateFrom()); d <= NoticeDay(DateTo()); ++d)
            if (d < recent && FNotices.find(d) == FNotices.end())
                ReadArchiveDay(d);
        FillList();
    }
    TFraSearchableList::RefreshList();
}

void TFraMarketNotices::FillList()
{
    Items().BeginUpdate();
    Items().Clear();
    const QString word = SearchWord();
    const TDateTime to = DateTo();
    // The range is applied by whole market days, as the keys are day numbers: a start of 93.5
    // still takes in a notice of 93.25, and an end of 100.99 admits day 100 but not 101.
    for (auto day = FNotices.lower_bound(NoticeDay(DateFrom())); day != FNotices.end() && day->first <= to; ++day)
        for (const auto& [id, notice] : day->second)
            if (word.isEmpty() || notice->ContainsWord(word))
                AddNoticeItem(notice);
    Items().EndUpdate();
    // The rows went in by day and ID; the chosen column and direction are applied once, at the
    // end.
    SortItems();
}

int TFraMarketNotices::AddNoticeItem(const std::shared_ptr<const TMarketNotice>& Notice)
{
    // The texts follow the column order given to SetColumns. The pointer is stored with this exact
    // type because the any_cast in NoticeOf matches no other.
    return Items().Add({{FormatDateTime(u"dd/mm/yy hh:nn:ss", Notice->NoticeDate()), QString::number(Notice->ID()),
                         Notice->Description()},
                        Notice});
}

void TFraMarketNotices::OnNewNotice(const TMarketNotice& Notice)
{
    std::shared_ptr<const TMarketNotice> copy;
    try {
        // The announced notice is only lent for the call, so the frame keeps a copy. When copying
        // fails nothing has been stored yet, and the announcement is logged and dropped.
        copy = Notice.Clone();
    } catch (const std::exception& e) {
        GetLog()->Warn(QStringLiteral("Market notices - Cannot read the new notice ") + Notice.FileName(), e);
        return;
    }
    // An ID already held is not listed twice. A new notice that fails the tests below stays in the
    // store, so a later FillList with other limits can show it.
    if (!AddNotice(copy))
        return;
    const QString word = SearchWord();
    if (copy->NoticeDate() < DateFrom() || copy->NoticeDate() > DateTo() || (!word.isEmpty() && !copy->ContainsWord(word)))
        return;
    const int row = AddNoticeItem(copy);
    SortItems();
    FocusItem(row);
    ListUpdated();
}

int TFraMarketNotices::CompareItems(const TListItem& Item1, const TListItem& Item2) const
{
    const TMarketNotice* a = NoticeOf(Item1);
    const TMarketNotice* b = NoticeOf(Item2);
    if (!a || !b)
        return 0;
    // The result already carries the sort direction. Dates are compared as values, since their
    // dd/mm/yy texts would sort by day of month first.
    const int d = SortDescending() ? -1 : 1;
    const int dates = NoticeSign(a->NoticeDate(), b->NoticeDate());
    switch (SortColumn()) {
    case 1:
        return NoticeSign(a->ID(), b->ID()) * d;
    case 2: {
        // Doubling lets the description outweigh the date: ascending, an earlier text gives -2,
        // which the date term moves only to -3 or -1, never across zero.
        const int c = QString::compare(a->Description(), b->Description(), Qt::CaseInsensitive);
        // Equal descriptions stay newest first whichever way the column sorts.
        return 2 * ((c > 0) - (c < 0)) * d - dates;
    }
    default:
        return dates * d;
    }
}

void TFraMarketNotices::ShowSelected()
{
    // With nothing selected the pane keeps the text it had.
    const TListItem* item = SelectedItem();
    if (const TMarketNotice* notice = item ? NoticeOf(*item) : nullptr)
        MmoNotice->setPlainText(notice->Content());
}

// ---- The window ----

TMarketNoticesForm::TMarketNoticesForm()
{
    setObjectName(QStringLiteral("MarketNoticesForm"));
    setWindowTitle(QStringLiteral("Market Notices"));
    resize(986, 351);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void TMarketNoticesForm::Initialise(ui::TDashboard* Dashboard)
{
    TFeatureForm::Initialise(Dashboard);
    // The frame takes the window's hub, settings and live model, known once it is opened.
    FFrame = new TFraMarketNotices(this, RefreshNotifier, Settings);
    layout()->addWidget(FFrame);
    FFrame->SetAlwaysShowSearchButton(true);
    // Must come before the RefreshDisplay below, since the frame is not ready without a model.
    FFrame->SetLiveModel(LiveModel);
    FFrame->OnUpdate = [this] { setWindowTitle(QStringLiteral("Market Notices (%1)").arg(FFrame->ItemCount())); };
    DisplayDockWindow(TFormType::ftMarketNotices, Dashboard,
                      Settings ? Settings->GetAsString(QStringLiteral("Form.Market Notices")) : QString(),
                      QStringLiteral("MarketNotices_"));
    show();
    RefreshDisplay();
}

void TMarketNoticesForm::RefreshDisplay()
{
    TFeatureForm::RefreshDisplay();
    // Until Initialise has made the frame, a refresh does only the base's part.
    if (FFrame)
        FFrame->RefreshList();
}

void TMarketNoticesForm::ThemeChanged()
{
    TFeatureForm::ThemeChanged();
    if (!FFrame)
        return;
    // Changing a copy of the list's own palette replaces the base colour and keeps its other
    // roles.
    QPalette palette = FFrame->List->palette();
    palette.setColor(QPalette::Base, TQuorvaneThemes::StyleColor(TStyleColor::scWindow));
    FFrame->List->setPalette(palette);
}

void TMarketNoticesForm::ShowHelp() { HelpLinks::ShowHelp(QStringLiteral("TMarketNoticesForm"), windowTitle()); }

// Keys handled here do not reach the base. Escape and F2 pass on when there is no frame, while F5
// is consumed even without a price bar.
void TMarketNoticesForm::keyPressEvent(QKeyEvent* event)
{
    if (FFrame && event->key() == Qt::Key_Escape) {
        FFrame->ToggleSearchBar(false);
        return;
    }
    if (FFrame && event->key() == Qt::Key_F2) {
        FFrame->ToggleSearchBar(true);
        return;
    }
    if (event->key() == Qt::Key_F5) {
        if (PriceBar)
            PriceBar->LiveDataRefresh();
        return;
    }
    TFeatureForm::keyPressEvent(event);
}

} // namespace qv
