/*
 * Makes a circle by giving an ellipse equal sides of 25.
 */
#include "pieces/mBall.h"

TBall::TBall(QWidget* owner) : tk::TShape(owner) {
    SetWidth(25);
    SetHeight(25);
    SetShape(tk::stEllipse);
    SetBrushColor(tk::clSkyBlue);
    SetPenColor(tk::clBlack);
    SetPenWidth(1);
}
