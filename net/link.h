#pragma once
// The way to the peer, below the game's protocol: it carries the messages,
// greets the peer and checks its version, keeps the match to two players,
// lets go of a peer that does not greet or answer in time, and drops what
// no honest peer sends. The session knows only this face of it, so a link
// of another kind (another path for the same datagrams) plays the same.

#include "net/config.h"
#include "net/protocol.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

class QByteArray;

namespace net {

class Bridge;

// The message of a peer that is no longer heard from.
QString LostMessage(const QString& peer);
// What a peer's farewell tells the player.
QString ByeMessage(ByeReason reason, const QString& peer);
// The message when the other side plays `version` speaking `protocol`, and
// this side `ours`.
QString OtherVersion(const QString& version, int protocol, const QString& ours);
// A player's name as the other side shows it: as sent, or what the seat is
// called when it sent none.
QString ShownName(const QString& name, Role role);

class Link {
public:
    // What the link tells the session; each may be empty.
    struct Events {
        std::function<void()> wake;          // data waits: pump now
        std::function<void()> connecting;    // the name is found; the connection is being made
        std::function<void()> notAnswering;  // nobody has answered the joiner yet; it goes on trying
        // Both sides greeted: the match begins. `roundTripMs`: the
        // greeting's way there and back, or -1 when it was not timed.
        std::function<void(std::int32_t hostTimeOfDay, std::int64_t roundTripMs)> greeted;
        std::function<void(const Ticks& t)> ticks;
        // The link is over (refused, lost, left, or the peer saw the games part).
        std::function<void(const QString& message, bool desync)> ended;
    };
    // Waiting: for a peer and its greeting; Playing: the match runs; Over:
    // the session has ended, and only a goodbye still goes out.
    enum class Phase { Waiting, Playing, Over };

    virtual ~Link() = default;
    void SetEvents(Events events) { events_ = std::move(events); }
    Phase GetPhase() const { return phase_; }
    void SetOver() { phase_ = Phase::Over; }

    // Listens or connects; false with Why() when that cannot even begin.
    virtual bool Open() = 0;
    // Moves what waits, finishes a lookup, lets go of who took too long.
    virtual void Pump() = 0;
    // Moves what waits; the events come from here.
    virtual void Service() = 0;
    // True while Service runs: a pump from within it does nothing.
    virtual bool Servicing() const = 0;
    virtual void Send(const Message& m) = 0;
    // Bytes straight to the peer, past the encoder.
    virtual void SendRaw(const QByteArray& bytes, bool reliable) = 0;
    // Says goodbye for this reason and lets the peer go.
    virtual void Part(ByeReason reason) = 0;
    // The match is over: the spectators get what is left of its log, then
    // the goodbye with why (the host left, or the players parted).
    virtual void PartSpectators(ByeReason /*why*/) {}
    // The goodbye is out: the link stops waking the program.
    virtual void Sleep() = 0;

    const QString& Why() const { return why_; }
    // The peer's name as shown (its own, or "Gastgeber"/"Gast").
    const QString& PeerName() const { return peerName_; }
    virtual std::uint16_t Port() const = 0;
    virtual bool Looking() const = 0;
    // Connections that have not greeted yet.
    virtual std::size_t Candidates() const = 0;
    // What carries the datagrams over IPv6, where that is how they go.
    virtual const Bridge* GetBridge() const { return nullptr; }
    // Spectators watching, and the bytes sent to them not yet acknowledged.
    virtual std::size_t SpectatorCount() const { return 0; }
    virtual std::size_t SpectatorBytesHeld() const { return 0; }

protected:
    Events events_;
    Phase phase_ = Phase::Waiting;
    QString why_;
    QString peerName_;
};

}  // namespace net
