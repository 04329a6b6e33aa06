#pragma once
// Which of Qt's window platforms the program starts on, and whether the
// display it needs answers at all. Decided before any Qt object exists: a
// platform that cannot connect makes Qt abort, so the program checks first
// and can say in one line what is missing.

#include <string>

struct xcb_connection_t;

namespace tk {

// The variables that describe the graphical session; an empty one counts as
// unset, as it does for Qt.
struct SessionEnv {
    std::string qpaPlatform;     // QT_QPA_PLATFORM, the user's own choice
    std::string display;         // DISPLAY, an X server (XWayland on a Wayland desktop)
    std::string waylandDisplay;  // WAYLAND_DISPLAY, a socket name or path
    std::string sessionType;     // XDG_SESSION_TYPE
    std::string runtimeDir;      // XDG_RUNTIME_DIR, where Wayland sockets live
};

SessionEnv ReadSessionEnv();

enum class Platform {
    AsGiven,  // QT_QPA_PLATFORM is set: the user's choice always wins
    Xcb,
    Wayland,
    None,  // nothing to show windows on
};

struct PlatformChoice {
    Platform platform;
    // On Wayland no window can choose where it stands; the player is told so once.
    bool positionsUpToCompositor = false;
    bool operator==(const PlatformChoice&) const = default;
};

// Windows open at fixed screen positions, which only an X server honours; a
// Wayland desktop that offers XWayland is therefore used through it.
PlatformChoice ChoosePlatform(const SessionEnv& env);

// Name to hand to Qt for the choice, or empty where Qt decides by itself.
std::string QtPlatformName(const PlatformChoice& choice);

// The connection to the X server that the display check made. An X server
// resets when its last client leaves (Xvfb and many others do by default),
// and a connection that arrives meanwhile waits a tenth of a second or more,
// or is dropped. Closed at once, the check's own connection would leave the
// server resetting just as Qt connects; held until Qt has connected, it
// keeps the server as it is.
class DisplayHold {
public:
    DisplayHold() = default;
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;
    ~DisplayHold() { Release(); }
    // Takes over the connection, closing one held before.
    void Keep(xcb_connection_t* connection);
    void Release();

private:
    xcb_connection_t* connection_ = nullptr;
};

// One German line saying why the program cannot show its windows, or empty
// when the display the choice needs accepts a connection. A platform given
// by the user that is neither X nor Wayland is left to Qt. With a hold, a
// connection to an X server stays open in it.
std::string DisplayProblem(const PlatformChoice& choice, const SessionEnv& env, DisplayHold* hold = nullptr);

}  // namespace tk
