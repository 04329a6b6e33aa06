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

// Code of the key behind a key event: never 0, whatever the key. A letter
// that is no Latin capital (a Cyrillic or Greek layout) takes the code of the
// key in its place, as the letters A to Z stand on a US keyboard; that place
// is the event's native scan code (0: unknown, the letter then has none).
Word VirtualKey(int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, quint32 nativeScanCode = 0);
Word VirtualKey(const QKeyEvent& e);
// The letter 'A'..'Z' of the letter block key with this native scan code (on
// X11 and Wayland the keycode of the physical key), 0 for any other key.
Word LetterInPlace(quint32 nativeScanCode);
TShiftState ShiftState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton);

}  // namespace tk
