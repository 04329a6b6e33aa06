#pragma once
// The game's random numbers: a 32-bit linear congruential generator seeded
// from the UTC time of day in milliseconds. Two seeds read within one tick of
// the clock give the same numbers, which the game accepts.

#include <cstdint>
#include <functional>

namespace tk {

// Uniform integer in [0, n).
int Zufall(int n);
// Seeds from the current UTC time of day (read through the installed clock).
void ZufallStart();

// Every reading of the time of day that seeds the generator (milliseconds
// of the UTC day) passes this hook, so a match log can keep it and a replay
// or a peer can hand back another one. Without a hook the reading stands.
using SeedReadingHook = std::function<std::uint32_t(std::uint32_t readMs)>;
void SetSeedReadingHook(SeedReadingHook hook);

std::uint32_t ZufallSeed();
void SetZufallSeed(std::uint32_t seed);

}  // namespace tk
