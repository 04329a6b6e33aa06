/*
 * Builds the sentences the player reads when a peer is gone or speaks another version, and the
 * name a peer is shown under. Nothing here keeps state.
 */
#include "net/link.h"

namespace net {

QString LostMessage(const QString& peer) {
    return QStringLiteral("Die Verbindung zu %1 ist abgerissen. Sie können allein weiterspielen.").arg(peer);
}

QString ByeMessage(ByeReason reason, const QString& peer) {
    if (reason == ByeReason::Desync) return QStringLiteral("Die beiden Spiele sind auseinandergelaufen.");
    // The peer gave this side up; nobody left.
    if (reason == ByeReason::Lost) return LostMessage(peer);
    // Every reason other than Desync and Lost ends up here as a peer that left.
    return QStringLiteral("%1 hat das Spiel verlassen. Sie können allein weiterspielen.").arg(peer);
}

QString OtherVersion(const QString& version, int protocol, const QString& ours) {
    return QStringLiteral(
               "Ihr Mitspieler hat eine andere Version von Wexa (%1, Protokoll %2; hier %3, "
               "Protokoll %4). Ein gemeinsames Spiel geht so nicht.")
        .arg(version)
        .arg(protocol)
        .arg(ours)
        .arg(kProtocol);
}

// Trimming follows WireName, so a name of blanks alone also falls back to the role's word.
QString ShownName(const QString& name, Role role) {
    const QString n = WireName(name).trimmed();
    if (!n.isEmpty()) return n;
    return role == Role::Host ? QStringLiteral("Gastgeber") : QStringLiteral("Gast");
}

}  // namespace net
