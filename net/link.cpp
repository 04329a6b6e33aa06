#include "net/link.h"

namespace net {

QString LostMessage(const QString& peer) {
    return QStringLiteral("Die Verbindung zu %1 ist abgerissen. Sie können allein weiterspielen.").arg(peer);
}

QString ShownName(const QString& name, Role role) {
    const QString n = WireName(name).trimmed();
    if (!n.isEmpty()) return n;
    return role == Role::Host ? QStringLiteral("Gastgeber") : QStringLiteral("Gast");
}

}  // namespace net
