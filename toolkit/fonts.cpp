#include "toolkit/fonts.h"

#include <fontconfig/fontconfig.h>

namespace tk {

// The library keeps what it loads for every later caller, Qt's font
// database among them.
FontConfigWarmup::FontConfigWarmup() : thread_([] { FcInit(); }) {}

FontConfigWarmup::~FontConfigWarmup() { thread_.join(); }

void InstallFontSubstitutes() {
    QFont::insertSubstitution(QStringLiteral("Sylfaen"), QString::fromLatin1(kSylfaenSubstitute));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QString::fromLatin1(kSansSerifSubstitute));
}

QFont MakeFont(const QString& family, int pixelHeight, unsigned style) {
    QFont f(family);
    f.setPixelSize(pixelHeight);
    f.setBold(style & fsBold);
    f.setItalic(style & fsItalic);
    return f;
}

int PointsToPixels(int points) { return (points * 96 + 36) / 72; }

}  // namespace tk
