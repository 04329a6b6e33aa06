// A long evening at the game on the manual clock: ten thousand rounds with
// level changes, pauses, misses, empty time bars, GAME OVER and new matches,
// and a thousand openings of every dialog. Nothing the game makes along the
// way may pile up: not objects under the main window, not memory.

#include "dialogs/mBeenden.h"
#include "dialogs/mEntwickler.h"
#include "dialogs/mHilfeFenster.h"
#include "dialogs/mSpielername.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

#include <QCoreApplication>
#include <QFile>

#include <cstddef>
#include <cstdio>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#define WEXA_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXA_SOAK_ASAN 1
#endif
#endif
#ifdef WEXA_SOAK_ASAN
// From the sanitizer runtime's allocator interface, whose header not every
// compiler ships.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Resident memory of this process in kB, as the kernel reports it.
long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Memory the program holds: its resident size, or under AddressSanitizer
// the bytes allocated and not yet freed, since the sanitizer keeps freed
// blocks in quarantine (up to 256 MB) and the resident size grows with
// them whether anything leaks or not.
struct Memory {
    long residentKb;
    long heldKb;
};

Memory MemoryNow() {
#ifdef WEXA_SOAK_ASAN
    return {ResidentKb(), static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024)};
#else
    const long rss = ResidentKb();
    return {rss, rss};
#endif
}

bool Out(TWexa& w) { return w.LbLeben->Caption() == "0" || w.LbLeben2->Caption() == "0"; }

class SoakTest : public WexaTest {
protected:
    // One round of a match from its round start to its end, with whatever
    // the dice ask for on the way.
    void Round() {
        // Every round start re-seeds from the time of day; spread it over
        // the whole day so the rounds differ.
        h->clock.SetDateTime(QDateTime(QDate(2009, 5, 1), QTime(0, 0), Qt::UTC).addMSecs(Dice(86'400'000)));
        if (Out(W())) {
            W().Start1Click();
            ++matches;
        } else if (Countdown < -1) {
            // The count after the warm-up left a round in play.
            W().Start1Click();
        }
        if (Dice(4) == 0) ChooseLevel();
        Advance(5000);  // "3", "2", "1", "GO!!!", play
        if (Dice(3) == 0) ChooseLevel();
        Advance(Dice(300));
        if (Dice(5) == 0) {
            Key(Qt::Key_P);
            if (Aktiv || !W().LbPause->Visible()) ++wrong;
            Advance(Dice(3000));
            if (Dice(3) == 0) ChooseLevel();
            Key(Qt::Key_P);
            if (!Aktiv || W().LbPause->Visible()) ++wrong;
            ++pauses;
        }
        Advance(Dice(100));
        if (Dice(5) == 0) {
            EmptyTimeBar();
        } else {
            Miss();
        }
        // The round ended one way or the other: the next countdown runs, or
        // GAME OVER stands.
        if (Out(W())) {
            ++gameOvers;
            if (!LbCountdown[3] || !LbCountdown[3]->Visible() || W().Tm->Enabled()) ++wrong;
        } else if (Countdown != 3 || Aktiv || !W().Tm4Countdown->Enabled()) {
            ++wrong;
        }
    }

    // Only between a "Start" and GAME OVER: the level menu is dead otherwise.
    void ChooseLevel() {
        if (!W().Schwierigkeitsstufe1->Enabled()) return;
        switch (Dice(3)) {
        case 0: W().Leicht1Click(); break;
        case 1: W().Normal1Click(); break;
        default: W().Schwer1Click(); break;
        }
        ++levelChanges;
    }

    // The missing side's bat is moved away and the ball set one pixel short
    // of its miss line; one ball step carries it across.
    void Miss() {
        const int top = 150 + Dice(250);
        const int dy = Dice(2) ? 1 : -1;
        const int lives = Leben, lives2 = Leben2, points = Punkte, points2 = Punkte2;
        if (Dice(2)) {
            MouseMove(top > 300 ? 0 : 600, Qt::RightButton);
            PlaceBall(W().Schlaeger->Left() - 1, top, 1, dy);
            W().TmTimer();
            if (Leben != lives - 1 || Punkte2 != points2 + 10 || Leben2 != lives2 || Punkte != points) ++wrong;
        } else {
            MouseMove(top > 300 ? 0 : 600, Qt::LeftButton);
            PlaceBall(W().Schlaeger2->Left() + 1, top, -1, dy);
            W().TmTimer();
            if (Leben2 != lives2 - 1 || Punkte != points + 10 || Leben != lives || Punkte2 != points2) ++wrong;
        }
        ++misses;
    }

    void EmptyTimeBar() {
        PlaceBall(300 + Dice(100), 200 + Dice(100), Dice(2) ? 1 : -1, Dice(2) ? 1 : -1);
        const int lives = Leben, lives2 = Leben2;
        (Dice(2) ? W().ProBar : W().ProBar2)->SetPosition(0);
        W().TmTimer();
        if (Leben != lives - 1 || Leben2 != lives2 - 1) ++wrong;
        ++timeBarLosses;
    }

    void OpenDialog(int kind) {
        switch (kind) {
        case 0:
            h->scripts.push_back([](tk::TForm& f) {
                auto& d = dynamic_cast<TSpielername&>(f);
                d.EdSpielername->SetText(QStringLiteral("Anna"));
                d.BitBtOk->click();
            });
            W().Namenndern1Click();
            break;
        case 1:
            h->scripts.push_back([](tk::TForm& f) { dynamic_cast<THilfe&>(f).BitBtClose->click(); });
            W().Hilfe1Click();
            break;
        case 2:
            h->scripts.push_back([](tk::TForm& f) {
                ASSERT_NE(dynamic_cast<TEntwickler*>(&f), nullptr);
                f.Close();
            });
            W().Informationen1Click();
            break;
        default:
            h->scripts.push_back([](tk::TForm& f) { dynamic_cast<TBeenden&>(f).BitBtAbbruch->click(); });
            Key(Qt::Key_Escape);
            break;
        }
        ++dialogs[kind];
    }

    // A state every count is taken in: a round in play on "Leicht", so no
    // obstacle, no countdown label and no GAME OVER label exists.
    int CountInPlay() {
        if (Out(W())) W().Start1Click();
        if (Countdown >= -1) Advance(5000);
        W().Leicht1Click();
        QCoreApplication::processEvents();
        return static_cast<int>(W().findChildren<QObject*>().size());
    }

    // Obstacles exist exactly as their flags say, whatever came before.
    bool ObstaclesMatchFlags() {
        const auto obstacles = W().findChildren<THindernisse*>();
        const qsizetype expected = (HindernisNormalDa ? 1 : 0) + (HindernisSchwerDa ? 2 : 0);
        if (obstacles.size() != expected) return false;
        if (HindernisNormalDa && !obstacles.contains(HindernisNormal.data())) return false;
        if (HindernisSchwerDa &&
            (!obstacles.contains(HindernisSchwer[0].data()) || !obstacles.contains(HindernisSchwer[1].data())))
            return false;
        return true;
    }

    int Dice(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    std::mt19937 rng{20090501};
    int matches = 1, gameOvers = 0, misses = 0, timeBarLosses = 0, pauses = 0, levelChanges = 0;
    // Rounds whose miss, empty time bar, pause or ending did not do what a
    // player sees it do.
    int wrong = 0;
    int dialogs[4] = {};
};

TEST_F(SoakTest, TenThousandRoundsAndFourThousandDialogsLeaveNothingBehind) {
    constexpr int kRounds = 10'000;
    constexpr int kWarmUp = 200;
    W().Start1Click();

    int warmObjects = 0;
    Memory warm{};
    int peakObjects = 0;
    int obstacleMismatches = 0;
    for (int i = 0; i < kRounds; ++i) {
        Round();
        // Four rounds in ten open a dialog, each kind in turn: a thousand of each.
        if (i % 10 < 4) OpenDialog(i % 10);
        // The window is brought up to date now and then, as the event loop
        // would; painting every round would only slow the soak down.
        if (i % 10 == 9) QCoreApplication::processEvents();
        if (!ObstaclesMatchFlags()) ++obstacleMismatches;
        peakObjects = std::max(peakObjects, static_cast<int>(W().findChildren<QObject*>().size()));
        if (i + 1 == kWarmUp) {
            warmObjects = CountInPlay();
            warm = MemoryNow();
            peakObjects = 0;
        }
    }
    const int endObjects = CountInPlay();
    const Memory end = MemoryNow();

    std::printf(
        "[ soak     ] %d rounds, %d matches, %d GAME OVER, %d misses, %d empty time bars, %d pauses, "
        "%d level changes\n",
        kRounds, matches, gameOvers, misses, timeBarLosses, pauses, levelChanges);
    std::printf("[ soak     ] dialogs opened: %d name, %d help, %d information, %d quit\n", dialogs[0], dialogs[1],
                dialogs[2], dialogs[3]);
    std::printf(
        "[ soak     ] objects under the main window: %d after warm-up, %d at the end, %d at most between "
        "rounds\n",
        warmObjects, endObjects, peakObjects);
    std::printf("[ soak     ] resident memory: %ld kB after warm-up, %ld kB at the end (%+ld kB)\n", warm.residentKb,
                end.residentKb, end.residentKb - warm.residentKb);
#ifdef WEXA_SOAK_ASAN
    std::printf("[ soak     ] heap held: %ld kB after warm-up, %ld kB at the end (%+ld kB)\n", warm.heldKb, end.heldKb,
                end.heldKb - warm.heldKb);
#endif

    EXPECT_EQ(wrong, 0) << "rounds that lost the wrong lives or points, or did not pause, resume or end";
    EXPECT_GT(gameOvers, 1000) << "matches did not run to their end";
    // Every command and Esc opened its dialog once, besides the start-up one.
    EXPECT_EQ(h->modalRuns, 1 + 4 * kRounds / 10);
    EXPECT_TRUE(h->scripts.empty()) << "a dialog did not open";

    EXPECT_EQ(obstacleMismatches, 0) << "obstacles on the field disagree with their flags";
    EXPECT_EQ(W().findChildren<TSpielername*>().size(), 1);
    EXPECT_EQ(W().findChildren<THilfe*>().size(), 1);
    EXPECT_EQ(W().findChildren<TEntwickler*>().size(), 1);
    EXPECT_EQ(W().findChildren<TBeenden*>().size(), 1);
    // The same state at both counts, so the same objects: a countdown label,
    // GAME OVER label, obstacle or dialog left behind shows as a difference.
    EXPECT_LE(std::abs(endObjects - warmObjects), 4);
    // Between rounds at most a few obstacles, one GAME OVER label and one
    // countdown label stand beyond the count in play.
    EXPECT_LE(peakObjects, warmObjects + 8);
    // Allocators keep some of what was freed; anything growing with the
    // rounds would cost far more than this.
    ASSERT_GT(warm.heldKb, 0);
    EXPECT_LE(end.heldKb - warm.heldKb, 20 * 1024);
}

}  // namespace
