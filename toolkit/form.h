#pragma once
// A window of the game: position in screen coordinates, a client area in
// which the controls live, an optional main menu above it, key preview, and
// modal display through a seam (the program runs a nested event loop; tests
// install a runner that acts on the dialog and returns when it is done).

#include "toolkit/keys.h"

#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <functional>

class QEventLoop;

namespace tk {

class TForm;
// Where a window of outer rectangle `frame` goes in `area` (a screen's
// available part): where it is when it fits whole; else moved in as little
// as it takes, and made smaller where the area is smaller than it, down to
// `minimum` at the least.
QRect FitInto(const QRect& frame, const QRect& area, const QSize& minimum);

using ModalRunner = std::function<void(TForm&)>;
// Installs the runner used by every ShowModal (empty: the nested event loop).
void SetModalRunner(ModalRunner runner);

class TForm : public QWidget {
    Q_OBJECT
public:
    // A form owned by another window is released with it.
    explicit TForm(QWidget* owner = nullptr);
    ~TForm() override;

    int Left() const { return x(); }
    int Top() const { return y(); }
    void SetLeft(int v) { move(v, y()); }
    void SetTop(int v) { move(x(), v); }
    QString Caption() const { return windowTitle(); }
    void SetCaption(const QString& c) { setWindowTitle(c); }

    // The area the controls are placed in; client coordinates are its own.
    QWidget* Client() const { return client_; }
    int ClientWidth() const { return client_->width(); }
    int ClientHeight() const { return client_->height(); }
    void SetClientSize(int w, int h);
    void SetBorderWidth(int w);
    QMenuBar* MenuBar();

    // Outer size of the window, its frame included. The frame is the window
    // manager's and known only once it has framed the window; until then the
    // frame of the window framed last stands in for it (none without a
    // window manager).
    void SetOuterSize(int w, int h);
    // Outer size limits of the window.
    void SetSizeConstraints(int minW, int minH, int maxW, int maxH);
    void SetFixedFrame();
    // A slim title bar with only a close button.
    void SetToolWindow();
    // The window stays where it was put if it fits the available part of
    // its screen there, else it moves where it fits whole (see FitInto) as
    // soon as it is framed.
    void SetFitOnScreen() { fitOnScreen_ = true; }

    // With key preview the form's handler sees every key-down of the window
    // once, auto-repeats included, before the focused control.
    void SetKeyPreview(bool on) { keyPreview_ = on; }
    std::function<void(Word& key, TShiftState shift)> OnKeyDown;
    // Whether a key pressed now would reach the key handler: the window has
    // the focus, no dialog above it is open, and no menu has the keyboard
    // (neither an open menu nor the menu bar's keyboard mode after a lone
    // Alt). Other devices that stand in for keys ask the same.
    bool KeysReachHandler() const { return isActiveWindow() && NothingHoldsKeys(); }
    // The same without the focus: no dialog above the window is open and no
    // menu has the keyboard.
    bool NothingHoldsKeys() const;
    std::function<void(int clientWidth, int clientHeight)> OnResize;

    void ShowModal();
    bool InModal() const { return modal_; }
    // The window a form shown before its owner existed gives the keys back
    // to; a form with a parent gives them to the parent's window.
    void SetOwner(TForm* owner) { owner_ = owner; }
    void Close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void EndModal();
    void ReturnFocusToOwner();
    void Layout();
    QMargins Frame() const;
    void FitFrame();
    void FitOnScreen();
    QWidget* client_;
    QMenuBar* menuBar_ = nullptr;
    QEventLoop* loop_ = nullptr;
    QPointer<TForm> owner_;
    int border_ = 0;
    bool keyPreview_ = false;
    bool filterInstalled_ = false;
    bool modal_ = false;
    bool activateOnShow_ = false;
    QSize wantedClient_;
    bool shown_ = false;
    bool exposed_ = false;
    bool toolWindow_ = false;
    bool fitOnScreen_ = false;
    QSize outer_;
    QSize minOuter_, maxOuter_;
    QMargins fitted_;
};

}  // namespace tk
