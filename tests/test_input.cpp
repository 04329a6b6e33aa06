// The players' bats: W/S and the arrow keys, the mouse with a held button,
// the keyboard and mouse limits, and which keys the menu takes first.

#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <functional>
#include <vector>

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

    // Every code the key handler is handed from now on lands in `codes`.
    void RecordCodes() {
        codes.clear();
        auto handler = W().OnKeyDown;
        W().OnKeyDown = [this, handler](tk::Word& key, tk::TShiftState shift) {
            codes.push_back(key);
            handler(key, shift);
        };
    }
    std::vector<int> codes;

    // A modifier pressed and let go on its own, with the state before each
    // event as X reports it (the key event turns it into the state after).
    void Lone(int qtKey, Qt::KeyboardModifiers mod) {
        QWindow* win = W().windowHandle();
        qt_handleKeyEvent(win, QEvent::KeyPress, qtKey, Qt::NoModifier);
        qt_handleKeyEvent(win, QEvent::KeyRelease, qtKey, mod);
    }

    // Pixels of the item's place on the menu bar in the highlight colour.
    int Highlighted(tk::TMenuItem* item) {
        QMenuBar* bar = W().MenuBar();
        const QImage img = bar->grab(bar->actionGeometry(item->Action())).toImage();
        const QRgb hl = bar->palette().color(QPalette::Highlight).rgb();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == hl;
        return n;
    }
    bool MenuMode() { return tk::MenuBarHasKeys(W().MenuBar()); }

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
            // A bat below the lower limit shows whether the combination went
            // on to the key handler: it must die in the menu.
            Right()->SetTop(424);
            Chord(key, Qt::ControlModifier);
            EXPECT_EQ(Right()->Top(), 424);
            EXPECT_EQ(W().Leicht1->Caption(), "--> Leicht");
            EXPECT_EQ(W().Normal1->Caption(), "Normal");
            EXPECT_EQ(W().Schwer1->Caption(), "Schwer");
            EXPECT_FALSE(HindernisNormalDa);
            EXPECT_FALSE(HindernisSchwerDa);
            EXPECT_EQ(W().Tm5ProBar->Interval(), 1000);
        }
        // The same chord with a key that is no shortcut does reach it.
        Chord(Qt::Key_D, Qt::ControlModifier);
        EXPECT_EQ(Right()->Top(), 420);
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

TEST_F(InputTest, EveryKeyDownRunsTheKeyboardLimits) {
    // Keys that move nothing still pull a mouse-placed bat back from 424;
    // none of them may be lost on the way, whatever character it makes.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
    } keys[] = {
        {Qt::Key_Comma, Qt::NoModifier},      {Qt::Key_Plus, Qt::NoModifier},
        {Qt::Key_Adiaeresis, Qt::NoModifier}, {Qt::Key_ssharp, Qt::NoModifier},
        {Qt::Key_NumberSign, Qt::NoModifier}, {Qt::Key_NumLock, Qt::NoModifier},
        {Qt::Key_Menu, Qt::NoModifier},       {Qt::Key_Exclam, Qt::ShiftModifier},
        {Qt::Key_5, Qt::KeypadModifier},      {Qt::Key_Dead_Circumflex, Qt::NoModifier},
        {Qt::Key_unknown, Qt::NoModifier},    {Qt::Key_F5, Qt::NoModifier},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(testing::Message() << "Qt key 0x" << std::hex << k.key);
        Right()->SetTop(424);
        Left()->SetTop(424);
        Chord(k.key, k.mods);
        EXPECT_EQ(Right()->Top(), 420);
        EXPECT_EQ(Left()->Top(), 420);
    }
}

TEST_F(InputTest, ShortcutsWorkWhileAMenuIsOpen) {
    struct Case {
        const char* name;
        tk::TMenuItem* (*menu)(TWexa&);
        int key;
        Qt::KeyboardModifiers mods;
        bool chosen;  // an enabled item: the menu closes and its handler runs
        std::function<void()> check;
    };
    auto extras = [](TWexa& w) { return w.Extras1; };
    auto levels = [](TWexa& w) { return w.Schwierigkeitsstufe1; };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Case cases[] = {
        {"Ctrl+U in its own menu", extras, Qt::Key_U, ctrl, true,
         [this] { EXPECT_EQ(W().Uhrzeitanzeigen1->Caption(), "Uhrzeit verbergen") << "ran once"; }},
        {"Ctrl+S from another menu", extras, Qt::Key_S, ctrl, true,
         [this] {
             EXPECT_EQ(Beeps(), 1) << "ran once";
             EXPECT_EQ(Countdown, 3);
         }},
        {"Ctrl+C in the level menu", levels, Qt::Key_C, ctrl, true,
         [this] { EXPECT_EQ(W().Schwer1->Caption(), "--> Schwer"); }},
        {"Ctrl+H from the level menu", levels, Qt::Key_H, ctrl, true,
         [this] { EXPECT_EQ(h->modalRuns, 2) << "the help window opened once"; }},
        {"Ctrl+I in its own menu", extras, Qt::Key_I, ctrl, true,
         [this] { EXPECT_EQ(h->modalRuns, 2) << "the information window opened once"; }},
        {"Ctrl+N from another menu", extras, Qt::Key_N, ctrl, true,
         [this] { EXPECT_EQ(h->modalRuns, 2) << "the name dialog opened once"; }},
        {"Ctrl+Alt+B from another menu", extras, Qt::Key_B, ctrl | Qt::AltModifier, true,
         [this] { EXPECT_TRUE(W().Closed()); }},
        // Only a menu that cannot be chosen: the key dies, the menu stays.
        {"Ctrl+C while the level menu is disabled", extras, Qt::Key_C, ctrl, false,
         [this] { EXPECT_EQ(W().Schwer1->Caption(), "Schwer"); }},
        {"Ctrl+G only opens a menu", extras, Qt::Key_G, ctrl, false,
         [this] { EXPECT_EQ(W().Leicht1->Caption(), "--> Leicht"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        tk::TMenuItem* menu = c.menu(W());
        if (!menu->Enabled()) {
            W().Start1Click();
            Advance(5000);
            h->beeps.count = 0;
        }
        ASSERT_EQ(h->modalRuns, 1);
        W().MenuBar()->setActiveAction(menu->Action());
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_EQ(popup, menu->SubMenu());
        Right()->SetTop(424);
        QWindow* win = popup->windowHandle();
        qt_handleKeyEvent(win, QEvent::KeyPress, c.key, c.mods);
        qt_handleKeyEvent(win, QEvent::KeyRelease, c.key, c.mods);
        EXPECT_EQ(QApplication::activePopupWidget() == nullptr, c.chosen) << "the open menu closes";
        EXPECT_EQ(Right()->Top(), 424) << "the key handler saw nothing";
        c.check();
        if (QApplication::activePopupWidget()) QApplication::activePopupWidget()->close();
    }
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

TEST_F(InputTest, OnlyTheLeftButtonCapturesThePointer) {
    StartAndPlay();
    PlaceBall(400, 300, 1, 1);
    // Through the platform, so Qt's own pointer grab is in play; positions
    // in the window, given here as client points.
    auto at = [&](int x, int y) { return QPointF(W().Client()->mapTo(&W(), QPoint(x, y))); };
    auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButtons held, Qt::MouseButton button) {
        qt_handleMouseEvent(W().windowHandle(), p, W().mapToGlobal(p), held, button, type, Qt::NoModifier, 0);
    };
    const QPointF overBall = at(412, 312), overLeftBat = at(12, 330), overRightBat = at(733, 330);
    const int imageTop = W().ImSpielfeld->Top();

    send(QEvent::MouseButtonPress, at(300, imageTop + 200), Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, overBall, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Right()->Top(), 272) << "over the ball, not the image";
    send(QEvent::MouseMove, overLeftBat, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Right()->Top(), 272) << "over a bat, not the image";
    send(QEvent::MouseMove, at(300, imageTop + 250), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Right()->Top(), 250) << "over the bare image";
    send(QEvent::MouseButtonRelease, at(300, imageTop + 250), Qt::NoButton, Qt::RightButton);

    // Pressed on the bat itself, the right button still follows the image.
    send(QEvent::MouseButtonPress, overRightBat, Qt::RightButton, Qt::RightButton);
    send(QEvent::MouseMove, at(300, imageTop + 180), Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(Right()->Top(), 180);
    send(QEvent::MouseButtonRelease, at(300, imageTop + 180), Qt::NoButton, Qt::RightButton);

    // The left button pressed on the image keeps it, over a piece too.
    send(QEvent::MouseButtonPress, at(300, imageTop + 200), Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, overBall, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Left()->Top(), qRound(overBall.y()) - W().Client()->mapTo(&W(), QPoint(0, imageTop)).y());
    send(QEvent::MouseButtonRelease, overBall, Qt::NoButton, Qt::LeftButton);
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

TEST_F(InputTest, ALoneShiftCtrlOrAltReachesTheKeyHandler) {
    const struct {
        int key;
        Qt::KeyboardModifiers mod;
        int code;
    } cases[] = {
        {Qt::Key_Shift, Qt::ShiftModifier, 16},
        {Qt::Key_Control, Qt::ControlModifier, 17},
        {Qt::Key_Alt, Qt::AltModifier, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Fresh();
        RecordCodes();
        Right()->SetTop(424);
        Lone(c.key, c.mod);
        EXPECT_EQ(codes, std::vector<int>{c.code});
        EXPECT_EQ(Right()->Top(), 420) << "the keyboard limits ran";
    }
}

TEST_F(InputTest, ALoneAltShowsTheMenuBarsKeyboardModeWhichHasTheKeys) {
    RecordCodes();
    ASSERT_EQ(Highlighted(W().Start1), 0);
    Lone(Qt::Key_Alt, Qt::AltModifier);
    ASSERT_TRUE(MenuMode());
    EXPECT_EQ(W().MenuBar()->activeAction(), W().Start1->Action());
    EXPECT_GT(Highlighted(W().Start1), 200) << "the current item is drawn highlighted";
    EXPECT_FALSE(W().KeysReachHandler());

    // The keys belong to the menu: no bat moves, no limit applies, no pause,
    // and Esc only leaves the mode.
    codes.clear();
    Right()->SetTop(424);
    for (int key : {Qt::Key_W, Qt::Key_S, Qt::Key_Up, Qt::Key_Down, Qt::Key_P, Qt::Key_Escape}) Chord(key, {});
    EXPECT_TRUE(codes.empty());
    EXPECT_EQ(Right()->Top(), 424);
    EXPECT_EQ(Left()->Top(), 272);
    EXPECT_EQ(h->modalRuns, 1) << "no quit question";
    EXPECT_FALSE(MenuMode());
    EXPECT_EQ(Highlighted(W().Start1), 0);
    Chord(Qt::Key_Escape, {});
    EXPECT_EQ(h->modalRuns, 2) << "the next Esc asks";
    EXPECT_EQ(codes, std::vector<int>{27});
    codes.clear();

    // The arrows walk the bar; Down opens a menu, Esc goes back to the bar.
    Lone(Qt::Key_Alt, Qt::AltModifier);
    for (int i = 0; i < 6 && W().MenuBar()->activeAction() != W().Extras1->Action(); ++i) Chord(Qt::Key_Right, {});
    ASSERT_EQ(W().MenuBar()->activeAction(), W().Extras1->Action());
    EXPECT_EQ(Highlighted(W().Start1), 0);
    EXPECT_GT(Highlighted(W().Extras1), 200);
    Chord(Qt::Key_Down, {});
    ASSERT_EQ(QApplication::activePopupWidget(), W().Extras1->SubMenu());
    qt_handleKeyEvent(W().Extras1->SubMenu()->windowHandle(), QEvent::KeyPress, Qt::Key_Escape, {});
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_TRUE(MenuMode());
    Chord(Qt::Key_Escape, {});
    EXPECT_FALSE(MenuMode());
    EXPECT_EQ(codes, std::vector<int>{18}) << "only the Alt that began the mode";
}

TEST_F(InputTest, ReturnOrEnterInTheKeyboardModeRunsTheItem) {
    const struct {
        const char* phase;
        int key;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"idle", Qt::Key_Return, Qt::NoModifier},
        {"GAME OVER", Qt::Key_Enter, Qt::KeypadModifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        Fresh();
        if (std::string(c.phase) == "GAME OVER") PlayToGameOver();
        RecordCodes();
        h->beeps.count = 0;
        Lone(Qt::Key_Alt, Qt::AltModifier);
        codes.clear();
        Right()->SetTop(424);
        Chord(c.key, c.mods);
        EXPECT_EQ(Beeps(), 1) << "a new round";
        EXPECT_EQ(Countdown, 3);
        EXPECT_EQ(W().LbLeben->Caption(), "5");
        EXPECT_FALSE(MenuMode());
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(Right()->Top(), 424);
    }
}

TEST_F(InputTest, OnlyTheKeyboardModeKeepsTheKeysFromTheBats) {
    // Once the mode is over, a pointer resting on the bar highlights nothing
    // and takes no keys: the mode ended by Esc, by a click into the window,
    // and by another window taking the focus.
    QMenuBar* bar = W().MenuBar();
    auto hover = [&] {
        const QPoint at = bar->actionGeometry(W().Start1->Action()).center();
        QMouseEvent move(QEvent::MouseMove, at, bar->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &move);
    };
    const std::function<void()> endings[] = {
        [&] { Chord(Qt::Key_Escape, {}); },
        [&] { QTest::mouseClick(W().windowHandle(), Qt::LeftButton, {}, W().Client()->mapTo(&W(), QPoint(300, 300))); },
        [&] {
            QWidget other;
            Activate(&other);
            EXPECT_FALSE(MenuMode());
            Activate(&W());
        },
    };
    int i = 0;
    for (const auto& end : endings) {
        SCOPED_TRACE(i++);
        Lone(Qt::Key_Alt, Qt::AltModifier);
        ASSERT_TRUE(MenuMode());
        end();
        hover();
        EXPECT_FALSE(MenuMode());
        EXPECT_EQ(Highlighted(W().Start1), 0);
        Right()->SetTop(272);
        Key(Qt::Key_Up);
        EXPECT_EQ(Right()->Top(), 257);
    }
}

TEST_F(InputTest, KeysReachTheGameAgainWhenADialogCloses) {
    // Nothing clicks the main window: it takes the keys back itself, as it
    // must where no window manager hands them on.
    const std::function<void()> openers[] = {
        [&] { Key(Qt::Key_Escape); },
        [&] { Chord(Qt::Key_N, Qt::ControlModifier); },
        [&] { Chord(Qt::Key_H, Qt::ControlModifier); },
        [&] { Chord(Qt::Key_I, Qt::ControlModifier); },
    };
    int i = 0;
    for (const auto& open : openers) {
        SCOPED_TRACE(i++);
        const int runs = h->modalRuns;
        h->scripts.push_back([](tk::TForm& f) {
            Activate(&f);
            f.Close();
        });
        open();
        ASSERT_EQ(h->modalRuns, runs + 1);
        for (int n = 0; n < 100 && !W().isActiveWindow(); ++n) QCoreApplication::processEvents();
        EXPECT_TRUE(W().isActiveWindow());
        Right()->SetTop(272);
        Key(Qt::Key_Up);
        EXPECT_EQ(Right()->Top(), 257);
    }
}

TEST_F(InputTest, LetterKeysOfANonLatinLayoutActByTheirPlace) {
    // X keycodes: W 25, S 39, P 33, Y 29, Q 24, M 58, the key right of P 34.
    const struct {
        int key;
        quint32 scan;
        int code;
    } cases[] = {
        {0x0426 /* Ц */, 25, 'W'},
        {0x042B /* Ы */, 39, 'S'},
        {0x0417 /* З */, 33, 'P'},
        {0x03A3 /* Σ, Greek W place */, 25, 'W'},
        {0x03A3 /* Σ */, 39, 'S'},
        {0x03A0 /* Π */, 33, 'P'},
        // Latin layouts keep their letters, whatever the place.
        {Qt::Key_Z, 29, 'Z'},
        {Qt::Key_A, 24, 'A'},
        {Qt::Key_Comma, 58, 0xBC},
        // Outside the letter block, or with no place known, a letter has no code.
        {0x0425 /* Х */, 34, tk::VK_OTHER},
        {0x0426, 0, tk::VK_OTHER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key << " place " << std::dec << c.scan);
        EXPECT_EQ(tk::VirtualKey(c.key, Qt::NoModifier, c.scan), c.code);
    }

    // Through the window, as a Russian layout sends them.
    auto press = [this](int key, const QString& text, quint32 scan, Qt::KeyboardModifiers mods = {}) {
        QKeyEvent e(QEvent::KeyPress, key, mods, scan, 0, 0, text);
        QCoreApplication::sendEvent(W().windowHandle(), &e);
    };
    StartAndPlay();
    PlaceBall(300, 300, 1, 1);
    press(0x0426, QStringLiteral("ц"), 25);
    EXPECT_EQ(Left()->Top(), 257) << "W";
    press(0x042B, QStringLiteral("ы"), 39);
    EXPECT_EQ(Left()->Top(), 272) << "S";
    press(0x0417, QStringLiteral("з"), 33);
    EXPECT_TRUE(W().LbPause->Visible()) << "P";
    press(0x0417, QStringLiteral("з"), 33);
    EXPECT_FALSE(W().LbPause->Visible());
    // Ctrl+S in the S place is "Start".
    h->beeps.count = 0;
    press(0x042B, QString(QChar(0x13)), 39, Qt::ControlModifier);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Countdown, 3);
    EXPECT_EQ(Left()->Top(), 272);
}

}  // namespace
