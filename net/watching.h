#pragma once
// The spectator's side of a network match: it connects to the host, greets
// to watch, and gathers the match log the host sends, with the last tick
// the host has closed. It never sends an input; its only words are its
// greeting and its goodbye.

#include "net/bridge.h"
#include "net/protocol.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
class QTimer;
typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace net {

class NameLookup;

class Watching : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString address;
        std::uint16_t port = kDefaultPort;
        QString gameVersion;
        std::function<std::int64_t()> nowMs;
        std::int64_t lostMs = 5000;
        // Nobody answers within this long, the name's lookup included:
        // there is no game to watch.
        std::int64_t answerMs = 10000;
        bool pumpTimer = true;  // a socket notifier and a Qt timer pump it
        // Looks a name up, on a thread of its own; unset: the system's lookup.
        std::function<Destination(const QString& name, std::uint16_t port)> resolve = {};
    };
    // Looking: a name is being looked up, nothing sent yet.
    enum class State { Looking, Connecting, Watching, Ended };

    explicit Watching(Config config, QObject* parent = nullptr);
    ~Watching() override;

    // Begins at once: an address in digits is connected to, a name looked
    // up beside the caller first. False with Why() when that cannot even
    // begin; a name that does not exist ends through Ended.
    bool Open();
    void Pump();
    // Says goodbye to the host.
    void Leave();

    State GetState() const { return state_; }
    // The match log so far, as the host's file holds it.
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
    // The last tick (counted from the log's first record) whose records are
    // all in Bytes(); -1 before the first.
    std::int64_t Closed() const { return closed_; }
    // Why watching ended (German), or why it could not begin.
    const QString& Why() const { return why_; }
    // The host said goodbye, whatever ended the match (not a lost connection).
    bool HostLeft() const { return hostLeft_; }
    // Who plays, as the host names them ("Anna gegen Bernd"); empty until told.
    const QString& Players() const { return players_; }

    // Tests: bytes straight to the host; a spectator that stops reading.
    void SendRaw(const QByteArray& bytes, bool reliable);
    void SetReading(bool on) { reading_ = on; }

signals:
    // More of the log came.
    void Grew();
    void Ended(const QString& why);

private:
    bool Connect(const Destination& where);
    void Looked();
    void WatchSockets();
    void Service();
    void Flush();
    QString NoAnswer() const;
    void OnReceive(const std::uint8_t* data, std::size_t size);
    void End(const QString& why);
    std::int64_t Now() const { return config_.nowMs(); }

    Config config_;
    std::unique_ptr<NameLookup> lookup_;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    std::unique_ptr<Bridge> bridge_;  // set while the host is reached over IPv6
    QSocketNotifier* notifier_ = nullptr;
    QSocketNotifier* bridgeNotifier_ = nullptr;
    QTimer* timer_ = nullptr;
    State state_ = State::Connecting;
    std::vector<std::uint8_t> bytes_;
    std::int64_t closed_ = -1;
    std::int64_t openedAt_ = 0;
    QString why_;
    bool hostLeft_ = false;
    QString players_;
    bool reading_ = true;
};

}  // namespace net
