#pragma once
// The computer's mind and fingers, apart from any window: what it aims at
// (with the misjudgement its strength allows), when it notices a change, and
// how it holds a key. Fed one view per tick of the game's clock, it answers
// which of its two keys to press on that tick, if any.

#include "computer/predictor.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace computer {

// Its own random numbers (splitmix64), so the match's generator never
// notices it is there.
class Rng {
public:
    explicit Rng(std::uint64_t seed = 0) : state_(seed) {}
    std::uint64_t Next();
    double Uniform();  // in [0, 1)
    double Normal();   // mean 0, deviation 1
private:
    std::uint64_t state_;
};

struct Strength {
    int reactionTicks;  // how long a new course of the ball goes unnoticed
    double aimError;    // deviation of the misjudged meeting point, in pixels, for a far ball
};
constexpr int kStrengths = 3;
const Strength& StrengthOf(int level);  // level 1 .. 3

// The rhythm of one held key, on the clock's ticks: a step on the press,
// the first repeat half a second later, then 25 a second; a key let go is
// pressed again no sooner than a quick tap allows.
class KeyPacer {
public:
    static constexpr std::int64_t kTickUs = 15625;
    static constexpr std::int64_t kFirstRepeatUs = 500000;
    static constexpr std::int64_t kRepeatUs = 40000;
    static constexpr std::int64_t kTapGapTicks = 8;

    // The direction wanted on this tick (-1 up, +1 down, 0 none); returns
    // the direction pressed on it, or 0.
    int Step(std::int64_t tick, int want);
    int Held() const { return held_; }
    // The key goes up: whatever comes next starts with a fresh press.
    void Release() { held_ = 0; }

private:
    int held_ = 0;
    std::int64_t nextUs_ = 0;  // when the held key repeats next
    std::int64_t lastPress_ = -1000000;
};

class Decider {
public:
    Decider(Side side, int strength, std::uint64_t seed);

    // A new match: the numbers start again from this seed.
    void Reseed(std::uint64_t seed);
    // One tick on which its keys reach the game: what the player sees now.
    // Returns the key direction pressed on this tick (-1 up, +1 down) or 0.
    // A tick that does not follow the last one seen ends a stretch in which
    // its keys were dead, as a pause without any timer: it starts afresh.
    int Tick(std::int64_t tick, const View& now);
    // A tick on which its keys are dead (countdown, pause, dialog, a menu
    // with the keyboard, another window with the focus): it lets go of its
    // key, and what it saw before no longer counts as news. It still sees
    // the field, so it knows where the ball stands.
    void Idle(std::int64_t tick, const View& now);
    // A new round is counted down: the last ball's plan is over.
    void NewRound();

    Side GetSide() const { return side_; }
    int Target() const { return target_; }

private:
    // What it sees of the field apart from the ball and the bats' heights:
    // where the lines, the obstacles and the bats' faces stand.
    struct Field {
        int top = 0;
        int height = 0;
        int leftFace = 0;
        int rightFace = 0;
        std::vector<int> obstacles;  // left, top, width, height of each
        bool operator==(const Field&) const = default;
    };
    static Field FieldOf(const View& v);
    struct Look {
        View view;
        bool moved;  // the ball stood elsewhere on the look before: its course shows
    };
    void Forget();
    // A course taken in; own is where its bat is now.
    void Plan(const View& seen, const Box& own);

    Side side_;
    Strength strength_;
    Rng rng_;
    KeyPacer keys_;
    std::deque<Look> seen_;  // the last looks, oldest first; the oldest is what it has taken in
    std::int64_t lastTick_ = -2;
    bool ballSeen_ = false;  // lastBall_ holds where the ball stood on the last look
    Box lastBall_;
    bool known_ = false;  // a course has been taken in
    int knownDx_ = 0;
    int knownDy_ = 0;
    Field knownField_;
    bool coming_ = false;
    double misjudge_ = 0;               // this approach's misjudgement, in deviations
    int target_ = -1;                   // the bat top it moves to; -1: stays where it is
    int lastDir_ = 0;                   // direction of its last press
    std::int64_t lastTurn_ = -1000000;  // tick it last pressed against its last direction
};

}  // namespace computer
