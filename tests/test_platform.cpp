// Which window platform the program starts on in which session, and what it
// says when the display it needs does not answer.

#include "toolkit/platform.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using tk::Platform;
using tk::PlatformChoice;
using tk::SessionEnv;

struct ChoiceCase {
    const char* what;
    SessionEnv env;
    PlatformChoice expected;
    const char* qtName;
};

TEST(PlatformChoiceTest, SessionDecidesUnlessTheUserHas) {
    // Fields: QT_QPA_PLATFORM, DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_RUNTIME_DIR.
    // clang-format off
    const ChoiceCase cases[] = {
        {"X11 session", {"", ":0", "", "x11", ""}, {Platform::Xcb}, "xcb"},
        {"X server without a session type", {"", ":0", "", "", ""}, {Platform::Xcb}, "xcb"},
        {"Wayland session with XWayland", {"", ":0", "wayland-0", "wayland", ""}, {Platform::Xcb}, "xcb"},
        {"Wayland socket with XWayland, no session type", {"", ":1", "wayland-1", "", ""}, {Platform::Xcb}, "xcb"},
        {"Wayland session type with XWayland", {"", ":0", "", "wayland", ""}, {Platform::Xcb}, "xcb"},
        {"Wayland without X", {"", "", "wayland-0", "wayland", ""}, {Platform::Wayland, true}, "wayland"},
        {"Wayland socket alone", {"", "", "/run/user/1000/wayland-0", "", ""}, {Platform::Wayland, true}, "wayland"},
        {"Wayland session type alone", {"", "", "", "wayland", ""}, {Platform::Wayland, true}, "wayland"},
        {"no display at all", {"", "", "", "", ""}, {Platform::None}, ""},
        {"console session", {"", "", "", "tty", ""}, {Platform::None}, ""},
        {"user's wayland on a Wayland desktop with XWayland", {"wayland", ":0", "wayland-0", "wayland", ""},
         {Platform::AsGiven}, ""},
        {"user's xcb without any display", {"xcb", "", "", "", ""}, {Platform::AsGiven}, ""},
        {"user's offscreen", {"offscreen", "", "", "", ""}, {Platform::AsGiven}, ""},
    };
    // clang-format on
    for (const ChoiceCase& c : cases) {
        const PlatformChoice got = tk::ChoosePlatform(c.env);
        EXPECT_EQ(got.platform, c.expected.platform) << c.what;
        EXPECT_EQ(got.positionsUpToCompositor, c.expected.positionsUpToCompositor) << c.what;
        EXPECT_EQ(tk::QtPlatformName(got), c.qtName) << c.what;
    }
}

// A Wayland compositor's socket that accepts connections while it lives.
class FakeCompositor {
public:
    explicit FakeCompositor(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        listening_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd_, 4) == 0;
    }
    ~FakeCompositor() {
        if (fd_ >= 0) close(fd_);
    }
    bool listening() const { return listening_; }

private:
    int fd_;
    bool listening_ = false;
};

TEST(DisplayProblemTest, EachMissingDisplayIsNamedInOneLine) {
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string dir = runtime.path().toStdString();
    FakeCompositor compositor(dir + "/wayland-7");
    ASSERT_TRUE(compositor.listening());

    struct Case {
        const char* what;
        SessionEnv env;
        const char* mentions;  // empty: no problem
    };
    // No X server answers on display 4711; the fake compositor listens on wayland-7.
    // clang-format off
    const Case cases[] = {
        {"nothing set", {"", "", "", "", dir}, "weder DISPLAY noch WAYLAND_DISPLAY"},
        {"X server that does not answer", {"", ":4711", "", "", dir}, "\u201E:4711\u201C"},
        {"malformed DISPLAY", {"", "kein-display", "", "", dir}, "\u201Ekein-display\u201C"},
        {"compositor listening", {"", "", "wayland-7", "wayland", dir}, ""},
        {"compositor by full path", {"", "", dir + "/wayland-7", "", ""}, ""},
        {"compositor not there", {"", "", "wayland-8", "wayland", dir}, "\u201Ewayland-8\u201C"},
        {"Wayland socket name without a runtime folder", {"", "", "wayland-7", "wayland", ""}, "XDG_RUNTIME_DIR"},
        {"user's xcb without DISPLAY", {"xcb", "", "wayland-7", "", dir}, "DISPLAY ist nicht gesetzt"},
        {"user's wayland, compositor listening", {"wayland", ":4711", "wayland-7", "", dir}, ""},
        {"user's list: the second one answers", {"xcb;wayland", ":4711", "wayland-7", "", dir}, ""},
        {"user's list: none answers", {"wayland;xcb", ":4711", "wayland-8", "", dir}, "\u201Ewayland-8\u201C"},
        {"user's own platform is left to Qt", {"offscreen", "", "", "", ""}, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        const std::string problem = tk::DisplayProblem(tk::ChoosePlatform(c.env), c.env);
        if (*c.mentions == '\0') {
            EXPECT_EQ(problem, "") << c.what;
            continue;
        }
        EXPECT_NE(problem.find(c.mentions), std::string::npos) << c.what << ": " << problem;
        EXPECT_EQ(problem.find('\n'), std::string::npos) << c.what;
    }
}

// A server that refuses the first connection (it is resetting, or still
// coming up) is asked again for about a second: a script that checked the
// display with a short-lived client and starts the game at once must not
// lose the start.
TEST(DisplayProblemTest, AServerThatRefusesForAMomentIsAskedAgain) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
    // Displays below those of the real-window tests, which may run beside this one.
    // Names are built by appending to a string: a literal put before a
    // temporary one trips a false -Wrestrict of GCC 12 in optimised builds.
    const auto named = [](const char* before, int d, const char* after) {
        std::string s = before;
        return s.append(std::to_string(d)).append(after);
    };
    int n = 80;
    while (n < 90 && (std::filesystem::exists(named("/tmp/.X", n, "-lock")) ||
                      std::filesystem::exists(named("/tmp/.X11-unix/X", n, ""))))
        ++n;
    if (n == 90) GTEST_SKIP() << "no free display among :80..:89";
    const std::string display = named(":", n, "");

    // The server comes up a third of a second after the first try.
    pid_t server = -1;
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string path = xvfb.toStdString();
        std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(display.c_str()),
                                   const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        posix_spawn(&server, path.c_str(), nullptr, nullptr, argv.data(), environ);
    });
    const SessionEnv env{"", display, "", "", ""};
    tk::DisplayHold hold;
    const std::string problem = tk::DisplayProblem(tk::ChoosePlatform(env), env, &hold);
    later.join();
    hold.Release();
    ASSERT_GT(server, 0) << "Xvfb did not start";
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(problem, "") << "a server that answers after 0.3 s was given up on";
}

}  // namespace
