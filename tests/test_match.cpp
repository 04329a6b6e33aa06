// The road of a match: round start and playfield, countdown, misses and
// GAME OVER, the time bar, and the pause.

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

#include <set>
#include <tuple>
#include <utility>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Countdown and GAME OVER labels are both unnamed run-time labels, so this caption is what tells
// them apart in the helpers below.
const QString kGameOver = QStringLiteral("GAME OVER");

// The day is fixed and the time is in UTC, so a case's hour, minute, second and millisecond don't
// depend on the time zone of the machine running the tests.
QDateTime Utc(int h, int m, int s, int ms) { return QDateTime(QDate(2009, 5, 1), QTime(h, m, s, ms), Qt::UTC); }

// Fixture for the match tests. The helpers read labels and timers from the live window, while
// Leben, Punkte, Aktiv and Countdown are shared variables of the game. A test that presets lives
// or points therefore has to keep variable and caption in step itself.
class MatchTest : public WexaTest {
protected:
    // Run-time labels (countdown and GAME OVER) carry no object name; the
    // window definition's labels all do.
    QList<tk::TLabel*> RuntimeLabels() {
        // The search stays at the direct children of the client area and includes hidden labels,
        // so callers that want what the player sees must test Visible() themselves.
        QList<tk::TLabel*> out;
        for (auto* l : W().Client()->findChildren<tk::TLabel*>(QString(), Qt::FindDirectChildrenOnly))
            if (l->objectName().isEmpty()) out << l;
        return out;
    }
    // Gives captions as a list rather than a single string, so that two countdown labels standing
    // at once, or none, show up in a comparison.
    QStringList ShownCountdown() {
        QStringList out;
        for (auto* l : RuntimeLabels())
            if (l->Visible() && l->Caption() != kGameOver) out << l->Caption();
        return out;
    }
    // Returns the labels themselves, because callers check their number, place and font and
    // compare them with the countdown slots.
    QList<tk::TLabel*> ShownGameOver() {
        QList<tk::TLabel*> out;
        for (auto* l : RuntimeLabels())
            if (l->Visible() && l->Caption() == kGameOver) out << l;
        return out;
    }
    // The order is Tm, Tm2, Tm3. The easy level runs the first, the normal level the first two and
    // the hard level all three.
    std::array<bool, 3> Movement() { return {W().Tm->Enabled(), W().Tm2->Enabled(), W().Tm3->Enabled()}; }
    // Sets variables and captions together, since the game uses both: a miss looks at the
    // variable, but the choice between a new match and a further round looks at the captions. Note
    // the order of the arguments: right player first (Leben), then left (Leben2).
    void SetLives(int right, int left) {
        Leben = right;
        Leben2 = left;
        W().LbLeben->SetCaption(QString::number(right));
        W().LbLeben2->SetCaption(QString::number(left));
    }
    // Both bars run down together in play, so tests set them to the same value.
    void SetBars(int pos) {
        W().ProBar->SetPosition(pos);
        W().ProBar2->SetPosition(pos);
    }
    // Keeps the ball in open field for a while, so that nobody misses.
    void KeepBallInField() { PlaceBall(300, 250, 1, 1); }
    // Goes through the keyboard, Ctrl+S, so the shortcut is covered as well; tests that need just
    // the effect call Start1Click() directly.
    void StartByShortcut() { Key(Qt::Key_S, Qt::ControlModifier); }
    QPoint Pos(const QWidget* w) { return w->pos(); }
};

// ------------------------------------------------------------ round start

TEST_F(MatchTest, FirstStartShowsPiecesScoreAndTimeBars) {
    StartByShortcut();
    EXPECT_EQ(Beeps(), 1);
    // Aktiv is false through the whole countdown and turns true when play begins, five seconds
    // after the start.
    EXPECT_FALSE(Aktiv);
    EXPECT_EQ(Countdown, 3);
    EXPECT_TRUE(W().Tm4Countdown->Enabled());
    // The time-bar timer already runs during the countdown, although its ticks leave the bars
    // alone until play begins.
    EXPECT_TRUE(W().Tm5ProBar->Enabled());
    EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));
    EXPECT_TRUE(W().Schwierigkeitsstufe1->Enabled());
    // Bars, points and lives keep their start-up values here; the refill and
    // the new match are seen where those values have changed before the start.
    EXPECT_EQ(Pos(W().Ball), QPoint(StartX, StartY));
    EXPECT_EQ(Pos(W().Schlaeger), QPoint(728, 272)) << "bats are not moved by the round start";
    EXPECT_EQ(Pos(W().Schlaeger2), QPoint(7, 272));
    for (QWidget* w :
         std::initializer_list<QWidget*>{W().Ball, W().Schlaeger, W().Schlaeger2, W().LbPunktestand, W().LbPunkte,
                                         W().LbPunkte2, W().LbLeben, W().LbVLeben, W().ProBar, W().ImRahmen, W().LbZeit,
                                         W().LbLeben2, W().LbVLeben2, W().ProBar2, W().ImRahmen2, W().LbZeit2})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_TRUE(ShownCountdown().isEmpty()) << "the first label comes one second later";
}

TEST_F(MatchTest, StartPositionAndDirectionComeFromTheTimeOfDay) {
    // Values worked out by hand from the generator for these seeds; the last
    // two put the ball in the far and the near corner of its start area.
    struct Case {
        // Clock time of the start, followed by the expected ball position and the expected step
        // per axis.
        QDateTime at;
        int x, y, sx, sy;
    };
    const Case cases[] = {
        {Utc(0, 0, 0, 0), 150, 111, -1, 1},
        {Utc(12, 34, 56, 789), 345, 197, -1, -1},
        {Utc(0, 7, 12, 410), 549, 460, -1, 1},
        {Utc(0, 24, 58, 314), 150, 100, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at.toString(Qt::ISODateWithMs).toStdString());
        // Starting twice at the same clock time must give the same result, which shows that
        // nothing carries over from the round before.
        for (int round = 0; round < 2; ++round) {
            Aktiv = true;  // as in play, where "Start" ends the round at once
            // The clock has to be set before the start, because the start takes its seed from it.
            h->clock.SetDateTime(c.at);
            W().Start1Click();
            EXPECT_EQ(StartX, c.x);
            EXPECT_EQ(StartY, c.y);
            EXPECT_EQ(SchrittX, c.sx);
            EXPECT_EQ(SchrittY, c.sy);
            EXPECT_EQ(Pos(W().Ball), QPoint(c.x, c.y));
        }
    }
}

// Samples 400 starts, 37 ms apart, which spans about 14.8 s. As 37 and 1000 share no factor, no
// two samples have the same millisecond part. The limits checked are the two corners seen in the
// hand-worked cases, 150 to 549 across and 100 to 460 down.
TEST_F(MatchTest, StartsStayInRangeAndTakeAllFourDirections) {
    std::set<std::pair<int, int>> directions;
    for (int i = 0; i < 400; ++i) {
        Aktiv = true;
        h->clock.SetDateTime(Utc(9, 0, 0, 0).addMSecs(i * 37));
        W().Start1Click();
        // ASSERT ends the test at the first start out of range instead of reporting hundreds of
        // them.
        ASSERT_GE(StartX, 150);
        ASSERT_LE(StartX, 549);
        ASSERT_GE(StartY, 100);
        ASSERT_LE(StartY, 460);
        ASSERT_TRUE(SchrittX == 1 || SchrittX == -1) << SchrittX;
        ASSERT_TRUE(SchrittY == 1 || SchrittY == -1) << SchrittY;
        directions.insert({SchrittX, SchrittY});
    }
    // Each step is already known to be 1 or -1, so four different pairs means that all the
    // combinations occurred.
    EXPECT_EQ(directions.size(), 4u);
}

TEST_F(MatchTest, PlayfieldIsDrawnOnTheFirstStart) {
    EXPECT_FALSE(W().ImSpielfeld->HasCanvas()) << "blank until the first Start";
    W().Start1Click();
    // Must hold before Canvas() is used below; the picture is created by the start, not with the
    // window.
    ASSERT_TRUE(W().ImSpielfeld->HasCanvas());
    const tk::TCanvas& c = W().ImSpielfeld->Canvas();
    // This size makes 768 the last column and 448 the last row, the outermost points probed on the
    // right and bottom edges.
    ASSERT_EQ(c.Bitmap().size(), QSize(769, 449));

    // Thresholds instead of exact colours, so that a slightly blended pixel still counts as red or
    // white.
    const auto isRed = [](QColor q) { return q.red() > 200 && q.green() < 60 && q.blue() < 60; };
    const auto isWhite = [](QColor q) { return q.red() > 245 && q.green() > 245 && q.blue() > 245; };
    // Coordinates are those of the field's bitmap, not of the window. A point that is not red is
    // expected to be white.
    struct Probe {
        int x, y;
        bool red;
        const char* what;
    };
    // The points sit on both sides of each edge, so a shift or a change of width fails. The centre
    // line covers columns 383 to 387, with 382 and 388 white. The ring is hit at 335 and 433
    // across and at 177 and 275 down, which puts its middle at (384, 226).
    const Probe probes[] = {
        {0, 200, true, "frame, left edge"},
        {3, 200, true, "frame, left edge"},
        {8, 200, false, "inside the left frame"},
        {768, 200, true, "frame, right edge"},
        {765, 200, true, "frame, right edge"},
        {758, 200, false, "inside the right frame"},
        {100, 0, true, "frame, top edge"},
        {100, 3, true, "frame, top edge"},
        {100, 9, false, "below the top frame"},
        {100, 448, true, "frame, bottom edge"},
        {100, 445, true, "frame, bottom edge"},
        {100, 438, false, "above the bottom frame"},
        {385, 60, true, "centre line above the circle"},
        {385, 400, true, "centre line below the circle"},
        {385, 440, true, "centre line down to the bottom frame"},
        {382, 60, false, "left of the centre line"},
        {383, 60, true, "centre line, its left column"},
        {387, 60, true, "centre line, its right column"},
        {388, 60, false, "right of the centre line"},
        {385, 227, false, "centre of the circle"},
        {385, 200, false, "centre line hidden inside the circle"},
        {385, 255, false, "centre line hidden inside the circle"},
        {360, 227, false, "inside the circle"},
        {335, 226, true, "circle ring, left"},
        {433, 226, true, "circle ring, right"},
        {384, 177, true, "circle ring, top"},
        {384, 275, true, "circle ring, bottom"},
        {320, 227, false, "outside the circle"},
        {200, 300, false, "open field"},
    };
    for (const Probe& p : probes) {
        const QColor q = tk::ToQColor(c.Pixel(p.x, p.y));
        EXPECT_TRUE(p.red ? isRed(q) : isWhite(q))
            << p.what << " at (" << p.x << ", " << p.y << "): " << q.red() << "," << q.green() << "," << q.blue();
    }

    // The same marks reach the screen where no piece covers them.
    PlaceBall(600, 450, 1, 1);
    // From here on the pixels come from the window as shown, so the field's Top is added to each
    // row; columns are used unshifted.
    const QImage shot = Grab();
    const int top = W().ImSpielfeld->Top();
    EXPECT_TRUE(isRed(shot.pixelColor(2, top + 100)));
    EXPECT_TRUE(isRed(shot.pixelColor(385, top + 60)));
    EXPECT_TRUE(isWhite(shot.pixelColor(385, top + 227)));
    EXPECT_TRUE(isRed(shot.pixelColor(335, top + 226)));
    EXPECT_TRUE(isWhite(shot.pixelColor(200, top + 300)));
}

TEST_F(MatchTest, StartDuringCountdownOrPauseDoesNothing) {
    W().Start1Click();
    // One countdown tick has passed by 1.5 s: Countdown went from 3 to 2 and the label "3" stands.
    // A restart would put it back to 3 and move the ball.
    Advance(1500);
    const int beeps = Beeps();
    const QPoint ball = Pos(W().Ball);
    StartByShortcut();
    EXPECT_EQ(Beeps(), beeps);
    EXPECT_EQ(Countdown, 2) << "the countdown runs on";
    EXPECT_EQ(Pos(W().Ball), ball);
    EXPECT_EQ(ShownCountdown(), QStringList{"3"});
    // 1.5 s and 3.5 s make up the five seconds of the countdown, so play has begun here.
    Advance(3500);

    KeepBallInField();
    // Lets the bar fall below 100, so that a refill by the ignored start would be noticed.
    Advance(2000);
    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    const int paused = Beeps();
    const QPoint frozen = Pos(W().Ball);
    const int bar = W().ProBar->Position();
    StartByShortcut();
    EXPECT_EQ(Beeps(), paused);
    // Countdown rests at -2 once a countdown has run out; a start that went through would set it
    // to 3.
    EXPECT_EQ(Countdown, -2);
    EXPECT_EQ(Pos(W().Ball), frozen);
    EXPECT_EQ(W().ProBar->Position(), bar);
    EXPECT_FALSE(W().Tm4Countdown->Enabled());
}

TEST_F(MatchTest, StartDuringPlayKeepsScoreAndBeginsAFreshRound) {
    StartAndPlay();
    // One pixel short of the right miss line: the step of +1 takes the ball from 727 to 728.
    PlaceBall(727, 300, 1, 1);
    W().TmTimer();  // a miss by the right player
    // The miss has begun a new round, so its five-second countdown must pass before play goes on.
    Advance(5000);
    KeepBallInField();
    Advance(3000);
    // Guards the checks below: with the bars still at 100, the refill by the new start would prove
    // nothing.
    ASSERT_LT(W().ProBar->Position(), 100);
    ASSERT_TRUE(W().Tm->Enabled());
    const int beeps = Beeps();

    StartByShortcut();
    EXPECT_EQ(Beeps(), beeps + 1);
    // The miss before cost the right player one of five lives and gave the left player 10 points.
    // Both must survive a start made in play, since neither side is out.
    EXPECT_EQ(W().LbLeben->Caption(), "4");
    EXPECT_EQ(W().LbPunkte2->Caption(), "10");
    EXPECT_EQ(W().LbLeben2->Caption(), "5");
    EXPECT_EQ(W().LbPunkte->Caption(), "0");
    EXPECT_EQ(W().ProBar->Position(), 100);
    EXPECT_EQ(W().ProBar2->Position(), 100);
    EXPECT_EQ(Countdown, 3);
    EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));
    EXPECT_EQ(Pos(W().Ball), QPoint(StartX, StartY));
    // The shortcut restarts the countdown's period, so the first label comes a full second after
    // it: none at 999 ms, "3" at 1000 ms.
    Advance(999);
    EXPECT_TRUE(ShownCountdown().isEmpty());
    Advance(1);
    EXPECT_EQ(ShownCountdown(), QStringList{"3"});
}

// -------------------------------------------------------------- countdown

TEST_F(MatchTest, CountdownTimeline) {
    W().Start1Click();
    const QPoint ball = Pos(W().Ball);
    // State of the countdown from the given millisecond until the next entry begins. While a label
    // stands, its slot is one above Countdown: "3" stands in slot 3 with Countdown at 2, "GO!!!"
    // in slot 0 with Countdown at -1.
    struct Phase {
        int from;
        const char* shown;
        int countdown;
        int slot;  // of the label standing, -1 for none
        QPoint at;
    };
    const Phase phases[] = {
        {0, nullptr, 3, -1, {}},       {1000, "3", 2, 3, {353, 225}},      {2000, "2", 1, 2, {353, 225}},
        {3000, "1", 0, 1, {353, 225}}, {4000, "GO!!!", -1, 0, {280, 230}}, {5000, nullptr, -2, -1, {}},
    };
    // Sampled every 125 ms and one millisecond before each change.
    std::set<int> times;
    for (int t = 0; t <= 6000; t += 125) times.insert(t);
    for (const Phase& ph : phases)
        if (ph.from > 0) times.insert(ph.from - 1);
    int now = 0;
    for (int t : times) {
        // Advance() takes a span, not a moment, so the time already passed is taken off.
        Advance(t - now);
        now = t;
        const Phase* p = &phases[0];
        // The last phase that has begun wins. At t = 2999 this is the one from 2000 with "2", at t
        // = 3000 the one with "1".
        for (const Phase& ph : phases)
            if (t >= ph.from) p = &ph;
        SCOPED_TRACE(t);
        const QStringList shown = ShownCountdown();
        // Two labels at once would mean that the old one was not taken away when its successor
        // appeared.
        ASSERT_LE(shown.size(), 1);
        EXPECT_EQ(shown, p->shown ? QStringList{p->shown} : QStringList{});
        EXPECT_EQ(Countdown, p->countdown);
        EXPECT_EQ(Aktiv, t >= 5000);
        EXPECT_EQ(W().Tm->Enabled(), t >= 5000);
        EXPECT_EQ(W().Tm4Countdown->Enabled(), t < 5000);
        if (t < 5000) {
            EXPECT_EQ(Pos(W().Ball), ball) << "the ball waits for the countdown";
        }
        for (int slot = 0; slot < 4; ++slot) {
            SCOPED_TRACE(slot);
            if (slot != p->slot) {
                EXPECT_FALSE(LbCountdown[slot]) << "released once the next one stands";
                continue;
            }
            // Stops the test on an empty slot, which is dereferenced on the next line.
            ASSERT_TRUE(LbCountdown[slot]);
            const tk::TLabel& label = *LbCountdown[slot];
            EXPECT_EQ(label.Caption(), p->shown);
            EXPECT_EQ(Pos(&label), p->at);
            // 100 points at 96 dots per inch are 100 * 96 / 72 = 133.3 pixels, cut to 133.
            EXPECT_EQ(label.Font().pixelSize(), 133) << "100 pt";
            EXPECT_EQ(label.Font().family(), "Sylfaen");
            EXPECT_TRUE(label.Font().bold());
            EXPECT_TRUE(label.Transparent());
        }
    }
    EXPECT_NE(Pos(W().Ball), ball) << "the ball moves after five seconds";
    // The empty slots alone don't prove that the labels are gone. The next check looks at the
    // window's children, hidden ones included.
    for (const auto& slot : LbCountdown) EXPECT_FALSE(slot);
    EXPECT_TRUE(RuntimeLabels().isEmpty()) << "no countdown label is left behind";
}

TEST_F(MatchTest, CountdownLabelsStandOverThePlayfieldAndPieces) {
    W().Start1Click();
    Advance(1000);
    ASSERT_TRUE(LbCountdown[3]);
    // Qt keeps sibling widgets in stacking order in the list of children, so a higher index means
    // drawn further in front.
    const QObjectList& kids = W().Client()->children();
    const auto at = [&](QObject* o) { return kids.indexOf(o); };
    EXPECT_GT(at(LbCountdown[3]), at(W().ImSpielfeld));
    EXPECT_GT(at(LbCountdown[3]), at(W().Ball));
    EXPECT_GT(at(LbCountdown[3]), at(W().Schlaeger));
}

TEST_F(MatchTest, CountdownStartsTheTimersOfTheLevelMarkedAtItsEnd) {
    // The level is chosen through a pointer to the menu handler, so one loop covers all three
    // levels.
    struct Case {
        const char* level;
        void (TWexa::*choose)();
        std::array<bool, 3> running;
    };
    const Case cases[] = {
        {"Leicht", &TWexa::Leicht1Click, {true, false, false}},
        {"Normal", &TWexa::Normal1Click, {true, true, false}},
        {"Schwer", &TWexa::Schwer1Click, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        Aktiv = true;
        W().Start1Click();
        // Halfway through the countdown, so the level differs from the one in force at the start;
        // 2500 + 2499 + 1 ms then lands exactly on its end.
        Advance(2500);
        (W().*c.choose)();  // chosen while the countdown runs
        EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false})) << "no ball before the countdown ends";
        Advance(2499);
        EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));
        Advance(1);
        EXPECT_EQ(Movement(), c.running);
        EXPECT_FALSE(W().Tm4Countdown->Enabled());
    }
}

// Each running timer moves the ball one pixel per axis and period. 125 ms hold eight periods, so
// one, two and three timers give 8, 16 and 24 pixels.
TEST_F(MatchTest, MoreMovementTimersMoveTheBallFaster) {
    struct Case {
        void (TWexa::*choose)();
        int pixels;
    };
    // Eight periods of 1/64 s.
    const Case cases[] = {{&TWexa::Leicht1Click, 8}, {&TWexa::Normal1Click, 16}, {&TWexa::Schwer1Click, 24}};
    for (const Case& c : cases) {
        Aktiv = true;
        W().Start1Click();
        (W().*c.choose)();
        Advance(5000);
        // Obstacles are moved out of the ball's way; only the speed counts here.
        for (THindernisse* o : {HindernisNormal.data(), HindernisSchwer[0].data(), HindernisSchwer[1].data()})
            if (o) {
                o->SetLeft(0);
                o->SetTop(450);
            }
        PlaceBall(300, 150, 1, 1);
        Advance(125);
        EXPECT_EQ(Pos(W().Ball), QPoint(300 + c.pixels, 150 + c.pixels));
    }
}

// ------------------------------------------------- misses and GAME OVER

TEST_F(MatchTest, MissCostsTheMissingSideALifeAndScoresForTheOther) {
    struct Case {
        const char* what;
        // The right line is reached by 727 + 1 = 728, the left one by 8 - 1 = 7.
        int left, schrittX;  // one step before the miss line
        bool rightMisses;
        int lives;  // of the missing side before the miss
    };
    const Case cases[] = {
        {"right misses, lives left", 727, 1, true, 3},
        {"left misses, lives left", 8, -1, false, 3},
        {"right loses its last life", 727, 1, true, 1},
        {"left loses its last life", 8, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh state, as two of them finish the match and would leave GAME OVER
        // behind.
        Fresh();
        StartAndPlay();
        // Different scores for the two sides, so that points credited to the wrong one can't go
        // unnoticed.
        Punkte = 20;
        Punkte2 = 30;
        W().LbPunkte->SetCaption("20");
        W().LbPunkte2->SetCaption("30");
        // The other side keeps 4 lives, enough that only the missing side can go out.
        SetLives(c.rightMisses ? c.lives : 4, c.rightMisses ? 4 : c.lives);
        KeepBallInField();
        Advance(3000);
        ASSERT_LT(W().ProBar->Position(), 100);
        // Far from the bat vertically: a miss is the Left value alone.
        PlaceBall(c.left, 120, c.schrittX, 1);
        // Read right before the ball step, so that the beeps of the start are not counted.
        const int beeps = Beeps();
        W().TmTimer();

        tk::TLabel* missLives = c.rightMisses ? W().LbLeben : W().LbLeben2;
        tk::TLabel* otherLives = c.rightMisses ? W().LbLeben2 : W().LbLeben;
        tk::TLabel* scorer = c.rightMisses ? W().LbPunkte2 : W().LbPunkte;
        tk::TLabel* nonScorer = c.rightMisses ? W().LbPunkte : W().LbPunkte2;
        EXPECT_EQ(missLives->Caption(), QString::number(c.lives - 1));
        EXPECT_EQ(otherLives->Caption(), "4");
        EXPECT_EQ(scorer->Caption(), c.rightMisses ? "40" : "30");
        EXPECT_EQ(nonScorer->Caption(), c.rightMisses ? "20" : "30");
        // 20 + 30 plus the 10 points of the miss, whichever side scored. This checks the
        // variables, where the lines above check the captions.
        EXPECT_EQ(Punkte + Punkte2, 60);
        EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));

        // With a life left, the same ball step also begins the next round. With the last life gone
        // it ends the match, and no start may follow.
        if (c.lives > 1) {
            EXPECT_EQ(Beeps(), beeps + 1) << "the next round's start";
            EXPECT_EQ(Countdown, 3);
            EXPECT_FALSE(Aktiv);
            EXPECT_TRUE(W().Tm4Countdown->Enabled());
            EXPECT_EQ(W().ProBar->Position(), 100);
            EXPECT_EQ(W().ProBar2->Position(), 100);
            EXPECT_EQ(Pos(W().Ball), QPoint(StartX, StartY));
            EXPECT_TRUE(ShownGameOver().isEmpty());
            Advance(1000);
            EXPECT_EQ(ShownCountdown(), QStringList{"3"});
        } else {
            EXPECT_EQ(Beeps(), beeps + 100);
            EXPECT_EQ(Countdown, -2) << "no countdown after GAME OVER";
            // Aktiv stays true after GAME OVER, unlike in the countdown or a pause, and so Start
            // is accepted again to begin a new match.
            EXPECT_TRUE(Aktiv);
            EXPECT_FALSE(W().Tm4Countdown->Enabled());
            EXPECT_FALSE(W().Schwierigkeitsstufe1->Enabled());
            const QList<tk::TLabel*> over = ShownGameOver();
            ASSERT_EQ(over.size(), 1);
            // GAME OVER takes the slot that the label "3" uses, so the next countdown replaces it.
            EXPECT_EQ(LbCountdown[3], over[0]);
            EXPECT_EQ(Pos(over[0]), QPoint(20, 225));
            EXPECT_EQ(over[0]->Font().pixelSize(), 120);
            EXPECT_EQ(over[0]->Font().family(), "Sylfaen");
            EXPECT_TRUE(over[0]->Font().bold());
            // The time-bar timer ticks once more, empties both bars and stops.
            ASSERT_TRUE(W().Tm5ProBar->Enabled());
            Advance(1000);
            EXPECT_FALSE(W().Tm5ProBar->Enabled());
            EXPECT_EQ(W().ProBar->Position(), 0);
            EXPECT_EQ(W().ProBar2->Position(), 0);
            // Far longer than a countdown, so a round started by mistake would show itself through
            // labels, lives or beeps.
            Advance(10000);
            EXPECT_EQ(ShownCountdown(), QStringList{});
            EXPECT_EQ(missLives->Caption(), "0");
            EXPECT_EQ(Beeps(), beeps + 100);
        }
    }
}

TEST_F(MatchTest, GameOverLetsTheFieldShowAroundItsLetters) {
    StartAndPlay();
    SetLives(1, 5);
    PlaceBall(727, 120, 1, 1);
    W().TmTimer();
    ASSERT_EQ(ShownGameOver().size(), 1);
    const QImage shot = Grab();
    // Cut to the picture, as the label's box may reach beyond the window and pixels outside the
    // image can't be read.
    const QRect box = LbCountdown[3]->geometry() & shot.rect();
    // The rows of the label's box above its letters.
    int firstInk = box.bottom() + 1;
    for (int y = box.top(); y <= box.bottom() && firstInk > box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (shot.pixelColor(x, y).lightness() < 60) {
                firstInk = y;
                break;
            }
    ASSERT_LT(firstInk, box.center().y()) << "the letters are drawn";
    // Makes sure there are rows to examine. The first ink is at least five rows below the top, so
    // after the margin of two the rows 0 to 2 remain, and row 2 is the one read for the centre
    // line.
    ASSERT_GT(firstInk, box.top() + 4);
    const auto isRed = [](QColor q) { return q.red() > 200 && q.green() < 60 && q.blue() < 60; };
    // Two rows of margin for the letters' smoothed edges.
    int notField = 0;
    for (int y = box.top(); y < firstInk - 2; ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor q = shot.pixelColor(x, y);
            // White must match exactly here: a label with a background of its own would tint or
            // cover these pixels.
            if (q != QColor(Qt::white) && !isRed(q)) ++notField;
        }
    EXPECT_EQ(notField, 0) << "the white field and its red lines show through above the letters";
    EXPECT_TRUE(isRed(shot.pixelColor(385, box.top() + 2))) << "the centre line";
}

TEST_F(MatchTest, MissWithNoLivesLeftChangesNothing) {
    StartAndPlay();
    SetLives(0, 2);
    PlaceBall(728, 300, 1, 1);
    const int beeps = Beeps();
    // Called directly with the ball already on the right miss line, so that the zero lives are the
    // one reason for nothing to happen.
    W().GameOver_Lebenweg_Schlaeger();
    EXPECT_EQ(Leben, 0);
    EXPECT_EQ(Punkte2, 0);
    EXPECT_EQ(W().LbPunkte2->Caption(), "0");
    EXPECT_EQ(Beeps(), beeps);
    EXPECT_TRUE(ShownGameOver().isEmpty());
}

TEST_F(MatchTest, MissTakingTheLastLifeWhileTheBarIsEmptyEndsTheMatch) {
    // The bar emptied on the tick just before; the ball step that follows
    // is also the right player's last miss. The match must end there, with
    // no life taken below zero and no round started behind GAME OVER.
    StartAndPlay();
    SetLives(1, 3);
    // With the bars at 0 the same ball step meets two reasons to take a life, the miss and the
    // time. The left player's 3 lives show that the time check took none after the match had
    // ended.
    SetBars(0);
    PlaceBall(727, 300, 1, 1);
    W().TmTimer();
    EXPECT_EQ(W().LbLeben->Caption(), "0");
    EXPECT_EQ(W().LbLeben2->Caption(), "3");
    EXPECT_EQ(Leben, 0);
    EXPECT_EQ(Countdown, -2);
    EXPECT_FALSE(W().Tm4Countdown->Enabled());
    ASSERT_EQ(ShownGameOver().size(), 1);
    // A round started by mistake would show its first label after one second, so two seconds are
    // enough to catch it.
    Advance(2000);
    EXPECT_EQ(ShownGameOver().size(), 1);
    EXPECT_TRUE(ShownCountdown().isEmpty());
}

TEST_F(MatchTest, StartAfterGameOverBeginsANewMatch) {
    // The lives are those before the bar runs out, which costs each side one: 1 and 3 become 0 and
    // 2. One side at 0 is enough to end the match.
    struct Case {
        const char* what;
        int right, left;  // lives when the bar empties
        const char* rightAfter;
        const char* leftAfter;
    };
    const Case cases[] = {
        {"right out", 1, 3, "0", "2"},
        {"left out", 4, 1, "3", "0"},
        {"both out", 1, 1, "0", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        StartAndPlay();
        SetLives(c.right, c.left);
        // A score other than zero, so that the reset by the new match can be seen.
        W().LbPunkte2->SetCaption("70");
        Punkte2 = 70;
        KeepBallInField();
        SetBars(1);
        Advance(1000);  // the bar empties and the next ball step takes the lives
        EXPECT_EQ(W().LbLeben->Caption(), c.rightAfter);
        EXPECT_EQ(W().LbLeben2->Caption(), c.leftAfter);
        const QList<tk::TLabel*> over = ShownGameOver();
        ASSERT_EQ(over.size(), 1);
        // A QPointer turns null when its label is destroyed, so the deletion can be checked
        // further down; a plain pointer would be left dangling.
        QPointer<tk::TLabel> gameOver = over[0];
        EXPECT_FALSE(W().Tm4Countdown->Enabled()) << "no round starts";
        EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));
        Advance(5000);
        EXPECT_EQ(W().LbLeben->Caption(), c.rightAfter) << "the match stays stopped";
        EXPECT_EQ(W().ProBar->Position(), 0);

        StartByShortcut();
        // Both sides return to 5 lives, also the one that was not out, because a new match resets
        // both players and their points.
        EXPECT_EQ(W().LbLeben->Caption(), "5");
        EXPECT_EQ(W().LbLeben2->Caption(), "5");
        EXPECT_EQ(W().LbPunkte->Caption(), "0");
        EXPECT_EQ(W().LbPunkte2->Caption(), "0");
        EXPECT_EQ(std::tuple(Leben, Leben2, Punkte, Punkte2), std::tuple(5, 5, 0, 0));
        EXPECT_TRUE(ShownGameOver().isEmpty());
        EXPECT_EQ(W().ProBar->Position(), 100);
        EXPECT_TRUE(W().Schwierigkeitsstufe1->Enabled());
        Advance(1000);
        EXPECT_EQ(ShownCountdown(), QStringList{"3"});
        EXPECT_EQ(LbCountdown[3]->Caption(), "3");
        EXPECT_FALSE(gameOver) << "the old GAME OVER label goes when slot 3 is taken";
        // The remaining four of the countdown's five seconds.
        Advance(4000);
        EXPECT_TRUE(Aktiv);
        EXPECT_TRUE(W().Tm->Enabled());
    }
}

// Sets variables and captions at odds in both directions. First a caption of "0" with lives left
// in the variables brings a new match, then a variable of 0 with a caption of "3" leaves lives and
// points as they are.
TEST_F(MatchTest, NewMatchIsDecidedByTheLivesCaptionsAlone) {
    StartAndPlay();
    W().LbLeben2->SetCaption("0");  // variables still say 5
    Leben = 2;
    Punkte = 40;
    // Start is ignored while Aktiv is false, so it is set by hand before each of the two starts.
    Aktiv = true;
    W().Start1Click();
    EXPECT_EQ(std::tuple(Leben, Leben2, Punkte, Punkte2), std::tuple(5, 5, 0, 0));
    EXPECT_EQ(W().LbLeben2->Caption(), "5");

    Leben = 0;  // variables say out, captions do not
    W().LbLeben->SetCaption("3");
    Punkte = 40;
    Aktiv = true;
    W().Start1Click();
    EXPECT_EQ(Leben, 0);
    EXPECT_EQ(Punkte, 40);
}

// --------------------------------------------------------------- time bar

TEST_F(MatchTest, TimeBarRunsDownInPlayOnlyAndEmptyBarCostsBothALife) {
    W().Start1Click();
    Advance(4999);
    EXPECT_EQ(W().ProBar->Position(), 100) << "the bars stand during the countdown";
    // Play begins at 5 s; the time bar's tick of that same moment is the
    // first one in play.
    Advance(1);
    // Tick 1 falls on the moment play begins, so the bar reads 99 at once and 1 at tick 99. The
    // last Advance() of the loop brings the hundredth tick.
    for (int tick = 1; tick <= 99; ++tick) {
        EXPECT_EQ(W().ProBar->Position(), 100 - tick);
        EXPECT_EQ(W().ProBar2->Position(), 100 - tick);
        // Put back each second, so that the ball never reaches a miss line and the lives can be
        // lost to the time alone.
        KeepBallInField();
        Advance(1000);
    }
    // The hundredth tick has emptied the bars, and the ball step of the same
    // moment has taken a life from each side and started the next round.
    EXPECT_EQ(W().LbLeben->Caption(), "4");
    EXPECT_EQ(W().LbLeben2->Caption(), "4");
    // Lives lost to the time bring no points to either side, unlike a miss.
    EXPECT_EQ(W().LbPunkte->Caption(), "0");
    EXPECT_EQ(W().LbPunkte2->Caption(), "0");
    EXPECT_EQ(Countdown, 3);
    EXPECT_EQ(W().ProBar->Position(), 100);
    EXPECT_EQ(W().ProBar2->Position(), 100);
    EXPECT_TRUE(W().Tm4Countdown->Enabled());
}

TEST_F(MatchTest, RoundStartInPlayKeepsTheTimeBarsRhythm) {
    // The time-bar timer ticks on whole seconds from the first Start; play
    // begins at 5 s.
    StartAndPlay();
    KeepBallInField();
    // The bar stood at 99 when play began at 5 s; the ticks at 6 s and 7 s make it 97 at 7.5 s.
    Advance(2500);
    ASSERT_EQ(W().ProBar->Position(), 97);
    StartByShortcut();  // at 7.5 s
    EXPECT_EQ(W().ProBar->Position(), 100);
    EXPECT_EQ(W().ProBar2->Position(), 100);
    Advance(5000);
    ASSERT_EQ(Countdown, -2) << "play begins again at 12.5 s";
    KeepBallInField();
    // The timer was not restarted at 7.5 s, so its next tick falls on 13 s, half a second after
    // play began again.
    Advance(499);
    EXPECT_EQ(W().ProBar->Position(), 100) << "no step half a period early";
    Advance(1);
    EXPECT_EQ(W().ProBar->Position(), 99) << "the first step falls on the old whole second";
}

TEST_F(MatchTest, EmptyBarWaitsForTheNextBallStep) {
    StartAndPlay();
    SetBars(0);
    // The tick is called by hand on an empty bar to show that it neither goes below 0 nor takes
    // lives; that is left to the ball step below.
    W().Tm5ProBarTimer();
    EXPECT_EQ(W().ProBar->Position(), 0) << "a bar at 0 stays at 0";
    EXPECT_EQ(W().LbLeben->Caption(), "5") << "only the ball step takes lives";
    KeepBallInField();
    W().TmTimer();
    EXPECT_EQ(W().LbLeben->Caption(), "4");
    EXPECT_EQ(W().LbLeben2->Caption(), "4");
    EXPECT_EQ(Countdown, 3);
}

// Fixes the order inside one ball step: the miss is handled first and its new round refills the
// bars, so the time check after it finds 100 and takes nothing. In the reverse order the left
// player would lose a life too.
TEST_F(MatchTest, MissThatContinuesRefillsTheBarsBeforeTheTimeCheck) {
    StartAndPlay();
    SetBars(0);
    PlaceBall(727, 300, 1, 1);
    W().TmTimer();
    EXPECT_EQ(W().LbLeben->Caption(), "4");
    EXPECT_EQ(W().LbLeben2->Caption(), "5") << "the refilled bar takes no life";
    EXPECT_EQ(W().ProBar->Position(), 100);
    EXPECT_EQ(W().ProBar2->Position(), 100);
}

// ------------------------------------------------------------------ pause

TEST_F(MatchTest, PauseFreezesTheRoundAndResumeRestartsIt) {
    StartAndPlay();
    KeepBallInField();
    // Stops the time bar halfway between two ticks, which lets the end of the test tell a fresh
    // period from one merely carried on.
    Advance(500);
    const int beeps = Beeps();
    ASSERT_EQ(W().ProBar->Position(), 99);

    Key(Qt::Key_P);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_FALSE(Aktiv);
    EXPECT_TRUE(W().LbPause->isVisible());
    EXPECT_TRUE(W().LbPauseSchatten->isVisible());
    // All five timers must stop, the countdown's included, or something would move on behind the
    // pause.
    for (tk::TTimer* t : {W().Tm, W().Tm2, W().Tm3, W().Tm4Countdown, W().Tm5ProBar}) EXPECT_FALSE(t->Enabled());
    const QPoint ball = Pos(W().Ball);
    const QPoint bat = Pos(W().Schlaeger);
    Advance(10000);
    Key(Qt::Key_Up);
    EXPECT_EQ(Pos(W().Ball), ball);
    EXPECT_EQ(Pos(W().Schlaeger), bat) << "bats ignore keys while paused";
    EXPECT_EQ(W().ProBar->Position(), 99);
    EXPECT_EQ(Countdown, -2);

    Key(Qt::Key_P);
    EXPECT_EQ(Beeps(), beeps + 2);
    EXPECT_TRUE(Aktiv);
    EXPECT_FALSE(W().LbPause->isVisible());
    EXPECT_FALSE(W().LbPauseSchatten->isVisible());
    EXPECT_TRUE(W().Tm->Enabled());
    EXPECT_TRUE(W().Tm5ProBar->Enabled());
    EXPECT_FALSE(W().Tm4Countdown->Enabled());
    // If the half second left before the pause had been kept, the bar would have dropped to 98
    // after 500 ms.
    Advance(999);
    EXPECT_NE(Pos(W().Ball), ball);
    EXPECT_EQ(W().ProBar->Position(), 99) << "the time bar's period begins afresh at the resume";
    Advance(1);
    EXPECT_EQ(W().ProBar->Position(), 98);
}

TEST_F(MatchTest, PauseKeyOutsidePlayAndOtherKeysDoNothing) {
    // Presses P and checks that nothing changed. Values are compared with those before the press,
    // since Aktiv is false before and during the countdown but true after GAME OVER.
    const auto pressP = [&](const char* when) {
        SCOPED_TRACE(when);
        const int beeps = Beeps();
        const bool aktiv = Aktiv;
        Key(Qt::Key_P);
        EXPECT_EQ(Beeps(), beeps);
        EXPECT_EQ(Aktiv, aktiv);
        EXPECT_FALSE(W().LbPause->isVisible());
    };
    pressP("before the first Start");
    W().Start1Click();
    Advance(2000);
    pressP("during the countdown");
    EXPECT_TRUE(W().Tm4Countdown->Enabled());
    Advance(3000);

    KeepBallInField();
    const int beeps = Beeps();
    for (int key : {Qt::Key_O, Qt::Key_Q, Qt::Key_Space, Qt::Key_Return, Qt::Key_F1}) {
        Key(key);
        EXPECT_TRUE(Aktiv) << key;
        EXPECT_TRUE(W().Tm->Enabled()) << key;
    }
    EXPECT_EQ(Beeps(), beeps);

    // Either side out ends the match for the pause key.
    struct Ending {
        const char* who;
        int right, left;  // lives before the miss
        int ballLeft, schrittX;
    };
    for (const Ending& o : {Ending{"after the right player's GAME OVER", 1, 5, 727, 1},
                            Ending{"after the left player's GAME OVER", 5, 1, 8, -1}}) {
        // The first pass starts out of play in progress, the second out of GAME OVER, where it
        // begins a new match and clears the old label.
        StartByShortcut();
        Advance(5000);
        SetLives(o.right, o.left);
        PlaceBall(o.ballLeft, 300, o.schrittX, 1);
        W().TmTimer();
        ASSERT_EQ(ShownGameOver().size(), 1) << o.who;
        pressP(o.who);
        // Pressed again, so that a first press that had quietly set a pause would be found out by
        // the second.
        pressP(o.who);
    }
}

TEST_F(MatchTest, HeldPauseKeyTogglesOnEveryRepeat) {
    StartAndPlay();
    KeepBallInField();
    const int beeps = Beeps();
    for (int i = 1; i <= 3; ++i) {
        // The last argument marks the key event as an automatic repeat. Such events are not
        // filtered out, so odd presses pause and even ones resume.
        Key(Qt::Key_P, Qt::NoModifier, true);
        EXPECT_EQ(Aktiv, i % 2 == 0) << i;
    }
    EXPECT_EQ(Beeps(), beeps + 3);
}

// Choosing a level during a pause merely marks it; the timers stay off until the resume, which
// starts those of the new level rather than those that ran before.
TEST_F(MatchTest, ResumeStartsTheLevelMarkedWhilePaused) {
    W().Start1Click();
    W().Schwer1Click();
    Advance(5000);
    ASSERT_EQ(Movement(), (std::array<bool, 3>{true, true, true}));
    Key(Qt::Key_P);
    W().Leicht1Click();
    EXPECT_EQ(Movement(), (std::array<bool, 3>{false, false, false}));
    Key(Qt::Key_P);
    EXPECT_EQ(Movement(), (std::array<bool, 3>{true, false, false}));
    // The level changes the ball's timers alone; the time bar keeps its period of one second.
    EXPECT_EQ(W().Tm5ProBar->Interval(), 1000);
}

}  // namespace
