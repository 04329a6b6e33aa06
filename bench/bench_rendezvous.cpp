// How long two sides take to meet on a rendezvous broker, from the joiner's
// start (the code entered) to both knowing each other, and how many bytes
// the meeting puts on the broker. Debian's mosquitto on loopback, so the
// figure is the game's own share; a broker far away adds two round trips
// to it (the knock and the seat request) beyond connecting.
//
//   bench_rendezvous [RUNS]   (10 unless given)

#include "net/rendezvous.h"
#include "net/room_code.h"
#include "tests/broker.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// The event loop as the game runs it: asleep until a socket or a timer
// wakes it (QTest's wait sleeps 10 ms between looks, which would be most of
// what is measured here).
bool Until(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer look, giveUp;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(1);
    giveUp.start(ms);
    if (!done()) loop.exec();
    return done();
}

net::RendezvousConfig Side(bool host, const QString& code, std::uint16_t port) {
    net::RendezvousConfig c;
    c.host = host;
    c.code = code;
    c.brokerHost = QStringLiteral("127.0.0.1");
    c.brokerPort = port;
    c.name = host ? QStringLiteral("Anna") : QStringLiteral("Jörg");
    c.version = QStringLiteral("1.0");
    return c;
}

// One meeting; the milliseconds from the joiner's start to both sides met,
// or -1.
double Once(std::uint16_t port, const QByteArray& description) {
    const QString code = net::ParseRoomCode(net::NewRoomCode()).symbols;
    net::Rendezvous host(Side(true, code, port));
    bool open = false, hostMet = false, joinerMet = false;
    QObject::connect(&host, &net::Rendezvous::Waiting, [&] { open = true; });
    QObject::connect(&host, &net::Rendezvous::Met, [&] { hostMet = true; });
    host.Start();
    host.SetLocalDescription(description);
    if (!Until([&] { return open; }, 5000)) return -1;
    net::Rendezvous joiner(Side(false, code, port));
    QObject::connect(&joiner, &net::Rendezvous::Met, [&] { joinerMet = true; });
    QElapsedTimer took;
    took.start();
    joiner.Start();
    joiner.SetLocalDescription(description);
    if (!Until([&] { return hostMet && joinerMet; }, 5000)) return -1;
    return double(took.nsecsElapsed()) / 1e6;
}

// The median and the slowest of `runs` meetings on one broker; false when
// one did not meet.
bool Measure(const char* what, const QByteArray& settings, int runs, const QByteArray& description) {
    testing_wexa::Broker broker(settings);
    if (!broker.up) {
        std::fprintf(stderr, "bench_rendezvous: no mosquitto came up on loopback\n");
        return false;
    }
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double t = Once(broker.port, description);
        if (t < 0) {
            std::fprintf(stderr, "bench_rendezvous: run %d did not meet\n", i + 1);
            return false;
        }
        ms.push_back(t);
    }
    std::sort(ms.begin(), ms.end());
    const double median = runs % 2 ? ms[runs / 2] : (ms[runs / 2 - 1] + ms[runs / 2]) / 2;
    std::printf("%s: %d runs, joiner's start to both met: median %.1f ms, slowest %.1f ms\n", what, runs, median,
                ms.back());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // About what an ICE description with a handful of candidates takes.
    const QByteArray description(180, 'd');
    const QByteArray plain = "allow_anonymous true\npersistence false\n";
    if (!Measure("mosquitto as installed", plain, runs, description) ||
        !Measure("with set_tcp_nodelay (packaging/server)", plain + "set_tcp_nodelay true\n", runs, description))
        return 1;
    // Knock, open, seat request, welcome, each sealed: format, nonce, time
    // stamp and tag around the meeting.
    const int seal = 1 + 24 + 8 + 16;
    const QByteArray ticket(net::Meeting::kTicket, 't');
    int bytes = 0;
    for (const net::Meeting& m :
         {net::Meeting{net::Meeting::Kind::Knock, ticket, {}}, net::Meeting{net::Meeting::Kind::Open, ticket, {}},
          net::Meeting{net::Meeting::Kind::Join, ticket, {QStringLiteral("Jörg"), QStringLiteral("1.0"), description}},
          net::Meeting{
              net::Meeting::Kind::Welcome, ticket, {QStringLiteral("Anna"), QStringLiteral("1.0"), description}}})
        bytes += seal + int(net::EncodeMeeting(m).size());
    std::printf("payload bytes on the broker per meeting, with %d-byte ICE descriptions: %d\n", int(description.size()),
                bytes);
    return 0;
}
