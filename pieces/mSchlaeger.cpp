/*
 * Gives the bat its fixed look, 33 wide and 105 high.
 */
#include "pieces/mSchlaeger.h"

TSchlaeger::TSchlaeger(QWidget* owner) : tk::TShape(owner) {
    SetWidth(33);
    SetHeight(105);
    SetShape(tk::stRectangle);
    SetBrushColor(tk::clMoneyGreen);
    SetPenColor(tk::clTeal);
    SetPenWidth(2);
}
