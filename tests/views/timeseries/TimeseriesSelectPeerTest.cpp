// The time-series selection dialog with the real qv2 downloader against the local
// application servers, each serving a folder of day files and yearly archives of its
// own: days only one server holds, a day that comes only on the second pass, a past
// year's day through its archive, a day neither holds, equal hosts, and a pass that is
// cancelled while a download hangs.

#include "TimeseriesSelect.h"

#include "PeerFixture.h"
#include "QV2TestSupport.h"
#include "TransportTestSupport.h"
#include "FixedNow.h"
#include "MultiserverDownload.h"
#include "QV2Downloader.h"
#include "Settings.h"
#include "TestSettings.h"
#include "WindowTestKit.h"
#include "TestProgram.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::test {
namespace {

// 10 March 2026, noon market time: every day up to 9 March can be had, and days of
// 2024 come through their year's archive.
const TDateTime MarketNoon = EncodeDateTime(2026, 3, 10, 12, 0, 0, 0);
const TIntDate March2 = DayNumber(2026, 3, 2); // a Monday

QV_SUITE_LABELS(TimeseriesSelectPeerTest, "bound-tasks");

class TimeseriesSelectPeerTest : public ScreenshotTest
{
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        ResetSharedPeers();
        FNow.SetMarket(MarketNoon);
        const QString home = TestHome() + QStringLiteral("/select-peers");
        QDir(home).removeRecursively();
        FLocal = home + QStringLiteral("/Timeseries");
        FScratch = home + QStringLiteral("/scratch");
        ASSERT_TRUE(QDir().mkpath(FScratch));
        for (int s = 0; s < 2; ++s) {
            FServed[s] = home + QStringLiteral("/server%1").arg(s + 1);
            ASSERT_TRUE(QDir().mkpath(FServed[s] + QStringLiteral("/archive")));
            Server(s).ServeFolder(QStringLiteral("/Data/qv2/"), FServed[s]);
        }
        ASSERT_TRUE(QDir().mkpath(FLocal));
        const QString settings = home + QStringLiteral("/settings");
        FSettings = std::make_shared<TSettings>(
            TSettings::TOptions{settings, settings + QStringLiteral("/bin"), settings + QStringLiteral("/share"), nullptr});
        FSettings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), FLocal);
    }
    void TearDown() override
    {
        TTestSettings::Close();
        ScreenshotTest::TearDown();
    }

    static TPeer& Server(int s) { return s == 0 ? SharedPeers().Server1() : SharedPeers().Server2(); }
    std::shared_ptr<IQV2Downloader> RealDownloader() const
    {
        return std::make_shared<TQV2Downloader>(FSettings, std::make_shared<TMultiserverDownloader>());
    }
    // The day saved into the folder the way the day-file writer saves it; its path.
    QString SaveDay(const QString& folder, TIntDate date) const
    {
        auto day = TQuorvaneFile::Create(date, FMarket);
        BuildDay(*day, 2, 0, 2, 1, 3);
        const QString path = TQuorvaneFile::FileName(folder, date);
        const QString report = day->SaveToFile(path);
        EXPECT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
        return path;
    }
    // The bytes of a day no folder of the test holds.
    QByteArray DayBytes(TIntDate date) const { return Read(SaveDay(FScratch, date)); }
    static QString DayName(TIntDate date) { return TQuorvaneFile::FileName({}, date); }
    static QString DayUrl(TIntDate date) { return QStringLiteral("/Data/qv2/") + DayName(date); }
    QString LocalDay(TIntDate date) const { return TQuorvaneFile::FileName(FLocal, date); }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Execute over start..end (every day included) with answer once the dialog shows.
    bool Run(TTimeseriesSelectForm& form, TIntDate start, TIntDate end, const std::function<void(QWidget&)>& answer,
             const QString& mask = QLatin1String(TTimeseriesSelectForm::AllDays))
    {
        bool result = false;
        EXPECT_TRUE(AnswerModal([&] { result = form.Execute(start, end, true, mask, FLocal + u'/', FSettings); },
                                answer, 60000));
        return result;
    }
    static void PressOK(QWidget& modal) { EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnOK")))); }

    TFixedNow FNow{MarketNoon};
    TScopedMarketDates FDates{TestTransitionDate};
    IMarketDataPtr FMarket = std::make_shared<TMarketData>();
    QString FLocal;
    QString FScratch;
    QString FServed[2];
    std::shared_ptr<TSettings> FSettings;
    TMessageCapture FMessages;
};

TEST_F(TimeseriesSelectPeerTest, EveryDayEitherServerHoldsIsFetchedBeforeClosing)
{
    // 2 March is the day before the start, asked for to trim to midnight.
    const TIntDate onOne = March2, onTwo = March2 + 1, local = March2 + 2, secondPass = March2 + 3;
    SaveDay(FServed[0], onOne);
    SaveDay(FServed[1], onTwo);
    SaveDay(FLocal, local);
    // Server 2 fails the first time it is asked; server 1 never has the day.
    const QByteArray late = DayBytes(secondPass);
    Server(1).ServeSequence(DayUrl(secondPass), {TPeerReply::WithStatus(503), TPeerReply::Ok(late)});

    TTimeseriesSelectForm form(nullptr, RealDownloader());
    QStringList captions;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    QSignalSpy passes(&form, &TTimeseriesSelectForm::PassFinished);
    EXPECT_TRUE(Run(form, onTwo, secondPass, PressOK));

    EXPECT_EQ(passes.count(), 2);
    EXPECT_TRUE(FMessages.Boxes.isEmpty());
    struct Expected
    {
        const char* What;
        TIntDate Day;
        QByteArray Bytes;
    };
    for (const Expected& e : {Expected{"server 1 only", onOne, Read(TQuorvaneFile::FileName(FServed[0], onOne))},
                              Expected{"server 2 only", onTwo, Read(TQuorvaneFile::FileName(FServed[1], onTwo))},
                              Expected{"already here", local, Read(LocalDay(local))},
                              Expected{"second pass", secondPass, late}}) {
        SCOPED_TRACE(e.What);
        EXPECT_EQ(Read(LocalDay(e.Day)), e.Bytes);
        EXPECT_NE(e.Bytes, QByteArray("<missing>"));
        EXPECT_EQ(captions.contains(QStringLiteral("Downloading ") + DateToStr(e.Day) + QStringLiteral("...")),
                  e.Day != local);
    }
    // The day that was here is not asked for; those fetched on the first pass are not
    // asked again on the second (the server without one may be asked first, once).
    EXPECT_EQ(Server(0).RequestCount(DayUrl(local)) + Server(1).RequestCount(DayUrl(local)), 0);
    EXPECT_EQ(Server(0).RequestCount(DayUrl(onOne)), 1);
    EXPECT_LE(Server(1).RequestCount(DayUrl(onOne)), 1);
    EXPECT_EQ(Server(1).RequestCount(DayUrl(onTwo)), 1);
    EXPECT_LE(Server(0).RequestCount(DayUrl(onTwo)), 1);
    EXPECT_EQ(Server(1).RequestCount(DayUrl(secondPass)), 2);
}

TEST_F(TimeseriesSelectPeerTest, APastYearsDayComesThroughItsArchive)
{
    const TIntDate day = DayNumber(2024, 12, 20);
    const QByteArray bytes = DayBytes(day);
    QFile zip(FServed[1] + QStringLiteral("/archive/") + TQuorvaneFile::ArchiveFileName(2024));
    ASSERT_TRUE(zip.open(QIODevice::WriteOnly));
    const QByteArray archive = MakeStoredZip({{DayName(day).toLatin1(), bytes}});
    ASSERT_EQ(zip.write(archive), archive.size());
    zip.close();

    TTimeseriesSelectForm form(nullptr, RealDownloader());
    QStringList captions;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    EXPECT_TRUE(Run(form, day, day, PressOK, QStringLiteral("0111110"))); // a Friday
    EXPECT_EQ(Read(LocalDay(day)), bytes);
    EXPECT_TRUE(captions.contains(QStringLiteral("Downloading Archive for 2024...")));
    EXPECT_EQ(Server(0).RequestCount(DayUrl(day)) + Server(1).RequestCount(DayUrl(day)), 0);
    EXPECT_TRUE(FMessages.Boxes.isEmpty());
}

TEST_F(TimeseriesSelectPeerTest, ADayNeitherServerHoldsIsNamedBeforeClosing)
{
    // Friday to Monday with the weekend off: neither server holds the weekend or Monday.
    const TIntDate held = March2 + 4, lacking = March2 + 7;
    SaveDay(FServed[0], held);
    FMessages.AnswerWith(QMessageBox::Ok);
    TTimeseriesSelectForm form(nullptr, RealDownloader());
    EXPECT_TRUE(Run(form, held, lacking, PressOK, QStringLiteral("0111110")));
    ASSERT_EQ(FMessages.Boxes.size(), 1);
    const QString text = FMessages.Boxes[0].Text;
    EXPECT_TRUE(text.contains(DateToStr(lacking))) << text.toStdString();
    for (TIntDate day : {held, held + 1, held + 2})
        EXPECT_FALSE(text.contains(DateToStr(day))) << text.toStdString();
    // Both servers were asked on each of the two passes; the weekend never.
    EXPECT_EQ(Server(0).RequestCount(DayUrl(lacking)), 2);
    EXPECT_EQ(Server(1).RequestCount(DayUrl(lacking)), 2);
    for (TIntDate day : {held + 1, held + 2})
        EXPECT_EQ(Server(0).RequestCount(DayUrl(day)) + Server(1).RequestCount(DayUrl(day)), 0);
    EXPECT_TRUE(QFile::exists(LocalDay(held)));
    EXPECT_FALSE(QFile::exists(LocalDay(lacking)));
}

TEST_F(TimeseriesSelectPeerTest, EqualHostsGiveOnePass)
{
    SharedPeers().WriteTestSettings({{QStringLiteral("Server2"), Server(0).HostPort()}});
    const TIntDate held = March2 + 1, lacking = March2 + 2;
    SaveDay(FServed[0], held);
    FMessages.AnswerWith(QMessageBox::Ok);
    TTimeseriesSelectForm form(nullptr, RealDownloader());
    QSignalSpy passes(&form, &TTimeseriesSelectForm::PassFinished);
    EXPECT_TRUE(Run(form, held, lacking, PressOK, QStringLiteral("0111110")));
    EXPECT_EQ(passes.count(), 1);
    EXPECT_TRUE(QFile::exists(LocalDay(held)));
    // One pass: the downloader's two tries, both at the one host; the second peer idle.
    EXPECT_EQ(Server(0).RequestCount(DayUrl(lacking)), 2);
    EXPECT_TRUE(Server(1).Requests().empty());
    ASSERT_EQ(FMessages.Boxes.size(), 1);
    EXPECT_TRUE(FMessages.Boxes[0].Text.contains(DateToStr(lacking)));
}

TEST_F(TimeseriesSelectPeerTest, CancelWhileADownloadHangsStopsThePassAndKeepsTheCheckBoxes)
{
    // The first day comes at once; the second one's server holds its answer until the
    // dialog was cancelled; the days after it are never asked for.
    const TIntDate first = March2, hanging = March2 + 1, last = March2 + 6;
    for (TIntDate d = first; d <= last; ++d)
        if (d != hanging)
            SaveDay(FServed[0], d);
    const QByteArray hangingBytes = DayBytes(hanging);
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto asked = std::make_shared<std::atomic<bool>>(false);
    for (int s = 0; s < 2; ++s)
        Server(s).Route(DayUrl(hanging), [release, asked, hangingBytes](const TPeerRequest&) {
            asked->store(true);
            for (int i = 0; i < 3000 && !release->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return TPeerReply::Ok(hangingBytes);
        });

    auto form = std::make_unique<TTimeseriesSelectForm>(nullptr, RealDownloader());
    QSignalSpy passes(form.get(), &TTimeseriesSelectForm::PassFinished);
    const bool ok = Run(*form, first + 1, last, [&](QWidget& modal) {
        PressOK(modal);
        for (int i = 0; i < 4000 && !asked->load(); ++i)
            QTest::qWait(5);
        EXPECT_TRUE(asked->load());
        EXPECT_FALSE(Find<QGroupBox>(modal, QStringLiteral("GroupBox1"))->isEnabled());
        Find<QCheckBox>(modal, QStringLiteral("ChkShowInitialMW"))->setChecked(true);
        EXPECT_TRUE(Click(Find<QPushButton>(modal, QStringLiteral("BtnCancel"))));
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(FSettings->GetBooleanDefault(QStringLiteral("TimeSeriesInitialMW"), false));

    // The dialog is closed but not yet freed: the pass still stops at the next day.
    release->store(true);
    EXPECT_TRUE(passes.count() == 1 || passes.wait(20000));
    EXPECT_TRUE(QFile::exists(LocalDay(first)));
    for (TIntDate d = hanging + 1; d <= last; ++d)
        EXPECT_EQ(Server(0).RequestCount(DayUrl(d)) + Server(1).RequestCount(DayUrl(d)), 0) << DayName(d).toStdString();
    EXPECT_TRUE(FMessages.Boxes.isEmpty());
    EXPECT_EQ(passes.count(), 1);
    EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace qv::test
