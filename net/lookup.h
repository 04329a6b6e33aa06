#pragma once
// A name lookup answers when it answers; the window does not wait for it.
// The lookup runs on a thread of its own that keeps its answer alive as
// long as it runs; whoever started it drops it when it no longer cares.

#include "net/bridge.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace net {

class NameLookup {
public:
    using Resolver = std::function<Destination(const QString& name, std::uint16_t port)>;
    NameLookup(const Resolver& resolve, const QString& name, std::uint16_t port);

    // Where the name points, once the lookup is done; nothing before.
    std::optional<Destination> Answer() const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace net
