/*
 * Declares the about form, whose control pointers are filled in the constructor and whose two
 * handlers both close it.
 */
#pragma once
#include "toolkit/controls.h"
#include "toolkit/form.h"

// About the game and its author.
class TEntwickler : public tk::TForm {
    Q_OBJECT
public:
    explicit TEntwickler(QWidget* owner);

    tk::TLabel* LbNameE;
    tk::TLabel* LbJahrE;
    tk::TLabel* LbProjektE;
    tk::TLabel* Label1;
    tk::TLabel* Label2;
    tk::TImage* ImEntwickler;

    void FormKeyDown(tk::Word& key, tk::TShiftState shift);
    void ImEntwicklerClick();
};
