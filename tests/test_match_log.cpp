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
#include "match/steering.h"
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

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <limits>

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
        h->scripts.push_back(AnswerName(QStringLiteral("Anna")));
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
    const mDremo::Attachment ear =
        TheDoor().Attach(mDremo::Seat::Watcher, {.hear = [&](const Input& in, const Stamp& s) {
                             if (in.kind == InputKind::Key) stamps.push_back(s.tick);
                         }});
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

// The name box takes any length; the log keeps the name whole, so the
// replay shows what the match showed.
TEST_F(RecordTest, ALongNameIsRecordedWhole) {
    const QString name = QString(600, QChar(0x00E4)) + QStringLiteral("\U0001F3D3");
    h->scripts.push_back(AnswerName(name));
    Key(Qt::Key_N, Qt::ControlModifier);
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(3000);
    Replayed();
    EXPECT_TRUE(std::any_of(log.records.begin(), log.records.end(), [&name](const match::Record& r) {
        return r.kind == match::Kind::Name && r.text == name.toStdString();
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

    // Cut off right after the match's first round start: that round counts.
    match::Log started = log;
    const auto second = std::find_if(started.records.begin() + 1, started.records.end(),
                                     [](const match::Record& r) { return r.kind == match::Kind::RoundStart; });
    ASSERT_NE(second, started.records.end());
    started.records.erase(second + 1, started.records.end());
    const match::Outcome first = match::VerifyLog(started);
    EXPECT_TRUE(first.done) << first.difference;
    EXPECT_EQ(first.rounds, 1);

    // The name is part of what is checked, and is printed so that it
    // cannot steer a terminal.
    match::Log renamed = log;
    auto name = std::find_if(renamed.records.begin(), renamed.records.end(),
                             [](const match::Record& r) { return r.kind == match::Kind::Name; });
    ASSERT_NE(name, renamed.records.end());
    name->text = "Mo\x1B]0;x\x07nd";
    const match::Outcome other = match::VerifyLog(renamed);
    EXPECT_TRUE(other.diverged);
    EXPECT_NE(other.difference.find("Name „Anna“/„Mo\\x1B]0;x\\x07nd“"), std::string::npos) << other.difference;
    EXPECT_EQ(other.difference.find('\x1B'), std::string::npos);
    // A name of the largest size a file holds makes a line of readable length.
    name->text = std::string(match::kMaxNameBytes, 'x');
    const match::Outcome huge = match::VerifyLog(renamed);
    EXPECT_TRUE(huge.diverged);
    EXPECT_LT(huge.difference.size(), 600u) << huge.difference.substr(0, 200);
    EXPECT_NE(huge.difference.find(std::string(match::kShownChars, 'x') + "\u2026“"), std::string::npos);
}

// Read as it is, without the program ending, the file plays to its last
// round start; killed right after GAME OVER, it keeps the result.
TEST_F(RecordTest, TheFileAsItStandsPlaysToItsLastRoundStartAndToGameOver) {
    int reads = 0;
    const mDremo::Attachment ear = TheDoor().Attach(mDremo::Seat::Watcher, {.hear = [&](const Input& in, const Stamp&) {
                                                        if (in.kind != InputKind::TimeOfDay) return;
                                                        const match::Decoded d = match::Decode(ReadBytes(path));
                                                        ASSERT_TRUE(d.ok) << d.error;
                                                        EXPECT_EQ(d.log.records.back().kind, match::Kind::RoundStart);
                                                        ++reads;
                                                    }});
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(1000);
    Key(Qt::Key_C, Qt::ControlModifier);
    auto over = [this] { return W().LbLeben->Caption() == "0" || W().LbLeben2->Caption() == "0"; };
    for (int i = 0; i < 600 && !over(); ++i) Advance(250);
    ASSERT_TRUE(over()) << "GAME OVER";
    EXPECT_GE(reads, 3);
    const State shown = CaptureMatch(W()).values;
    Advance(2000);
    match::Decoded d = match::Decode(ReadBytes(path));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.log.records.back().kind, match::Kind::GameOver);
    EXPECT_EQ(std::count_if(d.log.records.begin(), d.log.records.end(),
                            [](const match::Record& r) { return r.kind == match::Kind::GameOver; }),
              1)
        << "one block at GAME OVER, none at a countdown";
    const State& atOver = d.log.states[static_cast<std::size_t>(d.log.records.back().state)];
    EXPECT_TRUE(atOver[7] == 0 || atOver[8] == 0) << "no lives left on one side";
    const match::Outcome out = match::VerifyLog(std::move(d.log));
    EXPECT_TRUE(out.done);
    EXPECT_FALSE(out.diverged) << out.difference;
    for (const std::size_t field :
         {MatchState::Field("lives.left"), MatchState::Field("lives.right"), MatchState::Field("points.left"),
          MatchState::Field("points.right"), MatchState::Field("gameover")})
        EXPECT_EQ(out.final[field], shown[field]) << MatchState::kNames[field] << " as GAME OVER showed it";
}

// SIGTERM, SIGINT and SIGHUP close the window as "Beenden" does: the log
// gets its end.
class RecordSignalTest : public RecordTest, public ::testing::WithParamInterface<int> {};

TEST_P(RecordSignalTest, ASignalEndsTheLogAndClosesTheWindow) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Lively(3000);
    const State played = CaptureMatch(W()).values;
    std::raise(GetParam());
    for (int i = 0; i < 1000 && W().isVisible(); ++i) QCoreApplication::processEvents();
    EXPECT_FALSE(W().isVisible());
    const match::Decoded d = match::Decode(ReadBytes(path));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.log.Finished());
    EXPECT_EQ(d.log.states.back(), played);
}
INSTANTIATE_TEST_SUITE_P(EndSignals, RecordSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

// A full disk (here: a file size limit) stops the recording, keeps every
// block written before, tells the player once and lets the game go on.
TEST_F(RecordTest, AFailedWriteKeepsTheRoundsBeforeAndTheGameGoesOn) {
    Key(Qt::Key_S, Qt::ControlModifier);
    Advance(1000);
    Key(Qt::Key_C, Qt::ControlModifier);
    auto rounds = [this] {
        const match::Decoded d = match::Decode(ReadBytes(path));
        return std::count_if(d.log.records.begin(), d.log.records.end(),
                             [](const match::Record& r) { return r.kind == match::Kind::RoundStart; });
    };
    for (int i = 0; i < 400 && rounds() < 3; ++i) Advance(250);
    ASSERT_GE(rounds(), 3);
    struct stat st {};
    ASSERT_EQ(::stat(path.toStdString().c_str(), &st), 0);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlimit small{static_cast<rlim_t>(st.st_size + 10), old.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    for (int i = 0; i < 400 && recorder->Stopped().empty(); ++i) Advance(250);
    ::setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(recorder->Stopped(), "die Datei darf nicht größer werden");
    auto* notice = W().findChild<tk::TLabel*>(QStringLiteral("LbHinweis"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->Visible());
    EXPECT_TRUE(notice->Caption().startsWith(QStringLiteral("Aufnahme beendet: die Datei darf nicht größer werden")))
        << notice->Caption().toStdString();
    // The game goes on, and nothing more is kept for a file that takes none.
    Key(Qt::Key_S, Qt::ControlModifier);
    const State before = CaptureMatch(W()).values;
    Lively(5000);
    EXPECT_NE(CaptureMatch(W()).values, before);
    EXPECT_EQ(recorder->BufferedBytes(), 0u);
    const auto bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(st.st_size)) << "the block cut short is gone again";
    match::Decoded d = match::Decode(bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_FALSE(d.log.Finished());
    W().close();
    recorder.reset();
    TearDown();
    const match::Outcome out = match::VerifyLog(std::move(d.log));
    EXPECT_TRUE(out.done);
    EXPECT_FALSE(out.diverged) << out.difference;
}

// The recorder never writes what the reader would refuse: a match that
// does not fit ends with the last block that does, and the player is told.
TEST(RecorderLimits, AMatchThatWouldNotFitEndsWithItsLastWholeBlock) {
    QTemporaryDir dir;
    int runs = 0;
    for (const auto& [limits, why] : {
             std::pair{match::Recorder::Limits{match::kMaxFileBytes, 60, match::kMaxTick, 100}, "größte Länge"},
             std::pair{match::Recorder::Limits{1200, match::kMaxRecords, match::kMaxTick, 100}, "größte Länge"},
             std::pair{match::Recorder::Limits{match::kMaxFileBytes, match::kMaxRecords, 64 * 20, 100}, "Spielzeit"},
             std::pair{match::Recorder::Limits{match::kMaxFileBytes, match::kMaxRecords, match::kMaxTick, 3},
                       "größte Länge"},
         }) {
        SCOPED_TRACE(why);
        const std::string file = dir.filePath(QStringLiteral("%1.wexalog").arg(++runs)).toStdString();
        tk::ManualClock clock;
        tk::InstallClock(&clock);
        tk::CountingBeep beep;
        tk::InstallBeepSink(&beep);
        TheDoor().Reset();
        tk::SetModalRunner([](tk::TForm& f) {
            if (auto* d = qobject_cast<TSpielername*>(&f)) d->BitBtOk->click();
        });
        std::string stopped;
        {
            std::string error;
            auto recorder = match::Recorder::Create(file, "1.0", error);
            ASSERT_TRUE(recorder) << error;
            recorder->SetLimits(limits);
            recorder->Attach();
            std::unique_ptr<TWexa> w(new TWexa);
            recorder->EndWith(w.get());
            TheDoor().FromDesktop({InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}});
            // Now and then a key; the misses begin round after round.
            for (int i = 0; i < 4000 && recorder->Stopped().empty(); ++i) {
                if (i % 4 == 0) TheDoor().FromDesktop({InputKind::Key, i % 8 ? tk::VK_UP : tk::VK_S, 0, {}});
                if (i % 400 == 399) TheDoor().FromDesktop({InputKind::Menu, 0, 0, {}});
                clock.Advance(125);
            }
            stopped = recorder->Stopped();
            EXPECT_EQ(recorder->BufferedBytes(), 0u);
            EXPECT_TRUE(w->findChild<tk::TLabel*>(QStringLiteral("LbHinweis")));
        }
        tk::SetModalRunner({});
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
        EXPECT_NE(stopped.find(why), std::string::npos) << stopped;
        const auto bytes = ReadBytes(QString::fromStdString(file));
        EXPECT_LE(bytes.size(), limits.bytes);
        const match::Decoded d = match::Decode(bytes);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_LE(d.log.records.size(), limits.records);
        EXPECT_LE(d.log.states.size(), limits.checked);
        EXPECT_LE(d.log.records.back().tick, limits.ticks);
        EXPECT_FALSE(d.log.Finished());
    }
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

// A kept match played again with a recorder listening records itself
// again, record for record: recorder, file and replay agree. With
// WEXA_WRITE_MATCHES set to a folder, the new files are written there; this
// is how a match played by hand is carried into a new format.
TEST(KeptMatches, ReplayedWithARecorderTheyRecordThemselvesAgain) {
    const QDir kept(QStringLiteral(WEXA_MATCHES_DIR));
    QTemporaryDir scratch;
    for (const QString& f : kept.entryList({QStringLiteral("*.wexalog")}, QDir::Files, QDir::Name)) {
        match::Decoded d = match::ReadLog(kept.filePath(f).toStdString());
        ASSERT_TRUE(d.ok) << f.toStdString() << ": " << d.error;
        const std::string again = scratch.filePath(f).toStdString();
        tk::ManualClock clock;
        tk::InstallClock(&clock);
        tk::CountingBeep beep;
        tk::InstallBeepSink(&beep);
        TheDoor().Reset();
        {
            std::string error;
            auto recorder = match::Recorder::Create(again, d.log.gameVersion, error);
            ASSERT_TRUE(recorder) << error;
            recorder->Attach();
            match::Replay replay(d.log);
            replay.Attach(clock, false);
            std::unique_ptr<TWexa> w(new TWexa);
            recorder->EndWith(w.get());
            replay.RunToEnd(clock);
            EXPECT_FALSE(replay.Result().diverged) << replay.Result().difference;
            recorder->Finish();
        }
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
        const auto bytes = ReadBytes(QString::fromStdString(again));
        if (const char* out = std::getenv("WEXA_WRITE_MATCHES"))
            std::ofstream(std::string(out) + "/" + f.toStdString(), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const match::Decoded back = match::Decode(bytes);
        ASSERT_TRUE(back.ok) << back.error;
        EXPECT_EQ(back.log.records, d.log.records) << f.toStdString();
        EXPECT_EQ(back.log.states, d.log.states) << f.toStdString();
    }
}

// The checked state of the first round start that a timer of the game began
// (after a miss), not an input: a replay finds a difference there deep
// inside the ball's step.
std::size_t RoundStartOfATimer(const match::Log& log) {
    std::int64_t lastInput = -1;
    for (const match::Record& r : log.records) {
        if (!match::Checked(r.kind))
            lastInput = r.tick;
        else if (r.kind == match::Kind::RoundStart && r.tick != lastInput && r.tick > 0)
            return static_cast<std::size_t>(r.state);
    }
    return 0;
}

// The log that the real-window test replays to see a replay part from its
// log: a kept match with the points of one round start changed, written
// whole with its checksums, as the game never would. With
// WEXA_WRITE_MATCHES set, it is written there as abweichend/ wants it.
TEST(KeptMatches, TheDivergingLogIsAKeptMatchWithOneStateChanged) {
    match::Decoded d = match::ReadLog(std::string(WEXA_MATCHES_DIR) + "/gameover_neu" + match::kFileSuffix);
    ASSERT_TRUE(d.ok) << d.error;
    const std::size_t changed = RoundStartOfATimer(d.log);
    ASSERT_GT(changed, 0u);
    d.log.states[changed][MatchState::Field("points.left")] += 10;
    const auto bytes = match::EncodeLog(d.log);
    const std::string name = "abweichend/punkte" + std::string(match::kFileSuffix);
    if (const char* out = std::getenv("WEXA_WRITE_MATCHES"))
        std::ofstream(std::string(out) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(ReadBytes(QStringLiteral(WEXA_MATCHES_DIR "/") + QString::fromStdString(name)), bytes);
    const match::Outcome out = match::VerifyLog(std::move(d.log));
    EXPECT_TRUE(out.diverged);
    EXPECT_NE(out.difference.find("points.left"), std::string::npos) << out.difference;
}

// The window's replay runs on a clock of its own, paced by the program's:
// once a tick of the program's clock, the steering moves the match on by
// the time gone at its speed. The program's monotonic source runs ahead on
// every reading, so the match plays as fast as the event loop turns. The
// window shows, so the match's dialogs wait for their answers in loops of
// their own while the match plays on.
struct PacedReplay {
    explicit PacedReplay(match::Log log) : real([this] { return mono += 4000; }), replay(std::move(log)) {
        tk::InstallClock(&clock);
        tk::InstallBeepSink(&beep);
        TheDoor().Reset();
        replay.Attach(clock, true);
        replay.OnFinished = [this] { ++finished; };
        w.reset(new TWexa);
        steering = std::make_unique<match::Steering>(replay, *w);
        steering->SetSpeed(8);
        steering->Open();
        w->show();
        steering->Drive(real);
    }
    ~PacedReplay() {
        steering.reset();
        w.reset();
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }
    void RunUntilFinished() {
        for (int i = 0; i < 2'000'000 && finished == 0; ++i) QCoreApplication::processEvents();
    }
    std::int64_t mono = 0;
    tk::RealClock real;
    tk::ManualClock clock;
    tk::CountingBeep beep;
    match::Replay replay;
    std::unique_ptr<TWexa> w;
    std::unique_ptr<match::Steering> steering;
    int finished = 0;
};

TEST(WindowedReplay, KeptMatchesPlayToTheirEndPacedByTheProgramsClock) {
    for (const char* name : {"name_groesse_beenden", "von_hand_xvfb"}) {
        match::Decoded d = match::ReadLog(std::string(WEXA_MATCHES_DIR) + "/" + name + match::kFileSuffix);
        ASSERT_TRUE(d.ok) << d.error;
        const match::State last = d.log.states.back();
        PacedReplay paced(std::move(d.log));
        // The people at the window change nothing.
        TheDoor().FromDesktop({InputKind::Key, tk::VK_UP, 0, {}});
        TheDoor().FromDesktop({InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}});
        paced.RunUntilFinished();
        EXPECT_TRUE(paced.replay.Result().done) << name;
        EXPECT_FALSE(paced.replay.Result().diverged) << name << ": " << paced.replay.Result().difference;
        EXPECT_EQ(paced.finished, 1);
        EXPECT_EQ(CaptureMatch(*paced.w).values, last) << name << ": the last picture stays";
    }
}

// A windowed replay that parts from its log at a round start, deep inside a
// timer of the game, says so once instead of freezing.
TEST(WindowedReplay, AReplayThatPartsFromItsLogSaysSo) {
    match::Decoded d = match::ReadLog(std::string(WEXA_MATCHES_DIR) + "/gameover_neu" + match::kFileSuffix);
    ASSERT_TRUE(d.ok) << d.error;
    const std::size_t changed = RoundStartOfATimer(d.log);
    ASSERT_GT(changed, 0u);
    d.log.states[changed][MatchState::Field("points.left")] += 10;
    PacedReplay paced(std::move(d.log));
    paced.RunUntilFinished();
    EXPECT_TRUE(paced.replay.Result().diverged);
    EXPECT_EQ(paced.finished, 1);
    EXPECT_NE(paced.replay.Result().difference.find("points.left"), std::string::npos)
        << paced.replay.Result().difference;
}

// ------------------------------------------------------------ the decoder

match::Log ValidLog() {
    match::Log log;
    log.gameVersion = "1.0";
    log.states = {{}, {}, {}};
    log.states[1][MatchState::Field("gameover")] = 1;
    log.states[2][MatchState::Field("ball.left")] = 344;
    log.records = {
        {0, match::Kind::RoundStart, 50709000, 0, {}, 0},
        {90, match::Kind::Name, 0, 0, "Anna", -1},
        {100, match::Kind::Menu, 0, 0, {}, -1},
        {140, match::Kind::Key, tk::VK_UP, 0, {}, -1},
        {141, match::Kind::Mouse, 200, tk::ssLeft, {}, -1},
        {141, match::Kind::Mouse, 190, tk::ssLeft, {}, -1},
        {180, match::Kind::Resize, 770, 600, {}, -1},
        {3000, match::Kind::GameOver, 0, 0, "Anna", 1},
        {4000, match::Kind::QuitDeclined, 0, 0, {}, -1},
        {4100, match::Kind::End, 0, 0, "Anna", 2},
    };
    return log;
}
std::vector<std::uint8_t> Valid() { return match::EncodeLog(ValidLog()); }

TEST(MatchLogFormat, EncodedLogDecodesToTheSameLog) {
    const auto bytes = Valid();
    const match::Decoded d = match::Decode(bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(match::EncodeLog(d.log), bytes);
    EXPECT_EQ(d.log.records, ValidLog().records);
    EXPECT_EQ(d.log.states, ValidLog().states);
    EXPECT_TRUE(d.log.Finished());
    EXPECT_FALSE(d.log.cutOff);
}

// Every size a tick gap can take in the file, up to the last tick a log may
// hold, and names with every kind of character the name box lets through.
TEST(MatchLogFormat, EveryBoundaryOfTheEncodingComesBackWhole) {
    match::Log log;
    log.gameVersion = "2.0";
    log.states.push_back({});
    log.records.push_back({0, match::Kind::RoundStart, 0, 0, "\xF0\x9F\x8F\x93 \r\x1B[2J", 0});
    std::int64_t tick = 0;
    for (const std::int64_t gap :
         {0, 1, 30, 31, 32, 31 + 127, 31 + 128, 31 + 16383, 31 + 16384, 31 + 2097151, 31 + 2097152}) {
        tick += gap;
        log.records.push_back({tick, match::Kind::Key, tk::VK_UP, 0, {}, -1});
    }
    for (const char* name : {"", "Bärbel <b>", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81", "\x7F\x01\t\n\r\x1B]0;x\x07",
                             "\xE2\x80\xAE\xC2\x85\xE2\x80\xA8"})
        log.records.push_back({tick, match::Kind::Name, 0, 0, name, -1});
    log.records.push_back({tick, match::Kind::Name, 0, 0, std::string(match::kMaxNameBytes, 'x'), -1});
    log.records.push_back({tick, match::Kind::Mouse, match::kMaxMouseY, tk::ssRight, {}, -1});
    log.records.push_back({tick, match::Kind::Mouse, -match::kMaxMouseY, tk::ssRight, {}, -1});
    log.records.push_back({tick, match::Kind::Resize, match::kMaxClientSide, 1, {}, -1});
    log.states.push_back({});
    log.states.back().fill(std::numeric_limits<std::int64_t>::min());
    log.records.push_back({match::kMaxTick, match::Kind::End, 0, 0, "Ende", 1});
    const match::Decoded d = match::Decode(match::EncodeLog(log));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.log.records, log.records);
    EXPECT_EQ(d.log.states, log.states);

    // One tick further is past every match.
    log.records.back().tick = match::kMaxTick + 1;
    const match::Decoded past = match::Decode(match::EncodeLog(log));
    EXPECT_FALSE(past.ok);
    EXPECT_NE(past.error.find("Zeitpunkt"), std::string::npos) << past.error;
}

// The format steps only forward in time: a record stamped before the one
// before it is refused whole, and the records after it go on from where the
// file stands.
TEST(MatchLogFormat, ARecordBeforeTheOneBeforeIsRefused) {
    match::Encoder enc;
    std::vector<std::uint8_t> out;
    const match::State s{};
    ASSERT_TRUE(enc.Add({0, match::Kind::RoundStart, 0, 0, "A", 0}, &s, out));
    ASSERT_TRUE(enc.Add({40, match::Kind::Mouse, 7, tk::ssLeft, {}, -1}, nullptr, out));
    const std::size_t before = out.size();
    for (const match::Record& late : {match::Record{39, match::Kind::Mouse, 9, tk::ssLeft, {}, -1},
                                      match::Record{0, match::Kind::GameOver, 0, 0, "A", 1}}) {
        EXPECT_FALSE(enc.Add(late, &s, out)) << late.tick;
        EXPECT_EQ(out.size(), before);
    }
    ASSERT_TRUE(enc.Add({40, match::Kind::Mouse, 8, tk::ssLeft, {}, -1}, nullptr, out));
    ASSERT_TRUE(enc.Add({41, match::Kind::End, 0, 0, "A", 1}, &s, out));
    std::vector<std::uint8_t> file = match::Encoder::Header("1.0");
    match::Encoder::Block(out, file);
    const match::Decoded d = match::Decode(file);
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.log.records.size(), 4u);
    EXPECT_EQ(d.log.records[2].tick, 40);
    EXPECT_EQ(d.log.records[2].a, 8);
}

// Any one byte changed anywhere is damage, refused as such: never a
// different match, never the same one.
TEST(MatchLogFormat, EveryChangedByteIsRefused) {
    for (const auto& bytes : {Valid(), ReadBytes(QStringLiteral(WEXA_MATCHES_DIR "/gameover_neu.wexalog"))}) {
        ASSERT_TRUE(match::Decode(bytes).ok);
        int damaged = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            for (const std::uint8_t flip : {0x01, 0x40, 0xFF}) {
                auto b = bytes;
                b[i] ^= flip;
                const match::Decoded d = match::Decode(b);
                EXPECT_FALSE(d.ok) << "byte " << i << " ^ " << int(flip);
                damaged += d.error.find("beschädigt") != std::string::npos;
                EXPECT_EQ(std::count(d.error.begin(), d.error.end(), '('),
                          std::count(d.error.begin(), d.error.end(), ')'))
                    << d.error;
            }
        }
        EXPECT_GT(damaged, static_cast<int>(bytes.size() * 2)) << "most of it is named as damage";
    }
}

// A file cut off anywhere after its first block keeps every whole block
// before the cut: a full disk or a kill while writing loses only the rest.
TEST(MatchLogFormat, AFileCutOffKeepsItsWholeBlocks) {
    const auto bytes = Valid();
    const match::Decoded whole = match::Decode(bytes);
    ASSERT_TRUE(whole.ok);
    const std::size_t header = std::strlen(match::kFormatName) + 2 + 3 + 4;
    std::size_t lastRecords = 0;
    for (std::size_t n = header + 1; n < bytes.size(); ++n) {
        const match::Decoded d = match::Decode(std::span(bytes.data(), n));
        if (!d.ok) {
            EXPECT_EQ(lastRecords, 0u) << "cut at " << n << ": " << d.error;
            EXPECT_NE(d.error.find("abgeschnitten"), std::string::npos) << d.error;
            continue;
        }
        EXPECT_EQ(d.log.cutOff, match::EncodeLog(d.log).size() != n) << n;
        EXPECT_FALSE(d.log.Finished());
        EXPECT_GE(d.log.records.size(), lastRecords);
        EXPECT_TRUE(std::equal(d.log.records.begin(), d.log.records.end(), whole.log.records.begin()));
        lastRecords = d.log.records.size();
    }
    EXPECT_GE(lastRecords, 8u) << "the blocks up to GAME OVER stand";
}

TEST(MatchLogFormat, DamagedFilesAreRefusedWithAReason) {
    const auto good = Valid();
    const std::vector<std::uint8_t> header = match::Encoder::Header("1.0");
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
    // A file of these payloads, each wrapped as the recorder wraps a block.
    auto blocks = [&](std::initializer_list<std::vector<std::uint8_t>> payloads) {
        auto b = header;
        for (const auto& p : payloads) match::Encoder::Block(p, b);
        return b;
    };
    std::vector<std::uint8_t> start = {7, 0, 0};  // round start at tick 0, reading 0
    start.insert(start.end(), match::kStateFields, 0);
    start.push_back(0);  // no name shown
    auto oneRecord = [&](std::vector<std::uint8_t> rec) {
        auto p = start;
        p.insert(p.end(), rec.begin(), rec.end());
        return blocks({p});
    };
    std::vector<std::uint8_t> end = {7, 1};
    end.insert(end.end(), match::kStateFields + 1, 0);
    // A block length with a right check of its own.
    std::vector<std::uint8_t> hostile = header;
    const std::vector<std::uint8_t> length = {0xFF, 0xFF, 0xFF, 0x7F};
    const std::uint32_t lengthCrc = match::Crc32(length);
    hostile.insert(hostile.end(), length.begin(), length.end());
    hostile.push_back(static_cast<std::uint8_t>(lengthCrc));
    hostile.push_back(static_cast<std::uint8_t>(lengthCrc >> 8));
    const std::size_t versionAt = std::strlen(match::kFormatName);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "leer"},
        {"another format", {'G', 'I', 'F', '8', '9', 'a'}, "keine Wexa-Partie"},
        {"text", {'h', 'a', 'l', 'l', 'o', '\n'}, "keine Wexa-Partie"},
        {"a later format version", changed(versionAt, 9), "Formatversion 9; dieses Wexa liest nur Version 2"},
        {"the format before", changed(versionAt, 1), "Formatversion 1 einer älteren Wexa-Version"},
        {"cut in the name", with(5, {}), "abgeschnitten"},
        {"cut in the header", with(header.size() - 1, {}), "abgeschnitten"},
        {"header only", with(header.size(), {}), "keine Partie"},
        {"cut in the first block", with(header.size() + 5, {}), "abgeschnitten"},
        {"a changed game version", changed(versionAt + 2, '7'), "beschädigt (Kopf)"},
        {"a changed block length", changed(header.size(), good[header.size()] ^ 4), "beschädigt (Blocklänge, Byte 20)"},
        {"a changed record", changed(header.size() + 8, good[header.size() + 8] ^ 1), "beschädigt (Block, Byte 20)"},
        {"a changed checksum", changed(good.size() - 1, good.back() ^ 1), "beschädigt (Block"},
        {"a hostile block length", hostile, "Blocklänge"},
        {"an endless number", with(header.size(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
         "beschädigt (Blocklänge"},
        {"no game version", match::Encoder::Header(""), "Spielversion"},
        {"a key beyond the codes", oneRecord({0, 0x80, 0x04}), "Taste"},
        {"an unknown menu command", oneRecord({3, 9}), "Menübefehl"},
        {"a window of no size", oneRecord({6, 0, 5}), "Fenstergröße"},
        {"a mouse move before any buttons", oneRecord({1, 2}), "ohne Maustasten"},
        {"mouse buttons that do not exist", oneRecord({2, 4, 0}), "Maustasten"},
        {"a name that is not UTF-8", oneRecord({4, 2, 0xC3, 0x28}), "UTF-8"},
        {"a surrogate in a name", oneRecord({4, 3, 0xED, 0xA0, 0x80}), "UTF-8"},
        {"a hostile name length", oneRecord({4, 0xFF, 0xFF, 0xFF, 0x03}), "zu lang"},
        {"a shown name that is not UTF-8",
         [&] {
             auto p = start;
             p.back() = 1;
             p.push_back(0xFF);
             return blocks({p});
         }(),
         "UTF-8"},
        {"a time of day past midnight", oneRecord({7, 0, 0x80, 0xB8, 0x99, 0x29}), "Uhrzeit"},
        {"an unknown record", oneRecord({7, 9}), "unbekannter Eintrag"},
        {"a tick far in the future", oneRecord({0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 38}), "Zeitpunkt"},
        // Two days: longer than a check may take to play through.
        {"a tick two days on", oneRecord({0xF8, 0xE1, 0xFF, 0xA2, 0x05, 38}), "Zeitpunkt"},
        {"a record cut at the block's end", oneRecord({6, 0x80}), "unvollständig"},
        {"a record after the end", blocks({start, end, {1, 5}}), "nach dem Ende"},
        {"no start-up reading first", blocks({{2, 1, 38}}), "Programmstart"},
        {"more round starts than a day holds",
         [] {
             match::Log many;
             many.gameVersion = "1.0";
             many.states.assign(match::kMaxChecked + 1, {});
             for (std::size_t i = 0; i <= match::kMaxChecked; ++i)
                 many.records.push_back({0, match::Kind::RoundStart, 0, 0, {}, static_cast<std::int32_t>(i)});
             return match::EncodeLog(many);
         }(),
         "zu viele Spielstände"},
        {"more records than a file may hold",
         [] {
             // Keys on one tick, a round start closing each block of 2^16.
             match::Log many;
             many.gameVersion = "1.0";
             for (std::size_t i = 0; i <= match::kMaxRecords; ++i) {
                 if (i % 65536) {
                     many.records.push_back({0, match::Kind::Key, tk::VK_UP, 0, {}, -1});
                     continue;
                 }
                 many.records.push_back({0, match::Kind::RoundStart, 0, 0, {}, std::int32_t(many.states.size())});
                 many.states.push_back({});
             }
             return match::EncodeLog(many);
         }(),
         "zu viele Einträge"},
    };
    for (const auto& c : cases) {
        const match::Decoded d = match::Decode(c.bytes);
        EXPECT_FALSE(d.ok) << c.what;
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << c.what << ": " << d.error;
    }
}

// What a file holds is shown as text that cannot steer a terminal.
TEST(MatchLogFormat, PrintedTextCannotSteerATerminal) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Bärbel <b>", "Bärbel <b>"},
        {"\r\x1B[2K\x1B]0;Titel\x07", "\\x0D\\x1B[2K\\x1B]0;Titel\\x07"},
        {"a\nb\tc\x7F", "a\\x0Ab\\x09c\\x7F"},
        {"\xC2\x9B"
         "31m",
         "\\u{009B}31m"},
        {"\xE2\x80\xAE"
         "dlih\xE2\x80\xA8",
         "\\u{202E}dlih\\u{2028}"},
        {"\\x1B", "\\\\x1B"},
        {"\xFF\xC3", "\\xFF\\xC3"},
        {"\xF0\x9F\x8F\x93", "\xF0\x9F\x8F\x93"},
    };
    for (const auto& c : cases) EXPECT_EQ(match::Printable(c.in), c.out) << c.in;
}

// A long name from a file is shortened where a message line shows it; an
// escape counts as the one character it stands for.
TEST(MatchLogFormat, PrintedTextIsShortenedWhereAsked) {
    const std::string longName(128 << 10, 'x');
    const struct {
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {longName, match::kShownChars, std::string(match::kShownChars, 'x') + "\u2026"},
        {"Anna", 4, "Anna"},
        {"Annabel", 4, "Anna\u2026"},
        {"\x1B\x1B\x1B", 2, "\\x1B\\x1B\u2026"},
        {"\xC3\xA4\xC3\xA4\xC3\xA4", 2, "\xC3\xA4\xC3\xA4\u2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(match::Printable(c.in, c.max), c.out) << c.in.substr(0, 20);
}

// A file's name reaches the terminal as text from a file does; the line of
// a check says what a log holds, and that one without a match holds none.
TEST(MatchLogFiles, MessageLinesNameTheFileSafelyAndSayWhatItHolds) {
    EXPECT_EQ(match::Quoted("x\x1B[31m\n.wexalog"), "\u201Ex\\x1B[31m\\x0A.wexalog\u201C");
    match::Outcome played;
    played.tick = 640;
    played.rounds = 1;
    played.final[7] = 4;   // lives, left
    played.final[8] = 5;   // lives, right
    played.final[9] = 2;   // points, left
    played.final[10] = 3;  // points, right
    EXPECT_EQ(match::VerifiedLine("a", played, true, 0.5),
              "wexa: \u201Ea\u201C stimmt: 640 Ticks (10,00 s), 1 Runde, Punkte 2:3, Leben 4:5, geprüft in 0,50 s");
    match::Outcome none;
    none.tick = 3;
    const std::string empty = match::VerifiedLine("a", none, false, 0);
    EXPECT_EQ(empty,
              "wexa: \u201Ea\u201C stimmt: 3 Ticks (0,05 s), enthält keine Partie (Aufzeichnung ohne Ende), "
              "geprüft in 0,00 s");
}

TEST(MatchLogFiles, OnlyRegularFilesAreRead) {
    QTemporaryDir dir;
    const std::string fifo = dir.filePath(QStringLiteral("fifo.wexalog")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A writer that stays: the reader must neither wait for it nor for an end.
    const int keep = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(keep, 0);
    const match::Decoded d = match::ReadLog(fifo);
    ::close(keep);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error, "keine gewöhnliche Datei");
    // Without a writer, opening a FIFO would wait for one.
    EXPECT_EQ(match::ReadLog(fifo).error, "keine gewöhnliche Datei");
    EXPECT_EQ(match::ReadLog(dir.path().toStdString()).error, "das ist ein Verzeichnis");
    EXPECT_EQ(match::ReadLog("/dev/zero").error, "keine gewöhnliche Datei");
    std::string error;
    EXPECT_FALSE(match::Recorder::Create(dir.path().toStdString(), "1.0", error));
    EXPECT_EQ(error, "das ist ein Verzeichnis");
    EXPECT_FALSE(match::Recorder::Create(dir.filePath(QStringLiteral("fehlt/x.wexalog")).toStdString(), "1.0", error));
    EXPECT_EQ(error, "lässt sich nicht anlegen: die Datei oder ein Ordner davor gibt es nicht");
    EXPECT_EQ(match::Reason(ENOSPC), "der Datenträger ist voll");
    EXPECT_EQ(match::Reason(EROFS), "das Dateisystem ist nur lesbar");
    EXPECT_EQ(match::Reason(EACCES), "keine Berechtigung");
    // A loop of symbolic links is named as one.
    const std::string a = dir.filePath(QStringLiteral("a.wexalog")).toStdString();
    const std::string b = dir.filePath(QStringLiteral("b.wexalog")).toStdString();
    ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
    ASSERT_EQ(::symlink(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(match::ReadLog(a).error,
              "lässt sich nicht öffnen: zu viele symbolische Verknüpfungen hintereinander (eine Schleife?)");
    // Every error opening, reading or writing a file can meet has German words.
    for (const int e :
         {ELOOP,  EMFILE, ENFILE,    ENOMEM, ENXIO, ENODEV, EOVERFLOW, ETXTBSY,      EBUSY,   EAGAIN, EINTR,
          EINVAL, ESTALE, ETIMEDOUT, EEXIST, EIO,   EFBIG,  EDQUOT,    ENAMETOOLONG, ENOTDIR, EISDIR, EPERM})
        EXPECT_EQ(match::Reason(e).find("Systemfehler"), std::string::npos) << e;
}

}  // namespace
