/*
 * Builds the run-time member tables of the datum classes and holds the refusals behind the As
 * calls. The abstract datum answers AsFloat, AsConstraintSet, AsBidStack and AsSetter by throwing,
 * and a concrete class overrides just the form it holds, so a wrong request ends in Refuse. Each
 * StaticClassInfo builds its table on first call and asks its base class for the parent table
 * while doing so, which makes the chain independent of static initialisation order.
 */
#include "TimeSeriesDatum.h"

namespace qv {

namespace {
// The REST datum template in the header spells the same unit name itself, so a change here has to
// be made there too.
constexpr char16_t DatumUnitName[] = u"TimeSeriesDatum";
}

// With an 8-byte pointer, a 4-byte count and an 8-byte double, 12 bytes remain for the period and
// any padding. A new field in the abstract datum can break this.
static_assert(sizeof(TFloatTimeSeriesDatum) <= 32, "a float datum is one table pointer, its count, period and value");

const TRttiClass& TAbstractTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TAbstractTimeSeriesDatum", DatumUnitName, nullptr)
            .Field<&TAbstractTimeSeriesDatum::FTimestamp>(
                u"FTimestamp", RttiTypes::Named(TTypeKind::tkRecord, QStringLiteral("TDatePeriod")),
                TMemberVisibility::mvProtected);
    return info;
}

// The text is appended as it stands, so it must begin with a space: AsSetter on a null datum gives
// "TNullTimeSeriesDatum is not a Setter".
void TAbstractTimeSeriesDatum::Refuse(const char16_t* text) const
{
    throw EBadTimeSeriesDatumCall(ClassName() + QString::fromUtf16(text));
}

// No return is needed after Refuse because it is declared noreturn; the three refusals below rely
// on this too.
double TAbstractTimeSeriesDatum::AsFloat() const
{
    Refuse(u" is not a Float");
}

IEnumerablePtr<TConstraintValue> TAbstractTimeSeriesDatum::AsConstraintSet() const
{
    Refuse(u" is not a Constraint Set");
}

IEnumerablePtr<TBidStackBid> TAbstractTimeSeriesDatum::AsBidStack() const
{
    Refuse(u" is not a BidStack");
}

IEnumerablePtr<TSetterUnit> TAbstractTimeSeriesDatum::AsSetter() const
{
    Refuse(u" is not a Setter");
}

const TRttiClass& TNullTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info(u"TNullTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo());
    return info;
}

const TRttiClass& TFloatTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TFloatTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo())
            .Field<&TFloatTimeSeriesDatum::FVal>(u"FVal", TMemberVisibility::mvPrivate);
    return info;
}

namespace {
// Puts the element name into the sequence type's name: "TBidStackBid" gives
// "IEnumerable<TBidStackBid>". The name must be Latin-1.
const TRttiType* SequenceType(const char* item)
{
    return RttiTypes::Named(TTypeKind::tkInterface, QStringLiteral("IEnumerable<%1>").arg(QLatin1StringView(item)));
}
} // namespace

const TRttiClass& TConstraintsTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TConstraintsTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo())
            .Field<&TConstraintsTimeSeriesDatum::FVal>(u"FVal", SequenceType("TConstraintValue"),
                                                       TMemberVisibility::mvPrivate);
    return info;
}

const TRttiClass& TBidStackTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TBidStackTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo())
            .Field<&TBidStackTimeSeriesDatum::FVal>(u"FVal", SequenceType("TBidStackBid"),
                                                    TMemberVisibility::mvPrivate);
    return info;
}

const TRttiClass& TSetterTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TSetterTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo())
            .Field<&TSetterTimeSeriesDatum::FVal>(u"FVal", SequenceType("TSetterUnit"), TMemberVisibility::mvPrivate);
    return info;
}

const TRttiClass& TRooftopPVTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TRooftopPVTimeSeriesDatum", DatumUnitName, &TAbstractTimeSeriesDatum::StaticClassInfo())
            .Field<&TRooftopPVTimeSeriesDatum::FPower>(u"FPower", TMemberVisibility::mvPrivate)
            .Field<&TRooftopPVTimeSeriesDatum::FForecastDateTime, RttiTypes::DateTime>(u"FForecastDateTime",
                                                                                        TMemberVisibility::mvPrivate);
    return info;
}

// The parent is the float datum's table, so FVal is described there and not repeated. GetType is
// inherited as well and answers typeFloat, which leaves the class test as the way to tell a
// forward price from a plain float.
const TRttiClass& TForwardPricesTimeSeriesDatum::StaticClassInfo()
{
    static const TRttiClass info =
        TRttiClass(u"TForwardPricesTimeSeriesDatum", DatumUnitName, &TFloatTimeSeriesDatum::StaticClassInfo())
            .Field<&TForwardPricesTimeSeriesDatum::FProductCode>(u"FProductCode", TMemberVisibility::mvPrivate)
            .Field<&TForwardPricesTimeSeriesDatum::FExpiry>(u"FExpiry", TMemberVisibility::mvPrivate)
            .Field<&TForwardPricesTimeSeriesDatum::FCaption>(u"FCaption", TMemberVisibility::mvPrivate)
            .Prop<&TForwardPricesTimeSeriesDatum::ProductCode>(u"ProductCode")
            .Prop<&TForwardPricesTimeSeriesDatum::Expiry>(u"Expiry")
            .Prop<&TForwardPricesTimeSeriesDatum::Caption>(u"Caption");
    return info;
}

} // namespace qv
