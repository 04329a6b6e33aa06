// The players' bats: W/S and the arrow keys, the mouse with a held button,
// the keyboard and mouse limits, and which keys the menu takes first.

#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

#include <QTest>

using namespace testing_wexa;
using namespace mDremo;

namespace {

class InputTest : public WexaTest {
protected:
    TSchlaeger* Right() { return W().Schlaeger; }
    TSchlaeger* Left() { return W().Schlaeger2; }

    // A key combination through the platform path (menu shortcuts first, then
    // key preview) without the separate key-down of the modifier that Key()
    // sends before it. Pressing Ctrl alone is a key-down of its own and runs
    // the keyboard limits, which would hide whether the combination itself
    // reached the key handler.
    void Chord(int qtKey, Qt::KeyboardModifiers mods) {
        QWindow* win = W().windowHandle();
        qt_handleKeyEvent(win, QEvent::KeyPress, qtKey, mods);
        qt_handleKeyEvent(win, QEvent::KeyRelease, qtKey, mods);
    }

    // The right side loses its last life on the next ball step.
    void PlayToGameOver() {
        StartAndPlay();
        Leben = 1;
        W().LbLeben->SetCaption(QStringLiteral("1"));
        PlaceBall(Right()->Left() - 1, 120, 1, 1);
        Advance(16);
        ASSERT_EQ(W().LbLeben->Caption(), "0");
        ASSERT_FALSE(W().Schwierigkeitsstufe1->Enabled());
        ASSERT_TRUE(Aktiv);
    }
};

TEST_F(InputTest, KeyStepsAndKeyboardLimits) {
    struct Case {
        bool right;
        int from;
        int key;
        int to;
    };
    const Case cases[] = {
        {true, 272, Qt::Key_Up, 257},
        {true, 272, Qt::Key_Down, 287},
        {false, 272, Qt::Key_W, 257},
        {false, 272, Qt::Key_S, 287},
        {true, 107, Qt::Key_Up, 98},
        {true, 98, Qt::Key_Up, 98},
        {true, 413, Qt::Key_Down, 420},
        {true, 420, Qt::Key_Down, 420},
        {false, 107, Qt::Key_W, 98},
        {false, 98, Qt::Key_W, 98},
        {false, 413, Qt::Key_S, 420},
        {false, 420, Qt::Key_S, 420},
        // The thresholds are 94 and 424, the snap values 98 and 420.
        {true, 109, Qt::Key_Up, 98},
        {true, 110, Qt::Key_Up, 95},
        {true, 408, Qt::Key_Down, 423},
        {true, 409, Qt::Key_Down, 420},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.right ? "right" : "left") << " from " << c.from << " key " << c.key);
        TSchlaeger* moved = c.right ? Right() : Left();
        TSchlaeger* other = c.right ? Left() : Right();
        moved->SetTop(c.from);
        other->SetTop(272);
        Key(c.key);
        EXPECT_EQ(moved->Top(), c.to);
        EXPECT_EQ(other->Top(), 272) << "one key moves one bat";
    }
    EXPECT_EQ(Right()->Left(), 728);
    EXPECT_EQ(Left()->Left(), 7);
}

TEST_F(InputTest, HiddenBatsMovedBeforeStartAreShownWhereTheyWereMoved) {
    ASSERT_FALSE(Right()->Visible());
    Key(Qt::Key_Up);
    Key(Qt::Key_S);
    W().Start1Click();
    EXPECT_TRUE(Right()->Visible());
    EXPECT_TRUE(Left()->Visible());
    EXPECT_EQ(Right()->Top(), 257);
    EXPECT_EQ(Left()->Top(), 287);
}

TEST_F(InputTest, KeysMoveOnlyWhileAktivButLimitsAlwaysApply) {
    // Countdown: Aktiv is false.
    W().Start1Click();
    ASSERT_FALSE(Aktiv);
    for (int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_W, Qt::Key_S}) Key(key);
    EXPECT_EQ(Right()->Top(), 272);
    EXPECT_EQ(Left()->Top(), 272);

    // A mouse-placed 424 snaps to 420 on any key, even one for the other bat
    // or one that moves nothing; 95 to 97 are inside the upper limit.
    const struct {
        int rightTop, leftTop;
        int key;
        int rightAfter, leftAfter;
    } snaps[] = {
        {424, 272, Qt::Key_W, 420, 272}, {272, 424, Qt::Key_X, 272, 420}, {424, 424, Qt::Key_Up, 420, 420},
        {95, 96, Qt::Key_X, 95, 96},     {97, 95, Qt::Key_Down, 97, 95},
    };
    auto checkSnaps = [&](const char* phase) {
        for (const auto& s : snaps) {
            SCOPED_TRACE(testing::Message() << phase << ": " << s.rightTop << "/" << s.leftTop << " key " << s.key);
            Right()->SetTop(s.rightTop);
            Left()->SetTop(s.leftTop);
            Key(s.key);
            EXPECT_EQ(Right()->Top(), s.rightAfter);
            EXPECT_EQ(Left()->Top(), s.leftAfter);
        }
    };
    checkSnaps("countdown");

    Advance(5000);
    ASSERT_TRUE(Aktiv);
    Right()->SetTop(272);
    Key(Qt::Key_Up);
    EXPECT_EQ(Right()->Top(), 257) << "in play";

    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    Key(Qt::Key_Up);
    Key(Qt::Key_S);
    EXPECT_EQ(Right()->Top(), 257) << "paused";
    checkSnaps("paused");
}

TEST_F(InputTest, KeysMoveAfterGameOver) {
    PlayToGameOver();
    Right()->SetTop(272);
    Key(Qt::Key_Down);
    EXPECT_EQ(Right()->Top(), 287);
}

TEST_F(InputTest, ModifiersAreIgnoredButMenuShortcutsComeFirst) {
    Key(Qt::Key_S, Qt::ShiftModifier);
    EXPECT_EQ(Left()->Top(), 287);
    Key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(Left()->Top(), 272);
    Key(Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(Right()->Top(), 257);

    const int beeps = Beeps();
    Key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(Left()->Top(), 272) << "Ctrl+S is Start, not the left bat";
    EXPECT_FALSE(Aktiv);
    EXPECT_EQ(Countdown, 3);
    EXPECT_EQ(Beeps(), beeps + 1);
    EXPECT_TRUE(W().Tm4Countdown->Enabled());

    // The taken combination never reaches the key handler: its limits would
    // have pulled the bat at 424 up to 420.
    Advance(5000);
    ASSERT_TRUE(Aktiv);
    Right()->SetTop(424);
    Chord(Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(Aktiv) << "Start ran again";
    EXPECT_EQ(Right()->Top(), 424);
    EXPECT_EQ(Left()->Top(), 272);
}

TEST_F(InputTest, EveryAutoRepeatedKeyDownMoves) {
    Key(Qt::Key_Down, Qt::NoModifier, true);
    Key(Qt::Key_Down, Qt::NoModifier, true);
    Key(Qt::Key_Down, Qt::NoModifier, true);
    EXPECT_EQ(Right()->Top(), 272 + 45);
    Key(Qt::Key_W, Qt::NoModifier, true);
    Key(Qt::Key_W, Qt::NoModifier, true);
    EXPECT_EQ(Left()->Top(), 272 - 30);
}

TEST_F(InputTest, LevelShortcutsAreDeadWhileTheLevelMenuIsDisabled) {
    auto check = [&](const char* phase) {
        SCOPED_TRACE(phase);
        ASSERT_FALSE(W().Schwierigkeitsstufe1->Enabled());
        for (int key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) {
            SCOPED_TRACE(key);
            Left()->SetTop(200);
            Key(key, Qt::ControlModifier);
            EXPECT_EQ(Left()->Top(), 200) << "Ctrl+A is no bat key";
            // A bat below the lower limit shows that the combination went on
            // to the key handler instead of dying in the menu.
            Right()->SetTop(424);
            Chord(key, Qt::ControlModifier);
            EXPECT_EQ(Right()->Top(), 420);
            EXPECT_EQ(W().Leicht1->Caption(), "--> Leicht");
            EXPECT_EQ(W().Normal1->Caption(), "Normal");
            EXPECT_EQ(W().Schwer1->Caption(), "Schwer");
            EXPECT_FALSE(HindernisNormalDa);
            EXPECT_FALSE(HindernisSchwerDa);
            EXPECT_EQ(W().Tm5ProBar->Interval(), 1000);
        }
    };
    check("before the first Start");
    PlayToGameOver();
    check("after GAME OVER");

    // Once the round start enables the menu, the same combination chooses
    // the level and the key handler never sees it.
    W().Start1Click();
    Right()->SetTop(424);
    Chord(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(W().Schwer1->Caption(), "--> Schwer");
    EXPECT_EQ(Right()->Top(), 424);
}

TEST_F(InputTest, MouseMovesTheBatOfTheHeldButtonWithinItsLimits) {
    struct Case {
        Qt::MouseButtons buttons;
        int y;
        int right, left;  // expected tops; both start at 272
    };
    const Case cases[] = {
        {Qt::RightButton, 300, 300, 272},
        {Qt::LeftButton, 300, 272, 300},
        {Qt::RightButton, 0, 95, 272},
        {Qt::RightButton, 448, 424, 272},
        {Qt::RightButton, 95, 95, 272},
        {Qt::RightButton, 94, 95, 272},
        {Qt::RightButton, 424, 424, 272},
        {Qt::RightButton, 425, 424, 272},
        {Qt::LeftButton, 0, 272, 95},
        {Qt::LeftButton, 448, 272, 424},
        {Qt::LeftButton | Qt::RightButton, 150, 150, 150},
        {Qt::MiddleButton, 150, 272, 272},
        {Qt::NoButton, 150, 272, 272},
        // A held left button captures the pointer: moves beyond the image
        // still arrive, and the limits hold the bat on the field.
        {Qt::LeftButton, -40, 272, 95},
        {Qt::LeftButton, 700, 272, 424},
        {Qt::LeftButton | Qt::RightButton, 700, 424, 424},
        // The right button alone does not capture.
        {Qt::RightButton, -40, 272, 272},
        {Qt::RightButton, 700, 272, 272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "buttons " << c.buttons.toInt() << " y " << c.y);
        Right()->SetTop(272);
        Left()->SetTop(272);
        MouseMove(c.y, c.buttons);
        EXPECT_EQ(Right()->Top(), c.right);
        EXPECT_EQ(Left()->Top(), c.left);
    }
    EXPECT_EQ(Right()->Left(), 728);
    EXPECT_EQ(Left()->Left(), 7);
}

TEST_F(InputTest, MouseMovesNothingWhileNotAktiv) {
    W().Start1Click();
    MouseMove(150, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(Right()->Top(), 272) << "countdown";
    EXPECT_EQ(Left()->Top(), 272) << "countdown";
    Advance(5000);
    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    MouseMove(150, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(Right()->Top(), 272) << "paused";
    EXPECT_EQ(Left()->Top(), 272) << "paused";
    Key(Qt::Key_P);
    MouseMove(150, Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(Right()->Top(), 150) << "in play";
    EXPECT_EQ(Left()->Top(), 150) << "in play";
}

TEST_F(InputTest, LimitsFollowThePlayfieldButTheSnapValuesAreFixed) {
    W().ImSpielfeld->SetTop(110);
    // Upper keyboard test is now Top <= 116; the snap value stays 98.
    Right()->SetTop(131);
    Key(Qt::Key_Up);
    EXPECT_EQ(Right()->Top(), 98);
    MouseMove(0, Qt::RightButton);
    EXPECT_EQ(Right()->Top(), 117);
    // The lower tests read the image's height, not its bottom edge.
    MouseMove(448, Qt::RightButton);
    EXPECT_EQ(Right()->Top(), 424);
    Key(Qt::Key_X);
    EXPECT_EQ(Right()->Top(), 420);
}

}  // namespace
