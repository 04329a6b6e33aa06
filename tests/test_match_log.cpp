// Match logs: scripted matches on the manual clock are recorded through the
// program's own input paths, decoded and played again, and must end on the
// same state at every round start; the matches kept in tests/matches must
// still play as they were recorded; damaged files are refused with a reason.

#include "dialogs/mBeenden.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/gamepads.h"
#include "match/match_log.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/gamepads.h"
#include "toolkit/zufall.h"

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

using namespace testing_wexa;
using namespace mDremo;

namespace {

std::vector<std::uint8_t> ReadBytes(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh main window whose whole life is recorded, as `wexa --record` does.
class RecordTest : public WexaTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("partie.wexalog"));
        h = std::make_unique<Harness>();
        std::string error;
        recorder = match::Recorder::Create(path.toStdString(), "1.0", error);
        ASSERT_TRUE(recorder) << error;
        recorder->Attach();
        h->scripts.push_back([](tk::TForm& f) {
            auto& d = static_cast<TSpielername&>(f);
            d.EdSpielername->SetText(QStringLiteral("Anna"));
            d.BitBtOk->click();
        });
        wexa = new TWexa;
        recorder->EndWith(wexa);
        Activate(wexa);
    }
    void TearDown() override {
        recorder.reset();
        WexaTest::TearDown();
    }

    // Ends the recording with the window, reads the file back and plays it
    // again in a fresh window.
    match::Outcome Replayed(const char* keepAs = nullptr) {
        const State played = CaptureMatch(W()).values;
        W().close();
        recorder.reset();
        const auto bytes = ReadBytes(path);
        if (const char* out = std::getenv("WEXA_WRITE_MATCHES"); out && keepAs) {
            std::ofstream(std::string(out) + "/" + keepAs + match::kFileSuffix, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        size = bytes.size();
        match::Decoded d = match::Decode(bytes);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_TRUE(d.log.Finished());
        log = d.log;
        TearDown();
        match::Outcome out = match::VerifyLog(std::move(d.log));
        EXPECT_FALSE(out.diverged) << out.difference;
        EXPECT_TRUE(out.done);
        EXPECT_EQ(out.final, played) << "the replay ends where the match ended";
        return out;
    }
    using State = match::State;

    // Both players at the keys several times a second for `ms`.
    void Lively(int ms) {
        const int keys[] = {Qt::Key_Up, Qt::Key_W, Qt::Key_Down, Qt::Key_S, Qt::Key_Down, Qt::Key_W};
        for (int t = 0, i = 0; t < ms; t += 125, ++i) {
            Key(keys[i % 6]);
            Advance(125);
        }
    }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<match::Recorder> recorder;
    std::size_t size = 0;
    match::Log log;
};

TEST_F(RecordTest, KeysAndPauseAtLeichtPlayAgainAndStaySmall) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(30000);
    Key(Qt::Key_P);
    Advance(3000);
    Key(Qt::Key_P);
    Lively(30000);
    const match::Outcome out = Replayed("leicht_tasten_pause");
    EXPECT_GE(out.rounds, 1);
    // A minute of both players at the keys, eight presses a second.
    EXPECT_LE(size, 8u * 1024) << "bytes for a lively minute";
}

TEST_F(RecordTest, MouseAtNormalChosenInPlay) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(5000);
    Key(Qt::Key_B, Qt::ControlModifier);
    for (int i = 0; i < 400; ++i) {
        // Several moves within one tick: only the last one is kept.
        MouseMove(100 + (i * 7) % 300, Qt::RightButton);
        MouseMove(110 + (i * 7) % 300, Qt::RightButton);
        MouseMove(200 + (i * 11) % 250, Qt::LeftButton);
        MouseMove(150, Qt::LeftButton | Qt::RightButton);
        Advance(40);
    }
    Replayed("normal_maus");
    int moves = 0;
    for (std::size_t i = 1; i < log.records.size(); ++i) {
        const match::Record& a = log.records[i - 1];
        const match::Record& b = log.records[i];
        if (b.kind != match::Kind::Mouse) continue;
        ++moves;
        EXPECT_FALSE(a.kind == match::Kind::Mouse && a.tick == b.tick && a.b == b.b)
            << "two moves with the same buttons in tick " << b.tick;
    }
    EXPECT_GE(moves, 3 * 400) << "a move for each change of buttons";
}

// A pad's held direction repeats from a timer of the clock; its key lands
// once every timer of that tick has run, where a replay puts it too.
TEST_F(RecordTest, AnInputSetOffByATimerLandsAfterTheTicksTimers) {
    tk::TTimer pad(nullptr, 500), later(nullptr, 500);
    int topSeenLater = 0;
    pad.OnTimer = [&] {
        pad.Stop();
        TheDoor().FromDesktop({InputKind::Key, tk::VK_DOWN, 0, {}});
    };
    later.OnTimer = [&] {
        later.Stop();
        topSeenLater = W().Schlaeger->Top();
    };
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(5000);
    const int top = W().Schlaeger->Top();
    std::vector<std::int64_t> stamps;
    TheDoor().Listen([&](const Input& in, const Stamp& s) {
        if (in.kind == InputKind::Key) stamps.push_back(s.tick);
    });
    pad.Start();
    later.Start();
    Advance(600);
    EXPECT_EQ(topSeenLater, top) << "the key waited for the rest of its tick";
    EXPECT_EQ(W().Schlaeger->Top(), top + 15);
    EXPECT_EQ(stamps, std::vector<std::int64_t>{h->clock.Tick() - 6}) << "stamped with the pad timer's tick";
}

TEST_F(RecordTest, SchwerWithObstaclesThenLeichtInPlay) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(1000);
    Key(Qt::Key_C, Qt::ControlModifier);  // Schwer during the countdown
    Lively(20000);
    Key(Qt::Key_A, Qt::ControlModifier);  // Leicht in play
    Lively(10000);
    Key(Qt::Key_B, Qt::ControlModifier);  // Normal in play
    Lively(10000);
    Replayed("schwer_leicht_normal");
}

TEST_F(RecordTest, NameChangeResizeAndADeclinedQuitWhileTheBallRuns) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(6000);
    // The dialogs stay open a while; the match runs on behind them.
    h->scripts.push_back([this](tk::TForm& f) {
        Advance(700);
        auto& d = static_cast<TSpielername&>(f);
        d.EdSpielername->SetText(QStringLiteral("Bärbel <b>"));
        d.BitBtOk->click();
    });
    Key(Qt::Key_N, Qt::ControlModifier);
    Lively(2000);
    W().SetClientSize(770, 640);
    Lively(2000);
    h->scripts.push_back([this](tk::TForm& f) {
        Advance(450);
        static_cast<TBeenden&>(f).BitBtAbbruch->click();
    });
    Key(Qt::Key_Escape);
    Lively(4000);
    Replayed("name_groesse_beenden");
    EXPECT_TRUE(std::any_of(log.records.begin(), log.records.end(), [](const match::Record& r) {
        return r.kind == match::Kind::Name && r.text == "Bärbel <b>";
    }));
}

TEST_F(RecordTest, GameOverThenANewMatch) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(1000);
    Key(Qt::Key_C, Qt::ControlModifier);
    // Nobody plays: the misses and the time bar end the match.
    auto over = [this] { return W().LbLeben->Caption() == "0" || W().LbLeben2->Caption() == "0"; };
    for (int i = 0; i < 600 && !over(); ++i) Advance(1000);
    ASSERT_TRUE(over()) << "GAME OVER";
    Advance(2000);
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(8000);
    const match::Outcome out = Replayed("gameover_neu");
    EXPECT_GE(out.rounds, 6) << "rounds of the first match and the new one";
}

TEST_F(RecordTest, GamepadRepeatsLandBetweenTicks) {
    tk::Gamepads* pads = AttachGamepads(W());
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    pads->AddPad(fds[0], QStringLiteral("pad1"), tk::PadStick{-32768, 32767});
    auto send = [&](std::uint16_t type, std::uint16_t code, int value) {
        input_event r[2]{};
        r[0].type = type;
        r[0].code = code;
        r[0].value = value;
        r[1].type = EV_SYN;
        r[1].code = SYN_REPORT;
        ASSERT_EQ(::write(fds[1], r, sizeof r), static_cast<ssize_t>(sizeof r));
        for (int i = 0; i < 100; ++i) {
            int unread = 0;
            ASSERT_EQ(::ioctl(fds[1], FIONREAD, &unread), 0);
            if (unread == 0) break;
            QCoreApplication::processEvents();
        }
    };
    send(EV_KEY, BTN_SOUTH, 1);  // a round starts
    send(EV_KEY, BTN_SOUTH, 0);
    Advance(4500);
    for (int i = 0; i < 6; ++i) {
        // Held for a while: the repeats come from a timer of the clock.
        send(EV_ABS, ABS_HAT0Y, i % 2 ? 1 : -1);
        Advance(1300);
        send(EV_ABS, ABS_HAT0Y, 0);
        Advance(300);
    }
    ::close(fds[1]);
    Replayed("gamepad");
    EXPECT_TRUE(std::any_of(log.records.begin(), log.records.end(),
                            [](const match::Record& r) { return r.kind == match::Kind::Key && r.a == tk::VK_W; }));
}

// A log that is changed in one input is caught, with its tick; a log that a
// crash cut off after a round start still plays up to there.
TEST_F(RecordTest, ChangedLogPartsFromTheMatchAndACutOffLogPlaysToItsLastRound) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(20000);
    Replayed();
    match::Log changed = log;
    auto key = std::find_if(changed.records.begin(), changed.records.end(), [](const match::Record& r) {
        return r.kind == match::Kind::Key && r.a == tk::VK_UP && r.tick > 64 * 6;
    });
    ASSERT_NE(key, changed.records.end());
    key->a = tk::VK_DOWN;
    const match::Outcome out = match::VerifyLog(changed);
    EXPECT_TRUE(out.diverged);
    EXPECT_GE(out.tick, key->tick);
    EXPECT_NE(out.difference.find("bat.right"), std::string::npos) << out.difference;

    match::Log cut = log;
    cut.records.pop_back();  // the end never reached the disk
    const match::Outcome partial = match::VerifyLog(cut);
    EXPECT_FALSE(partial.diverged) << partial.difference;
    EXPECT_TRUE(partial.done);
}

// A source may seed the random numbers with no input of the game behind it,
// as a network match does when it begins: the replay reads that seed again.
// A round start the replay misses is still caught.
TEST_F(RecordTest, ASeedFromASourcePlaysAgainAndAMissedRoundStartIsCaught) {
    Advance(500);
    tk::ZufallStart();
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(6000);
    Replayed();
    match::Log missed = log;
    const auto start = std::find_if(missed.records.begin(), missed.records.end(), [](const match::Record& r) {
        return r.kind == match::Kind::Menu && r.a == static_cast<int>(MenuCommand::Start);
    });
    ASSERT_NE(start, missed.records.end());
    missed.records.erase(start);
    const match::Outcome out = match::VerifyLog(missed);
    EXPECT_TRUE(out.diverged);
}

TEST_F(RecordTest, AFileThatExistsIsNeverOverwritten) {
    std::string error;
    EXPECT_FALSE(match::Recorder::Create(path.toStdString(), "1.0", error));
    EXPECT_NE(error.find("gibt es schon"), std::string::npos) << error;
}

// The matches kept with the tests play exactly as they were recorded: a
// change to the game's rules or physics shows here.
TEST(KeptMatches, EveryKeptMatchPlaysAsRecorded) {
    const QDir kept(QStringLiteral(WEXA_MATCHES_DIR));
    const QStringList files = kept.entryList({QStringLiteral("*.wexalog")}, QDir::Files, QDir::Name);
    ASSERT_GE(files.size(), 6);
    for (const QString& f : files) {
        match::Decoded d = match::ReadLog(kept.filePath(f).toStdString());
        ASSERT_TRUE(d.ok) << f.toStdString() << ": " << d.error;
        const match::Outcome out = match::VerifyLog(std::move(d.log));
        EXPECT_FALSE(out.diverged) << f.toStdString() << ": " << out.difference;
        EXPECT_TRUE(out.done) << f.toStdString();
    }
}

// The window's replay runs on the program's clock: it holds the clock before
// every tick an input is due on, delivers it from the event loop and lets
// the clock go again; the match's dialogs are answered from nested loops.
// The clock's monotonic source runs ahead on every reading, so the match
// plays as fast as the event loop turns, without waiting.
TEST(WindowedReplay, KeptMatchesPlayToTheirEndOnTheProgramsClock) {
    for (const char* name : {"name_groesse_beenden", "von_hand_xvfb"}) {
        match::Decoded d = match::ReadLog(std::string(WEXA_MATCHES_DIR) + "/" + name + match::kFileSuffix);
        ASSERT_TRUE(d.ok) << d.error;
        const match::State last = d.log.states.back();
        std::int64_t mono = 0;
        tk::RealClock clock([&mono] { return mono += 4000; });
        tk::InstallClock(&clock);
        tk::CountingBeep beep;
        tk::InstallBeepSink(&beep);
        TheDoor().Reset();
        {
            match::Replay replay(std::move(d.log));
            clock.SetPace(8);
            replay.Attach(clock, true);
            int finished = 0;
            replay.OnFinished = [&] { ++finished; };
            std::unique_ptr<TWexa> w(new TWexa);
            // The people at the window change nothing.
            TheDoor().FromDesktop({InputKind::Key, tk::VK_UP, 0, {}});
            TheDoor().FromDesktop({InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}});
            for (int i = 0; i < 2'000'000 && !replay.Finished(); ++i) QCoreApplication::processEvents();
            EXPECT_TRUE(replay.Result().done) << name;
            EXPECT_FALSE(replay.Result().diverged) << name << ": " << replay.Result().difference;
            EXPECT_EQ(finished, 1);
            EXPECT_EQ(CaptureMatch(*w).values, last) << name << ": the last picture stays";
        }
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }
}

// ------------------------------------------------------------ the decoder

std::vector<std::uint8_t> Valid() {
    match::Log log;
    log.gameVersion = "1.0";
    log.states = {{}, {}};
    log.states[1][0] = 344;
    log.records = {
        {0, match::Kind::RoundStart, 50709000, 0, {}, 0},
        {90, match::Kind::Name, 0, 0, "Anna", -1},
        {100, match::Kind::Menu, 0, 0, {}, -1},
        {140, match::Kind::Key, tk::VK_UP, 0, {}, -1},
        {141, match::Kind::Mouse, 200, tk::ssLeft, {}, -1},
        {141, match::Kind::Mouse, 190, tk::ssLeft, {}, -1},
        {180, match::Kind::Resize, 770, 600, {}, -1},
        {4000, match::Kind::QuitDeclined, 0, 0, {}, -1},
        {4100, match::Kind::End, 0, 0, {}, 1},
    };
    return match::EncodeLog(log);
}

TEST(MatchLogFormat, EncodedLogDecodesToTheSameLog) {
    const auto bytes = Valid();
    const match::Decoded d = match::Decode(bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(match::EncodeLog(d.log), bytes);
    EXPECT_EQ(d.log.records.size(), 9u);
    EXPECT_EQ(d.log.records[5].a, 190);
    EXPECT_EQ(d.log.states[1][0], 344);
    EXPECT_TRUE(d.log.Finished());
}

TEST(MatchLogFormat, DamagedFilesAreRefusedWithAReason) {
    const auto good = Valid();
    const std::size_t header = std::strlen(match::kFormatName) + 2 + 3;
    auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        auto b = good;
        b.erase(b.begin() + static_cast<long>(at), b.end());
        b.insert(b.end(), bytes.begin(), bytes.end());
        return b;
    };
    auto changed = [&](std::size_t at, std::uint8_t v) {
        auto b = good;
        b[at] = v;
        return b;
    };
    // One block holding a single record after the start-up reading.
    auto oneRecord = [&](std::vector<std::uint8_t> rec) {
        std::vector<std::uint8_t> block = {7, 0, 0};  // round start at tick 0, reading 0
        block.insert(block.end(), match::kStateFields, 0);
        block.insert(block.end(), rec.begin(), rec.end());
        std::vector<std::uint8_t> b(good.begin(), good.begin() + static_cast<long>(header));
        b.push_back(static_cast<std::uint8_t>(block.size()));
        b.insert(b.end(), block.begin(), block.end());
        return b;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "leer"},
        {"another format", {'G', 'I', 'F', '8', '9', 'a'}, "keine Wexa-Partie"},
        {"text", {'h', 'a', 'l', 'l', 'o', '\n'}, "keine Wexa-Partie"},
        {"another format version", changed(std::strlen(match::kFormatName), 2), "Formatversion 2"},
        {"cut in the name", with(5, {}), "abgeschnitten"},
        {"cut in the header", with(header - 1, {}), "abgeschnitten"},
        {"header only", with(header, {}), "keine Partie"},
        {"cut in a block", with(good.size() - 3, {}), "abgeschnitten"},
        {"a block longer than the file", with(header, {0x90, 0x01, 7}), "abgeschnitten"},
        {"a hostile block length", with(header, {0xFF, 0xFF, 0xFF, 0x7F}), "Blocklänge"},
        {"an endless number", with(header, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         "abgeschnitten"},
        {"no game version", changed(std::strlen(match::kFormatName) + 1, 0), "Spielversion"},
        {"a key beyond the codes", oneRecord({0, 0x80, 0x04}), "Taste"},
        {"an unknown menu command", oneRecord({3, 9}), "Menübefehl"},
        {"a window of no size", oneRecord({6, 0, 5}), "Fenstergröße"},
        {"a mouse move before any buttons", oneRecord({1, 2}), "ohne Maustasten"},
        {"mouse buttons that do not exist", oneRecord({2, 4, 0}), "Maustasten"},
        {"a name that is not UTF-8", oneRecord({4, 2, 0xC3, 0x28}), "UTF-8"},
        {"a hostile name length", oneRecord({4, 0xFF, 0xFF, 0x03}), "zu lang"},
        {"a time of day past midnight", oneRecord({7, 0, 0x80, 0xB8, 0x99, 0x29}), "Uhrzeit"},
        {"an unknown record", oneRecord({7, 9}), "unbekannter Eintrag"},
        {"a tick past every match", oneRecord({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 38}), "Zeitpunkt"},
        {"a record cut at the block's end", oneRecord({6, 0x80}), "unvollständig"},
        {"a record after the end", with(good.size(), {1, 5}), "nach dem Ende"},
        {"no start-up reading first", with(header, {2, 0, 38}), "Programmstart"},
    };
    for (const auto& c : cases) {
        const match::Decoded d = match::Decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << c.what << ": " << d.error;
    }
}

}  // namespace
