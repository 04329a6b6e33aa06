// Program entry: two informational options, the computer's options, the check
// for a display, then one main window, the message loop, exit code 0.

#include "computer/opponent.h"
#include "game/gamepads.h"
#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/gamepads.h"
#include "toolkit/platform.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {
const char* const kUsage =
    "Aufruf: wexa [--help | --version]\n"
    "       wexa [--computer SEITE [--strength STÄRKE] [--computer-seed ZAHL]]\n"
    "\n"
    "Wexa ist ein Schläger-und-Ball-Spiel für zwei Spieler an einer Tastatur und Maus.\n"
    "Ohne Argumente startet das Spiel; es braucht eine grafische Sitzung (X11 oder Wayland).\n"
    "\n"
    "  --help                 diese Hilfe zeigen und beenden\n"
    "  --version              die Version zeigen und beenden\n"
    "  --computer SEITE       der Computer spielt die Seite left (W/S), right (Pfeiltasten)\n"
    "                         oder both; wer allein spielt, nimmt beide Tastenpaare und\n"
    "                         beide Maustasten\n"
    "  --strength STÄRKE      wie gut der Computer spielt: 1, 2 (voreingestellt) oder 3\n"
    "  --computer-seed ZAHL   seine Zufallszahlen aus ZAHL, für wiederholbare Partien\n";
}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("wexa " WEXA_VERSION);
        return 0;
    }
    computer::Options opponent;
    for (int i = 1; i < argc; ++i) {
        std::string why;
        const computer::Parse taken = computer::TakeOption(argc, argv, i, opponent, why);
        if (taken == computer::Parse::Taken) continue;
        if (taken == computer::Parse::Bad) {
            std::fprintf(stderr, "wexa: %s\n%s", why.c_str(), kUsage);
            return 2;
        }
        auto known = [](const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0; };
        const char* wrong = i == 1 && argc > 2 && known(argv[1]) ? argv[2] : argv[i];
        std::fprintf(stderr, "wexa: unbekanntes Argument \u201E%s\u201C\n%s", wrong, kUsage);
        return 2;
    }
    if (const std::string why = computer::Check(opponent); !why.empty()) {
        std::fprintf(stderr, "wexa: %s\n%s", why.c_str(), kUsage);
        return 2;
    }

    const tk::SessionEnv session = tk::ReadSessionEnv();
    const tk::PlatformChoice platform = tk::ChoosePlatform(session);
    if (const std::string problem = tk::DisplayProblem(platform, session); !problem.empty()) {
        std::fprintf(stderr, "wexa: %s\n", problem.c_str());
        return 1;
    }
    if (platform.positionsUpToCompositor)
        std::fputs("wexa: Wayland-Sitzung ohne X-Server: wo die Fenster erscheinen, bestimmt der Compositor.\n",
                   stderr);

    // The game has no command line of its own; Qt gets only the platform.
    std::string platformName = tk::QtPlatformName(platform);
    char platformOption[] = "-platform";
    char* args[] = {argv[0], platformOption, platformName.data(), nullptr};
    int qtArgc = platformName.empty() ? 1 : 3;
    if (platformName.empty()) args[1] = nullptr;
    QApplication app(qtArgc, args);
    tk::InstallFontSubstitutes();
    tk::RealClock clock;
    tk::InstallClock(&clock);
    tk::DesktopBeep beep;
    tk::InstallBeepSink(&beep);

    std::unique_ptr<TWexa> wexa(new TWexa);
    computer::Attach(opponent, *wexa);
    // Gamepads, one per player, as they come and go.
    AttachGamepads(*wexa)->WatchSystem();
    wexa->show();
    QApplication::exec();
    wexa.reset();
    tk::InstallBeepSink(nullptr);
    return 0;
}
