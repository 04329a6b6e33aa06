#include "toolkit/platform.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tk {

namespace {
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string Quoted(const std::string& s) { return "\u201E" + s + "\u201C"; }

constexpr int kConnectRetries = 40;
constexpr useconds_t kConnectRetryPause = 25'000;  // 40 of them: a second

std::string XProblem(const SessionEnv& env, DisplayHold* hold) {
    if (env.display.empty()) return "Keine Anzeige gefunden: DISPLAY ist nicht gesetzt.";
    // A full connection, not just the socket: a server that turns the program
    // away (no authorisation) makes Qt abort just as a missing one does.
    // A server resetting because its last client just left refuses for a
    // moment and then takes connections again, so a refusal is tried again
    // for about a second before it counts.
    int error = 0;
    for (int attempt = 0;; ++attempt) {
        xcb_connection_t* c = xcb_connect(env.display.c_str(), nullptr);
        error = xcb_connection_has_error(c);
        if (error == 0 && hold)
            hold->Keep(c);
        else
            xcb_disconnect(c);
        if (error == 0 || error == XCB_CONN_CLOSED_PARSE_ERR || attempt >= kConnectRetries) break;
        usleep(kConnectRetryPause);
    }
    if (error == 0) return "";
    if (error == XCB_CONN_CLOSED_PARSE_ERR)
        return "DISPLAY " + Quoted(env.display) + " ist kein gültiger Name einer Anzeige.";
    return "Der X-Server " + Quoted(env.display) + " (DISPLAY) ist nicht erreichbar oder lehnt die Verbindung ab.";
}

std::string WaylandProblem(const SessionEnv& env) {
    // Where the compositor listens, found as the Wayland client library finds it.
    const std::string name = env.waylandDisplay.empty() ? "wayland-0" : env.waylandDisplay;
    std::string path = name;
    if (name.front() != '/') {
        if (env.runtimeDir.empty())
            return "Der Wayland-Compositor " + Quoted(name) +
                   " ist nicht zu finden: XDG_RUNTIME_DIR ist nicht gesetzt.";
        path = env.runtimeDir + "/" + name;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    bool connected = false;
    if (path.size() < sizeof addr.sun_path) {
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            connected = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
            close(fd);
        }
    }
    if (connected) return "";
    return "Der Wayland-Compositor " + Quoted(name) + " (WAYLAND_DISPLAY) ist nicht erreichbar.";
}

// Qt takes a list of platforms to try in turn, each maybe with options
// after a colon.
std::string GivenProblem(const SessionEnv& env, DisplayHold* hold) {
    std::string first;
    std::string_view rest = env.qpaPlatform;
    while (!rest.empty()) {
        const std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        std::string problem;
        if (entry == "xcb" || StartsWith(entry, "xcb:"))
            problem = XProblem(env, hold);
        else if (StartsWith(entry, "wayland"))
            problem = WaylandProblem(env);
        else
            return "";  // a platform without a display of ours to check
        if (problem.empty()) return "";
        if (first.empty()) first = problem;
    }
    return first;
}
}  // namespace

SessionEnv ReadSessionEnv() {
    return {Env("QT_QPA_PLATFORM"), Env("DISPLAY"), Env("WAYLAND_DISPLAY"), Env("XDG_SESSION_TYPE"),
            Env("XDG_RUNTIME_DIR")};
}

PlatformChoice ChoosePlatform(const SessionEnv& env) {
    if (!env.qpaPlatform.empty()) return {Platform::AsGiven};
    // An X display on a Wayland desktop is XWayland; on any other it is the
    // desktop itself.
    if (!env.display.empty()) return {Platform::Xcb};
    if (!env.waylandDisplay.empty() || env.sessionType == "wayland") return {Platform::Wayland, true};
    return {Platform::None};
}

std::string QtPlatformName(const PlatformChoice& choice) {
    switch (choice.platform) {
    case Platform::Xcb: return "xcb";
    case Platform::Wayland: return "wayland";
    case Platform::AsGiven:
    case Platform::None: break;
    }
    return "";
}

void DisplayHold::Keep(xcb_connection_t* connection) {
    Release();
    connection_ = connection;
}

void DisplayHold::Release() {
    if (connection_) xcb_disconnect(connection_);
    connection_ = nullptr;
}

std::string DisplayProblem(const PlatformChoice& choice, const SessionEnv& env, DisplayHold* hold) {
    switch (choice.platform) {
    case Platform::AsGiven: return GivenProblem(env, hold);
    case Platform::Xcb: return XProblem(env, hold);
    case Platform::Wayland: return WaylandProblem(env);
    case Platform::None: break;
    }
    return "Keine Anzeige gefunden: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt.";
}

}  // namespace tk
