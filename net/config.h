#pragma once
// What a network session is asked to do, and what it counts while it runs.

#include "net/bridge.h"
#include "net/protocol.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace match {
struct LiveLog;
}

namespace net {

enum class Role { Host, Join };

struct SessionConfig {
    Role role = Role::Host;
    QString address;  // the host to join (a name, an IPv4 or an IPv6 address)
    std::uint16_t port = kDefaultPort;
    // The host listens on 127.0.0.1 alone (port 0: any free one), for a
    // path that carries ENet's datagrams from elsewhere.
    bool loopbackOnly = false;
    QString gameVersion;
    // The network's own time in milliseconds: a monotonic clock, or the
    // test's hand.
    std::function<std::int64_t()> nowMs;
    int fixedDelay = 0;  // 0: the delay follows the round trip
    // Runs on a guess of the peer's inputs and puts the guess right when
    // they come; false: every tick waits for them (lockstep).
    bool rollback = true;
    std::int64_t stallMs = 500;
    std::int64_t lostMs = 5000;
    std::int64_t greetMs = 3000;  // a peer that connects and does not greet is let go after this
    // A joiner whose host does not answer yet tries again this long: the
    // game there may still be asking its player's name.
    std::int64_t startingMs = 60000;
    bool pumpTimer = true;  // a Qt timer and a socket notifier pump the session
    // Looks a name up; runs on a thread of its own, never the window's.
    std::function<Destination(const QString& name, std::uint16_t port)> resolve;
    // When the two games part: ends this side's match log and says where it
    // is. Without it, a parting leaves nothing to look into.
    std::function<QString()> keepLog;
    // The host's match log as it grows: spectators may watch while it is set.
    std::shared_ptr<const match::LiveLog> live;
    // Bytes sent to one spectator and not yet acknowledged, at most; a
    // spectator whose window stays full this long has stopped reading.
    std::size_t spectatorWindow = 64u << 10;
    std::int64_t spectatorStalledMs = 3000;
    // Benchmarks: the first tick both sides share has run.
    std::function<void()> firstTick;
};

struct SessionStats {
    std::int64_t ticksRun = 0;
    std::int64_t ticksWaited = 0;  // ticks the clock was held before for the network
    int dropped = 0;               // messages that failed their check
    int wrongSide = 0;             // of those: inputs that would have acted as this side
    int letGo = 0;                 // connections that did not greet in time, or greeted in another version
    int turnedAway = 0;            // peers refused because the match had two players
    int maxDelay = 0;
    double rttMs = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t packetsSent = 0;  // UDP datagrams, for the bytes the network adds around them
    int maxPredicted = 0;           // ticks run at once on a guess of the peer's inputs
    std::int64_t rollbacks = 0;     // times the match went back to the last confirmed tick
    std::int64_t mispredicted = 0;  // of those: the peer had done something the guess had not
    int maxRolledBack = 0;          // the most ticks run again at once
    std::int64_t ticksRerun = 0;
    int spectators = 0;         // spectators taken in
    int spectatorsDropped = 0;  // of those: let go for what they sent or for not reading
};

}  // namespace net
