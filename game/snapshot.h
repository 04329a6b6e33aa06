#pragma once
// The whole state of a match at one tick, saved and put back exactly: what
// a network session needs to go back to the last tick both sides agree on
// and play forward again with the inputs it has learned since. It holds
// everything the match changes (the game state's variables, pieces,
// captions, the random numbers, the level, the pause, the countdown, the
// timers); the viewer's own things (the clock display, open help windows)
// stay out of it.

#include "game/door.h"
#include "game/mDremo.h"
#include "toolkit/clock.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace mDremo {

namespace kept {
struct Box {
    int left = 0, top = 0, width = 0, height = 0;
    bool visible = false;
    bool operator==(const Box&) const = default;
};
// An obstacle is drawn at random when it is made; its look is kept so
// putting it back draws nothing.
struct Obstacle {
    Box box;
    std::uint32_t brush = 0, pen = 0;
    bool operator==(const Obstacle&) const = default;
};
struct Label {
    Box box;
    QString caption;
    int fontPx = 0;
    bool operator==(const Label&) const = default;
};

// How a variable of each kind is kept: values as they are, a label or an
// obstacle the match made as what it showed (none where it had none). A
// variable of a kind not named here does not compile.
template <class T>
struct As {
    static_assert(std::is_arithmetic_v<T>, "say here how a variable of this kind is kept");
    using type = T;
};
template <>
struct As<QString> {
    using type = QString;
};
template <>
struct As<QPointer<tk::TLabel>> {
    using type = std::optional<Label>;
};
template <>
struct As<QPointer<THindernisse>> {
    using type = std::optional<Obstacle>;
};
template <class T, std::size_t N>
struct As<std::array<T, N>> {
    using type = std::array<typename As<T>::type, N>;
};

// Every variable of the game state, under its own name.
struct Variables {
#define MDREMO_KEPT(kind, name) typename As<kind>::type name{};
    MDREMO_MATCH_VARIABLES(MDREMO_KEPT)
#undef MDREMO_KEPT
    bool operator==(const Variables&) const = default;
};
}  // namespace kept

struct MatchSnapshot {
    using Box = kept::Box;
    using Obstacle = kept::Obstacle;
    using Label = kept::Label;

    std::int64_t nowUs = 0;  // the clock's time when it was saved
    kept::Variables variables;
    std::uint32_t zufall = 0;

    int clientWidth = 0, clientHeight = 0;
    // The pieces and every control the match shows, hides or moves.
    static constexpr int kBoxes = 20;
    std::array<Box, kBoxes> boxes{};
    // Points and lives, the name, the level marks.
    static constexpr int kCaptions = 5 + 3;
    std::array<QString, kCaptions> captions{};
    bool levelMenuEnabled = false;
    int bar = 0, bar2 = 0;
    static constexpr int kTimers = kMatchTimers;
    std::array<tk::TTimer::State, kTimers> timers{};
    Stamp stamp;

    bool operator==(const MatchSnapshot&) const = default;
};

MatchSnapshot SaveMatch(const TWexa& w);
// Puts the match back as it was saved. The clock's time is its owner's to
// set back (to nowUs) before the next tick runs.
void RestoreMatch(TWexa& w, const MatchSnapshot& s);

}  // namespace mDremo
