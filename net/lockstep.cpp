#include "net/lockstep.h"

#include "toolkit/keys.h"

#include <algorithm>

namespace net {

void Lockstep::SetDelay(int ticks) { delay_ = std::clamp(ticks, kMinDelay, kMaxDelay); }

bool Lockstep::IsCommand(const mDremo::Input& in) {
    return in.kind == mDremo::InputKind::Menu || (in.kind == mDremo::InputKind::Key && in.a == tk::VK_P);
}

bool Lockstep::TooSoon(const mDremo::Input& in, std::uint32_t tick, LastCommands& last) {
    if (!IsCommand(in)) return false;
    const std::int32_t code = in.kind == mDremo::InputKind::Menu ? -1 - in.a : in.a;
    const auto it = last.find(code);
    if (it != last.end() && tick < it->second + kCommandGap) return true;
    last[code] = tick;
    return false;
}

std::int64_t Lockstep::Schedule(const mDremo::Input& in, int ahead) {
    const bool command = IsCommand(in);
    const std::uint32_t tick =
        command ? std::max(closed_ + 1, ran_ + static_cast<std::uint32_t>(std::max(ahead, 1))) : closed_ + 1;
    auto& slot = local_[tick];
    if (static_cast<int>(slot.size()) >= kMaxInputsPerTick || TooSoon(in, tick, localCommands_)) {
        ++dropped_;
        return -1;
    }
    slot.push_back(in);
    // Nothing more lands on the command's tick or before it: it goes out now.
    if (command) closed_ = tick;
    return tick;
}

void Lockstep::Ran(std::uint32_t tick) {
    ran_ = std::max(ran_, tick);
    closed_ = std::max(closed_, tick + static_cast<std::uint32_t>(delay_) - 1);
    Trim();
}

Ticks Lockstep::Outgoing() const {
    Ticks t;
    t.closed = closed_;
    t.ack = peerClosed_;
    t.delay = static_cast<std::uint8_t>(delay_);
    // Inputs already scheduled past the closed tick follow once it closes
    // them; sent now they would claim a tick the message calls open.
    const auto open = local_.upper_bound(closed_);
    for (auto it = local_.upper_bound(peerAck_); it != open; ++it) {
        if (t.inputs.size() + it->second.size() > static_cast<std::size_t>(kMaxInputsPerMessage)) {
            // The rest follows in the next message; until then this side
            // is final only up to the tick before them.
            t.closed = it->first - 1;
            break;
        }
        for (const mDremo::Input& in : it->second) t.inputs.push_back({it->first, in});
    }
    return t;
}

Lockstep::Verdict Lockstep::Incoming(const Ticks& t) {
    if (t.ack > closed_) return Verdict::Refused;
    // An older message overtaken by a newer one says nothing new.
    if (t.closed < peerClosed_) return Verdict::Taken;
    if (t.closed > closed_ + kMaxPeerLead) return Verdict::Ahead;
    for (const TickInput& in : t.inputs)
        if (in.tick > t.closed) return Verdict::Refused;
    for (const TickInput& in : t.inputs) {
        if (in.tick <= peerClosed_) continue;  // known already
        auto& slot = peer_[in.tick];
        if (static_cast<int>(slot.size()) < kMaxInputsPerTick && !TooSoon(in.input, in.tick, peerCommands_))
            slot.push_back(in.input);
        else
            ++dropped_;
    }
    peerClosed_ = t.closed;
    peerAck_ = std::max(peerAck_, t.ack);
    Trim();
    return Verdict::Taken;
}

std::vector<mDremo::Input> Lockstep::Inputs(std::uint32_t tick, bool localIsHost) const {
    std::vector<mDremo::Input> out;
    auto add = [&](const std::map<std::uint32_t, std::vector<mDremo::Input>>& from) {
        const auto it = from.find(tick);
        if (it != from.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    };
    const bool known = Known(tick);
    if (localIsHost) {
        add(local_);
        if (known) add(peer_);
    } else {
        if (known) add(peer_);
        add(local_);
    }
    return out;
}

void Lockstep::Confirm(std::uint32_t tick) {
    confirmed_ = std::max(confirmed_, tick);
    peer_.erase(peer_.begin(), peer_.upper_bound(confirmed_));
    Trim();
}

void Lockstep::Trim() {
    // A local input may be run again until its tick is confirmed, and sent
    // again until the peer has it.
    const std::uint32_t done = std::min(confirmed_, peerAck_);
    local_.erase(local_.begin(), local_.upper_bound(done));
}

}  // namespace net
