#pragma once
// Two games in one process: the game state is global (the match variables,
// the random seed, the door), so whoever runs two of them swaps all of it
// when turning from one to the other. Each game keeps its own clock, which
// the caller installs alongside.

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/mDremo.h"
#include "toolkit/clock.h"
#include "toolkit/form.h"
#include "toolkit/zufall.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <functional>

namespace testing_wexa {

struct GameState {
    TWexa* wexa = nullptr;
    int startX = 0, startY = 0, schrittY = 0, schrittX = 0, countdown = 0, leben = 0, leben2 = 0, punkte2 = 0,
        punkte = 0;
    QString name;
    bool aktiv = false, normalDa = false, schwerDa = false;
    std::array<QPointer<tk::TLabel>, 4> lbCountdown;
    QPointer<THindernisse> normal;
    std::array<QPointer<THindernisse>, 2> schwer;
    std::uint32_t seed = 0;
    mDremo::Door door;
};

inline void SaveGame(GameState& g) {
    using namespace mDremo;
    g.wexa = Wexa;
    g.startX = StartX, g.startY = StartY, g.schrittY = SchrittY, g.schrittX = SchrittX, g.countdown = Countdown;
    g.leben = Leben, g.leben2 = Leben2, g.punkte2 = Punkte2, g.punkte = Punkte;
    g.name = SpielerName;
    g.aktiv = Aktiv, g.normalDa = HindernisNormalDa, g.schwerDa = HindernisSchwerDa;
    g.lbCountdown = LbCountdown;
    g.normal = HindernisNormal;
    g.schwer = HindernisSchwer;
    g.seed = tk::ZufallSeed();
    g.door = TheDoor();
}

inline void LoadGame(const GameState& g) {
    using namespace mDremo;
    Wexa = g.wexa;
    StartX = g.startX, StartY = g.startY, SchrittY = g.schrittY, SchrittX = g.schrittX, Countdown = g.countdown;
    Leben = g.leben, Leben2 = g.leben2, Punkte2 = g.punkte2, Punkte = g.punkte;
    SpielerName = g.name;
    Aktiv = g.aktiv, HindernisNormalDa = g.normalDa, HindernisSchwerDa = g.schwerDa;
    LbCountdown = g.lbCountdown;
    HindernisNormal = g.normal;
    HindernisSchwer = g.schwer;
    tk::SetZufallSeed(g.seed);
    TheDoor() = g.door;
}

// Turns to `side`'s game: the game turned from is put away, this one's
// state and clock are put in place. `Side` has `saved` and `clock`.
template <class Side>
void TurnTo(Side& side, Side*& active) {
    if (active == &side) return;
    if (active) SaveGame(active->saved);
    LoadGame(side.saved);
    tk::InstallClock(&side.clock);
    active = &side;
}

// The name dialog of whichever game is turned to is answered with `name()`.
inline void AnswerNames(std::function<QString()> name) {
    tk::SetModalRunner([name = std::move(name)](tk::TForm& form) {
        if (auto* d = qobject_cast<TSpielername*>(&form)) {
            d->EdSpielername->SetText(name());
            d->BitBtOk->click();
        }
    });
}

// Whether this machine can bind the IPv6 loopback address; the IPv6 runs
// are left out where it cannot.
inline bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace testing_wexa
