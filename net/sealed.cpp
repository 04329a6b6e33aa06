#include "net/sealed.h"

#include <QtEndian>

#include <sodium.h>

#include <algorithm>

namespace net {

namespace {
constexpr char kFormat = 1;
constexpr int kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr int kStamp = 8;
constexpr int kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

const unsigned char* Bytes(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }
unsigned char* Bytes(QByteArray& b) { return reinterpret_cast<unsigned char*>(b.data()); }
}  // namespace

Sealer::Sealer(QByteArray key, std::function<std::int64_t()> wallMs)
    : key_(std::move(key)), wallMs_(std::move(wallMs)) {
    // Fails only where the system has no random numbers; sealing refuses then.
    if (sodium_init() < 0) key_.clear();
}

Sealer::~Sealer() { sodium_memzero(key_.data(), static_cast<std::size_t>(key_.size())); }

QByteArray Sealer::Seal(const QByteArray& plain) const {
    if (key_.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) return {};
    QByteArray inner(kStamp, '\0');
    qToBigEndian<std::int64_t>(wallMs_(), inner.data());
    inner += plain;
    QByteArray out(1 + kNonce + inner.size() + kTag, '\0');
    out[0] = kFormat;
    randombytes_buf(out.data() + 1, kNonce);
    unsigned long long written = 0;
    // The format byte is bound into the seal as associated data.
    crypto_aead_xchacha20poly1305_ietf_encrypt(Bytes(out) + 1 + kNonce, &written, Bytes(inner),
                                               static_cast<unsigned long long>(inner.size()), Bytes(out), 1, nullptr,
                                               Bytes(out) + 1, Bytes(key_));
    sodium_memzero(inner.data(), static_cast<std::size_t>(inner.size()));
    return out;
}

std::optional<QByteArray> Sealer::Open(const QByteArray& sealed) {
    if (sealed.size() < 1 + kNonce + kTag + kStamp || sealed.size() > kMaxSealed || sealed[0] != kFormat ||
        key_.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
        verdict_ = Verdict::Malformed;
        return std::nullopt;
    }
    QByteArray inner(sealed.size() - 1 - kNonce - kTag, '\0');
    unsigned long long read = 0;
    const bool genuine =
        crypto_aead_xchacha20poly1305_ietf_decrypt(Bytes(inner), &read, nullptr, Bytes(sealed) + 1 + kNonce,
                                                   static_cast<unsigned long long>(sealed.size() - 1 - kNonce),
                                                   Bytes(sealed), 1, Bytes(sealed) + 1, Bytes(key_)) == 0;
    if (!genuine) {
        verdict_ = Verdict::Forged;
        return std::nullopt;
    }
    const std::int64_t now = wallMs_();
    const std::int64_t stamp = qFromBigEndian<std::int64_t>(inner.constData());
    if (stamp < now - kFreshMs || stamp > now + kFreshMs || stamp <= floor_) {
        verdict_ = Verdict::Stale;
        return std::nullopt;
    }
    Forget(now);
    const QByteArray nonce = sealed.mid(1, kNonce);
    if (heard_.count(nonce)) {
        verdict_ = Verdict::Replayed;
        return std::nullopt;
    }
    heard_.emplace(nonce, stamp);
    verdict_ = Verdict::Opened;
    return inner.mid(kStamp);
}

void Sealer::Forget(std::int64_t now) {
    // A nonce older than the window cannot pass the time check again, so it
    // need not be remembered. Only sealed messages get here, so nobody
    // without the key can fill the memory.
    for (auto it = heard_.begin(); it != heard_.end();)
        it = it->second < now - kFreshMs ? heard_.erase(it) : std::next(it);
    while (heard_.size() >= kRemembered) {
        auto oldest = heard_.begin();
        for (auto it = heard_.begin(); it != heard_.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        // What is forgotten early must not pass again: nothing as old is taken.
        floor_ = std::max(floor_, oldest->second);
        heard_.erase(oldest);
    }
}

}  // namespace net
