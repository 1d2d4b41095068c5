#pragma once
// Gas bulletin board records with every field at its default, one kind per data set,
// for the fakes that must answer every data set of a refresh with a record.

#include "SeriesSpec.h"
#include "TimeSeriesDatum.GasBB.h"

namespace qv::test {

namespace gasbbrecords {
#define QV_TEST_GASBB_FIELD(name, tag, ...) ::qv::RttiTypes::tag::Type F##name{};
#define QV_TEST_GASBB_PASS(name, ...) , fields.F##name
#define QV_TEST_GASBB_BLANK(name, dataset, FIELDS, CTOR, GETTERS)                                          \
    inline ITimeSeriesDatumPtr Blank##name(const TDatePeriod& period)                                      \
    {                                                                                                      \
        struct                                                                                             \
        {                                                                                                  \
            FIELDS(QV_TEST_GASBB_FIELD)                                                                    \
        } fields;                                                                                          \
        return MakeDatum<TGasBB##name##TimeSeriesDatum>(period CTOR(QV_TEST_GASBB_PASS));                  \
    }
QV_GASBB_RECORDS(QV_TEST_GASBB_BLANK)
#undef QV_TEST_GASBB_BLANK
#undef QV_TEST_GASBB_PASS
#undef QV_TEST_GASBB_FIELD
} // namespace gasbbrecords

// A record of the variable's data set at the period; null for a variable of none.
inline ITimeSeriesDatumPtr BlankGasBBRecord(TVariable variable, const TDatePeriod& period)
{
    using namespace gasbbrecords;
    switch (variable) {
    case TVariable::GasBBFlowActual: return BlankFlowActual(period);
    case TVariable::GasBBStorageActual: return BlankStorageActual(period);
    case TVariable::GasBBFacility: return BlankFacility(period);
    case TVariable::GasBBLocation: return BlankLocation(period);
    case TVariable::GasBBState: return BlankState(period);
    case TVariable::GasBBFacilitySummary: return BlankFacilitySummary(period);
    case TVariable::GasBBNominationsForecast: return BlankNominationsForecast(period);
    case TVariable::GasBBParticipant: return BlankParticipant(period);
    case TVariable::GasBBLinePackAdequacy: return BlankLinePackAdequacy(period);
    case TVariable::GasBBNamePlateRating: return BlankNamePlateRating(period);
    case TVariable::GasBBShortTermCapacityOutlook: return BlankShortTermCapacityOutlook(period);
    case TVariable::GasBBMediumtermCapacityOutlook: return BlankMediumtermCapacityOutlook(period);
    case TVariable::GasBBUncontractedCapOutlook: return BlankUncontractedCapacityOutlook(period);
    case TVariable::GasBBFacilityType: return BlankFacilityType(period);
    default: return nullptr;
    }
}

} // namespace qv::test
