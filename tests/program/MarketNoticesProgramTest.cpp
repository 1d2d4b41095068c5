// The market notices window in the running program over the peers' notices:
// chosen from the "Live Reports" menu, it lists the notices the data manager
// received, shows a chosen one's text and narrows the list to a word; left open
// at the exit, it is in the layout saved for the next start.
#include "ProgramHarness.h"

#include "DashboardFile.h"
#include "Dashboards.h"
#include "DataManager.h"
#include "SearchInDateRangeFrame.h"
#include "TimeseriesData.CurrentPeriod.h"
#include "TimeseriesData.Notices.h"
#include "views/live/MarketNotices.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>

namespace qv::test {
namespace {

using MarketNoticesProgramTest = ProgramHarness;

TEST_F(MarketNoticesProgramTest, TheReceivedNoticesAreListedSearchedAndTheWindowKeptInTheLayout)
{
    TProgramStart start;
    start.Settings << QStringLiteral("SaveWindows=Auto");
    start.TimeoutMs = 150000;
    QString layoutFile;
    Run(start, [&](TPriceBarForm& bar) {
        ASSERT_TRUE(WaitUntil([&] { return bar.Restored(); }, 60000)) << "no first data pass";
        ASSERT_TRUE(WaitUntil([&] { return bar.LiveData() && !bar.LiveData()->Current().Notices().empty(); }, 60000))
            << "the peers' notices";
        auto* form =
            ChooseFromBarMenu<TMarketNoticesForm>(bar, QStringLiteral("actReports"), QStringLiteral("Market Notices"));
        ASSERT_NE(form, nullptr);
        TFraMarketNotices& frame = *form->Frame();
        const int all = frame.ItemCount();
        ASSERT_GT(all, 0);
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Market Notices (%1)").arg(all));

        // The newest notice first; chosen, its text shows below the list.
        frame.List->setCurrentIndex(frame.List->model()->index(0, 0));
        const TListItem* chosen = frame.SelectedItem();
        ASSERT_NE(chosen, nullptr);
        const TMarketNotice* notice = TFraMarketNotices::NoticeOf(*chosen);
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(frame.MmoNotice->toPlainText(),
                  QString(notice->Content()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // A word of its description narrows the list to the notices that hold it.
        const QString word = notice->Description().section(u' ', 0, 0, QString::SectionSkipEmpty);
        ASSERT_FALSE(word.isEmpty());
        frame.ToggleSearchBar(true);
        ASSERT_TRUE(Type(frame.FraSearch->EdtSearch, word));
        QTest::keyClick(frame.FraSearch->EdtSearch, Qt::Key_Return);
        EXPECT_GE(frame.ItemCount(), 1);
        EXPECT_LE(frame.ItemCount(), all);
        for (int r = 0; r < frame.Items().Count(); ++r)
            EXPECT_TRUE(TFraMarketNotices::NoticeOf(frame.Items().Item(r))->ContainsWord(word));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Market Notices (%1)").arg(frame.ItemCount()));
        EXPECT_FALSE(Grab(*form, QStringLiteral("program-marketnotices")).isNull());

        // The user leaves the window open at the exit.
        ASSERT_NE(form->Dashboard(), nullptr);
        layoutFile = form->Dashboard()->FileName();
    });
    ASSERT_TRUE(Driven());
    QFile file(layoutFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << layoutFile.toStdString();
    const DashboardFile::TContents layout = DashboardFile::Read(file.readAll(), layoutFile);
    int kept = 0;
    for (const DashboardFile::TForm& form : layout.Forms)
        if (form.FormType == TFormType::ftMarketNotices) {
            ++kept;
            EXPECT_TRUE(form.PanelCaption.startsWith(u"Market Notices")) << form.PanelCaption.toStdString();
            EXPECT_FALSE(form.PanelName.isEmpty());
        }
    EXPECT_EQ(kept, 1) << "the window in the saved layout";
}

} // namespace
} // namespace qv::test
