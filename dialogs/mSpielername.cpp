#include "dialogs/mSpielername.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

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

TSpielername::TSpielername(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Spielername"));
    SetCaption(QString(56, u' ') + QStringLiteral("Spielername"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"icon_spielername.png"});
    move(353, 255);
    SetOuterSize(468, 258);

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

void TSpielername::BitBtOkClick() { Close(); }

void TSpielername::BitBtAbbruchClick() {
    EdSpielername->SetText(QString());
    Close();
}
