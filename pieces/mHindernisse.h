#pragma once
#include "toolkit/controls.h"

// An obstacle: a rectangle whose size and red-green colours are drawn at
// random, re-seeded from the time of day, when it is made.
class THindernisse : public tk::TShape {
    Q_OBJECT
public:
    explicit THindernisse(QWidget* owner);
    // One made again as it was drawn once: nothing is drawn at random.
    THindernisse(QWidget* owner, int width, int height, tk::TColor brush, tk::TColor pen);
};
