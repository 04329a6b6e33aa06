#pragma once
// A UDP forwarder on loopback that holds every datagram for a while, loses
// some, sends some twice and lets some overtake others: the slow, lossy link
// the network benchmark and the tests play over. The first address that
// sends to it is the client; whatever comes from the target goes back there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace bench {

class Relay {
public:
    // Listens on 127.0.0.1 at `listenPort` (0: one the system picks); Port()
    // is 0 when that port could not be had.
    Relay(std::uint16_t targetPort, int delayMs, double lossRate, std::uint32_t seed, std::uint16_t listenPort = 0)
        : delayMs_(delayMs), loss_(lossRate), rng_(seed) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        me.sin_port = htons(listenPort);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0) {
            socklen_t len = sizeof me;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
            port_ = ntohs(me.sin_port);
        }
        target_.sin_family = AF_INET;
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target_.sin_port = htons(targetPort);
    }
    ~Relay() { ::close(fd_); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    // From now on: each datagram held `delayMs` and up to `jitterMs` more
    // (so later ones may overtake it), lost at `lossRate`, sent twice at
    // `duplicateRate`.
    void SetLink(int delayMs, double lossRate, double duplicateRate = 0, int jitterMs = 0) {
        delayMs_ = delayMs;
        loss_ = lossRate;
        duplicate_ = duplicateRate;
        jitterMs_ = jitterMs;
    }

    std::uint16_t Port() const { return port_; }
    std::uint64_t Lost() const { return lost_; }
    std::uint64_t Passed() const { return passed_; }
    // For a program that waits on the socket: when the next held datagram
    // is due (-1: none held).
    int Socket() const { return fd_; }
    std::int64_t NextDueMs() const { return queue_.empty() ? -1 : queue_.begin()->first; }

    // Takes what arrived and sends on what is due.
    void Pump(std::int64_t nowMs) {
        std::vector<char> buf(65536);
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0) break;
            const bool fromTarget =
                from.sin_port == target_.sin_port && from.sin_addr.s_addr == target_.sin_addr.s_addr;
            if (!fromTarget && !haveClient_) {
                client_ = from;
                haveClient_ = true;
            }
            if (Chance() < loss_) {
                ++lost_;
                continue;
            }
            const int copies = Chance() < duplicate_ ? 2 : 1;
            for (int c = 0; c < copies; ++c) {
                const int jitter = jitterMs_ > 0 ? std::uniform_int_distribution<int>(0, jitterMs_)(rng_) : 0;
                queue_.insert(
                    {nowMs + delayMs_ + jitter, {fromTarget, std::vector<char>(buf.begin(), buf.begin() + n)}});
            }
        }
        while (!queue_.empty() && queue_.begin()->first <= nowMs) {
            const Held& h = queue_.begin()->second;
            const sockaddr_in& to = h.toClient ? client_ : target_;
            ::sendto(fd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++passed_;
            queue_.erase(queue_.begin());
        }
    }

private:
    double Chance() { return std::uniform_real_distribution<double>(0, 1)(rng_); }
    struct Held {
        bool toClient;
        std::vector<char> bytes;
    };
    int fd_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in target_{};
    sockaddr_in client_{};
    bool haveClient_ = false;
    int delayMs_;
    double loss_;
    double duplicate_ = 0;
    int jitterMs_ = 0;
    std::mt19937 rng_;
    std::multimap<std::int64_t, Held> queue_;  // by when each is due
    std::uint64_t lost_ = 0, passed_ = 0;
};

}  // namespace bench
