/*
 * Carries ENet's traffic over IPv6, which ENet itself does not speak, by standing between its IPv4
 * socket on this machine and an IPv6 socket outside. Resolve finds the address, and OpenEnetEnd
 * uses ENet directly for IPv4 or puts a bridge before it for IPv6. A bridge made by ToPeer serves
 * one fixed peer through one inner socket; one made by ForHost gives each sender a loopback socket
 * of its own, so that ENet can tell them apart by port. The sockets never block and nothing moves
 * between them by itself: Pump must be called again and again.
 */
#include "net/bridge.h"

#include <QByteArray>
#include <QString>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace net {

namespace {
// The receive buffer has this size, so no datagram ENet can send is too big for it; a change on
// either side stops the build.
static_assert(Bridge::kMaxDatagram == ENET_PROTOCOL_MAXIMUM_MTU);
// A sender that never stops does not keep the pump from the other sockets.
constexpr int kBurst = 256;

// The loops below end when a read finds nothing waiting; a blocking socket would hang Pump there.
int Udp(int family) { return ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A socket on 127.0.0.1 at a port the system picks; -1 when there is none.
int LoopbackSocket() {
    const int fd = Udp(AF_INET);
    if (fd < 0) return -1;
    const sockaddr_in a = Loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Gives 0 for a missing socket or a failed query, so 0 means that there is no port to use.
std::uint16_t PortOf(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
}

// Compares only what names the sender. The flow label may differ between datagrams of one peer, so
// comparing the whole structure would turn some away; the scope counts because the same link-local
// address can exist on two interfaces.
bool Same(const sockaddr_storage& from, const sockaddr_in6& want) {
    if (from.ss_family != AF_INET6) return false;
    const auto& a = reinterpret_cast<const sockaddr_in6&>(from);
    return a.sin6_port == want.sin6_port && a.sin6_scope_id == want.sin6_scope_id &&
           std::memcmp(&a.sin6_addr, &want.sin6_addr, sizeof a.sin6_addr) == 0;
}

bool Same(const sockaddr_storage& from, const sockaddr_in& want) {
    if (from.ss_family != AF_INET) return false;
    const auto& a = reinterpret_cast<const sockaddr_in&>(from);
    return a.sin_port == want.sin_port && a.sin_addr.s_addr == want.sin_addr.s_addr;
}

template <class Address>
void SendTo(int fd, const std::vector<std::uint8_t>& bytes, long size, const Address& to) {
    // Lost like any datagram when the system will not take it now.
    (void)::sendto(fd, bytes.data(), static_cast<std::size_t>(size), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
}
}  // namespace

// IPv4 wins wherever it stands in the list, otherwise the first IPv6 address is taken. With two
// IPv6 entries and then an IPv4 one, the first is stored, the second skipped, and the third
// replaces it and ends the loop. The port goes into v6 only; for IPv4 the caller keeps it. With
// numericOnly no name server is asked.
Destination Resolve(const QString& name, std::uint16_t port, bool numericOnly) {
    Destination d;
    addrinfo hints{};
    if (numericOnly) hints.ai_flags = AI_NUMERICHOST;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* list = nullptr;
    const QByteArray n = name.toUtf8();
    if (n.isEmpty() || ::getaddrinfo(n.constData(), nullptr, &hints, &list) != 0) return d;
    for (const addrinfo* i = list; i; i = i->ai_next) {
        if (i->ai_family == AF_INET && i->ai_addrlen >= sizeof(sockaddr_in)) {
            d.found = true;
            d.ipv6 = false;
            d.v4 = reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr;
            break;
        }
        if (i->ai_family == AF_INET6 && i->ai_addrlen >= sizeof(sockaddr_in6) && !d.found) {
            d.found = true;
            d.ipv6 = true;
            d.v6 = *reinterpret_cast<const sockaddr_in6*>(i->ai_addr);
            d.v6.sin6_port = htons(port);
        }
    }
    ::freeaddrinfo(list);
    return d;
}

// Runs once for the whole process and remembers a failure too; the clean-up is registered only
// when the start succeeded.
bool EnetReady() {
    static const bool ready = [] {
        if (enet_initialize() != 0) return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ready;
}

void SendPacket(ENetPeer* peer, std::uint8_t channel, const QByteArray& bytes, bool reliable) {
    ENetPacket* p = enet_packet_create(bytes.constData(), static_cast<size_t>(bytes.size()),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    // ENet owns the packet once it is queued; when the send is refused it is still ours and must
    // be destroyed here.
    if (p && enet_peer_send(peer, channel, p) != 0) enet_packet_destroy(p);
}

// A null host means failure. A bridge comes back only for IPv6, and it must be pumped for as long
// as the host is used.
EnetEnd OpenEnetEnd(const Destination& where, std::uint16_t port, std::size_t channels) {
    EnetEnd end;
    if (!where.ipv6) {
        end.host = enet_host_create(nullptr, 1, channels, 0, 0);
        end.address = where.v4.s_addr;
        end.port = port;
        return end;
    }
    // ENet talks to the bridge on this machine and to nothing else.
    ENetAddress local{};
    local.host = htonl(INADDR_LOOPBACK);
    // The host comes first because the bridge needs its port, both to reach ENet and to know
    // ENet's datagrams from others. The port left at 0 lets the system pick one.
    end.host = enet_host_create(&local, 1, channels, 0, 0);
    if (end.host) end.bridge = Bridge::ToPeer(where.v6, end.host->address.port);
    // Covers both failures: without a host no bridge was tried.
    if (!end.bridge) {
        if (end.host) enet_host_destroy(end.host);
        end.host = nullptr;
        return end;
    }
    // ENet connects to the bridge's inner socket; the peer's real port is already inside where.v6.
    end.address = htonl(INADDR_LOOPBACK);
    end.port = end.bridge->InnerPort();
    return end;
}

std::unique_ptr<Bridge> Bridge::ToPeer(const sockaddr_in6& peer, std::uint16_t enetPort) {
    std::unique_ptr<Bridge> b(new Bridge);
    b->peer_ = peer;
    b->enet_ = Loopback(enetPort);
    b->outer_ = Udp(AF_INET6);
    b->inner_ = LoopbackSocket();
    // Returning here destroys the bridge, and its destructor closes whichever socket did open.
    if (b->outer_ < 0 || b->inner_ < 0) return nullptr;
    b->buffer_.resize(kMaxDatagram);
    return b;
}

std::unique_ptr<Bridge> Bridge::ForHost(std::uint16_t port) {
    std::unique_ptr<Bridge> b(new Bridge);
    b->host_ = true;
    b->enet_ = Loopback(port);
    b->outer_ = Udp(AF_INET6);
    if (b->outer_ < 0) return nullptr;
    // IPv4 senders reach ENet's own socket; this one hears IPv6 alone.
    const int one = 1;
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_addr = in6addr_any;
    any.sin6_port = htons(port);
    // The option has to be set before the bind: a socket for both families could clash with ENet's
    // IPv4 socket on the same port.
    if (::setsockopt(b->outer_, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0 ||
        ::bind(b->outer_, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0)
        return nullptr;
    b->buffer_.resize(kMaxDatagram);
    return b;
}

Bridge::~Bridge() {
    for (const Route& r : routes_) ::close(r.fd);
    if (outer_ >= 0) ::close(outer_);
    if (inner_ >= 0) ::close(inner_);
}

std::uint16_t Bridge::OuterPort() const { return PortOf(outer_); }
std::uint16_t Bridge::InnerPort() const { return PortOf(inner_); }

// Gives the size of the next datagram that fits the buffer, skipping and counting bigger ones, or
// -1 when nothing waits or the read fails. An empty datagram is valid and gives 0, so callers test
// for less than 0.
long Bridge::Receive(int fd, sockaddr_storage& from) {
    for (;;) {
        socklen_t len = sizeof from;
        // With MSG_TRUNC the size is the datagram's own, even past the buffer.
        const ssize_t n =
            ::recvfrom(fd, buffer_.data(), buffer_.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return -1;
        if (static_cast<std::size_t>(n) <= buffer_.size()) return static_cast<long>(n);
        ++dropped_;
    }
}

// Old routes go first, so their places are free for new senders in the same call.
void Bridge::Pump(std::int64_t nowMs) {
    // Quiet senders make room; ENet has long given such a peer up.
    std::erase_if(routes_, [&](const Route& r) {
        // Only datagrams from outside renew lastHeard; what ENet sends does not keep a route
        // alive.
        if (nowMs - r.lastHeard <= kIdleMs) return false;
        ::close(r.fd);
        return true;
    });
    FromOutside(nowMs);
    FromEnet();
}

void Bridge::FromOutside(std::int64_t nowMs) {
    sockaddr_storage from{};
    for (int i = 0; i < kBurst; ++i) {
        const long n = Receive(outer_, from);
        if (n < 0) return;
        if (!host_) {
            // Anyone can send to the outer socket, so only the peer's exact address and port get
            // through to ENet.
            if (!Same(from, peer_)) {
                ++dropped_;
                continue;
            }
            SendTo(inner_, buffer_, n, enet_);
            continue;
        }
        if (from.ss_family != AF_INET6) {
            ++dropped_;
            continue;
        }
        // The pointer is used at once and not kept, since a later call may erase routes.
        Route* r = RouteFor(reinterpret_cast<const sockaddr_in6&>(from), nowMs);
        if (!r) {
            ++dropped_;
            continue;
        }
        r->lastHeard = nowMs;
        SendTo(r->fd, buffer_, n, enet_);
    }
}

void Bridge::FromEnet() {
    sockaddr_storage from{};
    if (!host_) {
        for (int i = 0; i < kBurst; ++i) {
            const long n = Receive(inner_, from);
            if (n < 0) return;
            if (Same(from, enet_))
                SendTo(outer_, buffer_, n, peer_);
            else
                ++dropped_;
        }
        return;
    }
    // The socket ENet wrote to tells which sender the datagram is for. It leaves through outer_,
    // so the sender sees it come from the port it wrote to.
    for (Route& r : routes_) {
        for (int i = 0; i < kBurst; ++i) {
            const long n = Receive(r.fd, from);
            // Ends this route's turn only; a return would leave the routes after it unread.
            if (n < 0) break;
            if (Same(from, enet_)) {
                // From now on the route is not given up for a newcomer; only silence ends it.
                r.answered = true;
                SendTo(outer_, buffer_, n, r.from);
            } else {
                ++dropped_;
            }
        }
    }
}

// Finds the sender's route or opens one. When all places are taken, the first route that ENet has
// not answered for longer than kUnansweredMs makes way; without one the newcomer gets null and its
// datagram is dropped.
Bridge::Route* Bridge::RouteFor(const sockaddr_in6& from, std::int64_t nowMs) {
    sockaddr_storage key{};
    std::memcpy(&key, &from, sizeof from);
    for (Route& r : routes_)
        if (Same(key, r.from)) return &r;
    // A flood of senders costs a few sockets at most.
    if (static_cast<int>(routes_.size()) >= kMaxRoutes) {
        const auto unanswered = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) {
            return !r.answered && nowMs - r.since > kUnansweredMs;
        });
        if (unanswered == routes_.end()) return nullptr;
        ::close(unanswered->fd);
        routes_.erase(unanswered);
    }
    const int fd = LoopbackSocket();
    if (fd < 0) return nullptr;
    // Both times start at now, but since is never renewed: an unanswered sender ages even while it
    // keeps sending.
    routes_.push_back({from, fd, nowMs, nowMs, false});
    return &routes_.back();
}

}  // namespace net
