#pragma once
// The match log's file format: what changed a match, tick by tick, and the
// state of the match at every round start and at the end, so a replay can
// tell where it parts from the match that was played.
//
// Version 2 of the file:
//
//   header  "WEXA-PARTIE", the format version (one byte), the game's version
//           (a length byte and printable ASCII), CRC-32 of all of it (4 bytes,
//           least significant first)
//   block   the payload's length (variable-length integer), the low two
//           bytes of the CRC-32 of that length's bytes, the payload, the
//           CRC-32 of everything before it in the block (4 bytes)
//
// A payload holds whole records. A record is one byte (its kind, and the
// ticks since the record before when they are few) and then its values as
// variable-length integers. Round starts, GAME OVER and the end carry the
// checked state: every field the window shows, as differences to the
// checked state before, and the player's name as shown.
//
// The recorder writes a block at every round start and at GAME OVER, so a
// match cut off by a crash, a kill or a full disk loses at most what came
// after. A file that ends inside a block is such a match: the blocks before
// stand and the log counts as cut off. A block whose checksum does not hold
// is damage, and the whole file is refused.
//
// Bounds (the recorder keeps them too and stops recording before it would
// pass one): 16 MiB a file, 2^20 records, 2^16 of them with a checked state,
// 1 MiB a block, ticks up to one day of play (5 529 600 ticks of 1/64 s)
// after the first record, 128 KiB a name.
//
// Decoding is a function from bytes to a checked log: every count, length
// and value is checked before it is used, and a replay starts only from a
// log that decoded.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace match {

inline constexpr char kFormatName[] = "WEXA-PARTIE";
inline constexpr std::uint8_t kFormatVersion = 2;
// The usual ending of a match log's file name.
inline constexpr char kFileSuffix[] = ".wexalog";
// The fields of a match state, as the game reads them.
inline constexpr std::size_t kStateFields = 28;
using State = std::array<std::int64_t, kStateFields>;

// Limits a file must keep; anything beyond them is refused, never allocated.
inline constexpr std::size_t kMaxFileBytes = 16u << 20;
inline constexpr std::size_t kMaxRecords = 1u << 20;
// Checked states (round starts, GAME OVER, the end): far more than a day of
// rounds, and few enough that a file's states take a few MiB of memory.
inline constexpr std::size_t kMaxChecked = 1u << 16;
inline constexpr std::size_t kMaxBlockBytes = 1u << 20;
// Room for the longest name the name box takes, whole.
inline constexpr std::size_t kMaxNameBytes = 128u << 10;
inline constexpr std::size_t kMaxVersionBytes = 32;
// One day: a check of the longest log takes well under a second.
inline constexpr std::int64_t kMaxTick = std::int64_t{64} * 60 * 60 * 24;
inline constexpr std::int32_t kMaxClientSide = 16384;
inline constexpr std::int32_t kMsPerDay = 86400000;
inline constexpr std::int32_t kMaxMouseY = 1 << 20;
inline constexpr std::int32_t kMouseLeft = 1 << 3;  // the toolkit's shift-state bits
inline constexpr std::int32_t kMouseRight = 1 << 4;
inline constexpr std::int32_t kMenuCommands = 5;

enum class Kind : std::uint8_t {
    Key,           // a = virtual-key code
    Mouse,         // a = y on the playfield, b = held buttons (kMouseLeft, kMouseRight)
    Menu,          // a = menu command
    Name,          // text = the name the name dialog handed back
    QuitDeclined,  // the quit question answered "Nein"
    Resize,        // a, b = client width and height
    RoundStart,    // a = the time of day the seed read; state = the match then
    End,           // state = the match when the program ended
    GameOver,      // state = the match when GAME OVER showed
};

struct Record {
    std::int64_t tick = 0;  // ticks of 1/64 s since the first record
    Kind kind = Kind::Key;
    std::int32_t a = 0;
    std::int32_t b = 0;
    std::string text;         // UTF-8: the name handed back, or for a checked state the name shown
    std::int32_t state = -1;  // RoundStart, GameOver and End: index into Log::states
    bool operator==(const Record&) const = default;
};

struct Log {
    std::string gameVersion;
    std::vector<Record> records;
    std::vector<State> states;
    // The file ended inside a block (a full disk, a kill while writing).
    bool cutOff = false;
    // The program ended normally; a log without it was cut off (a crash, a kill).
    bool Finished() const { return !records.empty() && records.back().kind == Kind::End; }
};

// Whether a record carries a checked state.
inline bool Checked(Kind k) { return k == Kind::RoundStart || k == Kind::GameOver || k == Kind::End; }

// CRC-32 (the polynomial of zip and PNG), continued from `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

// Text from a file, made safe for a terminal and a line on the screen:
// control characters, line and direction marks show as \xHH or \u{HHHH}.
// Past maxChars characters the rest is left out and an ellipsis stands.
std::string Printable(const std::string& utf8, std::size_t maxChars = SIZE_MAX);
// How much of a text from a file a message line shows.
inline constexpr std::size_t kShownChars = 80;

// Turns records into bytes, keeping what the next record is coded against.
class Encoder {
public:
    static std::vector<std::uint8_t> Header(const std::string& gameVersion);
    // Appends one record (with its state, for the kinds that carry one); its
    // tick may not lie before the record before.
    void Add(const Record& r, const State* state, std::vector<std::uint8_t>& out);
    // Wraps records into one block with its checksums.
    static void Block(const std::vector<std::uint8_t>& payload, std::vector<std::uint8_t>& out);

private:
    std::int64_t tick_ = 0;
    std::int32_t mouseY_ = 0;
    std::int32_t buttons_ = -1;
    State state_{};
};

// A whole file at once: header, one block per round start, as the recorder
// writes it.
std::vector<std::uint8_t> EncodeLog(const Log& log);

struct Decoded {
    bool ok = false;
    Log log;
    // What is wrong, in German, for a line after the file's name.
    std::string error;
};
Decoded Decode(std::span<const std::uint8_t> bytes);

}  // namespace match
