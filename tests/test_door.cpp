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
using mDremo::Attachment;
using mDremo::Input;
using mDremo::InputKind;
using mDremo::MenuCommand;
using mDremo::Seat;
using mDremo::Stamp;
using mDremo::TheDoor;

namespace {

// The fixture owns the clock it installs, so TearDown uninstalls it before the member is
// destroyed. Timers local to a test body are gone by then.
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
    // Stopping 100 µs past tick 18 keeps the next step off a tick's edge: two ticks more end 100
    // µs past tick 20, so exactly 19 and 20 fall inside it. Clearing the list drops what the first
    // 18 ticks wrote.
    clock.AdvanceUs(18 * tk::Clock::kTickUs + 100);
    seen.clear();
    clock.AdvanceUs(2 * tk::Clock::kTickUs);  // ticks 19 and 20; 300 ms falls due in 20
    // The 1 ms timer runs once per tick, however many milliseconds a tick spans. The order inside
    // tick 20 counts too: the 300 ms timer comes before the 1 ms one although it was started
    // second.
    const std::vector<std::string> want = {"fast@19", "after@19", "bar@20", "fast@20", "after@20"};
    EXPECT_EQ(seen, want);
}

TEST_F(ClockTest, MayRunHoldsBeforeATickUntilReleased) {
    int ran = 0;
    tk::TTimer t(nullptr, 1);
    t.OnTimer = [&] { ++ran; };
    // Ticks 1 to 4 pass and 5 is refused, so the 1000 ms asked for below stop early with four
    // runs.
    clock.MayRun = [](std::int64_t tick) { return tick < 5; };
    t.Start();
    clock.Advance(1000);
    EXPECT_EQ(ran, 4);
    EXPECT_TRUE(clock.Held());
    EXPECT_EQ(clock.Tick(), 4) << "the clock stands before the tick it may not run";
    // The condition is emptied before the release, since it would refuse tick 5 again.
    clock.MayRun = {};
    clock.Release();
    clock.AdvanceUs(tk::Clock::kTickUs);
    // One tick of time after the release gives one run, 4 + 1 = 5: what was left of the 1000 ms
    // when the clock was held is not made up.
    EXPECT_EQ(ran, 5) << "after the release the held tick runs first, nothing is skipped";
}

// Whatever attaches to the match is asked and heard in the order of its
// seat, whenever it attached, and leaves with its scope.
struct AttachTest : ClockTest {
    // The door is shared by the whole process, so it is emptied before and after each test. The
    // clock is installed first and removed last, so both resets happen with it in place.
    void SetUp() override {
        ClockTest::SetUp();
        TheDoor().Reset();
    }
    void TearDown() override {
        TheDoor().Reset();
        ClockTest::TearDown();
    }
    // An attachment that writes each call it gets as "name:what".
    Attachment Log(Seat seat, std::string name, bool takes = false) {
        // The comma expressions write the call down and then give the answer. The handlers write
        // into this fixture, and the caller has to keep the returned Attachment, because dropping
        // it detaches them. No settled handler is given, which counts as settled.
        return TheDoor().Attach(
            seat, {.take = [this, name, takes](const Input&) { return calls.push_back(name + ":take"), takes; },
                   .hear = [this, name](const Input&, const Stamp&) { calls.push_back(name + ":hear"); },
                   .mayRun = [this, name](std::int64_t) { return calls.push_back(name + ":may"), true; },
                   .afterTick = [this, name](std::int64_t) { calls.push_back(name + ":after"); }});
    }
    std::vector<std::string> Tick() {
        // Calls left from earlier steps are dropped, so the result holds one tick's calls and can
        // be compared whole.
        calls.clear();
        clock.AdvanceUs(tk::Clock::kTickUs);
        return calls;
    }
    std::vector<std::string> calls;
};

TEST_F(AttachTest, SeatsSetTheOrderAndTheFirstTakerEndsTheQuestion) {
    tk::TTimer pulse(nullptr, 1);
    pulse.Start();
    // Attached deliberately out of seat order. The two on Seat::Source show the tie: within one
    // seat, the earlier attached goes first.
    const Attachment watcher = Log(Seat::Watcher, "watcher");
    const Attachment source = Log(Seat::Source, "source", true);
    const Attachment recorder = Log(Seat::Recorder, "recorder");
    const Attachment window = Log(Seat::Window, "window");
    const Attachment second = Log(Seat::Source, "second");
    using V = std::vector<std::string>;
    // Everyone is asked mayRun before anyone gets afterTick: the asking comes before the tick
    // runs, the telling after it.
    EXPECT_EQ(Tick(), (V{"window:may", "recorder:may", "source:may", "second:may", "watcher:may", "window:after",
                         "recorder:after", "source:after", "second:after", "watcher:after"}));
    calls.clear();
    // The source answers true, so the second source and the watcher are not asked, and the taken
    // input is not heard by anyone either.
    TheDoor().FromDesktop({InputKind::Key, 'W', 0, {}});
    EXPECT_EQ(calls, (V{"window:take", "recorder:take", "source:take"})) << "taken: nobody after it is asked";
    calls.clear();
    // Note reports something that has already happened: nobody is asked to take it, and even the
    // source that takes everything merely hears it.
    TheDoor().Note({InputKind::Name, 0, 0, QStringLiteral("Anna")});
    EXPECT_EQ(calls, (V{"window:hear", "recorder:hear", "source:hear", "second:hear", "watcher:hear"}));
}

TEST_F(AttachTest, AHoldEndsTheAskingAndAnUnsettledTickReachesOnlyTheSourcesAndAfter) {
    tk::TTimer pulse(nullptr, 1);
    pulse.Start();
    const Attachment window = Log(Seat::Window, "window");
    const Attachment recorder = Log(Seat::Recorder, "recorder");
    const Attachment watcher = Log(Seat::Watcher, "watcher");
    bool settled = false, may = true;
    // Both flags are captured by reference, so the test switches the source's answers between
    // ticks without attaching it anew.
    const Attachment source =
        TheDoor().Attach(Seat::Source, {.mayRun = [&](std::int64_t) { return calls.push_back("source:may"), may; },
                                        .afterTick = [&](std::int64_t) { calls.push_back("source:after"); },
                                        .settled = [&](std::int64_t) { return settled; }});
    using V = std::vector<std::string>;
    // While the source calls the tick unsettled, the seats before it, window and recorder, get no
    // afterTick; the source itself and the watcher behind it still do.
    EXPECT_EQ(Tick(), (V{"window:may", "recorder:may", "source:may", "watcher:may", "source:after", "watcher:after"}));
    settled = true;
    EXPECT_EQ(Tick(), (V{"window:may", "recorder:may", "source:may", "watcher:may", "window:after", "recorder:after",
                         "source:after", "watcher:after"}));
    may = false;
    // The refusal comes from the third asked, so the watcher is not reached, and as the tick does
    // not run there is no afterTick for anyone.
    EXPECT_EQ(Tick(), (V{"window:may", "recorder:may", "source:may"}));
    EXPECT_TRUE(clock.Held());
}

TEST_F(AttachTest, LeavingTheScopeDetachesAndTheClockIsLeftAsItWas) {
    tk::TTimer pulse(nullptr, 1);
    pulse.Start();
    using V = std::vector<std::string>;
    {
        Attachment outer = Log(Seat::Source, "outer");
        {
            const Attachment inner = Log(Seat::Watcher, "inner");
            EXPECT_EQ(Tick(), (V{"outer:may", "inner:may", "outer:after", "inner:after"}));
        }
        EXPECT_EQ(Tick(), (V{"outer:may", "outer:after"}));
        // Moved, it stays attached once; released, it is gone before its scope ends.
        Attachment moved = std::move(outer);
        EXPECT_EQ(Tick(), (V{"outer:may", "outer:after"}));
        moved.Release();
        EXPECT_FALSE(moved);
        EXPECT_EQ(Tick(), V{});
    }
    // With the last attachment gone the door has taken its own two hooks off the clock again.
    EXPECT_FALSE(clock.MayRun);
    EXPECT_FALSE(clock.AfterTick);
    // One that leaves while the door asks is asked no further.
    Attachment late;
    // The handler refers to late, so late is declared before it, still empty, and outlives it. It
    // is filled below with a seat behind this one, so its afterTick would come next.
    const Attachment first = TheDoor().Attach(Seat::Source, {.afterTick = [&](std::int64_t) {
                                                  calls.push_back("first:after");
                                                  late.Release();
                                              }});
    late = Log(Seat::Watcher, "late");
    // late was still attached when the tick was asked for, hence its one call; released during the
    // telling, it is skipped there.
    EXPECT_EQ(Tick(), (V{"late:may", "first:after"}));
}

class DoorTest : public WexaTest {};

TEST_F(DoorTest, InputsAreStampedWithTheirTickAndOrderAndHeardBeforeTheyRun) {
    std::vector<std::pair<Input, Stamp>> heard;
    const Attachment ear =
        TheDoor().Attach(Seat::Watcher, {.hear = [&](const Input& in, const Stamp& s) { heard.emplace_back(in, s); }});
    Advance(40);  // inside tick 2
    Key(Qt::Key_W);
    Key(Qt::Key_Escape);  // the quit question, answered "Nein"
    Advance(20);          // tick 3
    // The order within a tick starts again at 0: the two keys had 0 and 1 in tick 2, and this
    // command is 0 in tick 3.
    W().Start1->Action()->trigger();
    ASSERT_GE(heard.size(), 5u);
    EXPECT_EQ(heard[0].first, (Input{InputKind::Key, 'W', 0, {}}));
    EXPECT_EQ(heard[0].second, (Stamp{2, 0}));
    EXPECT_EQ(heard[1].first.a, tk::VK_ESCAPE);
    EXPECT_EQ(heard[1].second, (Stamp{2, 1}));
    EXPECT_EQ(heard[2].first.kind, InputKind::QuitDeclined);
    EXPECT_EQ(heard[3].first, (Input{InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}}));
    EXPECT_EQ(heard[3].second, (Stamp{3, 0}));
    // This order holds because an input is heard before it is carried out. Heard afterwards, the
    // reading taken while starting would come ahead of its own command.
    EXPECT_EQ(heard[4].first.kind, InputKind::TimeOfDay) << "the seed's reading follows the command that made it";
    EXPECT_EQ(heard[4].second, (Stamp{3, 1}));
}

TEST_F(DoorTest, ASourceCanTakeTheDesktopsInputsAndAnswerTheSeedsReading) {
    StartAndPlay();
    const int top = W().Schlaeger2->Top();
    const Attachment keys =
        TheDoor().Attach(Seat::Source, {.take = [](const Input& in) { return in.kind == InputKind::Key; }});
    Key(Qt::Key_S);
    EXPECT_EQ(W().Schlaeger2->Top(), top) << "taken keys never reach the bat";
    // Apply does not ask the takers: the attachment above still takes keys, yet this one moves the
    // bat. That is how a source feeds in inputs without catching them itself.
    TheDoor().Apply({InputKind::Key, 'S', 0, {}});
    EXPECT_EQ(W().Schlaeger2->Top(), top + 15) << "a source's key does";

    // The handler is given the clock's reading and its return value replaces it, so the seed
    // becomes 12345 whatever the time is.
    const Attachment time = TheDoor().Attach(Seat::Source, {.timeOfDay = [](std::int32_t) { return 12345; }});
    tk::ZufallStart();
    EXPECT_EQ(tk::ZufallSeed(), 12345u);
}

// The whole point of the door: the inputs it heard, fed back on their ticks
// into a fresh game, give the same match.
TEST_F(DoorTest, HeardInputsReplayedOnTheirTicksGiveTheSameMatch) {
    std::vector<std::pair<Input, Stamp>> log;
    const Attachment ear =
        TheDoor().Attach(Seat::Recorder, {.hear = [&](const Input& in, const Stamp& s) { log.emplace_back(in, s); }});
    // The replay does not set this date, so its seeds can match only through the readings in the
    // log.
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
    // The end is kept separately, since the last input may lie some ticks before it, and both
    // values are taken before Fresh() replaces the game.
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
    // at() throws if the replay asks for more readings than play did; the count compared at the
    // end catches fewer.
    const Attachment time =
        TheDoor().Attach(Seat::Source, {.timeOfDay = [&](std::int32_t) { return readings.at(reading++); }});
    while (next < log.size()) {
        const auto& [in, s] = log[next++];
        // These are not applied: readings come back through the attachment above, and the name
        // through start-up.
        if (in.kind == InputKind::TimeOfDay || in.kind == InputKind::Name || in.kind == InputKind::QuitDeclined)
            continue;
        // Advances to the start of the input's tick, and by nothing for a second input in the same
        // tick. Play gave it somewhere inside that tick, so an equal result shows that tick and
        // order are enough.
        h->clock.AdvanceUs(s.tick * tk::Clock::kTickUs - h->clock.NowUs());
        TheDoor().Apply(in);
    }
    h->clock.AdvanceUs(endTick * tk::Clock::kTickUs - h->clock.NowUs());
    const mDremo::MatchState replayed = mDremo::CaptureMatch(W());
    EXPECT_EQ(replayed, played) << replayed.Difference(played);
    EXPECT_EQ(reading, readings.size());
}

}  // namespace
