/*
 * Carries spectators over ICE, on the host's end and on their own. On the host, a question reaches
 * Ask, which builds a path towards the ENet port; the path's local description goes back through
 * the room under the same ticket, and LetGo drops the path when it fails or is lost. On the
 * spectator's end, Start wires rendezvous and path crosswise, each passing on the description the
 * other needs. WatchByCode runs that end behind a modal window and hands the finished path to the
 * watching.
 */
#include "net/internet_watch.h"

#include "net/command_line.h"
#include "net/internet_windows.h"
#include "net/spectators.h"

#include <algorithm>

namespace net {

WatchDesk::WatchDesk(const IceServers& servers, std::function<std::uint16_t()> enetPort, QObject* parent)
    : QObject(parent), servers_(servers), enetPort_(std::move(enetPort)) {}

WatchDesk::~WatchDesk() = default;

// A known ticket is recognised before the places are counted: with Spectators::kMax paths open, a
// spectator asking again still hears Admitted, while a new ticket hears NoPlace.
WatchAnswer WatchDesk::Ask(const QByteArray& ticket, const Peer& spectator) {
    if (closed_) return WatchAnswer::Closed;
    const std::uint16_t port = enetPort_ ? enetPort_() : 0;
    if (port == 0) return WatchAnswer::NotBegun;
    // Asked again by the same spectator: its path is being made already.
    const auto same = std::find_if(paths_.begin(), paths_.end(), [&](const Path& p) { return p.ticket == ticket; });
    if (same != paths_.end()) return WatchAnswer::Admitted;
    if (paths_.size() >= Spectators::kMax) return WatchAnswer::NoPlace;
    auto ice = std::make_unique<IcePath>(IcePath::Role::Host, servers_);
    IcePath* raw = ice.get();
    // The path is not in paths_ yet, so on an unusable description the unique_ptr destroys it on
    // return and no place is taken.
    if (!raw->SetRemoteDescription(spectator.description)) return WatchAnswer::Closed;
    raw->SetEnetPort(port);
    raw->WatchEnet(quietMs_);
    connect(raw, &IcePath::LocalDescription, this, [this, ticket](const QByteArray& description) {
        if (room_) room_->Admit(ticket, description);
    });
    connect(raw, &IcePath::Failed, this, [this, raw] { LetGo(raw); });
    connect(raw, &IcePath::Lost, this, [this, raw] { LetGo(raw); });
    // Stored before Start, so that a failure signalled during the start already finds its entry in
    // LetGo.
    paths_.push_back({ticket, std::move(ice)});
    raw->Start();
    return WatchAnswer::Admitted;
}

// Failed and Lost both lead here; a second signal for the same path finds no entry and changes
// nothing.
void WatchDesk::LetGo(IcePath* ice) {
    const auto it = std::find_if(paths_.begin(), paths_.end(), [ice](const Path& p) { return p.ice.get() == ice; });
    if (it == paths_.end()) return;
    // Not from inside the path's own signal.
    it->ice.release()->deleteLater();
    paths_.erase(it);
}

// ---------------------------------------------------------------- the spectator

InternetWatch::InternetWatch(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {}

InternetWatch::~InternetWatch() = default;

void InternetWatch::Start() {
    const IceServers& servers = setup_.servers.ice;
    if (const QString missing = RelayMissing(servers); !missing.isEmpty()) return Fail(missing);
    RendezvousConfig rc = MeetingPlace(false, setup_.code, setup_.servers, setup_.name, setup_.version);
    rc.watch = true;
    rc.nowMs = setup_.nowMs;
    rendezvous_ = new Rendezvous(rc, this);
    // Shared rather than a child of this object: TakeCarrier gives it away, and it has to outlive
    // the InternetWatch, which WatchByCode keeps on its stack.
    ice_ = std::make_shared<IcePath>(IcePath::Role::Join, servers);
    connect(ice_.get(), &IcePath::LocalDescription, rendezvous_, &Rendezvous::SetLocalDescription);
    connect(ice_.get(), &IcePath::Failed, this, &InternetWatch::Fail);
    connect(ice_.get(), &IcePath::Connected, this, [this](bool relayed) {
        if (failed_ || ready_) return;
        if (relayed) Say(QStringLiteral("über Umweg (Relais)"));
        ready_ = true;
        emit Ready();
    });
    connect(rendezvous_, &Rendezvous::Failed, this, &InternetWatch::Fail);
    connect(rendezvous_, &Rendezvous::Waiting, this, [this] { Say(QStringLiteral("Frage nach einem Platz …")); });
    connect(rendezvous_, &Rendezvous::Met, this, [this](const Peer& host) {
        if (failed_) return;
        Say(QStringLiteral("Verbinde mit %1 …").arg(host.name.isEmpty() ? QStringLiteral("dem Gastgeber") : host.name));
        if (!ice_->SetRemoteDescription(host.description))
            Fail(QStringLiteral("Keine Verbindung: die Antwort des Gastgebers ist unbrauchbar."));
    });
    Say(QStringLiteral("Suche das Spiel …"));
    ice_->Start();
    rendezvous_->Start();
}

std::shared_ptr<QObject> InternetWatch::TakeCarrier() {
    if (!ready_) return nullptr;
    // From here on the path's failures are the watching's: it notices the
    // host's silence itself.
    disconnect(ice_.get(), nullptr, this, nullptr);
    return std::exchange(ice_, nullptr);
}

void InternetWatch::Say(const QString& line) {
    line_ = line;
    emit Progress(line);
}

// The first outcome stands: after a failure or once ready, later failures are dropped. WatchByCode
// reads the reason from line_ after the wait.
void InternetWatch::Fail(const QString& line) {
    if (failed_ || ready_) return;
    failed_ = true;
    line_ = line;
    emit Failed(line);
}

QString WatchByCode(QWidget* owner, const InternetWatch::Setup& setup,
                    const std::function<QString(const WatchTarget&)>& watch) {
    InternetWatch meeting(setup, owner);
    auto* wait = new TInternetWarten(owner, QString());
    wait->LbHinweis->SetCaption(QStringLiteral("Zuschauen beim Spiel im Internet"));
    QObject::connect(&meeting, &InternetWatch::Progress, wait, &TInternetWarten::SetLine);
    QObject::connect(&meeting, &InternetWatch::Failed, wait, &TInternetWarten::Close);
    QObject::connect(&meeting, &InternetWatch::Ready, wait, &TInternetWarten::Close);
    meeting.Start();
    // Start can fail at once, as with a missing relay. Failed has then already been emitted, and a
    // window opened now would wait for a signal that is past.
    if (!meeting.HasFailed()) {
        wait->SetLine(meeting.Line());
        wait->ShowModal();
    }
    const bool cancelled = wait->Cancelled() && !meeting.IsReady();
    delete wait;
    if (cancelled) return {};
    if (!meeting.IsReady()) return meeting.Line();
    // Braces are evaluated from left to right, so the port is read before TakeCarrier leaves ice_
    // null, after which LocalPort would give 0.
    return watch({QStringLiteral("127.0.0.1"), meeting.LocalPort(), meeting.TakeCarrier()});
}

}  // namespace net
