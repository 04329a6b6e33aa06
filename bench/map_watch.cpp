// Starts a program and prints how long it took from the spawn to the first
// top-level window the X server mapped for it, in milliseconds; then ends
// the program. The watcher listens on the root window before it spawns, so
// the moment comes from the server's own notification, not from polling.
//
//   bench_map_watch [--text] <program> [arguments...]
//
// With --text it goes on looking at the mapped window's picture every
// millisecond and prints, after the first figure, when the first dark
// pixel showed in it: a window filled in after it reached the screen has
// its text then. Meant for a server without a window manager, where the
// program's window is the one mapped.
//
// Exits 1, with a line on standard error, when the program ends or 20 s
// pass without a window (or without text).

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using Geometry = std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)>;

// The window's picture is read whole, as the server holds it; a pixel whose
// three channels are all below a quarter counts as dark. A window not yet
// painted shows what the server left there, black here, so text means some
// dark pixels on a mostly painted background.
bool HasText(xcb_connection_t* c, xcb_window_t window, const xcb_get_geometry_reply_t& g) {
    const xcb_get_image_cookie_t ic = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, g.width, g.height, ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> im{xcb_get_image_reply(c, ic, nullptr), &std::free};
    if (!im) return false;
    const std::uint8_t* p = xcb_get_image_data(im.get());
    const int n = xcb_get_image_data_length(im.get());
    int dark = 0;
    for (int i = 0; i + 3 < n; i += 4) dark += p[i] < 64 && p[i + 1] < 64 && p[i + 2] < 64;
    return dark > 0 && dark < n / 4 / 2;
}

// When the window first shows text; a zero time point when it never does
// before the deadline.
Clock::time_point WaitForText(xcb_connection_t* c, xcb_window_t window, Clock::time_point deadline) {
    // The window keeps its size while the program fills it.
    const Geometry g{xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr), &std::free};
    if (!g || g->depth < 24) return {};
    while (Clock::now() < deadline) {
        const Clock::time_point at = Clock::now();
        if (HasText(c, window, *g)) return at;
        if (xcb_connection_has_error(c)) break;
        poll(nullptr, 0, 1);
    }
    return {};
}
}  // namespace

int main(int argc, char** argv) {
    const bool text = argc > 1 && std::strcmp(argv[1], "--text") == 0;
    if (text) --argc, ++argv;
    if (argc < 2) {
        std::fputs("usage: bench_map_watch [--text] <program> [arguments...]\n", stderr);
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
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t*>(ev)->window : 0;
            std::free(ev);
            if (mapped) {
                if (!text) {
                    std::printf("%.2f\n", Ms(at - spawned));
                } else {
                    const Clock::time_point shown = WaitForText(c, window, deadline);
                    if (shown == Clock::time_point{}) return Fail("no text within 20 s", child);
                    std::printf("%.2f %.2f\n", Ms(at - spawned), Ms(shown - spawned));
                }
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
