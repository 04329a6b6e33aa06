/*
 * Brings the two players of a match, or a spectator and the host, together through an MQTT broker.
 * Start resolves the broker, Connect ties its socket to Qt notifiers, and Service and Pump drive
 * libmosquitto, whose callbacks feed messages to Hear. A joiner knocks, is told the room is open,
 * sends its description with a Join and is seated by the host's Welcome. state_ and deadline_
 * carry the progress, and tickets tell those who ask apart. Signals are queued, and a failed
 * client is torn down later, so neither happens inside a libmosquitto callback.
 */
#include "net/rendezvous.h"

#include "net/spectators.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <mosquitto.h>
#include <sodium.h>

namespace net {

namespace {
constexpr int kKeepAliveSeconds = 30;
constexpr int kPumpMs = 100;

const QString kNoRoom = QStringLiteral("Kein Spiel mit diesem Code");
const QString kSilentRoom = QStringLiteral("Das Spiel mit diesem Code antwortet nicht.");

QString Unreachable(const RendezvousConfig& c) {
    return QStringLiteral("Der Vermittlungsserver %1:%2 ist nicht erreichbar.").arg(c.brokerHost).arg(c.brokerPort);
}

// Works on UTF-16 units: surrogates are refused, so a name cannot hold characters beyond U+FFFF.
bool PlainName(const QString& name) {
    if (name.size() > Meeting::kMaxName) return false;
    for (QChar c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format || c.isSurrogate())
            return false;
    return true;
}

bool PlainVersion(const QByteArray& v) {
    if (v.size() > Meeting::kMaxVersion) return false;
    // Bytes from 0x80 up fail whether char is signed or not: as negative numbers they lie below
    // 0x21, as positive ones above 0x7e.
    for (char c : v)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

// Reads the fields of a meeting in turn; any read past the end fails it.
struct Reader {
    const QByteArray& b;
    qsizetype at = 0;
    bool ok = true;
    QByteArray Take(qsizetype n) {
        // Once a read fails, ok stays false and later reads give empty or 0, so DecodeMeeting can
        // ask once at the end.
        if (!ok || n > b.size() - at) {
            ok = false;
            return {};
        }
        const QByteArray out = b.mid(at, n);
        at += n;
        return out;
    }
    int Byte() {
        const QByteArray one = Take(1);
        return ok ? static_cast<unsigned char>(one[0]) : 0;
    }
    int Word() {
        // Read in a statement of its own: two Byte() calls in one expression could run in either
        // order and swap the halves.
        const int high = Byte();
        return high * 256 + Byte();
    }
};
}  // namespace

QByteArray EncodeMeeting(const Meeting& m) {
    const QByteArray name = m.peer.name.left(Meeting::kMaxName).toUtf8();
    const QByteArray version = m.peer.version.toLatin1().left(Meeting::kMaxVersion);
    const QByteArray description = m.peer.description.left(Meeting::kMaxDescription);
    QByteArray out;
    out += static_cast<char>(m.kind);
    // Cut or padded to its fixed size, as no length goes with it.
    out += m.ticket.leftJustified(Meeting::kTicket, '\0', true);
    // A single byte of length: the UTF-8 form of the name has to fit in 255 bytes, or the reader
    // would lose its place.
    out += static_cast<char>(name.size());
    out += name;
    out += static_cast<char>(version.size());
    out += version;
    // High byte first, as Reader::Word takes it: 300 goes out as 1 and 44.
    out += static_cast<char>(description.size() >> 8);
    out += static_cast<char>(description.size() & 0xff);
    out += description;
    return out;
}

std::optional<Meeting> DecodeMeeting(const QByteArray& bytes) {
    Reader r{bytes};
    Meeting m;
    // Empty input reads as 0 here and fails on r.ok below at the latest.
    const int kind = r.Byte();
    if (kind < static_cast<int>(Meeting::Kind::Knock) || kind > static_cast<int>(Meeting::Kind::Closed))
        return std::nullopt;
    m.kind = static_cast<Meeting::Kind>(kind);
    m.ticket = r.Take(Meeting::kTicket);
    const QByteArray name = r.Take(r.Byte());
    const QByteArray version = r.Take(r.Byte());
    const int length = r.Word();
    if (length > Meeting::kMaxDescription) return std::nullopt;
    m.peer.description = r.Take(length);
    // Bytes left over are refused just as missing ones are.
    if (!r.ok || r.at != bytes.size()) return std::nullopt;
    m.peer.name = QString::fromUtf8(name);
    // Broken UTF-8 does not turn back into the same bytes, so the comparison catches it.
    if (m.peer.name.toUtf8() != name || !PlainName(m.peer.name) || !PlainVersion(version)) return std::nullopt;
    m.peer.version = QString::fromLatin1(version);
    return m;
}

QByteArray RoomTopic(const QByteArray& room, bool fromHost) {
    // Hex keeps the room free of '/', '+' and '#', which have a meaning in MQTT topics. The ending
    // names the side that writes there, not the one that listens.
    return QByteArrayLiteral("wexa/r1/") + room.toHex() +
           (fromHost ? QByteArrayLiteral("/h") : QByteArrayLiteral("/j"));
}

Rendezvous::Rendezvous(RendezvousConfig config, QObject* parent)
    : QObject(parent), config_(std::move(config)), keys_(DeriveRoomKeys(config_.code)) {
    // The static runs the library's set-up once for the process, however many of these objects are
    // made.
    static const bool initialised = [] { return mosquitto_lib_init() == MOSQ_ERR_SUCCESS; }();
    (void)initialised;
    // Filled in before the Sealer is given the clock.
    if (!config_.wallMs) config_.wallMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    sealer_ = std::make_unique<Sealer>(keys_.key, config_.wallMs);
    // Random, so that a joiner can pick out the answers meant for it. A host takes over its
    // guest's ticket when TrySeat fills the seat.
    ticket_.resize(Meeting::kTicket);
    randombytes_buf(ticket_.data(), static_cast<std::size_t>(ticket_.size()));
    // Without the timer nothing here calls Pump, so the keep-alive and the deadlines then depend
    // on the caller.
    if (config_.pumpTimer) {
        timer_ = new QTimer(this);
        connect(timer_, &QTimer::timeout, this, &Rendezvous::Pump);
        timer_->start(kPumpMs);
    }
}

Rendezvous::~Rendezvous() {
    if (lookup_ >= 0) QHostInfo::abortHostLookup(lookup_);
    Close();
}

std::int64_t Rendezvous::Now() const {
    if (config_.nowMs) return config_.nowMs();
    // A steady clock shared by the whole process: deadlines do not shift when the wall clock is
    // set.
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

void Rendezvous::Start() {
    state_ = State::Connecting;
    // Covers lookup, connection and subscription together, as state_ stays Connecting until
    // OnSubscribe.
    deadline_ = Now() + config_.brokerMs;
    // An unset guard lets every host through; a set one can stop the meeting before any lookup or
    // connection.
    if (Guard() && !Guard()(config_.brokerHost)) return Fail(Unreachable(config_));
    QHostAddress literal;
    if (literal.setAddress(config_.brokerHost)) {
        Connect(literal.toString());
        return;
    }
    lookup_ = QHostInfo::lookupHost(config_.brokerHost, this, [this](const QHostInfo& info) {
        lookup_ = -1;
        // The deadline may have run out during the lookup, and a failed meeting must not connect
        // after all.
        if (state_ != State::Connecting) return;
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) return Fail(Unreachable(config_));
        Connect(info.addresses().first().toString());
    });
}

std::function<bool(const QString& address)>& Rendezvous::Guard() {
    // One guard for the whole process, handed out by reference so that it can be set.
    static std::function<bool(const QString&)> guard;
    return guard;
}

void Rendezvous::Connect(const QString& address) {
    // Without a client id libmosquitto demands a clean session. The last argument comes back as
    // `self` in the callbacks.
    mosq_ = mosquitto_new(nullptr, true, this);
    if (!mosq_) return Fail(Unreachable(config_));
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A meeting is a few small messages each waiting for the last: Nagle's
    // wait for more would add a delayed acknowledgement to every one.
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(mosq_, &Rendezvous::OnConnect);
    mosquitto_disconnect_callback_set(mosq_, &Rendezvous::OnDisconnect);
    mosquitto_subscribe_callback_set(mosq_, &Rendezvous::OnSubscribe);
    mosquitto_message_callback_set(mosq_, &Rendezvous::OnMessage);
    if (mosquitto_connect_async(mosq_, address.toUtf8().constData(), config_.brokerPort, kKeepAliveSeconds) !=
        MOSQ_ERR_SUCCESS)
        return Fail(Unreachable(config_));
    // There is a socket only once the connection has been started, so the notifiers have to come
    // after it.
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) return Fail(Unreachable(config_));
    readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, [this] { Service(true); });
    connect(writeNotifier_, &QSocketNotifier::activated, this, [this] { Service(false); });
    WatchWrite();
}

void Rendezvous::Service(bool read) {
    if (!mosq_ || state_ == State::Failed) return;
    const int rc = read ? mosquitto_loop_read(mosq_, 8) : mosquitto_loop_write(mosq_, 8);
    // The loop call may have run a callback that already failed the meeting, so the state is asked
    // again.
    if (rc != MOSQ_ERR_SUCCESS && state_ != State::Failed) {
        if (state_ == State::Seated) return Leave();  // the match needs the broker no more
        return Fail(connected_ ? QStringLiteral("Die Verbindung zum Vermittlungsserver ist abgebrochen.")
                               : Unreachable(config_));
    }
    WatchWrite();
}

// An idle socket is nearly always writable and would fire the write notifier without end, so it is
// on only while something waits to go out. Calls that may queue output are therefore followed by
// this one.
void Rendezvous::WatchWrite() {
    // libmosquitto connects without blocking; until then it wants to write.
    if (writeNotifier_ && mosq_ && state_ != State::Failed)
        writeNotifier_->setEnabled(mosquitto_want_write(mosq_) || !connected_);
}

void Rendezvous::Pump() {
    if (mosq_ && state_ != State::Failed) {
        // Keeps the connection alive between messages. Once seated, the loss of the broker is no
        // failure.
        if (mosquitto_loop_misc(mosq_) != MOSQ_ERR_SUCCESS && state_ != State::Seated)
            return Fail(QStringLiteral("Die Verbindung zum Vermittlungsserver ist abgebrochen."));
        WatchWrite();
    }
    // A negative deadline means none is running. It is cleared before anything acts on it, so it
    // runs out once.
    if (deadline_ < 0 || Now() < deadline_) return;
    deadline_ = -1;
    if (state_ == State::Connecting) return Fail(Unreachable(config_));
    // A host has no limit once it is subscribed. For a joiner the time set when knocking runs on
    // through Waiting, until TrySeat sets a new one with the request.
    if (!config_.host && state_ != State::Seated && state_ != State::Failed)
        Fail(config_.watch && answered_ ? kSilentRoom : kNoRoom);
}

void Rendezvous::OnConnect(mosquitto*, void* self, int rc) {
    auto* r = static_cast<Rendezvous*>(self);
    if (rc != 0)
        return r->Fail(
            QStringLiteral("Der Vermittlungsserver %1 nimmt keine Verbindung an.").arg(r->config_.brokerHost));
    r->connected_ = true;
    // Each side listens to the other's topic only, so it never hears itself.
    const QByteArray topic = RoomTopic(r->keys_.room, !r->config_.host);
    if (mosquitto_subscribe(r->mosq_, nullptr, topic.constData(), 1) != MOSQ_ERR_SUCCESS)
        r->Fail(Unreachable(r->config_));
}

void Rendezvous::OnDisconnect(mosquitto*, void* self, int) {
    auto* r = static_cast<Rendezvous*>(self);
    // Kept from before the reset, as it chooses the message: a connection that broke off, or one
    // that never came about.
    const bool was = r->connected_;
    r->connected_ = false;
    if (r->state_ == State::Seated || r->state_ == State::Failed) return;
    r->Fail(was ? QStringLiteral("Die Verbindung zum Vermittlungsserver ist abgebrochen.") : Unreachable(r->config_));
}

void Rendezvous::OnSubscribe(mosquitto*, void* self, int, int, const int*) {
    auto* r = static_cast<Rendezvous*>(self);
    // Only the first acknowledgement moves the state, and not after the deadline has already
    // failed the meeting.
    if (r->subscribed_ || r->state_ != State::Connecting) return;
    r->subscribed_ = true;
    if (r->config_.host) {
        r->state_ = State::Waiting;
        r->deadline_ = -1;
        QMetaObject::invokeMethod(
            r, [r] { emit r->Waiting(); }, Qt::QueuedConnection);
        return;
    }
    // Asked only now that the subscription stands; an earlier question could be answered before
    // this side listens.
    r->state_ = State::Knocking;
    r->deadline_ = r->Now() + r->config_.answerMs;
    // A spectator's first question carries no description: it learns the
    // room is there before it has gathered one.
    if (r->config_.watch) return r->Send({Meeting::Kind::Watch, r->ticket_, {r->config_.name, r->config_.version, {}}});
    r->Send({Meeting::Kind::Knock, r->ticket_, {}});
}

void Rendezvous::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* r = static_cast<Rendezvous*>(self);
    if (!message || message->payloadlen <= 0 || message->payloadlen > Sealer::kMaxSealed) {
        ++r->dropped_;
        return;
    }
    // Copied into a QByteArray, as libmosquitto frees the message after the callback.
    r->Hear(QByteArray(static_cast<const char*>(message->payload), message->payloadlen));
}

void Rendezvous::Hear(const QByteArray& payload) {
    if (state_ == State::Failed) return;
    // What does not open with the room's key, or is not one whole meeting, is counted and gets no
    // answer.
    const std::optional<QByteArray> opened = sealer_->Open(payload);
    const std::optional<Meeting> m = opened ? DecodeMeeting(*opened) : std::nullopt;
    if (!m) {
        ++dropped_;
        return;
    }
    if (config_.host)
        HearAsHost(*m);
    else
        HearAsJoiner(*m);
}

void Rendezvous::HearAsHost(const Meeting& m) {
    if (m.kind == Meeting::Kind::Watch) return HearWatch(m);
    if (m.kind != Meeting::Kind::Knock && m.kind != Meeting::Kind::Join) return;
    if (state_ == State::Seated) {
        // The room is closed: only the one seated hears more than that.
        if (m.ticket == ticket_) return;
        ++turnedAway_;
        return Send({Meeting::Kind::Taken, m.ticket, {}});
    }
    // A knock reserves nothing: several joiners may be told the room is open, and the seat goes by
    // the Join.
    if (m.kind == Meeting::Kind::Knock) return Send({Meeting::Kind::Open, m.ticket, {}});
    // The answer carries this side's version, so that the joiner can name both in its message.
    if (m.peer.version != config_.version)
        return Send({Meeting::Kind::OtherVersion, m.ticket, {QString(), config_.version, {}}});
    // The first to ask gets the seat, even while this side's description is
    // still being gathered; whoever asks after is told it is taken.
    if (pending_ && pending_->ticket != m.ticket) {
        ++turnedAway_;
        return Send({Meeting::Kind::Taken, m.ticket, {}});
    }
    // A repeated Join with the same ticket replaces the earlier one, description included.
    pending_ = m;
    TrySeat();
}

// A spectator is never seated: what it asks is answered apart from the
// seat, and only once the match has its two players.
void Rendezvous::HearWatch(const Meeting& m) {
    if (state_ != State::Seated) return Send({Meeting::Kind::NotBegun, m.ticket, {}});
    // The version as for a player's seat request.
    if (config_.version != m.peer.version)
        return Send({Meeting::Kind::OtherVersion, m.ticket, {QString(), config_.version, {}}});
    // No description marks a spectator's first question; Open tells it to gather one and ask
    // again.
    if (m.peer.description.isEmpty()) return Send({Meeting::Kind::Open, m.ticket, {}});
    // Without watchAsked the answer is Closed. Admitted sends nothing here: that answer is left to
    // Admit, which brings the host's description for this spectator.
    const WatchAnswer a = config_.watchAsked ? config_.watchAsked(m.ticket, m.peer) : WatchAnswer::Closed;
    if (a == WatchAnswer::Admitted) return;
    const Meeting::Kind no = a == WatchAnswer::NoPlace    ? Meeting::Kind::NoPlace
                             : a == WatchAnswer::NotBegun ? Meeting::Kind::NotBegun
                                                          : Meeting::Kind::Closed;
    Send({no, m.ticket, {}});
}

// Goes out under the spectator's own ticket, so others in the room pass it over; the seat and
// state_ stay as they are.
void Rendezvous::Admit(const QByteArray& ticket, const QByteArray& description) {
    Send(
        {Meeting::Kind::Watching, ticket, {config_.name, config_.version, description.left(Meeting::kMaxDescription)}});
}

// What only a spectator hears; false for what it hears as a joiner does.
bool Rendezvous::HearAsSpectator(const Meeting& m) {
    switch (m.kind) {
    case Meeting::Kind::Watching: Seat(m); return true;
    case Meeting::Kind::NoPlace:
        Fail(QStringLiteral("Diesem Spiel schauen schon %1 zu; mehr Plätze gibt es nicht.").arg(Spectators::kMax));
        return true;
    case Meeting::Kind::NotBegun:
        Fail(
            QStringLiteral("Das Spiel mit diesem Code hat noch nicht begonnen; zuschauen geht, sobald beide spielen."));
        return true;
    case Meeting::Kind::Closed: Fail(QStringLiteral("Bei diesem Spiel kann niemand zuschauen.")); return true;
    // These two mean the same to a player and a spectator, so HearAsJoiner carries on with them.
    case Meeting::Kind::Open:
    case Meeting::Kind::OtherVersion: return false;
    default: return true;  // a player's answers are not for a spectator
    }
}

void Rendezvous::Seat(const Meeting& m) {
    // A Welcome before this side has asked is ignored, and so is a second one, which MQTT's
    // at-least-once delivery allows.
    if (!joinSent_ || state_ == State::Seated) return;
    state_ = State::Seated;
    deadline_ = -1;
    peer_ = m.peer;
    QMetaObject::invokeMethod(
        this, [this] { emit Met(peer_); }, Qt::QueuedConnection);
}

void Rendezvous::HearAsJoiner(const Meeting& m) {
    if (m.ticket != ticket_) return;  // an answer to another joiner
    if (config_.watch && HearAsSpectator(m)) return;
    switch (m.kind) {
    case Meeting::Kind::Open:
        // A second Open must not announce Waiting again.
        if (state_ != State::Knocking) return;
        state_ = State::Waiting;
        // Lets Pump tell a spectator whose room fell silent from one that found no room.
        answered_ = true;
        QMetaObject::invokeMethod(
            this, [this] { emit Waiting(); }, Qt::QueuedConnection);
        return TrySeat();
    case Meeting::Kind::Taken: return Fail(QStringLiteral("Der Platz in diesem Spiel ist schon besetzt."));
    case Meeting::Kind::OtherVersion:
        return Fail(QStringLiteral("Das Spiel mit diesem Code hat die Version %1, dieses hier %2.")
                        .arg(m.peer.version, config_.version));
    case Meeting::Kind::Welcome: return Seat(m);
    default: return;
    }
}

// May be called before or after the room is ready: TrySeat runs from here and from the message
// handlers, and whichever comes last completes the seat.
void Rendezvous::SetLocalDescription(const QByteArray& description) {
    description_ = description.left(Meeting::kMaxDescription);
    TrySeat();
}

void Rendezvous::TrySeat() {
    if (description_.isEmpty() || state_ != State::Waiting) return;
    if (!config_.host) {
        // The state stays Waiting after the request, so this flag is what keeps a new description
        // from sending a second one.
        if (joinSent_) return;
        joinSent_ = true;
        // The host makes a path of its own for a spectator before it answers.
        deadline_ = Now() + (config_.watch ? 2 * config_.answerMs : config_.answerMs);
        const Meeting::Kind ask = config_.watch ? Meeting::Kind::Watch : Meeting::Kind::Join;
        return Send({ask, ticket_, {config_.name, config_.version, description_}});
    }
    if (!pending_) return;
    state_ = State::Seated;
    // From here on the host holds its guest's ticket, by which HearAsHost knows a repeated Join
    // from a stranger's.
    ticket_ = pending_->ticket;
    peer_ = pending_->peer;
    pending_.reset();
    Send({Meeting::Kind::Welcome, ticket_, {config_.name, config_.version, description_}});
    QMetaObject::invokeMethod(
        this, [this] { emit Met(peer_); }, Qt::QueuedConnection);
}

void Rendezvous::Send(Meeting m) {
    // The client may be gone while the object lives on, as for a seated host that lost its broker;
    // messages are then dropped.
    if (!mosq_) return;
    const QByteArray sealed = sealer_->Seal(EncodeMeeting(m));
    const QByteArray topic = RoomTopic(keys_.room, config_.host);
    // Quality 1 may deliver a message twice, which the ticket and state checks absorb. It is not
    // retained, so a knock sent before the host has subscribed is not kept for it.
    mosquitto_publish(mosq_, nullptr, topic.constData(), static_cast<int>(sealed.size()), sealed.constData(), 1, false);
    WatchWrite();
}

void Rendezvous::Fail(const QString& line) {
    // The first failure is the one reported; later ones that follow from it add no second signal.
    if (state_ == State::Failed) return;
    state_ = State::Failed;
    deadline_ = -1;
    Leave();
    // Not from inside libmosquitto's own call: said once the client is gone.
    QMetaObject::invokeMethod(
        this, [this, line] { emit Failed(line); }, Qt::QueuedConnection);
}

void Rendezvous::Leave() {
    // Off at once, so that no socket event comes in before the queued Close.
    if (readNotifier_) readNotifier_->setEnabled(false);
    if (writeNotifier_) writeNotifier_->setEnabled(false);
    // Not from inside the notifier's own signal: it goes with the client.
    QMetaObject::invokeMethod(
        this, [this] { Close(); }, Qt::QueuedConnection);
}

void Rendezvous::Close() {
    // The notifiers go before the client, whose end closes the socket they watch.
    delete readNotifier_;
    delete writeNotifier_;
    readNotifier_ = writeNotifier_ = nullptr;
    // Close can be queued more than once and runs again from the destructor; later runs stop here.
    if (!mosq_) return;
    // Taken off first, so that the disconnect below does not come back through OnDisconnect as a
    // failure.
    mosquitto_disconnect_callback_set(mosq_, nullptr);
    mosquitto_message_callback_set(mosq_, nullptr);
    if (connected_) mosquitto_disconnect(mosq_);
    connected_ = false;
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

}  // namespace net
