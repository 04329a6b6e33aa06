/*
 * Runs a spectator's connection as a small state machine. Open connects straight away or starts a
 * name lookup; from then on Pump does the work: it takes the lookup's answer, serves ENet, checks
 * the deadline and flushes. Messages that arrive append to the log or end the watching. End alone
 * enters the Ended state, after which Pump does nothing.
 */
#include "net/watching.h"

#include "match/log_format.h"
#include "net/lookup.h"

#include <QSocketNotifier>
#include <QTimer>

#include <enet/enet.h>

#include <algorithm>
#include <optional>

namespace net {

namespace {
// Channel 0 carries the reliable messages, the greeting and goodbye among them; channel 1 is for
// SendRaw's unreliable ones.
constexpr std::size_t kChannels = 2;
}  // namespace

// `nowMs` has no default and Now() calls it unchecked, so the caller must set it.
Watching::Watching(Config config, QObject* parent) : QObject(parent), config_(std::move(config)) {
    if (!config_.resolve) config_.resolve = [](const QString& name, std::uint16_t port) { return Resolve(name, port); };
}

// The notifiers go first, since destroying the host closes the socket one of them watches. The
// flush gives a goodbye still queued its chance to leave.
Watching::~Watching() {
    delete notifier_;
    delete bridgeNotifier_;
    if (host_) {
        Flush();
        enet_host_destroy(host_);
    }
}

bool Watching::Open() {
    if (!EnetReady()) {
        why_ = QStringLiteral("Das Netzwerk lässt sich nicht einrichten.");
        return false;
    }
    openedAt_ = Now();
    // An address in digits is read at once; a name is looked up beside the
    // window, which goes on drawing meanwhile, and the wait for an answer
    // counts from now.
    const Destination where = Resolve(config_.address, config_.port, true);
    if (!where.found) {
        state_ = State::Looking;
        lookup_ = std::make_unique<NameLookup>(config_.resolve, config_.address, config_.port);
    } else if (!Connect(where)) {
        return false;
    }
    if (config_.pumpTimer) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, [this] { Pump(); });
        // The sockets wake Pump for datagrams only; a finished lookup, the deadline and ENet's
        // resends need this tick.
        timer_->start(50);
    }
    return true;
}

bool Watching::Connect(const Destination& where) {
    EnetEnd end = OpenEnetEnd(where, config_.port, kChannels);
    host_ = end.host;
    bridge_ = std::move(end.bridge);
    ENetAddress to{};
    to.host = end.address;
    to.port = end.port;
    // A missing host and a refused connect both leave `peer_` null and share one message.
    peer_ = host_ ? enet_host_connect(host_, &to, kChannels, 0) : nullptr;
    if (!peer_) {
        why_ = QStringLiteral("Keine Verbindung zu %1 möglich.").arg(config_.address);
        return false;
    }
    // 0 keeps ENet's default limit. With minimum and maximum equal, the peer is given up once a
    // reliable packet has gone unacknowledged for `lostMs`, 5000 by default, whatever the round
    // trip.
    const auto lost = static_cast<enet_uint32>(config_.lostMs);
    enet_peer_timeout(peer_, 0, lost, lost);
    state_ = State::Connecting;
    Flush();
    WatchSockets();
    return true;
}

void Watching::Looked() {
    // Empty while the lookup still runs; the next Pump asks again. The answer is held by value, so
    // dropping the lookup below does not touch it.
    const std::optional<Destination> where = lookup_->Answer();
    if (!where) return;
    lookup_.reset();
    if (!where->found)
        End(QStringLiteral("Den Rechner „%1“ gibt es nicht.").arg(config_.address));
    else if (!Connect(*where))
        End(why_);
}

void Watching::WatchSockets() {
    if (!config_.pumpTimer) return;
    const auto watch = [this](int fd) {
        auto* n = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this] { Pump(); });
        return n;
    };
    notifier_ = watch(host_->socket);
    // Over IPv6 the host's datagrams reach the bridge's outer socket first, so that one must wake
    // Pump too.
    if (bridge_) bridgeNotifier_ = watch(bridge_->OuterSocket());
}

void Watching::Flush() {
    if (!host_) return;
    enet_host_flush(host_);
    // What ENet just sent to the bridge goes on at once.
    if (bridge_) bridge_->Pump(Now());
}

QString Watching::NoAnswer() const {
    return QStringLiteral("Keine Verbindung zu %1, Port %2 (UDP).").arg(config_.address).arg(config_.port);
}

// With reading off even the deadline rests. The deadline counts only until the connection stands:
// with 10000 ms allowed, 10000 goes on and 10001 ends it.
void Watching::Pump() {
    if (state_ == State::Ended || !reading_) return;
    if (lookup_) Looked();
    Service();
    if ((state_ == State::Looking || state_ == State::Connecting) && Now() - openedAt_ > config_.answerMs)
        End(NoAnswer());
    Flush();
}

void Watching::Service() {
    if (!host_) return;
    // Before ENet is served, so that what waits in the bridge is seen in this same round.
    if (bridge_) bridge_->Pump(Now());
    ENetEvent ev;
    // Takes every waiting event without blocking. A message can end the watching, so the state is
    // checked before each one. Slots on Grew and Ended run inside this loop and must not delete
    // the Watching there.
    while (state_ != State::Ended && enet_host_service(host_, &ev, 0) > 0) {
        switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT: {
            SendPacket(peer_, 0, Encode(Watch{kProtocol, config_.gameVersion}), true);
            state_ = State::Watching;
            break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
            OnReceive(ev.packet->data, ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            // From here Leave and SendRaw do nothing: there is no peer left to send to.
            peer_ = nullptr;
            End(state_ == State::Connecting ? NoAnswer() : QStringLiteral("Die Verbindung zum Gastgeber ist beendet."));
            break;
        case ENET_EVENT_TYPE_NONE: break;
        }
    }
}

void Watching::OnReceive(const std::uint8_t* data, std::size_t size) {
    const std::optional<Message> m = Decode(data, size);
    if (!m) return;
    if (const auto* feed = std::get_if<Feed>(&*m)) {
        // Never more than a match log may hold.
        if (bytes_.size() + static_cast<std::size_t>(feed->bytes.size()) > match::kMaxFileBytes) {
            Leave();
            End(QStringLiteral("Der Gastgeber schickt mehr, als eine Aufzeichnung fassen darf."));
            return;
        }
        bytes_.insert(bytes_.end(), feed->bytes.begin(), feed->bytes.end());
        // Raised after the bytes are in and before Grew, so a listener finds both in step. It
        // never falls: at 40, a feed that says 38 leaves 40.
        closed_ = std::max<std::int64_t>(closed_, feed->closed);
        emit Grew();
    } else if (const auto* refuse = std::get_if<Refuse>(&*m)) {
        End(refuse->reason == RefuseReason::Busy
                ? QStringLiteral("Dort ist kein Platz zum Zuschauen.")
                : QStringLiteral("Der Gastgeber hat eine andere Version von Wexa (%1).").arg(refuse->gameVersion));
    } else if (const auto* hello = std::get_if<Hello>(&*m)) {
        players_ = hello->name;
        emit Grew();
    } else if (const auto* bye = std::get_if<Bye>(&*m)) {
        // Set before End, so that a slot on Ended can already ask HostLeft().
        hostLeft_ = true;
        End(bye->reason == ByeReason::Quit ? QStringLiteral("Das Spiel ist zu Ende: der Gastgeber hat es beendet.")
            : bye->reason == ByeReason::Desync
                ? QStringLiteral("Das Spiel ist zu Ende: die Spiele der beiden Spieler liefen auseinander.")
                : QStringLiteral("Das Spiel ist zu Ende: die Verbindung zwischen den Spielern ist beendet."));
    }
}

// The first reason wins; later calls return at once. The peer is left alone, so Leave can still
// say goodbye afterwards.
void Watching::End(const QString& why) {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    why_ = why;
    if (timer_) timer_->stop();
    if (notifier_) notifier_->setEnabled(false);
    if (bridgeNotifier_) bridgeNotifier_->setEnabled(false);
    emit Ended(why);
}

void Watching::Leave() {
    // A lookup still under way connects to nobody now.
    lookup_.reset();
    if (!peer_) return;
    SendPacket(peer_, 0, Encode(Bye{ByeReason::Quit}), true);
    // Disconnects only after the queued goodbye has gone out; a plain disconnect would throw it
    // away.
    enet_peer_disconnect_later(peer_, 0);
    Flush();
    peer_ = nullptr;
}

void Watching::SendRaw(const QByteArray& bytes, bool reliable) {
    if (!peer_) return;
    SendPacket(peer_, reliable ? 0 : 1, bytes, reliable);
    Flush();
}

}  // namespace net
