// The door every input of a match passes, and the clock's ticks it stamps
// them with: what a replay, the computer and a network peer rely on.

#include "game/door.h"
#include "game/fingerprint.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/zufall.h"

#include <string>
#include <vector>

using namespace testing_wexa;
using mDremo::Input;
using mDremo::InputKind;
using mDremo::MenuCommand;
using mDremo::Stamp;
using mDremo::TheDoor;

namespace {

struct ClockTest : ::testing::Test {
    void SetUp() override { tk::InstallClock(&clock); }
    void TearDown() override { tk::InstallClock(nullptr); }
    tk::ManualClock clock;
};

// Within a tick the timers run in time order, then AfterTick once; a timer
// due between two ticks runs on the later one.
TEST_F(ClockTest, AfterTickFollowsEveryTimerOfItsTickAndOnlyThose) {
    std::vector<std::string> seen;
    tk::TTimer fast(nullptr, 1);
    tk::TTimer bar(nullptr, 300);
    fast.OnTimer = [&] { seen.push_back("fast@" + std::to_string(clock.Tick())); };
    bar.OnTimer = [&] { seen.push_back("bar@" + std::to_string(clock.Tick())); };
    clock.AfterTick = [&](std::int64_t tick) {
        seen.push_back("after@" + std::to_string(tick));
        EXPECT_EQ(clock.Tick(), tick);
    };
    fast.Start();
    bar.Start();
    clock.AdvanceUs(18 * tk::Clock::kTickUs + 100);
    seen.clear();
    clock.AdvanceUs(2 * tk::Clock::kTickUs);  // ticks 19 and 20; 300 ms falls due in 20
    const std::vector<std::string> want = {"fast@19", "after@19", "bar@20", "fast@20", "after@20"};
    EXPECT_EQ(seen, want);
}

TEST_F(ClockTest, MayRunHoldsBeforeATickUntilReleased) {
    int ran = 0;
    tk::TTimer t(nullptr, 1);
    t.OnTimer = [&] { ++ran; };
    clock.MayRun = [](std::int64_t tick) { return tick < 5; };
    t.Start();
    clock.Advance(1000);
    EXPECT_EQ(ran, 4);
    EXPECT_TRUE(clock.Held());
    EXPECT_EQ(clock.Tick(), 4) << "the clock stands before the tick it may not run";
    clock.MayRun = {};
    clock.Release();
    clock.AdvanceUs(tk::Clock::kTickUs);
    EXPECT_EQ(ran, 5) << "after the release the held tick runs first, nothing is skipped";
}

class DoorTest : public WexaTest {};

TEST_F(DoorTest, InputsAreStampedWithTheirTickAndOrderAndHeardBeforeTheyRun) {
    std::vector<std::pair<Input, Stamp>> heard;
    TheDoor().Listen([&](const Input& in, const Stamp& s) { heard.emplace_back(in, s); });
    Advance(40);  // inside tick 2
    Key(Qt::Key_W);
    Key(Qt::Key_Escape);  // the quit question, answered "Nein"
    Advance(20);          // tick 3
    W().Start1->Action()->trigger();
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(heard[0].first, (Input{InputKind::Key, 'W', 0, {}}));
    EXPECT_EQ(heard[0].second, (Stamp{2, 0}));
    EXPECT_EQ(heard[1].first.a, tk::VK_ESCAPE);
    EXPECT_EQ(heard[1].second, (Stamp{2, 1}));
    EXPECT_EQ(heard[2].first.kind, InputKind::QuitDeclined);
    EXPECT_EQ(heard[3].first, (Input{InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}}));
    EXPECT_EQ(heard[3].second, (Stamp{3, 0}));
    EXPECT_EQ(heard[4].first.kind, InputKind::TimeOfDay) << "the seed's reading follows the command that made it";
    EXPECT_EQ(heard[4].second, (Stamp{3, 1}));
}

TEST_F(DoorTest, ASourceCanTakeTheDesktopsInputsAndAnswerTheSeedsReading) {
    StartAndPlay();
    const int top = W().Schlaeger2->Top();
    TheDoor().Intercept = [](const Input& in) { return in.kind == InputKind::Key; };
    Key(Qt::Key_S);
    EXPECT_EQ(W().Schlaeger2->Top(), top) << "taken keys never reach the bat";
    TheDoor().Apply({InputKind::Key, 'S', 0, {}});
    EXPECT_EQ(W().Schlaeger2->Top(), top + 15) << "a source's key does";

    TheDoor().TimeOfDay = [](std::int32_t) { return 12345; };
    tk::ZufallStart();
    EXPECT_EQ(tk::ZufallSeed(), 12345u);
}

// The whole point of the door: the inputs it heard, fed back on their ticks
// into a fresh game, give the same match.
TEST_F(DoorTest, HeardInputsReplayedOnTheirTicksGiveTheSameMatch) {
    std::vector<std::pair<Input, Stamp>> log;
    TheDoor().Listen([&](const Input& in, const Stamp& s) { log.emplace_back(in, s); });
    h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), QTime(9, 41, 7, 333), Qt::UTC));
    W().Schwer1->SetEnabled(true);
    W().Start1->Action()->trigger();
    for (int i = 0; i < 400; ++i) {
        // Keys and mouse at odd moments between ticks.
        h->clock.AdvanceUs(37'000 + (i % 7) * 1'111);
        if (i % 3 == 0) Key(i % 2 ? Qt::Key_Up : Qt::Key_S);
        if (i % 5 == 0) MouseMove(100 + (i * 37) % 300, i % 2 ? Qt::LeftButton : Qt::RightButton);
        if (i == 150) W().Schwer1->Action()->trigger();
        if (i == 250) Key(Qt::Key_P);
        if (i == 260) Key(Qt::Key_P);
    }
    const std::int64_t endTick = h->clock.Tick();
    const mDremo::MatchState played = mDremo::CaptureMatch(W());
    ASSERT_GT(log.size(), 100u);

    Fresh();  // the same name is typed at start-up again
    std::size_t next = 0;
    // The seeds read what was read in play, in order.
    std::vector<std::int32_t> readings;
    for (const auto& [in, s] : log)
        if (in.kind == InputKind::TimeOfDay) readings.push_back(in.a);
    std::size_t reading = 0;
    TheDoor().TimeOfDay = [&](std::int32_t) { return readings.at(reading++); };
    while (next < log.size()) {
        const auto& [in, s] = log[next++];
        if (in.kind == InputKind::TimeOfDay || in.kind == InputKind::Name || in.kind == InputKind::QuitDeclined)
            continue;
        h->clock.AdvanceUs(s.tick * tk::Clock::kTickUs - h->clock.NowUs());
        TheDoor().Apply(in);
    }
    h->clock.AdvanceUs(endTick * tk::Clock::kTickUs - h->clock.NowUs());
    const mDremo::MatchState replayed = mDremo::CaptureMatch(W());
    EXPECT_EQ(replayed, played) << replayed.Difference(played);
    EXPECT_EQ(reading, readings.size());
}

}  // namespace
