// Program entry: one main window, the message loop, exit code 0.

#include "game/gamepads.h"
#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/gamepads.h"

#include <QApplication>

#include <memory>

int main(int, char** argv) {
    // The game has no command line; Qt is not handed one either.
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication app(argc, args);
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
