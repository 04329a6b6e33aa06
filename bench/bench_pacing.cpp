// Pacing benchmark: runs the real game window through play at each level on
// the real clock and prints the ball's step rate, how late the steps come,
// the CPU it costs, the wake-ups, the memory and the start-up time, each CPU
// figure beside a reference driver that moves the ball with plain 1 ms Qt
// timers, as a naive port would.
//
//   bench_pacing [--quick] [--xvfb] [--no-pads]
//
// Without QT_QPA_PLATFORM in the environment it runs offscreen; --xvfb starts
// a private X server for the run instead.

#include "dialogs/mSpielername.h"
#include "game/gamepads.h"
#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/form.h"
#include "toolkit/gamepads.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr std::int64_t kPeriodUs = tk::Clock::kMinPeriodUs;
const char* const kLevelNames[3] = {"Leicht", "Normal", "Schwer"};

std::int64_t MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

// Times any thread of the process went to sleep and was woken again: every
// wake-up, whatever woke it (a timer, a file descriptor, another thread).
long VoluntarySwitches() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_nvcsw;
}

double PeakRssMb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

// CPU seconds another process has used so far (user + system), or -1.
double ProcessCpuSeconds(pid_t pid) {
    if (pid <= 0) return -1;
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name, which may itself hold blanks: state is
    // field 3, utime 14, stime 15.
    const char* p = std::strrchr(buf, ')');
    if (!p) return -1;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2) return -1;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double Percentile(std::vector<std::int64_t> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Nearest rank.
    const auto rank = std::max<std::size_t>(1, std::size_t(std::ceil(q * double(v.size()))));
    return double(v[std::min(rank, v.size()) - 1]);
}

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Answers the name dialog the way a player does (a name, then "Ok"), and
// when asked, first waits for the dialog's first paint and notes its time.
class NameAnswer : public QObject {
public:
    explicit NameAnswer(bool waitForPaint) : waitForPaint_(waitForPaint) {}
    std::int64_t shownNs = 0;
    std::int64_t paintedNs = 0;

    void Run(tk::TForm& form) {
        if (!shownNs) shownNs = MonoNs();
        if (waitForPaint_ && !paintedNs) {
            target_ = &form;
            qApp->installEventFilter(this);
            QTimer::singleShot(3000, &loop_, &QEventLoop::quit);
            if (!paintedNs) loop_.exec();
            qApp->removeEventFilter(this);
            target_ = nullptr;
        }
        if (auto* d = qobject_cast<TSpielername*>(&form)) {
            d->EdSpielername->SetText(QStringLiteral("Bench"));
            d->BitBtOkClick();
        } else {
            form.Close();
        }
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && target_ && o->isWidgetType() &&
            static_cast<QWidget*>(o)->window() == target_ && !paintedNs) {
            paintedNs = MonoNs();
            // Let this paint finish before the dialog is answered.
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        }
        return false;
    }

private:
    bool waitForPaint_;
    QWidget* target_ = nullptr;
    QEventLoop loop_;
};

// Child mode: a fresh process that starts the game as the program does and
// reports how long after its spawn the name dialog was first painted.
int StartupProbe(std::int64_t spawnNs) {
    const std::int64_t mainNs = MonoNs();
    int argc = 1;
    char name[] = "wexa";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    const std::int64_t appNs = MonoNs();
    tk::RealClock clock;
    tk::InstallClock(&clock);
    tk::CountingBeep beep;
    tk::InstallBeepSink(&beep);
    NameAnswer answer(true);
    tk::SetModalRunner([&answer](tk::TForm& f) { answer.Run(f); });
    {
        TWexa wexa;
        auto us = [spawnNs](std::int64_t ns) { return (long long)((ns - spawnNs) / 1000); };
        std::printf("%lld %lld %lld %lld %.1f %.1f\n", us(mainNs), us(appNs), us(answer.shownNs), us(answer.paintedNs),
                    PeakRssMb(), CpuSeconds() * 1000.0);
        std::fflush(stdout);
    }
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    return answer.paintedNs ? 0 : 1;
}

// Milliseconds from the spawn to: main(), the application object ready, the
// name dialog shown (the main window built up to its name query), and the
// dialog's first paint.
struct Probe {
    double mainMs = -1, appMs = -1, shownMs = -1, ms = -1;
    double rssMb = -1;
    double cpuMs = -1;  // CPU the probe had used when it got there
};

Probe SpawnStartupProbe() {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    const std::int64_t spawnNs = MonoNs();
    std::string ns = std::to_string(spawnNs);
    char self[] = "/proc/self/exe";
    char flag[] = "--startup-probe";
    char* argv[] = {self, flag, ns.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, self, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    Probe p;
    if (rc == 0) {
        std::string out;
        char buf[256];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
        int status = 0;
        waitpid(pid, &status, 0);
        long long m = 0, a = 0, s = 0, us = 0;
        double rss = 0, cpu = 0;
        // Qt may print warnings of its own before the figures.
        const size_t line = out.find_last_of('\n', out.size() >= 2 ? out.size() - 2 : 0);
        const char* figures = out.c_str() + (line == std::string::npos ? 0 : line + 1);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
            std::sscanf(figures, "%lld %lld %lld %lld %lf %lf", &m, &a, &s, &us, &rss, &cpu) == 6) {
            p.mainMs = double(m) / 1000.0;
            p.appMs = double(a) / 1000.0;
            p.shownMs = double(s) / 1000.0;
            p.ms = double(us) / 1000.0;
            p.rssMb = rss;
            p.cpuMs = cpu;
        }
    }
    close(fds[0]);
    return p;
}

// A private X server for --xvfb, on the first free display from :100 up
// (the real-window test keeps to :90..:99).
struct Xvfb {
    pid_t pid = -1;
    int display = -1;

    bool Start() {
        for (int d = 100; d < 130; ++d) {
            const std::string lock = "/tmp/.X" + std::to_string(d) + "-lock";
            const std::string sock = "/tmp/.X11-unix/X" + std::to_string(d);
            struct stat st {};
            if (stat(lock.c_str(), &st) == 0 || stat(sock.c_str(), &st) == 0) continue;
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
            std::string disp = ":" + std::to_string(d);
            char prog[] = "Xvfb";
            char nolisten[] = "-nolisten";
            char tcp[] = "tcp";
            char screen[] = "-screen";
            char zero[] = "0";
            char geometry[] = "1280x1024x24";
            char* argv[] = {prog, disp.data(), nolisten, tcp, screen, zero, geometry, nullptr};
            pid_t p = -1;
            const int rc = posix_spawnp(&p, "Xvfb", &fa, nullptr, argv, environ);
            posix_spawn_file_actions_destroy(&fa);
            if (rc != 0) return false;
            for (int i = 0; i < 100; ++i) {
                if (stat(sock.c_str(), &st) == 0) {
                    pid = p;
                    display = d;
                    return true;
                }
                int status = 0;
                if (waitpid(p, &status, WNOHANG) == p) break;  // lost a race for this display
                usleep(50000);
            }
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        return false;
    }

    ~Xvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct LevelResult {
    double seconds = 0;
    std::int64_t steps = 0;
    double stepsPerSecond = 0;
    double p50Ms = 0, p99Ms = 0;
    double cpuPerSecond = 0;
    double serverCpuPerSecond = -1;
    double wakeupsPerSecond = 0;
    int restarts = 0;
};

// Plays the real window: counts and times every ball step and keeps the bats
// under the ball so that rounds do not end by a miss.
class Driver {
public:
    Driver(TWexa& w, tk::RealClock& clock, pid_t server) : w_(w), clock_(clock), server_(server) {
        timers_ = {w.Tm, w.Tm2, w.Tm3};
        for (int i = 0; i < 3; ++i) {
            handlers_[i] = timers_[i]->OnTimer;
            timers_[i]->OnTimer = [this, i] { Step(i); };
        }
    }
    ~Driver() {
        for (int i = 0; i < 3; ++i) timers_[i]->OnTimer = handlers_[i];
    }

    LevelResult Play(int level, int ms, bool reference) {
        reference_ = reference;
        w_.Start1Click();
        if (level == 0) w_.Leicht1Click();
        if (level == 1) w_.Normal1Click();
        if (level == 2) w_.Schwer1Click();

        steps_ = 0;
        restarts_ = 0;
        refTimeouts_ = 0;
        lagUs_.clear();
        lagUs_.reserve(size_t(ms) / 5 + 16);
        const double cpu0 = CpuSeconds();
        const double server0 = ProcessCpuSeconds(server_);
        const std::uint64_t wake0 = clock_.Wakeups();
        const std::int64_t wall0 = MonoNs();
        recording_ = true;
        SkipCountdown();
        const std::int64_t t0 = startUs_[0];
        std::vector<std::unique_ptr<QTimer>> plain;
        if (reference) {
            for (int i = 0; i <= level; ++i) {
                auto q = std::make_unique<QTimer>();
                q->setInterval(1);
                QObject::connect(q.get(), &QTimer::timeout, [this, i] {
                    ++refTimeouts_;
                    Step(i);
                });
                q->start();
                plain.push_back(std::move(q));
            }
        }
        // Half a period past the end, so the tick due at the end is in.
        RunEventsFor(ms + int(kPeriodUs / 2000));
        recording_ = false;
        plain.clear();
        for (tk::TTimer* t : timers_) t->Stop();
        const double wall = double(MonoNs() - wall0) / 1e9;
        const double cpu = CpuSeconds() - cpu0;
        const double server = ProcessCpuSeconds(server_) - server0;

        LevelResult r;
        r.seconds = wall;
        r.steps = steps_;
        r.stepsPerSecond = lastStepUs_ > t0 ? double(steps_) * 1e6 / double(lastStepUs_ - t0) : 0;
        r.p50Ms = Percentile(lagUs_, 0.50) / 1000.0;
        r.p99Ms = Percentile(lagUs_, 0.99) / 1000.0;
        r.cpuPerSecond = cpu / wall;
        r.serverCpuPerSecond = server_ > 0 ? server / wall : -1;
        r.wakeupsPerSecond = double(clock_.Wakeups() - wake0 + refTimeouts_) / wall;
        r.restarts = restarts_;
        return r;
    }

private:
    void Step(int i) {
        const std::int64_t now = clock_.NowUs();
        if (recording_) {
            ++steps_;
            lastStepUs_ = now;
            if (!reference_) {
                ++ticks_[i];
                lagUs_.push_back(std::llabs(now - (startUs_[i] + ticks_[i] * kPeriodUs)));
            }
        }
        handlers_[i]();
        KeepBouncing();
        if (recording_ && mDremo::Countdown >= -1) {
            // A miss or an empty time bar began a new round.
            ++restarts_;
            SkipCountdown();
        }
    }

    // Only near a bat is it moved, so the bench adds little drawing of its
    // own to what the game draws anyway.
    void KeepBouncing() {
        const int top = w_.Ball->Top() - 40;
        const int left = w_.Ball->Left();
        if (left < 120) w_.Schlaeger2->SetTop(top);
        if (left > 600) w_.Schlaeger->SetTop(top);
    }

    // Runs the countdown's handler as its timer would, without the four
    // seconds of waiting; the last call starts the movement timers.
    void SkipCountdown() {
        while (mDremo::Countdown > -1) w_.Tm4CountdownTimer();
        const std::int64_t now = clock_.NowUs();
        w_.Tm4CountdownTimer();
        startUs_.fill(now);
        ticks_.fill(0);
        if (reference_)
            for (tk::TTimer* t : timers_) t->Stop();
    }

    TWexa& w_;
    tk::RealClock& clock_;
    pid_t server_;
    std::array<tk::TTimer*, 3> timers_{};
    std::array<std::function<void()>, 3> handlers_;
    std::array<std::int64_t, 3> startUs_{};
    std::array<std::int64_t, 3> ticks_{};
    std::vector<std::int64_t> lagUs_;
    std::int64_t steps_ = 0;
    std::int64_t lastStepUs_ = 0;
    std::uint64_t refTimeouts_ = 0;
    int restarts_ = 0;
    bool reference_ = false;
    bool recording_ = false;
};

const char* Verdict(bool ok) { return ok ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--startup-probe") == 0) return StartupProbe(std::atoll(argv[2]));

    bool quick = false, xvfb = false, padsOn = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else if (std::strcmp(argv[i], "--xvfb") == 0) {
            xvfb = true;
        } else if (std::strcmp(argv[i], "--no-pads") == 0) {
            padsOn = false;
        } else {
            std::fprintf(stderr, "usage: %s [--quick] [--xvfb] [--no-pads]\n", argv[0]);
            return 2;
        }
    }
    const int playMs = quick ? 4000 : 20000;
    const int refMs = quick ? 2000 : 5000;
    const int idleMs = quick ? 2000 : 10000;
    const int probes = quick ? 3 : 5;

    Xvfb server;
    if (xvfb) {
        if (!server.Start()) {
            std::fprintf(stderr, "bench_pacing: could not start Xvfb\n");
            return 1;
        }
        setenv("DISPLAY", (":" + std::to_string(server.display)).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    char runtimeTemplate[] = "/tmp/wexa-bench-XXXXXX";
    const bool ownRuntime = !std::getenv("XDG_RUNTIME_DIR") && mkdtemp(runtimeTemplate);
    if (ownRuntime) setenv("XDG_RUNTIME_DIR", runtimeTemplate, 1);

    double load1 = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load1) != 1) load1 = -1;
        std::fclose(f);
    }
    std::printf("Wexa pacing benchmark: platform %s%s, %ld CPUs, load average %.2f at start\n",
                std::getenv("QT_QPA_PLATFORM"),
                xvfb ? (" (private Xvfb :" + std::to_string(server.display) + ")").c_str() : "",
                sysconf(_SC_NPROCESSORS_ONLN), load1);
    std::printf("play %d s per level on the game clock, %d s per level on the reference driver, idle %d s\n\n",
                playMs / 1000, refMs / 1000, idleMs / 1000);
    std::fflush(stdout);

    // Start-up first, in fresh processes, before this one loads anything.
    std::vector<Probe> startup;
    for (int i = 0; i < probes; ++i) startup.push_back(SpawnStartupProbe());

    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    tk::RealClock clock;
    tk::InstallClock(&clock);
    tk::CountingBeep beep;
    tk::InstallBeepSink(&beep);
    NameAnswer answer(false);
    tk::SetModalRunner([&answer](tk::TForm& f) { answer.Run(f); });

    auto wexa = std::make_unique<TWexa>();
    // Gamepads are watched as the program watches them, so the idle figures
    // include what that costs with none connected; --no-pads leaves them out
    // for a comparison.
    tk::Gamepads* pads = AttachGamepads(*wexa);
    const bool padsWatched = padsOn && pads->WatchSystem();
    wexa->show();
    RunEventsFor(500);

    const double idleCpu0 = CpuSeconds();
    const double idleServer0 = ProcessCpuSeconds(server.pid);
    const std::uint64_t idleWake0 = clock.Wakeups();
    const long idleSwitches0 = VoluntarySwitches();
    const std::int64_t idleWall0 = MonoNs();
    RunEventsFor(idleMs);
    const double idleWall = double(MonoNs() - idleWall0) / 1e9;
    const double idleCpu = (CpuSeconds() - idleCpu0) / idleWall;
    const double idleServer = server.pid > 0 ? (ProcessCpuSeconds(server.pid) - idleServer0) / idleWall : -1;
    const double idleWakeups = double(clock.Wakeups() - idleWake0) / idleWall;
    const double idleSwitches = double(VoluntarySwitches() - idleSwitches0) / idleWall;

    std::array<LevelResult, 3> game, ref;
    double rss = 0;
    {
        Driver driver(*wexa, clock, server.pid);
        for (int l = 0; l < 3; ++l) game[l] = driver.Play(l, playMs, false);
        rss = PeakRssMb();
        for (int l = 0; l < 3; ++l) ref[l] = driver.Play(l, refMs, true);
    }

    const bool withServer = server.pid > 0;
    std::printf(
        "level   target  steps/s  ratio     |lag| p50  p99      CPU s/s  ref CPU  ratio   wake/s  ref steps/s%s  "
        "restarts\n",
        withServer ? "  Xvfb CPU s/s (ref)" : "");
    bool rateOk = true, lagOk = true;
    for (int l = 0; l < 3; ++l) {
        const double target = 64.0 * (l + 1);
        const double ratio = game[l].stepsPerSecond / target;
        rateOk = rateOk && std::fabs(ratio - 1.0) <= 0.002;
        lagOk = lagOk && game[l].p99Ms <= 2.0;
        std::printf("%-7s %6.0f  %7.2f  %.5f   %5.2f ms %5.2f ms  %.4f   %.4f   %.3f   %6.1f  %8.1f", kLevelNames[l],
                    target, game[l].stepsPerSecond, ratio, game[l].p50Ms, game[l].p99Ms, game[l].cpuPerSecond,
                    ref[l].cpuPerSecond, ref[l].cpuPerSecond > 0 ? game[l].cpuPerSecond / ref[l].cpuPerSecond : 0.0,
                    game[l].wakeupsPerSecond, ref[l].stepsPerSecond);
        if (withServer) std::printf("     %.4f (%.4f)", game[l].serverCpuPerSecond, ref[l].serverCpuPerSecond);
        std::printf("  %d/%d\n", game[l].restarts, ref[l].restarts);
    }
    std::printf("idle    CPU %.5f s/s, %.2f wake-ups/s%s (reference: the same code path, no movement timer runs)\n",
                idleCpu, idleWakeups, withServer ? (", Xvfb " + std::to_string(idleServer) + " s/s").c_str() : "");
    std::printf("        process wake-ups %.2f/s; gamepads: %s, %d connected\n", idleSwitches,
                padsWatched ? "udev watched" : (padsOn ? "udev not reachable" : "not watched (--no-pads)"),
                pads->PadCount());

    std::vector<Probe> done;
    double probeRss = 0;
    for (const Probe& p : startup)
        if (p.ms >= 0) {
            done.push_back(p);
            probeRss = std::max(probeRss, p.rssMb);
        }
    auto median = [&done](double Probe::*field) {
        std::vector<double> v;
        for (const Probe& p : done) v.push_back(p.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double startupMedian = done.empty() ? -1 : median(&Probe::ms);
    if (done.empty()) {
        std::printf("start-up: no probe painted the name dialog\n");
    } else {
        std::vector<double> ms;
        for (const Probe& p : done) ms.push_back(p.ms);
        std::sort(ms.begin(), ms.end());
        std::printf(
            "start-up to first painted name dialog: median %.1f ms (min %.1f, max %.1f, %zu runs); RSS then %.1f MB\n",
            startupMedian, ms.front(), ms.back(), ms.size(), probeRss);
        std::printf(
            "  medians: main() at %.1f ms, application ready %.1f, dialog shown %.1f, painted %.1f; CPU used by then "
            "%.1f ms\n",
            median(&Probe::mainMs), median(&Probe::appMs), median(&Probe::shownMs), startupMedian,
            median(&Probe::cpuMs));
    }
    std::printf("peak RSS after play: %.1f MB\n\n", rss);

    const double schwerRatio = ref[2].cpuPerSecond > 0 ? game[2].cpuPerSecond / ref[2].cpuPerSecond : 1e9;
    std::printf(
        "targets: step rate within 0.2 %%: %s; p99 <= 2 ms: %s; CPU at Schwer <= 1/3 of reference: %s (%.3f);\n",
        Verdict(rateOk), Verdict(lagOk), Verdict(schwerRatio <= 1.0 / 3.0), schwerRatio);
    std::printf("         idle CPU ~ 0: %s; first painted dialog <= 150 ms: %s; peak RSS <= 40 MB: %s\n",
                Verdict(idleCpu <= 0.002 && idleWakeups < 0.5), Verdict(startupMedian >= 0 && startupMedian <= 150),
                Verdict(rss <= 40));

    wexa.reset();
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    if (ownRuntime) rmdir(runtimeTemplate);
    return 0;
}
