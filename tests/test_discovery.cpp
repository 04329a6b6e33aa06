// Games finding each other on the local network: the announcement's
// format and its checks, the finder's bounds against a flood, and, in a
// network namespace of this process's own where loopback is the only
// network, a host found by the join question within three seconds.

#include "dialogs/mSpielername.h"
#include "modes/modes.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "net/session.h"
#include "net/windows.h"
#include "tests/harness.h"

#include <gtest/gtest-spi.h>

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <cstring>

using namespace testing_wexa;
using net::Announcement;

namespace {

bool MachineHasMoreThanLoopback() {
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces())
        if (!(i.flags() & QNetworkInterface::IsLoopBack)) return true;
    return false;
}

int g_sent = -1;

void AnnounceHere() {
    net::Announcer a({QStringLiteral("Anna"), 47474, QStringLiteral("1.0")}, 47475);
    g_sent = a.Sent();
}

// First of all, before this process has a namespace of its own: a game
// announced here would reach the machine's networks, and the suite's guard
// fails the test and keeps the announcement in.
TEST(DiscoveryGuard, AnnouncingOutsideAPrivateNetworkFails) {
    if (!MachineHasMoreThanLoopback()) GTEST_SKIP() << "this machine has loopback only: nothing to keep in";
    EXPECT_NONFATAL_FAILURE(AnnounceHere(), "outside a private network namespace");
    EXPECT_EQ(g_sent, 0);
}

Announcement Anna() { return {QStringLiteral("Anna"), 47474, QStringLiteral("1.0")}; }

Announcement Running(const QString& host, const QString& opponent, bool placeFree = true) {
    return {host, 47474, QStringLiteral("1.0"), Announcement::State::Running, opponent, placeFree};
}

// An announcement's bytes as a game of `format` writes them, field by
// field; format 1 has neither the state nor a second name.
QByteArray Datagram(int format, int port, int state, int place, const QByteArray& name, const QByteArray& opponent,
                    const QByteArray& version = "1.0") {
    QByteArray b = "WEXA-SPIEL";
    b += char(format);
    b += char(port >> 8);
    b += char(port & 0xff);
    if (format != 1) b.append(char(state)).append(char(place));
    b += char(name.size()) + name;
    if (format != 1) b += char(opponent.size()) + opponent;
    return b + char(version.size()) + version;
}

TEST(Announcement, RoundTripsWhatTheGameDoes) {
    const Announcement said[] = {
        Anna(),
        {QStringLiteral("Jürgen <b>&amp;</b>"), 1, QStringLiteral("1.0")},
        Running(QStringLiteral("Anna"), QStringLiteral("Bernd")),
        Running(QStringLiteral("Anna"), QStringLiteral("%1 <i>Bernd</i>"), false),
    };
    for (const Announcement& a : said)
        EXPECT_EQ(net::DecodeAnnouncement(net::EncodeAnnouncement(a)), a)
            << a.name.toStdString() << " " << a.opponent.toStdString();
    // Long names go out cut to what the list shows, on a character's edge;
    // a running match's two share the room one name has.
    const QString ae(200, u'ä'), faces = QString::fromUtf8("😀").repeated(30);
    const struct {
        Announcement a;
        QString name, opponent;
    } cut[] = {
        {{ae, 47474, QStringLiteral("1.0")}, QString(net::kMaxAnnouncedName, u'ä'), {}},
        {{QStringLiteral("x") + faces, 47474, QStringLiteral("1.0")}, QStringLiteral("x") + faces.left(38), {}},
        {Running(ae, ae), QString(30, u'ä'), QString(30, u'ä')},
        {Running(faces, QStringLiteral("x") + faces), faces.left(30), QStringLiteral("x") + faces.left(28)},
    };
    for (const auto& c : cut) {
        const QByteArray bytes = net::EncodeAnnouncement(c.a);
        EXPECT_LE(bytes.size(), net::kMaxAnnouncementBytes);
        const auto got = net::DecodeAnnouncement(bytes);
        ASSERT_TRUE(got) << c.name.toStdString();
        EXPECT_EQ(got->name, c.name);
        EXPECT_EQ(got->opponent, c.opponent);
    }
}

TEST(Announcement, ReadsAnOlderGamesWaitAndRefusesWhatIsNotOne) {
    // What an older game says is a wait.
    EXPECT_EQ(net::DecodeAnnouncement(Datagram(1, 47474, 0, 0, "Anna", {})), Anna());
    EXPECT_EQ(net::DecodeAnnouncement(Datagram(2, 47474, 1, 0, "Anna", "Bernd")),
              Running(QStringLiteral("Anna"), QStringLiteral("Bernd"), false));
    const QByteArray good = net::EncodeAnnouncement(Running(QStringLiteral("Anna"), QStringLiteral("Bernd")));
    const QByteArray tooLong(net::kMaxAnnouncedName + 1, 'a');
    const struct {
        const char* why;
        QByteArray bytes;
    } bad[] = {
        {"empty", {}},
        {"another format name", QByteArray(good).replace(0, 1, "V")},
        {"format 0", Datagram(0, 47474, 0, 1, "Anna", {})},
        {"a newer format", Datagram(3, 47474, 0, 1, "Anna", {})},
        {"a newer format that reads as the first", Datagram(1, 47474, 0, 0, "Anna", {}).replace(10, 1, "\x03")},
        {"a newer format's news read as an older one's", QByteArray(good).replace(10, 1, "\x01")},
        {"port 0", Datagram(2, 0, 0, 1, "Anna", {})},
        {"an unknown state", Datagram(2, 47474, 2, 1, "Anna", {})},
        {"an unknown place", Datagram(2, 47474, 1, 2, "Anna", "Bernd")},
        {"running without an opponent", Datagram(2, 47474, 1, 1, "Anna", {})},
        {"waiting with an opponent", Datagram(2, 47474, 0, 1, "Anna", "Bernd")},
        {"cut off", good.left(good.size() - 1)},
        {"cut off before the names", good.left(14)},
        {"bytes after it", good + "x"},
        {"a name longer than the datagram", QByteArray(good).replace(15, 1, "\x64")},
        {"an empty name", Datagram(2, 47474, 1, 1, {}, "Bernd")},
        {"an empty name of an older game", Datagram(1, 47474, 0, 0, {}, {})},
        {"invalid UTF-8", Datagram(2, 47474, 1, 1, "Anna", "B\xc3(")},
        {"a line break in the opponent", Datagram(2, 47474, 1, 1, "Anna", "Be\nrnd")},
        {"a line break in an older game's name", Datagram(1, 47474, 0, 0, "An\nna", {})},
        {"a right-to-left override in the name", Datagram(2, 47474, 0, 1, "An\xe2\x80\xaena", {})},
        {"a control character in the version", Datagram(2, 47474, 0, 1, "Anna", {}, "1.\x01")},
        {"an empty version", Datagram(2, 47474, 0, 1, "Anna", {}, {})},
        {"far too long", good + QByteArray(400, 'a')},
        {"a name longer than the list shows", Datagram(2, 47474, 0, 1, tooLong, {})},
        {"an opponent longer than the list shows", Datagram(2, 47474, 1, 1, "Anna", tooLong)},
    };
    for (const auto& b : bad) EXPECT_FALSE(net::DecodeAnnouncement(b.bytes)) << b.why;
}

TEST(Finder, AFloodCannotGrowTheListOrCrowdOutTheOthers) {
    std::int64_t now = 0;
    net::Finder finder(0, nullptr, [&now] { return now; });
    finder.Take(net::EncodeAnnouncement(Anna()), QHostAddress(QStringLiteral("192.168.1.5")));
    // One sender with five games at a host's pace takes two places.
    for (int i = 0; i < 5; ++i) {
        now += 200;
        finder.Take(net::EncodeAnnouncement({QStringLiteral("Fünf"), std::uint16_t(1 + i), QStringLiteral("1.0")}),
                    QHostAddress(QStringLiteral("192.168.1.66")));
    }
    finder.Take(net::EncodeAnnouncement(Anna()), QHostAddress(QStringLiteral("192.168.1.5")));
    EXPECT_EQ(finder.Games().size(), 3u);
    // Ten thousand games at once from one sender are a flood: none of that
    // sender's stays.
    for (int i = 0; i < 10000; ++i)
        finder.Take(net::EncodeAnnouncement({QStringLiteral("Flut"), std::uint16_t(1 + i), QStringLiteral("1.0")}),
                    QHostAddress(QStringLiteral("192.168.1.67")));
    EXPECT_EQ(finder.Games().size(), 3u);
    for (const auto& g : finder.Games()) EXPECT_NE(g.what.name, QStringLiteral("Flut"));
    // Many senders fill the list to its bound and no further.
    for (int i = 0; i < 5000; ++i)
        finder.Take(net::EncodeAnnouncement({QStringLiteral("Flut"), 47474, QStringLiteral("1.0")}),
                    QHostAddress(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1)));
    const auto games = finder.Games();
    EXPECT_EQ(games.size(), net::Finder::kMaxGames);
    EXPECT_EQ(games.front().what, Anna());
    // Garbage is counted, never listed.
    const int dropped = finder.Dropped();
    finder.Take("kein Spiel", QHostAddress(QStringLiteral("192.168.1.7")));
    EXPECT_EQ(finder.Dropped(), dropped + 1);
    // A game that falls silent leaves the list; one that repeats stays.
    now += net::Finder::kForgetMs - 500;
    finder.Take(net::EncodeAnnouncement(Anna()), QHostAddress(QStringLiteral("192.168.1.5")));
    now += 1000;
    ASSERT_EQ(finder.Games().size(), 1u);
    EXPECT_EQ(finder.Games().front().address, QHostAddress(QStringLiteral("192.168.1.5")));
}

// ---------------------------------------------- in a network of our own

TEST(Discovery, TheJoinQuestionListsAHostWithinThreeSeconds) {
    REQUIRE_PRIVATE_LOOPBACK();
    Harness h;
    auto* list = new net::TBeitretenListe(nullptr, QStringLiteral("spielrechner:4000"));
    EXPECT_EQ(list->EdAdresse->Text(), QStringLiteral("spielrechner:4000")) << "the last address typed";
    ASSERT_TRUE(list->GetFinder()->Listening());
    QElapsedTimer took;
    took.start();
    net::Announcer host({QStringLiteral("Anna <i>"), 47474, QStringLiteral("1.0")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->LbSpiele->count() == 1; }, 3000));
    EXPECT_LT(took.elapsed(), 3000);
    ASSERT_EQ(list->LbSpiele->count(), 1);
    EXPECT_EQ(list->LbSpiele->item(0)->text(), QStringLiteral("Anna <i> wartet – 127.0.0.1, Port 47474"));
    list->LbSpiele->setCurrentRow(0);
    EXPECT_EQ(list->EdAdresse->Text(), QStringLiteral("127.0.0.1:47474"));
    list->BitBtOk->click();
    EXPECT_EQ(list->Address(), QStringLiteral("127.0.0.1:47474"));
    delete list;
}

TEST(Discovery, AFloodOverTheNetworkLeavesTheListBoundedAndTheHostInIt) {
    REQUIRE_PRIVATE_LOOPBACK();
    Harness h;
    net::Finder finder(net::kAnnouncePort);
    ASSERT_TRUE(finder.Listening());
    net::Announcer host(Anna());
    // Hostile senders on other loopback addresses: valid games by the
    // thousand and garbage, faster than the finder reads.
    std::vector<std::unique_ptr<QUdpSocket>> senders;
    for (int s = 0; s < 20; ++s) {
        auto u = std::make_unique<QUdpSocket>();
        ASSERT_TRUE(u->bind(QHostAddress(QStringLiteral("127.0.1.%1").arg(s + 1)), 0));
        senders.push_back(std::move(u));
    }
    const QHostAddress to(QHostAddress::LocalHost);
    for (int round = 0; round < 100; ++round) {
        for (int s = 0; s < 20; ++s) {
            senders[s]->writeDatagram(
                net::EncodeAnnouncement({QStringLiteral("Flut"), std::uint16_t(round + 1), QStringLiteral("1.0")}), to,
                net::kAnnouncePort);
            senders[s]->writeDatagram(QByteArray(1000, char(round)), to, net::kAnnouncePort);
        }
        QCoreApplication::processEvents();
        ASSERT_LE(finder.Games().size(), net::Finder::kMaxGames);
    }
    host.SendNow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& g : finder.Games())
                if (g.what == Anna()) return true;
            return false;
        },
        3000));
    EXPECT_LE(finder.Games().size(), net::Finder::kMaxGames);
    EXPECT_GT(finder.Dropped(), 0);
}

// Datagrams from many senders on loopback addresses of their own.
struct Senders {
    explicit Senders(int n) {
        for (int s = 0; s < n; ++s) {
            auto u = std::make_unique<QUdpSocket>();
            EXPECT_TRUE(u->bind(QHostAddress(QStringLiteral("127.0.2.%1").arg(s + 1)), 0));
            sockets.push_back(std::move(u));
        }
    }
    void Announce(int s, std::uint16_t port) {
        sockets[s]->writeDatagram(net::EncodeAnnouncement({QStringLiteral("Flut"), port, QStringLiteral("1.0")}),
                                  QHostAddress(QHostAddress::LocalHost), net::kAnnouncePort);
    }
    std::vector<std::unique_ptr<QUdpSocket>> sockets;
};

bool Lists(const net::TBeitretenListe& list, const QString& name) {
    for (int i = 0; i < list.LbSpiele->count(); ++i)
        if (list.LbSpiele->item(i)->text().startsWith(name + QStringLiteral(" wartet"))) return true;
    return false;
}

// Thirty senders flood the join question with ten thousand datagrams a
// second of the finder's time, games and garbage. It reads through all of
// it, lists the honest host while the flood lasts, and a game announced
// after it within a second.
TEST(Discovery, TheJoinQuestionHearsThroughAFloodAndAfterIt) {
    REQUIRE_PRIVATE_LOOPBACK();
    Harness h;
    std::int64_t now = 0;
    auto* finder = new net::Finder(net::kAnnouncePort, nullptr, [&now] { return now; });
    auto* list = new net::TBeitretenListe(nullptr, {}, finder);
    finder->setParent(list);
    Senders flood(30);
    net::Announcer anna(Anna());
    std::int64_t sent = 0;
    for (int step = 0; step < 300; ++step) {
        for (int i = 0; i < 100; ++i, ++sent) {
            const int s = static_cast<int>(sent % 30);
            if (sent % 2)
                flood.sockets[s]->writeDatagram(QByteArray(200, char(sent)), QHostAddress(QHostAddress::LocalHost),
                                                net::kAnnouncePort);
            else
                flood.Announce(s, std::uint16_t(1 + sent % 1000));
        }
        now += 10;
        if (now % 1000 == 0) anna.SendNow();
        // What loopback carries is in the socket already: the finder only
        // has to be given its turns.
        for (int turn = 0; turn < 1000 && finder->Received() < sent; ++turn) QCoreApplication::processEvents();
        ASSERT_GE(finder->Received(), sent) << "deaf at " << now << " ms";
        ASSERT_LE(list->LbSpiele->count(), int(net::Finder::kMaxGames));
        if (now > 1000) {
            ASSERT_TRUE(Lists(*list, QStringLiteral("Anna"))) << "at " << now << " ms";
        }
    }
    now += 200;
    net::Announcer berta({QStringLiteral("Berta"), 47480, QStringLiteral("1.0")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return Lists(*list, QStringLiteral("Berta")); }, 2000));
    EXPECT_TRUE(Lists(*list, QStringLiteral("Anna")));
    delete list;
}

// A name is shown as typed, whatever it holds.
TEST(Discovery, PlaceholdersInANameAreShownAsTyped) {
    Harness h;
    std::int64_t now = 0;
    auto* finder = new net::Finder(0, nullptr, [&now] { return now; });
    auto* list = new net::TBeitretenListe(nullptr, {}, finder);
    finder->setParent(list);
    finder->Take(net::EncodeAnnouncement({QStringLiteral("%1 und %2 %3"), 42004, QStringLiteral("1.0")}),
                 QHostAddress(QStringLiteral("127.1.8.5")));
    list->Refresh();
    ASSERT_EQ(list->LbSpiele->count(), 1);
    EXPECT_EQ(list->LbSpiele->item(0)->text(), QStringLiteral("%1 und %2 %3 wartet – 127.1.8.5, Port 42004"));
    delete list;
}

// A waiting game, a running match with a place left, and one without.
struct ThreeGames {
    ThreeGames() {
        finder->setParent(list);
        const auto take = [this](const Announcement& a, const char* at) {
            finder->Take(net::EncodeAnnouncement(a), QHostAddress(QString::fromLatin1(at)));
        };
        take(Anna(), "10.0.0.1");
        take(Running(QStringLiteral("Carla"), QStringLiteral("Dora")), "10.0.0.2");
        take(Running(QStringLiteral("Emil"), QStringLiteral("%1 <b>"), false), "10.0.0.3");
        list->Refresh();
    }
    ~ThreeGames() { delete list; }
    std::int64_t now = 0;
    net::Finder* finder = new net::Finder(0, nullptr, [this] { return now; });
    net::TBeitretenListe* list = new net::TBeitretenListe(nullptr, {}, finder);
};

TEST(JoinQuestion, SaysWhichGamesWaitAndWhichRun) {
    Harness h;
    ThreeGames games;
    const QStringList rows{QStringLiteral("Anna wartet – 10.0.0.1, Port 47474"),
                           QStringLiteral("Carla gegen Dora – läuft, 10.0.0.2, Port 47474"),
                           QStringLiteral("Emil gegen %1 <b> – läuft, kein Zuschauerplatz frei, 10.0.0.3, Port 47474")};
    QStringList shown;
    for (int i = 0; i < games.list->LbSpiele->count(); ++i) shown << games.list->LbSpiele->item(i)->text();
    EXPECT_EQ(shown, rows);
    // A wait that became a match is shown so at the next look.
    games.now += 500;
    games.finder->Take(net::EncodeAnnouncement(Running(QStringLiteral("Anna"), QStringLiteral("Bernd"))),
                       QHostAddress(QStringLiteral("10.0.0.1")));
    games.list->Refresh();
    EXPECT_EQ(games.list->LbSpiele->item(0)->text(), QStringLiteral("Anna gegen Bernd – läuft, 10.0.0.1, Port 47474"));
}

// What each way of answering gives, with "Zuschauen" offered or not: the
// address to join or to watch, or the problem said in the question, which
// stays open.
TEST(JoinQuestion, ARunningMatchIsWatchedAndAWaitingGameJoined) {
    Harness h;
    enum class Act { Ok, Zuschauen, DoubleClick };
    const struct {
        const char* what;
        bool offered;
        int row;  // -1: typed
        const char* typed;
        Act act;
        const char* address;  // empty: not closed
        bool watching;
        const char* problem;
    } cases[] = {
        {"Ok on a waiting game", true, 0, "", Act::Ok, "10.0.0.1:47474", false, ""},
        {"a double click on a waiting game", true, 0, "", Act::DoubleClick, "10.0.0.1:47474", false, ""},
        {"Ok on a running match", true, 1, "", Act::Ok, "", false,
         "Dieses Spiel läuft schon – Sie können nur zuschauen."},
        {"its address typed and Ok", true, -1, "10.0.0.2:47474", Act::Ok, "", false,
         "Dieses Spiel läuft schon – Sie können nur zuschauen."},
        {"Zuschauen on a running match", true, 1, "", Act::Zuschauen, "10.0.0.2:47474", true, ""},
        {"a double click on a running match", true, 1, "", Act::DoubleClick, "10.0.0.2:47474", true, ""},
        {"Zuschauen on a typed address", true, -1, " spielrechner:4000 ", Act::Zuschauen, "spielrechner:4000", true,
         ""},
        {"Zuschauen on a waiting game: its spectators may come early", true, 0, "", Act::Zuschauen, "10.0.0.1:47474",
         true, ""},
        {"Zuschauen on nothing", true, -1, "", Act::Zuschauen, "", false,
         "Bitte geben Sie einen Rechnernamen oder eine Adresse ein."},
        {"Zuschauen on what is no address", true, -1, "rechner:99999", Act::Zuschauen, "", false,
         "„rechner:99999“ ist keine Adresse, die das Spiel versteht."},
        {"a double click on a running match, watching not offered", false, 1, "", Act::DoubleClick, "", false,
         "Dieses Spiel läuft schon."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ThreeGames games;
        net::TBeitretenListe& q = *games.list;
        if (c.offered) q.OfferWatching();
        EXPECT_EQ(q.BitBtZuschauen->isHidden(), !c.offered);
        if (c.row >= 0)
            q.LbSpiele->setCurrentRow(c.row);
        else
            q.EdAdresse->SetText(QString::fromUtf8(c.typed));
        if (c.act == Act::Ok) q.BitBtOk->click();
        if (c.act == Act::Zuschauen) q.BitBtZuschauen->click();
        if (c.act == Act::DoubleClick) emit q.LbSpiele->itemActivated(q.LbSpiele->item(c.row));
        EXPECT_EQ(q.Address(), QString::fromUtf8(c.address));
        EXPECT_EQ(q.Watching(), c.watching);
        EXPECT_EQ(q.MeProblem->isHidden() ? QString() : q.MeProblem->toPlainText(), QString::fromUtf8(c.problem));
    }
}

// "Zuschauen" in the question of --join and the menu: the watch is begun
// with the address as typed; why it could not begin comes back into the
// question, and a watch that began ends the question's loop.
class JoinQuestionWatch : public WexaTest {};

TEST_F(JoinQuestionWatch, WhyAWatchCouldNotBeginComesBackIntoTheQuestion) {
    std::vector<net::WatchTarget> asked;
    net::NetOptions join;
    join.mode = net::NetOptions::Mode::Join;
    join.watch = [&asked](const net::WatchTarget& t) {
        asked.push_back(t);
        return asked.size() == 1 ? QStringLiteral("Dort antwortet keiner.") : QString();
    };
    QStringList problems;
    const auto watch = [&problems](const char* typed) {
        return [&problems, typed](tk::TForm& f) {
            auto* ask = qobject_cast<net::TBeitretenListe*>(&f);
            ASSERT_NE(ask, nullptr) << f.objectName().toStdString();
            EXPECT_FALSE(ask->BitBtZuschauen->isHidden());
            problems << (ask->MeProblem->isHidden() ? QString() : ask->MeProblem->toPlainText());
            ask->EdAdresse->SetText(QString::fromLatin1(typed));
            ask->BitBtZuschauen->click();
        };
    };
    h->scripts.push_back(watch("10.1.2.3:5000"));
    h->scripts.push_back(watch("[::1]"));
    net::AttachNetwork(W(), join, QStringLiteral("1.0"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].address, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(asked[0].port, 5000);
    EXPECT_EQ(asked[1].address, QStringLiteral("::1"));
    EXPECT_EQ(asked[1].port, net::kDefaultPort);
    EXPECT_EQ(problems, (QStringList{QString(), QStringLiteral("Dort antwortet keiner.")}));
    EXPECT_TRUE(h->scripts.empty());
    EXPECT_FALSE(W().findChild<net::Session*>()) << "a spectator opens no session of a player";
}

TEST(Discovery, HostingFromTheMenuAnnouncesWhileItWaitsAndStopsWhenCancelled) {
    REQUIRE_PRIVATE_LOOPBACK();
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // With the default port taken by another program, the host waits on the
    // next free one (the announcements' own is passed over) and says so.
    struct Case {
        bool taken;
        std::uint16_t port;
        const char* shown;
    };
    const Case cases[] = {
        {false, 47474, "Port 47474 (UDP), im lokalen Netz angekündigt"},
        {true, 47476, "Port 47476 (UDP), da 47474 belegt ist, im lokalen Netz angekündigt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QUdpSocket other;
        ASSERT_TRUE(!c.taken || other.bind(QHostAddress::AnyIPv4, 47474));
        Harness h;
        net::Finder finder(net::kAnnouncePort);
        std::vector<net::Finder::Game> heard;
        QString waiting;
        h.scripts.push_back(AnswerName(QStringLiteral("Berta")));
        h.scripts.push_back([&](tk::TForm& f) {
            auto* w = qobject_cast<net::TWarten*>(&f);
            ASSERT_NE(w, nullptr) << "no wait but " << f.objectName().toStdString();
            waiting = w->LbPort->Caption();
            (void)QTest::qWaitFor([&] { return !finder.Games().empty(); }, 3000);
            heard = finder.Games();
            w->BitBtAbbruch->click();
        });
        modes::Modes m(QStringLiteral("1.0"));
        m.Begin({});
        Activate(m.Window());
        m.ItemHost->Action()->trigger();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(waiting, QString::fromUtf8(c.shown));
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].what, (Announcement{QStringLiteral("Berta"), c.port, QStringLiteral("1.0")}));
        // Cancelled: the plain game, and no one announces any more.
        EXPECT_EQ(m.Mode(), modes::Modes::Now::Plain);
        EXPECT_TRUE(m.ItemHost->Enabled());
        EXPECT_TRUE(m.Window()->findChildren<net::Announcer*>().empty());
        EXPECT_TRUE(m.Window()->findChildren<net::Session*>().empty());
    }
    qunsetenv("XDG_CONFIG_HOME");
}

}  // namespace
