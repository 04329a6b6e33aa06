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

    // What acts on the whole match rather than a bat: P and the menu's
    // commands.
    static bool IsCommand(const mDremo::Input& in);
    // A person gives the same command at most about four times a second:
    // of one side's, the same command again counts only this many ticks
    // after the last (both machines drop the same ones, as they see the
    // same inputs).
    static constexpr std::uint32_t kCommandGap = 16;

    // A local input: the tick it will apply on, or -1 when dropped. A
    // command lands `ahead` ticks after the last one run (at least after
    // the ticks already closed), and its tick closes at once, so it reaches
    // the peer before the peer runs that tick and no guess of it is wrong.
    std::int64_t Schedule(const mDremo::Input& in, int ahead = 0);
    // A tick has run here: the local inputs are final up to ran + delay - 1.
    void Ran(std::uint32_t tick);
    std::uint32_t Closed() const { return closed_; }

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

    // A side may run this many ticks past the peer's closed one on a
    // guess of the peer's inputs, and takes them back when the guess was
    // wrong. 0 is plain lockstep.
    static constexpr int kMaxPredict = 12;
    void SetWindow(int ticks) { window_ = ticks; }
    int Window() const { return window_; }

    // How far the peer may close beyond this side's closed tick: it runs
    // at most its window past the ticks this side has closed, and closes
    // its delay beyond them. This also bounds the peer's inputs held here.
    static constexpr std::uint32_t kMaxPeerLead = kMaxDelay + kMaxPredict;

    // This side's inputs for the tick are known, and the peer's are known
    // or may be guessed.
    bool MayRun(std::uint32_t tick) const {
        return tick <= closed_ && tick <= peerClosed_ + static_cast<std::uint32_t>(window_);
    }
    // The peer's inputs of this tick are known.
    bool Known(std::uint32_t tick) const { return tick <= peerClosed_; }
    // The peer's own inputs of a known tick.
    std::vector<mDremo::Input> PeerInputs(std::uint32_t tick) const {
        const auto it = peer_.find(tick);
        return it == peer_.end() ? std::vector<mDremo::Input>{} : it->second;
    }
    // The inputs of a tick, the host's first. Where the peer's are not
    // known yet, its last known input stands: a held key stays held, the
    // pointer stays where it was, and nothing new comes from it.
    std::vector<mDremo::Input> Inputs(std::uint32_t tick, bool localIsHost) const;
    // Both sides' inputs are final up to here and this side has run them:
    // they are never needed again.
    void Confirm(std::uint32_t tick);

    int Dropped() const { return dropped_; }
    std::size_t PeerInputsHeld() const {
        std::size_t n = 0;
        for (const auto& [tick, inputs] : peer_) n += inputs.size();
        return n;
    }

private:
    void Trim();
    // A command of one side that comes too soon after its last is dropped.
    using LastCommands = std::map<std::int32_t, std::uint32_t>;  // a command's code -> the tick it last counted
    static bool TooSoon(const mDremo::Input& in, std::uint32_t tick, LastCommands& last);
    int delay_ = kMinDelay;
    int window_ = 0;
    std::uint32_t ran_ = 0;
    LastCommands localCommands_;  // each side's commands, and when they last counted
    LastCommands peerCommands_;
    std::uint32_t confirmed_ = 0;
    std::uint32_t closed_ = kMinDelay - 1;
    std::uint32_t peerClosed_ = kMinDelay - 1;
    std::uint32_t peerAck_ = 0;  // the peer has every local input up to here
    std::map<std::uint32_t, std::vector<mDremo::Input>> local_;
    std::map<std::uint32_t, std::vector<mDremo::Input>> peer_;
    int dropped_ = 0;
};

}  // namespace net
