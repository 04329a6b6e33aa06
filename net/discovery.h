#pragma once
// Games on the local network find each other: a host that waits for a
// player, or whose match may be watched, announces itself about once a
// second by UDP broadcast, and the join question lists what it hears. An announcement is written by anyone
// on the network, so it is checked like every datagram from outside: a
// small fixed size, a format name and version, a name shown as plain text.

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;
class QUdpSocket;

namespace net {

// The port announcements go to; the game's own port is one below it.
constexpr std::uint16_t kAnnouncePort = 47475;

struct Announcement {
    QString name;  // the host's name: the waiting player's
    std::uint16_t port = 0;
    QString version;  // the game's version
    // Older games announce only a wait, and are read so.
    enum class State : std::uint8_t { Waiting, Running } state = State::Waiting;
    QString opponent = {};  // who plays against the host, while the match runs
    bool placeFree = true;  // a running match has a spectator's place left
    bool operator==(const Announcement&) const = default;
};

constexpr int kMaxAnnouncementBytes = 160;
constexpr int kMaxAnnouncedName = 40;     // characters shown of a name
constexpr int kMaxAnnouncedVersion = 16;  // bytes of a version

// Always in the newest format; a running match's two names share the
// room one name has.
QByteArray EncodeAnnouncement(const Announcement& a);
// Nothing for a datagram that is not a well-formed announcement, or is in
// a format newer than this game reads.
std::optional<Announcement> DecodeAnnouncement(const QByteArray& bytes);

// Announces while it lives: at once, then once a second, to the limited
// broadcast address, the broadcast address of each network this machine is
// on, and this machine itself.
class Announcer : public QObject {
    Q_OBJECT
public:
    Announcer(const Announcement& what, std::uint16_t toPort = kAnnouncePort, QObject* parent = nullptr);
    ~Announcer() override;
    void SendNow();
    // From now on says what `what` gives, asked before each announcement
    // (a match's news, such as its places, is heard within a second), and
    // says it at once.
    void Follow(std::function<Announcement()> what);
    int Sent() const { return sent_; }
    // Asked before each announcement leaves; false keeps it in. The test
    // suite's guard: nothing it runs announces beyond a private network.
    static std::function<bool()>& Guard();

private:
    QByteArray bytes_;
    std::function<Announcement()> what_;
    std::uint16_t toPort_;
    QUdpSocket* socket_;
    QTimer* timer_;
    int sent_ = 0;
};

// Listens for announcements and keeps a short list of the games heard in
// the last few seconds. A flood cannot grow the list past its bound, each
// wake-up reads a bounded number of datagrams, and a sender that talks far
// faster than a waiting game is not listed while it does.
class Finder : public QObject {
    Q_OBJECT
public:
    struct Game {
        Announcement what;
        QHostAddress address;
        std::int64_t heardMs = 0;
    };
    static constexpr std::size_t kMaxGames = 12;
    static constexpr int kMaxPerSender = 2;
    static constexpr int kMaxReadsPerWake = 64;
    static constexpr std::int64_t kForgetMs = 3500;
    // A host announces once a second, which may arrive two or three times
    // (to every broadcast address); a sender allowed this many datagrams a
    // second, and this many at once, is well within that.
    static constexpr double kSenderRate = 6;
    static constexpr double kSenderBurst = 12;
    static constexpr std::size_t kMaxSenders = 64;  // senders whose pace is kept

    // `nowMs`: the finder's own monotonic milliseconds (a test's hand).
    explicit Finder(std::uint16_t port = kAnnouncePort, QObject* parent = nullptr,
                    std::function<std::int64_t()> nowMs = {});
    ~Finder() override;
    bool Listening() const { return fd_ >= 0; }
    // The games heard lately, oldest first.
    std::vector<Game> Games() const;
    // A datagram as it came from `from`: what the socket hands on.
    void Take(const QByteArray& bytes, const QHostAddress& from);
    int Dropped() const { return dropped_; }
    // Datagrams read off the socket so far.
    std::int64_t Received() const { return received_; }

signals:
    void Changed();

private:
    struct Sender {
        QHostAddress address;
        double allowance = kSenderBurst;
        std::int64_t heardMs = 0;
    };
    void Read();
    bool WithinPace(const QHostAddress& from, std::int64_t now);
    std::int64_t Now() const;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::function<std::int64_t()> nowMs_;
    QElapsedTimer elapsed_;
    std::vector<Game> games_;
    std::vector<Sender> senders_;
    int dropped_ = 0;
    std::int64_t received_ = 0;
};

}  // namespace net
