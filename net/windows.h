#pragma once
// The small windows of network play: the host's wait for a player, the
// joiner's question for an address, and a message when a match ends.

#include "toolkit/controls.h"
#include "toolkit/form.h"

#include <QString>

#include <functional>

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

// Asks where the host waits: a name or an address, with :port when not the
// default one, [address]:port for IPv6. What is wrong with an answer is
// said in the question, which stays open for another try.
class TBeitreten : public tk::TForm {
    Q_OBJECT
public:
    explicit TBeitreten(QWidget* owner);
    QString Address() const;
    // What is wrong with an address, or nothing; "Ok" closes only then.
    std::function<QString(const QString& address)> Check;
    // Shown under the address (a wrong address, a name not found).
    void ShowProblem(const QString& text);
    bool Cancelled() const { return cancelled_; }
    tk::TLabel* LbAdresseEingeben;
    tk::TEdit* EdAdresse;
    tk::TMemo* MeProblem;
    tk::TBitBtn* BitBtOk;
    tk::TBitBtn* BitBtAbbruch;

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
