/*
 * Copies the live game state into a GameState and back, part for part, and holds the helpers for
 * runs with two games.
 */
#include "support/two_games.h"

#include "dialogs/mSpielername.h"
#include "toolkit/form.h"
#include "toolkit/zufall.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_wexa {

void SaveGame(GameState& g) {
    g.wexa = mDremo::Wexa;
    // ForEachVariable pairs a live variable with its kept copy; LoadGame makes the same walk with
    // the assignment turned round.
    mDremo::ForEachVariable([](const char*, const auto& live, auto& kept) { kept = live; }, g.variables);
    g.seed = tk::ZufallSeed();
    g.door = mDremo::TheDoor();
}

void LoadGame(const GameState& g) {
    mDremo::Wexa = g.wexa;
    mDremo::ForEachVariable([](const char*, auto& live, const auto& kept) { live = kept; }, g.variables);
    tk::SetZufallSeed(g.seed);
    mDremo::TheDoor() = g.door;
}

void AnswerNames(std::function<QString()> name) {
    tk::SetModalRunner([name = std::move(name)](tk::TForm& form) {
        if (auto* d = qobject_cast<TSpielername*>(&form)) {
            // The name is asked for when the dialog opens, so it can depend on the game then
            // loaded.
            d->EdSpielername->SetText(name());
            d->BitBtOk->click();
        }
    });
}

bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // The port is still zero, so the kernel picks a free one and a busy port cannot fail the bind.
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

}  // namespace testing_wexa
