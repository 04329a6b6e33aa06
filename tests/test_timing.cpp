// The network's arithmetic without a socket: the round trip measured from
// echoed stamps, the input delay it asks for, the pace that brings the side
// ahead back into step, the verdict on a link too slow for the match, and
// the desync check's fingerprints. Times are milliseconds given by hand.

#include "net/desync.h"
#include "net/timing.h"

#include <gtest/gtest.h>

namespace {

using net::Ticks;
using net::Timing;

// One message from `from` to `to`, sent at `sentAt` and heard at `heardAt`.
Ticks Carry(Timing& from, Timing& to, std::int64_t sentAt, std::int64_t heardAt, bool* sample = nullptr) {
    Ticks t;
    from.Stamp(t, sentAt);
    const bool took = to.Heard(t, heardAt, true);
    if (sample) *sample = took;
    return t;
}

TEST(NetTiming, TheRoundTripLeavesOutTheTimeTheEchoWaited) {
    struct Case {
        const char* name;
        std::int64_t sent, heard, answered, back;
        double rtt;
    };
    const Case cases[] = {
        {"plain", 1000, 1040, 1050, 1100, 90},
        // The stamps are 16 bits: a round trip across their wrap still reads.
        {"across the wrap", 65530, 65560, 65570, 65610, 70},
    };
    for (const Case& c : cases) {
        Timing a, b;
        Carry(a, b, c.sent, c.heard);
        bool sample = false;
        Carry(b, a, c.answered, c.back, &sample);
        EXPECT_TRUE(sample) << c.name;
        EXPECT_DOUBLE_EQ(a.RoundTrip(), c.rtt) << c.name;
    }
}

TEST(NetTiming, OnlyEveryFourthMessageIsASampleAndLaterOnesAreSmoothed) {
    Timing a, b;
    Carry(a, b, 0, 20);
    bool sample = false;
    Carry(b, a, 20, 40, &sample);  // b's first: a sample, echoing a's
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(a.RoundTrip(), 40);
    for (int i = 1; i < 4; ++i) {
        const Ticks t = Carry(b, a, 100 * i, 100 * i + 20, &sample);
        EXPECT_FALSE(t.timing) << i;
        EXPECT_FALSE(sample) << i;
    }
    // The fifth of b's echoes a's first again, which waited 400 ms at b.
    Carry(b, a, 420, 480, &sample);
    ASSERT_TRUE(sample);
    EXPECT_DOUBLE_EQ(a.RoundTrip(), 0.875 * 40 + 0.125 * 80);
}

TEST(NetTiming, NoSampleWithoutAnEchoOrFromBeforeAnythingWasSent) {
    Timing a, b;
    Ticks first;
    b.Stamp(first, 0);  // b has heard nothing to echo
    EXPECT_EQ(first.echoAgeMs, 0xFFFF);
    EXPECT_FALSE(a.Heard(first, 10, true));
    Ticks mine;
    a.Stamp(mine, 20);
    b.Heard(mine, 30, true);
    Ticks answer;
    b.Stamp(answer, 30);
    EXPECT_FALSE(a.Heard(answer, 40, false)) << "an echo of nothing this side sent";
    EXPECT_LT(a.RoundTrip(), 0);
}

TEST(NetTiming, TheDelayFollowsTheRoundTripLessWhatGuessesCover) {
    struct Case {
        std::int64_t rtt;
        int window;
        int delay;
    };
    // One way: half the round trip and its wobble (half of it at first),
    // and half a tick; the lockstep's own tick and the spare guesses aside.
    const Case cases[] = {
        {1, 8, net::kMinDelay}, {140, 8, 5}, {140, 0, 11}, {400, 0, net::kMaxDelay}, {60, 8, net::kMinDelay},
    };
    for (const Case& c : cases) {
        Timing t;
        t.Greeted(c.rtt);
        EXPECT_EQ(t.Delay(net::kMinDelay, c.window, 0), c.delay) << c.rtt << " ms, window " << c.window;
    }
}

TEST(NetTiming, AHigherDelayComesAtOnceALowerOneOnlyWhenItHeld) {
    Timing t;
    t.Greeted(140);  // asks for 11 in lockstep
    EXPECT_EQ(t.Delay(4, 0, 0), 11);
    Timing calm;
    calm.Greeted(1);  // asks for the least
    EXPECT_EQ(calm.Delay(8, 0, 1000), 8);
    EXPECT_EQ(calm.Delay(8, 0, 2999), 8);
    EXPECT_EQ(calm.Delay(8, 0, 3000), net::kMinDelay);
    // A round trip that asked for the same in between starts the wait anew.
    Timing again;
    again.Greeted(1);
    EXPECT_EQ(again.Delay(8, 0, 0), 8);
    EXPECT_EQ(again.Delay(net::kMinDelay, 0, 1000), net::kMinDelay);
    EXPECT_EQ(again.Delay(8, 0, 2500), 8);
}

TEST(NetTiming, AFixedDelayStays) {
    Timing fixed(6);
    fixed.Greeted(400);
    EXPECT_FALSE(fixed.Adapts());
    EXPECT_EQ(fixed.Delay(6, 0, 0), 6);
    Timing t;
    EXPECT_FALSE(t.Adapts());
    t.Greeted(10);
    EXPECT_TRUE(t.Adapts());
}

TEST(NetTiming, TheSideAheadSlowsUntilThePeerCaughtUp) {
    Timing t;
    Ticks peer;
    peer.delay = 2;
    EXPECT_EQ(t.KeepInStep(peer, 100, 8), 1.0) << "no round trip measured yet";
    t.Greeted(0);
    peer.closed = 91;  // the peer ran tick 90: ten behind
    EXPECT_EQ(t.KeepInStep(peer, 100, 0), 1.0) << "lockstep never runs ahead";
    EXPECT_EQ(t.KeepInStep(peer, 100, 8), 1.0) << "one message is no trend";
    double pace = t.KeepInStep(peer, 100, 8);
    EXPECT_LT(pace, 1.0);
    EXPECT_GT(pace, 0.95) << "slower by too little to be seen";
    peer.closed = 101;  // in step: the lead fades away
    for (int i = 0; i < 40 && pace < 1.0; ++i) pace = t.KeepInStep(peer, 100, 8);
    EXPECT_EQ(pace, 1.0);
    EXPECT_EQ(t.Pace(), 1.0);
}

TEST(NetTiming, ALinkTooSlowForThePaceIsNamedUntilItKeepsItAgain) {
    Timing t;
    const auto ticks = [](double ms, double share) { return static_cast<std::int64_t>(ms / net::kTickMs * share); };
    EXPECT_FALSE(t.JudgePace(0, 0, false));
    EXPECT_FALSE(t.JudgePace(1999, ticks(1999, 0.5), false)) << "judged over two seconds";
    EXPECT_TRUE(t.JudgePace(2000, ticks(2000, 0.9), false));
    EXPECT_TRUE(t.Slow());
    // Once slow, 96 % is not yet enough to say it keeps the pace.
    EXPECT_FALSE(t.JudgePace(4000, ticks(2000, 0.9) + ticks(2000, 0.96), false));
    EXPECT_TRUE(t.Slow());
    const std::int64_t at4000 = ticks(2000, 0.9) + ticks(2000, 0.96);
    EXPECT_TRUE(t.JudgePace(6000, at4000 + ticks(2000, 1.0), false));
    EXPECT_FALSE(t.Slow());
    // A stall starts the judgement over: the time it held no tick is not
    // counted against the link.
    const std::int64_t at6000 = at4000 + ticks(2000, 1.0);
    EXPECT_FALSE(t.JudgePace(7000, at6000, true));
    EXPECT_FALSE(t.JudgePace(8000, at6000 + ticks(1000, 1.0), false));
    EXPECT_FALSE(t.JudgePace(9000, at6000 + ticks(2000, 1.0), false));
    EXPECT_FALSE(t.Slow());
}

TEST(NetDesyncCheck, OnlyFingerprintsAPeerCanHaveTakenWait) {
    net::DesyncCheck d;
    d.Take(8, 1);
    d.Take(16, 2);
    struct Case {
        std::uint32_t tick;
        bool taken;
    };
    const Case cases[] = {{0, true} /* none */, {24, true}, {12, false}, {40, false}, {32, true}};
    for (const Case& c : cases) {
        Ticks t;
        t.printTick = c.tick;
        t.print = 7;
        EXPECT_EQ(d.Offer(t, 32), c.taken) << c.tick;
    }
    EXPECT_EQ(d.PeerHeld(), 2u);
    for (std::uint32_t s = 24; s <= 8 * 80; s += 8) d.Take(s, s);
    Ticks old;
    old.printTick = 8;
    EXPECT_FALSE(d.Offer(old, 8 * 80)) << "older than any this side keeps";
}

TEST(NetDesyncCheck, TheFirstDifferingTickIsNamedAndEqualOnesLetGo) {
    net::DesyncCheck d;
    const auto offer = [&d](std::uint32_t tick, std::uint64_t print) {
        Ticks t;
        t.printTick = tick;
        t.print = print;
        return d.Offer(t, 1000);
    };
    d.Take(8, 11);
    d.Take(16, 22);
    ASSERT_TRUE(offer(8, 11));
    ASSERT_TRUE(offer(24, 33));  // this side's is still to come
    EXPECT_EQ(d.Compare(), std::nullopt);
    EXPECT_EQ(d.PeerHeld(), 1u);
    ASSERT_TRUE(offer(16, 99));
    EXPECT_EQ(d.Compare(), std::optional<std::uint32_t>(16));
}

TEST(NetDesyncCheck, ANewFingerprintRidesInThreeMessages) {
    net::DesyncCheck d;
    Ticks none;
    d.Attach(none);
    EXPECT_EQ(none.printTick, 0u);
    d.Take(8, 5);
    d.Take(16, 6);
    for (int i = 0; i < 4; ++i) {
        Ticks t;
        d.Attach(t);
        EXPECT_EQ(t.printTick, i < 3 ? 16u : 0u) << i;
        EXPECT_EQ(t.print, i < 3 ? 6u : 0u) << i;
    }
    EXPECT_EQ(d.Last(), 6u);
}

}  // namespace
