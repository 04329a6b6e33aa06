/*
 * Builds the quit question from the fixed definitions below and wires its two buttons. Either
 * answer closes the form; only "Ja" goes on to call the callback.
 */
#include "dialogs/mBeenden.h"

#include "dialogs/mDialogBau.h"
#include "toolkit/fonts.h"
#include "ui/definitions.h"

namespace {
// clang-format off
const ui::ControlDef kLabels[] = {
    {"LbWirklichBeenden", ui::Kind::Label, 88, 24, 281, 25, "Wollen Sie das Spiel wirklich beenden ?",
     {"Sylfaen", 15, tk::fsBold}, true, false, true, nullptr},
};
const dialogbau::ButtonDef kJa = {"BitBtOk", 32, 72, 129, 49, "Ja", "MS Sans Serif", 13, tk::fsBold, "btn_ok.png"};
const dialogbau::ButtonDef kNein = {
    "BitBtAbbruch", 304, 72, 129, 49, "Nein", "MS Sans Serif", 13, tk::fsBold, "btn_abbruch.png"};
// clang-format on
}  // namespace

TBeenden::TBeenden(QWidget* owner) : tk::TForm(owner) {
    setObjectName(QStringLiteral("Beenden"));
    SetCaption(QString(59, u' ') + QStringLiteral("Beenden ?!"));
    dialogbau::SetWindowLook(*this, tk::ButtonFace(), tk::MakeFont(QStringLiteral("MS Sans Serif"), 11),
                             {"icon_beenden.png"});
    // The main window places it before showing; this is only the starting point.
    move(279, 184);
    SetOuterSize(468, 155);

    BitBtOk = dialogbau::BuildButton(Client(), kJa);
    BitBtAbbruch = dialogbau::BuildButton(Client(), kNein);
    ui::BuildControls(Client(), kLabels);
    // BuildControls has to run first: the lookup goes by object name among the client's direct
    // children, so this name must match the entry in kLabels.
    LbWirklichBeenden = dialogbau::Child<tk::TLabel>(Client(), "LbWirklichBeenden");
    LbWirklichBeenden->SetCentered(true);

    BitBtOk->OnClick = [this] { BitBtOkClick(); };
    BitBtAbbruch->OnClick = [this] { BitBtAbbruchClick(); };
    setTabOrder(BitBtOk, BitBtAbbruch);
    BitBtOk->setFocus();
}

void TBeenden::BitBtAbbruchClick() { Close(); }

void TBeenden::BitBtOkClick() {
    Close();
    // Read after Close(), so the form must outlive that call. With no callback set, "Ja" just
    // closes; calling an empty std::function would throw.
    if (OnBeenden) OnBeenden();
}
