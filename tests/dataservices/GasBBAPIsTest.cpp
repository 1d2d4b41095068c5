/*
 * Checks a gas results object whose static and dynamic halves each refetch their lists when the
 * serial changes, along with the look-ups and daily flow sums that read those lists. A counting
 * half isolates the serial rules from real fetching. A recording service answers, fails or comes
 * back empty on demand; it sits in the global container just while a results object is built,
 * which is when the halves take hold of it. The fixture's own results object is built without that
 * service, and a fixed clock keeps the date spans the same on whichever day the tests run.
 */
#include "GasBBAPIs.h"

#include "Container.h"
#include "ExceptionMessage.h"
#include "GasBBTestRecords.h"
#include "ZuExceptions.h"
#include "ZuDateUtils.h"

#include <QList>

#include <optional>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

namespace qv::test::gasbbapis {

namespace {

// Shared stamp of the datum records made here; the dates that the tests turn on sit in the
// records' other fields.
const TDatePeriod Day = TDatePeriod::Create(2024, 6, 3, 1, 5);

// A half whose fetch is counted and can be made to fail.
class TCountingHalf final : public TGasBBAPIDataAbs
{
public:
    using TGasBBAPIDataAbs::TGasBBAPIDataAbs;
    // Data stays true in these tests, so whether this half needs a refresh depends on its serials
    // alone.
    bool HasData() override { return Data; }
    void FetchData() override
    {
        ++Fetches;
        // Taken in the middle of the fetch, the only moment at which the flag can be seen raised;
        // Update has lowered it again by the time it returns.
        UpdatingSeen = IsUpdating();
        // Thrown after the count goes up, so a failed attempt is counted as well.
        if (Fail)
            throw std::runtime_error("fetch failed");
    }
    bool Data = true;
    bool Fail = false;
    bool UpdatingSeen = false;
    int Fetches = 0;
};

TDateTime At(int hour, int minute, int second) { return EncodeDateTime(2024, 6, 3, hour, minute, second, 0); }

// The caller names the interface I, while T is deduced from the braces, so the records of one call
// must share a class.
template <class I, class T>
TGasBBList<I> ListOf(std::initializer_list<TDatumPtr<T>> records)
{
    auto list = std::make_shared<QList<TDatumPtr<I>>>();
    for (const auto& record : records)
        list->append(DatumCast<I>(record));
    return list;
}

// The numbers feed the names, which lets a test tell records apart: point 11 makes "CP11" and
// location 502 makes "L502".
TDatumPtr<TGasBBFacilitySummaryTimeSeriesDatum> Summary(int facility, int point, int location, TDateTime start, TDateTime end)
{
    return MakeDatum<TGasBBFacilitySummaryTimeSeriesDatum>(Day, facility, QString("F%1").arg(facility), QString("PIPE"),
                                                           QString("Pipeline"), start, end, 6, 100 + point, point,
                                                           QString("CP%1").arg(point), QString("RECEIPT"), 1, QString("NSW"),
                                                           location, QString("L%1").arg(location), QString("Zone"), 7,
                                                           QString("Co"), 0.0);
}


// Answers the gas data sets with one record each and records what was asked; the
// facility is named FacilityName. The data set named in FailOn raises, the one named
// in EmptyOn answers no records.
class TRecordingAvalanche final : public IAvalanche
{
public:
    // One request as it arrived, kept in call order, so a test can check sequence, date span and
    // serial together.
    struct TAsked { TDatePeriod Start; TDatePeriod End; TSeriesSpec Spec; QString Serial; };
    std::vector<TAsked> Asked;
    std::optional<TVariable> FailOn;
    std::optional<TVariable> EmptyOn;
    QString FacilityName = "Pipe One";

    TDatumEnumerable GetGasBBDataSync(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                                      const TCancellationTokenPtr&, TAvalancheFetchOptionSet, const QString& ServerCacheSerial) override
    {
        using V = TVariable;
        // Recorded before any failure, so the request that raises is part of the count too.
        Asked.push_back({StartTime, EndTime, Variable, ServerCacheSerial});
        // An empty optional equals no variable, so with FailOn unset nothing raises. EmptyOn works
        // the same way below.
        if (Variable.Variable == FailOn)
            throw std::runtime_error("data set failed");
        QList<ITimeSeriesDatumPtr> data;
        switch (Variable.Variable) {
        case V::GasBBFacilityType:
            // Together with the facility record below, this makes facility 1 a "PIPE" whose action
            // type is "NONE", which the flow look-up reads as transmission.
            data << MakeDatum<TGasBBFacilityTypeTimeSeriesDatum>(Day, QString("PIPE"), QString("Pipeline"), QString("NONE"), 1, 0.0);
            break;
        // The name can be changed between two refreshes, which shows from outside which of the two
        // lists is in place.
        case V::GasBBFacility: data << MakeDatum<TGasBBFacilityTimeSeriesDatum>(Day, 1, FacilityName, QString("PIPE"), 0.0); break;
        default: data << BlankGasBBRecord(Variable.Variable, Day); break;
        }
        if (Variable.Variable == EmptyOn)
            data.clear();
        return TListEnumerable<ITimeSeriesDatumPtr>::Create(data);
    }

    // As it does not return, the overrides below need no return value, and a call the gas code is
    // not expected to make stands out as a logic_error.
    [[noreturn]] static void Unused() { throw std::logic_error("not used by the gas cache"); }
    ITimeSeriesDatumPtr GetValueSync(TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet, const QString&) override { Unused(); }
    float GetAggregateValueSync(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet, const QString&) override { Unused(); }
    TDatumEnumerable GetDataSync(TDatePeriod, TDatePeriod, const TSeriesSpec&, const TCancellationTokenPtr&,
                                 TAvalancheFetchOptionSet, const QString&) override { Unused(); }
    TDatumEnumerable GetAggregatedDataSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&, const TCancellationTokenPtr&,
                                           TAvalancheFetchOptionSet, const QString&) override { Unused(); }
    TDatumEnumerables GetMultipleDataSeriesSync(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&, const TCancellationTokenPtr&,
                                                TAvalancheFetchOptionSet, const QString&) override { Unused(); }
    IEnumerablePtr<IQV2CacheEntryPtr> GetQV2Sync(TIntDate, TIntDate, const TCancellationTokenPtr&) override { Unused(); }
    TCancellationTokenPtr GetData(TDatePeriod, TDatePeriod, const TSeriesSpec&, TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                  TAvalancheFailureCallback, const QString&, QObject*) override { Unused(); }
    TCancellationTokenPtr GetData(const TDatePeriodRanges&, const TSeriesSpec&, TAvalancheFetchOptionSet, TAvalancheDataCallback,
                                  TAvalancheFailureCallback, const QString&, QObject*) override { Unused(); }
    TCancellationTokenPtr GetMultipleData(TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                          TProcAvalancheMultipleDataCallback, TAvalancheFailureCallback, const QString&,
                                          QObject*) override { Unused(); }
    TCancellationTokenPtr GetAggregatedData(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                            TAvalancheDataCallback, TAvalancheFailureCallback, const QString&, QObject*) override { Unused(); }
    TCancellationTokenPtr GetMultipleDataSeries(TDatePeriod, TDatePeriod, const QList<TSeriesSpec>&, TAvalancheFetchOptionSet,
                                                TAvalancheDataSeriesCallback, TAvalancheFailureCallback, const QString&,
                                                QObject*) override { Unused(); }
    TCancellationTokenPtr GetQV2(TIntDate, TIntDate, TAvalancheQV2Callback, TAvalancheFailureCallback, QObject*) override { Unused(); }
    void InsertLiveDatum(TDatePeriod, const TSeriesSpec&, ITimeSeriesDatumPtr) override { Unused(); }
    void ClearSeries(const TSeriesSpec&) override { Unused(); }
    void ClearFileSource(TSeriesFileSource) override { Unused(); }
    void ClearLiveBeforeDate(TIntDate) override { Unused(); }
    void ClearBidStacks() override { Unused(); }
    void DumpAll() override { Unused(); }
};

// Sets the flow date and leaves the other fields at their defaults; the date is what the clearing
// test varies.
TGasNetworkNominationForecastFlow Nomination(TDateTime date)
{
    TGasNetworkNominationForecastFlow record;
    record.FlowDate = date;
    return record;
}

TGasNetworkShortTermCapacityOutlook Outlook(TDateTime date)
{
    TGasNetworkShortTermCapacityOutlook record;
    record.FlowDate = date;
    return record;
}

class GasBBAPIsTest : public ::testing::Test
{
protected:
    // 12:00 market time on 3 June 2024.
    void SetUp() override { ZuDateUtils::SetFixedUTCNow(EncodeDateTime(2024, 6, 3, 2, 0, 0, 0)); }
    // The fixed clock is process-wide, so it has to be released or later tests would go on living
    // on 3 June 2024.
    void TearDown() override { ZuDateUtils::SetFixedUTCNow(std::nullopt); }

    // Puts the lists in place through the setters, with no fetch and no serial, so the look-ups
    // can be tested apart from refreshing.
    void FillStatic()
    {
        auto& data = FResults.StaticData();
        // Three types with different action types, because a facility's flow type is found through
        // its type code and that type's action.
        data.SetFacilityTypes(ListOf<IGasBBFacilityTypeTimeSeriesDatum>({
            MakeDatum<TGasBBFacilityTypeTimeSeriesDatum>(Day, QString("PIPE"), QString("Pipeline"), QString("NONE"), 1, 0.0),
            MakeDatum<TGasBBFacilityTypeTimeSeriesDatum>(Day, QString("BBGPG"), QString("Power"), QString("DEMAND"), 1, 0.0),
            MakeDatum<TGasBBFacilityTypeTimeSeriesDatum>(Day, QString("STOR"), QString("Storage"), QString("STORAGE"), 1, 0.0),
        }));
        data.SetFacilities(ListOf<IGasBBFacilityTimeSeriesDatum>({
            MakeDatum<TGasBBFacilityTimeSeriesDatum>(Day, 1, QString("Pipe One"), QString("PIPE"), 0.0),
            MakeDatum<TGasBBFacilityTimeSeriesDatum>(Day, 2, QString("Plant Two"), QString("BBGPG"), 0.0),
            MakeDatum<TGasBBFacilityTimeSeriesDatum>(Day, 3, QString("Store"), QString("STOR"), 0.0),
        }));
        // The same date as the fixed clock gives, so "ended yesterday" holds against the time the
        // look-ups see.
        const TDateTime today = EncodeDate(2024, 6, 3);
        // Connection point 10 has two records, a past one at location 500 and a current one at
        // 501. Point 11's record has end 0, which counts as still running.
        data.SetFacilitySummaries(ListOf<IGasBBFacilitySummaryTimeSeriesDatum>({
            Summary(1, 10, 500, today - 30, today - 1), // ended yesterday
            Summary(1, 10, 501, today - 1, today + 30),
            Summary(2, 11, 502, today - 30, 0),
        }));
    }

    TGasBBAPIResults FResults;
};

} // namespace

TEST_F(GasBBAPIsTest, UpdateIsKeyedByTheSerial)
{
    TCountingHalf half(FResults);
    // No serial has been announced yet, so the serial has to be made from the time given to
    // Update.
    EXPECT_FALSE(half.KnownState());
    // The first argument is the server time and the second the local one; 0 means there is no
    // server time, so the local time is used.
    half.Update(0, At(10, 47, 31));
    EXPECT_EQ(half.Fetches, 1);
    EXPECT_TRUE(half.UpdatingSeen);
    EXPECT_FALSE(half.IsUpdating());
    // 10:47:31 is cut down to its five-minute step, 10:45, to make the serial. The time of the
    // refresh itself is kept in full.
    EXPECT_EQ(half.State().LastRefreshSerial, "202406031045");
    EXPECT_EQ(half.State().ThisRefreshDateTime, At(10, 47, 31));

    // One five-minute step fetches once; the next step again. The server time wins.
    TCountingHalf steps(FResults);
    // The two times disagree by hours. Had the local 01:00 been used, the next Update would have
    // made another serial and fetched again.
    steps.Update(At(10, 45, 0), At(1, 0, 0));
    steps.Update(At(10, 49, 59), 0);
    EXPECT_EQ(steps.Fetches, 1);
    // 10:49:59 still belonged to step 10:45; one second later a new step begins, with a new
    // serial.
    steps.Update(At(10, 50, 0), 0);
    EXPECT_EQ(steps.Fetches, 2);
    EXPECT_EQ(steps.State().LastRefreshSerial, "202406031050");

    // A known serial decides alone; an empty one keeps it.
    steps.SetStateCurrentSerial("S1");
    EXPECT_TRUE(steps.KnownState());
    // The last fetch was done under "202406031050", which differs from "S1".
    EXPECT_TRUE(steps.NeedRefresh());
    // The time is the same as in the previous fetch, so only the new serial can cause this third
    // one.
    steps.Update(At(10, 50, 0), 0);
    steps.SetStateCurrentSerial({});
    // Forty minutes on, a serial made from the time would be new. "S1" is still the current one
    // and already done, so the count stays at 3.
    steps.Update(At(11, 30, 0), 0);
    EXPECT_EQ(steps.Fetches, 3);
    EXPECT_EQ(steps.State().CurrentSerial, "S1");
    EXPECT_FALSE(steps.NeedRefresh());
    // Clear forgets the last fetch.
    steps.Clear();
    // No time is needed here: "S1" survived the clear and is compared with an emptied last serial.
    steps.Update(0, 0);
    EXPECT_EQ(steps.Fetches, 4);
}

TEST_F(GasBBAPIsTest, HalvesFetchTheirDataSetsWithTheSerial)
{
    auto avalanche = std::make_shared<TRecordingAvalanche>();
    // Registered before the results object is built, since that is when its halves look the
    // service up.
    TContainer::Global().RegisterInstance<IAvalanche>(avalanche);
    TGasBBAPIResults results;
    // Removed before the first Update, yet the requests still arrive: the halves hold the service
    // themselves. Left registered, it would reach results objects built by later tests.
    TContainer::Global().Unregister<IAvalanche>();
    using V = TVariable;
    results.StaticData().Update(0, At(10, 47, 31));
    ASSERT_EQ(avalanche->Asked.size(), 6u);
    // The position matters as well as the set: the loop matches each request with its place in
    // this list.
    const std::vector<V> order = {V::GasBBFacilityType, V::GasBBState, V::GasBBLocation, V::GasBBFacility,
                                  V::GasBBFacilitySummary, V::GasBBNamePlateRating};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& asked = avalanche->Asked[i];
        EXPECT_EQ(asked.Spec.Variable, order[i]) << i;
        EXPECT_EQ(asked.Spec.FileSource, TSeriesFileSource::RESTGasBBStatic);
        EXPECT_EQ(asked.Spec.NodeType, TNodeType::GenUnit);
        EXPECT_EQ(asked.Serial, "202406031045");
        EXPECT_EQ(asked.End, TDatePeriod::Create(2024, 6, 3, 287, 5)) << i;
        // The ratings, sixth in the list, are asked from the start of the date scale: 5.0 / 1440
        // is five minutes as a fraction of a day, hence the first period of day zero. The other
        // five begin with today's first period.
        EXPECT_EQ(asked.Start, i == 5 ? TDatePeriod::CreateFromTimeEnding(5.0 / 1440, 5) : TDatePeriod::Create(2024, 6, 3, 1, 5)) << i;
    }
    EXPECT_EQ(results.GetFacilityFlowType(1), TFacilityFlowType::fftTransmission);

    // The dynamic half: its days; a failing data set puts none of the lists in place,
    // not even those fetched before it.
    avalanche->Asked.clear();
    // The third data set of the dynamic half, so two are answered before the failure and the
    // fourth is not asked for.
    avalanche->FailOn = V::GasBBNominationsForecast;
    EXPECT_THROW(results.DynamicData().Update(0, At(10, 47, 31)), std::runtime_error);
    ASSERT_EQ(avalanche->Asked.size(), 3u);
    // From five days before the fixed 3 June. The forecasts below begin one day before it and run
    // to five days after.
    EXPECT_EQ(avalanche->Asked[0].Start, TDatePeriod::Create(2024, 5, 29, 1, 5));
    EXPECT_EQ(avalanche->Asked[2].Start, TDatePeriod::Create(2024, 6, 2, 1, 5));
    EXPECT_EQ(avalanche->Asked[2].End, TDatePeriod::Create(2024, 6, 8, 287, 5));
    EXPECT_FALSE(results.DynamicData().FlowActuals());
    EXPECT_FALSE(results.DynamicData().NominationsForecasts());
    avalanche->FailOn.reset();
    // The time, and so the serial, is the same as in the failed attempt. It fetches again because
    // a failed serial is not marked as done.
    results.DynamicData().Update(0, At(10, 47, 31));
    // Three requests from the failed attempt and four from this one.
    EXPECT_EQ(avalanche->Asked.size(), 7u);
    EXPECT_TRUE(results.DynamicData().HasData());
}

// A refresh is taken whole or not at all: a data set that raises or answers no records
// keeps every list of the half as it was, the serial stays unfetched, and the next
// Update fetches again.
TEST_F(GasBBAPIsTest, AFailedOrEmptyAnswerKeepsThePreviousLists)
{
    using V = TVariable;
    // Raise chooses between an exception and an empty answer, and Static chooses the half that is
    // refreshed.
    struct TCase { const char* What; V Variable; bool Raise; bool Static; };
    // The cases place the trouble at the first, a middle and the last data set of a half, since
    // lists fetched before it are the ones that could slip through.
    const TCase cases[] = {
        {"the facility list fails", V::GasBBFacility, true, true},
        {"the facility list comes back empty", V::GasBBFacility, false, true},
        {"the last static list comes back empty", V::GasBBNamePlateRating, false, true},
        {"the first static list fails", V::GasBBFacilityType, true, true},
        {"a dynamic list comes back empty", V::GasBBNominationsForecast, false, false},
        {"a dynamic list fails", V::GasBBShortTermCapacityOutlook, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        auto avalanche = std::make_shared<TRecordingAvalanche>();
        TContainer::Global().RegisterInstance<IAvalanche>(avalanche);
        TGasBBAPIResults results;
        TContainer::Global().Unregister<IAvalanche>();
        // The halves are of different classes, so both branches are cast to the shared base to
        // give the conditional one type.
        TGasBBAPIDataAbs& half = c.Static ? static_cast<TGasBBAPIDataAbs&>(results.StaticData())
                                          : static_cast<TGasBBAPIDataAbs&>(results.DynamicData());
        half.SetStateCurrentSerial("S1");
        // A complete refresh under "S1" comes first, so there are previous lists to lose.
        half.Update(0, At(10, 0, 0));
        ASSERT_TRUE(half.HasData());
        // The list pointers themselves are kept: equal pointers later mean that the list was not
        // replaced, even by one with the same content.
        const auto types = results.StaticData().FacilityTypes();
        const auto flows = results.DynamicData().FlowActuals();

        half.SetStateCurrentSerial("S2");
        avalanche->FacilityName = "Pipe Renamed";
        (c.Raise ? avalanche->FailOn : avalanche->EmptyOn) = c.Variable;
        // The two failures reach the caller differently: an exception from the data set passes
        // through as it is, while an empty answer becomes an EDataFailure that names the data set.
        if (c.Raise)
            EXPECT_THROW(half.Update(0, At(10, 5, 0)), std::runtime_error);
        else
            EXPECT_TRUE(MessageOf<EDataFailure>([&] { half.Update(0, At(10, 5, 0)); }).contains(SeriesSpec::VariableName(c.Variable)));
        EXPECT_FALSE(half.IsUpdating());
        EXPECT_EQ(half.State().LastRefreshSerial, "S1");
        // "S2" is current and "S1" is the last one done, so the half goes on asking. HasData holds
        // all the same, because the old lists remain usable.
        EXPECT_TRUE(half.NeedRefresh());
        EXPECT_TRUE(half.HasData());
        // Nothing of the failed refresh is in place, not even the lists before the failure.
        EXPECT_EQ(results.StaticData().FacilityTypes(), types);
        EXPECT_EQ(results.DynamicData().FlowActuals(), flows);
        if (c.Static) {
            // The look-ups must agree with the lists: the old name still shows although the
            // service already answers with the new one.
            EXPECT_EQ(results.GetFacilityNameByID(1), "Pipe One");
            EXPECT_EQ(results.GetFacilityFlowType(1), TFacilityFlowType::fftTransmission);
        }

        // The same serial again: fetched again, and now taken whole.
        avalanche->FailOn.reset();
        avalanche->EmptyOn.reset();
        const std::size_t asked = avalanche->Asked.size();
        half.Update(0, At(10, 5, 0));
        // Six data sets for the static half and four for the dynamic one. Fewer would mean that
        // part of the failed attempt had been reused.
        EXPECT_EQ(avalanche->Asked.size(), asked + (c.Static ? 6 : 4));
        EXPECT_EQ(half.State().LastRefreshSerial, "S2");
        EXPECT_FALSE(half.NeedRefresh());
        if (c.Static)
            EXPECT_EQ(results.GetFacilityNameByID(1), "Pipe Renamed");
        else
            EXPECT_NE(results.DynamicData().FlowActuals(), flows);
    }
}

TEST_F(GasBBAPIsTest, AFailedFetchIsTriedAgain)
{
    TCountingHalf half(FResults);
    half.SetStateCurrentSerial("S2");
    half.Fail = true;
    EXPECT_THROW(half.Update(0, At(9, 0, 0)), std::runtime_error);
    EXPECT_FALSE(half.IsUpdating());
    EXPECT_TRUE(half.State().LastRefreshSerial.isEmpty());
    // The attempt leaves its serial here, but NeedRefresh compares the last one completed, so the
    // next Update with "S2" fetches again.
    EXPECT_EQ(half.State().ThisRefreshSerial, "S2");
    half.Fail = false;
    half.Update(0, At(9, 0, 0));
    EXPECT_EQ(half.Fetches, 2);
    EXPECT_EQ(half.State().LastRefreshSerial, "S2");
}

TEST_F(GasBBAPIsTest, OneEmptyListNeedsARefresh)
{
    auto& data = FResults.DynamicData();
    // No serial is set, so the serials alone would ask for nothing; the missing lists are what
    // calls for a refresh.
    EXPECT_TRUE(data.NeedRefresh());
    // Without an Avalanche service every data set comes back empty: the refresh fails,
    // the serial is not done and the half still needs a refresh.
    data.SetStateCurrentSerial("S3");
    EXPECT_THROW(data.Update(0, At(10, 0, 0)), EDataFailure);
    // The state judges by serials alone: "S3" is current and has not been done.
    EXPECT_TRUE(data.State().NeedRefresh());
    EXPECT_FALSE(data.HasData());
    EXPECT_TRUE(data.NeedRefresh());
    EXPECT_FALSE(data.StorageActuals());
    // A list held but empty still asks for a refresh.
    data.SetStorageActuals(std::make_shared<QList<IGasBBStorageActualTimeSeriesDatumPtr>>());
    EXPECT_TRUE(data.NeedRefresh());
    // Clearing the results object reaches into its halves, which drop both their lists and the
    // serial last fetched.
    FResults.Clear();
    EXPECT_FALSE(data.StorageActuals());
    EXPECT_TRUE(data.State().LastRefreshSerial.isEmpty());
}

TEST_F(GasBBAPIsTest, LookUps)
{
    // With no lists in place the look-ups answer instead of raising: no flow type, location -1 and
    // a null facility.
    EXPECT_EQ(FResults.GetFacilityFlowType(1), TFacilityFlowType::fftNone);
    EXPECT_EQ(FResults.GetLocationIDByConnectionPointID(10), -1);
    EXPECT_FALSE(FResults.GetFacilityByID(1));
    FillStatic();
    EXPECT_EQ(FResults.GetFacilityFlowType(1), TFacilityFlowType::fftTransmission); // action type "NONE"
    // "DEMAND" makes an end point. "STORAGE" below gives no flow type, the same answer as for an
    // id that is not listed.
    EXPECT_EQ(FResults.GetFacilityFlowType(2), TFacilityFlowType::fftEndPoint);
    EXPECT_EQ(FResults.GetFacilityFlowType(3), TFacilityFlowType::fftNone);
    EXPECT_EQ(FResults.GetFacilityFlowType(99), TFacilityFlowType::fftNone);
    // Of the point's two records, the one at location 500 ended yesterday, so 501 answers.
    EXPECT_EQ(FResults.GetLocationIDByConnectionPointID(10), 501);
    EXPECT_EQ(FResults.GetLocationIDByConnectionPointID(11), 502);
    EXPECT_EQ(FResults.GetConnectionPointName(11), "CP11");
    EXPECT_EQ(FResults.GetFacilityNameByID(2), "Plant Two");
    // The type code is matched by case: "PIPE" would give "NONE", while "pipe" finds nothing and
    // gives an empty string.
    EXPECT_EQ(FResults.GetFacilityActionType("pipe"), "");
    EXPECT_EQ(FResults.GetFacilityTypeDescription("STOR"), "Storage");
    EXPECT_EQ(FResults.GetLocationNameByID(1), "");
    // The caller's pointer stays empty when there are no ratings, so the returned flag must be
    // checked before it is used.
    std::unique_ptr<QList<IGasBBNamePlateRatingTimeSeriesDatumPtr>> ratings;
    EXPECT_FALSE(FResults.GetNamePlateRatingsByID(1, ratings));
    EXPECT_FALSE(ratings);
}

TEST_F(GasBBAPIsTest, DailyFlowsOfAFacilityOnOneGasDateMakeOneEntry)
{
    FillStatic();
    const TDateTime gasDate = EncodeDate(2024, 6, 2);
    // Without the flow maps the answer is null, which differs from the empty map at the end of the
    // test, where flows exist but none match.
    EXPECT_FALSE(FResults.PopulateFacilityDailyFlowValues(2, 0));
    FResults.ConnectionPointNodes = std::make_unique<TConnectionPointNodes>(TConnectionPointNodes{{11, 111}, {12, 112}});
    // Facilities 2 and 1 meet at node 111, reached from point 11, whereas facility 2 is alone at
    // node 112, reached from point 12.
    FResults.NodeFacilities = std::make_unique<TNodeFacilities>(TNodeFacilities{{111, {2, 1}}, {112, {2}}});
    // The third value in each flow is the facility. The 1000 belongs to facility 1 at the shared
    // point and must stay out of facility 2's sums.
    FResults.ConnectionPointFlows = std::make_unique<TConnectionPointFlows>(TConnectionPointFlows{
        {11, {TConnectionPointFlow{gasDate, 0, 2, "RECEIPT", 40, TFacilityFlowType::fftNone},
              TConnectionPointFlow{gasDate + 1, 0, 2, "RECEIPT", 5, TFacilityFlowType::fftNone},
              TConnectionPointFlow{gasDate, 0, 1, "RECEIPT", 1000, TFacilityFlowType::fftNone}}},
        {12, {TConnectionPointFlow{gasDate, 0, 2, "DELIVERY", 15, TFacilityFlowType::fftNone}}},
    });
    std::int32_t other = 0;
    EXPECT_TRUE(FResults.OtherFacilityAtConnectionPoint(11, 2, other));
    EXPECT_EQ(other, 1);
    EXPECT_FALSE(FResults.OtherFacilityAtConnectionPoint(12, 2, other));
    // The argument is written on failure too: the 1 from the previous call is replaced by -1.
    EXPECT_EQ(other, -1);

    // Location 0 means no restriction by location.
    const auto values = FResults.PopulateFacilityDailyFlowValues(2, 0);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->keys(), QList<std::int32_t>{2});
    const QList<TDailyFlowValues>& days = values->value(2);
    // Facility 2 has three flows but only two gas dates, and the flows of one date join in one
    // entry although they come from two connection points.
    ASSERT_EQ(days.size(), 2);
    EXPECT_EQ(days[0].GasDate, gasDate);
    // 40 is the receipt at point 11, and the delivery of 15 beside it comes from point 12. With
    // facility 1's flow mixed in, this would be 1040.
    EXPECT_EQ(days[0].Receipt, 40);
    EXPECT_EQ(days[0].Delivery, 15);
    EXPECT_EQ(days[0].TransferIn + days[0].TransferOut, 0);
    EXPECT_EQ(days[1].Receipt, 5);
    // By location: only the connection points of that location.
    EXPECT_TRUE(FResults.PopulateFacilityDailyFlowValues(2, 999)->isEmpty());
}

TEST_F(GasBBAPIsTest, AddQuantityChoosesTheAccumulator)
{
    using F = TFacilityFlowType;
    // Target is a pointer to member, so each row can name the accumulator it expects to grow.
    struct TCase { F From; F To; const char* Direction; double TDailyFlowValues::* Target; };
    // Transmission on both sides is a transfer. With transmission only on the From side, the
    // directions swap: RECEIPT counts as Delivery and DELIVERY as Receipt.
    const TCase cases[] = {
        {F::fftTransmission, F::fftTransmission, "RECEIPT", &TDailyFlowValues::TransferIn},
        {F::fftTransmission, F::fftTransmission, "DELIVERY", &TDailyFlowValues::TransferOut},
        {F::fftEndPoint, F::fftTransmission, "RECEIPT", &TDailyFlowValues::Receipt},
        {F::fftNone, F::fftNone, "receipt", &TDailyFlowValues::Delivery},
        {F::fftTransmission, F::fftEndPoint, "RECEIPT", &TDailyFlowValues::Delivery},
        {F::fftTransmission, F::fftNone, "DELIVERY", &TDailyFlowValues::Receipt},
    };
    for (const TCase& c : cases) {
        TDailyFlowValues values;
        // NaN plus 3 is still NaN, so the total of 7 is reached only if the first quantity
        // replaces a NaN and the second is added to it.
        values.*c.Target = std::numeric_limits<double>::quiet_NaN();
        values.AddQuantity(c.From, c.To, c.Direction, 3);
        values.AddQuantity(c.From, c.To, c.Direction, 4);
        EXPECT_EQ(values.*c.Target, 7) << c.Direction;
        // The other three accumulators must be untouched: anything added to one of them would move
        // the sum away from 7.
        EXPECT_EQ(values.TransferIn + values.TransferOut + values.Receipt + values.Delivery, 7) << c.Direction;
    }
}

TEST_F(GasBBAPIsTest, ClearPriorToKeepsItsDays)
{
    TGasNetworkStorageActuals storage;
    storage.insert("a", TGasNetworkStorageActual{"P", EncodeDate(2024, 6, 3), 1, "TJ"});
    storage.insert("b", TGasNetworkStorageActual{"P", EncodeDate(2024, 6, 2), 1, "TJ"});
    // Storage keeps seven days before the date given: 10 June minus 7 is 3 June, which stays, and
    // 2 June goes.
    storage.ClearPriorTo(EncodeDate(2024, 6, 10));
    EXPECT_EQ(storage.keys(), QList<QString>{"a"});
    TGasNetworkNominationsForecasts nominations;
    nominations.insert("a", Nomination(EncodeDate(2024, 6, 10)));
    nominations.insert("b", Nomination(EncodeDate(2024, 6, 9)));
    // Nominations have no such margin: the date given is itself kept and the day before it goes.
    nominations.ClearPriorTo(EncodeDate(2024, 6, 10));
    EXPECT_EQ(nominations.keys(), QList<QString>{"a"});
    TGasNetworkShortTermCapacityOutlooks outlooks;
    outlooks.insert("a", Outlook(EncodeDate(2024, 6, 8)));
    outlooks.insert("b", Outlook(EncodeDate(2024, 6, 7)));
    // Outlooks keep two days before the date given, so 8 June stays and 7 June goes.
    outlooks.ClearPriorTo(EncodeDate(2024, 6, 10));
    EXPECT_EQ(outlooks.keys(), QList<QString>{"a"});
}

} // namespace qv::test::gasbbapis
