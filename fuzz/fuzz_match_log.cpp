// Feeds arbitrary bytes to the match log's decoder. Any input must give
// either a reason or a log that keeps the limits the replay counts on, and
// an accepted log must encode back to a file that decodes the same.

#include "match/log_format.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {
bool WellFormed(const match::Log& log) {
    if (log.records.empty() || log.records.size() > match::kMaxRecords) return false;
    if (log.records.front().kind != match::Kind::RoundStart) return false;
    std::int64_t tick = 0;
    for (std::size_t i = 0; i < log.records.size(); ++i) {
        const match::Record& r = log.records[i];
        if (r.tick < tick || r.tick > match::kMaxTick) return false;
        tick = r.tick;
        const bool carries = match::Checked(r.kind);
        if (carries != (r.state >= 0) || (carries && static_cast<std::size_t>(r.state) >= log.states.size()))
            return false;
        if (r.kind == match::Kind::End && i + 1 != log.records.size()) return false;
        if (r.text.size() > match::kMaxNameBytes) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const match::Decoded d = match::Decode(std::span<const std::uint8_t>(data, size));
    if (!d.ok) {
        if (d.error.empty()) std::abort();
        return 0;
    }
    if (!WellFormed(d.log)) std::abort();
    const auto again = match::Decode(match::EncodeLog(d.log));
    if (!again.ok || again.log.records != d.log.records || again.log.states != d.log.states) std::abort();
    return 0;
}
