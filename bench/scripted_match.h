#pragma once
// A lively match at Schwer played by a script on the manual clock and
// recorded through the door as --record does: both players at the keys
// eight times a second, steering toward the ball and now and then the wrong
// way, a new match after every GAME OVER. The benchmarks measure on it.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {

inline void RecordScriptedMatch(const std::string& path, int minutes, const char* tool) {
    using namespace mDremo;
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
        std::fprintf(stderr, "%s: %s\n", tool, error.c_str());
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

}  // namespace bench
