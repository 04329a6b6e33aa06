/*
 * Copies a match into a MatchSnapshot and later puts it back into the same kind of window. Saving
 * turns the game variables into plain records, with labels and obstacles described by their looks
 * instead of their pointers, and then reads controls, captions, bars, timers and the door's
 * position. Restoring writes these back, making a label or obstacle again only where the live one
 * differs. Both directions walk the same lists, so an index means the same control in each. The
 * clock's time is saved, but restoring does not set it.
 */
#include "game/snapshot.h"

#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/zufall.h"

#include <functional>

namespace mDremo {

// The position in this list is the index of the saved timer state, so a changed order would give
// old snapshots' states to the wrong timers. Tm6Systemuhrzeit drives the clock display and is left
// out.
std::array<tk::TTimer*, kMatchTimers> MatchTimers(const TWexa& w) {
    return {w.Tm, w.Tm2, w.Tm3, w.Tm4Countdown, w.Tm5ProBar};
}

namespace {
using kept::Box;
using kept::Label;
using kept::Obstacle;

// In a fixed order; Save and Restore walk the same lists.
std::array<QWidget*, MatchSnapshot::kBoxes> Boxes(const TWexa& w) {
    // The list must fill all kBoxes places: a missing entry would compile as a null pointer, which
    // BoxOf then dereferences.
    return {w.Ball,    w.Schlaeger, w.Schlaeger2, w.ImSpielfeld, w.LbPunktestand,   w.LbPunkte,     w.LbPunkte2,
            w.LbLeben, w.LbVLeben,  w.ProBar,     w.ImRahmen,    w.LbZeit,          w.LbLeben2,     w.LbVLeben2,
            w.ProBar2, w.ImRahmen2, w.LbZeit2,    w.LbPause,     w.LbPauseSchatten, w.LbSpielerName};
}

std::array<tk::TLabel*, 5> CaptionLabels(const TWexa& w) {
    return {w.LbPunkte, w.LbPunkte2, w.LbLeben, w.LbLeben2, w.LbSpielerName};
}

// The arrow in these captions is what StartLevelTimers reads, so putting the captions back also
// puts the level back.
std::array<tk::TMenuItem*, 3> LevelItems(const TWexa& w) { return {w.Leicht1, w.Normal1, w.Schwer1}; }

// Visibility is the control's own show or hide state; isVisible would also be false while the
// window around it is hidden.
Box BoxOf(const QWidget* c) { return {c->x(), c->y(), c->width(), c->height(), !c->isHidden()}; }

void Place(QWidget* c, const Box& b) {
    if (c->pos() != QPoint(b.left, b.top)) c->move(b.left, b.top);
    if (c->size() != QSize(b.width, b.height)) c->resize(b.width, b.height);
    // Equal values mean a mismatch here: hidden true and visible true calls for showing the
    // control.
    if (c->isHidden() == b.visible) c->setVisible(b.visible);
}

// A variable as it is kept (see kept::As).
template <class T>
T Keep(const T& value) {
    return value;
}
std::optional<Obstacle> Keep(const QPointer<THindernisse>& o) {
    if (!o) return std::nullopt;
    return Obstacle{BoxOf(o), o->BrushColor(), o->PenColor()};
}
std::optional<Label> Keep(const QPointer<tk::TLabel>& l) {
    if (!l) return std::nullopt;
    return Label{BoxOf(l), l->Caption(), l->Font().pixelSize()};
}
// Must stay below the label and obstacle overloads. The element call finds only those declared
// above it, as the elements' own types do not belong to this namespace.
template <class T, std::size_t N>
auto Keep(const std::array<T, N>& values) {
    std::array<typename kept::As<T>::type, N> out;
    for (std::size_t i = 0; i < N; ++i) out[i] = Keep(values[i]);
    return out;
}

// Puts a variable back as it was kept. Labels and obstacles that still stand
// as saved are kept; the others are made again from what was saved, never
// drawn anew.
struct PutBack {
    TWexa& w;
    // NeuesLabel is private and only RestoreMatch is a friend, so the way to make a label is
    // handed in from there.
    std::function<tk::TLabel*(const Label&)> newLabel;

    template <class T>
    void operator()(T& live, const T& saved) const {
        live = saved;
    }
    void operator()(QPointer<tk::TLabel>& slot, const std::optional<Label>& saved) const {
        // Box, caption and font size must all agree, or both sides must be empty; then the live
        // label stays untouched.
        if (Keep(slot) == saved) return;
        delete slot.data();
        if (!saved) return;
        tk::TLabel* l = newLabel(*saved);
        // The new label comes at 100 points, while GAME OVER was made at 90, so the saved pixel
        // size replaces it before the box is applied.
        l->SetFontSizePx(saved->fontPx);
        Place(l, saved->box);
        slot = l;
    }
    void operator()(QPointer<THindernisse>& slot, const std::optional<Obstacle>& saved) const {
        if (Keep(slot) == saved) return;
        delete slot.data();
        if (!saved) return;
        auto* o = new THindernisse(&w, saved->box.width, saved->box.height, saved->brush, saved->pen);
        tk::SetParentControl(o, w.Client());
        Place(o, saved->box);
        slot = o;
    }
    template <class T, class K, std::size_t N>
    void operator()(std::array<T, N>& live, const std::array<K, N>& saved) const {
        for (std::size_t i = 0; i < N; ++i) (*this)(live[i], saved[i]);
    }
};
}  // namespace

MatchSnapshot SaveMatch(const TWexa& w) {
    MatchSnapshot s;
    s.nowUs = tk::CurrentClock().NowUs();
    ForEachVariable([](const char*, const auto& live, auto& saved) { saved = Keep(live); }, s.variables);
    s.zufall = tk::ZufallSeed();
    s.clientWidth = w.ClientWidth();
    s.clientHeight = w.ClientHeight();
    const auto boxes = Boxes(w);
    for (std::size_t i = 0; i < boxes.size(); ++i) s.boxes[i] = BoxOf(boxes[i]);
    // One index runs through both loops: points, lives and name take 0 to 4, the level items 5 to
    // 7.
    std::size_t c = 0;
    for (const tk::TLabel* l : CaptionLabels(w)) s.captions[c++] = l->Caption();
    for (const tk::TMenuItem* m : LevelItems(w)) s.captions[c++] = m->Caption();
    s.levelMenuEnabled = w.Schwierigkeitsstufe1->Enabled();
    s.bar = w.ProBar->Position();
    s.bar2 = w.ProBar2->Position();
    const auto timers = MatchTimers(w);
    for (std::size_t i = 0; i < timers.size(); ++i) s.timers[i] = timers[i]->Save();
    s.stamp = TheDoor().Position();
    return s;
}

void RestoreMatch(TWexa& w, const MatchSnapshot& s) {
    const PutBack putBack{w, [&w](const Label& l) { return w.NeuesLabel(l.box.left, l.box.top, l.caption, 100); }};
    ForEachVariable([&putBack](const char*, auto& live, const auto& saved) { putBack(live, saved); }, s.variables);
    tk::SetZufallSeed(s.zufall);
    // Comes before the boxes, because a new client size can move the playfield through
    // ApplyClientSize and the saved box must have the last word.
    if (w.ClientWidth() != s.clientWidth || w.ClientHeight() != s.clientHeight)
        w.SetClientSize(s.clientWidth, s.clientHeight);
    const auto boxes = Boxes(w);
    for (std::size_t i = 0; i < boxes.size(); ++i) Place(boxes[i], s.boxes[i]);
    // The index advances in the comparison even when nothing changes, hence the step back: LbLeben
    // compares with entry 2, c becomes 3, and c - 1 is entry 2 again.
    std::size_t c = 0;
    for (tk::TLabel* l : CaptionLabels(w))
        if (l->Caption() != s.captions[c++]) l->SetCaption(s.captions[c - 1]);
    for (tk::TMenuItem* m : LevelItems(w))
        if (m->Caption() != s.captions[c++]) m->SetCaption(s.captions[c - 1]);
    w.Schwierigkeitsstufe1->SetEnabled(s.levelMenuEnabled);
    w.ProBar->SetPosition(s.bar);
    w.ProBar2->SetPosition(s.bar2);
    const auto timers = MatchTimers(w);
    for (std::size_t i = 0; i < timers.size(); ++i) timers[i]->Restore(s.timers[i]);
    TheDoor().SetPosition(s.stamp);
}

}  // namespace mDremo
