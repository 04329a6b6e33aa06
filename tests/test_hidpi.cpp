// On a desktop scaled by two the window is twice the size in device pixels,
// drawn at that resolution, while the game keeps its own coordinates.

#include "pieces/mBall.h"
#include "tests/harness.h"

using namespace testing_wexa;
using namespace mDremo;

using HiDpiTest = WexaTest;

TEST_F(HiDpiTest, DrawnAtDeviceResolutionWithUnchangedGameCoordinates) {
    ASSERT_DOUBLE_EQ(W().devicePixelRatioF(), 2.0) << "run with a scale factor of 2";
    W().Start1Click();
    PlaceBall(200, 200, 1, 1);
    EXPECT_EQ(W().ClientWidth(), 768);
    EXPECT_EQ(W().ImSpielfeld->Top(), 88);
    EXPECT_EQ(W().Ball->Width(), 25);

    const QImage& field = W().ImSpielfeld->Canvas().Bitmap();
    EXPECT_EQ(field.size(), QSize(769 * 2, 449 * 2)) << "the playfield is drawn at device resolution, not upscaled";

    const QImage shot = Grab();
    ASSERT_EQ(shot.size(), QSize(768 * 2, 592 * 2));
    // The 5-pixel centre line is 10 device pixels wide with hard edges: an
    // upscaled bitmap would be at most as sharp, never sharper, but a blurred
    // one would show mixed colours at its edges.
    const int y = (88 + 60) * 2;
    int red = 0, mixed = 0;
    for (int x = 370 * 2; x < 400 * 2; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c == QColor(255, 0, 0))
            ++red;
        else if (c != QColor(255, 255, 255))
            ++mixed;
    }
    EXPECT_GE(red, 9);
    EXPECT_LE(red, 11);
    EXPECT_EQ(mixed, 0);

    // The ball's 1-pixel outline: dark device pixels right at its left edge,
    // sky blue a few device pixels further in.
    const QPoint ballLeftMid((200) * 2, (200 + 12) * 2 + 1);
    EXPECT_LT(shot.pixelColor(ballLeftMid).lightness(), 100);
    EXPECT_EQ(shot.pixelColor(ballLeftMid + QPoint(6, 0)), QColor(166, 202, 240));
}
