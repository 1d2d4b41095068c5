// The unit outages window over qv2 days made with the builder, served by the peers and
// fetched by the program's qv2 downloader: the units without availability at the day's
// end and for how long, the units never listed, the market date before today's by
// market time, a day the servers lack, a window closed before its day came, the sort
// and the copies.

#include "Outages.h"

#include "DateTestSupport.h"
#include "FixedNow.h"
#include "LiveTestSupport.h"
#include "MultiserverDownload.h"
#include "PeerFixture.h"
#include "QV2Downloader.h"
#include "ThreadDispatch.h"
#include "ViewFormData.h"
#include "WindowTestKit.h"
#include "ZuQuorvaneFile.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace qv::test {
namespace {

// How a unit offers through the day: nothing, or nothing in the last periods.
struct TOffer
{
    const char* Name;
    int DarkPeriods; // from the day's end; -1: the whole day
    // Offers in every band, a different amount each period, as a real unit does.
    bool Varying = false;
};

IMarketDataPtr OutageRegistry()
{
    auto market = std::make_shared<TMarketData>();
    const auto add = [&](const char* duid, TScheduleType schedule, int capacity, const char* station, const char* region) {
        const TMarketUnitPtr unit = market->AddUnit(QLatin1String(duid));
        unit->SetDispatchableUnitType(TDispatchableUnitType::Generator);
        unit->SetScheduleType(schedule);
        unit->SetCapacity(capacity);
        unit->SetStation(QLatin1String(station));
        unit->SetParticipant(QStringLiteral("Example Energy"));
        unit->SetRegionName(QLatin1String(region));
    };
    add("ALLDAY1", TScheduleType::Scheduled, 660, "All Day Power Station", "NSW1");
    add("LATE1", TScheduleType::SemiScheduled, 120, "Late Wind Farm", "SA1");
    add("RUNNING1", TScheduleType::Scheduled, 500, "Running Station", "QLD1");
    add("SMALL1", TScheduleType::NonScheduled, 30, "Small Hydro", "TAS1");
    return market;
}

// A day where each unit offers 10 MW in band 1 except in its dark periods (a varying
// unit 1 to 50 MW in each band).
QString SaveDay(const QString& folder, TIntDate date, const IMarketDataPtr& market, const std::vector<TOffer>& offers)
{
    auto day = TQuorvaneFile::Create(date, market);
    const int periods = day->TradingPeriodCount();
    for (const TOffer& o : offers) {
        const QString name = QLatin1String(o.Name);
        for (int band = 1; band <= 10; ++band)
            day->AddBidPrice(name, false, band, band * 10.0);
        for (int p = 1; p <= periods; ++p) {
            const bool dark = o.DarkPeriods < 0 || p > periods - o.DarkPeriods;
            day->AddFixedLoad(name, false, p, 0);
            for (int band = 1; band <= 10; ++band) {
                const int varying = 1 + (p * 7 + band * 13 + static_cast<int>(name.size())) % 50;
                day->AddBidQuantity(name, false, band, p,
                                    static_cast<std::int16_t>(dark ? 0 : o.Varying ? varying : band == 1 ? 10 : 0));
            }
        }
    }
    QDir().mkpath(folder);
    const QString path = TQuorvaneFile::FileName(folder, date);
    const QString report = day->SaveToFile(path);
    EXPECT_TRUE(report.startsWith(QStringLiteral("Data saved to "))) << report.toStdString();
    return path;
}

// A registry that fails to look up one unit.
class TFailingMarket final : public IMarketData
{
public:
    TFailingMarket(IMarketDataPtr inner, QString failing) : FInner(std::move(inner)), FFailing(std::move(failing)) {}
    void Clear() override { FInner->Clear(); }
    TMarketUnitPtr AddUnit(const QString& DUID) override { return FInner->AddUnit(DUID); }
    TMarketUnitPtr GetUnit(const QString& DUID) const override
    {
        if (DUID == FFailing)
            throw Exception(QStringLiteral("registry gone"));
        return FInner->GetUnit(DUID);
    }
    TMarketUnitPtr GetUnit(const QString& DUID, TDispatchableUnitType UnitType) const override
    {
        return FInner->GetUnit(DUID, UnitType);
    }
    IEnumerablePtr<TMarketUnitPtr> MarketUnits() const override { return FInner->MarketUnits(); }
    double LossFactor(const QString& DUID, TDateTime ADate, TPowerFlowDirection Direction, bool EnsureValid) const override
    {
        return FInner->LossFactor(DUID, ADate, Direction, EnsureValid);
    }
    double LossFactor(const QString& DUID, TDateTime ADate, double NetFlowToMarket, bool EnsureValid) const override
    {
        return FInner->LossFactor(DUID, ADate, NetFlowToMarket, EnsureValid);
    }
    bool IsEmpty() const override { return FInner->IsEmpty(); }
    bool IsLoad(const QString& DUID) const override { return FInner->IsLoad(DUID); }
    bool IsScheduledLoad(const QString& DUID) const override { return FInner->IsScheduledLoad(DUID); }
    TDispatchableUnitSubtype UnitSubtype(const QString& DUID) const override { return FInner->UnitSubtype(DUID); }
    void ChangeSignIfScheduledLoad(const QString& DUID, std::int32_t& Value) const override
    {
        FInner->ChangeSignIfScheduledLoad(DUID, Value);
    }
    void ChangeSignIfScheduledLoad(const QString& DUID, double& Value) const override
    {
        FInner->ChangeSignIfScheduledLoad(DUID, Value);
    }
    std::shared_ptr<TMarketUnitMap> TakeUnits() override { return FInner->TakeUnits(); }
    void Replace(IMarketData& Source) override { FInner->Replace(Source); }

private:
    IMarketDataPtr FInner;
    QString FFailing;
};

const std::vector<TOffer> Offers = {{"ALLDAY1", -1}, {"LATE1", 0}, {"RUNNING1", 0}, {"SMALL1", -1}, {"NOTKNOWN", -1}};

class OutagesTest : public PeerTest
{
protected:
    void SetUp() override
    {
        PeerTest::SetUp();
        FServed = QDir(Live.Folder.path()).filePath("served");
        FLocal = QDir(Live.Folder.path()).filePath("qv2");
        QDir().mkpath(FLocal);
        Live.Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), FLocal);
        FPrevious = ThreadDispatch::SetUnhandledExceptionHandler([this](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& x) {
                Unhandled << QString::fromUtf8(x.what());
            }
        });
    }
    void TearDown() override
    {
        ThreadDispatch::SetUnhandledExceptionHandler(FPrevious);
        PeerTest::TearDown();
    }
    // The day as both application servers serve it below "/Data/qv2/", with the units a
    // real day has besides: the file stores repeated values as runs, so a day of a few
    // units that offer the same all day is some hundred bytes, and the downloader takes
    // an answer under 2000 bytes for a server's error page (the servers' days are larger).
    void Serve(TIntDate date, std::vector<TOffer> offers)
    {
        for (const char* other : {"OTHER1", "OTHER2", "OTHER3"})
            offers.push_back({other, 0, true});
        ASSERT_GE(ServeFile(SaveDay(FServed, date, Market, offers)), 2000);
    }
    // The file's bytes under its name; their count.
    qsizetype ServeFile(const QString& file)
    {
        QFile day(file);
        EXPECT_TRUE(day.open(QIODevice::ReadOnly)) << file.toStdString();
        const QByteArray bytes = day.readAll();
        const QString path = QStringLiteral("/Data/qv2/") + QFileInfo(file).fileName();
        Peers().Server1().ServeBody(path, bytes);
        Peers().Server2().ServeBody(path, bytes);
        return bytes.size();
    }
    // The window as the bar opens it, with the program's qv2 downloader over the peers.
    TOutagesForm* Open()
    {
        auto downloader = std::make_shared<TQV2Downloader>(Live.Settings, std::make_shared<TMultiserverDownloader>());
        auto* form = Live.Open<TOutagesForm>(std::make_unique<TOutagesFormData>(downloader));
        // The task's end comes on the event loop, after this.
        form->SetMarketData(Market);
        return form;
    }
    static QStringList Rows(const TOutagesForm& form)
    {
        QStringList rows;
        for (int r = 0; r < form.List()->topLevelItemCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < form.List()->columnCount(); ++c)
                cells << form.List()->topLevelItem(r)->text(c);
            rows << cells.join(u'|');
        }
        return rows;
    }

    TScopedMarketDates FDates{TestTransitionDate};
    TLiveContext Live;
    IMarketDataPtr Market = OutageRegistry();
    QString FServed, FLocal;
    QStringList Unhandled;
    ThreadDispatch::TUnhandledExceptionHandler FPrevious;
};

TEST_F(OutagesTest, UnitsDarkAtTheDaysEndAreListedWithTheirHoursOnDaysOfBothPeriodLengths)
{
    struct TCase
    {
        const char* What;
        TDateTime NowUTC; // 06:00 market time of the day after the one read, once its file is out
        TIntDate Read;
    } cases[] = {
        {"five-minute periods", EncodeDateTime(2026, 3, 9, 20, 0, 0, 0), DayNumber(2026, 3, 9)},
        {"half-hour periods", EncodeDateTime(2021, 3, 9, 20, 0, 0, 0), DayNumber(2021, 3, 9)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TFixedNow now(c.NowUTC);
        ASSERT_EQ(TOutagesForm::FinalBidDate(), c.Read) << "the local date is the day before";
        std::vector<TOffer> offers = Offers;
        offers[1].DarkPeriods = TQuorvaneFile::Create(c.Read, Market)->TradingPeriodCount() / 6; // the last 4 hours
        Serve(c.Read, offers);
        TOutagesForm* form = Open();
        ASSERT_TRUE(WaitForTask(form->Task()));
        EXPECT_EQ(Rows(*form), QStringList({"ALLDAY1|24.00 hours|660 MW|All Day Power Station|Example Energy|NSW1",
                                            "LATE1|4.00 hours|120 MW|Late Wind Farm|Example Energy|SA1"}));
        EXPECT_TRUE(QFile::exists(TQuorvaneFile::FileName(FLocal, c.Read)));
        EXPECT_TRUE(Unhandled.isEmpty()) << Unhandled.join(u'\n').toStdString();
        delete form->DockPanel();
    }
}

TEST_F(OutagesTest, ShortlyAfterMidnightMarketTimeTheDayBeforeTheMarketDateIsRead)
{
    // 00:20 on 10 March market time, still 9 March by the computer's clock.
    const TFixedNow now(EncodeDateTime(2026, 3, 9, 14, 20, 0, 0));
    EXPECT_EQ(TOutagesForm::FinalBidDate(), DayNumber(2026, 3, 9));
}

TEST_F(OutagesTest, ADayTheServersLackOrAnswerTooShortIsReportedAndTheListStaysEmpty)
{
    const TFixedNow now(EncodeDateTime(2026, 3, 10, 2, 0, 0, 0));
    const TIntDate read = TOutagesForm::FinalBidDate();
    for (const bool shortAnswer : {false, true}) {
        SCOPED_TRACE(shortAnswer ? "an answer under 2000 bytes" : "not found");
        Unhandled.clear();
        if (shortAnswer) {
            // The few units alone: too short for a day the servers hold.
            ASSERT_LT(ServeFile(SaveDay(FServed, read, Market, Offers)), 2000);
        }
        TOutagesForm* form = Open();
        ASSERT_TRUE(WaitForTask(form->Task()));
        EXPECT_EQ(Unhandled, QStringList{"Failed to download QV2 file"});
        EXPECT_EQ(form->List()->topLevelItemCount(), 0);
        EXPECT_FALSE(QFile::exists(TQuorvaneFile::FileName(FLocal, read)));
        delete form->DockPanel();
    }
}

TEST_F(OutagesTest, ADayThatCannotBeListedShowsTheFailureInsteadOfAnEmptyList)
{
    const TFixedNow now(EncodeDateTime(2026, 3, 10, 2, 0, 0, 0));
    const TIntDate read = TOutagesForm::FinalBidDate();
    SaveDay(FLocal, read, Market, Offers);
    TOutagesForm* form = Open();
    ASSERT_TRUE(WaitForTask(form->Task()));
    ASSERT_EQ(form->List()->topLevelItemCount(), 1);
    // The registry fails on the second unit's lookup: the failure is a row of its own.
    form->SetMarketData(std::make_shared<TFailingMarket>(Market, QStringLiteral("LATE1")));
    form->FillOutages();
    EXPECT_EQ(Rows(*form).value(0).section(u'|', 0, 0), "Failed to list the unit outages: registry gone");
    EXPECT_EQ(form->List()->topLevelItemCount(), 1);
    delete form->DockPanel();
}

TEST_F(OutagesTest, AWindowClosedBeforeItsDayCameFillsNothing)
{
    const TFixedNow now(EncodeDateTime(2026, 3, 10, 2, 0, 0, 0));
    const TIntDate read = TOutagesForm::FinalBidDate();
    Serve(read, Offers);
    TOutagesForm* form = Open();
    const TBindableTaskPtr task = form->Task();
    delete form->DockPanel();
    EXPECT_TRUE(ProcessEventsUntil([&] { return task.use_count() == 1; }));
    EXPECT_TRUE(Unhandled.isEmpty());
}

TEST_F(OutagesTest, HeadersSortByTheLeadingNumbersAndCopyAllHasNoHeader)
{
    const TFixedNow now(EncodeDateTime(2026, 3, 10, 2, 0, 0, 0));
    const TIntDate read = TOutagesForm::FinalBidDate();
    std::vector<TOffer> offers = Offers;
    offers[1].DarkPeriods = 120; // 10 hours of 5-minute periods
    offers[2].DarkPeriods = 24;  // 2 hours
    SaveDay(FLocal, read, Market, offers);
    TOutagesForm* form = Open();
    ASSERT_TRUE(WaitForTask(form->Task()));
    const auto units = [&] {
        QStringList names;
        for (const QString& row : Rows(*form))
            names << row.section(u'|', 0, 0);
        return names;
    };
    emit form->List()->header()->sectionClicked(1);
    EXPECT_EQ(units(), QStringList({"RUNNING1", "LATE1", "ALLDAY1"}));
    emit form->List()->header()->sectionClicked(1);
    EXPECT_EQ(units(), QStringList({"ALLDAY1", "LATE1", "RUNNING1"}));
    emit form->List()->header()->sectionClicked(2);
    EXPECT_EQ(units(), QStringList({"LATE1", "RUNNING1", "ALLDAY1"}));

    QGuiApplication::clipboard()->clear();
    form->findChild<QAction*>("mnuCopyList")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "LATE1\t10.00 hours\t120 MW\tLate Wind Farm\tExample Energy\tSA1\n"
              "RUNNING1\t2.00 hours\t500 MW\tRunning Station\tExample Energy\tQLD1\n"
              "ALLDAY1\t24.00 hours\t660 MW\tAll Day Power Station\tExample Energy\tNSW1");
    delete form->DockPanel();
}

std::unique_ptr<QWidget> OutagesWindow()
{
    static TScopedMarketDates dates{TestTransitionDate};
    static TFixedNow now(EncodeDateTime(2026, 3, 10, 2, 0, 0, 0));
    TLiveContext& live = GalleryContext();
    const QString folder = QDir(live.Folder.path()).filePath("qv2");
    live.Settings->SetAsString(TDataFolderHelper::SettingsKey(TDataFolder::fdTimeseries), folder);
    const IMarketDataPtr market = OutageRegistry();
    std::vector<TOffer> offers = Offers;
    offers[1].DarkPeriods = 55;
    SaveDay(folder, TOutagesForm::FinalBidDate(), market, offers);
    // The day is in the folder: the downloader finds it without asking the servers.
    auto downloader = std::make_shared<TQV2Downloader>(live.Settings, std::make_shared<TMultiserverDownloader>());
    auto* form = live.Open<TOutagesForm>(std::make_unique<TOutagesFormData>(downloader));
    form->SetMarketData(market);
    EXPECT_TRUE(WaitForTask(form->Task()));
    return AsGalleryWindow(form);
}
QV_GALLERY_WINDOW("Outages", OutagesWindow);

} // namespace
} // namespace qv::test
