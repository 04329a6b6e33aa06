#pragma once
#include "toolkit/controls.h"

// A bat: a money-green rectangle with a teal outline.
class TSchlaeger : public tk::TShape {
    Q_OBJECT
public:
    explicit TSchlaeger(QWidget* owner);
};
