#pragma once
// Sealing what the two sides say on the rendezvous broker: encrypted and
// authenticated with the room's key, each with a fresh nonce and the time it
// was written. What comes back is opened only when its seal holds, it is
// fresh, and it was not heard before, so a broker or anyone on it can read
// nothing, change nothing and replay nothing.

#include <QByteArray>

#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace net {

class Sealer {
public:
    enum class Verdict { Opened, Malformed, Forged, Stale, Replayed };
    // How far a time stamp may lie from this side's clock, either way: two
    // homes' clocks rarely differ by more than a few seconds.
    static constexpr std::int64_t kFreshMs = 30'000;
    static constexpr int kMaxSealed = 4096;
    static constexpr std::size_t kRemembered = 512;

    // `wallMs`: the time of day in milliseconds since 1970 (UTC).
    Sealer(QByteArray key, std::function<std::int64_t()> wallMs);
    ~Sealer();
    Sealer(const Sealer&) = delete;
    Sealer& operator=(const Sealer&) = delete;

    QByteArray Seal(const QByteArray& plain) const;
    std::optional<QByteArray> Open(const QByteArray& sealed);
    Verdict LastVerdict() const { return verdict_; }

private:
    void Forget(std::int64_t now);

    QByteArray key_;
    std::function<std::int64_t()> wallMs_;
    std::map<QByteArray, std::int64_t> heard_;  // nonce -> its time stamp
    std::int64_t floor_ = INT64_MIN;            // stamps up to here are refused
    Verdict verdict_ = Verdict::Opened;
};

}  // namespace net
