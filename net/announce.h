#pragma once
// What a host says of itself on the local network: that it waits for a
// player, and, where its match may be watched, that the match runs, who
// plays, and whether a spectator's place is left.

#include "net/discovery.h"

#include <QString>

namespace net {

class Session;

// What `session`'s host is doing now, under the name `name`.
Announcement HostNews(const Session& session, const QString& name, const QString& gameVersion);

// Announces the host of `session` while it waits and, where its match may
// be watched, as a running match until the session ends; otherwise no
// longer once a player came. The note for the waiting window.
QString AnnounceHost(Session& session, const QString& gameVersion);

}  // namespace net
