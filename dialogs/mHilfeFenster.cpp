#include "dialogs/mHilfeFenster.h"
THilfe::THilfe(QWidget* owner) : tk::TForm(owner) {
    MemSpielanleitung = new tk::TMemo(Client());
    BitBtClose = new tk::TBitBtn(Client());
    PgCntrl = new tk::TPageControl(Client());
    TabSheet1 = PgCntrl->AddPage(QStringLiteral("Spielanleitung"), QStringLiteral("TabSheet1"));
    TabSheet2 = PgCntrl->AddPage(QStringLiteral("Steuerung"), QStringLiteral("TabSheet2"));
    MemSteuerung = new tk::TMemo(Client());
    FormCreate();
}
void THilfe::BitBtCloseClick() { Close(); }
void THilfe::FormCreate() { MemSpielanleitung->show(); }
void THilfe::PgCntrlChange() {}
void THilfe::FormKeyDown(tk::Word& key, tk::TShiftState) { if (key == tk::VK_ESCAPE) Close(); }
