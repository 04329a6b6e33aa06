// How fast `wexa --verify` checks a match: a ten-minute match at Schwer is
// played by a script on the manual clock (both players at the keys several
// times a second, a new match after every GAME OVER), recorded to a file,
// then checked three times. Prints the file's size and the best check time
// as a multiple of real time.
//
//   bench_verify [minutes]

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace mDremo;

namespace {
void Record(const std::string& path, int minutes) {
    tk::ManualClock clock;
    tk::InstallClock(&clock);
    tk::CountingBeep beep;
    tk::InstallBeepSink(&beep);
    TheDoor().Reset();
    tk::SetModalRunner([](tk::TForm& f) {
        if (auto* d = qobject_cast<TSpielername*>(&f)) {
            d->EdSpielername->SetText(QStringLiteral("Bench"));
            d->BitBtOk->click();
        }
    });
    std::string error;
    auto recorder = match::Recorder::Create(path, "bench", error);
    if (!recorder) {
        std::fprintf(stderr, "bench_verify: %s\n", error.c_str());
        std::exit(2);
    }
    recorder->Attach();
    auto* w = new TWexa;
    recorder->EndWith(w);
    auto in = [](InputKind k, int a, int b = 0) { TheDoor().FromDesktop({k, a, b, {}}); };
    in(InputKind::Menu, static_cast<int>(MenuCommand::Start));
    clock.Advance(500);
    in(InputKind::Menu, static_cast<int>(MenuCommand::Schwer));
    const int steps = minutes * 60 * 8;
    for (int i = 0; i < steps; ++i) {
        // Each player steers toward the ball, now and then the wrong way.
        const int ball = w->Ball->Top();
        const bool wrong = i % 7 == 0;
        if (i % 2 == 0)
            in(InputKind::Key, (w->Schlaeger->Top() + 40 < ball) != wrong ? tk::VK_DOWN : tk::VK_UP);
        else
            in(InputKind::Key, (w->Schlaeger2->Top() + 40 < ball) != wrong ? tk::VK_S : tk::VK_W);
        clock.Advance(125);
        if (LbCountdown[3] && LbCountdown[3]->Visible()) in(InputKind::Menu, static_cast<int>(MenuCommand::Start));
    }
    w->close();
    recorder.reset();
    delete w;
    tk::SetModalRunner({});
    TheDoor().Reset();
    tk::InstallBeepSink(nullptr);
    tk::InstallClock(nullptr);
}
}  // namespace

int main(int argc, char** argv) {
    const int minutes = argc > 1 ? std::atoi(argv[1]) : 10;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tk::InstallFontSubstitutes();
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("bench.wexalog")).toStdString();
    Record(path, minutes);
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
