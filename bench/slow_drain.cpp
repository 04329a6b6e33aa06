// Stands in for a sound output that takes its time to play out what it was
// handed, as a sound server with a long buffer does: every ALSA drain lasts
// 1.5 s longer before the real one runs. exit_time.sh preloads it into the
// game together with ALSA's null output.

#include <dlfcn.h>
#include <unistd.h>

extern "C" int snd_pcm_drain(void* pcm) {
    using Drain = int (*)(void*);
    static const Drain real =
        reinterpret_cast<Drain>(dlsym(dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD), "snd_pcm_drain"));
    usleep(1'500'000);
    return real ? real(pcm) : 0;
}
