#pragma once
// One network match between two machines. The session orchestrates: the
// link carries the messages, the lockstep decides which tick may run, the
// timing keeps the two games in step, the rollback runs on guesses and
// puts them right, the desync check compares the two matches, and the
// notices show what holds. The door and the clock are hooked so that both
// machines feed the same inputs at the same ticks into the same game. No
// thread: the link is serviced when its socket has data, on the clock's
// ticks, and by a short Qt timer while the clock stands.

#include "game/door.h"
#include "net/config.h"
#include "net/desync.h"
#include "net/lockstep.h"
#include "net/notices.h"
#include "net/rollback.h"
#include "net/timing.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;
class TWexa;
namespace tk {
class Clock;
class TTimer;
}  // namespace tk

namespace net {

class Bridge;
class Link;

class Session : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Waiting, Playing, Ended };

    Session(TWexa& wexa, SessionConfig config, QObject* parent = nullptr);
    ~Session() override;

    // Listens (host) or connects (joiner); false with a German message when
    // that cannot even begin.
    bool Open();
    // Services the link, watches the peer's silence, lets a held clock go on.
    void Pump();

    State GetState() const { return state_; }
    bool Stalled() const { return stalled_; }
    // The link does not keep the pace: the match runs slower than it should.
    bool Slow() const { return timing_.Slow(); }
    // The joiner still looks the host's name up.
    bool Looking() const;
    // The German message of an ended session (or of a refusal).
    const QString& Why() const { return message_; }
    // The match log kept when the two games parted.
    const QString& LogFile() const { return logFile_; }
    // After an ended match the clock stands until the player has read why.
    void Dismiss();

    Role GetRole() const { return config_.role; }
    std::uint16_t Port() const;
    const QString& PeerName() const;
    int Delay() const { return lock_.Delay(); }
    const SessionStats& Stats() const { return stats_; }
    std::int64_t SessionTick() const;
    // The last tick both sides' inputs are known for and this side ran on them.
    std::int64_t ConfirmedTick() const { return rollback_.Confirmed(); }
    // The match went back and runs forward again to the present: what it
    // shows meanwhile is the past.
    bool Rerunning() const { return rollback_.Rerunning(); }
    // Game time per real time: a little below 1 while this side runs ahead.
    double Pace() const { return timing_.Pace(); }
    // The fingerprints of the last confirmed ticks taken (every eighth).
    const std::map<std::uint32_t, std::uint64_t>& ConfirmedPrints() const { return desync_.Prints(); }
    std::uint64_t LastPrint() const { return desync_.Last(); }
    // What is held of the peer: fingerprints waiting for this side's own,
    // and connections waiting to greet.
    std::size_t PeerPrintsHeld() const { return desync_.PeerHeld(); }
    std::size_t PeerInputsHeld() const { return lock_.PeerInputsHeld(); }
    std::size_t Candidates() const;
    // The host's match may be watched: its log is shared as it grows.
    bool Watchable() const { return config_.role == Role::Host && config_.live != nullptr; }
    // Spectators watching the host, and the bytes sent to them not yet acknowledged.
    std::size_t SpectatorCount() const;
    std::size_t SpectatorBytesHeld() const;

    // The window closes: the peer is told at once.
    void Leave();
    // Tests: bytes straight to the peer, past the encoder.
    void SendRaw(const QByteArray& bytes, bool reliable);
    // What carries ENet over IPv6: the host's, unless IPv6 could not be
    // had; the joiner's, when the peer has an IPv6 address only.
    const Bridge* GetBridge() const;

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
    void Service();
    void Watch(std::int64_t now);
    void SendTicks();
    void OnTicks(const Ticks& t);
    void Begin(std::int32_t hostTimeOfDay, std::int64_t roundTripMs);
    void Hook();
    void Finish(const QString& message, bool tellPeer, bool desync = false);
    // `spectators`: they are parted now, else by the caller.
    void TearDown(std::optional<ByeReason> tell, bool windowGone, bool spectators = true);
    void EndMatch(std::optional<ByeReason> tell, bool windowGone);
    bool MayRun(std::int64_t tick);
    void AfterTick(std::int64_t tick);
    bool LocalInput(const mDremo::Input& in);
    void TakePrint(std::uint32_t tick);
    void ComparePrints();
    void AdaptDelay();
    void ReleaseHooks();
    std::int64_t Now() const { return config_.nowMs(); }

    TWexa& wexa_;
    SessionConfig config_;
    tk::Clock* clock_;
    State state_ = State::Idle;
    SessionStats stats_;
    std::unique_ptr<Link> link_;
    Lockstep lock_;
    Timing timing_;
    Rollback rollback_;
    DesyncCheck desync_;
    Notices notices_;
    QTimer* pump_ = nullptr;
    tk::TTimer* heartbeat_ = nullptr;
    QString message_;
    QString logFile_;
    std::int64_t base_ = 0;
    std::int32_t hostTimeOfDay_ = 0;
    std::int64_t lastProgress_ = 0;  // the peer last closed a tick this side waited for
    std::int64_t lastSent_ = -1;
    std::int64_t heldTick_ = -1;
    std::int64_t countedWait_ = -1;
    std::int64_t endedAt_ = -1;
    bool stalled_ = false;
    bool ranAny_ = false;
    bool inClock_ = false;
    bool finishPending_ = false;
    QString pendingMessage_;
    bool pendingTell_ = false;
    bool pendingDesync_ = false;
    // The match at the door: the desktop's inputs and the seeds' time of
    // day; the clock's ticks; after the end, the clock held until dismissed.
    mDremo::Attachment seat_;
    mDremo::Attachment clocked_;
    mDremo::Attachment hold_;
};

}  // namespace net
