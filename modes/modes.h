#pragma once
// Which sources sit at the main window: none (two players at one keyboard),
// the computer, a player at another machine, or a recorded match; and
// whether a recorder listens. The command line picks the first mode, the
// Extras menu the later ones. Every mode begins in a fresh main window, as
// a fresh program would, with the person's name already given and the
// window where the last one stood; leaving a mode gives the window back to
// the plain game.

#include "computer/opponent.h"
#include "game/door.h"
#include "match/match_log.h"
#include "net/command_line.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class TWexa;
namespace net {
class Announcer;
class Watching;
struct WatchStart;
}  // namespace net
namespace match {
class ReplayBar;
class Steering;
}  // namespace match
namespace tk {
class Clock;
class ManualClock;
class TMenuItem;
}  // namespace tk

namespace modes {

struct Choice {
    enum class Kind { Plain, Computer, Network, Replay } kind = Kind::Plain;
    computer::Options opponent;
    net::NetOptions network;
    std::string record;  // a file to record to, empty for none
    std::string replayFile;
    match::Log log;  // the replay's
    double speed = 1.0;
    // A replay that follows a match as it is played: the last tick whose
    // records are all in `log` (-1: a recorded match, whole).
    std::int64_t liveEnd = -1;
    // Begun from the menu: the match starts at once.
    bool start = false;
    // The replay follows the match being watched (see WatchGame).
    bool follow = false;
    // The level the window before stood at; chosen again once the new
    // window's match begins (its items wait for a "Start").
    mDremo::MenuCommand level = mDremo::MenuCommand::Leicht;
};

class Modes : public QObject {
    Q_OBJECT
public:
    enum class Now { Plain, Computer, Network, Replay };

    explicit Modes(QString gameVersion, QObject* parent = nullptr);
    ~Modes() override;

    // How far a spectator's picture stays behind the host's last closed
    // tick: the host closes ticks in bursts as the two players' inputs
    // meet, and a second takes up a late burst without the picture
    // stopping, while the watchers still see the match as it happens.
    static constexpr std::int64_t kWatchLagTicks = 64;
    // How often a spectator's log is read again at most while bytes come.
    static constexpr std::int64_t kReadEveryMs = 250;
    // Watches the match at `target`: waits in a window until the host's log
    // begins, then the window is the spectator's viewer. Why it could not
    // begin (German), or nothing (begun, or cancelled).
    QString WatchGame(const net::WatchTarget& target);
    // The same for the program's first window, which waits without a
    // window; false once it said on standard error why it cannot.
    bool BeginWatching(const net::WatchTarget& target);

    // The program's first window, from the command line: the name is asked
    // (not by a replay), nothing is shown yet. `recorder`: the one made for
    // `choice.record` before any window.
    void Begin(Choice choice, std::unique_ptr<match::Recorder> recorder = {});
    TWexa* Window() const { return window_; }
    Now Mode() const { return now_; }
    bool Recording() const { return recorder_ != nullptr; }
    // The replay's controls while one is shown, else null.
    match::Steering* Steering() const { return steering_.get(); }
    match::ReplayBar* Bar() const { return bar_; }
    // A replay that parted from its log makes the program's exit code 1.
    int ExitCode() const { return rc_; }
    // Pads, one a player, for every window (the program's, not the tests').
    bool watchGamepads = false;
    // How the menu asks for a file; a test's hand in place of the desktop's
    // file dialog. Empty string: cancelled.
    std::function<QString(bool save, const QString& folder)> chooseFile;
    // Tests: the clock of internet play's rendezvous deadlines, and the
    // spectator's for its connection.
    std::function<std::int64_t()> internetClock;
    std::function<std::int64_t()> watchClock;

    // The Extras menu's items. A mode lasts until the player ends it: the
    // computer's item ends a match against it.
    void PlayComputer();
    void LeaveComputer();
    void HostGame();
    void JoinGame();
    void HostInternet();
    void JoinInternet();
    void ToggleRecording();
    void PlayReplay();
    // The end of the program: the logs are finished, an unwanted one removed.
    void Finish();

    tk::TMenuItem* ItemComputer = nullptr;
    tk::TMenuItem* ItemHost = nullptr;
    tk::TMenuItem* ItemJoin = nullptr;
    tk::TMenuItem* ItemInternetHost = nullptr;
    tk::TMenuItem* ItemInternetJoin = nullptr;
    tk::TMenuItem* ItemRecord = nullptr;
    tk::TMenuItem* ItemReplay = nullptr;

signals:
    // A new main window stands (tests and the program follow it).
    void WindowChanged(TWexa* window);
    void ModeChanged();

private:
    void Switch(Choice choice);
    // `place` puts a later window where the one before stood.
    bool Build(Choice choice, bool first, const std::function<void(TWexa&)>& place = {});
    TWexa* TearDown();
    void AddItems();
    void Record(const Choice& choice);
    void Present(const std::function<void(TWexa&)>& place);
    void UpdateItems();
    void SetMode(Now now);
    void ShowSides(const computer::Options& opponent);
    void KeepLevel(mDremo::MenuCommand level);
    // Whether a match stands between its first "Start" and GAME OVER, and
    // the player's answer when a mode would take its place.
    bool MatchUnderway() const;
    bool MayLeaveMatch();
    // A recording chosen before any match of its window goes on with the
    // next mode; one that holds a match ends with it.
    void CarryRecording(Choice& next);
    void Message(const QString& caption, const QString& text);
    void AttachNetwork(const net::NetOptions& options);
    void BeginReplay(double speed);
    // The replay shown follows the match being watched. When that ends, the
    // window says so and the log received is kept as a network match's is.
    void Follow(net::Watching& watching);
    void StopWatching();
    // The viewer's choice once watching has begun.
    Choice Spectate(net::WatchStart begun, std::shared_ptr<QObject> carrier);
    void ReplayEnded();
    void ReplayResumed();
    void LockMatchItems(bool on);
    void EndReplayClock();
    QString AskFile(bool save);

    QString version_;
    TWexa* window_ = nullptr;
    Now now_ = Now::Plain;
    QString person_;                  // the name the person gave
    mDremo::Attachment seed_;         // the computer's seed for the game's random numbers
    mDremo::Attachment afterReplay_;  // "Start" once a replay is over
    mDremo::Attachment keepLevel_;    // the level chosen again after the first "Start"
    std::unique_ptr<match::Recorder> recorder_;
    std::unique_ptr<match::Recorder> next_;  // chosen in the menu, for the next window
    bool showNew_ = true;
    std::string logFile_;
    bool keepLog_ = false;
    std::unique_ptr<match::Replay> replay_;
    // The match being watched and what carries it; the pending ones wait
    // for the viewer's window.
    std::unique_ptr<net::Watching> watching_, pendingWatch_;
    std::shared_ptr<QObject> carrier_, pendingCarrier_;
    // A replay runs on a clock of its own, which the viewer steers; the
    // program's clock paces it.
    std::unique_ptr<tk::ManualClock> replayClock_;
    std::unique_ptr<tk::ManualClock> retiredClock_;  // the old window's, until it goes
    tk::Clock* outerClock_ = nullptr;
    std::unique_ptr<match::Steering> steering_;
    match::ReplayBar* bar_ = nullptr;
    std::string replayFile_;
    QPointer<QObject> opponent_;
    bool replayOver_ = false;
    int rc_ = 0;
    Choice current_;
};

}  // namespace modes
