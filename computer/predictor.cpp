#include "computer/predictor.h"

namespace computer {

namespace {
// The overlap windows of the game use the ball's size as a fixed number.
constexpr int kBall = 25;
// The field lines lie within the image's top and bottom 5 rows.
constexpr int kTopLine = 4;
constexpr int kBottomLine = 419;

struct Ball {
    Box box;
    int dx;
    int dy;
};

void FieldLines(Ball& b, int fieldTop) {
    if (b.box.top <= fieldTop + kTopLine) {
        b.dy = 1;
        b.box.top += 1;
    } else if (b.box.top >= fieldTop + kBottomLine) {
        b.dy = -1;
        b.box.top -= 1;
    }
}

// The other bat turns the ball as the game's bat check does; this side's
// own bat is left out, since the question is where the ball reaches it.
void OtherBat(Ball& b, const Box& bat, Side otherSide) {
    Box& B = b.box;
    if (otherSide == Side::Right) {
        if (B.left + B.width == bat.left && B.top > bat.top - kBall && B.top < bat.top + bat.height) {
            b.dx = -1;
            B.left -= 1;
        } else if (B.top + B.height == bat.top && B.left + B.width == bat.left) {
            b.dx = -1;
            B.left -= 1;
            b.dy = -1;
            B.top -= 1;
        }
    } else {
        if (bat.left + bat.width == B.left && B.top > bat.top - kBall && B.top < bat.top + bat.height) {
            b.dx = 1;
            B.left += 1;
        } else if (B.top + B.height == bat.top && bat.left + bat.width == B.left) {
            b.dx = 1;
            B.left += 1;
            b.dy = -1;
            B.top -= 1;
        }
    }
}

void Obstacle(Ball& b, const Box& o) {
    Box& B = b.box;
    if (o.left + o.width == B.left && B.top > o.top - kBall && B.top < o.top + o.height) {
        b.dx = 1;
        B.left += 1;
    }
    if (B.left + B.width == o.left && B.top > o.top - kBall && B.top < o.top + o.height) {
        b.dx = -1;
        B.left -= 1;
    }
    if (o.top + o.height == B.top && B.left > o.left - kBall && B.left < o.left + o.width) {
        b.dy = 1;
        B.top += 1;
    }
    if (B.top + B.height == o.top && B.left > o.left - kBall && B.left < o.left + o.width) {
        b.dy = -1;
        B.top -= 1;
    }
}

bool AtFace(const Box& ball, const Box& bat, Side side) {
    return side == Side::Right ? ball.left + ball.width == bat.left : bat.left + bat.width == ball.left;
}

bool Past(const Box& ball, const Box& bat, Side side) {
    return side == Side::Right ? ball.left + ball.width > bat.left : bat.left + bat.width > ball.left;
}
}  // namespace

Forecast Predict(const View& view, Side side, int maxSteps) {
    const int toward = side == Side::Right ? 1 : -1;
    const Box& own = side == Side::Right ? view.right : view.left;
    const Side otherSide = side == Side::Right ? Side::Left : Side::Right;
    const Box& other = side == Side::Right ? view.left : view.right;
    Ball b{view.ball, view.dx, view.dy};
    if (b.dx != toward) return {};
    // Already beyond the face: nothing turns it any more.
    if (Past(b.box, own, side)) return {true, b.box.top, 0};
    for (int step = 1; step <= maxSteps; ++step) {
        b.box.left += b.dx;
        b.box.top += b.dy;
        FieldLines(b, view.fieldTop);
        if (b.dx == toward && AtFace(b.box, own, side)) return {true, b.box.top, step};
        OtherBat(b, other, otherSide);
        for (const Box& o : view.obstacles) Obstacle(b, o);
        if (b.dx != toward) return {};
    }
    return {};
}

int CentredBatTop(int ballTop, const Box& bat, const Box& ball) { return ballTop + ball.height / 2 - bat.height / 2; }

}  // namespace computer
