// Start-up: the state and the controls the players find before "Start".

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

using namespace testing_wexa;
using namespace mDremo;

using StartupTest = WexaTest;

TEST_F(StartupTest, GameStateAfterStartUp) {
    // A window before this one played a match at Normal and Schwer to GAME
    // OVER: the new window must still start as a fresh program does.
    W().Start1Click();
    // Schwer adds to Normal here instead of replacing it, so both obstacle flags are set when the
    // match ends, as the assertion below demands.
    W().Normal1Click();
    W().Schwer1Click();
    // Five seconds carry the countdown through to play, so the miss below falls in a running
    // round.
    Advance(5000);
    // The counter and its label are set together, so a single miss takes both from 1 to 0 and ends
    // the match.
    Leben = 1;
    W().LbLeben->SetCaption(QStringLiteral("1"));
    PlaceBall(W().Schlaeger->Left() - 1, 300, 1, 1);
    W().TmTimer();
    // Without proof that the old match really left its traces, the checks after the restart could
    // pass on state that was never disturbed.
    ASSERT_EQ(W().LbLeben->Caption(), "0");
    ASSERT_TRUE(HindernisNormalDa && HindernisSchwerDa && LbCountdown[3]);
    // Replaces the window within one test. The framework's own SetUp and TearDown enclose this
    // pair, so each set-up still has its tear-down.
    TearDown();
    SetUp();

    EXPECT_EQ(Wexa, wexa);
    EXPECT_EQ(StartX, 0);
    EXPECT_EQ(StartY, 0);
    EXPECT_EQ(SchrittX, 0);
    EXPECT_EQ(SchrittY, 0);
    EXPECT_EQ(Countdown, 3);
    EXPECT_EQ(Leben, 5);
    EXPECT_EQ(Leben2, 5);
    EXPECT_EQ(Punkte, 0);
    EXPECT_EQ(Punkte2, 0);
    // Aktiv is already true while no timer runs, so it cannot be read as a sign that a round is in
    // play.
    EXPECT_TRUE(Aktiv);
    EXPECT_FALSE(HindernisNormalDa);
    EXPECT_FALSE(HindernisSchwerDa);
    for (const auto& slot : LbCountdown) EXPECT_FALSE(slot);
    EXPECT_FALSE(HindernisNormal);
    EXPECT_FALSE(HindernisSchwer[0] || HindernisSchwer[1]);
    EXPECT_EQ(SpielerName, "Anna");
    EXPECT_EQ(W().LbSpielerName->Caption(), "Anna");
    // The arrow marks the chosen level and must be back on Leicht after the earlier match ended on
    // Schwer.
    EXPECT_EQ(W().Leicht1->Caption(), "--> Leicht");
    EXPECT_EQ(W().Normal1->Caption(), "Normal");
    EXPECT_EQ(W().Schwer1->Caption(), "Schwer");
    EXPECT_FALSE(W().Schwierigkeitsstufe1->Enabled());
    EXPECT_EQ(W().LbLeben->Caption(), "5");
    EXPECT_EQ(W().LbLeben2->Caption(), "5");
    EXPECT_EQ(W().ProBar->Position(), 100);
    EXPECT_EQ(W().ProBar2->Position(), 100);
    EXPECT_EQ(h->clock.ActiveCount(), 0) << "no timer runs before the first Start";
}

TEST_F(StartupTest, WindowAndPieces) {
    EXPECT_EQ(W().Left(), 150);
    EXPECT_EQ(W().Top(), 50);
    EXPECT_EQ(W().ClientWidth(), 768);
    EXPECT_EQ(W().ClientHeight(), 592);
    EXPECT_EQ(W().Caption(), "W E X A - Das Spiel");

    struct Piece {
        tk::TShape* shape;
        int left, top, w, h;
        tk::TColor brush, pen;
        int penWidth;
        bool round;  // an ellipse leaves its corners to what lies below
    };
    // Both bats keep the same gap to their side: 7 on the left, and 768 - 728 - 33 = 7 on the
    // right.
    const Piece pieces[] = {
        {W().Schlaeger, 728, 272, 33, 105, tk::clMoneyGreen, tk::clTeal, 2, false},
        {W().Schlaeger2, 7, 272, 33, 105, tk::clYellow, tk::clOlive, 2, false},
        {W().Ball, 344, 296, 25, 25, tk::clSkyBlue, tk::clBlack, 1, true},
    };
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.shape->metaObject()->className());
        EXPECT_EQ(p.shape->Left(), p.left);
        EXPECT_EQ(p.shape->Top(), p.top);
        EXPECT_EQ(p.shape->Width(), p.w);
        EXPECT_EQ(p.shape->Height(), p.h);
        EXPECT_EQ(p.shape->BrushColor(), p.brush);
        EXPECT_EQ(p.shape->PenColor(), p.pen);
        EXPECT_EQ(p.shape->PenWidth(), p.penWidth);
        EXPECT_FALSE(p.shape->Visible());
    }

    // As painted, on the blank window before the first Start.
    for (const Piece& p : pieces) p.shape->Show();
    // One picture serves all three pieces because they do not overlap: their columns are 7 to 39,
    // 344 to 368 and 728 to 760.
    const QImage shot = Grab();
    for (const Piece& p : pieces) {
        SCOPED_TRACE(p.shape->metaObject()->className());
        // One pixel in from the corner still hits a bat's 2-pixel outline, while for the ball
        // (345, 297) lies about 15.6 pixels from the centre (356, 308), outside its 12.5 radius.
        const QPoint corner(p.left + 1, p.top + 1), centre(p.left + p.w / 2, p.top + p.h / 2);
        EXPECT_EQ(shot.pixelColor(centre), tk::ToQColor(p.brush));
        EXPECT_EQ(shot.pixelColor(corner), p.round ? tk::ButtonFace() : tk::ToQColor(p.pen));
    }
}
