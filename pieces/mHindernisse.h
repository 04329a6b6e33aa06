#pragma once
#include "toolkit/controls.h"

// An obstacle: a rectangle whose size and red-green colours are drawn at
// random, re-seeded from the time of day, when it is made.
class THindernisse : public tk::TShape {
    Q_OBJECT
public:
    explicit THindernisse(QWidget* owner);
};
