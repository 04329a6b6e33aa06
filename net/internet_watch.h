#pragma once
// Watching an internet match by its code. The host's room goes on
// answering while the match runs, and each spectator it lets in gets an
// ICE path of its own whose shuttle delivers to the host's ENet on
// 127.0.0.1: the session sees one more spectator's connection and nothing
// else. The spectator's own path gives it a port on 127.0.0.1 to watch.

#include "net/ice_path.h"
#include "net/internet.h"
#include "net/rendezvous.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace net {

// The host's side: a path for each spectator it admits, at most
// Spectators::kMax at once. A path goes when it fails, when the spectator's
// side goes silent, and when the host's ENet has sent nothing over it for
// kQuietMs: its connection ended, or never came.
class WatchDesk : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 4000;

    // `enetPort`: where the host's ENet listens while the match runs, 0
    // before; `room` welcomes whom the desk admits.
    WatchDesk(const IceServers& servers, std::function<std::uint16_t()> enetPort, QObject* parent = nullptr);
    ~WatchDesk() override;
    void SetRoom(Rendezvous* room) { room_ = room; }
    // For RendezvousConfig::watchAsked.
    WatchAnswer Ask(const QByteArray& ticket, const Peer& spectator);
    // The match is over: nobody more is let in; the paths there stay until
    // their connections end.
    void Close() { closed_ = true; }
    std::size_t Paths() const { return paths_.size(); }
    // Tests: how long a path may carry nothing from ENet.
    void SetQuiet(int ms) { quietMs_ = ms; }

private:
    struct Path {
        QByteArray ticket;
        std::unique_ptr<IcePath> ice;
    };
    void LetGo(IcePath* ice);

    IceServers servers_;
    std::function<std::uint16_t()> enetPort_;
    Rendezvous* room_ = nullptr;
    std::vector<Path> paths_;
    int quietMs_ = kQuietMs;
    bool closed_ = false;
};

// The spectator's side: asks the room by its code, finds a path to the
// host, and is ready when a port on 127.0.0.1 leads to the host's match.
class InternetWatch : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString code;  // the 16 symbols
        InternetServers servers;
        QString name, version;
        // Tests: the rendezvous' deadlines on their hand.
        std::function<std::int64_t()> nowMs;
    };
    explicit InternetWatch(Setup setup, QObject* parent = nullptr);
    ~InternetWatch() override;

    void Start();
    bool HasFailed() const { return failed_; }
    bool IsReady() const { return ready_; }
    const QString& Line() const { return line_; }
    // Once ready: where to watch, and the path that leads there, to be
    // kept as long as the watching lasts (the port is asked first).
    std::uint16_t LocalPort() const { return ice_ ? ice_->LoopbackPort() : 0; }
    std::shared_ptr<QObject> TakeCarrier();

signals:
    void Progress(const QString& line);
    void Failed(const QString& line);
    void Ready();

private:
    void Say(const QString& line);
    void Fail(const QString& line);

    Setup setup_;
    Rendezvous* rendezvous_ = nullptr;
    std::shared_ptr<IcePath> ice_;
    QString line_;
    bool failed_ = false;
    bool ready_ = false;
};

struct WatchTarget;
// Watches the match of `setup.code` from the window: the wait for a path in
// the joiner's window, then `watch` with where the path leads. Why it could
// not begin (German), or nothing once it began or the player cancelled.
QString WatchByCode(QWidget* owner, const InternetWatch::Setup& setup,
                    const std::function<QString(const WatchTarget&)>& watch);

}  // namespace net
