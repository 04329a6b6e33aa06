#pragma once
// Window definitions as data: each control with its geometry, caption, font,
// colour and look. Builders turn a table into real controls; the window
// classes only carry behaviour.

#include "toolkit/colors.h"

#include <QImage>
#include <QWidget>

#include <span>

namespace ui {

enum class Kind { Image, Label, ProgressBar };

// A font colour of kWindowText follows the desktop's window-text colour.
constexpr std::int64_t kWindowText = -1;

struct FontDef {
    const char* family = nullptr;  // null: the window's own font
    int px = 0;
    unsigned style = 0;
    std::int64_t color = kWindowText;
};

struct ControlDef {
    const char* name;
    Kind kind;
    int left, top, width, height;
    const char* caption;
    FontDef font;
    bool transparent;
    bool autoSize;
    bool visible;
    const char* picture;  // shown stretched to the control
};

// The main window "Wexa": its 21 controls in the order of the definition.
std::span<const ControlDef> WexaControls();

// Makes the controls as children of client, each named after its entry,
// stacked in table order with the windowed ones on top.
void BuildControls(QWidget* client, std::span<const ControlDef> defs);

// A picture of the game's own (PNG or JPEG) by file name.
QImage Picture(const QString& fileName);

}  // namespace ui
