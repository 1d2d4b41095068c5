/*
 * Fills two halves of gas bulletin board data through the Avalanche service and answers look-ups
 * over the lists held. A half's Update picks a serial, records it as the one in progress, runs the
 * virtual FetchData and marks the serial as last only once that returns. FetchData goes through
 * FetchList to FetchDataSet, checks each answer, then puts the lists in place under the lock that
 * TGasBBAPIResults owns. The look-ups scan those lists under the same recursive lock, while a
 * separate mutex in each half guards its serials. The daily flow sums also need the
 * connection-point tables, which they only read.
 */
#include "GasBBAPIs.h"

#include "Container.h"
#include "Format.h"
#include "SeriesSpec.h"
#include "ZuDateUtils.h"
#include "ZuDatePeriod.h"
#include "ZuExceptions.h"

namespace qv {

// ---- One half ---------------------------------------------------------------------

TGasBBAPIDataAbs::TGasBBAPIDataAbs(TGasBBAPIResults& GasBBResults)
    : FGasBBResults(GasBBResults), FAvalanche(TContainer::Global().TryResolve<IAvalanche>())
{
}

void TGasBBAPIDataAbs::SetStateCurrentSerial(const QString& Serial)
{
    if (Serial.isEmpty())
        return;
    std::lock_guard lock(FStateLock);
    FState.CurrentSerial = Serial;
}

bool TGasBBAPIDataAbs::KnownState()
{
    std::lock_guard lock(FStateLock);
    return !FState.CurrentSerial.isEmpty();
}

// Hands out a copy, so a caller can read several fields that belong together without holding the
// state lock.
TDataRefreshState TGasBBAPIDataAbs::State()
{
    std::lock_guard lock(FStateLock);
    return FState;
}

bool TGasBBAPIDataAbs::NeedRefresh()
{
    // HasData takes the results lock, so it is asked before the state lock is taken. Clear on the
    // results takes the two in the order results, then state; nesting them the other way round
    // here could deadlock. A half with any list missing needs a refresh whatever its serials say.
    if (!HasData())
        return true;
    std::lock_guard lock(FStateLock);
    return FState.NeedRefresh();
}

// The day of the refresh in progress, or of the last one tried. FetchData builds its date windows
// on it, so Update has to set the time first.
TDateTime TGasBBAPIDataAbs::RefreshDate()
{
    std::lock_guard lock(FStateLock);
    return DateOf(FState.ThisRefreshDateTime);
}

void TGasBBAPIDataAbs::Update(TDateTime ServerTime, TDateTime ClientTime)
{
    // A server time of zero means none was given, and the client's clock stands in.
    const TDateTime time = ServerTime == 0 ? ClientTime : ServerTime;
    QString serial;
    {
        std::lock_guard lock(FStateLock);
        serial = FState.CurrentSerial;
        if (serial.isEmpty()) {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
            DecodeDateTime(time, year, month, day, hour, minute, second, msec);
            // Rounding down gives all calls within the same five minutes one serial: at 10:07 the
            // minute is 7 - 7 % 5 = 5, so the serial ends in 1005, and 10:09 gives the same.
            // CurrentSerial itself stays empty, so KnownState still answers false.
            serial = FormatDateTime(u"yyyymmddhhnn", EncodeDateTime(year, month, day, hour, minute - minute % 5, 0, 0));
        }
        if (serial == FState.LastRefreshSerial)
            return;
        // Set before the fetch because FetchData reads both back, the serial for its requests and
        // the time for its dates.
        FState.ThisRefreshSerial = serial;
        FState.ThisRefreshDateTime = time;
    }
    // The state lock is released by now. FetchData calls RefreshDate and State, which lock the
    // same non-recursive mutex, so holding it across the fetch would block this thread on itself.
    FIsUpdating = true;
    try {
        FetchData();
    } catch (...) {
        // The flag has to drop on failure too, or IsUpdating would go on answering true.
        // LastRefreshSerial is not touched on this path.
        FIsUpdating = false;
        throw;
    }
    {
        std::lock_guard lock(FStateLock);
        // Takes the serial that was fetched, not CurrentSerial. If a newer serial was set while
        // the fetch ran, the two differ and NeedRefresh still answers true.
        FState.LastRefreshSerial = FState.ThisRefreshSerial;
    }
    FIsUpdating = false;
}

// With the last serial gone, the next Update fetches even if the current serial has not changed.
// The derived classes call this first and then drop their lists.
void TGasBBAPIDataAbs::Clear()
{
    std::lock_guard lock(FStateLock);
    FState.Clear();
}

TDatumEnumerable TGasBBAPIDataAbs::FetchDataSet(TDateTime FromDate, TDateTime ToDate, TVariable Variable,
                                                 TSeriesFileSource FileSource)
{
    // Without the service the answer is empty, FetchList turns it into an empty list, and Required
    // then raises, so a refresh fails instead of storing nothing.
    if (!FAvalanche)
        return {};
    // Both dates are cut to whole days and widened to five-minute periods: the range runs from the
    // period ending 00:05 on the first day to the one ending 23:55 on the last. Passing the same
    // day twice therefore still covers a day and not a single moment.
    const TDatePeriod start = TDatePeriod::CreateFromTimeEnding(DateOf(FromDate) + 5.0 / (24 * 60), 5);
    const TDatePeriod end = TDatePeriod::CreateFromTimeEnding(DateOf(ToDate) + (23 * 60 + 55.0) / (24 * 60), 5);
    const TSeriesSpec spec = TSeriesSpec::Create(TNodeType::GenUnit, {}, Variable, FileSource);
    // The serial of the refresh in progress goes with each request, so all data sets of one
    // refresh are asked for under the same serial.
    return FAvalanche->GetGasBBDataSync(start, end, spec, {}, {}, State().ThisRefreshSerial);
}

// Defines a getter and a setter for one list, both under the results lock. The getter returns a
// shared pointer to a constant list, so a reader can go on using what it got after a refresh has
// put another list in the field.
#define QV_GASBB_LIST_ACCESSORS(Class, Field, Record)                                                      \
    TGasBBList<IGasBB##Record##TimeSeriesDatum> Class::Field() const                                        \
    {                                                                                                      \
        std::lock_guard lock(FGasBBResults.LockCS());                                                      \
        return F##Field;                                                                                   \
    }                                                                                                      \
    void Class::Set##Field(TGasBBList<IGasBB##Record##TimeSeriesDatum> list)                                \
    {                                                                                                      \
        std::lock_guard lock(FGasBBResults.LockCS());                                                      \
        F##Field = std::move(list);                                                                        \
    }

QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, FacilityTypes, FacilityType)
QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, States, State)
QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, Facilities, Facility)
QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, FacilitySummaries, FacilitySummary)
QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, Locations, Location)
QV_GASBB_LIST_ACCESSORS(TGasBBStaticAPIData, NamePlateRatings, NamePlateRating)
QV_GASBB_LIST_ACCESSORS(TGasBBDynamicAPIData, StorageActuals, StorageActual)
QV_GASBB_LIST_ACCESSORS(TGasBBDynamicAPIData, FlowActuals, FlowActual)
QV_GASBB_LIST_ACCESSORS(TGasBBDynamicAPIData, NominationsForecasts, NominationsForecast)
QV_GASBB_LIST_ACCESSORS(TGasBBDynamicAPIData, ShortTermCapOutlooks, ShortTermCapacityOutlook)

#undef QV_GASBB_LIST_ACCESSORS

namespace {

// A list that was never set and one without records count alike as not filled.
template <class L>
bool Filled(const L& list)
{
    return list && !list->isEmpty();
}

// A list the refresh may put in place: an empty answer for a data set that always
// holds records is a failed answer, and must not blank the look-ups until the next
// serial.
template <class L>
L Required(L list, TVariable variable, const QString& serial)
{
    if (!Filled(list))
        throw EDataFailure(QStringLiteral("The gas bulletin board answered no %1 records for serial %2; the lists held stay")
                               .arg(SeriesSpec::VariableName(variable), serial));
    return list;
}

} // namespace

bool TGasBBStaticAPIData::HasData()
{
    std::lock_guard lock(FGasBBResults.LockCS());
    // One empty or missing list is enough to make the whole half count as without data, which in
    // turn makes NeedRefresh answer true.
    return Filled(FFacilityTypes) && Filled(FStates) && Filled(FFacilities) && Filled(FFacilitySummaries) &&
           Filled(FLocations) && Filled(FNamePlateRatings);
}

// Every list is fetched before any is put in place, so a refresh that fails half way
// (an error, an empty answer) leaves the look-ups on the lists of the last one.
void TGasBBStaticAPIData::FetchData()
{
    using V = TVariable;
    const TSeriesFileSource source = TSeriesFileSource::RESTGasBBStatic;
    const TDateTime d = RefreshDate();
    // Read once, for the error texts only; FetchDataSet reads the serial from the state again for
    // its requests.
    const QString serial = State().ThisRefreshSerial;
    auto types = Required(FetchList<IGasBBFacilityTypeTimeSeriesDatum>(d, d, V::GasBBFacilityType, source), V::GasBBFacilityType, serial);
    auto states = Required(FetchList<IGasBBStateTimeSeriesDatum>(d, d, V::GasBBState, source), V::GasBBState, serial);
    auto locations = Required(FetchList<IGasBBLocationTimeSeriesDatum>(d, d, V::GasBBLocation, source), V::GasBBLocation, serial);
    auto facilities = Required(FetchList<IGasBBFacilityTimeSeriesDatum>(d, d, V::GasBBFacility, source), V::GasBBFacility, serial);
    auto summaries = Required(FetchList<IGasBBFacilitySummaryTimeSeriesDatum>(d, d, V::GasBBFacilitySummary, source),
                              V::GasBBFacilitySummary, serial);
    // Ratings are asked for from date zero up to the refresh day, not for that day alone as the
    // other lists are, so records dated earlier are included.
    auto ratings = Required(FetchList<IGasBBNamePlateRatingTimeSeriesDatum>(0, d, V::GasBBNamePlateRating, source),
                            V::GasBBNamePlateRating, serial);
    // Taken only after the last fetch, so look-ups are not held up while the service answers. The
    // moves below happen under one hold of the lock, which keeps the six lists from the same
    // refresh together.
    std::lock_guard lock(FGasBBResults.LockCS());
    FFacilityTypes = std::move(types);
    FStates = std::move(states);
    FLocations = std::move(locations);
    FFacilities = std::move(facilities);
    FFacilitySummaries = std::move(summaries);
    FNamePlateRatings = std::move(ratings);
}

void TGasBBStaticAPIData::Clear()
{
    // The base call takes and releases the state lock before the results lock is taken here, so
    // this method does not hold the state lock while waiting for the other.
    TGasBBAPIDataAbs::Clear();
    std::lock_guard lock(FGasBBResults.LockCS());
    FFacilityTypes.reset();
    FStates.reset();
    FFacilities.reset();
    FFacilitySummaries.reset();
    FLocations.reset();
    FNamePlateRatings.reset();
}

bool TGasBBDynamicAPIData::HasData()
{
    std::lock_guard lock(FGasBBResults.LockCS());
    return Filled(FStorageActuals) && Filled(FFlowActuals) && Filled(FNominationsForecasts) && Filled(FShortTermCapOutlooks);
}

void TGasBBDynamicAPIData::FetchData()
{
    using V = TVariable;
    const TSeriesFileSource source = TSeriesFileSource::RESTGasBBDynamic;
    const TDateTime d = RefreshDate();
    const QString serial = State().ThisRefreshSerial;
    // Actuals look back: a refresh on the 10th asks for the 5th to the 10th.
    auto storage = Required(FetchList<IGasBBStorageActualTimeSeriesDatum>(d - 5, d, V::GasBBStorageActual, source),
                            V::GasBBStorageActual, serial);
    auto flows = Required(FetchList<IGasBBFlowActualTimeSeriesDatum>(d - 5, d, V::GasBBFlowActual, source),
                          V::GasBBFlowActual, serial);
    // Forecasts look mostly ahead: a refresh on the 10th asks for the 9th to the 15th. The
    // outlooks below use the same window.
    auto nominations = Required(FetchList<IGasBBNominationsForecastTimeSeriesDatum>(d - 1, d + 5, V::GasBBNominationsForecast, source),
                                V::GasBBNominationsForecast, serial);
    auto outlooks = Required(
        FetchList<IGasBBShortTermCapacityOutlookTimeSeriesDatum>(d - 1, d + 5, V::GasBBShortTermCapacityOutlook, source),
        V::GasBBShortTermCapacityOutlook, serial);
    std::lock_guard lock(FGasBBResults.LockCS());
    FStorageActuals = std::move(storage);
    FFlowActuals = std::move(flows);
    FNominationsForecasts = std::move(nominations);
    FShortTermCapOutlooks = std::move(outlooks);
}

void TGasBBDynamicAPIData::Clear()
{
    TGasBBAPIDataAbs::Clear();
    std::lock_guard lock(FGasBBResults.LockCS());
    FStorageActuals.reset();
    FFlowActuals.reset();
    FNominationsForecasts.reset();
    FShortTermCapOutlooks.reset();
}

// ---- Flows ------------------------------------------------------------------------

void TDailyFlowValues::AddQuantity(TFacilityFlowType FromType, TFacilityFlowType ToType, const QString& FlowDirection,
                                   double Quantity)
{
    // The comparison is exact, and any other text counts as the opposite direction. Between two
    // transmission facilities the quantity is a transfer. If the from side is not transmission,
    // the direction is taken as it stands. If only the from side is transmission, it is swapped:
    // 40 marked RECEIPT is added to Delivery.
    const bool receipt = FlowDirection == QLatin1String("RECEIPT");
    double* target = nullptr;
    if (FromType == TFacilityFlowType::fftTransmission && ToType == TFacilityFlowType::fftTransmission)
        target = receipt ? &TransferIn : &TransferOut;
    else if (FromType != TFacilityFlowType::fftTransmission)
        target = receipt ? &Receipt : &Delivery;
    else
        target = receipt ? &Delivery : &Receipt;
    *target = std::isnan(*target) ? Quantity : *target + Quantity;
}

// ---- Results ----------------------------------------------------------------------

TGasBBAPIResults::TGasBBAPIResults()
    : FStaticData(std::make_unique<TGasBBStaticAPIData>(*this)), FDynamicData(std::make_unique<TGasBBDynamicAPIData>(*this))
{
}

void TGasBBAPIResults::Clear()
{
    // Held across both calls so that other threads see the two halves emptied together. Each half
    // locks it again for its own lists, which works because the mutex is recursive.
    std::lock_guard lock(FLockCS);
    FDynamicData->Clear();
    FStaticData->Clear();
}

namespace {

// The first record of the list that satisfies the test; null without one or without a
// list.
template <class I, class P>
TDatumPtr<I> FirstOf(const TGasBBList<I>& list, P test)
{
    // A null record is passed over before the test sees it, so the tests can use their argument
    // freely. The scan is linear and list order decides between several matches.
    if (list)
        for (const TDatumPtr<I>& record : *list)
            if (record && test(*record))
                return record;
    return nullptr;
}

} // namespace

// An unknown connection point gives an empty string, as does an unknown ID in the other name
// look-ups.
QString TGasBBAPIResults::GetConnectionPointName(std::int32_t ConnectionPointID)
{
    const auto summary = GetFacilitySummaryByConnectionPointID(ConnectionPointID);
    return summary ? summary->GetConnectionPointName() : QString();
}

std::int32_t TGasBBAPIResults::GetLocationIDByConnectionPointID(std::int32_t ConnectionPointID)
{
    std::lock_guard lock(FLockCS);
    const TDateTime now = ZuDateUtils::AESTNow();
    const auto summary = FirstOf(FStaticData->FacilitySummaries(), [&](const IGasBBFacilitySummaryTimeSeriesDatum& s) {
        // An end date of zero is accepted without a look at the start date. Otherwise the current
        // time, in AEST, must lie between the two dates, both ends included.
        return s.GetConnectionPointID() == ConnectionPointID &&
               (s.GetEndDate() == 0 || (s.GetStartDate() <= now && s.GetEndDate() >= now));
    });
    return summary ? summary->GetLocationID() : -1;
}

// Takes the first summary with this ID whatever its dates, unlike
// GetLocationIDByConnectionPointID, so the two can settle on different records for one connection
// point.
IGasBBFacilitySummaryTimeSeriesDatumPtr TGasBBAPIResults::GetFacilitySummaryByConnectionPointID(std::int32_t ConnectionPointID)
{
    std::lock_guard lock(FLockCS);
    return FirstOf(FStaticData->FacilitySummaries(), [&](const IGasBBFacilitySummaryTimeSeriesDatum& s) {
        return s.GetConnectionPointID() == ConnectionPointID;
    });
}

IGasBBFacilityTimeSeriesDatumPtr TGasBBAPIResults::GetFacilityByID(std::int32_t FacilityID)
{
    std::lock_guard lock(FLockCS);
    return FirstOf(FStaticData->Facilities(),
                   [&](const IGasBBFacilityTimeSeriesDatum& f) { return f.GetFacilityID() == FacilityID; });
}

QString TGasBBAPIResults::GetFacilityNameByID(std::int32_t FacilityID)
{
    const auto facility = GetFacilityByID(FacilityID);
    return facility ? facility->GetFacilityName() : QString();
}

QString TGasBBAPIResults::GetFacilityActionType(const QString& FacilityType)
{
    std::lock_guard lock(FLockCS);
    const auto type = FirstOf(FStaticData->FacilityTypes(),
                              [&](const IGasBBFacilityTypeTimeSeriesDatum& t) { return t.GetFacilityType() == FacilityType; });
    return type ? type->GetActionType() : QString();
}

QString TGasBBAPIResults::GetFacilityTypeDescription(const QString& FacilityType)
{
    std::lock_guard lock(FLockCS);
    const auto type = FirstOf(FStaticData->FacilityTypes(),
                              [&](const IGasBBFacilityTypeTimeSeriesDatum& t) { return t.GetFacilityType() == FacilityType; });
    return type ? type->GetDescription() : QString();
}

TFacilityFlowType TGasBBAPIResults::GetFacilityFlowType(std::int32_t FacilityID)
{
    std::lock_guard lock(FLockCS);
    // The lock is held over both look-ups so that the facility and its type come from the same
    // refresh; each look-up takes it again. With no such facility, an empty type is looked up
    // instead.
    const auto facility = GetFacilityByID(FacilityID);
    const QString action = GetFacilityActionType(facility ? facility->GetFacilityType() : QString());
    if (action == QLatin1String("TRANSFER") || action == QLatin1String("NONE"))
        return TFacilityFlowType::fftTransmission;
    if (action == QLatin1String("DEMAND") || action == QLatin1String("DEMANDSUPPLY"))
        return TFacilityFlowType::fftEndPoint;
    // Reached for any action other than the four above, including the empty one of a type that was
    // not found.
    return TFacilityFlowType::fftNone;
}

IGasBBLocationTimeSeriesDatumPtr TGasBBAPIResults::GetLocationByID(std::int32_t LocationID)
{
    std::lock_guard lock(FLockCS);
    return FirstOf(FStaticData->Locations(),
                   [&](const IGasBBLocationTimeSeriesDatum& l) { return l.GetLocationID() == LocationID; });
}

QString TGasBBAPIResults::GetLocationNameByID(std::int32_t LocationID)
{
    const auto location = GetLocationByID(LocationID);
    return location ? location->GetLocationName() : QString();
}

IGasBBStateTimeSeriesDatumPtr TGasBBAPIResults::GetStateByID(std::int32_t StateID)
{
    std::lock_guard lock(FLockCS);
    return FirstOf(FStaticData->States(), [&](const IGasBBStateTimeSeriesDatum& s) { return s.GetStateID() == StateID; });
}

bool TGasBBAPIResults::GetNamePlateRatingsByID(std::int32_t FacilityID,
                                               std::unique_ptr<QList<IGasBBNamePlateRatingTimeSeriesDatumPtr>>& List)
{
    std::lock_guard lock(FLockCS);
    // Whatever the caller passed in is released first, so a false result always leaves List null
    // and a true one leaves it owning at least one rating.
    List.reset();
    auto found = std::make_unique<QList<IGasBBNamePlateRatingTimeSeriesDatumPtr>>();
    if (const auto ratings = FStaticData->NamePlateRatings())
        for (const auto& rating : *ratings)
            if (rating && rating->GetFacilityID() == FacilityID)
                found->append(rating);
    if (found->isEmpty())
        return false;
    List = std::move(found);
    return true;
}

bool TGasBBAPIResults::OtherFacilityAtConnectionPoint(std::int32_t ConnectionPointID, std::int32_t FacilityID,
                                                      std::int32_t& OtherID)
{
    std::lock_guard lock(FLockCS);
    // Set before the first check, so each false return leaves -1 here.
    OtherID = -1;
    if (!ConnectionPointNodes || !NodeFacilities)
        return false;
    // Goes from the connection point to its node and from the node to the facilities there; an ID
    // missing from either table ends the search.
    const auto node = ConnectionPointNodes->constFind(ConnectionPointID);
    if (node == ConnectionPointNodes->cend())
        return false;
    const auto facilities = NodeFacilities->constFind(*node);
    if (facilities == NodeFacilities->cend())
        return false;
    // The first facility that is not the one asked about wins. With 7, 9 and 12 at the node,
    // asking for 7 gives 9, and asking for 9 gives 7.
    for (const std::int32_t id : *facilities)
        if (id != FacilityID) {
            OtherID = id;
            return true;
        }
    return false;
}

std::unique_ptr<TFacilityDailyFlowValues> TGasBBAPIResults::PopulateFacilityDailyFlowValues(std::int32_t FacilityID,
                                                                                         std::int32_t LocationID)
{
    std::lock_guard lock(FLockCS);
    // The result is null only when a table is missing. If the tables exist but no flow matches,
    // the caller gets an empty map.
    if (!ConnectionPointFlows || !ConnectionPointNodes || !NodeFacilities)
        return nullptr;
    auto result = std::make_unique<TFacilityDailyFlowValues>();
    for (auto point = ConnectionPointFlows->cbegin(); point != ConnectionPointFlows->cend(); ++point) {
        // Zero means every location. Otherwise a point counts only if its current summary names
        // the location asked for; a point without one gives -1.
        if (LocationID != 0 && GetLocationIDByConnectionPointID(point.key()) != LocationID)
            continue;
        for (const TConnectionPointFlow& flow : point.value()) {
            if (flow.FacilityID != FacilityID)
                continue;
            const TFacilityFlowType fromType = GetFacilityFlowType(flow.FacilityID);
            std::int32_t other = -1;
            // With no other facility at the point the to side is fftNone, so for a transmission
            // facility AddQuantity takes its swapped branch and books a RECEIPT under Delivery.
            const TFacilityFlowType toType = OtherFacilityAtConnectionPoint(point.key(), flow.FacilityID, other)
                                                 ? GetFacilityFlowType(other)
                                                 : TFacilityFlowType::fftNone;
            // A fresh record in which AddQuantity fills one of the four sums; the others stay
            // zero, so adding them to an earlier record changes nothing.
            TDailyFlowValues values;
            values.GasDate = flow.GasDate;
            values.AddQuantity(fromType, toType, flow.FlowDirection, flow.Quantity);
            QList<TDailyFlowValues>& list = (*result)[FacilityID];
            // Keeps one entry per gas date across all points: receipts of 40 and 25 on the same
            // date end as one entry with Receipt 65. New dates are appended in the order met, so
            // the list is not sorted by date.
            auto same = std::find_if(list.begin(), list.end(), [&](const TDailyFlowValues& v) { return v.GasDate == values.GasDate; });
            if (same == list.end()) {
                list.append(values);
                continue;
            }
            // The earlier sums are added into the new record, which then replaces the old one in
            // its place in the list.
            values.TransferIn += same->TransferIn;
            values.TransferOut += same->TransferOut;
            values.Receipt += same->Receipt;
            values.Delivery += same->Delivery;
            *same = values;
        }
    }
    return result;
}

} // namespace qv
