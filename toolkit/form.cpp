#include "toolkit/form.h"

#include "toolkit/menu.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QWindow>

namespace tk {

namespace {
ModalRunner& Runner() {
    static ModalRunner runner;
    return runner;
}
}  // namespace

void SetModalRunner(ModalRunner runner) { Runner() = std::move(runner); }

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

void TForm::SetSizeConstraints(int minW, int minH, int maxW, int maxH) {
    // The limits are of the outer window; Qt limits the inside of the frame,
    // so a typical frame (4 px sides, 4 px bottom, 23 px title) is taken off.
    constexpr int kFrameW = 8, kFrameH = 27;
    setMinimumSize(minW - kFrameW, minH - kFrameH);
    setMaximumSize(maxW - kFrameW, maxH - kFrameH);
}

void TForm::SetFixedFrame() { setFixedSize(size()); }

void TForm::SetToolWindow() { setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint); }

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
    if (!filterInstalled_ && windowHandle()) {
        windowHandle()->installEventFilter(this);
        filterInstalled_ = true;
    }
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::KeyPress && keyPreview_ && OnKeyDown) {
        auto* ke = static_cast<QKeyEvent*>(event);
        Word key = VirtualKey(ke->key());
        if (key != 0) OnKeyDown(key, ShiftState(ke->modifiers()));
    }
    return QWidget::eventFilter(watched, event);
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
        return;
    }
    QEventLoop loop;
    loop_ = &loop;
    if (modal_) loop.exec(QEventLoop::DialogExec);
    loop_ = nullptr;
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
