// The computer opponent: where it expects the ball, how it holds its keys,
// when it may press them at all, what the person alone at the other side
// gets, and that a match against it replays without it.

#include "computer/decider.h"
#include "computer/opponent.h"
#include "computer/predictor.h"
#include "dialogs/mBeenden.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "match/match_log.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/keys.h"

#include <QApplication>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

using namespace testing_wexa;
using namespace mDremo;
using computer::Side;

namespace {

struct Heard {
    Input in;
    Stamp at;
};

bool RightKey(int code) { return code == tk::VK_UP || code == tk::VK_DOWN; }
bool LeftKey(int code) { return code == tk::VK_W || code == tk::VK_S; }

// Checks one side's presses against a held key's rhythm on 1/64 s ticks: a
// hold starts with a press, repeats 500 ms later (32 ticks) and then every
// 40 ms, each rounded up to its tick; a new hold comes no sooner than a quick
// tap after the press before. Returns the first press that breaks it, or -1.
int OffPace(const std::vector<Heard>& presses) {
    std::int64_t start = 0;
    int repeat = 0;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const Heard& p = presses[i];
        if (i > 0) {
            const Heard& before = presses[i - 1];
            const std::int64_t due = start + (32000 + 2560 * repeat + 999) / 1000;
            if (p.in.a == before.in.a && p.at.tick == due) {
                ++repeat;
                continue;
            }
            if (p.at.tick - before.at.tick < 8) return static_cast<int>(i);
        }
        start = p.at.tick;
        repeat = 0;
    }
    return -1;
}

class ComputerTest : public WexaTest {
protected:
    void TearDown() override {
        ear_.Release();
        WexaTest::TearDown();
    }

    computer::Opponent* Seat(bool left, bool right, int strength = 2, std::uint64_t seed = 7) {
        computer::Options o;
        o.left = left;
        o.right = right;
        o.strength = strength;
        o.seed = seed;
        return computer::Attach(o, W());
    }
    void Hear() {
        ear_ = TheDoor().Attach(mDremo::Seat::Watcher, {.hear = [this](const Input& in, const Stamp& at) {
                                    heard.push_back({in, at});
                                }});
    }
    std::vector<Heard> Presses(bool (*side)(int)) const {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.in.kind == InputKind::Key && side(h.in.a)) out.push_back(h);
        return out;
    }
    bool Over() { return W().LbLeben->Caption() == "0" || W().LbLeben2->Caption() == "0"; }
    void Menu(MenuCommand c) { TheDoor().FromDesktop({InputKind::Menu, static_cast<std::int32_t>(c), 0, {}}); }
    // Plays in steps of a tick until GAME OVER or the limit.
    void PlayToGameOver(int limitMs) {
        for (int ms = 0; ms < limitMs && !Over(); ms += 16) Advance(16);
        ASSERT_TRUE(Over()) << "no GAME OVER within " << limitMs << " ms";
    }

    std::vector<Heard> heard;
    mDremo::Attachment ear_;
};

TEST_F(ComputerTest, ForecastMeetsTheBallWhereTheGameTakesIt) {
    // Three obstacles on the field; outside play no timer runs, so each
    // ball step below is the game's own, one at a time.
    W().Normal1Click();
    W().Schwer1Click();
    ASSERT_EQ(computer::ReadView(W()).obstacles.size(), 3u);
    Generator g{4711};
    for (const Side side : {Side::Right, Side::Left}) {
        TSchlaeger* own = side == Side::Right ? W().Schlaeger : W().Schlaeger2;
        // Out of the ball's reach: only the face line counts.
        own->SetTop(-1000);
        const int toward = side == Side::Right ? 1 : -1;
        auto atFace = [&] {
            const TBall* b = W().Ball;
            return side == Side::Right ? b->Left() + b->Width() == own->Left()
                                       : own->Left() + own->Width() == b->Left();
        };
        int reached = 0, turned = 0;
        for (int n = 0; n < 400; ++n) {
            PlaceBall(60 + g.Next(600), 93 + g.Next(413), toward, g.Next(2) ? 1 : -1);
            const computer::Forecast f = computer::Predict(computer::ReadView(W()), side);
            int steps = 0;
            bool arrived = false;
            while (steps < 4000 && SchrittX == toward) {
                ++steps;
                W().TmTimer();
                if (SchrittX == toward && atFace()) {
                    arrived = true;
                    break;
                }
            }
            ASSERT_EQ(f.coming, arrived) << "ball " << n;
            if (!arrived) {
                ++turned;
                continue;
            }
            ++reached;
            EXPECT_EQ(f.ballTop, W().Ball->Top()) << "ball " << n;
            EXPECT_EQ(f.steps, steps) << "ball " << n;
        }
        // Both outcomes came up, and balls turned by obstacles among them.
        EXPECT_GT(reached, 100);
        EXPECT_GT(turned, 10);
        own->SetTop(272);
    }
    // Going away from a side is never coming to it.
    PlaceBall(300, 300, -1, 1);
    EXPECT_FALSE(computer::Predict(computer::ReadView(W()), Side::Right).coming);
}

TEST(KeyPacerTest, HoldsLikeAKeyOnTheKeyboard) {
    computer::KeyPacer keys;
    std::vector<std::int64_t> presses;
    std::int64_t t = 1000;
    for (; t < 1000 + 128; ++t)
        if (keys.Step(t, -1) == -1) presses.push_back(t - 1000);
    // The press, the first repeat after 500 ms, then 25 a second.
    std::vector<std::int64_t> expected{0};
    for (int k = 0; 32 + (2560 * k + 999) / 1000 < 128; ++k) expected.push_back(32 + (2560 * k + 999) / 1000);
    EXPECT_EQ(presses, expected);
    // Let go and pressed again at once: the key goes down no sooner than a
    // quick tap after the last press; the other key likewise.
    const std::int64_t last = 1000 + presses.back();
    EXPECT_EQ(keys.Step(t, 0), 0);
    std::int64_t again = t + 1;
    while (keys.Step(again, 1) == 0) ++again;
    EXPECT_EQ(again, std::max(t + 1, last + computer::KeyPacer::kTapGapTicks));
    EXPECT_EQ(keys.Step(again + 1, 1), 0) << "a new press repeats only after half a second";
}

// The decider alone, on hand-made views of the default field.
TEST(DeciderTest, WaitsWhileTheBallIsAwayAndNoticesItComingAfterItsReaction) {
    for (int strength = 1; strength <= computer::kStrengths; ++strength) {
        computer::Decider d(Side::Right, strength, 3);
        computer::View v;
        v.fieldTop = 88;
        v.fieldHeight = 449;
        v.left = {7, 272, 33, 105};
        v.right = {728, 272, 33, 105};
        v.ball = {400, 300, 25, 25};
        v.dx = -1;
        v.dy = 1;
        std::int64_t tick = 0;
        int pressed = 0;
        // Going away, with the bat near the middle: it stays still.
        for (; tick < 200; ++tick) {
            pressed += d.Tick(tick, v) != 0;
            v.ball.left = std::max(100, v.ball.left - 1);
        }
        EXPECT_EQ(pressed, 0) << "strength " << strength;
        // A new ball stands low on the field, headed for it, the bat high:
        // while it stands, nothing shows where it goes. The first press comes
        // exactly one reaction time after its first step.
        v.right.top = 98;
        v.ball = {500, 400, 25, 25};
        v.dx = 1;
        v.dy = 1;
        for (const std::int64_t stands = tick + 60; tick < stands; ++tick)
            EXPECT_EQ(d.Tick(tick, v), 0) << "strength " << strength << ", the ball standing, tick " << tick;
        const std::int64_t moves = tick;
        std::int64_t first = -1;
        for (; tick < moves + 200 && first < 0; ++tick) {
            ++v.ball.left;
            v.ball.top = std::min(500, v.ball.top + 1);
            if (d.Tick(tick, v) != 0) first = tick;
        }
        EXPECT_EQ(first - moves, computer::StrengthOf(strength).reactionTicks) << "strength " << strength;
    }
}

// Where its bat ends up for a known ball: a ball on a straight way to its
// face, its presses moving the bat as the key handler does. Over many seeds
// the bat stands centred on the ball on average, off by its strength's
// misjudgement (shrunk by how near the ball was when it took the course in)
// and the key step, no more and no less.
TEST(DeciderTest, ItsBatEndsUpWhereItsStrengthSaysForAKnownBall) {
    for (int strength = 1; strength <= computer::kStrengths; ++strength) {
        double sum = 0, squares = 0;
        double expectedSquares = 0;
        constexpr int kRuns = 300;
        for (int seed = 1; seed <= kRuns; ++seed) {
            computer::Decider d(Side::Right, strength, static_cast<std::uint64_t>(seed) * 7919);
            computer::View v;
            v.fieldTop = 88;
            v.fieldHeight = 449;
            v.left = {7, 272, 33, 105};
            v.right = {728, 272, 33, 105};
            v.ball = {553, 420, 25, 25};
            v.dx = 1;
            v.dy = -1;
            std::int64_t tick = 0;
            d.Tick(tick++, v);  // standing
            std::optional<computer::Forecast> planned;
            while (v.ball.left + v.ball.width < v.right.left) {
                ++v.ball.left;
                --v.ball.top;
                if (!planned) planned = computer::Predict(v, Side::Right);
                const int dir = d.Tick(tick++, v);
                v.right.top += 15 * dir;
                if (v.right.top <= v.fieldTop + 6) v.right.top = 98;
                if (v.right.top >= v.fieldHeight - 25) v.right.top = 420;
            }
            const int centred = computer::CentredBatTop(v.ball.top, v.right, v.ball);
            const double off = v.right.top - centred;
            sum += off;
            squares += off * off;
            // The course was taken in from the view after its first step.
            const double share = 0.25 + 0.75 * std::min(1.0, planned->steps / 600.0);
            const double spread = computer::StrengthOf(strength).aimError * share;
            expectedSquares += spread * spread;
        }
        const double mean = sum / kRuns, rms = std::sqrt(squares / kRuns);
        const double expected = std::sqrt(expectedSquares / kRuns + 4.0 * 4.0);  // the key step leaves up to 7 px
        EXPECT_LT(std::abs(mean), 0.15 * expected + 2)
            << "strength " << strength << ": off by " << mean << " on average";
        EXPECT_GT(rms, 0.8 * expected) << "strength " << strength;
        EXPECT_LT(rms, 1.2 * expected) << "strength " << strength;
    }
}

// The window grows taller while a ball comes: the field and its lines move
// down, the ball meets the bottom line later and reaches the bat elsewhere.
// It looks again, though the ball's course has not changed.
TEST(DeciderTest, LooksAgainWhenTheFieldMoves) {
    computer::Decider d(Side::Right, 3, 11);
    computer::View v;
    v.fieldTop = 88;
    v.fieldHeight = 449;
    v.left = {7, 272, 33, 105};
    v.right = {728, 272, 33, 105};
    v.ball = {300, 400, 25, 25};
    v.dx = 1;
    v.dy = 1;
    std::int64_t tick = 0;
    auto play = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            d.Tick(tick++, v);
            ++v.ball.left;
            ++v.ball.top;
        }
    };
    play(40);
    const int before = d.Target();
    const computer::Forecast old = computer::Predict(v, Side::Right);
    v.fieldTop += 60;
    const computer::Forecast now = computer::Predict(v, Side::Right);
    ASSERT_TRUE(old.coming && now.coming);
    ASSERT_GT(now.ballTop - old.ballTop, 100);
    play(40);
    EXPECT_NEAR(d.Target() - before, now.ballTop - old.ballTop, 20);
}

TEST_F(ComputerTest, PressesOnlyWhileTheKeysMoveTheBats) {
    // The clock display ticks once a second, so the computer is asked even
    // while no ball moves.
    W().Uhrzeitanzeigen1Click();
    Seat(false, true, 3);
    Hear();
    // Something worth moving for: a ball coming low, the bat at the top.
    auto lure = [this] {
        PlaceBall(500, 420, 1, 1);
        W().Schlaeger->SetTop(98);
    };
    auto computerPresses = [this] { return Presses(RightKey).size(); };

    lure();  // before the first Start
    Advance(20000);
    EXPECT_EQ(computerPresses(), 0u) << "before the first round";

    Menu(MenuCommand::Start);
    for (int ms = 0; ms < 4000 && Countdown >= -1; ms += 16) {
        lure();
        Advance(16);
    }
    EXPECT_EQ(computerPresses(), 0u) << "during the countdown";

    lure();
    Advance(2000);
    const std::size_t inPlay = computerPresses();
    EXPECT_GT(inPlay, 0u) << "in play it goes for the ball";

    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    lure();
    Advance(20000);
    EXPECT_EQ(computerPresses(), inPlay) << "while paused";
    EXPECT_EQ(W().Schlaeger->Top(), 98);
    Key(Qt::Key_P);

    // The quit question is open while the ball moves on.
    std::size_t inDialog = 0;
    h->scripts.push_back([&](tk::TForm& f) {
        lure();
        const std::size_t before = computerPresses();
        Advance(1500);
        inDialog = computerPresses() - before;
        static_cast<TBeenden&>(f).BitBtAbbruch->click();
    });
    Key(Qt::Key_Escape);
    EXPECT_EQ(h->modalRuns, 2);
    EXPECT_EQ(inDialog, 0u) << "while the quit question is open";
    lure();
    Advance(2000);
    EXPECT_GT(computerPresses(), inPlay) << "after the dialog it plays on";
}

// Wherever a person's keys are dead while the ball is in play, so are the
// computer's: it presses nothing, and when the keys count again its key goes
// down afresh instead of running on.
TEST_F(ComputerTest, PressesOnlyWhereAPersonsKeysWouldReachTheGame) {
    Seat(false, true, 3);
    Hear();
    Menu(MenuCommand::Start);
    for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
    auto lure = [this] {
        PlaceBall(500, 420, 1, 1);
        W().Schlaeger->SetTop(98);
    };
    auto presses = [this] { return Presses(RightKey).size(); };
    QWindow* win = W().windowHandle();
    QWidget other;
    other.resize(200, 100);
    struct Gate {
        const char* name;
        std::function<void()> close, open;
    };
    const Gate gates[] = {
        {"a menu open", [&] { W().MenuBar()->setActiveAction(W().Extras1->Action()); },
         [&] { QApplication::activePopupWidget()->close(); }},
        {"the menu bar selected by a lone Alt",
         [&] {
             qt_handleKeyEvent(win, QEvent::KeyPress, Qt::Key_Alt, Qt::NoModifier);
             qt_handleKeyEvent(win, QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
         },
         [&] {
             qt_handleKeyEvent(win, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             qt_handleKeyEvent(win, QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
         }},
        {"another window with the focus",
         [&] {
             other.show();
             QApplication::setActiveWindow(&other);
         },
         [&] { Activate(wexa); }},
    };
    for (const Gate& g : gates) {
        SCOPED_TRACE(g.name);
        // It holds its key down, well into the repeats.
        lure();
        std::size_t before = presses();
        Advance(800);
        ASSERT_GT(presses(), before + 3);
        g.close();
        ASSERT_TRUE(computer::KeysMoveBats(W()));
        ASSERT_FALSE(computer::KeysReachBats(W()));
        lure();
        before = presses();
        Advance(1500);
        EXPECT_EQ(presses(), before);
        EXPECT_EQ(W().Schlaeger->Top(), 98);
        g.open();
        ASSERT_TRUE(computer::KeysReachBats(W()));
        Advance(1500);
        EXPECT_GT(presses(), before) << "it plays on";
        EXPECT_EQ(OffPace(Presses(RightKey)), -1) << "its key went up while the keys were dead";
    }
}

// With the computer on both sides nobody sits at the keyboard: another
// window with the focus stops neither side, while an open menu still does.
TEST_F(ComputerTest, OnBothSidesTheFocusElsewhereStopsNeitherSide) {
    Seat(true, true, 3);
    Hear();
    Menu(MenuCommand::Start);
    for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
    QWidget other;
    other.resize(200, 100);
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_FALSE(W().isActiveWindow());
    for (const auto side : {RightKey, LeftKey}) {
        // Its bat far from the ball coming its way: it has to move.
        const bool right = side == RightKey;
        PlaceBall(right ? 500 : 200, 420, right ? 1 : -1, 1);
        (right ? W().Schlaeger : W().Schlaeger2)->SetTop(98);
        const std::size_t before = Presses(side).size();
        Advance(1500);
        EXPECT_GT(Presses(side).size(), before + 3) << (right ? "right" : "left");
    }
    W().MenuBar()->setActiveAction(W().Extras1->Action());
    ASSERT_FALSE(computer::KeysReachBats(W(), false));
    const std::size_t before = heard.size();
    Advance(1500);
    EXPECT_EQ(heard.size(), before) << "an open menu holds the keys";
    QApplication::activePopupWidget()->close();
}

// Paused, no timer runs (the clock display is off), so nothing tells the
// computer of the pause while it lasts; after it, its held key goes down
// afresh, and repeats only half a second later.
TEST_F(ComputerTest, AfterAPauseItsKeyGoesDownAfresh) {
    Seat(false, true, 3);
    Hear();
    Menu(MenuCommand::Start);
    for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
    PlaceBall(500, 420, 1, 1);
    W().Schlaeger->SetTop(98);
    Advance(800);
    const std::size_t held = Presses(RightKey).size();
    ASSERT_GT(held, 3u) << "it holds its key";
    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    Advance(20000);
    EXPECT_EQ(Presses(RightKey).size(), held) << "while paused";
    Key(Qt::Key_P);
    ASSERT_TRUE(Aktiv);
    Advance(1000);
    const auto all = Presses(RightKey);
    ASSERT_GT(all.size(), held + 1);
    const Heard& fresh = all[held];
    const Heard& next = all[held + 1];
    EXPECT_EQ(next.in.a, fresh.in.a);
    EXPECT_EQ(next.at.tick - fresh.at.tick, 32)
        << "the first repeat after resuming comes half a second after the press";
    EXPECT_EQ(OffPace(all), -1);
}

// A level change takes the obstacles away while a ball comes: the computer
// looks again and still meets the ball where it now goes, though the ball
// keeps its course and gives it no other cause to look again.
TEST_F(ComputerTest, ReplansWhenTheObstaclesVanishMidApproach) {
    Seat(false, true, 3, 31);
    Menu(MenuCommand::Start);
    Menu(MenuCommand::Schwer);
    for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
    Generator g{99};
    int tried = 0, caught = 0;
    for (int n = 0; n < 3000 && tried < 20; ++n) {
        for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
        // Obstacles anew each time.
        Menu(MenuCommand::Leicht);
        Menu(MenuCommand::Schwer);
        ASSERT_TRUE(HindernisSchwerDa);
        const int lives = Leben;
        // A way to the bat's face that no field line turns.
        const int x = 300 + g.Next(100), dy = g.Next(2) ? 1 : -1;
        const int steps = W().Schlaeger->Left() - W().Ball->Width() - x;
        const int low = 95 + g.Next(405 - steps);
        PlaceBall(x, dy > 0 ? low : low + steps, 1, dy);
        // It takes the course in with the obstacles there.
        Advance(500);
        if (SchrittX != 1 || Leben != lives) continue;
        computer::View with = computer::ReadView(W());
        computer::View without = with;
        without.obstacles.clear();
        const computer::Forecast a = computer::Predict(with, Side::Right);
        const computer::Forecast b = computer::Predict(without, Side::Right);
        // Without them, straight on to the bat, far from where they would
        // have sent it.
        const int straight = W().Schlaeger->Left() - (W().Ball->Left() + W().Ball->Width());
        if (!b.coming || b.steps != straight || b.ballTop != W().Ball->Top() + SchrittY * straight) continue;
        if (a.coming && std::abs(a.ballTop - b.ballTop) < 120) continue;
        ++tried;
        Menu(MenuCommand::Leicht);
        ASSERT_FALSE(HindernisSchwerDa);
        ASSERT_FALSE(HindernisNormalDa);
        for (int t = 0; t < 2000 && SchrittX == 1 && Leben == lives; ++t) Advance(16);
        caught += Leben == lives;
        // A new match where this one ended; the next ball once play goes on.
        if (Over()) Menu(MenuCommand::Start);
    }
    ASSERT_EQ(tried, 20);
    EXPECT_GE(caught, 17) << "of " << tried;
}

// In a lower window the field's top line comes up, and its keys carry the
// bat higher than in the window of the default size: it goes up there for a
// ball along that line.
TEST_F(ComputerTest, AimsWithinWhatItsBatCanReachInAResizedWindow) {
    Seat(false, true, 3, 5);
    Menu(MenuCommand::Start);
    TheDoor().Apply({InputKind::Resize, W().ClientWidth(), 500, {}});
    const int fieldTop = computer::ReadView(W()).fieldTop;
    ASSERT_LT(fieldTop + 30, 98) << "the field's top line stands higher";
    int caught = 0;
    for (int n = 0; n < 10; ++n) {
        for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
        const int lives = Leben;
        W().Schlaeger->SetTop(272);
        // It meets the bat's face just below the top line.
        PlaceBall(W().Schlaeger->Left() - 25 - 150, fieldTop + 6 + 150, 1, -1);
        for (int t = 0; t < 1000 && SchrittX == 1 && Leben == lives; ++t) Advance(16);
        caught += Leben == lives;
    }
    EXPECT_GE(caught, 9) << "of 10";
}

// With a seed given, every reading of the time of day for the game's own
// random numbers follows from it too: two runs at different times of day
// are the same match, reading for reading and key for key, and a log of
// one plays back to the same end.
TEST_F(ComputerTest, ASeedRepeatsTheWholeMatchAtAnyTimeOfDay) {
    struct Run {
        std::vector<Heard> heard;
        std::uint64_t fingerprint;
    };
    auto play = [this](std::uint64_t seed, const QDateTime& when) {
        TearDown();
        h = std::make_unique<Harness>();
        h->clock.SetDateTime(when);
        heard.clear();
        Hear();
        computer::Options o;
        o.left = o.right = true;
        o.strength = 1;
        o.seed = seed;
        const mDremo::Attachment seeding = computer::SeedGame(o);
        wexa = new TWexa;
        Activate(wexa);
        computer::Attach(o, W());
        Menu(MenuCommand::Start);
        PlayToGameOver(20 * 60 * 1000);
        return Run{heard, CaptureMatch(W()).Fingerprint()};
    };
    const Run a = play(5, QDateTime(QDate(2011, 3, 4), QTime(8, 1, 2, 345), Qt::UTC));
    const Run b = play(5, QDateTime(QDate(2024, 9, 30), QTime(21, 59, 58, 7), Qt::UTC));
    const Run c = play(6, QDateTime(QDate(2011, 3, 4), QTime(8, 1, 2, 345), Qt::UTC));
    auto readings = [](const Run& r) {
        std::vector<std::int32_t> out;
        for (const Heard& e : r.heard)
            if (e.in.kind == InputKind::TimeOfDay) out.push_back(e.in.a);
        return out;
    };
    ASSERT_GE(readings(a).size(), 3u) << "the window's and each round's";
    EXPECT_EQ(readings(a), readings(b));
    EXPECT_NE(readings(a), readings(c)) << "another seed, other numbers";
    EXPECT_EQ(a.fingerprint, b.fingerprint);
    ASSERT_EQ(a.heard.size(), b.heard.size());
    for (std::size_t i = 0; i < a.heard.size(); ++i) {
        EXPECT_EQ(a.heard[i].in, b.heard[i].in) << i;
        EXPECT_EQ(a.heard[i].at, b.heard[i].at) << i;
    }
}

TEST_F(ComputerTest, ComputerAgainstComputerHoldsItsOwnKeysToGameOver) {
    Seat(true, true, 3);
    Hear();
    // The tick each round's ball first moved, as on the screen.
    std::vector<std::pair<std::int64_t, std::int64_t>> firstMoves;  // (countdown over, first move)
    std::pair<int, int> at{W().Ball->Left(), W().Ball->Top()};
    const mDremo::Attachment watch =
        TheDoor().Attach(mDremo::Seat::Watcher, {.afterTick = [&](std::int64_t tick) {
                             const std::pair<int, int> now{W().Ball->Left(), W().Ball->Top()};
                             if (Countdown >= -1)
                                 firstMoves.push_back({tick, -1});
                             else if (now != at && !firstMoves.empty() && firstMoves.back().second < 0)
                                 firstMoves.back().second = tick;
                             at = now;
                         }});
    Menu(MenuCommand::Start);
    Menu(MenuCommand::Schwer);
    ASSERT_TRUE(HindernisSchwerDa);
    PlayToGameOver(20 * 60 * 1000);
    const auto right = Presses(RightKey), left = Presses(LeftKey);
    EXPECT_GT(right.size(), 20u);
    EXPECT_GT(left.size(), 20u);
    EXPECT_EQ(OffPace(right), -1);
    EXPECT_EQ(OffPace(left), -1);
    // The first press of a round comes a reaction time after its ball first
    // moved, never sooner: standing, a ball shows no way.
    int rounds = 0;
    for (const auto& side : {right, left}) {
        std::size_t p = 0;
        for (std::size_t r = 0; r < firstMoves.size(); ++r) {
            if (r + 1 < firstMoves.size() && firstMoves[r + 1].first == firstMoves[r].first + 64) continue;
            const std::int64_t end = r + 1 < firstMoves.size() ? firstMoves[r + 1].first : INT64_MAX;
            while (p < side.size() && side[p].at.tick <= firstMoves[r].first) ++p;
            if (p == side.size() || side[p].at.tick >= end) continue;
            ++rounds;
            ASSERT_GE(firstMoves[r].second, 0) << "a press at tick " << side[p].at.tick << " before the ball moved";
            EXPECT_GE(side[p].at.tick - firstMoves[r].second, computer::StrengthOf(3).reactionTicks)
                << "round from tick " << firstMoves[r].first;
        }
    }
    EXPECT_GT(rounds, 8);
    // Nothing but its keys: no pause, no Esc, no menu of its own.
    for (const Heard& e : heard) {
        if (e.in.kind == InputKind::Key) {
            EXPECT_TRUE(RightKey(e.in.a) || LeftKey(e.in.a)) << e.in.a;
        }
    }
}

TEST_F(ComputerTest, OneSideOnlyPressesThatSidesKeys) {
    Seat(true, false, 2);
    Hear();
    Menu(MenuCommand::Start);
    PlayToGameOver(15 * 60 * 1000);
    EXPECT_GT(Presses(LeftKey).size(), 20u);
    EXPECT_EQ(Presses(RightKey).size(), 0u);
    EXPECT_EQ(OffPace(Presses(LeftKey)), -1);
}

TEST_F(ComputerTest, ThePersonGetsBothKeyPairsAndButtonsTheComputersBatNothing) {
    // Before the first round the bats answer, unseen, as in play.
    struct Case {
        bool computerLeft, computerRight;
        int qtKey;                // or 0 for a mouse move
        Qt::MouseButtons button;  // with the pointer at y 300
        int left, right;          // the bats' tops afterwards, from 272
    };
    const Case cases[] = {
        {false, true, Qt::Key_W, {}, 257, 272},     {false, true, Qt::Key_S, {}, 287, 272},
        {false, true, Qt::Key_Up, {}, 257, 272},    {false, true, Qt::Key_Down, {}, 287, 272},
        {false, true, 0, Qt::LeftButton, 300, 272}, {false, true, 0, Qt::RightButton, 300, 272},
        {true, false, Qt::Key_W, {}, 272, 257},     {true, false, Qt::Key_S, {}, 272, 287},
        {true, false, Qt::Key_Up, {}, 272, 257},    {true, false, Qt::Key_Down, {}, 272, 287},
        {true, false, 0, Qt::LeftButton, 272, 300}, {true, false, 0, Qt::RightButton, 272, 300},
        {true, true, Qt::Key_W, {}, 272, 272},      {true, true, Qt::Key_Up, {}, 272, 272},
        {true, true, 0, Qt::LeftButton, 272, 272},  {true, true, 0, Qt::RightButton, 272, 272},
        {false, false, Qt::Key_Up, {}, 272, 257},   {false, false, 0, Qt::LeftButton, 300, 272},
    };
    for (const Case& c : cases) {
        Fresh();
        Seat(c.computerLeft, c.computerRight);
        if (c.qtKey)
            Key(c.qtKey);
        else
            MouseMove(300, c.button);
        const auto row = ::testing::Message() << "computer " << c.computerLeft << c.computerRight << ", key " << c.qtKey
                                              << ", buttons " << c.button.toInt();
        EXPECT_EQ(W().Schlaeger2->Top(), c.left) << row;
        EXPECT_EQ(W().Schlaeger->Top(), c.right) << row;
    }
    // P and Esc stay everybody's.
    Fresh();
    Seat(true, true);
    W().Start1Click();
    Advance(5000);
    Key(Qt::Key_P);
    EXPECT_FALSE(Aktiv) << "P pauses";
}

// A match against the computer, every input heard on its tick; then the
// same inputs alone, in a fresh game without the computer, give the same
// match.
TEST_F(ComputerTest, AMatchAgainstItReplaysWithoutIt) {
    // Heard from the start, so the name and the first seed are in the log.
    TearDown();
    h = std::make_unique<Harness>();
    Hear();
    wexa = new TWexa;
    Activate(wexa);
    Seat(false, true, 2, 12345);
    Menu(MenuCommand::Start);
    // The person plays a little too: the arrows and the right button now
    // steer the left bat.
    Advance(6000);
    for (int i = 0; i < 6; ++i) {
        Key(i % 2 ? Qt::Key_Up : Qt::Key_S);
        Advance(700);
    }
    MouseMove(250, Qt::RightButton);
    Menu(MenuCommand::Normal);
    PlayToGameOver(15 * 60 * 1000);
    Advance(1000);
    const std::vector<Heard> log = heard;
    const std::int64_t endUs = h->clock.NowUs();
    const MatchState played = CaptureMatch(W());
    ASSERT_GT(Presses(RightKey).size(), 20u);

    // The replay: seeds and names from the log, the rest applied on its tick.
    std::deque<std::int32_t> times;
    QString name;
    for (const Heard& e : log) {
        if (e.in.kind == InputKind::TimeOfDay) times.push_back(e.in.a);
        if (e.in.kind == InputKind::Name) name = e.in.text;
    }
    heard.clear();
    TearDown();
    h = std::make_unique<Harness>();
    Hear();
    const mDremo::Attachment logged = TheDoor().Attach(mDremo::Seat::Source, {.timeOfDay = [&](std::int32_t) {
                                                           const std::int32_t t = times.front();
                                                           times.pop_front();
                                                           return t;
                                                       }});
    h->scripts.push_back(AnswerName(name));
    // The replay differs if the ManualClock's own time of day were read.
    h->clock.SetDateTime(QDateTime(QDate(2010, 1, 2), QTime(3, 4, 5), Qt::UTC));
    wexa = new TWexa;
    Activate(wexa);
    for (const Heard& e : log) {
        if (e.in.kind != InputKind::Key && e.in.kind != InputKind::Mouse && e.in.kind != InputKind::Menu &&
            e.in.kind != InputKind::Resize)
            continue;
        h->clock.AdvanceUs(std::max<std::int64_t>(0, e.at.tick * tk::Clock::kTickUs - h->clock.NowUs()));
        TheDoor().Apply(e.in);
    }
    h->clock.AdvanceUs(endUs - h->clock.NowUs());
    const MatchState replayed = CaptureMatch(W());
    EXPECT_EQ(replayed.Fingerprint(), played.Fingerprint()) << replayed.Difference(played);
    ASSERT_EQ(heard.size(), log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(heard[i].in, log[i].in) << i;
        EXPECT_EQ(heard[i].at, log[i].at) << i;
    }
}

// The same, as `--record` writes it: the whole match against the computer
// goes into a log, and the log alone plays it again to the same end.
TEST_F(ComputerTest, AMatchAgainstItRecordedPlaysFromTheLogAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("gegen_computer.wexalog")).toStdString();
    TearDown();
    h = std::make_unique<Harness>();
    std::string error;
    std::unique_ptr<match::Recorder> recorder = match::Recorder::Create(path, "1.0", error);
    ASSERT_TRUE(recorder) << error;
    recorder->Attach();
    // The readings of the time of day that follow from the seed go into the
    // log, and the replay takes them from there.
    computer::Options seeded;
    seeded.right = true;
    seeded.seed = 4711;
    const mDremo::Attachment seeding = computer::SeedGame(seeded);
    wexa = new TWexa;
    recorder->EndWith(wexa);
    Activate(wexa);
    Seat(false, true, 3, 4711);
    Menu(MenuCommand::Start);
    Menu(MenuCommand::Schwer);
    ASSERT_TRUE(HindernisSchwerDa);
    // The person at the left bat now and then, a pause, and the rest of the
    // match to GAME OVER.
    const int keys[] = {Qt::Key_Up, Qt::Key_S, Qt::Key_Down, Qt::Key_W, Qt::Key_Down};
    for (int i = 0; i < 40; ++i) {
        Key(keys[i % 5]);
        Advance(250);
    }
    for (int i = 0; i < 1000 && !computer::KeysMoveBats(W()); ++i) Advance(16);
    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    Advance(3000);
    Key(Qt::Key_P);
    PlayToGameOver(15 * 60 * 1000);
    Advance(1000);
    const MatchState played = CaptureMatch(W());
    W().close();
    recorder.reset();

    match::Decoded d = match::ReadLog(path);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_TRUE(d.log.Finished());
    // The arrows in the log are the computer's: the person's went to the
    // left bat as W and S.
    const auto computerKeys = std::count_if(d.log.records.begin(), d.log.records.end(), [](const match::Record& r) {
        return r.kind == match::Kind::Key && RightKey(r.a);
    });
    EXPECT_GT(computerKeys, 20);
    TearDown();
    const match::Outcome out = match::VerifyLog(std::move(d.log));
    EXPECT_FALSE(out.diverged) << "tick " << out.tick << ": " << out.difference;
    EXPECT_TRUE(out.done);
    EXPECT_GT(out.rounds, 1);
    MatchState replayed;
    replayed.values = out.final;
    EXPECT_EQ(replayed.Fingerprint(), played.Fingerprint()) << replayed.Difference(played);
}

// Misses of the computer on the right against a left bat that is always
// under the ball, over a fixed number of balls that reach the computer.
struct Tally {
    int balls = 0;
    int missed = 0;
    std::vector<Heard> presses;
};

class StrengthTest : public ComputerTest {
protected:
    mDremo::Attachment player_;  // the perfect left player
    void Play(int strength, std::uint64_t seed, int balls, Tally& t) {
        Fresh();
        // Unseen, the window paints nothing, and the long run stays short;
        // it keeps the focus all the same.
        W().hide();
        QApplication::setActiveWindow(wexa);
        ASSERT_TRUE(W().KeysReachHandler());
        heard.clear();
        Seat(false, true, strength, seed);
        Hear();
        // The perfect left player: the mouse puts its bat on the ball after
        // every tick (the computer, a source, is seated before it).
        player_ = TheDoor().Attach(
            mDremo::Seat::Watcher, {.afterTick = [this](std::int64_t) {
                if (computer::KeysMoveBats(W()))
                    TheDoor().Apply(
                        {InputKind::Mouse, W().Ball->Top() - 40, static_cast<std::int32_t>(tk::ssLeft), {}});
            }});
        Menu(MenuCommand::Start);
        Menu(MenuCommand::Schwer);
        ASSERT_TRUE(HindernisSchwerDa);
        int dx = SchrittX, points = Punkte2;
        while (t.balls < balls) {
            Advance(16);
            if (dx == 1 && SchrittX == -1 && W().Ball->Left() > 650) ++t.balls;
            if (Punkte2 > points) ++t.balls, ++t.missed;
            dx = SchrittX;
            points = Punkte2;
            if (Over()) {
                Menu(MenuCommand::Start);
                points = Punkte2;
            }
        }
        t.presses = Presses(RightKey);
    }
};

TEST_F(StrengthTest, MissesStayInTheirBandsAndASeedRepeatsItsMatch) {
    // Fixed seeds: the figures are exact, the bands are those of the
    // benchmark's table with room for another seed, and a fault in its aim,
    // its sight or its pace moves them out of them.
    constexpr int kBalls = 300;
    Tally weak, middle, strong, again;
    Play(1, 99, kBalls, weak);
    Play(2, 99, kBalls, middle);
    Play(3, 99, kBalls, strong);
    const auto misses = ::testing::Message() << "missed " << weak.missed << ", " << middle.missed << ", "
                                             << strong.missed << " of " << kBalls;
    const struct {
        const Tally& t;
        double lo, hi;  // per cent
    } bands[] = {{weak, 20, 40}, {middle, 6, 18}, {strong, 1, 6}};
    for (const auto& b : bands) {
        const double share = 100.0 * b.t.missed / kBalls;
        EXPECT_GE(share, b.lo) << misses;
        EXPECT_LE(share, b.hi) << misses;
    }
    EXPECT_GT(weak.missed, middle.missed) << misses;
    EXPECT_GT(middle.missed, strong.missed) << misses;

    Play(2, 99, kBalls, again);
    EXPECT_EQ(again.missed, middle.missed);
    ASSERT_EQ(again.presses.size(), middle.presses.size());
    for (std::size_t i = 0; i < again.presses.size(); ++i) EXPECT_EQ(again.presses[i].at, middle.presses[i].at);
}

}  // namespace
