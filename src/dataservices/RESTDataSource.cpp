/*
 * Turns a series and a time range into one web request and its reply into collections of datums.
 * The variable and its file source pick a request class; that object builds a URL, downloads the
 * text, parses it and splits the datums into runs without gaps, and subclasses replace single
 * steps through virtual methods. The steps hand their results on through the request's fields, so
 * they must run in the order Execute and ReadReply give. A local server named on the command line
 * replaces the normal host, a setting shared by the whole process under a lock.
 */
#include "RESTDataSource.h"

#include "RESTDaily.h"
#include "RESTGasBB.h"
#include "RESTGeneric.h"

#include "Container.h"
#include "QuorvaneExceptions.h"
#include "ZuDateUtils.h"
#include "ZuJSON.h"
#include "ZuQuorvaneAuth.h"
#include "ZuQuorvaneAuthState.h"
#include "ZuQuorvaneServer.h"
#include "ZuSimpleHTTP.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <mutex>

namespace qv {

namespace {

// Read tells an option that was looked up and not found from one not looked up yet; Lock guards
// both other fields.
struct TLocalHostOption
{
    std::mutex Lock;
    bool Read = false;
    QString Host;
};

TLocalHostOption& LocalHostOption()
{
    static TLocalHostOption option;
    return option;
}

// The host must follow the option without a space: "-localdevbox" gives "devbox", while "-local
// devbox" gives no match, because at least one non-blank character has to come directly after it.
QString LocalHostOf(const QStringList& arguments)
{
    static const QRegularExpression pattern(QStringLiteral("-local(\\S+)"));
    const QRegularExpressionMatch match = pattern.match(arguments.join(QLatin1Char(' ')));
    return match.hasMatch() ? match.captured(1) : QString();
}

// The last grid period before the interval of stamp, reached from period (earlier
// than stamp) in one step where the helper's offsets follow its stepping, so a reply
// whose datums lie years apart is not walked interval by interval. Where they do not
// agree, period itself: the walk then steps as usual.
TDatePeriod SkipGap(const IIntervalHelper& helper, TDatePeriod period, TDatePeriod stamp)
{
    // Below three steps a jump saves nothing, and the test also turns away a zero or negative
    // offset.
    const std::int32_t count = helper.GetOffset(period, stamp);
    if (count < 3)
        return period;
    const TDatePeriod next = helper.GetNextInterval(period);
    using TOffset = TDatePeriod (IIntervalHelper::*)(TDatePeriod, std::int32_t) const;
    // Two ways of counting are tried; one qualifies only if its offset 1 equals the helper's own
    // next interval.
    for (const TOffset offset : {&IIntervalHelper::GetOffsetIntervalStart, &IIntervalHelper::GetOffsetIntervalEnd}) {
        if ((helper.*offset)(period, 1) != next)
            continue;
        // With stamp 12 steps on, the candidate is offset 10, accepted only if it lies between
        // period and stamp and one step from it gives offset 11. The caller then takes that step
        // and walks the rest as usual, so stamp is met by the same stepping as without the jump.
        const TDatePeriod before = (helper.*offset)(period, count - 2);
        if (period < before && before < stamp && helper.GetNextInterval(before) == (helper.*offset)(period, count - 1))
            return before;
    }
    return period;
}

// The enumerator's name; the ordinal for a value beyond the enumeration (read from
// outside), which has no name.
QString VariableText(TVariable variable)
{
    // ForwardPrice is taken as the last enumerator; one added behind it would show as its number
    // until this bound moves.
    return variable <= TVariable::ForwardPrice ? SeriesSpec::VariableName(variable)
                                               : QString::number(static_cast<int>(variable));
}

} // namespace

// The fields are written as they stand, with no time-zone conversion before the Z, and seconds are
// cut, not rounded: 14:05:50 gives T14:05Z.
QString RESTDateTimeText(TDateTime time)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDateTime(time, year, month, day, hour, minute, second, msec);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02dZ", year, month, day, hour, minute);
}

ENotSupportedVariableType::ENotSupportedVariableType(TVariable variable)
    : ENotSupportedException(QStringLiteral("Unsupported variable type: ") + VariableText(variable))
{
}

ENotSupportedSubVariableType::ENotSupportedSubVariableType(TVariable variable)
    : ENotSupportedException(QStringLiteral("Unsupported subvariable type: ") + VariableText(variable))
{
}

EColumnSelectCountMismatch::EColumnSelectCountMismatch() : Exception(QStringLiteral("Column select count mismatch.")) {}

// ---- TRESTEndpoint ----------------------------------------------------------------

QString TRESTEndpoint::GetLocalIP()
{
    TLocalHostOption& option = LocalHostOption();
    std::lock_guard guard(option.Lock);
    // The application's arguments are parsed on the first call only. A host set earlier through
    // SetCommandLine already carries Read and is kept, even if it is empty.
    if (!option.Read) {
        option.Host = LocalHostOf(QCoreApplication::arguments());
        option.Read = true;
    }
    return option.Host;
}

void TRESTEndpoint::SetCommandLine(const QStringList& arguments)
{
    TLocalHostOption& option = LocalHostOption();
    std::lock_guard guard(option.Lock);
    option.Host = LocalHostOf(arguments);
    option.Read = true;
}

// ---- TRESTRequestAbstract ---------------------------------------------------------

TRESTRequestAbstract::TRESTRequestAbstract() : FDownloader(TContainer::Global().Resolve<IQVServerDownloader>()) {}

// Parts are joined as AddParameters delivers them, without escaping, so an override must encode
// its own values. Their order counts too, since BuildURL hashes the text into FID.
QString TRESTRequestAbstract::GetQueryString()
{
    QStringList params;
    AddParameters(params);
    return params.join(QLatin1Char('&'));
}

void TRESTRequestAbstract::AddParameters(QStringList&) {}

QString TRESTRequestAbstract::BuildURL()
{
    QString url = GetPath();
    const QString query = GetQueryString();
    // The question mark is also needed when the serial is the only parameter; the ampersand below
    // is added only behind a query.
    if (!query.isEmpty() || !FServerCacheSerial.isEmpty())
        url += QLatin1Char('?') + query;
    // Copied before the serial is appended, so a change from one serial to another alters the URL
    // but leaves FID the same.
    const QString idSource = url;
    if (!FServerCacheSerial.isEmpty()) {
        if (!query.isEmpty())
            url += QLatin1Char('&');
        url += QStringLiteral("cacheSerial=") + TQuorvaneAuthServer::MD5(FServerCacheSerial).left(10);
    }
    FID = TQuorvaneAuthServer::MD5(idSource);
    FURL = url;
    return FURL;
}

QString TRESTRequestAbstract::DownloadFromURL()
{
    if (TRESTEndpoint::IsLocal())
        return DownloadFromLocalServer();
    const THost host = GetHost();
    THTTPAuthorization authorization = THTTPAuthorization::haNone;
    QString token;
    // The bearer token goes only to hosts that count as own servers; without a token the request
    // is sent with no authorization. It is read once, before the loop, so each retry sends the
    // same one.
    if (ZuQuorvaneServer::IsOwnServer(host)) {
        token = TAuthState::Instance().Auth()->JSONWebToken;
        if (!token.isEmpty())
            authorization = THTTPAuthorization::haBearer;
    }
    // FRetryCount is the total number of attempts: with 3, the first two EApplicationExceptions
    // are swallowed and the third is rethrown; with 1 or less there is no second try. Retries
    // follow at once, without a pause. A cancellation leaves on its first occurrence.
    for (std::int32_t attempt = 1;; ++attempt) {
        try {
            return FDownloader->DownloadToString(FURL, FCancellationToken, host, authorization, token);
        } catch (const ECancelledException&) {
            throw;
        } catch (const EApplicationException&) {
            if (attempt >= FRetryCount)
                throw;
        }
    }
}

// Asks port 3000 of the local host for the same FURL, once, with no token and no retries, and does
// not go through FDownloader.
QString TRESTRequestAbstract::DownloadFromLocalServer()
{
    TSimpleHTTP http(QStringLiteral("Quorvane REST Downloader"), [this](const QString& text) { GetLog()->Debug(text); });
    const QString url = ZuQuorvaneServer::HostWithScheme(ZuQuorvaneServer::Scheme(true), TRESTEndpoint::GetLocalIP())
                        + QStringLiteral(":3000") + FURL;
    return http.DownloadToString(url, THTTPAuthorization::haNone, QString());
}

// ---- TRESTRequest -----------------------------------------------------------------

QString RESTRequestClassName(TRESTRequestClass value)
{
    // The position is the enumerator's value, so the table has to keep the enumeration's order,
    // and a new class goes in at the same place in both. A value behind the table's end is given
    // as its number.
    static const char* const names[] = {"TRESTDispatchSummaryRequest",
                                        "TRESTP5MinRegionSolutionRequest",
                                        "TRESTLatestPredispatchSummaryRequest",
                                        "TRESTSTPASARegionSolutionRequest",
                                        "TRESTTradingPriceRequest",
                                        "TRESTOperationalDemandRequestActual",
                                        "TRESTOperationalDemandRequestForecast",
                                        "TRESTRooftopPV",
                                        "TRESTTemperature",
                                        "TRESTGas",
                                        "TRESTPriceSetter",
                                        "TRESTTemperatureForecast",
                                        "TRESTGasProvisional",
                                        "TRESTElecDispPrice",
                                        "TRESTElecP5MinRegSolution",
                                        "TRESTElecPredispPrice",
                                        "TRESTGasBB",
                                        "TRESTMTPASADUIDDataSets",
                                        "TRESTMTPASADUIDAvailability",
                                        "TRESTTradingSummaryRequest",
                                        "TRESTForwardPrices"};
    const auto index = static_cast<std::size_t>(value);
    return index < std::size(names) ? QString::fromLatin1(names[index]) : QString::number(index);
}

TRESTRequest::TRESTRequest(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                           TCancellationTokenPtr CancellationToken, const QString& ServerCacheSerial)
    : FStartTime(StartTime), FEndTime(EndTime), FVariable(Variable)
{
    // Both fields belong to the base class, so they cannot stand in the initialiser list. Virtual
    // calls made here would not reach a derived class yet, which is why building the URL waits for
    // Execute.
    FCancellationToken = std::move(CancellationToken);
    FServerCacheSerial = ServerCacheSerial;
}

// Some variables need the file source as well: EstimatedDemand from RESTSTPASARegionSummary takes
// the STPASA request, but with a source not listed it falls out of both switches to the exception
// at the end. TradingRRP, by contrast, ignores the source.
TRESTRequestClass TRESTRequest::SelectClass(const TSeriesSpec& Variable)
{
    using V = TVariable;
    using S = TSeriesFileSource;
    using C = TRESTRequestClass;
    const S source = Variable.FileSource;
    switch (Variable.Variable) {
    case V::DispatchROP:
    case V::EstimatedDemand:
        switch (source) {
        case S::RESTDispatchSummary: return C::RESTDispatchSummaryRequest;
        case S::RESTP5MinRegionSolution: return C::RESTP5MinRegionSolutionRequest;
        case S::RESTPredispatchRegionSummary: return C::RESTLatestPredispatchSummaryRequest;
        case S::RESTSTPASARegionSummary: return C::RESTSTPASARegionSolutionRequest;
        default: break;
        }
        break;
    case V::TradingRRP:
    case V::TradingROP: return C::RESTTradingPriceRequest;
    case V::OperationalDemand:
        if (source == S::RESTOperationalDemandActual)
            return C::RESTOperationalDemandRequestActual;
        if (source == S::RESTOperationalDemandForecast)
            return C::RESTOperationalDemandRequestForecast;
        break;
    case V::RooftopPV: return C::RESTRooftopPV;
    case V::MaxTemp:
    case V::MinTemp: return C::RESTTemperature;
    case V::GasPrice:
    case V::GasDemand: return C::RESTGas;
    case V::PriceSetter: return C::RESTPriceSetter;
    case V::MaxForecastTemp:
    case V::MinForecastTemp: return C::RESTTemperatureForecast;
    case V::GasPriceProv:
    case V::GasDemandProv: return C::RESTGasProvisional;
    case V::ElecDispatchPrice:
        if (source == S::RESTElec)
            return C::RESTElecDispPrice;
        if (source == S::RESTElecP5)
            return C::RESTElecP5MinRegSolution;
        if (source == S::RESTElecP30)
            return C::RESTElecPredispPrice;
        break;
    case V::GasBBFlowActual:
    case V::GasBBStorageActual:
    case V::GasBBFacility:
    case V::GasBBLocation:
    case V::GasBBState:
    case V::GasBBFacilitySummary:
    case V::GasBBNominationsForecast:
    case V::GasBBParticipant:
    case V::GasBBLinePackAdequacy:
    case V::GasBBNamePlateRating:
    case V::GasBBShortTermCapacityOutlook:
    case V::GasBBMediumtermCapacityOutlook:
    case V::GasBBUncontractedCapOutlook:
    case V::GasBBFacilityType: return C::RESTGasBB;
    case V::MTPASADUIDAvailDataSets: return C::RESTMTPASADUIDDataSets;
    case V::MTPASADUIDAvailability: return C::RESTMTPASADUIDAvailability;
    case V::TradingSummary: return C::RESTTradingSummaryRequest;
    case V::LatestPredispatchSummary: return C::RESTLatestPredispatchSummaryRequest;
    case V::ForwardPrice: return C::RESTForwardPrices;
    default: break;
    }
    throw ENotSupportedVariableType(Variable.Variable);
}

std::unique_ptr<TRESTRequest> TRESTRequest::CreateFromVariable(TDatePeriod StartTime, TDatePeriod EndTime,
                                                               const TSeriesSpec& Variable,
                                                               const TCancellationTokenPtr& CancellationToken,
                                                               const QString& ServerCacheSerial)
{
    using C = TRESTRequestClass;
    // The cases differ only in their type, so the arguments are kept in one place. The type cannot
    // be deduced from a call without arguments, hence the explicit operator() below.
    auto make = [&]<class T>() -> std::unique_ptr<TRESTRequest> {
        return Create<T>(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial);
    };
    switch (SelectClass(Variable)) {
    case C::RESTDispatchSummaryRequest: return make.operator()<TRESTDispatchSummaryRequest>();
    case C::RESTP5MinRegionSolutionRequest: return make.operator()<TRESTP5MinRegionSolutionRequest>();
    case C::RESTLatestPredispatchSummaryRequest: return make.operator()<TRESTLatestPredispatchSummaryRequest>();
    case C::RESTSTPASARegionSolutionRequest: return make.operator()<TRESTSTPASARegionSolutionRequest>();
    case C::RESTTradingPriceRequest: return make.operator()<TRESTTradingPriceRequest>();
    case C::RESTOperationalDemandRequestActual: return make.operator()<TRESTOperationalDemandRequestActual>();
    case C::RESTOperationalDemandRequestForecast: return make.operator()<TRESTOperationalDemandRequestForecast>();
    case C::RESTRooftopPV: return make.operator()<TRESTRooftopPV>();
    case C::RESTTemperature: return make.operator()<TRESTTemperature>();
    case C::RESTGas: return make.operator()<TRESTGas>();
    case C::RESTPriceSetter: return make.operator()<TRESTPriceSetter>();
    case C::RESTTemperatureForecast: return make.operator()<TRESTTemperatureForecast>();
    case C::RESTGasProvisional: return make.operator()<TRESTGasProvisional>();
    case C::RESTElecDispPrice: return make.operator()<TRESTElecDispPrice>();
    case C::RESTElecP5MinRegSolution: return make.operator()<TRESTElecP5MinRegSolution>();
    case C::RESTElecPredispPrice: return make.operator()<TRESTElecPredispPrice>();
    case C::RESTGasBB: return make.operator()<TRESTGasBB>();
    case C::RESTMTPASADUIDDataSets: return make.operator()<TRESTMTPASADUIDDataSets>();
    case C::RESTMTPASADUIDAvailability: return make.operator()<TRESTMTPASADUIDAvailability>();
    case C::RESTTradingSummaryRequest: return make.operator()<TRESTTradingSummaryRequest>();
    case C::RESTForwardPrices: return make.operator()<TRESTForwardPrices>();
    }
    throw ENotSupportedVariableType(Variable.Variable);
}

void TRESTRequest::Execute()
{
    // Must come first, because DownloadFromURL sends the FURL set here.
    BuildURL();
    ReadReply(DownloadFromURL());
}

// Needs only the text, so a reply can be parsed without a download. ParseResponse reads FBuffer
// and its datums go to FData, which SplitFromParse then groups; if parsing raises, FData and
// FResult keep their former contents while FBuffer already holds the new text.
void TRESTRequest::ReadReply(const QString& Buffer)
{
    FBuffer = Buffer;
    FData = ParseResponse();
    FResult = SplitFromParse();
}

THost TRESTRequest::GetHost() { return THost::hRandomAppServer; }

QString TRESTRequest::GetPath()
{
    return TRESTEndpoint::IsLocal() ? QStringLiteral("/v2/get/data") : QStringLiteral("/api") + QStringLiteral("/v2/get/data");
}

// Writes var, start, end, one select per column, the subjects, then version if there is one. Only
// subject values are URL-encoded; the rest goes out as the virtual methods return it, so their
// overrides must return text that fits a URL.
void TRESTRequest::AddParameters(QStringList& Params)
{
    TRESTRequestAbstract::AddParameters(Params);
    Params << QStringLiteral("var=") + GetVar();
    Params << QStringLiteral("start=") + RESTDateTimeText(PeriodToTime(FStartTime, true));
    Params << QStringLiteral("end=") + RESTDateTimeText(PeriodToTime(FEndTime, false));
    QStringList columns;
    GetSelectColumns(columns);
    for (const QString& column : columns)
        Params << QStringLiteral("select=") + column;
    QList<TRESTSubject> subjects;
    GetSubjects(subjects);
    for (const TRESTSubject& subject : subjects)
        Params << subject.Name + QLatin1Char('=') + URLEncode(subject.Value);
    const QString version = GetVersion();
    if (!version.isEmpty())
        Params << QStringLiteral("version=") + version;
}

QJsonDocument TRESTRequest::ParseBuffer()
{
    QJsonParseError error{};
    QJsonDocument document = QJsonDocument::fromJson(FBuffer.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw EConvertError(QStringLiteral("The reply of %1 is not valid JSON: %2 at offset %3")
                                .arg(GetPath(), error.errorString())
                                .arg(error.offset));
    return document;
}

EConvertError TRESTRequest::DateError(const Exception& cause)
{
    return EConvertError(QStringLiteral("The reply of %1 holds an unreadable date: %2").arg(GetPath(), cause.Message()));
}

EConvertError TRESTRequest::ShapeError(const QString& Reason)
{
    return EConvertError(QStringLiteral("The reply of %1 is not of the expected shape: %2").arg(GetPath(), Reason));
}

// Pairs each record with a label such as "element 3", counted from 0, which the member readers put
// into their errors. One record that is not an object rejects the whole reply. An object in place
// of the array is accepted only in the keyed form, where its values are the records and its keys
// serve just for the label.
QList<TRESTRequest::TReplyItem> TRESTRequest::ReplyItems(const QJsonDocument& Document, TReplyForm Form)
{
    QList<TReplyItem> items;
    if (Document.isArray()) {
        const QJsonArray elements = Document.array();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            const QString where = QStringLiteral("element %1").arg(i);
            if (!elements[i].isObject())
                throw ShapeError(where + QStringLiteral(" is not an object"));
            items.append({where, elements[i].toObject()});
        }
        return items;
    }
    if (!Document.isObject())
        throw ShapeError(QStringLiteral("the reply is no array"));
    if (Form == TReplyForm::Array)
        throw ShapeError(QStringLiteral("an object where an array of records belongs"));
    const QJsonObject members = Document.object();
    // QJsonObject keeps its members sorted by key, so the records come in key order, not in the
    // order of the reply's text.
    for (auto it = members.begin(); it != members.end(); ++it) {
        const QString where = QStringLiteral("member \"%1\"").arg(it.key());
        if (!it.value().isObject())
            throw ShapeError(where + QStringLiteral(" is not an object"));
        items.append({where, it.value().toObject()});
    }
    return items;
}

namespace {

// The member's value when it is present and not null.
std::optional<QJsonValue> PresentMember(const QJsonObject& object, const QString& name)
{
    QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

} // namespace

// An absent or null member gives nullopt, one of the wrong kind a ShapeError. Parsers can thus
// skip incomplete records, while a reply with wrong types is refused as a whole. IntegerMember and
// TextMember follow the same rule.
std::optional<double> TRESTRequest::NumberMember(const TReplyItem& Item, const QString& Name)
{
    const std::optional<QJsonValue> value = PresentMember(Item.Object, Name);
    if (!value)
        return std::nullopt;
    if (std::optional<double> number = ZuJSON::Number(*value))
        return number;
    throw ShapeError(QStringLiteral("%1: member \"%2\" is not a number").arg(Item.Where, Name));
}

std::optional<std::int32_t> TRESTRequest::IntegerMember(const TReplyItem& Item, const QString& Name)
{
    const std::optional<QJsonValue> value = PresentMember(Item.Object, Name);
    if (!value)
        return std::nullopt;
    if (std::optional<std::int32_t> number = ZuJSON::Integer(*value))
        return number;
    throw ShapeError(QStringLiteral("%1: member \"%2\" is not a whole number").arg(Item.Where, Name));
}

std::optional<QString> TRESTRequest::TextMember(const TReplyItem& Item, const QString& Name)
{
    const std::optional<QJsonValue> value = PresentMember(Item.Object, Name);
    if (!value)
        return std::nullopt;
    if (std::optional<QString> text = ZuJSON::Text(*value))
        return text;
    throw ShapeError(QStringLiteral("%1: member \"%2\" is not a text").arg(Item.Where, Name));
}

IEnumerablePtr<IHistoricalDataCollectionPtr> TRESTRequest::SplitAsOneCollection()
{
    QList<IHistoricalDataCollectionPtr> result;
    // No data gives an empty list and not a list with an empty collection, since the start is read
    // from the first datum. Gaps between datums are not looked at.
    if (!FData.isEmpty())
        result.append(std::make_shared<TBackedHistoricalDataCollection>(FData, FVariable, FData.first()->GetTimestamp()));
    return TListEnumerable<IHistoricalDataCollectionPtr>::Create(result);
}

QList<ITimeSeriesDatumPtr> TRESTRequest::ParseResponse()
{
    const QJsonDocument document = ParseBuffer();
    // Asked before the records are read, so a wrong number of selected columns raises even on an
    // empty reply.
    const QString valueField = GetValueField();
    const QString dateField = GetDateField();
    QList<ITimeSeriesDatumPtr> data;
    for (const TReplyItem& item : ReplyItems(document, TReplyForm::ArrayOrKeyed)) {
        const std::optional<QString> text = TextMember(item, dateField);
        if (!text)
            continue;
        std::optional<double> value;
        // An empty field name means that only times are wanted: value stays unset and each dated
        // record becomes an empty datum below. Otherwise a record with a missing or null value is
        // dropped, which leaves a gap for SplitFromParse.
        if (!valueField.isEmpty()) {
            value = NumberMember(item, valueField);
            if (!value)
                continue;
        }
        TDateTime time = 0;
        try {
            time = ZuDateUtils::ISOToDateTime(*text);
        } catch (const Exception& e) {
            throw DateError(e);
        }
        const TDatePeriod period = TimeToPeriod(time);
        if (value)
            data.append(MakeDatum<TFloatTimeSeriesDatum>(*value, period));
        else
            data.append(MakeDatum<TNullTimeSeriesDatum>(period));
    }
    return data;
}

// Walks the helper's grid and the data side by side and closes a group where the grid has a period
// without a datum. With five-minute steps, 10:05, 10:10 and 10:25 give two collections, one with
// the first two and one starting at 10:25. The data must be in ascending time order, because the
// walk ends once it passes the last element's timestamp.
IEnumerablePtr<IHistoricalDataCollectionPtr> TRESTRequest::SplitFromParse()
{
    QList<IHistoricalDataCollectionPtr> result;
    if (FData.isEmpty())
        return TListEnumerable<IHistoricalDataCollectionPtr>::Create(result);
    const IIntervalHelperPtr helper = GetIntervalHelper();
    const TDatePeriod last = FData.last()->GetTimestamp();
    QList<ITimeSeriesDatumPtr> group;
    auto close = [&] {
        if (!group.isEmpty()) {
            // Read before the move, which may leave group empty.
            const TDatePeriod start = group.first()->GetTimestamp();
            result.append(std::make_shared<TBackedHistoricalDataCollection>(std::move(group), FVariable, start));
            group = {};
        }
    };
    qsizetype index = 0;
    TDatePeriod period = FData.first()->GetTimestamp();
    while (period <= last && index < FData.size()) {
        const TDatePeriod stamp = FData[index]->GetTimestamp();
        if (period < stamp) {
            close(); // a gap ends the run
            // The index stays put, so the same datum is compared again after the grid has moved
            // on. Further gap periods close nothing, as group is empty by then.
            period = SkipGap(*helper, period, stamp);
        } else if (period == stamp) {
            group.append(FData[index++]);
        } else {
            // Here stamp lies before period. With 10:10 twice, the first moves the grid to 10:15
            // and the second is skipped, so the first datum of a period wins. The continue holds
            // the grid still while the data catches up.
            ++index; // off the grid, or a period already taken
            continue;
        }
        const TDatePeriod next = helper->GetNextInterval(period);
        if (!(period < next))
            break; // a helper that does not move on would never end the walk
        period = next;
    }
    close();
    return TListEnumerable<IHistoricalDataCollectionPtr>::Create(result);
}

std::int32_t TRESTRequest::GetIntervalMinutes() { return 5; }

TDateTime TRESTRequest::PeriodToTime(TDatePeriod Period, bool) { return Period.ToDateTime(); }

// The reply's time is taken as the interval's end: 10:05 belongs to the interval from 10:00 to
// 10:05.
TDatePeriod TRESTRequest::TimeToPeriod(TDateTime Time) { return TDatePeriod::CreateFromTimeEnding(Time, GetIntervalMinutes()); }

void TRESTRequest::GetSubjects(QList<TRESTSubject>& Subjects)
{
    Subjects.append(TRESTSubject::Create(QStringLiteral("subject"), FVariable.NodeName));
}

QString TRESTRequest::GetVersion() { return {}; }

QString TRESTRequest::GetDateField() { return QStringLiteral("date"); }

// Takes the reply to name the value like the one column selected. A request with several columns
// has to override this method or ParseResponse, as the rooftop and price-setter requests do with
// the latter.
QString TRESTRequest::GetValueField()
{
    QStringList columns;
    GetSelectColumns(columns);
    if (columns.size() != 1)
        throw EColumnSelectCountMismatch();
    return columns.first();
}

// ---- TRESTDataSource --------------------------------------------------------------

IEnumerablePtr<IHistoricalDataCollectionPtr> TRESTDataSource::GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                                      const TSeriesSpec& Variable,
                                                                      const TCancellationTokenPtr& CancellationToken,
                                                                      const QString& ServerCacheSerial)
{
    // The request is a temporary destroyed when this statement ends; the returned pointer is made
    // before that.
    return TRESTRequest::CreateFromVariable(StartTime, EndTime, Variable, CancellationToken, ServerCacheSerial)->Result();
}

// Names the grid of a series without building a request, also for variables such as DispatchRRP
// that SelectClass refuses. Where a request class has its own GetIntervalHelper the two should be
// changed together: rooftop PV, for one, is HalfHourlyEndOfPeriodDIP in both places.
TInterval TRESTDataSource::GetHelperInterval(const TSeriesSpec& Variable)
{
    using V = TVariable;
    using S = TSeriesFileSource;
    switch (Variable.Variable) {
    case V::DispatchRRP:
    case V::DispatchROP:
    case V::ScheduledDemand:
    case V::NonSchedGen:
    case V::Gen:
    case V::Avail:
    case V::SemiSchedGen:
    case V::Flow:
    case V::ImportLimit:
    case V::ExportLimit:
    case V::Initial:
    case V::Target:
    case V::BidStack:
    case V::Listing:
    case V::PriceSetter:
    case V::Intervention:
    case V::ElecDispatchPrice:
    case V::MTPASADUIDAvailDataSets: return TInterval::DispatchInt;
    case V::TradingRRP:
    case V::TradingROP:
    case V::TradingSummary: return TInterval::TradingIntEndOfPeriod;
    case V::EstimatedDemand:
        // The only variable here whose grid depends on the source; a source not listed takes
        // HalfHourlyEndOfPeriodDIP instead of raising.
        switch (Variable.FileSource) {
        case S::RESTDispatchSummary:
        case S::RESTP5MinRegionSolution: return TInterval::DispatchInt;
        case S::RESTSTPASARegionSummary: return TInterval::HalfHourlyEndOfPeriod;
        default: return TInterval::HalfHourlyEndOfPeriodDIP;
        }
    case V::OperationalDemand: return TInterval::HalfHourlyEndOfPeriod;
    case V::RooftopPV:
    case V::LatestPredispatchSummary: return TInterval::HalfHourlyEndOfPeriodDIP;
    case V::MaxTemp:
    case V::MinTemp:
    case V::GasPrice:
    case V::GasDemand:
    case V::MaxForecastTemp:
    case V::MinForecastTemp:
    case V::GasPriceProv:
    case V::GasDemandProv:
    case V::MTPASADUIDAvailability:
    case V::ForwardPrice: return TInterval::Daily;
    case V::GasBBFlowActual:
    case V::GasBBStorageActual:
    case V::GasBBFacility:
    case V::GasBBLocation:
    case V::GasBBState:
    case V::GasBBFacilitySummary:
    case V::GasBBNominationsForecast:
    case V::GasBBParticipant:
    case V::GasBBLinePackAdequacy:
    case V::GasBBNamePlateRating:
    case V::GasBBShortTermCapacityOutlook:
    case V::GasBBMediumtermCapacityOutlook:
    case V::GasBBUncontractedCapOutlook:
    case V::GasBBFacilityType: return TInterval::GasBBFlowInt;
    }
    throw ENotSupportedVariableType(Variable.Variable);
}

IIntervalHelperPtr TRESTDataSource::GetHelper(const TSeriesSpec& Variable)
{
    return Interval::CreateIntervalHelper(GetHelperInterval(Variable));
}

void RegisterRESTDataSource(TContainer& container)
{
    // The factory captures nothing and makes a new data source on each call.
    container.RegisterTransient<IHistoricalDataSource>([] { return std::make_shared<TRESTDataSource>(); },
                                                       QStringLiteral("RESTDataSource"));
}

} // namespace qv
