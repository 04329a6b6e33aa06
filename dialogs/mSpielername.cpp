#include "dialogs/mSpielername.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <limits>

namespace {
// clang-format off
const ui::ControlDef kLabels[] = {
    {"LbNameEingeben", ui::Kind::Label, 0, 24, 457, 25, "Geben Sie bitte Ihren Namen ein, damit das Spiel beginnen kann.",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kOk = {"BitBtOk", 24, 176, 129, 49, "Ok", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kAbbruch = {
    "BitBtAbbruch", 304, 176, 129, 49, "Abbruch", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on
}  // namespace

TSpielername::TSpielername(QWidget* owner) : TSpielername(owner, FrameOnly{}) {
    BuildContents();
    SetIcon();
}

TSpielername::TSpielername(QWidget* owner, FrameOnly) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Spielername"));
    SetCaption(QString(56, u' ') + QStringLiteral("Spielername"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11), {});
    move(353, 255);
    SetOuterSize(468, 258);
}

void TSpielername::SetIcon() { dialogbau::SetWindowIcon(*this, {"icon_spielername.png"}); }

void TSpielername::BuildContents() {
    ui::BuildControls(Client(), kLabels);
    LbNameEingeben = dialogbau::Child<tk::TLabel>(Client(), "LbNameEingeben");
    LbNameEingeben->SetCentered(true);

    EdSpielername = new tk::TEdit(Client());
    EdSpielername->setObjectName(QStringLiteral("EdSpielername"));
    EdSpielername->SetBounds(72, 88, 313, 33);
    EdSpielername->setFont(tk::MakeFont(QStringLiteral("MS Sans Serif"), 19, tk::fsBold));
    // A name is taken as typed, however long; the edit box's own default cap
    // would cut it off unasked.
    EdSpielername->setMaxLength(std::numeric_limits<int>::max());
    EdSpielername->setAccessibleName(QStringLiteral("Spielername"));
    tk::SetParentControl(EdSpielername, Client());

    BitBtOk = dialogbau::BuildButton(Client(), kOk);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kAbbruch);
    BitBtOk->OnClick = [this] { BitBtOkClick(); };
    BitBtAbbruch->OnClick = [this] { BitBtAbbruchClick(); };

    setTabOrder(EdSpielername, BitBtOk);
    setTabOrder(BitBtOk, BitBtAbbruch);
    EdSpielername->setFocus();
}

QString TSpielername::GetSpielername() const { return EdSpielername->Text(); }

namespace {
QPointer<TSpielername>& Ahead() {
    static QPointer<TSpielername> dialog;
    return dialog;
}

// Ends the wait once the window's first exposure has been painted.
class ExposeWatch : public QObject {
public:
    explicit ExposeWatch(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        return false;
    }

private:
    QEventLoop& loop_;
};
}  // namespace

void TSpielername::ShowAhead() {
    // The window goes on the screen empty and is filled once it is there:
    // its texts, controls and icon take longer to make than all the program
    // did before them, and the player sees the window meanwhile. The fonts
    // load beside it.
    const tk::FontConfigWarmup fonts;
    auto* d = new TSpielername(nullptr, FrameOnly{});
    // Shown as the modal run will show it; the keys typed meanwhile wait for
    // that run.
    d->setWindowModality(Qt::ApplicationModal);
    Ahead() = d;
    d->Client()->hide();
    // The display is waited for (a short while at most), and nothing the
    // player does is handled meanwhile.
    QEventLoop wait;
    ExposeWatch watch(wait);
    d->create();
    d->windowHandle()->installEventFilter(&watch);
    d->show();
    d->activateWindow();
    QTimer::singleShot(250, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);

    d->BuildContents();
    d->Client()->show();
    // Painted now, before the main window's build holds the thread.
    d->repaint();
    // Only a window manager's frame shows it.
    d->SetIcon();
}

TSpielername* TSpielername::TakeAhead() {
    TSpielername* d = Ahead();
    Ahead() = nullptr;
    return d;
}

void TSpielername::BitBtOkClick() { Close(); }

void TSpielername::BitBtAbbruchClick() {
    EdSpielername->SetText(QString());
    Close();
}
