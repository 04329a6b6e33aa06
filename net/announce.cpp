/*
 * Turns a session's state into the announcement and ties the announcer's life to the session's
 * signals. HostNews gives the first announcement and, for a match that may be watched, the later
 * ones too.
 */
#include "net/announce.h"

#include "game/mDremo.h"
#include "net/link.h"
#include "net/session.h"
#include "net/spectators.h"

namespace net {

Announcement HostNews(const Session& session, const QString& name, const QString& gameVersion) {
    Announcement news{name, session.Port(), gameVersion};
    // Until play begins, state, opponent and placeFree keep the defaults of Announcement.
    if (session.GetState() != Session::State::Playing) return news;
    news.state = Announcement::State::Running;
    news.opponent = session.PeerName();
    news.placeFree = session.SpectatorCount() < Spectators::kMax;
    return news;
}

QString AnnounceHost(Session& session, const QString& gameVersion) {
    const QString name = ShownName(mDremo::SpielerName, Role::Host);
    // The session takes it along when it goes.
    auto* announcer = new Announcer(HostNews(session, name, gameVersion), kAnnouncePort, &session);
    QObject::connect(&session, &Session::Ended, announcer, &QObject::deleteLater);
    if (!session.Watchable()) {
        QObject::connect(&session, &Session::Started, announcer, &QObject::deleteLater);
    } else {
        // Said at once when the match begins, and each time after as it stands.
        Session* s = &session;
        // The name is copied, so it stays as it was when hosting began. The bare pointer holds
        // because the announcer is the session's child.
        announcer->Follow([s, name, gameVersion] { return HostNews(*s, name, gameVersion); });
        QObject::connect(&session, &Session::Started, announcer, &Announcer::SendNow);
    }
    return QStringLiteral("im lokalen Netz angekündigt");
}

}  // namespace net
