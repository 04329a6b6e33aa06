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

#include "match/log_format.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
// The line --verify prints for a log that checks out (without a line break).
std::string VerifiedLine(const std::string& path, const Outcome& result, bool finished, double seconds);

// One line of text at the foot of a window, for the people at it.
void ShowNotice(QWidget* window, const QString& text);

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
    int listener_ = 0;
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
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QSocketNotifier* signals_ = nullptr;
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
    // made). On a windowed replay the people at the window may still pause
    // with P and quit with Esc; nothing else of theirs reaches the match.
    void Attach(tk::Clock& clock, bool windowed);
    // Plays the whole log on a manual clock, as fast as it goes.
    void RunToEnd(tk::ManualClock& clock);
    const Outcome& Result() const { return outcome_; }
    bool Finished() const { return outcome_.done || outcome_.diverged; }
    // Called once when a windowed replay reaches its end or parts from the log.
    std::function<void()> OnFinished;
    // A windowed replay paused or went on.
    std::function<void(bool paused)> OnPaused;

private:
    bool MayRun(std::int64_t tick);
    void Deliver();
    void DeliverAndRelease();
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
    tk::Clock* clock_ = nullptr;
    tk::ManualClock* manual_ = nullptr;
    bool windowed_ = false;
    std::unique_ptr<tk::TTimer> pulse_;
    int listener_ = 0;
    int delivering_ = 0;
    bool waitingAnswer_ = false;
    bool answerReady_ = false;
    bool countdownWasOn_ = false;
    bool paused_ = false;
    bool viewerDialog_ = false;
    QEventLoop* modalLoop_ = nullptr;
    bool announced_ = false;
    Outcome outcome_;
};

// Plays a whole log on a manual clock, as fast as it goes, in a main window
// that is never shown (the application must exist).
Outcome VerifyLog(Log log);

}  // namespace match
