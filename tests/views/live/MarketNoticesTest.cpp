// The market notices window over the fake live model's snapshot and a temporary
// archive folder: notices listed once, the range and the search word, the archive read
// once per day and never for the snapshot's week, the retention limit, the sort by
// description, the colours of today and yesterday and the caption's count.

#include "MarketNotices.h"

#include "FixedNow.h"
#include "LiveTestSupport.h"
#include "LogCapture.h"
#include "QuorvaneThemes.h"
#include "SearchInDateRangeFrame.h"
#include "TimeseriesData.Notices.h"
#include "WindowTestKit.h"

#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// 12:00 market time on 10 March 2026.
const TDateTime NowUTC = EncodeDateTime(2026, 3, 10, 2, 0, 0, 0);

// Writes a small notice file with CRLF line ends and returns its path. The number after ".R" in
// the name becomes the notice's ID, and the created text is day first. The file is closed when the
// local QFile goes out of scope, so a caller can read it at once.
QString WriteNotice(const QString& folder, const QString& name, const QString& created, const QString& reference,
                    const QString& body = QStringLiteral("Reason : none given"))
{
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("MARKET NOTICE\r\nCreation Date :     %1\r\nExternal Reference : %2\r\n\r\n%3\r\n")
                   .arg(created, reference, body)
                   .toUtf8());
    return path;
}

// Files for the snapshot and files for the archive go into two separate folders, so a test decides
// by the folder whether a notice can only come from the snapshot or has to be read from the
// archive.
class MarketNoticesTest : public ::testing::Test
{
protected:
    MarketNoticesTest()
    {
        Live.Model.ArchiveFolderPath = QDir(Live.Folder.path()).filePath("archive");
        QDir().mkpath(Live.Model.ArchiveFolderPath);
        QDir().mkpath(Recent());
    }
    QString Recent() const { return QDir(Live.Folder.path()).filePath("live"); }
    QString Archive() const { return Live.Model.ArchiveFolderPath; }
    // The snapshot is keyed by ID, so a second file with the same number replaces the first.
    void InSnapshot(const QString& path)
    {
        const auto notice = std::make_shared<TMarketNotice>(path);
        Live.Model.Snapshot->Notices()[notice->ID()] = notice;
    }
    // The listed rows' "ID" cells, in the shown order.
    static QStringList Shown(const TFraMarketNotices& frame)
    {
        QStringList ids;
        // Rows are read through the view's order, so the result also shows the sorting, not just
        // which notices are present.
        for (int r = 0; r < frame.List->model()->rowCount(); ++r)
            ids << frame.ShownItem(r).SubItem(0);
        return ids;
    }

    // The clock is declared before the live context so that it is fixed before the context is
    // built and stays fixed until the context is gone.
    TFixedNow Now{NowUTC};
    TLiveContext Live;
};

TEST_F(MarketNoticesTest, ASnapshotNoticeAlsoAnnouncedIsListedOnceAndTheCaptionCounts)
{
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260310.R100", "10/03/2026 09:00:00", "LOR1 in SA"));
    auto* form = Live.Open<TMarketNoticesForm>();
    TFraMarketNotices& frame = *form->Frame();
    EXPECT_EQ(Shown(frame), QStringList{"100"});
    EXPECT_EQ(form->windowTitle(), "Market Notices (1)");
    EXPECT_EQ(frame.ShownItem(0).Caption(), "10/03/26 09:00:00");
    EXPECT_EQ(frame.ShownItem(0).SubItem(1), "LOR1 in SA");

    // Announces the notice that the snapshot has already brought in. The ID decides, so the row
    // count stays at one.
    frame.OnNewNotice(*Live.Model.Snapshot->Notices().at(100));
    EXPECT_EQ(Shown(frame), QStringList{"100"});
    // This notice is never put into the snapshot; it reaches the window through the announcement
    // alone.
    const TMarketNotice announced(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260310.R101", "10/03/2026 11:00:00",
                                              "Direction", "Reason : the full text"));
    frame.OnNewNotice(announced);
    EXPECT_EQ(Shown(frame), QStringList({"101", "100"}));
    EXPECT_EQ(form->windowTitle(), "Market Notices (2)");
    // The new notice has the focus, its text below the list.
    ASSERT_NE(frame.SelectedItem(), nullptr);
    EXPECT_EQ(TFraMarketNotices::NoticeOf(*frame.SelectedItem())->ID(), 101);
    EXPECT_TRUE(frame.MmoNotice->toPlainText().contains("the full text"));
    // A refresh takes the snapshot's again without doubling them.
    form->RefreshDisplay();
    // 101 is still listed although the snapshot does not hold it, so a refresh must add to the
    // list and not rebuild it from the snapshot.
    EXPECT_EQ(Shown(frame), QStringList({"101", "100"}));
    EXPECT_EQ(frame.MmoNotice->font().family(), "Liberation Mono");
    delete form->DockPanel();
}

TEST_F(MarketNoticesTest, TheArchiveIsReadOncePerDayOutsideTheSnapshotsWeekAndAnUnreadableFileIsSkipped)
{
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260309.R200", "09/03/2026 08:00:00", "Yesterday"));
    WriteNotice(Archive(), "NEMITWEB1_MKTNOTICE_20260220.R10", "20/02/2026 10:00:00", "Reserve notice LOR");
    WriteNotice(Archive(), "nemitweb1_mktnotice_20260221.r11", "21/02/2026 10:00:00", "LOR1 lower case name");
    WriteNotice(Archive(), "NEMITWEB1_MKTNOTICE_20260221.R12", "21/02/2026 12:00:00", "Outside the word");
    // Within the snapshot's week: never read from the archive.
    WriteNotice(Archive(), "NEMITWEB1_MKTNOTICE_20260305.R13", "05/03/2026 10:00:00", "Recent");
    // A link to a file that does not exist stands in the folder listing but cannot be opened,
    // which gives an unreadable file without changing any permissions.
    ASSERT_TRUE(QFile::link(QDir(Archive()).filePath("gone"), QDir(Archive()).filePath("NEMITWEB1_MKTNOTICE_20260220.R14")));
    // Starts before the window opens, so warnings from the opening would be counted as well.
    TLogCapture log;
    auto* form = Live.Open<TMarketNoticesForm>();
    TFraMarketNotices& frame = *form->Frame();
    EXPECT_EQ(Shown(frame), QStringList{"200"});
    // The range shown at first lies within the snapshot's week, so opening the window must not
    // touch the archive.
    EXPECT_EQ(frame.ArchiveFilesRead(), 0);

    frame.ToggleSearchBar(true);
    ASSERT_TRUE(Type(frame.FraSearch->EdtSearch, "lor"));
    QTest::keyClick(frame.FraSearch->EdtSearch, Qt::Key_Return);
    frame.FraSearch->DtpFrom->setDate(QDate(2026, 2, 20));
    // The word matches in either case and 11, the newer, comes first. 200 is in the range but its
    // text does not contain "lor", and neither does that of 12.
    EXPECT_EQ(Shown(frame), QStringList({"11", "10"}));
    // The four are 10, 11, 12 and the broken link. 12 is counted although the word hides it, and
    // 13 is not, since its day belongs to the snapshot's week.
    EXPECT_EQ(frame.ArchiveFilesRead(), 4);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "Market notices - Skipped unreadable archive file"), 1);
    EXPECT_EQ(log.Count(TLogLevel::Warn, "NEMITWEB1_MKTNOTICE_20260220.R14"), 1);

    // Narrowing and widening again reads nothing more; the notice outside the word waits.
    frame.FraSearch->DtpFrom->setDate(QDate(2026, 2, 21));
    EXPECT_EQ(Shown(frame), QStringList{"11"});
    ASSERT_TRUE(Type(frame.FraSearch->EdtSearch, ""));
    QTest::keyClick(frame.FraSearch->EdtSearch, Qt::Key_Return);
    frame.FraSearch->DtpFrom->setDate(QDate(2026, 2, 20));
    EXPECT_EQ(Shown(frame), QStringList({"200", "12", "11", "10"}));
    // Still four: 12 appears from what was read before, and the broken link is not tried a second
    // time.
    EXPECT_EQ(frame.ArchiveFilesRead(), 4);
    delete form->DockPanel();
}

TEST_F(MarketNoticesTest, RetentionSortingByDescriptionAndTheColoursOfTodayAndYesterday)
{
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260310.R1", "10/03/2026 08:00:00", "Same"));
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260309.R2", "09/03/2026 08:00:00", "Same"));
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260308.R3", "08/03/2026 08:00:00", "Alpha"));
    InSnapshot(WriteNotice(Recent(), "NEMITWEB1_MKTNOTICE_20260307.R4", "07/03/2026 08:00:00", "same"));
    // Set before the window opens, because the earliest selectable date is checked straight after
    // opening: 730 days before 10 March 2026 is 10 March 2024.
    Live.Settings->SetAsInteger("ArchiveRetention", 730);
    auto* form = Live.Open<TMarketNoticesForm>();
    TFraMarketNotices& frame = *form->Frame();
    EXPECT_EQ(frame.FraSearch->DtpFrom->minimumDate(), QDate(2026, 3, 10).addDays(-730));

    // Column 0 is the date and column 1 the ID, so 2 is the description. A second click on it
    // turns the order round.
    frame.ListColumnClick(2);
    EXPECT_EQ(Shown(frame), QStringList({"3", "1", "2", "4"}));
    frame.ListColumnClick(2);
    // Equal descriptions keep the newest first in both directions; a plain reversal would give 4,
    // 2, 1, 3. That 4 stays behind 1 and 2 shows that "same" and "Same" count as equal.
    EXPECT_EQ(Shown(frame), QStringList({"1", "2", "4", "3"}));

    const auto colour = [&](int id) {
        return TFraMarketNotices::NoticeColour(*Live.Model.Snapshot->Notices().at(id));
    };
    // The colours are looked up again under each theme, since yesterday's blue differs between
    // light and dark and the older notices take the theme's own list colour.
    for (const char* theme : {"Classic", "Dark"}) {
        SCOPED_TRACE(theme);
        TQuorvaneThemes::SetTheme(QLatin1String(theme));
        const bool dark = TQuorvaneThemes::IsDarkMode();
        EXPECT_EQ(colour(1), TQuorvaneThemes::AdaptColour(QColor(255, 0, 0)));
        EXPECT_EQ(colour(2), dark ? QColor(173, 216, 230) : QColor(0, 0, 255));
        EXPECT_EQ(colour(3), TQuorvaneThemes::StyleFontColor(TStyleFont::sfListItemTextNormal));
    }
    // The theme is global to the program, so it is put back for the tests that run afterwards.
    TQuorvaneThemes::SetTheme(QStringLiteral("Classic"));
    delete form->DockPanel();
}

TEST_F(MarketNoticesTest, TheOperatorsOwnNoticesAreListedFromTheArchiveWhenPresent)
{
    const QString samples = RealSamplesDir() + "/market_notices";
    if (!QDir(samples).exists())
        GTEST_SKIP() << "no real samples";
    // Replaces the fixture's clock for this test. A date late in the year moves the snapshot's
    // week past samples from earlier months, as days within that week are not read from the
    // archive.
    const TFixedNow later(EncodeDateTime(2026, 12, 1, 2, 0, 0, 0));
    Live.Model.ArchiveFolderPath = samples;
    auto* form = Live.Open<TMarketNoticesForm>();
    TFraMarketNotices& frame = *form->Frame();
    frame.ToggleSearchBar(true);
    frame.FraSearch->DtpFrom->setDate(QDate(2026, 1, 1));
    const int files = static_cast<int>(QDir(samples).entryList({"NEMITWEB1_MKTNOTICE_2026*"}, QDir::Files).size());
    // Each file must give its own row: one that is skipped or shares an ID with another makes the
    // count fall short.
    EXPECT_EQ(frame.ItemCount(), files);
    for (int r = 0; r < frame.List->model()->rowCount(); ++r) {
        const TListItem& item = frame.ShownItem(r);
        EXPECT_NE(item.SubItem(0), "0");
        EXPECT_NE(item.SubItem(1), ".") << item.SubItem(0).toStdString();
    }
    delete form->DockPanel();
}

std::unique_ptr<QWidget> MarketNoticesWindow()
{
    // Static because the window is used after this function returns; a local clock would be
    // released too early and the colours of today and yesterday would shift.
    static TFixedNow now(NowUTC);
    TLiveContext& live = GalleryContext();
    const QString folder = QDir(live.Folder.path()).filePath("notices");
    QDir().mkpath(folder);
    const char* notices[][3] = {
        {"NEMITWEB1_MKTNOTICE_20260310.R145401", "10/03/2026 11:42:10", "Actual Lack Of Reserve Level 1 (LOR1) in the SA Region"},
        {"NEMITWEB1_MKTNOTICE_20260310.R145398", "10/03/2026 06:15:00", "Non-credible contingency event - VIC region"},
        {"NEMITWEB1_MKTNOTICE_20260309.R145380", "09/03/2026 18:05:33", "Direction - SA region"},
        {"NEMITWEB1_MKTNOTICE_20260308.R145355", "08/03/2026 14:20:00", "Inter-regional transfer limit variation"},
        {"NEMITWEB1_MKTNOTICE_20260306.R145320", "06/03/2026 09:00:00", "Update - Reclassification of a non-credible contingency"},
    };
    for (const auto& n : notices) {
        const auto notice = std::make_shared<TMarketNotice>(
            WriteNotice(folder, QLatin1String(n[0]), QLatin1String(n[1]), QLatin1String(n[2]),
                        QStringLiteral("Reason :\r\n\r\nAEMO declares the event above.\r\n\r\nManager NEM Real Time Operations")));
        // The notices go into the snapshot before the window opens, so the first listing already
        // contains them.
        live.Model.Snapshot->Notices()[notice->ID()] = notice;
    }
    auto* form = live.Open<TMarketNoticesForm>();
    // Selects the first row so that the picture also shows a notice's text below the list.
    form->Frame()->List->setCurrentIndex(form->Frame()->List->model()->index(0, 0));
    return AsGalleryWindow(form);
}
QV_GALLERY_WINDOW("MarketNotices", MarketNoticesWindow);

} // namespace
} // namespace qv::test
