/*
 * Finds a way to the peer with libnice and carries ENet's datagrams over it. Start looks up the
 * servers and gathers our candidates, which go out as LocalDescription; the peer's description,
 * held back until gathering has ended, starts the checks. Once a pair is selected and the
 * component is up, datagrams run from ENet through the loopback socket to libnice and back, with
 * one marker byte in front while they cross. over_ is the final state: the first Fail or Lose sets
 * it, and later ones do nothing. Signals are queued, so a receiver never runs inside a libnice
 * callback or inside Start.
 */
#include "net/ice_path.h"

#include "net/relay_check.h"

#include <QHostInfo>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <nice/agent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace net {

namespace {

// Every datagram on the path starts with one of these, so a keep-alive never
// reaches ENet and ENet's datagrams pass on unchanged.
constexpr char kData = 0;
constexpr char kKeepAlive = 1;
constexpr unsigned kComponent = 1;

// There is no default case, so a compiler can warn when a new kind is not handled here.
NiceCandidateType NiceType(IceCandidate::Kind kind) {
    switch (kind) {
    case IceCandidate::Kind::Host: return NICE_CANDIDATE_TYPE_HOST;
    case IceCandidate::Kind::ServerReflexive: return NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE;
    case IceCandidate::Kind::PeerReflexive: return NICE_CANDIDATE_TYPE_PEER_REFLEXIVE;
    case IceCandidate::Kind::Relayed: break;
    }
    return NICE_CANDIDATE_TYPE_RELAYED;
}

IceCandidate::Kind OurKind(NiceCandidateType type) {
    switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return IceCandidate::Kind::Host;
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return IceCandidate::Kind::ServerReflexive;
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return IceCandidate::Kind::PeerReflexive;
    case NICE_CANDIDATE_TYPE_RELAYED: break;
    }
    return IceCandidate::Kind::Relayed;
}

IceCandidate FromNice(const NiceCandidate& n) {
    std::array<char, NICE_ADDRESS_STRING_LEN> text{};
    nice_address_to_string(&n.addr, text.data());
    return {OurKind(n.type), QHostAddress(QString::fromLatin1(text.data())),
            static_cast<std::uint16_t>(nice_address_get_port(&n.addr)), n.priority, QByteArray(n.foundation)};
}

// The caller owns the result and frees it with nice_candidate_free.
NiceCandidate* ToNice(const IceCandidate& c, unsigned stream) {
    NiceCandidate* n = nice_candidate_new(NiceType(c.kind));
    n->transport = NICE_CANDIDATE_TRANSPORT_UDP;
    n->stream_id = stream;
    n->component_id = kComponent;
    n->priority = c.priority;
    nice_address_set_from_string(&n->addr, c.address.toString().toLatin1().constData());
    nice_address_set_port(&n->addr, c.port);
    // Writes no terminator and checks no length; the candidates come from DecodeDescription, which
    // has already limited the foundation to kMaxFoundation bytes.
    std::copy_n(c.foundation.constData(), c.foundation.size(), n->foundation);
    return n;
}

}  // namespace

IcePath::IcePath(Role role, const IceServers& servers, QObject* parent)
    : QObject(parent), role_(role), servers_(servers), buffer_(kMaxDatagram + 2) {
    agent_ = nice_agent_new_full(g_main_context_default(), NICE_COMPATIBILITY_RFC5245, NICE_AGENT_OPTION_NONE);
    // No UPnP: it would ask every router on the home network to open a port.
    // A forced relay offers the peer nothing but relayed addresses, so the
    // peer never learns where the player is.
    g_object_set(agent_, "controlling-mode", role == Role::Host, "upnp", FALSE, "ice-tcp", FALSE, "force-relay",
                 servers.relayOnly, nullptr);
    stream_ = nice_agent_add_stream(agent_, 1);
    // The signals and the receive callback carry this object as their user data, so the destructor
    // has to cut them off before the object goes.
    g_signal_connect(agent_, "candidate-gathering-done", G_CALLBACK(GatheringDoneThunk), this);
    g_signal_connect(agent_, "component-state-changed", G_CALLBACK(StateThunk), this);
    g_signal_connect(agent_, "new-selected-pair-full", G_CALLBACK(PairThunk), this);
    nice_agent_attach_recv(agent_, stream_, kComponent, g_main_context_default(), ReceiveThunk, this);

    // Non-blocking, because FromEnet reads until nothing is left and must then return to the event
    // loop. The port stays 0 in the address below, so the system picks a free one, which
    // LoopbackPort asks for later. If the socket or the bind fails, notifier_ stays null and Start
    // reports it.
    loop_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (loop_ >= 0 && bind(loop_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
        notifier_ = new QSocketNotifier(loop_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &IcePath::FromEnet);
    }
    noPath_.setSingleShot(true);
    // The line is put together when the timer fires, so it can still take in a relay verdict that
    // came during the wait.
    connect(&noPath_, &QTimer::timeout, this, [this] { Fail(NoPathLine()); });
    connect(&keepAlive_, &QTimer::timeout, this, &IcePath::Tick);
}

IcePath::~IcePath() {
    // Callbacks go first: the agent lives on until its asynchronous close has finished and must
    // not call into a destroyed object meanwhile. The closing callback therefore uses the agent
    // alone.
    g_signal_handlers_disconnect_by_data(agent_, this);
    nice_agent_attach_recv(agent_, stream_, kComponent, g_main_context_default(), nullptr, nullptr);
    // Closing tells the relay to free our allocation at once, rather than
    // hold it for its whole lifetime; the agent goes when that is done.
    nice_agent_close_async(
        agent_, [](GObject* agent, GAsyncResult*, gpointer) { g_object_unref(agent); }, nullptr);
    // The notifier watches the descriptor, so it goes before the descriptor is closed.
    delete notifier_;
    if (loop_ >= 0) close(loop_);
}

void IcePath::Start() {
    if (started_) return;
    started_ = true;
    if (notifier_ == nullptr) {
        Fail(QStringLiteral("Keine Verbindung: kein Anschluss auf diesem Rechner frei"));
        return;
    }
    Resolve(servers_.stunHost, &stun_);
    Resolve(servers_.turnHost, &turn_);
    // With empty names or literal addresses there is nothing to wait for. Otherwise the last
    // lookup to finish starts the gathering.
    if (lookups_ == 0) Gather();
}

// A literal address is stored at once without a lookup. The pointer leads to a member, and the
// lookup has this object as its context, so the answer is not delivered after destruction.
void IcePath::Resolve(const QString& name, QHostAddress* into) {
    if (name.isEmpty() || into->setAddress(name)) return;
    ++lookups_;
    QHostInfo::lookupHost(name, this, [this, into](const QHostInfo& info) {
        // Prefers the first IPv4 address and falls back to the first of the others. A failed
        // lookup leaves the address null, which later counts as no such server.
        const QList<QHostAddress> found = info.addresses();
        const auto v4 = std::find_if(found.begin(), found.end(), [](const QHostAddress& a) {
            return a.protocol() == QAbstractSocket::IPv4Protocol;
        });
        if (v4 != found.end())
            *into = *v4;
        else if (!found.isEmpty())
            *into = found.front();
        // Counted down after a failed lookup as well, or a dead server name would hold up
        // gathering for ever.
        if (--lookups_ == 0) Gather();
    });
}

void IcePath::ConfigureServers() {
    const bool turn = TurnSet();
    if (turn) {
        nice_agent_set_relay_info(agent_, stream_, kComponent, turn_.toString().toLatin1().constData(),
                                  servers_.turnPort, servers_.turnUser.toUtf8().constData(),
                                  servers_.turnPassword.toUtf8().constData(),
                                  servers_.turnTcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP);
    }
    // The relay's Allocate answer already tells the reflexive address; asking
    // the same server for it again as STUN gets its answers dropped.
    const bool sameServer = turn && stun_ == turn_ && servers_.stunPort == servers_.turnPort;
    if (!stun_.isNull() && !sameServer && !servers_.relayOnly) {
        g_object_set(agent_, "stun-server", stun_.toString().toLatin1().constData(), "stun-server-port",
                     static_cast<unsigned>(servers_.stunPort), nullptr);
    }
}

void IcePath::Gather() {
    if (over_) return;
    ConfigureServers();
    if (!nice_agent_gather_candidates(agent_, stream_)) Fail(QStringLiteral("Keine Verbindung: keine Netzwerkadresse"));
}

// Our credentials and the addresses we can be reached at, best first.
IceDescription IcePath::Mine() {
    IceDescription mine;
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    // libnice hands out copies of both strings, which are ours to free once they are in byte
    // arrays.
    nice_agent_get_local_credentials(agent_, stream_, &ufrag, &pwd);
    mine.ufrag = QByteArray(ufrag);
    mine.pwd = QByteArray(pwd);
    g_free(ufrag);
    g_free(pwd);
    GSList* list = nice_agent_get_local_candidates(agent_, stream_, kComponent);
    for (GSList* i = list; i != nullptr; i = i->next) {
        const auto* n = static_cast<const NiceCandidate*>(i->data);
        if (n->transport != NICE_CANDIDATE_TRANSPORT_UDP) continue;
        const IceCandidate c = FromNice(*n);
        // Noted before the address filter below, and OnGatheringDone reads it right after this
        // call, so Mine has to run before that decision.
        relayGathered_ = relayGathered_ || c.kind == IceCandidate::Kind::Relayed;
        // The same test the peer's decoder makes: one address it refuses would cost us the whole
        // description.
        if (PeerAddress(c.address, c.port)) mine.candidates.push_back(c);
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    std::stable_sort(mine.candidates.begin(), mine.candidates.end(),
                     [](const IceCandidate& a, const IceCandidate& b) { return a.priority > b.priority; });
    return mine;
}

void IcePath::OnGatheringDone() {
    if (gathered_ || over_) return;
    gathered_ = true;
    const IceDescription mine = Mine();
    // An account was given but no relayed address came. Unless the relay is forced, the direct
    // candidates are still offered while the check runs, and its verdict only shapes the line of a
    // later failure.
    if (!relayGathered_ && TurnSet()) CheckRelay();
    if (servers_.relayOnly && !relayGathered_) {
        // Without a relay there is nothing to offer; the check says why.
        if (!TurnSet()) Fail(QStringLiteral("Keine Verbindung: kein Relais-Server eingestellt"));
        return;
    }
    if (mine.candidates.empty()) {
        Fail(QStringLiteral("Keine Verbindung: keine Netzwerkadresse"));
        return;
    }
    const QByteArray bytes = EncodeDescription(mine);
    QMetaObject::invokeMethod(
        this, [this, bytes] { Q_EMIT LocalDescription(bytes); }, Qt::QueuedConnection);
    // The peer's description may have come first; the exchange empties the slot as it takes it.
    if (pendingRemote_) ApplyRemote(*std::exchange(pendingRemote_, std::nullopt));
}

// Takes one sound description and answers false to a second. A malformed one does not set
// remoteSet_, so a sound one may still follow it.
bool IcePath::SetRemoteDescription(const QByteArray& bytes) {
    if (remoteSet_) return false;
    std::optional<IceDescription> remote = DecodeDescription(bytes);
    if (!remote) return false;
    remoteSet_ = true;
    // A path that already failed has said why; a sound description that
    // comes after is no fault of the peer's.
    if (over_) return true;
    // libnice wants the remote candidates only after local gathering has ended, so an early
    // description waits for OnGatheringDone.
    if (gathered_)
        ApplyRemote(*remote);
    else
        pendingRemote_ = std::move(remote);
    return true;
}

void IcePath::ApplyRemote(const IceDescription& remote) {
    nice_agent_set_remote_credentials(agent_, stream_, remote.ufrag.constData(), remote.pwd.constData());
    GSList* list = nullptr;
    for (const IceCandidate& c : remote.candidates) list = g_slist_append(list, ToNice(c, stream_));
    nice_agent_set_remote_candidates(agent_, stream_, kComponent, list);
    // The list and its candidates remain ours after the call, so both are freed here.
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
    // The wait for a path starts only now; time spent on lookups, gathering or waiting for the
    // peer does not count.
    noPath_.start(noPathMs_);
}

void IcePath::OnStateChanged(unsigned state) {
    if (state == NICE_COMPONENT_STATE_CONNECTED || state == NICE_COMPONENT_STATE_READY) {
        componentUp_ = true;
        MaybeConnected();
    } else if (state == NICE_COMPONENT_STATE_FAILED) {
        // The same state means two things: before the path stood there was no way through,
        // afterwards a working path died.
        if (connected_)
            Lose();
        else
            Fail(NoPathLine());
    }
}

void IcePath::OnSelectedPair(const NiceCandidate* local, const NiceCandidate* remote) {
    // One relayed end is enough for the path to count as relayed. Set before MaybeConnected, which
    // passes it on; a later change of pair updates relayed_ but sends no second Connected.
    relayed_ = local->type == NICE_CANDIDATE_TYPE_RELAYED || remote->type == NICE_CANDIDATE_TYPE_RELAYED;
    paired_ = true;
    MaybeConnected();
}

// Only with a selected pair does a send go anywhere; the state alone may come first.
void IcePath::MaybeConnected() {
    if (connected_ || over_ || !paired_ || !componentUp_) return;
    connected_ = true;
    noPath_.stop();
    // Both clocks start here, so an ENet that never sends anything also runs into its limit.
    sinceHeard_.start();
    sinceEnet_.start();
    // At least four beats fit into the permitted silence, so a single lost keep-alive does not end
    // the path. With the defaults it is min(1000, 5000 / 4) = 1000 ms; with WatchEnet(2000) it is
    // min(1000, 500) = 500 ms. The interval is fixed here, so a limit set later is still checked,
    // but at the old beat.
    const int beat = std::min(kKeepAliveMs, silenceMs_ / 4);
    keepAlive_.start(enetQuietMs_ > 0 ? std::min(beat, enetQuietMs_ / 4) : beat);
    const bool relayed = relayed_;
    QMetaObject::invokeMethod(
        this, [this, relayed] { Q_EMIT Connected(relayed); }, Qt::QueuedConnection);
}

void IcePath::OnReceived(const char* data, unsigned length) {
    // The upper limit is ENet's largest datagram and the marker: 4097 bytes.
    if (over_ || length < 1 || length > static_cast<unsigned>(kMaxDatagram) + 1) {
        ++dropped_;
        return;
    }
    // Whatever arrives in a permitted size counts as a sign of life, before its marker is looked
    // at.
    sinceHeard_.restart();
    if (data[0] == kKeepAlive) return;
    // On the joiner's side ENet's address is unknown until it has sent something, so there is
    // nowhere to deliver to before that.
    if (data[0] != kData || !enetKnown_) {
        ++dropped_;
        return;
    }
    sendto(loop_, data + 1, length - 1, 0, reinterpret_cast<const sockaddr*>(&enet_), sizeof enet_);
}

void IcePath::FromEnet() {
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // The payload is read behind the place for the marker, so it need not be moved. The read
        // takes up to 4097 bytes, one more than is permitted: a larger datagram is cut to 4097 and
        // recognised as too large, where a limit of 4096 would pass it on truncated.
        const ssize_t n =
            recvfrom(loop_, buffer_.data() + 1, buffer_.size() - 1, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) return;
        // The first sender is taken to be ENet, even before the path stands; from then on its
        // address and port must both match.
        if (role_ == Role::Join && !enetKnown_) {
            enet_ = from;
            enetKnown_ = true;
        }
        const bool fromEnet =
            enetKnown_ && from.sin_port == enet_.sin_port && from.sin_addr.s_addr == enet_.sin_addr.s_addr;
        if (!fromEnet || n > kMaxDatagram || !connected_ || over_) {
            ++dropped_;
            continue;
        }
        // Only datagrams that go across the path restart this clock; dropped ones do not keep a
        // quiet connection alive.
        sinceEnet_.restart();
        buffer_[0] = kData;
        nice_agent_send(agent_, stream_, kComponent, static_cast<unsigned>(n) + 1, buffer_.data());
    }
}

void IcePath::Tick() {
    // The host's ENet quiet on a spectator's path: its connection ended.
    if (enetQuietMs_ > 0 && sinceEnet_.elapsed() > enetQuietMs_) return Lose();
    // Looked at once per beat, so a loss shows up to one beat late: with the defaults, between 5
    // and about 6 seconds after the last datagram.
    if (sinceHeard_.elapsed() > silenceMs_) {
        Lose();
        return;
    }
    const char beat = kKeepAlive;
    nice_agent_send(agent_, stream_, kComponent, 1, &beat);
}

// The first value is read when the peer's description is applied, the second when the path
// connects and on each tick; set both before Start for them to count in full.
void IcePath::SetPatience(int noPathMs, int silenceMs) {
    noPathMs_ = noPathMs;
    silenceMs_ = silenceMs;
}

// To be called before the peer's first datagrams arrive; until then OnReceived drops them.
void IcePath::SetEnetPort(std::uint16_t port) {
    enet_ = {};
    enet_.sin_family = AF_INET;
    enet_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    enet_.sin_port = htons(port);
    enetKnown_ = true;
}

// Gives 0 when there is no socket or it was never bound.
std::uint16_t IcePath::LoopbackPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (loop_ < 0 || getsockname(loop_, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

namespace {
const char* const kRelayRefused = "Keine Verbindung: der Relais-Server hat die Zugangsdaten abgelehnt";
const char* const kRelayUnavailable = "Keine Verbindung: der Relais-Server ist nicht erreichbar";
}  // namespace

// Asks for the resolved address, not the configured name, so the answer means something only after
// the lookups are done.
bool IcePath::TurnSet() const { return !turn_.isNull() && !servers_.turnUser.isEmpty(); }

// ICE only tells that no relayed address came; a request of our own tells
// a refused account from a relay that is not there.
void IcePath::CheckRelay() {
    relayCheck_ =
        new RelayCheck(turn_, servers_.turnPort, servers_.turnTcp, servers_.turnUser, servers_.turnPassword, this);
    connect(relayCheck_, &RelayCheck::Done, this, [this](RelayCheck::Verdict verdict) {
        // Kept for NoPathLine in either case. Only a forced relay fails at once; otherwise a
        // direct path may still be found.
        relayRefused_ = verdict == RelayCheck::Verdict::Refused;
        if (servers_.relayOnly) Fail(QString::fromUtf8(relayRefused_ ? kRelayRefused : kRelayUnavailable));
    });
    relayCheck_->Start();
}

// Goes from the most certain cause to the least: account refused, relay used in vain, relay set
// but without an address, no relay at all.
QString IcePath::NoPathLine() const {
    if (relayRefused_) return QString::fromUtf8(kRelayRefused);
    if (relayGathered_) return QStringLiteral("Keine Verbindung: auch über den Relais-Server kein Weg zum Mitspieler");
    if (TurnSet()) return QString::fromUtf8(kRelayUnavailable);
    return QStringLiteral(
        "Keine Verbindung: die Router lassen keinen direkten Weg zu, versuchen Sie es mit einem Relais-Server");
}

void IcePath::Fail(const QString& germanLine) {
    if (over_) return;
    over_ = true;
    noPath_.stop();
    keepAlive_.stop();
    QMetaObject::invokeMethod(
        this, [this, germanLine] { Q_EMIT Failed(germanLine); }, Qt::QueuedConnection);
}

// Reached only from a connected path: Tick runs from MaybeConnected on, and OnStateChanged asks
// connected_ first.
void IcePath::Lose() {
    if (over_) return;
    over_ = true;
    noPath_.stop();
    keepAlive_.stop();
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT Lost(); }, Qt::QueuedConnection);
}

void IcePath::GatheringDoneThunk(NiceAgent*, unsigned, void* self) { static_cast<IcePath*>(self)->OnGatheringDone(); }

void IcePath::StateThunk(NiceAgent*, unsigned, unsigned, unsigned state, void* self) {
    static_cast<IcePath*>(self)->OnStateChanged(state);
}

void IcePath::PairThunk(NiceAgent*, unsigned, unsigned, NiceCandidate* local, NiceCandidate* remote, void* self) {
    static_cast<IcePath*>(self)->OnSelectedPair(local, remote);
}

void IcePath::ReceiveThunk(NiceAgent*, unsigned, unsigned, unsigned length, char* data, void* self) {
    static_cast<IcePath*>(self)->OnReceived(data, length);
}

}  // namespace net
