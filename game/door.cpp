/*
 * Carries inputs to the main window's handlers and tells listeners about them, each with a stamp
 * of tick and order. Desktop input goes through FromDesktop, where Intercept may take it, and then
 * to Apply; other sources call Apply directly. Apply lets due timers run, notes the input and
 * calls the handler. Dialog answers and seed readings only pass through Note, because the game has
 * already used them.
 */
#include "game/door.h"

#include "game/mDremo.h"
#include "toolkit/clock.h"
#include "toolkit/zufall.h"

#include <algorithm>
#include <utility>

namespace mDremo {

// The seed hook is installed by the first call, once for the whole run. It looks up TimeOfDay at
// each reading, so a source set later still counts, and it notes the very value it returns.
Door& TheDoor() {
    static Door door;
    static const bool hooked = [] {
        tk::SetSeedReadingHook([](std::uint32_t read) {
            const auto clockReading = static_cast<std::int32_t>(read);
            const std::int32_t ms = door.TimeOfDay ? door.TimeOfDay(clockReading) : clockReading;
            door.Note({InputKind::TimeOfDay, ms, 0, {}});
            return static_cast<std::uint32_t>(ms);
        });
        return true;
    }();
    (void)hooked;
    return door;
}

// Ids are never reused, not even after Reset, so an old id cannot remove a newer listener.
int Door::Listen(Listener l) {
    listeners_.emplace_back(nextId_, std::move(l));
    return nextId_++;
}

void Door::Unlisten(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void Door::Reset() {
    Intercept = {};
    TimeOfDay = {};
    listeners_.clear();
    lastTick_ = -1;
    order_ = 0;
    quiet_ = false;
}

Stamp Door::NextStamp() {
    const std::int64_t tick = tk::CurrentClock().Tick();
    if (tick != lastTick_) {
        lastTick_ = tick;
        order_ = 0;
    }
    // Two inputs on tick 128 get orders 0 and 1; the first on tick 129 gets 0 again.
    return {tick, order_++};
}

void Door::Note(const Input& in) {
    // Taken before the quiet check, so unheard inputs still use up their place in the tick.
    const Stamp stamp = NextStamp();
    if (quiet_) return;
    // A listener may stop listening while it hears; the copy keeps the loop sound.
    const auto listeners = listeners_;
    for (const auto& [id, l] : listeners) l(in, stamp);
}

void Door::FromDesktop(const Input& in) {
    // A pad's repeat comes from a timer; it waits for the rest of its tick.
    if (tk::CurrentClock().InTimer()) {
        tk::CurrentClock().Defer([this, in] { FromDesktop(in); });
        return;
    }
    if (Intercept && Intercept(in)) return;
    Apply(in);
}

void Door::Apply(const Input& in) {
    TWexa* w = Wexa;
    if (!w) return;
    tk::CurrentClock().Settle();
    auto run = [&](auto&& handler) {
        // Noted first because a handler can note inputs of its own: Esc leads to the quit
        // question, whose answer must come after the key.
        Note(in);
        handler();
    };
    switch (in.kind) {
    case InputKind::Key:
        run([&] {
            tk::Word key = static_cast<tk::Word>(in.a);
            w->FormKeyDown(key, 0);
        });
        break;
    case InputKind::Mouse: run([&] { w->ImSpielfeldMouseMove(static_cast<tk::TShiftState>(in.b), 0, in.a); }); break;
    case InputKind::Menu: {
        // A command runs as its item would: never while the item, or a menu
        // above it, cannot be chosen.
        tk::TMenuItem* item = nullptr;
        void (TWexa::*handler)() = nullptr;
        switch (static_cast<MenuCommand>(in.a)) {
        case MenuCommand::Start: item = w->Start1, handler = &TWexa::Start1Click; break;
        case MenuCommand::Leicht: item = w->Leicht1, handler = &TWexa::Leicht1Click; break;
        case MenuCommand::Normal: item = w->Normal1, handler = &TWexa::Normal1Click; break;
        case MenuCommand::Schwer: item = w->Schwer1, handler = &TWexa::Schwer1Click; break;
        case MenuCommand::NamenAendern: item = w->Namenndern1, handler = &TWexa::Namenndern1Click; break;
        }
        // An unknown command leaves item null; like a disabled one, it is neither noted nor run.
        if (item && item->EffectivelyEnabled()) run([&] { (w->*handler)(); });
        break;
    }
    case InputKind::Resize: run([&] { w->ApplyClientSize(in.a, in.b); }); break;
    case InputKind::Name:
    case InputKind::QuitDeclined:
    case InputKind::TimeOfDay:
        // Answers arrive through the dialogs and the generator, not here.
        break;
    }
}

}  // namespace mDremo
