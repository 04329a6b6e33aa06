/*
 * Copies a running match out of the global variables, controls, timers and door into one plain
 * value, and writes such a value back. SaveMatch only reads; RestoreMatch sets the plain values
 * first, then the window size, the places and captions, then rebuilds labels and obstacles that
 * differ, and ends with the timers and the door's position. The small list functions tie each
 * array index to one control, so both directions have to use them unchanged. Anything new that a
 * match can alter needs a field, a line in SaveMatch and a line in RestoreMatch.
 */
#include "game/snapshot.h"

#include "game/mDremo.h"
#include "pieces/mBall.h"
#include "pieces/mHindernisse.h"
#include "pieces/mSchlaeger.h"
#include "toolkit/zufall.h"

namespace mDremo {

namespace {
// In a fixed order; Save and Restore walk the same lists.
std::array<QWidget*, MatchSnapshot::kBoxes> Boxes(const TWexa& w) {
    // The list must hold exactly kBoxes entries: one too many does not compile, and one too few
    // leaves a null pointer that BoxOf would follow.
    return {w.Ball,    w.Schlaeger, w.Schlaeger2, w.ImSpielfeld, w.LbPunktestand,   w.LbPunkte,     w.LbPunkte2,
            w.LbLeben, w.LbVLeben,  w.ProBar,     w.ImRahmen,    w.LbZeit,          w.LbLeben2,     w.LbVLeben2,
            w.ProBar2, w.ImRahmen2, w.LbZeit2,    w.LbPause,     w.LbPauseSchatten, w.LbSpielerName};
}

// These captions take indices 0 to 4 of the captions array, and LevelItems takes 5 to 7.
std::array<tk::TLabel*, 5> CaptionLabels(const TWexa& w) {
    return {w.LbPunkte, w.LbPunkte2, w.LbLeben, w.LbLeben2, w.LbSpielerName};
}

std::array<tk::TMenuItem*, 3> LevelItems(const TWexa& w) { return {w.Leicht1, w.Normal1, w.Schwer1}; }

// Tm6Systemuhrzeit is left out because it drives the clock display, which is no part of the match.
std::array<tk::TTimer*, MatchSnapshot::kTimers> Timers(const TWexa& w) {
    return {w.Tm, w.Tm2, w.Tm3, w.Tm4Countdown, w.Tm5ProBar};
}

// isHidden tells whether the control itself was hidden; isVisible would also be false while just
// its window is not shown.
MatchSnapshot::Box BoxOf(const QWidget* c) { return {c->x(), c->y(), c->width(), c->height(), !c->isHidden()}; }

void Place(QWidget* c, const MatchSnapshot::Box& b) {
    if (c->pos() != QPoint(b.left, b.top)) c->move(b.left, b.top);
    if (c->size() != QSize(b.width, b.height)) c->resize(b.width, b.height);
    // The two flags have opposite senses, so being equal means the control is in the wrong state.
    if (c->isHidden() == b.visible) c->setVisible(b.visible);
}

// A missing obstacle becomes an empty optional, so one comparison with the saved value covers
// absence, place and colours.
std::optional<MatchSnapshot::Obstacle> ObstacleOf(const THindernisse* o) {
    if (!o) return std::nullopt;
    return MatchSnapshot::Obstacle{BoxOf(o), o->BrushColor(), o->PenColor()};
}

std::optional<MatchSnapshot::Label> LabelOf(const tk::TLabel* l) {
    if (!l) return std::nullopt;
    return MatchSnapshot::Label{BoxOf(l), l->Caption(), l->Font().pixelSize()};
}
}  // namespace

MatchSnapshot SaveMatch(const TWexa& w) {
    MatchSnapshot s;
    s.nowUs = tk::CurrentClock().NowUs();
    s.startX = StartX;
    s.startY = StartY;
    s.schrittX = SchrittX;
    s.schrittY = SchrittY;
    s.countdown = Countdown;
    s.leben = Leben;
    s.leben2 = Leben2;
    s.punkte = Punkte;
    s.punkte2 = Punkte2;
    s.spielerName = SpielerName;
    s.aktiv = Aktiv;
    s.hindernisNormalDa = HindernisNormalDa;
    s.hindernisSchwerDa = HindernisSchwerDa;
    s.zufall = tk::ZufallSeed();
    s.clientWidth = w.ClientWidth();
    s.clientHeight = w.ClientHeight();
    const auto boxes = Boxes(w);
    for (std::size_t i = 0; i < boxes.size(); ++i) s.boxes[i] = BoxOf(boxes[i]);
    // The index runs on through both loops; RestoreMatch counts the same way.
    std::size_t c = 0;
    for (const tk::TLabel* l : CaptionLabels(w)) s.captions[c++] = l->Caption();
    for (const tk::TMenuItem* m : LevelItems(w)) s.captions[c++] = m->Caption();
    s.levelMenuEnabled = w.Schwierigkeitsstufe1->Enabled();
    s.bar = w.ProBar->Position();
    s.bar2 = w.ProBar2->Position();
    for (std::size_t i = 0; i < LbCountdown.size(); ++i) s.countdownLabels[i] = LabelOf(LbCountdown[i]);
    s.normal = ObstacleOf(HindernisNormal);
    for (std::size_t i = 0; i < HindernisSchwer.size(); ++i) s.hard[i] = ObstacleOf(HindernisSchwer[i]);
    const auto timers = Timers(w);
    for (std::size_t i = 0; i < timers.size(); ++i) s.timers[i] = timers[i]->Save();
    s.stamp = TheDoor().Position();
    return s;
}

void RestoreMatch(TWexa& w, const MatchSnapshot& s) {
    StartX = s.startX;
    StartY = s.startY;
    SchrittX = s.schrittX;
    SchrittY = s.schrittY;
    Countdown = s.countdown;
    Leben = s.leben;
    Leben2 = s.leben2;
    Punkte = s.punkte;
    Punkte2 = s.punkte2;
    SpielerName = s.spielerName;
    Aktiv = s.aktiv;
    HindernisNormalDa = s.hindernisNormalDa;
    HindernisSchwerDa = s.hindernisSchwerDa;
    tk::SetZufallSeed(s.zufall);
    // The size comes before the boxes, so if a resize shifts the playfield, as ApplyClientSize
    // does, the saved places still win.
    if (w.ClientWidth() != s.clientWidth || w.ClientHeight() != s.clientHeight)
        w.SetClientSize(s.clientWidth, s.clientHeight);
    const auto boxes = Boxes(w);
    for (std::size_t i = 0; i < boxes.size(); ++i) Place(boxes[i], s.boxes[i]);
    std::size_t c = 0;
    // The condition has already moved c on, so c - 1 is the entry just compared.
    for (tk::TLabel* l : CaptionLabels(w))
        if (l->Caption() != s.captions[c++]) l->SetCaption(s.captions[c - 1]);
    for (tk::TMenuItem* m : LevelItems(w))
        if (m->Caption() != s.captions[c++]) m->SetCaption(s.captions[c - 1]);
    w.Schwierigkeitsstufe1->SetEnabled(s.levelMenuEnabled);
    w.ProBar->SetPosition(s.bar);
    w.ProBar2->SetPosition(s.bar2);

    // Labels and obstacles that still stand as saved are kept; the others
    // are made again from what was saved, never drawn anew.
    for (std::size_t i = 0; i < LbCountdown.size(); ++i) {
        const auto& saved = s.countdownLabels[i];
        // Two empty optionals are equal too, so a slot that was empty and still is gets skipped
        // here.
        if (LabelOf(LbCountdown[i]) == saved) continue;
        // Deleting null does nothing, and the guarded pointer turns null by itself, which is all
        // that an empty saved slot needs.
        delete LbCountdown[i].data();
        if (!saved) continue;
        tk::TLabel* l = w.NeuesLabel(saved->box.left, saved->box.top, saved->caption, 100);
        l->SetFontSizePx(saved->fontPx);
        // Placed after the font is set, so the saved box holds whatever the font does to the
        // label's size.
        Place(l, saved->box);
        LbCountdown[i] = l;
    }
    auto obstacle = [&w](QPointer<THindernisse>& slot, const std::optional<MatchSnapshot::Obstacle>& saved) {
        if (ObstacleOf(slot) == saved) return;
        delete slot.data();
        if (!saved) return;
        auto* o = new THindernisse(&w, saved->box.width, saved->box.height, saved->brush, saved->pen);
        tk::SetParentControl(o, w.Client());
        // The place is relative to the parent, so the parent has to be set first.
        Place(o, saved->box);
        slot = o;
    };
    obstacle(HindernisNormal, s.normal);
    for (std::size_t i = 0; i < HindernisSchwer.size(); ++i) obstacle(HindernisSchwer[i], s.hard[i]);

    const auto timers = Timers(w);
    // Timers and door come last, so what the calls above may have set off in them is overwritten.
    for (std::size_t i = 0; i < timers.size(); ++i) timers[i]->Restore(s.timers[i]);
    TheDoor().SetPosition(s.stamp);
}

}  // namespace mDremo
