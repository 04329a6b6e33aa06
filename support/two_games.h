#pragma once
// Two games in one process, for the network suites and benchmarks: the game
// state is global (the match variables, the random seed, the door), so
// whoever runs two of them swaps all of it when turning from one to the
// other. Each game keeps its own clock, which the caller installs alongside.

#include "game/door.h"
#include "game/mDremo.h"

#include <cstdint>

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

// Whether this machine can bind the IPv6 loopback address; the IPv6 runs
// are left out where it cannot.
bool HasIPv6Loopback();

}  // namespace testing_wexa
