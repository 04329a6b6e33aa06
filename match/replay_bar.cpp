/*
 * Draws the strip below the playing field and turns clicks on it into jumps. The bar keeps no
 * playing position of its own: painting asks the steering for position, total, speed and markers
 * each time. A press or drag is mapped from pixel to tick and handed to the steering, whose
 * Updated signal comes back through Refresh and causes the repaint. LiveArea is measured from the
 * "Live" label and Timeline ends where it begins, so the label must be placed before either is
 * used.
 */
#include "match/replay_bar.h"

#include "match/steering.h"
#include "toolkit/controls.h"
#include "toolkit/fonts.h"

#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>

namespace match {

namespace {
// Room left under the bar for the notice line at the window's foot.
constexpr int kBelow = 24;
constexpr int kMargin = 6;
constexpr int kTimesWidth = 190;
// The dot before "Live", and the room around it.
constexpr int kDot = 8;
constexpr int kLiveGap = 6;

QColor ColourOf(Marker::What what) {
    switch (what) {
    case Marker::What::Round: return {110, 110, 110};
    case Marker::What::LifeLeft: return {200, 170, 0};  // the left bat is yellow
    case Marker::What::LifeRight: return {0, 128, 128};
    case Marker::What::Level: return {30, 80, 220};
    case Marker::What::GameOver: return {210, 0, 0};
    }
    return {};
}

QString SpeedText(double speed) {
    // Comparing doubles with == works here because 0.25 and 0.5 are exact in binary; a speed of 2
    // gives "2×".
    return speed == 0.25  ? QStringLiteral("¼×")
           : speed == 0.5 ? QStringLiteral("½×")
                          : QStringLiteral("%1×").arg(speed);
}
}  // namespace

ReplayBar::ReplayBar(Steering& steering, QWidget* client) : QWidget(client), steering_(steering) {
    setObjectName(QStringLiteral("ReplayBar"));
    tk::MarkWindowed(this);
    tk::SetParentControl(this, client);
    setCursor(Qt::PointingHandCursor);
    // The bar is in no layout, so it watches its parent and places itself anew on every resize.
    client->installEventFilter(this);
    live_ = new tk::TLabel(this);
    live_->setObjectName(QStringLiteral("LbLive"));
    live_->SetFontStyle(tk::fsBold);
    live_->SetTransparent(true);
    live_->SetCaption(QStringLiteral("Live"));
    // The bar takes the click, whether on the dot or on the word.
    live_->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&steering_, &Steering::Updated, this, &ReplayBar::Refresh);
    Place();
    show();
}

bool ReplayBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize) Place();
    return QWidget::eventFilter(watched, event);
}

void ReplayBar::Place() {
    const auto* client = parentWidget();
    // In a client area 400 high the bar's top is at 400 - 22 - 24 = 354, which leaves the 24
    // pixels at the foot free.
    setGeometry(kMargin, client->height() - kHeight - kBelow, client->width() - 2 * kMargin, kHeight);
    live_->move(width() - 4 - live_->width(), (height() - live_->height()) / 2);
    if (end_) ShowEnd(end_->Caption());
    Refresh();
}

void ReplayBar::Refresh() {
    live_->setVisible(steering_.ShowsLive());
    live_->SetFontColor(steering_.AtPresent() ? QColor(Qt::black) : QColor(140, 140, 140));
    update();
}

QRect ReplayBar::LiveArea() const {
    if (!steering_.ShowsLive()) return {};
    const int left = live_->x() - kDot - kLiveGap;
    return {left, 0, width() - left, height()};
}

QRect ReplayBar::Timeline() const {
    const QRect live = LiveArea();
    const int right = live.isEmpty() ? width() - 4 : live.left();
    return {kTimesWidth, 4, right - kTimesWidth, height() - 8};
}

std::int64_t ReplayBar::TickAt(int x) const {
    const QRect line = Timeline();
    // Dividing by the width less one lets the last pixel stand for the full total, and the clamp
    // pins a drag beyond either end. With left 190, width 406 and total 4050, x = 392 gives 202 /
    // 405 of 4050, tick 2020.
    const double f = std::clamp(static_cast<double>(x - line.left()) / std::max(1, line.width() - 1), 0.0, 1.0);
    return static_cast<std::int64_t>(f * static_cast<double>(steering_.Total()) + 0.5);
}

QString ReplayBar::Times() const {
    QString text = MatchTime(steering_.Position()) + QStringLiteral(" / ") + MatchTime(steering_.Total()) +
                   QStringLiteral("  ") + SpeedText(steering_.Speed());
    if (steering_.Paused()) text += QStringLiteral("  angehalten");
    return text;
}

void ReplayBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 236, 236));
    p.setPen(Qt::black);
    p.drawText(QRect(4, 0, kTimesWidth - 8, height()), Qt::AlignVCenter | Qt::AlignLeft, Times());
    const QRect line = Timeline();
    p.fillRect(line, Qt::white);
    // At least 1, since an empty log has total 0 and xOf divides by it.
    const std::int64_t total = std::max<std::int64_t>(steering_.Total(), 1);
    // The inverse of TickAt, multiplying before the integer division so that the fraction is not
    // lost: tick 2020 of 4050 on 406 pixels is 2020 * 405 / 4050 = 202 from the left.
    auto xOf = [&](std::int64_t tick) { return line.left() + static_cast<int>(tick * (line.width() - 1) / total); };
    // The stretch passed at the start, then what has been played.
    if (steering_.Skipped() > 0)
        p.fillRect(QRect(line.left(), line.top(), xOf(steering_.Start()) - line.left(), line.height()),
                   QColor(200, 200, 200));
    p.fillRect(QRect(xOf(steering_.Start()), line.top() + line.height() / 3,
                     xOf(steering_.Position()) - xOf(steering_.Start()), line.height() / 3),
               QColor(90, 140, 220));
    for (const Marker& m : steering_.Markers()) {
        p.setPen(QPen(ColourOf(m.what), 2));
        const int x = xOf(m.tick);
        p.drawLine(x, line.top(), x, line.bottom());
    }
    p.setPen(Qt::black);
    // A one-pixel pen draws the right and bottom edges just outside the rectangle given, hence one
    // less each way.
    p.drawRect(line.adjusted(0, 0, -1, -1));
    const int at = xOf(steering_.Position());
    p.fillRect(QRect(at - 1, 0, 3, height()), Qt::black);
    if (const QRect live = LiveArea(); !live.isEmpty()) {
        // Switched on only for the round dot, after the straight lines and bars are drawn.
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(steering_.AtPresent() ? QColor(220, 0, 0) : QColor(160, 160, 160));
        p.drawEllipse(QRect(live.left() + kLiveGap / 2, (height() - kDot) / 2, kDot, kDot));
    }
}

void ReplayBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint at = e->position().toPoint();
    // Kept for the moves that follow, so that a hand slipping off "Live" does not seek away from
    // the present.
    pressedLive_ = LiveArea().contains(at);
    // The timeline is inset by 4 above and below, so growing it by 4 takes clicks over the bar's
    // full height; a press on the times does nothing.
    if (pressedLive_)
        steering_.GoLive();
    else if (Timeline().adjusted(-4, -4, 4, 4).contains(at))
        steering_.Seek(TickAt(at.x()));
}

void ReplayBar::mouseMoveEvent(QMouseEvent* e) {
    if (pressedLive_) return;
    if (e->buttons() & Qt::LeftButton) steering_.Seek(TickAt(e->position().toPoint().x()));
}

void ReplayBar::ShowEnd(const QString& text) {
    if (text.isEmpty()) {
        // The pointer must be cleared as well, because Place and EndLine take a non-null end_ to
        // mean that the line is showing.
        delete end_;
        end_ = nullptr;
        return;
    }
    auto* client = parentWidget();
    if (!end_) {
        // A child of the client area rather than of the bar, which would clip it to its own 22
        // pixels.
        end_ = new tk::TLabel(client);
        end_->setObjectName(QStringLiteral("LbEndeDerAufzeichnung"));
        tk::SetParentControl(end_, client);
        end_->SetFontSizePx(20);
        end_->SetFontStyle(tk::fsBold);
        end_->SetFontColor(QColor(160, 0, 0));
        end_->SetAutoSize(false);
        end_->SetCentered(true);
    }
    end_->SetCaption(QString(text).replace(QLatin1Char('&'), QLatin1String("&&")));
    const int h = QFontMetrics(end_->Font()).height() + 8;
    // Across the field's upper part, wherever the window's size put it.
    const QWidget* field = client->findChild<QWidget*>(QStringLiteral("ImSpielfeld"), Qt::FindDirectChildrenOnly);
    // The field is a direct child of the client area, so its geometry is already in the
    // coordinates the label needs; without a field the whole area serves.
    const QRect over = field ? field->geometry() : client->rect();
    end_->SetBounds(over.left() + 40, over.top() + 24, over.width() - 80, h);
    end_->Show();
    end_->raise();
}

QString ReplayBar::EndLine() const { return end_ ? tk::StripAccelerators(end_->Caption()) : QString(); }

}  // namespace match
