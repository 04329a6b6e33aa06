#pragma once
// A network namespace of the test process's own with one made-up cable
// (a veth pair, 192.0.2.1/24 on one end): ICE needs an address that is not
// loopback, and nothing the test sends leaves the namespace.

#include <QProcess>
#include <QStringList>

#include <sched.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace testing_wexa {

// Moves this process into a network namespace of its own with a single
// made-up interface (loopback is no candidate); false and why where not.
inline bool PrivateNetwork(std::string& why) {
    static int done = 0;
    static std::string refused;
    if (done == 0) {
        done = -1;
        if (unshare(CLONE_NEWNET) != 0) {
            refused = std::string("no network namespace of our own (") + std::strerror(errno) + ")";
        } else {
            const auto ip = [](const QStringList& args) { return QProcess::execute("ip", args) == 0; };
            if (ip({"link", "set", "lo", "up"}) &&
                ip({"link", "add", "home0", "type", "veth", "peer", "name", "home1"}) &&
                ip({"link", "set", "home1", "up"}) && ip({"addr", "add", "192.0.2.1/24", "dev", "home0"}) &&
                ip({"link", "set", "home0", "up"}))
                done = 1;
            else
                refused = "the namespace's made-up interface did not come up (ip from iproute2)";
        }
    }
    why = refused;
    return done == 1;
}

}  // namespace testing_wexa
