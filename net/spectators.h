#pragma once
// The host's spectators: connections that greeted to watch. Each gets the
// match log from its first byte and then every tick as it closes, at the
// pace it reads; none ever reaches the match or a player's seat. What the
// host holds for them is bounded: the log itself (its own file's bytes)
// and, for each, what is sent and not yet acknowledged, up to a window. A
// spectator that keeps its window full for long has stopped reading and is
// let go.

#include "net/config.h"
#include "net/protocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QString>

typedef struct _ENetPeer ENetPeer;
namespace match {
struct LiveLog;
}

namespace net {

class Spectators {
public:
    static constexpr std::size_t kMax = 8;

    // `config` gives the log, the window and the patience; `flush` sends
    // what ENet queued.
    Spectators(const SessionConfig& config, SessionStats& stats, std::function<void()> flush);
    ~Spectators();

    bool Has(const ENetPeer* peer) const { return watchers_.count(const_cast<ENetPeer*>(peer)) > 0; }
    std::size_t Count() const { return watchers_.size(); }
    // Takes a greeted spectator; false when the places are all taken.
    bool Take(ENetPeer* peer, std::int64_t now);
    // A spectator says goodbye, or sends what no spectator may: either way it goes.
    void Heard(ENetPeer* peer, const std::optional<Message>& m);
    // Its connection ended.
    void Gone(ENetPeer* peer) { watchers_.erase(peer); }
    // Sends each what it may take now; lets go of those that stopped reading.
    void Serve(std::int64_t now);
    // The match is over: what is left goes out as far as the windows allow,
    // then the goodbye with why.
    void Part(ByeReason why);
    // Who plays, as the spectators' titles show it; told to every spectator
    // now and to each one that comes.
    void Name(const QString& players, const QString& gameVersion);
    // Bytes sent and not yet acknowledged, over all spectators.
    std::size_t HeldBytes() const;

private:
    struct Watcher {
        std::size_t offset = 0;  // how much of the log it has been sent
        std::uint32_t closed = 0;
        std::shared_ptr<std::size_t> inFlight = std::make_shared<std::size_t>(0);
        std::int64_t fullSince = -1;
    };
    bool FeedOne(ENetPeer* peer, Watcher& w);
    void Send(ENetPeer* peer, Watcher& w, const Message& m);
    void Drop(ENetPeer* peer);

    std::shared_ptr<const match::LiveLog> live_;
    std::size_t window_;
    std::int64_t stalledMs_;
    SessionStats& stats_;
    std::function<void()> flush_;
    std::map<ENetPeer*, Watcher> watchers_;
    QString players_;
    QString gameVersion_;
};

}  // namespace net
