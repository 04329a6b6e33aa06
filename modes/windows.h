#pragma once
// The small windows of the Extras menu's modes: against the computer, the
// question before a match is given up, and a message with "Ok".

#include "net/windows.h"
#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QRadioButton>

namespace modes {

// "Gegen den Computer": which side the computer plays and how well.
class TGegenComputer : public tk::TForm {
    Q_OBJECT
public:
    TGegenComputer(QWidget* owner, bool left, bool right, int strength);
    bool Accepted() const { return accepted_; }
    bool Left() const { return RbLinks->isChecked() || RbBeide->isChecked(); }
    bool Right() const { return RbRechts->isChecked() || RbBeide->isChecked(); }
    int Strength() const { return RbStaerke2->isChecked() ? 2 : RbStaerke3->isChecked() ? 3 : 1; }

    tk::TLabel* LbSeite;
    tk::Geometry<QRadioButton>* RbLinks;
    tk::Geometry<QRadioButton>* RbRechts;
    tk::Geometry<QRadioButton>* RbBeide;
    tk::TLabel* LbStaerke;
    tk::Geometry<QRadioButton>* RbStaerke1;
    tk::Geometry<QRadioButton>* RbStaerke2;
    tk::Geometry<QRadioButton>* RbStaerke3;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;

private:
    bool accepted_ = false;
};

// "Partie beenden": asked before a mode takes the place of a match under
// way. "Ja" gives the match up; "Nein", Esc or closing the window keep it.
class TPartieBeenden : public tk::TForm {
    Q_OBJECT
public:
    explicit TPartieBeenden(QWidget* owner);
    bool Yes() const { return yes_; }
    tk::TLabel* LbFrage;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;

private:
    bool yes_ = false;
};

// The network's message window under a caption of the mode's own.
class TMeldung : public net::TNetzMeldung {
    Q_OBJECT
public:
    TMeldung(QWidget* owner, const QString& caption, const QString& text);
};

}  // namespace modes
