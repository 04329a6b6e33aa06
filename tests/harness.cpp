/*
 * Puts the test seams in place and drives the main window through them. A Harness installs its own
 * clock, beep sink and modal runner globally, and its destructor takes them out again, so it has
 * to outlive the window using them. WexaTest keeps that order: harness first, window second, and
 * the reverse when tearing down. Time passes for the game only when a test advances the clock.
 */
#include "tests/harness.h"

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "pieces/mBall.h"
#include "toolkit/fonts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_wexa {

Harness::Harness() {
    mDremo::TheDoor().Reset();
    tk::InstallClock(&clock);
    tk::InstallBeepSink(&beeps);
    tk::SetModalRunner([this](tk::TForm& form) {
        ++modalRuns;
        if (scripts.empty()) {
            if (auto* name = qobject_cast<TSpielername*>(&form)) name->BitBtOk->click();
            return;
        }
        // Taken off the queue before it runs, so a script that opens a further dialog gets the
        // next script, not itself again.
        DialogScript s = std::move(scripts.front());
        scripts.pop_front();
        s(form);
    });
}

Harness::~Harness() {
    mDremo::TheDoor().Reset();
    tk::SetModalRunner({});
    tk::InstallBeepSink(nullptr);
    tk::InstallClock(nullptr);
}

void Activate(QWidget* w) {
    w->show();
    w->activateWindow();
    QApplication::setActiveWindow(w);
    (void)QTest::qWaitForWindowActive(w, 1000);
}

DialogScript AnswerName(const QString& name) {
    return [name](tk::TForm& f) {
        // The cast is unchecked: this script must be at the front of the queue when the name
        // dialog opens.
        auto& d = static_cast<TSpielername&>(f);
        d.EdSpielername->SetText(name);
        d.BitBtOk->click();
    };
}

void WexaTest::SetUp() {
    h = std::make_unique<Harness>();
    const QString name = Name();
    // Queued before the window exists, so the answer is already waiting when the start-up dialog
    // asks.
    h->scripts.push_back(AnswerName(name));
    wexa = new TWexa;
    Activate(wexa);
}

void WexaTest::TearDown() {
    delete wexa;
    wexa = nullptr;
    h.reset();
}

void WexaTest::Key(int qtKey, Qt::KeyboardModifiers mods, bool autoRepeat) {
    QWindow* win = wexa->windowHandle();
    if (autoRepeat) {
        // QTest's key press cannot mark a repeat, so the event is built by hand; no release
        // follows, as with a key held down.
        QKeyEvent e(QEvent::KeyPress, qtKey, mods, QString(), true);
        QCoreApplication::sendEvent(win, &e);
        return;
    }
    QTest::keyPress(win, static_cast<Qt::Key>(qtKey), mods);
    QTest::keyRelease(win, static_cast<Qt::Key>(qtKey), mods);
}

void WexaTest::MouseMove(int imageY, Qt::MouseButtons buttons, int imageX) {
    const QPointF pos(imageX, imageY);
    QMouseEvent e(QEvent::MouseMove, pos, wexa->ImSpielfeld->mapToGlobal(pos), Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(wexa->ImSpielfeld, &e);
}

void WexaTest::StartAndPlay() {
    wexa->Start1Click();
    Advance(5000);
}

void WexaTest::PlaceBall(int left, int top, int schrittX, int schrittY) {
    wexa->Ball->SetLeft(left);
    wexa->Ball->SetTop(top);
    mDremo::SchrittX = schrittX;
    mDremo::SchrittY = schrittY;
}

QImage WexaTest::Grab() { return wexa->Client()->grab().toImage(); }

QColor WexaTest::PixelAt(int x, int y) { return Grab().pixelColor(x, y); }

void ExpectButtonsWhole(const QWidget& dialog) {
    std::vector<const QAbstractButton*> shown;
    for (const QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
        if (!b->isHidden()) shown.push_back(b);
    for (const QAbstractButton* b : shown) {
        const std::string name = b->text().toStdString();
        // A button's geometry is in its parent's coordinates, so it is held against the parent,
        // which may be a panel inside the dialog.
        EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry())) << name << " reaches out of its window";
        EXPECT_LE(b->sizeHint().width(), b->width()) << name << " is too narrow for its caption";
        EXPECT_LE(b->sizeHint().height(), b->height()) << name;
        for (const QAbstractButton* other : shown) {
            if (other != b) {
                EXPECT_FALSE(b->geometry().intersects(other->geometry())) << name << " lies on another";
            }
        }
    }
}

bool PrivateLoopback(std::string& why) {
    // The outcome is kept, refusal included, because another unshare would put the process into
    // yet another namespace.
    static int done = 0;  // 1: made, -1: refused
    static std::string refused;
    if (done == 0) {
        if (unshare(CLONE_NEWNET) != 0) {
            refused = std::string("no network namespace of our own (") + std::strerror(errno) + ")";
            done = -1;
        } else {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            ifreq req{};
            std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
            // A new namespace starts with loopback down. The flags are read first so that IFF_UP
            // is added to those already set, and the socket is opened after unshare so that it
            // belongs to the new namespace.
            const bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &req) == 0 &&
                            (req.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &req) == 0);
            if (fd >= 0) close(fd);
            done = up ? 1 : -1;
            if (!up) refused = "the namespace's loopback did not come up";
        }
    }
    why = refused;
    return done == 1;
}

}  // namespace testing_wexa
