#include "toolkit/keys.h"

#include <string>

namespace tk {

namespace {
// Keys of the German layout that have no letter, digit or named key of their
// own, by the character they produce, each with the code of the key that
// produces it: a key-down carries the key, not the character, so Shift+1 and
// 1 are both the 1 key.
struct CharKey {
    int qt;
    Word vk;
};
constexpr CharKey kCharKeys[] = {
    {Qt::Key_Exclam, '1'},
    {Qt::Key_QuoteDbl, '2'},
    {Qt::Key_twosuperior, '2'},
    {Qt::Key_section, '3'},
    {Qt::Key_threesuperior, '3'},
    {Qt::Key_Dollar, '4'},
    {Qt::Key_Percent, '5'},
    {Qt::Key_Ampersand, '6'},
    {Qt::Key_Slash, '7'},
    {Qt::Key_BraceLeft, '7'},
    {Qt::Key_ParenLeft, '8'},
    {Qt::Key_BracketLeft, '8'},
    {Qt::Key_ParenRight, '9'},
    {Qt::Key_BracketRight, '9'},
    {Qt::Key_Equal, '0'},
    {Qt::Key_BraceRight, '0'},
    {Qt::Key_At, 'Q'},
    {0x20AC /* € */, 'E'},
    {Qt::Key_mu, 'M'},
    {Qt::Key_Udiaeresis, 0xBA},
    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Asterisk, 0xBB},
    {Qt::Key_AsciiTilde, 0xBB},
    {Qt::Key_Comma, 0xBC},
    {Qt::Key_Semicolon, 0xBC},
    {Qt::Key_Minus, 0xBD},
    {Qt::Key_Underscore, 0xBD},
    {Qt::Key_Period, 0xBE},
    {Qt::Key_Colon, 0xBE},
    {Qt::Key_NumberSign, 0xBF},
    {Qt::Key_Apostrophe, 0xBF},
    {Qt::Key_Odiaeresis, 0xC0},
    {Qt::Key_ssharp, 0xDB},
    {Qt::Key_Question, 0xDB},
    {Qt::Key_Backslash, 0xDB},
    {Qt::Key_AsciiCircum, 0xDC},
    {Qt::Key_Dead_Circumflex, 0xDC},
    {Qt::Key_degree, 0xDC},
    {Qt::Key_Dead_Acute, 0xDD},
    {Qt::Key_Dead_Grave, 0xDD},
    {Qt::Key_acute, 0xDD},
    {Qt::Key_QuoteLeft, 0xDD},
    {Qt::Key_Adiaeresis, 0xDE},
    {Qt::Key_Less, 0xE2},
    {Qt::Key_Greater, 0xE2},
    {Qt::Key_Bar, 0xE2},
};

// Keys with a name rather than a character.
constexpr CharKey kNamedKeys[] = {
    {Qt::Key_Backspace, 8},
    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 9},
    {Qt::Key_Clear, 12},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, 16},
    {Qt::Key_Control, 17},
    {Qt::Key_Alt, 18},
    {Qt::Key_AltGr, 18},
    {Qt::Key_Pause, 19},
    {Qt::Key_CapsLock, 20},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, 33},
    {Qt::Key_PageDown, 34},
    {Qt::Key_End, 35},
    {Qt::Key_Home, 36},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Select, 41},
    {Qt::Key_Printer, 42},
    {Qt::Key_Execute, 43},
    {Qt::Key_Print, 44},
    {Qt::Key_SysReq, 44},
    {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
    {Qt::Key_Help, 47},
    {Qt::Key_Meta, 91},
    {Qt::Key_Super_L, 91},
    {Qt::Key_Super_R, 92},
    {Qt::Key_Menu, 93},
    {Qt::Key_Sleep, 95},
    {Qt::Key_NumLock, 144},
    {Qt::Key_ScrollLock, 145},
    {Qt::Key_Back, 166},
    {Qt::Key_Forward, 167},
    {Qt::Key_Refresh, 168},
    {Qt::Key_Stop, 169},
    {Qt::Key_Search, 170},
    {Qt::Key_Favorites, 171},
    {Qt::Key_HomePage, 172},
    {Qt::Key_VolumeMute, 173},
    {Qt::Key_VolumeDown, 174},
    {Qt::Key_VolumeUp, 175},
    {Qt::Key_MediaNext, 176},
    {Qt::Key_MediaPrevious, 177},
    {Qt::Key_MediaStop, 178},
    {Qt::Key_MediaPlay, 179},
    {Qt::Key_MediaTogglePlayPause, 179},
    {Qt::Key_LaunchMail, 180},
    {Qt::Key_LaunchMedia, 181},
    {Qt::Key_Launch0, 182},
    {Qt::Key_Launch1, 183},
};

// The number block: digits and operators have codes of their own while
// Num Lock is on; without it its keys arrive as the cursor keys they are.
constexpr CharKey kKeypadKeys[] = {
    {Qt::Key_Asterisk, 0x6A}, {Qt::Key_Plus, 0x6B},   {Qt::Key_Comma, 0x6E},
    {Qt::Key_Minus, 0x6D},    {Qt::Key_Period, 0x6E}, {Qt::Key_Slash, 0x6F},
};

// The letter block of a US or ISO keyboard, row by row from the keycode of
// its first key: the kernel's key numbers plus the 8 that X adds.
struct LetterRow {
    quint32 first;
    const char* letters;
};
constexpr LetterRow kLetterRows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};

template <std::size_t N>
Word Find(const CharKey (&table)[N], int k) {
    for (const CharKey& c : table)
        if (c.qt == k) return c.vk;
    return 0;
}
}  // namespace

Word LetterInPlace(quint32 scanCode) {
    for (const LetterRow& row : kLetterRows) {
        const std::size_t n = std::char_traits<char>::length(row.letters);
        if (scanCode >= row.first && scanCode < row.first + n)
            return static_cast<Word>(row.letters[scanCode - row.first]);
    }
    return 0;
}

Word VirtualKey(const QKeyEvent& e) { return VirtualKey(e.key(), e.modifiers(), e.nativeScanCode()); }

Word VirtualKey(int k, Qt::KeyboardModifiers mods, quint32 scanCode) {
    if (mods & Qt::KeypadModifier) {
        if (k >= Qt::Key_0 && k <= Qt::Key_9) return static_cast<Word>(0x60 + (k - Qt::Key_0));
        if (Word vk = Find(kKeypadKeys, k)) return vk;
    }
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)) return static_cast<Word>(k);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F24) return static_cast<Word>(0x70 + (k - Qt::Key_F1));
    if (Word vk = Find(kNamedKeys, k)) return vk;
    if (Word vk = Find(kCharKeys, k)) return vk;
    // A layout without Latin letters still has the players' W, S and P
    // where a German or US keyboard has them.
    if (k > 0 && k <= 0x10FFFF && QChar::isLetter(static_cast<char32_t>(k)))
        if (Word vk = LetterInPlace(scanCode)) return vk;
    // Every key-down reaches the game, also from keys no table knows (other
    // layouts, vendor keys); they share one code that no game key uses.
    return VK_OTHER;
}

TShiftState ShiftState(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (mods & Qt::ShiftModifier) s |= ssShift;
    if (mods & Qt::AltModifier) s |= ssAlt;
    if (mods & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

}  // namespace tk
