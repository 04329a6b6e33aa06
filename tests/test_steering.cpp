// A replay the viewer steers: a jump anywhere shows what playing straight
// there shows, a tick back and forth comes back to the same match, the speed
// changes how fast the ticks come and never how many, the moments that
// mattered are marked where they happened, a log that begins idle shows its
// first picture at once, and a log that parts from the match says so after
// any jump too.

#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "match/replay_bar.h"
#include "match/steering.h"
#include "modes/modes.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/controls.h"
#include "toolkit/keys.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using match::Marker;
using mDremo::TheDoor;
constexpr std::int64_t kTickUs = tk::Clock::kTickUs;

match::Log Load(const std::string& name) {
    match::Decoded d = match::ReadLog(std::string(WEXA_MATCHES_DIR) + "/" + name);
    EXPECT_TRUE(d.ok) << name << ": " << d.error;
    return std::move(d.log);
}

std::vector<std::string> KeptMatches() {
    std::vector<std::string> out;
    for (const QString& f :
         QDir(QStringLiteral(WEXA_MATCHES_DIR)).entryList({QStringLiteral("*.wexalog")}, QDir::Files))
        out.push_back(f.toStdString());
    return out;
}

// A replay in a window that is never shown, on its own manual clock: the
// test is the viewer's hand and the program's clock at once.
struct Viewer {
    explicit Viewer(match::Log log) : replay(std::move(log)) {
        TheDoor().Reset();
        tk::InstallClock(&clock);
        tk::InstallBeepSink(&beeps);
        replay.Attach(clock, true);
        w.reset(new TWexa);
        steering = std::make_unique<match::Steering>(replay, *w);
        steering->Open();
    }
    ~Viewer() {
        steering.reset();
        w.reset();
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }
    std::int64_t Position() const { return steering->Position(); }
    // Plays on at the speed set, as the program's clock would.
    void PlayTo(std::int64_t tick) {
        if (tick > Position()) steering->Play((tick - Position()) * kTickUs);
    }
    // The match as the window shows it and as it will go on; the timers'
    // numbers among ties are handed out anew when a match is put back, so
    // only their order counts.
    mDremo::MatchSnapshot Shown() const {
        mDremo::MatchSnapshot s = mDremo::SaveMatch(*w);
        std::array<std::uint64_t, mDremo::MatchSnapshot::kTimers> seqs{};
        for (int i = 0; i < mDremo::MatchSnapshot::kTimers; ++i) seqs[i] = s.timers[i].seq;
        for (auto& t : s.timers)
            t.seq =
                static_cast<std::uint64_t>(std::count_if(seqs.begin(), seqs.end(), [&](auto q) { return q < t.seq; }));
        return s;
    }

    tk::ManualClock clock;
    tk::CountingBeep beeps;
    match::Replay replay;
    std::unique_ptr<TWexa> w;
    std::unique_ptr<match::Steering> steering;
};

std::vector<std::int64_t> MarkerTicks(const Viewer& v) {
    std::vector<std::int64_t> ticks;
    for (const Marker& m : v.steering->Markers())
        if (m.tick >= v.steering->Start() && (ticks.empty() || ticks.back() != m.tick)) ticks.push_back(m.tick);
    return ticks;
}

TEST(Steering, AJumpToEveryMarkerShowsWhatPlayingStraightThereShows) {
    for (const std::string& name : KeptMatches()) {
        SCOPED_TRACE(name);
        std::map<std::int64_t, std::pair<std::int64_t, mDremo::MatchSnapshot>> straight;
        std::vector<std::int64_t> ticks;
        {
            Viewer v(Load(name));
            ticks = MarkerTicks(v);
            ASSERT_FALSE(ticks.empty());
            for (const std::int64_t t : ticks) {
                v.PlayTo(t);
                straight[t] = {v.Position(), v.Shown()};
            }
            EXPECT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
        }
        Viewer v(Load(name));
        v.steering->Seek(v.steering->Total());
        ASSERT_TRUE(v.replay.Result().done);
        EXPECT_FALSE(v.steering->KeepAhead(1)) << "on the way to the end every point was kept";
        // Backwards from the end, then forwards from the start: each jump
        // lands on the same tick and the same match as playing there did.
        std::vector<std::int64_t> order(ticks.rbegin(), ticks.rend());
        order.insert(order.end(), ticks.begin(), ticks.end());
        for (const std::int64_t t : order) {
            v.steering->Seek(t);
            ASSERT_EQ(v.Position(), straight[t].first) << "tick " << t;
            ASSERT_TRUE(v.Shown() == straight[t].second) << "tick " << t;
        }
        EXPECT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
        // Back at the end after all that, the log still checks out to its last state.
        v.steering->Seek(v.steering->Total());
        EXPECT_TRUE(v.replay.Result().done);
        EXPECT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
        EXPECT_EQ(mDremo::CaptureMatch(*v.w).values, v.replay.Recorded().states.back());
    }
}

TEST(Steering, ATickBackThenForthComesBackToTheSameMatch) {
    Viewer v(Load("gameover_neu.wexalog"));
    v.steering->SetPaused(true);
    // Across kept points too: just after one, on one, and far from any.
    const std::int64_t k = match::Steering::kKeepEvery;
    for (const std::int64_t at : {k + 1, k, 2 * k - 1, std::int64_t{700}, v.steering->Total() - 3}) {
        SCOPED_TRACE(at);
        v.steering->Seek(at);
        const mDremo::MatchSnapshot here = v.Shown();
        v.steering->Key(0xBC, false);  // ','
        EXPECT_EQ(v.Position(), at - 1);
        EXPECT_FALSE(v.Shown() == here);
        v.steering->Key(0xBE, false);  // '.'
        EXPECT_EQ(v.Position(), at);
        EXPECT_TRUE(v.Shown() == here);
    }
    // While it plays, a step is no step.
    v.steering->SetPaused(false);
    const std::int64_t playing = v.Position();
    v.steering->Step(-1);
    EXPECT_EQ(v.Position(), playing);
}

TEST(Steering, TheSpeedChangesHowFastTicksComeNeverHowMany) {
    Viewer v(Load("normal_maus.wexalog"));
    struct Row {
        int key;             // 0: no key before playing
        double speed;        // after the key
        std::int64_t us;     // real time played then
        std::int64_t ticks;  // ticks the match moved on by, in all so far
    };
    // What is left of a tick carries over to the next look at the clock,
    // whatever the speed then.
    const Row rows[] = {
        {0, 1.0, 1'000'000, 64}, {0xBB, 2.0, 1'000'000, 192}, {0xBB, 4.0, 15'625, 196}, {0xBD, 2.0, 5'000, 196},
        {0, 2.0, 5'000, 197},    {0x6D, 1.0, 0, 197},         {0xBD, 0.5, 31'250, 198}, {0xBD, 0.25, 40'000, 198},
        {0, 0.25, 5'000, 199},   {0x6B, 0.5, 0, 199},
    };
    const std::int64_t from = v.Position();
    for (const Row& r : rows) {
        if (r.key) {
            EXPECT_TRUE(v.steering->Key(r.key, false));
        }
        EXPECT_EQ(v.steering->Speed(), r.speed);
        v.steering->Play(r.us);
        EXPECT_EQ(v.Position() - from, r.ticks) << "after " << r.us << " µs at " << r.speed;
    }
    for (int i = 0; i < 8; ++i) v.steering->Key(0xBB, false);
    EXPECT_EQ(v.steering->Speed(), match::Steering::kFastest);
    // Paused, no time moves the match.
    v.steering->Key(tk::VK_SPACE, false);
    const std::int64_t paused = v.Position();
    v.steering->Play(5'000'000);
    EXPECT_EQ(v.Position(), paused);
}

// The markers of a kept match, read off its log: the left side loses its
// first life at 691, the right its last at GAME OVER, and a new match
// begins at 4224 with Schwer still chosen.
TEST(Steering, MarkersStandWhereTheMomentsHappened) {
    using W = Marker::What;
    const std::vector<Marker> expected = {
        {0, W::Round},        {64, W::Level},       {691, W::LifeLeft},  {691, W::Round},      {1188, W::LifeRight},
        {1188, W::Round},     {1599, W::LifeRight}, {1599, W::Round},    {2067, W::LifeRight}, {2067, W::Round},
        {2583, W::LifeRight}, {2583, W::Round},     {3614, W::LifeLeft}, {3614, W::Round},     {4087, W::LifeRight},
        {4087, W::GameOver},  {4647, W::LifeLeft},  {4647, W::Round},
    };
    EXPECT_EQ(match::FindMarkers(Load("gameover_neu.wexalog")), expected);

    Viewer v(Load("gameover_neu.wexalog"));
    v.steering->Key(34, false);  // Page Down
    EXPECT_EQ(v.Position(), 64);
    v.steering->Seek(2000);
    v.steering->NextMarker(1);
    EXPECT_EQ(v.Position(), 2067);
    EXPECT_EQ(mDremo::Leben, 2) << "the right side has just lost its third life";
    v.steering->Key(33, false);  // Page Up
    EXPECT_EQ(v.Position(), 1599);
    v.steering->Seek(4100);
    v.steering->NextMarker(1);
    v.steering->NextMarker(1);
    EXPECT_EQ(v.Position(), v.steering->Total()) << "past the last marker lies the end";
}

// A log whose first record comes late: nothing happens until someone
// acts, and the window shows the picture just before that, at once.
TEST(Steering, ALateFirstActionShowsItsFirstPictureAtOnce) {
    match::Log log = Load("gameover_neu.wexalog");
    const std::int64_t late = 31 * 64;
    const std::int64_t first = match::FirstAction(log);
    ASSERT_EQ(first, 0);
    bool named = false;
    for (match::Record& r : log.records) {
        named = named || r.kind == match::Kind::Name;
        if (named && r.kind != match::Kind::Name) r.tick += late;
    }
    const std::int64_t total = log.records.back().tick;
    Viewer v(std::move(log));
    EXPECT_EQ(v.Position(), late - 1);
    EXPECT_EQ(v.steering->Start(), late - 1);
    EXPECT_EQ(v.steering->Skipped(), late - 1);
    EXPECT_EQ(v.steering->Total(), total);
    EXPECT_EQ(v.w->LbSpielerName->Caption(), QStringLiteral("Anna"));
    EXPECT_FALSE(v.w->Tm4Countdown->Enabled()) << "the first picture is the one before Start";
    v.PlayTo(late + 64);
    EXPECT_TRUE(v.w->Tm4Countdown->Enabled());
    v.steering->Key(36, false);  // Home: back to the first picture, not the idle stretch
    EXPECT_EQ(v.Position(), late - 1);
    v.steering->Seek(total);
    EXPECT_TRUE(v.replay.Result().done);
    EXPECT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
}

// Kept ahead of the viewer in slices, the points cover the whole log while
// the viewer's match stays as it was; a jump then costs the ticks since the
// kept point before it, never the ticks since the start.
TEST(Steering, AJumpReplaysFewerTicksThanLieBetweenTwoKeptPoints) {
    const auto expected = [](std::int64_t total) {
        return static_cast<std::size_t>(total / match::Steering::kKeepEvery + 1);
    };
    {
        Viewer v(Load("gameover_neu.wexalog"));
        const std::int64_t total = v.steering->Total();
        ASSERT_GT(total, 3 * match::Steering::kKeepEvery);
        v.PlayTo(300);
        const mDremo::MatchSnapshot watched = v.Shown();
        int slices = 0;
        while (v.steering->KeepAhead(1) && slices < 100) ++slices;
        EXPECT_GE(slices, 2) << "a slice keeps at least one point and stops once its time is up";
        EXPECT_EQ(v.Position(), 300);
        EXPECT_TRUE(v.Shown() == watched);
        EXPECT_EQ(v.steering->KeptPoints(), expected(total));
        for (const std::int64_t to :
             {total - 1, std::int64_t{5}, total / 2, total - 2, 2 * match::Steering::kKeepEvery - 1}) {
            const std::uint64_t before = v.clock.Wakeups();
            v.steering->Seek(to);
            EXPECT_EQ(v.Position(), to);
            EXPECT_LT(v.clock.Wakeups() - before, static_cast<std::uint64_t>(match::Steering::kKeepEvery)) << to;
        }
        EXPECT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
    }
    // Jumped through, the match keeps the same points on the way.
    Viewer v(Load("gameover_neu.wexalog"));
    v.steering->Seek(v.steering->Total());
    EXPECT_EQ(v.steering->KeptPoints(), expected(v.steering->Total()));
    const std::uint64_t before = v.clock.Wakeups();
    v.steering->Seek(v.steering->Total() / 2);
    EXPECT_LT(v.clock.Wakeups() - before, static_cast<std::uint64_t>(match::Steering::kKeepEvery));
}

// Jumps, steps and fast play make no sound; at 1x the match beeps as it did.
TEST(Steering, OnlyPlayingAtUpToTwiceThePaceBeeps) {
    int straight = 0;
    {
        Viewer v(Load("gameover_neu.wexalog"));
        v.PlayTo(v.steering->Total());
        straight = v.beeps.count;
        ASSERT_GT(straight, 0);
        ASSERT_TRUE(v.replay.Result().done);
    }
    Viewer v(Load("gameover_neu.wexalog"));
    v.steering->Seek(v.steering->Total());
    v.steering->Seek(1000);
    v.steering->SetPaused(true);
    for (int i = 0; i < 100; ++i) v.steering->Step(1);
    v.steering->SetPaused(false);
    v.steering->SetSpeed(4);
    v.PlayTo(2000);
    EXPECT_EQ(v.beeps.count, 0);
    v.steering->Key(36, false);  // Home
    v.steering->SetSpeed(1);
    v.PlayTo(v.steering->Total());
    EXPECT_EQ(v.beeps.count, straight);
}

// A log changed after it was written: the replay stops where it parts from
// it, however it got there, and says where; steering goes no further.
TEST(Steering, ALogThatPartsFromTheMatchSaysWhereAfterAnyJump) {
    const match::Outcome checked = match::VerifyLog(Load("abweichend/punkte.wexalog"));
    ASSERT_TRUE(checked.diverged);
    Viewer v(Load("abweichend/punkte.wexalog"));
    v.steering->Seek(checked.tick - 1);
    ASSERT_FALSE(v.replay.Result().diverged) << v.replay.Result().difference;
    v.steering->Key(36, false);  // Home
    v.steering->Seek(checked.tick / 2);
    v.steering->Key(35, false);  // End
    EXPECT_TRUE(v.replay.Result().diverged);
    EXPECT_EQ(v.replay.Result().difference, checked.difference);
    const std::int64_t stood = v.Position();
    v.steering->Key(36, false);
    v.steering->Play(1'000'000);
    EXPECT_EQ(v.Position(), stood);
}

// ------------------------------------------------------- in the program

// The replay as the program plays it, paced by the program's clock (here
// the test's manual one), with the viewer's keys as the platform sends them.
class SteeredReplay : public ::testing::Test {
protected:
    void SetUp() override {
        h = std::make_unique<testing_wexa::Harness>();
        m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
        modes::Choice c;
        c.kind = modes::Choice::Kind::Replay;
        c.log = Load("gameover_neu.wexalog");
        c.replayFile = "gameover_neu.wexalog";
        m->Begin(std::move(c));
        testing_wexa::Activate(m->Window());
    }
    void TearDown() override {
        m.reset();
        h.reset();
    }
    void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(m->Window()->windowHandle(), key, mods);
        Settle();
    }
    void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }
    // Real time goes by on the program's clock; the pump looks at it on
    // every tick of it, from the event loop.
    void Wait(std::int64_t ms) {
        for (std::int64_t t = 0; t < ms; t += 5) {
            h->clock.Advance(5);
            Settle();
        }
    }
    match::Steering& S() { return *m->Steering(); }
    std::unique_ptr<testing_wexa::Harness> h;
    std::unique_ptr<modes::Modes> m;
};

TEST_F(SteeredReplay, TheViewersKeysSteerAndTheGamesOwnKeysKeepTheirMeaning) {
    Wait(1000);
    EXPECT_EQ(S().Position(), 64);
    struct Row {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::int64_t moved;  // ticks the key moved the replay by
    };
    const Row jumps[] = {
        {Qt::Key_Right, Qt::NoModifier, 320},
        {Qt::Key_Right, Qt::ShiftModifier, 64},
        {Qt::Key_Left, Qt::ShiftModifier, -64},
        {Qt::Key_Left, Qt::NoModifier, -320},
    };
    Press(Qt::Key_P);
    EXPECT_TRUE(S().Paused());
    EXPECT_EQ(m->Window()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe angehalten)"));
    for (const Row& r : jumps) {
        const std::int64_t at = S().Position();
        Press(r.key, r.mods);
        EXPECT_EQ(S().Position() - at, r.moved) << r.key << " " << r.mods;
    }
    Press(Qt::Key_Period);
    EXPECT_EQ(S().Position(), 65);
    Press(Qt::Key_Comma);
    EXPECT_EQ(S().Position(), 64);
    Wait(500);
    EXPECT_EQ(S().Position(), 64) << "paused";
    Press(Qt::Key_Space);
    Press(Qt::Key_Plus);
    EXPECT_EQ(S().Speed(), 2.0);
    Wait(500);
    EXPECT_EQ(S().Position(), 64 + 64);
    // The bats' keys change nothing in a replay; the menu's match items are
    // greyed out while it runs, though the match itself still takes them.
    const int bat = m->Window()->Schlaeger->Top();
    Press(Qt::Key_Up);
    EXPECT_EQ(m->Window()->Schlaeger->Top(), bat);
    EXPECT_FALSE(m->Window()->Start1->Action()->isEnabled());
    EXPECT_FALSE(m->Window()->Schwierigkeitsstufe1->Action()->isEnabled());
    EXPECT_FALSE(m->Window()->Namenndern1->Action()->isEnabled());
    EXPECT_TRUE(m->Window()->Hilfe1->Action()->isEnabled());
    // A click on the timeline jumps there.
    match::ReplayBar* bar = m->Bar();
    const QRect line = bar->Timeline();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(line.left() + line.width() / 2, line.center().y()));
    EXPECT_EQ(S().Position(), bar->TickAt(line.left() + line.width() / 2));
    EXPECT_NEAR(static_cast<double>(S().Position()), S().Total() / 2.0, S().Total() / 100.0);
    // Dragged with the button held, the replay follows the pointer.
    const QPointF quarter(line.left() + line.width() / 4, line.center().y());
    QMouseEvent drag(QEvent::MouseMove, quarter, bar->mapToGlobal(quarter), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &drag);
    EXPECT_EQ(S().Position(), bar->TickAt(line.left() + line.width() / 4));
    EXPECT_LT(S().Position(), S().Total() / 3);
}

TEST_F(SteeredReplay, TheEndSaysHowTheMatchStoodAndHomePlaysItAgain) {
    Press(Qt::Key_End);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(m->Window()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe beendet)"));
    EXPECT_EQ(m->Bar()->EndLine(), QStringLiteral("Ende der Aufzeichnung – Punkte 0:10, Leben 4:5"));
    EXPECT_TRUE(m->Window()->Start1->Action()->isEnabled());
    Wait(500);
    EXPECT_EQ(S().Position(), S().Total()) << "the last picture stays";
    Press(Qt::Key_Home);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Replay);
    EXPECT_EQ(m->Bar()->EndLine(), QString());
    EXPECT_EQ(m->Window()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe)"));
    EXPECT_FALSE(m->Window()->Start1->Action()->isEnabled());
    Wait(1000);
    EXPECT_EQ(S().Position(), 64) << "it plays again from the start";
    Press(Qt::Key_End);
    EXPECT_EQ(m->Bar()->EndLine(), QStringLiteral("Ende der Aufzeichnung – Punkte 0:10, Leben 4:5"));
    EXPECT_EQ(m->ExitCode(), 0);
}

// The clock display is the viewer's: it shows the program's time of day
// however the replay's own time stands, races or goes back.
TEST_F(SteeredReplay, TheClockDisplayKeepsTheTimeOfDay) {
    m->Window()->Uhrzeitanzeigen1Click();
    Press(Qt::Key_End);
    Press(Qt::Key_Home);
    Press(Qt::Key_Plus);
    Press(Qt::Key_Plus);
    Press(Qt::Key_Plus);
    Wait(1200);
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("(\\d+):(\\d\\d):(\\d\\d)")).match(m->Window()->LbUhrzeit->Caption());
    ASSERT_TRUE(shown.hasMatch()) << m->Window()->LbUhrzeit->Caption().toStdString();
    const QTime at(shown.captured(1).toInt(), shown.captured(2).toInt(), shown.captured(3).toInt());
    const QTime now = h->clock.CurrentDateTime().toLocalTime().time();
    EXPECT_LE(std::abs(at.secsTo(now)), 1) << at.toString().toStdString() << " / " << now.toString().toStdString();
}

// ---------------------------------------------------------------- following live

// The records up to a tick, as a spectator holds them while that tick is
// the last one closed.
match::Log UpTo(const match::Log& log, std::int64_t closed) {
    match::Log part = log;
    part.records.clear();
    for (const match::Record& r : log.records)
        if (r.tick <= closed) part.records.push_back(r);
    return part;
}

// A spectator's viewer on a kept match, as far as it came: the records so
// far stop where nothing happens for a while, and the match goes on.
class FollowedReplay : public ::testing::Test {
protected:
    void SetUp() override {
        full = Load("gameover_neu.wexalog");
        end = full.records.back().tick;
        ASSERT_GT(end, 64 * 40);
        const auto gap = std::adjacent_find(full.records.begin(), full.records.end(), [](const auto& a, const auto& b) {
            return a.tick > 64 * 5 && b.tick - a.tick > 80;
        });
        ASSERT_NE(gap, full.records.end());
        closed = gap->tick + 72;
        ASSERT_LT(closed + 64 * 30, end);
        // Played before the viewer takes the door and the clock.
        whole = match::VerifyLog(full);
        TheDoor().Reset();
        tk::InstallClock(&clock);
        tk::InstallBeepSink(&beeps);
        replay = std::make_unique<match::Replay>(UpTo(full, closed));
        replay->Extend(replay->Recorded(), closed);
        replay->Attach(clock, true);
        w.reset(new TWexa);
        steering = std::make_unique<match::Steering>(*replay, *w);
        steering->Open();
    }
    void TearDown() override {
        steering.reset();
        w.reset();
        replay.reset();
        TheDoor().Reset();
        tk::InstallBeepSink(nullptr);
        tk::InstallClock(nullptr);
    }
    // More of the match closed, its records with it.
    void Grow(std::int64_t to) {
        closed = to;
        replay->Extend(UpTo(full, closed), closed);
        steering->Grew();
    }
    // The match is over: the rest came, and the host says so.
    void Finish() {
        Grow(end);
        replay->EndLive();
        steering->Grew();
    }
    void PlayTicks(int n) {
        for (int i = 0; i < n; ++i) steering->Play(kTickUs);
    }
    // Ticks played while the match closes as many more.
    void PlayAlong(int n) {
        for (int i = 0; i < n; ++i) {
            Grow(closed + 1);
            steering->Play(kTickUs);
        }
    }

    match::Log full;
    match::Outcome whole;
    std::int64_t end = 0;
    std::int64_t closed = 0;
    tk::ManualClock clock;
    tk::CountingBeep beeps;
    std::unique_ptr<match::Replay> replay;
    std::unique_ptr<TWexa> w;
    std::unique_ptr<match::Steering> steering;
};

// A second behind what is closed, faster while further back, a jump when
// far behind, never past what is closed; once the match is over, the whole
// of it as a replay of the finished log.
TEST_F(FollowedReplay, StaysBehindCatchesUpAndEndsWithTheMatch) {
    steering->Follow(64);
    // Up to a second behind, not a tick nearer, however long it plays.
    PlayTicks(64 * 30);
    EXPECT_EQ(steering->Position(), closed - 64);
    EXPECT_FALSE(replay->Finished());
    // Five seconds more closed at once: it closes up faster than it plays.
    Grow(closed + 64 * 5);
    PlayTicks(64);
    EXPECT_GT(steering->Position(), closed - 64 * 5 - 64 + 2 * 64);
    EXPECT_LE(steering->Position(), closed - 64);
    // And all the way, while the match goes on: at its own pace once
    // within the slack, where a burst of ticks closed costs no stop.
    PlayAlong(64 * 4);
    EXPECT_GE(steering->Position(), closed - 64 - match::Steering::kLiveSlack);
    EXPECT_LE(steering->Position(), closed - 64);
    PlayTicks(64);
    EXPECT_EQ(steering->Position(), closed - 64);
    // Far behind: it goes there at once, unpainted.
    Grow(closed + 64 * 20);
    PlayTicks(1);
    EXPECT_EQ(steering->Position(), closed - 64);
    // The viewer steps back and "End" returns to the present.
    steering->Key(tk::VK_LEFT, false);
    EXPECT_EQ(steering->Position(), closed - 64 - match::Steering::kLongJump);
    steering->Key(0x23, false);
    EXPECT_EQ(steering->Position(), closed - 64);
    // The match is over: the rest plays and the replay ends as the log does.
    Finish();
    for (int i = 0; i < 64 * 200 && !replay->Finished(); ++i) steering->Play(64 * kTickUs);
    EXPECT_TRUE(replay->Result().done);
    EXPECT_FALSE(replay->Result().diverged) << replay->Result().difference;
    EXPECT_EQ(replay->Result().final, whole.final);
}

// The timeline ends where the match stands: at its last closed tick, past
// its last record, from the first picture on; and still there once a host
// that closed its window ended the match without an end record.
TEST_F(FollowedReplay, TheTimelineEndsAtTheLastClosedTick) {
    ASSERT_LT(replay->Recorded().records.back().tick, closed);
    EXPECT_EQ(steering->Total(), closed);
    steering->Follow(64);
    PlayAlong(64 * 3);
    steering->Key(0x23, false);
    const std::int64_t at = steering->Position();
    ASSERT_GT(at, replay->Recorded().records.back().tick);
    replay->EndLive();
    steering->Grew();
    EXPECT_EQ(steering->Total(), closed);
    EXPECT_GE(steering->Total(), at);
}

// The markers of what came later are there as it comes, not only those of
// the first picture.
TEST_F(FollowedReplay, MarkersComeAsTheLogGrows) {
    const std::size_t before = steering->Markers().size();
    Finish();
    ASSERT_GT(match::FindMarkers(full).size(), before);
    EXPECT_EQ(steering->Markers().size(), match::FindMarkers(full).size());
}

// "Live" in the bar: none before the match is followed; lit while the
// picture plays at the present, a burst just closed included; dim once the
// viewer goes back or pauses, however long it then plays, for the picture
// stays where the viewer took it; a click on it comes back to the present
// and plays on; gone once the match is over.
TEST_F(FollowedReplay, LiveIsLitAtThePresentAndAClickOnItComesBack) {
    match::ReplayBar bar(*steering, w->Client());
    const auto* live = bar.findChild<tk::TLabel*>(QStringLiteral("LbLive"));
    ASSERT_TRUE(live);
    const auto lit = [&] { return steering->AtPresent() && live->FontColor() == QColor(Qt::black); };
    EXPECT_TRUE(live->isHidden()) << "a replay not followed";
    EXPECT_TRUE(bar.LiveArea().isEmpty());
    const int wholeLine = bar.Timeline().right();

    steering->Follow(64);
    PlayAlong(64 * 3);
    EXPECT_FALSE(live->isHidden());
    EXPECT_TRUE(lit());
    EXPECT_LT(bar.Timeline().right(), bar.LiveArea().left()) << "the timeline makes room";
    Grow(closed + 16);
    EXPECT_TRUE(lit()) << "a quarter of a second closed at once";
    PlayAlong(64);

    const struct {
        const char* what;
        std::function<void()> act;
    } away[] = {
        {"a second back", [&] { steering->Key(tk::VK_LEFT, true); }},
        {"back to the start, far behind", [&] { steering->Key(0x24, false); }},
        {"a pause", [&] { steering->Key(tk::VK_P, false); }},
        {"a pause of a second, then playing on",
         [&] {
             steering->Key(tk::VK_P, false);
             PlayAlong(64);
             steering->Key(tk::VK_P, false);
         }},
        {"a tick back while paused",
         [&] {
             steering->SetPaused(true);
             steering->Key(0xBC, false);
         }},
    };
    for (const auto& row : away) {
        row.act();
        // Dim at once, and still so after the viewer watched on a while.
        for (int ticks : {0, 64 * 2}) {
            PlayAlong(ticks);
            EXPECT_FALSE(steering->AtPresent()) << row.what << " " << ticks;
            EXPECT_NE(live->FontColor(), QColor(Qt::black)) << row.what << " " << ticks;
        }
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.LiveArea().center());
        EXPECT_EQ(steering->Position(), steering->LiveTarget()) << row.what;
        EXPECT_FALSE(steering->Paused()) << row.what;
        EXPECT_TRUE(lit()) << row.what;
    }

    // Played up to the present at twice the pace, the viewer is back there:
    // a late burst is caught up with again.
    steering->Key(tk::VK_LEFT, true);
    steering->SetSpeed(2.0);
    PlayAlong(64 * 2);
    EXPECT_TRUE(lit());
    steering->SetSpeed(1.0);
    Grow(closed + 64 * 3);
    PlayAlong(64 * 3);
    EXPECT_TRUE(lit()) << "caught up with a burst of three seconds";

    Finish();
    EXPECT_TRUE(live->isHidden()) << "the match is over";
    EXPECT_TRUE(bar.LiveArea().isEmpty());
    EXPECT_EQ(bar.Timeline().right(), wholeLine);
}

}  // namespace
