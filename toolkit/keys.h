#pragma once
// Key codes as the classic virtual-key numbers the game compares against
// (letters as their capital's code, Up 38, Down 40, Esc 27), and the
// modifier and mouse-button state handed to key and mouse handlers.

#include <QKeyEvent>

#include <cstdint>

namespace tk {

using Word = std::uint16_t;

enum ShiftFlag : unsigned {
    ssShift = 1u << 0,
    ssAlt = 1u << 1,
    ssCtrl = 1u << 2,
    ssLeft = 1u << 3,
    ssRight = 1u << 4,
    ssMiddle = 1u << 5,
};
using TShiftState = unsigned;

constexpr Word VK_RETURN = 13;
constexpr Word VK_ESCAPE = 27;
constexpr Word VK_SPACE = 32;
constexpr Word VK_LEFT = 37;
constexpr Word VK_UP = 38;
constexpr Word VK_RIGHT = 39;
constexpr Word VK_DOWN = 40;
// The letter keys the game acts on, by their capital.
constexpr Word VK_P = 'P';
constexpr Word VK_S = 'S';
constexpr Word VK_W = 'W';
// Code of a key the tables do not name.
constexpr Word VK_OTHER = 0xFF;

// Code of the key behind a key event: never 0, whatever the key.
Word VirtualKey(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier);
TShiftState ShiftState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);

}  // namespace tk
