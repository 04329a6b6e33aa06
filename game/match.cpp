// The road of a match: round start, countdown, misses, GAME OVER, the time
// bar and the pause.

#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/beep.h"
#include "toolkit/fonts.h"
#include "toolkit/zufall.h"

using namespace mDremo;

namespace {
// The end of a match is read from the lives caption, not from Leben or Leben2, so code that takes
// a life must write the caption before it asks here.
bool Out(const tk::TLabel* lives) { return lives->Caption() == QLatin1String("0"); }
}  // namespace

// Opens a round, on the player's command or after a lost life. It needs Aktiv true and then clears
// it, so another Start during the countdown or a pause does nothing; the last countdown tick sets
// it again.
void TWexa::Start1Click() {
    if (!Aktiv) return;
    tk::Beep();
    if (!Tm4Countdown->Enabled()) Tm4Countdown->Start();
    // Start can also be chosen while the ball is moving. Its timers stop here, or it would fly on
    // during the countdown.
    if (Tm->Enabled() || Tm2->Enabled() || Tm3->Enabled()) {
        Tm->Stop();
        Tm2->Stop();
        Tm3->Stop();
    }
    if (!Tm5ProBar->Enabled()) Tm5ProBar->Start();
    ProBar->SetPosition(ProBar->Max());
    ProBar2->SetPosition(ProBar2->Max());
    tk::ZufallStart();
    StartX = tk::Zufall(400) + 150;
    StartY = tk::Zufall(361) + 100;
    SchrittY = tk::Zufall(2);
    SchrittX = tk::Zufall(2);
    Countdown = 3;
    // A draw of 1 stays 1 and anything else becomes -1, so the ball moves on both axes from its
    // first step.
    SchrittY = SchrittY == 1 ? 1 : -1;
    SchrittX = SchrittX == 1 ? 1 : -1;
    Ball->SetLeft(StartX);
    Ball->SetTop(StartY);
    Aktiv = false;
    Schwierigkeitsstufe1->SetEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{Ball, Schlaeger, Schlaeger2, LbPunktestand, LbPunkte, LbPunkte2,
                                                      LbLeben, LbVLeben, ProBar, ImRahmen, LbZeit, LbLeben2, LbVLeben2,
                                                      ProBar2, ImRahmen2, LbZeit2})
        w->show();

    // A caption of 0 means the last match is over, so this start opens a new one. Between rounds
    // the block is skipped, and lives and points carry on.
    if (Out(LbLeben) || Out(LbLeben2)) {
        Leben = 5;
        Leben2 = 5;
        Punkte2 = 0;
        Punkte = 0;
        LbPunkte->SetCaption(QString::number(Punkte));
        LbPunkte2->SetCaption(QString::number(Punkte2));
        LbLeben->SetCaption(QString::number(Leben));
        LbLeben2->SetCaption(QString::number(Leben2));
        if (LbCountdown[3]) LbCountdown[3]->Hide();
    }

    tk::TCanvas& c = ImSpielfeld->Canvas();
    c.SetPenWidth(10);
    c.SetPenColor(tk::clRed);
    c.Rectangle(0, 0, ImSpielfeld->Width(), ImSpielfeld->Height());
    c.SetPenWidth(5);
    c.MoveTo(385, 0);
    c.LineTo(385, 769);
    c.Ellipse(335, 177, 435, 277);
}

tk::TLabel* TWexa::NeuesLabel(int left, int top, const QString& caption, int sizePt) {
    auto* label = new tk::TLabel(this);
    tk::SetParentControl(label, Client());
    label->SetLeft(left);
    label->SetTop(top);
    label->SetCaption(caption);
    label->SetFontSizePx(tk::PointsToPixels(sizePt));
    label->SetFontName(QStringLiteral("Sylfaen"));
    label->SetFontStyle(tk::fsBold);
    label->SetTransparent(true);
    return label;
}

// The arrow in the menu caption is the only record of the level read here. All three timers run
// the same ball step, so Normal takes two steps and Schwer three where Leicht takes one.
void TWexa::StartLevelTimers() {
    if (Leicht1->Caption() == QLatin1String("--> Leicht")) {
        Tm->Start();
    } else if (Normal1->Caption() == QLatin1String("--> Normal")) {
        Tm->Start();
        Tm2->Start();
    } else if (Schwer1->Caption() == QLatin1String("--> Schwer")) {
        Tm->Start();
        Tm2->Start();
        Tm3->Start();
    }
}

// One tick a second: Countdown 3, 2 and 1 show the digit, 0 shows GO!!!, and -1 frees the ball.
// Each tick removes the label before it. The count ends at -2, which Pause and the time bars read
// as a round in play.
void TWexa::Tm4CountdownTimer() {
    if (Countdown >= 1 && Countdown <= 3) {
        // A GAME OVER label of an earlier match may still sit, hidden, in
        // slot 3; it is never shown again, so it goes instead of lingering.
        if (Countdown == 3) delete LbCountdown[3].data();
        LbCountdown[Countdown] = NeuesLabel(353, 225, QString::number(Countdown), 100);
        if (Countdown == 2 || Countdown == 1) delete LbCountdown[Countdown + 1].data();
    }
    if (Countdown == 0) {
        delete LbCountdown[1].data();
        LbCountdown[0] = NeuesLabel(280, 230, QStringLiteral("GO!!!"), 100);
    }
    if (Countdown == -1) {
        delete LbCountdown[0].data();
        Aktiv = true;
        StartLevelTimers();
        Tm4Countdown->Stop();
    }
    --Countdown;
}

// Aktiv stays true, so Start can open the next match, which also enables the level menu again.
void TWexa::GameOverAnzeige() {
    Tm->Stop();
    Tm2->Stop();
    Tm3->Stop();
    Schwierigkeitsstufe1->SetEnabled(false);
    LbCountdown[3] = NeuesLabel(20, 225, QStringLiteral("GAME OVER"), 90);
    for (int i = 0; i < 100; ++i) tk::Beep();
}

// A miss is the ball's left edge exactly on the bat's. With 3 lives and 20 points for the
// opponent, it leaves 2 and 30 and starts a new round.
void TWexa::FehlschlagPruefen(TSchlaeger* schlaeger, int& leben, int& punkteGegner, tk::TLabel* lbPunkteGegner,
                              tk::TLabel* lbLeben) {
    if (Ball->Left() != schlaeger->Left()) return;
    if (leben <= 0) return;
    --leben;
    punkteGegner += 10;
    lbPunkteGegner->SetCaption(QString::number(punkteGegner));
    lbLeben->SetCaption(QString::number(leben));
    Tm->Stop();
    Tm2->Stop();
    Tm3->Stop();
    // Start1Click must not run at 0 lives: it would read the caption just written as a finished
    // match and refill both sides to 5.
    if (leben != 0) Start1Click();
    if (Out(lbLeben)) GameOverAnzeige();
}

void TWexa::GameOver_Lebenweg_Schlaeger() { FehlschlagPruefen(Schlaeger, Leben, Punkte2, LbPunkte2, LbLeben); }

void TWexa::GameOver_Lebenweg_Schlaeger2() { FehlschlagPruefen(Schlaeger2, Leben2, Punkte, LbPunkte, LbLeben2); }

// The bars stay full during the countdown although this timer already runs. After GAME OVER the
// next tick empties them and stops the timer.
void TWexa::Tm5ProBarTimer() {
    if (Countdown >= -1) return;
    ProBar->SetPosition(ProBar->Position() - 1);
    ProBar2->SetPosition(ProBar2->Position() - 1);
    if (Out(LbLeben) || Out(LbLeben2)) {
        Tm5ProBar->Stop();
        ProBar->SetPosition(ProBar->Min());
        ProBar2->SetPosition(ProBar2->Min());
    }
}

void TWexa::ProBarMin() {
    if (ProBar->Position() != ProBar->Min() && ProBar2->Position() != ProBar2->Min()) return;
    // A last-life miss earlier in this same step has already ended the match;
    // the bars are still empty until the time-bar timer's next tick. Taking
    // lives again would push a side below zero and start a round behind
    // GAME OVER.
    if (Out(LbLeben) || Out(LbLeben2)) return;
    // Run-out time costs both sides a life and gives no points: 4 and 1 become 3 and 0, which ends
    // the match.
    --Leben;
    --Leben2;
    LbLeben->SetCaption(QString::number(Leben));
    LbLeben2->SetCaption(QString::number(Leben2));
    if (Out(LbLeben) || Out(LbLeben2))
        GameOverAnzeige();
    else
        Start1Click();
}

// Aktiv is false in the countdown as well as in a pause; the test on Countdown keeps P from
// starting the ball early.
void TWexa::Pause(tk::Word& Key) {
    const bool playing = Key == tk::VK_P && Countdown < -1 && !Out(LbLeben) && !Out(LbLeben2);
    if (Aktiv && playing) {
        tk::Beep();
        LbPause->Show();
        LbPauseSchatten->Show();
        Aktiv = false;
        Tm->Stop();
        Tm2->Stop();
        Tm3->Stop();
        Tm4Countdown->Stop();
        Tm5ProBar->Stop();
        // Without this return the block below would see Aktiv false and resume at once.
        return;
    }
    if (!Aktiv && playing) {
        tk::Beep();
        LbPause->Hide();
        LbPauseSchatten->Hide();
        Aktiv = true;
        Tm5ProBar->Start();
        StartLevelTimers();
    }
}
