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

class Door {
public:
    // A source above the game may take the desktop's inputs (a replay drops
    // them, the computer lends the person both key pairs, a network session
    // schedules them ahead); it returns true for an input it took.
    std::function<bool(const Input&)> Intercept;
    // A source that knows the time of day a seed must read (a replay, the
    // host of a network match) answers here; without one the clock's
    // reading stands.
    std::function<std::int32_t(std::int32_t clockReading)> TimeOfDay;

    // Hears every input as it lands, stamped.
    using Listener = std::function<void(const Input&, const Stamp&)>;
    int Listen(Listener l);
    void Unlisten(int id);

    // The desktop, and the gamepads through it.
    void FromDesktop(const Input& in);
    // A source's input runs now, on the clock's current tick.
    void Apply(const Input& in);
    // What a dialog handed back or a seed read: stamped and heard, the game
    // itself has already taken it.
    void Note(const Input& in);

    // While quiet, inputs land and are stamped but nobody hears them: a
    // network match runs ticks it may take back, and a recorder must hear
    // each tick once, as it finally ran.
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // Forgets sources, listeners and stamps, as for a new program.
    void Reset();

    // Where the next stamp counts from; a match put back to an earlier tick
    // puts this back with it.
    Stamp Position() const { return {lastTick_, order_}; }
    void SetPosition(const Stamp& s) {
        lastTick_ = s.tick;
        order_ = s.order;
    }

private:
    Stamp NextStamp();
    std::vector<std::pair<int, Listener>> listeners_;
    int nextId_ = 1;
    std::int64_t lastTick_ = -1;
    std::uint32_t order_ = 0;
    bool quiet_ = false;
};

// The one door of the program.
Door& TheDoor();

}  // namespace mDremo
