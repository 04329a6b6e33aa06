// Starts a program and prints how long it took from the spawn to the first
// top-level window the X server mapped for it, in milliseconds; then ends
// the program. The watcher listens on the root window before it spawns, so
// the moment comes from the server's own notification, not from polling.
//
//   bench_map_watch <program> [arguments...]
//
// Exits 1, with a line on standard error, when the program ends or 20 s
// pass without a window.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace {
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Fail(const char* what, pid_t child) {
    std::fprintf(stderr, "bench_map_watch: %s\n", what);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: bench_map_watch <program> [arguments...]\n", stderr);
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return Fail("no X display", 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // A round trip, so the server listens for us before the program starts.
    xcb_void_cookie_t select = xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> e{xcb_request_check(c, select), &std::free}; e)
        return Fail("cannot watch the root window", 0);

    pid_t child = 0;
    const Clock::time_point spawned = Clock::now();
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return Fail("cannot start", 0);

    const Clock::time_point deadline = spawned + std::chrono::seconds(20);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            const Clock::time_point at = Clock::now();
            const bool mapped = (ev->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                reinterpret_cast<xcb_map_notify_event_t*>(ev)->event == root;
            std::free(ev);
            if (mapped) {
                std::printf("%.2f\n", Ms(at - spawned));
                kill(child, SIGTERM);
                waitpid(child, nullptr, 0);
                xcb_disconnect(c);
                return 0;
            }
        }
        if (xcb_connection_has_error(c)) return Fail("lost the X display", child);
        if (waitpid(child, nullptr, WNOHANG) == child) return Fail("the program ended without a window", -1);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Fail("no window within 20 s", child);
        // Short waits, so a program that ends is noticed soon.
        poll(&fd, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}
