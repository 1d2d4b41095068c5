/*
 * Fills the market's units from the server or a file, marks some of them as ignored and attaches
 * their loss factors. Units come first: both the ignore list and the loss factors look up existing
 * units by DUID and skip those they do not find. Loss factor history is fetched in consecutive
 * date windows, so that older years can come from the cache while recent ones are asked of the API
 * again. The LossFactorLoadedYears setting carries the list of past years from one run to the
 * next.
 */
#include "MarketData.h"

#include "Container.h"
#include "Format.h"
#include "Logger.h"
#include "Session.h"
#include "Settings.h"
#include "ZuDateUtils.h"

#include <QFile>

#include <cmath>

namespace qv {

// The field names registered here also serve as the column list of the loss factor request, so a
// field added to the table is requested from the server too.
const TRttiClass& TRestLossFactor::StaticClassInfo()
{
    using R = TRestLossFactor;
    static const TRttiClass info = TRttiClass(u"TRestLossFactor", u"MarketData", nullptr)
                                       .Field<&R::DUID>(u"DUID")
                                       .Field<&R::START_DATE, RttiTypes::DateTime>(u"START_DATE")
                                       .Field<&R::END_DATE, RttiTypes::DateTime>(u"END_DATE")
                                       .Field<&R::TRANSMISSIONLOSSFACTOR>(u"TRANSMISSIONLOSSFACTOR")
                                       .Field<&R::SECONDARY_TLF>(u"SECONDARY_TLF")
                                       .Field<&R::DISTRIBUTIONLOSSFACTOR>(u"DISTRIBUTIONLOSSFACTOR");
    return info;
}

// Returns false, with Data untouched, when the list cannot be fetched. An error while the units
// are being filled is rethrown instead, because Data has then already been cleared and may be half
// loaded.
bool TMarketDataLoader::LoadFromServer(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate, bool& IsFresh)
{
    IsFresh = false;
    IInfoResponsePtr<TRestDUIDDetailsRecord> response;
    try {
        const bool download = ForceUpdate || Session::GetSettings()->GetBooleanDefault(QStringLiteral("AutoUpdateMarket"), true);
        response = TInfoServer::GetList<TRestDUIDDetailsRecord>(
            QStringLiteral("duid-details"), CacheSerial,
            download ? TServerSourcePriority::APIBeforeCache : TServerSourcePriority::CacheBeforeAPI,
            download ? 0 : TInfoRequest::AnyAge, {}, {});
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to load DUID details from server"), e);
        return false;
    }
    IsFresh = response->GetLoadedFromAPI();
    try {
        // Cleared only once a response is in hand, so a failed fetch keeps the earlier units.
        Data.Clear();
        for (const TRestDUIDDetailsRecord& record : response->GetData()) {
            // A DUID that occurs twice in the response gets one unit, to which both records are
            // assigned in turn.
            TMarketUnitPtr unit = Data.GetUnit(record.DUID);
            if (!unit)
                unit = Data.AddUnit(record.DUID);
            unit->AssignRestDetails(record);
        }
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to load DUID details from server"), e);
        throw;
    }
    GetLog()->Info(QStringLiteral("Loaded %1 DUIDs from server %2")
                       .arg(response->GetData().size())
                       .arg(IsFresh ? QStringLiteral("API") : QStringLiteral("cache")));
    return true;
}

void TMarketDataLoader::LoadFromFile(IMarketData& Data, const QString& FileName)
{
    LoadMarketUnitsFromFile(Data, FileName);
    GetLog()->Info(QStringLiteral("Loaded DUID details from market file: ") + FileName);
}

// Expects one DUID per line, matched exactly apart from a trailing carriage return; spaces are not
// trimmed. It only sets the flag, so units missing from the file keep their state.
void TMarketDataLoader::IgnoreDUIDs(IMarketData& Data, const QString& FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("Cannot open %1: %2").arg(FileName, file.errorString()));
    const QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError)
        throw EInOutError(QStringLiteral("Cannot read %1: %2").arg(FileName, file.errorString()));
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (const TMarketUnitPtr unit = Data.GetUnit(line))
            unit->SetIgnored(true);
    }
}

// Each window starts the day after the previous one ends. With thisYear 2025 and an empty setting,
// the windows are day 0 to 2023-12-31, then 2024, then 2025-01-01 to 2026-12-31, and the setting
// becomes "2023,2024". In 2026 those two years are requested cache first, 2025 is fetched and
// appended, and the last window covers 2026 and 2027.
void TMarketDataLoader::LoadLossFactors(IMarketData& Data, const QString& CacheSerial, bool ForceUpdate)
{
    const ISettingsPtr settings = Session::GetSettings();
    const int thisYear = YearOf(ZuDateUtils::AESTToday());
    QStringList years = settings->GetAsString(QStringLiteral("LossFactorLoadedYears")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    TDateTime from = 0;
    for (const QString& item : std::as_const(years)) {
        bool ok = false;
        const int year = item.toInt(&ok);
        if (!ok)
            continue;
        // The windows join up only if the stored years ascend, which appending below preserves.
        // Last year is still forced to the API even when it is already listed.
        LoadLossFactorsBetween(Data, from, EncodeDate(year, 12, 31), CacheSerial, year >= thisYear - 1);
        from = EncodeDate(year + 1, 1, 1);
    }
    for (const int year : {thisYear - 2, thisYear - 1}) {
        // True when the stored years already reach past this one, which avoids loading and listing
        // it twice.
        if (YearOf(from) > year)
            continue;
        LoadLossFactorsBetween(Data, from, EncodeDate(year, 12, 31), CacheSerial, year >= thisYear - 1);
        years << QString::number(year);
        from = EncodeDate(year + 1, 1, 1);
    }
    // The current and next year are never added to the setting, as their window is still open.
    // Only here does ForceUpdate matter.
    LoadLossFactorsBetween(Data, from, EncodeDate(thisYear + 1, 12, 31), CacheSerial, ForceUpdate);
    settings->SetAsString(QStringLiteral("LossFactorLoadedYears"), years.join(QLatin1Char(',')));
}

// Errors are logged and not passed on, so one failed window does not stop the others. Factors
// added before the error stay.
void TMarketDataLoader::LoadLossFactorsBetween(IMarketData& Data, TDateTime FromDate, TDateTime ToDate,
                                               const QString& CacheSerial, bool Force)
{
    TInfoRequest request(QStringLiteral("loss-factor-history"), CacheSerial);
    request.SetResponseColumns(TRttiUtils::GetFieldNames(TRestLossFactor::StaticClassInfo()));
    request.SetParam(QStringLiteral("startDate"), FormatDateTime(u"yyyy-mm-dd", FromDate));
    request.SetParam(QStringLiteral("endDate"), FormatDateTime(u"yyyy-mm-dd", ToDate));
    request.SetServerSourcePriority(Force ? TServerSourcePriority::APIBeforeCache : TServerSourcePriority::CacheBeforeAPI);
    request.SetFreshnessHours(Force ? 0 : TInfoRequest::AnyAge);
    try {
        const IInfoResponsePtr<TRestLossFactor> response = TInfoServer::GetList<TRestLossFactor>(request);
        const QString source = response->GetLoadedFromAPI() ? QStringLiteral("API") : QStringLiteral("cache");
        GetLog()->Info(QStringLiteral("Loading loss factors for %1 to %2 from %3")
                           .arg(DateToStr(FromDate), DateToStr(ToDate), source));
        QString lastDUID;
        TMarketUnitPtr unit;
        for (const TRestLossFactor& record : response->GetData()) {
            // Consecutive records of one DUID share a single lookup. An unknown DUID leaves unit
            // null and is looked up again for each of its records.
            if (!unit || record.DUID != lastDUID) {
                lastDUID = record.DUID;
                unit = Data.GetUnit(record.DUID);
            }
            // Dates are passed as whole day numbers, with the time of day dropped: 45000.5 becomes
            // 45000.
            if (unit)
                unit->AddLossFactor(static_cast<std::int32_t>(std::floor(record.START_DATE)),
                                    static_cast<std::int32_t>(std::floor(record.END_DATE)),
                                    record.TRANSMISSIONLOSSFACTOR, record.SECONDARY_TLF, record.DISTRIBUTIONLOSSFACTOR);
        }
        // Counts all records received, including those skipped for want of a unit.
        GetLog()->Info(QStringLiteral("Loaded %1 loss factors from %2").arg(response->GetData().size()).arg(source));
    } catch (const std::exception& e) {
        GetLog()->Error(QStringLiteral("Failed to load loss factors"), e);
    }
}

void RegisterMarketDataLoader(TContainer& container)
{
    container.RegisterSingleton<IMarketDataLoader>([] { return std::make_shared<TMarketDataLoader>(); },
                                                   QStringLiteral("MarketDataLoader"));
}

} // namespace qv
