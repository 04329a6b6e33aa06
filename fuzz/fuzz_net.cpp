// Feeds arbitrary bytes to the decoder of the network messages. Whatever it
// accepts must hold the limits the session counts on, and must survive
// being written out and read back; the sanitizers catch every read out of
// bounds on the way.

#include "net/protocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

namespace {
bool WithinLimits(const net::Message& m) {
    if (const auto* t = std::get_if<net::Ticks>(&m)) {
        if (t->delay < net::kMinDelay || t->delay > net::kMaxDelay) return false;
        if (t->inputs.size() > static_cast<std::size_t>(net::kMaxInputsPerMessage)) return false;
        std::uint32_t previous = 0;
        for (const net::TickInput& in : t->inputs) {
            if (in.tick < previous || in.tick > t->closed) return false;
            previous = in.tick;
        }
    }
    if (const auto* h = std::get_if<net::Hello>(&m))
        return h->timeOfDayMs >= 0 && h->timeOfDayMs < net::kDayMs && h->name.toUtf8().size() <= net::kMaxNameBytes;
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto m = net::Decode(data, size);
    if (!m) return 0;
    if (!WithinLimits(*m)) std::abort();
    const auto again = net::Decode(net::Encode(*m));
    if (!again) std::abort();
    // A greeting's name is shortened on the way out; everything else reads back unchanged.
    if (!std::holds_alternative<net::Hello>(*m) && !(*again == *m)) std::abort();
    return 0;
}
