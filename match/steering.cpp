#include "match/steering.h"

#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/keys.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

namespace match {

namespace {
constexpr std::size_t kLivesLeft = mDremo::MatchState::Field("lives.left");
constexpr std::size_t kLivesRight = mDremo::MatchState::Field("lives.right");
constexpr std::size_t kCountdown = mDremo::MatchState::Field("countdown");
// Lives a side has when a match begins; a countdown begins at 3.
constexpr std::int64_t kLives = 5;
constexpr std::int64_t kCountdownStart = 3;

bool IsLevel(const Record& r) { return r.kind == Kind::Menu && r.a >= 1 && r.a <= 3; }

// The viewer's keys besides the game's own P: ',' '.' '+' '-' as the main
// block and the number block send them, Home, End, Page Up and Down.
constexpr int kComma = 0xBC, kPeriod = 0xBE, kPlus = 0xBB, kMinus = 0xBD, kPadPlus = 0x6B, kPadMinus = 0x6D;
constexpr int kPageUp = 33, kPageDown = 34, kEnd = 35, kHome = 36;
constexpr double kSpeeds[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
// Beeps come as the match made them up to this speed; faster, they would
// run into one noise.
constexpr double kLoudest = 2.0;
// Real time a slice of keeping points ahead may take.
constexpr std::int64_t kAheadSliceUs = 8000;
}  // namespace

std::vector<Marker> FindMarkers(const Log& log) {
    std::vector<Marker> out;
    auto add = [&out](std::int64_t tick, Marker::What what) {
        for (auto it = out.rbegin(); it != out.rend() && it->tick == tick; ++it)
            if (it->what == what) return;
        out.push_back({tick, what});
    };
    std::optional<std::pair<std::int64_t, std::int64_t>> before;  // lives at the check before
    for (const Record& r : log.records) {
        if (IsLevel(r)) add(r.tick, Marker::What::Level);
        if (!Checked(r.kind)) continue;
        const State& s = log.states[static_cast<std::size_t>(r.state)];
        const std::int64_t left = s[kLivesLeft], right = s[kLivesRight];
        bool lost = false;
        if (before) {
            auto [left0, right0] = *before;
            // More lives than before: a new match began with full ones.
            if (left > left0 || right > right0) left0 = right0 = kLives;
            if (left == left0 - 1) add(r.tick, Marker::What::LifeLeft);
            if (right == right0 - 1) add(r.tick, Marker::What::LifeRight);
            lost = left == left0 - 1 || right == right0 - 1;
        }
        before = {left, right};
        // A seed read for new obstacles begins no round; a countdown or the
        // ball served again after a miss does.
        if (r.kind == Kind::RoundStart && (lost || s[kCountdown] == kCountdownStart)) add(r.tick, Marker::What::Round);
        if (r.kind == Kind::GameOver) add(r.tick, Marker::What::GameOver);
    }
    std::stable_sort(out.begin(), out.end(), [](const Marker& a, const Marker& b) { return a.tick < b.tick; });
    return out;
}

std::int64_t FirstAction(const Log& log) {
    for (const Record& r : log.records)
        if (r.kind == Kind::Key || r.kind == Kind::Mouse || r.kind == Kind::Menu || r.kind == Kind::Resize)
            return r.tick;
    return log.records.empty() ? 0 : log.records.back().tick;
}

QString MatchTime(std::int64_t ticks) {
    const std::int64_t s = std::max<std::int64_t>(ticks, 0) / 64;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

Steering::Steering(Replay& replay, TWexa& window)
    : replay_(replay),
      window_(window),
      markers_(FindMarkers(replay.Recorded())),
      markedRecords_(replay.Recorded().records.size()) {
    total_ = LastTick();
}

std::int64_t Steering::LastTick() const {
    const Log& log = replay_.Recorded();
    const std::int64_t recorded = log.records.empty() ? 0 : log.records.back().tick;
    // A match followed runs to its last closed tick, and the ticks closed
    // after its last record were played all the same once it is over (a
    // host that closed its window sends no end record).
    return replay_.Live() ? replay_.LiveEnd() : std::max(recorded, total_);
}

Steering::~Steering() = default;

void Steering::Open() {
    const std::int64_t at = Position();
    const std::int64_t first = FirstAction(replay_.Recorded());
    // The field stands still until then: the first picture is the one
    // before the first thing anybody did.
    if (first - 1 > at && !replay_.Finished()) {
        Silently([&] { Forward(first - 1); });
        skipped_ = Position() - at;
    }
    start_ = Position();
    if (!replay_.Finished()) kept_.insert_or_assign(start_, replay_.Save());
    Changed();
}

void Steering::Drive(tk::Clock& outer) {
    // The pump ticks on the program's clock, which is the viewer's time;
    // the match itself runs on its own clock, moved on from here.
    outer_ = &outer;
    tk::Clock& mine = tk::CurrentClock();
    tk::InstallClock(&outer);
    pump_ = std::make_unique<tk::TTimer>(nullptr, 1);
    tk::InstallClock(&mine);
    lastOuterUs_ = outer.NowUs();
    pump_->OnTimer = [this] {
        // Played from the event loop, not inside the program's clock: a
        // dialog of the match opened on the way waits in a loop of its own
        // while this clock goes on ticking.
        if (pumpPosted_) return;
        pumpPosted_ = true;
        QTimer::singleShot(0, this, [this] {
            pumpPosted_ = false;
            Pump();
        });
    };
    pump_->Start();
    // Slices short enough that the picture goes on moving between them.
    ahead_ = new QTimer(this);
    connect(ahead_, &QTimer::timeout, this, [this] {
        if (!KeepAhead(kAheadSliceUs)) ahead_->stop();
    });
    ahead_->start(2);
}

bool Steering::KeepAhead(std::int64_t budgetUs) {
    if (keptAll_ || kept_.empty() || replay_.Result().diverged) return false;
    // Not from inside a dialog of the match or the viewer's question: the
    // match stands in the middle of a tick there.
    if (replay_.Waiting() || replay_.Asking()) return true;
    // The end was reached, on the way every point before it was kept.
    if (replay_.Finished()) {
        keptAll_ = true;
        return false;
    }
    const std::int64_t frontier = kept_.rbegin()->first;
    if (frontier + kKeepEvery > total_) {
        keptAll_ = true;
        return false;
    }
    const Replay::Point here = replay_.Save();
    QElapsedTimer took;
    took.start();
    Silently([&] {
        replay_.Restore(kept_.rbegin()->second);
        // One point at least, however short the slice.
        std::int64_t before = 0;
        do {
            before = Position();
            Forward(std::min(total_, (before / kKeepEvery + 1) * kKeepEvery));
        } while (took.nsecsElapsed() / 1000 < budgetUs && !replay_.Finished() && Position() > before);
    });
    keptAll_ = replay_.Finished() || kept_.rbegin()->first + kKeepEvery > total_;
    // Where the log parts from the match, the replay stops and says so.
    if (replay_.Result().diverged) return false;
    Silently([&] { replay_.Restore(here); });
    return !keptAll_;
}

void Steering::Pump() {
    // The viewer's clock display reads the time of day from the match's
    // clock, whose time stands still, races or goes back as the viewer
    // steers: the time of day it gives is the program's.
    if (auto* mine = dynamic_cast<tk::ManualClock*>(&tk::CurrentClock())) mine->SetDateTime(outer_->CurrentDateTime());
    const std::int64_t now = outer_->NowUs();
    const std::int64_t passed = now - lastOuterUs_;
    lastOuterUs_ = now;
    Play(passed);
}

void Steering::SetPaused(bool on) {
    if (on == paused_) return;
    paused_ = on;
    carryUs_ = 0;
    // A followed match paused plays on from there: the viewer chose it.
    if (on && Following()) away_ = true;
    if (OnPaused) OnPaused(on);
    Changed();
}

void Steering::SetSpeed(double speed) {
    speed_ = std::clamp(speed, kSlowest, kFastest);
    Changed();
}

void Steering::Play(std::int64_t realUs) {
    if (paused_ || replay_.Finished() || replay_.Asking() || realUs <= 0) return;
    if (Following() && !away_ && LiveTarget() - Position() > kFarBehind) {
        Seek(LiveTarget());
        return;
    }
    carryUs_ += static_cast<std::int64_t>(static_cast<double>(realUs) * speed_);
    const std::int64_t ticks = carryUs_ / tk::Clock::kTickUs;
    if (ticks == 0) return;
    carryUs_ -= ticks * tk::Clock::kTickUs;
    tk::MuteBeeps(speed_ > kLoudest);
    Forward(Following() ? std::min(Position() + Catching(ticks), std::max(LiveTarget(), Position()))
                        : Position() + ticks);
    tk::MuteBeeps(false);
    // Played up to the present (faster than 1x), the viewer is back there.
    if (away_ && LiveTarget() - Position() <= kLiveSlack) away_ = false;
    Changed();
}

std::int64_t Steering::Catching(std::int64_t ticks) const {
    // Where the viewer went back to, the picture stays as far behind.
    if (away_) return ticks;
    // Twice the pace while further back than the slack, four times while
    // more than four lags: the picture closes up without leaping, and all
    // the way, however far behind it came.
    const std::int64_t behind = LiveTarget() - Position();
    return behind > 4 * lag_ ? 4 * ticks : behind > kLiveSlack ? 2 * ticks : ticks;
}

void Steering::Follow(std::int64_t lagTicks) {
    lag_ = std::max<std::int64_t>(lagTicks, 0);
    Grew();
}

std::int64_t Steering::LiveTarget() const {
    return replay_.Live() ? std::max(start_, replay_.LiveEnd() - lag_) : total_;
}

bool Steering::ShowsLive() const { return Following() && replay_.Live(); }

bool Steering::AtPresent() const { return ShowsLive() && !paused_ && LiveTarget() - Position() <= kLiveSlack; }

void Steering::GoLive() {
    if (!ShowsLive()) return;
    Seek(LiveTarget());
    SetPaused(false);
}

void Steering::Grew() {
    total_ = LastTick();
    // Most news is only a tick closed; the log itself only ever grows.
    if (const std::size_t records = replay_.Recorded().records.size(); records != markedRecords_) {
        markers_ = FindMarkers(replay_.Recorded());
        markedRecords_ = records;
    }
    keptAll_ = false;
    if (ahead_ && !ahead_->isActive()) ahead_->start(2);
    Changed();
}

void Steering::Forward(std::int64_t to) {
    while (Position() < to && !replay_.Finished()) {
        const std::int64_t next = std::min(to, (Position() / kKeepEvery + 1) * kKeepEvery);
        replay_.RunTo(next);
        // A dialog got its answer in the window, or the end came; a dialog
        // answered at once may have carried the match past `next`.
        if (Position() < next) break;
        Keep();
    }
}

void Steering::Keep() {
    const std::int64_t at = Position();
    if (at % kKeepEvery != 0 || replay_.Waiting() || replay_.Finished() || kept_.count(at)) return;
    kept_.emplace(at, replay_.Save());
}

void Steering::Silently(const std::function<void()>& run) {
    window_.setUpdatesEnabled(false);
    tk::MuteBeeps(true);
    replay_.SetRushing(true);
    run();
    replay_.SetRushing(false);
    tk::MuteBeeps(false);
    window_.setUpdatesEnabled(true);
}

void Steering::Seek(std::int64_t tick) {
    if (replay_.Result().diverged || kept_.empty()) return;
    const std::int64_t target = std::clamp(tick, start_, total_);
    if (replay_.Waiting()) {
        // Inside a dialog of the match: its answer first, then the jump
        // from outside it, once the dialog is gone.
        Silently([&] { replay_.RunTo(kMaxTick + 1); });
        QTimer::singleShot(0, this, [this, target] { Seek(target); });
        return;
    }
    const bool ended = replay_.Finished();
    if (ended && target >= Position()) return;
    Silently([&] {
        auto from = std::prev(kept_.upper_bound(target));
        if (target < Position() || ended || from->first > Position()) replay_.Restore(from->second);
        Forward(target);
    });
    carryUs_ = 0;
    // A viewer's jump back while following stays there; a jump to the
    // present (End, "Live", or far behind) follows again.
    if (Following()) away_ = LiveTarget() - Position() > kLiveSlack;
    if (ended && !replay_.Finished() && OnResumed) OnResumed();
    Changed();
}

void Steering::Step(std::int64_t ticks) {
    if (paused_) Seek(Position() + ticks);
}

void Steering::NextMarker(int direction) {
    const std::int64_t at = Position();
    if (direction > 0) {
        const auto it = std::find_if(markers_.begin(), markers_.end(), [&](const Marker& m) { return m.tick > at; });
        Seek(it == markers_.end() ? total_ : it->tick);
        return;
    }
    const auto it = std::find_if(markers_.rbegin(), markers_.rend(), [&](const Marker& m) { return m.tick < at; });
    Seek(it == markers_.rend() ? start_ : it->tick);
}

bool Steering::Key(int key, bool shift) {
    const std::int64_t jump = shift ? kShortJump : kLongJump;
    switch (key) {
    case tk::VK_SPACE:
    case tk::VK_P: SetPaused(!paused_); return true;
    case tk::VK_LEFT: Seek(Position() - jump); return true;
    case tk::VK_RIGHT: Seek(Position() + jump); return true;
    case kComma: Step(-1); return true;
    case kPeriod: Step(1); return true;
    case kPlus:
    case kPadPlus: {
        const auto* it = std::find_if(std::begin(kSpeeds), std::end(kSpeeds), [&](double s) { return s > speed_; });
        if (it != std::end(kSpeeds)) SetSpeed(*it);
        return true;
    }
    case kMinus:
    case kPadMinus: {
        const auto it = std::find_if(std::rbegin(kSpeeds), std::rend(kSpeeds), [&](double s) { return s < speed_; });
        if (it != std::rend(kSpeeds)) SetSpeed(*it);
        return true;
    }
    case kHome: Seek(start_); return true;
    case kEnd: Seek(Following() ? LiveTarget() : total_); return true;
    case kPageUp: NextMarker(-1); return true;
    case kPageDown: NextMarker(1); return true;
    default: return false;
    }
}

std::size_t Steering::KeptBytes() const {
    std::size_t bytes = 0;
    for (const auto& [tick, point] : kept_) bytes += point.Bytes() + 4 * sizeof(void*);
    return bytes;
}

void Steering::Changed() {
    if (OnChanged) OnChanged();
    emit Updated();
}

}  // namespace match
