/*
 * Builds the URL of a reference-list request, downloads its text and keeps that text in one file
 * per request identifier; the templates of TInfoServer turn the text into records. GetList sets
 * the order: BuildURL comes first because it sets the URL and the identifier, which names the
 * cache file, and then the download and the cache file are tried by the request's priority.
 * Download and the cache file methods catch failures, log them and answer with an empty or false
 * result, which lets GetList turn to the other source. CheckDataChange takes the same path to ask
 * for change times. The cache folder is the state that calls share.
 */
#include "InfoServer.h"

#include "AtomicFile.h"
#include "Format.h"
#include "Logger.h"
#include "QuorvaneExceptions.h"
#include "Session.h"
#include "Settings.h"
#include "ZuQuorvaneServer.h"
#include "ZuSimpleHTTP.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qv {

namespace {

// Resolved at every use, so that the lines go to the factory registered now.
ILoggerPtr InfoLog() { return Logger::GetLogger(QStringLiteral("TInfoServer")); }

// Limits an invalid text to its first 100 characters, so that a large reply adds only a short
// sample to the log.
QString Head(const QString& text) { return text.left(100); }

// Minutes are nn in this pattern, unlike the Qt patterns in AddParameters, where they are mm.
QString DateTimeText(TDateTime value) { return FormatDateTime(u"dd/MM/yyyy hh:nn:ss", value); }

} // namespace

// ---- Request ----------------------------------------------------------------------

TInfoRequest::TInfoRequest(const QString& Endpoint, const QString& CacheSerial) : FEndpoint(Endpoint)
{
    // The member belongs to the base class, so it cannot stand in the initializer list and is
    // assigned here.
    FServerCacheSerial = CacheSerial;
}

THost TInfoRequest::GetHost() { return THost::hAPI; }

// The endpoint is appended unencoded: "data-lastchanged" gives "/api/data/v1/data-lastchanged".
QString TInfoRequest::GetPath() { return QStringLiteral("/api/data/v1/") + FEndpoint; }

void TInfoRequest::AddParameters(QStringList& Params)
{
    // Runs first so that whatever the base class adds stands before the request's own parameters.
    TRESTRequestAbstract::AddParameters(Params);
    for (auto it = FParams.cbegin(); it != FParams.cend(); ++it) {
        const QVariant& value = it.value();
        QString text;
        // The exact type is compared, not whether the value converts to a date, because a string
        // can convert too; a string holding a date is sent as the text it is. No fraction or zone
        // is written, so milliseconds are dropped.
        if (value.metaType() == QMetaType::fromType<QDateTime>())
            text = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        else if (value.metaType() == QMetaType::fromType<QDate>())
            text = value.toDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("T00:00:00");
        else
            text = URLEncode(value.toString());
        Params << it.key() + QLatin1Char('=') + text;
    }
    if (!FResponseColumns.isEmpty())
        Params << QStringLiteral("responseColumns=") + FResponseColumns;
}

// ---- Records ----------------------------------------------------------------------

const TRttiClass& TRestLastChanged::StaticClassInfo()
{
    using R = TRestLastChanged;
    // Built once, on the first call, and valid until the program ends, so callers may keep the
    // reference. The field names registered here are also the columns that a request asks for
    // through GetFieldNames.
    static const TRttiClass info = TRttiClass(u"TRestLastChanged", u"InfoServer", nullptr)
                                       .Field<&R::TABLEGROUP>(u"TABLEGROUP")
                                       .Field<&R::TABLENAME>(u"TABLENAME")
                                       .Field<&R::LASTCHANGED, RttiTypes::DateTime>(u"LASTCHANGED");
    return info;
}

const TRttiClass& TRestDUIDDetailsRecord::StaticClassInfo()
{
    using R = TRestDUIDDetails;
    // The members belong to the plain record TRestDUIDDetails, a base of this class, so the member
    // pointers are taken from there. Its name is registered too, and it is what GetList writes to
    // the log as the class name.
    static const TRttiClass info = TRttiClass(u"TRestDUIDDetails", u"MarketUnitDetails", nullptr)
                                       .Field<&R::DUID>(u"DUID")
                                       .Field<&R::NAME>(u"NAME")
                                       .Field<&R::UNITTYPE>(u"UNITTYPE")
                                       .Field<&R::START_DATE, RttiTypes::DateTime>(u"START_DATE")
                                       .Field<&R::END_DATE, RttiTypes::DateTime>(u"END_DATE")
                                       .Field<&R::REGIONID>(u"REGIONID")
                                       .Field<&R::PARTICIPANTID>(u"PARTICIPANTID")
                                       .Field<&R::PARTICIPANTNAME>(u"PARTICIPANTNAME")
                                       .Field<&R::STATIONID>(u"STATIONID")
                                       .Field<&R::STATIONNAME>(u"STATIONNAME")
                                       .Field<&R::CONNECTIONPOINTID>(u"CONNECTIONPOINTID")
                                       .Field<&R::DISPATCHTYPE>(u"DISPATCHTYPE")
                                       .Field<&R::DISPATCHSUBTYPE>(u"DISPATCHSUBTYPE")
                                       .Field<&R::SCHEDULE_TYPE>(u"SCHEDULE_TYPE")
                                       .Field<&R::PRIMARYLOSSFACTOR>(u"PRIMARYLOSSFACTOR")
                                       .Field<&R::SECONDARYLOSSFACTOR>(u"SECONDARYLOSSFACTOR")
                                       .Field<&R::MAXCAPACITY>(u"MAXCAPACITY")
                                       .Field<&R::CO2E_EMISSIONS_FACTOR>(u"CO2E_EMISSIONS_FACTOR")
                                       .Field<&R::CO2E_ENERGY_SOURCE>(u"CO2E_ENERGY_SOURCE")
                                       .Field<&R::INTERCONNECTORID>(u"INTERCONNECTORID");
    return info;
}

// ---- Dates ------------------------------------------------------------------------

std::optional<double> InfoServerJSON::DateTimeOf(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // The time is optional as a whole but needs its seconds: "2024-03-05" and
    // "2024-03-05T14:30:00" match, "2024-03-05T14:30" does not. A zone is accepted only after a
    // time. The pattern is compiled once.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(Z|[+-]\d{2}(?::?\d{2})?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(value.toString());
    if (!match.hasMatch())
        return std::nullopt;
    // A group that captured nothing reads as 0.
    const auto number = [&](int group) { return match.captured(group).toInt(); };
    TDateTime date = 0;
    // The pattern checks digits only, so a month of 13 gets this far and has to be refused here.
    if (!TryEncodeDate(number(1), number(2), number(3), date))
        return std::nullopt;
    if (!match.hasCaptured(4))
        return date;
    int hour = number(4);
    const int minute = number(5);
    const int second = number(6);
    const QString fraction = match.captured(7);
    // Padding and cutting give milliseconds from a fraction of any length: "5" becomes "500", "12"
    // becomes "120", and "123456" is cut, not rounded, to "123".
    const int msec = fraction.isEmpty() ? 0 : (fraction + QStringLiteral("00")).left(3).toInt();
    bool endOfDay = false;
    // Hour 24 is accepted only as exactly 24:00:00. It is encoded as hour 0 and the day is added
    // afterwards, which also carries over the end of a month: 2024-03-31T24:00:00 becomes 1 April,
    // 00:00.
    if (hour == 24) {
        if (minute != 0 || second != 0 || msec != 0)
            return std::nullopt;
        endOfDay = true;
        hour = 0;
    }
    TDateTime time = 0;
    if (!TryEncodeDateTime(number(1), number(2), number(3), hour, minute, second, msec, time))
        return std::nullopt;
    if (endOfDay)
        time += 1;
    const QString zone = match.captured(8);
    // A value without a zone is returned as written, and "Z" needs no shift.
    if (!zone.isEmpty() && zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const QString digits = zone.mid(1).remove(QLatin1Char(':'));
        // The minutes may be absent: "+10" gives 600, and "-03:30" gives 210 with sign -1.
        const int offsetMinutes = digits.left(2).toInt() * 60 + (digits.size() > 2 ? digits.mid(2).toInt() : 0);
        if (offsetMinutes > 18 * 60)
            return std::nullopt;
        // Local time is ahead of UTC by a positive offset, so the offset is subtracted: 10:00 at
        // +10:00 becomes 00:00. The divisor is a double, which keeps the fraction of a day.
        time -= sign * offsetMinutes / (24.0 * 60.0);
    }
    return time;
}

// ---- Server -----------------------------------------------------------------------

std::optional<QString> TInfoServer::Download(TInfoRequest& Request, const QString& ClassName)
{
    try {
        return Request.DownloadFromURL();
    } catch (const ECancelledException&) {
        // Cancelling is not logged as an error, but the result is the same as after a failure, so
        // GetList still tries the cache file.
        return std::nullopt;
    } catch (const std::exception& e) {
        InfoLog()->Error(QStringLiteral("Failed to download list of %1 from InfoServer URL %2").arg(ClassName, Request.URL()),
                         e);
        return std::nullopt;
    }
}

void TInfoServer::LogDownloaded(bool Valid, const QString& ClassName, const QString& URL, const QString& Text)
{
    // The arg call with several arguments fills its places in one pass. Percent signs in an
    // encoded URL or in the data are therefore not mistaken for places, as they could be with
    // chained calls.
    if (Valid)
        InfoLog()->Debug(QStringLiteral("Downloaded list of %1 from InfoServer URL %2").arg(ClassName, URL));
    else
        InfoLog()->Error(QStringLiteral("Invalid data for list of %1 from InfoServer URL %2, data: %3")
                             .arg(ClassName, URL, Head(Text)));
}

void TInfoServer::LogCacheLoaded(bool Valid, const QString& ClassName, const QString& ID, const QString& Text)
{
    if (Valid)
        InfoLog()->Debug(QStringLiteral("Loaded list of %1 from cache file with ID %2").arg(ClassName, ID));
    else
        InfoLog()->Error(QStringLiteral("Invalid data for list of %1 from cache file with ID %2, data: %3")
                             .arg(ClassName, ID, Head(Text)));
}

// Only logs; LoadListFromCache throws the exception on afterwards.
void TInfoServer::LogCacheFailure(const QString& ClassName, const QString& ID, const std::exception& e)
{
    InfoLog()->Error(QStringLiteral("Failed to load list of %1 from cache file with ID: %2").arg(ClassName, ID), e);
}

QString TInfoServer::CacheFileName(const QString& ID)
{
    // The folder is asked for at each call, so no path is kept here when the settings change. The
    // ID becomes the file name as it is and must be valid as one.
    const QString folder = Session::GetSettings()->GetDataFolderPath(TDataFolder::fdCache);
    return QDir(folder).filePath(ID + QStringLiteral(".dat"));
}

bool TInfoServer::ReadCacheFile(const QString& ID, std::int32_t FreshnessHours, QString& Text)
{
    Text.clear();
    // Declared outside the try block so that the handler can name the file; it is still empty when
    // CacheFileName itself threw.
    QString path;
    try {
        path = CacheFileName(ID);
        const QFileInfo info(path);
        if (!info.exists()) {
            InfoLog()->Debug(QStringLiteral("No cache file: %1").arg(path));
            return false;
        }
        // With 2 hours, a file written at 10:00 is fresh until just before 12:00. With 0 or
        // NeverCache, a file written in the past is not fresh. The product is taken in 64 bits
        // because 32 bits would overflow from 596524 hours on.
        const bool fresh = FreshnessHours == TInfoRequest::AnyAge ||
                           info.lastModified().addSecs(std::int64_t{FreshnessHours} * 3600) > QDateTime::currentDateTime();
        if (!fresh) {
            InfoLog()->Debug(QStringLiteral("Cache file is too old: %1").arg(path));
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EInOutError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
        Text = QString::fromUtf8(file.readAll());
        InfoLog()->Debug(QStringLiteral("Cache file read: %1").arg(path));
        return true;
    } catch (const std::exception& e) {
        InfoLog()->Error(QStringLiteral("Failed to read cache file: %1").arg(path), e);
        Text.clear();
        return false;
    }
}

QString TInfoServer::WriteCacheFile(const QString& ID, const QString& Text)
{
    QString path;
    try {
        path = CacheFileName(ID);
        // A fresh install has no cache folder until the first list is saved.
        const QString folder = QFileInfo(path).absolutePath();
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(folder))
            throw EInOutError(QStringLiteral("Cannot make the cache folder ") + folder);
        // Atomic: a reader or another writer of the same list sees a whole reply.
        SaveFileAtomically(path, Text.toUtf8());
        InfoLog()->Debug(QStringLiteral("Data cached to %1").arg(path));
        return path;
    } catch (const std::exception& e) {
        // GetList does not look at the result, since the downloaded list is usable even when
        // saving it failed.
        InfoLog()->Error(QStringLiteral("Failed to save data to cache: ") + path, e);
        return {};
    }
}

// A file that does not exist counts as deleted. LoadListFromCache calls this for a text that gives
// no list, so that the next call does not read the same text again.
bool TInfoServer::DeleteCacheFile(const QString& ID)
{
    try {
        const QString path = CacheFileName(ID);
        if (QFileInfo::exists(path)) {
            if (!QFile::remove(path))
                throw EInOutError(QStringLiteral("Cannot delete %1").arg(path));
            InfoLog()->Debug(QStringLiteral("Deleted cache file: %1").arg(path));
        }
        return true;
    } catch (const std::exception& e) {
        InfoLog()->Error(QStringLiteral("Failed to delete cache file with ID: ") + ID, e);
        return false;
    }
}

// An exception from GetList passes through to the caller, so false means that no matching change
// was found, not that the check failed.
bool TInfoServer::CheckDataChange(TDateTime Since, TDateTime& LastChanged, const QString& TableGroup,
                                  const QString& TableName)
{
    TInfoRequest request(QStringLiteral("data-lastchanged"), {});
    // The answer is of use only while it is current, so it is not saved.
    request.SetFreshnessHours(TInfoRequest::NeverCache);
    request.SetResponseColumns(TRttiUtils::GetFieldNames(TRestLastChanged::StaticClassInfo()));
    const IInfoResponsePtr<TRestLastChanged> response = GetList<TRestLastChanged>(request);
    // Points into the response's own list, so the response must live until the last use below. A
    // later match replaces an earlier one, and a time equal to Since does not count as a change.
    const TRestLastChanged* found = nullptr;
    for (const TRestLastChanged& record : response->GetData())
        if (record.TABLEGROUP == TableGroup && (TableName.isEmpty() || record.TABLENAME == TableName) &&
            record.LASTCHANGED > Since)
            found = &record;
    // Without a match, the caller's value stays as it was.
    if (found)
        LastChanged = found->LASTCHANGED;
    InfoLog()->Info(QStringLiteral("Checked changes of table %1 since %2 - %3")
                        .arg(TableName.isEmpty() ? QStringLiteral("group ") + TableGroup : TableName,
                             DateTimeText(Since),
                             found ? QStringLiteral("Change detected at ") + DateTimeText(found->LASTCHANGED)
                                   : QStringLiteral("No change")));
    return found != nullptr;
}

} // namespace qv
