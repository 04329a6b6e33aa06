// Internet play as the player meets it: where the servers come from, the
// host's window with the code, and the joiner's question for it, from the
// Extras menu, against Debian's mosquitto on loopback. The test stands in
// for the other side with a rendezvous of its own.

#include "dialogs/mSpielername.h"
#include "modes/modes.h"
#include "net/internet.h"
#include "net/internet_watch.h"
#include "net/internet_windows.h"
#include "net/windows.h"
#include "tests/broker.h"
#include "tests/harness.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace testing_wexa;

namespace {

// ---------------------------------------------------------------- servers

TEST(InternetServers, FromTheSettingsFileThenTheCommandLine) {
    // Two sources are checked one after the other: the file read by LoadInternetServers, then the
    // options laid over the result by ApplyInternetOptions. Both parts share `s`, so the order of
    // the blocks matters.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("wexa.conf"));
    // Writes `text` beneath the section header and reads it back. Truncate drops what the previous
    // call wrote, so a key absent from `text` is absent from the file as well.
    auto load = [&](const QByteArray& text) {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[internet]\n" + text);
        f.close();
        return net::LoadInternetServers(file);
    };
    // This path is not written to, so what comes back are the built-in values. They are kept
    // because the unusable broker further down has to fall back to them.
    const net::InternetServers defaults = net::LoadInternetServers(dir.filePath(QStringLiteral("missing.conf")));
    EXPECT_EQ(defaults.brokerHost, QStringLiteral("broker.hivemq.com"));
    EXPECT_EQ(defaults.brokerPort, 1883);
    EXPECT_EQ(defaults.ice.stunHost, QStringLiteral("stun.l.google.com"));
    EXPECT_EQ(defaults.ice.stunPort, 19302);
    EXPECT_TRUE(defaults.ice.turnHost.isEmpty());
    EXPECT_FALSE(defaults.ice.turnTcp || defaults.ice.relayOnly);

    // The address in brackets shows why they are needed: the colons of an IPv6 address would
    // otherwise be mistaken for the one before the port. The host is expected without the
    // brackets, and 5349 as the port.
    net::InternetServers s = load(
        "broker=mqtt.example.org\nstun=stun.example.org\nturn=[2001:db8::7]:5349\nturn-user=anna\n"
        "turn-password=geheim\nturn-tcp=true\nrelay-only=true\n");
    EXPECT_EQ(s.brokerHost, QStringLiteral("mqtt.example.org"));
    EXPECT_EQ(s.brokerPort, 1883);
    EXPECT_EQ(s.ice.stunHost, QStringLiteral("stun.example.org"));
    // A server named without a port gets 3478, the usual one for STUN. The 19302 seen above
    // belongs to the default host and must not stick to another one.
    EXPECT_EQ(s.ice.stunPort, 3478);
    EXPECT_EQ(s.ice.turnHost, QStringLiteral("2001:db8::7"));
    EXPECT_EQ(s.ice.turnPort, 5349);
    EXPECT_EQ(s.ice.turnUser, QStringLiteral("anna"));
    EXPECT_EQ(s.ice.turnPassword, QStringLiteral("geheim"));
    EXPECT_TRUE(s.ice.turnTcp && s.ice.relayOnly);

    // What cannot be used counts as not there; an empty stun= means none.
    s = load("broker=mqtt.example.org:99999\nstun=\nturn=:3478\nturn-tcp=ja\n");
    // The port 99999 is beyond 65535, which spoils the whole entry: the host goes back to the
    // default too, rather than being paired with a port nobody asked for.
    EXPECT_EQ(s.brokerHost, defaults.brokerHost);
    EXPECT_EQ(s.brokerPort, defaults.brokerPort);
    // An empty value differs from a missing key: with no file at all the default STUN host is
    // used, with "stun=" there is none.
    EXPECT_TRUE(s.ice.stunHost.isEmpty());
    EXPECT_TRUE(s.ice.turnHost.isEmpty());
    EXPECT_FALSE(s.ice.turnTcp);

    // Laid over the `s` of the last load, which has no STUN and no TURN host. Fields left unset
    // here must leave that as it is, which the empty STUN host at the end confirms.
    net::InternetOptions o;
    o.broker = QStringLiteral("10.1.2.3:1884");
    o.turn = QStringLiteral("turn.example.org");
    o.turnUser = QStringLiteral("jörg");
    o.relayOnly = true;
    net::ApplyInternetOptions(s, o);
    EXPECT_EQ(s.brokerHost, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(s.brokerPort, 1884);
    EXPECT_EQ(s.ice.turnHost, QStringLiteral("turn.example.org"));
    EXPECT_EQ(s.ice.turnPort, 3478);
    EXPECT_EQ(s.ice.turnUser, QStringLiteral("jörg"));
    EXPECT_TRUE(s.ice.relayOnly);
    EXPECT_TRUE(s.ice.stunHost.isEmpty());
}

// The relay as packaging/server sets it up, on loopback: time-limited
// credentials made as the README says get an allocation, expired or wrong
// ones none, and nothing is relayed into this machine (or its private
// networks, which the same lines deny).
TEST(RelayConfig, TimeLimitedCredentialsAndNoRelayIntoThisMachine) {
    if (!QFile::exists(QStringLiteral("/usr/bin/turnserver")) ||
        !QFile::exists(QStringLiteral("/usr/bin/turnutils_uclient")))
        GTEST_SKIP() << "no coturn to start on loopback: skipped";
    // The macro is a string literal joined to the path at compile time, so the test reads the
    // configuration in the source tree, wherever it is started from.
    QFile shipped(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../packaging/server/turnserver.conf"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray secret = "a-secret-for-this-test";
    QByteArray conf;
    // Just the secret is exchanged; the other lines pass through unchanged, so the rules under
    // test are those of the shipped file.
    for (const QByteArray& line : shipped.readAll().split('\n'))
        conf += (line.startsWith("static-auth-secret=") ? "static-auth-secret=" + secret : line) + '\n';
    QTemporaryDir dir;
    QFile confFile(dir.filePath(QStringLiteral("turnserver.conf")));
    ASSERT_TRUE(confFile.open(QIODevice::WriteOnly));
    confFile.write(conf);
    confFile.close();
    // Port 0 lets the system pick a free one. The socket has to be closed again before the relay
    // starts, or the relay could not bind that port itself.
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    const QString port = QString::number(probe.localPort());
    probe.close();
    QProcess turn;
    turn.start(
        QStringLiteral("/usr/bin/turnserver"),
        {QStringLiteral("-c"), confFile.fileName(), QStringLiteral("--listening-ip"), QStringLiteral("127.0.0.1"),
         QStringLiteral("--listening-port"), port, QStringLiteral("--log-file"), QStringLiteral("stdout")});
    // This tells that the process runs, not that it listens yet, which is why the first question
    // below is repeated.
    ASSERT_TRUE(turn.waitForStarted(5000));
    auto ask = [&](const QString& user, const QByteArray& password, const QString& peer = QStringLiteral("10.1.2.3")) {
        QProcess c;
        c.setProcessChannelMode(QProcess::MergedChannels);
        c.start(QStringLiteral("/usr/bin/turnutils_uclient"),
                {QStringLiteral("-p"), port, QStringLiteral("-u"), user, QStringLiteral("-w"),
                 QString::fromLatin1(password), QStringLiteral("-n"), QStringLiteral("1"), QStringLiteral("-c"),
                 QStringLiteral("-e"), peer, QStringLiteral("127.0.0.1")});
        // An answer takes milliseconds; a relay that lets the peer through sends none.
        if (!c.waitForFinished(2000)) c.kill();
        // After a kill the process still needs a moment to end; waiting for it lets readAll return
        // what was printed up to then. If it had finished in time, this returns at once.
        c.waitForFinished(1000);
        return c.readAll();
    };
    // The password is the base64 form of an HMAC-SHA1 over the user name, keyed with the shared
    // secret. The relay can work it out from the name alone and needs no list of users.
    auto password = [&](const QString& user) {
        return QMessageAuthenticationCode::hash(user.toUtf8(), secret, QCryptographicHash::Sha1).toBase64();
    };
    // The name carries its own end of validity, in seconds since the epoch, before the colon. At
    // second 1000 these would be "4600:anna" and "940:anna".
    const QString valid = QString::number(QDateTime::currentSecsSinceEpoch() + 3600) + QStringLiteral(":anna");
    const QString expired = QString::number(QDateTime::currentSecsSinceEpoch() - 60) + QStringLiteral(":anna");
    // Allocated, then refused the peer in a private network; tried until the
    // relay listens.
    QByteArray answer;
    // The refusal of the peer is the sign of success here: the client gets that far only once its
    // credentials were accepted and it holds an allocation.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            answer = ask(valid, password(valid));
            return answer.contains("Forbidden IP");
        },
        5000))
        << answer.toStdString();
    EXPECT_FALSE(answer.contains("Cannot complete Allocation"));
    // Each a user of its own: the relay's quota counts allocations a user.
    for (const char* peer : {"127.0.0.1", "172.16.5.6", "192.168.1.2", "100.64.0.9", "169.254.1.1"}) {
        const QString user = valid + QLatin1String(peer);
        answer = ask(user, password(user), QString::fromLatin1(peer));
        EXPECT_TRUE(answer.contains("Forbidden IP")) << peer << ": " << answer.toStdString();
    }
    // One thing is wrong in each pair: the first has the right password for a name that has run
    // out, the second a current name with a false password. Both must fail before the peer
    // matters.
    for (const auto& [user, pass] : {std::pair{expired, password(expired)}, std::pair{valid, QByteArray("wrong")}}) {
        answer = ask(user, pass);
        EXPECT_TRUE(answer.contains("Cannot complete Allocation"))
            << user.toStdString() << ": " << answer.toStdString();
    }
    // A relay that had died would also give no allocation, so the refusals count only if it still
    // runs.
    EXPECT_EQ(turn.state(), QProcess::Running);
    turn.kill();
    turn.waitForFinished(5000);
}

// ---------------------------------------------------------------- the windows

class InternetTest : public ::testing::Test {
protected:
    // The order matters: the settings need the broker's port, and the settings and the answer to
    // the name dialog must be in place before Begin. A skip or a failed assertion here keeps the
    // test body from running, but TearDown still follows and may find `m` and `h` empty.
    void SetUp() override {
        broker = std::make_unique<Broker>();
        if (!broker->installed) GTEST_SKIP() << "no mosquitto to start on loopback: skipped";
        ASSERT_TRUE(broker->up) << "mosquitto did not come up on loopback";
        // Points the configuration directory at a temporary one, so that the wexa.conf written by
        // Settings is found and not the one of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        Settings(QStringLiteral("127.0.0.1:%1").arg(broker->port));
        h = std::make_unique<Harness>();
        h->scripts.push_back(AnswerName(QStringLiteral("Anna")));
        m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
        // Time stands still for internet play until a test moves `now`, so a timeout comes when
        // the test wants it and not when the machine is slow.
        m->internetClock = [this] { return now; };
        m->Begin({});
        Activate(m->Window());
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the game and its windows go while the harness
        // still exists.
        m.reset();
        h.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // No STUN server: nothing beyond loopback is asked.
    void Settings(const QString& brokerAddress, const QString& more = {}) {
        // May be called again within a test, since mkpath accepts an existing directory and
        // Truncate replaces the file. `more` lands in the same section and must consist of whole
        // lines, such as "relay-only=true\n".
        QDir(config.path()).mkpath(QStringLiteral("wexa"));
        QFile f(config.filePath(QStringLiteral("wexa/wexa.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("[internet]\nbroker=%1\nstun=\n%2").arg(brokerAddress, more).toUtf8());
    }
    // The item chosen as the mouse would; its dialogs answered by `scripts`.
    void Choose(tk::TMenuItem* item) {
        item->Action()->trigger();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Waits up to five seconds with the event loop running, so network traffic and timers go on
    // meanwhile. It returns false when the time is up, hence the ASSERT_TRUE around the calls.
    bool Until(const std::function<bool()>& done) { return QTest::qWaitFor(done, 5000); }
    // Looked up anew on each call, because the meeting comes and goes with the game: null means
    // that none is under way.
    net::InternetMeeting* Meeting() const { return m->Window()->findChild<net::InternetMeeting*>(); }
    std::unique_ptr<net::Rendezvous> Joiner(const QString& code) { return Side(code, false); }
    // One side of the meeting place, without a game behind it.
    std::unique_ptr<net::Rendezvous> Side(const QString& code, bool host) {
        // Both roles use the fixture's broker and the version the game was given in SetUp, so the
        // two sides differ in role and name alone. The umlaut makes the name more than plain
        // ASCII.
        net::RendezvousConfig c;
        c.host = host;
        c.code = code;
        c.brokerHost = QStringLiteral("127.0.0.1");
        c.brokerPort = broker->port;
        c.name = QStringLiteral("Jörg");
        c.version = QStringLiteral("1.0");
        return std::make_unique<net::Rendezvous>(c);
    }

    std::unique_ptr<Broker> broker;
    QTemporaryDir config;
    std::unique_ptr<Harness> h;
    std::unique_ptr<modes::Modes> m;
    // What internetClock hands out; a test adds to it to let time pass.
    std::int64_t now = 0;
};

TEST_F(InternetTest, TheHostShowsACodeThatLeadsToItsRoom) {
    QString shown, heardName, lineAfterMeeting;
    bool scriptDone = false;
    // A failed ASSERT in here leaves the lambda, not the test. `scriptDone` is set on the last
    // line so that the test itself notices a script that stopped early.
    h->scripts.push_back([&](tk::TForm& f) {
        auto& w = dynamic_cast<net::TInternetWarten&>(f);
        shown = w.LbCode->Caption();
        ASSERT_TRUE(net::ParseRoomCode(shown).ok()) << shown.toStdString();
        ASSERT_NE(w.BitBtKopieren, nullptr);
        w.BitBtKopieren->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), shown);
        // The meeting has to stand before the session is looked at and a joiner sent, and this
        // line of text is how the window says so.
        ASSERT_TRUE(Until([&] { return w.LbStand->Caption() == QStringLiteral("Warte auf Mitspieler …"); }));
        // ENet waits on loopback alone: the same port on another address is free.
        ASSERT_NE(Meeting()->GetSession(), nullptr);
        // One IPv4 address beyond loopback is enough, hence the break. On a machine that has none
        // the loop checks nothing. Had the session bound its port on all addresses, the bind here
        // would fail.
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            QUdpSocket other;
            EXPECT_TRUE(other.bind(a, Meeting()->GetSession()->Port())) << a.toString().toStdString();
            break;
        }
        // Whoever types the shown code finds this room and its player.
        auto joiner = Joiner(net::ParseRoomCode(shown).symbols);
        // Connected before Start, so the signal cannot be missed. `heardName` stays empty until
        // the joiner has met the host.
        QObject::connect(joiner.get(), &net::Rendezvous::Met, [&](const net::Peer& p) { heardName = p.name; });
        joiner->Start();
        joiner->SetLocalDescription("joiner-candidates");
        ASSERT_TRUE(Until([&] { return !heardName.isEmpty(); }));
        // The joiner learns of the meeting on its own side; the host's window may follow later.
        // The line is therefore read once it has changed, not straight after the name arrived.
        ASSERT_TRUE(Until([&] { return w.LbStand->Caption() != QStringLiteral("Warte auf Mitspieler …"); }));
        lineAfterMeeting = w.LbStand->Caption();
        w.BitBtAbbruch->click();
        scriptDone = true;
    });
    Choose(m->ItemInternetHost);
    ASSERT_TRUE(Until([&] { return scriptDone; }));
    // The name given to the dialog in SetUp has travelled through the broker to the other side.
    EXPECT_EQ(heardName, QStringLiteral("Anna"));
    // The test's made-up description is no ICE agent's, and refused as such.
    EXPECT_EQ(lineAfterMeeting, QStringLiteral("Keine Verbindung: die Antwort des Mitspielers ist unbrauchbar."));
    ASSERT_TRUE(Until([&] { return m->Mode() == modes::Modes::Now::Plain; }));
    EXPECT_EQ(Meeting(), nullptr);
}

TEST_F(InternetTest, TheJoinerIsToldATypoThenThatNoGameHasTheCode) {
    // A fresh code for which nobody opens a room. Parsing takes it from the form shown to players
    // to the bare symbols, which are what is altered below.
    const QString code = net::ParseRoomCode(net::NewRoomCode()).symbols;
    QString typo = code;
    // The fourth symbol is sure to change: an A becomes a B, anything else an A. The code keeps
    // its length, so the mistake has to be found from the symbols themselves.
    typo[3] = typo[3] == u'A' ? u'B' : u'A';
    QString secondProblem;
    // Both attempts happen in the same window, because a mistyped code is answered in place and
    // does not close it. The second is typed in lower case, which must be accepted.
    h->scripts.push_back([&](tk::TForm& f) {
        auto& q = dynamic_cast<net::TCodeFrage&>(f);
        q.EdCode->SetText(net::FormatRoomCode(typo));
        q.BitBtOk->click();
        EXPECT_TRUE(q.MeProblem->isVisible());
        EXPECT_TRUE(q.MeProblem->toPlainText().contains(QStringLiteral("Tippfehler")))
            << q.MeProblem->toPlainText().toStdString();
        q.EdCode->SetText(net::FormatRoomCode(code).toLower());
        q.BitBtOk->click();
    });
    h->scripts.push_back([&](tk::TForm& f) {
        auto& w = dynamic_cast<net::TInternetWarten&>(f);
        // The joiner's window has no copy button at all and shows no code, since the code came
        // from the host.
        EXPECT_EQ(w.BitBtKopieren, nullptr);
        EXPECT_TRUE(w.LbCode->Caption().isEmpty());
        // The clock may move only once the joiner is knocking, so that the wait for an answer has
        // begun and 5000 more is enough to end it.
        ASSERT_TRUE(Until(
            [&] { return Meeting() && Meeting()->GetRendezvous()->GetState() == net::Rendezvous::State::Knocking; }));
        now += 5000;
        ASSERT_TRUE(Until([&] { return Meeting()->HasFailed(); }));
    });
    // The failure leads back to the question, which opens with the reason already written in it.
    h->scripts.push_back([&](tk::TForm& f) {
        auto& q = dynamic_cast<net::TCodeFrage&>(f);
        secondProblem = q.MeProblem->toPlainText();
        q.BitBtAbbruch->click();
    });
    Choose(m->ItemInternetJoin);
    ASSERT_TRUE(Until([&] { return !secondProblem.isEmpty(); }));
    EXPECT_EQ(secondProblem, QStringLiteral("Kein Spiel mit diesem Code"));
    // An empty list of scripts shows that the three windows came, and back in plain mode no
    // further one is expected.
    ASSERT_TRUE(Until([&] { return m->Mode() == modes::Modes::Now::Plain && h->scripts.empty(); }));
}

// "Zuschauen" in the code question watches instead of joining; what stops
// it is said in the question asked again, which still offers both.
TEST_F(InternetTest, TheCodeQuestionOffersWatchingAndSaysWhyNot) {
    // The room exists but has no game behind it. It must be waiting before the menu item is
    // chosen, or the answer would be that no game has this code.
    const QString code = net::ParseRoomCode(net::NewRoomCode()).symbols;
    auto room = Side(code, true);
    room->Start();
    room->SetLocalDescription("host-candidates");
    ASSERT_TRUE(Until([&] { return room->GetState() == net::Rendezvous::State::Waiting; }));
    QString hint, problem;
    bool offeredAgain = false;
    h->scripts.push_back([&](tk::TForm& f) {
        auto& q = dynamic_cast<net::TCodeFrage&>(f);
        ASSERT_NE(q.BitBtZuschauen, nullptr);
        EXPECT_EQ(q.BitBtZuschauen->text(), QStringLiteral("&Zuschauen"));
        q.EdCode->SetText(net::FormatRoomCode(code));
        q.BitBtZuschauen->click();
    });
    h->scripts.push_back([&](tk::TForm& f) {
        auto& w = dynamic_cast<net::TInternetWarten&>(f);
        hint = w.LbHinweis->Caption();
        // The watcher is a child of the window that may not be there yet, so it is looked up again
        // on each try. Nothing is clicked here: the failure itself brings the question back.
        ASSERT_TRUE(Until([&] {
            auto* watch = m->Window()->findChild<net::InternetWatch*>();
            return watch && watch->HasFailed();
        }));
    });
    h->scripts.push_back([&](tk::TForm& f) {
        auto& q = dynamic_cast<net::TCodeFrage&>(f);
        problem = q.MeProblem->toPlainText();
        offeredAgain = q.BitBtZuschauen != nullptr;
        q.BitBtAbbruch->click();
    });
    Choose(m->ItemInternetJoin);
    ASSERT_TRUE(Until([&] { return !problem.isEmpty(); }));
    EXPECT_EQ(hint, QStringLiteral("Zuschauen beim Spiel im Internet"));
    EXPECT_EQ(problem, QStringLiteral(
                           "Das Spiel mit diesem Code hat noch nicht begonnen; zuschauen geht, sobald beide spielen."));
    EXPECT_TRUE(offeredAgain);
    // A watcher who is turned away must not count as the second player; the room would otherwise
    // have left the waiting state.
    EXPECT_EQ(room->GetState(), net::Rendezvous::State::Waiting) << "the seat stays free";
    ASSERT_TRUE(Until([&] { return m->Mode() == modes::Modes::Now::Plain && h->scripts.empty(); }));
}

TEST_F(InternetTest, WhatStopsTheHostIsSaidOnItsWindow) {
    // Listening and closing again yields a port on which nobody answers, so the connection to the
    // broker is refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const std::uint16_t closed = probe.serverPort();
    probe.close();
    const QString reachable = QStringLiteral("127.0.0.1:%1").arg(broker->port);
    // The first case fails at the broker. The second has a broker that answers, so what stops it
    // is the demand for a relay without a TURN server to provide one.
    const struct {
        QString broker, more, line;
    } cases[] = {
        {QStringLiteral("127.0.0.1:%1").arg(closed),
         {},
         QStringLiteral("Der Vermittlungsserver 127.0.0.1:%1 ist nicht erreichbar.").arg(closed)},
        {reachable, QStringLiteral("relay-only=true\n"),
         QStringLiteral("Ohne Relais-Server (TURN) gibt es keinen Umweg: bitte einen in wexa.conf oder mit --turn "
                        "angeben.")},
    };
    for (const auto& c : cases) {
        // The file is rewritten while the same game keeps running, so this relies on the servers
        // being read afresh when a game is opened.
        Settings(c.broker, c.more);
        QString line, button;
        h->scripts.push_back([&](tk::TForm& f) {
            auto& w = dynamic_cast<net::TInternetWarten&>(f);
            ASSERT_TRUE(Until([&] { return Meeting() && Meeting()->HasFailed(); }));
            line = w.LbStand->Caption();
            button = w.BitBtAbbruch->text();
            // The host does have this button, unlike the joiner, but after a failure the code
            // leads nowhere and the button is hidden.
            EXPECT_FALSE(w.BitBtKopieren->isVisible());
            w.BitBtAbbruch->click();
        });
        Choose(m->ItemInternetHost);
        ASSERT_TRUE(Until([&] { return !line.isEmpty(); }));
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(button, QStringLiteral("Schließen"));
        // The old meeting must be gone before the next round, whose script would otherwise find
        // this one, already failed, and read its line too early.
        ASSERT_TRUE(Until([&] { return m->Mode() == modes::Modes::Now::Plain && !Meeting(); }));
    }
}

}  // namespace
