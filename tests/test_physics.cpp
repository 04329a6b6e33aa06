// The ball step with its field-line and bat checks.

#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

#include <utility>

using namespace testing_wexa;
using namespace mDremo;

namespace {

using PhysicsTest = WexaTest;

// Where the ball stands and which way it goes, as a test sets it up and as it expects it back. The
// signs of sx and sy are the directions: 1 is right or down, -1 is left or up.
struct Ball {
    int left, top, sx, sy;
};

// Lets the trace of a failing field-line case print the ball it started from.
std::ostream& operator<<(std::ostream& os, const Ball& b) {
    return os << "(" << b.left << ", " << b.top << ") dir (" << b.sx << ", " << b.sy << ")";
}

// Calls the field-line check alone, without the ball's move, so a changed Top comes from the check
// itself. Inside a band the ball is put one pixel towards the field and its vertical direction is
// set, not flipped: at 92 with sy already 1 it still goes to 93 and keeps 1.
TEST_F(PhysicsTest, FieldLinesTurnTheBallAwayWithoutASound) {
    struct Case {
        // Both bands hang on this value: the upper one ends at fieldTop + 4, the lower one begins
        // at fieldTop + 419. For 120 that gives 124 and 539, so a ball at 507 is left alone there.
        int fieldTop;
        Ball before, after;
    };
    const Case cases[] = {
        // Playfield at its place, Top 88: bands up to 92 and from 507.
        {88, {300, 92, 1, -1}, {300, 93, 1, 1}},
        {88, {300, 92, -1, 1}, {300, 93, -1, 1}},
        {88, {300, 60, 1, -1}, {300, 61, 1, 1}},
        {88, {300, 93, 1, -1}, {300, 93, 1, -1}},
        {88, {300, 507, -1, 1}, {300, 506, -1, -1}},
        {88, {300, 507, 1, -1}, {300, 506, 1, -1}},
        {88, {300, 506, 1, 1}, {300, 506, 1, 1}},
        // The thresholds follow the image wherever it stands.
        {120, {300, 124, 1, -1}, {300, 125, 1, 1}},
        {120, {300, 92, 1, -1}, {300, 93, 1, 1}},
        {120, {300, 125, 1, -1}, {300, 125, 1, -1}},
        {120, {300, 539, 1, 1}, {300, 538, 1, -1}},
        {120, {300, 507, 1, 1}, {300, 507, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field Top " << c.fieldTop << ", ball " << c.before);
        W().ImSpielfeld->SetTop(c.fieldTop);
        PlaceBall(c.before.left, c.before.top, c.before.sx, c.before.sy);
        // The count runs on over the cases, so each one compares with the value just before its
        // own call.
        const int beeps = Beeps();
        W().SpielfeldlinieBall();
        EXPECT_EQ(W().Ball->Left(), c.after.left);
        EXPECT_EQ(W().Ball->Top(), c.after.top);
        EXPECT_EQ(SchrittX, c.after.sx);
        EXPECT_EQ(SchrittY, c.after.sy);
        EXPECT_EQ(Beeps(), beeps);
    }
}

// Calls the bat check alone. A face is a single column, Left 703 on the right and 40 on the left,
// and covers ball Tops from batTop - 24 to batTop + 104: 248 to 376 for a bat at 272, 96 to 224
// for one at 120. The row just above, batTop - 25, is the top corner, which also sends the ball up
// and makes no beep.
TEST_F(PhysicsTest, BatsTurnTheBallAtTheirFacesAndTopCorners) {
    struct Case {
        const char* what;
        int batTop;  // both bats
        Ball before, after;
        bool beep;
    };
    const Case cases[] = {
        {"right face, top row", 272, {703, 248, 1, 1}, {702, 248, -1, 1}, true},
        {"right face, middle", 272, {703, 312, 1, -1}, {702, 312, -1, -1}, true},
        {"right face, bottom row", 272, {703, 376, 1, 1}, {702, 376, -1, 1}, true},
        {"right top corner", 272, {703, 247, 1, 1}, {702, 246, -1, -1}, false},
        {"right bottom corner has no test", 272, {703, 377, 1, 1}, {703, 377, 1, 1}, false},
        {"above the right bat", 272, {703, 246, 1, 1}, {703, 246, 1, 1}, false},
        {"past the right face", 272, {704, 300, 1, 1}, {704, 300, 1, 1}, false},
        {"left face, top row", 272, {40, 248, -1, 1}, {41, 248, 1, 1}, true},
        {"left face, bottom row", 272, {40, 376, -1, -1}, {41, 376, 1, -1}, true},
        {"left top corner", 272, {40, 247, -1, 1}, {41, 246, 1, -1}, false},
        {"left bottom corner has no test", 272, {40, 377, -1, 1}, {40, 377, -1, 1}, false},
        {"past the left face", 272, {39, 300, -1, 1}, {39, 300, -1, 1}, false},
        // The faces are wherever the players have moved the bats.
        {"right face, bat moved up", 120, {703, 96, 1, 1}, {702, 96, -1, 1}, true},
        {"right top corner, bat moved up", 120, {703, 95, 1, 1}, {702, 94, -1, -1}, false},
        {"right face, old place of the bat", 120, {703, 300, 1, 1}, {703, 300, 1, 1}, false},
        {"left face, bat moved up", 120, {40, 224, -1, 1}, {41, 224, 1, 1}, true},
        {"below the moved left bat", 120, {40, 225, -1, 1}, {40, 225, -1, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        W().Schlaeger->SetTop(c.batTop);
        W().Schlaeger2->SetTop(c.batTop);
        PlaceBall(c.before.left, c.before.top, c.before.sx, c.before.sy);
        const int beeps = Beeps();
        W().SchlaegerBall();
        EXPECT_EQ(W().Ball->Left(), c.after.left);
        EXPECT_EQ(W().Ball->Top(), c.after.top);
        EXPECT_EQ(SchrittX, c.after.sx);
        EXPECT_EQ(SchrittY, c.after.sy);
        EXPECT_EQ(Beeps(), beeps + (c.beep ? 1 : 0));
    }
}

// Goes through the whole timer handler, so the expected place holds the move and then the
// correction. From (300, 91) going down the move gives 92, still in the top band, and the check
// adds one more pixel: 93.
TEST_F(PhysicsTest, OneBallStepMovesThenRunsTheChecksOnTheNewPlace) {
    struct Case {
        const char* what;
        // Only the right bat is placed for each case. The left-face case needs the left bat where
        // the start of the match put it, level with a ball at 299.
        int rightBatTop;
        Ball before, after;
        int beeps;
    };
    // In the last case the move leads to (703, 90). The band puts Top back to 91, and a bat at 98
    // covers rows 74 to 202, so the face turns the ball as well and beeps once.
    const Case cases[] = {
        {"open field", 272, {300, 300, 1, -1}, {301, 299, 1, -1}, 0},
        {"already moving down in the top band: two pixels down", 272, {300, 91, 1, 1}, {301, 93, 1, 1}, 0},
        {"reaches the top band", 272, {300, 93, -1, -1}, {299, 93, -1, 1}, 0},
        {"reaches the bottom band", 272, {300, 506, 1, 1}, {301, 506, 1, -1}, 0},
        {"reaches the right face", 272, {702, 300, 1, 1}, {702, 301, -1, 1}, 1},
        {"reaches the right top corner", 272, {702, 246, 1, 1}, {702, 246, -1, -1}, 0},
        {"reaches the right bottom corner", 272, {702, 376, 1, 1}, {703, 377, 1, 1}, 0},
        {"reaches the left face", 272, {41, 300, -1, -1}, {41, 299, 1, -1}, 1},
        // Right bat pushed to the top: band and face at once, both turn.
        {"top band and right face at once", 98, {702, 91, 1, -1}, {702, 91, -1, 1}, 1},
    };
    // The three movement timers' handlers are one and the same ball step.
    const std::pair<const char*, void (TWexa::*)()> handlers[] = {
        {"Tm", &TWexa::TmTimer}, {"Tm2", &TWexa::Tm2Timer}, {"Tm3", &TWexa::Tm3Timer}};
    StartAndPlay();
    W().Tm->Stop();  // the steps below are taken one at a time
    // One match serves all handlers and cases without a restart, so the lives must still read 5
    // after each step.
    for (const auto& [timer, step] : handlers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << timer << ": " << c.what);
            W().Schlaeger->SetTop(c.rightBatTop);
            PlaceBall(c.before.left, c.before.top, c.before.sx, c.before.sy);
            const int beeps = Beeps();
            (W().*step)();
            EXPECT_EQ(W().Ball->Left(), c.after.left);
            EXPECT_EQ(W().Ball->Top(), c.after.top);
            EXPECT_EQ(SchrittX, c.after.sx);
            EXPECT_EQ(SchrittY, c.after.sy);
            EXPECT_EQ(Beeps(), beeps + c.beeps);
            EXPECT_EQ(W().LbLeben->Caption(), "5");
            EXPECT_EQ(W().LbLeben2->Caption(), "5");
        }
    }
}

// A face works in its one column only, so a ball that gets beyond it flies on beside the bat until
// its Left equals the bat's.
TEST_F(PhysicsTest, BallThatMissesTheFaceTravelsOnToTheMissLine) {
    struct Case {
        const char* what;
        Ball start;
        // 702 + 26 and 704 + 24 both give 728 on the right, 39 - 32 gives 7 on the left. No path
        // comes near a field line, so only a bat could turn the ball.
        int steps;  // until the ball's Left equals the bat's Left
        bool right;
    };
    const Case cases[] = {
        {"level with the right bat's bottom edge", {702, 376, 1, 1}, 26, true},
        {"one pixel past the right face, beside the bat", {704, 300, 1, -1}, 24, true},
        {"one pixel past the left face, beside the bat", {39, 300, -1, 1}, 32, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before ended in a new countdown, so Aktiv is set by hand before a new match is
        // asked for.
        Aktiv = true;
        W().Start1Click();
        Advance(5000);
        // With the timer stopped, only the calls below move the ball and the step count stays
        // exact.
        W().Tm->Stop();
        PlaceBall(c.start.left, c.start.top, c.start.sx, c.start.sy);
        const int lives = c.right ? Leben : Leben2;
        const int beeps = Beeps();
        // Starts at 1 and so takes one step fewer than c.steps, leaving the ball one pixel short
        // of the miss line with the life still there.
        for (int i = 1; i < c.steps; ++i) W().TmTimer();
        EXPECT_EQ(Beeps(), beeps) << "no bat deflects it";
        EXPECT_EQ(SchrittX, c.start.sx);
        EXPECT_EQ((c.right ? Leben : Leben2), lives);
        W().TmTimer();
        EXPECT_EQ((c.right ? Leben : Leben2), lives - 1) << "counted at the miss line";
        EXPECT_EQ(Countdown, 3);
    }
}

}  // namespace
