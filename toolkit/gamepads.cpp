/*
 * Turns the events of Linux game controllers into Up, Down, Start and South keys for two player
 * sides. WatchSystem opens the pads already present and then follows udev as nodes come and go;
 * AddPad can also take a descriptor directly. Each descriptor's notifier drives Read, which cuts
 * the bytes into records for Handle; a changed direction goes on to Steer, which reports it and
 * starts the side's repeat timer. Pads beyond the second are read too, but stay silent until Drop
 * frees a side. Handlers run in the middle of this path and may close a pad, so Read checks that
 * its pad still exists after each record.
 */
#include "toolkit/gamepads.h"

#include <QFile>
#include <QSocketNotifier>

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libudev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tk {

namespace {
// Where a pad's vertical direction can come from. When several are held, the
// one that turned last wins.
enum Source { kDpadButtons, kHat, kStick, kSources };

int Sign(std::int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// -1 up, +1 down, 0 inside the dead zone of half the travel each way.
int StickDirection(std::int32_t value, const PadStick& range) {
    // Twice the distance from the centre, kept whole for odd ranges.
    const std::int64_t offset2 = 2 * std::int64_t(value) - std::int64_t(range.minimum) - range.maximum;
    // Both sides of the comparison are doubled, so no halves are lost. With a range of 0 to 255
    // the span is 255: value 64 gives an offset of -127, and 254 is not above 255, so it is still
    // centred; value 63 gives -129, and 258 is, so it means up.
    const std::int64_t span = std::int64_t(range.maximum) - range.minimum;
    return 2 * (offset2 < 0 ? -offset2 : offset2) > span ? Sign(offset2) : 0;
}

// Accepts only the event node of a joystick: the same device may also have a js node, which speaks
// another protocol. The null checks come before the uses, since udev returns null for a missing
// name, node or property.
bool IsPadNode(udev_device* dev) {
    const char* sysname = udev_device_get_sysname(dev);
    const char* joystick = udev_device_get_property_value(dev, "ID_INPUT_JOYSTICK");
    return sysname && std::strncmp(sysname, "event", 5) == 0 && udev_device_get_devnode(dev) && joystick &&
           std::strcmp(joystick, "1") == 0;
}
}  // namespace

// State of one open pad, which owns its descriptor. Each source keeps its own direction in dir and
// the number of its last turn away from the centre in since; direction is what Steer last made of
// them. A side of -1 means the pad is waiting for a free one.
struct Gamepads::Pad {
    int fd = -1;
    QString node;
    std::optional<PadStick> stick;
    QSocketNotifier* notifier = nullptr;
    int side = -1;
    bool dpadUp = false;
    bool dpadDown = false;
    std::array<int, kSources> dir{};
    std::array<std::uint64_t, kSources> since{};
    int direction = 0;
    // Events were lost: the rest of the frame is skipped, then the state is
    // read back from the device.
    bool lost = false;
    // Start of a record whose rest has not arrived yet; always shorter than one whole record.
    std::array<char, sizeof(input_event)> partial{};
    std::size_t partialLen = 0;
};

Gamepads::Gamepads(QObject* owner) : QObject(owner) {
    for (int side = 0; side < 2; ++side) {
        repeat_[side] = new TTimer(this, kFirstRepeatMs);
        repeat_[side]->OnTimer = [this, side] { Repeat(side); };
    }
}

Gamepads::~Gamepads() {
    // Each notifier goes before its descriptor is closed.
    for (auto& pad : pads_) {
        delete pad->notifier;
        ::close(pad->fd);
    }
    // The notifier watches a descriptor that belongs to the monitor, so it has to go first.
    delete monitorNotifier_;
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

bool Gamepads::WatchSystem() {
    // A second call neither opens nor lists anything again; it only repeats whether joining pads
    // are being watched.
    if (udev_) return monitor_ != nullptr;
    udev_ = udev_new();
    if (!udev_) return false;
    // The monitor listens before the pads present are listed, so a pad that
    // joins in between is seen at least once.
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // Without a working monitor the pads already present are still opened below; only later
    // arrivals go unnoticed, and the result is false.
    if (monitor_ && (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "input", nullptr) < 0 ||
                     udev_monitor_enable_receiving(monitor_) < 0)) {
        udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
    if (monitor_) {
        monitorNotifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(monitorNotifier_, &QSocketNotifier::activated, this, &Gamepads::OnUdevEvent);
    }
    if (udev_enumerate* list = udev_enumerate_new(udev_)) {
        udev_enumerate_add_match_subsystem(list, "input");
        udev_enumerate_add_match_property(list, "ID_INPUT_JOYSTICK", "1");
        udev_enumerate_scan_devices(list);
        udev_list_entry* entry;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list)) {
            udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
            if (!dev) continue;
            // A pad both listed here and announced by the monitor is opened once, because OpenNode
            // returns early for a node it already holds.
            if (IsPadNode(dev)) OpenNode(QFile::decodeName(udev_device_get_devnode(dev)));
            udev_device_unref(dev);
        }
        udev_enumerate_unref(list);
    }
    return monitor_ != nullptr;
}

void Gamepads::OnUdevEvent() {
    while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(dev);
        const char* devnode = udev_device_get_devnode(dev);
        if (action && devnode) {
            const QString node = QFile::decodeName(devnode);
            // Removal is not put through IsPadNode; CloseNode ignores a node that was never
            // opened.
            if (std::strcmp(action, "remove") == 0)
                CloseNode(node);
            else if ((std::strcmp(action, "add") == 0 || std::strcmp(action, "change") == 0) && IsPadNode(dev))
                OpenNode(node);
        }
        udev_device_unref(dev);
    }
}

bool Gamepads::OpenNode(const QString& node) {
    if (Find(node)) return true;
    auto skip = [this, &node](int err) {
        // Once per device: udev may announce it again, and the player only
        // needs to hear why it does not answer once.
        if (reported_.insert(node).second)
            std::fprintf(stderr, "wexa: gamepad %s cannot be opened (%s); playing without it\n", qPrintable(node),
                         std::strerror(err));
        return false;
    };
    // Non-blocking, because Read keeps reading until the device has nothing more and would
    // otherwise hang the event loop.
    const int fd = ::open(QFile::encodeName(node).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return skip(errno);
    libevdev* dev = nullptr;
    if (const int rc = libevdev_new_from_fd(fd, &dev); rc < 0) {
        ::close(fd);
        // libevdev reports failure as a negative errno, so the sign is turned for strerror.
        return skip(-rc);
    }
    auto has = [dev](unsigned type, unsigned code) { return libevdev_has_event_code(dev, type, code) == 1; };
    // At least one control that Handle knows must be present; other joystick nodes are closed
    // again without a message.
    const bool usable = has(EV_ABS, ABS_Y) || has(EV_ABS, ABS_HAT0Y) || has(EV_KEY, BTN_DPAD_UP) ||
                        has(EV_KEY, BTN_DPAD_DOWN) || has(EV_KEY, BTN_START) || has(EV_KEY, BTN_SOUTH);
    std::optional<PadStick> stick;
    if (has(EV_ABS, ABS_Y)) {
        const input_absinfo* info = libevdev_get_abs_info(dev, ABS_Y);
        // An empty range has no centre to measure from; stick then stays unset and Handle ignores
        // ABS_Y.
        if (info && info->maximum > info->minimum) stick = PadStick{info->minimum, info->maximum};
    }
    // Frees only libevdev's own data; the descriptor stays open and passes to AddPad.
    libevdev_free(dev);
    if (!usable) {
        ::close(fd);
        return false;
    }
    AddPad(fd, node, stick);
    return true;
}

void Gamepads::CloseNode(const QString& node) {
    if (Pad* pad = Find(node)) Drop(pad);
}

// Takes over the descriptor, which the destructor or Drop closes. The pad gets the lowest free
// side: the first gets 0, the second 1, a third keeps -1.
void Gamepads::AddPad(int fd, const QString& node, std::optional<PadStick> stick) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto pad = std::make_unique<Pad>();
    pad->fd = fd;
    pad->node = node;
    pad->stick = stick;
    for (int side = 0; side < 2 && pad->side < 0; ++side)
        if (std::none_of(pads_.begin(), pads_.end(), [side](const auto& p) { return p->side == side; }))
            pad->side = side;
    pad->notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(pad->notifier, &QSocketNotifier::activated, this, [this, p = pad.get()] { Read(p); });
    pads_.push_back(std::move(pad));
}

// Gives -1 both for an unknown node and for a pad that is waiting for a side.
int Gamepads::SideOf(const QString& node) const {
    const Pad* pad = Find(node);
    return pad ? pad->side : -1;
}

Gamepads::Pad* Gamepads::Find(const QString& node) const {
    for (const auto& pad : pads_)
        if (pad->node == node) return pad.get();
    return nullptr;
}

void Gamepads::Read(Pad* pad) {
    constexpr std::size_t kRecord = sizeof(input_event);
    char buf[kRecord * 64];
    auto alive = [this, pad] {
        return std::any_of(pads_.begin(), pads_.end(), [pad](const auto& p) { return p.get() == pad; });
    };
    for (;;) {
        // The kept start of a record goes in front of the new bytes. With records of 24 bytes, 60
        // bytes in the buffer make two whole records, and the last 12 are kept for the next read.
        std::memcpy(buf, pad->partial.data(), pad->partialLen);
        const ssize_t n = ::read(pad->fd, buf + pad->partialLen, sizeof buf - pad->partialLen);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // End of file or a device that has gone away.
            Drop(pad);
            return;
        }
        const std::size_t total = pad->partialLen + std::size_t(n);
        const std::size_t whole = total / kRecord * kRecord;
        pad->partialLen = total - whole;
        std::memcpy(pad->partial.data(), buf + whole, pad->partialLen);
        for (std::size_t at = 0; at < whole; at += kRecord) {
            input_event ev;
            std::memcpy(&ev, buf + at, kRecord);
            Handle(pad, ev.type, ev.code, ev.value);
            // Only the pointer is compared, never followed, as the pad may have been destroyed by
            // a handler called from Handle.
            if (!alive()) return;
        }
    }
}

void Gamepads::Handle(Pad* pad, std::uint16_t type, std::uint16_t code, std::int32_t value) {
    if (pad->lost) {
        if (type == EV_SYN && code == SYN_REPORT) {
            pad->lost = false;
            Resync(pad);
        }
        return;
    }
    // Only a real change is passed on. A turn away from the centre takes the next number from
    // presses_, so Steer can tell which source moved last; a return to the centre needs none.
    auto set = [this, pad](int source, int dir) {
        if (pad->dir[source] == dir) return;
        pad->dir[source] = dir;
        if (dir != 0) pad->since[source] = ++presses_;
        Steer(pad);
    };
    if (type == EV_SYN && code == SYN_DROPPED) {
        // The kernel's queue overflowed, so the remembered state can no longer be relied on.
        pad->lost = true;
    } else if (type == EV_KEY && value != 2) {
        const bool down = value != 0;
        switch (code) {
        case BTN_DPAD_UP:
            pad->dpadUp = down;
            set(kDpadButtons, int(pad->dpadDown) - int(pad->dpadUp));
            break;
        case BTN_DPAD_DOWN:
            pad->dpadDown = down;
            set(kDpadButtons, int(pad->dpadDown) - int(pad->dpadUp));
            break;
        case BTN_START:
            if (down && pad->side >= 0 && OnPadKey) OnPadKey(pad->side, PadKey::Start);
            break;
        case BTN_SOUTH:
            if (down && pad->side >= 0 && OnPadKey) OnPadKey(pad->side, PadKey::South);
            break;
        default: break;
        }
    } else if (type == EV_ABS && code == ABS_HAT0Y) {
        set(kHat, Sign(value));
    } else if (type == EV_ABS && code == ABS_Y && pad->stick) {
        set(kStick, StickDirection(value, *pad->stick));
    }
}

void Gamepads::Resync(Pad* pad) {
    // A release among the lost events would leave a bat moving for good, so
    // what cannot be read back counts as released.
    unsigned char keys[KEY_MAX / 8 + 1] = {};
    const bool keysRead = ::ioctl(pad->fd, EVIOCGKEY(sizeof keys), keys) >= 0;
    auto key = [&](int code) { return keysRead && (keys[code / 8] >> (code % 8) & 1) != 0; };
    auto axis = [pad](int code) -> std::optional<std::int32_t> {
        input_absinfo info{};
        if (::ioctl(pad->fd, EVIOCGABS(code), &info) < 0) return std::nullopt;
        return info.value;
    };
    pad->dpadUp = key(BTN_DPAD_UP);
    pad->dpadDown = key(BTN_DPAD_DOWN);
    std::array<int, kSources> now{};
    now[kDpadButtons] = int(pad->dpadDown) - int(pad->dpadUp);
    now[kHat] = Sign(axis(ABS_HAT0Y).value_or(0));
    const std::optional<std::int32_t> y = pad->stick ? axis(ABS_Y) : std::nullopt;
    now[kStick] = y ? StickDirection(*y, *pad->stick) : 0;
    for (int s = 0; s < kSources; ++s) {
        // A source still held the same way keeps its old number and so its rank. All sources are
        // stored before the single Steer, so no passing direction is reported.
        if (now[s] != 0 && now[s] != pad->dir[s]) pad->since[s] = ++presses_;
        pad->dir[s] = now[s];
    }
    Steer(pad);
}

// Picks the held source that turned last. With the stick up as number 1 and the hat down as number
// 2, the result is down; letting go of the hat brings back up, reported as a new press.
void Gamepads::Steer(Pad* pad) {
    int dir = 0;
    std::uint64_t newest = 0;
    for (int s = 0; s < kSources; ++s)
        if (pad->dir[s] != 0 && pad->since[s] > newest) {
            newest = pad->since[s];
            dir = pad->dir[s];
        }
    // A second source pressed the same way neither reports again nor restarts the delay.
    if (dir == pad->direction) return;
    pad->direction = dir;
    if (pad->side < 0) return;
    TTimer* timer = repeat_[pad->side];
    timer->Stop();
    if (dir == 0) return;
    timer->SetInterval(kFirstRepeatMs);
    timer->Start();
    // The handler is called last, since it may close this pad.
    if (OnPadKey) OnPadKey(pad->side, dir < 0 ? PadKey::Up : PadKey::Down);
}

void Gamepads::Repeat(int side) {
    // The timer belongs to the side, not to a pad, so the pad is looked up at every tick.
    auto it = std::find_if(pads_.begin(), pads_.end(), [side](const auto& p) { return p->side == side; });
    if (it == pads_.end() || (*it)->direction == 0) {
        repeat_[side]->Stop();
        return;
    }
    // A new interval on a running timer starts from this tick, so the pace
    // after the first repeat stays on the tick's schedule.
    repeat_[side]->SetInterval(kRepeatMs);
    if (OnPadKey) OnPadKey(side, (*it)->direction < 0 ? PadKey::Up : PadKey::Down);
}

void Gamepads::Drop(Pad* pad) {
    // Copied out because the erase below destroys the pad; callers must not touch it afterwards.
    const int side = pad->side;
    pad->notifier->setEnabled(false);
    // Deleted later because Drop can run inside this notifier's own signal, by way of Read. It is
    // disabled at once so that it no longer watches a descriptor about to be closed.
    pad->notifier->deleteLater();
    ::close(pad->fd);
    pads_.erase(std::find_if(pads_.begin(), pads_.end(), [pad](const auto& p) { return p.get() == pad; }));
    if (side < 0) return;
    // Stopped so that the pad taking over the side does not inherit a running repeat.
    repeat_[side]->Stop();
    // The side goes to the pad that has waited longest; whatever it holds
    // now counts from its next change.
    for (auto& p : pads_)
        if (p->side < 0) {
            p->side = side;
            break;
        }
}

}  // namespace tk
