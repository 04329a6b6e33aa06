#pragma once
// Recording a match and playing it back. A recorder hears every input at the
// game's one door and writes the match log as the match goes on; a replay
// reads a whole log, feeds its inputs back through the door on their ticks,
// answers the dialogs as they were answered, and compares the match state at
// every round start and at the end with what the log holds.
//
// Both are set up before the main window is made, since the first dialog
// and the first seed come while it is being built. One process holds one
// match, so one recorder or one replay at a time.

#include "game/door.h"
#include "game/snapshot.h"
#include "match/log_format.h"
#include "toolkit/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QWidget;
namespace mDremo {
struct Input;
struct Stamp;
}  // namespace mDremo
namespace tk {
class Clock;
class ManualClock;
class TForm;
class TTimer;
}  // namespace tk

namespace match {

// Reads and checks a whole log file; only a regular file is read, so a pipe
// or a device never keeps the program waiting. On failure `error` is one
// German line without the file's name.
Decoded ReadLog(const std::string& path);

// Why a file operation failed, in German, for the errors a file can meet.
std::string Reason(int error);

// A file's name for a message line, in quotes and escaped as text from a
// file is: a name cannot steer the terminal either.
std::string Quoted(const std::string& path);
// A number with two decimals and a decimal comma.
std::string DecimalComma(double value);

struct Outcome;
// How the match stood: "Punkte 3:1, Leben 2:5", the left player first.
std::string Standing(const State& s);
// The line --verify prints for a log that checks out (without a line break).
std::string VerifiedLine(const std::string& path, const Outcome& result, bool finished, double seconds);

// One line of text at the foot of a window, for the people at it.
void ShowNotice(QWidget* window, const QString& text);

// A recording as it grows, for those who follow a match live: every byte
// the log's file got, and the last tick whose records are all in them
// (counted as the log counts, from its first record; -1 before that).
struct LiveLog {
    std::vector<std::uint8_t> bytes;
    std::int64_t closed = -1;
    bool finished = false;
};

class Recorder : public QObject {
    Q_OBJECT
public:
    // Whether a recording may go to `path`: never over a file that exists.
    // Asked before the window opens; the file is made only once it can.
    static bool MayCreate(const std::string& path, std::string& error);
    // Creates the file; a file of that name is never overwritten. Returns
    // null and a German reason when it cannot.
    static std::unique_ptr<Recorder> Create(const std::string& path, const std::string& gameVersion,
                                            std::string& error);
    ~Recorder() override;
    // Starts hearing the door and the clock (before the main window is made).
    // From now on SIGTERM, SIGINT and SIGHUP write the end of the log; before
    // the window is there (its name dialog is open), the program then ends.
    void Attach();
    // The match ends when this window closes; SIGTERM, SIGINT and SIGHUP
    // close it as "Beenden" does.
    void EndWith(QWidget* window);
    // Writes the end of the match; later inputs are not heard.
    void Finish();
    // Why the recording stopped before the end (German), or empty.
    const std::string& Stopped() const { return stopped_; }

    // What one file may hold; the reader's bounds unless a test sets less.
    struct Limits {
        std::size_t bytes = kMaxFileBytes;
        std::size_t records = kMaxRecords;
        std::int64_t ticks = kMaxTick;
        std::size_t checked = kMaxChecked;
    };
    void SetLimits(const Limits& limits) { limits_ = limits; }
    std::size_t BufferedBytes() const { return block_.size(); }
    // From now on every tick's records reach the file (and `live`) as the
    // tick closes, not only at round starts; `live` gets what was written
    // before too.
    void ShareLive(std::shared_ptr<LiveLog> live);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Recorder(int fd, std::string path);
    void Heard(const mDremo::Input& in, const mDremo::Stamp& stamp);
    void AfterTick(std::int64_t tick);
    void AddChecked(Record r);
    void Add(const Record& r, const State* state);
    void FlushMouse();
    void WriteBlock();
    bool Write(const std::vector<std::uint8_t>& bytes);
    void Stop(const std::string& why);
    void CatchEndSignals();
    void OnSignal();
    int fd_;
    std::string path_;
    mDremo::Attachment attached_;
    bool finished_ = false;
    std::int64_t base_ = -1;
    Encoder encoder_;
    std::vector<std::uint8_t> block_;
    std::size_t blockRecords_ = 0;
    std::size_t written_ = 0;
    std::size_t records_ = 0;
    std::size_t checked_ = 0;
    std::size_t blockChecked_ = 0;
    bool mousePending_ = false;
    Record mouse_;
    bool gameOver_ = false;
    Limits limits_;
    std::string stopped_;
    QPointer<QWidget> window_;
    QSocketNotifier* signals_ = nullptr;
    std::vector<std::uint8_t> header_;
    std::shared_ptr<LiveLog> live_;
};

// What a replay found.
struct Outcome {
    bool done = false;       // every record was played
    bool diverged = false;   // the replay parted from the log
    std::int64_t tick = 0;   // the first tick that differs, or the last one played
    std::string difference;  // German, with the fields that differ
    int rounds = 0;          // countdowns started
    State final{};           // the match at the last check
};

class Replay : public QObject {
    Q_OBJECT
public:
    explicit Replay(Log log);
    ~Replay() override;
    // Takes the door, the clock and the dialogs (before the main window is
    // made). On a windowed replay the people at the window may still steer
    // it (OnViewerKey) and quit with Esc; nothing else of theirs reaches the
    // match.
    void Attach(tk::ManualClock& clock, bool windowed);
    // Plays the whole log on a manual clock, as fast as it goes.
    void RunToEnd(tk::ManualClock& clock);
    // Runs the match on until it stands at the end of replay tick `to`, that
    // tick's inputs given. Stops early at the end of the log, where it parts
    // from the log, and when the dialog waited for gets its answer.
    void RunTo(std::int64_t to);
    // The replay tick the match stands at.
    std::int64_t Position() const { return Now(); }
    const Outcome& Result() const { return outcome_; }
    bool Finished() const { return outcome_.done || outcome_.diverged; }
    const Log& Recorded() const { return log_; }
    // A dialog of the match is open and waits for its recorded answer.
    bool Waiting() const { return waitingAnswer_; }
    // The viewer's own quit question is open: the replay stands.
    bool Asking() const { return viewerDialog_; }
    // While rushing (a seek), the match's dialogs are answered at once
    // rather than while the window plays on.
    void SetRushing(bool on) { rushing_ = on; }
    // Following a match as it is played: the log grows (`log` begins with
    // the one held) and the match never runs past `closed`, the last tick
    // whose records are all there, until EndLive.
    void Extend(Log log, std::int64_t closed);
    // More ticks closed, with no new records.
    void MoveLiveEnd(std::int64_t closed) { liveEnd_ = std::max(liveEnd_, closed); }
    void EndLive() { liveEnd_ = -1; }
    bool Live() const { return liveEnd_ >= 0; }
    std::int64_t LiveEnd() const { return liveEnd_; }

    // Where a replay stands between two ticks, to come back to exactly.
    struct Point {
        mDremo::MatchSnapshot match;
        tk::TTimer::State pulse;
        std::size_t cursor = 0;
        bool countdownWasOn = false;
        int rounds = 0;
        std::size_t Bytes() const;
    };
    Point Save() const;
    // Back (or on) to a point saved from this replay; a replay that had
    // reached its end plays on from there.
    void Restore(const Point& p);

    // Called whenever a windowed replay reaches its end or parts from the log.
    std::function<void()> OnFinished;
    // A key of the viewer's in a windowed replay; true when it was used.
    std::function<bool(int key)> OnViewerKey;

private:
    bool MayRun(std::int64_t tick);
    void Deliver();
    void Heard(const mDremo::Input& in, const mDremo::Stamp& stamp);
    bool Intercept(const mDremo::Input& in);
    void RunModal(tk::TForm& form);
    void AnswerDialog(tk::TForm& form);
    void Diverge(std::int64_t tick, std::string what);
    void Check(std::int64_t tick, const Record& recorded);
    void CountRound();
    void Announce();
    std::int64_t Now() const;
    void AskQuit();

    Log log_;
    std::size_t cursor_ = 0;
    std::int64_t base_ = -1;
    tk::ManualClock* clock_ = nullptr;
    bool windowed_ = false;
    std::unique_ptr<tk::TTimer> pulse_;
    mDremo::Attachment attached_;
    bool waitingAnswer_ = false;
    bool answerReady_ = false;
    bool countdownWasOn_ = false;
    bool viewerDialog_ = false;
    bool rushing_ = false;
    QEventLoop* modalLoop_ = nullptr;
    bool announced_ = false;
    std::int64_t liveEnd_ = -1;
    Outcome outcome_;
};

// Plays a whole log on a manual clock, as fast as it goes, in a main window
// that is never shown (the application must exist).
Outcome VerifyLog(Log log);

}  // namespace match
