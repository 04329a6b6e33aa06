#pragma once
// The whole state of a match at one tick, saved and put back exactly: what
// a network session needs to go back to the last tick both sides agree on
// and play forward again with the inputs it has learned since. It holds
// everything the match changes (pieces, captions, counters, the random
// numbers, the level, the pause, the countdown, the timers); the viewer's
// own things (the clock display, open help windows) stay out of it.

#include "game/door.h"
#include "toolkit/clock.h"

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class TWexa;

namespace mDremo {

struct MatchSnapshot {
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

    std::int64_t nowUs = 0;  // the clock's time when it was saved

    int startX = 0, startY = 0, schrittX = 0, schrittY = 0, countdown = 0;
    int leben = 0, leben2 = 0, punkte = 0, punkte2 = 0;
    QString spielerName;
    bool aktiv = false, hindernisNormalDa = false, hindernisSchwerDa = false;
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
    std::array<std::optional<Label>, 4> countdownLabels{};
    std::optional<Obstacle> normal;
    std::array<std::optional<Obstacle>, 2> hard{};
    static constexpr int kTimers = 5;
    std::array<tk::TTimer::State, kTimers> timers{};
    Stamp stamp;

    bool operator==(const MatchSnapshot&) const = default;
};

MatchSnapshot SaveMatch(const TWexa& w);
// Puts the match back as it was saved. The clock's time is its owner's to
// set back (to nowUs) before the next tick runs.
void RestoreMatch(TWexa& w, const MatchSnapshot& s);

}  // namespace mDremo
