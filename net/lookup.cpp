/*
 * Runs a resolver on a detached thread and leaves its result in a block both sides share, which
 * Answer polls under the lock.
 */
#include "net/lookup.h"

#include <mutex>
#include <thread>

namespace net {

struct NameLookup::Shared {
    std::mutex m;
    bool done = false;
    Destination where;
};

NameLookup::NameLookup(const Resolver& resolve, const QString& name, std::uint16_t port)
    : shared_(std::make_shared<Shared>()) {
    // Captures copies, not `this`, so the NameLookup may go first. Resolving happens before
    // locking, so Answer never waits for it.
    std::thread([s = shared_, resolve, name, port] {
        const Destination d = resolve(name, port);
        const std::lock_guard<std::mutex> g(s->m);
        s->where = d;
        s->done = true;
    }).detach();
}

std::optional<Destination> NameLookup::Answer() const {
    const std::lock_guard<std::mutex> g(shared_->m);
    if (!shared_->done) return std::nullopt;
    return shared_->where;
}

}  // namespace net
