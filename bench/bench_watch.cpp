// Spectators' cost to the host: two whole games in one process joined over
// ENet on loopback, as bench_net's fast run plays them (steps of 16 ms on
// the manual clocks, both players at the keys), once with nobody watching
// and once with eight spectators reading every step. The host records its
// match and shares it live both times. It prints the host's own time per
// 1000 ticks (its pumps and its clock, not the spectators' or the
// joiner's), its rollbacks and ticks run again, the ticks it waited, and
// the bytes it held for spectators at most.
//
//   bench_watch [TICKS]     (default 20000)
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "net/session.h"
#include "net/watching.h"
#include "support/two_games.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/zufall.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

// One of the two games with all it needs of its own. The door and the installed clock exist once
// per process, so the game whose turn it is not has its state parked in saved. The window is a raw
// pointer that Close() deletes; the session is built on a reference to it and has to go first.
struct Side {
    explicit Side(const char* n) : name(n) {}
    const char* name;
    tk::ManualClock clock;
    testing_wexa::GameState saved;
    TWexa* w = nullptr;
    std::unique_ptr<net::Session> s;
    std::unique_ptr<match::Recorder> recorder;
};

// Both sides live as long as the program and serve every run, so their clocks carry on from one
// run into the next.
Side g_host("Anna"), g_join("Bernd");
Side* g_active = nullptr;

// Has to come before anything that touches a side's window, session or the door, since those act
// on whichever game is current.
void Use(Side& side) { testing_wexa::TurnTo(side, g_active); }

// Takes each side down while it is the current one: the session, then the recorder, then the
// window they worked with. A side without a window is skipped, so a second call finds nothing to
// delete.
void Close() {
    for (Side* side : {&g_host, &g_join}) {
        if (!side->w) continue;
        Use(*side);
        side->s.reset();
        side->recorder.reset();
        delete side->w;
        side->w = nullptr;
        testing_wexa::SaveGame(side->saved);
    }
    g_active = nullptr;
    mDremo::TheDoor().Reset();
}

// The figures of one run. ok stays false until Play() has reached its last tick, so a run that
// stops early is told apart from one with zero counts.
struct Result {
    double hostMsPer1000 = 0;
    std::int64_t ticks = 0, rollbacks = 0, rerun = 0, waited = 0;
    std::size_t heldMax = 0;
    int watching = 0;
    bool ok = false;
};

// Plays one match until the host's session has advanced by the given ticks, with that many
// spectators connected, and returns the host's figures.
Result Play(std::int64_t ticks, int spectators, const QTemporaryDir& dir) {
    static int run = 0;
    // Joins the two ends of the live log: the host's recorder is given it to share into, and the
    // host's session gets the same object through its config.
    auto live = std::make_shared<match::LiveLog>();
    for (Side* side : {&g_host, &g_join}) {
        mDremo::TheDoor().Reset();
        tk::SetZufallSeed(0);
        tk::InstallClock(&side->clock);
        // The name answer set up in main reads g_active, so it has to point at this side before
        // its window is built.
        g_active = side;
        if (side == &g_host) {
            std::string error;
            // The run number goes on counting across calls, so runs sharing the folder write
            // host1, host2 and so on instead of the same file.
            side->recorder = match::Recorder::Create(
                dir.filePath(QStringLiteral("host%1.wexalog").arg(++run)).toStdString(), "bench", error);
            side->recorder->Attach();
            side->recorder->ShareLive(live);
        }
        side->w = new TWexa;
        testing_wexa::SaveGame(side->saved);
    }
    // Time for the sessions and spectators, moved by hand. They read it through a reference, so
    // one increment reaches all of them.
    std::int64_t fakeMs = 1000;
    auto config = [&](net::Role role, std::uint16_t port) {
        net::SessionConfig c;
        c.pumpTimer = false;
        c.nowMs = [&fakeMs] { return fakeMs; };
        c.role = role;
        if (role == net::Role::Host) c.live = live;
        c.address = QStringLiteral("127.0.0.1");
        c.port = port;
        c.gameVersion = QStringLiteral("bench");
        return c;
    };
    Use(g_host);
    g_host.s = std::make_unique<net::Session>(*g_host.w, config(net::Role::Host, 0));
    g_host.s->Open();
    Use(g_join);
    // The host was opened with port 0, so the joiner can only learn the real port from it after
    // Open().
    g_join.s = std::make_unique<net::Session>(*g_join.w, config(net::Role::Join, g_host.s->Port()));
    g_join.s->Open();
    // Gives the two at most 5000 rounds, which is 5 s of the hand-moved time, to leave the waiting
    // state.
    for (int i = 0; i < 5000 && (g_host.s->GetState() == net::Session::State::Waiting ||
                                 g_join.s->GetState() == net::Session::State::Waiting);
         ++i) {
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            side->s->Pump();
        }
        ++fakeMs;
    }
    Result r;
    if (g_host.s->GetState() != net::Session::State::Playing) return r;
    std::vector<std::unique_ptr<net::Watching>> crowd;
    for (int i = 0; i < spectators; ++i) {
        net::Watching::Config c{QStringLiteral("127.0.0.1"), g_host.s->Port(), QStringLiteral("bench"),
                                [&fakeMs] { return fakeMs; }};
        c.pumpTimer = false;
        crowd.push_back(std::make_unique<net::Watching>(c));
        crowd.back()->Open();
    }
    Use(g_host);
    g_host.w->Start1->Action()->trigger();
    // A fixed seed gives each run the same key sequence, so runs with and without spectators can
    // be compared.
    std::mt19937 rng(5);
    const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
    QElapsedTimer hostTime;
    std::int64_t hostNs = 0;
    // Ticks count from here, so whatever the session had reached while connecting stays out of the
    // figures.
    const std::int64_t from = g_host.s->SessionTick();
    for (int step = 0; g_host.s->SessionTick() - from < ticks; ++step) {
        // Every third step is 48 ms; at four chances in ten, each side presses a key about every
        // 120 ms.
        if (step % 3 == 0)
            for (Side* side : {&g_host, &g_join}) {
                Use(*side);
                if (rng() % 10 < 4) mDremo::TheDoor().FromDesktop({mDremo::InputKind::Key, keys[rng() % 4], 0, {}});
            }
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            // Started after Use(), so turning from one game to the other is not charged to the
            // host. Both sides are timed, but only the host's reading is added up.
            hostTime.start();
            side->s->Pump();
            side->clock.AdvanceUs(16000);
            side->s->Pump();
            if (side == &g_host) hostNs += hostTime.nsecsElapsed();
        }
        for (auto& w : crowd) w->Pump();
        // Sampled once a step after the spectators have pumped, so the figure is the highest of
        // these samples.
        r.heldMax = std::max(r.heldMax, g_host.s->SpectatorBytesHeld());
        fakeMs += 16;
        if (g_host.s->GetState() != net::Session::State::Playing) return r;
    }
    // A reference into the session, so the numbers are copied out before Close() destroys it.
    const net::SessionStats& st = g_host.s->Stats();
    r.ticks = g_host.s->SessionTick() - from;
    // Nanoseconds to milliseconds, then per tick, then times 1000: 500,000,000 ns over 20000 ticks
    // gives 25 ms.
    r.hostMsPer1000 = static_cast<double>(hostNs) / 1e6 / static_cast<double>(r.ticks) * 1000.0;
    r.rollbacks = st.rollbacks;
    r.rerun = st.ticksRerun;
    r.waited = st.ticksWaited;
    r.watching = static_cast<int>(g_host.s->SpectatorCount());
    r.ok = true;
    Close();
    return r;
}

void Report(const char* what, const Result& r) {
    if (!r.ok) {
        std::printf("%s: the match did not run\n", what);
        return;
    }
    std::printf(
        "%-14s %lld ticks, host %.1f ms per 1000 ticks, %lld rollbacks, %lld ticks run again, %lld waited, "
        "%d watching, at most %zu bytes held for them\n",
        what, static_cast<long long>(r.ticks), r.hostMsPer1000, static_cast<long long>(r.rollbacks),
        static_cast<long long>(r.rerun), static_cast<long long>(r.waited), r.watching, r.heldMax);
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t ticks = argc > 1 ? std::atoll(argv[1]) : 20000;
    // Qt picks its platform when the application object is built, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    tk::CountingBeep beeps;
    tk::InstallBeepSink(&beeps);
    testing_wexa::AnswerNames([] { return QString::fromLatin1(g_active->name); });
    QTemporaryDir dir;
    // Twice each, alternating, so a load that comes and goes shows as spread.
    for (int i = 0; i < 2; ++i) {
        Report("nobody watches", Play(ticks, 0, dir));
        Report("8 spectators", Play(ticks, 8, dir));
    }
    tk::InstallClock(nullptr);
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    return 0;
}
