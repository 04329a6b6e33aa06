/*
 * Opens a Watching and blocks in a nested event loop until the bytes it gathers decode to a first
 * record, it ends, or the user cancels. Each Grew or Ended signal runs the same check, which also
 * fills the log handed back. The Watching passes to the caller only if the log began and nobody
 * cancelled; otherwise it is destroyed on return.
 */
#include "net/watch_start.h"

#include "net/watching.h"
#include "net/windows.h"

#include <QElapsedTimer>
#include <QEventLoop>

#include <utility>

namespace net {

WatchStart StartWatching(const WatchTarget& target, const QString& gameVersion, QWidget* owner,
                         std::function<std::int64_t()> nowMs) {
    Watching::Config c;
    c.address = target.address;
    c.port = target.port;
    c.gameVersion = gameVersion;
    // Shared, because the closure outlives this call inside the Watching's Config.
    if (!nowMs) {
        auto since = std::make_shared<QElapsedTimer>();
        since->start();
        nowMs = [since] { return since->elapsed(); };
    }
    c.nowMs = std::move(nowMs);
    WatchStart out;
    auto w = std::make_unique<Watching>(c);
    if (!w->Open()) {
        out.why = w->Why();
        return out;
    }
    // Begun once the records of a first closed tick are there.
    const auto begun = [&] {
        // Grew also comes for the players' names, when no tick may have closed yet.
        if (w->GetState() == Watching::State::Ended || w->Closed() < 0) return false;
        match::Decoded d = match::Decode(w->Bytes());
        if (!d.ok || d.log.records.empty()) return false;
        out.log = std::move(d.log);
        out.closed = w->Closed();
        return true;
    };
    QEventLoop loop;
    TWarten* wait = owner ? new TWarten(owner, QStringLiteral("Verbinde mit dem Gastgeber …"),
                                        QStringLiteral("%1, Port %2 (UDP)").arg(target.address).arg(target.port),
                                        QStringLiteral("Sie schauen zu, sobald die Partie beginnt."))
                          : nullptr;
    const auto look = [&] {
        if (!begun() && w->GetState() != Watching::State::Ended) return;
        if (wait) wait->Close();
        loop.quit();
    };
    // With `loop` as context these connections end when this function returns; the Watching lives
    // on and must not call into its locals.
    QObject::connect(w.get(), &Watching::Grew, &loop, look);
    QObject::connect(w.get(), &Watching::Ended, &loop, look);
    bool cancelled = false;
    if (wait) {
        wait->ShowModal();
        cancelled = wait->Cancelled();
        delete std::exchange(wait, nullptr);
    } else {
        loop.exec();
    }
    if (cancelled || out.log.records.empty()) {
        // A cancelled wait leaves `why` empty, which is how the caller tells it from a failure.
        if (!cancelled) out.why = w->Why().isEmpty() ? QStringLiteral("Der Gastgeber schickt keine Partie.") : w->Why();
        w->Leave();
        out.log = {};
        return out;
    }
    out.watching = std::move(w);
    return out;
}

}  // namespace net
