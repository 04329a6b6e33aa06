#pragma once
// The platform's ordinary message beep. A call never blocks the game; where
// no sound device exists it stays silent and prints nothing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tk {

class BeepSink {
public:
    virtual ~BeepSink() = default;
    virtual void Beep() = 0;
};

// One way of making the sound; false when it could not be played.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual bool Play() = 0;
};

// Plays through a player that may fail for a while: a sound server that is
// gone may come back, so a failed play is tried again on a later beep, but
// no sooner than kPause after the failure, so a machine without sound pays
// for one try a second at most.
class RetryingPlayer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPause = std::chrono::seconds(1);
    explicit RetryingPlayer(SoundPlayer& player) : player_(player) {}
    // True when the sound was played.
    bool Beep(Clock::time_point now);

private:
    SoundPlayer& player_;
    std::optional<Clock::time_point> failedAt_;
};

// Plays the desktop's message sound on a worker thread. Calls made while a
// sound is still playing are merged into one, so a burst of beeps never
// queues a stream per call. It lives as long as the program: a sound still
// playing when it is released is cut off with the process, not waited for.
class DesktopBeep final : public BeepSink {
public:
    DesktopBeep();
    // The same beep through another player, on another clock: the player is
    // used and released on the worker thread only, and the clock is read
    // there once for every beep the worker takes on.
    DesktopBeep(std::unique_ptr<SoundPlayer> player, std::function<RetryingPlayer::Clock::time_point()> now);
    ~DesktopBeep() override;
    void Beep() override;
    // Sound played for each beep, from the freedesktop sound theme.
    static constexpr const char* kEventId = "dialog-information";

private:
    struct Worker;
    Worker* worker_;
};

// Counts calls; tests install it.
class CountingBeep final : public BeepSink {
public:
    void Beep() override { ++count; }
    std::atomic<int> count{0};
};

void InstallBeepSink(BeepSink* sink);
BeepSink* CurrentBeepSink();
// The one entry point the game uses.
void Beep();
// A tick the player has already heard runs again (a network match putting
// its prediction right): its beeps stay silent.
void MuteBeeps(bool mute);
// Every beep asked for so far, heard or muted.
std::uint64_t BeepsAskedFor();

}  // namespace tk
