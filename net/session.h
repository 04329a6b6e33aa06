#pragma once
// One network match between two machines: ENet carries the messages, the
// lockstep decides which tick may run, and the door and the clock are
// hooked so that both machines feed the same inputs at the same ticks into
// the same game. No thread: ENet is serviced when its socket has data, on
// the clock's ticks, and by a short Qt timer while the clock stands.

#include "game/snapshot.h"
#include "net/bridge.h"
#include "net/lockstep.h"
#include "net/protocol.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;
class TWexa;
namespace tk {
class Clock;
class TLabel;
class TTimer;
}  // namespace tk
typedef struct _ENetHost ENetHost;
typedef struct _ENetPeer ENetPeer;

namespace net {

class Bridge;

enum class Role { Host, Join };

struct SessionConfig {
    Role role = Role::Host;
    QString address;  // the host to join (a name, an IPv4 or an IPv6 address)
    std::uint16_t port = kDefaultPort;
    QString gameVersion;
    // The network's own time in milliseconds: a monotonic clock, or the
    // test's hand.
    std::function<std::int64_t()> nowMs;
    int fixedDelay = 0;  // 0: the delay follows the round trip
    // Runs on a guess of the peer's inputs and puts the guess right when
    // they come; false: every tick waits for them (lockstep).
    bool rollback = true;
    std::int64_t stallMs = 500;
    std::int64_t lostMs = 5000;
    std::int64_t greetMs = 3000;  // a peer that connects and does not greet is let go after this
    // A joiner whose host does not answer yet tries again this long: the
    // game there may still be asking its player's name.
    std::int64_t startingMs = 60000;
    bool pumpTimer = true;  // a Qt timer and a socket notifier pump the session
    // Looks a name up; runs on a thread of its own, never the window's.
    std::function<Destination(const QString& name, std::uint16_t port)> resolve;
    // When the two games part: ends this side's match log and says where it
    // is. Without it, a parting leaves nothing to look into.
    std::function<QString()> keepLog;
};

struct SessionStats {
    std::int64_t ticksRun = 0;
    std::int64_t ticksWaited = 0;  // ticks the clock was held before for the network
    int dropped = 0;               // messages that failed their check
    int wrongSide = 0;             // of those: inputs that would have acted as this side
    int letGo = 0;                 // connections that did not greet in time, or greeted in another version
    int turnedAway = 0;            // peers refused because the match had two players
    int maxDelay = 0;
    double rttMs = 0;
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
    std::uint64_t packetsSent = 0;  // UDP datagrams, for the bytes the network adds around them
    int maxPredicted = 0;           // ticks run at once on a guess of the peer's inputs
    std::int64_t rollbacks = 0;     // times the match went back to the last confirmed tick
    std::int64_t mispredicted = 0;  // of those: the peer had done something the guess had not
    int maxRolledBack = 0;          // the most ticks run again at once
    std::int64_t ticksRerun = 0;
};

class Session : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Waiting, Playing, Ended };

    Session(TWexa& wexa, SessionConfig config, QObject* parent = nullptr);
    ~Session() override;

    // Listens (host) or connects (joiner); false with a German message when
    // that cannot even begin.
    bool Open();
    // Services ENet, watches the peer's silence, lets a held clock go on.
    void Pump();

    State GetState() const { return state_; }
    bool Stalled() const { return stalled_; }
    // The link does not keep the pace: the match runs slower than it should.
    bool Slow() const { return slow_; }
    // The joiner still looks the host's name up.
    bool Looking() const { return lookup_ != nullptr; }
    // The German message of an ended session (or of a refusal).
    const QString& Why() const { return message_; }
    // The match log kept when the two games parted.
    const QString& LogFile() const { return logFile_; }
    // After an ended match the clock stands until the player has read why.
    void Dismiss();

    Role GetRole() const { return config_.role; }
    std::uint16_t Port() const;
    const QString& PeerName() const { return peerName_; }
    int Delay() const { return lock_.Delay(); }
    const SessionStats& Stats() const { return stats_; }
    std::int64_t SessionTick() const;
    // The last tick both sides' inputs are known for and this side ran on them.
    std::int64_t ConfirmedTick() const { return confirmed_; }
    // Game time per real time: a little below 1 while this side runs ahead.
    double Pace() const { return pace_; }
    // The fingerprints of the last confirmed ticks taken (every eighth).
    const std::map<std::uint32_t, std::uint64_t>& ConfirmedPrints() const { return prints_; }
    std::uint64_t LastPrint() const { return prints_.empty() ? 0 : prints_.rbegin()->second; }
    // What is held of the peer: fingerprints waiting for this side's own,
    // and connections waiting to greet.
    std::size_t PeerPrintsHeld() const { return peerPrints_.size(); }
    std::size_t PeerInputsHeld() const { return lock_.PeerInputsHeld(); }
    std::size_t Candidates() const { return candidates_.size(); }

    // The window closes: the peer is told at once.
    void Leave();
    // Tests: bytes straight to the peer, past the encoder.
    void SendRaw(const QByteArray& bytes, bool reliable);
    // What carries ENet over IPv6: the host's, unless IPv6 could not be
    // had; the joiner's, when the peer has an IPv6 address only.
    const Bridge* GetBridge() const { return bridge_.get(); }

signals:
    void Started();
    void Ended(const QString& message);
    void StallChanged(bool stalled);
    // The name is found; the connection is being made.
    void Connecting();
    // Nobody has answered the joiner for a while; it goes on trying.
    void HostNotAnswering();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Lookup;
    bool Connect(const Destination& where);
    bool ConnectAgain();
    void WaitForHost(std::int64_t now);
    void Service();
    void Watch(std::int64_t now);
    void WatchSockets();
    void ShowNotice();
    void Flush();
    void OnConnect(ENetPeer* peer);
    void OnReceive(ENetPeer* peer, const std::uint8_t* data, std::size_t size);
    void OnDisconnect(ENetPeer* peer);
    void Send(const Message& m, ENetPeer* to = nullptr);
    void SendTicks();
    void Begin(const QString& peerName, std::int32_t hostTimeOfDay);
    void Finish(const QString& message, bool tellPeer, bool desync = false);
    void Unhook();
    bool MayRun(std::int64_t tick);
    void AfterTick(std::int64_t tick);
    bool LocalInput(const mDremo::Input& in);
    void ComparePrints();
    void SaveConfirmed();
    bool GoBack();
    bool Final(std::uint32_t tick) const;
    void Hear(std::uint32_t tick);
    void BeepsOf(std::uint32_t tick);
    void RunGuessesAsFinal();
    void KeepInStep(const Ticks& t);
    void AdaptDelay();
    std::int64_t Now() const;

    TWexa& wexa_;
    SessionConfig config_;
    tk::Clock* clock_;
    State state_ = State::Idle;
    ENetHost* host_ = nullptr;
    ENetPeer* peer_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::unique_ptr<Bridge> bridge_;
    QSocketNotifier* bridgeNotifier_ = nullptr;
    QTimer* pump_ = nullptr;
    tk::TTimer* heartbeat_ = nullptr;
    QPointer<tk::TLabel> notice_;
    QPointer<tk::TLabel> slowNotice_;
    Lockstep lock_;
    SessionStats stats_;
    QString peerName_;
    QString message_;
    QString logFile_;
    std::int64_t base_ = 0;
    std::int32_t hostTimeOfDay_ = 0;
    std::int64_t lastProgress_ = 0;  // the peer last closed a tick this side waited for
    std::int64_t connectingSince_ = -1;
    std::uint32_t target_ = 0;  // where the joiner connects to, and its port
    std::uint16_t targetPort_ = 0;
    bool answered_ = false;  // the joiner's host has answered the connection
    bool toldNotAnswering_ = false;
    std::int64_t knockedAt_ = -1;
    std::map<ENetPeer*, std::int64_t> candidates_;  // the host's connections that have not greeted yet
    std::shared_ptr<Lookup> lookup_;
    std::int64_t paceSince_ = -1;
    std::int64_t paceTicks_ = 0;
    bool slow_ = false;
    std::int64_t lastSent_ = -1;
    std::int64_t heldTick_ = -1;
    std::int64_t countedWait_ = -1;
    std::uint64_t sent_ = 0;
    std::int64_t helloSentAt_ = -1;
    std::int64_t endedAt_ = -1;
    std::uint16_t echoMs_ = 0;
    std::int64_t echoAt_ = -1;
    double srtt_ = -1;
    double rttvar_ = 0;
    std::int64_t lowerSince_ = -1;
    bool stalled_ = false;
    bool ranAny_ = false;
    bool servicing_ = false;
    bool inClock_ = false;
    bool finishPending_ = false;
    bool holdAfterEnd_ = false;
    std::map<std::uint32_t, std::uint64_t> prints_;
    std::map<std::uint32_t, std::uint64_t> peerPrints_;
    QString pendingMessage_;
    bool pendingTell_ = false;
    bool pendingDesync_ = false;
    // Whoever heard the clock's ticks before the match began (a recorder).
    std::function<void(std::int64_t)> previousAfterTick_;

    // Rollback, in the session's ticks. Every tick up to confirmed_ ran on
    // both sides' real inputs and was heard; from guessedFrom_ (0: none)
    // up to present_ the match ran on a guess and nobody heard it.
    struct Confirmed {
        mDremo::MatchSnapshot match;
        tk::TTimer::State heartbeat;
    };
    Confirmed confirmedState_;
    std::uint32_t confirmed_ = 0;
    std::uint32_t present_ = 0;
    std::uint32_t shown_ = 0;  // the furthest tick the player has seen and heard
    std::uint32_t guessedFrom_ = 0;
    // Which of the ticks since the confirmed one ran before the peer's
    // inputs for them were known, and up to where those are checked.
    std::array<bool, 4 * Lockstep::kMaxPredict> ranOnGuess_{};
    std::uint32_t checkedTo_ = 0;
    std::uint32_t rerunTo_ = 0;  // going forward again up to here
    bool rerunning_ = false;
    bool peerGone_ = false;  // the guesses are what happened: nothing more comes from the peer
    std::uint32_t printSends_ = 0;
    // The beeps each tick not yet confirmed made when the player heard it;
    // run again, it sounds only what it makes beyond them.
    std::map<std::uint32_t, std::uint64_t> beepsHeard_;
    std::uint64_t beepsBefore_ = 0;
    double pace_ = 1.0;
    double advantage_ = 0;  // how many ticks this side runs ahead of the peer, smoothed
};

}  // namespace net
