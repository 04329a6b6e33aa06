#pragma once
// The bar below the field while a replay plays: the match time gone and in
// all, the speed, and a timeline with the markers on it; a click or a drag
// on the timeline jumps there. Over the field, once the log has run out,
// a line says so and how the match stood.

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
    static constexpr int kHeight = 22;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void Place();
    QString Times() const;
    Steering& steering_;
    tk::TLabel* end_ = nullptr;
};

}  // namespace match
