#pragma once
// What two machines of one network match say to each other: a few small
// messages, each a version byte, a type byte and fixed fields in little
// endian. Decode is the one way in for bytes from the peer: whatever it
// hands back has been checked for length and range, so nothing behind it
// needs to look twice.

#include "game/door.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace net {

// Raised whenever a message changes its meaning; both sides must agree on it.
constexpr std::uint8_t kProtocol = 1;
// The default UDP port of a hosted match.
constexpr std::uint16_t kDefaultPort = 47474;

// Limits the decoder holds every message to.
constexpr int kMaxVersionBytes = 32;
constexpr int kMaxNameBytes = 256;
constexpr int kMaxInputsPerMessage = 64;
constexpr std::uint32_t kMaxTicksAhead = 1024;  // how far inputs may reach beyond the sender's closed tick window
// A mouse far beyond the playfield puts the bat where one at its edge does,
// so nothing farther than this travels.
constexpr int kMaxMouseY = 4096;
constexpr std::int32_t kDayMs = 86'400'000;
constexpr int kMinDelay = 2;
constexpr int kMaxDelay = 12;

enum class MessageType : std::uint8_t { Hello = 1, Refuse = 2, Ticks = 3, Bye = 4, Watch = 5, Feed = 6 };

// The greeting both ways. The joiner sends it first; the host answers with
// its own, which also starts the match, or with a Refuse. Its layout never
// changes, so two versions can still tell each other apart.
struct Hello {
    std::uint8_t protocol = kProtocol;
    QString gameVersion;
    QString name;
    std::int32_t timeOfDayMs = 0;  // the host's reading of the UTC day; 0 from the joiner
    bool operator==(const Hello&) const = default;
};

enum class RefuseReason : std::uint8_t { Version = 1, Busy = 2 };
struct Refuse {
    RefuseReason reason = RefuseReason::Version;
    std::uint8_t protocol = kProtocol;
    QString gameVersion;
    bool operator==(const Refuse&) const = default;
};

// One match input of one side, on the session tick it applies on.
struct TickInput {
    std::uint32_t tick = 0;
    mDremo::Input input;
    bool operator==(const TickInput&) const = default;
};

// Sent every tick: the sender's inputs are final for every tick up to
// `closed`, and these are all of them after `ackedByPeer`; what the sender
// has of the receiver's, a fingerprint, and the timestamps that measure the
// round trip.
//
// Sent 64 times a second, so it is kept small: the timestamps ride along
// only now and then, a fingerprint only in the few messages after it was
// taken, and each input takes six bytes.
struct Ticks {
    std::uint32_t closed = 0;
    std::uint32_t ack = 0;  // the sender knows every receiver input up to this tick
    std::uint8_t delay = kMinDelay;
    bool timing = false;  // the three timestamps below are there
    std::uint16_t sendMs = 0;
    std::uint16_t echoMs = 0;
    std::uint16_t echoAgeMs = 0;
    std::uint32_t printTick = 0;  // 0: no fingerprint in this message
    std::uint64_t print = 0;
    std::vector<TickInput> inputs;
    bool operator==(const Ticks&) const = default;
};

enum class ByeReason : std::uint8_t { Quit = 1, Desync = 2, Lost = 3 };
struct Bye {
    ByeReason reason = ByeReason::Quit;
    bool operator==(const Bye&) const = default;
};

// A spectator's greeting: it wants to watch, never to play. Laid out as the
// players' greeting is, so another version is still told what differs.
struct Watch {
    std::uint8_t protocol = kProtocol;
    QString gameVersion;
    bool operator==(const Watch&) const = default;
};

// The most bytes of the match log one message to a spectator carries:
// below a datagram, so ENet never has to cut one up.
constexpr int kMaxFeedBytes = 1024;
// From the host to a spectator: the next bytes of the match log, and the
// last tick whose records are all in what the spectator then holds.
struct Feed {
    std::uint32_t closed = 0;
    QByteArray bytes;
    bool operator==(const Feed&) const = default;
};

using Message = std::variant<Hello, Refuse, Ticks, Bye, Watch, Feed>;

QByteArray Encode(const Message& m);
// Checked bytes to a message, or nothing for anything out of shape: too
// short, too long, an unknown type, a value out of range.
std::optional<Message> Decode(const std::uint8_t* data, std::size_t size);
inline std::optional<Message> Decode(const QByteArray& b) {
    return Decode(reinterpret_cast<const std::uint8_t*>(b.constData()), static_cast<std::size_t>(b.size()));
}

// An input a peer may send: a match input of the keyboard, the mouse or
// the menu, nothing that names a file, a dialog or a size. The sender
// holds its own inputs to the same rule, so the peer never has to refuse
// one and take the whole stream of inputs behind it with it.
bool ValidInput(const mDremo::Input& in);
// Whether an input of the host's (or the joiner's) only acts as that side:
// the host's keys and button move the left bat, the joiner's the right one.
// The pause key and the menu are both players'.
bool ActsAs(const mDremo::Input& in, bool host);

// A name as the peer may see it: printable characters only, and short.
QString WireName(const QString& name);

}  // namespace net
