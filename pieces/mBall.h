#pragma once
#include "toolkit/controls.h"

// The ball: a sky-blue circle of diameter 25 with a thin black outline.
class TBall : public tk::TShape {
    Q_OBJECT
public:
    explicit TBall(QWidget* owner);
};
