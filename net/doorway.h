#pragma once
// The host's doorway: connections that have not greeted yet, how long each
// may stay silent, and the senders let go without a greeting, turned away
// at once for a while, longer each time they come back silent. Plain code
// on peers' handles, senders' keys and times; the link does the talking.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

typedef struct _ENetPeer ENetPeer;

namespace net {

class Doorway {
public:
    // `places` is how many connections the host takes at once.
    explicit Doorway(std::size_t places) : places_(places) {}

    // Who a connection comes from, for remembering it once let go.
    // Players over IPv6 all come from this machine's bridge, one port each:
    // there the port tells them apart, elsewhere the address alone.
    static std::uint64_t SenderOf(std::uint32_t address, std::uint16_t port);

    void Came(ENetPeer* peer, std::uint64_t sender, std::int64_t now) { candidates_[peer] = {now, sender}; }
    bool Waiting(ENetPeer* peer) const { return candidates_.count(peer) > 0; }
    void Forget(ENetPeer* peer) { candidates_.erase(peer); }
    std::size_t Size() const { return candidates_.size(); }
    // Everyone still waiting, handed to `each` and forgotten.
    void Close(const std::function<void(ENetPeer*)>& each);

    // The sender was let go without a greeting and is back too soon.
    bool StillWaits(std::uint64_t sender, std::int64_t now) const;
    // Lets go, through `disconnect`, of whoever waited longer than
    // `greetMs` (less when the places fill) to greet; gives how many.
    int LetGoOfTheSilent(std::int64_t now, std::int64_t greetMs, const std::function<void(ENetPeer*)>& disconnect);

    std::size_t Remembered() const { return silent_.size(); }

private:
    struct Candidate {
        std::int64_t since = 0;
        std::uint64_t sender = 0;
    };
    struct Silent {
        int times = 0;
        std::int64_t until = 0;
    };
    void Remember(std::uint64_t sender, std::int64_t now);

    std::size_t places_;
    std::map<ENetPeer*, Candidate> candidates_;
    std::map<std::uint64_t, Silent> silent_;
};

}  // namespace net
