#pragma once
// Network play from the command line: what --host and --join ask for, and
// the one call that sets the match up before the main window shows.

#include "net/internet.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;
class TWexa;

namespace net {

class Session;

// Where a spectator connects: an address the game reaches (the host's, or a
// local end of internet play's path), and what carries it there, kept alive
// as long as the watching lasts (null for a plain address).
struct WatchTarget {
    QString address;
    std::uint16_t port = kDefaultPort;
    std::shared_ptr<QObject> carrier;
};

struct NetOptions {
    enum class Mode { None, Host, Join, InternetHost, InternetJoin } mode = Mode::None;
    QString address;         // empty with --join: asked for in a dialog
    std::uint16_t port = 0;  // 0: the default port
    // The question's first answer, selected so that typing replaces it, and
    // where an answer it let through is kept for the next time.
    QString lastAddress;
    std::function<void(const QString&)> remember;
    // A host without a port of its own waits on the next free one when the
    // default one is taken (from the window, where nobody can give one).
    bool nextFreePort = false;
    // Called once the session is open, before the wait: a line more for the
    // waiting window (empty for none).
    std::function<QString(Session&)> opened;
    InternetOptions internet;
    QString settingsFile;  // where internet play finds its servers
    // The host's match log as it grows: while set, spectators may watch.
    std::shared_ptr<const match::LiveLog> live;
    // Watching instead of playing ("Zuschauen"): begins watching `target`.
    // Returns why it could not begin (German), or nothing once it began or
    // when the player cancelled the wait. Unset: watching is not offered.
    std::function<QString(const WatchTarget&)> watch;
};

// Reads the option at argv[i] and a value after it that belongs to it.
// Returns how many arguments it took, 0 when argv[i] is no network option,
// -1 with a German reason in `error` when it is one but wrong.
int ParseNetOption(int argc, char** argv, int i, NetOptions& options, std::string& error);

// "name", "name:port", "1.2.3.4:port", "[::1]:port", "::1": false for
// anything else, or a port out of range.
bool ParseAddress(const QString& text, QString& host, std::uint16_t& port);
// What is wrong with an answer to the join question (German), or nothing.
QString AddressProblem(const QString& text);

// Runs the wait for the other player (the host's waiting window, or the
// joiner's address question and connection) and hooks the match up once
// both are there. Whatever fails or is cancelled says so and leaves the
// window for local play. `keepLog` ends the match log and names its file
// when the two games part.
// Where a network match records itself: a new file in the user's state
// folder ($XDG_STATE_HOME/wexa, by default ~/.local/state/wexa), where a log
// that a crash left behind can still be found. Older logs of network
// matches there beyond the newest kKeptLogs are let go now. The temporary
// folder only when that folder cannot be made.
constexpr int kKeptLogs = 20;
// How many ports a host with `nextFreePort` tries, the default one first;
// the announcements' port is passed over.
constexpr int kHostPorts = 12;
QString NewMatchLogPath();

// A message of network play, with "Ok".
void ShowNetMessage(TWexa& wexa, const QString& text);
// Once the match ends, says why (when there is a why), then lets the
// window go on for play at one keyboard.
void SayWhenEnded(TWexa& wexa, Session& session);

void AttachNetwork(TWexa& wexa, const NetOptions& options, const QString& gameVersion,
                   std::function<QString()> keepLog = {});

}  // namespace net
