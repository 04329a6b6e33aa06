// How quickly a replay in the window answers its viewer: from opening a log
// to the first picture painted, how long keeping the points of the whole log
// takes in the slices the program runs between two pictures, what those
// points weigh, and what a jump anywhere costs once they are kept (random
// targets and every marker). Measured on a lively ten-minute match and on
// the longest log the format allows (one day of the same play; the
// recorder stops at the day's end).
//
//   bench_steering [minutes ...]     default: 10 1440
//
// With WEXA_BENCH_LOGS set to a folder, the logs are kept there (for timing
// the program itself on them: bench_map_watch --text wexa --replay FILE).

#include "bench/scripted_match.h"
#include "match/match_log.h"
#include "match/steering.h"
#include "toolkit/fonts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

namespace {

double Ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Resident memory of the process, in KiB.
long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

struct Figures {
    double openMs = 0, keepAllMs = 0, longestSliceMs = 0;
    int slices = 0;
    std::size_t points = 0, pointBytes = 0;
    long residentKiB = 0;
    std::vector<double> seeksMs;
    double coldEndMs = 0;  // to the end before any point was kept ahead
    bool diverged = false;
};

void Measure(match::Log log, Figures& f, bool cold) {
    tk::ManualClock clock;
    tk::InstallClock(&clock);
    tk::CountingBeep beep;
    tk::InstallBeepSink(&beep);
    mDremo::TheDoor().Reset();
    {
        QElapsedTimer open;
        open.start();
        match::Replay replay(std::move(log));
        replay.Attach(clock, true);
        std::unique_ptr<TWexa> w(new TWexa);
        match::Steering steering(replay, *w);
        steering.Open();
        w->show();
        (void)w->grab();  // the first picture, painted
        f.openMs = Ms(open);
        if (cold) {
            QElapsedTimer end;
            end.start();
            steering.Seek(steering.Total());
            f.coldEndMs = Ms(end);
        }

        const long before = ResidentKiB();
        QElapsedTimer all;
        all.start();
        for (bool more = true; more; ++f.slices) {
            QElapsedTimer slice;
            slice.start();
            more = steering.KeepAhead(8000);
            f.longestSliceMs = std::max(f.longestSliceMs, Ms(slice));
        }
        f.keepAllMs = Ms(all);
        f.residentKiB = ResidentKiB() - before;
        f.points = steering.KeptPoints();
        f.pointBytes = steering.KeptBytes();

        std::vector<std::int64_t> targets = {steering.Total(), steering.Start()};
        std::uint32_t seed = 12345;
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1664525u + 1013904223u;
            targets.push_back(static_cast<std::int64_t>(seed % static_cast<std::uint32_t>(steering.Total() + 1)));
        }
        for (const match::Marker& m : steering.Markers())
            if (targets.size() < 600) targets.push_back(m.tick);
        for (const std::int64_t t : targets) {
            QElapsedTimer seek;
            seek.start();
            steering.Seek(t);
            f.seeksMs.push_back(Ms(seek));
        }
        f.diverged = replay.Result().diverged;
    }
    mDremo::TheDoor().Reset();
    tk::InstallBeepSink(nullptr);
    tk::InstallClock(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) lengths.push_back(std::atoi(argv[i]));
    if (lengths.empty()) lengths = {10, 1440};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    QTemporaryDir dir;
    int rc = 0;
    for (const int minutes : lengths) {
        const std::string path = dir.filePath(QStringLiteral("m%1.wexalog").arg(minutes)).toStdString();
        bench::RecordScriptedMatch(path, minutes, "bench_steering");
        if (const char* keep = std::getenv("WEXA_BENCH_LOGS"))
            QFile::copy(
                QString::fromStdString(path),
                QDir(QString::fromLocal8Bit(keep)).filePath(QFileInfo(QString::fromStdString(path)).fileName()));
        QElapsedTimer read;
        read.start();
        match::Decoded d = match::ReadLog(path);
        const double readMs = Ms(read);
        if (!d.ok) {
            std::fprintf(stderr, "bench_steering: %s\n", d.error.c_str());
            return 2;
        }
        const std::size_t records = d.log.records.size();
        const std::int64_t ticks = d.log.records.empty() ? 0 : d.log.records.back().tick;
        Figures f, cold;
        Measure(d.log, f, false);
        Measure(std::move(d.log), cold, true);
        std::vector<double> s = f.seeksMs;
        std::sort(s.begin(), s.end());
        std::printf("%d min (%lld ticks, %zu records): file read and checked %.1f ms, then first picture %.1f ms\n",
                    minutes, static_cast<long long>(ticks), records, readMs, f.openMs);
        std::printf(
            "  points kept: %zu, %.1f KiB counted, %ld KiB resident more; all kept in %.0f ms, %d slices, "
            "longest %.1f ms\n",
            f.points, double(f.pointBytes) / 1024, f.residentKiB, f.keepAllMs, f.slices, f.longestSliceMs);
        std::printf("  %zu jumps: median %.2f ms, 99th %.2f ms, longest %.2f ms%s\n", s.size(), s[s.size() / 2],
                    s[s.size() * 99 / 100], s.back(), f.diverged ? ", PARTED FROM THE LOG" : "");
        std::printf("  to the end at once after opening, before the points are kept: %.0f ms\n", cold.coldEndMs);
        rc |= f.diverged || cold.diverged ? 1 : 0;
    }
    return rc;
}
