/*
 * Runs interval timers against a shared clock, in whole ticks and in a repeatable order. A timer
 * takes its due time from the clock that was current when it was built, and FireDue picks the
 * earliest due one until nothing is left or MayRun refuses a tick. The manual clock moves only
 * when advanced; the real one maps monotonic time, scaled by pace and less held time, onto ticks
 * and wakes through a Qt timer. Starting, stopping or restoring a timer rearms the clock.
 */
#include "toolkit/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace tk {

namespace {
ManualClock& FallbackClock() {
    static ManualClock fallback;
    return fallback;
}
Clock* g_clock = nullptr;
}  // namespace

Clock::~Clock() {
    // A clock that was already replaced must not uninstall its successor.
    if (g_clock == this) g_clock = nullptr;
}

Clock& CurrentClock() { return g_clock ? *g_clock : FallbackClock(); }
void InstallClock(Clock* clock) { g_clock = clock; }

void Clock::Add(TTimer* t) {
    if (std::find(active_.begin(), active_.end(), t) == active_.end()) active_.push_back(t);
    Rearm();
}

void Clock::Remove(TTimer* t) {
    active_.erase(std::remove(active_.begin(), active_.end(), t), active_.end());
    Rearm();
}

// Returns -1 when no timer is active.
std::int64_t Clock::NextDueUs() const {
    std::int64_t next = -1;
    for (const TTimer* t : active_)
        if (next < 0 || t->dueUs_ < next) next = t->dueUs_;
    return next;
}

// A timer started inside a handler counts from the due time being fired, not from when the handler
// happens to run, so lateness never adds up.
std::int64_t Clock::ScheduleBaseUs() const { return firing_ ? firingUs_ : Tick() * kTickUs; }

void Clock::FireDue(std::int64_t uptoUs) {
    // Handlers may call back into the clock; a nested pass would break the firing order.
    if (firing_ || held_) return;
    firing_ = true;
    ++wakeups_;
    std::int64_t ranTick = -1;  // a tick whose timers have run and whose AfterTick is still owed
    for (;;) {
        TTimer* due = nullptr;
        for (TTimer* t : active_) {
            if (t->dueUs_ > uptoUs) continue;
            // Timers due at the same moment run in the order they were scheduled, lowest seq_
            // first.
            if (!due || t->dueUs_ < due->dueUs_ || (t->dueUs_ == due->dueUs_ && t->seq_ < due->seq_)) due = t;
        }
        const std::int64_t tick = due ? TickOf(due->dueUs_) : -1;
        // The next due timer lies in another tick, or there is none, so the tick just run is
        // closed first. The callbacks may start, stop or restore timers, hence the fresh search
        // afterwards.
        if (ranTick >= 0 && tick != ranTick) {
            firingUs_ = ranTick * kTickUs;
            const std::int64_t done = std::exchange(ranTick, -1);
            for (auto& f : std::exchange(deferred_, {})) f();
            if (AfterTick) AfterTick(done);
            continue;
        }
        if (!due) break;
        // Asked once per tick, before its first timer; the tick's other timers run without asking.
        if (tick != ranTick && MayRun) {
            const std::uint64_t restores = restores_;
            const bool may = MayRun(tick);
            // The match was put back to an earlier tick while asked: what is
            // due now lies before this tick, and runs first.
            if (restores != restores_) continue;
            if (!may) {
                held_ = true;
                OnHeld(tick);
                break;
            }
        }
        firingUs_ = due->dueUs_;
        ranTick = tick;
        // Moved on before the handler runs, so that a handler changing the interval or restarting
        // the timer has the last word on the due time.
        due->dueUs_ += due->PeriodUs();
        inTimer_ = true;
        if (due->OnTimer) due->OnTimer();
        inTimer_ = false;
    }
    firing_ = false;
    Rearm();
}

// Runs due timers even while the clock is held. The earlier hold is put back afterwards, and a new
// one met on the way stays too.
void Clock::RunAgain(std::int64_t uptoUs) {
    if (firing_) return;
    const bool held = std::exchange(held_, false);
    FireDue(uptoUs);
    held_ = held_ || held;
}

// Work handed over by a timer's handler waits until every due timer of that tick has run;
// otherwise it runs at once.
void Clock::Defer(std::function<void()> f) {
    if (inTimer_)
        deferred_.push_back(std::move(f));
    else
        f();
}

ManualClock::ManualClock(QDateTime start) : start_(std::move(start)) {}

void ManualClock::Advance(std::int64_t ms) { AdvanceUs(ms * 1000); }

void ManualClock::AdvanceUs(std::int64_t us) {
    // At pace 2, advancing by 10,000 µs moves this clock by 20,000.
    const std::int64_t target = nowUs_ + static_cast<std::int64_t>(static_cast<double>(us) * pace_);
    while (!held_) {
        const std::int64_t next = NextDueUs();
        if (next < 0) break;
        // Timers run on whole ticks, as on the program's clock.
        const std::int64_t tickEnd = TickOf(next) * kTickUs;
        if (tickEnd > target) break;
        FireDue(tickEnd);
        // Time stays at the last completed tick, so the refused one is still ahead after Release.
        if (held_) return;
        nowUs_ = std::max(nowUs_, tickEnd);
    }
    if (!held_) nowUs_ = target;
}

void ManualClock::Release() { held_ = false; }

RealClock::RealClock(std::function<std::int64_t()> monotonicUs) : monotonic_(std::move(monotonicUs)) {
    elapsed_.start();
    host_.setSingleShot(true);
    host_.setTimerType(Qt::PreciseTimer);
    connect(&host_, &QTimer::timeout, this, &RealClock::OnWake);
}

std::int64_t RealClock::RawUs() const {
    const std::int64_t mono = monotonic_ ? monotonic_() : elapsed_.nsecsElapsed() / 1000;
    return paceBaseRaw_ + static_cast<std::int64_t>(static_cast<double>(mono - paceBaseMono_) * pace_);
}

// Between firings this is the last settled tick, not the live time.
std::int64_t RealClock::NowUs() const {
    if (firing_) return firingUs_;
    if (held_ || paused_) return heldAtUs_;
    return settledUs_;
}

void RealClock::SetPace(double pace) {
    // Read under the old pace before the bases move, so time does not jump. Switching from pace 1
    // to 2 at 1,000,000 µs gives 2,000,000 half a second later.
    const std::int64_t raw = RawUs();
    paceBaseMono_ = monotonic_ ? monotonic_() : elapsed_.nsecsElapsed() / 1000;
    paceBaseRaw_ = raw;
    pace_ = pace;
    Rearm();
}

void RealClock::HoldFrom(std::int64_t tickUs) {
    heldAtUs_ = tickUs;
    settledUs_ = tickUs;
    host_.stop();
}

// Time stops one tick before the refused one, which therefore remains due.
void RealClock::OnHeld(std::int64_t tick) { HoldFrom((tick - 1) * kTickUs); }

void RealClock::Hold(bool on) {
    if (on == paused_) return;
    if (on) {
        // Must come before paused_ is set, since NowUs would then return the old heldAtUs_.
        HoldFrom(NowUs());
        paused_ = true;
        return;
    }
    paused_ = false;
    // Takes the held time out: held at 3,000,000 and resumed at raw 5,000,000 gives a shift of
    // 2,000,000. If a hold from MayRun is still on, Release does this instead.
    if (!held_) shiftUs_ = RawUs() - heldAtUs_;
    Rearm();
}

void RealClock::Release() {
    if (!held_) return;
    held_ = false;
    if (!paused_) shiftUs_ = RawUs() - heldAtUs_;
    Settle();
}

void RealClock::Rearm() {
    if (firing_) return;
    const std::int64_t next = NextDueUs();
    if (next < 0 || held_ || paused_) {
        host_.stop();
        return;
    }
    // Qt counts whole milliseconds and its event loop rounds every wait up,
    // so a host armed for the rounded-up wait wakes about a millisecond late.
    // It is armed for the whole milliseconds before the tick instead;
    // OnWake sleeps off the rest.
    const std::int64_t waitUs = std::max<std::int64_t>(0, TickOf(next) * kTickUs - PassedUs());
    // Truncated on purpose: 12,700 µs at pace 1 arms 12 ms.
    host_.start(static_cast<int>(static_cast<double>(waitUs) / pace_ / 1000));
}

void RealClock::Settle() {
    if (held_ || paused_ || firing_) return;
    const std::int64_t next = NextDueUs();
    const std::int64_t passed = PassedUs();
    if (next >= 0 && passed - next > kMaxCatchUpUs) {
        // A stall: the time beyond the catch-up window passes as if held,
        // in whole ticks, so no tick is skipped and none changes its place.
        const std::int64_t excess = passed - kMaxCatchUpUs - next;
        // Rounded up to whole ticks; if a tick were 10,000 µs, an excess of 25,000 would shift by
        // 30,000.
        shiftUs_ += (excess + kTickUs - 1) / kTickUs * kTickUs;
    }
    const std::int64_t upto = PassedUs() / kTickUs * kTickUs;
    settledUs_ = std::max(settledUs_, upto);
    FireDue(upto);
}

void RealClock::OnWake() {
    const std::int64_t next = NextDueUs();
    if (next < 0 || held_ || paused_) return;
    const std::int64_t early = TickOf(next) * kTickUs - PassedUs();
    // Too far off to block the thread, so the Qt timer is armed again.
    if (static_cast<double>(early) / pace_ > kMaxSleepUs) {
        ++wakeups_;
        Rearm();
        return;
    }
    if (early > 0) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<std::int64_t>(early / pace_)));
    Settle();
}

TTimer::TTimer(QObject* owner, int intervalMs) : QObject(owner), clock_(CurrentClock()), intervalMs_(intervalMs) {}

TTimer::~TTimer() {
    if (enabled_) clock_.Remove(this);
}

std::int64_t TTimer::PeriodUs() const {
    // Without a lower bound, an interval of 0 would leave the due time unmoved and FireDue would
    // loop forever.
    return std::max<std::int64_t>(static_cast<std::int64_t>(intervalMs_) * 1000, Clock::kMinPeriodUs);
}

void TTimer::Schedule() {
    dueUs_ = clock_.ScheduleBaseUs() + PeriodUs();
    seq_ = ++clock_.seq_;
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) {
        // Scheduled before Add, whose Rearm already reads the due time.
        Schedule();
        clock_.Add(this);
    } else {
        clock_.Remove(this);
    }
}

void TTimer::Restore(const State& s) {
    intervalMs_ = s.intervalMs;
    dueUs_ = s.dueUs;
    seq_ = s.seq;
    // Later starts must still come after every restored one among ties.
    clock_.seq_ = std::max(clock_.seq_, s.seq);
    // Tells a FireDue waiting on MayRun to search again.
    ++clock_.restores_;
    if (s.enabled != enabled_) {
        enabled_ = s.enabled;
        if (enabled_)
            clock_.Add(this);
        else
            clock_.Remove(this);
        return;
    }
    clock_.Rearm();
}

void TTimer::SetInterval(int ms) {
    if (ms == intervalMs_) return;
    intervalMs_ = ms;
    // A running timer starts a full new period; a stopped one only keeps the value.
    if (enabled_) {
        Schedule();
        clock_.Rearm();
    }
}

}  // namespace tk
