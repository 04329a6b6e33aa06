// Network play on a guess of the peer's inputs, measured: two whole games
// in one process, each on its own manual clock moved along with the
// monotonic time, their windows shown and painted as in play, joined over
// ENet on loopback, directly or through a relay that delays, loses and
// reorders datagrams. Five parts:
//
//   loopback   input delay and ticks waited straight over loopback
//   far        65 ms each way, 2 % lost, up to 10 ms more at random: how
//              long the picture stands still, the ball's speed per level,
//              how far the match went back, the bytes, whether both
//              sides confirmed the same match, and what a guess put right
//              showed on the screen: the ball jumping back, and how far
//              each bat moved from one painted picture to the next
//   pause      the far link while the joiner holds P down for a second of
//              every five: what the screens show of it
//   cost       going back 12 ticks and running them again, timed on one game
//   cpu        the pair's CPU at Schwer over the far link, with and without
//              running on a guess
//
//   bench_rollback [--quick] [--far-seconds N] [--only loopback|far|pause|cost|cpu]
//
// Runs offscreen unless QT_QPA_PLATFORM says otherwise. Always exits 0.

#include "bench/relay.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "game/snapshot.h"
#include "net/lockstep.h"
#include "net/session.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "support/two_games.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/menu.h"
#include "toolkit/zufall.h"

#include <QApplication>
#include <QEvent>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using testing_wexa::GameState;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr const char* kLevelNames[] = {"Leicht", "Normal", "Schwer"};
constexpr tk::TMenuItem* TWexa::*kLevelItems[] = {&TWexa::Leicht1, &TWexa::Normal1, &TWexa::Schwer1};

// The level the window shows as chosen; its ball takes this many steps plus
// one on every tick.
int LevelOf(const TWexa& w) {
    for (int i = 2; i > 0; --i)
        if ((w.*kLevelItems[i])->Caption().startsWith(QLatin1String("-->"))) return i;
    return 0;
}

// Of the running match: the ball moves (counted down, not paused, not
// over; at GAME OVER the match stays active, only its timers stop).
bool BallInPlay(const TWexa& w) {
    return mDremo::Aktiv && mDremo::Countdown < -1 && w.Tm->Enabled() && !w.LbPause->Visible();
}

// The match shows GAME OVER: a side has no life left.
bool MatchOver(const TWexa& w) {
    return mDremo::Countdown < -1 &&
           (w.LbLeben->Caption() == QLatin1String("0") || w.LbLeben2->Caption() == QLatin1String("0"));
}

// What a window paints of the ball and the bats, picture by picture: the
// ball jumping back (one step against the way it goes and on again, as a
// guess put right shows it) and each bat's steps.
struct Painted : QObject {
    const TWexa* w = nullptr;
    const QWidget* ball = nullptr;
    const QWidget* ownBat = nullptr;
    const QWidget* peerBat = nullptr;
    std::array<int, 3> ballX{};  // the last three places painted, newest last
    QString lives;               // both sides' lives when the ball was last painted
    int ballSeen = 0;
    int backJumps = 0, largestBack = 0;
    int ownY = -1, peerY = -1;
    std::vector<int> ownSteps, peerSteps;

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        if (o == ball) Ball(ball->x());
        if (o == ownBat) Step(ownBat->y(), ownY, ownSteps);
        if (o == peerBat) Step(peerBat->y(), peerY, peerSteps);
        return false;
    }
    void Ball(int x) {
        if (ballSeen > 0 && x == ballX[2]) return;
        ballX = {ballX[1], ballX[2], x};
        // A new round puts the ball back too, where the lives change.
        const QString now = w->LbLeben->Caption() + u'/' + w->LbLeben2->Caption();
        const bool newRound = now != lives;
        lives = now;
        if (newRound) ballSeen = lastTurn_ = 0;
        if (++ballSeen < 4) return;
        const int a = ballX[1] - ballX[0], b = ballX[2] - ballX[1];
        // Back against the way before, and the way before again next: a
        // bounce turns the ball for good, a guess put right only for a
        // picture. Seen one picture late, the middle step is the jump.
        if (lastTurn_ != 0 && (a > 0) != (lastTurn_ > 0) && (b > 0) == (lastTurn_ > 0)) {
            ++backJumps;
            largestBack = std::max(largestBack, std::abs(a));
        }
        lastTurn_ = a;
    }
    static void Step(int y, int& last, std::vector<int>& steps) {
        if (last >= 0 && y != last) steps.push_back(std::abs(y - last));
        last = y;
    }
    void Clear() {
        ballSeen = backJumps = largestBack = lastTurn_ = 0;
        lives.clear();
        ownY = peerY = -1;
        ownSteps.clear();
        peerSteps.clear();
    }

private:
    int lastTurn_ = 0;
};

int Percentile99(std::vector<int> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100];
}

struct Side {
    explicit Side(const char* n) : name(n) {}
    const char* name;
    tk::ManualClock clock;
    GameState saved;
    TWexa* w = nullptr;
    std::unique_ptr<net::Session> s;
    std::int64_t lastUs = 0;

    // What the player sees, measured after each step of this side.
    std::int64_t lastTick = -1;
    std::int64_t lastTickNs = 0;
    std::int64_t maxTickGapNs = 0;
    std::int64_t gapsOver50 = 0;
    int ballX = 0, ballY = 0;
    std::int64_t ballSinceNs = -1;  // the ball stands here since, in play; -1: not in play
    std::int64_t maxBallStillNs = 0;
    bool wasInPlay = false;
    std::int64_t prevObsNs = 0, prevObsTick = 0;
    std::array<std::int64_t, 3> levelNs{}, levelTicks{};
    std::map<std::uint32_t, std::uint64_t> prints;
    int maxDelay = 0;
    std::int64_t heldSince = -1;  // the clock stands waiting for the peer since
    Painted painted;

    void Clear() {
        painted.Clear();
        heldSince = -1;
        lastTick = -1;
        lastTickNs = maxTickGapNs = gapsOver50 = 0;
        ballSinceNs = -1;
        maxBallStillNs = 0;
        wasInPlay = false;
        levelNs = {};
        levelTicks = {};
        prints.clear();
        maxDelay = 0;
    }
};

Side g_host("Anna"), g_join("Bernd");
Side* g_active = nullptr;
const char* g_loneName = "Anna";

void Use(Side& side) {
    if (g_active == &side) return;
    if (g_active) testing_wexa::SaveGame(g_active->saved);
    testing_wexa::LoadGame(side.saved);
    tk::InstallClock(&side.clock);
    g_active = &side;
}

void DropGames() {
    for (Side* side : {&g_host, &g_join}) {
        if (!side->w) continue;
        Use(*side);
        side->s.reset();
        delete side->w;
        side->w = nullptr;
    }
    g_active = nullptr;
}

void NewGames(bool show) {
    DropGames();
    for (Side* side : {&g_host, &g_join}) {
        side->Clear();
        mDremo::TheDoor().Reset();
        tk::SetZufallSeed(0);
        tk::InstallClock(&side->clock);
        g_active = side;
        side->w = new TWexa;
        if (show) side->w->show();
        // The host plays the left bat, the joiner the right one.
        side->painted.w = side->w;
        side->painted.ball = side->w->Ball;
        side->painted.ownBat = side == &g_host ? side->w->Schlaeger2 : side->w->Schlaeger;
        side->painted.peerBat = side == &g_host ? side->w->Schlaeger : side->w->Schlaeger2;
        for (const QWidget* piece : {side->painted.ball, side->painted.ownBat, side->painted.peerBat})
            const_cast<QWidget*>(piece)->installEventFilter(&side->painted);
        testing_wexa::SaveGame(side->saved);
    }
}

struct Link {
    bool relay = false;
    int delayMs = 0;
    double loss = 0;
    int jitterMs = 0;
};

struct RunConfig {
    double seconds = 10;
    Link link;
    bool rollback = true;
    // -1: Leicht, Normal and Schwer in turn, each for a third of every minute.
    int level = -1;
    // The joiner holds P down for a second of every five, its repeat on
    // every pass of the loop.
    bool holdP = false;
};

// Where the loop spent its passes: inputs, the host's step, the joiner's,
// the relay, painting, sleeping. The last ones are kept, so a long still
// can be traced to what took the time.
enum Phase { kInputs, kHostStep, kJoinStep, kRelay, kPaint, kSleep, kPhases };
constexpr const char* kPhaseNames[] = {"inputs", "host step", "joiner step", "relay", "painting", "sleep"};
struct Pass {
    std::int64_t startNs = 0;
    std::array<std::int64_t, kPhases> ns{};
};
std::array<Pass, 256> g_passes;
std::size_t g_pass = 0;

struct Still {
    double atS;
    const char* side;
    double ms;
    bool held;     // the side's clock stood waiting for the peer before the tick came
    Pass longest;  // the loop's longest pass within the still
    std::int64_t longestNs;
};
std::vector<Still> g_stills;
std::int64_t g_startNs = 0;

struct Result {
    double seconds = 0;
    double cpu = 0;  // seconds of the process, both games and the relay
    bool ended = false;
    int rounds = 0;  // matches started after a GAME OVER
    std::uint64_t relayPassed = 0, relayLost = 0;
    int commonPrints = 0, differingPrints = 0;
    std::vector<Still> stills;
    long involuntary = 0;  // times the system took the CPU away from the process
    struct PerSide {
        int delay = 0, delayEver = 0;
        double rttMs = 0;
        std::int64_t ticksRun = 0, ticksWaited = 0;
        double kbPerSUdp = 0;
        double tickGapMs = 0, ballStillMs = 0;
        std::int64_t gapsOver50 = 0;
        std::array<double, 3> stepsPerS{};  // -1: not played at that level
        std::array<double, 3> secondsAt{};
        int maxPredicted = 0, maxRolledBack = 0;
        double rollbacksPerS = 0, mispredictedPerS = 0;
        std::int64_t ticksRerun = 0;
        int backJumps = 0, largestBack = 0;
        int ownBatP99 = 0, peerBatP99 = 0;
    } side[2];
};

void NoteStill(const Side& side, std::int64_t fromNs, std::int64_t toNs, bool held) {
    Still s{static_cast<double>(fromNs - g_startNs) / 1e9,
            &side == &g_host ? "host" : "joiner",
            static_cast<double>(toNs - fromNs) / 1e6,
            held,
            {},
            0};
    for (std::size_t i = 0; i + 1 < g_passes.size(); ++i) {
        const Pass& a = g_passes[(g_pass + g_passes.size() - 1 - i) % g_passes.size()];
        if (a.startNs < fromNs) break;
        std::int64_t len = 0;
        for (std::int64_t n : a.ns) len += n;
        if (len > s.longestNs) {
            s.longestNs = len;
            s.longest = a;
        }
    }
    g_stills.push_back(s);
}

// After this side's step: what it shows now.
void Observe(Side& side, std::int64_t ns, std::int64_t sinceStartNs) {
    const std::int64_t tick = side.s->SessionTick();
    if (tick != side.lastTick) {
        if (side.lastTick >= 0) {
            const std::int64_t gap = ns - side.lastTickNs;
            side.maxTickGapNs = std::max(side.maxTickGapNs, gap);
            side.gapsOver50 += gap > 50'000'000;
            if (gap > 50'000'000) NoteStill(side, side.lastTickNs, ns, side.heldSince >= 0);
        }
        side.lastTick = tick;
        side.lastTickNs = ns;
        side.heldSince = -1;
    } else if (side.clock.Held() && side.heldSince < 0) {
        side.heldSince = ns;
    }
    const TWexa& w = *side.w;
    const bool inPlay = BallInPlay(w);
    if (inPlay) {
        const int x = w.Ball->Left(), y = w.Ball->Top();
        if (side.ballSinceNs < 0 || x != side.ballX || y != side.ballY) {
            side.ballX = x;
            side.ballY = y;
            side.ballSinceNs = ns;
        }
        side.maxBallStillNs = std::max(side.maxBallStillNs, ns - side.ballSinceNs);
        if (side.wasInPlay) {
            const int level = LevelOf(w);
            side.levelNs[level] += ns - side.prevObsNs;
            side.levelTicks[level] += tick - side.prevObsTick;
        }
    } else {
        side.ballSinceNs = -1;
    }
    side.wasInPlay = inPlay;
    side.prevObsNs = ns;
    side.prevObsTick = tick;
    for (const auto& [t, print] : side.s->ConfirmedPrints()) side.prints[t] = print;
    if (sinceStartNs > 3'000'000'000) side.maxDelay = std::max(side.maxDelay, side.s->Delay());
}

void Menu(Side& side, tk::TMenuItem* TWexa::*item) {
    Use(side);
    (side.w->*item)->Action()->trigger();
}

// One match between the two games on the real time, the windows shown and
// painted after every step.
Result Play(const RunConfig& cfg) {
    NewGames(true);
    const std::int64_t t0 = NowNs();
    auto nowMs = [t0] { return (NowNs() - t0) / 1'000'000; };
    auto config = [&](net::Role role, std::uint16_t port) {
        net::SessionConfig c;
        c.role = role;
        c.address = QStringLiteral("127.0.0.1");
        c.port = port;
        c.gameVersion = QStringLiteral("bench");
        c.nowMs = nowMs;
        c.pumpTimer = false;
        c.rollback = cfg.rollback;
        return c;
    };
    std::optional<bench::Relay> relay;
    Use(g_host);
    g_host.s = std::make_unique<net::Session>(*g_host.w, config(net::Role::Host, 0));
    g_host.s->Open();
    if (cfg.link.relay) {
        relay.emplace(g_host.s->Port(), cfg.link.delayMs, cfg.link.loss, 11);
        relay->SetLink(cfg.link.delayMs, cfg.link.loss, 0, cfg.link.jitterMs);
    }
    Use(g_join);
    g_join.s =
        std::make_unique<net::Session>(*g_join.w, config(net::Role::Join, relay ? relay->Port() : g_host.s->Port()));
    g_join.s->Open();
    Result r;
    while (g_host.s->GetState() == net::Session::State::Waiting ||
           g_join.s->GetState() == net::Session::State::Waiting) {
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            side->s->Pump();
        }
        if (relay) relay->Pump(nowMs());
        if (nowMs() > 10000) break;
        usleep(200);
    }
    if (g_host.s->GetState() != net::Session::State::Playing || g_join.s->GetState() != net::Session::State::Playing) {
        r.ended = true;
        return r;
    }
    Menu(g_host, &TWexa::Start1);

    std::mt19937 rng(5);
    const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
    const std::int64_t startNs = NowNs();
    const std::int64_t endNs = startNs + static_cast<std::int64_t>(cfg.seconds * 1e9);
    const double cpuBefore = CpuSeconds();
    long nivcswBefore = 0;
    {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        nivcswBefore = u.ru_nivcsw;
    }
    for (Side* side : {&g_host, &g_join}) side->lastUs = (startNs - t0) / 1000;
    std::int64_t nextInputNs = startNs;
    // Each level for a third of the time, in turn, at most 20 s at a time.
    const auto levelNs = static_cast<std::int64_t>(std::min(20.0, cfg.seconds / 3) * 1e9);
    std::int64_t nextLevelNs = startNs + levelNs;
    int level = cfg.level < 0 ? 0 : cfg.level;
    std::int64_t lastStartNs = startNs, lastLevelNs = 0;
    g_startNs = startNs;
    g_stills.clear();
    for (std::int64_t ns = NowNs(); ns < endNs; ns = NowNs()) {
        Pass& pass = g_passes[g_pass++ % g_passes.size()];
        pass.startNs = ns;
        if (ns >= nextInputNs) {
            // About eight key presses a second from each player, and the
            // mouse brought to the ball's height six times a second, so the
            // ball stays in play most of the time.
            for (Side* side : {&g_host, &g_join}) {
                Use(*side);
                const auto roll = rng() % 10;
                if (roll < 4) mDremo::TheDoor().FromDesktop({mDremo::InputKind::Key, keys[rng() % 4], 0, {}});
                if (roll >= 7)
                    mDremo::TheDoor().FromDesktop(
                        {mDremo::InputKind::Mouse,
                         side->w->Ball->Top() - 40,
                         static_cast<std::int32_t>(side == &g_host ? tk::ssLeft : tk::ssRight),
                         {}});
            }
            nextInputNs += 50'000'000;
        }
        if (cfg.holdP && (ns - startNs) % 5'000'000'000 < 1'000'000'000) {
            Use(g_join);
            mDremo::TheDoor().FromDesktop({mDremo::InputKind::Key, tk::VK_P, 0, {}});
        }
        if (cfg.level < 0 && ns >= nextLevelNs) {
            level = (level + 1) % 3;
            nextLevelNs += levelNs;
        }
        // The host chooses the level; the menu is closed between matches, so
        // it asks again until the match has taken it.
        Use(g_host);
        if (LevelOf(*g_host.w) != level && g_host.w->Schwierigkeitsstufe1->Enabled() &&
            ns - lastLevelNs > 500'000'000) {
            Menu(g_host, kLevelItems[level]);
            lastLevelNs = ns;
        }
        if (MatchOver(*g_host.w) && ns - lastStartNs > 1'000'000'000) {
            Menu(g_host, &TWexa::Start1);
            lastStartNs = ns;
            ++r.rounds;
        }
        std::int64_t mark = NowNs();
        pass.ns[kInputs] = mark - ns;
        auto phase = [&](Phase p) {
            const std::int64_t n = NowNs();
            pass.ns[p] = n - mark;
            mark = n;
        };
        for (Side* side : {&g_host, &g_join}) {
            Use(*side);
            side->s->Pump();
            const std::int64_t us = (NowNs() - t0) / 1000;
            side->clock.AdvanceUs(us - side->lastUs);
            side->lastUs = us;
            side->s->Pump();
            if (side->s->GetState() != net::Session::State::Playing) break;
            const std::int64_t seen = NowNs();
            Observe(*side, seen, seen - startNs);
            phase(side == &g_host ? kHostStep : kJoinStep);
        }
        if (relay) relay->Pump(nowMs());
        phase(kRelay);
        if (g_host.s->GetState() != net::Session::State::Playing ||
            g_join.s->GetState() != net::Session::State::Playing) {
            r.ended = true;
            break;
        }
        // What moved is painted now, as the program's event loop would
        // between two ticks.
        QCoreApplication::processEvents();
        phase(kPaint);
        usleep(500);
        phase(kSleep);
    }
    r.seconds = static_cast<double>(NowNs() - startNs) / 1e9;
    r.cpu = CpuSeconds() - cpuBefore;
    r.stills = g_stills;
    {
        rusage u{};
        ::getrusage(RUSAGE_SELF, &u);
        r.involuntary = u.ru_nivcsw - nivcswBefore;
    }
    if (relay) {
        r.relayPassed = relay->Passed();
        r.relayLost = relay->Lost();
    }
    int i = 0;
    for (Side* side : {&g_host, &g_join}) {
        const net::SessionStats& st = side->s->Stats();
        Result::PerSide& p = r.side[i++];
        p.delay = side->maxDelay ? side->maxDelay : side->s->Delay();
        p.delayEver = st.maxDelay;
        p.rttMs = st.rttMs;
        p.ticksRun = st.ticksRun;
        p.ticksWaited = st.ticksWaited;
        // IPv4 and UDP add 28 bytes to every datagram.
        p.kbPerSUdp = static_cast<double>(st.bytesSent + st.packetsSent * 28) / r.seconds / 1000.0;
        p.tickGapMs = static_cast<double>(side->maxTickGapNs) / 1e6;
        p.gapsOver50 = side->gapsOver50;
        p.ballStillMs = static_cast<double>(side->maxBallStillNs) / 1e6;
        for (int l = 0; l < 3; ++l) {
            p.secondsAt[l] = static_cast<double>(side->levelNs[l]) / 1e9;
            p.stepsPerS[l] = side->levelNs[l] > 1'000'000'000
                                 ? static_cast<double>(side->levelTicks[l]) * (l + 1) / p.secondsAt[l]
                                 : -1;
        }
        p.maxPredicted = st.maxPredicted;
        p.maxRolledBack = st.maxRolledBack;
        p.rollbacksPerS = static_cast<double>(st.rollbacks) / r.seconds;
        p.mispredictedPerS = static_cast<double>(st.mispredicted) / r.seconds;
        p.ticksRerun = st.ticksRerun;
        p.backJumps = side->painted.backJumps;
        p.largestBack = side->painted.largestBack;
        p.ownBatP99 = Percentile99(side->painted.ownSteps);
        p.peerBatP99 = Percentile99(side->painted.peerSteps);
    }
    for (const auto& [tick, print] : g_host.prints) {
        const auto it = g_join.prints.find(tick);
        if (it == g_join.prints.end()) continue;
        ++r.commonPrints;
        r.differingPrints += it->second != print;
    }
    DropGames();
    return r;
}

const char* Verdict(bool ok) { return ok ? "met" : "MISSED"; }

void PrintSides(const char* what, const Result& r) {
    std::printf("\n%s (%.1f s of play, %d new matches after GAME OVER, CPU taken away %ld times)%s\n", what, r.seconds,
                r.rounds, r.involuntary, r.ended ? "  -- the match ended early" : "");
    std::printf(
        "  side    delay  rtt ms  waited  still max  >50ms  ball still  Leicht    Normal    Schwer    "
        "back max  ahead max  rollbacks/s  mispredicted/s  KB/s\n");
    const char* names[] = {"host", "joiner"};
    for (int i = 0; i < 2; ++i) {
        const Result::PerSide& p = r.side[i];
        char speed[3][16];
        for (int l = 0; l < 3; ++l) {
            if (p.stepsPerS[l] < 0)
                std::snprintf(speed[l], sizeof speed[l], "-");
            else
                std::snprintf(speed[l], sizeof speed[l], "%.2f", p.stepsPerS[l]);
        }
        std::printf(
            "  %-6s  %d (%d)  %6.1f  %6lld  %6.1f ms  %5lld  %7.1f ms  %-8s  %-8s  %-8s  %8d  %9d  %11.1f  "
            "%14.1f  %.2f\n",
            names[i], p.delay, p.delayEver, p.rttMs, static_cast<long long>(p.ticksWaited), p.tickGapMs,
            static_cast<long long>(p.gapsOver50), p.ballStillMs, speed[0], speed[1], speed[2], p.maxRolledBack,
            p.maxPredicted, p.rollbacksPerS, p.mispredictedPerS, p.kbPerSUdp);
    }
    for (std::size_t i = 0; i < r.stills.size() && i < 12; ++i) {
        const Still& s = r.stills[i];
        std::printf("  still of %.1f ms at %.1f s on the %s (%s); the loop's longest pass in it %.1f ms:", s.ms, s.atS,
                    s.side, s.held ? "held for the peer's inputs" : "never held",
                    static_cast<double>(s.longestNs) / 1e6);
        for (int p = 0; p < kPhases; ++p)
            if (s.longest.ns[p] >= 1'000'000)
                std::printf(" %s %.1f", kPhaseNames[p], static_cast<double>(s.longest.ns[p]) / 1e6);
        std::printf("\n");
    }
    for (int i = 0; i < 2; ++i) {
        const Result::PerSide& p = r.side[i];
        std::printf(
            "  on the %s's screen: the ball jumped back %d times (%.2f a second, largest %d px); bat steps from "
            "one picture to the next, 99th percentile: own %d px, the peer's %d px\n",
            names[i], p.backJumps, p.backJumps / std::max(r.seconds, 1.0), p.largestBack, p.ownBatP99, p.peerBatP99);
    }
    std::printf("  confirmed fingerprints: %d ticks compared, %d differ\n", r.commonPrints, r.differingPrints);
    if (r.relayPassed)
        std::printf("  relay passed %llu datagrams, lost %llu\n", static_cast<unsigned long long>(r.relayPassed),
                    static_cast<unsigned long long>(r.relayLost));
}

bool PrintsAgree(const Result& r) { return r.commonPrints > 0 && r.differingPrints == 0 && !r.ended; }

void ReportLoopback(const Result& r) {
    PrintSides("loopback, running on a guess", r);
    const bool delayOk = r.side[0].delay <= 2 && r.side[1].delay <= 2;
    const bool waitOk = r.side[0].ticksWaited == 0 && r.side[1].ticksWaited == 0;
    std::printf("  targets: input delay <= 2 ticks: %s; no tick waited: %s; confirmed fingerprints equal: %s\n",
                Verdict(delayOk), Verdict(waitOk), Verdict(PrintsAgree(r)));
}

void ReportFar(const Result& r) {
    PrintSides("far: 65 ms each way, 2 % lost, up to 10 ms jitter", r);
    bool stillOk = true, speedOk = true, backOk = true, delayOk = true, rateOk = true;
    double worstSpeed = 0;
    for (const Result::PerSide& p : r.side) {
        stillOk = stillOk && p.tickGapMs <= 50;
        backOk = backOk && p.maxRolledBack <= net::Lockstep::kMaxPredict;
        delayOk = delayOk && p.delay <= 2;
        rateOk = rateOk && p.kbPerSUdp <= 5;
        for (int l = 0; l < 3; ++l) {
            if (p.stepsPerS[l] < 0) continue;
            const double off = p.stepsPerS[l] / (64.0 * (l + 1)) - 1;
            worstSpeed = std::max(worstSpeed, std::abs(off));
            speedOk = speedOk && std::abs(off) <= 0.01;
        }
    }
    std::printf(
        "  ball steps a second against 64/128/192: worst %.2f %% off; seconds in play per level (host): "
        "%.0f, %.0f, %.0f\n",
        100 * worstSpeed, r.side[0].secondsAt[0], r.side[0].secondsAt[1], r.side[0].secondsAt[2]);
    std::printf(
        "  targets: no still over 50 ms: %s; ball speed within 1 %%: %s; at most %d ticks rolled back: %s;\n"
        "           input delay <= 2 ticks: %s; <= 5 KB/s each way: %s; confirmed fingerprints equal: %s\n",
        Verdict(stillOk), Verdict(speedOk), net::Lockstep::kMaxPredict, Verdict(backOk), Verdict(delayOk),
        Verdict(rateOk), Verdict(PrintsAgree(r)));
}

// Going back 8 ticks and running them again, on one game at Schwer whose
// bats follow the ball, so the ticks run again bounce it.
void RollbackCost(bool quick) {
    DropGames();
    tk::ManualClock clock;
    mDremo::TheDoor().Reset();
    tk::SetZufallSeed(0);
    tk::InstallClock(&clock);
    auto* w = new TWexa;
    w->show();
    // Both players' mice at the ball's height on every tick, applied as a
    // session applies the inputs of a tick.
    mDremo::Attachment mice = mDremo::TheDoor().Attach(
        mDremo::Seat::Source, {.afterTick = [w](std::int64_t) {
            const int y = w->Ball->Top() - 40;
            mDremo::TheDoor().Apply({mDremo::InputKind::Mouse, y, static_cast<std::int32_t>(tk::ssLeft), {}});
            mDremo::TheDoor().Apply({mDremo::InputKind::Mouse, y, static_cast<std::int32_t>(tk::ssRight), {}});
        }});
    w->Start1->Action()->trigger();
    w->Schwer1->Action()->trigger();
    // The ball moves one pixel a step, so few stretches of 8 ticks hold a
    // bounce: play on until enough of them did, and time every fourth of
    // the others as well.
    constexpr int kBack = net::Lockstep::kMaxPredict;
    const int wanted = quick ? 40 : 200;
    constexpr int kRepeats = 10;
    std::vector<double> all, bouncing;
    int differ = 0, stretches = 0, bounced = 0, timed = 0;
    while (bounced < wanted) {
        if (!BallInPlay(*w)) {
            if (MatchOver(*w)) w->Start1->Action()->trigger();
            clock.AdvanceUs(tk::Clock::kTickUs);
            continue;
        }
        const mDremo::MatchSnapshot saved = mDremo::SaveMatch(*w);
        const int sx = mDremo::SchrittX, sy = mDremo::SchrittY;
        clock.AdvanceUs(kBack * tk::Clock::kTickUs);
        const std::int64_t upto = clock.NowUs();
        const std::uint64_t print = mDremo::CaptureMatch(*w).Fingerprint();
        const bool bounce = mDremo::SchrittX != sx || mDremo::SchrittY != sy;
        bounced += bounce;
        if (!bounce && stretches++ % 4 != 0) continue;
        ++timed;
        for (int k = 0; k < kRepeats; ++k) {
            const std::int64_t a = NowNs();
            mDremo::RestoreMatch(*w, saved);
            clock.RunAgain(upto);
            const std::int64_t b = NowNs();
            const double ms = static_cast<double>(b - a) / 1e6;
            all.push_back(ms);
            if (bounce) bouncing.push_back(ms);
            differ += mDremo::CaptureMatch(*w).Fingerprint() != print;
        }
        // What the restores and the ticks moved is painted, outside the
        // timing, as the next frame would.
        QCoreApplication::processEvents();
    }
    const auto percentile = [](std::vector<double>& v, int p) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, v.size() * static_cast<std::size_t>(p) / 100)];
    };
    const double median = percentile(all, 50), p99 = percentile(all, 99);
    const double bMedian = percentile(bouncing, 50), bP99 = percentile(bouncing, 99);
    std::printf(
        "\nrollback of %d ticks at %s: restore + run again, %d stretches of play timed %d times each "
        "(%d with a bounce)\n",
        kBack, kLevelNames[LevelOf(*w)], timed, kRepeats, bounced);
    std::printf("  all:        median %.3f ms, p99 %.3f ms, max %.3f ms\n", median, p99, all.back());
    std::printf("  a bounce:   median %.3f ms, p99 %.3f ms, max %.3f ms\n", bMedian, bP99, bouncing.back());
    std::printf("  ran to the same match every time: %s (%d differ)\n", differ == 0 ? "yes" : "NO", differ);
    std::printf("  targets: median < 2 ms: %s; p99 < 2 ms: %s\n", Verdict(median < 2 && bMedian < 2),
                Verdict(p99 < 2 && bP99 < 2));
    mice.Release();
    delete w;
    tk::InstallClock(nullptr);
    mDremo::TheDoor().Reset();
}

// The pair's CPU at Schwer over the far link, on a guess and in lockstep,
// the same inputs for the same time.
void CpuAtSchwer(bool quick, const Link& far) {
    RunConfig cpu;
    cpu.seconds = quick ? 20 : 60;
    cpu.link = far;
    cpu.level = 2;
    const Result guessing = Play(cpu);
    cpu.rollback = false;
    const Result lockstep = Play(cpu);
    PrintSides("CPU at Schwer over the far link, running on a guess", guessing);
    PrintSides("CPU at Schwer over the far link, lockstep", lockstep);
    const double g = guessing.cpu / guessing.seconds, l = lockstep.cpu / lockstep.seconds;
    std::printf(
        "  CPU of the process (both games, painted, and the relay): %.4f s/s on a guess, %.4f s/s in "
        "lockstep, ratio %.2f\n",
        g, l, l > 0 ? g / l : 0);
    std::printf("  target: at most 2x of lockstep: %s\n", Verdict(l > 0 && g / l <= 2));
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false;
    double farSeconds = -1;
    const char* only = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--far-seconds") == 0 && i + 1 < argc) {
            farSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: bench_rollback [--quick] [--far-seconds N] [--only loopback|far|pause|cost|cpu]\n");
            return 2;
        }
    }
    const auto part = [only](const char* name) { return !only || std::strcmp(only, name) == 0; };
    if (farSeconds <= 0) farSeconds = quick ? 30 : 300;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    tk::CountingBeep beeps;
    tk::InstallBeepSink(&beeps);
    tk::SetModalRunner([](tk::TForm& form) {
        if (auto* d = qobject_cast<TSpielername*>(&form)) {
            d->EdSpielername->SetText(QString::fromLatin1(g_active ? g_active->name : g_loneName));
            d->BitBtOk->click();
        }
    });

    const Link far{true, 65, 0.02, 10};
    if (part("loopback")) {
        RunConfig loop;
        loop.seconds = quick ? 8 : 30;
        ReportLoopback(Play(loop));
    }
    if (part("far")) {
        RunConfig farRun;
        farRun.seconds = farSeconds;
        farRun.link = far;
        ReportFar(Play(farRun));
    }
    if (part("pause")) {
        RunConfig pause;
        pause.seconds = quick ? 20 : 60;
        pause.link = far;
        pause.holdP = true;
        PrintSides("pause: the far link, the joiner holds P down for a second of every five", Play(pause));
    }
    if (part("cost")) RollbackCost(quick);
    if (part("cpu")) CpuAtSchwer(quick, far);

    tk::InstallClock(nullptr);
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    return 0;
}
