#include "net/enet_link.h"

#include "game/mDremo.h"
#include "net/bridge.h"
#include "net/doorway.h"
#include "net/lookup.h"
#include "net/spectators.h"
#include "toolkit/clock.h"

#include <QSocketNotifier>
#include <QTime>

#include <enet/enet.h>

#include <algorithm>

namespace net {

namespace {
// The host waits for this many connections at once to greet; whoever
// greets first plays. Far more places than players, so a few connections
// that never greet cannot fill them.
constexpr std::size_t kEnetPeers = 16;
// A joiner nobody answers yet connects afresh this often.
constexpr std::int64_t kKnockMs = 2000;

enum Channel : std::uint8_t { kReliable = 0, kTicks = 1, kChannels = 2 };

std::uint64_t SenderOf(const ENetPeer* peer) { return Doorway::SenderOf(peer->address.host, peer->address.port); }

// ENet thins out unreliable packets when the round trip wobbles; ours each
// carry a tick the other side waits for, so none is held back.
void NeverThrottle(ENetPeer* peer) {
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}
}  // namespace

EnetLink::EnetLink(const SessionConfig& config, tk::Clock& clock, SessionStats& stats, QObject* owner)
    : config_(config), clock_(clock), stats_(stats), owner_(owner), doorway_(kEnetPeers) {}

EnetLink::~EnetLink() {
    spectators_.reset();
    delete notifier_;
    delete bridgeNotifier_;
    if (host_) {
        Flush();
        enet_host_destroy(host_);
    }
}

void EnetLink::Flush() {
    enet_host_flush(host_);
    // What ENet just sent to the bridge goes on at once.
    if (bridge_) bridge_->Pump(Now());
}

std::uint16_t EnetLink::Port() const { return host_ ? host_->address.port : 0; }

std::size_t EnetLink::SpectatorCount() const { return spectators_ ? spectators_->Count() : 0; }
std::size_t EnetLink::SpectatorBytesHeld() const { return spectators_ ? spectators_->HeldBytes() : 0; }

bool EnetLink::Open() {
    if (!EnetReady()) {
        why_ = QStringLiteral("Das Netzwerk lässt sich nicht einrichten.");
        return false;
    }
    if (config_.role == Role::Host) {
        ENetAddress any{};
        any.host = config_.loopbackOnly ? htonl(INADDR_LOOPBACK) : ENET_HOST_ANY;
        any.port = config_.port;
        host_ = enet_host_create(&any, kEnetPeers, kChannels, 0, 0);
        if (!host_) {
            why_ = QStringLiteral("Port %1 (UDP) ist belegt oder nicht erlaubt.").arg(config_.port);
            return false;
        }
        // Players over IPv6 come in through the bridge; a machine without
        // IPv6 is reached over IPv4 alone.
        if (!config_.loopbackOnly) bridge_ = Bridge::ForHost(Port());
        if (config_.live) {
            spectators_ = std::make_unique<Spectators>(config_, stats_, [this] { Flush(); });
            spectators_->Name(ShownName(mDremo::SpielerName, Role::Host), config_.gameVersion);
        }
        Flush();
    } else {
        // An address in digits is read at once; a name is looked up beside
        // the window, which goes on drawing and can be cancelled meanwhile.
        const Destination where = Resolve(config_.address, config_.port, true);
        if (where.found) {
            if (!Connect(where)) return false;
        } else {
            lookup_ = std::make_unique<NameLookup>(config_.resolve, config_.address, config_.port);
        }
    }
    WatchSockets();
    return true;
}

bool EnetLink::Connect(const Destination& where) {
    EnetEnd end = OpenEnetEnd(where, config_.port, kChannels);
    host_ = end.host;
    bridge_ = std::move(end.bridge);
    target_ = end.address;
    targetPort_ = end.port;
    connectingSince_ = Now();
    if (!host_ || !ConnectAgain()) {
        why_ = QStringLiteral("Keine Verbindung zu %1 möglich.").arg(config_.address);
        return false;
    }
    return true;
}

bool EnetLink::ConnectAgain() {
    ENetAddress to{};
    to.host = target_;
    to.port = targetPort_;
    peer_ = enet_host_connect(host_, &to, kChannels, 0);
    if (!peer_) return false;
    knockedAt_ = Now();
    enet_peer_timeout(peer_, 0, static_cast<enet_uint32>(config_.lostMs), static_cast<enet_uint32>(config_.lostMs));
    Flush();
    return true;
}

void EnetLink::WaitForHost(std::int64_t now) {
    const std::int64_t waited = now - connectingSince_;
    if (waited > config_.startingMs) {
        End(QStringLiteral("Keine Verbindung zu %1, Port %2 (UDP).").arg(config_.address).arg(config_.port));
        return;
    }
    if (waited > config_.lostMs && !toldNotAnswering_) {
        toldNotAnswering_ = true;
        if (events_.notAnswering) events_.notAnswering();
    }
    // A host that begins to listen hears the next knock; knocking afresh
    // now and then, rather than waiting for the connection's own retries,
    // keeps the wait short however long the host took.
    if (now - knockedAt_ >= kKnockMs) {
        if (peer_) enet_peer_reset(peer_);
        peer_ = nullptr;
        if (!ConnectAgain()) End(QStringLiteral("Keine Verbindung zu %1 möglich.").arg(config_.address));
    }
}

void EnetLink::WatchSockets() {
    if (!config_.pumpTimer || !host_ || notifier_) return;
    const auto wake = [this] {
        if (events_.wake) events_.wake();
    };
    notifier_ = new QSocketNotifier(static_cast<qintptr>(host_->socket), QSocketNotifier::Read, owner_);
    QObject::connect(notifier_, &QSocketNotifier::activated, owner_, wake);
    if (bridge_) {
        bridgeNotifier_ =
            new QSocketNotifier(static_cast<qintptr>(bridge_->OuterSocket()), QSocketNotifier::Read, owner_);
        QObject::connect(bridgeNotifier_, &QSocketNotifier::activated, owner_, wake);
    }
}

void EnetLink::Sleep() {
    if (notifier_) notifier_->setEnabled(false);
    if (bridgeNotifier_) bridgeNotifier_->setEnabled(false);
}

void EnetLink::Pump() {
    if (lookup_ && phase_ == Phase::Waiting) Looked();
    Service();
    const std::int64_t now = Now();
    if (spectators_ && phase_ != Phase::Over) spectators_->Serve(now);
    // Spectators may come while the match runs: who does not greet goes then too.
    if (phase_ != Phase::Over) LetGoOfTheSilent(now);
    if (phase_ != Phase::Waiting) return;
    if (config_.role == Role::Join && connectingSince_ >= 0 && !answered_) WaitForHost(now);
}

void EnetLink::Looked() {
    const std::optional<Destination> where = lookup_->Answer();
    if (!where) return;
    lookup_.reset();
    if (!where->found) {
        End(QStringLiteral("Den Rechner „%1“ gibt es nicht.").arg(config_.address));
    } else if (Connect(*where)) {
        WatchSockets();
        if (events_.connecting) events_.connecting();
    } else {
        End(why_);
    }
}

void EnetLink::LetGoOfTheSilent(std::int64_t now) {
    stats_.letGo +=
        doorway_.LetGoOfTheSilent(now, config_.greetMs, [](ENetPeer* peer) { enet_peer_disconnect_now(peer, 0); });
}

void EnetLink::Service() {
    if (!host_ || servicing_) return;
    servicing_ = true;
    if (bridge_) bridge_->Pump(Now());
    ENetEvent ev;
    while (host_ && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: OnConnect(ev.peer); break;
        case ENET_EVENT_TYPE_RECEIVE:
            OnReceive(ev.peer, ev.packet->data, ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(ev.peer); break;
        case ENET_EVENT_TYPE_NONE: break;
        }
    }
    if (bridge_) bridge_->Pump(Now());
    if (host_) {
        stats_.bytesSent = host_->totalSentData;
        stats_.bytesReceived = host_->totalReceivedData;
        stats_.packetsSent = host_->totalSentPackets;
    }
    servicing_ = false;
}

void EnetLink::SendTo(const Message& m, ENetPeer* to) { SendBytes(Encode(m), !std::holds_alternative<Ticks>(m), to); }

void EnetLink::SendRaw(const QByteArray& bytes, bool reliable) { SendBytes(bytes, reliable, peer_); }

void EnetLink::SendBytes(const QByteArray& bytes, bool reliable, ENetPeer* to) {
    if (!to || !host_) return;
    SendPacket(to, reliable ? kReliable : kTicks, bytes, reliable);
    Flush();
}

void EnetLink::PartSpectators(ByeReason why) {
    if (spectators_) spectators_->Part(why);
}

void EnetLink::Part(ByeReason reason) {
    if (!peer_) return;
    Send(Bye{reason});
    enet_peer_disconnect_later(peer_, 0);
    Flush();
}

void EnetLink::TurnAway(ENetPeer* peer, RefuseReason reason) {
    SendTo(Refuse{reason, kProtocol, config_.gameVersion}, peer);
    enet_peer_disconnect_later(peer, 0);
}

void EnetLink::End(const QString& message, bool desync) {
    if (events_.ended) events_.ended(message, desync);
}

void EnetLink::OnConnect(ENetPeer* peer) {
    if (config_.role == Role::Join) {
        if (peer != peer_) return;
        answered_ = true;
        NeverThrottle(peer_);
        Send(Hello{kProtocol, config_.gameVersion, mDremo::SpielerName, 0});
        helloSentAt_ = Now();
        return;
    }
    if (phase_ == Phase::Over || (peer_ && !spectators_)) {
        // The match has its two players already, and nobody may watch.
        ++stats_.turnedAway;
        TurnAway(peer, RefuseReason::Busy);
        return;
    }
    // A sender that came without greeting and is back too soon holds no
    // place even for a moment.
    if (doorway_.StillWaits(SenderOf(peer), Now())) {
        ++stats_.letGo;
        enet_peer_disconnect_now(peer, 0);
        return;
    }
    // Whoever greets first plays; a connection that stays silent holds no
    // place (Pump lets it go).
    doorway_.Came(peer, SenderOf(peer), Now());
    NeverThrottle(peer);
    enet_peer_timeout(peer, 0, static_cast<enet_uint32>(config_.lostMs), static_cast<enet_uint32>(config_.lostMs));
}

void EnetLink::OnReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t size) {
    if (spectators_ && spectators_->Has(peer)) {
        spectators_->Heard(peer, Decode(data, size));
        return;
    }
    const bool candidate = doorway_.Waiting(peer);
    if (peer != peer_ && !candidate) {
        ++stats_.dropped;
        return;
    }
    const std::optional<Message> decoded = Decode(data, size);
    const bool greeting =
        decoded && (std::holds_alternative<Hello>(*decoded) || std::holds_alternative<Watch>(*decoded));
    if (!decoded || (candidate && !greeting) || (!candidate && greeting && std::holds_alternative<Watch>(*decoded))) {
        ++stats_.dropped;
        return;
    }
    const std::int64_t now = Now();
    const Message& m = *decoded;
    if (const auto* hello = std::get_if<Hello>(&m)) {
        OnHello(peer, *hello, candidate, now);
    } else if (const auto* watch = std::get_if<Watch>(&m)) {
        OnWatch(peer, *watch, now);
    } else if (const auto* refuse = std::get_if<Refuse>(&m)) {
        OnRefuse(*refuse);
    } else if (const auto* bye = std::get_if<Bye>(&m)) {
        OnBye(*bye);
    } else if (const auto* ticks = std::get_if<Ticks>(&m); ticks && phase_ == Phase::Playing && events_.ticks) {
        // Before that, a greeting overtaken on the way; the next one repeats it.
        events_.ticks(*ticks);
    } else if (std::holds_alternative<Feed>(m)) {
        ++stats_.dropped;
    }
}

void EnetLink::OnHello(ENetPeer* peer, const Hello& hello, bool candidate, std::int64_t now) {
    if (phase_ != Phase::Waiting) {
        if (!candidate) {
            ++stats_.dropped;
            return;
        }
        // A player's greeting while the match runs: its seats are taken.
        doorway_.Forget(peer);
        ++stats_.turnedAway;
        TurnAway(peer, RefuseReason::Busy);
        return;
    }
    if (hello.protocol != kProtocol || hello.gameVersion != config_.gameVersion) {
        TurnAway(peer, RefuseReason::Version);
        if (candidate) {
            // One stray greeting does not end the host's wait: that
            // player is told, and the next one may come.
            doorway_.Forget(peer);
            ++stats_.letGo;
            return;
        }
        End(OtherVersion(hello.gameVersion, hello.protocol, config_.gameVersion));
        return;
    }
    const bool host = config_.role == Role::Host;
    peerName_ = ShownName(hello.name, host ? Role::Join : Role::Host);
    phase_ = Phase::Playing;
    if (!host) {
        if (events_.greeted) events_.greeted(hello.timeOfDayMs, helloSentAt_ >= 0 ? now - helloSentAt_ : -1);
        return;
    }
    peer_ = peer;
    doorway_.Forget(peer);
    // Who has not greeted yet may still come to watch, where watching is open.
    if (!spectators_) {
        doorway_.Close([this](ENetPeer* other) {
            ++stats_.turnedAway;
            TurnAway(other, RefuseReason::Busy);
        });
    }
    const QTime t = clock_.CurrentDateTime().toUTC().time();
    const std::int32_t tod = t.msecsSinceStartOfDay();
    Send(Hello{kProtocol, config_.gameVersion, mDremo::SpielerName, tod});
    if (spectators_)
        spectators_->Name(QStringLiteral("%1 gegen %2").arg(ShownName(mDremo::SpielerName, Role::Host), peerName_),
                          config_.gameVersion);
    if (events_.greeted) events_.greeted(tod, -1);
}

void EnetLink::OnWatch(ENetPeer* peer, const Watch& watch, std::int64_t now) {
    doorway_.Forget(peer);
    if (!spectators_) {
        ++stats_.turnedAway;
        TurnAway(peer, RefuseReason::Busy);
    } else if (watch.protocol != kProtocol || watch.gameVersion != config_.gameVersion) {
        ++stats_.letGo;
        TurnAway(peer, RefuseReason::Version);
    } else if (!spectators_->Take(peer, now)) {
        ++stats_.turnedAway;
        TurnAway(peer, RefuseReason::Busy);
    }
}

void EnetLink::OnRefuse(const Refuse& refuse) {
    if (phase_ != Phase::Waiting) return;
    if (refuse.reason == RefuseReason::Busy)
        End(QStringLiteral("Dort spielen schon zwei. Ein dritter Spieler hat keinen Platz."));
    else
        End(OtherVersion(refuse.gameVersion, refuse.protocol, config_.gameVersion));
}

void EnetLink::OnBye(const Bye& bye) {
    if (phase_ != Phase::Over) End(ByeMessage(bye.reason, peerName_), bye.reason == ByeReason::Desync);
}

void EnetLink::OnDisconnect(ENetPeer* peer) {
    if (spectators_) spectators_->Gone(peer);
    if (peer != peer_) {
        doorway_.Forget(peer);
        return;
    }
    peer_ = nullptr;
    if (phase_ == Phase::Playing)
        End(QStringLiteral("Die Verbindung zu %1 ist beendet. Sie können allein weiterspielen.").arg(peerName_));
    else if (phase_ == Phase::Waiting && config_.role == Role::Join && !(!answered_ && ConnectAgain()))
        // Nobody answered: the host may not listen yet, and the joiner
        // knocks again until the wait for a starting game is over.
        End(QStringLiteral("Keine Verbindung zu %1, Port %2 (UDP).").arg(config_.address).arg(config_.port));
}

}  // namespace net
