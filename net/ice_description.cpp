/*
 * Packs one side's credentials and candidates into a compact byte string and reads the peer's
 * back. Writing appends fixed-width numbers and length-prefixed texts to one buffer and checks
 * nothing but the number of candidates. Reading goes through a Reader whose first failed read
 * makes the later ones fail too, so the decoder can take several fields and ask Ok() once. A
 * description is then accepted whole or not at all: one bad candidate or one byte too many refuses
 * it.
 */
#include "net/ice_description.h"

#include <algorithm>
#include <cctype>

namespace net {

namespace {

constexpr char kMagic = 'W';
constexpr char kVersion = 1;

// The cast matters: a byte above 127 may be a negative char, which isalnum must not be given.
bool IceChars(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'; });
}

bool Within(const QByteArray& text, int low, int high) {
    return text.size() >= low && text.size() <= high && IceChars(text);
}

// An address a peer across the internet can have: nothing that would turn our
// checks towards this machine or a whole network.

void PutU8(QByteArray& out, std::uint8_t value) { out.append(static_cast<char>(value)); }
// High byte first: port 3478 goes out as 0x0D, 0x96.
void PutU16(QByteArray& out, std::uint16_t value) {
    PutU8(out, static_cast<std::uint8_t>(value >> 8));
    PutU8(out, static_cast<std::uint8_t>(value));
}
void PutU32(QByteArray& out, std::uint32_t value) {
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
    PutU16(out, static_cast<std::uint16_t>(value));
}
// The length takes one byte, so a text may have at most 255; the decoder's largest limit, 64, lies
// well below that.
void PutText(QByteArray& out, const QByteArray& text) {
    PutU8(out, static_cast<std::uint8_t>(text.size()));
    out.append(text);
}

// Reads from the peer's bytes; any read past the end marks the whole read bad.
class Reader {
public:
    // Keeps a reference, so the bytes must outlive the reader.
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    bool Ok() const { return ok_; }
    bool AtEnd() const { return ok_ && pos_ == bytes_.size(); }
    std::uint8_t U8() {
        const QByteArray b = Bytes(1);
        return ok_ ? static_cast<std::uint8_t>(b[0]) : 0;
    }
    std::uint16_t U16() { return static_cast<std::uint16_t>((U8() << 8) | U8()); }
    std::uint32_t U32() { return (static_cast<std::uint32_t>(U16()) << 16) | U16(); }
    QByteArray Text() { return Bytes(U8()); }
    // Compares the count with what is left instead of adding it to pos_, so a huge count cannot
    // overflow. After a failure pos_ stays put and ok_ never turns true again.
    QByteArray Bytes(int count) {
        if (!ok_ || count > bytes_.size() - pos_) {
            ok_ = false;
            return {};
        }
        pos_ += count;
        return bytes_.mid(pos_ - count, count);
    }

private:
    const QByteArray& bytes_;
    int pos_ = 0;
    bool ok_ = true;
};

// IPv4 takes 5 bytes with its family byte, IPv6 takes 17. An IPv6 scope is not carried.
void PutAddress(QByteArray& out, const QHostAddress& address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        PutU8(out, 4);
        PutU32(out, address.toIPv4Address());
        return;
    }
    PutU8(out, 6);
    const Q_IPV6ADDR v6 = address.toIPv6Address();
    out.append(reinterpret_cast<const char*>(v6.c), 16);
}

QHostAddress ReadAddress(Reader& in) {
    const std::uint8_t family = in.U8();
    if (family == 4) return QHostAddress(in.U32());
    if (family != 6) {
        in.Bytes(1 << 30);  // marks the read bad
        return {};
    }
    const QByteArray raw = in.Bytes(16);
    if (!in.Ok()) return {};
    Q_IPV6ADDR v6;
    std::copy(raw.begin(), raw.end(), v6.c);
    return QHostAddress(v6);
}

std::optional<IceCandidate> ReadCandidate(Reader& in) {
    IceCandidate c;
    const std::uint8_t kind = in.U8();
    c.address = ReadAddress(in);
    c.port = in.U16();
    c.priority = in.U32();
    c.foundation = in.Text();
    // The kind is checked before the cast below: 3 is Relayed and passes, 4 is refused. ToNice
    // copies the foundation into a fixed array without a check of its own, so it relies on this
    // length limit.
    if (!in.Ok() || kind > static_cast<std::uint8_t>(IceCandidate::Kind::Relayed) || !PeerAddress(c.address, c.port) ||
        !Within(c.foundation, 1, IceDescription::kMaxFoundation))
        return std::nullopt;
    c.kind = static_cast<IceCandidate::Kind>(kind);
    return c;
}

}  // namespace

bool PeerAddress(const QHostAddress& address, std::uint16_t port) {
    if (port == 0 || address.isNull() || address.isLoopback() || address.isMulticast() || address.isBroadcast())
        return false;
    if (address == QHostAddress(QHostAddress::AnyIPv4) || address == QHostAddress(QHostAddress::AnyIPv6)) return false;
    // The conversion also succeeds for a plain IPv4 address, which is why the protocol is asked
    // first below; only an IPv6 address that converts is refused.
    bool mapped = false;
    address.toIPv4Address(&mapped);  // an IPv4 address in IPv6 clothes must come as IPv4
    return address.protocol() == QAbstractSocket::IPv4Protocol || !mapped;
}

QByteArray EncodeDescription(const IceDescription& d) {
    QByteArray out;
    out.append(kMagic);
    out.append(kVersion);
    PutText(out, d.ufrag);
    PutText(out, d.pwd);
    // Candidates past the sixteenth are left out without a word; IcePath::Mine sorts by priority,
    // so those are the least preferred.
    const auto count = std::min<std::size_t>(d.candidates.size(), IceDescription::kMaxCandidates);
    PutU8(out, static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const IceCandidate& c = d.candidates[i];
        PutU8(out, static_cast<std::uint8_t>(c.kind));
        PutAddress(out, c.address);
        PutU16(out, c.port);
        PutU32(out, c.priority);
        PutText(out, c.foundation);
    }
    return out;
}

std::optional<IceDescription> DecodeDescription(const QByteArray& bytes) {
    Reader in(bytes);
    // Empty input fails here too: the read gives an empty array, which differs from the one-byte
    // mark.
    if (in.Bytes(1) != QByteArray(1, kMagic) || in.U8() != kVersion) return std::nullopt;
    IceDescription d;
    d.ufrag = in.Text();
    d.pwd = in.Text();
    const int count = in.U8();
    if (!in.Ok() || !Within(d.ufrag, IceDescription::kMinUfrag, IceDescription::kMaxUfrag) ||
        !Within(d.pwd, IceDescription::kMinPwd, IceDescription::kMaxPwd) || count < 1 ||
        count > IceDescription::kMaxCandidates)
        return std::nullopt;
    for (int i = 0; i < count; ++i) {
        std::optional<IceCandidate> c = ReadCandidate(in);
        if (!c) return std::nullopt;
        d.candidates.push_back(*c);
    }
    if (!in.AtEnd()) return std::nullopt;
    return d;
}

}  // namespace net
