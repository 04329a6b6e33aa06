// Program entry: two informational options, the check for a display, then one
// main window, the message loop, exit code 0.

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
    "\n"
    "Wexa ist ein Schläger-und-Ball-Spiel für zwei Spieler an einer Tastatur und Maus.\n"
    "Ohne Argumente startet das Spiel; es braucht eine grafische Sitzung (X11 oder Wayland).\n"
    "\n"
    "  --help     diese Hilfe zeigen und beenden\n"
    "  --version  die Version zeigen und beenden\n";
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
    if (argc > 1) {
        auto known = [](const char* a) { return std::strcmp(a, "--help") == 0 || std::strcmp(a, "--version") == 0; };
        const char* wrong = argc > 2 && known(argv[1]) ? argv[2] : argv[1];
        std::fprintf(stderr, "wexa: unbekanntes Argument \u201E%s\u201C\n%s", wrong, kUsage);
        return 2;
    }

    const tk::SessionEnv session = tk::ReadSessionEnv();
    const tk::PlatformChoice platform = tk::ChoosePlatform(session);
    tk::DisplayHold display;
    if (const std::string problem = tk::DisplayProblem(platform, session, &display); !problem.empty()) {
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
    const tk::FontConfigWarmup fontConfig;
    QApplication app(qtArgc, args);
    display.Release();  // Qt has a connection of its own now
    tk::InstallFontSubstitutes();
    tk::RealClock clock;
    tk::InstallClock(&clock);
    tk::DesktopBeep beep;
    tk::InstallBeepSink(&beep);

    std::unique_ptr<TWexa> wexa(new TWexa);
    // Gamepads, one per player, as they come and go.
    AttachGamepads(*wexa)->WatchSystem();
    wexa->show();
    QApplication::exec();
    wexa.reset();
    tk::InstallBeepSink(nullptr);
    return 0;
}
