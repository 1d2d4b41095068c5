#pragma once
// The info server: reference lists of the product's API under "/api/data/v1/", each a
// JSON array of flat objects, mapped onto records and kept as the reply text in a
// cache file per request ("<ID>.dat" in the cache folder). A list is served from the
// download or, when that fails or gives no list, from the cache file of any age; with
// CacheBeforeAPI a fresh enough cache file comes first. A reply or cache text that is
// not a list is never cached, and an unreadable cache file is deleted.

#include "MarketUnitDetails.h"
#include "RESTDataSource.h"
#include "ZuExceptions.h"
#include "ZuJSON.h"
#include "ZuRtti.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

enum class TServerSourcePriority : std::uint8_t { APIBeforeCache, CacheBeforeAPI };

class TInfoRequest : public TRESTRequestAbstract
{
public:
    // A cache file of any age counts as fresh.
    static constexpr std::int32_t AnyAge = std::numeric_limits<std::int32_t>::max();
    // The reply is never written to the cache.
    static constexpr std::int32_t NeverCache = -1;

    TInfoRequest(const QString& Endpoint, const QString& CacheSerial);

    bool HasParam() const { return !FParams.isEmpty(); }
    // The null variant when the parameter is not set.
    QVariant GetParam(const QString& Name) const { return FParams.value(Name); }
    void SetParam(const QString& Name, const QVariant& Value) { FParams.insert(Name, Value); }

    const QString& Endpoint() const { return FEndpoint; }
    const QString& ResponseColumns() const { return FResponseColumns; }
    void SetResponseColumns(const QString& value) { FResponseColumns = value; }
    std::int32_t FreshnessHours() const { return FFreshnessHours; }
    void SetFreshnessHours(std::int32_t value) { FFreshnessHours = value; }
    TServerSourcePriority ServerSourcePriority() const { return FServerSourcePriority; }
    void SetServerSourcePriority(TServerSourcePriority value) { FServerSourcePriority = value; }
    void SetCancellationToken(TCancellationTokenPtr token) { FCancellationToken = std::move(token); }
    const QString& ServerCacheSerial() const { return FServerCacheSerial; }
    // Set by BuildURL.
    const QString& ID() const { return FID; }
    const QString& URL() const { return FURL; }

    THost GetHost() override;
    QString GetPath() override;
    // The parameters in the order of their names (so the URL, the identifier and the
    // cache file are the same in every run), dates as yyyy-mm-ddThh:nn:ss and other
    // values percent-encoded; "responseColumns" last, as it is.
    void AddParameters(QStringList& Params) override;

private:
    QString FEndpoint;
    QString FResponseColumns;
    QMap<QString, QVariant> FParams;
    std::int32_t FFreshnessHours = 0;
    TServerSourcePriority FServerSourcePriority = TServerSourcePriority::APIBeforeCache;
};

template <class T>
class IInfoResponse
{
public:
    virtual ~IInfoResponse() = default;
    virtual const std::vector<T>& GetData() const = 0;
    // The list comes from a download made by this call.
    virtual bool GetLoadedFromAPI() const = 0;
    // The list comes from the cache file.
    virtual bool GetLoadedFromServer() const = 0;
};
template <class T>
using IInfoResponsePtr = std::shared_ptr<IInfoResponse<T>>;

template <class T>
class TInfoResponse final : public IInfoResponse<T>
{
public:
    TInfoResponse(std::vector<T> Data, bool LoadedFromAPI, bool LoadedFromServer)
        : FData(std::move(Data)), FLoadedFromAPI(LoadedFromAPI), FLoadedFromServer(LoadedFromServer)
    {
    }
    const std::vector<T>& GetData() const override { return FData; }
    bool GetLoadedFromAPI() const override { return FLoadedFromAPI; }
    bool GetLoadedFromServer() const override { return FLoadedFromServer; }

private:
    std::vector<T> FData;
    bool FLoadedFromAPI;
    bool FLoadedFromServer;
};

// One record of "data-lastchanged".
class TRestLastChanged : public TRttiObject
{
public:
    QV_RTTI_CLASS
    QString TABLEGROUP;
    QString TABLENAME;
    TDateTime LASTCHANGED = 0;
};

// The unit-details record of the market model with a member table, so that a reply
// maps onto it like the other records.
class TRestDUIDDetailsRecord : public TRttiObject, public TRestDUIDDetails
{
public:
    QV_RTTI_CLASS
};

// The mapping of the info server's replies onto records. Dates are ISO 8601: a date,
// optionally "T" and a time with an optional fraction and zone; a zone converts the
// value to UTC, hour 24 is midnight at the end of the day.
namespace InfoServerJSON {

std::optional<double> DateTimeOf(const QJsonValue& value);

// A new T filled from the object's members (null members and members that do not
// convert are left out).
template <class T>
T JSONToObject(const QJsonObject& object)
{
    T record;
    ZuJSON::ReadInto(object, record, &DateTimeOf);
    return record;
}

// Every element must be an object; nullopt otherwise.
template <class T>
std::optional<std::vector<T>> JSONArrayToList(const QJsonArray& array)
{
    std::vector<T> list;
    list.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
        list.push_back(JSONToObject<T>(element.toObject()));
    }
    return list;
}

// The list of a valid JSON array text of objects; nullopt for any other text ("[]"
// gives an empty list).
template <class T>
std::optional<std::vector<T>> JSONToList(const QString& text)
{
    try {
        // A reply ending in a line break is still an array.
        const QString trimmed = text.trimmed();
        if (!TRttiUtils::IsValidJSONArrayText(trimmed))
            return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isArray())
            return std::nullopt;
        return JSONArrayToList<T>(document.array());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace InfoServerJSON

class TInfoServer
{
public:
    TInfoServer() = delete;

    // The list of the request; EDataFailure "Load list of <class> from API and cache
    // failed" when neither the download nor the cache gives one.
    template <class T>
    static IInfoResponsePtr<T> GetList(TInfoRequest& Request);
    // A request made of these; empty ResponseColumns asks for every field of T.
    template <class T>
    static IInfoResponsePtr<T> GetList(const QString& Endpoint, const QString& CacheSerial,
                                       TServerSourcePriority ServerSourcePriority, std::int32_t FreshnessHours,
                                       const QString& ResponseColumns, TCancellationTokenPtr CancellationToken);

    // Whether "data-lastchanged" holds a record of the group (and table, unless empty)
    // changed after Since; LastChanged gets the last such time.
    static bool CheckDataChange(TDateTime Since, TDateTime& LastChanged, const QString& TableGroup,
                                const QString& TableName);

    template <class T>
    static bool LoadListFromCache(const QString& ID, std::int32_t FreshnessHours, std::optional<std::vector<T>>& List);
    // The text of the cache file when it exists and is fresh: its last write plus
    // FreshnessHours is later than now (any age with AnyAge).
    static bool ReadCacheFile(const QString& ID, std::int32_t FreshnessHours, QString& Text);
    // Saved atomically; the path, or empty when the save failed (logged).
    static QString WriteCacheFile(const QString& ID, const QString& Text);
    static bool DeleteCacheFile(const QString& ID);
    static QString CacheFileName(const QString& ID);

private:
    // The list text downloaded for the request; nullopt after a failure (logged).
    static std::optional<QString> Download(TInfoRequest& Request, const QString& ClassName);
    static void LogDownloaded(bool Valid, const QString& ClassName, const QString& URL, const QString& Text);
    static void LogCacheLoaded(bool Valid, const QString& ClassName, const QString& ID, const QString& Text);
    static void LogCacheFailure(const QString& ClassName, const QString& ID, const std::exception& e);
};

template <class T>
IInfoResponsePtr<T> TInfoServer::GetList(TInfoRequest& Request)
{
    const QString className = T::StaticClassInfo().Name();
    Request.BuildURL();
    bool fromCache = false;
    bool fromAPI = false;
    std::optional<std::vector<T>> list;
    if (Request.ServerSourcePriority() == TServerSourcePriority::CacheBeforeAPI)
        fromCache = LoadListFromCache<T>(Request.ID(), Request.FreshnessHours(), list);
    if (!fromCache) {
        if (const std::optional<QString> text = Download(Request, className)) {
            list = InfoServerJSON::JSONToList<T>(*text);
            fromAPI = list.has_value();
            if (fromAPI && Request.FreshnessHours() != TInfoRequest::NeverCache)
                WriteCacheFile(Request.ID(), *text);
            LogDownloaded(fromAPI, className, Request.URL(), *text);
        }
    }
    if (!fromAPI && !fromCache)
        fromCache = LoadListFromCache<T>(Request.ID(), TInfoRequest::AnyAge, list);
    if (!fromAPI && !fromCache)
        throw EDataFailure(QStringLiteral("Load list of %1 from API and cache failed").arg(className));
    return std::make_shared<TInfoResponse<T>>(std::move(*list), fromAPI, fromCache);
}

template <class T>
IInfoResponsePtr<T> TInfoServer::GetList(const QString& Endpoint, const QString& CacheSerial,
                                         TServerSourcePriority ServerSourcePriority, std::int32_t FreshnessHours,
                                         const QString& ResponseColumns, TCancellationTokenPtr CancellationToken)
{
    TInfoRequest request(Endpoint, CacheSerial);
    request.SetResponseColumns(ResponseColumns.isEmpty() ? TRttiUtils::GetFieldNames(T::StaticClassInfo())
                                                         : ResponseColumns);
    request.SetServerSourcePriority(ServerSourcePriority);
    request.SetFreshnessHours(FreshnessHours);
    request.SetCancellationToken(std::move(CancellationToken));
    return GetList<T>(request);
}

template <class T>
bool TInfoServer::LoadListFromCache(const QString& ID, std::int32_t FreshnessHours, std::optional<std::vector<T>>& List)
{
    const QString className = T::StaticClassInfo().Name();
    List.reset();
    try {
        QString text;
        if (!ReadCacheFile(ID, FreshnessHours, text))
            return false;
        List = InfoServerJSON::JSONToList<T>(text);
        LogCacheLoaded(List.has_value(), className, ID, text);
        if (!List)
            DeleteCacheFile(ID);
        return List.has_value();
    } catch (const std::exception& e) {
        LogCacheFailure(className, ID, e);
        throw;
    }
}

} // namespace qv
