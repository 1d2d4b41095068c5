#pragma once
// A local SNTP server on UDP 127.0.0.1 with an ephemeral port. It answers each
// request with a chosen time (the local clock plus an offset), or misbehaves as told:
// a wrong originate timestamp, an answer from another port, or silence.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <thread>

namespace qv::test {

class TSntpPeer
{
public:
    enum class TMode : std::uint8_t { Normal, WrongOriginate, OtherPort, ClientMode, ZeroTransmit, Silent };

    // port: the one to bind, when free; 0 or taken: any.
    explicit TSntpPeer(quint16 port = 0);
    ~TSntpPeer();
    TSntpPeer(const TSntpPeer&) = delete;
    TSntpPeer& operator=(const TSntpPeer&) = delete;

    quint16 Port() const { return FPort; }
    // The peer's time is the local clock plus this.
    void SetOffsetMs(double offsetMs) { FOffsetMs.store(offsetMs); }
    void SetMode(TMode mode) { FMode.store(mode); }
    int RequestCount() const { return FRequests.load(); }

private:
    void Serve();

    int FSocket = -1;
    int FOtherSocket = -1;
    quint16 FPort = 0;
    std::atomic<double> FOffsetMs{0};
    std::atomic<TMode> FMode{TMode::Normal};
    std::atomic<int> FRequests{0};
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace qv::test
