#pragma once
// Gamepads steer the game through the keyboard's own paths, so the phases of
// a match gate them exactly as they gate the keys: a pad's up and down are
// its side's bat keys (W/S on the left, the arrows on the right), Start is
// the pause key P, and South is the menu's "Start".

class TWexa;

namespace tk {
class Gamepads;
}

// Gives the window a pad reader that it owns and releases with it. The
// program then lets it watch the system; tests hand it recorded pads.
tk::Gamepads* AttachGamepads(TWexa& wexa);
