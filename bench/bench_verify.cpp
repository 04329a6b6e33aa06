// How fast `wexa --verify` checks a match: a ten-minute match at Schwer is
// played by a script on the manual clock (both players at the keys several
// times a second, a new match after every GAME OVER), recorded to a file,
// then checked three times. Prints the file's size and the best check time
// as a multiple of real time.
//
//   bench_verify [minutes]

#include "bench/scripted_match.h"
#include "match/match_log.h"
#include "toolkit/fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("bench.wexalog")).toStdString();
    bench::RecordScriptedMatch(path, minutes, "bench_verify");
    match::Decoded d = match::ReadLog(path);
    if (!d.ok) {
        std::fprintf(stderr, "bench_verify: %s\n", d.error.c_str());
        return 2;
    }
    std::size_t bytes = 0;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        bytes = static_cast<std::size_t>(std::ftell(f));
        std::fclose(f);
    }
    double best = 1e9;
    match::Outcome out;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer t;
        t.start();
        out = match::VerifyLog(d.log);
        best = std::min(best, double(t.nsecsElapsed()) / 1e9);
    }
    const double played = double(out.tick) / 64;
    std::printf("%d min at Schwer: %zu bytes (%.1f KB per minute), %zu records, %d rounds, %s\n", minutes, bytes,
                double(bytes) / 1024 / minutes, d.log.records.size(), out.rounds,
                out.diverged ? out.difference.c_str() : "plays as recorded");
    std::printf("verify: best of 3 %.3f s for %.0f s of play: %.0f times real time\n", best, played, played / best);
    return out.diverged ? 1 : 0;
}
