/*
 * Turns match messages into bytes for the peer and reads the peer's bytes back, refusing what is
 * out of shape. Encode writes magic, protocol version and type, then the fields of the message
 * through a Writer; Decode checks those three bytes and hands its Reader to the function for that
 * type. Both directions have to list the fields in the same order, since nothing in the bytes
 * names them. A read function returns a message only when its checks hold and no byte is left
 * over. ValidInput, ActsAs and WireName hold the rules for inputs and names.
 */
#include "net/protocol.h"

#include "toolkit/keys.h"

#include <algorithm>
#include <type_traits>

namespace net {

namespace {
constexpr std::uint8_t kMagic = 'W';
constexpr std::uint8_t kHasTiming = 1;
constexpr std::uint8_t kHasPrint = 2;

// Each wider number is built from two of the next smaller, low half first, so 0x1234 goes out as
// 34 12 whatever the machine's own byte order.
class Writer {
public:
    void U8(std::uint8_t v) { out_.append(static_cast<char>(v)); }
    void U16(std::uint16_t v) {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v) {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void U64(std::uint64_t v) {
        U32(static_cast<std::uint32_t>(v));
        U32(static_cast<std::uint32_t>(v >> 32));
    }
    void Text(const QString& s, int maxBytes) {
        QByteArray b = s.toUtf8();
        // The limit counts bytes, not characters, and the length is written after the cut, so it
        // matches what follows it.
        if (b.size() > maxBytes) b.truncate(maxBytes);
        U16(static_cast<std::uint16_t>(b.size()));
        out_.append(b);
    }
    QByteArray out_;
};

// Reads in the order Writer wrote. at_ never passes n_, so n_ - at_ cannot wrap below zero. After
// a failed read the position may already have moved, so a caller has to give the whole message up.
class Reader {
public:
    Reader(const std::uint8_t* d, std::size_t n) : d_(d), n_(n) {}
    bool U8(std::uint8_t& v) {
        if (n_ - at_ < 1) return false;
        v = d_[at_++];
        return true;
    }
    bool U16(std::uint16_t& v) {
        std::uint8_t lo, hi;
        if (!U8(lo) || !U8(hi)) return false;
        v = static_cast<std::uint16_t>(lo | hi << 8);
        return true;
    }
    bool U32(std::uint32_t& v) {
        std::uint16_t lo, hi;
        if (!U16(lo) || !U16(hi)) return false;
        v = lo | static_cast<std::uint32_t>(hi) << 16;
        return true;
    }
    bool I32(std::int32_t& v) {
        std::uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<std::int32_t>(u);
        return true;
    }
    bool U64(std::uint64_t& v) {
        std::uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        v = lo | static_cast<std::uint64_t>(hi) << 32;
        return true;
    }
    bool Text(QString& s, int maxBytes) {
        std::uint16_t len;
        // The announced length is held against the field's limit and the bytes left before
        // anything is copied.
        if (!U16(len) || len > maxBytes || n_ - at_ < len) return false;
        const QByteArray bytes(reinterpret_cast<const char*>(d_ + at_), len);
        s = QString::fromUtf8(bytes);
        at_ += len;
        // Broken UTF-8 would come out as replacement characters, longer than
        // it went in: only text that reads back byte for byte is text.
        return s.toUtf8() == bytes;
    }
    bool Bytes(QByteArray& b, std::size_t max) {
        std::uint16_t len;
        if (!U16(len) || len > max || n_ - at_ < len) return false;
        b = QByteArray(reinterpret_cast<const char*>(d_ + at_), len);
        at_ += len;
        return true;
    }
    bool Done() const { return at_ == n_; }

private:
    const std::uint8_t* d_;
    std::size_t n_;
    std::size_t at_ = 0;
};

// Tests one UTF-16 unit at a time: a surrogate half is not printable, so characters beyond U+FFFF
// fail here, and WireName leaves them out before sending. An empty text passes.
bool PlainText(const QString& s) {
    for (const QChar c : s)
        if (!c.isPrint()) return false;
    return true;
}
}  // namespace

bool ValidInput(const mDremo::Input& in) {
    using mDremo::InputKind;
    switch (in.kind) {
    case InputKind::Key: return in.a >= 1 && in.a <= 0xFF && in.a != tk::VK_ESCAPE && in.b == 0;
    case InputKind::Mouse:
        // At least one button, and no bit but left and right: left alone, right alone or both
        // pass, 0 does not.
        return in.a >= -kMaxMouseY && in.a <= kMaxMouseY && in.b != 0 &&
               (in.b & ~static_cast<int>(tk::ssLeft | tk::ssRight)) == 0;
    case InputKind::Menu:
        return in.a >= static_cast<int>(mDremo::MenuCommand::Start) &&
               in.a <= static_cast<int>(mDremo::MenuCommand::Schwer) && in.b == 0;
    default: return false;
    }
}

bool ActsAs(const mDremo::Input& in, bool host) {
    using mDremo::InputKind;
    switch (in.kind) {
    case InputKind::Key:
        if (in.a == tk::VK_W || in.a == tk::VK_S) return host;
        if (in.a == tk::VK_UP || in.a == tk::VK_DOWN) return !host;
        return true;
    // An input with both buttons set passes ValidInput but acts as neither host nor joiner, since
    // the comparison is exact.
    case InputKind::Mouse: return in.b == static_cast<int>(host ? tk::ssLeft : tk::ssRight);
    default: return true;
    }
}

QString WireName(const QString& name) {
    QString out;
    for (const QChar c : name)
        if (c.isPrint() && !c.isSurrogate()) out += c;
    // 64 units without surrogates take at most 3 bytes each in UTF-8, 192 in all, so the limit of
    // 256 bytes in Encode never cuts a name.
    return out.left(64);
}

QByteArray Encode(const Message& m) {
    Writer w;
    w.U8(kMagic);
    w.U8(kProtocol);
    std::visit(
        [&w](const auto& msg) {
            using T = std::decay_t<decltype(msg)>;
            if constexpr (std::is_same_v<T, Hello>) {
                w.U8(static_cast<std::uint8_t>(MessageType::Hello));
                w.U8(msg.protocol);
                w.Text(msg.gameVersion, kMaxVersionBytes);
                w.Text(WireName(msg.name), kMaxNameBytes);
                w.U32(static_cast<std::uint32_t>(msg.timeOfDayMs));
            } else if constexpr (std::is_same_v<T, Refuse>) {
                w.U8(static_cast<std::uint8_t>(MessageType::Refuse));
                w.U8(static_cast<std::uint8_t>(msg.reason));
                w.U8(msg.protocol);
                w.Text(msg.gameVersion, kMaxVersionBytes);
            } else if constexpr (std::is_same_v<T, Ticks>) {
                w.U8(static_cast<std::uint8_t>(MessageType::Ticks));
                w.U32(msg.closed);
                w.U32(msg.ack);
                w.U8(msg.delay);
                // The flags tell the reader which optional fields follow. A fingerprint has no
                // flag of its own in Ticks: printTick 0 means there is none.
                w.U8(static_cast<std::uint8_t>((msg.timing ? kHasTiming : 0) | (msg.printTick ? kHasPrint : 0)));
                if (msg.timing) {
                    w.U16(msg.sendMs);
                    w.U16(msg.echoMs);
                    w.U16(msg.echoAgeMs);
                }
                if (msg.printTick) {
                    w.U32(msg.printTick);
                    w.U64(msg.print);
                }
                // The sender has to keep to kMaxInputsPerMessage, or ReadTicks on the other side
                // refuses the whole message.
                w.U8(static_cast<std::uint8_t>(msg.inputs.size()));
                for (const TickInput& t : msg.inputs) {
                    // A tick travels as its distance back from closed, which saves two bytes:
                    // closed 500 and tick 497 give 3. Inputs have to lie at or before closed and
                    // in tick order, or the peer refuses the message.
                    w.U16(static_cast<std::uint16_t>(msg.closed - t.tick));
                    w.U8(static_cast<std::uint8_t>(t.input.kind));
                    w.U16(static_cast<std::uint16_t>(t.input.a));
                    w.U8(static_cast<std::uint8_t>(t.input.b));
                }
            } else if constexpr (std::is_same_v<T, Watch>) {
                w.U8(static_cast<std::uint8_t>(MessageType::Watch));
                w.U8(msg.protocol);
                w.Text(msg.gameVersion, kMaxVersionBytes);
            } else if constexpr (std::is_same_v<T, Feed>) {
                w.U8(static_cast<std::uint8_t>(MessageType::Feed));
                w.U32(msg.closed);
                // Length and bytes are capped alike, so they agree. What lies past kMaxFeedBytes
                // is left out, so the log has to be handed over in pieces no larger.
                w.U16(static_cast<std::uint16_t>(std::min<qsizetype>(msg.bytes.size(), kMaxFeedBytes)));
                w.out_.append(msg.bytes.left(kMaxFeedBytes));
            } else {
                w.U8(static_cast<std::uint8_t>(MessageType::Bye));
                w.U8(static_cast<std::uint8_t>(msg.reason));
            }
        },
        m);
    return w.out_;
}

namespace {
std::optional<Message> ReadHello(Reader& r) {
    Hello h;
    std::uint32_t tod;
    if (!r.U8(h.protocol) || !r.Text(h.gameVersion, kMaxVersionBytes) || !r.Text(h.name, kMaxNameBytes) ||
        !r.U32(tod) || !r.Done())
        return std::nullopt;
    // The range is checked on the unsigned value, so a number that would turn negative in
    // timeOfDayMs is refused too.
    if (tod >= static_cast<std::uint32_t>(kDayMs) || !PlainText(h.gameVersion) || !PlainText(h.name))
        return std::nullopt;
    h.timeOfDayMs = static_cast<std::int32_t>(tod);
    return h;
}

std::optional<Message> ReadRefuse(Reader& r) {
    Refuse f;
    std::uint8_t reason;
    if (!r.U8(reason) || !r.U8(f.protocol) || !r.Text(f.gameVersion, kMaxVersionBytes) || !r.Done())
        return std::nullopt;
    if (reason != static_cast<std::uint8_t>(RefuseReason::Version) &&
        reason != static_cast<std::uint8_t>(RefuseReason::Busy))
        return std::nullopt;
    if (!PlainText(f.gameVersion)) return std::nullopt;
    f.reason = static_cast<RefuseReason>(reason);
    return f;
}

std::optional<Message> ReadTicks(Reader& r) {
    Ticks k;
    std::uint8_t flags, count;
    if (!r.U32(k.closed) || !r.U32(k.ack) || !r.U8(k.delay) || !r.U8(flags)) return std::nullopt;
    // An unknown flag could announce fields this reader cannot place, so the message is refused
    // rather than read on.
    if (flags & ~(kHasTiming | kHasPrint)) return std::nullopt;
    k.timing = flags & kHasTiming;
    if (k.timing && (!r.U16(k.sendMs) || !r.U16(k.echoMs) || !r.U16(k.echoAgeMs))) return std::nullopt;
    // A print flag with tick 0 contradicts itself, as 0 stands for no fingerprint.
    if ((flags & kHasPrint) && (!r.U32(k.printTick) || !r.U64(k.print) || k.printTick == 0)) return std::nullopt;
    if (!r.U8(count)) return std::nullopt;
    if (k.delay < kMinDelay || k.delay > kMaxDelay || count > kMaxInputsPerMessage) return std::nullopt;
    std::uint32_t previous = 0;
    for (int i = 0; i < count; ++i) {
        TickInput in;
        std::uint16_t back, a;
        std::uint8_t kind, b;
        if (!r.U16(back) || !r.U8(kind) || !r.U16(a) || !r.U8(b)) return std::nullopt;
        // In tick order, none beyond what the sender calls final, and
        // none from further back than any peer could still need.
        if (back >= kMaxTicksAhead || back > k.closed) return std::nullopt;
        in.tick = k.closed - back;
        in.input.kind = static_cast<mDremo::InputKind>(kind);
        // Only a mouse position can be negative: -5 travels as 0xFFFB and comes back through
        // int16_t as -5, while key and menu values stay as read.
        in.input.a = kind == static_cast<std::uint8_t>(mDremo::InputKind::Mouse) ? static_cast<std::int16_t>(a) : a;
        in.input.b = b;
        // Equal ticks pass, as several inputs can fall on one tick; only a step back is refused.
        if (in.tick < previous) return std::nullopt;
        if (!ValidInput(in.input)) return std::nullopt;
        previous = in.tick;
        k.inputs.push_back(in);
    }
    if (!r.Done()) return std::nullopt;
    return k;
}

std::optional<Message> ReadBye(Reader& r) {
    std::uint8_t reason;
    if (!r.U8(reason) || !r.Done()) return std::nullopt;
    // Checked on the raw byte, so the cast below yields a named reason: 1 to 3 pass, 0 and 4 do
    // not.
    if (reason < static_cast<std::uint8_t>(ByeReason::Quit) || reason > static_cast<std::uint8_t>(ByeReason::Lost))
        return std::nullopt;
    return Bye{static_cast<ByeReason>(reason)};
}
std::optional<Message> ReadWatch(Reader& r) {
    Watch w;
    if (!r.U8(w.protocol) || !r.Text(w.gameVersion, kMaxVersionBytes) || !r.Done() || !PlainText(w.gameVersion))
        return std::nullopt;
    return w;
}

std::optional<Message> ReadFeed(Reader& r) {
    Feed f;
    // The log bytes are not looked into here, only their length; an empty piece is allowed.
    if (!r.U32(f.closed) || !r.Bytes(f.bytes, kMaxFeedBytes) || !r.Done()) return std::nullopt;
    return f;
}
}  // namespace

std::optional<Message> Decode(const std::uint8_t* data, std::size_t size) {
    if (!data) return std::nullopt;
    Reader r(data, size);
    std::uint8_t magic, version, type;
    // The order matters: a message shorter than three bytes stops at the failed read, and magic is
    // compared only once it has been filled.
    if (!r.U8(magic) || !r.U8(version) || !r.U8(type) || magic != kMagic) return std::nullopt;
    // A greeting or a refusal from another protocol still reads, so its
    // sender can be told what differs; everything else must match.
    const auto t = static_cast<MessageType>(type);
    if (version != kProtocol && t != MessageType::Hello && t != MessageType::Refuse && t != MessageType::Watch)
        return std::nullopt;
    switch (t) {
    case MessageType::Hello: return ReadHello(r);
    case MessageType::Refuse: return ReadRefuse(r);
    case MessageType::Ticks: return ReadTicks(r);
    case MessageType::Bye: return ReadBye(r);
    case MessageType::Watch: return ReadWatch(r);
    case MessageType::Feed: return ReadFeed(r);
    }
    // Reached by a type byte outside the enum, which the cast above lets through.
    return std::nullopt;
}

}  // namespace net
