#pragma once
// The state of a match as a player sees it, read one way everywhere: by the
// recorder at every round start, by a replay to compare, by two machines in
// one network match. A fingerprint is a hash of it; the fields themselves
// name what differs when two fingerprints do.

#include <array>
#include <cstdint>
#include <string>

class TWexa;

namespace mDremo {

struct MatchState {
    // The fields, in a fixed order; a new field goes at the end.
    static constexpr std::array<const char*, 28> kNames = {
        "ball.left",      "ball.top",       "ball.visible",    "schritt.x",     "schritt.y",      "bat.right",
        "bat.left",       "lives.left",     "lives.right",     "points.left",   "points.right",   "bar.left",
        "bar.right",      "countdown",      "level",           "active",        "pause",          "timers",
        "field.left",     "field.top",      "obstacle.normal", "obstacle.n.xy", "obstacle.hard1", "obstacle.h1.xy",
        "obstacle.hard2", "obstacle.h2.xy", "random.seed",     "gameover",
    };
    std::array<std::int64_t, kNames.size()> values{};

    bool operator==(const MatchState&) const = default;
    std::uint64_t Fingerprint() const;
    // "lives.left 3/2, ball.top 200/214": the fields that differ, this
    // state's value first.
    std::string Difference(const MatchState& other) const;
};

MatchState CaptureMatch(const TWexa& wexa);

}  // namespace mDremo
