#include "net/doorway.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace net {

namespace {
// A sender whose connection was let go without a greeting is turned away at
// once for this long, twice as long each time again, up to about a minute.
constexpr std::int64_t kSilentWaitMs = 2000;
constexpr int kSilentDoublings = 5;
// When half the places wait for a greeting, a greeting is awaited only this
// long: an honest joiner greets at once, within a round trip.
constexpr std::int64_t kBusyGreetMs = 1000;
constexpr std::size_t kSilentKept = 64;
}  // namespace

std::uint64_t Doorway::SenderOf(std::uint32_t address, std::uint16_t port) {
    const std::uint64_t a = address;
    return address == htonl(INADDR_LOOPBACK) ? a << 16 | port : a << 16;
}

void Doorway::Close(const std::function<void(ENetPeer*)>& each) {
    for (const auto& [peer, candidate] : candidates_) each(peer);
    candidates_.clear();
}

bool Doorway::StillWaits(std::uint64_t sender, std::int64_t now) const {
    const auto it = silent_.find(sender);
    return it != silent_.end() && now < it->second.until;
}

int Doorway::LetGoOfTheSilent(std::int64_t now, std::int64_t greetMs,
                              const std::function<void(ENetPeer*)>& disconnect) {
    // A connection that does not greet holds no place.
    const std::size_t busyFrom = places_ / 2;
    const std::int64_t greet = candidates_.size() >= busyFrom ? std::min(greetMs, kBusyGreetMs) : greetMs;
    int gone = 0;
    for (auto it = candidates_.begin(); it != candidates_.end();) {
        if (now - it->second.since <= greet) {
            ++it;
            continue;
        }
        Remember(it->second.sender, now);
        disconnect(it->first);
        ++gone;
        it = candidates_.erase(it);
    }
    return gone;
}

void Doorway::Remember(std::uint64_t sender, std::int64_t now) {
    if (silent_.size() >= kSilentKept && !silent_.count(sender)) {
        // The one whose wait ends first makes room.
        silent_.erase(std::min_element(silent_.begin(), silent_.end(),
                                       [](const auto& a, const auto& b) { return a.second.until < b.second.until; }));
    }
    Silent& s = silent_[sender];
    s.until = now + (kSilentWaitMs << std::min(s.times, kSilentDoublings));
    ++s.times;
}

}  // namespace net
