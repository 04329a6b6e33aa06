#pragma once
// How the two games keep time with each other, on numbers alone: the round
// trip measured from stamps each side echoes back, the input delay that
// round trip asks for, the pace that lets the side ahead fall back into
// step, and whether the link keeps the match's pace at all. Times are the
// network's milliseconds; no socket, no clock.

#include "net/protocol.h"

#include <cstdint>

namespace net {

// One tick of the game's clock, in milliseconds.
constexpr double kTickMs = 15.625;

class Timing {
public:
    // 0: the delay follows the round trip; otherwise it stays where it is set.
    explicit Timing(int fixedDelay = 0) : fixedDelay_(fixedDelay) {}

    // The greeting's way there and back is the first measure of the round
    // trip, so the first ticks already wait little.
    // Negative: the greeting was not timed.
    void Greeted(std::int64_t roundTripMs);
    // Fills what a message to the peer says about time: whether the peer
    // should take it as a sample, when it left, and the echo of the peer's
    // last sample with how long it waited here.
    void Stamp(Ticks& t, std::int64_t now);
    // A message from the peer; `sentAny`: this side has sent ticks, so an
    // echo can be of one of them. True when it gave a sample.
    bool Heard(const Ticks& t, std::int64_t now, bool sentAny);
    // The smoothed round trip; negative until measured.
    double RoundTrip() const { return srtt_; }

    // The delay follows the round trip only once it is measured.
    bool Adapts() const { return fixedDelay_ == 0 && srtt_ >= 0; }
    // The input delay to use instead of `current`: a higher one at once, a
    // lower one only after the round trip has allowed it for a while.
    // `window`: the ticks a side may run on a guess.
    int Delay(int current, int window, std::int64_t now);
    // How far ahead a command (P, the menu's) lands so that the peer has it
    // before it runs that tick: the delay lockstep without guesses needs,
    // never less than `current`.
    int CommandDelay(int current) const;

    // The peer closed a tick: the pace this side should run at, a little
    // slower while it runs ahead of the peer. `shown`: the furthest tick
    // this side has run.
    double KeepInStep(const Ticks& t, std::uint32_t shown, int window);
    double Pace() const { return pace_; }
    void ResetPace() { pace_ = 1.0; }

    // Whether the match runs the ticks the time allows; true when the
    // verdict changed. A stalled match says so by itself and is left out.
    bool JudgePace(std::int64_t now, std::int64_t ticksRun, bool stalled);
    bool Slow() const { return slow_; }
    void ResetSlow() { slow_ = false; }

private:
    // Ticks from this side's input to the peer's having it: half a round
    // trip and its wobble, and half a tick for a datagram that comes late
    // or not at all (the next one follows a tick later), beyond the tick
    // the lockstep itself takes.
    int Needed() const;
    int fixedDelay_;
    std::uint64_t sent_ = 0;
    std::uint16_t echoMs_ = 0;
    std::int64_t echoAt_ = -1;
    double srtt_ = -1;
    double rttvar_ = 0;
    std::int64_t lowerSince_ = -1;
    double pace_ = 1.0;
    double advantage_ = 0;  // how many ticks this side runs ahead of the peer, smoothed
    std::int64_t paceSince_ = -1;
    std::int64_t paceTicks_ = 0;
    bool slow_ = false;
};

}  // namespace net
