#include "net/session.h"

#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "net/bridge.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/controls.h"
#include "toolkit/fonts.h"
#include "toolkit/menu.h"
#include "toolkit/zufall.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <enet/enet.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace net {

namespace {
// Fingerprints are compared every this many ticks (eight times a second).
constexpr std::uint32_t kPrintEvery = 8;
// While the clock stands, the peer still hears from this side this often.
constexpr std::int64_t kResendMs = 15;
// A delay lower than the one in use is taken only after the round trip
// has allowed it this long, so it does not swing.
constexpr std::int64_t kLowerAfterMs = 2000;
constexpr double kTickMs = 15.625;
constexpr std::uint64_t kTimingEvery = 4;
constexpr std::uint32_t kPrintRepeats = 3;
// The peer's fingerprints wait here for this side's own; those it can have
// taken lie within the ticks this side keeps, so more than this is no peer's.
constexpr std::size_t kMaxPeerPrints = 80;
// The host waits for this many connections at once to greet; whoever
// greets first plays.
constexpr std::size_t kEnetPeers = 4;
// The pace is judged over this long: a match that ran fewer ticks than
// the time allowed says so, until it keeps the pace again.
constexpr std::int64_t kPaceWindowMs = 2000;
constexpr double kSlowBelow = 0.95;
constexpr double kPaceAgain = 0.98;
// A side that runs this many ticks ahead of the other runs this much
// slower until the other has caught up: slowing by a few percent is not
// seen, a stall is.
constexpr double kAheadFrom = 1.5;
constexpr double kInStep = 0.5;
constexpr double kCatchUpPace = 0.97;
// Of the ticks a side may run on a guess, this many stay spare for a late
// datagram; the input delay covers the rest of the way.
constexpr int kSpareGuesses = 2;

enum Channel : std::uint8_t { kReliable = 0, kTicks = 1, kChannels = 2 };

bool EnetReady() {
    static const bool ready = [] {
        if (enet_initialize() != 0) return false;
        std::atexit(enet_deinitialize);
        return true;
    }();
    return ready;
}

std::int64_t MonotonicMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

QString ShownName(const QString& name, Role role) {
    const QString n = WireName(name).trimmed();
    if (!n.isEmpty()) return n;
    return role == Role::Host ? QStringLiteral("Gastgeber") : QStringLiteral("Gast");
}
QString Lost(const QString& peer) {
    return QStringLiteral("Die Verbindung zu %1 ist abgerissen. Sie können allein weiterspielen.").arg(peer);
}
}  // namespace

// A name lookup answers when it answers; the window does not wait for it.
// The thread keeps this alive as long as it runs, the session drops it
// when it no longer cares.
struct Session::Lookup {
    std::mutex m;
    bool done = false;
    Destination where;
};

Session::Session(TWexa& wexa, SessionConfig config, QObject* parent)
    : QObject(parent), wexa_(wexa), config_(std::move(config)), clock_(&tk::CurrentClock()) {
    if (!config_.nowMs) config_.nowMs = MonotonicMs;
    if (!config_.resolve) config_.resolve = [](const QString& name, std::uint16_t port) { return Resolve(name, port); };
    wexa_.installEventFilter(this);
}

Session::~Session() {
    // The window may already be half gone: only the peer is told, and only
    // what lives outside the window is let go.
    if ((state_ == State::Waiting || state_ == State::Playing) && peer_) {
        Send(Bye{ByeReason::Quit});
        enet_peer_disconnect_later(peer_, 0);
        Flush();
    }
    if (state_ == State::Playing || holdAfterEnd_) {
        mDremo::Door& door = mDremo::TheDoor();
        door.Intercept = {};
        door.TimeOfDay = {};
        door.SetQuiet(false);
        clock_->MayRun = {};
        clock_->AfterTick = previousAfterTick_;
        tk::MuteBeeps(false);
        if (pace_ != 1.0) clock_->SetPace(1.0);
    }
    delete notifier_;
    delete bridgeNotifier_;
    if (host_) {
        Flush();
        enet_host_destroy(host_);
    }
}

void Session::Flush() {
    enet_host_flush(host_);
    // What ENet just sent to the bridge goes on at once.
    if (bridge_) bridge_->Pump(Now());
}

std::int64_t Session::Now() const { return config_.nowMs(); }

std::uint16_t Session::Port() const { return host_ ? host_->address.port : 0; }

std::int64_t Session::SessionTick() const { return state_ == State::Playing ? clock_->Tick() - base_ : 0; }

bool Session::Open() {
    if (!EnetReady()) {
        message_ = QStringLiteral("Das Netzwerk lässt sich nicht einrichten.");
        return false;
    }
    if (config_.role == Role::Host) {
        ENetAddress any{};
        any.host = ENET_HOST_ANY;
        any.port = config_.port;
        host_ = enet_host_create(&any, kEnetPeers, kChannels, 0, 0);
        if (!host_) {
            message_ = QStringLiteral("Port %1 (UDP) ist belegt oder nicht erlaubt.").arg(config_.port);
            return false;
        }
        // Players over IPv6 come in through the bridge; a machine without
        // IPv6 is reached over IPv4 alone.
        bridge_ = Bridge::ForHost(Port());
    } else {
        // An address in digits is read at once; a name is looked up beside
        // the window, which goes on drawing and can be cancelled meanwhile.
        const Destination where = Resolve(config_.address, config_.port, true);
        if (where.found) {
            if (!Connect(where)) return false;
        } else {
            lookup_ = std::make_shared<Lookup>();
            std::thread([l = lookup_, resolve = config_.resolve, name = config_.address, port = config_.port] {
                const Destination d = resolve(name, port);
                const std::lock_guard<std::mutex> g(l->m);
                l->where = d;
                l->done = true;
            }).detach();
        }
    }
    if (host_) Flush();
    state_ = State::Waiting;
    if (config_.pumpTimer) {
        pump_ = new QTimer(this);
        pump_->setTimerType(Qt::PreciseTimer);
        connect(pump_, &QTimer::timeout, this, [this] { Pump(); });
        pump_->start(10);
    }
    WatchSockets();
    return true;
}

bool Session::Connect(const Destination& where) {
    ENetAddress to{};
    to.port = config_.port;
    if (where.ipv6) {
        // ENet talks to the bridge on this machine and to nothing else.
        ENetAddress local{};
        local.host = htonl(INADDR_LOOPBACK);
        host_ = enet_host_create(&local, 1, kChannels, 0, 0);
        if (host_) bridge_ = Bridge::ToPeer(where.v6, host_->address.port);
        if (!bridge_) {
            message_ = QStringLiteral("Keine Verbindung zu %1 möglich.").arg(config_.address);
            return false;
        }
        to.host = htonl(INADDR_LOOPBACK);
        to.port = bridge_->InnerPort();
    } else {
        host_ = enet_host_create(nullptr, 1, kChannels, 0, 0);
        to.host = where.v4.s_addr;
    }
    peer_ = host_ ? enet_host_connect(host_, &to, kChannels, 0) : nullptr;
    if (!peer_) {
        message_ = QStringLiteral("Keine Verbindung zu %1 möglich.").arg(config_.address);
        return false;
    }
    enet_peer_timeout(peer_, 0, static_cast<enet_uint32>(config_.lostMs), static_cast<enet_uint32>(config_.lostMs));
    connectingSince_ = Now();
    Flush();
    return true;
}

void Session::WatchSockets() {
    if (!config_.pumpTimer || !host_ || notifier_) return;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(host_->socket), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Pump(); });
    if (bridge_) {
        bridgeNotifier_ =
            new QSocketNotifier(static_cast<qintptr>(bridge_->OuterSocket()), QSocketNotifier::Read, this);
        connect(bridgeNotifier_, &QSocketNotifier::activated, this, [this] { Pump(); });
    }
}

void Session::Service() {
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

void Session::Pump() {
    if (servicing_) return;
    if (lookup_ && state_ == State::Waiting) {
        Destination where;
        {
            const std::lock_guard<std::mutex> g(lookup_->m);
            if (lookup_->done) where = lookup_->where;
        }
        if (where.found) {
            lookup_.reset();
            if (Connect(where)) {
                WatchSockets();
                emit Connecting();
            } else {
                Finish(message_, false);
            }
        } else if (const std::lock_guard<std::mutex> g(lookup_->m); lookup_->done) {
            lookup_.reset();
            Finish(QStringLiteral("Den Rechner „%1“ gibt es nicht.").arg(config_.address), false);
        }
    }
    Service();
    const std::int64_t now = Now();
    if (state_ == State::Waiting) {
        if (config_.role == Role::Join && connectingSince_ >= 0 && now - connectingSince_ > config_.lostMs)
            Finish(QStringLiteral("Keine Verbindung zu %1, Port %2 (UDP).").arg(config_.address).arg(config_.port),
                   false);
        // A connection that does not greet holds no place.
        for (auto it = candidates_.begin(); it != candidates_.end();) {
            if (now - it->second <= config_.greetMs) {
                ++it;
                continue;
            }
            enet_peer_disconnect_now(it->first, 0);
            ++stats_.letGo;
            it = candidates_.erase(it);
        }
    }
    if (state_ == State::Playing && !finishPending_) Watch(now);
    if (finishPending_ && !inClock_) {
        finishPending_ = false;
        Finish(pendingMessage_, pendingTell_, pendingDesync_);
    }
    // Once the goodbye has had its time to go out, the session stops waking
    // the program.
    if (state_ == State::Ended && pump_ && pump_->isActive()) {
        if (endedAt_ < 0) endedAt_ = now;
        if (now - endedAt_ > 2000) {
            pump_->stop();
            if (notifier_) notifier_->setEnabled(false);
            if (bridgeNotifier_) bridgeNotifier_->setEnabled(false);
        }
    }
}

void Session::Watch(std::int64_t now) {
    // Waiting counts from the peer's last progress, not its last datagram:
    // a peer that talks but never closes a tick holds the match just as
    // one that is silent.
    if (heldTick_ < 0) lastProgress_ = now;
    const std::int64_t waited = now - lastProgress_;
    if (waited > config_.lostMs) {
        Finish(Lost(peerName_), true);
        return;
    }
    const bool stalled = waited > config_.stallMs;
    if (stalled != stalled_) {
        stalled_ = stalled;
        ShowNotice();
        emit StallChanged(stalled);
    }
    // Both sides may hold for a datagram that was lost: only saying again
    // what this side knows lets either go on.
    if (heldTick_ >= 0 && now - lastSent_ >= kResendMs) SendTicks();
    if (heldTick_ >= 0 && !stalled_ && !inClock_ && lock_.MayRun(static_cast<std::uint32_t>(heldTick_ - base_))) {
        heldTick_ = -1;
        clock_->Release();
    }
    // The link keeps the pace when the match runs the ticks the time
    // allows; a freeze says so by itself and is left out.
    if (paceSince_ < 0 || stalled_) {
        paceSince_ = now;
        paceTicks_ = stats_.ticksRun;
    } else if (now - paceSince_ >= kPaceWindowMs) {
        const double expected = static_cast<double>(now - paceSince_) / kTickMs;
        const auto ran = static_cast<double>(stats_.ticksRun - paceTicks_);
        const bool slow = ran < expected * (slow_ ? kPaceAgain : kSlowBelow);
        paceSince_ = now;
        paceTicks_ = stats_.ticksRun;
        if (slow != slow_) {
            slow_ = slow;
            ShowNotice();
        }
    }
}

void Session::ShowNotice() {
    if (notice_) {
        notice_->setVisible(stalled_);
        if (stalled_) notice_->raise();
    }
    if (slowNotice_) {
        slowNotice_->setVisible(slow_ && !stalled_);
        if (slow_) slowNotice_->raise();
    }
}

void Session::Send(const Message& m, ENetPeer* to) {
    if (!to) to = peer_;
    if (!to || !host_) return;
    const QByteArray bytes = Encode(m);
    const bool reliable = !std::holds_alternative<Ticks>(m);
    ENetPacket* p = enet_packet_create(bytes.constData(), static_cast<size_t>(bytes.size()),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(to, reliable ? kReliable : kTicks, p) != 0) enet_packet_destroy(p);
    Flush();
}

void Session::SendRaw(const QByteArray& bytes, bool reliable) {
    if (!peer_ || !host_) return;
    ENetPacket* p = enet_packet_create(bytes.constData(), static_cast<size_t>(bytes.size()),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peer_, reliable ? kReliable : kTicks, p) != 0) enet_packet_destroy(p);
    Flush();
}

void Session::SendTicks() {
    Ticks t = lock_.Outgoing();
    const std::int64_t now = Now();
    // Sixteen round-trip samples a second are plenty.
    t.timing = sent_++ % kTimingEvery == 0;
    t.sendMs = static_cast<std::uint16_t>(now);
    if (echoAt_ >= 0) {
        t.echoMs = echoMs_;
        t.echoAgeMs = static_cast<std::uint16_t>(std::min<std::int64_t>(now - echoAt_, 0xFFFE));
    } else {
        t.echoAgeMs = 0xFFFF;  // nothing heard yet to echo
    }
    // A fingerprint rides in the next few messages after it was taken, so
    // one lost datagram does not lose it.
    if (!prints_.empty() && printSends_ < kPrintRepeats) {
        ++printSends_;
        t.printTick = prints_.rbegin()->first;
        t.print = prints_.rbegin()->second;
    }
    Send(t);
    lastSent_ = now;
}

namespace {
// ENet thins out unreliable packets when the round trip wobbles; ours each
// carry a tick the other side waits for, so none is held back.
void NeverThrottle(ENetPeer* peer) {
    enet_peer_throttle_configure(peer, ENET_PEER_PACKET_THROTTLE_INTERVAL, ENET_PEER_PACKET_THROTTLE_SCALE, 0);
}
}  // namespace

void Session::OnConnect(ENetPeer* peer) {
    if (config_.role == Role::Join) {
        if (peer != peer_) return;
        NeverThrottle(peer_);
        Send(Hello{kProtocol, config_.gameVersion, mDremo::SpielerName, 0});
        helloSentAt_ = Now();
        return;
    }
    if (peer_ || state_ != State::Waiting) {
        // The match has its two players already.
        ++stats_.turnedAway;
        Send(Refuse{RefuseReason::Busy, kProtocol, config_.gameVersion}, peer);
        enet_peer_disconnect_later(peer, 0);
        return;
    }
    // Whoever greets first plays; a connection that stays silent holds no
    // place (Pump lets it go).
    candidates_[peer] = Now();
    NeverThrottle(peer);
    enet_peer_timeout(peer, 0, static_cast<enet_uint32>(config_.lostMs), static_cast<enet_uint32>(config_.lostMs));
}

void Session::OnReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t size) {
    const bool candidate = candidates_.count(peer) > 0;
    if (peer != peer_ && !candidate) {
        ++stats_.dropped;
        return;
    }
    const std::optional<Message> decoded = Decode(data, size);
    if (!decoded || (candidate && !std::holds_alternative<Hello>(*decoded))) {
        ++stats_.dropped;
        return;
    }
    const std::int64_t now = Now();
    const Message& m = *decoded;
    if (const auto* hello = std::get_if<Hello>(&m)) {
        if (state_ != State::Waiting) {
            ++stats_.dropped;
            return;
        }
        if (hello->protocol != kProtocol || hello->gameVersion != config_.gameVersion) {
            Send(Refuse{RefuseReason::Version, kProtocol, config_.gameVersion}, peer);
            enet_peer_disconnect_later(peer, 0);
            if (candidate) {
                // One stray greeting does not end the host's wait: that
                // player is told, and the next one may come.
                candidates_.erase(peer);
                ++stats_.letGo;
                return;
            }
            Finish(QStringLiteral("Ihr Mitspieler hat eine andere Version von Wexa (%1, Protokoll %2; hier %3, "
                                  "Protokoll %4). Ein gemeinsames Spiel geht so nicht.")
                       .arg(hello->gameVersion)
                       .arg(hello->protocol)
                       .arg(config_.gameVersion)
                       .arg(kProtocol),
                   false);
            return;
        }
        if (config_.role == Role::Host) {
            peer_ = peer;
            candidates_.erase(peer);
            for (const auto& [other, since] : candidates_) {
                ++stats_.turnedAway;
                Send(Refuse{RefuseReason::Busy, kProtocol, config_.gameVersion}, other);
                enet_peer_disconnect_later(other, 0);
            }
            candidates_.clear();
            const QTime t = clock_->CurrentDateTime().toUTC().time();
            const std::int32_t tod = t.msecsSinceStartOfDay();
            Send(Hello{kProtocol, config_.gameVersion, mDremo::SpielerName, tod});
            Begin(hello->name, tod);
        } else {
            // The greeting's way there and back is the first measure of
            // the round trip, so the first ticks already wait little.
            if (helloSentAt_ >= 0) {
                srtt_ = static_cast<double>(now - helloSentAt_);
                rttvar_ = srtt_ / 2;
            }
            Begin(hello->name, hello->timeOfDayMs);
        }
        return;
    }
    if (const auto* refuse = std::get_if<Refuse>(&m)) {
        if (state_ != State::Waiting) return;
        if (refuse->reason == RefuseReason::Busy)
            Finish(QStringLiteral("Dort spielen schon zwei. Ein dritter Spieler hat keinen Platz."), false);
        else
            Finish(QStringLiteral("Ihr Mitspieler hat eine andere Version von Wexa (%1, Protokoll %2; hier %3, "
                                  "Protokoll %4). Ein gemeinsames Spiel geht so nicht.")
                       .arg(refuse->gameVersion)
                       .arg(refuse->protocol)
                       .arg(config_.gameVersion)
                       .arg(kProtocol),
                   false);
        return;
    }
    if (const auto* bye = std::get_if<Bye>(&m)) {
        if (state_ == State::Ended) return;
        if (bye->reason == ByeReason::Desync) {
            Finish(QStringLiteral("Die beiden Spiele sind auseinandergelaufen."), false, true);
        } else if (bye->reason == ByeReason::Lost) {
            // The peer gave this side up; nobody left.
            Finish(Lost(peerName_), false);
        } else {
            Finish(QStringLiteral("%1 hat das Spiel verlassen. Sie können allein weiterspielen.").arg(peerName_),
                   false);
        }
        return;
    }
    const auto& t = std::get<Ticks>(m);
    if (state_ != State::Playing) return;  // a greeting overtaken on the way; the next one repeats it
    if (t.timing) {
        echoMs_ = t.sendMs;
        echoAt_ = now;
    }
    if (t.timing && t.echoAgeMs != 0xFFFF && lastSent_ >= 0) {
        const std::int64_t sample = static_cast<std::uint16_t>(static_cast<std::uint16_t>(now) - t.echoMs) -
                                    static_cast<std::int64_t>(t.echoAgeMs);
        if (sample >= 0 && sample < 5000) {
            if (srtt_ < 0) {
                srtt_ = static_cast<double>(sample);
                rttvar_ = srtt_ / 2;
            } else {
                rttvar_ = 0.75 * rttvar_ + 0.25 * std::abs(srtt_ - static_cast<double>(sample));
                srtt_ = 0.875 * srtt_ + 0.125 * static_cast<double>(sample);
            }
            stats_.rttMs = srtt_;
        }
    }
    // Until this side has measured for itself, the peer's choice is the
    // best guess of what the link needs.
    if (srtt_ < 0 && !config_.fixedDelay && t.delay > lock_.Delay()) lock_.SetDelay(t.delay);
    // The peer's inputs act as the peer's side only; a message that says
    // otherwise is no honest game's, and none of it is taken.
    const bool peerIsHost = config_.role == Role::Join;
    for (const TickInput& in : t.inputs) {
        if (!ActsAs(in.input, peerIsHost)) {
            ++stats_.dropped;
            ++stats_.wrongSide;
            return;
        }
    }
    const std::uint32_t before = lock_.PeerClosed();
    switch (lock_.Incoming(t)) {
    case Lockstep::Verdict::Taken: break;
    case Lockstep::Verdict::Refused: ++stats_.dropped; return;
    case Lockstep::Verdict::Ahead:
        ++stats_.dropped;
        Finish(QStringLiteral("%1 schickt Takte, die es noch nicht geben kann. Die Verbindung ist getrennt; Sie "
                              "können allein weiterspielen.")
                   .arg(peerName_),
               true);
        return;
    }
    if (lock_.PeerClosed() > before) {
        lastProgress_ = now;
        KeepInStep(t);
    }
    // A fingerprint the peer can have taken lies on a tick it ran, so one
    // this side has closed, and not before this side's oldest: only those
    // wait here, whatever else a message claims.
    if (t.printTick > 0 && t.printTick % kPrintEvery == 0 && t.printTick <= lock_.Closed() &&
        (prints_.empty() || t.printTick >= prints_.begin()->first)) {
        peerPrints_[t.printTick] = t.print;
        while (peerPrints_.size() > kMaxPeerPrints) peerPrints_.erase(peerPrints_.begin());
    } else if (t.printTick > 0) {
        ++stats_.dropped;
    }
    ComparePrints();
}

void Session::OnDisconnect(ENetPeer* peer) {
    if (peer != peer_) {
        candidates_.erase(peer);
        return;
    }
    peer_ = nullptr;
    if (state_ == State::Playing) {
        Finish(QStringLiteral("Die Verbindung zu %1 ist beendet. Sie können allein weiterspielen.").arg(peerName_),
               false);
    } else if (state_ == State::Waiting && config_.role == Role::Join) {
        Finish(QStringLiteral("Keine Verbindung zu %1, Port %2 (UDP).").arg(config_.address).arg(config_.port), false);
    }
}

void Session::Begin(const QString& peerName, std::int32_t hostTimeOfDay) {
    const bool host = config_.role == Role::Host;
    peerName_ = ShownName(peerName, host ? Role::Join : Role::Host);
    const QString own = ShownName(mDremo::SpielerName, config_.role);
    hostTimeOfDay_ = hostTimeOfDay;
    // Tick 0 of the match is where each side stands now; from here on both
    // count the same ticks.
    clock_->Settle();
    base_ = clock_->Tick();
    state_ = State::Playing;
    lastProgress_ = Now();
    if (config_.fixedDelay) lock_.SetDelay(config_.fixedDelay);
    lock_.SetWindow(config_.rollback ? Lockstep::kMaxPredict : 0);
    AdaptDelay();
    stats_.maxDelay = lock_.Delay();

    mDremo::Door& door = mDremo::TheDoor();
    door.Intercept = [this](const mDremo::Input& in) { return LocalInput(in); };
    door.TimeOfDay = [this](std::int32_t) {
        // Every seed reads the host's time of day, moved on by the ticks
        // since the match began: the same reading on both machines.
        const std::int64_t ms = hostTimeOfDay_ + (clock_->Tick() - base_) * 125 / 8;
        return static_cast<std::int32_t>(ms % kDayMs);
    };
    // The client size is not the players' to choose during a match: one
    // player's resize would move the playfield and with it the bats' limits
    // under the other's hands. Both start from the same size and keep it.
    door.Apply({mDremo::InputKind::Resize, 768, 592, {}});
    tk::ZufallStart();

    // The labels show a single '&' as an access key; the peer's name is
    // shown exactly as it came, so its '&' is doubled.
    QString peerShown = peerName_;
    peerShown.replace(u'&', QStringLiteral("&&"));
    wexa_.LbSpielerName->SetCaption(host ? own + QStringLiteral(" gegen ") + peerShown
                                         : peerShown + QStringLiteral(" gegen ") + own);
    wexa_.Namenndern1->SetEnabled(false);
    if (!notice_) {
        notice_ = new tk::TLabel(wexa_.Client());
        notice_->setObjectName(QStringLiteral("LbNetzHinweis"));
        notice_->SetFontSizePx(tk::PointsToPixels(14));
        notice_->SetFontStyle(tk::fsBold);
        notice_->SetFontColor(tk::ToQColor(tk::clRed));
        notice_->SetCaption(QStringLiteral("Verbindung zu %1 unterbrochen – das Spiel wartet …").arg(peerShown));
        notice_->SetLeft(wexa_.ImSpielfeld->Left() + 40);
        notice_->SetTop(wexa_.ImSpielfeld->Top() + 180);
    }
    notice_->hide();
    if (!slowNotice_) {
        slowNotice_ = new tk::TLabel(wexa_.Client());
        slowNotice_->setObjectName(QStringLiteral("LbNetzLangsam"));
        slowNotice_->SetFontSizePx(tk::PointsToPixels(12));
        slowNotice_->SetFontStyle(tk::fsBold);
        slowNotice_->SetFontColor(tk::ToQColor(tk::clRed));
        slowNotice_->SetCaption(
            QStringLiteral("Die Verbindung zu %1 ist zu langsam – das Spiel läuft langsamer.").arg(peerShown));
        slowNotice_->SetLeft(wexa_.ImSpielfeld->Left() + 40);
        slowNotice_->SetTop(wexa_.ImSpielfeld->Top() + 20);
    }
    slowNotice_->hide();

    clock_->MayRun = [this](std::int64_t tick) { return MayRun(tick); };
    // A recorder listening before the match began keeps its turn after each
    // tick (it writes the block at GAME OVER there).
    previousAfterTick_ = clock_->AfterTick;
    clock_->AfterTick = [this](std::int64_t tick) {
        if (previousAfterTick_) previousAfterTick_(tick);
        AfterTick(tick);
    };
    if (!heartbeat_) {
        heartbeat_ = new tk::TTimer(this, 1);
        heartbeat_->setObjectName(QStringLiteral("NetzTakt"));
    }
    heartbeat_->Start();
    SendTicks();
    emit Started();
}

bool Session::LocalInput(const mDremo::Input& in) {
    using mDremo::InputKind;
    const bool host = config_.role == Role::Host;
    mDremo::Input out = in;
    switch (in.kind) {
    case InputKind::Key:
        if (in.a == tk::VK_ESCAPE) {
            // The question is this player's alone and no input of the
            // match: neither the Esc nor a "Nein" goes into the match log.
            wexa_.BeendenFragen(false);
            return true;
        }
        // Either key pair moves this machine's own bat.
        if (host && in.a == tk::VK_UP) out.a = tk::VK_W;
        if (host && in.a == tk::VK_DOWN) out.a = tk::VK_S;
        if (!host && in.a == tk::VK_W) out.a = tk::VK_UP;
        if (!host && in.a == tk::VK_S) out.a = tk::VK_DOWN;
        break;
    case InputKind::Mouse:
        out.b = host ? tk::ssLeft : tk::ssRight;
        out.a = std::clamp(in.a, -kMaxMouseY, kMaxMouseY);
        break;
    case InputKind::Menu:
        if (in.a == static_cast<int>(mDremo::MenuCommand::NamenAendern)) return true;
        break;
    case InputKind::Resize: return true;
    default: return false;
    }
    // What the peer would refuse is never sent: it would be sent again in
    // every message after it, and the peer would refuse them all.
    if (!stalled_ && ValidInput(out)) lock_.Schedule(out);
    return true;
}

bool Session::MayRun(std::int64_t tick) {
    if (tick <= base_) return true;
    // The program's clock may pass a tick boundary between taking tick 0
    // and starting the heartbeat, so the first tick asked for can lie one
    // further on. Nothing has run yet: that tick becomes tick 1, or the
    // lockstep would wait for a tick that never comes.
    if (!ranAny_) base_ = tick - 1;
    if (state_ != State::Playing || finishPending_) return false;
    const auto s = static_cast<std::uint32_t>(tick - base_);
    if (rerunning_ && s <= rerunTo_) {
        Hear(s);
        return true;
    }
    inClock_ = true;
    Service();
    inClock_ = false;
    if (state_ != State::Playing || finishPending_) return false;
    // The clock asks again from the confirmed tick on.
    if (GoBack()) return true;
    if (!stalled_ && lock_.MayRun(s)) {
        heldTick_ = -1;
        Hear(s);
        return true;
    }
    heldTick_ = tick;
    if (countedWait_ != tick) {
        countedWait_ = tick;
        ++stats_.ticksWaited;
    }
    return false;
}

bool Session::Final(std::uint32_t s) const { return guessedFrom_ == 0 && (peerGone_ || lock_.Known(s)); }

void Session::Hear(std::uint32_t s) {
    const bool final = Final(s);
    // The first guess: the match as it stands now is the one to come back to.
    if (!final && guessedFrom_ == 0) SaveConfirmed();
    mDremo::TheDoor().SetQuiet(!final);
    tk::MuteBeeps(s <= shown_);
    beepsBefore_ = tk::BeepsAskedFor();
}

void Session::BeepsOf(std::uint32_t s) {
    tk::MuteBeeps(false);
    const std::uint64_t made = tk::BeepsAskedFor() - beepsBefore_;
    std::uint64_t& heard = beepsHeard_[s];
    // What the tick makes now and did not make before (the peer's pause,
    // a hit the guess missed) is heard now, once.
    for (std::uint64_t i = s <= shown_ ? heard : made; i < made; ++i) tk::Beep();
    heard = std::max(heard, made);
    beepsHeard_.erase(beepsHeard_.begin(), beepsHeard_.upper_bound(confirmed_));
}

void Session::SaveConfirmed() {
    confirmedState_.match = mDremo::SaveMatch(wexa_);
    confirmedState_.heartbeat = heartbeat_->Save();
}

bool Session::GoBack() {
    if (guessedFrom_ == 0 || !(peerGone_ || lock_.Known(guessedFrom_))) return false;
    // A tick run on a guess was wrong when the peer did something on it.
    const std::uint32_t known = std::min(lock_.PeerClosed(), present_);
    bool wrong = false;
    for (std::uint32_t g = std::max(checkedTo_ + 1, guessedFrom_); g <= known && !wrong; ++g)
        wrong = ranOnGuess_[g % ranOnGuess_.size()] && !lock_.PeerInputs(g).empty();
    checkedTo_ = std::max(checkedTo_, known);
    // A right guess can wait: the log and the fingerprints hear each tick
    // only as it finally ran, and they read the match while it runs, so the
    // ticks since the confirmed one run again once the window of guesses is
    // full, a few at a time rather than on every tick.
    if (!wrong && !peerGone_ && present_ - confirmed_ < static_cast<std::uint32_t>(lock_.Window())) return false;
    if (wrong) ++stats_.mispredicted;
    ++stats_.rollbacks;
    stats_.maxRolledBack = std::max(stats_.maxRolledBack, static_cast<int>(present_ - confirmed_));
    mDremo::RestoreMatch(wexa_, confirmedState_.match);
    heartbeat_->Restore(confirmedState_.heartbeat);
    rerunTo_ = present_;
    rerunning_ = true;
    present_ = confirmed_;
    guessedFrom_ = 0;
    return true;
}

void Session::RunGuessesAsFinal() {
    if (guessedFrom_ == 0) return;
    // The peer is gone: nothing it did after its last word reaches this
    // side, so the guesses are what happened. The match runs them again as
    // final, so this side's log holds them.
    peerGone_ = true;
    GoBack();
    clock_->RunAgain((base_ + rerunTo_) * tk::Clock::kTickUs);
    rerunning_ = false;
}

void Session::AfterTick(std::int64_t tick) {
    if (tick <= base_ || state_ != State::Playing) return;
    const auto s = static_cast<std::uint32_t>(tick - base_);
    const bool final = Final(s);
    if (final && previousAfterTick_) previousAfterTick_(tick);
    inClock_ = true;
    ranAny_ = true;
    for (const mDremo::Input& in : lock_.Inputs(s, config_.role == Role::Host)) mDremo::TheDoor().Apply(in);
    present_ = s;
    if (final) {
        confirmed_ = s;
        lock_.Confirm(s);
        if (s % kPrintEvery == 0) {
            prints_[s] = mDremo::CaptureMatch(wexa_).Fingerprint();
            while (prints_.size() > 64) prints_.erase(prints_.begin());
            printSends_ = 0;
            ComparePrints();
        }
    } else if (guessedFrom_ == 0) {
        guessedFrom_ = s;
    }
    ranOnGuess_[s % ranOnGuess_.size()] = !(peerGone_ || lock_.Known(s));
    stats_.maxPredicted = std::max(stats_.maxPredicted, static_cast<int>(present_ - confirmed_));
    lock_.Ran(s);
    mDremo::TheDoor().SetQuiet(false);
    BeepsOf(s);
    if (rerunning_) {
        ++stats_.ticksRerun;
        if (s >= rerunTo_) rerunning_ = false;
        inClock_ = false;
        return;
    }
    if (s > shown_) {
        shown_ = s;
        ++stats_.ticksRun;
    }
    AdaptDelay();
    SendTicks();
    Service();
    inClock_ = false;
}

void Session::KeepInStep(const Ticks& t) {
    if (lock_.Window() == 0 || srtt_ < 0) return;
    // Where the peer stands now: the tick it had run when it sent this,
    // and half a round trip since.
    const double peerRan = static_cast<double>(t.closed) - t.delay + 1;
    const double peerNow = peerRan + srtt_ / 2 / kTickMs;
    advantage_ = 0.9 * advantage_ + 0.1 * (static_cast<double>(shown_) - peerNow);
    double pace = pace_;
    if (advantage_ > kAheadFrom) pace = kCatchUpPace;
    if (advantage_ < kInStep) pace = 1.0;
    if (pace != pace_) {
        pace_ = pace;
        clock_->SetPace(pace);
    }
}

void Session::ComparePrints() {
    for (auto it = peerPrints_.begin(); it != peerPrints_.end();) {
        const auto own = prints_.find(it->first);
        if (own == prints_.end()) {
            // Ours is still to come, or long gone.
            if (!prints_.empty() && it->first < prints_.begin()->first)
                it = peerPrints_.erase(it);
            else
                ++it;
            continue;
        }
        if (own->second != it->second) {
            if (state_ != State::Playing || finishPending_) return;
            Finish(QStringLiteral("Die beiden Spiele sind auseinandergelaufen (Takt %1). Das Spiel ist angehalten.")
                       .arg(it->first),
                   true, true);
            return;
        }
        it = peerPrints_.erase(it);
    }
}

void Session::AdaptDelay() {
    if (config_.fixedDelay) return;
    if (srtt_ < 0) return;
    // A side's inputs must reach the other before it needs them: half a
    // round trip and its wobble, and half a tick for a datagram that comes
    // late or not at all (the next one follows a tick later), in ticks
    // beyond the one the lockstep itself takes.
    const double oneWay = srtt_ / 2 + rttvar_ + kTickMs / 2;
    // Running on a guess covers most of the way; the delay covers what the
    // guesses cannot.
    const int spare = lock_.Window() > 0 ? lock_.Window() - kSpareGuesses : 0;
    const int needed = std::clamp(1 + static_cast<int>(std::ceil(oneWay / kTickMs)) - spare, kMinDelay, kMaxDelay);
    const std::int64_t now = Now();
    if (needed > lock_.Delay()) {
        lock_.SetDelay(needed);
        lowerSince_ = -1;
    } else if (needed < lock_.Delay()) {
        if (lowerSince_ < 0) lowerSince_ = now;
        if (now - lowerSince_ >= kLowerAfterMs) {
            lock_.SetDelay(needed);
            lowerSince_ = -1;
        }
    } else {
        lowerSince_ = -1;
    }
    stats_.maxDelay = std::max(stats_.maxDelay, lock_.Delay());
}

void Session::Finish(const QString& message, bool tellPeer, bool desync) {
    if (state_ == State::Ended) return;
    if (inClock_) {
        // Not from inside the clock's own call: its hooks are let go later.
        if (!finishPending_) {
            finishPending_ = true;
            pendingMessage_ = message;
            pendingTell_ = tellPeer;
            pendingDesync_ = desync;
        }
        return;
    }
    const bool wasPlaying = state_ == State::Playing;
    if (tellPeer && peer_) {
        Send(Bye{desync ? ByeReason::Desync : ByeReason::Lost});
        enet_peer_disconnect_later(peer_, 0);
        Flush();
    }
    if (wasPlaying) Unhook();
    state_ = State::Ended;
    message_ = message;
    // Only once the clock is held, so the log ends on the tick the match
    // stands at and a check of it plays up to there.
    if (desync && config_.keepLog) logFile_ = config_.keepLog();
    if (!logFile_.isEmpty()) message_ += QStringLiteral(" Der Verlauf steht in %1.").arg(logFile_);
    emit Ended(message_);
}

void Session::Unhook() {
    RunGuessesAsFinal();
    if (pace_ != 1.0) {
        pace_ = 1.0;
        clock_->SetPace(1.0);
    }
    tk::MuteBeeps(false);
    mDremo::Door& door = mDremo::TheDoor();
    door.SetQuiet(false);
    door.Intercept = {};
    door.TimeOfDay = {};
    if (heartbeat_) heartbeat_->Stop();
    clock_->AfterTick = previousAfterTick_;
    // The match stands until the player has read why it ended.
    clock_->MayRun = [](std::int64_t) { return false; };
    holdAfterEnd_ = true;
    heldTick_ = -1;
    stalled_ = false;
    slow_ = false;
    ShowNotice();
    wexa_.Namenndern1->SetEnabled(true);
    wexa_.LbSpielerName->SetCaption(mDremo::SpielerName);
}

void Session::Dismiss() {
    if (!holdAfterEnd_) return;
    holdAfterEnd_ = false;
    clock_->MayRun = {};
    if (clock_->Held()) clock_->Release();
}

void Session::Leave() {
    if (state_ == State::Ended || state_ == State::Idle) return;
    if (peer_) {
        Send(Bye{ByeReason::Quit});
        enet_peer_disconnect_later(peer_, 0);
        Flush();
    }
    if (state_ == State::Playing) Unhook();
    state_ = State::Ended;
}

bool Session::eventFilter(QObject* watched, QEvent* event) {
    // The window closes: the peer learns it now, not after a timeout.
    if (watched == &wexa_ && event->type() == QEvent::Close) Leave();
    return QObject::eventFilter(watched, event);
}

}  // namespace net
