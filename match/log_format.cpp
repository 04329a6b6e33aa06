/*
 * Turns a match log into bytes and back. Encoding goes through Encoder::Add, which packs records
 * against the tick, mouse and state values it remembers, and Encoder::Block, which frames the
 * packed bytes with two checksums. Decode runs the same path in reverse: header, block framing,
 * then records, with running values that must start and change exactly as the encoder's do. Those
 * values carry on across blocks, so blocks can't be reordered or decoded on their own. Printable
 * stands apart and escapes text for display.
 */
#include "match/log_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace match {

namespace {
// The low three bits of a record's first byte name its code, the high five
// the ticks since the record before; 31 there means the ticks follow.
enum Code : std::uint8_t { cKey, cMouse, cMouseButtons, cMenu, cName, cQuit, cResize, cSpecial };
// Written to the file as the byte after a cSpecial record's first byte, so the order of these
// names is part of the format, as is the order in Code.
enum Special : std::uint8_t { sRoundStart, sEnd, sGameOver };
// The largest value five bits hold. A difference of exactly 31 therefore also needs the extra
// integer, which is then 0.
constexpr std::int64_t kShortDelta = 31;

// Seven bits a byte, lowest first, with the top bit set on every byte but the last: 300 becomes
// 0xAC 0x02, and 0 is a single zero byte.
void PutVarint(std::uint64_t v, std::vector<std::uint8_t>& out) {
    while (v >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}
// Moves the sign into the lowest bit so that small negative numbers stay short as a varint: 0, -1,
// 1, -2 become 0, 1, 2, 3. The right shift yields all ones for a negative v, which flips the other
// bits.
std::uint64_t ZigZag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}
// The low bit picks the mask: 3 gives 1 ^ -1 = -2, and 4 gives 2 ^ 0 = 2.
std::int64_t UnZigZag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

// Subtracts as unsigned, so fields far apart wrap round instead of overflowing a signed type;
// Decode adds the same way and gets the exact value back. `before` is both input and output and
// ends up as s, ready for the next call.
void PutState(const State& s, State& before, std::vector<std::uint8_t>& out) {
    // Most fields stay put from one round start to the next: the difference
    // is mostly zero and one byte.
    for (std::size_t i = 0; i < kStateFields; ++i)
        PutVarint(
            ZigZag(static_cast<std::int64_t>(static_cast<std::uint64_t>(s[i]) - static_cast<std::uint64_t>(before[i]))),
            out);
    before = s;
}

// Reads the lead byte for the number of bytes that follow, gathers the code point, then judges its
// value. An empty string passes, and so do control characters, which Printable deals with at
// display time.
bool ValidUtf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        int more = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            more = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // Checked before the inner loop indexes ahead: a sequence whose last byte would lie past
        // the end is refused.
        if (i + more >= s.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const auto n = static_cast<unsigned char>(s[i + k]);
            if ((n & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (n & 0x3F);
        }
        // The smallest code point that needs one, two or three following bytes. Anything below it
        // is an overlong form: 0xC0 0x80 decodes to 0, under 0x80, and is refused. Surrogates and
        // values past 0x10FFFF fail on the same line.
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

// A forward cursor over bytes it doesn't own, so they must outlive it. Its reads return false
// instead of running past the end, and pos_ never exceeds the size. After a failed read the cursor
// may already have moved, so callers give up rather than retry.
class Reader {
public:
    Reader(std::span<const std::uint8_t> bytes, std::size_t base) : bytes_(bytes), base_(base) {}
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    // Position in the whole file, not in the span: a payload reader is built with the payload's
    // start as base, so error messages name file offsets.
    std::size_t Offset() const { return base_ + pos_; }
    bool Byte(std::uint8_t& b) {
        if (AtEnd()) return false;
        b = bytes_[pos_++];
        return true;
    }
    // At most ten bytes, and the tenth may hold only the last bit.
    bool Varint(std::uint64_t& v) {
        v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            std::uint8_t b = 0;
            if (!Byte(b)) return false;
            // Nine bytes already supply 63 bits, so a tenth above 1 would either overflow 64 bits
            // or ask for an eleventh byte.
            if (shift == 63 && b > 1) return false;
            v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
            if (!(b & 0x80)) return true;
        }
        return false;
    }
    bool Bytes(std::size_t n, std::string& out) {
        // Compares against what is left instead of adding n to pos_, since a huge n could wrap the
        // sum. Nothing is allocated before this test passes.
        if (n > bytes_.size() - pos_) return false;
        out.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t base_;
    std::size_t pos_ = 0;
};

std::string At(std::size_t offset) { return " (Byte " + std::to_string(offset) + ")"; }
// Damage found by a checksum, with the part it guards and where it starts.
std::string Damaged(const char* part, std::size_t offset) {
    return std::string("die Datei ist beschädigt (") + part + ", Byte " + std::to_string(offset) + ")";
}

void PutLe32(std::uint32_t v, std::vector<std::uint8_t>& out) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
std::uint32_t Le32(const std::uint8_t* p) {
    // Widened before shifting: a byte promoted to int and shifted by 24 could reach the sign bit.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
}  // namespace

// Uses a 256-entry table, built on the first call, to take one byte per step. The inversion on
// entry undoes the one on exit, so Crc32(b, Crc32(a)) equals the checksum of a followed by b, and
// a `crc` of 0 starts afresh.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (const std::uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string Printable(const std::string& utf8, std::size_t maxChars) {
    std::string out;
    out.reserve(std::min(utf8.size(), maxChars));
    char buf[16];
    // `shown` counts characters of the input, not of the output, so an escape such as \x1B counts
    // as one. The loop ends first when the text is used up, so text of exactly maxChars characters
    // gets no ellipsis.
    for (std::size_t i = 0, shown = 0; i < utf8.size(); ++shown) {
        if (shown == maxChars) {
            out += "\u2026";
            break;
        }
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
            continue;
        }
        // Doubled so that a name that literally contains \x1B can't be mistaken for an escaped
        // control character.
        if (c == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // Decoded names are valid UTF-8; anything else shows byte by byte.
        const int more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        std::uint32_t cp = more == 1 ? c & 0x1Fu : more == 2 ? c & 0x0Fu : c & 0x07u;
        bool ok = more > 0;
        for (int k = 1; ok && k <= more; ++k) {
            if (i + static_cast<std::size_t>(k) >= utf8.size()) {
                ok = false;
                break;
            }
            const auto n = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (n & 0x3Fu);
        }
        // Only the lead byte is consumed after a broken sequence. The bytes behind it are looked
        // at afresh, so valid text right after the damage still shows.
        if (!ok) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
            continue;
        }
        // C1 controls, line and paragraph separators, and the marks that
        // turn or isolate the direction of the text around them.
        const bool hidden = (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
                            (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (hidden) {
            std::snprintf(buf, sizeof buf, "\\u{%04X}", static_cast<unsigned>(cp));
            out += buf;
        } else {
            out.append(utf8, i, static_cast<std::size_t>(more) + 1);
        }
        i += static_cast<std::size_t>(more) + 1;
    }
    return out;
}

// The checksum is computed over the finished header before its own four bytes are appended. The
// version's length must fit Decode's limits, 1 to kMaxVersionBytes characters. With "1.4" the
// header takes 11 + 1 + 1 + 3 + 4 = 20 bytes.
std::vector<std::uint8_t> Encoder::Header(const std::string& gameVersion) {
    std::vector<std::uint8_t> out(kFormatName, kFormatName + std::strlen(kFormatName));
    out.push_back(kFormatVersion);
    out.push_back(static_cast<std::uint8_t>(gameVersion.size()));
    out.insert(out.end(), gameVersion.begin(), gameVersion.end());
    PutLe32(Crc32(out), out);
    return out;
}

void Encoder::Block(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>& out) {
    // Decode refuses a block of length 0, so an empty payload writes nothing. EncodeLog relies on
    // this for its last call.
    if (payload.empty()) return;
    // `out` may already hold earlier blocks; the checksums cover only what this call appends. A
    // payload of 300 bytes adds 2 + 2 + 300 + 4 = 308.
    const std::size_t start = out.size();
    PutVarint(payload.size(), out);
    // The length is checked on its own: a damaged length must not pass for
    // a file that was cut off.
    const std::uint32_t lengthCrc = Crc32(std::span<const std::uint8_t>(out.data() + start, out.size() - start));
    out.push_back(static_cast<std::uint8_t>(lengthCrc));
    out.push_back(static_cast<std::uint8_t>(lengthCrc >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    // Covers the length and its two check bytes as well as the payload. The span is taken only now
    // because the insert above may have moved the buffer.
    PutLe32(Crc32(std::span<const std::uint8_t>(out.data() + start, out.size() - start)), out);
}

namespace {
void PutName(const std::string& name, std::vector<std::uint8_t>& out) {
    PutVarint(name.size(), out);
    out.insert(out.end(), name.begin(), name.end());
}
}  // namespace

// Writes the first byte, extra ticks if needed, then the values of the kind, updating the
// remembered tick, mouse and state on the way. Records must therefore come in order through one
// Encoder per file.
void Encoder::Add(const Record& r, const State* state, std::vector<std::uint8_t>& out) {
    const std::int64_t delta = r.tick - tick_;
    tick_ = r.tick;
    Code code = cKey;
    switch (r.kind) {
    case Kind::Key: code = cKey; break;
    // buttons_ starts at -1, which no held-button value matches, so the first mouse record states
    // its buttons and an absolute y. Later ones with the same buttons store only the change in y.
    case Kind::Mouse: code = r.b == buttons_ ? cMouse : cMouseButtons; break;
    case Kind::Menu: code = cMenu; break;
    case Kind::Name: code = cName; break;
    case Kind::QuitDeclined: code = cQuit; break;
    case Kind::Resize: code = cResize; break;
    case Kind::RoundStart:
    case Kind::GameOver:
    case Kind::End: code = cSpecial; break;
    }
    // Five ticks before a plain mouse move give 1 | 5 << 3 = 41. Forty ticks put 31 in the high
    // bits, and the next line writes 40 - 31 = 9.
    out.push_back(static_cast<std::uint8_t>(code | (std::min(delta, kShortDelta) << 3)));
    if (delta >= kShortDelta) PutVarint(static_cast<std::uint64_t>(delta - kShortDelta), out);
    switch (r.kind) {
    case Kind::Key:
    // Through uint32_t, so a negative value would take five bytes rather than being sign-extended
    // to ten.
    case Kind::Menu: PutVarint(static_cast<std::uint32_t>(r.a), out); break;
    case Kind::Mouse:
        if (code == cMouseButtons) {
            // Left, right and both (8, 16, 24) become 1, 2 and 3, the values Decode accepts.
            out.push_back(static_cast<std::uint8_t>(r.b >> 3));
            PutVarint(ZigZag(r.a), out);
            buttons_ = r.b;
        } else {
            PutVarint(ZigZag(std::int64_t{r.a} - mouseY_), out);
        }
        mouseY_ = r.a;
        break;
    case Kind::Name: PutName(r.text, out); break;
    case Kind::QuitDeclined: break;
    case Kind::Resize:
        PutVarint(static_cast<std::uint32_t>(r.a), out);
        PutVarint(static_cast<std::uint32_t>(r.b), out);
        break;
    case Kind::RoundStart:
        out.push_back(sRoundStart);
        PutVarint(static_cast<std::uint32_t>(r.a), out);
        // The three checked kinds share state_, so a GAME OVER is coded against the round start
        // before it. A null state is written as all zeros and becomes the base for the next one.
        PutState(state ? *state : State{}, state_, out);
        PutName(r.text, out);
        break;
    case Kind::GameOver:
    case Kind::End:
        out.push_back(r.kind == Kind::End ? sEnd : sGameOver);
        PutState(state ? *state : State{}, state_, out);
        PutName(r.text, out);
        break;
    }
}

std::vector<std::uint8_t> EncodeLog(const Log& log) {
    std::vector<std::uint8_t> out = Encoder::Header(log.gameVersion);
    // One encoder for the whole log: starting a new one for each block would reset the differences
    // and no longer match Decode.
    Encoder enc;
    std::vector<std::uint8_t> block;
    for (const Record& r : log.records) {
        const State* s = r.state >= 0 ? &log.states[static_cast<std::size_t>(r.state)] : nullptr;
        enc.Add(r, s, block);
        // A checked record closes its block, so it comes last in it, after the records that led up
        // to it.
        if (Checked(r.kind)) {
            Encoder::Block(block, out);
            block.clear();
        }
    }
    // Records after the last checked one, if there are any.
    Encoder::Block(block, out);
    return out;
}

namespace {
// A name: its length and its UTF-8 bytes. Null when it is good, else why not.
const char* ReadName(Reader& in, std::string& text) {
    std::uint64_t u = 0;
    if (!in.Varint(u)) return "unvollständiger Eintrag";
    // The limit is tested before Bytes allocates, and keeps the cast to size_t lossless.
    if (u > kMaxNameBytes) return "Spielername zu lang";
    if (!in.Bytes(static_cast<std::size_t>(u), text)) return "unvollständiger Eintrag";
    if (!ValidUtf8(text)) return "Spielername ist kein gültiges UTF-8";
    return nullptr;
}
}  // namespace

// Checks the file from the outside in: size, header, block length, block checksum, then record
// values. The result is either ok with a log, possibly cut off, or an error with an empty log.
Decoded Decode(std::span<const std::uint8_t> bytes) {
    Decoded d;
    // Clears the log, so a caller never sees the records read before the error.
    auto fail = [&d](std::string why) {
        d.ok = false;
        d.error = std::move(why);
        d.log = {};
        return d;
    };
    if (bytes.empty()) return fail("die Datei ist leer");
    if (bytes.size() > kMaxFileBytes)
        return fail("die Datei ist größer als " + std::to_string(kMaxFileBytes >> 20) + " MiB");
    const std::size_t nameLen = std::strlen(kFormatName);
    // Compares only as much of the name as the file has. A file holding just "WEXA" passes here
    // and is then reported as cut short, not as something foreign.
    const std::size_t common = std::min(nameLen, bytes.size());
    if (std::memcmp(bytes.data(), kFormatName, common) != 0) return fail("das ist keine Wexa-Partie");
    Reader header(bytes, 0);
    std::string skip;
    std::uint8_t version = 0;
    std::uint8_t versionLen = 0;
    if (!header.Bytes(nameLen, skip) || !header.Byte(version))
        return fail("die Datei ist abgeschnitten" + At(bytes.size()));
    // The version is judged before the header's checksum, because the layout after this byte is
    // only known for kFormatVersion.
    if (version >= 1 && version < kFormatVersion)
        return fail("Formatversion " + std::to_string(version) +
                    " einer älteren Wexa-Version; dieses Wexa liest nur Version " + std::to_string(kFormatVersion));
    if (version != kFormatVersion)
        return fail("Formatversion " + std::to_string(version) + "; dieses Wexa liest nur Version " +
                    std::to_string(kFormatVersion));
    if (!header.Byte(versionLen) || !header.Bytes(versionLen, d.log.gameVersion) || header.Offset() + 4 > bytes.size())
        return fail("die Datei ist abgeschnitten" + At(bytes.size()));
    if (Le32(bytes.data() + header.Offset()) != Crc32(bytes.first(header.Offset())))
        return fail("die Datei ist beschädigt (Kopf)");
    if (versionLen == 0 || versionLen > kMaxVersionBytes) return fail("ungültige Spielversion" + At(nameLen + 1));
    for (const char c : d.log.gameVersion)
        if (c < 0x21 || c > 0x7E) return fail("ungültige Spielversion" + At(nameLen + 1));

    Log& log = d.log;
    // Counterparts of the Encoder's members, with the same starting values. They live outside the
    // block loop because differences run on from one block to the next.
    std::int64_t tick = 0;
    std::int32_t mouseY = 0;
    std::int32_t buttons = -1;
    State state{};
    bool ended = false;
    std::size_t pos = header.Offset() + 4;
    while (pos < bytes.size()) {
        // A file that ends inside a block was cut off while that block was
        // written: the blocks before it stand.
        const auto cutOff = [&] {
            log.cutOff = true;
            pos = bytes.size();
        };
        Reader outer(bytes.subspan(pos), pos);
        std::uint64_t len = 0;
        if (!outer.Varint(len)) {
            // Running out of bytes means the file stops inside the length. A varint that is too
            // long while bytes remain can't come from a cut and counts as damage.
            if (outer.AtEnd()) {
                cutOff();
                break;
            }
            return fail(Damaged("Blocklänge", pos));
        }
        std::uint8_t check[2] = {};
        if (!outer.Byte(check[0]) || !outer.Byte(check[1])) {
            cutOff();
            break;
        }
        // Steps back over the two check bytes, which aren't part of what they check.
        const std::size_t lengthEnd = outer.Offset() - 2;
        const std::uint32_t lengthCrc = Crc32(bytes.subspan(pos, lengthEnd - pos));
        if (check[0] != static_cast<std::uint8_t>(lengthCrc) || check[1] != static_cast<std::uint8_t>(lengthCrc >> 8))
            return fail(Damaged("Blocklänge", pos));
        // Bounded before the sum below, so len + 4 can't wrap.
        if (len == 0 || len > kMaxBlockBytes) return fail("ungültige Blocklänge" + At(pos));
        const std::size_t start = outer.Offset();
        // The length has passed its own check by now, so a shortage here means the file ends
        // early, not that the length is wrong.
        if (len + 4 > bytes.size() - start) {
            cutOff();
            break;
        }
        if (Le32(bytes.data() + start + len) != Crc32(bytes.subspan(pos, start + len - pos)))
            return fail(Damaged("Block", pos));
        // Confined to the payload, so a record can't run on into the checksum or the next block.
        Reader in(bytes.subspan(start, len), start);
        pos = start + len + 4;
        while (!in.AtEnd()) {
            const std::size_t at = in.Offset();
            auto bad = [&](const char* what) { return fail(std::string(what) + At(at)); };
            if (ended) return bad("Daten nach dem Ende der Partie");
            if (log.records.size() >= kMaxRecords) return bad("zu viele Einträge");
            std::uint8_t first = 0;
            // Can't fail: the loop condition has just seen a byte left.
            in.Byte(first);
            std::uint64_t delta = first >> 3;
            if (delta == kShortDelta) {
                std::uint64_t more = 0;
                if (!in.Varint(more)) return bad("unvollständiger Eintrag");
                // Tested before adding, so a huge value can't overflow the tick; the sum is tested
                // again below.
                if (more > static_cast<std::uint64_t>(kMaxTick)) return bad("Zeitpunkt außerhalb des Bereichs");
                delta += more;
            }
            tick += static_cast<std::int64_t>(delta);
            if (tick > kMaxTick) return bad("Zeitpunkt außerhalb des Bereichs");
            Record r;
            r.tick = tick;
            std::uint64_t u = 0;
            std::uint64_t v = 0;
            switch (static_cast<Code>(first & 7)) {
            case cKey:
                r.kind = Kind::Key;
                if (!in.Varint(u)) return bad("unvollständiger Eintrag");
                if (u > 0xFF) return bad("unbekannte Taste");
                r.a = static_cast<std::int32_t>(u);
                break;
            case cMouse:
            case cMouseButtons: {
                r.kind = Kind::Mouse;
                std::int64_t y = 0;
                if ((first & 7) == cMouseButtons) {
                    std::uint8_t b = 0;
                    if (!in.Byte(b) || !in.Varint(u)) return bad("unvollständiger Eintrag");
                    if (b < 1 || b > 3) return bad("ungültige Maustasten");
                    buttons = b << 3;
                    y = UnZigZag(u);
                } else {
                    if (buttons < 0) return bad("Mausbewegung ohne Maustasten");
                    if (!in.Varint(u)) return bad("unvollständiger Eintrag");
                    const std::int64_t dy = UnZigZag(u);
                    // Twice the limit is the longest possible move, from one edge to the other.
                    // Bounding dy first keeps mouseY + dy from overflowing.
                    if (dy < -2 * std::int64_t{kMaxMouseY} || dy > 2 * std::int64_t{kMaxMouseY})
                        return bad("Mausposition außerhalb des Bereichs");
                    y = mouseY + dy;
                }
                if (y < -kMaxMouseY || y > kMaxMouseY) return bad("Mausposition außerhalb des Bereichs");
                mouseY = static_cast<std::int32_t>(y);
                r.a = mouseY;
                r.b = buttons;
                break;
            }
            case cMenu:
                r.kind = Kind::Menu;
                if (!in.Varint(u)) return bad("unvollständiger Eintrag");
                if (u >= static_cast<std::uint64_t>(kMenuCommands)) return bad("unbekannter Menübefehl");
                r.a = static_cast<std::int32_t>(u);
                break;
            case cName:
                r.kind = Kind::Name;
                if (const char* why = ReadName(in, r.text)) return bad(why);
                break;
            case cQuit: r.kind = Kind::QuitDeclined; break;
            case cResize:
                r.kind = Kind::Resize;
                if (!in.Varint(u) || !in.Varint(v)) return bad("unvollständiger Eintrag");
                if (u < 1 || v < 1 || u > kMaxClientSide || v > kMaxClientSide) return bad("ungültige Fenstergröße");
                r.a = static_cast<std::int32_t>(u);
                r.b = static_cast<std::int32_t>(v);
                break;
            case cSpecial: {
                if (log.states.size() >= kMaxChecked) return bad("zu viele Spielstände");
                std::uint8_t sub = 0;
                if (!in.Byte(sub)) return bad("unvollständiger Eintrag");
                if (sub == sRoundStart) {
                    r.kind = Kind::RoundStart;
                    if (!in.Varint(u)) return bad("unvollständiger Eintrag");
                    if (u >= static_cast<std::uint64_t>(kMsPerDay)) return bad("ungültige Uhrzeit");
                    r.a = static_cast<std::int32_t>(u);
                } else if (sub == sEnd) {
                    r.kind = Kind::End;
                    ended = true;
                } else if (sub == sGameOver) {
                    r.kind = Kind::GameOver;
                } else {
                    return bad("unbekannter Eintrag");
                }
                // Adds the differences onto the previous checked state, wrapping as PutState does.
                // The whole running state is then copied into the log.
                for (std::size_t i = 0; i < kStateFields; ++i) {
                    if (!in.Varint(u)) return bad("unvollständiger Eintrag");
                    state[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(state[i]) +
                                                         static_cast<std::uint64_t>(UnZigZag(u)));
                }
                if (const char* why = ReadName(in, r.text)) return bad(why);
                // Taken before the push, so it is the index the new state is about to get.
                r.state = static_cast<std::int32_t>(log.states.size());
                log.states.push_back(state);
                break;
            }
            }
            // Only the very first record is held to this. The error names that record's first
            // byte.
            if (log.records.empty() && r.kind != Kind::RoundStart)
                return bad("die Partie beginnt nicht mit dem Programmstart");
            log.records.push_back(std::move(r));
        }
    }
    // A cut-off file is still ok if at least one whole block came before the cut. Only when
    // nothing was read does the cut become an error.
    if (log.records.empty())
        return fail(log.cutOff ? "die Datei ist abgeschnitten" + At(bytes.size()) : "die Datei enthält keine Partie");
    d.ok = true;
    return d;
}

}  // namespace match
