#include "game/gamepads.h"

#include "game/door.h"
#include "game/mDremo.h"
#include "toolkit/gamepads.h"

namespace {
void PadKey(TWexa& wexa, int side, tk::PadKey key) {
    // A pad speaks only when the keyboard would reach the key handler.
    if (!wexa.KeysReachHandler()) return;
    tk::Word code = 0;
    switch (key) {
    case tk::PadKey::Up: code = side == 0 ? tk::VK_W : tk::VK_UP; break;
    case tk::PadKey::Down: code = side == 0 ? tk::VK_S : tk::VK_DOWN; break;
    case tk::PadKey::Start: code = tk::VK_P; break;
    case tk::PadKey::South:
        // Through the menu item, so it answers exactly when Ctrl+S would.
        wexa.Start1->Action()->trigger();
        return;
    }
    mDremo::TheDoor().FromDesktop({mDremo::InputKind::Key, code, 0, {}});
}
}  // namespace

tk::Gamepads* AttachGamepads(TWexa& wexa) {
    auto* pads = new tk::Gamepads(&wexa);
    pads->OnPadKey = [&wexa](int side, tk::PadKey key) { PadKey(wexa, side, key); };
    return pads;
}
