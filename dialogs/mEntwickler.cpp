#include "dialogs/mEntwickler.h"
TEntwickler::TEntwickler(QWidget* owner) : tk::TForm(owner) {
    LbNameE = new tk::TLabel(Client());
    LbJahrE = new tk::TLabel(Client());
    LbProjektE = new tk::TLabel(Client());
    Label1 = new tk::TLabel(Client());
    Label2 = new tk::TLabel(Client());
    ImEntwickler = new tk::TImage(Client());
}
void TEntwickler::FormKeyDown(tk::Word& key, tk::TShiftState) { if (key == tk::VK_ESCAPE) Close(); }
void TEntwickler::ImEntwicklerClick() { Close(); }
