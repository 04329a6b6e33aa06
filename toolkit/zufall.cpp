/*
 * Each draw first advances one process-wide seed, then scales it, so restoring a saved seed
 * replays the same sequence.
 */
#include "toolkit/zufall.h"

#include "toolkit/clock.h"

#include <utility>

namespace tk {

namespace {
std::uint32_t g_seed = 0;
// Built on first call, so static initialisers elsewhere can already set it.
SeedReadingHook& Hook() {
    static SeedReadingHook hook;
    return hook;
}
}  // namespace

void SetSeedReadingHook(SeedReadingHook hook) { Hook() = std::move(hook); }

std::uint32_t ZufallSeed() { return g_seed; }
void SetZufallSeed(std::uint32_t seed) { g_seed = seed; }

int Zufall(int n) {
    g_seed = g_seed * 134775813u + 1u;
    // Keeps the product's high 32 bits: seed 0x80000000 with n = 6 gives 3.
    return static_cast<int>((static_cast<std::uint64_t>(g_seed) * static_cast<std::uint32_t>(n)) >> 32);
}

void ZufallStart() {
    const QTime t = CurrentClock().CurrentDateTime().toUTC().time();
    // At most 86,399,999, which fits an int.
    const auto read = static_cast<std::uint32_t>(((t.hour() * 60 + t.minute()) * 60 + t.second()) * 1000 + t.msec());
    g_seed = Hook() ? Hook()(read) : read;
}

}  // namespace tk
