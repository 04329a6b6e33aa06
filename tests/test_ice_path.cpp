// The ICE path's description, which comes from the peer and is checked as
// such, and two paths in one process meeting over a private network of this
// process's own (one made-up cable, no router): the shuttle carries
// datagrams both ways unchanged and drops what is not ENet's. The paths
// through routers and a relay are the lab's (nat_matrix).

#include "net/ice_path.h"
#include "net/relay_check.h"

#include "tests/private_net.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUdpSocket>

#include <cstring>
#include <memory>

using net::DecodeDescription;
using net::EncodeDescription;
using net::IceCandidate;
using net::IceDescription;
using net::IcePath;

namespace {

// One candidate of each kind, with an IPv6 address in the middle one. The tests rely on this
// layout: they change candidates by index, and byte offsets are worked out from the 4-byte ufrag
// and the 22-byte pwd. Both lengths sit at the lower limit, so taking one character off either
// must make the description refused.
IceDescription Sample() {
    IceDescription d;
    d.ufrag = "aB3+";
    d.pwd = "0123456789abcdefghij/+";
    d.candidates.push_back({IceCandidate::Kind::Host, QHostAddress("10.1.0.2"), 47000, 2130706431, "1"});
    d.candidates.push_back({IceCandidate::Kind::ServerReflexive, QHostAddress("2001:db8::7"), 65535, 1694498815, "2"});
    d.candidates.push_back({IceCandidate::Kind::Relayed, QHostAddress("203.0.113.254"), 49152, 16777215, "3"});
    return d;
}

// Order counts: candidates are compared index by index. The sizes are compared first, so the loop
// never reads past the end of b.
bool Same(const IceDescription& a, const IceDescription& b) {
    if (a.ufrag != b.ufrag || a.pwd != b.pwd || a.candidates.size() != b.candidates.size()) return false;
    for (std::size_t i = 0; i < a.candidates.size(); ++i) {
        const IceCandidate &x = a.candidates[i], &y = b.candidates[i];
        if (x.kind != y.kind || x.address != y.address || x.port != y.port || x.priority != y.priority ||
            x.foundation != y.foundation)
            return false;
    }
    return true;
}

TEST(IceDescription, RoundTripsCompactly) {
    const QByteArray bytes = EncodeDescription(Sample());
    const auto back = DecodeDescription(bytes);
    ASSERT_TRUE(back);
    EXPECT_TRUE(Same(*back, Sample()));
    EXPECT_LT(bytes.size(), 120) << "three candidates fit in one small sealed message";

    // Forty copies of one candidate go in and exactly kMaxCandidates must come out, so the encoder
    // does the cutting and neither side merges duplicates.
    IceDescription many = Sample();
    while (many.candidates.size() < 40) many.candidates.push_back(many.candidates[0]);
    const auto capped = DecodeDescription(EncodeDescription(many));
    ASSERT_TRUE(capped) << "a side with many interfaces sends its best ones, not a description the peer refuses";
    EXPECT_EQ(capped->candidates.size(), std::size_t(IceDescription::kMaxCandidates));
}

TEST(IceDescription, RefusesWhatIsMalformedOrOutOfBounds) {
    // Edits the sample before it is encoded, so lengths and framing fit the changed value and the
    // row is about the value itself. Rows that need broken framing patch the bytes of `good`
    // instead.
    const auto with = [](auto change) {
        IceDescription d = Sample();
        change(d);
        return EncodeDescription(d);
    };
    const QByteArray good = EncodeDescription(Sample());
    // Offset of the candidate count: two bytes of magic and version, a length byte and the 4-byte
    // ufrag, a length byte and the 22-byte pwd, 30 in all. The first candidate's kind is then byte
    // 31 and its address family byte 32. A change to the lengths in Sample() must be followed
    // here.
    const int count = 2 + 1 + 4 + 1 + 22;  // magic, version, ufrag, pwd
    const struct {
        const char* why;
        QByteArray bytes;
    } bad[] = {
        {"empty", {}},
        {"another format", QByteArray(good).replace(0, 1, "V")},
        {"another version", QByteArray(good).replace(1, 1, "\x02")},
        {"cut off", good.left(good.size() - 1)},
        {"bytes after it", good + "x"},
        {"ufrag too short", with([](IceDescription& d) { d.ufrag = "abc"; })},
        {"ufrag too long", with([](IceDescription& d) { d.ufrag = QByteArray(33, 'a'); })},
        {"pwd too short", with([](IceDescription& d) { d.pwd.chop(1); })},
        {"pwd with a character ICE has not", with([](IceDescription& d) { d.pwd[3] = ':'; })},
        {"a length past the end", QByteArray(good).replace(2, 1, "\xff")},
        {"no candidates", with([](IceDescription& d) { d.candidates.clear(); })},
        {"more candidates than allowed", QByteArray(good).replace(count, 1, "\x11")},
        {"an unknown kind", QByteArray(good).replace(count + 1, 1, "\x07")},
        {"an unknown address family", QByteArray(good).replace(count + 2, 1, "\x05")},
        {"port 0", with([](IceDescription& d) { d.candidates[1].port = 0; })},
        {"loopback", with([](IceDescription& d) { d.candidates[0].address = QHostAddress("127.0.0.1"); })},
        {"IPv6 loopback", with([](IceDescription& d) { d.candidates[1].address = QHostAddress("::1"); })},
        {"unspecified", with([](IceDescription& d) { d.candidates[0].address = QHostAddress("0.0.0.0"); })},
        {"broadcast", with([](IceDescription& d) { d.candidates[0].address = QHostAddress("255.255.255.255"); })},
        {"multicast", with([](IceDescription& d) { d.candidates[2].address = QHostAddress("239.1.2.3"); })},
        {"IPv4 dressed as IPv6",
         with([](IceDescription& d) { d.candidates[1].address = QHostAddress("::ffff:10.0.0.1"); })},
        {"empty foundation", with([](IceDescription& d) { d.candidates[2].foundation.clear(); })},
        {"foundation too long", with([](IceDescription& d) { d.candidates[2].foundation = QByteArray(33, '1'); })},
        {"foundation with a space", with([](IceDescription& d) { d.candidates[2].foundation = "1 2"; })},
    };
    for (const auto& c : bad) EXPECT_FALSE(DecodeDescription(c.bytes)) << c.why;
}

TEST(IcePath, RefusesABadDescriptionAndASecondOne) {
    // Start() is not called, so this needs no private network. The order matters: a refused
    // description must not use up the one the path accepts, so the bad one goes first and the
    // sound one must still be taken after it.
    IcePath path(IcePath::Role::Join, {});
    EXPECT_FALSE(path.SetRemoteDescription("nonsense"));
    EXPECT_NE(path.LoopbackPort(), 0) << "ENet needs the port before anything is gathered";
    EXPECT_TRUE(path.SetRemoteDescription(EncodeDescription(Sample())));
    EXPECT_FALSE(path.SetRemoteDescription(EncodeDescription(Sample()))) << "one peer, one description";
}

// What a relay answers comes from outside too. The answers built here are
// what the check reads; the requests it sends are proven on a real relay in
// the lab (test_nat_matrix: a right account is taken, a wrong one refused).
QByteArray Answer(std::uint16_t type, const QByteArray& transaction, const QByteArray& attributes) {
    // Lays out a STUN message: type, length, magic cookie and a 12-byte transaction id make 20
    // bytes, then the attributes. The length field counts the attributes alone. Nothing is padded
    // or checked here, so a caller can build a malformed answer on purpose.
    QByteArray a;
    // High byte first, as the network order wants: 0x0113 is written as 01 13.
    const auto put16 = [&a](int v) {
        a.append(char(v >> 8));
        a.append(char(v));
    };
    put16(type);
    put16(int(attributes.size()));
    a.append("\x21\x12\xa4\x42", 4);
    a.append(transaction);
    a.append(attributes);
    return a;
}

TEST(RelayCheck, ReadsTheRelaysAnswerAndRefusesWhatIsNotOne) {
    const QByteArray txn("abcdefghijkl");
    // The size is given because the literal holds zero bytes, which would otherwise end it early.
    // The attributes take 8, 16 and 8 bytes: REALM is a 4-byte header, 9 characters and 3 bytes of
    // padding, and its length field says 9, without the padding. The error code is split into
    // class 4 and number 1, read as 4 * 100 + 1.
    const QByteArray unauthorized(
        "\x00\x09\x00\x04\x00\x00\x04\x01"       // ERROR-CODE 401
        "\x00\x14\x00\x09wexa.test\x00\x00\x00"  // REALM, padded
        "\x00\x15\x00\x04n0nc",                  // NONCE
        32);
    const auto a = net::ParseTurnAnswer(Answer(0x0113, txn, unauthorized));
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->success);
    EXPECT_EQ(a->error, 401);
    EXPECT_EQ(a->realm, QByteArray("wexa.test"));
    EXPECT_EQ(a->nonce, QByteArray("n0nc"));
    EXPECT_EQ(a->transaction, txn);
    // A success may come without attributes; an error answer without them is refused in the table
    // below.
    const auto ok = net::ParseTurnAnswer(Answer(0x0103, txn, {}));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(ok->success);

    // The header is 20 bytes, so 19 is one short. Byte 3 is the low byte of the length: 0x24
    // claims 36 where 32 follow, still a multiple of four, so that rule cannot be what refuses it.
    // The overrunning attribute claims 32 bytes and has 4, while the message's own length of 16 is
    // right.
    const QByteArray good = Answer(0x0113, txn, unauthorized);
    const struct {
        const char* why;
        QByteArray bytes;
    } bad[] = {
        {"shorter than a header", good.left(19)},
        {"another magic cookie", QByteArray(good).replace(4, 1, "\x22")},
        {"a request, not an answer", Answer(0x0003, txn, unauthorized)},
        {"length beyond the bytes", QByteArray(good).replace(3, 1, "\x24")},
        {"length not a multiple of four", Answer(0x0113, txn, unauthorized.left(30))},
        {"an attribute running past the end",
         Answer(0x0113, txn, unauthorized.left(8) + QByteArray("\x00\x14\x00\x20wexa", 8))},
        {"an error code too short", Answer(0x0113, txn, QByteArray("\x00\x09\x00\x02\x04\x01\x00\x00", 8))},
        {"an error answer without its code", Answer(0x0113, txn, {})},
    };
    for (const auto& c : bad) EXPECT_FALSE(net::ParseTurnAnswer(c.bytes)) << c.why;
}

// Tests that need the private network, skipped where it cannot be had.
class PrivateNet : public testing::Test {
protected:
    // A skip in SetUp() keeps the test body from running, so the tests below can take the network
    // for granted.
    void SetUp() override {
        std::string why;
        if (!testing_wexa::PrivateNetwork(why)) GTEST_SKIP() << why << ": skipped";
    }
};

// Two paths that have swapped descriptions and connected, each with a
// stand-in for ENet's socket on loopback.
struct Pair {
    // Held by pointer so that a test can destroy one side while the other lives on. With no
    // servers set, the two have only direct ways to meet.
    std::unique_ptr<IcePath> host = std::make_unique<IcePath>(IcePath::Role::Host, net::IceServers{});
    std::unique_ptr<IcePath> join = std::make_unique<IcePath>(IcePath::Role::Join, net::IceServers{});
    QUdpSocket hostEnet, joinEnet;

    bool Connect() {
        if (!hostEnet.bind(QHostAddress::LocalHost) || !joinEnet.bind(QHostAddress::LocalHost)) return false;
        // Only the host is told its ENet port. The joining path learns its own from the first
        // datagram sent to its loopback port, so in a test the joiner must speak first.
        host->SetEnetPort(hostEnet.localPort());
        // The spies must exist before Start(), or a signal sent early would be missed.
        QSignalSpy hostDesc(host.get(), &IcePath::LocalDescription), joinDesc(join.get(), &IcePath::LocalDescription);
        QSignalSpy hostUp(host.get(), &IcePath::Connected), joinUp(join.get(), &IcePath::Connected);
        host->Start();
        join->Start();
        // wait() returns true only for a signal that arrives while it waits. The joiner's
        // description may already have come during the host's wait, so the spy is looked at before
        // waiting again.
        if (!hostDesc.wait(5000) || (joinDesc.isEmpty() && !joinDesc.wait(5000))) return false;
        if (!host->SetRemoteDescription(joinDesc[0][0].toByteArray()) ||
            !join->SetRemoteDescription(hostDesc[0][0].toByteArray()))
            return false;
        // The same care as above, since either side may connect first. The host's signal must also
        // carry false, or the pair counts as not connected.
        return (hostUp.count() || hostUp.wait(5000)) && (joinUp.count() || joinUp.wait(5000)) && !hostUp[0][0].toBool();
    }
};

QByteArray Next(QUdpSocket& s, QHostAddress* from = nullptr, quint16* port = nullptr) {
    // The event loop runs while waiting: both shuttles and both agents live on it.
    QSignalSpy ready(&s, &QUdpSocket::readyRead);
    // A datagram already queued gives no new readyRead, so it is looked for first. After three
    // seconds without one the result is empty, which fails the caller's comparison instead of
    // hanging.
    if (!s.hasPendingDatagrams() && !ready.wait(3000)) return {};
    QByteArray d(int(s.pendingDatagramSize()), 0);
    s.readDatagram(d.data(), d.size(), from, port);
    return d;
}

TEST_F(PrivateNet, CarriesDatagramsBothWaysUnchangedAndDropsStrangers) {
    Pair p;
    ASSERT_TRUE(p.Connect());
    EXPECT_FALSE(p.host->Relayed());

    const QHostAddress lo(QHostAddress::LocalHost);
    const QByteArray hello("\x00\x01hello\x00", 8);  // any bytes, the frame byte's values among them
    // `from` will be the host path's loopback address, not the joiner's socket, so the reply below
    // travels back through both shuttles.
    p.joinEnet.writeDatagram(hello, lo, p.join->LoopbackPort());
    QHostAddress from;
    quint16 fromPort = 0;
    EXPECT_EQ(Next(p.hostEnet, &from, &fromPort), hello);
    p.hostEnet.writeDatagram("answer", from, fromPort);  // ENet answers where it heard from
    EXPECT_EQ(Next(p.joinEnet), QByteArray("answer"));

    // A second program on the joiner's machine is not the ENet that spoke first.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(lo));
    // Compared as a difference, so datagrams dropped earlier do not matter.
    const int dropped = p.join->Dropped();
    stranger.writeDatagram("intruder", lo, p.join->LoopbackPort());
    const QByteArray big(IcePath::kMaxDatagram + 1, 'x');
    p.joinEnet.writeDatagram(big, lo, p.join->LoopbackPort());
    // Acts as a marker: had either of the two before it passed, it would be read first. This saves
    // waiting for a timeout to show that nothing came.
    p.joinEnet.writeDatagram("after", lo, p.join->LoopbackPort());
    EXPECT_EQ(Next(p.hostEnet), QByteArray("after")) << "neither the stranger's nor the oversized one came through";
    EXPECT_EQ(p.join->Dropped(), dropped + 2);
    // The limit is inclusive: kMaxDatagram bytes pass and one more is dropped.
    const QByteArray largest(IcePath::kMaxDatagram, 'y');
    p.joinEnet.writeDatagram(largest, lo, p.join->LoopbackPort());
    EXPECT_EQ(Next(p.hostEnet), largest);
}

TEST_F(PrivateNet, KeepsAQuietPathAndLosesASilentOne) {
    Pair p;
    // Set before Connect(), which starts the paths. The first value limits the search for a path,
    // the second the silence on a connected one.
    p.host->SetPatience(IcePath::kNoPathMs, 1000);
    p.join->SetPatience(IcePath::kNoPathMs, 1000);
    ASSERT_TRUE(p.Connect());
    QSignalSpy lost(p.join.get(), &IcePath::Lost);
    // Two and a half times the patience of 1000 ms, so without keep-alives the loss would show
    // within this wait.
    EXPECT_FALSE(lost.wait(2500)) << "a paused game sends nothing; the keep-alives hold the path";
    p.host.reset();
    EXPECT_TRUE(lost.wait(4000)) << "the peer went away";
}

TEST_F(PrivateNet, SaysSoWhenNoPairAnswers) {
    IcePath join(IcePath::Role::Join, {});
    join.SetPatience(300, IcePath::kSilenceMs);
    QSignalSpy failed(&join, &IcePath::Failed), connected(&join, &IcePath::Connected);
    join.Start();
    IceDescription nobody = Sample();
    // An address from the range reserved for documentation, so nobody answers. The rest stays as
    // in Sample(), which keeps the description acceptable and leaves the 300 ms limit to end the
    // attempt.
    nobody.candidates = {{IceCandidate::Kind::Host, QHostAddress("192.0.2.99"), 9, 2130706431, "1"}};
    ASSERT_TRUE(join.SetRemoteDescription(EncodeDescription(nobody)));
    ASSERT_TRUE(failed.wait(3000));
    // Only the beginning and the end are fixed; the reason between them may change without
    // breaking the test.
    EXPECT_TRUE(failed[0][0].toString().startsWith("Keine Verbindung: "));
    EXPECT_TRUE(failed[0][0].toString().endsWith("versuchen Sie es mit einem Relais-Server"))
        << "without a relay set, the player is told to set one";
    EXPECT_TRUE(connected.isEmpty());
}

// A forced relay with no relay set fails at once, and says so; the peer's
// description that comes after is still told apart from a malformed one.
TEST_F(PrivateNet, AFailedPathStillTakesASoundDescription) {
    net::IceServers relayOnly;
    relayOnly.relayOnly = true;
    IcePath host(IcePath::Role::Host, relayOnly);
    QSignalSpy failed(&host, &IcePath::Failed);
    host.Start();
    // The wait sees only signals sent after Start() has returned, so the failure has to come
    // through the event loop and not from inside the call.
    ASSERT_TRUE(failed.wait(3000));
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("Keine Verbindung: kein Relais-Server eingestellt"));
    EXPECT_FALSE(host.SetRemoteDescription("nonsense"));
    EXPECT_TRUE(host.SetRemoteDescription(EncodeDescription(Sample())));
}

}  // namespace
