// The three levels: difficulty mark, movement timers, time-bar speed, and
// where the obstacles go.

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "tests/harness.h"
#include "toolkit/zufall.h"

#include <QChildEvent>

#include <array>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Counts the obstacles put on the field and those released again, the ones
// a level command replaces at once included.
class ObstacleWatch : public QObject {
public:
    // Has to be set up before the obstacles it should count, as children already on the field send
    // no further event.
    explicit ObstacleWatch(QWidget* field) { field->installEventFilter(this); }
    int made = 0;
    int released = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ChildAdded) {
            // ChildAdded can arrive while the child is still being constructed, and then the cast
            // sees just a base class. The count therefore depends on an obstacle being given its
            // parent after its constructor has run.
            if (auto* o = qobject_cast<THindernisse*>(static_cast<QChildEvent*>(e)->child())) {
                ++made;
                // Passing `this` as the context ends the connection with the watcher, so an
                // obstacle that outlives it does not touch a dead counter.
                connect(o, &QObject::destroyed, this, [this] { ++released; });
            }
        }
        // The event is merely observed; returning false passes it on to the field.
        return false;
    }
};

class LevelTest : public WexaTest {
protected:
    // Gives a fresh game within one test by running the fixture's own steps. Whatever was taken
    // from W() before should be fetched again afterwards, as the level test does with its timers.
    void Restart() {
        TearDown();
        SetUp();
    }
    bool Running(const tk::TTimer* t) const { return t->Enabled(); }
    // Date and time zone are fixed, so the time of day is the one thing that varies; the obstacle
    // places depend on it.
    void SetTimeOfDay(const QTime& t) { h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), t, Qt::UTC)); }
    // Counts the living obstacles by searching the window, independently of the HindernisNormal
    // and HindernisSchwer variables.
    int ObstacleCount() { return static_cast<int>(W().findChildren<THindernisse*>().size()); }
};

// Nine runs, three phases by three levels, each in a fresh game. The level is chosen in the phase,
// checked there, and checked again once the ball runs, which shows that a choice made in the
// countdown or the pause is kept.
TEST_F(LevelTest, EachLevelInCountdownPlayAndPause) {
    struct Level {
        const char* name;
        Qt::Key shortcut;
        const char* captions[3];
        bool timers[3];  // Tm, Tm2, Tm3 once the ball runs
        // Period of the time-bar timer in milliseconds; it is set at once in every phase, unlike
        // the movement timers.
        int interval;
        bool normalDa, schwerDa;
        // Obstacles after choosing the level from a new game. Schwer has 2 because no Normal
        // obstacle was there before; coming from Normal it would be 3.
        int obstacles;
    };
    const Level levels[] = {
        {"Leicht", Qt::Key_A, {"--> Leicht", "Normal", "Schwer"}, {true, false, false}, 1000, false, false, 0},
        {"Normal", Qt::Key_B, {"Leicht", "--> Normal", "Schwer"}, {true, true, false}, 500, true, false, 1},
        {"Schwer", Qt::Key_C, {"Leicht", "Normal", "--> Schwer"}, {true, true, true}, 300, false, true, 2},
    };
    // The values index phaseNames, so both lists have to keep the same order.
    enum Phase { Countdown_, Play, Paused };
    const char* const phaseNames[] = {"in the countdown", "in play", "while paused"};
    for (Phase phase : {Countdown_, Play, Paused}) {
        for (const Level& l : levels) {
            SCOPED_TRACE(testing::Message() << l.name << " chosen " << phaseNames[phase]);
            Restart();
            W().Start1Click();
            // The countdown takes 5000 ms, after which Aktiv is set and the ball moves.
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
                // Outside play all three movement timers must stand still, whatever the level; in
                // play the set of the new level runs immediately.
                EXPECT_EQ(Running(movers[i]), phase == Play && l.timers[i]) << "only play switches at once";
            }

            // Brings the other two phases into play: the countdown runs out, or a second P ends
            // the pause.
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

TEST_F(LevelTest, EveryChangeOfLevelInPlaySwitchesTheMovementTimersAtOnce) {
    struct Level {
        const char* name;
        Qt::Key shortcut;
        std::array<bool, 3> timers;  // Tm, Tm2, Tm3
    };
    const Level leicht{"Leicht", Qt::Key_A, {true, false, false}};
    const Level normal{"Normal", Qt::Key_B, {true, true, false}};
    const Level schwer{"Schwer", Qt::Key_C, {true, true, true}};
    // One walk through every ordered pair of levels, each level again included.
    const Level* const walk[] = {&leicht, &normal, &normal, &schwer, &schwer, &leicht, &schwer, &normal, &leicht};
    W().Start1Click();
    Advance(5000);
    // The walk begins with Leicht to Leicht and takes nine steps, which is 3 x 3 pairs. `from`
    // merely labels a failure; the expectations depend on the target level alone.
    const Level* from = &leicht;
    for (const Level* to : walk) {
        SCOPED_TRACE(testing::Message() << from->name << " to " << to->name);
        ASSERT_TRUE(Aktiv);
        Key(to->shortcut, Qt::ControlModifier);
        EXPECT_EQ(Running(W().Tm), to->timers[0]);
        EXPECT_EQ(Running(W().Tm2), to->timers[1]);
        EXPECT_EQ(Running(W().Tm3), to->timers[2]);
        from = to;
    }
}

TEST_F(LevelTest, SchwerThenLeichtInPlaySlowsTheBallAndTheTimeBarAtOnce) {
    W().Start1Click();
    Key(Qt::Key_C, Qt::ControlModifier);
    Advance(5000);
    ASSERT_TRUE(Running(W().Tm3));
    // Out of the ball's way, so every step shows as one pixel.
    HindernisSchwer[0]->SetBounds(420, 95, 8, 25);
    // Both obstacles now occupy rows 95 to 119, while the ball starts at 300 and moves down to
    // 492.
    HindernisSchwer[1]->SetBounds(460, 95, 8, 25);

    PlaceBall(200, 300, 1, 1);
    Advance(1000);
    // With three timers running the ball covers 192 pixels in a second, three times the 64 that Tm
    // achieves alone further down.
    EXPECT_EQ(W().Ball->Left(), 200 + 192);
    EXPECT_EQ(W().Ball->Top(), 300 + 192);

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(Running(W().Tm));
    EXPECT_FALSE(Running(W().Tm2));
    EXPECT_FALSE(Running(W().Tm3));
    // Read after the level command, so that the next 1000 ms account for exactly one step of the
    // bar.
    const int bar = W().ProBar->Position();
    PlaceBall(200, 300, 1, 1);
    // Had the old period of 300 ms gone on, the bar would have dropped within this time. The one
    // millisecond that follows completes the new period and also the full second for the ball's 64
    // pixels.
    Advance(999);
    EXPECT_EQ(W().ProBar->Position(), bar) << "the time bar's new period begins with the command";
    Advance(1);
    EXPECT_EQ(W().ProBar->Position(), bar - 1);
    EXPECT_EQ(W().Ball->Left(), 200 + 64);
    EXPECT_EQ(W().Ball->Top(), 300 + 64);
}

TEST_F(LevelTest, ObstaclesOfTheLevelsComeAndGo) {
    // The two counters and ObstacleCount() check each other throughout: made less released is the
    // number on the field, such as 6 - 3 = 3 after Schwer.
    ObstacleWatch watch(W().Client());
    const int& made = watch.made;
    const int& released = watch.released;

    W().Start1Click();
    Key(Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(HindernisNormalDa);
    // A QPointer becomes null when its object is destroyed, so these copies prove a real release
    // and not just a cleared variable.
    const QPointer<THindernisse> normal = HindernisNormal;
    ASSERT_TRUE(normal);
    EXPECT_TRUE(normal->Visible());
    EXPECT_EQ(normal->parentWidget(), W().Client());
    EXPECT_EQ(made, 2) << "Normal makes its obstacle twice";
    EXPECT_EQ(released, 1) << "and releases the first at once";
    EXPECT_EQ(ObstacleCount(), 1);

    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(HindernisNormalDa);
    EXPECT_TRUE(HindernisSchwerDa);
    EXPECT_EQ(HindernisNormal, normal) << "Schwer keeps the Normal obstacle";
    // Two from Normal and two for each of the two Schwer obstacles, 2 + 4 = 6; one of every pair
    // is released, 1 + 2 = 3.
    EXPECT_EQ(made, 6) << "each Schwer obstacle is made twice";
    EXPECT_EQ(released, 3);
    EXPECT_EQ(ObstacleCount(), 3);
    const QPointer<THindernisse> s0 = HindernisSchwer[0], s1 = HindernisSchwer[1];
    ASSERT_TRUE(s0 && s1);

    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(HindernisSchwer[0], s0) << "Schwer again creates none";
    EXPECT_EQ(HindernisSchwer[1], s1);
    EXPECT_EQ(made, 6);
    EXPECT_EQ(ObstacleCount(), 3);

    Key(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(HindernisSchwerDa);
    EXPECT_FALSE(s0);
    EXPECT_FALSE(s1);
    EXPECT_EQ(HindernisNormal, normal) << "Normal again creates none";
    EXPECT_EQ(made, 6);
    // The two Schwer obstacles go in addition to the three released before.
    EXPECT_EQ(released, 5);
    EXPECT_EQ(ObstacleCount(), 1);

    Key(Qt::Key_C, Qt::ControlModifier);
    // Schwer had been left, so a new pair is made and joins the Normal obstacle that was kept.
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
    // The generator is run alongside by hand: the seeds agree only if the command drew exactly two
    // numbers, even though the obstacle stays in its place. Dropping these draws would shift every
    // later random result.
    g.Next(50);
    g.Next(50);
    EXPECT_EQ(tk::ZufallSeed(), g.seed);
    EXPECT_EQ(HindernisNormal, normal);
    EXPECT_EQ(normal->geometry(), place);
    EXPECT_EQ(ObstacleCount(), 1);
}

TEST_F(LevelTest, ObstaclePositionsComeFromTheSeedAndTheTimeOfDay) {
    // Every obstacle made at 10:20:30.456 is 40 x 85, and its creation leaves
    // the generator at 3109495956; the places below were worked out from the
    // generator's rule for these seeds. Seeds 2008 and 605 put the Normal
    // obstacle at the two ends of its range.
    SetTimeOfDay(QTime(10, 20, 30, 456));
    constexpr std::uint32_t kAfterCreation = 3109495956u;
    // The place of the second Schwer obstacle is not listed, as it does not vary with the seed.
    struct Case {
        std::uint32_t seed;
        QPoint normal, schwer0;
    };
    const Case cases[] = {
        {0u, {104, 76}, {278, 329}},    {4711u, {462, 285}, {438, 345}},       {2008u, {100, 70}, {228, 262}},
        {605u, {590, 413}, {490, 263}}, {0xFFFFFFFFu, {428, 178}, {260, 230}},
    };
    const QSize size(40, 85);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        // Clears the obstacles of the previous case. Otherwise they would be kept, and the new
        // seed would not show in their places.
        W().Leicht1Click();

        tk::SetZufallSeed(c.seed);
        W().Normal1Click();
        ASSERT_TRUE(HindernisNormal);
        EXPECT_EQ(HindernisNormal->geometry(), QRect(c.normal, size));

        // Making the Normal obstacle has moved the generator on, so the seed is set again to give
        // the first Schwer obstacle a known start.
        tk::SetZufallSeed(c.seed);
        W().Schwer1Click();
        ASSERT_TRUE(HindernisSchwer[0] && HindernisSchwer[1]);
        EXPECT_EQ(HindernisSchwer[0]->geometry(), QRect(c.schwer0, size));
        // The second obstacle's draws follow those of the creation before
        // it, which re-seeded from the clock: its place is the same for
        // every seed.
        EXPECT_EQ(HindernisSchwer[1]->geometry(), QRect(QPoint(506, 383), size));
        EXPECT_EQ(tk::ZufallSeed(), kAfterCreation) << "the kept obstacle was made last";
    }
}

}  // namespace
