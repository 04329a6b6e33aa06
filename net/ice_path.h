#pragma once
// A path to a peer behind a home router, found with ICE: the two sides
// swap descriptions (credentials and candidates) by some other channel,
// then test every pair of addresses and keep the first that carries
// datagrams, through a TURN relay where nothing direct gets through.
// ENet knows nothing of it: on each side it talks to a socket on
// 127.0.0.1, and the shuttle here carries its datagrams across the path
// unchanged. Runs on GLib's default main context, which Qt dispatches on
// the main thread: no thread, no polling.

#include "net/ice_description.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <vector>

class QSocketNotifier;
namespace net {
class RelayCheck;
}
struct _NiceAgent;
struct _NiceCandidate;

namespace net {

struct IceServers {  // from settings and options
    QString stunHost;
    std::uint16_t stunPort = 3478;
    QString turnHost;
    std::uint16_t turnPort = 3478;
    QString turnUser, turnPassword;  // never logged or shown
    bool turnTcp = false;            // TURN over TCP, for networks that drop UDP
    bool relayOnly = false;          // only relayed candidates (forced relay)
};

class IcePath : public QObject {  // built with QT_NO_KEYWORDS (GLib headers)
    Q_OBJECT
public:
    enum class Role { Host, Join };  // Host = ICE controlling

    // From the peer's description to a selected pair, or Failed.
    static constexpr int kNoPathMs = 10000;
    // A connected path that carries nothing from the peer this long is lost;
    // each side sends a keep-alive every kKeepAliveMs, so a paused game is not.
    static constexpr int kSilenceMs = 5000;
    static constexpr int kKeepAliveMs = 1000;
    // ENet's largest datagram; a larger one is no ENet's and is dropped.
    static constexpr int kMaxDatagram = 4096;

    IcePath(Role role, const IceServers& servers, QObject* parent = nullptr);
    ~IcePath() override;
    IcePath(const IcePath&) = delete;
    IcePath& operator=(const IcePath&) = delete;

    void Start();                                  // gathers; then emits LocalDescription
    bool SetRemoteDescription(const QByteArray&);  // false: malformed or out of bounds (outside input!)
    // Host: where ENet listens on 127.0.0.1; the shuttle delivers the peer's datagrams there.
    void SetEnetPort(std::uint16_t port);
    // Join: ENet connects to 127.0.0.1:LoopbackPort(); the shuttle carries it across.
    std::uint16_t LoopbackPort() const;
    bool Relayed() const { return relayed_; }
    // How long to wait for a path, and how long a path may stay silent;
    // shorter in tests, which cannot wait ten seconds for every failure.
    void SetPatience(int noPathMs, int silenceMs);
    // Host: the path is lost once ENet has sent nothing over it this long
    // after it connected (ENet pings a live connection, so its connection
    // ended or never came). 0: ENet may stay quiet.
    void WatchEnet(int quietMs) { enetQuietMs_ = quietMs; }
    // Datagrams the shuttle threw away: from an unexpected sender, too large,
    // or before a path was there.
    int Dropped() const { return dropped_; }

Q_SIGNALS:
    void LocalDescription(const QByteArray& description);  // ufrag, pwd, candidates; compact, bounded
    void Connected(bool relayed);                          // a pair was selected, datagrams flow
    void Failed(const QString& germanLine);                // e.g. no path within 10 s, relay refused credentials
    void Lost();                                           // the path died mid-match

private:
    void Resolve(const QString& name, QHostAddress* into);
    void Gather();
    void ConfigureServers();
    IceDescription Mine();
    void OnGatheringDone();
    void ApplyRemote(const IceDescription& remote);
    void OnStateChanged(unsigned state);
    void OnSelectedPair(const _NiceCandidate* local, const _NiceCandidate* remote);
    void MaybeConnected();
    void OnReceived(const char* data, unsigned length);
    void FromEnet();
    void Tick();
    void Fail(const QString& germanLine);
    void Lose();
    QString NoPathLine() const;
    bool TurnSet() const;
    void CheckRelay();

    static void GatheringDoneThunk(_NiceAgent*, unsigned, void* self);
    static void StateThunk(_NiceAgent*, unsigned, unsigned, unsigned state, void* self);
    static void PairThunk(_NiceAgent*, unsigned, unsigned, _NiceCandidate*, _NiceCandidate*, void* self);
    static void ReceiveThunk(_NiceAgent*, unsigned, unsigned, unsigned length, char* data, void* self);

    Role role_;
    IceServers servers_;
    QHostAddress stun_, turn_;
    int lookups_ = 0;  // name lookups still out before gathering can start
    _NiceAgent* agent_ = nullptr;
    unsigned stream_ = 0;
    int loop_ = -1;  // the shuttle's socket on 127.0.0.1
    QSocketNotifier* notifier_ = nullptr;
    sockaddr_in enet_{};  // ENet's socket; the joiner learns it from ENet's first datagram
    bool enetKnown_ = false;
    bool started_ = false, gathered_ = false, remoteSet_ = false, relayGathered_ = false;
    bool paired_ = false, componentUp_ = false, connected_ = false, relayed_ = false, over_ = false;
    std::optional<IceDescription> pendingRemote_;  // came before our own gathering ended
    QTimer noPath_, keepAlive_;
    QElapsedTimer sinceHeard_, sinceEnet_;
    int enetQuietMs_ = 0;
    int noPathMs_ = kNoPathMs, silenceMs_ = kSilenceMs;
    std::vector<char> buffer_;
    int dropped_ = 0;
    RelayCheck* relayCheck_ = nullptr;  // asked when no relayed address came
    bool relayRefused_ = false;
};

}  // namespace net
