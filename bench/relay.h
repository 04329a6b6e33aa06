#pragma once
// A UDP forwarder on loopback that holds every datagram for a while and
// loses some: the slow, lossy link the network benchmark plays over. The
// first address that sends to it is the client; whatever comes from the
// target goes back there.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

namespace bench {

class Relay {
public:
    Relay(std::uint16_t targetPort, int delayMs, double lossRate, std::uint32_t seed)
        : delayMs_(delayMs), loss_(lossRate), rng_(seed) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me);
        socklen_t len = sizeof me;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len);
        port_ = ntohs(me.sin_port);
        target_.sin_family = AF_INET;
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target_.sin_port = htons(targetPort);
    }
    ~Relay() { ::close(fd_); }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::uint16_t Port() const { return port_; }
    std::uint64_t Lost() const { return lost_; }
    std::uint64_t Passed() const { return passed_; }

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
            if (std::uniform_real_distribution<double>(0, 1)(rng_) < loss_) {
                ++lost_;
                continue;
            }
            queue_.push_back({nowMs + delayMs_, fromTarget, std::vector<char>(buf.begin(), buf.begin() + n)});
        }
        while (!queue_.empty() && queue_.front().due <= nowMs) {
            const Held& h = queue_.front();
            const sockaddr_in& to = h.toClient ? client_ : target_;
            ::sendto(fd_, h.bytes.data(), h.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            ++passed_;
            queue_.pop_front();
        }
    }

private:
    struct Held {
        std::int64_t due;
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
    std::mt19937 rng_;
    std::deque<Held> queue_;
    std::uint64_t lost_ = 0, passed_ = 0;
};

}  // namespace bench
