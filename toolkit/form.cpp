#include "toolkit/form.h"

#include "toolkit/menu.h"

#include <QApplication>

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMargins>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace tk {

namespace {
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}

// The frame of the window framed last: a window about to appear gets it as
// its best guess, so it rarely changes size once it shows.
QMargins& LastFrame() {
    static QMargins frame;
    return frame;
}
}  // namespace

void SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

QRect FitInto(const QRect& frame, const QRect& area, const QSize& minimum) {
    if (area.isEmpty() || area.contains(frame)) return frame;
    const QSize size(std::min(frame.width(), std::max(area.width(), minimum.width())),
                     std::min(frame.height(), std::max(area.height(), minimum.height())));
    // Moved in from the far side first, so that a window larger than the
    // area still shows its top left: the title bar and the menu.
    const auto place = [](int at, int length, int first, int end) {
        return std::max(first, std::min(at, end - length));
    };
    return {QPoint(place(frame.x(), size.width(), area.left(), area.left() + area.width()),
                   place(frame.y(), size.height(), area.top(), area.top() + area.height())),
            size};
}

TForm::TForm(QWidget* owner) : QWidget(owner, Qt::Window), client_(new QWidget(this)) {
    client_->setObjectName(QStringLiteral("Client"));
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
    if (loop_) loop_->quit();
}

QMenuBar* TForm::MenuBar() {
    if (!menuBar_) {
        menuBar_ = new QMenuBar(this);
        menuBar_->setNativeMenuBar(false);
        ShowPicturesWithCaptions(menuBar_);
        // The bar's keyboard mode hands the focus back to the widget that had
        // it; the window itself holds it, so the bar keeps the focus only
        // while the mode lasts, and a click into the window ends the mode.
        setFocusPolicy(Qt::ClickFocus);
        Layout();
    }
    return menuBar_;
}

void TForm::SetBorderWidth(int w) {
    border_ = w;
    Layout();
}

void TForm::SetClientSize(int w, int h) {
    wantedClient_ = QSize(w, h);
    const int mh = menuBar_ ? menuBar_->sizeHint().height() : 0;
    resize(w + 2 * border_, h + 2 * border_ + mh);
    Layout();
}

void TForm::SetOuterSize(int w, int h) {
    outer_ = QSize(w, h);
    FitFrame();
}

void TForm::SetSizeConstraints(int minW, int minH, int maxW, int maxH) {
    minOuter_ = QSize(minW, minH);
    maxOuter_ = QSize(maxW, maxH);
    FitFrame();
}

QMargins TForm::Frame() const {
    if (!exposed_ || !windowHandle()) return LastFrame();
    return windowHandle()->frameMargins();
}

void TForm::FitFrame() {
    // Qt sizes and limits the inside of the frame; the outer figures are
    // reached by taking the frame off them.
    const QMargins m = Frame();
    fitted_ = m;
    const QSize frame(m.left() + m.right(), m.top() + m.bottom());
    if (minOuter_.isValid()) {
        setMinimumSize(minOuter_ - frame);
        setMaximumSize(maxOuter_ - frame);
    }
    if (outer_.isValid()) resize(outer_ - frame);
}

void TForm::SetFixedFrame() { setFixedSize(size()); }

void TForm::FitOnScreen() {
    const QMargins m = Frame();
    const QRect frame(pos(), size().grownBy(m));
    QScreen* on = QGuiApplication::screenAt(frame.topLeft());
    if (!on) on = screen();
    if (!on) return;
    const QSize least = minimumSize().grownBy(m);
    const QRect fitted = FitInto(frame, on->availableGeometry(), least);
    if (fitted.size() != frame.size()) resize(fitted.size().shrunkBy(m));
    if (fitted.topLeft() != frame.topLeft()) move(fitted.topLeft());
}

void TForm::SetToolWindow() {
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    toolWindow_ = true;
}

void TForm::Layout() {
    const int mh = menuBar_ ? menuBar_->sizeHint().height() : 0;
    if (menuBar_) menuBar_->setGeometry(0, 0, width(), mh);
    const QSize old = client_->size();
    client_->setGeometry(border_, mh + border_, std::max(0, width() - 2 * border_),
                         std::max(0, height() - mh - 2 * border_));
    if (client_->size() != old && OnResize) OnResize(client_->width(), client_->height());
}

void TForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void TForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The menu bar's height is final only once it is polished for the
    // screen; the client area keeps its defined size whatever it is.
    if (!shown_ && wantedClient_.isValid() && client_->size() != wantedClient_)
        SetClientSize(wantedClient_.width(), wantedClient_.height());
    shown_ = true;
    // Window managers that offer minimise and maximise to utility windows
    // too leave a toolbar window its close button only. The type can only
    // be given to a native window, which exists from here on and is not yet
    // on the screen.
    if (toolWindow_ && !testAttribute(Qt::WA_X11NetWmWindowTypeToolBar)) setAttribute(Qt::WA_X11NetWmWindowTypeToolBar);
    if (activateOnShow_ && windowHandle()) {
        activateOnShow_ = false;
        windowHandle()->requestActivate();
    }
    if (!filterInstalled_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        filterInstalled_ = true;
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Expose:
    case QEvent::Move:
        // The window manager has framed the window, or framed it anew.
        if (windowHandle()->isExposed()) {
            const bool first = !exposed_;
            exposed_ = true;
            const QMargins m = windowHandle()->frameMargins();
            if (!m.isNull()) LastFrame() = m;
            if (m != fitted_) FitFrame();
            // Fitted only once the window manager has framed it: before, a
            // window moved or resized lands by its inside, not its frame.
            if (first && fitOnScreen_) FitOnScreen();
        }
        break;
    case QEvent::MouseMove: {
        // Only a held left button keeps the pointer with the control it was
        // pressed on; with any other button held a move belongs to the
        // control under the pointer, as it would with none.
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->buttons() == Qt::NoButton || (me->buttons() & Qt::LeftButton)) break;
        QWidget* under = childAt(me->position().toPoint());
        if (!under) return true;
        QMouseEvent move(QEvent::MouseMove, under->mapFrom(this, me->position()), me->scenePosition(),
                         me->globalPosition(), Qt::NoButton, me->buttons(), me->modifiers(), me->pointingDevice());
        QCoreApplication::sendEvent(under, &move);
        return true;
    }
    case QEvent::KeyPress:
        // A menu that has the keyboard hands on the shortcuts itself.
        if (keyPreview_ && OnKeyDown && KeysReachHandler()) {
            auto* ke = static_cast<QKeyEvent*>(event);
            // A shortcut that comes this far is one Qt did not match: its
            // item cannot be chosen, and the key dies in the menu, or its
            // letter is named by the key's place on a non-Latin layout.
            if (TMenuItem* item = menuBar_ ? ShortcutItem(menuBar_, *ke) : nullptr) {
                item->Action()->trigger();
                return true;
            }
            Word key = VirtualKey(*ke);
            OnKeyDown(key, ShiftState(ke->modifiers()));
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

bool TForm::NothingHoldsKeys() const {
    const QWidget* modal = QApplication::activeModalWidget();
    return (!modal || modal == this) && !QApplication::activePopupWidget() && !(menuBar_ && MenuBarHasKeys(menuBar_));
}

void TForm::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    // The bar loses its keyboard mode with the window's focus but would get
    // the focus back with the window; the window takes it instead.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && menuBar_ && focusWidget() == menuBar_)
        setFocus(Qt::OtherFocusReason);
}

void TForm::ReturnFocusToOwner() {
    // Without a window manager nobody gives the keys back when a dialog goes:
    // the X server hands them to the root window, and the game would not
    // answer a key until clicked. A window still to come takes them on show.
    QWidget* parent = parentWidget();
    TForm* owner = parent ? qobject_cast<TForm*>(parent->window()) : owner_.data();
    if (!owner) return;
    // Asked of the platform window itself: Qt counts a window as active as
    // long as its hidden dialog is the focus window, and would not ask.
    if (owner->isVisible() && owner->windowHandle())
        owner->windowHandle()->requestActivate();
    else
        owner->activateOnShow_ = true;
}

void TForm::ShowModal() {
    modal_ = true;
    setWindowModality(Qt::ApplicationModal);
    show();
    activateWindow();
    if (Runner()) {
        Runner()(*this);
        // A runner that leaves the dialog open has finished with it all the same.
        if (modal_) Close();
        ReturnFocusToOwner();
        return;
    }
    QEventLoop loop;
    loop_ = &loop;
    const QPointer<TForm> self(this);
    if (modal_) loop.exec(QEventLoop::DialogExec);
    // Released while it was open, with the window that owned it.
    if (!self) return;
    loop_ = nullptr;
    ReturnFocusToOwner();
}

void TForm::EndModal() {
    modal_ = false;
    if (loop_) loop_->quit();
}

void TForm::Close() { close(); }

void TForm::closeEvent(QCloseEvent* e) {
    e->accept();
    EndModal();
}

}  // namespace tk
