/*
 * Turns market figures into display text, reads dates out of file names, starts and kills
 * processes, and derives the client identifier. Most routines are stateless; the exception is the
 * list of started processes, which StartProcess fills with each ID and its start time, and which
 * KillProcess consults before it sends a signal. Process facts come straight from /proc, so a
 * process can vanish between two reads and the readers answer "none" for that. GetClientID joins
 * the adapter choice with the session text and hashes the result. The name lookups share one
 * positional search over pairs of parallel lists, where an empty result means "not found".
 */
#include "GlobalFunctions.h"

#include "Exception.h"
#include "Format.h"
#include "Logger.h"
#include "Paths.h"
#include "ZuDiscrete.h"
#include "ZuQuorvaneConstants.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace qv::GlobalFunctions {

namespace {

const QString NoValue = QStringLiteral("?");

QString WithUnits(QString text, const QString& units) { return text + u' ' + units; }

// Shared by both price formats, which differ in the upper limit for two decimals and in the wide
// format. Both limits are exclusive and tested before rounding: with a limit of 1000, 999.5 gives
// "999.50", while 1000 and -100 use the wide format.
QString PriceText(double value, bool withDollar, double twoDecimalsBelow, QStringView wideFormat)
{
    // NaN has to leave here: it fails both comparisons below and would reach FormatFloat with the
    // wide format. Returning early also keeps the "$" off the "?".
    if (std::isnan(value))
        return NoValue;
    const QString text = FormatFloat(value > -100 && value < twoDecimalsBelow ? u"0.00" : wideFormat, value);
    return withDollar ? u'$' + text : text;
}

} // namespace

QString FormatPrice(double value, bool withDollar) { return PriceText(value, withDollar, 1000, u"#,##0"); }

QString FormatPriceCompact(double value, bool withDollar) { return PriceText(value, withDollar, 100, u"###0"); }

QString FormatQuantity(double value, const QString& units)
{
    // The decimal is chosen on the unrounded value: 9.96 is below 10 and prints as "10.0", whereas
    // 10 prints as "10". Zero is excepted so that it shows as "0".
    QString text;
    if (std::isnan(value))
        text = NoValue;
    else
        text = FormatFloat(value != 0 && std::abs(value) < 10 ? u"#,##0.0" : u"#,##0", value);
    return units.isEmpty() ? text : WithUnits(text, units);
}

QString FormatMagnitude(double value, const QString& units)
{
    if (std::isnan(value))
        return NoValue;
    // Tested before rounding, so 99999.4 already gives the empty text although it would round down
    // to 99,999. The units are dropped too, and callers get an empty string rather than a lone
    // unit.
    if (std::abs(value) > 99999)
        return {};
    return WithUnits(FormatFloat(u"#,##0", std::abs(value)), units);
}

QString FormatSignedQuantity(double value, const QString& units)
{
    if (std::isnan(value))
        return NoValue;
    if (std::abs(value) > 99999)
        return {};
    // The limit differs from FormatQuantity: 9 prints as "9.0" and 9.04 as "9", and zero has no
    // exception here, so it prints as "0.0".
    return WithUnits(FormatFloat(std::abs(value) > 9 ? u"#,##0" : u"#,##0.0", value), units);
}

namespace {

// The text after the underscore of the first "_20" in the name part; Exception with
// what and the file name when there is none.
QString DigitsAfterDatePrefix(const QString& fileName, QStringView what)
{
    const QString name = ExtractFileName(fileName);
    const qsizetype at = name.indexOf(u"_20");
    if (at < 0)
        throw Exception(QStringLiteral("Cannot extract ") + what.toString() + QStringLiteral(" from filename ") + fileName);
    // Skips only the underscore and keeps the "20", which is the start of the year:
    // "A_202407011230_B" gives "202407011230_B". Whatever follows the digits stays in the text, so
    // callers cut out fixed positions.
    return name.mid(at + 1);
}

// Takes year, month and day from positions 0-3, 4-5 and 6-7. Past the end of a short text mid()
// gives an empty piece, which then fails in the conversion instead of passing as a date.
TDateTime DateOfDigits(const QString& digits)
{
    return EncodeDate(DecimalToInt(digits.mid(0, 4)), DecimalToInt(digits.mid(4, 2)), DecimalToInt(digits.mid(6, 2)));
}

} // namespace

TDateTime DateFromFileName(const QString& fileName)
{
    return DateOfDigits(DigitsAfterDatePrefix(fileName, u"date"));
}

TDateTime DateTimeFromFileName(const QString& fileName)
{
    const QString digits = DigitsAfterDatePrefix(fileName, u"datetime");
    const TDateTime date = DateOfDigits(digits);
    // Hour and minute are required and sit directly after the eight date digits, so "202407011230"
    // gives 12 and 30.
    const int hour = DecimalToInt(digits.mid(8, 2));
    const int minute = DecimalToInt(digits.mid(10, 2));
    int second = 0;
    // Seconds are optional: in "202407011230_B" this piece is "_B", which is no number. The reset
    // makes the result 0 whatever the failed conversion left in the variable.
    if (!TryDecimalToInt(digits.mid(12, 2), second))
        second = 0;
    return date + EncodeTime(hour, minute, second, 0);
}

QString QuarterCaption(TDateTime date)
{
    // Integer division maps months to calendar quarters: January gives 3 / 3 = 1, March 5 / 3 = 1,
    // April 6 / 3 = 2 and December 14 / 3 = 4.
    return u'Q' + QString::number((MonthOf(date) + 2) / 3) + FormatDateTime(u"-yy", date);
}

double InterpolateLinear(double t1, double v1, double t2, double v2, double t)
{
    if (t1 > t2)
        throw Exception(QStringLiteral("Invalid date time for interpolation"));
    if (t < t1)
        return v1;
    // Using >= rather than > also settles t1 = t2: each t has then returned v1 or v2 before the
    // division, so t2 - t1 is positive below. For (0, 10) and (4, 30), t = 1 gives 10 + 20 * 1 / 4
    // = 15.
    if (t >= t2)
        return v2;
    return v1 + (v2 - v1) * (t - t1) / (t2 - t1);
}

// ---------------------------------------------------------------------------------------
// Processes

namespace {

struct TProcessStat
{
    char State = '?';
    std::uint64_t StartTime = 0; // clock ticks after boot
};

// The state and start time of /proc/<pid>/stat; none when the process is gone.
std::optional<TProcessStat> ReadProcessStat(TProcessID pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readAll();
    // The command name in brackets may hold anything, blanks and brackets included.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    // Skips the bracket and the blank after it, so element 0 is the state. Searching for the last
    // bracket matters: a process named "a) b" would otherwise shift each field that follows.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // After the name: state (field 3) ... start time (field 22).
    constexpr int StateIndex = 0;
    constexpr int StartTimeIndex = 22 - 3;
    // A line with too few fields counts as "no process", which keeps the two index accesses below
    // within the list.
    if (fields.size() <= StartTimeIndex || fields[StateIndex].isEmpty())
        return std::nullopt;
    bool ok = false;
    TProcessStat stat{fields[StateIndex][0], fields[StartTimeIndex].toULongLong(&ok)};
    return ok ? std::optional(stat) : std::nullopt;
}

// A process that has ended but has not been reaped yet still has its entry.
bool IsRunning(TProcessID pid)
{
    const auto stat = ReadProcessStat(pid);
    return stat && stat->State != 'Z' && stat->State != 'X';
}

// The processes StartProcess started, with when each started, so that an ID that has
// passed to another process is never ended.
struct TStartedProcesses
{
    // Guards List; StartProcess and KillProcess hold it for each access. List has at most one
    // entry per ID, and an entry stays until KillProcess takes it out or the same ID is started
    // again.
    std::mutex Lock;
    std::vector<std::pair<TProcessID, std::uint64_t>> List;
};

// The list is created on first use, so it does not depend on the order in which static objects are
// initialised.
TStartedProcesses& StartedProcesses()
{
    static TStartedProcesses started;
    return started;
}

// Builds the command only for the error message of StartProcess; the process itself receives the
// argument list unchanged. An empty argument shows as "" so that it stays visible.
QString CommandText(const QString& program, const QStringList& arguments)
{
    QStringList parts;
    for (const QString& part : QStringList{program} + arguments) {
        if (part.isEmpty() || part.contains(u' ') || part.contains(u'"') || part.contains(u'\''))
            parts.append(u'"' + QString(part).replace(QStringLiteral("\""), QStringLiteral("\\\"")) + u'"');
        else
            parts.append(part);
    }
    return parts.join(u' ');
}

ILoggerPtr Log() { return Logger::GetLogger(QStringLiteral("GlobalFunctions")); }

} // namespace

TProcessID StartProcess(const QString& program, const QStringList& arguments, const QString& startupFolder)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(startupFolder);
    qint64 pid = 0;
    if (!process.startDetached(&pid) || pid <= 0) {
        throw EOSError(process.errorString() + QStringLiteral("\n\n[Start Up] ") + startupFolder + QStringLiteral("\n\n[Command] ") +
                       CommandText(program, arguments));
    }
    const auto id = static_cast<TProcessID>(pid);
    // A process that has already ended is not recorded: there is nothing left to end.
    if (const auto stat = ReadProcessStat(id)) {
        TStartedProcesses& started = StartedProcesses();
        std::lock_guard lock(started.Lock);
        // The system reuses IDs. An old entry left under this ID would be found first by
        // KillProcess, its start time would not match, and the new process would be left running.
        std::erase_if(started.List, [id](const auto& entry) { return entry.first == id; });
        started.List.emplace_back(id, stat->StartTime);
    }
    return id;
}

void ProcessIDs(QList<TProcessID>& list)
{
    list.clear();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const int pid = entry.toInt(&ok);
        // Only numeric names are processes; entries such as "self" or "sys" fail the conversion
        // and are skipped.
        if (ok && pid > 0)
            list.append(pid);
    }
    // The folder listing is ordered as text, with "10" before "9". ProcessExists does a binary
    // search on this list and needs numeric order.
    std::sort(list.begin(), list.end());
}

bool ProcessExists(TProcessID pid)
{
    if (pid == 0)
        return false;
    QList<TProcessID> ids;
    ProcessIDs(ids);
    if (!std::binary_search(ids.cbegin(), ids.cend(), pid))
        return false;
    // Being listed is not enough, since an ended process keeps its /proc entry until its parent
    // reaps it.
    return IsRunning(pid);
}

QString ProcessExeName(TProcessID pid)
{
    if (pid <= 0 || !IsRunning(pid))
        return {};
    const QString folder = QStringLiteral("/proc/%1/").arg(pid);
    QString target = QFile::symLinkTarget(folder + QStringLiteral("exe"));
    if (!target.isEmpty()) {
        // Linux appends this to the link target when the executable has been removed or replaced
        // while running.
        target.remove(QStringLiteral(" (deleted)"));
        return ExtractFileName(target);
    }
    // Another user's process hides its executable; its command name is still readable.
    QFile comm(folder + QStringLiteral("comm"));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    // The kernel cuts this name to 15 characters and ends it with a line break, so it can be
    // shorter than the executable's file name.
    return QString::fromUtf8(comm.readAll()).trimmed();
}

void KillProcess(TProcessID pid)
{
    // kill() reads 0 and negative numbers as process groups, so they must not get that far.
    if (pid <= 0)
        return;
    // Ends without running destructors or exit handlers and without flushing buffered output.
    if (pid == static_cast<TProcessID>(::getpid()))
        std::_Exit(0);

    // The entry is taken out under the lock, and logging, the /proc read and the signal follow
    // after its release. An entry serves one call: a second call with the same ID finds nothing
    // and logs the warning.
    std::optional<std::uint64_t> startTime;
    {
        TStartedProcesses& started = StartedProcesses();
        std::lock_guard lock(started.Lock);
        const auto it = std::find_if(started.List.begin(), started.List.end(),
                                     [pid](const auto& entry) { return entry.first == pid; });
        if (it != started.List.end()) {
            startTime = it->second;
            started.List.erase(it);
        }
    }
    if (!startTime) {
        Log()->Warn(u"Process %d was not started by this program and is left running", {pid});
        return;
    }
    const auto stat = ReadProcessStat(pid);
    // ID and start time together identify a process; the ID alone could by now belong to a
    // stranger.
    if (!stat || stat->StartTime != *startTime)
        return; // it has ended; the ID may belong to another process by now
    ::kill(pid, SIGKILL);
}

QString SessionIDText()
{
    const QString session = qEnvironmentVariable("XDG_SESSION_ID");
    bool ok = false;
    const qulonglong id = session.toULongLong(&ok);
    // Only plain decimal numbers count: "c2" gives "0", and "007" is normalised to "7". The
    // conversion would accept a leading plus sign, hence the extra test.
    return ok && !session.startsWith(u'+') ? QString::number(id) : QStringLiteral("0");
}

// ---------------------------------------------------------------------------------------
// Client identifier

std::vector<TNetworkAdapter> NetworkAdapters()
{
    std::vector<TNetworkAdapter> adapters;
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        TNetworkAdapter a;
        a.Name = i.name();
        a.HardwareAddress = i.hardwareAddress();
        a.IsUp = i.flags().testFlag(QNetworkInterface::IsUp);
        a.IsLoopback = i.flags().testFlag(QNetworkInterface::IsLoopBack) || i.type() == QNetworkInterface::Loopback;
        // Bridges, tunnels, container and VPN adapters have no device behind them.
        a.IsVirtual = i.type() == QNetworkInterface::Virtual ||
                      !QFileInfo::exists(QStringLiteral("/sys/class/net/") + i.name() + QStringLiteral("/device"));
        adapters.push_back(std::move(a));
    }
    return adapters;
}

QString ClientAdapterAddress(std::span<const TNetworkAdapter> adapters)
{
    // Rejects empty and all-zero addresses: "00:00:00:00:00:00" has no letter or digit other than
    // 0, while "02:00:00:00:00:00" passes.
    const auto hasAddress = [](const QString& address) {
        return std::any_of(address.begin(), address.end(), [](QChar c) { return c.isLetterOrNumber() && c != u'0'; });
    };
    const TNetworkAdapter* chosen = nullptr;
    for (const TNetworkAdapter& a : adapters) {
        if (!a.IsUp || a.IsLoopback || a.IsVirtual || !hasAddress(a.HardwareAddress))
            continue;
        // Taking the smallest name makes the choice independent of the order in which the system
        // lists adapters. The comparison is textual, so "eth10" comes before "eth2".
        if (!chosen || a.Name < chosen->Name)
            chosen = &a;
    }
    return chosen ? chosen->HardwareAddress : QString();
}

QString ClientID(std::span<const TNetworkAdapter> adapters, const QString& sessionID)
{
    // The identifier depends on this exact text, so changing the separator or the order changes it
    // for each client. With no suitable adapter the address is empty and session 3 gives ",3".
    const QString text = ClientAdapterAddress(adapters) + u',' + sessionID;
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString GetClientID()
{
    const std::vector<TNetworkAdapter> adapters = NetworkAdapters();
    return ClientID(adapters, SessionIDText());
}

// ---------------------------------------------------------------------------------------
// Region and interconnector names

namespace {

// Position by position with ZuQuorvaneConstants::RegionIDs.
const QStringList& RegionNames()
{
    static const QStringList names = {"Queensland", "New South Wales", "Victoria", "South Australia", "Tasmania"};
    return names;
}

// Paired by position with InterconnectorIDs: "Heywood" at index 4 belongs to "V-SA". Insert or
// move an entry in both lists together.
const QStringList& InterconnectorNames()
{
    static const QStringList names = {"Terranora", "QNI", "VIC to NSW", "Murraylink", "Heywood", "Basslink"};
    return names;
}

const QStringList& InterconnectorIDs()
{
    static const QStringList ids = {"N-Q-MNSP1", "NSW1-QLD1", "VIC1-NSW1", "V-S-MNSP1", "V-SA", "T-V-MNSP1"};
    return ids;
}

// The text at the position of key in keys; empty when keys does not hold it.
QString Translate(const QStringList& keys, const QStringList& values, QStringView key)
{
    // values must be at least as long as keys, because the index found in one is used unchecked in
    // the other. Callers read an empty result as "not found", so no table entry may be empty.
    const int i = TArrayUtils::IndexOf(keys, key);
    return i < 0 ? QString() : values[i];
}

[[noreturn]] void RaiseNotFound(const char* what, QStringView value)
{
    throw Exception(QString::fromLatin1(what) + QStringLiteral(" \"") + value.toString() + QStringLiteral("\" not found."));
}

} // namespace

QString RegionNameToID(QStringView name, bool withoutDigit)
{
    QString id = Translate(RegionNames(), ZuQuorvaneConstants::RegionIDs(), name);
    if (id.isEmpty())
        RaiseNotFound("Region", name);
    // Region IDs end in a single digit, so one character is cut: "QLD1" becomes "QLD".
    if (withoutDigit)
        id.chop(1);
    return id;
}

QString RegionIDToName(QStringView id)
{
    const QString name = Translate(ZuQuorvaneConstants::RegionIDs(), RegionNames(), id);
    if (name.isEmpty())
        RaiseNotFound("Region", id);
    return name;
}

QString InterconnectorNameToID(QStringView name)
{
    const QString id = Translate(InterconnectorNames(), InterconnectorIDs(), name);
    if (id.isEmpty())
        RaiseNotFound("Interconnector", name);
    return id;
}

QString MarketIDOfName(QStringView name)
{
    // Calls Translate rather than RegionNameToID, which would raise for a name that is not a
    // region before the interconnectors are tried.
    QString id = Translate(RegionNames(), ZuQuorvaneConstants::RegionIDs(), name);
    if (id.isEmpty())
        id = Translate(InterconnectorNames(), InterconnectorIDs(), name);
    if (id.isEmpty())
        throw Exception(QStringLiteral("Could not find market ID for \"") + name.toString() + u'"');
    return id;
}

} // namespace qv::GlobalFunctions
