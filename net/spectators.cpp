/*
 * Streams the host's growing match log to each watching peer in reliable ENet packets, limiting
 * how many bytes may be unacknowledged. Take admits a peer, and Serve then carries on from that
 * peer's own offset at each call. Send raises a per-watcher byte count and Released lowers it;
 * that count decides whether more may be sent and who has stalled. Part queues a last feed and a
 * goodbye, then forgets the watchers.
 */
#include "net/spectators.h"

#include "match/match_log.h"

#include <enet/enet.h>

#include <algorithm>

namespace net {

namespace {
constexpr std::uint8_t kReliableChannel = 0;
constexpr std::uint32_t kClosedEvery = 8;

// A packet's bytes leave the window once ENet lets go of it: acknowledged,
// or its connection reset.
void Released(ENetPacket* packet) {
    // The packet owns a heap copy of the shared pointer, so the count still exists when ENet frees
    // the packet after its watcher was erased.
    auto* held = static_cast<std::shared_ptr<std::size_t>*>(packet->userData);
    if (!held) return;
    **held -= std::min(**held, packet->dataLength);
    delete held;
    packet->userData = nullptr;
}
}  // namespace

Spectators::Spectators(const SessionConfig& config, SessionStats& stats, std::function<void()> flush)
    : live_(config.live),
      window_(config.spectatorWindow),
      stalledMs_(config.spectatorStalledMs),
      stats_(stats),
      flush_(std::move(flush)) {}

// The host's ENet resets the connections as it goes.
Spectators::~Spectators() = default;

// False when kMax are already watching, with the peer left untouched. If the players are not known
// yet, Name sends the Hello later.
bool Spectators::Take(ENetPeer* peer, std::int64_t now) {
    if (watchers_.size() >= kMax) return false;
    Watcher& w = watchers_[peer];
    ++stats_.spectators;
    if (!players_.isEmpty()) Send(peer, w, Hello{kProtocol, gameVersion_, players_, 0});
    Serve(now);
    return true;
}

void Spectators::Heard(ENetPeer* peer, const std::optional<Message>& m) {
    // A spectator may only say goodbye: anything else, even an unreadable message, counts as
    // dropped, and the connection ends either way.
    if (!m || !std::holds_alternative<Bye>(*m)) ++stats_.spectatorsDropped;
    Drop(peer);
}

void Spectators::Drop(ENetPeer* peer) {
    watchers_.erase(peer);
    enet_peer_disconnect_now(peer, 0);
}

void Spectators::Send(ENetPeer* peer, Watcher& w, const Message& m) {
    const QByteArray bytes = Encode(m);
    ENetPacket* p = enet_packet_create(bytes.constData(), static_cast<size_t>(bytes.size()), ENET_PACKET_FLAG_RELIABLE);
    p->userData = new std::shared_ptr<std::size_t>(w.inFlight);
    p->freeCallback = Released;
    *w.inFlight += p->dataLength;
    // A packet ENet did not take is destroyed here, which runs Released and takes its bytes off
    // the count again.
    if (enet_peer_send(peer, kReliableChannel, p) != 0) enet_packet_destroy(p);
}

bool Spectators::FeedOne(ENetPeer* peer, Watcher& w) {
    static const std::vector<std::uint8_t> none;
    const std::vector<std::uint8_t>& log = live_ ? live_->bytes : none;
    const auto closed = static_cast<std::uint32_t>(std::max<std::int64_t>(live_ ? live_->closed : 0, 0));
    // A tick closed with nothing in it is told only every few ticks: the
    // spectators stay a second behind, and the host sends a fraction of
    // the datagrams.
    if (w.offset == log.size() && closed - w.closed < kClosedEvery && !(live_ && live_->finished)) return true;
    // The window is checked before each packet, so the last may overshoot it: with 1000 allowed
    // and 900 in flight, another whole packet still goes.
    while (*w.inFlight < window_ && (w.offset < log.size() || w.closed != closed)) {
        const std::size_t n = std::min<std::size_t>(log.size() - w.offset, kMaxFeedBytes);
        Feed f;
        f.bytes = QByteArray(reinterpret_cast<const char*>(log.data() + w.offset), static_cast<qsizetype>(n));
        w.offset += n;
        // The closed tick holds only once every byte written before it is there.
        if (w.offset == log.size()) w.closed = closed;
        f.closed = w.closed;
        Send(peer, w, f);
    }
    return *w.inFlight < window_;
}

void Spectators::Serve(std::int64_t now) {
    bool sent = false;
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        Watcher& w = it->second;
        const std::size_t before = *w.inFlight;
        const bool room = FeedOne(it->first, w);
        sent |= *w.inFlight != before;
        // Any room restarts the wait. With a limit of 5000 ms, a window full since 1000 costs the
        // watcher its place at the first call after 6000.
        if (room) {
            w.fullSince = -1;
        } else if (w.fullSince < 0) {
            w.fullSince = now;
        } else if (now - w.fullSince > stalledMs_) {
            ++stats_.spectatorsDropped;
            ENetPeer* peer = it->first;
            it = watchers_.erase(it);
            enet_peer_disconnect_now(peer, 0);
            continue;
        }
        ++it;
    }
    if (sent && flush_) flush_();
}

void Spectators::Part(ByeReason why) {
    for (auto& [peer, w] : watchers_) {
        FeedOne(peer, w);
        Send(peer, w, Bye{why});
        // Unlike disconnect_now, this lets the queued feed and Bye go out first.
        enet_peer_disconnect_later(peer, 0);
    }
    watchers_.clear();
    if (flush_) flush_();
}

void Spectators::Name(const QString& players, const QString& gameVersion) {
    players_ = players;
    gameVersion_ = gameVersion;
    for (auto& [peer, w] : watchers_) Send(peer, w, Hello{kProtocol, gameVersion_, players_, 0});
    if (flush_) flush_();
}

std::size_t Spectators::HeldBytes() const {
    std::size_t held = 0;
    for (const auto& [peer, w] : watchers_) held += *w.inFlight;
    return held;
}

}  // namespace net
