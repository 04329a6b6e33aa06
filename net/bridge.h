#pragma once
// ENet speaks IPv4 only. The bridge carries its datagrams, unchanged, over
// IPv6: on the joiner's side ENet talks to a socket on 127.0.0.1 whose
// datagrams go on to the host's IPv6 address; on the host's side every
// IPv6 sender gets a socket of its own on 127.0.0.1, so ENet sees each as
// a peer of its own and answers it there. Non-blocking sockets, moved by
// the session's pump; no thread.

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class QByteArray;
class QString;
typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace net {

// Where a name or an address points. An IPv4 address wins where the name
// has both: ENet reaches it without the bridge.
struct Destination {
    bool found = false;
    bool ipv6 = false;
    in_addr v4{};
    sockaddr_in6 v6{};
};
// `numericOnly`: only an address in digits, never a lookup that may take long.
Destination Resolve(const QString& name, std::uint16_t port, bool numericOnly = false);

class Bridge {
public:
    // Senders the host keeps a socket for at once; a further one is turned
    // away until one of them has been quiet for kIdleMs, or takes the place
    // of one that ENet has not answered within kUnansweredMs: a sender
    // that never completes a handshake locks nobody out.
    static constexpr int kMaxRoutes = 8;
    static constexpr std::int64_t kUnansweredMs = 500;
    // Longer than the session waits for a silent peer, so a peer that
    // comes back within that time still reaches the same ENet peer.
    static constexpr std::int64_t kIdleMs = 10000;
    // ENet's largest datagram; a larger one is no ENet's and is dropped.
    static constexpr std::size_t kMaxDatagram = 4096;

    // The joiner's side: ENet, bound to 127.0.0.1:enetPort, connects to
    // 127.0.0.1:InnerPort() and is carried to `peer`. Null when a socket
    // cannot be had.
    static std::unique_ptr<Bridge> ToPeer(const sockaddr_in6& peer, std::uint16_t enetPort);
    // The host's side: listens on [::]:port (IPv6 only) and hands each
    // sender to ENet on 127.0.0.1:port. Null when IPv6 cannot be bound.
    static std::unique_ptr<Bridge> ForHost(std::uint16_t port);

    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Moves whatever waits in the sockets; `nowMs` lets quiet senders go.
    void Pump(std::int64_t nowMs);

    // The IPv6 socket, for a notifier to wake the pump.
    int OuterSocket() const { return outer_; }
    std::uint16_t OuterPort() const;
    // The joiner's socket on 127.0.0.1 that ENet connects to.
    std::uint16_t InnerPort() const;
    // Datagrams thrown away: from an address not expected, or too large.
    int Dropped() const { return dropped_; }
    int Routes() const { return static_cast<int>(routes_.size()); }

private:
    struct Route {
        sockaddr_in6 from{};
        int fd = -1;
        std::int64_t lastHeard = 0;
        std::int64_t since = 0;
        bool answered = false;  // ENet has spoken to this sender
    };

    Bridge() = default;
    // Reads one datagram into buffer_; its size, or -1 when none waits.
    // Oversized ones are read, dropped and counted here.
    long Receive(int fd, sockaddr_storage& from);
    void FromOutside(std::int64_t nowMs);
    void FromEnet();
    Route* RouteFor(const sockaddr_in6& from, std::int64_t nowMs);

    bool host_ = false;
    int outer_ = -1;       // IPv6
    int inner_ = -1;       // the joiner's IPv4 socket for ENet
    sockaddr_in6 peer_{};  // the joiner's peer
    sockaddr_in enet_{};   // ENet's own socket
    std::vector<Route> routes_;
    std::vector<std::uint8_t> buffer_;
    int dropped_ = 0;
};

// The connecting side's ENet end for `where`: its ENet host, and the
// address (network order) and port it connects to. An IPv4 address is
// reached directly; an IPv6 one through the bridge, held here, which ENet
// on 127.0.0.1 talks to. No host when a socket cannot be had.
struct EnetEnd {
    ENetHost* host = nullptr;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    std::unique_ptr<Bridge> bridge;
};
EnetEnd OpenEnetEnd(const Destination& where, std::uint16_t port, std::size_t channels);

// ENet set up once for the program; false where it cannot be.
bool EnetReady();
// `bytes` to `peer` on `channel`. ENet keeps a packet only once it is
// queued: one it refuses (the peer not connected yet, or gone) is freed.
void SendPacket(ENetPeer* peer, std::uint8_t channel, const QByteArray& bytes, bool reliable);

}  // namespace net
