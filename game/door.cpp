#include "game/door.h"

#include "game/mDremo.h"
#include "toolkit/clock.h"
#include "toolkit/zufall.h"

#include <algorithm>
#include <utility>

namespace mDremo {

Door& TheDoor() {
    static Door door;
    static const bool hooked = [] {
        tk::SetSeedReadingHook([](std::uint32_t read) {
            const auto clockReading = static_cast<std::int32_t>(read);
            const std::int32_t ms = door.TimeOfDay(clockReading);
            door.Note({InputKind::TimeOfDay, ms, 0, {}});
            return static_cast<std::uint32_t>(ms);
        });
        return true;
    }();
    (void)hooked;
    return door;
}

struct Attachment::Entry {
    Seat seat;
    Hooks hooks;
    bool live = true;
};

Attachment& Attachment::operator=(Attachment&& other) noexcept {
    if (this != &other) {
        Release();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void Attachment::Release() {
    if (!entry_) return;
    // A copy of the door (a second game in a test) may still hold it: it is
    // no longer asked there either.
    entry_->live = false;
    TheDoor().Drop(entry_.get());
    entry_.reset();
}

Attachment Door::Attach(Seat seat, Hooks hooks) {
    auto entry = std::make_shared<Attachment::Entry>(Attachment::Entry{seat, std::move(hooks)});
    const auto at =
        std::upper_bound(entries_.begin(), entries_.end(), seat, [](Seat s, const auto& e) { return s < e->seat; });
    entries_.insert(at, entry);
    Wire();
    return Attachment(std::move(entry));
}

void Door::Drop(const Attachment::Entry* entry) {
    std::erase_if(entries_, [entry](const auto& e) { return e.get() == entry; });
    Wire();
}

// What the door puts on a clock; by its type the door knows its own again.
struct Door::Ask {
    Door* door;
    bool operator()(std::int64_t tick) const { return door->MayRun(tick); }
};
struct Door::Tell {
    Door* door;
    void operator()(std::int64_t tick) const { door->AfterTick(tick); }
};

void Door::Wire() {
    tk::Clock& clock = tk::CurrentClock();
    const auto any = [this](auto part) {
        return std::any_of(entries_.begin(), entries_.end(), [part](const auto& e) { return bool(e->hooks.*part); });
    };
    // Set only when that changes (the clock may be inside the call), and
    // only the door's own is taken off again.
    const bool asks = clock.MayRun.target<Ask>() != nullptr;
    if (any(&Hooks::mayRun) != asks) clock.MayRun = asks ? std::function<bool(std::int64_t)>{} : Ask{this};
    const bool tells = clock.AfterTick.target<Tell>() != nullptr;
    if (any(&Hooks::afterTick) != tells) clock.AfterTick = tells ? std::function<void(std::int64_t)>{} : Tell{this};
}

// Each walk goes over a copy: an attachment may come or go while asked.
bool Door::MayRun(std::int64_t tick) const {
    const Entries entries = entries_;
    for (const auto& e : entries)
        if (e->live && e->hooks.mayRun && !e->hooks.mayRun(tick)) return false;
    return true;
}

void Door::AfterTick(std::int64_t tick) const {
    const Entries entries = entries_;
    bool settled = true;
    for (const auto& e : entries)
        if (e->live && e->hooks.settled && !e->hooks.settled(tick)) settled = false;
    for (const auto& e : entries) {
        if (!e->live || !e->hooks.afterTick) continue;
        if (e->seat < Seat::Source && !settled) continue;
        e->hooks.afterTick(tick);
    }
}

std::int32_t Door::TimeOfDay(std::int32_t clockReading) const {
    for (const auto& e : entries_)
        if (e->live && e->hooks.timeOfDay) return e->hooks.timeOfDay(clockReading);
    return clockReading;
}

void Door::Reset() {
    // What is held elsewhere (a second game's copy of the door in a test)
    // stays attached there; on a clock the door stays, asking nobody.
    entries_.clear();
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
    const Stamp stamp = NextStamp();
    if (quiet_) return;
    const Entries entries = entries_;
    for (const auto& e : entries)
        if (e->live && e->hooks.hear) e->hooks.hear(in, stamp);
}

void Door::FromDesktop(const Input& in) {
    // A pad's repeat comes from a timer; it waits for the rest of its tick.
    if (tk::CurrentClock().InTimer()) {
        tk::CurrentClock().Defer([this, in] { FromDesktop(in); });
        return;
    }
    const Entries entries = entries_;
    for (const auto& e : entries)
        if (e->live && e->hooks.take && e->hooks.take(in)) return;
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
