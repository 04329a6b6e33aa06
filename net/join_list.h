#pragma once
// The join question, from the menu and from --join alike: the games on
// the local network, waiting or running, as they are heard, and the address
// field for a host beyond it. Where the caller offers it, "Zuschauen"
// watches a game instead of joining it. What is wrong with an answer, or
// what went wrong with the last one, is said in the question, which stays
// open for another try.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QListWidget>

#include <cstdint>
#include <functional>

class QTimer;

namespace net {

class Finder;

class TBeitretenListe : public tk::TForm {
    Q_OBJECT
public:
    // `port`: where announcements are heard (the default one in play).
    TBeitretenListe(QWidget* owner, const QString& lastAddress, Finder* finder = nullptr);
    // What to join or watch ("address:port"), empty when cancelled.
    QString Address() const { return chosen_; }
    // Shows "Zuschauen" beside "Ok"; hidden until then.
    void OfferWatching();
    // The answer is to watch Address(), not to play there.
    bool Watching() const { return watching_; }
    // What is wrong with an answer, or nothing; "Ok" closes only then. The
    // address rules unless a caller knows more.
    std::function<QString(const QString& address)> Check;
    // Shown under the address field; empty hides it.
    void ShowProblem(const QString& text);
    Finder* GetFinder() const { return finder_; }
    // Reads the finder's list into the window (also on a short timer).
    void Refresh();

    tk::TLabel* LbGefunden;
    tk::Geometry<QListWidget>* LbSpiele;
    tk::TLabel* LbAdresseEingeben;
    tk::TEdit* EdAdresse;
    tk::TMemo* MeProblem;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtZuschauen;
    tk::TBitBtn* BitBtAbbruch;

private:
    // Closes with the address typed, when it passes the checks.
    void Answer(bool watch);
    // The list holds a running match at `address`.
    bool Running(const QString& address) const;
    Finder* finder_;
    QTimer* refresh_;
    QString chosen_;
    bool offered_ = false;
    bool watching_ = false;
};

}  // namespace net
