#pragma once
// The test seams in one place: a manual clock, a scripted modal runner, a
// beep counter, and helpers that drive the real main window.

#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/form.h"

#include <gtest/gtest.h>

#include <QImage>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace testing_wexa {

// One step of a scripted modal run: acts on the dialog that is open.
using DialogScript = std::function<void(tk::TForm&)>;

// A script that answers the name dialog with `name`.
DialogScript AnswerName(const QString& name);

class Harness {
public:
    Harness();
    ~Harness();
    tk::ManualClock clock;
    tk::CountingBeep beeps;
    // Scripts for the next modal dialogs, taken in order; a dialog with no
    // script waiting is answered "Ok" (or simply closed).
    std::deque<DialogScript> scripts;
    int modalRuns = 0;
};

// Fixture: a fresh main window on the manual clock, the start-up name dialog
// answered with `Name()`, and shown on the offscreen screen.
class WexaTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual QString Name() const { return QStringLiteral("Anna"); }

    TWexa& W() { return *wexa; }
    void Advance(std::int64_t ms) { h->clock.Advance(ms); }
    int Beeps() const { return h->beeps.count; }
    // Presses a key in the main window through the platform path: menu
    // shortcuts are matched first, then key preview sees it.
    void Key(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, bool autoRepeat = false);
    void MouseMove(int imageY, Qt::MouseButtons buttons, int imageX = 300);
    // A new window and harness, for table rows that each need a whole game.
    void Fresh() {
        TearDown();
        SetUp();
    }
    // Runs "Start" and the countdown, so the ball is in play.
    void StartAndPlay();
    // Places the ball and its direction for a contact test.
    void PlaceBall(int left, int top, int schrittX, int schrittY);
    QImage Grab();
    QColor PixelAt(int clientX, int clientY);

    std::unique_ptr<Harness> h;
    TWexa* wexa = nullptr;
};

// The game's random generator written out again, so expected positions,
// sizes and colours follow from a seed alone.
struct Generator {
    std::uint32_t seed;
    int Next(int n) {
        seed = seed * 134775813u + 1u;
        return static_cast<int>((static_cast<std::uint64_t>(seed) * static_cast<std::uint32_t>(n)) >> 32);
    }
};

// Waits (without sleeping) until the window is active, so shortcuts match.
void Activate(QWidget* w);

// Every shown button of `dialog` lies inside its window, overlaps no other,
// and has room for its picture and its caption.
void ExpectButtonsWhole(const QWidget& dialog);

// Moves this process into a network namespace of its own and brings its
// loopback up, once: loopback is then its only network, and whatever runs
// after it in the process stays there. False (and why) where that cannot
// be done.
bool PrivateLoopback(std::string& why);

}  // namespace testing_wexa

#define REQUIRE_PRIVATE_LOOPBACK()                                                     \
    do {                                                                               \
        std::string why_;                                                              \
        if (!testing_wexa::PrivateLoopback(why_)) GTEST_SKIP() << why_ << ": skipped"; \
    } while (0)
