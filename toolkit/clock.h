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
    static constexpr std::int64_t kMinPeriodUs = 15625;

    virtual ~Clock();

    // Microseconds since the clock was made.
    virtual std::int64_t NowUs() const = 0;
    // Wall time of day; ZufallStart and the clock display read it from here.
    virtual QDateTime CurrentDateTime() const = 0;

    // Number of timers enabled right now (a running clock with none of them
    // never wakes up).
    int ActiveCount() const { return static_cast<int>(active_.size()); }
    std::uint64_t Wakeups() const { return wakeups_; }

protected:
    friend class TTimer;
    void Add(TTimer* t);
    void Remove(TTimer* t);
    // Fires every tick due at or before now, earliest first, ties in start order.
    void FireDue(std::int64_t nowUs, std::int64_t maxCatchUpUs);
    std::int64_t NextDueUs() const;  // -1 when no timer is enabled
    virtual void Rearm() {}

    std::vector<TTimer*> active_;
    std::uint64_t seq_ = 0;
    std::uint64_t wakeups_ = 0;
    bool firing_ = false;
};

// The clock every new timer attaches to. Never null once the program or a
// test fixture has installed one.
Clock& CurrentClock();
void InstallClock(Clock* clock);

class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2009, 5, 1), QTime(14, 5, 9), Qt::UTC));
    std::int64_t NowUs() const override { return nowUs_; }
    QDateTime CurrentDateTime() const override { return start_.addMSecs(nowUs_ / 1000); }
    void SetDateTime(const QDateTime& dt) { start_ = dt.addMSecs(-(nowUs_ / 1000)); }
    // Runs every tick due within the next ms milliseconds, in time order.
    void Advance(std::int64_t ms);
    void AdvanceUs(std::int64_t us);

private:
    std::int64_t nowUs_ = 0;
    QDateTime start_;
};

class RealClock final : public QObject, public Clock {
    Q_OBJECT
public:
    RealClock();
    std::int64_t NowUs() const override { return elapsed_.nsecsElapsed() / 1000; }
    QDateTime CurrentDateTime() const override { return QDateTime::currentDateTime(); }
    // After a stall at most this much of missed ticks is caught up, so the
    // ball never jumps across the field.
    static constexpr std::int64_t kMaxCatchUpUs = 250000;
    // The longest the host waits out by sleeping: below a millisecond Qt's
    // timers cannot be armed, and blocking the game's thread for longer
    // would delay input.
    static constexpr std::int64_t kMaxSleepUs = 1500;

protected:
    void Rearm() override;

private:
    void OnWake();
    QElapsedTimer elapsed_;
    QTimer host_;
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
