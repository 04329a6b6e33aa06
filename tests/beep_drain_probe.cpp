// Plays one desktop beep on a sound device that never finishes playing it,
// then releases the beep and prints "released". The sound library must not
// be loaded before that beep: the program starts without it. The device is
// ALSA's null output, chosen by the caller's ALSA configuration, with its
// drain replaced by the one below: the sound library finds it here first,
// says when the sound has got that far, and never returns.

#include "toolkit/beep.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace {
int g_drainReached[2] = {-1, -1};
}

extern "C" int snd_pcm_drain(void*) {
    const char byte = 1;
    if (write(g_drainReached[1], &byte, 1) != 1) return -1;
    for (;;) pause();
}

int main() {
    if (pipe(g_drainReached) != 0) return 3;
    {
        // Made as the program makes it at its start, before any window.
        tk::DesktopBeep beep;
        if (dlopen("libcanberra.so.0", RTLD_LAZY | RTLD_NOLOAD)) {
            std::puts("the sound library was loaded before the first beep");
            return 3;
        }
        beep.Beep();
        // Not a timing: a beep that never reaches the device cannot show
        // anything, so the probe gives up after a generous while.
        pollfd reached{g_drainReached[0], POLLIN, 0};
        if (poll(&reached, 1, 30'000) != 1) {
            std::puts("the beep never reached the device");
            return 3;
        }
    }
    std::puts("released");
    return 0;
}
