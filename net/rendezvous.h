#pragma once
// Two players at two homes meet on an MQTT broker by the room's code: the
// host opens the room and waits, the joiner knocks, takes the seat, and the
// two exchange names, versions and how their ICE agents can be reached.
// Everything said there is sealed with the code's key; the broker sees two
// topics derived one-way from the code, and ciphertext. Once the seat is
// taken the room is closed: whoever knocks later with the right code is told
// so, and nobody without it can even read the room.
//
// libmosquitto runs on the Qt event loop: a socket notifier on its socket
// reads and writes, a timer does its housekeeping. No thread of its own.

#include "net/room_code.h"
#include "net/sealed.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

namespace net {

constexpr std::uint16_t kDefaultBrokerPort = 1883;

struct Peer;
enum class WatchAnswer { Admitted, NoPlace, NotBegun, Closed };

struct RendezvousConfig {
    bool host = true;
    QString code;  // the 16 symbols (ParsedCode::symbols)
    QString brokerHost;
    std::uint16_t brokerPort = kDefaultBrokerPort;
    QString name;
    QString version;
    // The time of day in ms since 1970 for the seals' time stamps, and a
    // monotonic clock in ms for this side's own deadlines; both the test's
    // hand where it wants.
    std::function<std::int64_t()> wallMs;
    std::function<std::int64_t()> nowMs;
    std::int64_t brokerMs = 5000;  // to reach the broker
    std::int64_t answerMs = 5000;  // for a room to answer a knock or a seat request
    bool pumpTimer = true;         // a Qt timer calls Pump()
    // The joiner's: asks to watch the match, never for the seat.
    bool watch = false;
    // The host's: how a spectator who asks once the seat is taken is
    // answered (`Admitted`: its welcome follows through Admit). Unset:
    // nobody may watch this match.
    std::function<WatchAnswer(const QByteArray& ticket, const Peer& spectator)> watchAsked;
};

struct Peer {
    QString name;
    QString version;
    QByteArray description;  // the peer's ICE description, as its IcePath wrote it
};

// One meeting as it is sent, before sealing.
struct Meeting {
    // Watch: a spectator asks (first without a description, to learn the
    // room is there, then with it); Watching: the host's welcome to it.
    enum class Kind : std::uint8_t {
        Knock = 1,
        Open,
        Taken,
        Join,
        Welcome,
        OtherVersion,
        Watch,
        Watching,
        NoPlace,
        NotBegun,
        Closed
    };
    Kind kind = Kind::Knock;
    QByteArray ticket;  // 16 random bytes the joiner chose; the host's answers carry it back
    Peer peer;
    static constexpr int kTicket = 16;
    static constexpr int kMaxName = 40;
    static constexpr int kMaxVersion = 32;
    static constexpr int kMaxDescription = 2048;
};
QByteArray EncodeMeeting(const Meeting& m);
// Nothing for anything out of bounds: a name too long or with control
// characters, an unknown kind, bytes left over.
std::optional<Meeting> DecodeMeeting(const QByteArray& bytes);

// The topic the host (`fromHost`) or the joiner writes to.
QByteArray RoomTopic(const QByteArray& room, bool fromHost);

class Rendezvous : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Connecting, Waiting, Knocking, Seated, Failed };

    explicit Rendezvous(RendezvousConfig config, QObject* parent = nullptr);
    // Asked with the broker's name or address before it is looked up or
    // contacted (tests keep to loopback with it); false: it counts as
    // unreachable.
    static std::function<bool(const QString& broker)>& Guard();
    ~Rendezvous() override;

    // Looks the broker up and connects; what follows is told by signals.
    void Start();
    // This side's ICE description: the host's goes to the one who takes the
    // seat, the joiner's asks for it. May come before or after the broker.
    void SetLocalDescription(const QByteArray& description);
    // The broker's housekeeping and this side's deadlines.
    void Pump();
    // The host's: welcomes a spectator it admitted, with the description of
    // the path made for it.
    void Admit(const QByteArray& ticket, const QByteArray& description);

    State GetState() const { return state_; }
    const Peer& GetPeer() const { return peer_; }
    // Messages that failed their seal, were stale or heard before.
    int Dropped() const { return dropped_; }
    // Still connected to the broker (a seated host answers latecomers).
    bool OnBroker() const { return connected_ && mosq_ != nullptr; }
    // Joiners told that the seat is taken (the host's count).
    int TurnedAway() const { return turnedAway_; }

signals:
    // The host's room is open on the broker; the joiner's knock was answered.
    void Waiting();
    // The other side is known; its description goes to IcePath.
    void Met(const net::Peer& peer);
    void Failed(const QString& germanLine);

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnDisconnect(mosquitto*, void* self, int rc);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);

    void Connect(const QString& address);
    void Service(bool read);
    void WatchWrite();
    void Hear(const QByteArray& payload);
    void HearAsHost(const Meeting& m);
    void HearAsJoiner(const Meeting& m);
    void HearWatch(const Meeting& m);
    void Seat(const Meeting& m);
    bool HearAsSpectator(const Meeting& m);
    void Send(Meeting m);
    void TrySeat();
    void Fail(const QString& line);
    void Leave();
    void Close();
    std::int64_t Now() const;

    RendezvousConfig config_;
    RoomKeys keys_;
    std::unique_ptr<Sealer> sealer_;
    mosquitto* mosq_ = nullptr;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QTimer* timer_ = nullptr;
    State state_ = State::Idle;
    Peer peer_;
    QByteArray description_;
    QByteArray ticket_;               // the joiner's own; the host's: the seated joiner's
    std::optional<Meeting> pending_;  // the host's: a seat asked for before its description was there
    std::int64_t deadline_ = -1;
    bool subscribed_ = false;
    bool answered_ = false;  // the joiner: the room said it is open
    bool joinSent_ = false;
    bool connected_ = false;
    int dropped_ = 0;
    int turnedAway_ = 0;
    int lookup_ = -1;
};

}  // namespace net
