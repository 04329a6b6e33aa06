#pragma once
// The computer at the keyboard: it reads the field as a player sees it and
// presses its side's keys through the door, at the pace of a held key, on
// the game's clock. The person alone at the other side gets both key pairs
// and both mouse buttons. Without the option nothing of this is there.

#include "computer/decider.h"
#include "game/door.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TWexa;

namespace computer {

struct Options {
    bool left = false;   // the computer plays the left bat (W/S)
    bool right = false;  // the computer plays the right bat (arrow keys)
    int strength = 2;
    bool strengthGiven = false;
    std::optional<std::uint64_t> seed;
    bool Active() const { return left || right; }
};

enum class Parse { NotMine, Taken, Bad };

// Reads argv[i] if it is one of the computer's options, with its value
// (given as "--opt=value" or as the next argument, over which i then
// moves). On Bad, message says in German what is wrong.
Parse TakeOption(int argc, char** argv, int& i, Options& options, std::string& message);
// Once every argument is read: a combination that makes no sense, or "".
std::string Check(const Options& options);

// What a player at the keyboard sees of the window now.
View ReadView(const TWexa& wexa);
// The bats move by keys now: a round in play, no pause, no dialog open.
bool KeysMoveBats(const TWexa& wexa);
// The computer's keys count now: the bats move by keys, and a key pressed
// now would reach the game, as for the person and the gamepads (the window
// has the focus, no menu has the keyboard). With nobody at the keyboard
// (`personPlays` false: the computer on both sides) the focus gates nothing.
bool KeysReachBats(const TWexa& wexa, bool personPlays = true);

// With a seed given, the game's own random numbers follow from it as well,
// so two runs with the same options play the same match. Called before the
// window is made, whose making reads the first of them.
void SeedGame(const Options& options);

// Seats the computer at the window's keys for the sides chosen; it lives as
// long as the window. Does nothing without a side.
class Opponent;
Opponent* Attach(const Options& options, TWexa& wexa);

class Opponent : public QObject {
    Q_OBJECT
public:
    Opponent(const Options& options, TWexa& wexa);
    ~Opponent() override;

    // The seed of the match in progress (its first one at attach).
    std::uint64_t MatchSeed(Side side) const;

private:
    bool Remap(const mDremo::Input& in);
    void OnTick(std::int64_t tick);
    void NoteNewMatch();

    TWexa& wexa_;
    Options options_;
    std::vector<Decider> deciders_;
    std::uint64_t baseSeed_;
    std::uint64_t match_ = 0;
    bool fresh_ = true;  // the lives and points stand as at a match's start
    std::function<bool(const mDremo::Input&)> previousIntercept_;
    std::function<void(std::int64_t)> previousAfterTick_;
    void* clock_ = nullptr;
};

}  // namespace computer
