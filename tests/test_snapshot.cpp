// A match saved at one tick and put back later plays on exactly as it
// would have. The proof is the one rollback netcode relies on: on every
// tick the game goes back a few ticks and plays them again with the same
// inputs, and must stand where a game that never went back stands, tick
// for tick, over whole matches with every kind of input.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/snapshot.h"
#include "pieces/mHindernisse.h"
#include "tests/harness.h"
#include "toolkit/keys.h"
#include "toolkit/zufall.h"

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using mDremo::Input;
using mDremo::InputKind;
using mDremo::MatchSnapshot;
using mDremo::MenuCommand;
using testing_wexa::Generator;
using testing_wexa::WexaTest;

constexpr std::int64_t kTick = tk::Clock::kTickUs;

// A timer's place among ties counts only relative to the others: going
// back hands out new, later numbers in the same order.
MatchSnapshot Ranked(MatchSnapshot s) {
    std::array<std::uint64_t, MatchSnapshot::kTimers> seqs{};
    for (int i = 0; i < MatchSnapshot::kTimers; ++i) seqs[i] = s.timers[i].seq;
    for (auto& t : s.timers)
        t.seq = static_cast<std::uint64_t>(std::count_if(seqs.begin(), seqs.end(), [&](auto q) { return q < t.seq; }));
    return s;
}

// The parts of two snapshots that differ, for a failure worth reading.
std::string Differences(const MatchSnapshot& a, const MatchSnapshot& b) {
    std::string out;
    auto note = [&out](bool same, const char* what) {
        if (!same) out += std::string(out.empty() ? "" : ", ") + what;
    };
    note(a.nowUs == b.nowUs, "time");
    mDremo::ForEachVariable(
        [&note](const char* name, const auto&, const auto& x, const auto& y) { note(x == y, name); }, a.variables,
        b.variables);
    note(a.zufall == b.zufall, "random");
    note(a.clientWidth == b.clientWidth && a.clientHeight == b.clientHeight, "size");
    for (int i = 0; i < MatchSnapshot::kBoxes; ++i)
        if (!(a.boxes[i] == b.boxes[i])) out += ", box " + std::to_string(i);
    note(a.captions == b.captions, "captions");
    note(a.levelMenuEnabled == b.levelMenuEnabled, "level menu");
    note(a.bar == b.bar && a.bar2 == b.bar2, "bars");
    for (int i = 0; i < MatchSnapshot::kTimers; ++i)
        if (!(a.timers[i] == b.timers[i]))
            out += ", timer " + std::to_string(i) + " (" + std::to_string(a.timers[i].enabled) + " " +
                   std::to_string(a.timers[i].dueUs) + " " + std::to_string(a.timers[i].seq) + " / " +
                   std::to_string(b.timers[i].enabled) + " " + std::to_string(b.timers[i].dueUs) + " " +
                   std::to_string(b.timers[i].seq) + ")";
    note(a.stamp == b.stamp, "door stamp");
    return out;
}

// What the players do on each tick, drawn once from a seed: bats by keys and
// mouse, pauses, level changes, restarts, a new size, a new name.
std::map<std::int64_t, std::vector<Input>> Script(std::uint32_t seed, std::int64_t ticks) {
    Generator g{seed};
    std::map<std::int64_t, std::vector<Input>> script;
    script[10].push_back({InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}});
    const int keys[] = {tk::VK_W, tk::VK_S, tk::VK_UP, tk::VK_DOWN};
    for (std::int64_t t = 11; t < ticks; ++t) {
        auto& at = script[t];
        if (g.Next(5) == 0) at.push_back({InputKind::Key, keys[g.Next(4)], 0, {}});
        if (g.Next(9) == 0)
            at.push_back(
                {InputKind::Mouse, 60 + g.Next(420), static_cast<int>(g.Next(2) ? tk::ssLeft : tk::ssRight), {}});
        if (g.Next(600) == 0) at.push_back({InputKind::Key, tk::VK_P, 0, {}});
        if (g.Next(400) == 0) at.push_back({InputKind::Menu, static_cast<int>(MenuCommand::Leicht) + g.Next(3), 0, {}});
        // A restart is taken only while the ball is in play, so GAME OVER
        // is followed by one sooner or later.
        if (g.Next(900) == 0) at.push_back({InputKind::Menu, static_cast<int>(MenuCommand::Start), 0, {}});
        if (g.Next(2500) == 0) at.push_back({InputKind::Resize, 768 + g.Next(200), 592 + g.Next(150), {}});
        if (g.Next(3000) == 0)
            at.push_back({InputKind::Menu, static_cast<int>(MenuCommand::NamenAendern), 0, QStringLiteral("Bea")});
        if (at.empty()) script.erase(t);
    }
    return script;
}

class SnapshotTest : public WexaTest {
protected:
    // Plays tick t: its timers, then its inputs; a new name is typed into
    // the dialog the menu command opens.
    void Play(std::int64_t t, const std::map<std::int64_t, std::vector<Input>>& script) {
        h->clock.AdvanceUs(t * kTick - h->clock.NowUs());
        const auto it = script.find(t);
        if (it == script.end()) return;
        for (const Input& in : it->second) {
            if (in.kind == InputKind::Menu && !in.text.isEmpty()) {
                const QString name = in.text;
                h->scripts.push_back(testing_wexa::AnswerName(name));
            }
            mDremo::TheDoor().Apply(in);
        }
    }

    // Goes back to the state saved after tick `to` and plays on to `t`.
    void RollBack(const MatchSnapshot& saved, std::int64_t to, std::int64_t t,
                  const std::map<std::int64_t, std::vector<Input>>& script) {
        mDremo::RestoreMatch(W(), saved);
        h->clock.SetNowUs(saved.nowUs);
        for (std::int64_t u = to + 1; u <= t; ++u) Play(u, script);
    }
};

// The sync test: every tick rolled back by one to eight ticks and played
// again, against the same match never rolled back.
TEST_F(SnapshotTest, RollingBackOnEveryTickChangesNothing) {
    for (const std::uint32_t seed : {1u, 7u, 2024u}) {
        SCOPED_TRACE(seed);
        constexpr std::int64_t kTicks = 64 * 150;
        const auto script = Script(seed, kTicks);

        std::vector<std::uint64_t> straight(kTicks);
        std::vector<std::int64_t> lives;
        int levels = 0, pauses = 0, gameOvers = 0;
        for (std::int64_t t = 1; t < kTicks; ++t) {
            Play(t, script);
            straight[t] = mDremo::CaptureMatch(W()).Fingerprint();
            if (mDremo::LbCountdown[3] && mDremo::LbCountdown[3]->Visible()) ++gameOvers;
            if (W().LbPause->Visible()) ++pauses;
            if (W().Schwer1->Caption().startsWith(QLatin1String("-->"))) ++levels;
        }
        // The script must reach what it claims to cover, or the test proves little.
        EXPECT_GT(pauses, 0);
        EXPECT_GT(levels, 0);
        EXPECT_GT(gameOvers, 0);

        Fresh();
        std::deque<MatchSnapshot> saved;  // after ticks t-8 .. t
        saved.push_back(mDremo::SaveMatch(W()));
        for (std::int64_t t = 1; t < kTicks; ++t) {
            Play(t, script);
            saved.push_back(mDremo::SaveMatch(W()));
            if (saved.size() > 9) saved.pop_front();
            const auto back = std::min<std::int64_t>(1 + t % 8, static_cast<std::int64_t>(saved.size()) - 1);
            const MatchSnapshot before = Ranked(saved.back());
            RollBack(saved[saved.size() - 1 - back], t - back, t, script);
            const MatchSnapshot after = Ranked(mDremo::SaveMatch(W()));
            ASSERT_EQ(mDremo::CaptureMatch(W()).Fingerprint(), straight[t])
                << "tick " << t << " after going back " << back << " ticks";
            ASSERT_TRUE(after == before) << "tick " << t << " after going back " << back
                                         << " ticks: " << Differences(after, before);
        }
        Fresh();
    }
}

// Put back across a GAME OVER, the match stands as saved in every part the
// window shows; the level menu, greyed at GAME OVER, is open again.
TEST_F(SnapshotTest, AMatchPutBackAcrossGameOverStandsAsSaved) {
    W().Start1Click();
    Advance(5000);
    const MatchSnapshot saved = mDremo::SaveMatch(W());
    ASSERT_TRUE(W().Schwierigkeitsstufe1->Enabled());
    for (int i = 0; i < 6000 && W().Schwierigkeitsstufe1->Enabled(); ++i) Advance(100);
    ASSERT_FALSE(W().Schwierigkeitsstufe1->Enabled());
    ASSERT_EQ(mDremo::LbCountdown[3]->Caption(), QStringLiteral("GAME OVER"));

    mDremo::RestoreMatch(W(), saved);
    h->clock.SetNowUs(saved.nowUs);
    EXPECT_TRUE(W().Schwierigkeitsstufe1->Enabled());
    EXPECT_TRUE(Ranked(mDremo::SaveMatch(W())) == Ranked(saved)) << Differences(mDremo::SaveMatch(W()), saved);
}

// Put back, a match that had lost its obstacles and countdown labels, or
// had made new ones, shows the very pieces it had, drawn nothing anew.
TEST_F(SnapshotTest, PiecesMadeAndReleasedComeBackAsTheyWere) {
    W().Schwer1Click();
    W().Start1Click();
    Advance(1000);  // in the countdown: a number stands on the field
    const MatchSnapshot saved = mDremo::SaveMatch(W());
    ASSERT_TRUE(saved.variables.HindernisSchwer[0] && saved.variables.HindernisSchwer[1]);
    ASSERT_TRUE(saved.variables.LbCountdown[3]) << "the countdown's 3 stands in its slot";
    const auto shape = [](const THindernisse* o) {
        return std::tuple(o->Left(), o->Top(), o->Width(), o->Height(), o->BrushColor(), o->PenColor());
    };
    const auto hard0 = shape(mDremo::HindernisSchwer[0]);
    const std::uint32_t seed = saved.zufall;

    W().Leicht1Click();  // the obstacles go
    Advance(6000);       // the countdown ends, the ball runs
    ASSERT_FALSE(mDremo::HindernisSchwer[0]);
    mDremo::RestoreMatch(W(), saved);
    h->clock.SetNowUs(saved.nowUs);

    ASSERT_TRUE(mDremo::HindernisSchwer[0]);
    EXPECT_EQ(shape(mDremo::HindernisSchwer[0]), hard0);
    EXPECT_EQ(tk::ZufallSeed(), seed) << "putting an obstacle back drew random numbers";
    EXPECT_TRUE(Ranked(mDremo::SaveMatch(W())) == Ranked(saved)) << Differences(mDremo::SaveMatch(W()), saved);
    EXPECT_EQ(W().Schwer1->Caption(), QStringLiteral("--> Schwer"));
    EXPECT_TRUE(W().Tm4Countdown->Enabled());
    EXPECT_FALSE(W().Tm->Enabled());
}

}  // namespace
