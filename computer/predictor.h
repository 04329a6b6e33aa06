#pragma once
// Where will the ball meet my bat? The computer's eye, on plain numbers: it
// plays the ball's steps ahead on a copy of what is on the field, by the
// same rules the game moves the ball with, and never touches the game.

#include <cstdint>
#include <vector>

namespace computer {

enum class Side : std::uint8_t { Left, Right };

// A piece on the field: position and size in the window's client pixels.
struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Everything a player sees at one moment.
struct View {
    Box ball;
    int dx = 0;  // the ball's direction: +1 right/down, -1 left/up
    int dy = 0;
    int fieldTop = 0;  // the playfield image, whose top and height place the field lines
    int fieldHeight = 0;
    Box left;                    // the left bat
    Box right;                   // the right bat
    std::vector<Box> obstacles;  // in the order the ball meets them within a step
};

struct Forecast {
    bool coming = false;  // the ball is on its way to this side's bat
    int ballTop = 0;      // the ball's top as it reaches the bat's face
    int steps = 0;        // ball steps until then
};

// The ball is followed step by step until it reaches the face of this
// side's bat, or turns away from it, or maxSteps pass (then it is not
// counted as coming).
Forecast Predict(const View& view, Side side, int maxSteps = 4000);

// The bat's top that centres it on a ball arriving with this top.
int CentredBatTop(int ballTop, const Box& bat, const Box& ball);

}  // namespace computer
