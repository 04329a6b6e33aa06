#pragma once
// The bar below the field while a replay plays: the match time gone and in
// all, the speed, and a timeline with the markers on it; a click or a drag
// on the timeline jumps there. While a match is followed as it is played,
// "Live" at the bar's end is lit when the picture is at the present and
// dim when it is not; a click on it goes back there. Over the field, once
// the log has run out, a line says so and how the match stood.

#include <QString>
#include <QWidget>

namespace tk {
class TLabel;
}

namespace match {

class Steering;

class ReplayBar : public QWidget {
    Q_OBJECT
public:
    // A child of the window's client area, along its foot.
    ReplayBar(Steering& steering, QWidget* client);
    // The line over the field at the end of the log; empty takes it away.
    void ShowEnd(const QString& text);
    QString EndLine() const;
    // The tick a point of the timeline stands for.
    std::int64_t TickAt(int x) const;
    // Where the timeline lies in the bar.
    QRect Timeline() const;
    // Where "Live" and its dot lie in the bar; empty when not shown.
    QRect LiveArea() const;
    static constexpr int kHeight = 22;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Place();
    // "Live" as the steering stands now.
    void Refresh();
    QString Times() const;
    Steering& steering_;
    tk::TLabel* end_ = nullptr;
    tk::TLabel* live_ = nullptr;
    bool pressedLive_ = false;  // a drag that began on "Live" moves nothing
};

}  // namespace match
