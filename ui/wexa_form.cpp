/*
 * Holds the main window's layout as a constant table and hands it out as a span; no widget is made
 * here. Row order matters, because BuildControls creates controls in that order: a frame image
 * such as ImRahmen comes before the labels lying on it. Just three rows, ImSpielfeld,
 * LbSpielerName and LbSpieler, start visible.
 */
#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <array>

namespace ui {

namespace {
using tk::fsBold;
using tk::fsItalic;
// Widened to the 64-bit type of FontDef::color, which also has to hold the -1 of kWindowText;
// ApplyFont casts back to TColor.
constexpr std::int64_t kRed = tk::clRed;
constexpr std::int64_t kWhite = tk::clWhite;
// Style flags are bits joined with OR, so this is bold and italic at once.
constexpr FontDef kLebenFont{"Sylfaen", 21, fsBold | fsItalic, kRed};
constexpr FontDef kVLebenFont{"Sylfaen", 13, fsBold, kWindowText};
constexpr FontDef kZeitFont{"Sylfaen", 11, fsBold, kWindowText};
constexpr FontDef kPunkteFont{"Sylfaen", 27, fsBold | fsItalic, kRed};
// LbPause and LbPauseSchatten share this font along with position, size and caption, so their rows
// differ only in name.
constexpr FontDef kPauseFont{"Sylfaen", 133, fsBold, kWindowText};

// Tables read best one control a line.
// clang-format off
// name, kind, left, top, width, height, caption, font, transparent, auto-size, visible at start, picture
constexpr std::array<ControlDef, 21> kWexa{{
    {"ImSpielfeld", Kind::Image, 0, 88, 769, 449, "", {}, true, false, true, nullptr},
    {"LbSpielerName", Kind::Label, 339, 0, 0, 22, "", {"Sylfaen", 16, fsBold, kRed}, false, true, true, nullptr},
    {"LbSpieler", Kind::Label, 272, 0, 58, 22, "Spieler:", {"Sylfaen", 16, fsBold, kWindowText}, false, true, true, nullptr},
    {"LbPunktestand", Kind::Label, 328, 32, 111, 25, "Punktestand", {"Sylfaen", 19, fsBold, kWindowText}, false, true, false, nullptr},
    {"LbPause", Kind::Label, 0, 0, 550, 173, "P A U S E", kPauseFont, true, true, false, nullptr},
    {"LbPunkte", Kind::Label, 448, 27, 33, 27, "0", kPunkteFont, false, false, false, nullptr},
    {"LbPauseSchatten", Kind::Label, 0, 0, 550, 173, "P A U S E", kPauseFont, true, true, false, nullptr},
    {"ImRahmen", Kind::Image, 592, 32, 177, 57, "", {}, true, false, false, "rahmen_a.jpg"},
    {"LbVLeben", Kind::Label, 600, 38, 130, 18, "Verbleibende Leben:", kVLebenFont, true, true, false, nullptr},
    {"LbLeben", Kind::Label, 736, 32, 17, 25, "5", kLebenFont, true, false, false, nullptr},
    {"LbZeit", Kind::Label, 624, 75, 111, 14, "Z E I T B A L K E N", kZeitFont, true, true, false, nullptr},
    {"ImRahmen3", Kind::Image, 296, 536, 177, 57, "", {}, true, false, false, "rahmen_b.jpg"},
    {"LbSystemuhrzeit", Kind::Label, 312, 544, 146, 18, "Aktuelle Systemuhrzeit", {"Sylfaen", 13, fsBold, kWhite}, true, true, false, nullptr},
    {"LbUhrzeit", Kind::Label, 345, 560, 0, 25, "", {"Sylfaen", 19, fsBold, kRed}, true, true, false, nullptr},
    {"ImRahmen2", Kind::Image, -1, 32, 177, 57, "", {}, true, false, false, "rahmen_a.jpg"},
    {"LbVLeben2", Kind::Label, 8, 38, 130, 18, "Verbleibende Leben:", kVLebenFont, true, true, false, nullptr},
    {"LbLeben2", Kind::Label, 144, 32, 17, 25, "5", kLebenFont, true, false, false, nullptr},
    {"LbZeit2", Kind::Label, 32, 75, 111, 14, "Z E I T B A L K E N", kZeitFont, true, true, false, nullptr},
    {"LbPunkte2", Kind::Label, 280, 27, 33, 27, "0", kPunkteFont, false, false, false, nullptr},
    {"ProBar", Kind::ProgressBar, 600, 60, 161, 17, "", {}, false, false, false, nullptr},
    {"ProBar2", Kind::ProgressBar, 7, 60, 161, 17, "", {}, false, false, false, nullptr},
}};
// clang-format on
}  // namespace

// The span points into static storage, so it stays valid for the whole run. The array length is
// fixed at 21: an extra row fails to compile, while a missing one leaves a zeroed entry with a
// null name and Kind::Image. Left and right panels are separate rows, to be moved together:
// LbLeben at 736 and LbLeben2 at 144 lie 592 apart, as do LbZeit and LbZeit2.
std::span<const ControlDef> WexaControls() { return kWexa; }

}  // namespace ui
