#include "net/timing.h"

#include <algorithm>
#include <cmath>

namespace net {

namespace {
// A delay lower than the one in use is taken only after the round trip
// has allowed it this long, so it does not swing.
constexpr std::int64_t kLowerAfterMs = 2000;
constexpr std::uint64_t kTimingEvery = 4;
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
}  // namespace

void Timing::Greeted(std::int64_t roundTripMs) {
    if (roundTripMs < 0) return;
    srtt_ = static_cast<double>(roundTripMs);
    rttvar_ = srtt_ / 2;
}

void Timing::Stamp(Ticks& t, std::int64_t now) {
    // Sixteen round-trip samples a second are plenty.
    t.timing = sent_++ % kTimingEvery == 0;
    t.sendMs = static_cast<std::uint16_t>(now);
    if (echoAt_ >= 0) {
        t.echoMs = echoMs_;
        t.echoAgeMs = static_cast<std::uint16_t>(std::min<std::int64_t>(now - echoAt_, 0xFFFE));
    } else {
        t.echoAgeMs = 0xFFFF;  // nothing heard yet to echo
    }
}

bool Timing::Heard(const Ticks& t, std::int64_t now, bool sentAny) {
    if (t.timing) {
        echoMs_ = t.sendMs;
        echoAt_ = now;
    }
    if (!t.timing || t.echoAgeMs == 0xFFFF || !sentAny) return false;
    const std::int64_t sample =
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(now) - t.echoMs) - static_cast<std::int64_t>(t.echoAgeMs);
    if (sample < 0 || sample >= 5000) return false;
    if (srtt_ < 0) {
        srtt_ = static_cast<double>(sample);
        rttvar_ = srtt_ / 2;
    } else {
        rttvar_ = 0.75 * rttvar_ + 0.25 * std::abs(srtt_ - static_cast<double>(sample));
        srtt_ = 0.875 * srtt_ + 0.125 * static_cast<double>(sample);
    }
    return true;
}

int Timing::Needed() const {
    const double oneWay = srtt_ / 2 + rttvar_ + kTickMs / 2;
    return 1 + static_cast<int>(std::ceil(oneWay / kTickMs));
}

int Timing::CommandDelay(int current) const {
    if (!Adapts()) return current;
    // The peer may stand a tick or two ahead before it slows to fall back
    // into step: the spare ticks cover that.
    return std::clamp(Needed() + kSpareGuesses, current, kMaxDelay);
}

int Timing::Delay(int current, int window, std::int64_t now) {
    if (!Adapts()) return current;
    // A side's inputs must reach the other before it needs them. Running on
    // a guess covers most of the way; the delay covers what the guesses
    // cannot.
    const int spare = window > 0 ? window - kSpareGuesses : 0;
    const int needed = std::clamp(Needed() - spare, kMinDelay, kMaxDelay);
    if (needed >= current) {
        lowerSince_ = -1;
        return needed;
    }
    if (lowerSince_ < 0) lowerSince_ = now;
    if (now - lowerSince_ < kLowerAfterMs) return current;
    lowerSince_ = -1;
    return needed;
}

double Timing::KeepInStep(const Ticks& t, std::uint32_t shown, int window) {
    if (window == 0 || srtt_ < 0) return pace_;
    // Where the peer stands now: the tick it had run when it sent this,
    // and half a round trip since.
    const double peerRan = static_cast<double>(t.closed) - t.delay + 1;
    const double peerNow = peerRan + srtt_ / 2 / kTickMs;
    advantage_ = 0.9 * advantage_ + 0.1 * (static_cast<double>(shown) - peerNow);
    if (advantage_ > kAheadFrom) pace_ = kCatchUpPace;
    if (advantage_ < kInStep) pace_ = 1.0;
    return pace_;
}

bool Timing::JudgePace(std::int64_t now, std::int64_t ticksRun, bool stalled) {
    if (paceSince_ < 0 || stalled) {
        paceSince_ = now;
        paceTicks_ = ticksRun;
        return false;
    }
    if (now - paceSince_ < kPaceWindowMs) return false;
    const double expected = static_cast<double>(now - paceSince_) / kTickMs;
    const auto ran = static_cast<double>(ticksRun - paceTicks_);
    const bool slow = ran < expected * (slow_ ? kPaceAgain : kSlowBelow);
    paceSince_ = now;
    paceTicks_ = ticksRun;
    if (slow == slow_) return false;
    slow_ = slow;
    return true;
}

}  // namespace net
