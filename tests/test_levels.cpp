// The three levels: difficulty mark, movement timers, time-bar speed, and
// where the obstacles go.

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "tests/harness.h"
#include "toolkit/zufall.h"

using namespace testing_wexa;
using namespace mDremo;

namespace {

std::uint32_t MsOfDay(const QTime& t) { return static_cast<std::uint32_t>(t.msecsSinceStartOfDay()); }

class LevelTest : public WexaTest {
protected:
    void Restart() {
        TearDown();
        SetUp();
    }
    bool Running(const tk::TTimer* t) const { return t->Enabled(); }
    void SetTimeOfDay(const QTime& t) { h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), t, Qt::UTC)); }
    int ObstacleCount() { return static_cast<int>(W().findChildren<THindernisse*>().size()); }
};

TEST_F(LevelTest, EachLevelInCountdownPlayAndPause) {
    struct Level {
        const char* name;
        Qt::Key shortcut;
        const char* captions[3];
        bool timers[3];  // Tm, Tm2, Tm3 once the ball runs
        int interval;
        bool normalDa, schwerDa;
        int obstacles;
    };
    const Level levels[] = {
        {"Leicht", Qt::Key_A, {"--> Leicht", "Normal", "Schwer"}, {true, false, false}, 1000, false, false, 0},
        {"Normal", Qt::Key_B, {"Leicht", "--> Normal", "Schwer"}, {true, true, false}, 500, true, false, 1},
        {"Schwer", Qt::Key_C, {"Leicht", "Normal", "--> Schwer"}, {true, true, true}, 300, false, true, 2},
    };
    enum Phase { Countdown_, Play, Paused };
    const char* const phaseNames[] = {"in the countdown", "in play", "while paused"};
    for (Phase phase : {Countdown_, Play, Paused}) {
        for (const Level& l : levels) {
            SCOPED_TRACE(testing::Message() << l.name << " chosen " << phaseNames[phase]);
            Restart();
            W().Start1Click();
            if (phase != Countdown_) Advance(5000);
            if (phase == Paused) Key(Qt::Key_P);
            ASSERT_EQ(Aktiv, phase == Play);

            Key(l.shortcut, Qt::ControlModifier);

            EXPECT_EQ(W().Leicht1->Caption(), l.captions[0]);
            EXPECT_EQ(W().Normal1->Caption(), l.captions[1]);
            EXPECT_EQ(W().Schwer1->Caption(), l.captions[2]);
            EXPECT_EQ(W().Tm5ProBar->Interval(), l.interval);
            EXPECT_EQ(HindernisNormalDa, l.normalDa);
            EXPECT_EQ(HindernisSchwerDa, l.schwerDa);
            EXPECT_EQ(ObstacleCount(), l.obstacles);
            const tk::TTimer* movers[] = {W().Tm, W().Tm2, W().Tm3};
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(Running(movers[i]), phase == Play && l.timers[i]) << "only play switches at once";
            }

            if (phase == Countdown_) Advance(5000);
            if (phase == Paused) Key(Qt::Key_P);
            ASSERT_TRUE(Aktiv);
            for (int i = 0; i < 3; ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(Running(movers[i]), l.timers[i]) << "once the ball runs";
            }
            EXPECT_TRUE(Running(W().Tm5ProBar));
            EXPECT_EQ(W().Tm5ProBar->Interval(), l.interval);
        }
    }
}

TEST_F(LevelTest, SchwerThenLeichtInPlaySlowsTheBallAndTheTimeBarAtOnce) {
    W().Start1Click();
    Key(Qt::Key_C, Qt::ControlModifier);
    Advance(5000);
    ASSERT_TRUE(Running(W().Tm3));
    // Out of the ball's way, so every step shows as one pixel.
    HindernisSchwer[0]->SetBounds(420, 95, 8, 25);
    HindernisSchwer[1]->SetBounds(460, 95, 8, 25);

    PlaceBall(200, 300, 1, 1);
    Advance(1000);
    EXPECT_EQ(W().Ball->Left(), 200 + 192);
    EXPECT_EQ(W().Ball->Top(), 300 + 192);

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(Running(W().Tm));
    EXPECT_FALSE(Running(W().Tm2));
    EXPECT_FALSE(Running(W().Tm3));
    const int bar = W().ProBar->Position();
    PlaceBall(200, 300, 1, 1);
    Advance(999);
    EXPECT_EQ(W().ProBar->Position(), bar) << "the time bar's new period begins with the command";
    Advance(1);
    EXPECT_EQ(W().ProBar->Position(), bar - 1);
    EXPECT_EQ(W().Ball->Left(), 200 + 64);
    EXPECT_EQ(W().Ball->Top(), 300 + 64);
}

TEST_F(LevelTest, ObstaclesOfTheLevelsComeAndGo) {
    W().Start1Click();
    Key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(HindernisNormalDa);
    const QPointer<THindernisse> normal = HindernisNormal;
    ASSERT_TRUE(normal);
    EXPECT_TRUE(normal->Visible());
    EXPECT_EQ(normal->parentWidget(), W().Client());
    EXPECT_EQ(ObstacleCount(), 1) << "the first of the two creations is gone";

    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(HindernisNormalDa);
    EXPECT_TRUE(HindernisSchwerDa);
    EXPECT_EQ(HindernisNormal, normal) << "Schwer keeps the Normal obstacle";
    EXPECT_EQ(ObstacleCount(), 3);
    const QPointer<THindernisse> s0 = HindernisSchwer[0], s1 = HindernisSchwer[1];
    ASSERT_TRUE(s0 && s1);

    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(HindernisSchwer[0], s0) << "Schwer again creates none";
    EXPECT_EQ(HindernisSchwer[1], s1);
    EXPECT_EQ(ObstacleCount(), 3);

    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(HindernisSchwerDa);
    EXPECT_FALSE(s0);
    EXPECT_FALSE(s1);
    EXPECT_EQ(HindernisNormal, normal) << "Normal again creates none";
    EXPECT_EQ(ObstacleCount(), 1);

    Key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(ObstacleCount(), 3);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(HindernisNormalDa);
    EXPECT_FALSE(HindernisSchwerDa);
    EXPECT_FALSE(HindernisNormal);
    EXPECT_FALSE(HindernisSchwer[0]);
    EXPECT_FALSE(HindernisSchwer[1]);
    EXPECT_EQ(ObstacleCount(), 0);

    // A Schwer chosen alone goes the same way.
    Key(Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(ObstacleCount(), 2);
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(ObstacleCount(), 0);
    EXPECT_FALSE(HindernisSchwerDa);
}

TEST_F(LevelTest, NormalWithItsObstacleStillDrawsTwoNumbers) {
    W().Normal1Click();
    const QPointer<THindernisse> normal = HindernisNormal;
    const QRect place = normal->geometry();

    tk::SetZufallSeed(4711);
    W().Normal1Click();
    Generator g{4711};
    g.Next(50);
    g.Next(50);
    EXPECT_EQ(tk::ZufallSeed(), g.seed);
    EXPECT_EQ(HindernisNormal, normal);
    EXPECT_EQ(normal->geometry(), place);
    EXPECT_EQ(ObstacleCount(), 1);
}

TEST_F(LevelTest, ObstaclePositionsComeFromTheSeedAndTheTimeOfDay) {
    const QTime now(10, 20, 30, 456);
    SetTimeOfDay(now);
    // Size of every obstacle made at this time of day.
    Generator sizes{MsOfDay(now)};
    const int width = 8 * (sizes.Next(10) + 1);
    const int height = 5 * (sizes.Next(20) + 5);
    sizes.Next(64000);
    sizes.Next(64000);
    const std::uint32_t afterCreation = sizes.seed;

    for (std::uint32_t seed : {0u, 4711u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        W().Leicht1Click();

        tk::SetZufallSeed(seed);
        W().Normal1Click();
        Generator g{seed};
        const int a = g.Next(50) + 10;
        const int b = g.Next(50) + 10;
        ASSERT_TRUE(HindernisNormal);
        EXPECT_EQ(HindernisNormal->geometry(), QRect(6 * a + 4 * b, 6 * b + a, width, height));

        tk::SetZufallSeed(seed);
        W().Schwer1Click();
        // The first draws come from the seed; the second obstacle's draws
        // follow those of the creation that re-seeded from the clock.
        Generator s{seed};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            if (i == 1) s.seed = afterCreation;
            s.Next(100);
            const int q = s.Next(50) + 10;
            const int r = s.Next(50) + 10;
            ASSERT_TRUE(HindernisSchwer[i]);
            EXPECT_EQ(HindernisSchwer[i]->geometry(), QRect(6 * q + 4 * r, 6 * r + q, width, height));
            EXPECT_GE(HindernisSchwer[i]->Left(), 100);
            EXPECT_LE(HindernisSchwer[i]->Left(), 590);
            EXPECT_GE(HindernisSchwer[i]->Top(), 70);
            EXPECT_LE(HindernisSchwer[i]->Top(), 413);
        }
        EXPECT_EQ(tk::ZufallSeed(), afterCreation) << "the kept obstacle was made last";
        EXPECT_EQ(HindernisSchwer[0]->BrushColor(), HindernisSchwer[1]->BrushColor())
            << "made within one millisecond, they look alike";
        EXPECT_EQ(HindernisNormal->BrushColor(), HindernisSchwer[0]->BrushColor());
    }
}

}  // namespace
