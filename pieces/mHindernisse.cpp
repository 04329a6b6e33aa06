/*
 * Makes obstacles in two ways: one draws its size and colours, the other takes them from the
 * caller.
 */
#include "pieces/mHindernisse.h"

#include "toolkit/zufall.h"

THindernisse::THindernisse(QWidget* owner) : tk::TShape(owner) {
    tk::ZufallStart();
    // All four numbers are drawn before any property is set.
    const int a = tk::Zufall(10);
    const int b = tk::Zufall(20);
    const int c = tk::Zufall(64000);
    const int d = tk::Zufall(64000);
    // The offsets keep the size above zero: a = 0 still gives a width of 8, b = 0 a height of 25.
    SetWidth(8 * (a + 1));
    SetHeight(5 * (b + 5));
    SetShape(tk::stRectangle);
    SetBrushColor(static_cast<tk::TColor>(c + 50));
    SetPenColor(static_cast<tk::TColor>(d));
    SetPenWidth(2);
}

THindernisse::THindernisse(QWidget* owner, int width, int height, tk::TColor brush, tk::TColor pen)
    : tk::TShape(owner) {
    SetWidth(width);
    SetHeight(height);
    SetShape(tk::stRectangle);
    SetBrushColor(brush);
    SetPenColor(pen);
    SetPenWidth(2);
}
