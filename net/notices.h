#pragma once
// What a network match shows over the field: the two players' names in the
// name label, and a red line while the peer is not heard from or while the
// link is too slow for the pace. The session says what holds; this draws it.

#include <QPointer>
#include <QString>

class TWexa;
namespace tk {
class TLabel;
}

namespace net {

class Notices {
public:
    explicit Notices(TWexa& wexa) : wexa_(wexa) {}

    // The match begins: both names shown, the name not the player's to change.
    void Begin(const QString& own, const QString& peer, bool host);
    // `stalled` wins over `slow`: a match that waits is not slow.
    void Show(bool stalled, bool slow);
    // The match is over: the name label is the player's own again.
    void End();

private:
    tk::TLabel* Line(const char* name, int points, int top, const QString& caption);

    TWexa& wexa_;
    QPointer<tk::TLabel> stalled_;
    QPointer<tk::TLabel> slow_;
};

}  // namespace net
