// The host's doorway without a socket: connections that do not greet are
// let go, the senders behind them wait longer each time they come back
// silent, the list of them stays bounded, and patience shortens when the
// places fill. Peers are stand-in handles; times are milliseconds by hand.

#include "net/doorway.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <vector>

namespace {

using net::Doorway;

constexpr std::size_t kPlaces = 16;
constexpr std::int64_t kGreetMs = 3000;

// Handles that are never followed, only told apart.
struct Peers {
    // Only the addresses matter: operator[] hands out neighbouring bytes, so each index below 128
    // gives a distinct handle that must not be dereferenced.
    char slots[kPlaces * 8] = {};
    ENetPeer* operator[](std::size_t i) { return reinterpret_cast<ENetPeer*>(&slots[i]); }
};

struct Door {
    Doorway door{kPlaces};
    std::vector<ENetPeer*> gone;
    // Returns how many were let go in this call, while gone keeps adding up across calls.
    int LetGo(std::int64_t now) {
        return door.LetGoOfTheSilent(now, kGreetMs, [this](ENetPeer* p) { gone.push_back(p); });
    }
};

// The port is the same for every n and the address is not loopback, so only n tells these senders
// apart. The sum is made in host order, then turned to network order.
std::uint64_t Sender(std::uint32_t n) { return Doorway::SenderOf(htonl(0x0a000000u + n), 40000); }

TEST(Doorway, ASilentSenderBackAgainWaitsTwiceAsLongUpToAMinute) {
    Peers peers;
    Door d;
    const std::uint64_t s = Sender(1);
    std::int64_t now = 0;
    // Each wait doubles the one before from 2000 up to 64000; the seventh silence shows that it
    // stays there.
    const std::int64_t expected[] = {2000, 4000, 8000, 16000, 32000, 64000, 64000};
    for (const std::int64_t wait : expected) {
        ASSERT_FALSE(d.door.StillWaits(s, now));
        d.door.Came(peers[0], s, now);
        // Patience is inclusive: a connection that came at 0 is still kept at 3000 and let go at
        // 3001.
        now += kGreetMs;
        EXPECT_EQ(d.LetGo(now), 0) << "a connection may take its full patience to greet";
        now += 1;
        ASSERT_EQ(d.LetGo(now), 1);
        EXPECT_TRUE(d.door.StillWaits(s, now + wait - 1)) << wait;
        EXPECT_FALSE(d.door.StillWaits(s, now + wait)) << wait;
        EXPECT_FALSE(d.door.StillWaits(Sender(2), now)) << "only the silent sender waits";
        // The sender returns in the very millisecond its wait ends: let go at 3001 with a wait of
        // 2000, it comes again at 5001.
        now += wait;
    }
    EXPECT_EQ(d.gone.size(), std::size(expected));
    EXPECT_EQ(d.door.Size(), 0u);
}

TEST(Doorway, RememberedSendersStayBoundedAndTheFirstToBeFreeMakesRoom) {
    Peers peers;
    Door d;
    // One new silent sender each millisecond: every wait still runs at the end.
    const std::int64_t end = 199 + kGreetMs + 1;
    // Each round empties the door before the next, so one handle serves all senders. Sender n is
    // let go at n + 3001 and waits until n + 5001; even sender 0 would wait until 5001, well past
    // end at 3200.
    for (std::uint32_t n = 0; n < 200; ++n) {
        d.door.Came(peers[0], Sender(n), n);
        ASSERT_EQ(d.LetGo(n + kGreetMs + 1), 1);
        EXPECT_LE(d.door.Remembered(), 64u);
    }
    EXPECT_EQ(d.door.Remembered(), 64u);
    EXPECT_TRUE(d.door.StillWaits(Sender(199), end));
    // With 64 remembered out of 200, senders 136 to 199 remain and 135 is the last one dropped.
    EXPECT_TRUE(d.door.StillWaits(Sender(200 - 64), end));
    EXPECT_FALSE(d.door.StillWaits(Sender(200 - 65), end)) << "its wait ended first, so it made room";
}

TEST(Doorway, PatienceShortensWhenHalfThePlacesWait) {
    struct Case {
        std::size_t waiting;
        std::int64_t after;
        int letGo;
    };
    // With 16 places, 7 waiting still get the full 3000 ms, but from 8 on patience is 1000 ms,
    // again inclusive.
    const Case cases[] = {
        {kPlaces / 2 - 1, 2000, 0},
        {kPlaces / 2 - 1, kGreetMs + 1, static_cast<int>(kPlaces / 2 - 1)},
        {kPlaces / 2, 1000, 0},
        {kPlaces / 2, 1001, static_cast<int>(kPlaces / 2)},
    };
    for (const Case& c : cases) {
        Peers peers;
        Door d;
        for (std::size_t i = 0; i < c.waiting; ++i) d.door.Came(peers[i], Sender(static_cast<std::uint32_t>(i)), 0);
        EXPECT_EQ(d.LetGo(c.after), c.letGo) << c.waiting << " waiting, after " << c.after;
        EXPECT_EQ(d.door.Size(), c.waiting - static_cast<std::size_t>(c.letGo));
    }
}

TEST(Doorway, GreetingOrClosingFreesThePlaceWithoutMarkingTheSender) {
    Peers peers;
    Door d;
    d.door.Came(peers[0], Sender(1), 0);
    d.door.Came(peers[1], Sender(2), 0);
    d.door.Came(peers[2], Sender(3), 0);
    d.door.Forget(peers[0]);
    EXPECT_FALSE(d.door.Waiting(peers[0]));
    EXPECT_TRUE(d.door.Waiting(peers[1]));
    std::vector<ENetPeer*> closed;
    d.door.Close([&](ENetPeer* p) { closed.push_back(p); });
    // The callback gets the handles in the order they came, without the forgotten one.
    EXPECT_EQ(closed, (std::vector<ENetPeer*>{peers[1], peers[2]}));
    EXPECT_EQ(d.door.Size(), 0u);
    // By now the full patience has passed, so a connection left behind would be let go here and
    // its sender made to wait.
    EXPECT_EQ(d.LetGo(kGreetMs + 1), 0);
    EXPECT_FALSE(d.door.StillWaits(Sender(2), kGreetMs + 1));
}

TEST(Doorway, SendersThroughTheBridgeAreToldApartByPortOthersByAddress) {
    const std::uint32_t loop = htonl(INADDR_LOOPBACK);
    const std::uint32_t far = htonl(0xc0a80002u);
    EXPECT_NE(Doorway::SenderOf(loop, 5000), Doorway::SenderOf(loop, 5001));
    EXPECT_EQ(Doorway::SenderOf(far, 5000), Doorway::SenderOf(far, 5001));
    EXPECT_NE(Doorway::SenderOf(far, 5000), Doorway::SenderOf(htonl(0xc0a80003u), 5000));
}

}  // namespace
