#pragma once
// The small windows of network play: the wait for the other player, and a
// message when a match ends. The join question has a file of its own.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QString>

namespace net {

// "Warte auf einen Mitspieler": the port and this machine's addresses, so
// the player can tell the other where to join; or, for the joiner, where
// it is connecting to. "Abbrechen" gives up the wait.
class TWarten : public tk::TForm {
    Q_OBJECT
public:
    TWarten(QWidget* owner, const QString& headline, const QString& detail, const QString& detail2);
    tk::TLabel* LbWarte;
    tk::TLabel* LbPort;
    tk::TLabel* LbAdressen;
    tk::TBitBtn* BitBtAbbruch;
    bool Cancelled() const { return cancelled_; }

private:
    bool cancelled_ = false;
};

// A message of network play, with "Ok".
class TNetzMeldung : public tk::TForm {
    Q_OBJECT
public:
    TNetzMeldung(QWidget* owner, const QString& text);
    tk::TMemo* MeMeldung;
    tk::TBitBtn* BitBtOk;
};

// The addresses other machines may reach this one at (no loopback), IPv4
// first; IPv6 ones (no link-local) only `withIPv6`.
QStringList LocalAddresses(bool withIPv6);

}  // namespace net
