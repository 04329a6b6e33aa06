// The three levels: difficulty mark, movement timers, time-bar interval and
// the obstacles on the field.

#include "game/mDremo.h"
#include "pieces/mHindernisse.h"
#include "toolkit/zufall.h"

using namespace mDremo;

namespace {
// Countdown rests at -2 once Tm4CountdownTimer has let the ball go, and Aktiv is false during a
// pause. A level click outside running play therefore starts no ball timer; StartLevelTimers does
// that later from the marked caption.
bool InPlay() { return Aktiv && Countdown < -1; }
}  // namespace

void TWexa::CreateObstacle(QPointer<THindernisse>& slot, int x, int y) {
    auto* o = new THindernisse(this);
    tk::SetParentControl(o, Client());
    o->SetLeft(x);
    o->SetTop(y);
    o->Show();
    slot = o;
}

// Deleting the object sets the guarded pointer to null, and an empty slot is harmless here. The
// matching flag is left to the caller.
void TWexa::ReleaseObstacle(QPointer<THindernisse>& slot) { delete slot.data(); }

void TWexa::Leicht1Click() {
    // The arrow is the only record of the chosen level: StartLevelTimers and Level() read it back
    // from the captions, so all three must change together.
    Leicht1->SetCaption(QStringLiteral("--> Leicht"));
    Normal1->SetCaption(QStringLiteral("Normal"));
    Schwer1->SetCaption(QStringLiteral("Schwer"));
    if (InPlay()) Tm->Start();
    if (Tm3->Enabled() || Tm2->Enabled()) {
        Tm3->Stop();
        Tm2->Stop();
    }
    if (HindernisNormalDa) {
        ReleaseObstacle(HindernisNormal);
        HindernisNormalDa = false;
    }
    if (HindernisSchwerDa) {
        ReleaseObstacle(HindernisSchwer[0]);
        ReleaseObstacle(HindernisSchwer[1]);
        HindernisSchwerDa = false;
    }
    Tm5ProBar->SetInterval(1000);
}

void TWexa::Normal1Click() {
    Leicht1->SetCaption(QStringLiteral("Leicht"));
    Normal1->SetCaption(QStringLiteral("--> Normal"));
    Schwer1->SetCaption(QStringLiteral("Schwer"));
    // Drawn even when the obstacle already stands, so moving these lines into the branch below
    // would shift every later random number. With a = 30 and b = 40 the obstacle lands at left
    // 340, top 270.
    const int a = tk::Zufall(50) + 10;
    const int b = tk::Zufall(50) + 10;
    if (HindernisSchwerDa) {
        ReleaseObstacle(HindernisSchwer[0]);
        ReleaseObstacle(HindernisSchwer[1]);
        HindernisSchwerDa = false;
    }
    if (!HindernisNormalDa) {
        CreateObstacle(HindernisNormal, 6 * a + 4 * b, 6 * b + a);
        ReleaseObstacle(HindernisNormal);
        CreateObstacle(HindernisNormal, 6 * a + 4 * b, 6 * b + a);
    }
    // Tm, Tm2 and Tm3 each run one Ballschritt per tick, so a level's speed comes from how many of
    // them run.
    if (InPlay()) {
        Tm->Start();
        Tm2->Start();
    }
    if (Tm3->Enabled()) Tm3->Stop();
    Tm5ProBar->SetInterval(500);
    HindernisNormalDa = true;
}

void TWexa::Schwer1Click() {
    Leicht1->SetCaption(QStringLiteral("Leicht"));
    Normal1->SetCaption(QStringLiteral("Normal"));
    Schwer1->SetCaption(QStringLiteral("--> Schwer"));
    if (!HindernisSchwerDa) {
        for (auto& slot : HindernisSchwer) {
            const int p = tk::Zufall(100) + 1;
            const int q = tk::Zufall(50) + 10;
            const int r = tk::Zufall(50) + 10;
            CreateObstacle(slot, 6 * q + 4 * r + p, 6 * r + q + p);
            ReleaseObstacle(slot);
            CreateObstacle(slot, 6 * q + 4 * r, 6 * r + q);
        }
    }
    if (InPlay()) {
        Tm->Start();
        Tm2->Start();
        Tm3->Start();
    }
    Tm5ProBar->SetInterval(300);
    HindernisSchwerDa = true;
}
