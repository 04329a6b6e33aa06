// The obstacles: their random size and colours, how the ball bounces off
// their faces, and how long they stay on the field.

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/zufall.h"

#include <set>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Fixture for the obstacle tests. W() supplies the window whose clicks, timer step and collision
// check are driven directly, h->clock the simulated time that decides an obstacle's look, and
// Beeps() a running total that tests compare before and after a call to count bounces.
class ObstacleTest : public WexaTest {
protected:
    // Takes milliseconds since midnight, valid from 0 to 86399999. The date is fixed and the time
    // is UTC, so no daylight saving shift can alter the time of day. Set it before building an
    // obstacle, since the look is drawn during construction.
    void SetTimeOfDay(int msOfDay) {
        h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), QTime::fromMSecsSinceStartOfDay(msOfDay), Qt::UTC));
    }
    // The Normal obstacle moved to (300, 200), 40 x 50.
    THindernisse* PlaceNormal() {
        // The click has to come first: it puts the obstacle behind HindernisNormal, with a size
        // that depends on the clock. SetBounds then replaces that size, so face positions in the
        // tests are fixed numbers: columns 300 to 339, rows 200 to 249.
        W().Normal1Click();
        HindernisNormal->SetBounds(300, 200, 40, 50);
        return HindernisNormal;
    }
};

TEST_F(ObstacleTest, SizeAndColoursComeFromTheTimeOfDay) {
    // Worked out from the generator's rule for these times of day.
    struct Case {
        int ms;
        int width, height;
        // Colours hold red in the low byte, then green, then blue. 55157 is 215 * 256 + 117, so
        // green 215, red 117 and no blue.
        tk::TColor brush, pen;
    };
    const Case cases[] = {
        {0, 8, 25, 55157, 12965},           // 00:00:00.000, the smallest size
        {1, 8, 110, 13015, 17466},          // 00:00:00.001
        {382, 80, 120, 20943, 4644},        // 00:00:00.382, the largest size
        {21600000, 56, 45, 52253, 46552},   // 06:00:00.000
        {45296789, 40, 50, 22773, 1525},    // 12:34:56.789
        {86399999, 64, 120, 21684, 14813},  // 23:59:59.999
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        SetTimeOfDay(c.ms);
        // A local object, so each case builds its own obstacle under the time just set and drops
        // it before the next.
        THindernisse o(&W());
        EXPECT_EQ(o.size(), QSize(c.width, c.height));
        EXPECT_EQ(o.BrushColor(), c.brush);
        EXPECT_EQ(o.PenColor(), c.pen);
        EXPECT_EQ(o.Shape(), tk::stRectangle);
        EXPECT_EQ(o.PenWidth(), 2);
    }
}

TEST_F(ObstacleTest, SizeAndColoursStayInTheirRangesOverTheDay) {
    std::set<int> widths, heights;
    for (int i = 0; i < 2000; ++i) {
        // Samples lie 43201 ms apart, from 7 up to 86358806 for i = 1999, so they cover nearly the
        // whole day without wrapping. The odd step also varies the millisecond part from sample to
        // sample.
        const int ms = static_cast<int>((static_cast<std::int64_t>(i) * 43201 + 7) % 86400000);
        SCOPED_TRACE(ms);
        SetTimeOfDay(ms);
        THindernisse o(&W());
        widths.insert(o.Width());
        heights.insert(o.Height());
        EXPECT_EQ(o.Width() % 8, 0);
        EXPECT_GE(o.Width(), 8);
        EXPECT_LE(o.Width(), 80);
        EXPECT_EQ(o.Height() % 5, 0);
        EXPECT_GE(o.Height(), 25);
        EXPECT_LE(o.Height(), 120);
        EXPECT_GE(o.BrushColor(), 50u);
        // Both upper limits are below 65536, which is why the third byte, blue, has to be zero in
        // the checks below.
        EXPECT_LE(o.BrushColor(), 64049u);
        EXPECT_LE(o.PenColor(), 63999u);
        EXPECT_EQ(o.BrushColor() & 0xFF0000u, 0u) << "no blue in the fill";
        EXPECT_EQ(o.PenColor() & 0xFF0000u, 0u) << "no blue in the outline";
        // Stops at the first bad time of day instead of repeating the failure for up to 2000
        // samples. The coverage checks after the loop are then skipped too.
        if (HasFailure()) return;
    }
    EXPECT_EQ(widths.size(), 10u) << "every width from 8 to 80 turns up";
    EXPECT_EQ(heights.size(), 20u) << "every height from 25 to 120 turns up";
}

TEST_F(ObstacleTest, SameTimeOfDaySameLook) {
    // This is 45296789 ms, 12:34:56.789, the same moment as one row of the table of worked-out
    // looks.
    SetTimeOfDay(12 * 3600000 + 34 * 60000 + 56789);
    tk::SetZufallSeed(1);
    THindernisse a(&W());
    tk::SetZufallSeed(2);
    THindernisse b(&W());
    EXPECT_EQ(a.size(), b.size()) << "the seed before the creation plays no part";
    EXPECT_EQ(a.BrushColor(), b.BrushColor());
    EXPECT_EQ(a.PenColor(), b.PenColor());
    Advance(1);
    THindernisse c(&W());
    // One difference is enough, because a single property may stay the same: at 0 ms and 1 ms
    // after midnight the width is 8 both times.
    EXPECT_TRUE(c.size() != a.size() || c.BrushColor() != a.BrushColor() || c.PenColor() != a.PenColor())
        << "a millisecond later the look changes";
}

TEST_F(ObstacleTest, PaintsItsFillAndOutline) {
    THindernisse* o = PlaceNormal();
    const QImage shot = Grab();
    EXPECT_EQ(shot.pixelColor(320, 225), tk::ToQColor(o->BrushColor()));
    EXPECT_EQ(shot.pixelColor(300, 200), tk::ToQColor(o->PenColor()));
    // With a 40 x 50 obstacle at (300, 200) the last pixel inside is (339, 249), so this also
    // shows that the outline stays within the bounds.
    EXPECT_EQ(shot.pixelColor(339, 249), tk::ToQColor(o->PenColor()));
    EXPECT_EQ(shot.pixelColor(301, 225), tk::ToQColor(o->PenColor()));
    EXPECT_EQ(shot.pixelColor(302, 225), tk::ToQColor(o->BrushColor())) << "the outline is two pixels wide";
}

// The ball is 25 pixels wide and high, so it touches the left face at left = 275 and the top face
// at top = 175. A bounce needs the exact touching position plus at least one shared row or column;
// it moves the ball one pixel away and sets the direction. Top 176 covers rows 176 to 200 and
// shares row 200, while top 175 ends at row 199 and only meets the corner.
TEST_F(ObstacleTest, FacesOfOneObstacle) {
    PlaceNormal();
    struct Case {
        const char* what;
        int left, top, sx, sy;
        int beeps, toLeft, toTop, toSx, toSy;
    };
    const Case cases[] = {
        {"left face, first shared row", 275, 176, 1, 1, 1, 274, 176, -1, 1},
        {"left face, last shared row", 275, 249, 1, -1, 1, 274, 249, -1, -1},
        {"right face, first shared row", 340, 176, -1, 1, 1, 341, 176, 1, 1},
        {"right face, last shared row", 340, 249, -1, -1, 1, 341, 249, 1, -1},
        {"top face, first shared column", 276, 175, 1, 1, 1, 276, 174, 1, -1},
        {"top face, last shared column", 339, 175, -1, 1, 1, 339, 174, -1, -1},
        {"bottom face, first shared column", 276, 250, 1, -1, 1, 276, 251, 1, 1},
        {"bottom face, last shared column", 339, 250, -1, -1, 1, 339, 251, -1, 1},
        {"a face sets its direction whatever the ball had", 275, 200, -1, 1, 1, 274, 200, -1, 1},
        {"corner to corner, top left", 275, 175, 1, 1, 0, 275, 175, 1, 1},
        {"corner to corner, top right", 340, 175, -1, 1, 0, 340, 175, -1, 1},
        {"corner to corner, bottom left", 275, 250, 1, -1, 0, 275, 250, 1, -1},
        {"corner to corner, bottom right", 340, 250, -1, -1, 0, 340, 250, -1, -1},
        {"one pixel short of the left face", 274, 200, 1, 1, 0, 274, 200, 1, 1},
        {"one pixel past the right face", 341, 200, -1, 1, 0, 341, 200, -1, 1},
        {"inside the obstacle", 310, 210, 1, 1, 0, 310, 210, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceBall(c.left, c.top, c.sx, c.sy);
        const int before = Beeps();
        W().HindernisseBall();
        EXPECT_EQ(Beeps() - before, c.beeps);
        EXPECT_EQ(W().Ball->Left(), c.toLeft);
        EXPECT_EQ(W().Ball->Top(), c.toTop);
        EXPECT_EQ(SchrittX, c.toSx);
        EXPECT_EQ(SchrittY, c.toSy);
    }

    W().Leicht1Click();
    // The same spot bounced off the left face in the table above, so only the missing obstacle can
    // explain the silence.
    PlaceBall(275, 200, 1, 1);
    const int before = Beeps();
    W().HindernisseBall();
    EXPECT_EQ(Beeps(), before) << "without obstacles the check does nothing";
    EXPECT_EQ(W().Ball->Left(), 275);
    EXPECT_EQ(SchrittX, 1);
}

TEST_F(ObstacleTest, BallEnteringCornerToCornerLeavesThroughTheRightFace) {
    PlaceNormal();
    PlaceBall(275, 175, 1, 1);
    const int before = Beeps();
    // Each step moves one pixel on both axes. After the first, the ball is at (276, 176), past the
    // touching positions of the left and top faces, and 64 steps bring it to (339, 239). Step 65
    // reaches left = 340, the right face, before top could reach 250, and the push makes it 341.
    for (int step = 1; step <= 64; ++step) W().TmTimer();
    EXPECT_EQ(Beeps(), before) << "through the obstacle untouched";
    EXPECT_EQ(W().Ball->Left(), 339);
    EXPECT_EQ(W().Ball->Top(), 239);
    W().TmTimer();
    EXPECT_EQ(Beeps(), before + 1);
    EXPECT_EQ(W().Ball->Left(), 341);
    EXPECT_EQ(W().Ball->Top(), 240);
    EXPECT_EQ(SchrittX, 1);
    EXPECT_EQ(SchrittY, 1);
}

TEST_F(ObstacleTest, ThreeObstaclesTestedInOrderWithinOneStep) {
    PlaceNormal();
    W().Schwer1Click();
    ASSERT_TRUE(HindernisNormalDa && HindernisSchwerDa);
    // The Normal obstacle's right face pushes the ball one pixel right; only
    // from there does its bottom edge lie on Schwer[0]'s top face inside the
    // face's columns, and only that push up puts its top edge on Schwer[1]'s
    // bottom face. Every other order gives one or two bounces.
    HindernisSchwer[0]->SetBounds(365, 235, 16, 50);
    HindernisSchwer[1]->SetBounds(330, 149, 40, 60);
    PlaceBall(340, 210, -1, 1);
    const int before = Beeps();
    // Traced: left 340 touches Normal and becomes 341, so the ball covers columns 341 to 365 and
    // shares column 365 with Schwer[0]. Its bottom edge, 210 + 25 = 235, meets that top face and
    // top becomes 209. Schwer[1] ends at 149 + 60 = 209, so top returns to 210.
    W().HindernisseBall();
    EXPECT_EQ(Beeps() - before, 3);
    EXPECT_EQ(W().Ball->Left(), 341);
    EXPECT_EQ(SchrittX, 1);
    EXPECT_EQ(W().Ball->Top(), 210);
    EXPECT_EQ(SchrittY, 1);
}

TEST_F(ObstacleTest, ObstacleCheckRunsLastInTheBallStep) {
    // Each step first meets something else whose reaction moves the ball
    // onto one of the obstacle's faces; the obstacle sees the ball where
    // that reaction left it and bounces it once. The round starts read
    // 00:00:00.000: the next ball starts at (150, 111) moving left and down.
    struct Case {
        const char* what;
        QRect obstacle;
        int left, top, sx, sy;  // before the step
        bool emptyBars;
        int toLeft, toTop, toSx, toSy;
        int rightLives;
    };
    // In the first case the step leads to (301, 92), where the ball's lower edge at 117 only meets
    // the obstacle's corner. The field line puts top back to 93, row 117 is now shared, and the
    // left face sends the ball to left = 300.
    const Case cases[] = {
        // Corner to corner with the obstacle until the top field line pushes
        // the ball down into a row it shares with the left face.
        {"top field line, then the left face", {326, 117, 16, 25}, 300, 93, 1, -1, false, 300, 93, -1, 1, 5},
        // The next round's ball stands on the obstacle's right face.
        {"right miss, then the obstacle at the new start",
         {110, 100, 40, 50},
         727,
         300,
         1,
         1,
         false,
         151,
         111,
         1,
         1,
         4},
        {"empty time bar, then the obstacle at the new start",
         {110, 100, 40, 50},
         300,
         300,
         1,
         1,
         true,
         151,
         111,
         1,
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case counts the right side's lives from five, so none may inherit a life lost in
        // the case before.
        Fresh();
        h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), QTime(0, 0), Qt::UTC));
        W().Normal1Click();
        HindernisNormal->setGeometry(c.obstacle);
        if (c.emptyBars) {
            W().ProBar->SetPosition(0);
            W().ProBar2->SetPosition(0);
        }
        PlaceBall(c.left, c.top, c.sx, c.sy);
        // A lost life starts a new round, which beeps once itself. Those cases therefore expect
        // two beeps, the first case only one.
        const int roundStartBeep = c.rightLives < 5 ? 1 : 0;
        const int before = Beeps();
        W().TmTimer();
        EXPECT_EQ(W().Ball->Left(), c.toLeft);
        EXPECT_EQ(W().Ball->Top(), c.toTop);
        EXPECT_EQ(SchrittX, c.toSx);
        EXPECT_EQ(SchrittY, c.toSy);
        EXPECT_EQ(Beeps() - before, roundStartBeep + 1);
        EXPECT_EQ(W().LbLeben->Caption(), QString::number(c.rightLives));
    }
}

TEST_F(ObstacleTest, ObstaclesOutlastMissesGameOverAndNewMatches) {
    W().Start1Click();
    W().Normal1Click();
    W().Schwer1Click();
    Advance(5000);
    // A QPointer turns null when its object is destroyed, so a deleted obstacle shows up as a
    // failed check rather than a dangling pointer. Comparing with the globals later also catches
    // an obstacle that was replaced by a new one.
    const QPointer<THindernisse> all[] = {HindernisNormal, HindernisSchwer[0], HindernisSchwer[1]};
    QRect places[3];
    for (int i = 0; i < 3; ++i) places[i] = all[i]->geometry();
    auto expectStill = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_TRUE(HindernisNormalDa);
        EXPECT_TRUE(HindernisSchwerDa);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(all[i]);
            EXPECT_TRUE(all[i]->Visible());
            EXPECT_EQ(all[i]->geometry(), places[i]);
        }
        EXPECT_EQ(HindernisNormal, all[0]);
        EXPECT_EQ(HindernisSchwer[0], all[1]);
        EXPECT_EQ(HindernisSchwer[1], all[2]);
    };

    // The right bat misses: the next round starts.
    W().Schlaeger->SetTop(400);
    // The ball covers rows 120 to 144, well above the bat's top at 400, so moving right it passes
    // the bat.
    PlaceBall(W().Schlaeger->Left() - 1, 120, 1, 1);
    Advance(16);
    ASSERT_EQ(Leben, 4);
    expectStill("a miss");

    Advance(5000);
    // The counter and its label are set separately, so both are brought to one life; the next miss
    // then ends the match.
    Leben = 1;
    W().LbLeben->SetCaption(QStringLiteral("1"));
    PlaceBall(W().Schlaeger->Left() - 1, 120, 1, 1);
    Advance(16);
    ASSERT_EQ(W().LbLeben->Caption(), "0");
    expectStill("GAME OVER");

    W().Start1Click();
    Advance(5000);
    ASSERT_EQ(W().LbLeben->Caption(), "5");
    expectStill("a new match");
}

}  // namespace
