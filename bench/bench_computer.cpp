// The computer opponent's figures: how many of the balls that reach it it
// lets through at each strength and level, against a left player who never
// misses, how calm its bat stays while the ball is away, and whether a
// match of the computer against itself ends. Headless, on the manual clock,
// so a run takes seconds and the same seeds give the same figures.
//
//   bench_computer [--balls N] [--seed N] [--quick]
//
// The left player is scripted: after every tick it moves the mouse with the
// left button held to the ball's height, through the door like any mouse
// move, so its bat is always under the ball.

#include "computer/opponent.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/form.h"

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

namespace {

using mDremo::Input;
using mDremo::InputKind;
using mDremo::MenuCommand;

const char* const kLevelNames[3] = {"Leicht", "Normal", "Schwer"};
constexpr MenuCommand kLevels[3] = {MenuCommand::Leicht, MenuCommand::Normal, MenuCommand::Schwer};

void Menu(MenuCommand c) { mDremo::TheDoor().Apply({InputKind::Menu, static_cast<std::int32_t>(c), 0, {}}); }

bool Over(const TWexa& w) { return w.LbLeben->Caption() == "0" || w.LbLeben2->Caption() == "0"; }

// One game on the manual clock, its name dialog answered "Ok".
class Game {
public:
    Game() {
        mDremo::TheDoor().Reset();
        tk::InstallClock(&clock);
        tk::InstallBeepSink(&beeps);
        tk::SetModalRunner([](tk::TForm& f) {
            if (auto* name = qobject_cast<TSpielername*>(&f)) name->BitBtOkClick();
        });
        wexa = std::make_unique<TWexa>();
        // The computer's keys count only where a person's would: in the
        // window that has the focus. Unseen, it paints nothing.
        QApplication::setActiveWindow(wexa.get());
    }
    ~Game() {
        wexa.reset();
        mDremo::TheDoor().Reset();
        tk::SetModalRunner({});
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }
    tk::ManualClock clock;
    tk::CountingBeep beeps;
    std::unique_ptr<TWexa> wexa;
};

struct Figures {
    long balls = 0;
    long missed = 0;
    long matches = 0;
    double seconds = 0;      // game time played
    int maxAwayTurns = 0;    // most turns of its bat within one second while the ball moved away
    long awayTurns = 0;      // all such turns
    double awaySeconds = 0;  // time the ball moved away from it in play
    double Share() const { return balls ? 100.0 * static_cast<double>(missed) / static_cast<double>(balls) : 0; }
};

// The computer on the right at this strength and level against the perfect
// left player, until `balls` balls have reached the computer's side.
Figures Measure(int strength, int level, std::uint64_t seed, long balls) {
    Game g;
    TWexa& w = *g.wexa;
    computer::Options o;
    o.right = true;
    o.strength = strength;
    o.seed = seed;
    computer::Attach(o, w);
    const mDremo::Attachment player = mDremo::TheDoor().Attach(
        mDremo::Seat::Watcher, {.afterTick = [&w](std::int64_t) {
            if (computer::KeysMoveBats(w))
                mDremo::TheDoor().Apply(
                    {InputKind::Mouse, w.Ball->Top() - 40, static_cast<std::int32_t>(tk::ssLeft), {}});
        }});
    // The level menu opens with the first round.
    Menu(MenuCommand::Start);
    Menu(kLevels[level]);
    Figures f;
    f.matches = 1;
    int dx = mDremo::SchrittX, points = mDremo::Punkte2, batTop = w.Schlaeger->Top(), batDir = 0;
    std::deque<std::int64_t> turns;  // ticks of the recent turns while away
    std::int64_t tick = 0;
    while (f.balls < balls) {
        g.clock.AdvanceUs(tk::Clock::kTickUs);
        ++tick;
        const bool inPlay = computer::KeysMoveBats(w);
        const bool away = inPlay && mDremo::SchrittX == -1;
        if (away) f.awaySeconds += 1.0 / 64;
        if (dx == 1 && mDremo::SchrittX == -1 && w.Ball->Left() > 650) ++f.balls;
        if (mDremo::Punkte2 > points) ++f.balls, ++f.missed;
        const int top = w.Schlaeger->Top();
        if (top != batTop) {
            const int dir = top > batTop ? 1 : -1;
            if (batDir != 0 && dir != batDir && away) {
                ++f.awayTurns;
                turns.push_back(tick);
                while (turns.front() <= tick - 64) turns.pop_front();
                f.maxAwayTurns = std::max(f.maxAwayTurns, static_cast<int>(turns.size()));
            }
            batDir = dir;
        }
        batTop = top;
        dx = mDremo::SchrittX;
        points = mDremo::Punkte2;
        if (Over(w)) {
            Menu(MenuCommand::Start);
            ++f.matches;
            points = mDremo::Punkte2;
        }
    }
    f.seconds = static_cast<double>(tick) / 64;
    return f;
}

struct Duel {
    bool over = false;
    double seconds = 0;
    int livesLeft = 0, livesRight = 0, pointsLeft = 0, pointsRight = 0;
};

// The computer against itself at one strength, at Leicht, to GAME OVER.
Duel PlayDuel(int strength, std::uint64_t seed) {
    Game g;
    TWexa& w = *g.wexa;
    computer::Options o;
    o.left = o.right = true;
    o.strength = strength;
    o.seed = seed;
    computer::Attach(o, w);
    Menu(MenuCommand::Start);
    Duel d;
    std::int64_t tick = 0;
    // An hour of play at most; the time bars alone end a match in minutes.
    for (; tick < 64 * 3600 && !Over(w); ++tick) g.clock.AdvanceUs(tk::Clock::kTickUs);
    d.over = Over(w);
    d.seconds = static_cast<double>(tick) / 64;
    d.livesLeft = mDremo::Leben2;
    d.livesRight = mDremo::Leben;
    // A miss on the right scores for the left side, and the other way round.
    d.pointsLeft = mDremo::Punkte2;
    d.pointsRight = mDremo::Punkte;
    return d;
}

std::uint64_t Fold(std::uint64_t h, long v) {
    for (int i = 0; i < 8; ++i) {
        h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xFF;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    long balls = 1000;
    std::uint64_t seed = 20091;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--balls") == 0 && i + 1 < argc) {
            balls = std::strtol(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            balls = 200;
        } else {
            std::fprintf(stderr, "usage: bench_computer [--balls N] [--seed N] [--quick]\n");
            return 2;
        }
    }
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::clock_t cpu0 = std::clock();
    std::printf("computer on the right, perfect player on the left (mouse through the door); seed %llu, %ld balls\n\n",
                static_cast<unsigned long long>(seed), balls);
    std::printf(
        "level   strength  balls  missed  share     target      away: turns/s max  all/s   game time  matches\n");
    double share[3][3] = {};
    int maxTurns = 0;
    std::uint64_t digest = 1469598103934665603ull;
    for (int level = 0; level < 3; ++level) {
        for (int s = 1; s <= 3; ++s) {
            const Figures f = Measure(s, level, seed, balls);
            share[level][s - 1] = f.Share();
            maxTurns = std::max(maxTurns, f.maxAwayTurns);
            static const char* const kTargets[3] = {"20 .. 40 %", " 7 .. 17 %", " 1 .. 5 %"};
            std::printf("%-7s %5d     %6ld  %6ld  %5.1f %%   %-10s  %13d     %5.2f  %7.0f s  %5ld\n",
                        kLevelNames[level], s, f.balls, f.missed, f.Share(), level == 0 ? kTargets[s - 1] : "ordered",
                        f.maxAwayTurns, f.awaySeconds > 0 ? static_cast<double>(f.awayTurns) / f.awaySeconds : 0.0,
                        f.seconds, f.matches);
            std::fflush(stdout);
            for (long v : {f.balls, f.missed, static_cast<long>(f.maxAwayTurns), f.awayTurns, f.matches})
                digest = Fold(digest, v);
        }
    }
    std::printf("\ncomputer against computer at Leicht:\n");
    bool duelsEnd = true;
    // Only a miss scores, 10 for the other side, and a miss costs a life:
    // neither side can have more points than the other has lost lives.
    bool scoresAgree = true;
    for (int s = 1; s <= 3; ++s) {
        const Duel d = PlayDuel(s, seed + static_cast<std::uint64_t>(s));
        duelsEnd = duelsEnd && d.over;
        scoresAgree = scoresAgree && d.pointsLeft <= 10 * (5 - d.livesRight) && d.pointsRight <= 10 * (5 - d.livesLeft);
        std::printf("  strength %d: %s after %.0f s, lives %d:%d, points %d:%d\n", s, d.over ? "GAME OVER" : "no end",
                    d.seconds, d.livesLeft, d.livesRight, d.pointsLeft, d.pointsRight);
        for (long v :
             {static_cast<long>(d.seconds * 64), static_cast<long>(d.pointsLeft), static_cast<long>(d.pointsRight)})
            digest = Fold(digest, v);
    }

    auto in = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
    const bool leicht = in(share[0][0], 20, 40) && in(share[0][1], 7, 17) && in(share[0][2], 1, 5);
    bool ordered = true;
    for (int level = 1; level < 3; ++level)
        ordered =
            ordered && share[level][0] > share[level][1] && share[level][1] > share[level][2] && share[level][2] > 0;
    std::printf("\ntargets: Leicht shares in range: %s; Normal and Schwer ordered, none 0 %%: %s;\n",
                leicht ? "met" : "MISSED", ordered ? "met" : "MISSED");
    std::printf("         at most 2 turns a second while the ball is away: %s (max %d); duels end: %s;\n",
                maxTurns <= 2 ? "met" : "MISSED", maxTurns, duelsEnd ? "met" : "MISSED");
    std::printf("         each side's points at most 10 for each life the other lost: %s\n",
                scoresAgree ? "met" : "MISSED");
    std::printf("figures digest %016llx (the same seed gives the same digest); CPU %.1f s\n",
                static_cast<unsigned long long>(digest), static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC);
    return 0;
}
