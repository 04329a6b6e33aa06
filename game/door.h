#pragma once
// Everything from outside that changes a match passes this one door: the
// keys that reach the key handler, the mouse over the playfield, the menu
// commands of the match, what the dialogs hand back, the client size, and
// the readings of the time of day that seed the random numbers. The desktop
// is one source; a replay, the computer and a network peer are others. The
// handlers behind the door never learn which one spoke, and whoever listens
// (a recorder) hears every input with the tick it landed on.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace mDremo {

enum class InputKind : std::uint8_t {
    Key = 1,       // a = virtual-key code
    Mouse,         // a = y on the playfield, b = held buttons (tk::TShiftState)
    Menu,          // a = MenuCommand
    Name,          // text = the name the name dialog handed back
    QuitDeclined,  // the quit question answered "Nein"
    Resize,        // a = client width, b = client height
    TimeOfDay,     // a = milliseconds of the UTC day read for a seed
};
constexpr int kInputKinds = 7;

// The menu commands that change a match. Help, information and the clock
// display are the viewer's own and stay outside.
enum class MenuCommand : std::int32_t { Start = 0, Leicht, Normal, Schwer, NamenAendern };
constexpr int kMenuCommands = 5;

struct Input {
    InputKind kind = InputKind::Key;
    std::int32_t a = 0;
    std::int32_t b = 0;
    QString text;
    bool operator==(const Input&) const = default;
};

// Where an input landed: the clock's tick (1/64 s) and its place among the
// inputs of that tick.
struct Stamp {
    std::int64_t tick = 0;
    std::uint32_t order = 0;
    bool operator==(const Stamp&) const = default;
};

// Who attaches to the match, and with it the order. Everything attached is
// asked and heard in the order of its seat as listed here, and within one
// seat in the order it attached:
// - a desktop input goes to each `take` in turn until one takes it;
// - the first `timeOfDay` answers a seed's reading;
// - before a tick, each `mayRun` is asked until one holds the clock;
// - an input, as it lands, reaches every `hear`;
// - once a tick's timers have run, every `afterTick`; those seated before
//   the sources hear it only when no source calls the tick unsettled (a
//   network match that will run the tick again), so a recorder writes each
//   tick once, as it finally ran, and before the sources act after it.
enum class Seat : std::uint8_t {
    Window,    // the program around the match: what a command does once a replay is over
    Recorder,  // writes the match down
    Source,    // drives the match: a replay, the computer, a network session
    Watcher,   // looks on after everything acted on the tick: tests, benchmarks
};

// What one attachment brings; any part may be empty.
struct Hooks {
    // Takes an input of the desktop before the game does (a replay drops
    // them, the computer lends the person both key pairs, a network session
    // schedules them ahead); true when taken.
    std::function<bool(const Input&)> take{};
    // The time of day a seed reads instead of the clock's (a replay, the
    // host of a network match, the computer's own seed).
    std::function<std::int32_t(std::int32_t clockReading)> timeOfDay{};
    // Hears every input as it lands, stamped.
    std::function<void(const Input&, const Stamp&)> hear{};
    // Asked before a tick's first timer; false holds the clock before it.
    std::function<bool(std::int64_t tick)> mayRun{};
    // Once every timer of a tick has run.
    std::function<void(std::int64_t tick)> afterTick{};
    // False for a tick that may still be taken back.
    std::function<bool(std::int64_t tick)> settled{};
};

// An attachment held; leaving its scope (or Release) detaches it.
class Attachment {
public:
    struct Entry;
    Attachment() = default;
    explicit Attachment(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    Attachment(Attachment&& other) noexcept = default;
    Attachment& operator=(Attachment&& other) noexcept;
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() { Release(); }
    void Release();
    explicit operator bool() const { return entry_ != nullptr; }

private:
    std::shared_ptr<Entry> entry_;
};

class Door {
public:
    [[nodiscard]] Attachment Attach(Seat seat, Hooks hooks);

    // The desktop, and the gamepads through it.
    void FromDesktop(const Input& in);
    // A source's input runs now, on the clock's current tick.
    void Apply(const Input& in);
    // What a dialog handed back or a seed read: stamped and heard, the game
    // itself has already taken it.
    void Note(const Input& in);
    // The reading a seed takes: the clock's, unless an attachment answers.
    std::int32_t TimeOfDay(std::int32_t clockReading) const;

    // While quiet, inputs land and are stamped but nobody hears them: a
    // network match runs ticks it may take back, and a recorder must hear
    // each tick once, as it finally ran.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // Forgets attachments and stamps, as for a new program.
    void Reset();

    // Where the next stamp counts from; a match put back to an earlier tick
    // puts this back with it.
    Stamp Position() const { return {lastTick_, order_}; }
    void SetPosition(const Stamp& s) {
        lastTick_ = s.tick;
        order_ = s.order;
    }

private:
    friend class Attachment;
    struct Ask;
    struct Tell;
    using Entries = std::vector<std::shared_ptr<Attachment::Entry>>;
    Stamp NextStamp();
    void Drop(const Attachment::Entry* entry);
    // Puts the door on the current clock as long as something attached
    // asks before or hears after a tick.
    void Wire();
    bool MayRun(std::int64_t tick) const;
    void AfterTick(std::int64_t tick) const;
    Entries entries_;
    std::int64_t lastTick_ = -1;
    std::uint32_t order_ = 0;
    bool quiet_ = false;
};

// The one door of the program.
Door& TheDoor();

}  // namespace mDremo
