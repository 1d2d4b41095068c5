// Loaders whose targets are more than the live series: unit SCADA into live
// generation, revised dispatch prices, market notices, weather observations and the
// network's outages.
#include "DataManager.h"

#include "AusDates.h"
#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "Session.h"
#include "TimeSeriesDatum.h"
#include "ZuCSVFileParser.h"
#include "ZuDateUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

using NT = TNotificationType;

// The text in front of the interval in a SCADA file's name; FileNameDateTime is given it to find
// where the time begins.
const QString ScadaNamePrefix = QStringLiteral("PUBLIC_DISPATCHSCADA_");

using DataManager::DispatchPriceColumns;

// Half a second: market times read from one file compare equal within it.
constexpr TDateTime SameInstant = 0.5 / 86400.0;

// The index of a column the row needs; raises the parser's "Invalid column name: ".
int RequiredColumn(const TCSVFileParserAbs& p, const QString& name)
{
    // A negative index stands for a name the header lacks. Asking AsString for that same name is
    // what raises the error, so callers can use the result without a test of their own.
    const int index = p.ColumnIndex(name);
    if (index < 0)
        (void)p.AsString(name);
    return index;
}

// A number, or NaN for an empty cell or one that is not a number.
double NumberOrNaN(const TCSVFileParserAbs& p, int index)
{
    // The empty cell is tested first, so the result does not hang on what TryAsFloat makes of an
    // empty text. After a failed conversion NaN is returned outright, whatever was left in value.
    double value = NaN;
    if (p.AsUtf8(index).empty() || !p.TryAsFloat(index, value))
        return NaN;
    return value;
}

// Drops each double quote, those inside the text included. The argument is taken by value, so the
// caller's string is untouched.
QString WithoutQuotes(QString text) { return text.remove(u'"'); }

// Gives the time of day of a day-first date and time, so a cell for 5 March 14:30 becomes "14:30".
// The fallback 0 marks text that does not read and turns into an empty string.
QString TimeText(const QString& dayFirst)
{
    const TDateTime t = AusDates::StrToAusDateTimeDef(dayFirst, 0);
    return t == 0 ? QString() : FormatDateTime(u"hh:nn", t);
}

} // namespace

// ---- Unit SCADA ----------------------------------------------------------------------------

void TDataManager::UpdateDispatchScada(const QString& FileName, bool IsLatest)
{
    // A name without its interval is refused before the file is opened.
    TDateTime scadaTime = 0;
    // The interval matters only for the latest file, whose time ends up in DispatchScadaTime. For
    // other files the name is not examined and scadaTime stays unused.
    if (IsLatest) {
        // The fallback -1 is below any real file time, so the test for a negative value catches a
        // name that does not read. This throw lies outside the try block and reaches the caller,
        // unlike the parse errors below, which are logged.
        scadaTime = DataManager::FileNameDateTime(QFileInfo(FileName).fileName(), ScadaNamePrefix, -1);
        if (scadaTime < 0)
            throw EConvertError(QStringLiteral("The SCADA file name holds no interval: ") + FileName);
    }
    // Rows go straight into the live generators as they are parsed, so those read before a failure
    // stay there.
    try {
        const IMarketDataPtr marketData = Session::GetMarketData();
        TCSVFileParserMulti parser;
        // -1 means not looked up yet. The handler tests duidCol alone and then fetches all three
        // indexes together.
        int duidCol = -1, timeCol = -1, valueCol = -1;
        parser.AddHandler(QStringLiteral("DISPATCH"), QStringLiteral("UNIT_SCADA"),
                          [&](TCSVFileParserAbs& p) {
                              // Column places are looked up once per section.
                              if (duidCol < 0) {
                                  duidCol = RequiredColumn(p, QStringLiteral("DUID"));
                                  timeCol = RequiredColumn(p, QStringLiteral("SETTLEMENTDATE"));
                                  valueCol = RequiredColumn(p, QStringLiteral("SCADAVALUE"));
                              }
                              const QString duid = p.AsString(duidCol);
                              const TDateTime raw = p.AsDateTime(timeCol);
                              // Cuts the time down to the whole minute. A day has 1440 minutes,
                              // and the added millionth of a minute makes up for binary rounding:
                              // 604.9999999 minutes becomes 605.0000009 and floors to 605, or
                              // 10:05, where a bare floor would give 604. Seconds are dropped, so
                              // 10:05:59 also becomes 10:05.
                              const TDateTime time = std::floor(raw * 1440.0 + 1e-6) / 1440.0;
                              double value = NumberOrNaN(p, valueCol);
                              // NaN has no sign to change, and without market data the value is
                              // taken as it was read. A NaN is still added to the series at its
                              // time.
                              if (!std::isnan(value) && marketData)
                                  marketData->ChangeSignIfScheduledLoad(duid, value);
                              FLiveGenerators->Add(duid)->Timeseries().Values().Add(time, value, true);
                          });
        // A new section may order its columns differently. Resetting duidCol is enough to make the
        // next row look up all three.
        parser.SetSectionProc([&](TCSVFileParserAbs&, bool& Continue) {
            duidCol = -1;
            Continue = true;
        });
        parser.Parse(FileName);
    } catch (...) {
        GetLog()->Info(QStringLiteral("ERROR: Processing ") + FileName + u' '
                       + ExceptionMessage(std::current_exception()));
        // Leaving here keeps DispatchScadaTime at its former interval and announces nothing.
        return;
    }
    // Set ahead of the broadcast, so that a listener asking for the SCADA time finds the interval
    // it is being told about.
    if (IsLatest)
        FCurrent->DispatchScadaTime = scadaTime;
    FOctopus->Broadcast(IsLatest ? NT::ntLatestDispatchScadaDownloaded : NT::ntDispatchScadaDownloaded,
                        TBroadcastData::Create(FileName), false);
}

// ---- Price revisions -----------------------------------------------------------------------

void TDataManager::UpdatePriceRevision(const QString& FileName)
{
    // Set by the first row that is taken and read after the catch block: the file is announced
    // once however many rows it holds, and also when parsing failed after some of them had been
    // applied.
    bool haveUpdate = false;
    try {
        TCSVFileParserMulti parser;
        parser.AddHandler(
            QStringLiteral("DISPATCH"), QStringLiteral("PRICE"),
            [](TCSVFileParserAbs& p, bool& Continue) {
                // Continue keeps the parser going, while the returned value decides about this
                // row: one whose INTERVENTION is anything but the text "0" does not reach the
                // handler.
                Continue = true;
                return p.AsUtf8(QStringLiteral("INTERVENTION")) == "0";
            },
            [&](TCSVFileParserAbs& p) {
                const TDateTime time = p.AsDateTime(QStringLiteral("SETTLEMENTDATE"));
                // A price later than the current dispatch interval revises nothing yet. With
                // DispatchTime at 10:05, a row for 10:10 is skipped, while one for 10:05 that is
                // off by a rounding error still passes thanks to the half second.
                if (time > FCurrent->DispatchTime + SameInstant)
                    return;
                // Done before the price is examined, so a row without an RRP still reaches the
                // series, though not the cache or the region's revision fields.
                UpdateSeriesFromRow(p, p.AsUtf8(QStringLiteral("REGIONID")), QLatin1StringView("SETTLEMENTDATE"),
                                    DispatchPriceColumns());
                const QString region = p.AsString(QStringLiteral("REGIONID"));
                // The cached datum is placed by the DISPATCHINTERVAL text, whereas the comparison
                // above and RevisedDate use SETTLEMENTDATE.
                const TDatePeriod period = TDatePeriod::CreateFromDIString(p.AsString(QStringLiteral("DISPATCHINTERVAL")));
                const QString reason = p.AsString(QStringLiteral("MII_STATUS"));
                // A revision without a price is no revision: no $0 in the cache.
                const double price = NumberOrNaN(p, RequiredColumn(p, QStringLiteral("RRP")));
                if (std::isnan(price))
                    return;
                // Without a cache this step is skipped, and the region is still marked as revised.
                if (FAvalanche) {
                    FAvalanche->InsertLiveDatum(
                        period,
                        TSeriesSpec::Create(TNodeType::Region, region, TVariable::DispatchRRP, TSeriesFileSource::Dispatch),
                        MakeDatum<TFloatTimeSeriesDatum>(price, period));
                }
                // ObjectOf gives null for a region that is not listed; the revision then still
                // counts for the broadcast. When a file holds several rows for one region, the
                // last one read is what stays in these fields.
                if (TRegionData* data = FCurrent->Regions().ObjectOf(region)) {
                    data->PriceRevision = true;
                    data->RevisedPrice = price;
                    data->RevisedDate = time;
                    data->RevisedReason = reason;
                }
                haveUpdate = true;
            });
        parser.Parse(FileName);
    } catch (...) {
        GetLog()->Info(QStringLiteral("ERROR: Loading price revision from ") + FileName + QStringLiteral(": ")
                       + ExceptionMessage(std::current_exception()));
    }
    if (haveUpdate)
        FOctopus->Broadcast(NT::ntPriceRevisionAvailable, TBroadcastData::Create(FileName), false);
}

// ---- Market notices ------------------------------------------------------------------------

bool TDataManager::UpdateMarketNotice(const QString& FileName)
{
    auto notice = std::make_shared<TMarketNotice>(FileName);
    // A notice date above zero is the test for a file that was read as a notice.
    if (notice->NoticeDate() > 0) {
        // A notice with an ID already held replaces the earlier one. It is stored before the
        // broadcast, which passes a bare pointer, so that the collection owns the object by then.
        FCurrent->Notices()[notice->ID()] = notice;
        FOctopus->Broadcast(NT::ntNewMarketNotice, TBroadcastData::Create(FileName, notice.get()), false);
        GetLog()->Info(QStringLiteral("New market notice arrived: ") + FileName);
        return true;
    }
    GetLog()->Warn(QStringLiteral("Invalid market notice file format: ") + FileName);
    return false;
}

// ---- Weather observations ------------------------------------------------------------------

void TDataManager::UpdateWeatherObs(const QString& FileName)
{
    struct TRegionWeather
    {
        // Index into the current regions, taken from the position of a letter in "QNVST".
        int Region;
        QString Temperature, Location, Time, ForecastMax, Forecast;
    };
    // Built aside: a file that fails half way changes nothing.
    std::vector<TWeather> list;
    std::vector<TRegionWeather> regionTexts;
    try {
        // One day back from the present market time. An observation at or before this moment is
        // still listed, but its temperature is marked as not valid and it supplies no region text.
        const TDateTime validAfter = ZuDateUtils::AESTNow() - 1;
        TCSVFileParserSingle parser;
        parser.SetHandler([&](TCSVFileParserAbs& p) {
            TWeather w;
            w.ID = p.AsString(QStringLiteral("wmo-id"));
            w.Name = WithoutQuotes(p.AsString(QStringLiteral("desc")));
            w.Lat = p.AsFloat(QStringLiteral("lat"));
            w.Long = p.AsFloat(QStringLiteral("lon"));
            // A time that does not read becomes 0, far before validAfter, so the temperature is
            // then marked invalid as well.
            w.DateTime = AusDates::StrToAusDateTimeDef(p.AsString(QStringLiteral("time-market")), 0);
            w.Temp = p.AsString(QStringLiteral("air_temperature"));
            w.TempIsValid = w.DateTime > validAfter;
            w.LowTemp = p.AsString(QStringLiteral("minimum_air_temperature"));
            w.HighTemp = p.AsString(QStringLiteral("maximum_air_temperature"));
            w.WindDir = p.AsString(QStringLiteral("wind_dir"));
            w.WindSpeed = p.AsString(QStringLiteral("wind_spd_kmh"));
            // The two times are asked for only when the file has at least 14 columns, and the
            // forecast only when it has at least 16. Asking by name in a narrower file would name
            // columns it need not have.
            if (p.ColumnCount() > 13) {
                w.LowTime = TimeText(p.AsString(QStringLiteral("minimum_air_temperature.time-utc")));
                w.HighTime = TimeText(p.AsString(QStringLiteral("maximum_air_temperature.time-utc")));
            }
            if (p.ColumnCount() > 15) {
                w.ForecastMax = p.AsString(QStringLiteral("forcast_max"));
                w.Forecast = WithoutQuotes(p.AsString(QStringLiteral("forcast_msg")));
            }
            if (!w.ForecastMax.isEmpty() && w.TempIsValid) {
                const QString identifier = p.AsString(QStringLiteral("identifier"));
                // The third character of the identifier names the region: "IDV" has V, which gives
                // 2, and Q, N, S and T give 0, 1, 3 and 4. The length is tested first because
                // identifier[2] needs three characters; any other letter gives -1 and no region
                // text.
                const int region = identifier.size() > 2 ? QStringLiteral("QNVST").indexOf(identifier[2]) : -1;
                if (region >= 0) {
                    regionTexts.push_back({region, w.Temp + QStringLiteral("°C"), w.Name,
                                           w.DateTime == 0 ? QString() : FormatDateTime(u"hh:nn", w.DateTime),
                                           w.ForecastMax + QStringLiteral("°C"), w.Forecast});
                }
            }
            // Moved last, since the region text above still reads from w.
            list.push_back(std::move(w));
        });
        parser.Parse(FileName);
    } catch (...) {
        GetLog()->Warn(QStringLiteral("Could not read the weather observations ") + FileName + QStringLiteral(": ")
                       + ExceptionMessage(std::current_exception()));
        return;
    }
    // A stable sort keeps stations whose names differ at most in case in the order of the file.
    std::stable_sort(list.begin(), list.end(), [](const TWeather& a, const TWeather& b) {
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
    FCurrent->Weathers = std::move(list);
    auto& regions = FCurrent->Regions();
    // Stations are applied in file order, so the last one for a region wins. A region that no
    // station describes keeps its earlier texts.
    for (const TRegionWeather& r : regionTexts) {
        if (r.Region >= regions.Count())
            continue;
        TRegionData* region = regions[r.Region];
        region->Temperature = r.Temperature;
        region->TempLocation = r.Location;
        region->TempTime = r.Time;
        region->ForecastMax = r.ForecastMax;
        region->Forecast = r.Forecast;
    }
}

// ---- Network outages -----------------------------------------------------------------------

bool TDataManager::GetLatestNetworkOutageFile(bool OnlyNew, QString& FileName)
{
    // Emptied first, so a caller that gets false is not left with an old name.
    FileName.clear();
    QStringList list;
    ListFiles(FLiveFolder, QStringLiteral("PUBLIC_NETWORK_"), QStringLiteral("csv"), list, 1);
    // Walks from the end of the list, which relies on ListFiles putting the newest name last.
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        const QString& name = list[i];
        // Only outage reports are recorded, so a recorded name is the newest report:
        // nothing older is loaded after it.
        if (OnlyNew && !IsNewFile(name))
            return false;
        const QString path = LivePath(name);
        // The name prefix is not enough to tell an outage report, so the first line decides: it
        // must begin with "C," and hold the field NETWORK_OUTAGE. Other files are passed over and
        // the search goes on to the next older one.
        const bool isOutageReport = TCSVFileParserAbs::PeekAtFirstLine(path, [](const QString& firstLine) {
            return firstLine.startsWith(QLatin1String("C,")) && firstLine.contains(QLatin1String(",NETWORK_OUTAGE,"));
        });
        if (isOutageReport) {
            FileName = path;
            return true;
        }
    }
    return false;
}

void TDataManager::UpdateNetworkOutages(const QString& FileName)
{
    // The name is kept even if the load throws, while FNetworkChanged is set only after a load
    // that came through.
    FLatestNetworkFileName = FileName;
    FNetwork->Network()->LoadOutages(FileName);
    FNetworkChanged = true;
}

} // namespace qv
