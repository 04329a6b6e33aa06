#include "tests/harness.h"

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "pieces/mBall.h"
#include "toolkit/fonts.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWindow>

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
        auto& d = static_cast<TSpielername&>(f);
        d.EdSpielername->SetText(name);
        d.BitBtOk->click();
    };
}

void WexaTest::SetUp() {
    h = std::make_unique<Harness>();
    const QString name = Name();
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

}  // namespace testing_wexa
