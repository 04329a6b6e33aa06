#pragma once
// A replay the viewer steers in the window: pause, a single tick back and
// forth, another speed, jumps of seconds, to the start, the end and the
// moments that mattered. A jump goes back to the nearest point kept before
// its target and plays on from there without painting or beeping, so it
// costs at most the ticks between two kept points, however long the log;
// the replay compares the match with its log on the way as always.

#include "match/match_log.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;
class TWexa;
namespace tk {
class Clock;
class TTimer;
}  // namespace tk

namespace match {

// A moment on the timeline.
struct Marker {
    enum class What { Round, LifeLeft, LifeRight, Level, GameOver };
    std::int64_t tick = 0;
    What what = What::Round;
    bool operator==(const Marker&) const = default;
};

// Round starts, lives lost (with the side that lost it), levels chosen and
// GAME OVER, read from the log alone, in tick order.
std::vector<Marker> FindMarkers(const Log& log);
// The first tick on which a person did something to the match (a key, the
// mouse, a menu command, a new size): before it the field stands still.
std::int64_t FirstAction(const Log& log);
// Ticks as the match time they stand for, "m:ss" (hours as "h:mm:ss").
QString MatchTime(std::int64_t ticks);

class Steering : public QObject {
    Q_OBJECT
public:
    // Ticks between two kept points: a jump replays fewer than this many.
    static constexpr std::int64_t kKeepEvery = 1024;
    static constexpr double kSlowest = 0.25;
    static constexpr double kFastest = 8.0;
    // Seconds a jump with the arrow keys covers, with Shift and without.
    static constexpr std::int64_t kShortJump = 64;
    static constexpr std::int64_t kLongJump = 5 * 64;
    // Following further behind than this, the picture jumps to the present.
    static constexpr std::int64_t kFarBehind = 10 * 64;

    // The replay must be attached to its window's clock, the window built.
    Steering(Replay& replay, TWexa& window);
    ~Steering() override;

    // Once the window stands: a stretch before anybody did anything is
    // passed at once, and the point the replay stands at is kept as its start.
    void Open();
    // Plays on at the pace of the given clock (the program's), one look at
    // it per tick of it, and keeps the points of the whole log meanwhile.
    void Drive(tk::Clock& outer);
    // Runs ahead of the viewer for about `budgetUs` of real time, keeping
    // points, and comes back to where the viewer stands; false once the
    // whole log is kept (or it parted from the match, which then shows).
    bool KeepAhead(std::int64_t budgetUs);

    std::int64_t Position() const { return replay_.Position(); }
    std::int64_t Start() const { return start_; }
    std::int64_t Total() const { return total_; }
    // The stretch passed at the start, in ticks (0: none).
    std::int64_t Skipped() const { return skipped_; }
    bool Paused() const { return paused_; }
    void SetPaused(bool on);
    double Speed() const { return speed_; }
    void SetSpeed(double speed);
    // Real time gone by, in microseconds: the match moves on by it at the
    // speed set, the fractions of a tick carried to the next call.
    void Play(std::int64_t realUs);
    // To the end of the given tick, at once, silent and unpainted.
    void Seek(std::int64_t tick);
    // One tick or a few back (negative) or forth, while paused.
    void Step(std::int64_t ticks);
    // To the next marker after the position, or the one before it.
    void NextMarker(int direction);
    // A viewer's key (its virtual-key code); true when it steers.
    bool Key(int key, bool shift);

    const std::vector<Marker>& Markers() const { return markers_; }
    std::size_t KeptPoints() const { return kept_.size(); }

    // Following a match as it is played: the picture stays `lagTicks`
    // behind the last closed tick, runs faster while further back, and
    // jumps there unpainted when far behind (a spectator who comes late);
    // where the viewer pauses or goes back, it stays behind.
    void Follow(std::int64_t lagTicks);
    bool Following() const { return lag_ >= 0; }
    // The replay's log grew, or its live end moved.
    void Grew();
    // Where following aims: the live end less the lag.
    std::int64_t LiveTarget() const;
    // Ticks short of the live target the picture may stand and still be at
    // the present: the host closes ticks in bursts, and a burst that came
    // just now is no going back.
    static constexpr std::int64_t kLiveSlack = 32;
    // A match followed while it is still played: the bar says "Live".
    bool ShowsLive() const;
    // The picture plays at the present: following, not paused, within the
    // slack of the live target.
    bool AtPresent() const;
    // Back to the present, and playing on from there.
    void GoLive();
    std::size_t KeptBytes() const;

    // Something the bar shows changed.
    std::function<void()> OnChanged;
    std::function<void(bool paused)> OnPaused;
    // A replay that had ended plays again.
    std::function<void()> OnResumed;

signals:
    // What the bar shows changed (as OnChanged, for the bar's own use).
    void Updated();

private:
    // The tick the timeline ends at.
    std::int64_t LastTick() const;
    void Forward(std::int64_t to);
    void Keep();
    void Silently(const std::function<void()>& run);
    void Pump();
    void Changed();
    std::int64_t Catching(std::int64_t ticks) const;

    Replay& replay_;
    TWexa& window_;
    std::vector<Marker> markers_;
    std::size_t markedRecords_ = 0;  // the records the markers were found in
    std::map<std::int64_t, Replay::Point> kept_;
    std::int64_t start_ = 0;
    std::int64_t total_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t carryUs_ = 0;
    double speed_ = 1.0;
    bool paused_ = false;
    tk::Clock* outer_ = nullptr;
    std::unique_ptr<tk::TTimer> pump_;
    std::int64_t lastOuterUs_ = 0;
    bool pumpPosted_ = false;
    bool keptAll_ = false;
    QTimer* ahead_ = nullptr;
    std::int64_t lag_ = -1;
    // Following, the viewer paused or went back: the picture plays on from
    // there at the speed set, neither closing up nor jumping, until the
    // viewer returns to the present or plays up to it.
    bool away_ = false;
};

}  // namespace match
