/*
 * Turns a server's header text into the latest file name per file type, and keeps the table of
 * sources that such names are checked against. ParseFromHeader splits each line into time, name
 * and type and stores a THeaderFile under the type; Compare tells which of two entries is newer.
 * CheckNewMatchingFile takes a name into a source when it is new there and flags the source.
 * TServerSourceData builds the sources, and its one lock guards their changing fields as well as
 * the receive times and owed sweeps, so threads can share the table.
 */
#include "NEMMCODownloads.h"

#include "Format.h"
#include "Logger.h"
#include "Paths.h"
#include "ZuDateUtils.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv {

// ---- Header files -----------------------------------------------------------------

THeaderFile::THeaderFile(const QString& fileName, const QString& timestamp) : FFileName(fileName)
{
    // The name is already in place, so the single Evaluate inside SetTimestamp sees both values.
    SetTimestamp(timestamp);
}

void THeaderFile::SetFileName(const QString& value)
{
    FFileName = value;
    Evaluate();
}

void THeaderFile::SetTimestamp(const QString& value)
{
    FTimestamp = value;
    // The time pattern in Evaluate needs a two-digit hour, so " 9:35 AM" becomes "09:35 AM".
    if (FTimestamp.size() >= 2 && FTimestamp[0] == QLatin1Char(' ') && FTimestamp[1].isDigit())
        FTimestamp[0] = QLatin1Char('0');
    Evaluate();
}

// Derives the date flag, the time and the day flag from the name and the timestamp, and so must
// run after a change to either. A dated name needs no time: its time stays 0.
void THeaderFile::Evaluate()
{
    // An underscore and then yyyymmdd, as in PUBLIC_P5MIN_202403051035.zip. The day is not checked
    // against the month, so _20240231 counts as a date too.
    static const QRegularExpression dated(QStringLiteral("_(?:19|20)\\d\\d(?:0[1-9]|1[0-2])(?:0[1-9]|[12]\\d|3[01])"));
    static const QRegularExpression time(QStringLiteral("(\\d\\d):(\\d\\d) (\\d\\d|AM|PM)"));
    FFileNameContainsDate = dated.match(FFileName).hasMatch();
    FTimestampDateTime = 0;
    FTimestampHasDayOfMonth = false;
    if (FFileNameContainsDate)
        return;
    const QRegularExpressionMatch m = time.match(FTimestamp.toUpper());
    if (!m.hasMatch())
        return;
    const QString suffix = m.captured(3);
    const bool am = suffix == QLatin1String("AM");
    const bool pm = suffix == QLatin1String("PM");
    // The part after the time is either AM or PM, or the day of the month: "10:35 AM" against
    // "22:35 14".
    FTimestampHasDayOfMonth = !am && !pm;
    const int day = FTimestampHasDayOfMonth ? suffix.toInt() : 1;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
    if (am && hour == 12)
        hour = 0;
    else if (pm && hour < 12)
        hour += 12;
    TDateTime value = 0;
    // The year and month are placeholders, and March has 31 days, so each day from 1 to 31 can be
    // encoded: "22:35 14" gives 14 March 2000 22:35. Values such as hour 25 or day 32 fail and
    // leave 0, which Compare reads as no time.
    if (TryEncodeDateTime(2000, 3, day, hour, minute, 0, 0, value))
        FTimestampDateTime = value;
}

namespace {

int Sign(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// One side at the start of a day or month and the other at its end.
bool Wraps(int x, int y, int lowest, int highFrom, int highTo)
{
    // Months end on day 28 to 31, hence a range for days; for hours the caller passes 23 twice.
    auto high = [&](int v) { return v >= highFrom && v <= highTo; };
    return (x == lowest && high(y)) || (y == lowest && high(x));
}

} // namespace

// Gives -1, 0 or 1 for a against b, where the later one is greater. Timestamps carry no month, and
// the AM/PM form no day, so this holds for entries close in time. It is not an order to sort by:
// hour 0 is before 12 and 12 before 23, yet 23 is before 0.
int THeaderFile::Compare(const THeaderFile& a, const THeaderFile& b)
{
    // One dated name is enough to decide by name; with the same prefix, yyyymmdd text sorts by
    // date.
    if (a.FFileNameContainsDate || b.FFileNameContainsDate)
        return Sign(a.FFileName.compare(b.FFileName), 0);
    const TDateTime x = a.FTimestampDateTime;
    const TDateTime y = b.FTimestampDateTime;
    if (x == y)
        return 0;
    // An entry without a usable time is older than one that has a time.
    if (x == 0 || y == 0)
        return Sign(x, y);
    const bool wrap = a.FTimestampHasDayOfMonth || b.FTimestampHasDayOfMonth
                          ? Wraps(DayOf(x), DayOf(y), 1, 28, 31)
                          : Wraps(HourOf(x), HourOf(y), 0, 23, 23);
    // "00:05 01" against "23:55 31" is day 1 against day 31, so the signs are swapped and the
    // first is newer. In the same way "12:05 AM" is newer than "11:55 PM".
    return wrap ? Sign(y, x) : Sign(x, y);
}

// INT235_V4_SCHED_SYSTEM_TOTAL_1_X.csv becomes INT235TD_V4_SCHED_SYSTEM_TOTAL_1_X.zip, the prefix
// that the VicGas_ScheduledSystemTotal source expects. A name already changed no longer has the
// old prefix and passes through as it is.
QString VicGasQtyFileName(const QString& name)
{
    static const QString prefix = QStringLiteral("INT235_V4_SCHED_SYSTEM_TOTAL_1_");
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return name;
    return ChangeFileExt(name.left(6) + QStringLiteral("TD") + name.mid(6), QStringLiteral(".zip"));
}

namespace {

// The end of the current five-minute interval of market time, as "yyyymmddhhnn".
QString CurrentIntervalEnd()
{
    const TDateTime now = ZuDateUtils::AESTNow();
    const TDateTime date = DateOf(now);
    // The small addition keeps a floating-point result just under a whole second from being cut to
    // the second before.
    const std::int64_t seconds = Trunc((now - date) * 86400.0 + 1e-6);
    // At 10:32:10 the 37930 seconds round down to 37800 and the end is 38100, or 10:35. Exactly
    // 10:35:00 already belongs to the interval that ends at 10:40, and 23:57 gives 0000 of the
    // next day.
    const TDateTime end = IncSecond(date, (seconds / 300) * 300 + 300);
    return FormatDateTime(u"yyyymmddhhnn", end);
}

} // namespace

// Replaces the former contents; a later line of the same type overwrites an earlier one. False
// means that no line was usable and the map is now empty.
bool THeaderFiles::ParseFromHeader(const QString& header)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|\\r|\\n"));
    clear();
    bool any = false;
    const bool offset = ZuDateUtils::TimeOffset() != 0;
    // Worked out once, so the dispatch and SCADA names of one header carry the same interval.
    const QString intervalEnd = offset ? CurrentIntervalEnd() : QString();
    for (const QString& line : header.split(lineBreak)) {
        // Read from the right, because the timestamp holds blanks itself: "10:35 AM X.zip
        // P5_Reports" splits into "10:35 AM", "X.zip" and "P5_Reports".
        const qsizetype typeBlank = line.lastIndexOf(QLatin1Char(' '));
        // Also keeps the next search from starting at -1, which Qt takes as the last character.
        if (typeBlank <= 0)
            continue;
        const qsizetype nameBlank = line.lastIndexOf(QLatin1Char(' '), typeBlank - 1);
        if (nameBlank <= 0)
            continue;
        const QString timestamp = line.left(nameBlank);
        // A time is at least two words, so a line with fewer than four words is no entry.
        if (!timestamp.contains(QLatin1Char(' ')))
            continue;
        const QString fileType = line.mid(typeBlank + 1);
        QString fileName = line.mid(nameBlank + 1, typeBlank - nameBlank - 1);
        // With a time offset set, the listed dispatch and SCADA names give way to names for the
        // current interval of the shifted market time.
        if (offset && fileType == QLatin1String("DispatchIS_Reports"))
            fileName = QStringLiteral("PUBLIC_DISPATCHIS_") + intervalEnd + QStringLiteral(".zip");
        else if (offset && fileType == QLatin1String("Dispatch_SCADA"))
            fileName = QStringLiteral("PUBLIC_DISPATCHSCADA_") + intervalEnd + QStringLiteral(".zip");
        fileName = VicGasQtyFileName(fileName);
        // The name is fetched into the live folder later: it must stay a file name there.
        if (!TDownloadThread::IsPlainFileName(fileName)) {
            Logger::GetLogger(QStringLiteral("THeaderFiles"))
                ->Warn(QStringLiteral("Header line skipped, not a plain file name: ") + line);
            continue;
        }
        (*this)[fileType] = THeaderFile(fileName, timestamp);
        any = true;
    }
    return any;
}

// ---- Sources ----------------------------------------------------------------------

TDownloadableFile::TDownloadableFile(QString lookup, QString folderName, QString fileNameStarts,
                                     QString excludeFileNameStarts, QString webServerSubFolder,
                                     TDownloaderType downloaderType, std::mutex* lock)
    : Lookup(std::move(lookup)),
      FolderName(std::move(folderName)),
      FileNameStarts(std::move(fileNameStarts)),
      ExcludeFileNameStarts(std::move(excludeFileNameStarts)),
      WebServerSubFolder(std::move(webServerSubFolder)),
      DownloaderType(downloaderType),
      FLock(lock ? lock : &FOwnLock)
{
}

// A source built by TServerSourceData locks the table's own mutex, which is not recursive. Calling
// this or the other accessors while holding that lock would deadlock.
bool TDownloadableFile::NewFile() const
{
    std::lock_guard lock(*FLock);
    return FNewFile;
}

void TDownloadableFile::SetNewFile(bool value)
{
    std::lock_guard lock(*FLock);
    FNewFile = value;
}

THost TDownloadableFile::Host() const
{
    std::lock_guard lock(*FLock);
    return FHost;
}

void TDownloadableFile::SetHost(THost value)
{
    std::lock_guard lock(*FLock);
    FHost = value;
}

// Returns a copy made under the lock, so the caller can read it while another thread changes the
// source.
THeaderFile TDownloadableFile::HeaderFile() const
{
    std::lock_guard lock(*FLock);
    return FHeaderFile;
}

void TDownloadableFile::SetHeaderFile(const THeaderFile& value)
{
    std::lock_guard lock(*FLock);
    FHeaderFile = value;
}

// Compares and stores under one lock, so two threads cannot both accept the same name and the
// flag, name and host change together. The fields are set directly because the setters would lock
// the mutex again.
bool TDownloadableFile::CheckNewMatchingFile(const QString& newFileName, const QString& newFileLookup, THost newHost)
{
    std::lock_guard lock(*FLock);
    const QString& known = FHeaderFile.FileName();
    // By prefix the name must sort after the known one: with ...1030.zip known, ...1035.zip is
    // taken and ...1025.zip is not. By an exact lookup a different name is enough, even one that
    // sorts earlier. An empty known name lets the first prefixed name in.
    const bool accepted = (newFileName.startsWith(FileNameStarts, Qt::CaseInsensitive) && newFileName.compare(known) > 0)
                          || (newFileLookup == Lookup && newFileName != known);
    if (accepted) {
        FNewFile = true;
        FHeaderFile.SetFileName(newFileName);
        FHost = newHost;
    }
    return accepted;
}

// The match is exact, case included. The result is null when nothing matches, and the collection
// keeps ownership of what it returns.
TDownloadableFile* TDownloadableFiles::FindByLookup(const QString& lookup) const
{
    for (const auto& file : FItems)
        if (file->Lookup == lookup)
            return file.get();
    return nullptr;
}

namespace {

struct TSourceRow
{
    const char* Lookup;
    const char* FolderName;
    const char* FileNameStarts;
    const char* Exclude;
    const char* SubFolder;
    TDownloaderType Type;
};

using enum TDownloaderType;

// The array size is fixed by GeneralFileCount: extra rows do not compile, while missing ones would
// be zero-filled and still be added as sources with empty names.
constexpr TSourceRow GeneralSources[TServerSourceData::GeneralFileCount] = {
    {"P5_Reports", "/REPORTS/CURRENT/P5_Reports/", "PUBLIC_P5MIN_", "PUBLIC_P5MIN_FCAS_REQUIREMENT_", "", dtElec},
    {"PreDispatchIS_Reports", "/REPORTS/CURRENT/PreDispatchIS_Reports/", "PUBLIC_PREDISPATCHIS_", "", "", dtElec},
    {"Short_Term_PASA_Reports", "/REPORTS/CURRENT/Short_Term_PASA_Reports/", "PUBLIC_STPASA_", "", "", dtElec},
    {"Medium_Term_PASA_Reports", "/REPORTS/CURRENT/Medium_Term_PASA_Reports/", "PUBLIC_MTPASA_", "", "", dtElec},
    {"MTPASA_RegionAvailability", "/REPORTS/CURRENT/MTPASA_RegionAvailability/", "PUBLIC_MTPASAREGIONAVAILABILITY_", "",
     "", dtElec},
    {"Network", "/REPORTS/CURRENT/Network/", "PUBLIC_NETWORK_", "", "Network", dtNetwork},
    {"Price_Sensitivities_5min", "", "PUBLIC_P5MIN_SENSITIVITIES_", "", "", dtElec},
    {"Price_Sensitivities", "Reports/CURRENT/Predispatch_Sensitivities/", "PUBLIC_PREDISPATCH_SENSITIVITIES_", "", "",
     dtElec},
    {"Adjusted_Prices_Reports", "/Reports/CURRENT/Adjusted_Prices_Reports/", "PUBLIC_PRICE_REVISION_DISPATCH_", "", "",
     dtElec},
    {"InvokedGenCon", "", "GCLatest.zip", "", "", dtGenCon},
    {"DamLevels", "", "DamLevels.dat", "", "", dtDamLevels},
    {"BomWeather", "", "BomWeather_", "", "", dtWeather},
    {"VicGas_ScheduledRunLog", "/REPORTS/CURRENT/VicGas/", "INT108_V4_SCHEDULED_RUN_LOG_", "", "VicGas/", dtGas},
    {"VicGas_DFSData", "/REPORTS/CURRENT/VicGas/", "INT126_V4_DFS_DATA_1_", "", "VicGas/", dtGas},
    {"VicGas_IndicativeMarketPrice", "/REPORTS/CURRENT/VicGas/", "INT037B_V4_INDICATIVE_MKT_PRICE_1_", "", "VicGas/",
     dtGas},
    {"STTM_ExAnteMarketPrice", "/REPORTS/CURRENT/STTM/", "INT651_V1_EX_ANTE_MARKET_PRICE_RPT_1_", "", "STTM/", dtGas},
    {"STTM_ExAnteScheduleQuantity", "/REPORTS/CURRENT/STTM/", "INT652_V1_EX_ANTE_SCHEDULE_QUANTITY_RPT_1_", "", "STTM/",
     dtGas},
    {"STTM_ProvisionalMarketPrice", "/REPORTS/CURRENT/STTM/", "INT654_V1_PROVISIONAL_MARKET_PRICE_RPT_1_", "", "STTM/",
     dtGas},
    {"STTM_ProvisionalScheduleQuantity", "/REPORTS/CURRENT/STTM/", "INT655_V1_PROVISIONAL_SCHEDULE_QUANTITY_RPT_1_", "",
     "STTM/", dtGas},
    {"STTM_ExPostMarketData", "/REPORTS/CURRENT/STTM/", "INT657_V2_EX_POST_MARKET_DATA_RPT_1_", "", "STTM/", dtGas},
    {"GSH_Daily_Trans_Summary", "/REPORTS/CURRENT/GSH/GSH_Daily_Trans_Summary/", "PUBLIC_DAILYTRANSACTIONSUMMARY_", "", "",
     dtGas},
    {"GSH_Historical_Trans_Summary", "/REPORTS/CURRENT/GSH/GSH_Historical_Trans_Summary/",
     "PUBLIC_HISTORICALTRANSACTIONSUMMARY_", "", "", dtGas},
    {"BomTemp_Temperature", "", "BomTemp_Temperature_", "", "", dtTempNotification},
    {"BomTemp_Forecast", "", "BomTemp_Forecast_", "", "", dtTempNotification},
    {"Gas_Update", "", "GasUpdate_", "", "", dtGasNotification},
    {"GSH_Update", "", "GshUpdate_", "", "", dtGasNotification},
    {"Rooftop_PV_Update", "", "RooftopPVUpdate_", "", "", dtRooftopPVNotification},
    {"Market_Data_Update", "", "MARKET_NOTIFICATION_", "", "", dtMarketNotification},
    {"Elec_Dynamic_Update", "", "ELEC_NOTIFICATION_", "", "", dtElecDispatchNotification},
    {"Elec_Trading_Update", "", "ELEC_TRADING_NOTIFICATION_", "", "", dtElecTradingNotification},
    {"Operational_Demand_Historical_Update", "", "OD_HISTORICAL_NOTIFICATION_", "", "",
     dtOperationalDemandHistoricalNotification},
    {"Operational_Demand_Forecast_Update", "", "OD_FORECAST_NOTIFICATION_", "", "", dtOperationalDemandForecastNotification},
    {"MTPASA_DUID_Update", "", "MTPASADUIDUpdate_", "", "", dtMTPASADUIDAvailNotification},
    {"GasBB_Static_Update", "", "GASBB3_STATIC_NOTIFICATION_", "", "", dtGasBBStaticNotification},
    {"GasBB_Dynamic_Update", "", "GASBB3_DYNAMIC_NOTIFICATION_", "", "", dtGasBBDynamicNotification},
    {"Forward_Prices_Update", "", "ForwardPricesUpdate_", "", "", dtForwardPricesNotification},
};

std::unique_ptr<TDownloadableFile> MakeSource(const TSourceRow& row, std::mutex* lock)
{
    return std::make_unique<TDownloadableFile>(QString::fromLatin1(row.Lookup), QString::fromLatin1(row.FolderName),
                                               QString::fromLatin1(row.FileNameStarts), QString::fromLatin1(row.Exclude),
                                               QString::fromLatin1(row.SubFolder), row.Type, lock);
}

} // namespace

TServerSourceData::TServerSourceData()
{
    // The sources keep a pointer to FLock, so they must not outlive this table.
    for (const TSourceRow& row : GeneralSources)
        GeneralFiles.Add(MakeSource(row, &FLock));
    // This source and the three below are kept outside GeneralFiles, so a walk through that list
    // does not meet them.
    FVICGasQty = MakeSource({"VicGas_ScheduledSystemTotal", "", "INT235TD_V4_SCHED_SYSTEM_TOTAL_1_", "", "VicGas/", dtGas}, &FLock);
    FDispatchISFile = MakeSource({"DispatchIS_Reports", "", "PUBLIC_DISPATCHIS_", "", "", dtElec}, &FLock);
    FDispatchScadaFile = MakeSource({"Dispatch_SCADA", "", "PUBLIC_DISPATCHSCADA_", "", "", dtElec}, &FLock);
    FMarketNoticeFile = MakeSource({"Market_Notice", "", "FENNICK_MKTNOTICE_", "", "", dtMarketNotice}, &FLock);
}

TDateTime TServerSourceData::GetLastReceived(TDownloaderType index) const
{
    std::lock_guard lock(FLock);
    // at() raises std::out_of_range for a type beyond the table instead of reading past it.
    return FLastReceived.at(static_cast<std::size_t>(index));
}

void TServerSourceData::SetLastReceived(TDownloaderType index, TDateTime value)
{
    std::lock_guard lock(FLock);
    FLastReceived.at(static_cast<std::size_t>(index)) = value;
}

TDateTime TServerSourceData::TimeLastZuDispatchIS() const
{
    std::lock_guard lock(FLock);
    return FTimeLastZuDispatchIS;
}

void TServerSourceData::SetTimeLastZuDispatchIS(TDateTime value)
{
    std::lock_guard lock(FLock);
    FTimeLastZuDispatchIS = value;
}

// Records a debt for each sweep kind and keeps the earliest day: owed from 5 March, a call with 6
// March changes nothing and one with 4 March moves it back.
void TServerSourceData::OweSweeps(TDateTime FirstDay)
{
    std::lock_guard lock(FLock);
    for (std::optional<TDateTime>& owed : FSweepsOwedFrom)
        owed = owed ? std::min(*owed, FirstDay) : FirstDay;
}

// Empty when nothing is owed for this kind.
std::optional<TDateTime> TServerSourceData::SweepOwedFrom(TSweepKind Kind) const
{
    std::lock_guard lock(FLock);
    return FSweepsOwedFrom[static_cast<std::size_t>(Kind)];
}

void TServerSourceData::SweepReached(TSweepKind Kind, TDateTime FirstDay)
{
    std::lock_guard lock(FLock);
    std::optional<TDateTime>& owed = FSweepsOwedFrom[static_cast<std::size_t>(Kind)];
    // A sweep pays the debt only if it began on or before the owed day: owed from 5 March, a sweep
    // from 6 March leaves it standing. A debt moved further back while the sweep ran therefore
    // survives.
    if (owed && FirstDay <= *owed)
        owed.reset();
}

} // namespace qv
