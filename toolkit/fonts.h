#pragma once
// Fonts by character height in pixels, and the installed faces that stand in
// for the two faces the windows name.

#include <QFont>
#include <QString>

#include <thread>

namespace tk {

// Chosen by measuring: their widths keep every caption inside its stated box
// ("P A U S E" at 133 px bold is 547 px wide against 550, two-digit points
// fit 33 px at 27 px bold italic), where wider faces would overflow.
inline constexpr const char* kSylfaenSubstitute = "Liberation Serif";
inline constexpr const char* kSansSerifSubstitute = "Liberation Sans";

void InstallFontSubstitutes();

// Loads the system's font configuration on a thread of its own while the
// program puts its first window on the screen: the first text measured
// waits for that loading otherwise. Made beside the application object's
// set-up instead, the thread slows that by more than it saves on two cores.
// Waits for the thread when released.
class FontConfigWarmup {
public:
    FontConfigWarmup();
    ~FontConfigWarmup();
    FontConfigWarmup(const FontConfigWarmup&) = delete;
    FontConfigWarmup& operator=(const FontConfigWarmup&) = delete;

private:
    std::thread thread_;
};

enum FontStyle : unsigned { fsBold = 1u, fsItalic = 2u };

QFont MakeFont(const QString& family, int pixelHeight, unsigned style = 0);
// Point sizes at 96 dots per inch, rounded as the classic toolkit does
// (100 pt = 133 px, 90 pt = 120 px).
int PointsToPixels(int points);

}  // namespace tk
