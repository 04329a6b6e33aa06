// A slow, lossy link between two programs on this machine: listens on
// 127.0.0.1, forwards every datagram to 127.0.0.1:PORT after the delay,
// and sends the answers back to whoever sent first. It runs until it is
// stopped (Ctrl-C) and says once a second what it passed and lost.
//
//   bench_net_relay --to PORT --delay MS [--loss RATE] [--jitter MS] [--listen-port PORT]

#include "bench/relay.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Written by the signal handler and read by the main loop: sig_atomic_t is a type a handler may
// store to, and volatile makes the loop read it afresh on each round.
volatile std::sig_atomic_t g_stop = 0;

void Stop(int) { g_stop = 1; }

// Milliseconds on the monotonic clock, so setting the system time neither releases held datagrams
// early nor stalls the reports. 5 s and 250,000,000 ns give 5250.
std::int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// Hands the exit code back so that main can print and return in one statement: 0 with stdout for
// --help, 2 with stderr for a bad command line.
int Usage(std::FILE* to, int code) {
    std::fprintf(to,
                 "usage: bench_net_relay --to PORT --delay MS [--loss RATE] [--jitter MS] [--listen-port PORT]\n"
                 "\n"
                 "Forwards UDP on loopback with a delay, for two programs joined by hand.\n"
                 "  --to PORT           where the datagrams go: 127.0.0.1:PORT (the hosting program)\n"
                 "  --delay MS          how long each datagram is held, each way (0 to 10000)\n"
                 "  --loss RATE         share of datagrams lost, 0 to 1 (default 0; 0.02 is 2 %%)\n"
                 "  --jitter MS         up to this much more delay, at random, so some overtake others\n"
                 "                      (0 to 10000, default 0)\n"
                 "  --listen-port PORT  listen at this port of 127.0.0.1 (default: any free one)\n"
                 "  --help              show this and end\n");
    return code;
}

// A whole number within [lo, hi], or false.
bool Number(const char* text, long lo, long hi, long& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // end == text catches text without digits, *end a tail as in "50ms". On failure out keeps its
    // value.
    if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
    out = v;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // -1 stands for not given, which the check after the loop relies on; 0 could not serve for the
    // delay, where it is a valid value.
    long to = -1, delay = -1, jitter = 0, listen = 0;
    double loss = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") return Usage(stdout, 0);
        if (i + 1 >= argc) {
            std::fprintf(stderr, "bench_net_relay: %s wants a value\n", a.c_str());
            return Usage(stderr, 2);
        }
        const char* v = argv[++i];
        bool ok = true;
        if (a == "--to") {
            ok = Number(v, 1, 65535, to);
        } else if (a == "--delay") {
            ok = Number(v, 0, 10000, delay);
        } else if (a == "--jitter") {
            ok = Number(v, 0, 10000, jitter);
        } else if (a == "--listen-port") {
            ok = Number(v, 0, 65535, listen);
        } else if (a == "--loss") {
            char* end = nullptr;
            loss = std::strtod(v, &end);
            // "2%" fails on its tail, and "nan" fails because it compares false with the bounds.
            ok = end != v && *end == '\0' && loss >= 0 && loss <= 1;
        } else {
            std::fprintf(stderr, "bench_net_relay: unknown option %s\n", a.c_str());
            return Usage(stderr, 2);
        }
        if (!ok) {
            std::fprintf(stderr, "bench_net_relay: %s %s is out of range\n", a.c_str(), v);
            return Usage(stderr, 2);
        }
    }
    if (to < 0 || delay < 0) {
        std::fprintf(stderr, "bench_net_relay: --to and --delay are needed\n");
        return Usage(stderr, 2);
    }

    // The clock seeds the random numbers, so runs started at different times lose different
    // datagrams.
    bench::Relay relay(static_cast<std::uint16_t>(to), static_cast<int>(delay), loss,
                       static_cast<std::uint32_t>(NowMs()), static_cast<std::uint16_t>(listen));
    if (relay.Port() == 0) {
        std::fprintf(stderr, "bench_net_relay: cannot listen at 127.0.0.1:%ld\n", listen);
        return 1;
    }
    // The constructor takes no jitter, so the link is set again in full; the third argument keeps
    // duplicates at 0.
    relay.SetLink(static_cast<int>(delay), loss, 0, static_cast<int>(jitter));
    struct sigaction sa {};
    sa.sa_handler = Stop;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);

    std::printf(
        "listening at 127.0.0.1:%u, forwarding to 127.0.0.1:%ld: %ld ms each way, up to %ld ms more, "
        "%.1f %% lost\n",
        relay.Port(), to, delay, jitter, 100 * loss);
    // Into a pipe or a file stdout is buffered in blocks; the flush lets a reader learn the chosen
    // port at once.
    std::fflush(stdout);
    std::int64_t nextReport = NowMs() + 1000;
    std::uint64_t passedBefore = 0, lostBefore = 0;
    while (!g_stop) {
        const std::int64_t now = NowMs();
        // Pump takes in before it sends, so without delay and jitter a datagram leaves in the same
        // call.
        relay.Pump(now);
        if (now >= nextReport) {
            std::printf("passed %llu (%llu in the last second), lost %llu (%llu)\n",
                        static_cast<unsigned long long>(relay.Passed()),
                        static_cast<unsigned long long>(relay.Passed() - passedBefore),
                        static_cast<unsigned long long>(relay.Lost()),
                        static_cast<unsigned long long>(relay.Lost() - lostBefore));
            std::fflush(stdout);
            passedBefore = relay.Passed();
            lostBefore = relay.Lost();
            nextReport += 1000;
            // Keeps a steady beat but skips missed reports: due at 5000 and printed at 5003, the
            // next is at 6000; printed at 7200, it is at 8200.
            if (nextReport <= now) nextReport = now + 1000;
        }
        // Sleeps until a datagram comes, the next held one is due, or the
        // next report.
        std::int64_t wake = nextReport;
        // -1 means nothing is held; taken as a minimum it would make the wait 0 and the loop spin.
        if (relay.NextDueMs() >= 0) wake = std::min(wake, relay.NextDueMs());
        // The clock is read again because pumping and printing took time. The clamp matters
        // because poll takes a negative timeout as no limit. A signal ends the wait early, and the
        // loop then tests g_stop.
        pollfd p{relay.Socket(), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, wake - NowMs())));
    }
    // Datagrams still held at this point are in neither count.
    std::printf("stopped: passed %llu, lost %llu\n", static_cast<unsigned long long>(relay.Passed()),
                static_cast<unsigned long long>(relay.Lost()));
    return 0;
}
