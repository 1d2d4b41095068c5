#pragma once
// The kinds of server endpoint the program talks to, and the routines that turn a kind
// into a host. The series keys carry the kind, so it lives with the market model; the
// transport names every server by kind and asks here for its host.
//
// The Hosts section of the test options overrides a host whenever its key is present,
// even with an empty value. Any host value may carry ":port". Stateless apart from the
// shared random generator; safe from any thread.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qv {

// Ordinals are stored and compared: keep the order.
enum class THost : std::uint8_t {
    hUnknown,
    hRandomAppServer,
    hAppServer1,
    hAppServer2,
    hRegistration,
    hAEMO,
    hFennick,
    hAPI,
    hAPIDev,
    hRandomAppServerDev,
    hAppServer1Dev,
    hAppServer2Dev,
    hRegistrationDev,
    hDownload
};

// "hAppServer1" for THost::hAppServer1; the ordinal as text outside the enumeration.
QString HostKindName(THost host);

namespace ZuQuorvaneServer {

// The random kinds become one of their two servers (one fair draw each call); every
// other kind is returned unchanged.
THost ResolveHost(THost host);
// The other server of a concrete pair; hUnknown for every other kind.
THost OtherAppServer(THost host);
// The host of a kind (random kinds drawn afresh); raises EApplicationException
// "Unexpected Host: " + name outside the enumeration.
QString HostName(THost host);
// The hosts to try in order: for a random kind the drawn server, then the other one.
QStringList HostCandidates(THost host);
// Distinct production application servers configured: 0, 1 or 2.
int AppServerCount();
QString Scheme(bool secure);
// host unchanged when it already holds "://", else scheme + "://" + host.
QString HostWithScheme(const QString& scheme, const QString& host);
bool IsOwnServer(THost host);

QString Server1Host();
QString Server2Host();
QString RegistrationServerHost();
QString APIServerHost();
QString MarketOperatorHost();

} // namespace ZuQuorvaneServer

} // namespace qv
