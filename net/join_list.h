#pragma once
// The join question of the menu: the games waiting on the local network,
// as they are heard, and the address field for a host beyond it.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QListWidget>

#include <cstdint>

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
    Finder* GetFinder() const { return finder_; }
    // Reads the finder's list into the window (also on a short timer).
    void Refresh();

    tk::TLabel* LbGefunden;
    tk::Geometry<QListWidget>* LbSpiele;
    tk::TLabel* LbAdresseEingeben;
    tk::TEdit* EdAdresse;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;

private:
    Finder* finder_;
    QTimer* refresh_;
    QString chosen_;
};

}  // namespace net
