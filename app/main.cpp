// Program entry: two informational options, network play, the check for a
// display, then one main window, the message loop, exit code 0.

#include "game/gamepads.h"
#include "game/mDremo.h"
#include "net/command_line.h"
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
    "Aufruf: wexa [--help | --version | --host [PORT] | --join [RECHNER[:PORT]]]\n"
    "\n"
    "Wexa ist ein Schläger-und-Ball-Spiel für zwei Spieler an einer Tastatur und Maus.\n"
    "Ohne Argumente startet das Spiel; es braucht eine grafische Sitzung (X11 oder Wayland).\n"
    "\n"
    "  --help                   diese Hilfe zeigen und beenden\n"
    "  --version                die Version zeigen und beenden\n"
    "  --host [PORT]            ein Netzwerkspiel eröffnen und auf einen Mitspieler warten;\n"
    "                           der Gastgeber spielt links (W/S). Port: UDP 47474, wenn\n"
    "                           keiner angegeben ist; eine Firewall muss ihn durchlassen.\n"
    "  --join [RECHNER[:PORT]]  einem Netzwerkspiel beitreten und rechts spielen (Pfeile);\n"
    "                           ohne Adresse fragt das Spiel danach. RECHNER ist ein Name\n"
    "                           oder eine IPv4-Adresse.\n";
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
    net::NetOptions network;
    for (int i = 1; i < argc;) {
        std::string error;
        const int taken = net::ParseNetOption(argc, argv, i, network, error);
        if (taken > 0) {
            i += taken;
            continue;
        }
        if (taken < 0)
            std::fprintf(stderr, "wexa: %s\n%s", error.c_str(), kUsage);
        else {
            // --help and --version stand alone: what follows them is the stray one.
            auto alone = [](const char* a) {
                return std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0;
            };
            const char* wrong = alone(argv[i]) && i + 1 < argc ? argv[i + 1] : argv[i];
            std::fprintf(stderr, "wexa: unbekanntes Argument \u201E%s\u201C\n%s", wrong, kUsage);
        }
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
    // Gamepads, one per player, as they come and go.
    AttachGamepads(*wexa)->WatchSystem();
    net::AttachNetwork(*wexa, network, QStringLiteral(WEXA_VERSION));
    wexa->show();
    QApplication::exec();
    wexa.reset();
    tk::InstallBeepSink(nullptr);
    return 0;
}
