#pragma once
// What the four dialogs share in building themselves from their definitions:
// the window's look, buttons with pictures, and finding the controls that
// ui::BuildControls made by name.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <initializer_list>

namespace dialogbau {

struct ButtonDef {
    const char* name;
    int left, top, width, height;
    const char* caption;  // UTF-8
    const char* family;
    int px;
    unsigned style;
    const char* glyph;  // picture left of the caption, its white drawn transparent
};

// Colour of the window's background, its font (inherited by every control
// that sets none of its own) and its icon in one or more sizes (none: the
// icon comes later, with SetWindowIcon).
void SetWindowLook(tk::TForm& form, const QColor& colour, const QFont& font, std::initializer_list<const char*> icons);
void SetWindowIcon(tk::TForm& form, std::initializer_list<const char*> icons);

tk::TBitBtn* BuildButton(QWidget* client, const ButtonDef& d);

// The keys of the game's own small windows (not the name dialog or the quit
// question, whose keys are their own): Esc presses `cancel`, Return in a
// text field presses `ok`, and Tab into a group of choices lands on the
// checked one. Either button may be null.
void OwnDialogKeys(tk::TForm& form, tk::TBitBtn* ok, tk::TBitBtn* cancel);

template <class T>
T* Child(const QWidget* client, const char* name) {
    T* w = client->findChild<T*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    Q_ASSERT(w);
    return w;
}

}  // namespace dialogbau
