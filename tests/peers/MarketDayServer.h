#pragma once
// A live market day on the local peers: the generated days of yesterday and today are
// published interval by interval as market time reaches each file's arrival, as the
// operator and the product's servers publish them. The application servers serve
// "/Data/ZuLatest.txt" (the newest file of each family, the dispatch line first), each
// published file below "/Data/Quorvane/" (zipped, by its full name and, for dispatch
// and SCADA, by its interval's short name), the start-up batch streams, and the
// essential files below "/Data/". The feed greets with the services list, sends the
// dispatch-run and new-files events at each new interval and a heartbeat every 10 s;
// the updates file names the Linux package (kLinuxPackage); the account server knows
// any address, takes any key and keeps the alert rules and delivery details it is
// given (LocalUser); "QuorvaneVersion.dat" names the program's own version; the API
// answers the requests that carry the web token it hands out from the model where it
// is modelled, with empty data elsewhere;
// "/Data/qv2/" serves the day files of the last month's ended trading days from the
// model, and "/Data/Historical/YestBid/" those days' yesterday's bids
// ("PUBLIC_YESTBID_yyyymmdd.zip" holding the ".csv" of replay::YesterdaysBids); a time
// server answers the clock check. Market time is the caller's (Advance),
// so tests step it and the qv_peers tool follows the clock.
//
// The zips are made with test::MakeStoredZip of the same test kit
// (tests/transport/support/TransportTestSupport.h).

#include "AccountServerPeer.h"
#include "GeneratedMarketDay.h"
#include "SntpPeer.h"
#include "SocketIOFeedPeer.h"
#include "TestPeers.h"

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

namespace qv::test {

// The essential files the data manager fetches from "/Data/" at start-up: Holidays.dat,
// Videos.dat and the updates file from the fixtures (with moreUpdates after its
// records), and Market.zip with the model's units and network files and the gas network
// fixture. Each is written whole or not at all. Raises when a fixture cannot be read.
void FillServedFolder(const QString& folder, const QByteArray& moreUpdates = {});

class TMarketDayServer
{
public:
    static constexpr const char* kWebToken = "JWT-LOCAL";
    // The program's package for Linux, which the served updates file names in its
    // last record (LinuxPackageRecord).
    static constexpr const char* kLinuxPackage = "quorvane_amd64.deb";
    static QByteArray LinuxPackageRecord() { return QByteArray("L,") + kLinuxPackage + "\r\n"; }
    static constexpr const char* kToken = "TK-LOCAL";
    // The one user the account server keeps: any address signs in as it, with its
    // delivery details and a few alert rules.
    static TAccountServerPeer::TKeptUser LocalUser();

    // Publishes what is due at marketNow, but the newest interval when holdSeconds > 0:
    // that one waits until market time is holdSeconds past marketNow. served: the
    // folder of the essential files (filled here). timePort: the time server's port, 0
    // for any free one.
    TMarketDayServer(TPeerKit& kit, TSocketIOFeedPeer& feed, const QString& served, TDateTime marketNow,
                     int holdSeconds = 0, quint16 timePort = 0);
    ~TMarketDayServer();
    TMarketDayServer(const TMarketDayServer&) = delete;
    TMarketDayServer& operator=(const TMarketDayServer&) = delete;

    // Publishes every file due by then, rolling on to the next market day; each new
    // dispatch interval is announced on the feed. Main thread.
    void Advance(TDateTime marketNow);

    // The test options: the peers' hosts with the feed's as Feed1 and Feed2, the time
    // server's as NTP, and the given options.
    void WriteTestSettings(const std::map<QString, QString>& options = {});

    // The time server's port.
    quint16 TimePort() const { return FTime.Port(); }

    // The end of the newest published dispatch interval; 0 before any.
    TDateTime NewestInterval() const;
    // The header the application servers serve now.
    QByteArray ZuLatest() const;

    struct TState;

private:
    void Publish(TDateTime at, const std::vector<replay::TArrival>& files);
    void LoadDays(TDateTime marketNow);

    TPeerKit& FKit;
    TSocketIOFeedPeer& FFeed;
    std::shared_ptr<TState> FState;
    // The days loaded, by their midnight, with their files by arrival.
    std::map<TDateTime, std::shared_ptr<const replay::TDaySchedule>> FDays;
    TDateTime FPublishedUpTo = 0; // every arrival up to this one is published
    TDateTime FHeld = 0;          // the held arrival, 0 when none
    TDateTime FHeldUntil = 0;
    QTimer FHeartbeat;
    // The time server the countdown bar checks the clock with.
    TSntpPeer FTime;
};

} // namespace qv::test
