#include "toolkit/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tk {

namespace {
ManualClock& FallbackClock() {
    static ManualClock fallback;
    return fallback;
}
Clock* g_clock = nullptr;
}  // namespace

Clock::~Clock() {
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

std::int64_t Clock::NextDueUs() const {
    std::int64_t next = -1;
    for (const TTimer* t : active_)
        if (next < 0 || t->dueUs_ < next) next = t->dueUs_;
    return next;
}

void Clock::FireDue(std::int64_t nowUs, std::int64_t maxCatchUpUs) {
    if (firing_) return;
    firing_ = true;
    ++wakeups_;
    for (;;) {
        TTimer* due = nullptr;
        for (TTimer* t : active_) {
            if (t->dueUs_ > nowUs) continue;
            if (!due || t->dueUs_ < due->dueUs_ || (t->dueUs_ == due->dueUs_ && t->seq_ < due->seq_)) due = t;
        }
        if (!due) break;
        const std::int64_t period = due->PeriodUs();
        if (maxCatchUpUs > 0 && nowUs - due->dueUs_ > maxCatchUpUs) {
            // Drop what lies beyond the catch-up window but keep the phase, so
            // the schedule stays exact afterwards.
            const std::int64_t behind = nowUs - maxCatchUpUs - due->dueUs_;
            due->dueUs_ += (behind + period - 1) / period * period;
            continue;
        }
        due->dueUs_ += period;
        if (due->OnTimer) due->OnTimer();
    }
    firing_ = false;
    Rearm();
}

ManualClock::ManualClock(QDateTime start) : start_(std::move(start)) {}

void ManualClock::Advance(std::int64_t ms) { AdvanceUs(ms * 1000); }

void ManualClock::AdvanceUs(std::int64_t us) {
    const std::int64_t target = nowUs_ + us;
    for (;;) {
        const std::int64_t next = NextDueUs();
        if (next < 0 || next > target) break;
        nowUs_ = std::max(nowUs_, next);
        FireDue(nowUs_, 0);
    }
    nowUs_ = target;
}

RealClock::RealClock() {
    elapsed_.start();
    host_.setSingleShot(true);
    host_.setTimerType(Qt::PreciseTimer);
    connect(&host_, &QTimer::timeout, this, &RealClock::OnWake);
}

void RealClock::Rearm() {
    if (firing_) return;
    const std::int64_t next = NextDueUs();
    if (next < 0) {
        host_.stop();
        return;
    }
    // Qt counts whole milliseconds and its event loop rounds every wait up,
    // so a host armed for the rounded-up wait wakes about a millisecond late.
    // It is armed for the whole milliseconds before the due time instead;
    // OnWake sleeps off the rest.
    const std::int64_t waitUs = std::max<std::int64_t>(0, next - NowUs());
    host_.start(static_cast<int>(waitUs / 1000));
}

void RealClock::OnWake() {
    const std::int64_t next = NextDueUs();
    const std::int64_t early = next - NowUs();
    if (next >= 0 && early > kMaxSleepUs) {
        ++wakeups_;
        Rearm();
        return;
    }
    if (early > 0) std::this_thread::sleep_for(std::chrono::microseconds(early));
    FireDue(NowUs(), kMaxCatchUpUs);
}

TTimer::TTimer(QObject* owner, int intervalMs) : QObject(owner), clock_(CurrentClock()), intervalMs_(intervalMs) {}

TTimer::~TTimer() {
    if (enabled_) clock_.Remove(this);
}

std::int64_t TTimer::PeriodUs() const {
    return std::max<std::int64_t>(static_cast<std::int64_t>(intervalMs_) * 1000, Clock::kMinPeriodUs);
}

void TTimer::Schedule() {
    dueUs_ = clock_.NowUs() + PeriodUs();
    seq_ = ++clock_.seq_;
}

void TTimer::SetEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    if (on) {
        Schedule();
        clock_.Add(this);
    } else {
        clock_.Remove(this);
    }
}

void TTimer::SetInterval(int ms) {
    if (ms == intervalMs_) return;
    intervalMs_ = ms;
    if (enabled_) {
        Schedule();
        clock_.Rearm();
    }
}

}  // namespace tk
