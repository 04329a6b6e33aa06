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

private:
    // The window alone: its colour, caption, size and place. What it holds
    // comes with BuildContents and SetIcon, which are the costly part: the
    // first text measured loads the fonts, the first control shown wakes the
    // accessibility bridge, the first picture scans the image plugins.
    struct FrameOnly {};
    TSpielername(QWidget* owner, FrameOnly);
    void BuildContents();
    void SetIcon();
};
