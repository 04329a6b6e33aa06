// One ball step and its contact checks. The ball moves exactly one pixel per
// axis and step, so every contact is an exact equality of two edges.

#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"

using namespace mDremo;

namespace {
// The ball's size, used as a fixed number in every overlap window.
constexpr int kBall = 25;

void FourFaceTest(TBall* b, const THindernisse* o) {
    if (o->Left() + o->Width() == b->Left() && b->Top() > o->Top() - kBall && b->Top() < o->Top() + o->Height()) {
        tk::Beep();
        SchrittX = 1;
        b->SetLeft(b->Left() + 1);
    }
    if (b->Left() + b->Width() == o->Left() && b->Top() > o->Top() - kBall && b->Top() < o->Top() + o->Height()) {
        tk::Beep();
        SchrittX = -1;
        b->SetLeft(b->Left() - 1);
    }
    if (o->Top() + o->Height() == b->Top() && b->Left() > o->Left() - kBall && b->Left() < o->Left() + o->Width()) {
        tk::Beep();
        SchrittY = 1;
        b->SetTop(b->Top() + 1);
    }
    if (b->Top() + b->Height() == o->Top() && b->Left() > o->Left() - kBall && b->Left() < o->Left() + o->Width()) {
        tk::Beep();
        SchrittY = -1;
        b->SetTop(b->Top() - 1);
    }
}
}  // namespace

void TWexa::Ballschritt() {
    Ball->SetLeft(Ball->Left() + SchrittX);
    Ball->SetTop(Ball->Top() + SchrittY);
    SpielfeldlinieBall();
    SchlaegerBall();
    GameOver_Lebenweg_Schlaeger();
    GameOver_Lebenweg_Schlaeger2();
    ProBarMin();
    HindernisseBall();
}

void TWexa::TmTimer() { Ballschritt(); }
void TWexa::Tm2Timer() { Ballschritt(); }
void TWexa::Tm3Timer() { Ballschritt(); }

void TWexa::SpielfeldlinieBall() {
    const int b = Ball->Top();
    const int f = ImSpielfeld->Top();
    if (b <= f + 4) {
        SchrittY = 1;
        Ball->SetTop(Ball->Top() + 1);
    } else if (b >= f + 419) {
        SchrittY = -1;
        Ball->SetTop(Ball->Top() - 1);
    }
}

void TWexa::SchlaegerBall() {
    TBall* B = Ball;
    const TSchlaeger* R = Schlaeger;
    const TSchlaeger* L = Schlaeger2;
    if (B->Left() + B->Width() == R->Left() && B->Top() > R->Top() - kBall && B->Top() < R->Top() + R->Height()) {
        tk::Beep();
        SchrittX = -1;
        B->SetLeft(B->Left() - 1);
    }
    if (L->Left() + L->Width() == B->Left() && B->Top() > L->Top() - kBall && B->Top() < L->Top() + L->Height()) {
        tk::Beep();
        SchrittX = 1;
        B->SetLeft(B->Left() + 1);
    }
    if (B->Top() + B->Height() == R->Top() && B->Left() + B->Width() == R->Left()) {
        SchrittX = -1;
        B->SetLeft(B->Left() - 1);
        SchrittY = -1;
        B->SetTop(B->Top() - 1);
    }
    if (B->Top() + B->Height() == L->Top() && L->Left() + L->Width() == B->Left()) {
        SchrittX = 1;
        B->SetLeft(B->Left() + 1);
        SchrittY = -1;
        B->SetTop(B->Top() - 1);
    }
}

void TWexa::HindernisseBall() {
    // Only obstacles whose flag says they exist are touched; a released one
    // has also left its guarded pointer null.
    if (HindernisNormalDa && HindernisNormal) FourFaceTest(Ball, HindernisNormal);
    if (HindernisSchwerDa) {
        for (const auto& o : HindernisSchwer)
            if (o) FourFaceTest(Ball, o);
    }
}
