/*
 * Builds the constructors and run-time class descriptions of the gas bulletin board datums by
 * running the header's record list through a second set of row macros. Constructor arguments are
 * moved into the fields, and each description ties a field to its data set column and lists the
 * getters.
 */
#include "TimeSeriesDatum.GasBB.h"

namespace qv {

const TRttiClass& TGasBBTimeSeriesDatum::StaticClassInfo()
{
    // Built on the first call and kept from then on. The parent's StaticClassInfo() runs as part
    // of this, so the parent's description exists first.
    static const TRttiClass info(u"TGasBBTimeSeriesDatum", u"TimeSeriesDatum",
                                 &TAbstractTimeSeriesDatum::StaticClassInfo());
    return info;
}

// Fields are initialised in field order, whatever the order of the arguments.
#define QV_GASBB_INIT(name, ...) , F##name(std::move(A##name))
// Adjacent literals join, so the u prefix turns the table's plain column name into a UTF-16 one:
// GasDate registers FGasDate with u"GASDATE".
#define QV_GASBB_RTTI_FIELD(name, tag, column)                                                             \
    .Field<&TSelf::F##name, RttiTypes::tag>(u"F" #name, TMemberVisibility::mvPrivate, u"" column)
#define QV_GASBB_RTTI_GETTER(name, ...) .Method(u"Get" #name, TSelf::TTag##name::Info())

// TSelf lets the row macros, which know only a field's name, reach the record's private members
// and type aliases.
#define QV_GASBB_DEFINE(name, dataset, FIELDS, CTOR, GETTERS)                                              \
    TGasBB##name##TimeSeriesDatum::TGasBB##name##TimeSeriesDatum(const TDatePeriod& t CTOR(QV_GASBB_PARAM)) \
        : TGasBBTimeSeriesDatum(t) FIELDS(QV_GASBB_INIT)                                                   \
    {                                                                                                      \
    }                                                                                                      \
    const TRttiClass& TGasBB##name##TimeSeriesDatum::StaticClassInfo()                                     \
    {                                                                                                      \
        using TSelf = TGasBB##name##TimeSeriesDatum;                                                       \
        static const TRttiClass info =                                                                     \
            TRttiClass(u"TGasBB" #name "TimeSeriesDatum", u"TimeSeriesDatum",                              \
                       &TGasBBTimeSeriesDatum::StaticClassInfo()) FIELDS(QV_GASBB_RTTI_FIELD)              \
                GETTERS(QV_GASBB_RTTI_GETTER);                                                             \
        return info;                                                                                       \
    }

QV_GASBB_RECORDS(QV_GASBB_DEFINE)

} // namespace qv
