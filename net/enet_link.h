#pragma once
// The link over ENet: the host listens on its UDP port (and over IPv6
// through the bridge) and waits for a greeting; the joiner looks the
// host's name up beside the window, connects and greets. No thread but the
// lookup's: ENet is serviced when the session pumps it.

#include "net/config.h"
#include "net/doorway.h"
#include "net/link.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
namespace tk {
class Clock;
}
typedef struct _ENetHost ENetHost;

namespace net {

class NameLookup;
class Spectators;

class EnetLink : public Link {
public:
    // `owner` parents the socket notifiers; `stats` gets the link's counts.
    EnetLink(const SessionConfig& config, tk::Clock& clock, SessionStats& stats, QObject* owner);
    ~EnetLink() override;

    bool Open() override;
    void Pump() override;
    void Service() override;
    bool Servicing() const override { return servicing_; }
    void Send(const Message& m) override { SendTo(m, peer_); }
    void SendRaw(const QByteArray& bytes, bool reliable) override;
    void Part(ByeReason reason) override;
    void PartSpectators(ByeReason why) override;
    void Sleep() override;

    std::uint16_t Port() const override;
    bool Looking() const override { return lookup_ != nullptr; }
    std::size_t Candidates() const override { return doorway_.Size(); }
    const Bridge* GetBridge() const override { return bridge_.get(); }
    std::size_t SpectatorCount() const override;
    std::size_t SpectatorBytesHeld() const override;

private:
    std::int64_t Now() const { return config_.nowMs(); }
    void Flush();
    bool Connect(const Destination& where);
    bool ConnectAgain();
    void WaitForHost(std::int64_t now);
    void Looked();
    void LetGoOfTheSilent(std::int64_t now);
    void WatchSockets();
    void SendTo(const Message& m, ENetPeer* to);
    void SendBytes(const QByteArray& bytes, bool reliable, ENetPeer* to);
    void TurnAway(ENetPeer* peer, RefuseReason reason);
    void OnConnect(ENetPeer* peer);
    void OnReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t size);
    void OnHello(ENetPeer* peer, const Hello& hello, bool candidate, std::int64_t now);
    void OnWatch(ENetPeer* peer, const Watch& watch, std::int64_t now);
    void OnRefuse(const Refuse& refuse);
    void OnBye(const Bye& bye);
    void OnDisconnect(ENetPeer* peer);
    void End(const QString& message, bool desync = false);

    const SessionConfig& config_;
    tk::Clock& clock_;
    SessionStats& stats_;
    QObject* owner_;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::unique_ptr<Bridge> bridge_;
    QSocketNotifier* bridgeNotifier_ = nullptr;
    std::int64_t connectingSince_ = -1;
    std::uint32_t target_ = 0;  // where the joiner connects to, and its port
    std::uint16_t targetPort_ = 0;
    bool answered_ = false;  // the joiner's host has answered the connection
    bool toldNotAnswering_ = false;
    std::int64_t knockedAt_ = -1;
    std::int64_t helloSentAt_ = -1;
    Doorway doorway_;  // the host's connections that have not greeted yet
    std::unique_ptr<NameLookup> lookup_;
    std::unique_ptr<Spectators> spectators_;
    bool servicing_ = false;
};

}  // namespace net
