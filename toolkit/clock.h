#pragma once
// One clock drives every timer of the game. The program uses a monotonic
// clock with a single precise Qt timer armed for the next due tick; tests use
// a manual clock whose advance() fires every due tick in time order, so whole
// rounds run exactly and without sleeping.

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimeZone>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <vector>

namespace tk {

class TTimer;

class Clock {
public:
    // The shortest period the platform delivers: one system tick of 1/64 s.
    // Timers run only on these ticks, so whatever happens between two ticks
    // (a key, a mouse move) happens after every timer of the tick before and
    // before every timer of the next: a tick and an order within it place
    // each input exactly.
    static constexpr std::int64_t kMinPeriodUs = 15625;
    static constexpr std::int64_t kTickUs = kMinPeriodUs;
    // The tick a timer due at this time runs on.
    static constexpr std::int64_t TickOf(std::int64_t dueUs) { return (dueUs + kTickUs - 1) / kTickUs; }

    virtual ~Clock();

    // Microseconds since the clock was made.
    virtual std::int64_t NowUs() const = 0;
    // Wall time of day; ZufallStart and the clock display read it from here.
    virtual QDateTime CurrentDateTime() const = 0;
    // The tick the clock stands at: every timer of it and before has run
    // (inside a handler, the tick that handler runs on).
    std::int64_t Tick() const { return firing_ ? TickOf(firingUs_) : NowUs() / kTickUs; }
    // Runs what is due up to now before an input is taken, so the input
    // lands after every timer of its tick, however late the host woke.
    virtual void Settle() {}

    // Called once a tick's timers have all run, before any timer of a later
    // tick; the time is that tick's. Ticks on which no timer runs pass
    // without a call.
    std::function<void(std::int64_t tick)> AfterTick;
    // Asked before the first timer of a tick runs; false holds the clock
    // before that tick until Release(). The program's clock does not make
    // up the time it was held.
    std::function<bool(std::int64_t tick)> MayRun;
    virtual void Release() {}
    bool Held() const { return held_; }
    // After the match was put back to an earlier tick: runs every tick due
    // up to the given time again, now, held or not.
    void RunAgain(std::int64_t uptoUs);
    // Game time per real time: 1 in play; a replay runs at another speed,
    // and a network match slows a little while it runs ahead of the peer.
    virtual void SetPace(double) {}

    // True while a timer's handler runs.
    bool InTimer() const { return inTimer_; }
    // Runs f once every timer of the running tick has run (at once when no
    // timer runs): what a timer's handler sets off from outside the match,
    // a held pad's repeat, lands between two ticks as every input does.
    void Defer(std::function<void()> f);

    // Number of timers enabled right now (a running clock with none of them
    // never wakes up).
    int ActiveCount() const { return static_cast<int>(active_.size()); }
    std::uint64_t Wakeups() const { return wakeups_; }

protected:
    friend class TTimer;
    void Add(TTimer* t);
    void Remove(TTimer* t);
    // Fires every tick due at or before now, earliest first, ties in start order.
    void FireDue(std::int64_t nowUs);
    std::int64_t NextDueUs() const;  // -1 when no timer is enabled
    virtual void Rearm() {}
    // Where a timer started now begins its interval: the running timer's own
    // due time inside a handler, the tick otherwise.
    std::int64_t ScheduleBaseUs() const;
    // The clock has just been held before this tick.
    virtual void OnHeld(std::int64_t) {}

    std::vector<TTimer*> active_;
    std::uint64_t seq_ = 0;
    std::uint64_t restores_ = 0;  // timers put back to an earlier state
    std::uint64_t wakeups_ = 0;
    bool firing_ = false;
    bool inTimer_ = false;
    bool held_ = false;
    std::vector<std::function<void()>> deferred_;
    std::int64_t firingUs_ = 0;
};

// The clock every new timer attaches to. Never null once the program or a
// test fixture has installed one.
Clock& CurrentClock();
void InstallClock(Clock* clock);

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2009, 5, 1), QTime(14, 5, 9), Qt::UTC));
    std::int64_t NowUs() const override { return firing_ ? firingUs_ : nowUs_; }
    QDateTime CurrentDateTime() const override { return start_.addMSecs(NowUs() / 1000); }
    void Release() override;
    void SetDateTime(const QDateTime& dt) { start_ = dt.addMSecs(-(nowUs_ / 1000)); }
    // Sets the time back (or on) to a moment a match was saved at, keeping
    // the time of day where it was then.
    void SetNowUs(std::int64_t us) { nowUs_ = us; }
    // Advance moves the game's time on by the given time at this pace.
    void SetPace(double pace) override { pace_ = pace; }
    // Runs every tick due within the next ms milliseconds, in time order.
    void Advance(std::int64_t ms);
    // Timers run on whole ticks: one due at 300 ms runs once 20 ticks
    // (312.5 ms) have passed.
    void AdvanceUs(std::int64_t us);

private:
    std::int64_t nowUs_ = 0;
    double pace_ = 1.0;
    QDateTime start_;
};

class RealClock final : public QObject, public Clock {
    Q_OBJECT
public:
    // The monotonic source is replaceable so tests can stall it exactly.
    explicit RealClock(std::function<std::int64_t()> monotonicUs = {});
    // The game's time: the monotonic time at the given pace, less what was
    // held or stalled away, on whole ticks outside a timer handler.
    std::int64_t NowUs() const override;
    QDateTime CurrentDateTime() const override { return QDateTime::currentDateTime(); }
    void Settle() override;
    void Release() override;
    // Game time per monotonic time (a replay at another speed); 1 in play.
    void SetPace(double pace) override;
    // Holds the game's time (a paused replay) or lets it go on.
    void Hold(bool on);
    // After a stall at most this much of missed ticks is caught up, so the
    // ball never jumps across the field; the rest of the stall is let pass
    // as if the game had been held, so no tick is ever skipped.
    static constexpr std::int64_t kMaxCatchUpUs = 250000;
    // The longest the host waits out by sleeping: below a millisecond Qt's
    // timers cannot be armed, and blocking the game's thread for longer
    // would delay input.
    static constexpr std::int64_t kMaxSleepUs = 1500;
    // Runs what is due now, as the host timer does on waking.
    void Wake() { OnWake(); }

protected:
    void Rearm() override;
    void OnHeld(std::int64_t tick) override;

private:
    void OnWake();
    std::int64_t RawUs() const;  // the monotonic time at the pace, unshifted
    std::int64_t PassedUs() const { return RawUs() - shiftUs_; }
    void HoldFrom(std::int64_t tickUs);
    std::function<std::int64_t()> monotonic_;
    QElapsedTimer elapsed_;
    QTimer host_;
    double pace_ = 1.0;
    std::int64_t paceBaseRaw_ = 0;   // game-paced time when the pace last changed
    std::int64_t paceBaseMono_ = 0;  // monotonic time then
    std::int64_t shiftUs_ = 0;       // time let pass without ticks
    bool paused_ = false;
    std::int64_t heldAtUs_ = 0;  // the game's time while held
    // The game's time between ticks: the tick the clock last caught up
    // with. It moves only when the clock runs its timers, never in the
    // middle of a handler, so every timer an input starts counts from the
    // input's own tick however long the handler takes.
    std::int64_t settledUs_ = 0;
};

// A component timer: Enabled, Interval and OnTimer with the classic rules.
// Starting a stopped timer begins a fresh interval; starting a running one or
// stopping a stopped one changes nothing; a new interval on a running timer
// begins a fresh interval.
class TTimer : public QObject {
    Q_OBJECT
public:
    explicit TTimer(QObject* owner, int intervalMs = 1000);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    void Start() { SetEnabled(true); }
    void Stop() { SetEnabled(false); }
    int Interval() const { return intervalMs_; }
    void SetInterval(int ms);
    std::int64_t PeriodUs() const;

    std::function<void()> OnTimer;

    // All a timer is, for a match saved at one tick and put back later:
    // put back, it runs again on the very ticks and in the very order it
    // would have.
    struct State {
        bool enabled = false;
        int intervalMs = 0;
        std::int64_t dueUs = 0;
        std::uint64_t seq = 0;
        bool operator==(const State&) const = default;
    };
    State Save() const { return {enabled_, intervalMs_, dueUs_, seq_}; }
    void Restore(const State& s);

private:
    friend class Clock;
    void Schedule();
    Clock& clock_;
    bool enabled_ = false;
    int intervalMs_;
    std::int64_t dueUs_ = 0;
    std::uint64_t seq_ = 0;
};

}  // namespace tk
