#pragma once
// The platform's ordinary message beep. A call never blocks the game; where
// no sound device exists it stays silent and prints nothing.

#include <atomic>
#include <functional>

namespace tk {

class BeepSink {
public:
    virtual ~BeepSink() = default;
    virtual void Beep() = 0;
};

// Plays the desktop's message sound on a worker thread. Calls made while a
// sound is still playing are merged into one, so a burst of beeps never
// queues a stream per call.
class DesktopBeep final : public BeepSink {
public:
    DesktopBeep();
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

}  // namespace tk
