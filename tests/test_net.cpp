// Network play: the message decoder, the lockstep, and two whole games in
// one process joined over ENet on loopback. The game state is global, so
// the fixture swaps all of it (the match variables, the random seed, the
// installed clock, the door) whenever it turns from one game to the other;
// each game has its own manual clock and the network its own hand-moved
// time, so every run is exact and nothing sleeps.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "net/announce.h"
#include "net/bridge.h"
#include "net/command_line.h"
#include "net/discovery.h"
#include "net/internet_watch.h"
#include "net/join_list.h"
#include "net/lockstep.h"
#include "net/protocol.h"
#include "net/room_code.h"
#include "net/session.h"
#include "net/spectators.h"
#include "net/watch_start.h"
#include "net/watching.h"
#include "net/windows.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "support/two_games.h"
#include "tests/broker.h"
#include "tests/harness.h"
#include "tests/private_net.h"
#include "toolkit/zufall.h"

#include "bench/relay.h"
#include "dialogs/mBeenden.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <random>
#include <thread>

namespace {

using mDremo::Input;
using mDremo::InputKind;
using mDremo::MenuCommand;

// A free UDP port on loopback, found by letting the system pick one.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// ---------------------------------------------------------------- protocol

TEST(NetProtocol, EveryMessageReadsBackAsWritten) {
    net::Ticks t;
    t.closed = 1000;
    t.ack = 990;
    t.delay = 5;
    t.timing = true;
    t.sendMs = 65535;
    t.echoMs = 7;
    t.echoAgeMs = 3;
    t.printTick = 992;
    t.print = 0x8877665544332211ull;
    t.inputs = {{995, {InputKind::Key, tk::VK_W, 0, {}}},
                {995, {InputKind::Mouse, -3, tk::ssRight, {}}},
                {1000, {InputKind::Menu, static_cast<int>(MenuCommand::Schwer), 0, {}}}};
    const net::Message messages[] = {
        net::Hello{net::kProtocol, QStringLiteral("1.0"), QStringLiteral("Jörg"), 86'399'999},
        net::Refuse{net::RefuseReason::Busy, net::kProtocol, QStringLiteral("1.0")},
        t,
        net::Bye{net::ByeReason::Desync},
        net::Watch{net::kProtocol, QStringLiteral("1.0")},
        net::Feed{4711, QByteArray(net::kMaxFeedBytes, '\xA5')},
    };
    for (const net::Message& m : messages) {
        const auto back = net::Decode(net::Encode(m));
        ASSERT_TRUE(back.has_value()) << m.index();
        EXPECT_EQ(*back, m);
    }
}

TEST(NetProtocol, MalformedMessagesAreRefused) {
    const QByteArray ticks = net::Encode(net::Ticks{});
    auto withInput = [](std::uint32_t closed, std::uint32_t tick, Input in) {
        net::Ticks t;
        t.closed = closed;
        t.inputs = {{tick, in}};
        return net::Encode(t);
    };
    auto patched = [](QByteArray b, int at, char v) {
        b[at] = v;
        return b;
    };
    net::Ticks unordered;
    unordered.closed = 10;
    unordered.inputs = {{9, {InputKind::Key, tk::VK_W, 0, {}}}, {8, {InputKind::Key, tk::VK_S, 0, {}}}};
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"wrong magic", patched(ticks, 0, 'X')},
        {"other protocol", patched(ticks, 1, 99)},
        {"unknown type", patched(ticks, 2, 9)},
        {"cut short", ticks.left(ticks.size() - 1)},
        {"trailing byte", ticks + '\0'},
        {"delay out of range", patched(ticks, 11, 40)},
        {"input beyond closed", withInput(10, 11, {InputKind::Key, tk::VK_W, 0, {}})},
        {"input from far back", withInput(5000, 10, {InputKind::Key, tk::VK_W, 0, {}})},
        {"inputs out of order", net::Encode(unordered)},
        {"name change from the peer", withInput(10, 10, {InputKind::Menu, 4, 0, {}})},
        {"menu command unknown", withInput(10, 10, {InputKind::Menu, 17, 0, {}})},
        {"middle mouse button", withInput(10, 10, {InputKind::Mouse, 100, tk::ssMiddle, {}})},
        {"mouse without a button", withInput(10, 10, {InputKind::Mouse, 100, 0, {}})},
        {"mouse far below the field", withInput(10, 10, {InputKind::Mouse, net::kMaxMouseY + 1, tk::ssLeft, {}})},
        {"mouse far above the field", withInput(10, 10, {InputKind::Mouse, -net::kMaxMouseY - 1, tk::ssLeft, {}})},
        {"more inputs than a message carries",
         [] {
             net::Ticks t;
             t.closed = 100;
             for (int i = 0; i <= net::kMaxInputsPerMessage; ++i)
                 t.inputs.push_back({static_cast<std::uint32_t>(30 + i), {InputKind::Key, tk::VK_W, 0, {}}});
             return net::Encode(t);
         }()},
        {"key Esc from the peer", withInput(10, 10, {InputKind::Key, tk::VK_ESCAPE, 0, {}})},
        {"a resize from the peer", withInput(10, 10, {InputKind::Resize, 100, 100, {}})},
        {"a name input from the peer", withInput(10, 10, {InputKind::Name, 0, 0, {}})},
        {"log bytes beyond a message's share",
         [] {
             QByteArray b = net::Encode(net::Feed{1, QByteArray(4, 'x')});
             b[7] = char(0x01), b[8] = char(0x10);  // a length of 4097
             return b + QByteArray(4093, 'x');
         }()},
        {"log bytes cut short", net::Encode(net::Feed{1, QByteArray(8, 'x')}).chopped(1)},
        {"time of day past midnight", patched(net::Encode(net::Hello{1, "1.0", "A", 0}), 11, char(0x7F))},
        {"name longer than allowed",
         [] {
             QByteArray b = net::Encode(net::Hello{1, "1.0", "A", 0});
             b[8] = char(0xFF);  // length low byte of the name
             b[9] = char(0x7F);
             return b;
         }()},
        {"name with a control character",
         net::Encode(net::Hello{1, "1.0", QStringLiteral("A"), 0}).replace("A", "\x07")},
        {"name that is no UTF-8", net::Encode(net::Hello{1, "1.0", QStringLiteral("A"), 0}).replace("A", "\xB2")},
        {"unknown bye", patched(net::Encode(net::Bye{}), 3, 9)},
        {"unknown refusal", patched(net::Encode(net::Refuse{}), 3, 7)},
    };
    for (const auto& c : cases) EXPECT_FALSE(net::Decode(c.bytes).has_value()) << c.what;
}

TEST(NetProtocol, NamesGoOutAsPlainShortText) {
    EXPECT_EQ(net::WireName(QStringLiteral("An\u0007na\n<b>")), QStringLiteral("Anna<b>"));
    EXPECT_EQ(net::WireName(QString(300, u'x')).size(), 64);
}

TEST(NetCommandLine, AddressesWithAndWithoutPorts) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        std::uint16_t port;
    } cases[] = {
        {"spielrechner", true, "spielrechner", 0},
        {"192.168.1.7:5000", true, "192.168.1.7", 5000},
        {"[::1]:47474", true, "::1", 47474},
        {"[fe80::1]", true, "fe80::1", 0},
        {"::1", true, "::1", 0},
        {"host:", false, "", 0},
        {"host:70000", false, "", 0},
        {"host:0", false, "", 0},
        {"[::1]x", false, "", 0},
        {"[]:5", false, "", 0},
        {":5000", false, "", 0},
        {"", false, "", 0},
    };
    for (const auto& c : cases) {
        QString host;
        std::uint16_t port = 0;
        EXPECT_EQ(net::ParseAddress(QString::fromLatin1(c.text), host, port), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// ---------------------------------------------------------------- lockstep

TEST(NetLockstep, ATickRunsOnlyWhenBothSidesHaveClosedIt) {
    net::Lockstep host, join;
    EXPECT_TRUE(host.MayRun(1));
    EXPECT_FALSE(host.MayRun(2));
    host.Ran(1);
    EXPECT_EQ(host.Closed(), 2u);
    EXPECT_FALSE(host.MayRun(2));  // the joiner has not said so yet
    ASSERT_EQ(join.Incoming(host.Outgoing()), net::Lockstep::Verdict::Taken);
    join.Ran(1);
    ASSERT_EQ(host.Incoming(join.Outgoing()), net::Lockstep::Verdict::Taken);
    EXPECT_TRUE(host.MayRun(2));
    EXPECT_FALSE(host.MayRun(3));
}

TEST(NetLockstep, InputsApplyOnTheirTickHostFirstUntilConfirmed) {
    net::Lockstep host, join;
    host.Ran(1);
    join.Ran(1);
    const Input w{InputKind::Key, tk::VK_W, 0, {}};
    const Input up{InputKind::Key, tk::VK_UP, 0, {}};
    EXPECT_EQ(join.Schedule(up), 3);
    EXPECT_EQ(host.Schedule(w), 3);
    host.Ran(2);
    join.Ran(2);
    // A message that arrives twice, or late, adds nothing.
    const net::Ticks fromJoin = join.Outgoing();
    ASSERT_EQ(host.Incoming(fromJoin), net::Lockstep::Verdict::Taken);
    ASSERT_EQ(host.Incoming(fromJoin), net::Lockstep::Verdict::Taken);
    ASSERT_EQ(join.Incoming(host.Outgoing()), net::Lockstep::Verdict::Taken);
    EXPECT_TRUE(host.Inputs(2, true).empty());
    EXPECT_EQ(host.Inputs(3, true), (std::vector<Input>{w, up}));
    EXPECT_EQ(join.Inputs(3, false), (std::vector<Input>{w, up}));
    // A tick may run again until it is confirmed; then the peer's part of
    // it is let go.
    EXPECT_EQ(host.Inputs(3, true), (std::vector<Input>{w, up}));
    host.Confirm(3);
    EXPECT_TRUE(host.PeerInputs(3).empty());
}

TEST(NetLockstep, AGuessRunsAtMostTheWindowPastThePeer) {
    net::Lockstep host, join;
    host.SetWindow(net::Lockstep::kMaxPredict);
    const Input w{InputKind::Key, tk::VK_W, 0, {}};
    const Input up{InputKind::Key, tk::VK_UP, 0, {}};
    for (std::uint32_t t = 1; t <= 1 + net::Lockstep::kMaxPredict; ++t) {
        ASSERT_TRUE(host.MayRun(t)) << t;
        if (t == 3) host.Schedule(w);  // on tick 4
        host.Ran(t);
    }
    // The joiner has closed tick 1 only: nine past it is one too many.
    EXPECT_FALSE(host.MayRun(2 + net::Lockstep::kMaxPredict));
    EXPECT_FALSE(host.Known(2));
    EXPECT_EQ(host.Inputs(4, true), (std::vector<Input>{w})) << "the peer's part is a guess: nothing new";
    join.Ran(1);
    join.Schedule(up);  // on tick 3
    join.Ran(2);
    ASSERT_EQ(host.Incoming(join.Outgoing()), net::Lockstep::Verdict::Taken);
    EXPECT_TRUE(host.Known(3));
    EXPECT_EQ(host.PeerInputs(3), (std::vector<Input>{up}));
    EXPECT_TRUE(host.MayRun(2 + net::Lockstep::kMaxPredict));
    // A peer that ran its own guesses may close as far as its window and
    // its delay reach past this side, and no further.
    net::Ticks far = join.Outgoing();
    far.closed = host.Closed() + net::Lockstep::kMaxPeerLead;
    far.inputs.clear();
    EXPECT_EQ(host.Incoming(far), net::Lockstep::Verdict::Taken);
    far.closed += 1;
    EXPECT_EQ(host.Incoming(far), net::Lockstep::Verdict::Ahead);
}

// An input scheduled past the closed tick goes out only once its tick has
// closed: sent before, the peer would refuse the whole message.
TEST(NetLockstep, AnInputGoesOutOnlyOnceItsTickHasClosed) {
    net::Lockstep host, join;
    const std::int64_t tick = host.Schedule({InputKind::Key, tk::VK_W, 0, {}});
    ASSERT_GT(tick, host.Closed());
    EXPECT_TRUE(host.Outgoing().inputs.empty());
    EXPECT_EQ(join.Incoming(host.Outgoing()), net::Lockstep::Verdict::Taken);
    host.Ran(static_cast<std::uint32_t>(tick));
    const net::Ticks out = host.Outgoing();
    ASSERT_EQ(out.inputs.size(), 1u);
    EXPECT_LE(out.inputs[0].tick, out.closed);
    EXPECT_EQ(join.Incoming(out), net::Lockstep::Verdict::Taken);
}

TEST(NetLockstep, ALowerDelayNeverReopensAPromisedTick) {
    net::Lockstep l;
    l.SetDelay(6);
    l.Ran(10);
    EXPECT_EQ(l.Closed(), 15u);
    l.SetDelay(2);
    l.Ran(11);
    EXPECT_EQ(l.Closed(), 15u);
    EXPECT_EQ(l.Schedule({InputKind::Key, tk::VK_S, 0, {}}), 16);
    // Past the closed tick, it goes out only once that tick is closed: a
    // message never carries an input beyond the tick it calls final.
    EXPECT_TRUE(l.Outgoing().inputs.empty());
    EXPECT_EQ(l.Outgoing().closed, 15u);
    l.Ran(15);
    ASSERT_EQ(l.Outgoing().inputs.size(), 1u);
    EXPECT_EQ(l.Outgoing().inputs[0].tick, 16u);
    l.SetDelay(99);
    EXPECT_EQ(l.Delay(), net::kMaxDelay);
}

// Commands land where the peer has them in time, and one side's same
// command counts again only after a person's pause, on both machines alike.
TEST(NetLockstep, CommandsLandAheadAndKeepAPersonsPace) {
    net::Lockstep host, join;
    host.Ran(10);
    const Input p{InputKind::Key, tk::VK_P, 0, {}}, start{InputKind::Menu, 0, 0, {}},
        w{InputKind::Key, tk::VK_W, 0, {}};
    EXPECT_EQ(host.Schedule(w, 6), 12) << "a bat's key keeps the short delay";
    EXPECT_EQ(host.Schedule(p, 6), 16) << "six ticks after the last one run";
    EXPECT_EQ(host.Closed(), 16u) << "and out at once";
    EXPECT_EQ(host.Schedule(start, 6), 17) << "another command is no repeat";
    EXPECT_EQ(host.Schedule(p, 6), -1) << "P again so soon is no person's";
    host.Ran(16 + net::Lockstep::kCommandGap - 6);
    EXPECT_EQ(host.Schedule(p, 6), 16 + net::Lockstep::kCommandGap);
    // A peer that sends P on every tick: the same ones count.
    net::Ticks flood;
    flood.closed = 40;
    for (std::uint32_t t = 3; t <= 40; ++t) flood.inputs.push_back({t, p});
    join.Ran(30);
    ASSERT_EQ(join.Incoming(flood), net::Lockstep::Verdict::Taken);
    int counted = 0;
    for (std::uint32_t t = 3; t <= 40; ++t) counted += !join.PeerInputs(t).empty();
    EXPECT_EQ(counted, 3) << "ticks 3, 19 and 35";
    EXPECT_FALSE(join.PeerInputs(19).empty());
}

TEST(NetLockstep, AContradictingPeerIsRefusedAndAFloodIsCapped) {
    net::Lockstep l;
    net::Ticks lie;
    lie.closed = 5;
    lie.ack = 50;  // claims inputs this side never closed
    EXPECT_EQ(l.Incoming(lie), net::Lockstep::Verdict::Refused);
    for (int i = 0; i < net::Lockstep::kMaxInputsPerTick + 3; ++i) l.Schedule({InputKind::Key, tk::VK_W, 0, {}});
    EXPECT_EQ(l.Dropped(), 3);
    // More inputs than one message holds: the message closes before the rest.
    l.Ran(1);
    for (int t = 0; t < 20; ++t) {
        for (int i = 0; i < 5; ++i) l.Schedule({InputKind::Key, tk::VK_W, 0, {}});
        l.Ran(static_cast<std::uint32_t>(2 + t));
    }
    const net::Ticks out = l.Outgoing();
    EXPECT_LE(out.inputs.size(), static_cast<std::size_t>(net::kMaxInputsPerMessage));
    EXPECT_LT(out.closed, l.Closed());
    EXPECT_TRUE(net::Decode(net::Encode(out)).has_value());
}

// ---------------------------------------------------------------- two games

using testing_wexa::GameState;
using testing_wexa::HasIPv6Loopback;
using testing_wexa::LoadGame;
using testing_wexa::SaveGame;

class NetMatch : public ::testing::Test {
protected:
    struct Side {
        QString name;
        tk::ManualClock clock;
        GameState saved;
        TWexa* w = nullptr;
        std::unique_ptr<net::Session> s;
        std::map<std::int64_t, std::uint64_t> prints;  // session tick -> fingerprint
        std::unique_ptr<match::Recorder> recorder;
        QString logFile;
        tk::CountingBeep beeps;  // what this side's player heard
    };

    void SetUp() override {
        tk::InstallBeepSink(&beeps_);
        tk::SetModalRunner([this](tk::TForm& form) {
            if (auto* d = qobject_cast<TSpielername*>(&form)) {
                d->EdSpielername->SetText(active_->name);
                d->BitBtOk->click();
                return;
            }
            ++otherDialogs_;
            if (script_) script_(form);
        });
        host_.name = QStringLiteral("Anna");
        join_.name = joinName_;
        for (Side* side : {&host_, &join_}) {
            mDremo::TheDoor().Reset();
            tk::SetZufallSeed(0);
            tk::InstallClock(&side->clock);
            active_ = side;
            // A match log starts with the program, before the window asks for a name.
            if (logDir_) {
                side->logFile = logDir_->filePath(side->name + QStringLiteral(".wexalog"));
                std::string error;
                side->recorder = match::Recorder::Create(side->logFile.toStdString(), "1.0", error);
                ASSERT_TRUE(side->recorder) << error;
                side->recorder->Attach();
                keepLog_[side == &host_ ? net::Role::Host : net::Role::Join] = [side] {
                    side->recorder->Finish();
                    return side->logFile;
                };
            }
            side->w = new TWexa;
            side->w->show();
            SaveGame(side->saved);
        }
        active_ = nullptr;
    }

    void TearDown() override {
        for (Side* side : {&host_, &join_, &third_}) {
            if (!side->w && !side->s) continue;
            Use(*side);
            side->s.reset();
            side->recorder.reset();
            delete side->w;
            side->w = nullptr;
            SaveGame(side->saved);
        }
        mDremo::TheDoor().Reset();
        tk::SetModalRunner({});
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }

    void Use(Side& side) {
        if (active_ == &side) return;
        if (active_) SaveGame(active_->saved);
        LoadGame(side.saved);
        tk::InstallClock(&side.clock);
        tk::InstallBeepSink(&side.beeps);
        active_ = &side;
    }

    net::SessionConfig Config(net::Role role, std::uint16_t port = 0, QString version = QStringLiteral("1.0")) {
        net::SessionConfig c;
        c.role = role;
        c.address = joinAt_;
        c.port = port;
        c.gameVersion = version;
        c.nowMs = [this] { return netMs_; };
        c.pumpTimer = false;
        if (const auto it = keepLog_.find(role); it != keepLog_.end()) c.keepLog = it->second;
        if (role == net::Role::Host) c.live = live_;
        return c;
    }

    void Open(Side& side, net::SessionConfig c, TWexa* window = nullptr) {
        Use(side);
        side.s = std::make_unique<net::Session>(window ? *window : *side.w, std::move(c));
        ASSERT_TRUE(side.s->Open()) << side.s->Why().toStdString();
    }

    // The network between two games on one machine: whatever one side sent
    // is in the other's socket at once; a few rounds finish a handshake.
    void Connect(QString joinVersion = QStringLiteral("1.0")) {
        Open(host_, Config(net::Role::Host));
        Open(join_, Config(net::Role::Join, host_.s->Port(), joinVersion));
        for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    }
    static bool Settled(const Side& s) { return s.s->GetState() != net::Session::State::Waiting; }

    void Pump(Side& side) {
        if (!side.s) return;
        Use(side);
        side.s->Pump();
    }
    void PumpBoth() {
        if (relay_) relay_->Pump(netMs_);
        Pump(host_);
        if (relay_) relay_->Pump(netMs_);
        Pump(join_);
    }

    // One step of both games: each takes what arrived and runs what it may.
    void Step(int ms = 16, bool hostOn = true, bool joinOn = true) {
        netMs_ += ms;
        for (Side* side : {&host_, &join_}) {
            if (!(side == &host_ ? hostOn : joinOn)) continue;
            if (relay_) relay_->Pump(netMs_);
            Pump(*side);
            side->clock.Advance(ms);
            side->s->Pump();
            // A match that stands on a guess of the peer's inputs may still
            // be put right: only a confirmed one must be the same on both.
            if (side->s->GetState() == net::Session::State::Playing &&
                side->s->SessionTick() == side->s->ConfirmedTick())
                side->prints[side->s->SessionTick()] = mDremo::CaptureMatch(*side->w).Fingerprint();
            if (side->s) {
                for (const auto& [tick, print] : side->s->ConfirmedPrints()) side->prints[tick] = print;
            }
        }
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) Step();
    }

    void Desktop(Side& side, Input in) {
        Use(side);
        mDremo::TheDoor().FromDesktop(in);
    }
    void Menu(Side& side, tk::TMenuItem* TWexa::*item) {
        Use(side);
        (side.w->*item)->Action()->trigger();
    }

    // Ends each side's match log and checks it by playing it again. A side
    // still playing leaves first, as its window closing would: the ticks it
    // ran on a guess are then what happened, and its log holds them. The
    // check runs a game of its own over the global game state, so the
    // sides' states are put away first.
    std::vector<match::Outcome> FinishAndVerify(std::initializer_list<Side*> sides) {
        for (Side* s : sides) {
            Use(*s);
            if (Playing(*s)) s->s->Leave();
            s->recorder->Finish();
        }
        SaveGame(active_->saved);
        active_ = nullptr;
        std::vector<match::Outcome> outcomes;
        for (Side* s : sides) {
            match::Decoded d = match::ReadLog(s->logFile.toStdString());
            if (!d.ok) {
                ADD_FAILURE() << s->name.toStdString() << ": " << d.error;
                outcomes.emplace_back();
                continue;
            }
            outcomes.push_back(match::VerifyLog(std::move(d.log)));
            EXPECT_FALSE(outcomes.back().diverged) << s->name.toStdString() << ": " << outcomes.back().difference;
        }
        return outcomes;
    }

    // Ticks both games have stood on, and how many of them differ.
    std::pair<int, int> Compare() const {
        int common = 0, differ = 0;
        for (const auto& [tick, print] : host_.prints) {
            const auto it = join_.prints.find(tick);
            if (it == join_.prints.end()) continue;
            ++common;
            differ += it->second != print;
        }
        return {common, differ};
    }

    static bool Playing(const Side& s) { return s.s && s.s->GetState() == net::Session::State::Playing; }

    tk::CountingBeep beeps_;
    Side host_, join_, third_;
    Side* active_ = nullptr;
    std::int64_t netMs_ = 1000;
    int otherDialogs_ = 0;
    std::function<void(tk::TForm&)> script_;
    QString joinName_ = QStringLiteral("Bernd");
    QString joinAt_ = QStringLiteral("127.0.0.1");  // where the joiner finds the host
    std::map<net::Role, std::function<QString()>> keepLog_;
    std::unique_ptr<QTemporaryDir> logDir_;  // set: each game records its match
    std::optional<bench::Relay> relay_;      // set: the joiner reaches the host through it
    std::shared_ptr<match::LiveLog> live_;   // set: spectators may watch the host
};

// The joiner finds the host at an IPv4 address, where ENet reaches it
// directly, or at an IPv6 one, where the bridges on both sides carry it.
class NetMatchOver : public NetMatch, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        joinAt_ = QString::fromLatin1(GetParam());
        if (ipv6() && !HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
        NetMatch::SetUp();
    }
    bool ipv6() const { return joinAt_.contains(u':'); }
};

INSTANTIATE_TEST_SUITE_P(Address, NetMatchOver, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.index ? "IPv6" : "IPv4"); });

TEST_P(NetMatchOver, BothGamesRunTheSameMatchWithInputsFromBothSides) {
    Connect();
    ASSERT_TRUE(Playing(host_)) << host_.s->Why().toStdString();
    ASSERT_TRUE(Playing(join_)) << join_.s->Why().toStdString();
    // Both top strips name both players, host first.
    EXPECT_EQ(host_.w->LbSpielerName->Caption(), QStringLiteral("Anna gegen Bernd"));
    EXPECT_EQ(join_.w->LbSpielerName->Caption(), QStringLiteral("Anna gegen Bernd"));
    EXPECT_FALSE(host_.w->Namenndern1->EffectivelyEnabled());

    // W at the host moves the left bat on both screens; so does the host's
    // Up arrow. The joiner's S moves the right bat.
    Steps(4);
    const int left = host_.w->Schlaeger2->Top(), right = join_.w->Schlaeger->Top();
    Desktop(host_, {InputKind::Key, tk::VK_W, 0, {}});
    Desktop(host_, {InputKind::Key, tk::VK_UP, 0, {}});
    Desktop(join_, {InputKind::Key, tk::VK_S, 0, {}});
    Steps(6);
    for (Side* s : {&host_, &join_}) {
        EXPECT_EQ(s->w->Schlaeger2->Top(), left - 30);
        EXPECT_EQ(s->w->Schlaeger->Top(), right + 15);
    }

    // Start from the joiner, then a match with both players at the keys
    // and the mice, and level changes from both sides.
    Menu(join_, &TWexa::Start1);
    std::mt19937 rng(7);
    const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
    for (int i = 0; i < 4000; ++i) {
        for (Side* s : {&host_, &join_}) {
            const auto r = rng() % 100;
            if (r < 25) Desktop(*s, {InputKind::Key, keys[rng() % 4], 0, {}});
            if (r == 30) Desktop(*s, {InputKind::Mouse, static_cast<int>(rng() % 500), tk::ssLeft, {}});
        }
        if (i == 900) Menu(host_, &TWexa::Normal1);
        if (i == 2000) Menu(join_, &TWexa::Schwer1);
        Step();
    }
    const auto [common, differ] = Compare();
    EXPECT_GT(common, 3000);
    EXPECT_EQ(differ, 0);
    EXPECT_TRUE(Playing(host_)) << host_.s->Why().toStdString();
    EXPECT_TRUE(Playing(join_)) << join_.s->Why().toStdString();
    for (Side* s : {&host_, &join_}) {
        EXPECT_EQ(s->w->Schwer1->Caption(), QStringLiteral("--> Schwer"));
        EXPECT_EQ(s->s->Stats().dropped, 0);
        if (const net::Bridge* b = s->s->GetBridge()) {
            EXPECT_EQ(b->Dropped(), 0);
        }
    }
    // Over IPv6 the joiner went through its bridge and the host saw one sender.
    EXPECT_EQ(join_.s->GetBridge() != nullptr, ipv6());
    if (ipv6()) {
        EXPECT_EQ(host_.s->GetBridge()->Routes(), 1);
    }
    // The random numbers seed from the host's time of day on both machines.
    Use(host_);
    const auto seedHost = tk::ZufallSeed();
    Use(join_);
    EXPECT_EQ(tk::ZufallSeed(), seedHost);
}

// A name from the peer is text: no markup, no access key, no control character.
class NetMatchOddName : public NetMatch {
public:
    NetMatchOddName() { joinName_ = QStringLiteral("<b>B&rnd</b>\u0007"); }
};

TEST_F(NetMatchOddName, ThePeersNameIsShownAsPlainText) {
    Connect();
    ASSERT_TRUE(Playing(host_));
    EXPECT_EQ(host_.w->LbSpielerName->Caption(), QStringLiteral("Anna gegen <b>B&&rnd</b>"));
    EXPECT_EQ(host_.s->PeerName(), QStringLiteral("<b>B&rnd</b>"));
}

TEST_F(NetMatch, PauseAndLevelFromEitherSideActOnBoth) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    Steps(5 * 64);
    Desktop(join_, {InputKind::Key, tk::VK_P, 0, {}});
    Steps(8);
    for (Side* s : {&host_, &join_}) EXPECT_TRUE(s->w->LbPause->isVisible());
    Desktop(host_, {InputKind::Key, tk::VK_P, 0, {}});
    Menu(join_, &TWexa::Normal1);
    Steps(8);
    for (Side* s : {&host_, &join_}) {
        EXPECT_FALSE(s->w->LbPause->isVisible());
        EXPECT_EQ(s->w->Normal1->Caption(), QStringLiteral("--> Normal"));
        ASSERT_TRUE(mDremo::HindernisNormal || s == active_);
    }
    Use(host_);
    const QPoint at(mDremo::HindernisNormal->Left(), mDremo::HindernisNormal->Top());
    Use(join_);
    EXPECT_EQ(QPoint(mDremo::HindernisNormal->Left(), mDremo::HindernisNormal->Top()), at);
    // Esc asks only the one who pressed it; the other game goes on.
    const int before = otherDialogs_;
    const auto tick = host_.s->SessionTick();
    Desktop(join_, {InputKind::Key, tk::VK_ESCAPE, 0, {}});
    Steps(8);
    EXPECT_EQ(otherDialogs_, before + 1);
    EXPECT_GT(host_.s->SessionTick(), tick);
    EXPECT_EQ(Compare().second, 0);
}

// A benchmark's report of the first shared tick: once a side, on that tick,
// never on the ticks before the match or on a tick run again.
TEST_F(NetMatch, TheFirstSharedTickIsReportedOnceASide) {
    std::map<net::Role, std::vector<std::int64_t>> seen;
    const auto withReport = [&](net::SessionConfig c) {
        const net::Role role = c.role;
        c.firstTick = [&seen, role, this] {
            seen[role].push_back((role == net::Role::Host ? host_ : join_).s->SessionTick());
        };
        return c;
    };
    Open(host_, withReport(Config(net::Role::Host)));
    Open(join_, withReport(Config(net::Role::Join, host_.s->Port())));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_TRUE(seen.empty());
    Menu(host_, &TWexa::Start1);
    Steps(3 * 64);
    for (net::Role role : {net::Role::Host, net::Role::Join})
        EXPECT_EQ(seen[role], std::vector<std::int64_t>{1}) << (role == net::Role::Host ? "host" : "joiner");
}

TEST_F(NetMatch, APeerSilentForAMomentFreezesTheMatchThenItGoesOn) {
    Connect();
    Menu(host_, &TWexa::Start1);
    Steps(64 * 5);
    // The joiner's machine stops answering for 0.6 s. The host runs on a
    // guess for as long as it may, then waits, and says so.
    for (int i = 0; i <= net::Lockstep::kMaxPredict; ++i) Step(16, true, false);
    EXPECT_FALSE(host_.s->Stalled());
    EXPECT_EQ(host_.s->SessionTick(), host_.s->ConfirmedTick() + net::Lockstep::kMaxPredict);
    for (int i = 0; i < 38; ++i) Step(16, true, false);
    EXPECT_TRUE(host_.s->Stalled());
    auto* notice = host_.w->Client()->findChild<tk::TLabel*>(QStringLiteral("LbNetzHinweis"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->Caption().contains(QStringLiteral("Bernd")));
    const auto frozen = host_.s->SessionTick();
    Step(16, true, false);
    EXPECT_EQ(host_.s->SessionTick(), frozen);
    // Back: the match goes on where it stood, the same on both.
    Steps(64);
    EXPECT_FALSE(host_.s->Stalled());
    EXPECT_FALSE(notice->isVisible());
    EXPECT_GT(host_.s->SessionTick(), frozen + 32);
    EXPECT_EQ(Compare().second, 0);
    EXPECT_TRUE(Playing(host_) && Playing(join_));

    // Gone for longer than five seconds: the match ends with a message and
    // stands until it has been read; then the host plays on alone.
    // (Five seconds from when the guesses ran out.)
    for (int i = 0; i < 5400 / 16; ++i) Step(16, true, false);
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(host_.s->Why().contains(QStringLiteral("abgerissen")));
    EXPECT_FALSE(notice->isVisible());
    Use(host_);
    host_.clock.Advance(100);
    EXPECT_TRUE(host_.clock.Held());
    host_.s->Dismiss();
    const int ballLeft = host_.w->Ball->Left();
    host_.clock.Advance(500);
    EXPECT_NE(host_.w->Ball->Left(), ballLeft);
    EXPECT_EQ(host_.w->LbSpielerName->Caption(), QStringLiteral("Anna"));
    EXPECT_TRUE(host_.w->Namenndern1->EffectivelyEnabled());
    // Local play again: the desktop's keys reach the game directly.
    const int top = host_.w->Schlaeger->Top();
    Desktop(host_, {InputKind::Key, tk::VK_UP, 0, {}});
    EXPECT_EQ(host_.w->Schlaeger->Top(), top - 15);
}

TEST_F(NetMatch, AWindowClosedOnOneSideEndsTheMatchOnTheOther) {
    Connect();
    Steps(20);
    Use(join_);
    join_.w->close();
    for (int i = 0; i < 20 && Playing(host_); ++i) Step(16, true, false);
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Ended);
    // The game speaks to the player as "Sie" throughout.
    EXPECT_EQ(host_.s->Why(), QStringLiteral("Bernd hat das Spiel verlassen. Sie können allein weiterspielen."));
}

TEST_F(NetMatch, AnotherVersionIsToldSoAndTheHostWaitsOnForTheNextPlayer) {
    Open(host_, Config(net::Role::Host));
    Open(join_, Config(net::Role::Join, host_.s->Port(), QStringLiteral("0.9")));
    for (int i = 0; i < 2000 && !Settled(join_); ++i) PumpBoth();
    EXPECT_EQ(join_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(join_.s->Why().startsWith(QStringLiteral("Ihr Mitspieler hat eine andere Version")))
        << join_.s->Why().toStdString();
    EXPECT_TRUE(join_.s->Why().contains(QStringLiteral("1.0")));
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Waiting);
    EXPECT_EQ(host_.s->Stats().letGo, 1);
    EXPECT_EQ(host_.w->LbSpielerName->Caption(), QStringLiteral("Anna"));
    // The next one, in the same version, plays.
    Use(join_);
    join_.s.reset();
    Open(join_, Config(net::Role::Join, host_.s->Port()));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
}

// An ENet client of its own that connects and then says nothing.
// A connection that never greets, from a loopback address; `cycle`: it
// connects again at once whenever it is let go.
struct SilentClient {
    explicit SilentClient(std::uint16_t port, const char* from = "127.0.0.1", bool cycle = false) : cycle(cycle) {
        ENetAddress at{};
        enet_address_set_host_ip(&at, from);
        host = enet_host_create(&at, 1, 2, 0, 0);
        to.host = htonl(INADDR_LOOPBACK);
        to.port = port;
        if (host) enet_host_connect(host, &to, 2, 0);
        Pump();
    }
    ~SilentClient() {
        if (host) enet_host_destroy(host);
    }
    void Pump() {
        ENetEvent e;
        while (host && enet_host_service(host, &e, 0) > 0) {
            if (e.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(e.packet);
            if (e.type == ENET_EVENT_TYPE_DISCONNECT && cycle) {
                ++cycles;
                enet_host_connect(host, &to, 2, 0);
            }
        }
    }
    ENetHost* host = nullptr;
    ENetAddress to{};
    bool cycle;
    int cycles = 0;
};

TEST_F(NetMatch, AConnectionThatNeverGreetsHoldsNoSeat) {
    Open(host_, Config(net::Role::Host));
    SilentClient silent(host_.s->Port());
    for (int i = 0; i < 200 && host_.s->Candidates() == 0; ++i) {
        Pump(host_);
        silent.Pump();
    }
    ASSERT_EQ(host_.s->Candidates(), 1u);
    // A real player comes meanwhile and is not told the match is full.
    Open(join_, Config(net::Role::Join, host_.s->Port()));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) {
        PumpBoth();
        silent.Pump();
    }
    EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
    EXPECT_EQ(host_.s->Candidates(), 0u);
}

// Silent senders on loopback addresses of their own that come back at once
// whenever they are let go; each step moves the network's time on.
class NetMatchSilentCrowd : public NetMatch {
protected:
    void Crowd(int senders, int subnet) {
        Open(host_, Config(net::Role::Host));
        for (int i = 0; i < senders; ++i) {
            const std::string from = "127.0." + std::to_string(subnet) + "." + std::to_string(i + 2);
            silent_.push_back(std::make_unique<SilentClient>(host_.s->Port(), from.c_str(), true));
            ASSERT_TRUE(silent_.back()->host);
        }
    }
    void PumpAll(int ms) {
        netMs_ += ms;
        Pump(host_);
        for (auto& c : silent_) c->Pump();
        if (join_.s) Pump(join_);
    }
    // The network's milliseconds until a joiner who comes now plays.
    int Join() {
        Open(join_, Config(net::Role::Join, host_.s->Port()));
        int ms = 0;
        for (; ms <= 5000 && !(Playing(host_) && Playing(join_)); ms += 50) PumpAll(50);
        EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
        return ms;
    }
    std::vector<std::unique_ptr<SilentClient>> silent_;
};

// Eight senders connect without a word, are let go and come back at once,
// over and over: an honest joiner still gets in within two seconds, and a
// sender that was let go is turned away at once when it is back too soon.
TEST_F(NetMatchSilentCrowd, SilentConnectionsThatCycleKeepNoJoinerOut) {
    Crowd(8, 0);
    // Half the places wait: let go after a second, turned away for two, let
    // in and let go again: then each waits four seconds without a seat.
    for (int ms = 0; ms < 6000; ms += 50) PumpAll(50);
    for (const auto& c : silent_) EXPECT_GE(c->cycles, 2);
    EXPECT_EQ(host_.s->Candidates(), 0u);
    for (int ms = 0; ms < 2000; ms += 50) PumpAll(50);
    EXPECT_LE(Join(), 2000);
    EXPECT_LE(host_.s->Candidates(), 8u);
}

// More silent senders than the host has places, all there before the
// joiner: with half the places waiting, a greeting is awaited for a second
// only, and the joiner's next knock finds a place.
TEST_F(NetMatchSilentCrowd, MoreSilentSendersThanPlacesKeepNoJoinerOutForLong) {
    Crowd(24, 1);
    for (int i = 0; i < 20; ++i) PumpAll(0);
    EXPECT_EQ(host_.s->Candidates(), 16u) << "every place taken";
    EXPECT_LE(Join(), 2100) << "the joiner's second knock";
}

TEST_F(NetMatch, ASilentConnectionIsLetGoAfterAFewSeconds) {
    Open(host_, Config(net::Role::Host));
    SilentClient alone(host_.s->Port());
    for (int i = 0; i < 200 && host_.s->Candidates() == 0; ++i) {
        Pump(host_);
        alone.Pump();
    }
    ASSERT_EQ(host_.s->Candidates(), 1u);
    netMs_ += 3100;
    Pump(host_);
    EXPECT_EQ(host_.s->Candidates(), 0u);
    EXPECT_EQ(host_.s->Stats().letGo, 1);
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Waiting);
}

TEST_F(NetMatch, ANameIsLookedUpBesideTheWindowWhichMayGiveUpMeanwhile) {
    Open(host_, Config(net::Role::Host));
    // A lookup that answers only when the test lets it, with 127.0.0.1 or nothing.
    auto lookup = [](std::shared_future<bool> found) {
        return [found](const QString&, std::uint16_t) {
            net::Destination d;
            d.found = found.get();
            d.v4.s_addr = htonl(INADDR_LOOPBACK);
            return d;
        };
    };
    auto named = [&](std::shared_future<bool> found) {
        net::SessionConfig c = Config(net::Role::Join, host_.s->Port());
        c.address = QStringLiteral("spielrechner");
        c.resolve = lookup(std::move(found));
        return c;
    };
    auto untilAnswered = [&] {
        for (int i = 0; i < 1'000'000 && join_.s->Looking(); ++i) {
            std::this_thread::yield();
            Pump(join_);
        }
    };

    // The lookup hangs: the window goes on, and the player may give up.
    std::promise<bool> hanging;
    Open(join_, named(hanging.get_future().share()));
    EXPECT_TRUE(join_.s->Looking());
    for (int i = 0; i < 10; ++i) PumpBoth();
    EXPECT_EQ(join_.s->GetState(), net::Session::State::Waiting);
    join_.s.reset();
    hanging.set_value(true);

    // A name not found says so.
    std::promise<bool> none;
    Open(join_, named(none.get_future().share()));
    none.set_value(false);
    untilAnswered();
    EXPECT_EQ(join_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(join_.s->Why().contains(QStringLiteral("„spielrechner“"))) << join_.s->Why().toStdString();

    // Found: the match begins.
    std::promise<bool> found;
    Use(join_);
    join_.s.reset();
    Open(join_, named(found.get_future().share()));
    bool connecting = false;
    QObject::connect(join_.s.get(), &net::Session::Connecting, [&] { connecting = true; });
    found.set_value(true);
    untilAnswered();
    EXPECT_TRUE(connecting);
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
}

// Nobody listens at first: the joiner says so after five seconds and goes
// on trying, so a host still at its name dialog is joined once it listens;
// where nobody ever comes, the joiner gives up after the wait for a
// starting game.
TEST_F(NetMatch, AJoinerWaitsForAHostThatIsStillStarting) {
    const std::uint16_t port = FreePort();
    for (const std::int64_t hostAfterMs : {std::int64_t{12000}, std::int64_t{-1}}) {
        Open(join_, Config(net::Role::Join, port));
        int told = 0;
        QObject::connect(join_.s.get(), &net::Session::HostNotAnswering, [&told] { ++told; });
        std::int64_t ms = 0;
        for (; ms <= 70000 && join_.s->GetState() == net::Session::State::Waiting; ms += 100) {
            if (ms == hostAfterMs) Open(host_, Config(net::Role::Host, port));
            netMs_ += 100;
            if (host_.s) Pump(host_);
            Pump(join_);
            if (ms == 4900) {
                EXPECT_EQ(told, 0);
            }
        }
        EXPECT_EQ(told, 1);
        if (hostAfterMs > 0) {
            for (int i = 0; i < 200 && !(Playing(host_) && Playing(join_)); ++i) PumpBoth();
            EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
            EXPECT_LT(ms, hostAfterMs + 6000) << "the next knock reaches the host";
        } else {
            EXPECT_EQ(join_.s->GetState(), net::Session::State::Ended);
            EXPECT_TRUE(join_.s->Why().contains(QStringLiteral("Keine Verbindung"))) << join_.s->Why().toStdString();
            EXPECT_GE(ms, 60000);
        }
        Use(join_);
        join_.s.reset();
        Use(host_);
        host_.s.reset();
    }
}

TEST_P(NetMatchOver, ASecondPeerIsTurnedAway) {
    Connect();
    ASSERT_TRUE(Playing(host_));
    third_.name = QStringLiteral("Carla");
    Open(third_, Config(net::Role::Join, host_.s->Port()), join_.w);
    for (int i = 0; i < 2000 && third_.s->GetState() == net::Session::State::Waiting; ++i) {
        Step();
        Pump(third_);
    }
    EXPECT_EQ(third_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(third_.s->Why().contains(QStringLiteral("schon zwei")));
    EXPECT_EQ(host_.s->Stats().turnedAway, 1);
    Steps(20);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
}

TEST_F(NetMatch, MalformedDatagramsAreDroppedAndCounted) {
    Connect();
    Menu(host_, &TWexa::Start1);
    Steps(64);
    // Raw UDP at the host's port: ENet itself throws it away.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(host_.s->Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (const char* junk : {"", "x", "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"})
        ::sendto(fd, junk, std::strlen(junk), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    // Inside the session's own connection: our decoder turns each away.
    net::Ticks lie;
    lie.closed = 3;
    lie.ack = 1u << 30;
    const QByteArray bad[] = {QByteArray("hello"), net::Encode(net::Ticks{}).left(9), net::Encode(lie),
                              net::Encode(net::Hello{1, "1.0", "Mallory", 0})};
    Use(join_);
    for (const QByteArray& b : bad) join_.s->SendRaw(b, true);
    Steps(64);
    EXPECT_EQ(host_.s->Stats().dropped, 4);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
}

// A peer that speaks the protocol badly: the joiner's own connection,
// carrying messages no honest game sends.
class NetMatchHostile : public NetMatch {
protected:
    void SetUp() override {
        NetMatch::SetUp();
        Connect();
        ASSERT_TRUE(Playing(host_) && Playing(join_));
        Menu(host_, &TWexa::Start1);
        Steps(64);
    }
    void Lie(const net::Ticks& t) {
        Use(join_);
        join_.s->SendRaw(net::Encode(t), false);
    }
    // The joiner's current closed tick, as its own messages say.
    std::uint32_t JoinClosed() const { return static_cast<std::uint32_t>(join_.s->SessionTick()) + 1; }
};

TEST_F(NetMatchHostile, InputsForTheOtherSideAreDroppedAndCounted) {
    Use(host_);
    const int left = host_.w->Schlaeger2->Top();
    const Input asHost[] = {{InputKind::Key, tk::VK_W, 0, {}}, {InputKind::Mouse, 400, tk::ssLeft, {}}};
    for (const Input& in : asHost) {
        net::Ticks t;
        t.closed = JoinClosed() + 2;
        t.inputs = {{t.closed, in}};
        Lie(t);
        Steps(2);
    }
    Steps(16);
    EXPECT_EQ(host_.w->Schlaeger2->Top(), left);
    EXPECT_EQ(host_.s->Stats().wrongSide, 2);
    EXPECT_EQ(host_.s->Stats().dropped, 2);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
    // Each side's own inputs pass, whichever keys and buttons were pressed.
    for (const bool host : {true, false}) {
        EXPECT_TRUE(net::ActsAs({InputKind::Key, host ? tk::VK_S : tk::VK_DOWN, 0, {}}, host));
        EXPECT_FALSE(net::ActsAs({InputKind::Key, host ? tk::VK_DOWN : tk::VK_S, 0, {}}, host));
        EXPECT_TRUE(net::ActsAs({InputKind::Key, tk::VK_P, 0, {}}, host));
        EXPECT_FALSE(net::ActsAs({InputKind::Mouse, 9, tk::ssLeft | tk::ssRight, {}}, host));
    }
}

// A joiner that says it uses the longest delay and never sends the stamps a
// round trip is measured from: the host's own bat keeps the delay the host
// measured for itself, the shortest.
TEST_F(NetMatch, APeersClaimedDelayNeverSlowsThisSidesOwnBat) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    for (int i = 0; i < 64; ++i) {
        net::Ticks t;
        t.closed = static_cast<std::uint32_t>(join_.s->SessionTick()) + 1;
        t.delay = net::kMaxDelay;
        t.timing = false;
        Use(join_);
        join_.s->SendRaw(net::Encode(t), false);
        Step(16, true, false);
        ASSERT_EQ(host_.s->Delay(), net::kMinDelay) << "after " << i + 1 << " claims";
    }
    EXPECT_EQ(host_.s->Stats().dropped, 0);
}

TEST_F(NetMatchHostile, FarFutureFingerprintsAreNotKeptAndTheHostKeepsItsPace) {
    const auto ran = host_.s->Stats().ticksRun;
    // A thousand a second, each claiming an old tick and a print far ahead.
    std::uint32_t far = 1u << 20;
    for (int step = 0; step < 2 * 64; ++step) {
        for (int i = 0; i < 16; ++i) {
            net::Ticks t;
            t.closed = 2;
            t.printTick = far += 8;
            t.print = far;
            Lie(t);
        }
        Step();
        ASSERT_LE(host_.s->PeerPrintsHeld(), 4u) << step;
    }
    EXPECT_GE(host_.s->Stats().ticksRun - ran, 2 * 64 * 16 / 15.625 - 4);
    EXPECT_GE(host_.s->Stats().dropped, 2 * 64 * 16 - 64);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
}

TEST_F(NetMatchHostile, APeerRunningAheadOfTheLockstepIsDroppedNotBuffered) {
    net::Ticks t;
    t.closed = JoinClosed() + 5000;
    for (int i = 0; i < net::kMaxInputsPerMessage; ++i)
        t.inputs.push_back({t.closed - static_cast<std::uint32_t>(i), {InputKind::Key, tk::VK_UP, 0, {}}});
    std::reverse(t.inputs.begin(), t.inputs.end());
    Lie(t);
    for (int i = 0; i < 4 && Playing(host_); ++i) Step();
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(host_.s->Why().contains(QStringLiteral("Takte"))) << host_.s->Why().toStdString();
    EXPECT_LE(host_.s->PeerInputsHeld(), static_cast<std::size_t>(net::Lockstep::kMaxInputsPerTick));
}

TEST_F(NetMatchHostile, APeerThatTalksButNeverClosesATickIsGivenUp) {
    const std::uint32_t closed = JoinClosed();
    // The joiner's game stands; its connection goes on saying the same.
    auto talk = [&] {
        net::Ticks t;
        t.closed = closed;
        Lie(t);
        Step(16, true, false);
    };
    for (int i = 0; i < 38 + net::Lockstep::kMaxPredict; ++i) talk();
    EXPECT_TRUE(host_.s->Stalled());
    for (int i = 0; i < 5000 / 16 && Playing(host_); ++i) talk();
    EXPECT_EQ(host_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(host_.s->Why().contains(QStringLiteral("abgerissen"))) << host_.s->Why().toStdString();
    // Told so, the joiner learns that the link broke, not that anyone left.
    for (int i = 0; i < 20 && Playing(join_); ++i) Step(16, false, true);
    EXPECT_EQ(join_.s->GetState(), net::Session::State::Ended);
    EXPECT_TRUE(join_.s->Why().contains(QStringLiteral("abgerissen"))) << join_.s->Why().toStdString();
    EXPECT_FALSE(join_.s->Why().contains(QStringLiteral("verlassen")));
}

// A bad link between the two games: the joiner reaches the host through a
// relay that holds, loses, doubles and reorders datagrams on the network's
// own time. The handshake goes through a clean link first.
class NetMatchLossy : public NetMatch {
protected:
    void Connect(int delayMs, double loss, double duplicate, int jitterMs) {
        Open(host_, Config(net::Role::Host));
        relay_.emplace(host_.s->Port(), 0, 0.0, 5);
        Open(join_, Config(net::Role::Join, relay_->Port()));
        for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
        ASSERT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
        relay_->SetLink(delayMs, loss, duplicate, jitterMs);
    }
};

TEST_F(NetMatchLossy, LostDoubledAndReorderedDatagramsLeaveOneMatch) {
    Connect(20, 0.25, 0.1, 30);
    Menu(host_, &TWexa::Start1);
    std::mt19937 rng(3);
    for (int i = 0; i < 20 * 64; ++i) {
        if (rng() % 8 == 0) Desktop(host_, {InputKind::Key, rng() % 2 ? tk::VK_W : tk::VK_S, 0, {}});
        if (rng() % 8 == 0) Desktop(join_, {InputKind::Key, rng() % 2 ? tk::VK_UP : tk::VK_DOWN, 0, {}});
        Step();
    }
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    EXPECT_GT(relay_->Lost(), 100u);
    const auto [common, differ] = Compare();
    EXPECT_GT(common, 15 * 8);
    EXPECT_EQ(differ, 0);
    // Both ran on guesses, were wrong about the peer's keys now and then,
    // and put it right, never going back further than they may guess.
    for (Side* s : {&host_, &join_}) {
        EXPECT_GT(s->s->Stats().mispredicted, 10);
        EXPECT_LE(s->s->Stats().maxRolledBack, net::Lockstep::kMaxPredict);
    }
    for (Side* s : {&host_, &join_}) EXPECT_EQ(s->s->Stats().dropped, 0);
}

// Every datagram lost for a moment: both sides run their guesses and hold,
// and only saying again what each knows lets them go on.
TEST_F(NetMatchLossy, AfterAMomentWithoutAnyDatagramBothGamesGoOn) {
    Connect(20, 0, 0, 0);
    Menu(host_, &TWexa::Start1);
    Steps(2 * 64);
    relay_->SetLink(20, 1.0);
    Steps(20);
    relay_->SetLink(20, 0);
    const std::int64_t before = host_.s->SessionTick();
    Steps(7 * 64);
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    EXPECT_GT(host_.s->SessionTick(), before + 6 * 64);
    EXPECT_EQ(Compare().second, 0);
}

TEST_F(NetMatchLossy, ALinkThatCannotKeepThePaceSaysSo) {
    // Further than the input delay and the guesses together reach.
    Connect(400, 0.05, 0, 0);
    Menu(host_, &TWexa::Start1);
    Steps(10 * 64);
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    auto* slow = host_.w->Client()->findChild<tk::TLabel*>(QStringLiteral("LbNetzLangsam"));
    ASSERT_TRUE(slow);
    EXPECT_TRUE(host_.s->Slow());
    EXPECT_TRUE(slow->isVisible());
    EXPECT_TRUE(slow->Caption().contains(QStringLiteral("zu langsam")));
    // A quick link again: the notice goes.
    relay_->SetLink(5, 0, 0, 0);
    Steps(6 * 64);
    EXPECT_FALSE(host_.s->Slow());
    EXPECT_FALSE(slow->isVisible());
    EXPECT_EQ(Compare().second, 0);
}

// However far the peer, up to 150 ms each way: a player's own bat answers
// the key within 50 ms of a game at one keyboard, where it moves at once.
class NetMatchOwnBat : public NetMatchLossy, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(EachWay, NetMatchOwnBat, ::testing::Values(65, 100, 150),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST_P(NetMatchOwnBat, AnswersWithin50Ms) {
    Connect(GetParam(), 0.02, 0, 10);
    Menu(host_, &TWexa::Start1);
    // Long enough for the round trip to be measured and the delay to settle.
    Steps(5 * 64);
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    for (Side* side : {&host_, &join_}) {
        Use(*side);
        const tk::TControl* bat = side == &host_ ? static_cast<tk::TControl*>(side->w->Schlaeger2)
                                                 : static_cast<tk::TControl*>(side->w->Schlaeger);
        const int top = bat->Top();
        Desktop(*side, {InputKind::Key, top > 200 ? tk::VK_W : tk::VK_S, 0, {}});
        int ms = 0;
        for (; ms < 500 && bat->Top() == top; ms += 16) Step();
        EXPECT_LE(ms, 50) << side->name.toStdString() << " at " << GetParam() << " ms each way, delay "
                          << side->s->Delay();
        EXPECT_EQ(side->s->Stats().ticksWaited, 0) << side->name.toStdString();
    }
}

TEST_F(NetMatch, AMouseFarBelowTheFieldMovesTheBatAndBreaksNothing) {
    Connect();
    Menu(host_, &TWexa::Start1);
    Steps(5 * 64);
    Desktop(host_, {InputKind::Mouse, 4900, tk::ssLeft, {}});
    Desktop(join_, {InputKind::Mouse, -7000, tk::ssRight, {}});
    // A key the game has no use for, from a keyboard the peer knows nothing of.
    Desktop(join_, {InputKind::Key, 0x1FF, 0, {}});
    Steps(6 * 64);
    EXPECT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    for (Side* s : {&host_, &join_}) EXPECT_EQ(s->s->Stats().dropped, 0);
    Use(host_);
    const int left = host_.w->Schlaeger2->Top();
    EXPECT_GT(left, host_.w->ImSpielfeld->Height() - host_.w->Schlaeger2->Height());
    Use(join_);
    EXPECT_EQ(join_.w->Schlaeger2->Top(), left);
    EXPECT_EQ(Compare().second, 0);
}

class NetMatchRecorded : public NetMatch {
public:
    NetMatchRecorded() { logDir_ = std::make_unique<QTemporaryDir>(); }
};

TEST_F(NetMatchRecorded, EscThenNeinOnEitherSideLeavesLogsThatVerify) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    script_ = [](tk::TForm& f) {
        if (auto* quit = qobject_cast<TBeenden*>(&f)) quit->BitBtAbbruch->click();
    };
    Menu(host_, &TWexa::Start1);
    Steps(64);
    for (Side* s : {&join_, &host_, &join_}) {
        Desktop(*s, {InputKind::Key, tk::VK_ESCAPE, 0, {}});
        Desktop(*s, {InputKind::Key, s == &host_ ? tk::VK_W : tk::VK_DOWN, 0, {}});
        Steps(40);
    }
    EXPECT_EQ(otherDialogs_, 3);
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    for (const match::Outcome& out : FinishAndVerify({&host_, &join_})) EXPECT_TRUE(out.done);
    tk::InstallBeepSink(&beeps_);
}

// The result both screens showed is in both logs: the recorder writes its
// block at GAME OVER in a network match too.
TEST_F(NetMatchRecorded, AMatchPlayedToGameOverKeepsItInBothLogs) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Schwer1);
    Menu(host_, &TWexa::Start1);
    // Bats that never move: five rounds of at most 30 s each. The
    // countdown's 3 stands where GAME OVER will.
    const auto over = [] {
        return mDremo::LbCountdown[3] && mDremo::LbCountdown[3]->Visible() &&
               mDremo::LbCountdown[3]->Caption() == QLatin1String("GAME OVER");
    };
    for (int i = 0; i < 64 * 200 && !over(); ++i) Step();
    Steps(8);
    for (Side* s : {&host_, &join_}) {
        Use(*s);
        ASSERT_TRUE(over()) << s->name.toStdString();
        s->recorder->Finish();
    }
    SaveGame(active_->saved);
    active_ = nullptr;
    for (Side* s : {&host_, &join_}) {
        match::Decoded d = match::ReadLog(s->logFile.toStdString());
        ASSERT_TRUE(d.ok) << d.error;
        const auto& r = d.log.records;
        EXPECT_NE(
            std::find_if(r.begin(), r.end(), [](const match::Record& x) { return x.kind == match::Kind::GameOver; }),
            r.end())
            << s->name.toStdString() << ": no GAME OVER in the log";
        const match::Outcome out = match::VerifyLog(std::move(d.log));
        EXPECT_FALSE(out.diverged) << s->name.toStdString() << ": " << out.difference;
    }
    tk::InstallBeepSink(&beeps_);
}

TEST_F(NetMatchRecorded, TwoGamesThatPartAreStoppedWithTheirMatchLogs) {
    Connect();
    Menu(host_, &TWexa::Start1);
    Steps(64 * 5);
    // Something only one machine saw: the joiner's right bat jumps.
    Use(join_);
    join_.w->Schlaeger->SetTop(join_.w->Schlaeger->Top() + 45);
    std::map<const Side*, QString> shown;
    for (Side* s : {&host_, &join_})
        QObject::connect(s->s.get(), &net::Session::Ended, [&shown, s](const QString& why) { shown[s] = why; });
    // Stopped within a quarter second.
    for (int i = 0; i < 16 && (Playing(host_) || Playing(join_)); ++i) Step();
    std::vector<match::Record> inputs[2];
    for (Side* s : {&host_, &join_}) {
        EXPECT_EQ(s->s->GetState(), net::Session::State::Ended);
        EXPECT_TRUE(s->s->Why().contains(QStringLiteral("auseinandergelaufen"))) << s->s->Why().toStdString();
        EXPECT_EQ(s->s->LogFile(), s->logFile);
        EXPECT_TRUE(s->s->Why().contains(s->s->LogFile()));
        // What the player reads names the file, and it is there.
        EXPECT_TRUE(shown[s].contains(s->logFile)) << shown[s].toStdString();
        EXPECT_TRUE(QFileInfo::exists(s->logFile));
        const match::Decoded d = match::ReadLog(s->s->LogFile().toStdString());
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_TRUE(d.log.Finished());
        // The match begins where the session fixes the window's size; the
        // name each player gave at start-up comes before.
        const auto& r = d.log.records;
        const auto begin = std::find_if(r.begin(), r.end(), [](const match::Record& x) {
            return x.kind == match::Kind::Resize && x.a == 768 && x.b == 592;
        });
        ASSERT_NE(begin, r.end());
        for (auto it = begin; it + 1 != r.end(); ++it) {
            match::Record x = *it;
            x.tick -= begin->tick;
            x.state = -1;
            // Each machine shows its own player's name in its checked states.
            if (match::Checked(x.kind)) x.text.clear();
            inputs[s == &join_].push_back(x);
        }
    }
    // In lockstep both machines applied the same inputs on the same ticks,
    // the host's Start among them.
    EXPECT_EQ(inputs[0], inputs[1]);
    EXPECT_NE(std::find_if(inputs[0].begin(), inputs[0].end(),
                           [](const match::Record& r) {
                               return r.kind == match::Kind::Menu && r.a == static_cast<int>(MenuCommand::Start);
                           }),
              inputs[0].end());
    Use(host_);
    EXPECT_EQ(host_.w->LbSpielerName->Caption(), QStringLiteral("Anna"));
}

// A player far away: 65 ms each way, 2 % of the datagrams lost, up to
// 10 ms of jitter. Each side runs on a guess of the other's keys and puts it
// right when they come; both record their match.
class NetMatchFar : public NetMatchLossy {
public:
    NetMatchFar() { logDir_ = std::make_unique<QTemporaryDir>(); }

protected:
    void Far() { Connect(65, 0.02, 0, 10); }
    void Play(int steps, std::uint32_t seed) {
        std::mt19937 rng(seed);
        for (int i = 0; i < steps; ++i) {
            if (rng() % 6 == 0) Desktop(host_, {InputKind::Key, rng() % 2 ? tk::VK_W : tk::VK_S, 0, {}});
            if (rng() % 6 == 0) Desktop(join_, {InputKind::Key, rng() % 2 ? tk::VK_UP : tk::VK_DOWN, 0, {}});
            if (rng() % 40 == 0) Desktop(join_, {InputKind::Mouse, static_cast<int>(rng() % 500), tk::ssRight, {}});
            Step();
        }
    }
};

// The peer's pause and level change reach a match that runs on a guess: they
// land on a tick both know of in time, so no guess is wrong about them and
// nothing jumps back on either screen.
TEST_F(NetMatchFar, ThePeersPauseAndLevelLandOnATickBothKnow) {
    Far();
    Menu(host_, &TWexa::Start1);
    Play(8 * 64, 5);
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    // The host has run past the joiner's last known tick: what the joiner
    // does now lands on ticks the host ran on a guess.
    EXPECT_GT(host_.s->SessionTick(), host_.s->ConfirmedTick());
    const std::int64_t wrongBefore = host_.s->Stats().mispredicted;
    const std::uint64_t heard = host_.beeps.count;
    Desktop(join_, {InputKind::Key, tk::VK_P, 0, {}});
    Menu(join_, &TWexa::Schwer1);
    for (int i = 0; i < 12 && !join_.w->LbPause->Visible(); ++i) Step();
    ASSERT_TRUE(join_.w->LbPause->Visible());
    // The host shows it on the same tick, give or take the step between the
    // two games.
    int steps = 0;
    for (; steps < 32 && !host_.w->LbPause->Visible(); ++steps) Step();
    EXPECT_LE(steps, 1);
    Steps(32);
    for (Side* s : {&host_, &join_}) {
        EXPECT_TRUE(s->w->LbPause->Visible()) << s->name.toStdString();
        EXPECT_EQ(s->w->Schwer1->Caption(), QStringLiteral("--> Schwer")) << s->name.toStdString();
    }
    EXPECT_EQ(host_.s->Stats().mispredicted, wrongBefore);
    EXPECT_EQ(host_.beeps.count, heard + 1);
    const int ballLeft = host_.w->Ball->Left();
    Steps(64);
    EXPECT_EQ(host_.w->Ball->Left(), ballLeft) << "paused";
    Desktop(join_, {InputKind::Key, tk::VK_P, 0, {}});
    Play(20 * 64, 9);
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    EXPECT_NE(host_.w->Ball->Left(), ballLeft);
    const auto [common, differ] = Compare();
    EXPECT_GT(common, 20 * 8);
    EXPECT_EQ(differ, 0);
    for (Side* s : {&host_, &join_}) {
        const net::SessionStats& st = s->s->Stats();
        EXPECT_EQ(s->s->Delay(), net::kMinDelay) << s->name.toStdString();
        EXPECT_EQ(st.ticksWaited, 0) << s->name.toStdString() << ": the guesses cover the way";
        EXPECT_LE(st.maxPredicted, net::Lockstep::kMaxPredict);
        EXPECT_LE(st.maxRolledBack, net::Lockstep::kMaxPredict);
        EXPECT_GT(st.mispredicted, 20);
        EXPECT_FALSE(s->s->Stalled());
    }
    FinishAndVerify({&host_, &join_});
}

// Counts what a window paints while its match runs again ticks it ran
// before.
struct PaintsOfThePast : QObject {
    PaintsOfThePast(const TWexa& window, const net::Session& session) : w(window), s(session) {
        qApp->installEventFilter(this);
    }
    ~PaintsOfThePast() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            const auto* widget = static_cast<QWidget*>(o);
            if (widget->window() == &w) (s.Rerunning() ? past : present)++;
        }
        return false;
    }
    const TWexa& w;
    const net::Session& s;
    int past = 0, present = 0;
};

// Round ends and the joiner's keys over a lossy link: both sides go back
// and run forward again often, and neither ever paints what lies between.
TEST_F(NetMatchFar, NothingFromThePastIsEverPainted) {
    Far();
    Menu(host_, &TWexa::Schwer1);
    Menu(host_, &TWexa::Start1);
    PaintsOfThePast host(*host_.w, *host_.s), join(*join_.w, *join_.s);
    for (int i = 0; i < 30 * 64; ++i) {
        Play(1, static_cast<std::uint32_t>(i));
        // What a screen shows between two steps.
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    for (Side* s : {&host_, &join_}) EXPECT_GT(s->s->Stats().rollbacks, 50) << s->name.toStdString();
    EXPECT_GT(host.present + join.present, 100);
    EXPECT_EQ(host.past, 0);
    EXPECT_EQ(join.past, 0);
}

// P held down at the joiner, its repeat on every tick: both screens pause
// and go on at a person's pace, the same on both, without a jump.
TEST_F(NetMatchFar, APeerHoldingPDownPausesAtAPersonsPace) {
    Far();
    Menu(host_, &TWexa::Start1);
    Play(6 * 64, 3);
    Steps(64);
    const std::int64_t wrongBefore = host_.s->Stats().mispredicted;
    int changes = 0;
    bool paused = host_.w->LbPause->Visible();
    for (int i = 0; i < 2 * 64; ++i) {
        Desktop(join_, {InputKind::Key, tk::VK_P, 0, {}});
        Step();
        changes += host_.w->LbPause->Visible() != paused;
        paused = host_.w->LbPause->Visible();
    }
    Steps(32);
    EXPECT_GE(changes, 4);
    EXPECT_LE(changes, 2 * 64 / static_cast<int>(net::Lockstep::kCommandGap) + 1);
    EXPECT_EQ(host_.s->Stats().mispredicted, wrongBefore);
    EXPECT_EQ(host_.w->LbPause->Visible(), join_.w->LbPause->Visible());
    EXPECT_EQ(Compare().second, 0);
}

// The joiner's machine fell behind by a few ticks (it began late, it was
// busy). The host slows a little until both stand at the same tick, and
// then keeps the full pace.
TEST_F(NetMatchFar, TheSideAheadSlowsUntilBothStandAtTheSameTick) {
    Far();
    for (int i = 0; i < 3; ++i) Step(16, true, false);
    const auto lead = [&] { return host_.s->SessionTick() - join_.s->SessionTick(); };
    EXPECT_GE(lead(), 2);
    const std::int64_t waited = host_.s->Stats().ticksWaited;
    double slowest = 1;
    for (int i = 0; i < 2 * 64; ++i) {
        Play(1, i);
        slowest = std::min(slowest, host_.s->Pace());
        EXPECT_EQ(join_.s->Pace(), 1.0);
    }
    EXPECT_LT(slowest, 1.0);
    EXPECT_GT(slowest, 0.95) << "slowed by a little";
    Play(20 * 64, 2);
    EXPECT_LE(std::abs(lead()), 1);
    EXPECT_EQ(host_.s->Pace(), 1.0);
    EXPECT_EQ(host_.s->Stats().ticksWaited, waited) << "slowed, never stalled";
}

// The joiner leaves while the host stands on a guess: the guess is what
// happened, and the host's log holds it.
TEST_F(NetMatchFar, APeerThatLeavesMidGuessLeavesALogThatVerifies) {
    Far();
    Menu(host_, &TWexa::Start1);
    Play(5 * 64, 21);
    Desktop(host_, {InputKind::Key, tk::VK_W, 0, {}});
    Step();
    Use(join_);
    join_.s->Leave();
    Use(host_);
    ASSERT_GT(host_.s->SessionTick(), host_.s->ConfirmedTick());
    for (int i = 0; i < 64 && Playing(host_); ++i) Step(16, true, false);
    ASSERT_EQ(host_.s->GetState(), net::Session::State::Ended);
    host_.s->Dismiss();
    Play(64, 22);
    FinishAndVerify({&host_});
}

// GAME OVER comes while both players drag their bat with the mouse, over a
// link that loses datagrams: both logs check out, and each holds GAME OVER
// once.
TEST_F(NetMatchFar, AMouseHeldThroughGameOverLeavesLogsThatVerifyOnBothSides) {
    Connect(65, 0.1, 0, 10);
    Menu(host_, &TWexa::Schwer1);
    Menu(host_, &TWexa::Start1);
    const auto over = [] {
        return mDremo::LbCountdown[3] && mDremo::LbCountdown[3]->Visible() &&
               mDremo::LbCountdown[3]->Caption() == QLatin1String("GAME OVER");
    };
    // The bats stay near the top and wobble there on every tick, so the
    // ball is lost round after round while the buttons are held.
    const auto drag = [&](int i) {
        Desktop(host_, {InputKind::Mouse, 4 + i % 7, tk::ssLeft, {}});
        Desktop(join_, {InputKind::Mouse, 3 + i % 5, tk::ssRight, {}});
    };
    int i = 0;
    for (; i < 64 * 200; ++i) {
        drag(i);
        Step();
        Use(host_);
        if (over()) break;
    }
    ASSERT_TRUE(over());
    for (int k = 0; k < 64 * 3; ++k, ++i) {
        drag(i);
        Step();
    }
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    for (Side* s : {&host_, &join_}) {
        Use(*s);
        EXPECT_TRUE(over()) << s->name.toStdString();
    }
    FinishAndVerify({&host_, &join_});
    for (Side* s : {&host_, &join_}) {
        const match::Decoded d = match::ReadLog(s->logFile.toStdString());
        ASSERT_TRUE(d.ok) << s->name.toStdString() << ": " << d.error;
        EXPECT_TRUE(s->recorder->Stopped().empty()) << s->name.toStdString() << ": " << s->recorder->Stopped();
        EXPECT_TRUE(d.log.Finished()) << s->name.toStdString();
        const auto& r = d.log.records;
        EXPECT_EQ(
            std::count_if(r.begin(), r.end(), [](const match::Record& x) { return x.kind == match::Kind::GameOver; }),
            1)
            << s->name.toStdString();
    }
    tk::InstallBeepSink(&beeps_);
}

// The host at ::1: the bridges on both sides carry the match.
class NetMatchIPv6 : public NetMatch {
protected:
    void SetUp() override {
        if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
        joinAt_ = QStringLiteral("::1");
        NetMatch::SetUp();
    }
    // 127.0.0.1 or ::1 at a port.
    static std::pair<sockaddr_storage, socklen_t> Loopback(int family, std::uint16_t port) {
        sockaddr_storage a{};
        if (family == AF_INET6) {
            auto& six = reinterpret_cast<sockaddr_in6&>(a);
            six.sin6_family = AF_INET6;
            six.sin6_addr = in6addr_loopback;
            six.sin6_port = htons(port);
            return {a, sizeof six};
        }
        auto& four = reinterpret_cast<sockaddr_in&>(a);
        four.sin_family = AF_INET;
        four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        four.sin_port = htons(port);
        return {a, sizeof four};
    }
    // A sender of its own on loopback, at a port the system picks; it
    // sends `bytes` to `port` of the same family.
    struct Stranger {
        explicit Stranger(int family) : family(family), fd(::socket(family, SOCK_DGRAM, 0)) {
            const auto [a, len] = Loopback(family, 0);
            EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), len), 0);
        }
        ~Stranger() { ::close(fd); }
        void Send(std::uint16_t port, const QByteArray& bytes) const {
            const auto [to, len] = Loopback(family, port);
            EXPECT_EQ(::sendto(fd, bytes.constData(), static_cast<std::size_t>(bytes.size()), 0,
                               reinterpret_cast<const sockaddr*>(&to), len),
                      bytes.size());
        }
        int family;
        int fd;
    };
};

TEST_F(NetMatchIPv6, StrayDatagramsAtTheBridgesAreDroppedAndCounted) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    Menu(host_, &TWexa::Start1);
    Steps(64);
    const net::Bridge& host = *host_.s->GetBridge();
    const net::Bridge& join = *join_.s->GetBridge();
    // The bridges judge a datagram by where it comes from and its size,
    // never by what it says.
    const QByteArray junk(48, 'z');
    const struct {
        const char* what;
        int family;
        std::uint16_t port;
        QByteArray bytes;
        const net::Bridge& at;
    } cases[] = {
        {"another sender at the joiner's IPv6 socket", AF_INET6, join.OuterPort(), junk, join},
        {"another program at the joiner's socket for ENet", AF_INET, join.InnerPort(), junk, join},
        {"a datagram larger than ENet's at the host", AF_INET6, host_.s->Port(),
         QByteArray(net::Bridge::kMaxDatagram + 1, 'x'), host},
    };
    for (const auto& c : cases) {
        const int before = c.at.Dropped();
        Stranger(c.family).Send(c.port, c.bytes);
        Steps(4);
        EXPECT_EQ(c.at.Dropped(), before + 1) << c.what;
    }
    EXPECT_EQ(host.Routes(), 1);
    Steps(64);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
    for (Side* s : {&host_, &join_}) EXPECT_EQ(s->s->Stats().dropped, 0);
}

TEST_F(NetMatchIPv6, AFloodOfSendersCostsTheHostAFewSocketsAtMost) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << host_.s->Why().toStdString();
    const net::Bridge& host = *host_.s->GetBridge();
    ASSERT_EQ(host.Routes(), 1);
    constexpr int kSenders = 50;
    {
        std::vector<std::unique_ptr<Stranger>> senders;
        for (int i = 0; i < kSenders; ++i) {
            senders.push_back(std::make_unique<Stranger>(AF_INET6));
            senders.back()->Send(host_.s->Port(), QByteArray("x"));
        }
        Steps(4);
        EXPECT_EQ(host.Routes(), net::Bridge::kMaxRoutes);
        EXPECT_EQ(host.Dropped(), kSenders - (net::Bridge::kMaxRoutes - 1));
    }
    // The match goes on meanwhile; the quiet senders make room again, the
    // player who keeps sending keeps the place.
    for (std::int64_t ms = 0; ms <= net::Bridge::kIdleMs + 100; ms += 16) Step();
    EXPECT_EQ(host.Routes(), 1);
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(Compare().second, 0);
}

TEST_F(NetMatchIPv6, SendersThatNeverCompleteAHandshakeLockNobodyOut) {
    Open(host_, Config(net::Role::Host));
    // Every place of the bridge taken by a sender of one byte every two seconds.
    std::vector<std::unique_ptr<Stranger>> senders;
    for (int i = 0; i < net::Bridge::kMaxRoutes; ++i) senders.push_back(std::make_unique<Stranger>(AF_INET6));
    for (int round = 0; round < 3; ++round) {
        for (const auto& s : senders) s->Send(host_.s->Port(), QByteArray("x"));
        for (int i = 0; i < 2000 / 16; ++i) Step(16, true, false);
    }
    ASSERT_EQ(host_.s->GetBridge()->Routes(), net::Bridge::kMaxRoutes);
    Open(join_, Config(net::Role::Join, host_.s->Port()));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    EXPECT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
}

}  // namespace

namespace {

TEST(NetMatchLogs, KeptInTheStateFolderAndOnlyTheNewest) {
    QTemporaryDir state;
    const QByteArray before = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QDir dir(state.filePath(QStringLiteral("wexa")));
    ASSERT_TRUE(dir.mkpath(QStringLiteral(".")));
    // Logs that killed games left behind, the oldest first, and a file of the player's.
    const QDateTime t0 = QDateTime::currentDateTimeUtc().addDays(-30);
    for (int i = 0; i < 25; ++i) {
        QFile f(dir.filePath(QStringLiteral("wexa-netz-%1-x.wexalog").arg(100 + i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setFileTime(t0.addSecs(i * 60), QFileDevice::FileModificationTime);
    }
    QFile own(dir.filePath(QStringLiteral("meine.wexalog")));
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.close();

    const QString path = net::NewMatchLogPath();
    EXPECT_EQ(QFileInfo(path).absolutePath(), dir.absolutePath());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("wexa-netz-")));
    const QStringList left = dir.entryList({QStringLiteral("wexa-netz-*")}, QDir::Files, QDir::Name);
    ASSERT_EQ(left.size(), net::kKeptLogs - 1);
    EXPECT_EQ(left.front(), QStringLiteral("wexa-netz-106-x.wexalog"));
    EXPECT_TRUE(own.exists());
    if (before.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", before);
}

TEST_F(NetMatch, TheSmallWindowsAskWaitAndSayWhy) {
    Use(host_);
    QStringList seen;
    // --join without an address asks for it; what is wrong with an answer
    // is said in the question, which stays for another try.
    QStringList problems;
    script_ = [&](tk::TForm& f) {
        seen << f.objectName();
        auto* ask = qobject_cast<net::TBeitretenListe*>(&f);
        if (!ask) return;
        for (const char* wrong : {"", "[::1", ":99999", "rechner:99999"}) {
            ask->EdAdresse->SetText(QString::fromLatin1(wrong));
            ask->BitBtOk->click();
            EXPECT_TRUE(ask->isVisible()) << wrong;
            EXPECT_TRUE(ask->MeProblem->isVisible()) << wrong;
            problems << ask->MeProblem->toPlainText();
        }
        ask->BitBtAbbruch->click();
    };
    net::NetOptions join;
    join.mode = net::NetOptions::Mode::Join;
    net::AttachNetwork(*host_.w, join, QStringLiteral("1.0"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("BeitretenListe")});
    ASSERT_EQ(problems.size(), 4);
    EXPECT_TRUE(problems[0].contains(QStringLiteral("Bitte")));
    EXPECT_TRUE(problems[1].contains(QStringLiteral("[::1")));
    EXPECT_TRUE(problems[3].contains(QStringLiteral("rechner:99999")));
    EXPECT_FALSE(host_.w->findChild<net::Session*>());

    // A host that will not play with this version: the reason comes back
    // in the question, with the address as typed, for another try.
    Open(join_, Config(net::Role::Host, 0, QStringLiteral("0.9")));
    const std::uint16_t otherPort = join_.s->Port();
    Use(host_);
    seen.clear();
    problems.clear();
    QStringList typed;
    int asked = 0;
    script_ = [&](tk::TForm& f) {
        seen << f.objectName();
        if (auto* ask = qobject_cast<net::TBeitretenListe*>(&f)) {
            typed << ask->EdAdresse->Text();
            problems << (ask->MeProblem->isVisible() ? ask->MeProblem->toPlainText() : QString());
            if (asked++ == 0) {
                ask->EdAdresse->SetText(QStringLiteral("127.0.0.1:%1").arg(otherPort));
                ask->BitBtOk->click();
            } else {
                ask->BitBtAbbruch->click();
            }
        }
        if (qobject_cast<net::TWarten*>(&f)) {
            auto* mine = host_.w->findChild<net::Session*>();
            ASSERT_TRUE(mine);
            for (int i = 0; i < 2000 && mine->GetState() == net::Session::State::Waiting; ++i) {
                Pump(join_);
                Use(host_);
                mine->Pump();
            }
        }
    };
    net::AttachNetwork(*host_.w, join, QStringLiteral("1.0"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("BeitretenListe"), QStringLiteral("Warten"),
                                 QStringLiteral("BeitretenListe")}));
    ASSERT_EQ(problems.size(), 2);
    EXPECT_TRUE(problems[0].isEmpty());
    EXPECT_TRUE(problems[1].contains(QStringLiteral("andere Version"))) << problems[1].toStdString();
    EXPECT_EQ(typed.value(1), QStringLiteral("127.0.0.1:%1").arg(otherPort));
    EXPECT_FALSE(host_.w->findChild<net::Session*>());
    Use(join_);
    join_.s.reset();
    Use(host_);

    // "Abbrechen" in the question: no match, no message.
    seen.clear();
    script_ = [&](tk::TForm& f) {
        seen << f.objectName();
        if (auto* ask = qobject_cast<net::TBeitretenListe*>(&f)) ask->BitBtAbbruch->click();
    };
    net::AttachNetwork(*host_.w, join, QStringLiteral("1.0"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("BeitretenListe")});

    // The host waits in a window that names its port; "Abbrechen" gives up
    // the wait and leaves the window for local play.
    net::NetOptions host;
    host.mode = net::NetOptions::Mode::Host;
    host.port = FreePort();
    seen.clear();
    script_ = [&](tk::TForm& f) {
        seen << f.objectName();
        if (auto* wait = qobject_cast<net::TWarten*>(&f)) {
            seen << wait->LbPort->Caption();
            wait->BitBtAbbruch->click();
        }
    };
    net::AttachNetwork(*host_.w, host, QStringLiteral("1.0"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Warten"), QStringLiteral("Port %1 (UDP)").arg(host.port)}));
    EXPECT_FALSE(host_.w->findChild<net::Session*>());
    const int top = host_.w->Schlaeger->Top();
    Desktop(host_, {InputKind::Key, tk::VK_UP, 0, {}});
    EXPECT_EQ(host_.w->Schlaeger->Top(), top - 15);
}

// ---------------------------------------------------------------- spectators

// Two players and whoever watches the host. The host's own log is shared
// live; each spectator's gathered log must be that log, byte for byte.
class NetMatchWatched : public NetMatch {
protected:
    NetMatchWatched() {
        logDir_ = std::make_unique<QTemporaryDir>();
        live_ = std::make_shared<match::LiveLog>();
    }
    void SetUp() override {
        NetMatch::SetUp();
        host_.recorder->ShareLive(live_);
    }
    void ConnectWith(net::SessionConfig hostConfig) {
        Open(host_, std::move(hostConfig));
        Open(join_, Config(net::Role::Join, host_.s->Port()));
        for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    }
    net::Watching::Config WatchConfig(QString version = QStringLiteral("1.0"),
                                      QString at = QStringLiteral("127.0.0.1")) {
        net::Watching::Config c{std::move(at), host_.s->Port(), std::move(version), [this] { return netMs_; }};
        c.pumpTimer = false;
        return c;
    }
    // Pumped with the host until it is answered or turned away.
    void Greet(net::Watching& w) {
        for (int i = 0; i < 200 && w.GetState() == net::Watching::State::Connecting; ++i) {
            w.Pump();
            Pump(host_);
        }
    }
    std::unique_ptr<net::Watching> Watch(QString version = QStringLiteral("1.0"),
                                         QString at = QStringLiteral("127.0.0.1")) {
        auto w = std::make_unique<net::Watching>(WatchConfig(std::move(version), std::move(at)));
        EXPECT_TRUE(w->Open()) << w->Why().toStdString();
        Greet(*w);
        return w;
    }
    // Steps of the match with the spectators reading between them.
    void Watched(int n, std::initializer_list<net::Watching*> spectators) {
        for (int i = 0; i < n; ++i) {
            Step();
            for (net::Watching* w : spectators) Read(*w);
        }
    }
    // A spectator on a path reads what its shuttles carried on the event loop.
    void Read(net::Watching& w) {
        if (shuttled_) QCoreApplication::processEvents();
        w.Pump();
    }
    // A match with both players at the keys.
    void Play(int n, std::initializer_list<net::Watching*> spectators, unsigned seed = 3) {
        std::mt19937 rng(seed);
        const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
        for (int i = 0; i < n; ++i) {
            for (Side* s : {&host_, &join_})
                if (rng() % 100 < 20) Desktop(*s, {InputKind::Key, keys[rng() % 4], 0, {}});
            Watched(1, spectators);
        }
    }
    // The host ends its log and leaves once all is confirmed; the spectators
    // hear the rest and the goodbye.
    void End(std::initializer_list<net::Watching*> spectators) {
        Watched(64, spectators);
        Use(host_);
        host_.recorder->Finish();
        host_.s->Leave();
        for (int i = 0; i < 200; ++i)
            for (net::Watching* w : spectators) Read(*w);
    }
    bool shuttled_ = false;
    static match::Outcome Verify(const std::vector<std::uint8_t>& bytes) {
        match::Decoded d = match::Decode(bytes);
        EXPECT_TRUE(d.ok) << d.error;
        return match::VerifyLog(std::move(d.log));
    }
    std::vector<std::uint8_t> HostFile() const {
        QFile f(host_.logFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        return {b.begin(), b.end()};
    }
    void ExpectSameMatch(std::initializer_list<net::Watching*> spectators) {
        SaveGame(active_->saved);
        active_ = nullptr;
        const std::vector<std::uint8_t> file = HostFile();
        const match::Outcome host = Verify(file);
        EXPECT_FALSE(host.diverged) << host.difference;
        for (net::Watching* w : spectators) {
            EXPECT_TRUE(w->HostLeft()) << w->Why().toStdString();
            EXPECT_EQ(w->Bytes().size(), file.size());
            EXPECT_TRUE(w->Bytes() == file);
            const match::Outcome seen = Verify(w->Bytes());
            EXPECT_FALSE(seen.diverged) << seen.difference;
            EXPECT_TRUE(seen.done);
            EXPECT_EQ(seen.final, host.final);
        }
    }
};

// Two spectators, one there before the joiner and one from the third minute
// on: neither takes the joiner's seat, both end with the host's log, and
// the players' two games stay one.
TEST_F(NetMatchWatched, SpectatorsEarlyAndLateEndWithThePlayersMatch) {
    Open(host_, Config(net::Role::Host));
    const auto early = Watch();
    ASSERT_EQ(early->GetState(), net::Watching::State::Watching);
    Open(join_, Config(net::Role::Join, host_.s->Port()));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) {
        PumpBoth();
        early->Pump();
    }
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
    EXPECT_EQ(host_.s->PeerName(), QStringLiteral("Bernd"));
    Menu(join_, &TWexa::Start1);
    Play(64 * 120, {early.get()});
    const auto late = Watch();
    Play(64 * 30, {early.get(), late.get()}, 5);
    // Never ahead of what the host has closed.
    EXPECT_LE(late->Closed(), live_->closed);
    EXPECT_GT(late->Closed(), live_->closed - 64);
    // Each tick's records come as it closes, not only at the next round.
    EXPECT_TRUE(late->Bytes() == live_->bytes);
    const match::Decoded sofar = match::Decode(late->Bytes());
    ASSERT_TRUE(sofar.ok && !sofar.log.records.empty()) << sofar.error;
    EXPECT_GT(sofar.log.records.back().tick, late->Closed() - 64);
    EXPECT_EQ(host_.s->Stats().spectators, 2);
    // Both learn who plays: the early one once the joiner came.
    for (net::Watching* w : {early.get(), late.get()}) EXPECT_EQ(w->Players(), QStringLiteral("Anna gegen Bernd"));
    EXPECT_EQ(Compare().second, 0);
    End({early.get(), late.get()});
    for (net::Watching* w : {early.get(), late.get()})
        EXPECT_EQ(w->Why(), QStringLiteral("Das Spiel ist zu Ende: der Gastgeber hat es beendet."));
    ExpectSameMatch({early.get(), late.get()});
}

// A spectator that stops reading fills its window and is let go; the
// match goes on at full pace, and the one still reading gets everything.
TEST_F(NetMatchWatched, AStalledSpectatorIsDroppedWhileTheMatchGoesOn) {
    net::SessionConfig c = Config(net::Role::Host);
    c.spectatorWindow = 2048;
    ConnectWith(std::move(c));
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    const auto reading = Watch();
    const auto stalled = Watch();
    stalled->SetReading(false);
    Menu(host_, &TWexa::Start1);
    const std::int64_t before = host_.s->SessionTick();
    Play(64 * 20, {reading.get(), stalled.get()});
    EXPECT_EQ(host_.s->Stats().spectatorsDropped, 1);
    EXPECT_EQ(host_.s->SpectatorCount(), 1u);
    EXPECT_LE(host_.s->SpectatorBytesHeld(), 2048u + net::kMaxFeedBytes + 16);
    // 20 s of steps of 16 ms: 1250 ticks of the clock's 1/64 s, less a few.
    EXPECT_GT(host_.s->SessionTick() - before, 64 * 20 * 16 * 64 / 1000 - 16);
    EXPECT_EQ(Compare().second, 0);
    End({reading.get()});
    ExpectSameMatch({reading.get()});
}

// What a hostile spectator may send: inputs, a player's greeting, a flood
// of junk. Each drops it at once and none reaches the match; another
// version is told so and never watches.
TEST_F(NetMatchWatched, AHostileSpectatorChangesNothing) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    const auto honest = Watch();
    net::Ticks inputs;
    inputs.closed = static_cast<std::uint32_t>(host_.s->SessionTick() + 4);
    inputs.inputs = {{inputs.closed, {InputKind::Key, tk::VK_W, 0, {}}}};
    QByteArray junk(600, 'x');
    const QByteArray sends[] = {net::Encode(inputs), net::Encode(net::Hello{net::kProtocol, "1.0", "Mallory", 0}), junk,
                                net::Encode(net::Watch{net::kProtocol, "1.0"})};
    int dropped = 0;
    for (const QByteArray& bytes : sends) {
        const auto hostile = Watch();
        ASSERT_EQ(hostile->GetState(), net::Watching::State::Watching);
        for (int i = 0; i < 50; ++i) hostile->SendRaw(bytes, i % 2 == 0);
        Watched(32, {honest.get(), hostile.get()});
        EXPECT_EQ(host_.s->Stats().spectatorsDropped, ++dropped);
        EXPECT_EQ(hostile->GetState(), net::Watching::State::Ended);
    }
    const auto other = Watch(QStringLiteral("0.9"));
    Watched(16, {honest.get(), other.get()});
    EXPECT_EQ(other->GetState(), net::Watching::State::Ended);
    EXPECT_TRUE(other->Why().contains(QStringLiteral("andere Version"))) << other->Why().toStdString();
    EXPECT_TRUE(Playing(host_) && Playing(join_));
    EXPECT_EQ(host_.s->PeerName(), QStringLiteral("Bernd"));
    EXPECT_EQ(host_.s->Stats().dropped, 0);
    EXPECT_EQ(Compare().second, 0);
    End({honest.get()});
    ExpectSameMatch({honest.get()});
}

// The joiner leaves mid-match: the host's match ends on its side, its log
// ends with what its last guesses made final, and the spectator gets all of
// it, the end too, and the host's goodbye.
TEST_F(NetMatchWatched, WhenTheJoinerLeavesTheSpectatorGetsTheHostsWholeLog) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    // As the window does: the log ends when the match does.
    QObject::connect(host_.s.get(), &net::Session::Ended, [this] { host_.recorder->Finish(); });
    const auto spectator = Watch();
    Menu(host_, &TWexa::Start1);
    Play(64 * 10, {spectator.get()});
    Use(join_);
    join_.s->Leave();
    for (int i = 0; i < 400 && Playing(host_); ++i) Watched(1, {spectator.get()});
    ASSERT_FALSE(Playing(host_));
    for (int i = 0; i < 200; ++i) spectator->Pump();
    // Told what ended it: not the host.
    EXPECT_EQ(spectator->Why(),
              QStringLiteral("Das Spiel ist zu Ende: die Verbindung zwischen den Spielern ist beendet."));
    ExpectSameMatch({spectator.get()});
}

// The join question lists the host's running match as the host announces
// it; "Zuschauen" on it begins watching that host while the two play on,
// and the spectator ends with the host's log.
TEST_F(NetMatchWatched, ZuschauenInTheJoinQuestionWatchesTheRunningMatch) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    Play(64 * 5, {});
    std::unique_ptr<net::Watching> watching;
    net::NetOptions ask;
    ask.mode = net::NetOptions::Mode::Join;
    ask.watch = [&](const net::WatchTarget& t) {
        net::WatchStart begun = net::StartWatching(t, QStringLiteral("1.0"), host_.w, [this] { return netMs_; });
        watching = std::move(begun.watching);
        return begun.why;
    };
    const QString row = QStringLiteral("Anna gegen Bernd – läuft, 127.0.0.1, Port %1").arg(host_.s->Port());
    bool listed = false;
    int asked = 0;
    script_ = [&](tk::TForm& f) {
        if (auto* q = qobject_cast<net::TBeitretenListe*>(&f); q && asked++ > 0) {
            q->BitBtAbbruch->click();  // asked again: watching did not begin
        } else if (q) {
            const net::Announcement news = net::HostNews(*host_.s, QStringLiteral("Anna"), QStringLiteral("1.0"));
            q->GetFinder()->Take(net::EncodeAnnouncement(news), QHostAddress(QHostAddress::LocalHost));
            q->Refresh();
            const auto found = q->LbSpiele->findItems(row, Qt::MatchExactly);
            listed = found.size() == 1;
            if (listed) q->LbSpiele->setCurrentItem(found[0]);
            q->BitBtZuschauen->click();
        } else if (qobject_cast<net::TWarten*>(&f)) {
            // The match goes on while the spectator waits for its log.
            for (int i = 0; i < 400 && f.isVisible(); ++i) {
                Step();
                QCoreApplication::processEvents();
            }
        }
    };
    Use(host_);
    net::AttachNetwork(*host_.w, ask, QStringLiteral("1.0"));
    EXPECT_TRUE(listed) << row.toStdString();
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(watching);
    EXPECT_EQ(watching->Players(), QStringLiteral("Anna gegen Bernd"));
    EXPECT_TRUE(host_.w->findChildren<net::Session*>().empty()) << "watching opens no session of a player";
    Play(64 * 5, {watching.get()});
    End({watching.get()});
    ExpectSameMatch({watching.get()});
}

// Nine want to watch: eight may.
TEST_F(NetMatchWatched, AtMostEightWatch) {
    Connect();
    std::vector<std::unique_ptr<net::Watching>> crowd;
    for (int i = 0; i < 9; ++i) crowd.push_back(Watch());
    Steps(16);
    for (auto& w : crowd) w->Pump();
    EXPECT_EQ(host_.s->SpectatorCount(), 8u);
    EXPECT_EQ(crowd.back()->GetState(), net::Watching::State::Ended);
    EXPECT_TRUE(crowd.back()->Why().contains(QStringLiteral("kein Platz"))) << crowd.back()->Why().toStdString();
}

// Spectators by the room's code, in a network namespace of the test's own
// (ICE offers no loopback address) with mosquitto on its loopback. The
// players' games meet over loopback as above; the room's seat is taken by
// the joiner's side of the meeting alone.
class NetMatchWatchedByCode : public NetMatchWatched {
protected:
    void SetUp() override {
        NetMatchWatched::SetUp();
        std::string why;
        if (!testing_wexa::PrivateNetwork(why)) GTEST_SKIP() << why << ": skipped";
        broker_ = std::make_unique<testing_wexa::Broker>();
        if (!broker_->installed) GTEST_SKIP() << "no mosquitto to start on loopback: skipped";
        ASSERT_TRUE(broker_->up) << "mosquitto did not come up on loopback";
        shuttled_ = true;
        code_ = net::ParseRoomCode(net::NewRoomCode()).symbols;
    }
    net::RendezvousConfig Room(bool host, const QString& name) const {
        net::RendezvousConfig c;
        c.host = host;
        c.code = code_;
        c.brokerHost = QStringLiteral("127.0.0.1");
        c.brokerPort = broker_->port;
        c.name = name;
        c.version = QStringLiteral("1.0");
        return c;
    }
    // The host's room with its desk, and the seat taken.
    void OpenRoom(net::WatchDesk& desk) {
        net::RendezvousConfig c = Room(true, QStringLiteral("Anna"));
        c.watchAsked = [&desk](const QByteArray& ticket, const net::Peer& p) { return desk.Ask(ticket, p); };
        room_ = std::make_unique<net::Rendezvous>(c);
        desk.SetRoom(room_.get());
        seat_ = std::make_unique<net::Rendezvous>(Room(false, QStringLiteral("Bernd")));
        room_->Start();
        room_->SetLocalDescription("players-path");
        seat_->Start();
        seat_->SetLocalDescription("joiner-path");
        ASSERT_TRUE(QTest::qWaitFor([&] { return room_->GetState() == net::Rendezvous::State::Seated; }, 5000));
    }
    // A spectator by the code, watching through its own path.
    struct ByCode {
        std::unique_ptr<net::InternetWatch> meeting;
        std::shared_ptr<QObject> carrier;
        std::unique_ptr<net::Watching> watching;
    };
    // No STUN server: nothing beyond the namespace is asked.
    net::InternetWatch::Setup SpectatorSetup() const {
        net::InternetWatch::Setup setup;
        setup.code = code_;
        setup.servers.brokerHost = QStringLiteral("127.0.0.1");
        setup.servers.brokerPort = broker_->port;
        setup.servers.ice = {};
        setup.name = QStringLiteral("Zoe");
        setup.version = QStringLiteral("1.0");
        return setup;
    }
    ByCode WatchByCode() {
        ByCode b;
        b.meeting = std::make_unique<net::InternetWatch>(SpectatorSetup());
        b.meeting->Start();
        EXPECT_TRUE(QTest::qWaitFor([&] { return b.meeting->IsReady() || b.meeting->HasFailed(); }, 10000));
        EXPECT_TRUE(b.meeting->IsReady()) << b.meeting->Line().toStdString();
        net::Watching::Config c{QStringLiteral("127.0.0.1"), b.meeting->LocalPort(), QStringLiteral("1.0"),
                                [this] { return netMs_; }};
        c.pumpTimer = false;
        b.carrier = b.meeting->TakeCarrier();
        b.watching = std::make_unique<net::Watching>(c);
        EXPECT_TRUE(b.watching->Open()) << b.watching->Why().toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                Read(*b.watching);
                Pump(host_);
                return b.watching->GetState() != net::Watching::State::Connecting;
            },
            5000));
        return b;
    }
    // The host has taken `n` spectators in: their greetings come through the shuttles.
    bool HostWatchedBy(std::size_t n) {
        return QTest::qWaitFor(
            [&] {
                Pump(host_);
                return host_.s->SpectatorCount() == n;
            },
            5000);
    }
    std::unique_ptr<testing_wexa::Broker> broker_;
    QString code_;
    std::unique_ptr<net::Rendezvous> room_, seat_;
};

// Two spectators by code, each on a path of its own that the host's shuttle
// delivers to its ENet on 127.0.0.1. One leaves mid-match and its path goes
// while the other's stays; the one who stays ends with the host's log.
TEST_F(NetMatchWatchedByCode, EachSpectatorWatchesThroughAPathOfItsOwn) {
    ConnectWith(Config(net::Role::Host));
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
    net::WatchDesk desk({}, [this] { return host_.s->Port(); });
    desk.SetQuiet(1000);
    OpenRoom(desk);
    Menu(join_, &TWexa::Start1);
    Play(64 * 10, {});
    ByCode stays = WatchByCode(), leaves = WatchByCode();
    ASSERT_EQ(stays.watching->GetState(), net::Watching::State::Watching) << stays.watching->Why().toStdString();
    ASSERT_EQ(leaves.watching->GetState(), net::Watching::State::Watching);
    EXPECT_EQ(desk.Paths(), 2u);
    EXPECT_TRUE(HostWatchedBy(2));
    Play(64 * 20, {stays.watching.get(), leaves.watching.get()});
    EXPECT_GT(leaves.watching->Closed(), 64 * 20);

    leaves.watching->Leave();
    // The host's ENet lets that connection go and sends nothing more over
    // its path; the path goes, the other stays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Watched(1, {stays.watching.get()});
            return desk.Paths() == 1;
        },
        5000));
    EXPECT_EQ(host_.s->SpectatorCount(), 1u);
    Play(64 * 10, {stays.watching.get()}, 5);
    EXPECT_EQ(Compare().second, 0);
    End({stays.watching.get()});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Read(*stays.watching);
            return stays.watching->GetState() == net::Watching::State::Ended;
        },
        5000));
    ExpectSameMatch({stays.watching.get()});
    EXPECT_EQ(seat_->GetState(), net::Rendezvous::State::Seated) << "the seat stayed the joiner's";
}

// Eight paths at once: the ninth is told there is no place, before any
// path is made for it.
TEST_F(NetMatchWatchedByCode, ANinthSpectatorIsToldThereIsNoPlace) {
    Connect();
    net::WatchDesk desk({}, [this] { return host_.s->Port(); });
    OpenRoom(desk);
    std::vector<ByCode> crowd;
    for (std::size_t i = 0; i < net::Spectators::kMax; ++i) crowd.push_back(WatchByCode());
    EXPECT_EQ(desk.Paths(), net::Spectators::kMax);
    EXPECT_TRUE(HostWatchedBy(net::Spectators::kMax));
    net::InternetWatch ninth(SpectatorSetup());
    ninth.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ninth.HasFailed() || ninth.IsReady(); }, 5000));
    EXPECT_EQ(ninth.Line(), QStringLiteral("Diesem Spiel schauen schon 8 zu; mehr Plätze gibt es nicht."));
    EXPECT_EQ(desk.Paths(), net::Spectators::kMax);
}

// The joiner far and lossy: the host runs on guesses and goes back, and
// its spectators still get only what it finally ran.
TEST_F(NetMatchWatched, ThroughALossyRelaySpectatorsGetOnlyWhatWasConfirmed) {
    Open(host_, Config(net::Role::Host));
    relay_.emplace(host_.s->Port(), 0, 0.0, 5);
    Open(join_, Config(net::Role::Join, relay_->Port()));
    for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
    ASSERT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
    relay_->SetLink(40, 0.1, 0.05, 20);
    const auto spectator = Watch();
    Menu(host_, &TWexa::Start1);
    Play(64 * 40, {spectator.get()}, 9);
    EXPECT_GT(host_.s->Stats().mispredicted, 0);
    EXPECT_LE(spectator->Closed(), live_->closed);
    EXPECT_EQ(Compare().second, 0);
    relay_->SetLink(0, 0, 0, 0);
    End({spectator.get()});
    ExpectSameMatch({spectator.get()});
}

// A host's name is looked up beside the window: Open and Pump return while
// the lookup hangs, and the wait for an answer runs meanwhile; a name that
// is nowhere says so; once the name is answered, the spectator watches.
TEST_F(NetMatchWatched, ASpectatorLooksTheHostsNameUpBesideTheWindow) {
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    const std::thread::id mine = std::this_thread::get_id();
    // Answers 127.0.0.1 or nothing once the test lets it; never in the
    // test's own thread. The guard only keeps a lookup in the caller's
    // thread from hanging the suite.
    auto named = [&](std::shared_future<bool> found) {
        net::Watching::Config c = WatchConfig();
        c.address = QStringLiteral("zuschauerrechner");
        c.resolve = [found, mine](const QString&, std::uint16_t) {
            net::Destination d;
            d.found = std::this_thread::get_id() != mine &&
                      found.wait_for(std::chrono::seconds(10)) == std::future_status::ready && found.get();
            d.v4.s_addr = htonl(INADDR_LOOPBACK);
            return d;
        };
        auto w = std::make_unique<net::Watching>(c);
        EXPECT_TRUE(w->Open()) << w->Why().toStdString();
        return w;
    };
    auto untilAnswered = [](net::Watching& w) {
        for (int i = 0; i < 1'000'000 && w.GetState() == net::Watching::State::Looking; ++i) {
            std::this_thread::yield();
            w.Pump();
        }
    };

    // The lookup hangs: nothing waits for it, and after the answer time
    // the spectator gives up as when nobody answers.
    std::promise<bool> hanging;
    const auto hung = named(hanging.get_future().share());
    for (int i = 0; i < 16; ++i) {
        hung->Pump();
        Step();
        EXPECT_EQ(hung->GetState(), net::Watching::State::Looking);
    }
    netMs_ += 10001;
    hung->Pump();
    EXPECT_EQ(hung->GetState(), net::Watching::State::Ended);
    EXPECT_TRUE(hung->Why().contains(QStringLiteral("Keine Verbindung"))) << hung->Why().toStdString();
    hanging.set_value(true);

    // A name that is nowhere ends the watching and says so.
    std::promise<bool> none;
    const auto nowhere = named(none.get_future().share());
    QString ended;
    QObject::connect(nowhere.get(), &net::Watching::Ended, [&ended](const QString& why) { ended = why; });
    none.set_value(false);
    untilAnswered(*nowhere);
    EXPECT_EQ(nowhere->GetState(), net::Watching::State::Ended);
    EXPECT_EQ(ended, QStringLiteral("Den Rechner „zuschauerrechner“ gibt es nicht."));

    // Found: it watches the match to its end.
    std::promise<bool> found;
    const auto w = named(found.get_future().share());
    found.set_value(true);
    untilAnswered(*w);
    Greet(*w);
    ASSERT_EQ(w->GetState(), net::Watching::State::Watching) << w->Why().toStdString();
    Play(64 * 5, {w.get()});
    EXPECT_EQ(w->Players(), QStringLiteral("Anna gegen Bernd"));
    End({w.get()});
    ExpectSameMatch({w.get()});
}

// A host watched over IPv6: the spectator comes through the bridges on
// both sides, its greeting reaches the host, and it gets the whole log.
TEST_F(NetMatchWatched, AHostWatchedOverIPv6SendsTheWholeLog) {
    if (!HasIPv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback (::1)";
    Connect();
    ASSERT_TRUE(Playing(host_) && Playing(join_));
    Menu(host_, &TWexa::Start1);
    Play(64 * 3, {});
    const auto w = Watch(QStringLiteral("1.0"), QStringLiteral("::1"));
    ASSERT_EQ(w->GetState(), net::Watching::State::Watching) << w->Why().toStdString();
    Play(64 * 10, {w.get()});
    ASSERT_TRUE(host_.s->GetBridge());
    EXPECT_EQ(host_.s->GetBridge()->Routes(), 1) << "the spectator alone comes over IPv6";
    EXPECT_EQ(host_.s->SpectatorCount(), 1u);
    End({w.get()});
    ExpectSameMatch({w.get()});
}

// ------------------------------- last: in a network of this process's own
// From the first of these on, the process stays in its own network
// namespace, where loopback is the only network and announcing is safe.

// The host announces itself as the menu's host does; a finder on the
// announcements' port hears it.
class NetMatchAnnounced : public NetMatchWatched {
protected:
    void SetUp() override {
        REQUIRE_PRIVATE_LOOPBACK();
        NetMatchWatched::SetUp();
        finder_ = std::make_unique<net::Finder>(net::kAnnouncePort);
        ASSERT_TRUE(finder_->Listening());
    }
    net::Announcement Said(net::Announcement::State state, bool placeFree = true) const {
        const bool running = state == net::Announcement::State::Running;
        return {QStringLiteral("Anna"),
                host_.s->Port(),
                QStringLiteral("1.0"),
                state,
                running ? QStringLiteral("Bernd") : QString(),
                placeFree};
    }
    // What loopback carries is in the finder's socket at once: it only
    // needs its turns.
    bool Hears(const net::Announcement& a, int withinMs = 2000) {
        return QTest::qWaitFor(
            [&] {
                const auto games = finder_->Games();
                return games.size() == 1 && games.front().what == a;
            },
            withinMs);
    }
    net::Announcer* Announcing() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto found = host_.s->findChildren<net::Announcer*>();
        return found.empty() ? nullptr : found.front();
    }
    void Join() {
        Open(join_, Config(net::Role::Join, host_.s->Port()));
        for (int i = 0; i < 2000 && !(Settled(host_) && Settled(join_)); ++i) PumpBoth();
        ASSERT_TRUE(Playing(host_) && Playing(join_)) << join_.s->Why().toStdString();
    }
    std::unique_ptr<net::Finder> finder_;
};

// A match that may be watched is announced as running from its first
// tick, with both names, says when its places are all taken and when one
// is free again, and falls silent when the match ends.
TEST_F(NetMatchAnnounced, ARunningMatchSaysWhoPlaysAndWhetherAPlaceIsLeft) {
    using State = net::Announcement::State;
    Open(host_, Config(net::Role::Host));
    EXPECT_EQ(net::AnnounceHost(*host_.s, QStringLiteral("1.0")), QStringLiteral("im lokalen Netz angekündigt"));
    EXPECT_TRUE(Hears(Said(State::Waiting)));
    Join();
    // At once, not a second later.
    EXPECT_TRUE(Hears(Said(State::Running), 300));
    std::vector<std::unique_ptr<net::Watching>> crowd;
    for (std::size_t i = 0; i < net::Spectators::kMax; ++i) crowd.push_back(Watch());
    ASSERT_EQ(host_.s->SpectatorCount(), net::Spectators::kMax);
    // The next announcement says it as it stands now.
    ASSERT_NE(Announcing(), nullptr);
    Announcing()->SendNow();
    EXPECT_TRUE(Hears(Said(State::Running, false)));
    crowd.back()->Leave();
    for (int i = 0; i < 200 && host_.s->SpectatorCount() == net::Spectators::kMax; ++i) Pump(host_);
    Announcing()->SendNow();
    EXPECT_TRUE(Hears(Said(State::Running, true)));
    Use(join_);
    join_.s->Leave();
    for (int i = 0; i < 200 && Playing(host_); ++i) Pump(host_);
    EXPECT_FALSE(Playing(host_));
    EXPECT_EQ(Announcing(), nullptr) << "a match that ended is announced no more";
}

// Nobody may watch: once the player came, the host is announced no more.
TEST_F(NetMatchAnnounced, AMatchNobodyMayWatchIsNotAnnouncedOnceItRuns) {
    net::SessionConfig c = Config(net::Role::Host);
    c.live.reset();
    Open(host_, std::move(c));
    net::AnnounceHost(*host_.s, QStringLiteral("1.0"));
    EXPECT_TRUE(Hears(Said(net::Announcement::State::Waiting)));
    EXPECT_NE(Announcing(), nullptr);
    Join();
    EXPECT_EQ(Announcing(), nullptr);
}

}  // namespace
