// Gamepads, one per player: recorded controller events fed through the same
// reader the program uses, on the manual clock. Up and down step and repeat
// like held keys, each pad on its own; Start pauses, South starts a round;
// a leaving pad hands its side on.

#include "game/gamepads.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/gamepads.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <vector>

using namespace testing_wexa;
using namespace mDremo;

namespace {

struct Ev {
    std::uint16_t type;
    std::uint16_t code;
    std::int32_t value;
};
Ev Hat(int v) { return {EV_ABS, ABS_HAT0Y, v}; }
Ev StickY(int v) { return {EV_ABS, ABS_Y, v}; }
Ev Button(std::uint16_t code, int v) { return {EV_KEY, code, v}; }
const Ev kReport{EV_SYN, SYN_REPORT, 0};
const Ev kDropped{EV_SYN, SYN_DROPPED, 0};
constexpr tk::PadStick kFullRange{-32768, 32767};

// The writing end of a pipe that the reader takes as a pad's device.
struct FakePad {
    int in = -1;
    QString node;
};

class GamepadTest : public WexaTest {
protected:
    void SetUp() override {
        WexaTest::SetUp();
        pads = AttachGamepads(W());
    }
    void TearDown() override {
        for (FakePad& p : plugged)
            if (p.in >= 0) ::close(p.in);
        WexaTest::TearDown();
    }

    TSchlaeger* Right() { return W().Schlaeger; }
    TSchlaeger* Left() { return W().Schlaeger2; }
    int Timers() const { return h->clock.ActiveCount(); }

    FakePad& Plug(std::optional<tk::PadStick> stick = kFullRange) {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        plugged.push_back({fds[1], QStringLiteral("pad%1").arg(plugged.size() + 1)});
        pads->AddPad(fds[0], plugged.back().node, stick);
        return plugged.back();
    }

    void WriteRaw(const FakePad& pad, const void* data, std::size_t size) {
        ASSERT_EQ(::write(pad.in, data, size), static_cast<ssize_t>(size));
        // The event loop reads the pipe as it reads a device: until it is empty.
        for (int i = 0; i < 100; ++i) {
            int unread = 0;
            ASSERT_EQ(::ioctl(pad.in, FIONREAD, &unread), 0);
            if (unread == 0) return;
            QCoreApplication::processEvents();
        }
        FAIL() << "the pad's records were not read";
    }

    // One frame of events, closed by a report as the kernel sends it.
    void Send(const FakePad& pad, std::vector<Ev> events) {
        events.push_back(kReport);
        std::vector<input_event> records;
        for (const Ev& e : events) {
            input_event r{};
            r.type = e.type;
            r.code = e.code;
            r.value = e.value;
            records.push_back(r);
        }
        WriteRaw(pad, records.data(), records.size() * sizeof(input_event));
    }

    // Pulls the cable: the reader sees the end of its device.
    void Unplug(FakePad& pad) {
        const int before = pads->PadCount();
        ::close(pad.in);
        pad.in = -1;
        for (int i = 0; i < 100 && pads->PadCount() == before; ++i) QCoreApplication::processEvents();
        ASSERT_EQ(pads->PadCount(), before - 1);
    }

    tk::Gamepads* pads = nullptr;
    std::deque<FakePad> plugged;
};

TEST_F(GamepadTest, HeldDirectionStepsOnceThenRepeatsAtTheKeyboardPace) {
    FakePad& pad = Plug();
    ASSERT_EQ(Timers(), 0) << "idle window, no pad held";
    Send(pad, {Hat(-1)});
    EXPECT_EQ(Left()->Top(), 257) << "one step on the press";
    EXPECT_EQ(Timers(), 1);
    const struct {
        int advanceMs;
        int top;
    } pace[] = {
        // Repeats are due at 500, 540, 580... ms and each runs on the 1/64 s
        // tick it falls in: 500, 546.875, 593.75, 625, 671.875...
        {499, 257},
        {1, 242},
        {46, 242},
        {1, 227},
        {47, 212},
        {188, 137},
        // Limits and snaps are the key handler's.
        {200, 98},
        {400, 98},
    };
    int t = 0;
    for (const auto& p : pace) {
        t += p.advanceMs;
        Advance(p.advanceMs);
        EXPECT_EQ(Left()->Top(), p.top) << "at " << t << " ms";
    }
    Send(pad, {Hat(0)});
    Send(pad, {Hat(1)});
    EXPECT_EQ(Left()->Top(), 113);
    Send(pad, {Hat(0)});
    Advance(2000);
    EXPECT_EQ(Left()->Top(), 113) << "released";
    EXPECT_EQ(Right()->Top(), 272);
    EXPECT_EQ(Timers(), 0) << "no timer once no pad is held";
}

TEST_F(GamepadTest, EachControlMovesItsPadsBatOrNothing) {
    struct Case {
        const char* what;
        tk::PadStick range;
        Ev press;
        Ev release;
        int step;
    };
    constexpr tk::PadStick kByte{0, 255};
    constexpr tk::PadStick kEven{-100, 100};
    const Case cases[] = {
        {"hat up", kFullRange, Hat(-1), Hat(0), -15},
        {"hat down", kFullRange, Hat(1), Hat(0), 15},
        {"d-pad button up", kFullRange, Button(BTN_DPAD_UP, 1), Button(BTN_DPAD_UP, 0), -15},
        {"d-pad button down", kFullRange, Button(BTN_DPAD_DOWN, 1), Button(BTN_DPAD_DOWN, 0), 15},
        // The dead zone is half the travel each way from the centre.
        {"stick up, full", kFullRange, StickY(-32768), StickY(0), -15},
        {"stick up, past half", kFullRange, StickY(-16385), StickY(0), -15},
        {"stick up, at half", kFullRange, StickY(-16384), StickY(0), 0},
        {"stick down, past half", kFullRange, StickY(16384), StickY(0), 15},
        {"stick down, at half", kFullRange, StickY(16383), StickY(0), 0},
        {"byte stick up", kByte, StickY(63), StickY(128), -15},
        {"byte stick up, at half", kByte, StickY(64), StickY(128), 0},
        {"byte stick down", kByte, StickY(192), StickY(128), 15},
        {"byte stick down, at half", kByte, StickY(191), StickY(128), 0},
        {"even stick up", kEven, StickY(-51), StickY(0), -15},
        {"even stick up, at half", kEven, StickY(-50), StickY(0), 0},
        // Nothing else of a pad does anything.
        {"stick sideways", kFullRange, {EV_ABS, ABS_X, -32768}, {EV_ABS, ABS_X, 0}, 0},
        {"right stick", kFullRange, {EV_ABS, ABS_RY, -32768}, {EV_ABS, ABS_RY, 0}, 0},
        {"hat sideways", kFullRange, {EV_ABS, ABS_HAT0X, -1}, {EV_ABS, ABS_HAT0X, 0}, 0},
        {"d-pad button left", kFullRange, Button(BTN_DPAD_LEFT, 1), Button(BTN_DPAD_LEFT, 0), 0},
        {"east", kFullRange, Button(BTN_EAST, 1), Button(BTN_EAST, 0), 0},
        {"select", kFullRange, Button(BTN_SELECT, 1), Button(BTN_SELECT, 0), 0},
        {"mode", kFullRange, Button(BTN_MODE, 1), Button(BTN_MODE, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePad& first = Plug(c.range);
        FakePad& second = Plug(c.range);
        for (FakePad* pad : {&first, &second}) {
            TSchlaeger* own = pad == &first ? Left() : Right();
            TSchlaeger* other = pad == &first ? Right() : Left();
            Left()->SetTop(272);
            Right()->SetTop(272);
            Send(*pad, {c.press});
            EXPECT_EQ(own->Top(), 272 + c.step) << pad->node.toStdString();
            EXPECT_EQ(other->Top(), 272);
            Send(*pad, {c.release});
        }
        Unplug(first);
        Unplug(second);
    }
    EXPECT_EQ(Beeps(), 0);
    EXPECT_TRUE(Aktiv);
    EXPECT_FALSE(W().Ball->isVisible()) << "no round was started";
    EXPECT_FALSE(W().LbPause->Visible());
}

TEST_F(GamepadTest, StickSweepStepsEachTimeItLeavesTheDeadZoneAndTheNewestControlLeads) {
    FakePad& pad = Plug();
    const struct {
        Ev ev;
        int top;
    } sweep[] = {
        {StickY(-8000), 272},
        {StickY(-20000), 257},
        {StickY(-32768), 257},
        {StickY(-8000), 257},
        {StickY(-20000), 242},
        {StickY(0), 242},
        {StickY(20000), 257},
        {StickY(32767), 257},
        // The hat pressed while the stick is held down leads until released.
        {Hat(-1), 242},
        {Hat(0), 257},
        {StickY(0), 257},
    };
    for (const auto& s : sweep) {
        Send(pad, {s.ev});
        EXPECT_EQ(Left()->Top(), s.top) << "code " << s.ev.code << " value " << s.ev.value;
    }
    EXPECT_EQ(Timers(), 0);
}

TEST_F(GamepadTest, ARecordSplitAcrossReadsIsJoined) {
    FakePad& pad = Plug();
    input_event r{};
    r.type = EV_ABS;
    r.code = ABS_HAT0Y;
    r.value = 1;
    const auto* bytes = reinterpret_cast<const char*>(&r);
    WriteRaw(pad, bytes, 10);
    EXPECT_EQ(Left()->Top(), 272);
    WriteRaw(pad, bytes + 10, sizeof r - 10);
    EXPECT_EQ(Left()->Top(), 287);
}

TEST_F(GamepadTest, TwoPadsHeldAtOnceRepeatEachOnItsOwnAndBesideTheKeyboard) {
    FakePad& left = Plug();
    FakePad& right = Plug();
    Send(left, {StickY(-32768)});
    Advance(200);
    Send(right, {Hat(1)});
    const struct {
        int advanceMs;
        int left, right;
    } pace[] = {
        // Left repeats fall due at 500, 540, 580... ms. The right pad was
        // pressed within the tick that began at 187.5 ms, so its repeats
        // fall due at 687.5, 727.5, 767.5... Each runs on the tick it falls
        // in: left at 500, 546.875 ... 703.125, 750; right at 687.5, 734.375, 781.25.
        {299, 257, 287}, {1, 242, 287}, {187, 182, 287}, {1, 182, 302}, {47, 167, 317},
    };
    int t = 200;
    for (const auto& p : pace) {
        t += p.advanceMs;
        Advance(p.advanceMs);
        EXPECT_EQ(Left()->Top(), p.left) << "at " << t << " ms";
        EXPECT_EQ(Right()->Top(), p.right) << "at " << t << " ms";
    }
    // Keys in between neither stop nor shift either pad's pace.
    Key(Qt::Key_S);
    Key(Qt::Key_Up);
    EXPECT_EQ(Left()->Top(), 182);
    EXPECT_EQ(Right()->Top(), 302);
    Advance(47);  // 782 ms
    EXPECT_EQ(Left()->Top(), 152);
    EXPECT_EQ(Right()->Top(), 317);
    Send(left, {StickY(0)});
    Advance(80);  // 862 ms
    EXPECT_EQ(Left()->Top(), 152) << "released";
    EXPECT_EQ(Right()->Top(), 347) << "still held";
    EXPECT_EQ(Timers(), 1);
}

TEST_F(GamepadTest, StartActsAsThePauseKeyAndSouthAsTheMenusStart) {
    FakePad& left = Plug();
    FakePad& right = Plug();
    auto tap = [this](FakePad& pad, std::uint16_t button) {
        Send(pad, {Button(button, 1)});
        Send(pad, {Button(button, 0)});
    };

    tap(left, BTN_START);
    EXPECT_EQ(Beeps(), 0) << "idle: P does nothing";
    W().Start1->SetEnabled(false);
    tap(right, BTN_SOUTH);
    EXPECT_EQ(Beeps(), 0) << "not while the menu's \"Start\" cannot be chosen";
    W().Start1->SetEnabled(true);
    tap(right, BTN_SOUTH);
    EXPECT_EQ(Beeps(), 1) << "a round starts";
    EXPECT_TRUE(W().Ball->isVisible());
    EXPECT_FALSE(Aktiv);
    EXPECT_EQ(Countdown, 3);

    // Countdown: no start, no pause, no move; the key handler's limits apply.
    Advance(1500);
    const int countdown = Countdown;
    tap(left, BTN_SOUTH);
    tap(right, BTN_START);
    Right()->SetTop(424);
    Send(left, {Hat(-1)});
    Send(left, {Hat(0)});
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Countdown, countdown);
    EXPECT_EQ(Left()->Top(), 272);
    EXPECT_EQ(Right()->Top(), 420);

    Advance(3500);
    ASSERT_TRUE(Aktiv) << "in play";
    Send(left, {Button(BTN_START, 1)});
    EXPECT_EQ(Beeps(), 2);
    EXPECT_TRUE(W().LbPause->Visible());
    EXPECT_FALSE(Aktiv);
    EXPECT_FALSE(W().Tm->Enabled());
    Advance(2000);
    Send(left, {Button(BTN_START, 2)});  // the kernel's own repeat of a held button
    EXPECT_EQ(Beeps(), 2) << "a held Start pauses once";
    Send(left, {Button(BTN_START, 0)});
    Send(right, {Hat(1)});
    Send(right, {Hat(0)});
    tap(right, BTN_SOUTH);
    EXPECT_EQ(Right()->Top(), 420) << "paused";
    EXPECT_EQ(Beeps(), 2) << "Start does nothing while paused";

    tap(right, BTN_START);
    EXPECT_EQ(Beeps(), 3);
    EXPECT_FALSE(W().LbPause->Visible());
    EXPECT_TRUE(Aktiv);
    EXPECT_TRUE(W().Tm->Enabled());
    tap(left, BTN_SOUTH);
    EXPECT_EQ(Beeps(), 4) << "Start during play begins a new round";
    EXPECT_EQ(Countdown, 3);
}

TEST_F(GamepadTest, PadsAreIgnoredWhileADialogIsOpenOrAnotherWindowHasTheFocus) {
    FakePad& pad = Plug();
    int topInDialog = 0, beepsInDialog = 0;
    h->scripts.push_back([&](tk::TForm& dialog) {
        Send(pad, {Hat(-1)});
        Advance(1000);
        Send(pad, {Button(BTN_SOUTH, 1)});
        topInDialog = Left()->Top();
        beepsInDialog = Beeps();
        dialog.Close();
    });
    W().Hilfe1Click();
    EXPECT_EQ(topInDialog, 272);
    EXPECT_EQ(beepsInDialog, 0);
    Send(pad, {Hat(0), Button(BTN_SOUTH, 0)});

    QWidget other;
    Activate(&other);
    ASSERT_FALSE(W().isActiveWindow());
    Send(pad, {Hat(1)});
    Send(pad, {Hat(0)});
    EXPECT_EQ(Left()->Top(), 272);

    Activate(&W());
    Send(pad, {Hat(1)});
    EXPECT_EQ(Left()->Top(), 287);
}

TEST_F(GamepadTest, PadsAreIgnoredWhileAMenuHasTheKeyboard) {
    FakePad& pad = Plug();
    QWindow* win = W().windowHandle();
    auto tryPad = [&](const char* when) {
        SCOPED_TRACE(when);
        Send(pad, {Hat(-1), Button(BTN_SOUTH, 1)});
        Send(pad, {Hat(0), Button(BTN_SOUTH, 0)});
        EXPECT_EQ(Left()->Top(), 272);
        EXPECT_EQ(Beeps(), 0) << "no round behind the menu";
    };
    // A menu of the bar open, as the keyboard's W finds it.
    W().MenuBar()->setActiveAction(W().Extras1->Action());
    ASSERT_EQ(QApplication::activePopupWidget(), W().Extras1->SubMenu());
    tryPad("menu open");
    // Its Esc leaves the bar in the keyboard mode, as a lone Alt does.
    qt_handleKeyEvent(W().Extras1->SubMenu()->windowHandle(), QEvent::KeyPress, Qt::Key_Escape, {});
    ASSERT_FALSE(QApplication::activePopupWidget());
    ASSERT_TRUE(tk::MenuBarHasKeys(W().MenuBar()));
    tryPad("keyboard mode");
    qt_handleKeyEvent(win, QEvent::KeyPress, Qt::Key_Escape, {});
    ASSERT_FALSE(tk::MenuBarHasKeys(W().MenuBar()));
    Send(pad, {Hat(-1)});
    EXPECT_EQ(Left()->Top(), 257) << "the menu is gone";
}

TEST_F(GamepadTest, ALeavingPadFreesItsSideForThePadThatWaitedLongest) {
    FakePad& a = Plug();
    FakePad& b = Plug();
    FakePad& c = Plug();
    EXPECT_EQ(pads->SideOf(a.node), 0);
    EXPECT_EQ(pads->SideOf(b.node), 1);
    EXPECT_EQ(pads->SideOf(c.node), -1);
    Send(c, {Hat(-1), Button(BTN_SOUTH, 1)});
    Send(c, {Hat(0), Button(BTN_SOUTH, 0)});
    EXPECT_EQ(Left()->Top(), 272) << "a third pad waits";
    EXPECT_EQ(Right()->Top(), 272);
    EXPECT_EQ(Beeps(), 0);

    // Unplugged while held: the bat stops at once and its side passes on.
    Send(a, {Hat(-1)});
    Advance(600);
    EXPECT_EQ(Left()->Top(), 212);
    Unplug(a);
    Advance(1000);
    EXPECT_EQ(Left()->Top(), 212);
    EXPECT_EQ(Timers(), 0);
    EXPECT_EQ(pads->SideOf(c.node), 0);
    Send(c, {Hat(1)});
    Send(c, {Hat(0)});
    EXPECT_EQ(Left()->Top(), 227);

    // The same when udev reports the device gone.
    FakePad& d = Plug();
    EXPECT_EQ(pads->SideOf(d.node), -1);
    pads->CloseNode(b.node);
    EXPECT_EQ(pads->PadCount(), 2);
    EXPECT_EQ(pads->SideOf(d.node), 1);
    Send(d, {Hat(1)});
    EXPECT_EQ(Right()->Top(), 287);
}

TEST_F(GamepadTest, EventsLostByTheDeviceCountAsReleased) {
    FakePad& pad = Plug();
    Send(pad, {Hat(-1)});
    ASSERT_EQ(Left()->Top(), 257);
    // The rest of a frame that lost events is skipped; what the device
    // cannot tell back afterwards is taken as let go.
    Send(pad, {kDropped, Hat(1)});
    Advance(1000);
    EXPECT_EQ(Left()->Top(), 257);
    EXPECT_EQ(Timers(), 0);
    Send(pad, {Hat(1)});
    EXPECT_EQ(Left()->Top(), 272) << "read again after the report";
}

TEST_F(GamepadTest, ADeviceThatCannotBeOpenedIsNamedOnceAndSkipped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("event90"));
    const QString notADevice = dir.filePath(QStringLiteral("event91"));
    QFile file(notADevice);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round)
        for (const QString& node : {missing, notADevice}) EXPECT_FALSE(pads->OpenNode(node));
    const QString err = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_EQ(err.count(u'\n'), 2) << err.toStdString();
    EXPECT_EQ(err.count(missing), 1) << err.toStdString();
    EXPECT_EQ(err.count(notADevice), 1) << err.toStdString();
    EXPECT_EQ(pads->PadCount(), 0);
    EXPECT_EQ(Timers(), 0);
}

}  // namespace
