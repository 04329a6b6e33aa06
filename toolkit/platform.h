#pragma once
// Which of Qt's window platforms the program starts on, and whether the
// display it needs answers at all. Decided before any Qt object exists: a
// platform that cannot connect makes Qt abort, so the program checks first
// and can say in one line what is missing.

#include <string>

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

// One German line saying why the program cannot show its windows, or empty
// when the display the choice needs accepts a connection. A platform given
// by the user that is neither X nor Wayland is left to Qt.
std::string DisplayProblem(const PlatformChoice& choice, const SessionEnv& env);

}  // namespace tk
