// Internet play's meeting place: the room's code, the seals on what is said
// on the broker, and two (or three) sides meeting through Debian's mosquitto
// started on loopback for each test. Deadlines run on the test's own hand;
// only the broker's real sockets are waited for.

#include "net/rendezvous.h"
#include "net/room_code.h"
#include "net/sealed.h"
#include "tests/broker.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTcpServer>
#include <QTest>

#include <mosquitto.h>

#include <memory>
#include <set>
#include <vector>

using testing_wexa::Broker;

namespace {

// ---------------------------------------------------------------- the code

TEST(RoomCode, NewCodesAreGroupedCheckedAndUseEverySymbol) {
    std::set<QString> seen;
    // One set for each random place, so the last symbol, which is worked out from the others as a
    // check, is left out. With 2000 codes the chance that a place misses one of 32 symbols is
    // about (31/32)^2000, far too small to fail the test by bad luck.
    std::vector<std::set<QChar>> perPlace(net::kCodeRandomSymbols);
    for (int i = 0; i < 2000; ++i) {
        const QString code = net::NewRoomCode();
        // 22 characters: the two letters WX, then four groups of a dash and four symbols. That
        // makes 16 symbols, 15 of them random and one for the check.
        ASSERT_EQ(code.size(), 2 + 4 * 5) << code.toStdString();
        ASSERT_TRUE(code.startsWith(QStringLiteral("WX-"))) << code.toStdString();
        const net::ParsedCode p = net::ParseRoomCode(code);
        ASSERT_TRUE(p.ok()) << code.toStdString();
        // Formatting the parsed symbols must give back the same text, so the dashes and the prefix
        // carry nothing that parsing would lose.
        EXPECT_EQ(net::FormatRoomCode(p.symbols), code);
        seen.insert(p.symbols);
        for (int k = 0; k < net::kCodeRandomSymbols; ++k) perPlace[k].insert(p.symbols[k]);
    }
    EXPECT_EQ(seen.size(), 2000u);
    // Every random place draws from all 32 symbols: 15 * 5 = 75 bits.
    for (int k = 0; k < net::kCodeRandomSymbols; ++k) EXPECT_EQ(perPlace[k].size(), 32u) << "place " << k;
}

// Each spelling must come down to the same bare symbols, since room and key are derived from
// those: one that parsed to something else would lead to another room without any error. The case
// of letters, dashes, blanks and the prefix must all be without effect.
TEST(RoomCode, ReadAsThePersonMeantIt) {
    const QString code = net::NewRoomCode();
    const QString symbols = net::ParseRoomCode(code).symbols;
    const QString spaced = symbols.left(8) + QStringLiteral("  ") + symbols.mid(8);
    for (const QString& typed :
         {code.toLower(), symbols, symbols.toLower(), QStringLiteral(" ") + code + QStringLiteral(" "), spaced,
          QStringLiteral("wx ") + symbols, code.mid(3)}) {
        const net::ParsedCode p = net::ParseRoomCode(typed);
        EXPECT_TRUE(p.ok()) << typed.toStdString();
        EXPECT_EQ(p.symbols, symbols) << typed.toStdString();
    }
}

// Tries each of the 31 wrong symbols at each of the 16 places, 496 codes a round, and demands that
// the check symbol catches them all. Swapped neighbours are only counted, because the check is
// allowed to miss some.
TEST(RoomCode, EveryWrongSymbolIsToldAsATypo) {
    for (int round = 0; round < 20; ++round) {
        const QString symbols = net::ParseRoomCode(net::NewRoomCode()).symbols;
        int swapsCaught = 0, swaps = 0;
        for (int at = 0; at < net::kCodeSymbols; ++at) {
            for (QChar c : QStringLiteral("23456789ABCDEFGHJKLMNPQRSTUVWXYZ")) {
                // Putting the same symbol back gives the valid code again, which would rightly
                // parse.
                if (c == symbols[at]) continue;
                QString wrong = symbols;
                wrong[at] = c;
                const net::ParsedCode p = net::ParseRoomCode(wrong);
                ASSERT_EQ(p.problem, net::ParsedCode::Problem::Typo) << wrong.toStdString();
                EXPECT_FALSE(net::CodeProblemText(p).isEmpty());
            }
            // Swapping two equal neighbours changes nothing, so such pairs must not count as swaps
            // that went unnoticed.
            if (at + 1 < net::kCodeSymbols && symbols[at] != symbols[at + 1]) {
                QString swapped = symbols;
                std::swap(swapped[at], swapped[at + 1]);
                ++swaps;
                swapsCaught += net::ParseRoomCode(swapped).problem == net::ParsedCode::Problem::Typo;
            }
        }
        // Luhn's scheme misses the swap of one pair of neighbours only.
        EXPECT_GE(swapsCaught, swaps - 1) << symbols.toStdString();
    }
}

// Each way of getting a code wrong has its own problem value and a text for the player. A wrong
// symbol is also handed back in `bad`, in upper case: a typed "i" is reported as 'I'.
TEST(RoomCode, WhatIsWrongIsSaid) {
    const QString symbols = net::ParseRoomCode(net::NewRoomCode()).symbols;
    using P = net::ParsedCode::Problem;
    // The Symbol cases replace the symbol at index 4 and keep the length at 16, so only the symbol
    // can be at fault. The last case has just eight characters after the prefix and still expects
    // Symbol: a foreign character is told before a wrong length, and the first one found is the
    // one named.
    const struct {
        QString typed;
        P problem;
        QChar bad;
    } cases[] = {
        {QString(), P::Empty, {}},
        {QStringLiteral(" - "), P::Empty, {}},
        {QStringLiteral("WX-") + symbols.left(15), P::Length, {}},
        {symbols + QStringLiteral("2"), P::Length, {}},
        {symbols.left(4) + QStringLiteral("O") + symbols.mid(5), P::Symbol, u'O'},
        {symbols.left(4) + QStringLiteral("0") + symbols.mid(5), P::Symbol, u'0'},
        {symbols.left(4) + QStringLiteral("i") + symbols.mid(5), P::Symbol, u'I'},
        {symbols.left(4) + QStringLiteral("1") + symbols.mid(5), P::Symbol, u'1'},
        {QStringLiteral("WX-<b>x</b>"), P::Symbol, u'<'},
    };
    for (const auto& c : cases) {
        const net::ParsedCode p = net::ParseRoomCode(c.typed);
        EXPECT_EQ(p.problem, c.problem) << c.typed.toStdString();
        EXPECT_EQ(p.bad, c.bad) << c.typed.toStdString();
        EXPECT_FALSE(net::CodeProblemText(p).isEmpty()) << c.typed.toStdString();
        // A refused code hands out no symbols, so a caller that forgets to look at the problem
        // cannot derive keys from half a code.
        EXPECT_TRUE(p.symbols.isEmpty());
    }
    EXPECT_TRUE(net::CodeProblemText(net::ParseRoomCode(symbols)).isEmpty());
}

// Both sides work out the room and the key from the code alone, so the same code must give the
// same pair each time and another code must share neither.
TEST(RoomCode, TopicAndKeyComeApartFromEachCode) {
    const QString a = net::ParseRoomCode(net::NewRoomCode()).symbols;
    const QString b = net::ParseRoomCode(net::NewRoomCode()).symbols;
    const net::RoomKeys ka = net::DeriveRoomKeys(a), ka2 = net::DeriveRoomKeys(a), kb = net::DeriveRoomKeys(b);
    EXPECT_EQ(ka.room.size(), 16);
    EXPECT_EQ(ka.key.size(), 32);
    EXPECT_EQ(ka.room, ka2.room);
    EXPECT_EQ(ka.key, ka2.key);
    EXPECT_NE(ka.room, kb.room);
    EXPECT_NE(ka.key, kb.key);
    // The topic shows neither the code nor any part of the key.
    const QByteArray topic = net::RoomTopic(ka.room, true);
    // The broker and everybody listening on it see the topic, so it is searched for the code as
    // text and for the first four key bytes as eight hex digits.
    EXPECT_FALSE(topic.contains(a.toLatin1()));
    EXPECT_FALSE(topic.contains(ka.key.toHex().left(8)));
    EXPECT_FALSE(ka.key.contains(ka.room.left(8)));
}

// ---------------------------------------------------------------- seals

struct Seals {
    // Milliseconds on a clock that stands still until a test moves it. Both sealers read it
    // through `this`, so one change moves both, and a Seals must stay where it was built: a copy's
    // sealers would still read the first one's clock.
    std::int64_t wall = 1'900'000'000'000;
    // Has to stay above the sealers, which take it in their initialisers; members are initialised
    // in the order of declaration.
    QByteArray key = net::DeriveRoomKeys(net::ParseRoomCode(net::NewRoomCode()).symbols).key;
    net::Sealer sender{key, [this] { return wall; }};
    net::Sealer receiver{key, [this] { return wall; }};
};

// Damaged copies are offered first, then the real message, then the real message again. The
// verdict tells why something was refused: Malformed for what cannot be a sealed message by its
// form or size, Forged for what fails the check with the key, Replayed for what was opened before.
TEST(Sealer, OpensWhatWasSealedOnceAndNothingElse) {
    Seals s;
    const QByteArray sealed = s.sender.Seal("Jörg 1.0");
    EXPECT_FALSE(sealed.contains("Jörg"));
    // Returns a copy of the sealed bytes with the lowest bit of one byte turned over, the smallest
    // damage there is.
    auto flipped = [&](qsizetype at) {
        QByteArray b = sealed;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    net::Sealer other(net::DeriveRoomKeys(net::ParseRoomCode(net::NewRoomCode()).symbols).key, [&] { return s.wall; });
    EXPECT_FALSE(other.Open(sealed)) << "another code's key";
    EXPECT_EQ(other.LastVerdict(), net::Sealer::Verdict::Forged);
    using V = net::Sealer::Verdict;
    // The offsets follow the layout of a sealed message, and the first column names the part each
    // one hits; a change of the layout has to move them. Losing one byte at the end counts as
    // Forged, not Malformed, because what is left is still long enough to be tried with the key.
    const struct {
        const char* what;
        QByteArray bytes;
        V verdict;
    } bad[] = {
        {"format", flipped(0), V::Malformed},
        {"nonce", flipped(5), V::Forged},
        {"time stamp", flipped(26), V::Forged},
        {"text", flipped(sealed.size() - 20), V::Forged},
        {"tag", flipped(sealed.size() - 1), V::Forged},
        {"cut short", sealed.left(sealed.size() - 1), V::Forged},
        {"too short", sealed.left(30), V::Malformed},
        {"too long", sealed + QByteArray(net::Sealer::kMaxSealed, 'x'), V::Malformed},
        {"empty", QByteArray(), V::Malformed},
    };
    // All of these go to the receiver that must open the real message afterwards. Several carry
    // its untouched nonce, so a receiver that remembered a nonce before checking the seal would
    // take the real message for a replay, and anyone could block a message by sending a damaged
    // copy ahead of it.
    for (const auto& b : bad) {
        EXPECT_FALSE(s.receiver.Open(b.bytes)) << b.what;
        EXPECT_EQ(s.receiver.LastVerdict(), b.verdict) << b.what;
    }
    const auto opened = s.receiver.Open(sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, QByteArray("Jörg 1.0"));
    EXPECT_FALSE(s.receiver.Open(sealed));
    EXPECT_EQ(s.receiver.LastVerdict(), V::Replayed);
    // Two seals of the same words differ, so neither counts as the other's replay.
    EXPECT_TRUE(s.receiver.Open(s.sender.Seal("Jörg 1.0")));
}

// A message opens while its time stamp is within 30 seconds of the receiver's clock, in both
// directions. A positive age is a message that arrives late; a negative one comes from a sender
// whose clock runs ahead. The values lie one millisecond to either side of the limit and leave the
// exact limit open.
TEST(Sealer, OldAndFutureTimeStampsAreDropped) {
    const struct {
        std::int64_t age;
        bool opens;
    } cases[] = {{0, true}, {29'999, true}, {30'001, false}, {-29'999, true}, {-30'001, false}, {86'400'000, false}};
    for (const auto& c : cases) {
        // New sealers for each case, so that no case can be refused because of what an earlier one
        // left behind.
        Seals s;
        const QByteArray sealed = s.sender.Seal("x");
        // Moved between sealing and opening: the stamp keeps the old time while the receiver reads
        // the new one. With 30'001 the stamp is that many milliseconds old and the message is
        // stale.
        s.wall += c.age;
        EXPECT_EQ(s.receiver.Open(sealed).has_value(), c.opens) << c.age;
        if (!c.opens) {
            EXPECT_EQ(s.receiver.LastVerdict(), net::Sealer::Verdict::Stale) << c.age;
        }
    }
}

// The receiver remembers a limited number of messages. Pushing more than that through it must not
// make the first one acceptable again, which would happen if the oldest entry were simply
// forgotten while its time stamp still counted as fresh.
TEST(Sealer, AReplayStaysDroppedWhenMemoryRunsFull) {
    Seals s;
    const QByteArray first = s.sender.Seal("first");
    ASSERT_TRUE(s.receiver.Open(first));
    for (std::size_t i = 0; i < net::Sealer::kRemembered + 10; ++i) {
        // One millisecond for each message, so the stamps differ and the receiver can tell older
        // from newer. Only the refusal is checked below, not the verdict, since the number of
        // messages also decides how old the first one has become.
        ++s.wall;
        ASSERT_TRUE(s.receiver.Open(s.sender.Seal("more")));
    }
    EXPECT_FALSE(s.receiver.Open(first));
    // A replay after the window is stale as well.
    s.wall += 2 * net::Sealer::kFreshMs;
    EXPECT_FALSE(s.receiver.Open(first));
}

// ---------------------------------------------------------------- meetings

TEST(Meeting, ReadsBackAndRefusesWhatIsOutOfBounds) {
    // A meeting is written and read back field by field, then bytes that break one rule each are
    // refused. The decoder has to judge for itself, because its input comes from the other
    // player's program.
    net::Meeting m;
    m.kind = net::Meeting::Kind::Join;
    m.ticket = QByteArray(16, '\x07');
    m.peer = {QStringLiteral("Jörg"), QStringLiteral("1.0"), QByteArray(300, 'd')};
    const QByteArray bytes = net::EncodeMeeting(m);
    const auto back = net::DecodeMeeting(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, m.kind);
    EXPECT_EQ(back->ticket, m.ticket);
    EXPECT_EQ(back->peer.name, m.peer.name);
    EXPECT_EQ(back->peer.version, m.peer.version);
    EXPECT_EQ(back->peer.description, m.peer.description);

    // Wrong characters pass through the encoder as they are, so these bytes are well formed and
    // only the decoder's look at the text can refuse them.
    auto with = [&](QString name, QString version) {
        net::Meeting n = m;
        n.peer.name = std::move(name);
        n.peer.version = std::move(version);
        QByteArray b = net::EncodeMeeting(n);
        return b;
    };
    // The encoder cuts what is too long; a hostile peer's bytes are made by hand.
    QByteArray longName = bytes;
    // The name begins after one byte of kind and 16 bytes of ticket, at offset 17. One length byte
    // and the five UTF-8 bytes of "Jörg" are replaced by the length 41 and 41 letters, so the
    // length is true and only the limit is broken.
    longName.replace(17, 1 + 5, QByteArray(1, 41) + QByteArray(41, 'a'));
    QByteArray longDescription = net::EncodeMeeting(m);
    // Takes off the description, 300 bytes, and the two bytes of its length. In their place come
    // 0x08 0x01, high byte first, which is 2049, and as many bytes of text.
    longDescription.chop(300 + 2);
    longDescription += QByteArray("\x08\x01", 2) + QByteArray(2049, 'd');
    // The unknown kind is one above Closed, so Closed has to stay the last of the kinds; a kind
    // added after it would make that case valid. Bytes left over are refused as strictly as
    // missing ones.
    const struct {
        const char* what;
        QByteArray bytes;
    } bad[] = {
        {"empty", QByteArray()},
        {"unknown kind", QByteArray(1, static_cast<char>(net::Meeting::Kind::Closed) + 1) + bytes.mid(1)},
        {"kind zero", QByteArray(1, 0) + bytes.mid(1)},
        {"cut short", bytes.left(bytes.size() - 1)},
        {"bytes left over", bytes + 'x'},
        {"name too long", longName},
        {"control character in name", with(QStringLiteral("a\nb"), QStringLiteral("1.0"))},
        {"direction mark in name", with(QStringLiteral("a\u202Eb"), QStringLiteral("1.0"))},
        {"space in version", with(QStringLiteral("Anna"), QStringLiteral("1 0"))},
        {"description too long", longDescription},
    };
    for (const auto& b : bad) EXPECT_FALSE(net::DecodeMeeting(b.bytes)) << b.what;
}

// ---------------------------------------------------------------- the broker

// A client of the test's own on the broker: it hears a room's topics and
// says whatever the test wants there, as anyone on the broker could.
class Eavesdropper {
public:
    // `this` goes to the library as user data and comes back in the callback as `self`, because a
    // C callback cannot capture anything. The object must therefore not be moved, which is why the
    // fixture holds it by pointer.
    explicit Eavesdropper(std::uint16_t port) {
        m = mosquitto_new(nullptr, true, this);
        // The library frees the message when the callback returns, so topic and payload are copied
        // into byte arrays of our own.
        mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* msg) {
            static_cast<Eavesdropper*>(self)->heard.push_back(
                {QByteArray(msg->topic), QByteArray(static_cast<const char*>(msg->payload), msg->payloadlen)});
        });
        // True means that the connection was made and the subscription handed to the library. The
        // broker's answers to both are only read in later calls of Pump().
        connected = mosquitto_connect(m, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                    mosquitto_subscribe(m, nullptr, "wexa/#", 1) == MOSQ_ERR_SUCCESS;
        Pump();
    }
    ~Eavesdropper() {
        mosquitto_disconnect(m);
        mosquitto_destroy(m);
    }
    // One turn of the client's network loop, without waiting. The client has no thread of its own,
    // so messages are heard only inside this call and on the test's thread; `heard` needs no lock,
    // but somebody has to keep pumping.
    void Pump() { mosquitto_loop(m, 0, 4); }
    void Say(const QByteArray& topic, const QByteArray& payload) {
        // Sent with QoS 1 and not retained: the broker does not keep it for anyone who subscribes
        // later.
        mosquitto_publish(m, nullptr, topic.constData(), static_cast<int>(payload.size()), payload.constData(), 1,
                          false);
        Pump();
    }
    struct Heard {
        QByteArray topic, payload;
    };
    // In the order of arrival. Tests clear it to look only at what is said from then on.
    std::vector<Heard> heard;
    mosquitto* m = nullptr;
    bool connected = false;
};

class RendezvousTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings() and Files() are virtual and called here, not in a constructor, where the
        // overrides of a derived fixture would not be used yet.
        broker = std::make_unique<Broker>(Settings(), Files());
        if (!broker->installed) GTEST_SKIP() << "no mosquitto to start on loopback: skipped";
        ASSERT_TRUE(broker->up) << "mosquitto did not come up on loopback";
        // A new room for each test, so that no two tests share topics or keys.
        code = net::ParseRoomCode(net::NewRoomCode()).symbols;
    }
    virtual QByteArray Settings() const { return "allow_anonymous true\npersistence false\n"; }
    virtual std::map<QString, QByteArray> Files() const { return {}; }
    std::unique_ptr<net::Rendezvous> Side(bool host, const QString& name, QString withCode = {},
                                          QString version = QStringLiteral("1.0")) {
        return Make(Config(host, name, std::move(withCode), std::move(version)));
    }
    net::RendezvousConfig Config(bool host, const QString& name, QString withCode = {},
                                 QString version = QStringLiteral("1.0")) const {
        net::RendezvousConfig c;
        c.host = host;
        // An empty code stands for the fixture's own room; another one is passed only to send a
        // side to the wrong room.
        c.code = withCode.isEmpty() ? code : withCode;
        c.brokerHost = QStringLiteral("127.0.0.1");
        c.brokerPort = broker->port;
        c.name = name;
        c.version = version;
        // Deadlines are measured on the fixture's `now`, which stands still until a test adds to
        // it. A slow machine therefore cannot make a deadline pass by itself. The lambda reads the
        // fixture, which must outlive each side made here.
        c.nowMs = [this] { return now; };
        return c;
    }
    // One who asks to watch, with its description at hand.
    std::unique_ptr<net::Rendezvous> Spectator(const QString& name, QString version = QStringLiteral("1.0")) {
        net::RendezvousConfig c = Config(false, name, {}, std::move(version));
        c.watch = true;
        auto r = Make(c);
        r->Start();
        r->SetLocalDescription(name.toUtf8() + "-candidates");
        return r;
    }
    // A host whose spectators are answered `answer`; whom it admits is
    // welcomed with a path named after it.
    std::unique_ptr<net::Rendezvous> Host(const net::WatchAnswer& answer) {
        net::RendezvousConfig c = Config(true, QStringLiteral("Anna"));
        // `answer` is captured by reference, so a test can change it between two spectators, and
        // the variable has to live as long as the host. `asked` is filled before the answer is
        // given and so counts the refused as well.
        c.watchAsked = [this, &answer](const QByteArray& ticket, const net::Peer& p) {
            asked.push_back(p);
            // Admit() is queued instead of called here, so it runs after this callback has
            // returned and the host has got its answer. With `admitting` off the spectator is let
            // in but gets no path, like a host whose path stays silent.
            if (answer == net::WatchAnswer::Admitted && admitting)
                QMetaObject::invokeMethod(
                    hostOfSpectators,
                    [this, ticket, p] { hostOfSpectators->Admit(ticket, "path-for-" + p.name.toUtf8()); },
                    Qt::QueuedConnection);
            return answer;
        };
        auto r = Make(c);
        hostOfSpectators = r.get();
        return r;
    }
    std::unique_ptr<net::Rendezvous> Make(const net::RendezvousConfig& c) {
        // The signals are connected before anybody can call Start(), so none is missed. The
        // results are kept by the object's address: a test that destroys a side and makes another
        // has to remove the old entries, since the new object may get the same address.
        auto r = std::make_unique<net::Rendezvous>(c);
        QObject::connect(r.get(), &net::Rendezvous::Failed,
                         [this, raw = r.get()](const QString& why) { failures[raw] = why; });
        QObject::connect(r.get(), &net::Rendezvous::Waiting, [this, raw = r.get()] { waiting.insert(raw); });
        QObject::connect(r.get(), &net::Rendezvous::Met, [this, raw = r.get()](const net::Peer& p) { met[raw] = p; });
        return r;
    }
    // Waits for the broker's sockets, never for a deadline: those are moved by hand.
    bool Until(const std::function<bool()>& done) {
        // Runs the event loop between the checks and gives up after five real seconds, returning
        // false. The wait does not touch `now`.
        return QTest::qWaitFor(
            [&] {
                // The test's own client is not driven by Qt's event loop, so it has to be pumped
                // on each round or it would hear nothing while the test waits.
                if (spy) spy->Pump();
                return done();
            },
            5000);
    }
    // The host's room is open, a joiner in it.
    void Meet(net::Rendezvous& host, net::Rendezvous& joiner) {
        // The host must be waiting before the joiner starts, so that the first knock finds an open
        // room. A failed ASSERT here leaves only this function, not the test that called it.
        host.Start();
        host.SetLocalDescription("host-candidates");
        ASSERT_TRUE(Until([&] { return waiting.count(&host) > 0; }));
        joiner.Start();
        joiner.SetLocalDescription("joiner-candidates");
        ASSERT_TRUE(Until([&] { return met.count(&host) && met.count(&joiner); }));
    }

    // Anna's room and Jörg in it, with the test listening on the broker.
    std::pair<std::unique_ptr<net::Rendezvous>, std::unique_ptr<net::Rendezvous>> MeetWatched() {
        // Made before both sides, so that it can hear their first messages too.
        spy = std::make_unique<Eavesdropper>(broker->port);
        // EXPECT and not ASSERT: the latter returns without a value, which a function with a
        // result does not allow.
        EXPECT_TRUE(spy->connected);
        auto host = Side(true, QStringLiteral("Anna"));
        auto joiner = Side(false, QStringLiteral("Jörg"));
        Meet(*host, *joiner);
        return {std::move(host), std::move(joiner)};
    }

    // Declared above `spy`, so it is destroyed after it and the test's client can still take its
    // leave of a running broker.
    std::unique_ptr<Broker> broker;
    std::unique_ptr<Eavesdropper> spy;
    QString code;
    std::int64_t now = 0;
    std::map<net::Rendezvous*, QString> failures;
    std::vector<net::Peer> asked;  // spectators the host was asked about
    bool admitting = true;
    net::Rendezvous* hostOfSpectators = nullptr;
    std::map<net::Rendezvous*, net::Peer> met;
    std::set<net::Rendezvous*> waiting;
};

// Each side must end up with the other's name and description, while the broker carries only
// sealed bytes on the room's two topics. Afterwards the broker is stopped to show that seated
// sides take its loss without failing.
TEST_F(RendezvousTest, TheTwoSidesMeetAndTheBrokerSeesOnlyCiphertext) {
    auto [host, joiner] = MeetWatched();
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg"));
    EXPECT_EQ(met[host.get()].version, QStringLiteral("1.0"));
    EXPECT_EQ(met[host.get()].description, QByteArray("joiner-candidates"));
    EXPECT_EQ(met[joiner.get()].name, QStringLiteral("Anna"));
    EXPECT_EQ(met[joiner.get()].description, QByteArray("host-candidates"));
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Seated);
    EXPECT_EQ(joiner->GetState(), net::Rendezvous::State::Seated);
    EXPECT_TRUE(failures.empty());
    // Knock, open, join, welcome: everything on the room's two topics, sealed.
    ASSERT_TRUE(Until([&] { return spy->heard.size() >= 4; }));
    const net::RoomKeys keys = net::DeriveRoomKeys(code);
    for (const auto& h : spy->heard) {
        // The flag of RoomTopic() chooses the direction: true is what the host says, false is what
        // is said to it.
        EXPECT_TRUE(h.topic == net::RoomTopic(keys.room, true) || h.topic == net::RoomTopic(keys.room, false))
            << h.topic.toStdString();
        for (const char* clear : {"Anna", "J\xC3\xB6rg", "candidates", "1.0"})
            EXPECT_FALSE(h.payload.contains(clear)) << clear;
    }
    // Once met, the broker may go: the match needs it no more.
    spy.reset();
    broker->Stop();
    ASSERT_TRUE(Until([&] { return !host->OnBroker() && !joiner->OnBroker(); }));
    // Gives a Failed signal that is still queued the chance to arrive; otherwise the check below
    // could pass too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Seated);
}

TEST_F(RendezvousTest, AThirdWithTheRightCodeFindsTheSeatTaken) {
    auto host = Side(true, QStringLiteral("Anna"));
    auto joiner = Side(false, QStringLiteral("Jörg"));
    Meet(*host, *joiner);
    auto third = Side(false, QStringLiteral("Mallory"));
    third->Start();
    third->SetLocalDescription("third-candidates");
    ASSERT_TRUE(Until([&] { return failures.count(third.get()) > 0; }));
    EXPECT_EQ(failures[third.get()], QStringLiteral("Der Platz in diesem Spiel ist schon besetzt."));
    EXPECT_EQ(host->TurnedAway(), 1);
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg"));
    EXPECT_FALSE(failures.count(host.get()));
}

// Whichever request reaches the host first gets the seat, so the test accepts either joiner and
// checks only that exactly one is seated and the other is told.
TEST_F(RendezvousTest, TwoJoinersAtOnceGetOneSeat) {
    // With the host's description at hand, and still being gathered while
    // both ask: the first to ask is seated either way.
    for (const bool described : {true, false}) {
        SCOPED_TRACE(described ? "host described" : "host still gathering");
        // The sides of the first round are gone and their addresses may be used again, so old
        // entries could pass for results of the new round. The new code keeps the rounds in
        // separate rooms.
        failures.clear();
        met.clear();
        waiting.clear();
        code = net::ParseRoomCode(net::NewRoomCode()).symbols;
        auto host = Side(true, QStringLiteral("Anna"));
        host->Start();
        if (described) host->SetLocalDescription("host-candidates");
        ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
        auto a = Side(false, QStringLiteral("A"));
        auto b = Side(false, QStringLiteral("B"));
        a->Start();
        b->Start();
        // Both are held back until neither lacks anything but its description. The two
        // descriptions then set off both seat requests close together.
        ASSERT_TRUE(Until([&] { return waiting.count(a.get()) && waiting.count(b.get()); }));
        a->SetLocalDescription("a");
        b->SetLocalDescription("b");
        // The seat is given on the request, not on the answer: the loser hears of it although the
        // host has no description yet. The winner must go on waiting, since there is nothing to
        // send it, until the description is set.
        if (!described) {
            ASSERT_TRUE(Until([&] { return failures.size() == 1; }));
            EXPECT_TRUE(met.empty());
            host->SetLocalDescription("host-candidates");
        }
        // Three results are due: the host and the seated joiner have met, the other one has
        // failed.
        ASSERT_TRUE(Until([&] { return met.count(host.get()) && met.size() + failures.size() == 3; }));
        EXPECT_EQ(met.size(), 2u);
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures.begin()->second, QStringLiteral("Der Platz in diesem Spiel ist schon besetzt."));
        EXPECT_EQ(host->TurnedAway(), 1);
        net::Rendezvous* seated = met.count(a.get()) ? a.get() : b.get();
        EXPECT_EQ(met[host.get()].name, seated == a.get() ? QStringLiteral("A") : QStringLiteral("B"));
        EXPECT_EQ(met[seated].description, QByteArray("host-candidates"));
    }
}

// A joiner of another version is turned away with both versions named, and must not use up the
// seat: the next one with the right version still gets it.
TEST_F(RendezvousTest, AnotherVersionIsToldAndLeavesTheSeatFree) {
    auto host = Side(true, QStringLiteral("Anna"));
    host->Start();
    host->SetLocalDescription("host-candidates");
    ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
    auto older = Side(false, QStringLiteral("Jörg"), {}, QStringLiteral("0.9"));
    older->Start();
    older->SetLocalDescription("older-candidates");
    ASSERT_TRUE(Until([&] { return failures.count(older.get()) > 0; }));
    EXPECT_EQ(failures[older.get()], QStringLiteral("Das Spiel mit diesem Code hat die Version 1.0, dieses hier 0.9."));
    auto joiner = Side(false, QStringLiteral("Bernd"));
    joiner->Start();
    joiner->SetLocalDescription("joiner-candidates");
    ASSERT_TRUE(Until([&] { return met.count(host.get()) > 0; }));
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Bernd"));
}

TEST_F(RendezvousTest, ACodeNoRoomAnswersIsSaidWhenItsTimeIsUp) {
    auto host = Side(true, QStringLiteral("Anna"));
    host->Start();
    ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
    auto joiner = Side(false, QStringLiteral("Jörg"), net::ParseRoomCode(net::NewRoomCode()).symbols);
    joiner->Start();
    ASSERT_TRUE(Until([&] { return joiner->GetState() == net::Rendezvous::State::Knocking; }));
    // `now` has stood at 0 since the start, so the joiner's five seconds end at 5000. At 4999 it
    // is made to look at the clock and nothing may have failed yet; one more millisecond and it
    // gives up.
    now += 4999;
    joiner->Pump();
    QTest::qWait(0);
    EXPECT_FALSE(failures.count(joiner.get()));
    now += 1;
    // No Pump() this time: the joiner has to notice the passed deadline by itself while the event
    // loop runs.
    ASSERT_TRUE(Until([&] { return failures.count(joiner.get()) > 0; }));
    EXPECT_EQ(failures[joiner.get()], QStringLiteral("Kein Spiel mit diesem Code"));
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Waiting);
}

// Whatever does not open with the room's key, or was opened before, must leave the host as it was,
// apart from the count of dropped messages.
TEST_F(RendezvousTest, ForgedAndReplayedMessagesAreDropped) {
    spy = std::make_unique<Eavesdropper>(broker->port);
    ASSERT_TRUE(spy->connected);
    auto host = Side(true, QStringLiteral("Anna"));
    host->Start();
    host->SetLocalDescription("host-candidates");
    ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
    const QByteArray toHost = net::RoomTopic(net::DeriveRoomKeys(code).room, false);
    // A seat request sealed with another code's key, and noise.
    net::Sealer wrongKey(net::DeriveRoomKeys(net::ParseRoomCode(net::NewRoomCode()).symbols).key,
                         [] { return QDateTime::currentMSecsSinceEpoch(); });
    // A proper seat request in every field; only the key it is sealed with is wrong. So it is the
    // seal that gets it dropped, not its content.
    net::Meeting forged{net::Meeting::Kind::Join, QByteArray(16, 'm'), {QStringLiteral("Mallory"), "1.0", "evil"}};
    spy->Say(toHost, wrongKey.Seal(net::EncodeMeeting(forged)));
    spy->Say(toHost, QByteArray(200, 'x'));
    ASSERT_TRUE(Until([&] { return host->Dropped() == 2; }));
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Waiting);
    // From here only the real joiner's messages are to be collected for the replay.
    spy->heard.clear();

    auto joiner = Side(false, QStringLiteral("Jörg"));
    joiner->Start();
    joiner->SetLocalDescription("joiner-candidates");
    ASSERT_TRUE(Until([&] { return met.count(host.get()) && met.count(joiner.get()); }));
    // Whatever the joiner said, said again: heard once only.
    std::vector<QByteArray> said;
    for (const auto& h : spy->heard)
        if (h.topic == toHost) said.push_back(h.payload);
    ASSERT_EQ(said.size(), 2u);  // the knock and the seat request
    for (const QByteArray& s : said) spy->Say(toHost, s);
    // Two forged ones and two replays. TurnedAway staying at 0 shows that the repeated seat
    // request was dropped at the seal and did not count as a third player asking.
    ASSERT_TRUE(Until([&] { return host->Dropped() == 4; }));
    EXPECT_EQ(host->TurnedAway(), 0);
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg"));
}

TEST_F(RendezvousTest, NoBrokerIsSaidAndSoIsOneThatVanishes) {
    auto host = Side(true, QStringLiteral("Anna"));
    host->Start();
    auto joiner = Side(false, QStringLiteral("Jörg"));
    joiner->Start();
    ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
    ASSERT_TRUE(Until([&] { return waiting.count(joiner.get()) > 0; }));
    // Neither side has a description, so nobody is seated and both still need the broker. Here its
    // loss is a failure, unlike after a meeting.
    broker->Stop();
    ASSERT_TRUE(Until([&] { return failures.size() == 2; }));
    for (auto& f : failures)
        EXPECT_EQ(f.second, QStringLiteral("Die Verbindung zum Vermittlungsserver ist abgebrochen."));

    // Nothing listens on the port any more: refused at once.
    failures.clear();
    auto late = Side(false, QStringLiteral("Jörg"));
    late->Start();
    ASSERT_TRUE(Until([&] { return failures.count(late.get()) > 0; }));
    EXPECT_EQ(failures[late.get()],
              QStringLiteral("Der Vermittlungsserver 127.0.0.1:%1 ist nicht erreichbar.").arg(broker->port));
}

TEST_F(RendezvousTest, ABrokerThatNeverAnswersIsGivenUpOnTime) {
    // A listening socket that never speaks MQTT, as a broker behind a dead link.
    QTcpServer silent;
    // Without a port given, the system picks a free one. The connection itself succeeds, so only
    // the deadline can end the wait for an answer.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    net::RendezvousConfig c;
    c.code = code;
    c.brokerHost = QStringLiteral("127.0.0.1");
    c.brokerPort = silent.serverPort();
    c.nowMs = [this] { return now; };
    net::Rendezvous r(c);
    QString why;
    QObject::connect(&r, &net::Rendezvous::Failed, [&](const QString& w) { why = w; });
    r.Start();
    // First be sure that the attempt is under way, then move the clock; the deadline has to run
    // from the start of the attempt.
    ASSERT_TRUE(Until([&] { return silent.hasPendingConnections(); }));
    now += 5000;
    r.Pump();
    ASSERT_TRUE(Until([&] { return !why.isEmpty(); }));
    EXPECT_EQ(why, QStringLiteral("Der Vermittlungsserver 127.0.0.1:%1 ist nicht erreichbar.").arg(c.brokerPort));
}

// ---------------------------------------------------------------- spectators

// Whoever asks to watch before the seat is taken is told to come back and
// leaves the seat free; once a player sits, spectators are let in beside
// it, and a player's request is still never taken as a spectator's.
TEST_F(RendezvousTest, ASpectatorNeverTakesTheSeat) {
    // A named variable, because Host() keeps a reference to it: the temporary made from a bare
    // enumerator would be gone before the first spectator asks.
    const net::WatchAnswer admit = net::WatchAnswer::Admitted;
    auto host = Host(admit);
    host->Start();
    host->SetLocalDescription("host-candidates");
    ASSERT_TRUE(Until([&] { return waiting.count(host.get()) > 0; }));
    auto early = Spectator(QStringLiteral("Zoe"));
    ASSERT_TRUE(Until([&] { return failures.count(early.get()) > 0; }));
    EXPECT_EQ(
        failures[early.get()],
        QStringLiteral("Das Spiel mit diesem Code hat noch nicht begonnen; zuschauen geht, sobald beide spielen."));
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Waiting);
    // Turned away by the rendezvous itself; the host's program is not even asked while the seat is
    // empty.
    EXPECT_TRUE(asked.empty());

    auto joiner = Side(false, QStringLiteral("Jörg"));
    joiner->Start();
    joiner->SetLocalDescription("joiner-candidates");
    ASSERT_TRUE(Until([&] { return met.count(host.get()) && met.count(joiner.get()); }));
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg"));

    auto late = Spectator(QStringLiteral("Zoe"));
    ASSERT_TRUE(Until([&] { return met.count(late.get()) > 0; }));
    EXPECT_EQ(met[late.get()].name, QStringLiteral("Anna"));
    EXPECT_EQ(met[late.get()].description, QByteArray("path-for-Zoe"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].description, QByteArray("Zoe-candidates"));
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg")) << "the seat stays the player's";

    auto player = Side(false, QStringLiteral("Mallory"));
    player->Start();
    player->SetLocalDescription("mallory-candidates");
    ASSERT_TRUE(Until([&] { return failures.count(player.get()) > 0; }));
    EXPECT_EQ(failures[player.get()], QStringLiteral("Der Platz in diesem Spiel ist schon besetzt."));
    // The second player's request went to the seat and was refused there. It did not reach the
    // question for spectators, though that would have let it in.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(failures.count(late.get()));
}

// What a spectator is told once the seat is taken, in one line each.
TEST_F(RendezvousTest, ASpectatorIsToldWhyItCannotWatch) {
    // Not const: the host reads it by reference, and the loop sets it anew for each case.
    net::WatchAnswer answer = net::WatchAnswer::Admitted;
    auto host = Host(answer);
    auto joiner = Side(false, QStringLiteral("Jörg"));
    Meet(*host, *joiner);
    const struct {
        net::WatchAnswer answer;
        QString version;
        bool welcomed;
        QString line;
    } cases[] = {
        {net::WatchAnswer::NoPlace, QStringLiteral("1.0"), true,
         QStringLiteral("Diesem Spiel schauen schon 8 zu; mehr Plätze gibt es nicht.")},
        {net::WatchAnswer::Closed, QStringLiteral("1.0"), true,
         QStringLiteral("Bei diesem Spiel kann niemand zuschauen.")},
        {net::WatchAnswer::Admitted, QStringLiteral("2.0"), true,
         QStringLiteral("Das Spiel mit diesem Code hat die Version 1.0, dieses hier 2.0.")},
        // Admitted, and the host's path never answers.
        {net::WatchAnswer::Admitted, QStringLiteral("1.0"), false,
         QStringLiteral("Das Spiel mit diesem Code antwortet nicht.")},
    };
    for (const auto& c : cases) {
        answer = c.answer;
        admitting = c.welcomed;
        asked.clear();
        auto spectator = Spectator(QStringLiteral("Zoe"), c.version);
        if (!c.welcomed) {
            // The clock may be moved only after the host has admitted the spectator; otherwise an
            // earlier deadline could run out and give another message.
            ASSERT_TRUE(Until([&] { return !asked.empty(); }));
            QTest::qWait(0);
            EXPECT_FALSE(failures.count(spectator.get()));
            now += 10'000;
        }
        ASSERT_TRUE(Until([&] { return failures.count(spectator.get()) > 0; })) << c.line.toStdString();
        EXPECT_EQ(failures[spectator.get()], c.line);
        EXPECT_FALSE(met.count(spectator.get()));
        // The next spectator may be created at the same address, and this entry would then pass
        // for its failure. It also lets the check after the loop show that nobody else failed.
        failures.erase(spectator.get());
    }
    EXPECT_EQ(host->GetState(), net::Rendezvous::State::Seated);
    EXPECT_TRUE(failures.empty());
}

TEST_F(RendezvousTest, ForgedAndReplayedWatchRequestsAreDropped) {
    const net::WatchAnswer admit = net::WatchAnswer::Admitted;
    auto host = Host(admit);
    spy = std::make_unique<Eavesdropper>(broker->port);
    ASSERT_TRUE(spy->connected);
    auto joiner = Side(false, QStringLiteral("Jörg"));
    Meet(*host, *joiner);
    const QByteArray toHost = net::RoomTopic(net::DeriveRoomKeys(code).room, false);
    spy->heard.clear();
    auto spectator = Spectator(QStringLiteral("Zoe"));
    ASSERT_TRUE(Until([&] { return met.count(spectator.get()) > 0; }));
    ASSERT_EQ(asked.size(), 1u);
    // Taken as the starting point, so that only the three messages said below are counted.
    const int dropped = host->Dropped();
    // Its two questions said again, and one sealed with another code's key.
    std::vector<QByteArray> said;
    for (const auto& h : spy->heard)
        if (h.topic == toHost) said.push_back(h.payload);
    ASSERT_EQ(said.size(), 2u);
    for (const QByteArray& b : said) spy->Say(toHost, b);
    net::Sealer wrongKey(net::DeriveRoomKeys(net::ParseRoomCode(net::NewRoomCode()).symbols).key,
                         [] { return QDateTime::currentMSecsSinceEpoch(); });
    const net::Meeting forged{
        net::Meeting::Kind::Watch, QByteArray(16, 'm'), {QStringLiteral("Mallory"), "1.0", "evil"}};
    spy->Say(toHost, wrongKey.Seal(net::EncodeMeeting(forged)));
    // Two replays and one forgery. `asked` staying at 1 shows that a replay does not put the same
    // spectator before the host's program a second time.
    ASSERT_TRUE(Until([&] { return host->Dropped() == dropped + 3; }));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(host->TurnedAway(), 0);
}

// The broker as packaging/server sets it up, on loopback: its access list
// lets the game's rooms through and nothing else.
class ServerConfigTest : public RendezvousTest {
protected:
    // Reads a file from the source tree, so the test runs the configuration that is shipped and
    // not a copy of it. A file that cannot be read gives an empty array.
    static QByteArray Shipped(const char* name) {
        QFile f(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../packaging/server/") + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray Settings() const override {
        QByteArray out;
        for (const QByteArray& line : Shipped("mosquitto.conf").split('\n')) {
            // The port and the log belong to the server it is installed on; the test's broker runs
            // on a loopback port of its own. All other settings stay in force as shipped.
            if (line.startsWith("listener") || line.startsWith("log_")) continue;
            // The path of the access list is turned to the test's folder. The file name has to be
            // the one Files() supplies.
            out += line.startsWith("acl_file") ? QByteArray("acl_file %DIR%/wexa.acl") : line;
            out += '\n';
        }
        return out;
    }
    std::map<QString, QByteArray> Files() const override { return {{QStringLiteral("wexa.acl"), Shipped("wexa.acl")}}; }
};

TEST_F(ServerConfigTest, TheRoomsGetThroughAndNothingElse) {
    auto [host, joiner] = MeetWatched();
    EXPECT_EQ(met[host.get()].name, QStringLiteral("Jörg"));
    ASSERT_TRUE(Until([&] { return spy->heard.size() >= 4; }));
    // Another topic is refused; a room's message after it still comes.
    const std::size_t before = spy->heard.size();
    // Said first on purpose: if the access list let it through, it would be heard as well and the
    // count below would be one too high. Waiting for the permitted message avoids waiting for
    // something that should not come.
    spy->Say("wexa/other", "x");
    spy->Say("wexa/r1/00/h", "y");
    ASSERT_TRUE(Until([&] { return spy->heard.size() > before; }));
    EXPECT_EQ(spy->heard.back().topic, QByteArray("wexa/r1/00/h"));
    EXPECT_EQ(spy->heard.size(), before + 1);
}

}  // namespace
