/*
 * Serves the gas bulletin board data sets over REST: one table row per series variable says which
 * path to ask, how the date range becomes a query, which member dates a record and which function
 * reads it. GetPath and GetQueryString use the row before the download, and ParseResponse uses it
 * afterwards to turn the reply's JSON array into datums. The record readers are generated by
 * macros from the field tables, so a record class and its reader cannot drift apart. A record
 * lacking a member is skipped, while a member of the wrong kind or an unreadable date fails the
 * whole request.
 */
#include "RESTGasBB.h"

#include "RestApiDefs.h"
#include "TimeSeriesDatum.GasBB.h"
#include "ZuDateUtils.h"
#include "ZuJSON.h"

#include <QJsonArray>
#include <QJsonObject>

#include <type_traits>

namespace qv {

namespace {

using V = TVariable;

// How the query of a data set is formed (start and end dates count when above 0).
enum class TQueryForm : std::uint8_t { None, A, B, C, D };

struct TDataSet
{
    // Appended to "/api/gasbb/v1" without a separator, so it has to bring its own leading slash.
    QString Path;
    TQueryForm Form;
    // The start key of form A.
    const char* StartKey;
    // The member that dates a record; empty: the market day the reply is read.
    const char* PeriodColumn;
};

// The columns read as dates; the other date-time columns are times.
bool IsDateColumn(QStringView column)
{
    // Matched exactly, case included. A dating column not listed here, such as LASTCHANGED or
    // VERSIONDATETIME, goes to GasBBDateTime and needs a time part.
    for (const char* name : {"GASDATE", "STARTDATE", "ENDDATE", "EFFECTIVEDATE", "FROMGASDATE", "TOGASDATE"})
        if (column == QLatin1String(name))
            return true;
    return false;
}

// May be present as an empty text, which reads 0.
bool MayBeEmpty(QStringView column) { return column == u"ENDDATE" || column == u"DISABLEDDATETIME"; }

// A member holding a value of another kind than its column's ("ACTUALQUANTITY": "lots"):
// the reply is not what the data set sends, and the request fails rather than drop the
// record as if it were incomplete.
class EWrongMember : public EConvertError
{
public:
    // ParseResponse puts the record's place in front of this text, giving for instance: element 3:
    // member "ACTUALQUANTITY" is not a number.
    EWrongMember(QStringView column, const char* kind)
        : EConvertError(QStringLiteral("member \"%1\" is not %2").arg(column, QLatin1String(kind)))
    {
    }
};

// One record's members. A member that is absent or null makes the record unusable (it
// is skipped); one of the wrong kind raises EWrongMember, a date in the wrong layout
// EConvertError.
class TMemberReader
{
public:
    // Keeps a reference, so the record must outlive the reader.
    explicit TMemberReader(const QJsonObject& item) : FItem(item) {}
    // Meaningful only after the last Read: one missing member turns it false for good.
    bool Ok() const { return FOk; }

    // Chooses the conversion at compile time from the field's type tag. When the member is
    // missing, out keeps its initial value and only Ok tells the caller.
    template <class Tag>
    void Read(QStringView column, typename Tag::Type& out)
    {
        const QJsonValue* value = Member(column);
        if (!value)
            return;
        if constexpr (std::is_same_v<Tag, RttiTypes::Integer>) {
            const std::optional<std::int32_t> number = ZuJSON::Integer(*value);
            if (!number)
                throw EWrongMember(column, "a whole number");
            out = *number;
        } else if constexpr (std::is_same_v<Tag, RttiTypes::Double>) {
            const std::optional<double> number = ZuJSON::Number(*value);
            if (!number)
                throw EWrongMember(column, "a number");
            out = *number;
        } else if constexpr (std::is_same_v<Tag, RttiTypes::DateTime>) {
            if (!value->isString())
                throw EWrongMember(column, "a text");
            const QString text = value->toString();
            // Tested before the parsers run, because GasBBDateTime raises on an empty text. An
            // empty text in a time column other than DISABLEDDATETIME therefore fails the reply.
            if (text.isEmpty() && MayBeEmpty(column))
                out = 0;
            else
                out = IsDateColumn(column) ? ZuDateUtils::ISODateToIntDate(text) : TRESTGasBB::GasBBDateTime(text);
        } else {
            // A field table that brings in a new type tag stops the build here until Read has a
            // branch for it.
            static_assert(std::is_same_v<Tag, RttiTypes::String>, "a gas bulletin board field of another type");
            std::optional<QString> text = ZuJSON::Text(*value);
            if (!text)
                throw EWrongMember(column, "a text");
            out = std::move(*text);
        }
    }

private:
    const QJsonValue* Member(QStringView column)
    {
        // QJsonObject::value returns a copy. Holding it in a field keeps the returned pointer good
        // until the next Member call overwrites it.
        FValue = FItem.value(column);
        if (FValue.isUndefined() || FValue.isNull()) {
            FOk = false;
            return nullptr;
        }
        // Still read after a missing member, so a member of the wrong kind fails the
        // reply whatever else the record lacks.
        return &FValue;
    }
    const QJsonObject& FItem;
    QJsonValue FValue;
    bool FOk = true;
};

using TRecordReader = ITimeSeriesDatumPtr (*)(const QJsonObject&, const TDatePeriod&);

// One reader per record class, from the record's own field table: each column is read
// by its field's type, and the datum is made from the fields in constructor order.
#define QV_GASBB_READ_FIELD(name, tag, column) reader.Read<RttiTypes::tag>(u"" column, fields.F##name);
// The braces zero numbers and dates, so a field whose member is missing never holds an
// indeterminate value.
#define QV_GASBB_FIELD_HOLDER(name, ...) Record::TField##name F##name{};
// The leading comma is needed because the expansions follow the period argument directly in the
// MakeDatum call.
#define QV_GASBB_PASS(name, ...) , std::move(fields.F##name)
// FIELDS is expanded twice, first to declare the holders and then to read them, while CTOR sets
// the order in which they are passed. The two lists may be ordered differently, but a field named
// in CTOR must also be in FIELDS. An unusable record gives a null pointer, which ParseResponse
// skips.
#define QV_GASBB_READER(name, dataset, FIELDS, CTOR, GETTERS)                                              \
    ITimeSeriesDatumPtr Read##name(const QJsonObject& item, const TDatePeriod& period)                     \
    {                                                                                                      \
        using Record = IGasBB##name##TimeSeriesDatum;                                                      \
        struct                                                                                             \
        {                                                                                                  \
            FIELDS(QV_GASBB_FIELD_HOLDER)                                                                  \
        } fields;                                                                                          \
        TMemberReader reader(item);                                                                        \
        FIELDS(QV_GASBB_READ_FIELD)                                                                        \
        if (!reader.Ok())                                                                                  \
            return {};                                                                                     \
        return MakeDatum<TGasBB##name##TimeSeriesDatum>(period CTOR(QV_GASBB_PASS));                       \
    }

QV_GASBB_RECORDS(QV_GASBB_READER)

struct TGasBBVariable
{
    TDataSet DataSet;
    TRecordReader Reader;
};

// The variable and the record class are separate arguments since their names can differ, as with
// GasBBUncontractedCapOutlook and UncontractedCapacityOutlook.
#define QV_GASBB_ROW(variable, name, form, key, column)                                                    \
    case V::variable: return {{TGasBB##name##TimeSeriesDatum::Dataset(), TQueryForm::form, key, column}, &Read##name};

// Raises for a variable without a row. As Execute builds the URL first, such a request fails
// before anything is sent.
TGasBBVariable GasBBVariable(TVariable variable)
{
    switch (variable) {
        QV_GASBB_ROW(GasBBFlowActual, FlowActual, A, "startDate", "GASDATE")
        QV_GASBB_ROW(GasBBStorageActual, StorageActual, A, "startDate", "GASDATE")
        QV_GASBB_ROW(GasBBFacility, Facility, None, "", "")
        QV_GASBB_ROW(GasBBLocation, Location, None, "", "")
        QV_GASBB_ROW(GasBBState, State, None, "", "")
        QV_GASBB_ROW(GasBBFacilitySummary, FacilitySummary, None, "", "LASTCHANGED")
        QV_GASBB_ROW(GasBBNominationsForecast, NominationsForecast, A, "startdate", "GASDATE")
        QV_GASBB_ROW(GasBBParticipant, Participant, None, "", "")
        QV_GASBB_ROW(GasBBLinePackAdequacy, LinePackAdequacy, B, "", "GASDATE")
        QV_GASBB_ROW(GasBBNamePlateRating, NamePlateRating, C, "", "EFFECTIVEDATE")
        QV_GASBB_ROW(GasBBShortTermCapacityOutlook, ShortTermCapacityOutlook, A, "startdate", "GASDATE")
        QV_GASBB_ROW(GasBBMediumtermCapacityOutlook, MediumtermCapacityOutlook, A, "startdate", "FROMGASDATE")
        QV_GASBB_ROW(GasBBUncontractedCapOutlook, UncontractedCapacityOutlook, D, "", "VERSIONDATETIME")
        QV_GASBB_ROW(GasBBFacilityType, FacilityType, None, "", "")
    default: break;
    }
    // Variables past ForwardPrice are reported by their number instead of a name.
    const QString name = variable <= V::ForwardPrice ? SeriesSpec::VariableName(variable)
                                                     : QString::number(static_cast<int>(variable));
    throw Exception(QStringLiteral("Unhandled GasBB variable: ") + name);
}

} // namespace

QString TRESTGasBB::GetPath() { return QStringLiteral("/api/gasbb/v1") + GasBBVariable(FVariable.Variable).DataSet.Path; }

QString TRESTGasBB::GetQueryString()
{
    const TDataSet dataSet = GasBBVariable(FVariable.Variable).DataSet;
    const TIntDate start = FStartTime.Date;
    const TIntDate end = FEndTime.Date;
    // Both texts are made even for a date of 0, but the forms below insert them only after
    // checking that the date is above 0.
    const QString startText = TRestBase::APIDateToStr(start);
    const QString endText = TRestBase::APIDateToStr(end);
    const QString latest = QStringLiteral("latest=true");
    switch (dataSet.Form) {
    case TQueryForm::None: return {};
    case TQueryForm::A: {
        QString query = latest;
        // The end date counts only together with a start date: with start 0 and an end set, the
        // query is just latest=true.
        if (start > 0) {
            query += u'&' + QLatin1String(dataSet.StartKey) + u'=' + startText;
            if (end > 0)
                query += QStringLiteral("&endDate=") + endText;
        }
        return query;
    }
    case TQueryForm::B: {
        // Unlike form A, a missing start drops latest=true as well and leaves the query empty.
        if (start <= 0)
            return {};
        QString query = latest + QStringLiteral("&startdate=") + startText;
        if (end > 0)
            query += QStringLiteral("&endDate=") + endText;
        return query;
    }
    case TQueryForm::C: {
        QString query = latest;
        // Start and end are independent here, so an end date alone is still sent.
        if (start > 0)
            query += QStringLiteral("&startdate=") + startText;
        if (end > 0)
            query += QStringLiteral("&endDate=") + endText;
        return query;
    }
    case TQueryForm::D: {
        QString query = latest;
        if (start > 0)
            query += QStringLiteral("&outlookyear=%1&outlookmonth=%2").arg(YearOf(start)).arg(MonthOf(end));
        return query;
    }
    }
    // Reached only for a value outside the enumeration, as the five forms return above.
    return {};
}

// Only the two actual series have a single value column. ParseResponse reads whole records and
// does not call this, so the other data sets can still be downloaded and read.
void TRESTGasBB::GetSelectColumns(QStringList& Columns)
{
    if (FVariable.Variable == V::GasBBFlowActual)
        Columns << QStringLiteral("actual");
    else if (FVariable.Variable == V::GasBBStorageActual)
        Columns << QStringLiteral("storage");
    else
        throw ENotSupportedSubVariableType(FVariable.Variable);
}

TDateTime TRESTGasBB::GasBBDateTime(QStringView text)
{
    int parts[6] = {};
    static constexpr int positions[6][2] = {{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}, {17, 2}};
    // The last character read is at index 18, so the length check has to come before the loops.
    bool ok = text.size() >= 19;
    for (int i = 0; ok && i < 6; ++i)
        for (int k = 0; ok && k < positions[i][1]; ++k) {
            // Only the digit positions are examined. Separators may be anything and text after the
            // 19th character is ignored: "2024-03-01T04:05:06+10:00" and "2024/03/01 04:05:06"
            // give the same time, with no zone shift.
            const char16_t c = text[positions[i][0] + k].unicode();
            ok = c >= u'0' && c <= u'9';
            parts[i] = parts[i] * 10 + (c - u'0');
        }
    TDateTime result = 0;
    // Digits alone are not enough: a month of 13 passes the loops and is refused here.
    if (!ok || !TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0, result))
        throw EConvertError(QStringLiteral("'%1' is not a valid gas bulletin board date and time").arg(text));
    return result;
}

QList<ITimeSeriesDatumPtr> TRESTGasBB::ParseResponse()
{
    const TGasBBVariable variable = GasBBVariable(FVariable.Variable);
    const QJsonDocument document = ParseBuffer();
    const QString periodColumn = QLatin1String(variable.DataSet.PeriodColumn);
    // Taken once before the loop, so the records of an undated data set share one period even if
    // midnight passes meanwhile.
    const TDatePeriod today = TimeToPeriod(ZuDateUtils::AESTNow());
    QList<ITimeSeriesDatumPtr> data;
    // An empty array gives an empty list, whereas a reply that is an object raises ShapeError.
    for (const TReplyItem& item : ReplyItems(document, TReplyForm::Array)) {
        try {
            TDatePeriod period = today;
            if (!periodColumn.isEmpty()) {
                // The dating member is read again by the record; a record without it is
                // skipped there.
                const QJsonValue member = item.Object.value(periodColumn);
                // Leaves before the reader runs, so the other members of an undated record are not
                // checked.
                if (member.isUndefined() || member.isNull())
                    continue;
                if (!member.isString())
                    throw EWrongMember(periodColumn, "a text");
                const QString text = member.toString();
                period = TimeToPeriod(IsDateColumn(periodColumn) ? ZuDateUtils::ISODateToIntDate(text) : GasBBDateTime(text));
            }
            if (ITimeSeriesDatumPtr datum = variable.Reader(item.Object, period))
                data.append(std::move(datum));
        } catch (const EWrongMember& e) {
            // This handler must stay ahead of the next one: EWrongMember derives from
            // EConvertError and would otherwise be reported as a date error, without the record's
            // place.
            throw ShapeError(item.Where + QStringLiteral(": ") + e.Message());
        } catch (const EConvertError& e) {
            throw DateError(e);
        }
    }
    // Datums keep the order of the reply; nothing is sorted here.
    return data;
}

} // namespace qv
