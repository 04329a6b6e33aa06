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
}
namespace tk {
class TMenuItem;
}

namespace modes {

struct Choice {
    enum class Kind { Plain, Computer, Network, Replay } kind = Kind::Plain;
    computer::Options opponent;
    net::NetOptions network;
    std::string record;  // a file to record to, empty for none
    std::string replayFile;
    match::Log log;  // the replay's
    double speed = 1.0;
    // Begun from the menu: the match starts at once.
    bool start = false;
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

    // The program's first window, from the command line: the name is asked
    // (not by a replay), nothing is shown yet. `recorder`: the one made for
    // `choice.record` before any window.
    void Begin(Choice choice, std::unique_ptr<match::Recorder> recorder = {});
    TWexa* Window() const { return window_; }
    Now Mode() const { return now_; }
    bool Recording() const { return recorder_ != nullptr; }
    // A replay that parted from its log makes the program's exit code 1.
    int ExitCode() const { return rc_; }
    // Pads, one a player, for every window (the program's, not the tests').
    bool watchGamepads = false;
    // How the menu asks for a file; a test's hand in place of the desktop's
    // file dialog. Empty string: cancelled.
    std::function<QString(bool save, const QString& folder)> chooseFile;

    // The Extras menu's items. A mode lasts until the player ends it: the
    // computer's item ends a match against it.
    void PlayComputer();
    void LeaveComputer();
    void HostGame();
    void JoinGame();
    void ToggleRecording();
    void PlayReplay();
    // The end of the program: the logs are finished, an unwanted one removed.
    void Finish();

    tk::TMenuItem* ItemComputer = nullptr;
    tk::TMenuItem* ItemHost = nullptr;
    tk::TMenuItem* ItemJoin = nullptr;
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
    void ReplayEnded();
    QString AskFile(bool save);

    QString version_;
    TWexa* window_ = nullptr;
    Now now_ = Now::Plain;
    QString person_;  // the name the person gave
    std::unique_ptr<match::Recorder> recorder_;
    std::unique_ptr<match::Recorder> next_;  // chosen in the menu, for the next window
    bool showNew_ = true;
    std::string logFile_;
    bool keepLog_ = false;
    std::unique_ptr<match::Replay> replay_;
    std::string replayFile_;
    QPointer<QObject> opponent_;
    bool replayOver_ = false;
    int rc_ = 0;
    Choice current_;
};

}  // namespace modes
