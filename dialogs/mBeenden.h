#pragma once
#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <functional>

// Asks whether to quit. "Ja" closes the dialog and then runs OnBeenden,
// which the main window points at its own "Beenden" command.
class TBeenden : public tk::TForm {
    Q_OBJECT
public:
    explicit TBeenden(QWidget* owner);

    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;
    tk::TLabel* LbWirklichBeenden;

    void BitBtAbbruchClick();
    void BitBtOkClick();

    std::function<void()> OnBeenden;
};
