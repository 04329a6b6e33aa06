#pragma once
// The state of a match as a player sees it, read one way everywhere: by the
// recorder at every round start, by a replay to compare, by two machines in
// one network match. A fingerprint is a hash of it; the fields themselves
// name what differs when two fingerprints do.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TWexa;

namespace mDremo {

// The fields, each once: its name and how it is read from the main window
// `w` and the game state. Their order is that of a match log's states, so
// a new field goes at the end.
#define MDREMO_CHECKED_FIELDS(X)                       \
    X("ball.left", w.Ball->Left())                     \
    X("ball.top", w.Ball->Top())                       \
    X("ball.visible", w.Ball->Visible())               \
    X("schritt.x", SchrittX)                           \
    X("schritt.y", SchrittY)                           \
    X("bat.right", w.Schlaeger->Top())                 \
    X("bat.left", w.Schlaeger2->Top())                 \
    X("lives.left", Leben2)                            \
    X("lives.right", Leben)                            \
    X("points.left", Punkte2)                          \
    X("points.right", Punkte)                          \
    X("bar.left", w.ProBar2->Position())               \
    X("bar.right", w.ProBar->Position())               \
    X("countdown", Countdown)                          \
    X("level", Level(w))                               \
    X("active", Aktiv)                                 \
    X("pause", w.LbPause->Visible())                   \
    X("timers", RunningTimers(w))                      \
    X("field.left", w.ImSpielfeld->Left())             \
    X("field.top", w.ImSpielfeld->Top())               \
    X("obstacle.normal", HindernisNormalDa)            \
    X("obstacle.n.xy", Xy(HindernisNormal.data()))     \
    X("obstacle.hard1", HindernisSchwerDa)             \
    X("obstacle.h1.xy", Xy(HindernisSchwer[0].data())) \
    X("obstacle.hard2", HindernisSchwerDa)             \
    X("obstacle.h2.xy", Xy(HindernisSchwer[1].data())) \
    X("random.seed", tk::ZufallSeed())                 \
    X("gameover", LbCountdown[3] && LbCountdown[3]->Visible())

struct MatchState {
#define MDREMO_NAME(name, read) name,
    static constexpr std::array kNames = {MDREMO_CHECKED_FIELDS(MDREMO_NAME)};
#undef MDREMO_NAME
    std::array<std::int64_t, kNames.size()> values{};

    // Where the field of this name stands; a name not in the list does not
    // compile.
    static consteval std::size_t Field(std::string_view name) {
        for (std::size_t i = 0; i < kNames.size(); ++i)
            if (name == kNames[i]) return i;
        throw "no such field";
    }

    bool operator==(const MatchState&) const = default;
    std::uint64_t Fingerprint() const;
    // "lives.left 3/2, ball.top 200/214": the fields that differ, this
    // state's value first.
    std::string Difference(const MatchState& other) const;
};

MatchState CaptureMatch(const TWexa& wexa);

}  // namespace mDremo
