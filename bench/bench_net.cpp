// Network benchmark: two whole games in one process joined over ENet on
// loopback, played with inputs from both sides. Four runs: on the real
// time straight over loopback, the same over ::1 through the IPv6 bridges
// (where the machine has ::1), on the real time through a relay that holds
// each datagram 50 ms and loses 1 % of them, and 10 000 ticks as fast as
// the machine goes, comparing the two games' fingerprints on every tick.
// It prints the input delay each side chose, the share of ticks that waited
// for the network, the bytes per second each way, and a verdict per target.
//
//   bench_net [--quick]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "bench/relay.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "net/session.h"
#include "support/two_games.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/zufall.h"

#include <QApplication>
#include <QElapsedTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>

namespace {

using testing_wexa::GameState;
using testing_wexa::HasIPv6Loopback;

struct Side {
    explicit Side(const char* n) : name(n) {}
    const char* name;
    tk::ManualClock clock;
    GameState saved;
    TWexa* w = nullptr;
    std::unique_ptr<net::Session> s;
    std::int64_t lastMs = 0;
    std::map<std::int64_t, std::uint64_t> prints;
    int maxDelay = 0;
};

Side g_host("Anna"), g_join("Bernd");
Side* g_active = nullptr;

void Use(Side& side) {
    if (g_active == &side) return;
    if (g_active) testing_wexa::SaveGame(g_active->saved);
    testing_wexa::LoadGame(side.saved);
    tk::InstallClock(&side.clock);
    g_active = &side;
}

void NewGames() {
    for (Side* side : {&g_host, &g_join}) {
        if (side->w) {
            Use(*side);
            side->s.reset();
            delete side->w;
        }
        side->prints.clear();
        side->maxDelay = 0;
    }
    g_active = nullptr;
    for (Side* side : {&g_host, &g_join}) {
        mDremo::TheDoor().Reset();
        tk::SetZufallSeed(0);
        tk::InstallClock(&side->clock);
        g_active = side;
        side->w = new TWexa;
        testing_wexa::SaveGame(side->saved);
    }
}

struct Result {
    double seconds = 0;
    int delay[2] = {0, 0};
    double waitedShare[2] = {0, 0};
    double kbPerS[2] = {0, 0};     // ENet's bytes
    double kbPerSUdp[2] = {0, 0};  // with the IP and UDP headers
    double rtt[2] = {0, 0};
    int commonTicks = 0;
    int differing = 0;
    bool ended = false;
};

// One match. realTime: the games' clocks and the network follow the
// monotonic clock; otherwise every step is 16 ms and nothing waits.
Result Play(double seconds, bool realTime, std::optional<bench::Relay>& relay, int relayDelay, double loss,
            const char* address = "127.0.0.1") {
    NewGames();
    QElapsedTimer wall;
    wall.start();
    std::int64_t fakeMs = 0;
    auto now = [&] { return realTime ? wall.elapsed() : fakeMs; };
    auto config = [&](net::Role role, std::uint16_t port) {
        net::SessionConfig c;
        c.role = role;
        c.address = QString::fromLatin1(address);
        c.port = port;
        c.gameVersion = QStringLiteral("bench");
        c.nowMs = now;
        c.pumpTimer = false;
        return c;
    };
    Use(g_host);
    g_host.s = std::make_unique<net::Session>(*g_host.w, config(net::Role::Host, 0));
    g_host.s->Open();
    if (relayDelay >= 0) relay.emplace(g_host.s->Port(), relayDelay, loss, 11);
    Use(g_join);
    g_join.s =
        std::make_unique<net::Session>(*g_join.w, config(net::Role::Join, relay ? relay->Port() : g_host.s->Port()));
    g_join.s->Open();

    auto pumpAll = [&] {
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            side->s->Pump();
        }
        if (relay) relay->Pump(now());
    };
    while (g_host.s->GetState() == net::Session::State::Waiting ||
           g_join.s->GetState() == net::Session::State::Waiting) {
        pumpAll();
        if (!realTime) fakeMs += 1;
        if (wall.elapsed() > 10000) break;
        if (realTime) usleep(200);
    }
    Result r;
    if (g_host.s->GetState() != net::Session::State::Playing) {
        r.ended = true;
        return r;
    }
    Use(g_host);
    g_host.w->Start1->Action()->trigger();

    std::mt19937 rng(5);
    const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
    const std::int64_t start = now();
    for (Side* side : {&g_host, &g_join}) side->lastMs = start;
    std::int64_t nextInput = start;
    std::int64_t lastTick = 0;
    // The fast run goes by ticks, since a side that waits loses its time.
    auto running = [&] {
        if (!realTime) return std::min(g_host.s->SessionTick(), g_join.s->SessionTick()) < 10'050;
        return now() - start < static_cast<std::int64_t>(seconds * 1000);
    };
    while (running()) {
        const std::int64_t t = now();
        if (t >= nextInput) {
            // About eight key presses a second from each player, a mouse move now and then.
            for (Side* side : {&g_host, &g_join}) {
                Use(*side);
                const auto roll = rng() % 10;
                if (roll < 4) mDremo::TheDoor().FromDesktop({mDremo::InputKind::Key, keys[rng() % 4], 0, {}});
                if (roll == 9)
                    mDremo::TheDoor().FromDesktop(
                        {mDremo::InputKind::Mouse, static_cast<int>(rng() % 450), tk::ssLeft, {}});
            }
            nextInput = t + 50;
        }
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            side->s->Pump();
            // The fast run steps one tick at a time, so every tick is compared.
            side->clock.AdvanceUs(realTime ? (t - side->lastMs) * 1000 : tk::Clock::kTickUs);
            side->lastMs = t;
            side->s->Pump();
            if (side->s->GetState() != net::Session::State::Playing) break;
            side->prints[side->s->SessionTick()] = mDremo::CaptureMatch(*side->w).Fingerprint();
            if (t - start > 3000) side->maxDelay = std::max(side->maxDelay, side->s->Delay());
        }
        if (relay) relay->Pump(now());
        if (g_host.s->GetState() != net::Session::State::Playing ||
            g_join.s->GetState() != net::Session::State::Playing) {
            r.ended = true;
            break;
        }
        lastTick = g_host.s->SessionTick();
        if (realTime)
            usleep(500);
        else
            fakeMs += 16;
    }
    (void)lastTick;
    r.seconds = static_cast<double>(now() - start) / 1000.0;
    int i = 0;
    for (Side* side : {&g_host, &g_join}) {
        const net::SessionStats& st = side->s->Stats();
        r.delay[i] = side->maxDelay ? side->maxDelay : side->s->Delay();
        r.rtt[i] = st.rttMs;
        r.waitedShare[i] = st.ticksRun ? static_cast<double>(st.ticksWaited) / static_cast<double>(st.ticksRun) : 0;
        r.kbPerS[i] = static_cast<double>(st.bytesSent) / r.seconds / 1000.0;
        // IPv4 and UDP add 28 bytes to a datagram, IPv6 and UDP 48.
        const std::uint64_t headers = std::strchr(address, ':') ? 48 : 28;
        r.kbPerSUdp[i] = static_cast<double>(st.bytesSent + st.packetsSent * headers) / r.seconds / 1000.0;
        ++i;
    }
    for (const auto& [tick, print] : g_host.prints) {
        const auto it = g_join.prints.find(tick);
        if (it == g_join.prints.end()) continue;
        ++r.commonTicks;
        r.differing += it->second != print;
    }
    return r;
}

const char* Verdict(bool ok) { return ok ? "ok" : "MISSED"; }

void Report(const char* what, const Result& r, int maxDelay) {
    std::printf("\n%s (%.1f s)%s\n", what, r.seconds, r.ended ? "  -- the match ended early" : "");
    const char* names[] = {"host", "joiner"};
    for (int i = 0; i < 2; ++i)
        std::printf(
            "  %-6s delay %d ticks (%.1f ms), round trip %.1f ms, waited %.2f %% of ticks, sent %.2f KB/s "
            "(%.2f KB/s with IP/UDP)\n",
            names[i], r.delay[i], r.delay[i] * 15.625, r.rtt[i], 100 * r.waitedShare[i], r.kbPerS[i], r.kbPerSUdp[i]);
    const bool delayOk = r.delay[0] <= maxDelay && r.delay[1] <= maxDelay;
    const bool waitOk = r.waitedShare[0] < 0.01 && r.waitedShare[1] < 0.01;
    const bool rateOk = r.kbPerSUdp[0] <= 5 && r.kbPerSUdp[1] <= 5;
    std::printf("  target delay <= %d ticks: %s; ticks waiting < 1 %%: %s; <= 5 KB/s each way: %s\n", maxDelay,
                Verdict(delayOk), Verdict(waitOk), Verdict(rateOk));
}

}  // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    tk::CountingBeep beeps;
    tk::InstallBeepSink(&beeps);
    tk::SetModalRunner([](tk::TForm& form) {
        if (auto* d = qobject_cast<TSpielername*>(&form)) {
            d->EdSpielername->SetText(QString::fromLatin1(g_active->name));
            d->BitBtOk->click();
        }
    });

    std::optional<bench::Relay> relay;
    const double seconds = quick ? 8 : 30;
    Report("loopback", Play(seconds, true, relay, -1, 0), 2);
    relay.reset();
    if (HasIPv6Loopback())
        Report("IPv6 loopback through the bridges", Play(seconds, true, relay, -1, 0, "::1"), 2);
    else
        std::printf("\nIPv6 loopback: this machine has no ::1, not run\n");
    Report("relay: 50 ms each datagram, 1 % lost", Play(seconds, true, relay, 50, 0.01), 6);
    if (relay)
        std::printf("  relay passed %llu datagrams, lost %llu\n", static_cast<unsigned long long>(relay->Passed()),
                    static_cast<unsigned long long>(relay->Lost()));
    relay.reset();
    const Result same = Play(0, false, relay, -1, 0);
    std::printf("\n10 000 ticks with inputs from both sides: %d ticks compared, %d differ: %s\n", same.commonTicks,
                same.differing, Verdict(same.commonTicks >= 10000 && same.differing == 0 && !same.ended));

    for (Side* side : {&g_host, &g_join}) {
        Use(*side);
        side->s.reset();
        delete side->w;
        side->w = nullptr;
    }
    mDremo::TheDoor().Reset();
    tk::InstallClock(nullptr);
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    return 0;
}
