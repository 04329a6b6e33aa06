#pragma once
#include "toolkit/controls.h"
#include "toolkit/form.h"

// Asks for the player's name. The name stays in the edit box until the
// caller reads it with GetSpielername after the modal run.
class TSpielername : public tk::TForm {
    Q_OBJECT
public:
    explicit TSpielername(QWidget* owner);
    QString GetSpielername() const;

    // The program's first window is the first name question. It can stand
    // on the screen while the main window is still being built: the main
    // window takes this one over when it asks, as if it had made it then.
    static void ShowAhead();
    static TSpielername* TakeAhead();

    tk::TLabel* LbNameEingeben;
    tk::TEdit* EdSpielername;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;

    void BitBtOkClick();
    void BitBtAbbruchClick();
};
