#include "net/discovery.h"

#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QStringDecoder>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace net {

namespace {
constexpr char kMagic[] = "WEXA-SPIEL";
constexpr int kMagicBytes = sizeof kMagic - 1;
// 1: a waiting host's name. 2: what the game does, and both names of a
// running match.
constexpr std::uint8_t kFirstFormat = 1;
constexpr std::uint8_t kFormat = 2;
constexpr int kMaxNameBytes = 120;

// `name` cut to what is shown and to `bytes`, on a character's edge (a
// name cut inside a character would not decode).
QByteArray CutName(const QString& name, int bytes) {
    QString shown = name.left(kMaxAnnouncedName);
    // A character outside the first plane is two halves, cut together.
    const auto chop = [&shown] { shown.chop(shown.size() > 1 && shown.back().isLowSurrogate() ? 2 : 1); };
    if (shown.size() < name.size() && shown.back().isHighSurrogate()) shown.chop(1);
    while (shown.toUtf8().size() > bytes) chop();
    return shown.toUtf8();
}

bool Shown(const QChar c) {
    return c.category() != QChar::Other_Control && c.category() != QChar::Other_Format && c != QChar::LineSeparator &&
           c != QChar::ParagraphSeparator;
}

// Reads a datagram front to back; every read past its end fails it.
struct Reader {
    const QByteArray& b;
    qsizetype at = 0;
    bool ok = true;

    int Byte() {
        if (at >= b.size()) ok = false;
        return ok ? std::uint8_t(b[at++]) : 0;
    }
    // A name: shown in a list as plain text, so no line breaks or other
    // control characters. Empty only where `empty` allows it.
    QString Name(bool empty) {
        const int bytes = Byte();
        if (!ok || (bytes == 0 && !empty) || bytes > kMaxNameBytes || at + bytes > b.size()) return Fail();
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = utf8.decode(b.mid(at, bytes));
        at += bytes;
        if (utf8.hasError() || name.size() > kMaxAnnouncedName || !std::all_of(name.begin(), name.end(), Shown))
            return Fail();
        return name;
    }
    // The version ends the datagram: printable ASCII without spaces.
    QString Version() {
        const int bytes = Byte();
        if (!ok || bytes == 0 || bytes > kMaxAnnouncedVersion || at + bytes != b.size()) return Fail();
        for (qsizetype i = at; i < b.size(); ++i)
            if (b[i] < '!' || b[i] > '~') return Fail();
        at += bytes;
        return QString::fromLatin1(b.mid(at - bytes));
    }
    QString Fail() {
        ok = false;
        return {};
    }
};
}  // namespace

QByteArray EncodeAnnouncement(const Announcement& a) {
    const bool running = a.state == Announcement::State::Running;
    const QByteArray name = CutName(a.name, running ? kMaxNameBytes / 2 : kMaxNameBytes);
    const QByteArray opponent = running ? CutName(a.opponent, kMaxNameBytes / 2) : QByteArray();
    const QByteArray version = a.version.toLatin1().left(kMaxAnnouncedVersion);
    QByteArray out(kMagic, kMagicBytes);
    out.append(char(kFormat));
    out.append(char(a.port >> 8));
    out.append(char(a.port & 0xff));
    out.append(char(running ? 1 : 0));
    out.append(char(a.placeFree ? 1 : 0));
    for (const QByteArray& text : {name, opponent, version}) {
        out.append(char(text.size()));
        out.append(text);
    }
    return out;
}

std::optional<Announcement> DecodeAnnouncement(const QByteArray& b) {
    if (b.size() > kMaxAnnouncementBytes || !b.startsWith(QByteArrayView(kMagic, kMagicBytes))) return std::nullopt;
    Reader r{b, kMagicBytes};
    const int format = r.Byte();
    // A newer game's news could be misread: it is not listed.
    if (format != kFirstFormat && format != kFormat) return std::nullopt;
    Announcement a;
    a.port = static_cast<std::uint16_t>(r.Byte() << 8);
    a.port |= static_cast<std::uint16_t>(r.Byte());
    if (format == kFormat) {
        const int state = r.Byte(), place = r.Byte();
        if (state > 1 || place > 1) return std::nullopt;
        a.state = state == 1 ? Announcement::State::Running : Announcement::State::Waiting;
        a.placeFree = place == 1;
    }
    a.name = r.Name(false);
    const bool running = a.state == Announcement::State::Running;
    if (format == kFormat) a.opponent = r.Name(!running);
    // Waiting, nobody plays against the host yet.
    if (r.ok && running != !a.opponent.isEmpty()) return std::nullopt;
    a.version = r.Version();
    if (!r.ok || a.port == 0) return std::nullopt;
    return a;
}

Announcer::Announcer(const Announcement& what, std::uint16_t toPort, QObject* parent)
    : QObject(parent),
      bytes_(EncodeAnnouncement(what)),
      toPort_(toPort),
      socket_(new QUdpSocket(this)),
      timer_(new QTimer(this)) {
    // Port 0 lets the system pick one; this socket only sends.
    socket_->bind(QHostAddress::AnyIPv4, 0);
    timer_->setInterval(1000);
    connect(timer_, &QTimer::timeout, this, &Announcer::SendNow);
    timer_->start();
    // The timer first fires after a second, so one announcement goes out at once.
    SendNow();
}

Announcer::~Announcer() = default;

// One function shared by all announcers and asked before each sending. While it is empty, nothing
// is held back.
std::function<bool()>& Announcer::Guard() {
    static std::function<bool()> guard;
    return guard;
}

void Announcer::Follow(std::function<Announcement()> what) {
    what_ = std::move(what);
    SendNow();
}

void Announcer::SendNow() {
    if (what_) bytes_ = EncodeAnnouncement(what_());
    if (Guard() && !Guard()()) return;
    QList<QHostAddress> to{QHostAddress(QHostAddress::Broadcast)};
    for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
        if (!(i.flags() & QNetworkInterface::IsUp) || (i.flags() & QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& e : i.addressEntries())
            if (!e.broadcast().isNull() && !to.contains(e.broadcast())) to << e.broadcast();
    }
    // Games on this machine hear it over loopback.
    to << QHostAddress(QStringLiteral("127.255.255.255"));
    // A network that is not there (no route) is no error worth telling.
    for (const QHostAddress& a : to)
        if (socket_->writeDatagram(bytes_, a, toPort_) == bytes_.size()) ++sent_;
}

Finder::Finder(std::uint16_t port, QObject* parent, std::function<std::int64_t()> nowMs)
    : QObject(parent), nowMs_(std::move(nowMs)) {
    elapsed_.start();
    // A socket of our own, read while it holds anything: the notifier
    // answers as long as datagrams wait, so no burst or flood can leave it
    // waiting for a wake-up that never comes.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    // Several games on one machine may each have a join question open.
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(port);
    if (fd_ >= 0 && (::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                     ::bind(fd_, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(static_cast<qintptr>(fd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &Finder::Read);
}

Finder::~Finder() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t Finder::Now() const { return nowMs_ ? nowMs_() : elapsed_.elapsed(); }

void Finder::Read() {
    // A flood is read in slices, so the dialog keeps answering; what is
    // left wakes the notifier again, and the kernel drops what overflows.
    for (int n = 0; n < kMaxReadsPerWake; ++n) {
        char buf[kMaxAnnouncementBytes + 1];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // The length it had, so an oversized datagram is not taken for a
        // shorter one.
        const ssize_t got = ::recvfrom(fd_, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        ++received_;
        const QByteArray bytes(buf, static_cast<qsizetype>(std::min<ssize_t>(got, sizeof buf)));
        Take(bytes, QHostAddress(ntohl(from.sin_addr.s_addr)));
    }
}

bool Finder::WithinPace(const QHostAddress& from, std::int64_t now) {
    auto it = std::find_if(senders_.begin(), senders_.end(), [&](const Sender& s) { return s.address == from; });
    if (it == senders_.end()) {
        // The sender heard longest ago makes room.
        if (senders_.size() >= kMaxSenders)
            senders_.erase(std::min_element(senders_.begin(), senders_.end(),
                                            [](const Sender& a, const Sender& b) { return a.heardMs < b.heardMs; }));
        senders_.push_back({from, kSenderBurst, now});
        it = senders_.end() - 1;
    }
    it->allowance = std::min(kSenderBurst, it->allowance + static_cast<double>(now - it->heardMs) * kSenderRate / 1000);
    it->heardMs = now;
    if (it->allowance < 1) return false;
    it->allowance -= 1;
    return true;
}

void Finder::Take(const QByteArray& bytes, const QHostAddress& from) {
    const std::int64_t now = Now();
    QHostAddress address = from;
    if (const auto v4 = address.toIPv4Address(); address.protocol() == QAbstractSocket::IPv6Protocol && v4)
        address = QHostAddress(v4);
    // No waiting game talks this fast: what it announces leaves the list,
    // and makes room for the games that keep a host's pace.
    if (!WithinPace(address, now)) {
        ++dropped_;
        if (std::erase_if(games_, [&](const Game& g) { return g.address == address; }) > 0) emit Changed();
        return;
    }
    const std::optional<Announcement> a = DecodeAnnouncement(bytes);
    if (!a) {
        ++dropped_;
        return;
    }
    std::erase_if(games_, [now](const Game& g) { return now - g.heardMs > kForgetMs; });
    for (Game& g : games_)
        if (g.address == address && g.what.port == a->port) {
            const bool changed = g.what != *a;
            g.what = *a;
            g.heardMs = now;
            if (changed) emit Changed();
            return;
        }
    // One machine fills a few places at most, so a flood from one sender
    // leaves room for the others.
    const auto fromThere =
        std::count_if(games_.begin(), games_.end(), [&](const Game& g) { return g.address == address; });
    if (games_.size() >= kMaxGames || fromThere >= kMaxPerSender) {
        ++dropped_;
        return;
    }
    games_.push_back({*a, address, now});
    emit Changed();
}

std::vector<Finder::Game> Finder::Games() const {
    // Filters by age again because Take erases old entries only when a valid announcement arrives;
    // on a quiet network they would otherwise stay listed.
    const std::int64_t now = Now();
    std::vector<Game> out;
    for (const Game& g : games_)
        if (now - g.heardMs <= kForgetMs) out.push_back(g);
    return out;
}

}  // namespace net
