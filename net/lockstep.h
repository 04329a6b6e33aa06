#pragma once
// Which inputs apply on which tick, and which tick may run: both sides
// schedule their own inputs a few ticks ahead and tell the other how far
// their inputs are final. A tick runs once both sides' inputs for it are
// known. Ticks here count from the start of the session. No network, no
// clock: the session feeds it and asks it.

#include "net/protocol.h"

#include <cstdint>
#include <map>
#include <vector>

namespace net {

class Lockstep {
public:
    // More inputs of one side on one tick than this are dropped: a held key
    // while the match waits would otherwise pile up without end.
    static constexpr int kMaxInputsPerTick = 8;

    // Inputs that arrive after the tick `ran` has run apply this many ticks
    // later. Each side chooses its own; a smaller one takes effect only
    // once the ticks already promised have passed.
    void SetDelay(int ticks);
    int Delay() const { return delay_; }

    // A local input: the tick it will apply on, or -1 when dropped.
    std::int64_t Schedule(const mDremo::Input& in);
    // A tick has run here: the local inputs are final up to ran + delay - 1.
    void Ran(std::uint32_t tick);
    std::uint32_t Closed() const { return closed_; }
    std::uint32_t LastRan() const { return lastRan_; }

    // What to send: this side's closed tick and every input the peer has
    // not confirmed, at most kMaxInputsPerMessage (closing earlier then).
    Ticks Outgoing() const;
    // A message from the peer. Refused when it contradicts what is known
    // (its inputs reach beyond its own closed tick, it confirms inputs this
    // side never closed); Ahead when it closes ticks this side's inputs
    // could not yet have let it run, which no honest peer does. Nothing of
    // it is taken then.
    enum class Verdict { Taken, Refused, Ahead };
    Verdict Incoming(const Ticks& t);
    std::uint32_t PeerClosed() const { return peerClosed_; }

    // How far the peer may close beyond this side's closed tick: it runs
    // only ticks this side has closed, and closes its delay beyond them.
    // This also bounds the peer's inputs held here.
    static constexpr std::uint32_t kMaxPeerLead = kMaxDelay;

    // Both sides' inputs for this tick are known.
    bool MayRun(std::uint32_t tick) const { return tick <= peerClosed_ && tick <= closed_; }
    // The inputs of a tick, the host's first, then forgotten on this side.
    std::vector<mDremo::Input> Take(std::uint32_t tick, bool localIsHost);

    int Dropped() const { return dropped_; }
    std::size_t PeerInputsHeld() const {
        std::size_t n = 0;
        for (const auto& [tick, inputs] : peer_) n += inputs.size();
        return n;
    }

private:
    void Trim();
    int delay_ = kMinDelay;
    std::uint32_t closed_ = kMinDelay - 1;
    std::uint32_t lastRan_ = 0;
    std::uint32_t peerClosed_ = kMinDelay - 1;
    std::uint32_t peerAck_ = 0;  // the peer has every local input up to here
    std::map<std::uint32_t, std::vector<mDremo::Input>> local_;
    std::map<std::uint32_t, std::vector<mDremo::Input>> peer_;
    int dropped_ = 0;
};

}  // namespace net
