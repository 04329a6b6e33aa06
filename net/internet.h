#pragma once
// Internet play by a short code: the host opens a room on a rendezvous
// broker and shows its code, the joiner types it; the two swap how their ICE
// agents can be reached, and the usual session then runs over the path ICE
// found, ENet on each side talking to 127.0.0.1 only. Where the servers are
// comes from wexa.conf and the command line.

#include "net/ice_path.h"
#include "net/rendezvous.h"
#include "net/session.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class TWexa;
namespace match {
struct LiveLog;
}

namespace net {

class WatchDesk;

// Public services peers use for this; a TURN relay only where one is set.
constexpr char kDefaultBroker[] = "broker.hivemq.com";
constexpr char kDefaultStun[] = "stun.l.google.com";
constexpr std::uint16_t kDefaultStunPort = 19302;
constexpr std::uint16_t kDefaultTurnPort = 3478;
constexpr std::uint16_t kUsualStunPort = 3478;  // a STUN server named without a port

struct InternetServers {
    QString brokerHost = QString::fromLatin1(kDefaultBroker);
    std::uint16_t brokerPort = kDefaultBrokerPort;
    IceServers ice = [] {
        IceServers s;
        s.stunHost = QString::fromLatin1(kDefaultStun);
        s.stunPort = kDefaultStunPort;
        s.turnPort = kDefaultTurnPort;
        return s;
    }();
};

// What the command line says about internet play; empty fields leave the
// settings as they are.
struct InternetOptions {
    QString code;        // --internet-join CODE, as its 16 symbols
    bool watch = false;  // --internet-watch: the code is a match to watch
    QString broker, stun, turn;
    QString turnUser;
    QString turnPassword;  // read from --turn-password-file, never from the command line itself
    bool turnTcp = false;
    bool relayOnly = false;
    bool serverGiven = false;  // any server option: valid with internet play only
    // Tests: the rendezvous' deadlines on their hand.
    std::function<std::int64_t()> nowMs;
};

// wexa.conf's [internet] group: broker, stun and turn as HOST[:PORT],
// turn-user, turn-password, turn-tcp and relay-only. A value that cannot be
// used counts as not there.
InternetServers LoadInternetServers(const QString& settingsFile);
void ApplyInternetOptions(InternetServers& servers, const InternetOptions& options);
// One side's place at the rendezvous: the room of `code` on the broker.
RendezvousConfig MeetingPlace(bool host, const QString& code, const InternetServers& servers, const QString& name,
                              const QString& version);
// Why a forced relay cannot be had (German), or nothing.
QString RelayMissing(const IceServers& ice);

// One internet match being set up: rendezvous, ICE, then the session.
class InternetMeeting : public QObject {
    Q_OBJECT
public:
    struct Setup {
        bool host = true;
        QString code;  // the 16 symbols
        InternetServers servers;
        QString name, version;
        std::function<QString()> keepLog;
        // The host's match log as it grows: while set, spectators may
        // watch by the same code.
        std::shared_ptr<const match::LiveLog> live;
        // Tests: the rendezvous' deadlines on their hand.
        std::function<std::int64_t()> nowMs;
    };
    InternetMeeting(TWexa& wexa, Setup setup, QObject* parent = nullptr);
    ~InternetMeeting() override;

    void Start();
    // The match has begun; the session is the window's child.
    Session* GetSession() const { return session_; }
    bool Playing() const;
    bool HasFailed() const { return failed_; }
    bool Relayed() const { return ice_ && ice_->Relayed(); }
    const QString& Line() const { return line_; }
    Rendezvous* GetRendezvous() const { return rendezvous_; }

signals:
    // What it is doing now, in one German line.
    void Progress(const QString& line);
    void Failed(const QString& line);
    void Started();

private:
    void Say(const QString& line);
    void Fail(const QString& line);
    void OnMet(const Peer& peer);
    void OnConnected(bool relayed);
    bool OpenSession(std::uint16_t port);
    void ReportFirstTick() const;
    void ReportRollback(const SessionStats& stats) const;

    TWexa& wexa_;
    Setup setup_;
    Rendezvous* rendezvous_ = nullptr;
    IcePath* ice_ = nullptr;
    WatchDesk* desk_ = nullptr;
    // Benchmarks: when the meeting began, the peer was met and ICE found a path.
    QElapsedTimer began_;
    std::int64_t metMs_ = -1, connectedMs_ = -1;
    QPointer<Session> session_;
    QString line_;
    bool over_ = false;
    bool failed_ = false;
};

// Two ways of network play asked for at once.
constexpr char kOneNetMode[] =
    "--host, --join, --internet-host, --internet-join und --internet-watch gehen nur einzeln";
// Reads the internet options at argv[i] (as ParseNetOption does).
struct NetOptions;
int ParseInternetOption(int argc, char** argv, int i, NetOptions& options, std::string& error);
// What is wrong with the options together, or nothing.
std::string CheckInternetOptions(const NetOptions& options);

// The host's window with the code, or the joiner's question for it, then
// the wait; what went wrong is said there, and the window stays for play at
// one keyboard.
void AttachInternet(TWexa& wexa, const NetOptions& options, const QString& gameVersion,
                    std::function<QString()> keepLog);

}  // namespace net
