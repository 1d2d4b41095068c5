/*
 * Ties column identifiers to the JSON names and captions of REST records, so that values can be
 * requested, read and printed by column without code for each record type. One shared table,
 * indexed by TRestVariable, gives the JSON name, and the run-time class description of a record
 * then finds the field of that name. Each endpoint class registers the fields it adds to its base
 * and lists the columns to ask for, which BuildURLParams turns into a query string. Time texts
 * stay as text in the records and are parsed only when a record's ending time is needed.
 */
#include "RestApiDefs.h"

#include "Format.h"
#include "ZuDateUtils.h"

#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

constexpr char16_t UnitName[] = u"RestApiDefs";

QString U(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace

// ---- The column table ---------------------------------------------------------------

TRestVariableHolder::TRestVariableHolder()
{
    // Find uses the enumerator's value as the position in FDefs, so the add calls must run in the
    // order of TRestVariable. An entry put in out of place shifts the names of all that follow it.
    FDefs.reserve(RestVariableCount);
    auto add = [this](const QString& json, const QString& caption) { FDefs.emplace_back(json, caption); };

    add(U(u"UNDEFINED"), U(u"Undefined"));
    add(U(u"SETTLEMENTDATE"), U(u"Settlement Date"));
    add(U(u"RUNNO"), U(u"Run Number"));
    add(U(u"REGIONID"), U(u"Region ID"));
    add(U(u"PERIODID"), U(u"Period ID"));
    add(U(u"DISPATCHINTERVAL"), U(u"Dispatch Interval"));
    add(U(u"INTERVENTION"), U(u"Intervention"));
    add(U(u"RRP"), U(u"Dispatch RRP"));
    add(U(u"EEP"), U(u"Dispatch Price (Excess)"));
    add(U(u"ROP"), U(u"Dispatch ROP"));
    // RRP and ROP come a second time with trading captions. The dispatch and trading identifiers
    // thus lead to the same JSON name, and so to the same field of a record; only the caption
    // differs.
    add(U(u"RRP"), U(u"Trading RRP"));
    add(U(u"ROP"), U(u"Trading ROP"));
    add(U(u"APCFLAG"), U(u"APC"));
    add(U(u"MARKETSUSPENDEDFLAG"), U(u"Market Suspended"));
    add(U(u"LASTCHANGED"), U(u"Last Changed"));

    // The frequency-control services: price, price override and APC flag of each.
    struct TService { const char16_t* Code; const char16_t* Label; };
    static constexpr TService services[] = {
        {u"1SEC", u"1 sec"}, {u"6SEC", u"6 sec"}, {u"60SEC", u"60 sec"}, {u"5MIN", u"5 min"}, {u"REG", u"Reg"}};
    // Adds thirty entries, all Raise services before the Lower ones, three for each service.
    // "Raise" with "6SEC" gives RAISE6SECRRP, RAISE6SECROP and RAISE6SECAPCFLAG, the first
    // captioned "Raise 6 sec Price".
    for (const char16_t* side : {u"Raise", u"Lower"}) {
        const QString sideName = U(side);
        for (const TService& s : services) {
            const QString json = sideName.toUpper() + U(s.Code);
            const QString caption = sideName + u' ' + U(s.Label);
            add(json + U(u"RRP"), caption + U(u" Price"));
            add(json + U(u"ROP"), caption + U(u" Price(ROP)"));
            add(json + U(u"APCFLAG"), caption + U(u" APC"));
        }
    }
    // Three captions that do not follow the rule.
    FDefs[static_cast<int>(TRestVariable::trvRaise1SecROP)].FriendlyVariableName = U(u"Raise 1 sec Price (Override)");
    // Patched by position, which works only once the loop has added the entries; the rule had made
    // this one "Lower 1 sec Price(ROP)".
    FDefs[static_cast<int>(TRestVariable::trvLower1SecROP)].FriendlyVariableName = U(u"Lower 1 sec Price (Override)");
    FDefs[static_cast<int>(TRestVariable::trvLower60SecAPCFlag)].FriendlyVariableName = U(u"LOWER60Sec APC");

    add(U(u"PRICE_STATUS"), U(u"Price Status"));

    // The prices before administered pricing, then their cumulative values.
    static constexpr const char16_t* labels[] = {u"Energy",  u"Raise 1",  u"Raise 6",     u"Raise 60",
                                                 u"Raise 5 min", u"Raise Reg", u"Lower 1", u"Lower 6",
                                                 u"Lower 60", u"Lower 5 min", u"Lower Reg"};
    // Two full passes, so the eleven plain prices stand together ahead of the eleven cumulative
    // ones.
    for (const bool cumulative : {false, true}) {
        for (const char16_t* label : labels) {
            const QString text = U(label);
            // The label serves for both texts: "Raise 5 min" becomes PRE_AP_RAISE5MIN_PRICE with
            // the caption "Pre AP Raise 5 min Price", and the second pass puts CUMUL_ and "Cumul "
            // in front.
            const QString json = U(u"PRE_AP_") + text.toUpper().remove(u' ') + U(u"_PRICE");
            const QString caption = U(u"Pre AP ") + text + U(u" Price");
            if (cumulative)
                add(U(u"CUMUL_") + json, U(u"Cumul ") + caption);
            else
                add(json, caption);
        }
    }

    add(U(u"OCD_STATUS"), U(u"OCD Status"));
    add(U(u"MII_STATUS"), U(u"Mission Impossible Status"));
    add(U(u"DATETIME"), U(u"Date Time"));
    add(U(u"INTERVAL_DATETIME"), U(u"Interval Date Time"));
    add(U(u"TOTALDEMAND"), U(u"Scheduled Demand"));
    add(U(u"DEMAND_AND_NONSCHEDGEN"), U(u"Estimated Demand"));
    add(U(u"OPERATIONAL_DEMAND"), U(u"Operational Demand"));
    // The calls above make 15 + 30 + 1 + 22 + 7 = 75 entries. The assertion, active in debug
    // builds, notices a missing or surplus entry but not two that have changed places.
    Q_ASSERT(FDefs.size() == RestVariableCount);
}

const TRestVariableHolder& TRestVariableHolder::Instance()
{
    // Built once, on the first call, even when several threads arrive together; afterwards it is
    // const, so readers need no lock.
    static const TRestVariableHolder holder;
    return holder;
}

const TRestVariableDef* TRestVariableHolder::Find(TRestVariable value) const
{
    // The unsigned cast lets one comparison cover both ends, as a negative value would become a
    // huge index. The pointer returned stays valid because the shared table does not change after
    // construction.
    const auto i = static_cast<std::size_t>(value);
    return i < FDefs.size() ? &FDefs[i] : nullptr;
}

// ---- The base record ----------------------------------------------------------------

const TRttiClass& TRestBase::StaticClassInfo()
{
    // The null parent ends the chain of class descriptions that the record classes build on.
    static const TRttiClass info(u"TRestBase", UnitName, nullptr);
    return info;
}

QVariant TRestBase::GetValue(TRestVariable variable) const
{
    const TRestVariableDef* def = TRestVariableHolder::Instance().Find(variable);
    if (!def)
        return {};
    // An identifier beyond the table and a record without such a field both give an invalid
    // QVariant, which a caller can tell from a real zero. The name is matched ignoring case,
    // unlike in ToString.
    const TRttiMember* field = ClassInfo().FindMember(TRttiMemberKind::Field, def->JSONVariableName, Qt::CaseInsensitive);
    return field ? ZuRtti::GetMemberValue(*field, *this) : QVariant();
}

QString TRestBase::ToString() const
{
    const TRestVariableHolder& holder = TRestVariableHolder::Instance();
    const std::vector<const TRttiMember*> fields = ClassInfo().GetMembers(TRttiMemberKind::Field);
    QString result;
    // The outer loop runs over the columns, so lines come out in table order whatever the order in
    // which a class registered its fields. A field whose name is not in the table is left out.
    for (int i = 0; i < RestVariableCount; ++i) {
        const TRestVariableDef* def = holder.Find(static_cast<TRestVariable>(i));
        if (!def)
            continue;
        for (const TRttiMember* field : fields)
            if (field->Name == def->JSONVariableName)
                result += field->Name + u':' + ZuRtti::GetMemberText(*field, *this) + QStringLiteral("\r\n");
    }
    return result;
}

TDatePeriod TRestBase::GetDatePeriod() const
{
    // The record's time marks the end of its interval, and RecordPeriodInterval() supplies the
    // length; a time text that cannot be parsed raises out of here before any period is made.
    const TDateTime ending = GetDateTimeEnding();
    return TDatePeriod::CreateFromTimeEnding(ending, RecordPeriodInterval());
}

QString TRestBase::GetVariableName(TRestVariable variable)
{
    const TRestVariableHolder& holder = TRestVariableHolder::Instance();
    const TRestVariableDef* def = holder.Find(variable);
    // An identifier beyond the table is shown as "Undefined"; the empty string is left for a table
    // without even that entry.
    if (!def)
        def = holder.Find(TRestVariable::trvUndefined);
    return def ? def->FriendlyVariableName : QString();
}

QString TRestBase::APIDateToStr(TDateTime value)
{
    return FormatDateTime(u"yyyy-mm-dd", value, TFormatSettings::Machine());
}

// In this notation nn is the minutes, since mm is the month, and the quoted T is copied as it
// stands, so half past two in the afternoon ends in T14:30:00.
QString TRestBase::APIDateTimeToStr(TDateTime value)
{
    // Machine settings: ':' is the time separator whatever the user's locale says.
    return FormatDateTime(u"yyyy-mm-dd\"T\"hh:nn:ss", value, TFormatSettings::Machine());
}

QString RestQueryPair(const QString& name, const QString& value)
{
    // Comma and colon are left unescaped so that column lists and times stay readable, while & and
    // = inside a value are escaped and cannot split the pair: "a&b" becomes "a%26b".
    // Percent-encoding leaves only ASCII, so fromLatin1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value, ",:"));
}

QString TRestBase::BuildURLParams(const TDatePeriod& StartTime, const TDatePeriod& EndTime, const QString& regionId,
                                  bool withDates, std::span<const TRestVariable> columns)
{
    // The result has no leading question mark. Region NSW1 without dates and with the settlement
    // date and region columns gives
    // regionId=NSW1&intervention=0&responseColumns=SETTLEMENTDATE,REGIONID.
    QStringList pairs;
    if (!regionId.isEmpty())
        pairs << RestQueryPair(QStringLiteral("regionId"), regionId);
    if (withDates) {
        pairs << RestQueryPair(QStringLiteral("startDate"), APIDateTimeToStr(StartTime.ToDateTime()));
        pairs << RestQueryPair(QStringLiteral("endDate"), APIDateTimeToStr(EndTime.ToDateTime()));
    }
    pairs << RestQueryPair(QStringLiteral("intervention"), QStringLiteral("0"));
    QStringList names;
    const TRestVariableHolder& holder = TRestVariableHolder::Instance();
    for (TRestVariable column : columns)
        if (const TRestVariableDef* def = holder.Find(column))
            names << def->JSONVariableName;
    // With no known column the parameter is left out altogether instead of being sent empty.
    if (!names.isEmpty())
        pairs << RestQueryPair(QStringLiteral("responseColumns"), names.join(u','));
    return pairs.join(u'&');
}

// ---- The record families ------------------------------------------------------------

#define QV_REST_RTTI_FIELD(name, tag) .Field<&TSelf::name, RttiTypes::tag>(u"" #name)

const TRttiClass& TRestElec::StaticClassInfo()
{
    using TSelf = TRestElec;
    // The field list is expanded with the registering macro, so each field is registered under its
    // C++ member name. That name has to match a JSON name of the column table for GetValue to
    // reach the field. TSelf is the class whose members the macro takes.
    static const TRttiClass info =
        TRttiClass(u"TRestElec", UnitName, &TRestBase::StaticClassInfo()) QV_REST_ELEC_FIELDS(QV_REST_RTTI_FIELD);
    return info;
}

const TRttiClass& TRestElecMMS::StaticClassInfo()
{
    // Registers no fields of its own, only the link to TRestElec's description.
    static const TRttiClass info(u"TRestElecMMS", UnitName, &TRestElec::StaticClassInfo());
    return info;
}

const TRttiClass& TRestElecData::StaticClassInfo()
{
    static const TRttiClass info(u"TRestElecData", UnitName, &TRestElec::StaticClassInfo());
    return info;
}

const TRttiClass& TRestOperationalDemand::StaticClassInfo()
{
    static const TRttiClass info = TRttiClass(u"TRestOperationalDemand", UnitName, &TRestBase::StaticClassInfo())
                                       .Field<&TRestOperationalDemand::INTERVAL_DATETIME>(u"INTERVAL_DATETIME")
                                       .Field<&TRestOperationalDemand::REGIONID>(u"REGIONID")
                                       .Field<&TRestOperationalDemand::OPERATIONAL_DEMAND>(u"OPERATIONAL_DEMAND");
    return info;
}

namespace {

// Times under "/api/data/v1": the fixed ISO form with milliseconds; a time without
// them is whole seconds.
TDateTime DataRecordTime(const QString& text)
{
    // 19 characters is the length of date, separator and time without a fraction. Any other length
    // goes to ISOToDateTime unchanged, and its errors reach the caller as they are.
    if (text.size() != 19)
        return ZuDateUtils::ISOToDateTime(text);
    try {
        return ZuDateUtils::ISOToDateTime(text + QStringLiteral(".000"));
    } catch (const EConvertError&) {
        // Raised anew so that the message quotes the text as received, without the ".000" added
        // here.
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    }
}

} // namespace

TDateTime TRestElecMMS::ParseRecordTime(QStringView text)
{
    // Reads text[i] without a bounds check, so the length has to be tested before the call. Only
    // the ASCII digits pass; signs, spaces and digits of other scripts fail.
    auto digits = [&](qsizetype from, qsizetype count, int& value) {
        value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text[i].unicode();
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    // The size test must stay first, as it guards every index after it. The date separator may be
    // a hyphen or a slash, but the second has to equal the first.
    bool ok = text.size() >= 19 && (text[4] == u'-' || text[4] == u'/') && text[7] == text[4]
              && (text[10] == u'T' || text[10] == u' ') && text[13] == u':' && text[16] == u':'
              && digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) && digits(11, 2, hour)
              && digits(14, 2, minute) && digits(17, 2, second);
    if (ok && text.size() > 19) {
        // A fraction of a second: its first three digits are the milliseconds.
        const qsizetype n = text.size() - 20;
        int ignored = 0;
        ok = text[19] == u'.' && n >= 1;
        // Each character after the point must be a digit, so a zone suffix such as Z is refused.
        // Checking them singly keeps a very long fraction from overflowing the int.
        for (qsizetype i = 20; ok && i < text.size(); ++i)
            ok = digits(i, 1, ignored);
        if (ok) {
            // Further digits are cut off, not rounded, and short fractions are scaled up: ".1239"
            // gives 123, while ".5" reads 5 and is multiplied by ten twice to give 500.
            digits(20, std::min<qsizetype>(n, 3), milli);
            for (qsizetype i = n; i < 3; ++i)
                milli *= 10;
        }
    }
    TDateTime result = 0;
    // The checks above cover only the shape of the text; a month 13 or an hour 25 has the right
    // shape and is turned down by TryEncodeDateTime.
    if (!ok || !TryEncodeDateTime(year, month, day, hour, minute, second, milli, result))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return result;
}

TDateTime TRestOperationalDemand::GetDateTimeEnding() const
{
    return DataRecordTime(INTERVAL_DATETIME);
}

// ---- The endpoint records -----------------------------------------------------------

namespace {

// The time column and the ten frequency-control prices of the MMS price records.
std::vector<TRestVariable> WithServicePrices(TRestVariable timeColumn)
{
    using V = TRestVariable;
    // Only the service prices are asked for, not their overrides or APC flags, and no region
    // column, unlike in the lists of the TRestElecData classes.
    return {timeColumn,         V::trvRaise1SecRRP, V::trvRaise6SecRRP, V::trvRaise60SecRRP,
            V::trvRaise5MinRRP, V::trvRaiseRegRRP,  V::trvLower1SecRRP, V::trvLower6SecRRP,
            V::trvLower60SecRRP, V::trvLower5MinRRP, V::trvLowerRegRRP};
}

} // namespace

// The variable arguments are field registrations chained onto the new description. They may be
// empty, and TSelf is then unused, hence the attribute. Taking the base's description by call
// ensures that it is built before this one.
#define QV_REST_ENDPOINT_CLASS(cls, base, ...)                                                             \
    const TRttiClass& cls::StaticClassInfo()                                                               \
    {                                                                                                      \
        using TSelf [[maybe_unused]] = cls;                                                                \
        static const TRttiClass info = TRttiClass(u"" #cls, UnitName, &base::StaticClassInfo()) __VA_ARGS__; \
        return info;                                                                                       \
    }

// The time field is registered here because its name varies by endpoint: SETTLEMENTDATE,
// INTERVAL_DATETIME or DATETIME. It has to agree with the time column that the class's
// GetResponseColumns puts first.
QV_REST_ENDPOINT_CLASS(TRestElecDispatchPrice, TRestElecMMS, QV_REST_RTTI_FIELD(SETTLEMENTDATE, String))
QV_REST_ENDPOINT_CLASS(TRestElecP5MinRegionSolution, TRestElecMMS, QV_REST_RTTI_FIELD(INTERVAL_DATETIME, String))
QV_REST_ENDPOINT_CLASS(TRestElecPreDispatchPrice, TRestElecMMS, QV_REST_RTTI_FIELD(DATETIME, String))
QV_REST_ENDPOINT_CLASS(TRestDataTradingPrice, TRestElecData, QV_REST_RTTI_FIELD(SETTLEMENTDATE, String))
QV_REST_ENDPOINT_CLASS(TRestDataTradingSummary, TRestElecData, QV_REST_RTTI_FIELD(SETTLEMENTDATE, String))
QV_REST_ENDPOINT_CLASS(TRestDataLatestPredispatchSummary, TRestElecData, QV_REST_RTTI_FIELD(DATETIME, String)
                           QV_REST_RTTI_FIELD(DEMAND_AND_NONSCHEDGEN, Single))
QV_REST_ENDPOINT_CLASS(TRestDataDispatchSummary, TRestElecData, QV_REST_RTTI_FIELD(SETTLEMENTDATE, String)
                           QV_REST_RTTI_FIELD(DEMAND_AND_NONSCHEDGEN, Single))
QV_REST_ENDPOINT_CLASS(TRestDataP5MinRegionSolution, TRestElecData, QV_REST_RTTI_FIELD(INTERVAL_DATETIME, String)
                           QV_REST_RTTI_FIELD(DEMAND_AND_NONSCHEDGEN, Single))
QV_REST_ENDPOINT_CLASS(TRestDataSTPASARegionSolution, TRestElecData, QV_REST_RTTI_FIELD(INTERVAL_DATETIME, String)
                           QV_REST_RTTI_FIELD(DEMAND_AND_NONSCHEDGEN, Single))
QV_REST_ENDPOINT_CLASS(TRestOperationalDemandActual, TRestOperationalDemand)
QV_REST_ENDPOINT_CLASS(TRestOperationalDemandForecast, TRestOperationalDemand)

std::vector<TRestVariable> TRestElecDispatchPrice::GetResponseColumns()
{
    return WithServicePrices(TRestVariable::trvSettlementDate);
}

std::vector<TRestVariable> TRestElecP5MinRegionSolution::GetResponseColumns()
{
    return WithServicePrices(TRestVariable::trvIntervalDateTime);
}

std::vector<TRestVariable> TRestElecPreDispatchPrice::GetResponseColumns()
{
    return WithServicePrices(TRestVariable::trvDateTime);
}

std::vector<TRestVariable> TRestDataTradingPrice::GetResponseColumns()
{
    using V = TRestVariable;
    // The two trading prices are requested as RRP and ROP, the JSON names they share with the
    // dispatch prices.
    return {V::trvSettlementDate, V::trvRegionId, V::trvTradingRRP, V::trvTradingROP};
}

TDateTime TRestDataTradingPrice::GetDateTimeEnding() const
{
    // Parsed from the text on each call, with nothing cached.
    return DataRecordTime(SETTLEMENTDATE);
}

QString TRestDataTradingSummary::GetEndPoint()
{
    // Thrown on every call: code that takes the endpoint from the record class has to handle this
    // class separately and choose by date.
    throw Exception(QStringLiteral("Trading data endpoint depends on transition date"));
}

int TRestDataTradingSummary::FixedPeriodInterval()
{
    // Fails on every call too, so that no caller can work out periods from a single assumed
    // length.
    throw Exception(QStringLiteral("Trading data has a variable period interval"));
}

std::vector<TRestVariable> TRestDataTradingSummary::GetResponseColumns()
{
    using V = TRestVariable;
    return {V::trvSettlementDate, V::trvRegionId, V::trvTradingRRP, V::trvScheduledDemand};
}

TDateTime TRestDataTradingSummary::GetDateTimeEnding() const
{
    return DataRecordTime(SETTLEMENTDATE);
}

std::vector<TRestVariable> TRestDataLatestPredispatchSummary::GetResponseColumns()
{
    using V = TRestVariable;
    // Asks for both demands: the scheduled one arrives as TOTALDEMAND, the estimated one as
    // DEMAND_AND_NONSCHEDGEN.
    return {V::trvDateTime, V::trvRegionId, V::trvDispatchRRP, V::trvScheduledDemand, V::trvEstimatedDemand};
}

TDateTime TRestDataLatestPredispatchSummary::GetDateTimeEnding() const
{
    return DataRecordTime(DATETIME);
}

std::vector<TRestVariable> TRestDataDispatchSummary::GetResponseColumns()
{
    using V = TRestVariable;
    // The price requested is ROP, not RRP, so code reading a price from these records has to look
    // up an ROP column.
    return {V::trvSettlementDate, V::trvRegionId, V::trvEstimatedDemand, V::trvDispatchROP};
}

TDateTime TRestDataDispatchSummary::GetDateTimeEnding() const
{
    return DataRecordTime(SETTLEMENTDATE);
}

std::vector<TRestVariable> TRestDataP5MinRegionSolution::GetResponseColumns()
{
    using V = TRestVariable;
    return {V::trvIntervalDateTime, V::trvRegionId, V::trvDispatchROP, V::trvEstimatedDemand};
}

TDateTime TRestDataP5MinRegionSolution::GetDateTimeEnding() const
{
    return DataRecordTime(INTERVAL_DATETIME);
}

std::vector<TRestVariable> TRestDataSTPASARegionSolution::GetResponseColumns()
{
    using V = TRestVariable;
    // Demand only; no price column is requested for this endpoint.
    return {V::trvIntervalDateTime, V::trvRegionId, V::trvEstimatedDemand};
}

TDateTime TRestDataSTPASARegionSolution::GetDateTimeEnding() const
{
    return DataRecordTime(INTERVAL_DATETIME);
}

std::vector<TRestVariable> TRestOperationalDemandActual::GetResponseColumns()
{
    using V = TRestVariable;
    return {V::trvIntervalDateTime, V::trvRegionId, V::trvOperationalDemand};
}

std::vector<TRestVariable> TRestOperationalDemandForecast::GetResponseColumns()
{
    // Shares the list of the actual demand, so a column added there is requested for forecasts as
    // well.
    return TRestOperationalDemandActual::GetResponseColumns();
}

// ---- Columns as numbers -------------------------------------------------------------

template <class R>
    requires std::is_floating_point_v<R>
R GetRestVariableValue(const TRestBase& record, TRestVariable variable)
{
    // An unknown identifier or a field the record lacks gives 0, the same as a true zero; where
    // the difference matters, GetValue shows it. Values are read as double and then narrowed when
    // R is float.
    const TRestVariableDef* def = TRestVariableHolder::Instance().Find(variable);
    if (!def)
        return 0;
    const TRttiMember* field =
        record.ClassInfo().FindMember(TRttiMemberKind::Field, def->JSONVariableName, Qt::CaseInsensitive);
    return field ? static_cast<R>(ZuRtti::GetMemberDouble(*field, record)) : R(0);
}

// The template's body is in this source file, so other sources can link only against the types
// instantiated here; a further floating-point type needs its own line.
template double GetRestVariableValue<double>(const TRestBase&, TRestVariable);
template float GetRestVariableValue<float>(const TRestBase&, TRestVariable);

} // namespace qv
