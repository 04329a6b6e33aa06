#pragma once
// The join question, from the menu and from --join alike: the games
// waiting on the local network, as they are heard, and the address field
// for a host beyond it. What is wrong with an answer, or what went wrong
// with the last one, is said in the question, which stays open for another
// try.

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
    // What to join ("address:port"), empty when cancelled.
    QString Address() const { return chosen_; }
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
    tk::TBitBtn* BitBtAbbruch;

private:
    Finder* finder_;
    QTimer* refresh_;
    QString chosen_;
};

}  // namespace net
