#include "computer/decider.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace computer {

namespace {
// Where the key handler snaps a bat that a key took past the field's
// lines; the lines themselves move with the field.
constexpr int kSnapHighTop = 98;
constexpr int kSnapLowTop = 420;
// The middle it returns to between balls, and how far off it may rest.
constexpr int kRestTop = (kSnapHighTop + kSnapLowTop) / 2;
constexpr int kRestBand = 90;
// One key press moves the bat this far; nearer than half of it, a press
// would only overshoot.
constexpr int kKeyStep = 15;
constexpr int kNear = kKeyStep / 2;
// A ball that stood farther off on the look before was placed anew, not
// seen moving: no step of the game carries it this far in a tick.
constexpr int kMostPerTick = 8;
// A misjudgement shrinks as the ball comes closer: to this share of the
// full one at the face, the full one from this many steps away.
constexpr double kCloseShare = 0.25;
constexpr double kFarSteps = 600.0;
// While it only waits for the ball to come back, it turns its bat no more
// often than this.
constexpr std::int64_t kCalmTurnTicks = 32;

constexpr std::array<Strength, kStrengths> kTable{{
    {22, 125.0},
    {16, 82.0},
    {10, 52.0},
}};

struct Reach {
    int highest;
    int lowest;
};
// The bat tops its keys can carry it to from here, press by press, with the
// key handler's limits: in a resized window the field's lines move and the
// bat reaches further one way than the other.
Reach KeyReach(int top, int fieldTop, int fieldHeight) {
    const auto limits = [&](int t) {
        if (t <= fieldTop + 6) t = kSnapHighTop;
        if (t >= fieldHeight - 25) t = kSnapLowTop;
        return t;
    };
    Reach r{top, top};
    for (const int dir : {-1, 1}) {
        int t = top;
        // A snap may send it round in a circle; the field is a few dozen steps high.
        for (int press = 0; press < 100; ++press) {
            const int next = limits(t + dir * kKeyStep);
            if (next == t) break;
            t = next;
            r.highest = std::min(r.highest, t);
            r.lowest = std::max(r.lowest, t);
        }
    }
    return r;
}
}  // namespace

std::uint64_t Rng::Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

double Rng::Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

double Rng::Normal() {
    const double u = 1.0 - Uniform();  // (0, 1], so the logarithm stays finite
    const double v = Uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

const Strength& StrengthOf(int level) { return kTable[static_cast<std::size_t>(std::clamp(level, 1, kStrengths) - 1)]; }

int KeyPacer::Step(std::int64_t tick, int want) {
    const std::int64_t nowUs = tick * kTickUs;
    if (want == 0) {
        held_ = 0;
        return 0;
    }
    if (want == held_) {
        if (nowUs < nextUs_) return 0;
        // The repeats keep their own schedule; the tick only rounds it up.
        nextUs_ += kRepeatUs;
        if (nextUs_ <= nowUs) nextUs_ = nowUs + kRepeatUs;
        lastPress_ = tick;
        return held_;
    }
    held_ = 0;
    if (tick - lastPress_ < kTapGapTicks) return 0;
    held_ = want;
    lastPress_ = tick;
    nextUs_ = nowUs + kFirstRepeatUs;
    return held_;
}

Decider::Decider(Side side, int strength, std::uint64_t seed)
    : side_(side), strength_(StrengthOf(strength)), rng_(seed) {}

void Decider::Reseed(std::uint64_t seed) {
    rng_ = Rng(seed);
    Forget();
    NewRound();
}

void Decider::Forget() {
    keys_.Release();
    seen_.clear();
    known_ = false;
}

void Decider::NewRound() {
    coming_ = false;
    target_ = -1;
}

void Decider::Idle(std::int64_t tick, const View& now) {
    Forget();
    lastTick_ = tick;
    ballSeen_ = true;
    lastBall_ = now.ball;
}

Decider::Field Decider::FieldOf(const View& v) {
    Field f{v.fieldTop, v.fieldHeight, v.left.left + v.left.width, v.right.left, {}};
    for (const Box& o : v.obstacles) f.obstacles.insert(f.obstacles.end(), {o.left, o.top, o.width, o.height});
    return f;
}

int Decider::Tick(std::int64_t tick, const View& now) {
    // Ticks it was not asked on passed with its keys dead: its key went up.
    if (tick != lastTick_ + 1) Forget();
    lastTick_ = tick;
    // Where the ball goes shows only once it has moved.
    const int movedX = now.ball.left - lastBall_.left, movedY = now.ball.top - lastBall_.top;
    const bool moved = ballSeen_ && (movedX != 0 || movedY != 0) && std::abs(movedX) <= kMostPerTick &&
                       std::abs(movedY) <= kMostPerTick;
    ballSeen_ = true;
    lastBall_ = now.ball;
    seen_.push_back({now, moved});
    while (static_cast<int>(seen_.size()) > strength_.reactionTicks + 1) seen_.pop_front();
    // What it takes in is what was there a reaction time ago.
    const Look& taken = seen_.front();
    if (static_cast<int>(seen_.size()) == strength_.reactionTicks + 1 && taken.moved) {
        const View& v = taken.view;
        Field field = FieldOf(v);
        if (!known_ || v.dx != knownDx_ || v.dy != knownDy_ || field != knownField_) {
            known_ = true;
            knownDx_ = v.dx;
            knownDy_ = v.dy;
            knownField_ = std::move(field);
            Plan(v, side_ == Side::Right ? now.right : now.left);
        }
    }
    const Box& own = side_ == Side::Right ? now.right : now.left;
    int want = 0;
    if (target_ >= 0) {
        const int diff = target_ - own.top;
        const int held = keys_.Held();
        if (held != 0 && diff * held > kNear)
            want = held;
        else if (std::abs(diff) > kNear)
            want = diff > 0 ? 1 : -1;
        // Waiting, it does not fidget.
        if (!coming_ && want != 0 && lastDir_ != 0 && want != lastDir_ && tick - lastTurn_ < kCalmTurnTicks) want = 0;
    }
    const int pressed = keys_.Step(tick, want);
    if (pressed != 0) {
        if (lastDir_ != 0 && pressed != lastDir_) lastTurn_ = tick;
        lastDir_ = pressed;
    }
    return pressed;
}

void Decider::Plan(const View& seen, const Box& own) {
    const Reach reach = KeyReach(own.top, seen.fieldTop, seen.fieldHeight);
    const Forecast f = Predict(seen, side_);
    if (!f.coming) {
        coming_ = false;
        target_ = std::abs(own.top - kRestTop) > kRestBand ? std::clamp(kRestTop, reach.highest, reach.lowest) : -1;
        return;
    }
    // One misjudgement per approach: later looks refine it, they do not
    // throw it around.
    if (!coming_) misjudge_ = rng_.Normal();
    coming_ = true;
    const double share = kCloseShare + (1.0 - kCloseShare) * std::min(1.0, f.steps / kFarSteps);
    const double aim = CentredBatTop(f.ballTop, own, seen.ball) + misjudge_ * strength_.aimError * share;
    target_ = std::clamp(static_cast<int>(std::lround(aim)), reach.highest, reach.lowest);
}

}  // namespace computer
