// The time-series selection dialog over a downloader that serves a set of days: the
// days asked for (the day before the start when trimming to midnight, weekends off),
// the two passes, cancelling, the rate of "Checking" captions, the days still missing
// and a pass that fails.

#include "TimeseriesSelect.h"

#include "FakeQV2Downloader.h"

#include "DateTestSupport.h"
#include "FixedNow.h"
#include "QV2Downloader.h"
#include "QuorvaneExceptions.h"
#include "QuorvaneThemes.h"
#include "Settings.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "ZuQuorvaneServer.h"
#include "TestProgram.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace qv::test {
namespace {

// Drives the selection dialog modally over a fake downloader, so no server is needed and a test
// decides which days are present, can be downloaded, block or fail. A test sets up the fake and
// the host names, runs the dialog through a helper that presses its buttons while it is open, then
// compares the days the fake was asked for, the captions, the message boxes and the stored
// settings with what it expects. The host names matter to the counts: two different ones give two
// passes over the days, two equal ones a single pass.
const TIntDate March3 = DayNumber(2026, 3, 3); // a Tuesday

QV_SUITE_LABELS(TimeseriesSelectTest, "bound-tasks");

class TimeseriesSelectTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        const QString dir = TestHome() + QStringLiteral("/select-settings");
        // Check box states are stored in this folder, so one left by an earlier test would change
        // the defaults the dialog starts with.
        QDir(dir).removeRecursively();
        FSettings = std::make_shared<TSettings>(
            TSettings::TOptions{dir, dir + QStringLiteral("/bin"), dir + QStringLiteral("/share"), nullptr});
        // Two different names make two passes the normal case; a test that wants one pass calls
        // Hosts again before it makes its dialog.
        Hosts(QStringLiteral("one.example"), QStringLiteral("two.example"));
    }
    void TearDown() override
    {
        // SetUp clears only its own settings folder, so the host file is removed here by name;
        // otherwise its hosts would still be there for a later test.
        QFile::remove(QDir(TSettings::GetAppLocal()).filePath(QStringLiteral("TestSettings.ini")));
        TTestSettings::Close();
        ScreenshotTest::TearDown();
    }
    // Rewrites the whole host file and opens the test settings again, so a second call replaces
    // the names from SetUp. It returns void because ASSERT_TRUE can only be used in such a
    // function.
    static void Hosts(const QString& one, const QString& two)
    {
        const QString folder = TSettings::GetAppLocal();
        QDir().mkpath(folder);
        QSaveFile f(QDir(folder).filePath(QStringLiteral("TestSettings.ini")));
        const QByteArray text = "[Hosts]\r\nServer1=" + one.toUtf8() + "\r\nServer2=" + two.toUtf8() + "\r\n";
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.commit());
        TTestSettings::Open(folder);
    }
    // Execute over start..end with the mask; answer runs once the dialog shows.
    bool Run(TTimeseriesSelectForm& form, TIntDate start, TIntDate end, const QString& mask,
             const std::function<void(QWidget&)>& answer)
    {
        // Execute returns only when the dialog closes, so the answer has to close it or press
        // something that does; the result is filled in by then.
        bool result = false;
        EXPECT_TRUE(AnswerModal([&] { result = form.Execute(start, end, true, mask, QStringLiteral("/tmp/qv2/"), FSettings); },
                                answer));
        return result;
    }
    static std::function<void(QWidget&)> PressOK()
    {
        return [](QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK")))); };
    }
    // The expected requests in order, pass after pass: Days(March3 - 1, March3 + 2) is 2, 3, 4, 5
    // March and then the same four again, eight entries. Weekends are not left out, so a mask with
    // days off needs its own list.
    static std::vector<TIntDate> Days(TIntDate first, TIntDate last, int passes = 2)
    {
        std::vector<TIntDate> days;
        for (int p = 0; p < passes; ++p)
            for (TIntDate d = first; d <= last; ++d)
                days.push_back(d);
        return days;
    }

    std::shared_ptr<TSettings> FSettings;
    std::shared_ptr<TFakeQV2Downloader> FDownloader = std::make_shared<TFakeQV2Downloader>();
    // A test that expects a question sets its answer here before the dialog runs, and reads the
    // recorded boxes afterwards.
    TMessageCapture FMessages;
};

TEST_F(TimeseriesSelectTest, ExecuteFillsThePickersAndKeepsTheCheckBoxes)
{
    // The clock stands at 02:24 on 10 March, and the zero dates passed below must come up as the
    // day before, 9 March.
    const TFixedNow now(EncodeDate(2026, 3, 10) + 0.1);
    // Only this box has a stored value; the dispatch target box has none and must come up checked
    // by default.
    FSettings->SetAsBoolean(QStringLiteral("TimeSeriesInitialMW"), true);
    TTimeseriesSelectForm form(nullptr, FDownloader);
    const bool ok = Run(form, 0, 0, QStringLiteral("0111110"), [&](QWidget& modal) {
        EXPECT_EQ(form.StartDate(), DayNumber(2026, 3, 9));
        EXPECT_EQ(form.EndDate(), DayNumber(2026, 3, 9));
        EXPECT_TRUE(form.ShowInitialMW());
        EXPECT_TRUE(form.ShowDispatchTarget());
        EXPECT_EQ(form.IncludedDays(), QStringLiteral("0111110"));
        EXPECT_FALSE(form.TrimToMidnight());
        EXPECT_FALSE(Find<QPushButton>(modal, QStringLiteral("BtnSun"))->isChecked());
        EXPECT_TRUE(Find<QPushButton>(modal, QStringLiteral("BtnMon"))->isChecked());
        Find<QCheckBox>(modal, QStringLiteral("ChkShowDispatchTarget"))->setChecked(false);
        // A start after the end moves the end, an end before the start the start.
        auto* start = Find<QDateEdit>(modal, QStringLiteral("CmbStart"));
        auto* end = Find<QDateEdit>(modal, QStringLiteral("CmbEnd"));
        start->setDate(QDate(2026, 3, 12));
        EXPECT_EQ(end->date(), QDate(2026, 3, 12));
        end->setDate(QDate(2026, 3, 1));
        EXPECT_EQ(start->date(), QDate(2026, 3, 1));
        EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel"))));
    });
    EXPECT_FALSE(ok);
    // Cancelling still stores the boxes. Each default passed here is the opposite of the value
    // expected, so a setting that was never written fails the check.
    EXPECT_FALSE(FSettings->GetBooleanDefault(QStringLiteral("TimeSeriesDispatchTarget"), true));
    EXPECT_TRUE(FSettings->GetBooleanDefault(QStringLiteral("TimeSeriesInitialMW"), false));
    EXPECT_TRUE(FDownloader->AskedDays().empty());

    // An end before the start shows the start; a start before the first day yesterday.
    TTimeseriesSelectForm second(nullptr, FDownloader);
    // The end passed is 26 February, five days before the start, and must be shown as 3 March. The
    // mask with every day on is also what turns trimming to midnight on; the weekday mask above
    // left it off.
    Run(second, March3, March3 - 5, QStringLiteral("1111111"), [&](QWidget& modal) {
        EXPECT_EQ(second.EndDate(), March3);
        EXPECT_TRUE(second.TrimToMidnight());
        modal.close();
    });
}

TEST_F(TimeseriesSelectTest, BothPassesAskForTheChosenDays)
{
    struct Case
    {
        const char* Mask;
        std::vector<TIntDate> Asked;
    };
    // 3 to 5 March 2026 are Tuesday to Thursday; 7 and 8 March the weekend.
    const Case cases[] = {
        {"1111111", Days(March3 - 1, March3 + 2)},
        {"0111110", [] {
             // Friday 6 March to Monday 9 March without the weekend gives 6, 9, 6, 9. The day
             // before the start is not expected, as this mask does not trim to midnight.
             std::vector<TIntDate> days;
             for (int p = 0; p < 2; ++p)
                 for (TIntDate d : {March3 + 3, March3 + 6})
                     days.push_back(d);
             return days;
         }()},
    };
    for (const Case& c : cases) {
        auto downloader = std::make_shared<TFakeQV2Downloader>();
        // Every day from 2 to 9 March is present, which covers both cases and the extra day before
        // the start, so no question about missing days may appear. The second pass asks for them
        // again all the same.
        for (TIntDate d = March3 - 1; d <= March3 + 6; ++d)
            downloader->Present.insert(d);
        TTimeseriesSelectForm form(nullptr, downloader);
        // One side has to be a std::string, or the comparison would be between two pointers and
        // not the text.
        const TIntDate start = c.Mask == std::string("1111111") ? March3 : March3 + 3;
        const TIntDate end = c.Mask == std::string("1111111") ? March3 + 2 : March3 + 6;
        EXPECT_TRUE(Run(form, start, end, QString::fromLatin1(c.Mask), PressOK())) << c.Mask;
        EXPECT_EQ(downloader->AskedDays(), c.Asked) << c.Mask;
    }
    EXPECT_TRUE(FMessages.Boxes.isEmpty());
}

TEST_F(TimeseriesSelectTest, EqualHostsGiveOnePass)
{
    Hosts(QStringLiteral("same.example"), QStringLiteral("same.example"));
    // The days can be downloaded but are not present, which is what brings up the "Downloading"
    // caption checked below.
    FDownloader->Downloadable = {March3, March3 + 1};
    TTimeseriesSelectForm form(nullptr, FDownloader);
    QStringList captions;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    EXPECT_TRUE(Run(form, March3, March3 + 1, QStringLiteral("0111111"), PressOK()));
    // One pass over 3 and 4 March, two requests. With Sunday off in the mask, 2 March is not asked
    // for.
    EXPECT_EQ(FDownloader->AskedDays(), Days(March3, March3 + 1, 1));
    EXPECT_TRUE(captions.contains(QStringLiteral("Downloading ") + DateToStr(March3) + QStringLiteral("...")));
}

TEST_F(TimeseriesSelectTest, CancelDuringAPassAnswersFalse)
{
    FDownloader->Block = true;
    TTimeseriesSelectForm form(nullptr, FDownloader);
    const bool ok = Run(form, March3, March3 + 3, QStringLiteral("1111111"), [&](QWidget& modal) {
        EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK"))));
        auto* group = Find<QGroupBox>(modal, QStringLiteral("GroupBox1"));
        EXPECT_FALSE(group->isEnabled());
        // Cancelling before the downloader has started could leave no day asked for at all. The
        // wait lasts at most 2.5 seconds and keeps the event loop running.
        for (int i = 0; i < 500 && !FDownloader->Started; ++i)
            QTest::qWait(5);
        // Changed while the date group is disabled, to show that this box still works during a
        // pass and is stored on cancel.
        Find<QCheckBox>(modal, QStringLiteral("ChkShowInitialMW"))->setChecked(true);
        EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel"))));
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(FSettings->GetBooleanDefault(QStringLiteral("TimeSeriesInitialMW"), false));
    // Uncancelled, two passes over 2 to 6 March would make ten requests; only the blocked first
    // one may have been made.
    EXPECT_EQ(FDownloader->AskedDays().size(), 1u);
}

TEST_F(TimeseriesSelectTest, CheckingCaptionsAreLimitedToFiveASecond)
{
    // One pass only, as a second would add its own clock readings and captions to the count.
    Hosts(QStringLiteral("same.example"), QStringLiteral("same.example"));
    for (TIntDate d = March3; d < March3 + 200; ++d)
        FDownloader->Present.insert(d);
    // Each reading of the clock is 10 ms after the one before: 200 files take 2 s.
    auto clock = std::make_shared<std::chrono::steady_clock::time_point>();
    TTimeseriesSelectForm form(nullptr, FDownloader);
    // The time point is shared with the lambda and moves on at each call, so the result does not
    // depend on how fast the machine is.
    form.SetRateLimiterClock([clock] { return *clock += std::chrono::milliseconds(10); });
    int checking = 0;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) { checking += t.startsWith(u"Checking "); });
    EXPECT_TRUE(Run(form, March3, March3 + 199, QStringLiteral("1111111"), PressOK()));
    EXPECT_GE(checking, 2);
    // Five a second over two seconds is ten, and one more for the caption shown at the very start,
    // so eleven at most.
    EXPECT_LE(checking, 5 * 2 + 1);
}

TEST_F(TimeseriesSelectTest, DaysStillMissingAreNamedBeforeClosing)
{
    // 2 and 4 March are here, so of the three days asked for only 3 March is missing.
    FDownloader->Present = {March3 - 1, March3 + 1};
    struct Case
    {
        QMessageBox::StandardButton Answer;
        bool Closed;
    };
    for (const Case c : {Case{QMessageBox::Ok, true}, Case{QMessageBox::Cancel, false}}) {
        // The capture outlives each turn of the loop; without clearing, the second turn would
        // count the first one's box as well.
        FMessages.Boxes.clear();
        FMessages.AnswerWith(c.Answer);
        TTimeseriesSelectForm form(nullptr, FDownloader);
        bool ok = false;
        const bool answered = AnswerModal(
            [&] { ok = form.Execute(March3, March3 + 1, true, QStringLiteral("1111111"), QString(), FSettings); },
            [&](QWidget& modal) {
                EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK"))));
                for (int i = 0; i < 2000 && FMessages.Boxes.isEmpty(); ++i)
                    QTest::qWait(5);
                // After OK the dialog closes by itself with true, though a day is missing. After
                // Cancel it stays open, so the test must close it or Execute would not return.
                if (!c.Closed) {
                    // Back to the inputs: the range can be changed or the dialog left.
                    EXPECT_TRUE(Usable(Find<QPushButton>(modal, QStringLiteral("BtnOK"))));
                    EXPECT_TRUE(Find<QGroupBox>(modal, QStringLiteral("GroupBox1"))->isEnabled());
                    modal.close();
                }
            });
        EXPECT_TRUE(answered);
        EXPECT_EQ(ok, c.Closed);
        ASSERT_EQ(FMessages.Boxes.size(), 1);
        // Under the dialog's name, not the progress caption of the moment.
        EXPECT_EQ(FMessages.Boxes[0].Title, QStringLiteral("Timeseries Analysis"));
        EXPECT_TRUE(FMessages.Boxes[0].Text.contains(DateToStr(March3))) << FMessages.Boxes[0].Text.toStdString();
        EXPECT_FALSE(FMessages.Boxes[0].Text.contains(DateToStr(March3 + 1)));
    }
}

TEST_F(TimeseriesSelectTest, AFailedPassIsReportedAndTheInputsComeBack)
{
    FDownloader->Fail = true;
    TTimeseriesSelectForm form(nullptr, FDownloader);
    Run(form, March3, March3, QStringLiteral("1111111"), [&](QWidget& modal) {
        EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK"))));
        for (int i = 0; i < 2000 && FMessages.Warnings.isEmpty(); ++i)
            QTest::qWait(5);
        // Comparing the whole list also shows that the failure is reported once, although two
        // hosts would normally mean two passes.
        EXPECT_EQ(FMessages.Warnings, QStringList{QStringLiteral("The qv2 folder cannot be written")});
        EXPECT_TRUE(Usable(Find<QPushButton>(modal, QStringLiteral("BtnOK"))));
        EXPECT_TRUE(Find<QGroupBox>(modal, QStringLiteral("GroupBox1"))->isEnabled());
        // A failed pass leaves the dialog open, so it has to be closed here for Run to return.
        modal.close();
    });
}

// The form is built without Execute, so no mask sets the day buttons and they are switched by
// hand.
QV_GALLERY_WINDOW("TimeseriesSelect", [] {
    auto form = std::make_unique<TTimeseriesSelectForm>(nullptr, std::make_shared<TFakeQV2Downloader>());
    // Weekdays only, so that the picture shows day buttons both up and down.
    for (const char* day : {"BtnSat", "BtnSun"})
        form->findChild<QPushButton*>(QLatin1String(day))->setChecked(false);
    return form;
});

} // namespace
} // namespace qv::test
