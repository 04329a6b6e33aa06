#include "net/desync.h"

#include <QString>

namespace net {

namespace {
constexpr std::uint32_t kRepeats = 3;
constexpr std::size_t kKept = 64;
// The peer's fingerprints wait here for this side's own; those it can have
// taken lie within the ticks this side keeps, so more than this is no peer's.
constexpr std::size_t kMaxPeerPrints = 80;
}  // namespace

void DesyncCheck::Take(std::uint32_t tick, std::uint64_t print) {
    prints_[tick] = print;
    while (prints_.size() > kKept) prints_.erase(prints_.begin());
    sends_ = 0;
}

void DesyncCheck::Attach(Ticks& t) {
    // A fingerprint rides in the next few messages after it was taken, so
    // one lost datagram does not lose it.
    if (prints_.empty() || sends_ >= kRepeats) return;
    ++sends_;
    t.printTick = prints_.rbegin()->first;
    t.print = prints_.rbegin()->second;
}

bool DesyncCheck::Offer(const Ticks& t, std::uint32_t closed) {
    if (t.printTick == 0) return true;
    // A fingerprint the peer can have taken lies on a tick it ran, so one
    // this side has closed, and not before this side's oldest: only those
    // wait here, whatever else a message claims.
    if (!Due(t.printTick) || t.printTick > closed || (!prints_.empty() && t.printTick < prints_.begin()->first))
        return false;
    peerPrints_[t.printTick] = t.print;
    while (peerPrints_.size() > kMaxPeerPrints) peerPrints_.erase(peerPrints_.begin());
    return true;
}

std::optional<std::uint32_t> DesyncCheck::Compare() {
    for (auto it = peerPrints_.begin(); it != peerPrints_.end();) {
        const auto own = prints_.find(it->first);
        if (own == prints_.end()) {
            // Ours is still to come, or long gone.
            if (!prints_.empty() && it->first < prints_.begin()->first)
                it = peerPrints_.erase(it);
            else
                ++it;
            continue;
        }
        if (own->second != it->second) return it->first;
        it = peerPrints_.erase(it);
    }
    return std::nullopt;
}

QString DesyncCheck::Naming(const QString& message, const QString& logFile) {
    if (logFile.isEmpty()) return message;
    return message + QStringLiteral(" Der Verlauf steht in %1.").arg(logFile);
}

}  // namespace net
