/*
 * Maps each kind of server to a host through one table indexed by the ordinal of THost. HostName
 * checks the range, lets ResolveHost turn a random kind into a concrete one, and then takes the
 * host from ConfiguredHost, which prefers a test option to the table's default. HostCandidates
 * builds on the same steps to give a caller a second server to try. The state kept here is the set
 * of overrides already warned about, guarded by a mutex.
 */
#include "ZuQuorvaneServer.h"

#include "Logger.h"
#include "TestSettings.h"
#include "ZuExceptions.h"

#include <QRandomGenerator>

#include <array>
#include <mutex>
#include <set>
#include <utility>

namespace qv {

namespace {

// Sizes the table from the last enumerator: hDownload is 13, so there are 14 rows. A kind added
// after hDownload must take its place here, or InRange rejects it.
constexpr int HostKindCount = static_cast<int>(THost::hDownload) + 1;

struct THostDefinition
{
    const char* Name;
    bool Own;
    // Key of the Hosts section that overrides the default; null when none does.
    const char* OptionKey;
    // Host without scheme or path; the two API bases carry their scheme.
    const char* DefaultHost;
};

// The build's default hosts, in the order of THost.
constexpr std::array<THostDefinition, HostKindCount> Hosts = {{
    {"hUnknown", false, nullptr, ""},
    {"hRandomAppServer", true, nullptr, ""},
    {"hAppServer1", true, "Server1", "app1.quorvane.com.au"},
    {"hAppServer2", true, "Server2", "app2.quorvane.com.au"},
    {"hRegistration", true, "RegistrationServer", "account.quorvane.com.au"},
    {"hAEMO", false, "MarketOperatorServer", "www.nemweb.com.au"},
    {"hFennick", false, nullptr, "www.fennick.com.au"},
    {"hAPI", true, "APIServer", "https://api.quorvane.com.au"},
    {"hAPIDev", true, nullptr, "http://api-dev.quorvane.com.au"},
    {"hRandomAppServerDev", true, nullptr, ""},
    {"hAppServer1Dev", true, nullptr, "dev.quorvane.com.au"},
    {"hAppServer2Dev", true, nullptr, "dev.quorvane.com.au"},
    {"hRegistrationDev", true, nullptr, "account-dev.quorvane.com.au"},
    {"hDownload", true, "DownloadServer", "download.quorvane.com.au"},
}};

// The enumeration's underlying type is unsigned, so the upper bound is the only one to test.
bool InRange(THost host) { return static_cast<int>(host) < HostKindCount; }

// The index is not checked: callers pass a kind that InRange accepts or a fixed enumerator.
const THostDefinition& Definition(THost host) { return Hosts[static_cast<std::size_t>(host)]; }

// An override of an own server's host is worth one warning per value in the log.
void WarnOverrideOnce(const THostDefinition& def, const QString& value)
{
    static std::mutex lock;
    // Never deleted, so a lookup made while static objects are being destroyed still finds the
    // set.
    static std::set<std::pair<QString, QString>>* warned = new std::set<std::pair<QString, QString>>;
    {
        // The lock ends with this block, so other threads' lookups do not wait while the warning
        // is logged.
        std::lock_guard guard(lock);
        if (!warned->emplace(QString::fromLatin1(def.OptionKey), value).second)
            return;
    }
    Logger::GetLogger(QStringLiteral("ZuQuorvaneServer"))
        ->Warn(QStringLiteral("Test option Hosts/%1 overrides the host of %2 with \"%3\"")
                   .arg(QString::fromLatin1(def.OptionKey), QString::fromLatin1(def.Name), value));
}

QString ConfiguredHost(THost host)
{
    const THostDefinition& def = Definition(host);
    const QString fallback = QString::fromLatin1(def.DefaultHost);
    if (!def.OptionKey)
        return fallback;
    // A sentinel no file can hold tells a present key from a missing one.
    const QString missing(QChar(0));
    // Read afresh on each call, so nothing here holds on to an earlier value.
    const QString value = TTestSettings::GetValue<QString>(QStringLiteral("Hosts"), QString::fromLatin1(def.OptionKey), missing);
    if (value == missing)
        return fallback;
    // An override of a host that is not our own, such as hAEMO's, is used without a warning.
    if (def.Own)
        WarnOverrideOnce(def, value);
    return value;
}

} // namespace

QString HostKindName(THost host)
{
    return InRange(host) ? QString::fromLatin1(Definition(host).Name) : QString::number(static_cast<int>(host));
}

namespace ZuQuorvaneServer {

THost ResolveHost(THost host)
{
    // bounded(2) gives 0 or 1, so each server of the pair has an even chance.
    auto second = [] { return QRandomGenerator::global()->bounded(2) == 1; };
    switch (host) {
    case THost::hRandomAppServer: return second() ? THost::hAppServer2 : THost::hAppServer1;
    case THost::hRandomAppServerDev: return second() ? THost::hAppServer2Dev : THost::hAppServer1Dev;
    default: return host;
    }
}

THost OtherAppServer(THost host)
{
    switch (host) {
    case THost::hAppServer1: return THost::hAppServer2;
    case THost::hAppServer2: return THost::hAppServer1;
    case THost::hAppServer1Dev: return THost::hAppServer2Dev;
    case THost::hAppServer2Dev: return THost::hAppServer1Dev;
    default: return THost::hUnknown;
    }
}

QString HostName(THost host)
{
    // Must come before the table is indexed, since ResolveHost passes an unknown ordinal straight
    // through.
    if (!InRange(host))
        throw EApplicationException(QStringLiteral("Unexpected Host: ") + HostKindName(host));
    return ConfiguredHost(ResolveHost(host));
}

QStringList HostCandidates(THost host)
{
    if (host == THost::hRandomAppServer || host == THost::hRandomAppServerDev) {
        // Drawn once and kept: asking HostName for the random kind twice could name the same
        // server both times.
        const THost picked = ResolveHost(host);
        return {HostName(picked), HostName(OtherAppServer(picked))};
    }
    return {HostName(host)};
}

int AppServerCount()
{
    const QString one = Server1Host();
    const QString two = Server2Host();
    if (one.isEmpty() && two.isEmpty())
        return 0;
    // One server is left when either host is blank or both options name the same host.
    if (one.isEmpty() || two.isEmpty() || one == two)
        return 1;
    return 2;
}

QString Scheme(bool secure) { return secure ? QStringLiteral("https") : QStringLiteral("http"); }

QString HostWithScheme(const QString& scheme, const QString& host)
{
    // The API hosts bring their own scheme, so the one passed in has no effect on them.
    return host.contains(QLatin1String("://")) ? host : scheme + QLatin1String("://") + host;
}

// The range test comes first because it guards the table lookup.
bool IsOwnServer(THost host) { return InRange(host) && Definition(host).Own; }

// These five name concrete kinds, so they need neither the range check nor a draw.
QString Server1Host() { return ConfiguredHost(THost::hAppServer1); }
QString Server2Host() { return ConfiguredHost(THost::hAppServer2); }
QString RegistrationServerHost() { return ConfiguredHost(THost::hRegistration); }
QString APIServerHost() { return ConfiguredHost(THost::hAPI); }
QString MarketOperatorHost() { return ConfiguredHost(THost::hAEMO); }

} // namespace ZuQuorvaneServer

} // namespace qv
