#pragma once
// The start of watching, from the window and from --watch alike: connect to
// the host and wait until its match log has begun, which the viewer needs
// for its first picture. The wait has a window of its own with "Abbrechen",
// or, before the program has a window, none.

#include "match/match_log.h"
#include "net/command_line.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace net {

class Watching;

struct WatchStart {
    std::unique_ptr<Watching> watching;  // null unless the log has begun
    match::Log log;                      // the log so far
    std::int64_t closed = -1;            // its last closed tick
    QString why;                         // why not (German); empty when begun or cancelled
};

// `nowMs`: the watching's monotonic clock (a test's hand), else the real one.
WatchStart StartWatching(const WatchTarget& target, const QString& gameVersion, QWidget* owner,
                         std::function<std::int64_t()> nowMs = {});

}  // namespace net
