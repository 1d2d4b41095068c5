#pragma once
// Requests to the product's REST API and the application servers' REST paths, and the
// historical source over them. A request turns a path and its query parameters into
// the URL sent and the identifier under which callers cache the reply, downloads the
// reply (three attempts over the server downloader, the signed-in user's JSON web
// token as bearer for the product's own hosts) and, for the time-series requests,
// reads the reply into datums and splits them into runs of consecutive intervals.
//
// TRESTEndpoint here is the local-server option of these requests; it has nothing to
// do with the REST record definitions' TRestEndpoint template (RestApiDefs.h).

#include "CancellationToken.h"
#include "Enumerable.h"
#include "HistoricalDataSource.h"
#include "Interval.h"
#include "Logging.BaseClasses.h"
#include "MultiserverDownload.h"
#include "SeriesSpec.h"
#include "TimeSeriesDatum.h"
#include "ZuDatePeriod.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace qv {

class TContainer;

// "Unsupported variable type: <TVariable name>".
class ENotSupportedVariableType : public ENotSupportedException
{
public:
    explicit ENotSupportedVariableType(TVariable variable);
};

// "Unsupported subvariable type: <TVariable name>".
class ENotSupportedSubVariableType : public ENotSupportedException
{
public:
    explicit ENotSupportedSubVariableType(TVariable variable);
};

// "Column select count mismatch.": the reader needs exactly one selected column.
class EColumnSelectCountMismatch : public Exception
{
public:
    EColumnSelectCountMismatch();
};

// The option -local<host>: every request then goes once, without a token, to that
// host on port 3000. Read from the command line once per process; safe from any thread.
class TRESTEndpoint
{
public:
    TRESTEndpoint() = delete;
    // The host after "-local" up to the next blank of the arguments joined by blanks;
    // empty without the option.
    static QString GetLocalIP();
    static bool IsLocal() { return !GetLocalIP().isEmpty(); }
    // For tests: reads these arguments instead of the process's, now and from then on.
    static void SetCommandLine(const QStringList& arguments);
};

class TRESTRequestAbstract : public TLoggingObject
{
public:
    TRESTRequestAbstract();
    ~TRESTRequestAbstract() override = default;
    TRESTRequestAbstract(const TRESTRequestAbstract&) = delete;
    TRESTRequestAbstract& operator=(const TRESTRequestAbstract&) = delete;

    // The reply text of FURL. The normal route makes up to FRetryCount attempts; a
    // cancellation ends it at once, the last failure reaches the caller unchanged.
    virtual QString DownloadFromURL();
    virtual THost GetHost() = 0;
    // Begins with "/".
    virtual QString GetPath() = 0;
    // The parameters of AddParameters joined by "&", as they are (no quoting, no
    // encoding: a subclass encodes what needs it).
    virtual QString GetQueryString();
    // Appends name=value items; subclasses call the inherited one first.
    virtual void AddParameters(QStringList& Params);

    // Sets FID and FURL from GetPath, GetQueryString and FServerCacheSerial.
    QString BuildURL();

protected:
    // The MD5 of the URL without its cache serial, 32 lower-case hexadecimal digits.
    QString FID;
    // Path and query, without scheme and host.
    QString FURL;
    std::shared_ptr<IQVServerDownloader> FDownloader;
    TCancellationTokenPtr FCancellationToken;
    QString FServerCacheSerial;
    std::int32_t FRetryCount = 3;

private:
    QString DownloadFromLocalServer();
};

// One extra query parameter.
struct TRESTSubject
{
    QString Name;
    QString Value;
    static TRESTSubject Create(QString Name, QString Value) { return {std::move(Name), std::move(Value)}; }
};

// The request class CreateFromVariable chooses for a series.
enum class TRESTRequestClass : std::uint8_t {
    RESTDispatchSummaryRequest,
    RESTP5MinRegionSolutionRequest,
    RESTLatestPredispatchSummaryRequest,
    RESTSTPASARegionSolutionRequest,
    RESTTradingPriceRequest,
    RESTOperationalDemandRequestActual,
    RESTOperationalDemandRequestForecast,
    RESTRooftopPV,
    RESTTemperature,
    RESTGas,
    RESTPriceSetter,
    RESTTemperatureForecast,
    RESTGasProvisional,
    RESTElecDispPrice,
    RESTElecP5MinRegSolution,
    RESTElecPredispPrice,
    RESTGasBB,
    RESTMTPASADUIDDataSets,
    RESTMTPASADUIDAvailability,
    RESTTradingSummaryRequest,
    RESTForwardPrices
};

// "2024-03-01T00:05Z": market time, written with a Z and ":" whatever the locale.
QString RESTDateTimeText(TDateTime time);

// "TRESTGasBB" for RESTGasBB.
QString RESTRequestClassName(TRESTRequestClass value);

// One time-series request: the constructor keeps the arguments, Execute does the
// work (URL, download, reading, splitting), and Result holds the collections.
class TRESTRequest : public TRESTRequestAbstract
{
public:
    TRESTRequest(TDatePeriod StartTime, TDatePeriod EndTime, const TSeriesSpec& Variable,
                 TCancellationTokenPtr CancellationToken, const QString& ServerCacheSerial);

    // A request of class T made with these arguments and executed.
    template <class T, class... Args>
    static std::unique_ptr<T> Create(Args&&... args)
    {
        auto request = std::make_unique<T>(std::forward<Args>(args)...);
        request->Execute();
        return request;
    }
    // The executed request for the series; ENotSupportedVariableType, before anything
    // is sent, for a series no request serves.
    static std::unique_ptr<TRESTRequest> CreateFromVariable(TDatePeriod StartTime, TDatePeriod EndTime,
                                                            const TSeriesSpec& Variable,
                                                            const TCancellationTokenPtr& CancellationToken,
                                                            const QString& ServerCacheSerial);
    // The class for the series, or ENotSupportedVariableType.
    static TRESTRequestClass SelectClass(const TSeriesSpec& Variable);

    // BuildURL, DownloadFromURL, then ReadReply of its text.
    void Execute();
    // Reads a reply text into datums and collections, as Execute does after the
    // download. A reply that does not read raises an error naming GetPath.
    void ReadReply(const QString& Buffer);

    const IEnumerablePtr<IHistoricalDataCollectionPtr>& Result() const { return FResult; }
    const QList<ITimeSeriesDatumPtr>& Data() const { return FData; }

    THost GetHost() override;
    QString GetPath() override;
    void AddParameters(QStringList& Params) override;

    virtual QList<ITimeSeriesDatumPtr> ParseResponse();
    virtual IEnumerablePtr<IHistoricalDataCollectionPtr> SplitFromParse();
    virtual std::int32_t GetIntervalMinutes();
    // IsStart says which end of the range is asked for; no request tells them apart.
    virtual TDateTime PeriodToTime(TDatePeriod Period, bool IsStart);
    virtual TDatePeriod TimeToPeriod(TDateTime Time);
    virtual QString GetVar() = 0;
    virtual void GetSelectColumns(QStringList& Columns) = 0;
    virtual void GetSubjects(QList<TRESTSubject>& Subjects);
    virtual IIntervalHelperPtr GetIntervalHelper() = 0;
    virtual QString GetVersion();
    virtual QString GetDateField();
    // The one column of GetSelectColumns; EColumnSelectCountMismatch otherwise.
    virtual QString GetValueField();

protected:
    // FBuffer as strict JSON, the whole text one value; EConvertError naming GetPath
    // when it is not.
    QJsonDocument ParseBuffer();
    // The error a date of the reply that does not read fails the request with.
    EConvertError DateError(const Exception& cause);

    // One record of a reply, with where it stands ("element 3", "member \"NSW1\"") for
    // the errors that name it.
    struct TReplyItem
    {
        QString Where;
        QJsonObject Object;
    };
    // How a reply may hold its records: an array of objects, or also an object whose
    // every member is a record (keyed by whatever the server chose).
    enum class TReplyForm : std::uint8_t { Array, ArrayOrKeyed };
    // The records of a reply; "[]" (and, keyed, "{}") hold none. Anything else, an
    // error object or a scalar or a record that is no object, fails the request with
    // ShapeError: a reply of the wrong shape must not pass for an empty answer.
    QList<TReplyItem> ReplyItems(const QJsonDocument& Document, TReplyForm Form);
    // EConvertError naming GetPath: the reply is JSON, but not of the shape asked for.
    EConvertError ShapeError(const QString& Reason);
    // A member of a record: nullopt when absent or null, ShapeError naming the record
    // and the member when it holds a value of another kind (a text that is no number,
    // an array where a text belongs).
    std::optional<double> NumberMember(const TReplyItem& Item, const QString& Name);
    std::optional<std::int32_t> IntegerMember(const TReplyItem& Item, const QString& Name);
    std::optional<QString> TextMember(const TReplyItem& Item, const QString& Name);
    // FData as one collection from its first datum; none when FData is empty.
    IEnumerablePtr<IHistoricalDataCollectionPtr> SplitAsOneCollection();

    IEnumerablePtr<IHistoricalDataCollectionPtr> FResult;
    TDatePeriod FStartTime;
    TDatePeriod FEndTime;
    TSeriesSpec FVariable;
    QString FBuffer;
    QList<ITimeSeriesDatumPtr> FData;
};

// A run of datums of one series, in time order, starting at StartTime.
class TBackedHistoricalDataCollection : public TListHistoricalDataCollection
{
public:
    TBackedHistoricalDataCollection(QList<ITimeSeriesDatumPtr> Base, const TSeriesSpec& Series, TDatePeriod StartTime)
        : TListHistoricalDataCollection(Series, StartTime, std::move(Base))
    {
    }
};

// The historical source of every series with a REST file source. Keeps nothing
// between calls; several calls may run at once on different threads.
class TRESTDataSource : public IHistoricalDataSource
{
public:
    // Every error of the request reaches the caller.
    IEnumerablePtr<IHistoricalDataCollectionPtr> GetData(TDatePeriod StartTime, TDatePeriod EndTime,
                                                         const TSeriesSpec& Variable,
                                                         const TCancellationTokenPtr& CancellationToken,
                                                         const QString& ServerCacheSerial) override;
    // The interval helper of a series; ENotSupportedVariableType beyond the variables.
    static IIntervalHelperPtr GetHelper(const TSeriesSpec& Variable);
    static TInterval GetHelperInterval(const TSeriesSpec& Variable);
};

// Registers TRESTDataSource as IHistoricalDataSource "RESTDataSource", a new one per
// resolution.
void RegisterRESTDataSource(TContainer& container);

} // namespace qv
