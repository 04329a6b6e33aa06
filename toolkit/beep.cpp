#include "toolkit/beep.h"

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace tk {

namespace {
BeepSink* g_sink = nullptr;

// ALSA reports a missing device on stderr from inside libcanberra, several
// lines per call. Its error handler can only be replaced through its own API,
// which is looked up at run time so the build does not need ALSA's headers.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!lib) lib = dlopen("libasound.so.2", RTLD_LAZY);
    if (!lib) return;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(IgnoreAlsaError);
}
}  // namespace

namespace {
// libcanberra with the sound system behind it is opened on the first beep,
// not at the program's start, where loading it would hold up the first
// window. The program is linked against its headers only.
struct Canberra {
    decltype(&ca_context_create) create = nullptr;
    decltype(&ca_context_play) play = nullptr;
    decltype(&ca_context_playing) playing = nullptr;
    decltype(&ca_context_destroy) destroy = nullptr;

    // The library stays loaded once found; when it is missing, every beep
    // asks again (and fails, as a beep without a sound server does).
    static const Canberra* Load() {
        static std::mutex mutex;  // each beep's worker may ask
        static Canberra lib;
        std::lock_guard lock(mutex);
        if (lib.destroy) return &lib;
        void* handle = dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return nullptr;
        Canberra found;
        found.create = reinterpret_cast<decltype(found.create)>(dlsym(handle, "ca_context_create"));
        found.play = reinterpret_cast<decltype(found.play)>(dlsym(handle, "ca_context_play"));
        found.playing = reinterpret_cast<decltype(found.playing)>(dlsym(handle, "ca_context_playing"));
        found.destroy = reinterpret_cast<decltype(found.destroy)>(dlsym(handle, "ca_context_destroy"));
        if (!found.create || !found.play || !found.playing || !found.destroy) {
            dlclose(handle);
            return nullptr;
        }
        SilenceAlsa();
        lib = found;
        return &lib;
    }
};

// The sound theme's message sound through libcanberra. Its context is made
// on first use and made anew after a failure, so a sound server that has
// restarted is found again.
class CanberraPlayer final : public SoundPlayer {
public:
    // Releasing a context waits until every sound it still plays has drained
    // from the device, a second or more behind some sound servers (right
    // after the hundred beeps of a GAME OVER); the program must not linger
    // for that once its window has closed. A context still playing is left
    // to end with the process.
    ~CanberraPlayer() override {
        int playing = 0;
        if (ctx_ && ca_->playing(ctx_, 0, &playing) == CA_SUCCESS && playing) return;
        Drop();
    }
    bool Play() override {
        if (!ca_ && !(ca_ = Canberra::Load())) return false;
        if (!ctx_ && ca_->create(&ctx_) != CA_SUCCESS) {
            ctx_ = nullptr;
            return false;
        }
        if (ca_->play(ctx_, 0, CA_PROP_EVENT_ID, DesktopBeep::kEventId, nullptr) == CA_SUCCESS) return true;
        Drop();
        return false;
    }

private:
    void Drop() {
        if (ctx_) ca_->destroy(ctx_);
        ctx_ = nullptr;
    }
    const Canberra* ca_ = nullptr;
    ca_context* ctx_ = nullptr;
};
}  // namespace

bool RetryingPlayer::Beep(Clock::time_point now) {
    if (failedAt_ && now - *failedAt_ < kPause) return false;
    const bool played = player_.Play();
    if (played)
        failedAt_.reset();
    else
        failedAt_ = now;
    return played;
}

struct DesktopBeep::Worker {
    std::unique_ptr<SoundPlayer> sound;
    std::function<RetryingPlayer::Clock::time_point()> now;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool quit = false;
    std::thread thread;

    void Run() {
        RetryingPlayer player(*sound);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return pending || quit; });
                if (quit) break;
                pending = false;
            }
            player.Beep(now());
        }
        // Released on the thread it played on.
        sound.reset();
    }
};

DesktopBeep::DesktopBeep() : DesktopBeep(std::make_unique<CanberraPlayer>(), RetryingPlayer::Clock::now) {}

DesktopBeep::DesktopBeep(std::unique_ptr<SoundPlayer> player, std::function<RetryingPlayer::Clock::time_point()> now)
    : worker_(new Worker) {
    worker_->sound = std::move(player);
    worker_->now = std::move(now);
    worker_->thread = std::thread([w = worker_] { w->Run(); });
}

DesktopBeep::~DesktopBeep() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->quit = true;
    }
    worker_->wake.notify_one();
    worker_->thread.join();
    delete worker_;
}

void DesktopBeep::Beep() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->pending = true;
    }
    worker_->wake.notify_one();
}

void InstallBeepSink(BeepSink* sink) { g_sink = sink; }
BeepSink* CurrentBeepSink() { return g_sink; }

namespace {
bool g_muted = false;
std::uint64_t g_asked = 0;
}  // namespace
void MuteBeeps(bool mute) { g_muted = mute; }
std::uint64_t BeepsAskedFor() { return g_asked; }

void Beep() {
    ++g_asked;
    if (g_sink && !g_muted) g_sink->Beep();
}

}  // namespace tk
