#include "dialogs/mSpielername.h"
TSpielername::TSpielername(QWidget* owner) : tk::TForm(owner) {
    EdSpielername = new tk::TEdit(Client());
    BitBtOk = new tk::TBitBtn(Client());
    BitBtAbbruch = new tk::TBitBtn(Client());
    LbNameEingeben = new tk::TLabel(Client());
    BitBtOk->OnClick = [this] { BitBtOkClick(); };
    BitBtAbbruch->OnClick = [this] { BitBtAbbruchClick(); };
}
QString TSpielername::GetSpielername() const { return EdSpielername->Text(); }
void TSpielername::BitBtOkClick() { Close(); }
void TSpielername::BitBtAbbruchClick() { EdSpielername->SetText(QString()); Close(); }
