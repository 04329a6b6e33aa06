/*
 * Turns the running game into a row of 64-bit numbers that can be hashed or compared. CaptureMatch
 * reads the row from the window and the game state, with small helpers for the derived values;
 * Fingerprint and Difference then need only the stored numbers.
 */
#include "game/fingerprint.h"

#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/zufall.h"

namespace mDremo {

namespace {
// Left 2 and top 5 give 131077; a null control gives -1.
std::int64_t Xy(const tk::TControl* c) { return c ? std::int64_t{c->Left()} * 65536 + c->Top() : -1; }

// Read off the arrow in the menu captions, so changing that prefix changes the captured level.
int Level(const TWexa& w) {
    if (w.Schwer1->Caption().startsWith(QLatin1String("-->"))) return 3;
    if (w.Normal1->Caption().startsWith(QLatin1String("-->"))) return 2;
    return 1;
}

// One bit a timer, in the match's order.
int RunningTimers(const TWexa& w) {
    int timers = 0;
    int bit = 1;
    for (const tk::TTimer* t : MatchTimers(w)) {
        if (t->Enabled()) timers |= bit;
        // Shifts for stopped timers too, so each keeps its own bit: first and third running give
        // 5.
        bit <<= 1;
    }
    return timers;
}
}  // namespace

MatchState CaptureMatch(const TWexa& w) {
    MatchState s;
// Expands the same list as kNames, so value i belongs to name i.
#define MDREMO_READ(name, read) static_cast<std::int64_t>(read),
    s.values = {MDREMO_CHECKED_FIELDS(MDREMO_READ)};
#undef MDREMO_READ
    return s;
}

std::uint64_t MatchState::Fingerprint() const {
    // FNV-1a over the values' eight little-endian bytes each: the same on
    // every machine and build.
    std::uint64_t h = 14695981039346656037ull;
    for (const std::int64_t v : values) {
        auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i, u >>= 8) {
            h ^= u & 0xFF;
            h *= 1099511628211ull;
        }
    }
    return h;
}

std::string MatchState::Difference(const MatchState& other) const {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == other.values[i]) continue;
        if (!out.empty()) out += ", ";
        out += kNames[i];
        out += ' ' + std::to_string(values[i]) + '/' + std::to_string(other.values[i]);
    }
    return out;
}

}  // namespace mDremo
