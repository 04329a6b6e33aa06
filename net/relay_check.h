#pragma once
// Asks a TURN relay for an allocation with the player's account, to tell an
// account the relay refuses from a relay that cannot be reached: ICE itself
// only says that no relayed address came. One request without credentials
// (the relay answers with its realm and a nonce), one with them; an
// allocation granted is given back at once.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>

class QAbstractSocket;

namespace net {

// The few STUN messages the check sends, and the answers it reads.
struct TurnAccount {
    QByteArray user, realm, nonce, password;
};
enum class TurnMethod : std::uint16_t { Allocate = 0x003, Refresh = 0x004 };
// Allocate asks for a UDP relay; Refresh with lifetime 0 gives one back.
// `account` null: without credentials (the first request).
QByteArray TurnRequest(TurnMethod method, const QByteArray& transaction, const TurnAccount* account);

struct TurnAnswer {
    bool success = false;
    int error = 0;  // the error code of an error answer
    QByteArray transaction, realm, nonce;
};
// Nothing unless the bytes are one whole, well-formed STUN answer.
std::optional<TurnAnswer> ParseTurnAnswer(const QByteArray& bytes);

class RelayCheck : public QObject {
    Q_OBJECT
public:
    enum class Verdict { Accepted, Refused, Unavailable };  // Unavailable: no answer, or none to use
    static constexpr int kPatienceMs = 3000;
    static constexpr int kResendMs = 500;  // over UDP, until an answer comes

    RelayCheck(const QHostAddress& server, std::uint16_t port, bool tcp, const QString& user, const QString& password,
               QObject* parent = nullptr);
    ~RelayCheck() override;
    void Start();

Q_SIGNALS:
    void Done(net::RelayCheck::Verdict verdict);  // once, within kPatienceMs

private:
    void Send(TurnMethod method, bool withAccount);
    void Read();
    void OnAnswer(const TurnAnswer& answer);
    void Finish(Verdict verdict);

    QHostAddress server_;
    std::uint16_t port_;
    bool tcp_;
    TurnAccount account_;
    QAbstractSocket* socket_ = nullptr;
    QByteArray pending_;  // TCP: bytes of an answer not yet whole
    QByteArray request_, transaction_;
    bool authenticated_ = false;  // the request out carries the account
    int staleNonces_ = 0;
    bool done_ = false;
    QTimer patience_, resend_;
};

}  // namespace net
