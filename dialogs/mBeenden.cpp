#include "dialogs/mBeenden.h"
TBeenden::TBeenden(QWidget* owner) : tk::TForm(owner) {
    BitBtOk = new tk::TBitBtn(Client());
    BitBtAbbruch = new tk::TBitBtn(Client());
    LbWirklichBeenden = new tk::TLabel(Client());
    BitBtOk->OnClick = [this] { BitBtOkClick(); };
    BitBtAbbruch->OnClick = [this] { BitBtAbbruchClick(); };
}
void TBeenden::BitBtAbbruchClick() { Close(); }
void TBeenden::BitBtOkClick() { Close(); if (OnBeenden) OnBeenden(); }
