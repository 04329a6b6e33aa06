/*
 * Seats the computer at one or both bats by feeding key inputs into the game's door. TakeOption
 * and Check fill and test the Options, on which SeedGame and Attach then act. An Opponent hangs
 * itself into two callbacks, the door's Intercept and the clock's AfterTick. On a tick it reads
 * the window into a View, hands that to its deciders and applies the keys they return, while Remap
 * turns the person's keys and mouse buttons over to the bat the computer does not play.
 */
#include "computer/opponent.h"

#include "dialogs/mBeenden.h"
#include "dialogs/mEntwickler.h"
#include "dialogs/mHilfeFenster.h"
#include "dialogs/mSpielername.h"
#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/clock.h"
#include "toolkit/gamepads.h"
#include "toolkit/keys.h"

#include <QApplication>

#include <charconv>
#include <cstring>
#include <random>

namespace computer {

// The computer's fingers keep the game's ticks and a held key's pace, as the
// gamepads do.
static_assert(KeyPacer::kTickUs == tk::Clock::kTickUs);
static_assert(KeyPacer::kFirstRepeatUs == tk::Gamepads::kFirstRepeatMs * 1000);
static_assert(KeyPacer::kRepeatUs == tk::Gamepads::kRepeatMs * 1000);

namespace {
using mDremo::Input;
using mDremo::InputKind;

template <class W>
Box BoxOf(const W* w) {
    return {w->Left(), w->Top(), w->Width(), w->Height()};
}

// An option's value: after '=' in the same argument, or the next argument.
// Null when there is none.
const char* ValueOf(int argc, char** argv, int& i, const char* name) {
    const char* arg = argv[i];
    const std::size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0) return nullptr;
    if (arg[n] == '=') return arg + n + 1;
    // Longer text after the name means another option: "--computer-seed" starts with "--computer",
    // but a '-' follows where '=' or the end is needed.
    if (arg[n] != '\0') return nullptr;
    // A name that ends the command line yields "" and not null, so the callers can compare the
    // value at once and report it as missing.
    if (i + 1 >= argc) return "";
    return argv[++i];
}

bool Is(const char* arg, const char* name) {
    const std::size_t n = std::strlen(name);
    return std::strncmp(arg, name, n) == 0 && (arg[n] == '\0' || arg[n] == '=');
}

std::string Quoted(const char* s) { return std::string("\u201E") + s + "\u201C"; }

// The same pair gives the same number, on which repeatable matches rest.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    Rng r(a ^ (b * 0xD6E8FEB86659FD93ull));
    return r.Next();
}

// dir must be -1 or 1: a 0 would come out as the down key, so OnTick asks only after a real press.
tk::Word KeyFor(Side side, int dir) {
    if (side == Side::Right) return dir < 0 ? tk::VK_UP : tk::VK_DOWN;
    return dir < 0 ? tk::VK_W : tk::VK_S;
}

bool Modal(const TWexa& w) {
    if (QApplication::activeModalWidget()) return true;
    for (const tk::TForm* f : std::initializer_list<const tk::TForm*>{w.NamensDialog.data(), w.BeendenDialog.data(),
                                                                      w.HilfeFenster.data(), w.InfoFenster.data()})
        if (f && f->InModal()) return true;
    return false;
}
}  // namespace

Parse TakeOption(int argc, char** argv, int& i, Options& o, std::string& message) {
    const char* arg = argv[i];
    if (Is(arg, "--computer")) {
        const char* v = ValueOf(argc, argv, i, "--computer");
        // Both flags are written each time, so the last --computer wins: left and then right
        // leaves the computer on the right only, not on both sides.
        if (std::strcmp(v, "left") == 0) {
            o.left = true, o.right = false;
        } else if (std::strcmp(v, "right") == 0) {
            o.left = false, o.right = true;
        } else if (std::strcmp(v, "both") == 0) {
            o.left = o.right = true;
        } else {
            message = *v ? "--computer: " + Quoted(v) + " ist keine Seite; erlaubt sind left, right und both"
                         : "--computer braucht eine Seite: left, right oder both";
            return Parse::Bad;
        }
        return Parse::Taken;
    }
    if (Is(arg, "--strength")) {
        const char* v = ValueOf(argc, argv, i, "--strength");
        if ((std::strcmp(v, "1") != 0 && std::strcmp(v, "2") != 0 && std::strcmp(v, "3") != 0)) {
            message = *v ? "--strength: " + Quoted(v) + " ist keine Stärke; erlaubt sind 1, 2 und 3"
                         : "--strength braucht eine Stärke: 1, 2 oder 3";
            return Parse::Bad;
        }
        // The whole text was compared above, so "2x" or "02" does not get here and the single
        // digit is the value.
        o.strength = v[0] - '0';
        o.strengthGiven = true;
        return Parse::Taken;
    }
    if (Is(arg, "--computer-seed")) {
        const char* v = ValueOf(argc, argv, i, "--computer-seed");
        std::uint64_t seed = 0;
        const char* end = v + std::strlen(v);
        const auto [ptr, ec] = std::from_chars(v, end, seed);
        // from_chars takes neither a sign nor leading spaces here. Stopping short of the end
        // rejects "12abc", and ec rejects 18446744073709551616, one past the largest value.
        if (!*v || ec != std::errc() || ptr != end) {
            message = *v ? "--computer-seed: " + Quoted(v) + " ist keine ganze Zahl von 0 bis 18446744073709551615"
                         : "--computer-seed braucht eine ganze Zahl";
            return Parse::Bad;
        }
        o.seed = seed;
        return Parse::Taken;
    }
    return Parse::NotMine;
}

std::string Check(const Options& o) {
    if (!o.Active() && o.strengthGiven) return "--strength gilt nur zusammen mit --computer";
    // This tests whether a seed was given, not its value: 0 is a seed like any other.
    if (!o.Active() && o.seed) return "--computer-seed gilt nur zusammen mit --computer";
    return {};
}

View ReadView(const TWexa& w) {
    View v;
    v.ball = BoxOf(w.Ball);
    v.dx = mDremo::SchrittX;
    v.dy = mDremo::SchrittY;
    v.fieldTop = w.ImSpielfeld->Top();
    v.fieldHeight = w.ImSpielfeld->Height();
    v.left = BoxOf(w.Schlaeger2);
    v.right = BoxOf(w.Schlaeger);
    // In the order the ball step tests them.
    if (mDremo::HindernisNormalDa && mDremo::HindernisNormal)
        v.obstacles.push_back(BoxOf(mDremo::HindernisNormal.data()));
    if (mDremo::HindernisSchwerDa)
        for (const auto& o : mDremo::HindernisSchwer)
            if (o) v.obstacles.push_back(BoxOf(o.data()));
    return v;
}

// A Countdown below -1 means the round is running. Lives are read off the labels, so a side is out
// once its caption is exactly "0".
bool KeysMoveBats(const TWexa& w) {
    const auto out = [](const tk::TLabel* lives) { return lives->Caption() == QLatin1String("0"); };
    return mDremo::Aktiv && mDremo::Countdown < -1 && !out(w.LbLeben) && !out(w.LbLeben2) && !w.Closed() && !Modal(w);
}

Opponent* Attach(const Options& options, TWexa& wexa) {
    if (!options.Active()) return nullptr;
    // The window becomes its QObject parent and deletes it, so the caller need not.
    return new Opponent(options, wexa);
}

Opponent::Opponent(const Options& options, TWexa& wexa)
    : QObject(&wexa), wexa_(wexa), options_(options), baseSeed_(options.seed ? *options.seed : std::random_device{}()) {
    // The deciders are made here and not in the initialiser list, because MatchSeed reads
    // baseSeed_ and match_, which are declared after deciders_ and so are set later.
    if (options.right) deciders_.emplace_back(Side::Right, options.strength, MatchSeed(Side::Right));
    if (options.left) deciders_.emplace_back(Side::Left, options.strength, MatchSeed(Side::Left));

    mDremo::Door& door = mDremo::TheDoor();
    previousIntercept_ = door.Intercept;
    door.Intercept = [this](const Input& in) { return Remap(in); };
    tk::Clock& clock = tk::CurrentClock();
    clock_ = &clock;
    previousAfterTick_ = clock.AfterTick;
    // The earlier callback still runs, and runs first. This lambda and the one in Intercept hold
    // this, so the destructor has to take both out again.
    clock.AfterTick = [this](std::int64_t tick) {
        if (previousAfterTick_) previousAfterTick_(tick);
        OnTick(tick);
    };
}

Opponent::~Opponent() {
    mDremo::TheDoor().Intercept = previousIntercept_;
    // Another clock may be current by now; its callback is then left alone.
    if (&tk::CurrentClock() == clock_) tk::CurrentClock().AfterTick = previousAfterTick_;
}

// The side goes in as 1 or 2, so two computers in one match draw from different seeds.
std::uint64_t Opponent::MatchSeed(Side side) const { return Mix(Mix(baseSeed_, match_), side == Side::Right ? 1 : 2); }

// True means the input is used up, false lets it go on as it came. A swapped key is applied as a
// new input and the old one swallowed: with the computer at the right, Up becomes W, while W
// itself passes through.
bool Opponent::Remap(const Input& in) {
    if (previousIntercept_ && previousIntercept_(in)) return true;
    const bool both = options_.left && options_.right;
    if (in.kind == InputKind::Key) {
        const tk::Word key = static_cast<tk::Word>(in.a);
        const bool rightKey = key == tk::VK_UP || key == tk::VK_DOWN;
        const bool leftKey = key == tk::VK_W || key == tk::VK_S;
        // The computer's bat answers to nobody else; the person's side
        // takes the computer's keys as its own.
        if (both && (rightKey || leftKey)) return true;
        if (options_.right && rightKey) {
            mDremo::TheDoor().Apply({InputKind::Key, key == tk::VK_UP ? tk::VK_W : tk::VK_S, 0, {}});
            return true;
        }
        if (options_.left && leftKey) {
            mDremo::TheDoor().Apply({InputKind::Key, key == tk::VK_W ? tk::VK_UP : tk::VK_DOWN, 0, {}});
            return true;
        }
        return false;
    }
    if (in.kind == InputKind::Mouse) {
        if (both) return true;
        const int computerButton = options_.right ? tk::ssRight : tk::ssLeft;
        const int personButton = options_.right ? tk::ssLeft : tk::ssRight;
        if (!(in.b & computerButton)) return false;
        Input person = in;
        // Only the button changes hands; the other bits of b stay. With the computer at the right,
        // ssRight is cleared and ssLeft set.
        person.b = (in.b & ~computerButton) | personButton;
        mDremo::TheDoor().Apply(person);
        return true;
    }
    return false;
}

void Opponent::NoteNewMatch() {
    // Lives and points as at a match's start, after they were not: the
    // computer's numbers start again.
    const bool fresh = mDremo::Leben == 5 && mDremo::Leben2 == 5 && mDremo::Punkte == 0 && mDremo::Punkte2 == 0;
    // Only the change to this state counts, since it can last many ticks. fresh_ starts true, so
    // the first match keeps match_ 0; once the score has moved and is back at the start, match_
    // becomes 1.
    if (fresh && !fresh_) {
        ++match_;
        for (Decider& d : deciders_) d.Reseed(MatchSeed(d.GetSide()));
    }
    fresh_ = fresh;
}

bool KeysReachBats(const TWexa& w, bool personPlays) {
    return KeysMoveBats(w) && (personPlays ? w.KeysReachHandler() : w.NothingHoldsKeys());
}

void SeedGame(const Options& o) {
    if (!o.Active() || !o.seed) return;
    // Each reading of the time of day for a seed gets the next number of its
    // own stream instead; the door notes what it hands on, so a log of the
    // match keeps the readings and plays back without the option.
    constexpr std::uint64_t kMsPerDay = 24ull * 60 * 60 * 1000;
    mDremo::TheDoor().TimeOfDay = [base = Mix(*o.seed, 0x5EEDull), n = std::uint64_t{0}](std::int32_t) mutable {
        // The remainder lies from 0 to 86399999, so the cast to 32 bits loses nothing. n lives in
        // the closure, which is why the lambda is mutable.
        return static_cast<std::int32_t>(Mix(base, ++n) % kMsPerDay);
    };
}

void Opponent::OnTick(std::int64_t tick) {
    // This comes before the early return below, so a score reset while the keys are dead is
    // noticed too.
    NoteNewMatch();
    // Both deciders get this one snapshot, so the second does not see what the first one's key has
    // just done.
    const View now = ReadView(wexa_);
    // Its keys pass where a person's pass, or nowhere.
    if (!KeysReachBats(wexa_, !(options_.left && options_.right))) {
        // Only a countdown drops the plan. After a pause or a dialog the old target stands until a
        // decider has taken in the ball's course again.
        const bool countdown = mDremo::Countdown >= -1;
        for (Decider& d : deciders_) {
            d.Idle(tick, now);
            if (countdown) d.NewRound();
        }
        return;
    }
    for (Decider& d : deciders_) {
        const int dir = d.Tick(tick, now);
        // This relies on Apply not passing through Intercept: Remap would swallow the key with the
        // computer on both sides, or hand it to the person's bat.
        if (dir != 0) mDremo::TheDoor().Apply({InputKind::Key, KeyFor(d.GetSide(), dir), 0, {}});
    }
}

}  // namespace computer
