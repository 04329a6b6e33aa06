#pragma once
// Game controllers, read from the kernel's event devices. The first pad that
// joins drives side 0 (the left player), the second side 1; a further pad
// waits and takes the side the next leaving pad frees. Up and down act like a
// held key, repeated on the game's clock; Start and South act once a press.
// Each pad wakes the program only when it is touched, and with no pad there
// is nothing to wake it at all: udev's monitor is read only when a device
// comes or goes.

#include "toolkit/clock.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

struct udev;
struct udev_monitor;
class QSocketNotifier;

namespace tk {

enum class PadKey { Up, Down, Start, South };

// Range of a pad's vertical stick axis, as the device reports it.
struct PadStick {
    int minimum = 0;
    int maximum = 0;
};

class Gamepads : public QObject {
    Q_OBJECT
public:
    // A held direction repeats like a held key: first after this long, then
    // at 25 a second.
    static constexpr int kFirstRepeatMs = 500;
    static constexpr int kRepeatMs = 40;

    explicit Gamepads(QObject* owner = nullptr);
    ~Gamepads() override;

    // Opens the pads present and follows pads coming and going. False when
    // udev cannot be reached; the game then simply has no pads.
    bool WatchSystem();

    // Opens one event device node. A node that cannot be opened is named
    // once on stderr and skipped; a device without any control a pad has
    // here is skipped silently. True when it joined as a pad.
    bool OpenNode(const QString& node);
    // The device behind this node is gone.
    void CloseNode(const QString& node);

    // Reads input_event records from fd (which it takes over and closes) as
    // a pad known by node, with a vertical stick of that range or none. Every
    // pad comes in through here; end of file or a vanished device ends it.
    void AddPad(int fd, const QString& node, std::optional<PadStick> stick);

    int PadCount() const { return static_cast<int>(pads_.size()); }
    // The side the pad of that node drives, -1 while it waits or is unknown.
    int SideOf(const QString& node) const;

    // Up and Down come on a press and on every repeat, Start and South once
    // per press; side is 0 or 1.
    std::function<void(int side, PadKey key)> OnPadKey;

private:
    struct Pad;
    void Read(Pad* pad);
    void Handle(Pad* pad, std::uint16_t type, std::uint16_t code, std::int32_t value);
    void Resync(Pad* pad);
    void Steer(Pad* pad);
    void Repeat(int side);
    void Drop(Pad* pad);
    void OnUdevEvent();
    Pad* Find(const QString& node) const;

    std::vector<std::unique_ptr<Pad>> pads_;  // in the order they joined
    std::array<TTimer*, 2> repeat_{};
    std::set<QString> reported_;
    std::uint64_t presses_ = 0;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* monitorNotifier_ = nullptr;
};

}  // namespace tk
