/*
 * Tests a TURN account by asking the relay for an allocation and sorting the outcome into a
 * verdict. Start connects, the connected socket sends an Allocate without credentials, and
 * OnAnswer drives the rest: the refusal brings realm and nonce, a second Allocate carries the
 * account, and a grant is given back with a Refresh. Only the latest request counts, known by
 * transaction_, and over UDP resend_ repeats an Allocate until it is answered. Answers, socket
 * errors and the patience timer all end in Finish, where the first verdict stands.
 */
#include "net/relay_check.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUdpSocket>

namespace net {

namespace {

constexpr std::uint32_t kCookie = 0x2112A442;
constexpr int kHeader = 20;
constexpr int kLargestAnswer = 2048;  // far above what a relay answers to these
constexpr int kLongestText = 763;     // REALM and NONCE, as STUN bounds them

enum Attribute : std::uint16_t {
    kUsername = 0x0006,
    kIntegrity = 0x0008,
    kErrorCode = 0x0009,
    kLifetime = 0x000D,
    kRealm = 0x0014,
    kNonce = 0x0015,
    kTransport = 0x0019,
};

// STUN numbers go high byte first, whatever the machine's own order.
void Put16(QByteArray& out, std::uint16_t v) {
    out.append(static_cast<char>(v >> 8));
    out.append(static_cast<char>(v));
}
std::uint16_t Get16(const QByteArray& in, int at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(in[at]) << 8) |
                                      static_cast<unsigned char>(in[at + 1]));
}

void PutAttribute(QByteArray& out, std::uint16_t type, const QByteArray& value) {
    Put16(out, type);
    // The length leaves out the padding: a 5-byte value says 5 and is followed by 3 zeros. The
    // padding goes by the size of the whole of out, so out has to be a multiple of 4 long on
    // entry.
    Put16(out, static_cast<std::uint16_t>(value.size()));
    out.append(value);
    while (out.size() % 4 != 0) out.append('\0');
}

}  // namespace

QByteArray TurnRequest(TurnMethod method, const QByteArray& transaction, const TurnAccount* account) {
    QByteArray body;
    if (method == TurnMethod::Allocate)
        PutAttribute(body, kTransport, QByteArray("\x11\0\0\0", 4));  // UDP
    else
        PutAttribute(body, kLifetime, QByteArray(4, '\0'));
    if (account != nullptr) {
        PutAttribute(body, kUsername, account->user);
        PutAttribute(body, kRealm, account->realm);
        PutAttribute(body, kNonce, account->nonce);
    }
    // 4 bytes of attribute head and 20 of SHA-1 code, added to the length here because body does
    // not hold them.
    const int integrity = account != nullptr ? 4 + 20 : 0;
    QByteArray message;
    Put16(message, static_cast<std::uint16_t>(method));
    Put16(message, static_cast<std::uint16_t>(body.size() + integrity));
    Put16(message, kCookie >> 16);
    Put16(message, kCookie & 0xffff);
    message.append(transaction.left(12).leftJustified(12, '\0'));
    message.append(body);
    if (account != nullptr) {
        // The long-term key: MD5 of user:realm:password; the code covers
        // everything before it, with the length already counting it.
        const QByteArray key = QCryptographicHash::hash(account->user + ':' + account->realm + ':' + account->password,
                                                        QCryptographicHash::Md5);
        PutAttribute(message, kIntegrity, QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha1));
    }
    return message;
}

std::optional<TurnAnswer> ParseTurnAnswer(const QByteArray& bytes) {
    if (bytes.size() < kHeader || bytes.size() > kLargestAnswer) return std::nullopt;
    const std::uint16_t type = Get16(bytes, 0);
    const int length = Get16(bytes, 2);
    if (length + kHeader != bytes.size() || length % 4 != 0 || Get16(bytes, 4) != kCookie >> 16 ||
        Get16(bytes, 6) != (kCookie & 0xffff))
        return std::nullopt;
    // A granted Allocate has type 0x0103 and leaves 0x0100, a refused one 0x0113 and leaves
    // 0x0110; a request leaves 0 and is no answer.
    const int kind = type & 0x0110;  // the class bits
    if (kind != 0x0100 && kind != 0x0110) return std::nullopt;
    TurnAnswer a;
    a.success = kind == 0x0100;
    a.transaction = bytes.mid(8, 12);
    for (int at = kHeader; at < bytes.size();) {
        if (bytes.size() - at < 4) return std::nullopt;
        const std::uint16_t attribute = Get16(bytes, at);
        const int size = Get16(bytes, at + 2);
        const int padded = (size + 3) & ~3;
        // Measured with the padding, so neither the value nor the step to the next attribute
        // leaves the message.
        if (padded > bytes.size() - at - 4) return std::nullopt;
        const QByteArray value = bytes.mid(at + 4, size);
        if ((attribute == kRealm || attribute == kNonce) && size > kLongestText) return std::nullopt;
        if (attribute == kErrorCode) {
            if (size < 4) return std::nullopt;
            // The hundreds and the rest come in separate bytes: 4 and 38 make 438.
            a.error = (static_cast<unsigned char>(value[2]) & 7) * 100 + static_cast<unsigned char>(value[3]);
        }
        if (attribute == kRealm) a.realm = value;
        if (attribute == kNonce) a.nonce = value;
        at += 4 + padded;
    }
    // An error answer without a code would give OnAnswer nothing to decide by.
    if (!a.success && a.error == 0) return std::nullopt;
    return a;
}

RelayCheck::RelayCheck(const QHostAddress& server, std::uint16_t port, bool tcp, const QString& user,
                       const QString& password, QObject* parent)
    : QObject(parent), server_(server), port_(port), tcp_(tcp) {
    account_.user = user.toUtf8();
    account_.password = password.toUtf8();
    patience_.setSingleShot(true);
    connect(&patience_, &QTimer::timeout, this, [this] { Finish(Verdict::Unavailable); });
    // The same bytes with the same transaction, so an answer to any copy counts.
    connect(&resend_, &QTimer::timeout, this, [this] { socket_->write(request_); });
}

RelayCheck::~RelayCheck() = default;

void RelayCheck::Start() {
    if (socket_ != nullptr) return;
    if (tcp_)
        socket_ = new QTcpSocket(this);
    else
        socket_ = new QUdpSocket(this);
    connect(socket_, &QAbstractSocket::readyRead, this, &RelayCheck::Read);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { Finish(Verdict::Unavailable); });
    connect(socket_, &QAbstractSocket::connected, this, [this] { Send(TurnMethod::Allocate, false); });
    // One limit covers the connection and the requests together; no later step restarts it.
    patience_.start(kPatienceMs);
    socket_->connectToHost(server_, port_);
}

void RelayCheck::Send(TurnMethod method, bool withAccount) {
    transaction_.resize(12);
    // A fresh number for each request lets OnAnswer drop late answers to an earlier one.
    for (char& c : transaction_) c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    request_ = TurnRequest(method, transaction_, withAccount ? &account_ : nullptr);
    authenticated_ = withAccount;
    socket_->write(request_);
    // TCP repeats lost data itself. A Refresh goes out once, as the verdict is already known by
    // then.
    if (!tcp_ && method == TurnMethod::Allocate) resend_.start(kResendMs);
}

void RelayCheck::Read() {
    if (!tcp_) {
        auto* udp = static_cast<QUdpSocket*>(socket_);
        while (!done_ && udp->hasPendingDatagrams()) {
            QByteArray datagram(static_cast<int>(std::max<qint64>(udp->pendingDatagramSize(), 0)), '\0');
            udp->readDatagram(datagram.data(), datagram.size());
            // A datagram that does not parse is passed over, and the wait goes on.
            if (const auto answer = ParseTurnAnswer(datagram)) OnAnswer(*answer);
        }
        return;
    }
    // Over TCP answers come as a stream: each is as long as its header says.
    pending_ += socket_->readAll();
    while (!done_ && pending_.size() >= kHeader) {
        const int whole = kHeader + Get16(pending_, 2);
        // ParseTurnAnswer would refuse so long an answer anyway, and waiting for it would only
        // fill pending_.
        if (whole > kLargestAnswer) {
            Finish(Verdict::Unavailable);
            return;
        }
        if (pending_.size() < whole) return;
        const auto answer = ParseTurnAnswer(pending_.left(whole));
        pending_.remove(0, whole);
        if (answer) OnAnswer(*answer);
    }
}

void RelayCheck::OnAnswer(const TurnAnswer& a) {
    if (a.transaction != transaction_) return;
    resend_.stop();
    if (a.success) {
        // An allocation nobody will use: given back at once.
        Send(TurnMethod::Refresh, authenticated_);
        // After the Refresh, because Finish flushes a TCP socket and so pushes it out.
        Finish(Verdict::Accepted);
    } else if (a.error == 401 && !authenticated_ && !a.realm.isEmpty() && !a.nonce.isEmpty()) {
        // The first request is meant to be refused: realm and nonce are what the key and the
        // second request need.
        account_.realm = a.realm;
        account_.nonce = a.nonce;
        Send(TurnMethod::Allocate, true);
    } else if (a.error == 438 && authenticated_ && !a.nonce.isEmpty() && ++staleNonces_ <= 2) {
        // A stale nonce is replaced twice at most; a third such answer ends as Unavailable.
        account_.nonce = a.nonce;
        Send(TurnMethod::Allocate, true);
    } else {
        // Only the refusal of a request that carried the account speaks against the account.
        Finish(authenticated_ && (a.error == 401 || a.error == 441) ? Verdict::Refused : Verdict::Unavailable);
    }
}

void RelayCheck::Finish(Verdict verdict) {
    if (done_) return;
    done_ = true;
    patience_.stop();
    resend_.stop();
    if (tcp_) socket_->flush();
    // Queued, so Done is not emitted from inside the socket or timer signal that led here, and a
    // slot may delete this object.
    QMetaObject::invokeMethod(
        this, [this, verdict] { Q_EMIT Done(verdict); }, Qt::QueuedConnection);
}

}  // namespace net
