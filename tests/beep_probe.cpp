// Plays the desktop beep as often as its argument says, releases it, and
// prints how many beeps it asked for. The no-sound-device test runs it with
// its sound output pointed at nothing and expects no other output.

#include "toolkit/beep.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1;
    {
        tk::DesktopBeep beep;
        for (int i = 0; i < count; ++i) beep.Beep();
    }
    std::printf("%d\n", count);
    return 0;
}
