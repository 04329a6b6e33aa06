// A virtual gamepad for the real-window test. It plugs itself in through
// /dev/uinput, prints its device node, then presses what its input says, one
// command a line, and unplugs itself when the input ends:
//   up | down | centre   the D-pad held up, held down, let go
//   start | south        one press of that button

#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {
void Emit(libevdev_uinput* pad, unsigned type, unsigned code, int value) {
    libevdev_uinput_write_event(pad, type, code, value);
    libevdev_uinput_write_event(pad, EV_SYN, SYN_REPORT, 0);
}
}  // namespace

int main() {
    libevdev* dev = libevdev_new();
    libevdev_set_name(dev, "Wexa virtual gamepad");
    libevdev_set_id_bustype(dev, BUS_VIRTUAL);
    libevdev_enable_event_type(dev, EV_KEY);
    for (unsigned button : {BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_SELECT, BTN_START, BTN_MODE})
        libevdev_enable_event_code(dev, EV_KEY, button, nullptr);
    // Two stick axes and a hat, as a common pad has: udev calls it a joystick.
    libevdev_enable_event_type(dev, EV_ABS);
    input_absinfo stick{0, -32768, 32767, 16, 128, 0};
    input_absinfo hat{0, -1, 1, 0, 0, 0};
    libevdev_enable_event_code(dev, EV_ABS, ABS_X, &stick);
    libevdev_enable_event_code(dev, EV_ABS, ABS_Y, &stick);
    libevdev_enable_event_code(dev, EV_ABS, ABS_HAT0X, &hat);
    libevdev_enable_event_code(dev, EV_ABS, ABS_HAT0Y, &hat);

    libevdev_uinput* pad = nullptr;
    if (const int rc = libevdev_uinput_create_from_device(dev, LIBEVDEV_UINPUT_OPEN_MANAGED, &pad); rc < 0) {
        std::fprintf(stderr, "virtual_pad: cannot create the pad: %s\n", std::strerror(-rc));
        libevdev_free(dev);
        return 1;
    }
    const char* node = libevdev_uinput_get_devnode(pad);
    std::printf("%s\n", node ? node : "?");
    std::fflush(stdout);

    for (std::string line; std::getline(std::cin, line);) {
        if (line == "up") {
            Emit(pad, EV_ABS, ABS_HAT0Y, -1);
        } else if (line == "down") {
            Emit(pad, EV_ABS, ABS_HAT0Y, 1);
        } else if (line == "centre") {
            Emit(pad, EV_ABS, ABS_HAT0Y, 0);
        } else if (line == "start" || line == "south") {
            const unsigned button = line == "start" ? BTN_START : BTN_SOUTH;
            Emit(pad, EV_KEY, button, 1);
            Emit(pad, EV_KEY, button, 0);
        } else {
            std::fprintf(stderr, "virtual_pad: unknown command '%s'\n", line.c_str());
        }
    }
    libevdev_uinput_destroy(pad);
    libevdev_free(dev);
    return 0;
}
