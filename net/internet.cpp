/*
 * Takes internet play from settings and command line to a running match. The settings file gives
 * the servers, options override them, and AttachInternet then runs one InternetMeeting for each
 * attempt. A meeting joins three parts: Rendezvous swaps the descriptions, IcePath finds the path,
 * and a Session plays over a loopback port that IcePath carries across. The host opens its session
 * before the other two start, the joiner only once the path is connected. over_ says that a
 * meeting is decided, by a started match or by a failure, and failures after that are ignored.
 */
#include "net/internet.h"

#include "game/mDremo.h"
#include "net/command_line.h"
#include "net/internet_watch.h"
#include "net/internet_windows.h"
#include "net/room_code.h"
#include "net/session.h"

#include <QFile>
#include <QSettings>

#include <cstdio>
#include <initializer_list>

namespace net {

namespace {
// HOST[:PORT]; without a port, the service's usual one.
bool ReadServer(const QString& text, QString& host, std::uint16_t& port, std::uint16_t usual) {
    // Works on copies and writes host and port only on success, so a missing or unusable entry
    // leaves the caller's earlier values standing.
    QString h;
    std::uint16_t p = usual;
    if (text.size() > 300 || !ParseAddress(text, h, p) || h.isEmpty()) return false;
    host = h;
    port = p;
    return true;
}

// One line of a file, for a password that must not stand on the command
// line, where every user of the machine can read it.
bool ReadSecretFile(const char* path, QString& secret, std::string& error) {
    QFile f(QString::fromLocal8Bit(path));
    if (!f.open(QIODevice::ReadOnly)) {
        error = "\u201E" + std::string(path) + "\u201C l\u00E4sst sich nicht lesen";
        return false;
    }
    // Reads one byte more than the limit, so an overlong line shows: 1025 bytes without a line
    // break give a size above 1024 and are refused. Trimming takes a carriage return off the end,
    // but also blanks at either end of the password.
    const QByteArray line = f.read(1025).split('\n').first().trimmed();
    if (line.isEmpty() || line.size() > 1024) {
        error = "\u201E" + std::string(path) + "\u201C enth\u00E4lt kein Passwort in der ersten Zeile";
        return false;
    }
    secret = QString::fromUtf8(line);
    return true;
}

const QString kConnecting = QStringLiteral("Verbinde …");
}  // namespace

// Fills in what host and joiner both need; the clock and the handler for spectators are left to
// the caller, as in InternetMeeting::Start.
RendezvousConfig MeetingPlace(bool host, const QString& code, const InternetServers& servers, const QString& name,
                              const QString& version) {
    RendezvousConfig rc;
    rc.host = host;
    rc.code = code;
    rc.brokerHost = servers.brokerHost;
    rc.brokerPort = servers.brokerPort;
    rc.name = name;
    rc.version = version;
    return rc;
}

// An empty answer means nothing is missing. This looks at the configured name only; whether the
// relay can be reached shows later.
QString RelayMissing(const IceServers& ice) {
    if (ice.relayOnly && ice.turnHost.isEmpty())
        return QStringLiteral(
            "Ohne Relais-Server (TURN) gibt es keinen Umweg: bitte einen in wexa.conf oder mit --turn angeben.");
    return {};
}

InternetServers LoadInternetServers(const QString& settingsFile) {
    InternetServers s;
    QSettings conf(settingsFile, QSettings::IniFormat);
    // A file that cannot be read or parsed leaves the built-in defaults in force.
    if (conf.status() != QSettings::NoError) return s;
    conf.beginGroup(QStringLiteral("internet"));
    ReadServer(conf.value(QStringLiteral("broker")).toString(), s.brokerHost, s.brokerPort, kDefaultBrokerPort);
    const QString stun = conf.value(QStringLiteral("stun")).toString();
    // "stun=" left empty: no STUN server at all, as on a network of one's own.
    if (conf.contains(QStringLiteral("stun")) && stun.isEmpty()) s.ice.stunHost.clear();
    ReadServer(stun, s.ice.stunHost, s.ice.stunPort, kUsualStunPort);
    ReadServer(conf.value(QStringLiteral("turn")).toString(), s.ice.turnHost, s.ice.turnPort, kDefaultTurnPort);
    const QString user = conf.value(QStringLiteral("turn-user")).toString();
    const QString password = conf.value(QStringLiteral("turn-password")).toString();
    // User and password are taken together or not at all, so an overlong one does not leave half
    // an account.
    if (user.size() <= 256 && password.size() <= 1024) {
        s.ice.turnUser = user;
        s.ice.turnPassword = password;
    }
    // Only the exact word "true" switches this on; "1" or "yes" leave it off.
    s.ice.turnTcp = conf.value(QStringLiteral("turn-tcp")).toString() == QLatin1String("true");
    s.ice.relayOnly = conf.value(QStringLiteral("relay-only")).toString() == QLatin1String("true");
    return s;
}

void ApplyInternetOptions(InternetServers& s, const InternetOptions& o) {
    // The parser let only usable addresses through.
    if (!o.broker.isEmpty()) ReadServer(o.broker, s.brokerHost, s.brokerPort, kDefaultBrokerPort);
    // An address without a port gets the usual port, not the one from the settings file, since
    // ReadServer starts from the usual one.
    if (!o.stun.isEmpty()) ReadServer(o.stun, s.ice.stunHost, s.ice.stunPort, kUsualStunPort);
    if (!o.turn.isEmpty()) ReadServer(o.turn, s.ice.turnHost, s.ice.turnPort, kDefaultTurnPort);
    // Each half of the account is replaced by itself: a user given alone is paired with the
    // password from the settings file.
    if (!o.turnUser.isEmpty()) s.ice.turnUser = o.turnUser;
    if (!o.turnPassword.isEmpty()) s.ice.turnPassword = o.turnPassword;
    // The switches only add: an option can turn them on, but cannot turn off what the settings
    // file turned on.
    s.ice.turnTcp = s.ice.turnTcp || o.turnTcp;
    s.ice.relayOnly = s.ice.relayOnly || o.relayOnly;
}

namespace {
// --internet-join's or --internet-watch's code, which may be left out (then
// the game asks for it).
int TakeCode(const std::string& name, const char* value, int taken, InternetOptions& in, std::string& error) {
    // Without a value in.code stays empty, which is what makes AttachInternet ask for it.
    if (!value) return taken;
    const ParsedCode code = ParseRoomCode(QString::fromLocal8Bit(value));
    // The code is a secret: the reason is told, the code not repeated.
    if (!code.ok()) {
        error = name + ": " + CodeProblemText(code).toStdString();
        return -1;
    }
    in.code = code.symbols;
    return taken;
}

// A server, its user or the file with its password.
int TakeServer(const std::string& name, const char* value, int taken, InternetOptions& in, std::string& error) {
    if (!value || !*value) {
        error = "\u201E" + name + "\u201C braucht einen Wert";
        return -1;
    }
    // Remembered for CheckInternetOptions, which refuses server options when no internet mode was
    // chosen.
    in.serverGiven = true;
    const QString v = QString::fromLocal8Bit(value);
    if (name == "--turn-user") {
        in.turnUser = v;
        return taken;
    }
    if (name == "--turn-password-file") return ReadSecretFile(value, in.turnPassword, error) ? taken : -1;
    QString host;
    std::uint16_t port = 1;
    // Only a test: the host and port read here are dropped, and the text is kept and read again in
    // ApplyInternetOptions, where each server has its own usual port.
    if (!ReadServer(v, host, port, port)) {
        error = name + ": ung\u00FCltige Adresse \u201E" + std::string(value) + "\u201C";
        return -1;
    }
    (name == "--broker" ? in.broker : name == "--stun" ? in.stun : in.turn) = v;
    return taken;
}

bool OneOf(const std::string& name, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}
}  // namespace

// Returns how many arguments were used, 0 when the option is not one of these, or -1 with the
// reason in error. "--turn=HOST" uses one argument, "--turn HOST" two, and the caller has to skip
// that many.
int ParseInternetOption(int argc, char** argv, int i, NetOptions& options, std::string& error) {
    const std::string arg = argv[i];
    const std::string name = arg.substr(0, arg.find('='));
    const bool eq = name.size() < arg.size();
    const bool flag = OneOf(name, {"--internet-host", "--turn-tcp", "--relay-only"});
    const bool code = OneOf(name, {"--internet-join", "--internet-watch"});
    if (!flag && !code && !OneOf(name, {"--broker", "--stun", "--turn", "--turn-user", "--turn-password-file"}))
        return 0;
    if (flag && eq) {
        error = "\u201E" + name + "\u201C nimmt keinen Wert";
        return -1;
    }
    InternetOptions& in = options.internet;
    if (name == "--turn-tcp" || name == "--relay-only") {
        (name == "--turn-tcp" ? in.turnTcp : in.relayOnly) = true;
        in.serverGiven = true;
        return 1;
    }
    if (code || name == "--internet-host") {
        // Refuses a second mode, including the same option given twice.
        if (options.mode != NetOptions::Mode::None) {
            error = kOneNetMode;
            return -1;
        }
        // Watching shares the joiner's mode; in.watch alone tells the two apart later.
        options.mode = name == "--internet-host" ? NetOptions::Mode::InternetHost : NetOptions::Mode::InternetJoin;
        in.watch = name == "--internet-watch";
        if (name == "--internet-host") return 1;
    }
    // The value after '=', or the next argument if it is no option.
    const char* value = eq ? argv[i] + name.size() + 1 : nullptr;
    int taken = 1;
    // A value that begins with '-' has to be given with '=', since here it would count as the next
    // option.
    if (!value && i + 1 < argc && argv[i + 1][0] != '-') {
        value = argv[i + 1];
        taken = 2;
    }
    return code ? TakeCode(name, value, taken, in, error) : TakeServer(name, value, taken, in, error);
}

// Meant for the time after the last option is read: a server may be named before the option that
// chooses the mode, so a single option cannot be judged by itself.
std::string CheckInternetOptions(const NetOptions& options) {
    const bool internet =
        options.mode == NetOptions::Mode::InternetHost || options.mode == NetOptions::Mode::InternetJoin;
    if (options.internet.serverGiven && !internet)
        return "--broker, --stun, --turn, --turn-user, --turn-password-file, --turn-tcp und --relay-only gelten nur "
               "mit --internet-host, --internet-join oder --internet-watch";
    return {};
}

// ---------------------------------------------------------------- the meeting

InternetMeeting::InternetMeeting(TWexa& wexa, Setup setup, QObject* parent)
    : QObject(parent), wexa_(wexa), setup_(std::move(setup)) {}

InternetMeeting::~InternetMeeting() {
    // A session that never began goes with the meeting; a running one is the
    // window's.
    if (session_ && !Playing()) {
        // The session is not a child of the meeting, so nothing else would remove it here. It
        // leaves before it is deleted.
        session_->Leave();
        delete session_.data();
    }
}

bool InternetMeeting::Playing() const { return session_ && session_->GetState() == Session::State::Playing; }

void InternetMeeting::Start() {
    began_.start();
    const IceServers& ice = setup_.servers.ice;
    // Fails before the meeting has made any of its parts, and directly inside Start; Wait
    // therefore asks HasFailed after the call.
    if (const QString missing = RelayMissing(ice); !missing.isEmpty()) return Fail(missing);
    RendezvousConfig rc = MeetingPlace(setup_.host, setup_.code, setup_.servers, setup_.name, setup_.version);
    rc.nowMs = setup_.nowMs;
    if (setup_.host && setup_.live) {
        // Made before the Rendezvous because the handler below goes into its configuration; the
        // desk learns of the room afterwards. The port is 0 as long as no match is being played.
        desk_ = new WatchDesk(
            ice, [this] { return Playing() ? session_->Port() : std::uint16_t{0}; }, this);
        rc.watchAsked = [this](const QByteArray& ticket, const Peer& spectator) {
            return desk_->Ask(ticket, spectator);
        };
    }
    rendezvous_ = new Rendezvous(rc, this);
    if (desk_) desk_->SetRoom(rendezvous_);
    ice_ = new IcePath(setup_.host ? IcePath::Role::Host : IcePath::Role::Join, ice, this);
    // The connections are made before anything starts. Our description goes straight to the
    // rendezvous, and the peer's comes back through OnMet.
    connect(ice_, &IcePath::LocalDescription, rendezvous_, &Rendezvous::SetLocalDescription);
    connect(ice_, &IcePath::Failed, this, &InternetMeeting::Fail);
    connect(ice_, &IcePath::Connected, this, &InternetMeeting::OnConnected);
    connect(rendezvous_, &Rendezvous::Failed, this, &InternetMeeting::Fail);
    connect(rendezvous_, &Rendezvous::Met, this, &InternetMeeting::OnMet);
    connect(rendezvous_, &Rendezvous::Waiting, this,
            [this] { Say(setup_.host ? QStringLiteral("Warte auf Mitspieler …") : kConnecting); });
    // The host listens at once, so the peer's first datagrams find ENet.
    if (setup_.host && !OpenSession(0)) return;
    Say(setup_.host ? QStringLiteral("Öffne den Raum …") : QStringLiteral("Suche das Spiel …"));
    // By now the host's session has its port and IcePath knows it, so a datagram that arrives
    // early can be delivered.
    ice_->Start();
    rendezvous_->Start();
}

// The host passes 0 and learns its port from the opened session; the joiner passes the port of
// IcePath's own socket. Either way ENet sees nothing but this machine.
bool InternetMeeting::OpenSession(std::uint16_t port) {
    SessionConfig config;
    config.role = setup_.host ? Role::Host : Role::Join;
    config.loopbackOnly = true;
    config.address = QStringLiteral("127.0.0.1");
    config.port = port;
    config.gameVersion = setup_.version;
    config.keepLog = setup_.keepLog;
    config.live = setup_.live;
    if (qEnvironmentVariableIsSet("WEXA_BENCH_FIRST_TICK")) config.firstTick = [this] { ReportFirstTick(); };
    // Belongs to the window and not to the meeting, so that a running match can outlast the
    // meeting.
    auto* session = new Session(wexa_, config, &wexa_);
    if (!session->Open()) {
        // Copied out first, since the session that knows the reason is deleted on the next line.
        const QString why = session->Why();
        delete session;
        Fail(why);
        return false;
    }
    session_ = session;
    // From here on IcePath delivers the peer's datagrams to this port.
    if (setup_.host) ice_->SetEnetPort(session->Port());
    // Once the match has begun over_ is set, so a late failure of the rendezvous or the path no
    // longer counts as a failed meeting.
    connect(session, &Session::Started, this, [this] {
        if (!over_) emit Started();
        over_ = true;
    });
    // Before the match began this is how the meeting fails; afterwards over_ keeps the line from
    // being reported as such. The desk closes in both cases, as there is nothing left to watch.
    connect(session, &Session::Ended, this, [this, session](const QString& why) {
        if (desk_) desk_->Close();
        if (qEnvironmentVariableIsSet("WEXA_BENCH_FIRST_TICK")) ReportRollback(session->Stats());
        if (!over_) Fail(why);
    });
    return true;
}

void InternetMeeting::OnMet(const Peer& peer) {
    if (over_) return;
    metMs_ = began_.elapsed();
    Say(kConnecting);
    // False means the bytes were malformed or out of bounds. They come from outside, so this is an
    // ordinary failure with a line for the player.
    if (!ice_->SetRemoteDescription(peer.description))
        Fail(QStringLiteral("Keine Verbindung: die Antwort des Mitspielers ist unbrauchbar."));
}

void InternetMeeting::OnConnected(bool relayed) {
    if (over_) return;
    connectedMs_ = began_.elapsed();
    if (relayed) Say(QStringLiteral("über Umweg (Relais)"));
    // The joiner waits until now because IcePath drops what ENet sends before the path is
    // connected. The host has had its session open since Start.
    if (!setup_.host) OpenSession(ice_->LoopbackPort());
}

// One line a benchmark reads; the game says nothing of it otherwise.
void InternetMeeting::ReportFirstTick() const {
    std::fprintf(stderr, "bench: %s: first shared tick %lld ms after the start (met %lld ms, path %lld ms, %s)\n",
                 setup_.host ? "host" : "joiner", static_cast<long long>(began_.elapsed()),
                 static_cast<long long>(metMs_), static_cast<long long>(connectedMs_),
                 Relayed() ? "relayed" : "direct");
}

void InternetMeeting::ReportRollback(const SessionStats& s) const {
    std::fprintf(stderr,
                 "bench: %s: rollback: %lld ticks, rtt %.1f ms, delay max %d, waited %lld, back max %d, ahead max %d, "
                 "rollbacks %lld, mispredicted %lld, rerun %lld\n",
                 setup_.host ? "host" : "joiner", static_cast<long long>(s.ticksRun), s.rttMs, s.maxDelay,
                 static_cast<long long>(s.ticksWaited), s.maxRolledBack, s.maxPredicted,
                 static_cast<long long>(s.rollbacks), static_cast<long long>(s.mispredicted),
                 static_cast<long long>(s.ticksRerun));
}

// The line is kept as well as sent, so Wait can still show it after Start has returned.
void InternetMeeting::Say(const QString& line) {
    line_ = line;
    emit Progress(line);
}

// The first failure wins, and its line stays in line_, where AttachInternet picks it up for the
// next question.
void InternetMeeting::Fail(const QString& line) {
    if (over_) return;
    over_ = true;
    failed_ = true;
    line_ = line;
    emit Failed(line);
}

// ---------------------------------------------------------------- the windows

namespace {
// What the meeting says goes to the waiting window; it closes when the
// match begins, and a failure stays on it until the player closes it.
bool Wait(InternetMeeting& meeting, TInternetWarten& wait, bool host) {
    // Connected before Start, which may fail or report progress before it returns.
    QObject::connect(&meeting, &InternetMeeting::Progress, &wait, &TInternetWarten::SetLine);
    // The host's failure stays on its window; the joiner's goes into the
    // question for the code, asked again.
    if (host)
        QObject::connect(&meeting, &InternetMeeting::Failed, &wait, &TInternetWarten::ShowFailure);
    else
        QObject::connect(&meeting, &InternetMeeting::Failed, &wait, &TInternetWarten::Close);
    QObject::connect(&meeting, &InternetMeeting::Started, &wait, &TInternetWarten::Close);
    meeting.Start();
    // This failure came before the window was shown. The joiner goes straight back to the question
    // for the code; the host is shown the reason in the window.
    if (meeting.HasFailed()) {
        if (!host) return false;
        wait.ShowFailure(meeting.Line());
    } else {
        wait.SetLine(meeting.Line());
    }
    wait.ShowModal();
    // The session's state decides, not the way the window was closed.
    return meeting.Playing();
}
}  // namespace

void AttachInternet(TWexa& wexa, const NetOptions& options, const QString& gameVersion,
                    std::function<QString()> keepLog) {
    InternetMeeting::Setup setup;
    setup.host = options.mode == NetOptions::Mode::InternetHost;
    setup.servers = LoadInternetServers(options.settingsFile);
    // After the file, so that the command line has the last word.
    ApplyInternetOptions(setup.servers, options.internet);
    setup.name = mDremo::SpielerName;
    setup.version = gameVersion;
    setup.keepLog = std::move(keepLog);
    setup.nowMs = options.internet.nowMs;
    setup.live = options.live;
    // Asked to watch where nothing can show a watched match: said, not joined instead.
    if (options.internet.watch && !options.watch)
        return ShowNetMessage(wexa, QStringLiteral("Zuschauen geht hier nicht."));
    // A code from the command line serves for the first attempt only; it is cleared after a
    // failure, so the next round asks.
    QString code = options.internet.code, problem;
    bool watch = options.internet.watch;
    InternetMeeting* meeting = nullptr;
    for (;;) {
        if (setup.host) {
            // The host gets a fresh code; parsing brings it into the plain form that is used
            // everywhere but on the screen, where FormatRoomCode sets it out again.
            code = ParseRoomCode(NewRoomCode()).symbols;
        } else if (code.isEmpty()) {
            // Asked again, with what went wrong in the question, until a
            // match begins or the player gives up.
            code = AskRoomCode(wexa, problem, options.watch ? &watch : nullptr);
            if (code.isEmpty()) return;
        }
        setup.code = code;
        if (!setup.host && watch) {
            // An empty answer means watching has worked out and there is nothing more to do.
            // Otherwise the reason goes into the next question.
            problem = WatchByCode(&wexa, {code, setup.servers, setup.name, setup.version, setup.nowMs}, options.watch);
            if (problem.isEmpty()) return;
            code.clear();
            continue;
        }
        meeting = new InternetMeeting(wexa, setup, &wexa);
        auto* wait = new TInternetWarten(&wexa, setup.host ? FormatRoomCode(code) : QString());
        const bool playing = Wait(*meeting, *wait, setup.host);
        // This and the reason are read before the window and the meeting that hold them are
        // deleted.
        const bool cancelled = wait->Cancelled();
        const QString why = meeting->Line();
        delete wait;
        // The meeting stays alive with the match, since the session's handlers and the desk for
        // spectators still use it.
        if (playing) break;
        delete meeting;
        // The host has already read its failure in the window, and a player who cancelled does not
        // want to be asked again.
        if (setup.host || cancelled) return;
        problem = why;
        code.clear();
    }
    // Reached only through the break above, so there is a meeting here and its session was
    // playing.
    SayWhenEnded(wexa, *meeting->GetSession());
}

}  // namespace net
