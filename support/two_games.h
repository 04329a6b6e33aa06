#pragma once
// Two games in one process, for the network suites and benchmarks: the game
// state is global (the match variables, the random seed, the door), so
// whoever runs two of them swaps all of it when turning from one to the
// other. Each game keeps its own clock, which the caller installs alongside.

#include "game/door.h"
#include "game/mDremo.h"
#include "toolkit/clock.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace testing_wexa {

struct GameState {
    TWexa* wexa = nullptr;
    mDremo::MatchVariables variables;
    std::uint32_t seed = 0;
    mDremo::Door door;
};

// Keeps the game now loaded in `g`.
void SaveGame(GameState& g);
// Loads the game kept in `g`.
void LoadGame(const GameState& g);

// Turns to `side`'s game: the game turned from is put away, this one's
// state and clock are put in place. `Side` has `saved` and `clock`.
template <class Side>
void TurnTo(Side& side, Side*& active) {
    if (active == &side) return;
    if (active) SaveGame(active->saved);
    LoadGame(side.saved);
    tk::InstallClock(&side.clock);
    active = &side;
}

// The name dialog of whichever game is turned to is answered with `name()`.
void AnswerNames(std::function<QString()> name);

// Whether this machine can bind the IPv6 loopback address; the IPv6 runs
// are left out where it cannot.
bool HasIPv6Loopback();

}  // namespace testing_wexa
