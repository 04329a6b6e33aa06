/*
 * Declares the help form, where PgCntrlChange swaps two text boxes lying in the same place and
 * FormCreate shows the first of them.
 */
#pragma once
#include "toolkit/controls.h"
#include "toolkit/form.h"

// The rules and the controls, on two tabs.
class THilfe : public tk::TForm {
    Q_OBJECT
public:
    explicit THilfe(QWidget* owner);

    tk::TMemo* MemSpielanleitung;
    tk::TBitBtn* BitBtClose;
    tk::TPageControl* PgCntrl;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    tk::TMemo* MemSteuerung;

    void BitBtCloseClick();
    void FormCreate();
    void PgCntrlChange();
    void FormKeyDown(tk::Word& key, tk::TShiftState shift);
};
