#pragma once
// The game's random numbers: a 32-bit linear congruential generator seeded
// from the UTC time of day in milliseconds. Two seeds read within one tick of
// the clock give the same numbers, which the game accepts.

#include <cstdint>

namespace tk {

// Uniform integer in [0, n).
int Zufall(int n);
// Seeds from the current UTC time of day (read through the installed clock).
void ZufallStart();

std::uint32_t ZufallSeed();
void SetZufallSeed(std::uint32_t seed);

}  // namespace tk
