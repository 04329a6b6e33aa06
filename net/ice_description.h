#pragma once
// What one side of internet play tells the other about where it may be
// reached: ICE's user fragment, password and candidates, in a compact form
// that fits a sealed message on the broker.

#include <QByteArray>
#include <QHostAddress>

#include <cstdint>
#include <optional>
#include <vector>

namespace net {

// One address the peer may be reached at.
struct IceCandidate {
    enum class Kind : std::uint8_t { Host, ServerReflexive, PeerReflexive, Relayed };
    Kind kind = Kind::Host;
    QHostAddress address;
    std::uint16_t port = 0;
    std::uint32_t priority = 0;
    QByteArray foundation;
};

// What one side tells the other. Its bytes come from the peer, so decoding
// checks every length, count and address before anything is used.
struct IceDescription {
    static constexpr int kMaxCandidates = 16;
    static constexpr int kMinUfrag = 4, kMaxUfrag = 32;
    static constexpr int kMinPwd = 22, kMaxPwd = 64;
    static constexpr int kMaxFoundation = 32;

    QByteArray ufrag, pwd;
    std::vector<IceCandidate> candidates;
};
// An address a peer can have: not loopback, unspecified, multicast or
// broadcast, no port 0, and IPv4 never dressed as IPv6.
bool PeerAddress(const QHostAddress& address, std::uint16_t port);
QByteArray EncodeDescription(const IceDescription& description);
// Nothing when the bytes are malformed, out of bounds, or name an address
// no peer can have (loopback, unspecified, multicast, broadcast, port 0).
std::optional<IceDescription> DecodeDescription(const QByteArray& bytes);

}  // namespace net
