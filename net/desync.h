#pragma once
// Whether the two games still play the same match: every eighth confirmed
// tick each side takes a fingerprint of its match, sends it along with its
// ticks a few times, and holds the peer's until its own for that tick is
// there to compare.

#include "net/protocol.h"

#include <cstdint>
#include <map>
#include <optional>

class QString;

namespace net {

class DesyncCheck {
public:
    // Fingerprints are taken every this many ticks (eight times a second).
    static constexpr std::uint32_t kEvery = 8;

    static bool Due(std::uint32_t tick) { return tick % kEvery == 0; }
    // This side's fingerprint of a confirmed tick.
    void Take(std::uint32_t tick, std::uint64_t print);
    // Puts the newest fingerprint into a message while it is fresh.
    void Attach(Ticks& t);
    // The peer's fingerprint from a message; false when no honest peer can
    // have taken it. `closed`: the last tick this side has closed.
    bool Offer(const Ticks& t, std::uint32_t closed);
    // The first tick whose fingerprints differ, if any; the equal ones
    // compared are let go.
    std::optional<std::uint32_t> Compare();

    const std::map<std::uint32_t, std::uint64_t>& Prints() const { return prints_; }
    std::uint64_t Last() const { return prints_.empty() ? 0 : prints_.rbegin()->second; }
    std::size_t PeerHeld() const { return peerPrints_.size(); }

    // The message of a parting that kept a match log, naming where it is.
    static QString Naming(const QString& message, const QString& logFile);

private:
    std::map<std::uint32_t, std::uint64_t> prints_;
    std::map<std::uint32_t, std::uint64_t> peerPrints_;
    std::uint32_t sends_ = 0;
};

}  // namespace net
