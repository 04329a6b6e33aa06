/*
 * Puts both players' names into the form's name label for a match and lays a red warning line over
 * the field while the link stalls or lags. Begin creates the two warning labels hidden, Show
 * switches between them, and End hides them and gives the name label back.
 */
#include "net/notices.h"

#include "game/mDremo.h"
#include "toolkit/controls.h"
#include "toolkit/fonts.h"
#include "toolkit/menu.h"

namespace net {

void Notices::Begin(const QString& own, const QString& peer, bool host) {
    // The labels show a single '&' as an access key; the peer's name is
    // shown exactly as it came, so its '&' is doubled.
    QString peerShown = peer;
    peerShown.replace(u'&', QStringLiteral("&&"));
    // The host's name stands first on both machines: host A against joiner B reads "A gegen B" on
    // either side.
    wexa_.LbSpielerName->SetCaption(host ? own + QStringLiteral(" gegen ") + peerShown
                                         : peerShown + QStringLiteral(" gegen ") + own);
    wexa_.Namenndern1->SetEnabled(false);
    if (!stalled_)
        stalled_ = Line("LbNetzHinweis", 14, 180,
                        QStringLiteral("Verbindung zu %1 unterbrochen – das Spiel wartet …").arg(peerShown));
    stalled_->hide();
    if (!slow_)
        slow_ = Line("LbNetzLangsam", 12, 20,
                     QStringLiteral("Die Verbindung zu %1 ist zu langsam – das Spiel läuft langsamer.").arg(peerShown));
    slow_->hide();
}

tk::TLabel* Notices::Line(const char* name, int points, int top, const QString& caption) {
    auto* label = new tk::TLabel(wexa_.Client());
    label->setObjectName(QString::fromLatin1(name));
    label->SetFontSizePx(tk::PointsToPixels(points));
    label->SetFontStyle(tk::fsBold);
    label->SetFontColor(tk::ToQColor(tk::clRed));
    label->SetCaption(caption);
    label->SetLeft(wexa_.ImSpielfeld->Left() + 40);
    label->SetTop(wexa_.ImSpielfeld->Top() + top);
    return label;
}

void Notices::Show(bool stalled, bool slow) {
    // Both pointers are null until the first Begin, so before it Show and End have no line to
    // touch.
    if (stalled_) {
        stalled_->setVisible(stalled);
        if (stalled) stalled_->raise();
    }
    if (slow_) {
        slow_->setVisible(slow && !stalled);
        if (slow) slow_->raise();
    }
}

void Notices::End() {
    Show(false, false);
    wexa_.Namenndern1->SetEnabled(true);
    wexa_.LbSpielerName->SetCaption(mDremo::SpielerName);
}

}  // namespace net
