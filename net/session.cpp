#include "net/session.h"

#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "net/enet_link.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/menu.h"
#include "toolkit/zufall.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace net {

namespace {
// While the clock stands, the peer still hears from this side this often.
constexpr std::int64_t kResendMs = 15;
// Once the goodbye has had this long to go out, the session stops waking
// the program.
constexpr std::int64_t kSleepAfterMs = 2000;

std::int64_t MonotonicMs() {
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}
}  // namespace

Session::Session(TWexa& wexa, SessionConfig config, QObject* parent)
    : QObject(parent),
      wexa_(wexa),
      config_(std::move(config)),
      clock_(&tk::CurrentClock()),
      timing_(config_.fixedDelay),
      rollback_(wexa, lock_, stats_),
      notices_(wexa) {
    if (!config_.nowMs) config_.nowMs = MonotonicMs;
    if (!config_.resolve) config_.resolve = [](const QString& name, std::uint16_t port) { return Resolve(name, port); };
    link_ = std::make_unique<EnetLink>(config_, *clock_, stats_, this);
    Link::Events events;
    events.wake = [this] { Pump(); };
    events.connecting = [this] { emit Connecting(); };
    events.notAnswering = [this] { emit HostNotAnswering(); };
    events.greeted = [this](std::int32_t tod, std::int64_t rtt) { Begin(tod, rtt); };
    events.ticks = [this](const Ticks& t) { OnTicks(t); };
    events.ended = [this](const QString& message, bool desync) { Finish(message, false, desync); };
    link_->SetEvents(std::move(events));
    wexa_.installEventFilter(this);
}

// The window may already be half gone: only the peer is told, and only
// what lives outside the window is let go.
Session::~Session() { TearDown(ByeReason::Quit, true); }

std::uint16_t Session::Port() const { return link_->Port(); }
bool Session::Looking() const { return link_->Looking(); }
const QString& Session::PeerName() const { return link_->PeerName(); }
std::size_t Session::SpectatorCount() const { return link_ ? link_->SpectatorCount() : 0; }
std::size_t Session::SpectatorBytesHeld() const { return link_ ? link_->SpectatorBytesHeld() : 0; }

std::size_t Session::Candidates() const { return link_->Candidates(); }
const Bridge* Session::GetBridge() const { return link_->GetBridge(); }
void Session::SendRaw(const QByteArray& bytes, bool reliable) { link_->SendRaw(bytes, reliable); }

std::int64_t Session::SessionTick() const { return state_ == State::Playing ? clock_->Tick() - base_ : 0; }

bool Session::Open() {
    if (!link_->Open()) {
        message_ = link_->Why();
        return false;
    }
    state_ = State::Waiting;
    if (config_.pumpTimer) {
        pump_ = new QTimer(this);
        pump_->setTimerType(Qt::PreciseTimer);
        connect(pump_, &QTimer::timeout, this, [this] { Pump(); });
        pump_->start(10);
    }
    return true;
}

void Session::Service() { link_->Service(); }

void Session::Pump() {
    if (link_->Servicing()) return;
    link_->Pump();
    const std::int64_t now = Now();
    if (state_ == State::Playing && !finishPending_) Watch(now);
    if (finishPending_ && !inClock_) {
        finishPending_ = false;
        Finish(pendingMessage_, pendingTell_, pendingDesync_);
    }
    if (state_ == State::Ended && pump_ && pump_->isActive()) {
        if (endedAt_ < 0) endedAt_ = now;
        if (now - endedAt_ > kSleepAfterMs) {
            pump_->stop();
            link_->Sleep();
        }
    }
}

void Session::Watch(std::int64_t now) {
    // Waiting counts from the peer's last progress, not its last datagram:
    // a peer that talks but never closes a tick holds the match just as
    // one that is silent.
    if (heldTick_ < 0) lastProgress_ = now;
    const std::int64_t waited = now - lastProgress_;
    if (waited > config_.lostMs) {
        Finish(LostMessage(PeerName()), true);
        return;
    }
    const bool stalled = waited > config_.stallMs;
    if (stalled != stalled_) {
        stalled_ = stalled;
        notices_.Show(stalled_, Slow());
        emit StallChanged(stalled);
    }
    // Both sides may hold for a datagram that was lost: only saying again
    // what this side knows lets either go on.
    if (heldTick_ >= 0 && now - lastSent_ >= kResendMs) SendTicks();
    if (heldTick_ >= 0 && !stalled_ && !inClock_ && lock_.MayRun(static_cast<std::uint32_t>(heldTick_ - base_))) {
        heldTick_ = -1;
        clock_->Release();
    }
    // The link keeps the pace when the match runs the ticks the time
    // allows; a freeze says so by itself and is left out.
    if (timing_.JudgePace(now, stats_.ticksRun, stalled_)) notices_.Show(stalled_, Slow());
}

void Session::SendTicks() {
    Ticks t = lock_.Outgoing();
    const std::int64_t now = Now();
    timing_.Stamp(t, now);
    desync_.Attach(t);
    link_->Send(t);
    lastSent_ = now;
}

void Session::OnTicks(const Ticks& t) {
    const std::int64_t now = Now();
    if (timing_.Heard(t, now, lastSent_ >= 0)) stats_.rttMs = timing_.RoundTrip();
    // The delay follows what this side measured, never what the peer says
    // it uses: a peer claiming a long one would slow this side's own bat.
    // The peer's inputs act as the peer's side only; a message that says
    // otherwise is no honest game's, and none of it is taken.
    const bool peerIsHost = config_.role == Role::Join;
    for (const TickInput& in : t.inputs) {
        if (!ActsAs(in.input, peerIsHost)) {
            ++stats_.dropped;
            ++stats_.wrongSide;
            return;
        }
    }
    const std::uint32_t before = lock_.PeerClosed();
    switch (lock_.Incoming(t)) {
    case Lockstep::Verdict::Taken: break;
    case Lockstep::Verdict::Refused: ++stats_.dropped; return;
    case Lockstep::Verdict::Ahead:
        ++stats_.dropped;
        Finish(QStringLiteral("%1 schickt Takte, die es noch nicht geben kann. Die Verbindung ist getrennt; Sie "
                              "können allein weiterspielen.")
                   .arg(PeerName()),
               true);
        return;
    }
    if (lock_.PeerClosed() > before) {
        lastProgress_ = now;
        const double was = timing_.Pace();
        const double pace = timing_.KeepInStep(t, rollback_.Shown(), lock_.Window());
        if (pace != was) clock_->SetPace(pace);
    }
    if (!desync_.Offer(t, lock_.Closed())) ++stats_.dropped;
    ComparePrints();
}

void Session::Begin(std::int32_t hostTimeOfDay, std::int64_t roundTripMs) {
    timing_.Greeted(roundTripMs);
    hostTimeOfDay_ = hostTimeOfDay;
    // Tick 0 of the match is where each side stands now; from here on both
    // count the same ticks.
    clock_->Settle();
    base_ = clock_->Tick();
    state_ = State::Playing;
    lastProgress_ = Now();
    if (config_.fixedDelay) lock_.SetDelay(config_.fixedDelay);
    lock_.SetWindow(config_.rollback ? Lockstep::kMaxPredict : 0);
    AdaptDelay();
    stats_.maxDelay = lock_.Delay();

    mDremo::Door& door = mDremo::TheDoor();
    // Every seed reads the host's time of day, moved on by the ticks since
    // the match began: the same reading on both machines.
    const auto timeOfDay = [this](std::int32_t) {
        const std::int64_t ms = hostTimeOfDay_ + (clock_->Tick() - base_) * 125 / 8;
        return static_cast<std::int32_t>(ms % kDayMs);
    };
    seat_ = door.Attach(mDremo::Seat::Source,
                        {.take = [this](const mDremo::Input& in) { return LocalInput(in); }, .timeOfDay = timeOfDay});
    // The client size is not the players' to choose during a match: one
    // player's resize would move the playfield and with it the bats' limits
    // under the other's hands. Both start from the same size and keep it.
    door.Apply({mDremo::InputKind::Resize, 768, 592, {}});
    tk::ZufallStart();
    const bool host = config_.role == Role::Host;
    notices_.Begin(ShownName(mDremo::SpielerName, config_.role), PeerName(), host);
    Hook();
    heartbeat_->Start();
    SendTicks();
    emit Started();
}

void Session::Hook() {
    // A recorder hears each tick once, as it finally ran: the ticks run on a
    // guess are not settled (hearing one would put its GAME OVER before the
    // last confirmed inputs); those before the match began are.
    const auto settled = [this](std::int64_t tick) {
        return tick <= base_ || state_ != State::Playing || rollback_.Final(static_cast<std::uint32_t>(tick - base_));
    };
    clocked_ =
        mDremo::TheDoor().Attach(mDremo::Seat::Source, {.mayRun = [this](std::int64_t tick) { return MayRun(tick); },
                                                        .afterTick = [this](std::int64_t tick) { AfterTick(tick); },
                                                        .settled = settled});
    if (!heartbeat_) {
        heartbeat_ = new tk::TTimer(this, 1);
        heartbeat_->setObjectName(QStringLiteral("NetzTakt"));
        rollback_.SetHeartbeat(heartbeat_);
    }
}

bool Session::LocalInput(const mDremo::Input& in) {
    using mDremo::InputKind;
    const bool host = config_.role == Role::Host;
    mDremo::Input out = in;
    switch (in.kind) {
    case InputKind::Key:
        if (in.a == tk::VK_ESCAPE) {
            // The question is this player's alone and no input of the
            // match: neither the Esc nor a "Nein" goes into the match log.
            wexa_.BeendenFragen(false);
            return true;
        }
        // Either key pair moves this machine's own bat.
        if (host && in.a == tk::VK_UP) out.a = tk::VK_W;
        if (host && in.a == tk::VK_DOWN) out.a = tk::VK_S;
        if (!host && in.a == tk::VK_W) out.a = tk::VK_UP;
        if (!host && in.a == tk::VK_S) out.a = tk::VK_DOWN;
        break;
    case InputKind::Mouse:
        out.b = host ? tk::ssLeft : tk::ssRight;
        out.a = std::clamp(in.a, -kMaxMouseY, kMaxMouseY);
        break;
    case InputKind::Menu:
        if (in.a == static_cast<int>(mDremo::MenuCommand::NamenAendern)) return true;
        break;
    case InputKind::Resize: return true;
    default: return false;
    }
    // What the peer would refuse is never sent: it would be sent again in
    // every message after it, and the peer would refuse them all.
    if (!stalled_ && ValidInput(out)) lock_.Schedule(out, timing_.CommandDelay(lock_.Delay()));
    return true;
}

bool Session::MayRun(std::int64_t tick) {
    if (tick <= base_) return true;
    // The program's clock may pass a tick boundary between taking tick 0
    // and starting the heartbeat, so the first tick asked for can lie one
    // further on. Nothing has run yet: that tick becomes tick 1, or the
    // lockstep would wait for a tick that never comes.
    if (!ranAny_) base_ = tick - 1;
    if (state_ != State::Playing || finishPending_) return false;
    const auto s = static_cast<std::uint32_t>(tick - base_);
    if (rollback_.Rerunning(s)) {
        rollback_.Hear(s);
        return true;
    }
    inClock_ = true;
    Service();
    inClock_ = false;
    if (state_ != State::Playing || finishPending_) return false;
    // The clock asks again from the confirmed tick on.
    if (rollback_.GoBack()) return true;
    if (!stalled_ && lock_.MayRun(s)) {
        heldTick_ = -1;
        rollback_.Hear(s);
        return true;
    }
    heldTick_ = tick;
    if (countedWait_ != tick) {
        countedWait_ = tick;
        ++stats_.ticksWaited;
    }
    return false;
}

void Session::AfterTick(std::int64_t tick) {
    if (tick <= base_ || state_ != State::Playing) return;
    const auto s = static_cast<std::uint32_t>(tick - base_);
    const bool final = rollback_.Final(s);
    inClock_ = true;
    if (!ranAny_ && config_.firstTick) config_.firstTick();
    ranAny_ = true;
    for (const mDremo::Input& in : lock_.Inputs(s, config_.role == Role::Host)) mDremo::TheDoor().Apply(in);
    rollback_.Ran(s, final);
    if (final) {
        lock_.Confirm(s);
        if (DesyncCheck::Due(s)) TakePrint(s);
    }
    lock_.Ran(s);
    if (!rollback_.Done(s)) {
        AdaptDelay();
        SendTicks();
        Service();
    }
    inClock_ = false;
}

void Session::TakePrint(std::uint32_t s) {
    desync_.Take(s, mDremo::CaptureMatch(wexa_).Fingerprint());
    ComparePrints();
}

void Session::ComparePrints() {
    const std::optional<std::uint32_t> differs = desync_.Compare();
    if (!differs || state_ != State::Playing || finishPending_) return;
    Finish(
        QStringLiteral("Die beiden Spiele sind auseinandergelaufen (Takt %1). Das Spiel ist angehalten.").arg(*differs),
        true, true);
}

void Session::AdaptDelay() {
    if (!timing_.Adapts()) return;
    lock_.SetDelay(timing_.Delay(lock_.Delay(), lock_.Window(), Now()));
    stats_.maxDelay = std::max(stats_.maxDelay, lock_.Delay());
}

void Session::Finish(const QString& message, bool tellPeer, bool desync) {
    if (state_ == State::Ended) return;
    if (inClock_) {
        // Not from inside the clock's own call: its hooks are let go later.
        if (!finishPending_) {
            finishPending_ = true;
            pendingMessage_ = message;
            pendingTell_ = tellPeer;
            pendingDesync_ = desync;
        }
        return;
    }
    TearDown(tellPeer ? std::optional(desync ? ByeReason::Desync : ByeReason::Lost) : std::nullopt, false, false);
    // Only once the clock is held, so the log ends on the tick the match
    // stands at and a check of it plays up to there.
    if (desync && config_.keepLog) logFile_ = config_.keepLog();
    message_ = DesyncCheck::Naming(message, logFile_);
    const QPointer<Session> self(this);
    emit Ended(message_);
    // Whoever heard the end has ended the log by now: the spectators get
    // it whole.
    if (self) link_->PartSpectators(desync ? ByeReason::Desync : ByeReason::Lost);
}

void Session::Leave() {
    if (state_ == State::Ended || state_ == State::Idle) return;
    TearDown(ByeReason::Quit, false);
}

// Every way a session ends comes here: a parting, the player leaving, the
// session destroyed with the window (`windowGone`: nothing of the window
// is touched, the match is not run again).
void Session::TearDown(std::optional<ByeReason> tell, bool windowGone, bool spectators) {
    EndMatch(tell, windowGone);
    // Only after the match's last ticks, which the guesses may still have
    // made: the spectators' logs end where the host's does.
    if (spectators) link_->PartSpectators(ByeReason::Quit);
}

void Session::EndMatch(std::optional<ByeReason> tell, bool windowGone) {
    if (tell && (state_ == State::Waiting || state_ == State::Playing)) link_->Part(*tell);
    if (state_ != State::Playing) {
        if (!windowGone) state_ = State::Ended;
        link_->SetOver();
        return;
    }
    // The peer is gone: the guesses since the last confirmed tick are what
    // happened, and the log must hold them.
    if (!windowGone) rollback_.RunGuessesAsFinal(*clock_, base_);
    ReleaseHooks();
    if (windowGone) return;
    if (heartbeat_) heartbeat_->Stop();
    // The match stands until the player has read why it ended.
    hold_ = mDremo::TheDoor().Attach(mDremo::Seat::Source, {.mayRun = [](std::int64_t) { return false; }});
    heldTick_ = -1;
    stalled_ = false;
    timing_.ResetSlow();
    notices_.End();
    state_ = State::Ended;
    link_->SetOver();
}

void Session::ReleaseHooks() {
    if (timing_.Pace() != 1.0) {
        timing_.ResetPace();
        clock_->SetPace(1.0);
    }
    tk::MuteBeeps(false);
    mDremo::TheDoor().SetQuiet(false);
    seat_.Release();
    clocked_.Release();
}

void Session::Dismiss() {
    if (!hold_) return;
    hold_.Release();
    if (clock_->Held()) clock_->Release();
}

bool Session::eventFilter(QObject* watched, QEvent* event) {
    // The window closes: the peer learns it now, not after a timeout.
    if (watched == &wexa_ && event->type() == QEvent::Close) Leave();
    return QObject::eventFilter(watched, event);
}

}  // namespace net
