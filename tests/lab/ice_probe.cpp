// One side of an ICE path, for the lab: gathers, writes its description as
// one base64 line to standard output, takes the peer's from standard input,
// and once connected plays ENet's part on loopback: the joiner sends
// numbered datagrams at the game's rate, the host answers each, and both
// count what came across. What happened goes to standard error as lines
// ("connected 812 ms direct", "done 128 of 128", "lost", "failed ...").

#include "net/ice_path.h"
#include "net/relay_check.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace {

// The defaults make two seconds of traffic: 128 datagrams at 64 a second.
struct Options {
    net::IcePath::Role role = net::IcePath::Role::Join;
    net::IceServers servers;
    int datagrams = 128;
    int rate = 64;
    int size = 48;
    bool hold = false;        // after the exchange, go on until the path is lost
    bool checkRelay = false;  // only ask the relay whether it takes the account
    QString ready;            // a pipe told "done" once the exchange is complete
};

void Say(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// Splits at the last colon. Without one, the port keeps the value it came with. The range is
// checked on the wide number, because the cast alone would turn 70000 into 4464.
bool SplitHost(const QString& value, QString& host, std::uint16_t& port) {
    const int colon = value.lastIndexOf(u':');
    host = colon < 0 ? value : value.left(colon);
    if (colon < 0) return true;
    bool ok = false;
    const uint p = value.mid(colon + 1).toUInt(&ok);
    port = static_cast<std::uint16_t>(p);
    return ok && p > 0 && p < 65536;
}

// The TURN account comes from a file, never from the command line, where
// every user of the machine could read it.
bool ReadCredentials(const QString& path, net::IceServers& s) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = f.readLine().trimmed();
    // The first colon divides, so a password may hold colons itself: "ann:x:y" gives user "ann"
    // and password "x:y". An empty user is refused.
    const int colon = line.indexOf(':');
    if (colon <= 0) return false;
    s.turnUser = QString::fromUtf8(line.left(colon));
    s.turnPassword = QString::fromUtf8(line.mid(colon + 1));
    return true;
}

bool Parse(const QCoreApplication& app, Options& o) {
    QCommandLineParser p;
    p.addHelpOption();
    p.addOption({"role", "host or join", "role"});
    p.addOption({"stun", "STUN server address[:port]", "address"});
    p.addOption({"turn", "TURN server address[:port]", "address"});
    p.addOption({"turn-credentials", "file with user:password", "file"});
    p.addOption({"turn-tcp", "TURN over TCP"});
    p.addOption({"relay-only", "only relayed candidates"});
    p.addOption({"datagrams", "how many to send", "count", "128"});
    p.addOption({"rate", "datagrams a second", "count", "64"});
    p.addOption({"size", "bytes a datagram", "count", "48"});
    p.addOption({"hold", "after the exchange, go on until the path is lost"});
    p.addOption({"ready", "pipe told once the exchange is complete", "fifo"});
    p.addOption({"check-relay", "only ask the relay whether it takes the account"});
    p.process(app);
    // Anything other than "host", a missing role included, means join.
    o.role = p.value("role") == "host" ? net::IcePath::Role::Host : net::IcePath::Role::Join;
    o.datagrams = p.value("datagrams").toInt();
    o.rate = p.value("rate").toInt();
    o.size = p.value("size").toInt();
    o.hold = p.isSet("hold");
    o.ready = p.value("ready");
    o.checkRelay = p.isSet("check-relay");
    o.servers.turnTcp = p.isSet("turn-tcp");
    o.servers.relayOnly = p.isSet("relay-only");
    if (p.isSet("stun") && !SplitHost(p.value("stun"), o.servers.stunHost, o.servers.stunPort)) return false;
    if (p.isSet("turn") && !SplitHost(p.value("turn"), o.servers.turnHost, o.servers.turnPort)) return false;
    if (p.isSet("turn-credentials") && !ReadCredentials(p.value("turn-credentials"), o.servers)) return false;
    // The sequence number fills the first four bytes, hence the least size. A count that is not a
    // number was read as 0 and is refused here too.
    return o.datagrams > 0 && o.rate > 0 && o.size >= 4 && o.size <= net::IcePath::kMaxDatagram;
}

// The kinds of address a description offers, each named once: "host relayed".
QString Kinds(const net::IceDescription& d) {
    // Indexed by the candidate's kind, so the order must follow that enum.
    static const char* const names[] = {"host", "reflexive", "peer-reflexive", "relayed"};
    QStringList kinds;
    for (const net::IceCandidate& c : d.candidates) {
        const QString name = names[static_cast<int>(c.kind)];
        if (!kinds.contains(name)) kinds << name;
    }
    return kinds.join(' ');
}

// Runs the exchange on the event loop. The local description goes out once the path reports it,
// the peer's is gathered from standard input, and Connected starts the joiner's send timer. Both
// sides count in FromPath, and Done follows when each number has been seen. The ways out meet in
// End, whose code becomes the exit status: 0 complete, 1 failed, lost or incomplete, 2 description
// refused, 3 timeout, 4 peer gone.
class Probe : public QObject {
public:
    explicit Probe(const Options& o) : o_(o), path_(o.role, o.servers), seen_(o.datagrams) {
        enet_.bind(QHostAddress::LocalHost);
        // The socket must be bound by now, since the kernel chose its port. Only the host names
        // its port to the path; the joiner speaks first, to the path's own loopback port.
        if (o.role == net::IcePath::Role::Host) path_.SetEnetPort(enet_.localPort());
        connect(&path_, &net::IcePath::LocalDescription, this, [](const QByteArray& d) {
            std::printf("%s\n", d.toBase64().constData());
            std::fflush(stdout);
        });
        connect(&path_, &net::IcePath::Connected, this, &Probe::OnConnected);
        connect(&path_, &net::IcePath::Failed, this, [this](const QString& line) { End(1, "failed " + line); });
        // With hold, losing the path after a complete exchange is the expected end and counts as
        // success.
        connect(&path_, &net::IcePath::Lost, this, [this] { End(o_.hold && done_ ? 0 : 1, "lost"); });
        connect(&enet_, &QUdpSocket::readyRead, this, &Probe::FromPath);
        send_.setTimerType(Qt::PreciseTimer);
        connect(&send_, &QTimer::timeout, this, &Probe::SendNext);
        stdin_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(stdin_, &QSocketNotifier::activated, this, &Probe::ReadPeer);
        // A probe ends by itself, whatever the network does.
        QTimer::singleShot(o.hold ? 60000 : 30000, this, [this] { End(3, "timeout"); });
        clock_.start();
        // Started last, when the signals are connected and the clock is running.
        path_.Start();
    }

private:
    void ReadPeer() {
        char chunk[512];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            End(4, "the peer went away before its description came");
            return;
        }
        // A read may bring only part of the line, so the pieces are gathered until the newline
        // comes.
        line_.append(chunk, static_cast<int>(n));
        const int end = line_.indexOf('\n');
        if (end < 0) return;
        // From here on a closed standard input no longer matters; left enabled, the notifier would
        // report it as the peer going away.
        stdin_->setEnabled(false);
        const QByteArray description = QByteArray::fromBase64(line_.left(end));
        if (!path_.SetRemoteDescription(description)) {
            End(2, "the peer's description was refused");
            return;
        }
        Say("peer offers " + Kinds(*net::DecodeDescription(description)));
    }

    void OnConnected(bool relayed) {
        Say(QStringLiteral("connected %1 ms %2").arg(clock_.elapsed()).arg(relayed ? "relayed" : "direct"));
        // Whole milliseconds: 1000 / 64 gives 15, so about 67 datagrams a second really leave.
        if (o_.role == net::IcePath::Role::Join) send_.start(1000 / o_.rate);
    }

    void SendNext() {
        if (sent_ >= o_.datagrams && !o_.hold) {
            send_.stop();
            // Late answers get three seconds. If they complete the count, Done ends the probe
            // first and this End does nothing.
            QTimer::singleShot(3000, this, [this] { End(1, Tally()); });
            return;
        }
        QByteArray d(o_.size, 'w');
        // With hold the numbers start over, so after 128 datagrams the next carries 0 again and
        // stays within seen_.
        const int seq = sent_++ % o_.datagrams;
        // Lowest byte first, as FromPath reads it back: 300 becomes 44, 1, 0, 0.
        for (int i = 0; i < 4; ++i) d[i] = static_cast<char>(seq >> (8 * i));
        enet_.writeDatagram(d, QHostAddress::LocalHost, path_.LoopbackPort());
    }

    void FromPath() {
        while (enet_.hasPendingDatagrams()) {
            QByteArray d(static_cast<int>(enet_.pendingDatagramSize()), 0);
            QHostAddress from;
            quint16 port = 0;
            enet_.readDatagram(d.data(), d.size(), &from, &port);
            if (d.size() != o_.size) continue;
            // The host answers repeats as well, before any counting. Its own count therefore
            // covers one direction, while the joiner's covers the round trip.
            if (o_.role == net::IcePath::Role::Host) enet_.writeDatagram(d, from, port);
            int seq = 0;
            for (int i = 0; i < 4; ++i) seq |= static_cast<unsigned char>(d[i]) << (8 * i);
            // A repeated number counts once, and one out of range is ignored, so got_ reaches the
            // total only when no number is missing.
            if (seq >= 0 && seq < o_.datagrams && !seen_[seq]) {
                seen_[seq] = true;
                ++got_;
            }
            // During hold datagrams keep coming with got_ already full; done_ keeps the completion
            // from being reported again.
            if (got_ == o_.datagrams && !done_) Done();
        }
    }

    void Done() {
        done_ = true;
        Say(Tally());
        if (!o_.ready.isEmpty()) {
            // Without O_NONBLOCK, opening a pipe that nobody reads would block the event loop.
            // With it the open fails at once and the notice is dropped.
            const int fd = open(o_.ready.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                (void)!write(fd, "done\n", 5);
                close(fd);
            }
        }
        if (o_.hold) return;
        // The host lingers a moment: its last answers may still be on their way.
        if (o_.role == net::IcePath::Role::Host)
            QTimer::singleShot(1000, this, [this] { End(0, {}); });
        else
            End(0, {});
    }

    QString Tally() const { return QStringLiteral("done %1 of %2").arg(got_).arg(o_.datagrams); }

    void End(int code, const QString& line) {
        // The first end wins: a timer or signal arriving afterwards changes neither the last line
        // nor the exit code.
        if (ended_) return;
        ended_ = true;
        if (!line.isEmpty()) Say(line);
        QCoreApplication::exit(code);
    }

    Options o_;
    net::IcePath path_;
    QUdpSocket enet_;
    QTimer send_;
    QSocketNotifier* stdin_ = nullptr;
    QByteArray line_;
    QElapsedTimer clock_;
    std::vector<bool> seen_;
    int sent_ = 0, got_ = 0;
    bool done_ = false, ended_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (!Parse(app, o)) {
        Say("ice_probe: bad options (see --help)");
        return 2;
    }
    if (o.checkRelay) {
        const net::IceServers& s = o.servers;
        // QHostAddress parses a literal address and looks no name up, so this check needs the
        // relay given as a number.
        net::RelayCheck check(QHostAddress(s.turnHost), s.turnPort, s.turnTcp, s.turnUser, s.turnPassword);
        QObject::connect(&check, &net::RelayCheck::Done, &app, [](net::RelayCheck::Verdict v) {
            Say(v == net::RelayCheck::Verdict::Accepted  ? "relay accepted"
                : v == net::RelayCheck::Verdict::Refused ? "relay refused"
                                                         : "relay unavailable");
            // The exit code is 0 whatever the verdict; the answer is in the line alone.
            QCoreApplication::exit(0);
        });
        check.Start();
        return app.exec();
    }
    Probe probe(o);
    return app.exec();
}
