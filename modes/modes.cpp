/*
 * Runs the program's one window through its modes: the plain game, a match against the computer, a
 * network match and a replay, watching a running match being a replay that grows. A mode is
 * described by a Choice; Begin builds the first window from it, and Switch tears the old window
 * down and builds the next, so nothing is converted in place. The menu handlers ask whether a
 * running match may be left, fill in a Choice and hand it to Switch. The recorder, the path in
 * logFile_ and the flag keepLog_ belong together: the flag decides whether the file outlives its
 * window. Teardown order matters throughout, as steering, replay, window and clock refer to one
 * another.
 */
#include "modes/modes.h"

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/gamepads.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "match/replay_bar.h"
#include "match/steering.h"
#include "modes/settings.h"
#include "modes/windows.h"
#include "net/announce.h"
#include "net/internet_windows.h"
#include "net/join_list.h"
#include "net/session.h"
#include "net/watch_start.h"
#include "net/watching.h"
#include "pieces/mBall.h"
#include "toolkit/clock.h"
#include "toolkit/gamepads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>

namespace modes {

namespace {
const QString kReplayCaption = QStringLiteral("W E X A - Das Spiel (Wiedergabe)");

// Null while a clock of another kind is installed, such as a replay's ManualClock, so the result
// has to be tested before use.
tk::RealClock* Real() { return dynamic_cast<tk::RealClock*>(&tk::CurrentClock()); }

// The chosen level is known only from the arrow in front of its menu caption; changing that prefix
// elsewhere would make LevelOf fall back to Leicht.
bool Marked(const tk::TMenuItem* item) { return item->Caption().startsWith(QLatin1String("-->")); }

mDremo::MenuCommand LevelOf(const TWexa& w) {
    using mDremo::MenuCommand;
    return Marked(w.Schwer1) ? MenuCommand::Schwer : Marked(w.Normal1) ? MenuCommand::Normal : MenuCommand::Leicht;
}

// The file of a recording that held no match yet, made afresh for the
// next window (the empty one went with the window before).
std::unique_ptr<match::Recorder> RecordAgain(const std::string& file, const QString& version) {
    // On failure the result is null and the reason has gone to stderr. Switch then clears the
    // choice's path, so the new window plays on unrecorded.
    std::string error;
    auto r = match::Recorder::Create(file, version.toStdString(), error);
    if (!r) std::fprintf(stderr, "wexa: \u201E%s\u201C: %s\n", file.c_str(), error.c_str());
    return r;
}

// Compares the label's text, so only exactly "0" counts as having no lives left.
bool Out(const tk::TLabel* lives) { return lives->Caption() == QLatin1String("0"); }
}  // namespace

Modes::Modes(QString gameVersion, QObject* parent) : QObject(parent), version_(std::move(gameVersion)) {}

Modes::~Modes() { Finish(); }

// Without a recorder the path must be empty as well: Record takes a path that is set to mean that
// a log is being written and has to be kept.
void Modes::Begin(Choice choice, std::unique_ptr<match::Recorder> recorder) {
    recorder_ = std::move(recorder);
    if (!recorder_) choice.record.clear();
    Build(std::move(choice), true);
}

// Settles which file the coming match is logged to and whether it stays. A path in the choice
// means the player asked for it, and the recorder already exists; a network match without one gets
// a recorder here. In the other cases logFile_ and keepLog_ stay as they were. Build calls this
// before it makes the window, so the recorder is attached by then.
void Modes::Record(const Choice& choice) {
    if (!choice.record.empty()) {
        logFile_ = choice.record;
        keepLog_ = true;
    } else if (choice.kind == Choice::Kind::Network) {
        // Two games that part cannot be made to part again at will: each side
        // records its match, and keeps the log only when that happens.
        logFile_ = net::NewMatchLogPath().toStdString();
        keepLog_ = false;
        std::string error;
        recorder_ = match::Recorder::Create(logFile_, version_.toStdString(), error);
        if (!recorder_) {
            std::fprintf(stderr, "wexa: %s: %s\n", match::Quoted(logFile_).c_str(), error.c_str());
            // An empty path keeps the later clean-up from removing a file that was never created.
            logFile_.clear();
        }
    }
    if (recorder_) recorder_->Attach();
}

// A window made later takes the place of the one before.
void Modes::Present(const std::function<void(TWexa&)>& place) {
    // Placed before it is shown, so the window does not appear elsewhere first and then move.
    if (place) place(*window_);
    if (showNew_) window_->show();
    emit WindowChanged(window_);
}

// Makes the window for a choice and sets its mode. With `first` false the old window still exists,
// so a network choice is not connected here; Switch does that after deleting it. The replay branch
// returns early and never reaches the opponent, the level or the start command.
bool Modes::Build(Choice choice, bool first, const std::function<void(TWexa&)>& place) {
    replayOver_ = false;
    Record(choice);
    const bool replay = choice.kind == Choice::Kind::Replay;
    if (replay) {
        // The clock in force is remembered because it drives the replay's own clock through Drive
        // and is put back by EndReplayClock. The manual clock has to be installed before the
        // window is made, so that the window is built under it.
        outerClock_ = &tk::CurrentClock();
        replayClock_ = std::make_unique<tk::ManualClock>(QDateTime::currentDateTime());
        tk::InstallClock(replayClock_.get());
        replay_ = std::make_unique<match::Replay>(std::move(choice.log));
        // Spectate fills liveEnd with the last closed tick, which can lie beyond what the log's
        // records show. The replay's own records are handed back unchanged; only the end is new.
        if (choice.liveEnd >= 0) replay_->Extend(replay_->Recorded(), choice.liveEnd);
        replayFile_ = choice.replayFile;
        replay_->Attach(*replayClock_, true);
    }
    // What the player sees first comes first; a replay asks nothing.
    if (first && !replay) TSpielername::ShowAhead();
    if (!replay) seed_ = computer::SeedGame(choice.opponent);
    // Later windows get the name TearDown saved in person_. A replay's window goes without it, as
    // the match it shows is not this player's.
    window_ = first || replay ? new TWexa : new TWexa(person_);
    if (recorder_) recorder_->EndWith(window_);
    current_ = choice;
    AddItems();
    if (replay) {
        // The first picture is there before the window shows.
        BeginReplay(choice.speed);
        // A new connection waits in pendingWatch_ until here. Put straight into watching_, it
        // would be closed by the TearDown that runs before this Build.
        if (choice.follow && pendingWatch_) {
            watching_ = std::move(pendingWatch_);
            carrier_ = std::move(pendingCarrier_);
            Follow(*watching_);
        }
        if (!first) Present(place);
        SetMode(Now::Replay);
        // A replay can be finished as soon as it is opened. ReplayEnded comes after SetMode
        // because it sets the mode to Plain, which SetMode(Now::Replay) would otherwise overwrite.
        if (replay_->Finished()) ReplayEnded();
        return true;
    }
    opponent_ = computer::Attach(choice.opponent, *window_);
    if (watchGamepads) AttachGamepads(*window_)->WatchSystem();
    ShowSides(choice.opponent);
    SetMode(choice.opponent.Active() ? Now::Computer : Now::Plain);
    // Two games of a network match must begin alike: the level is theirs.
    if (choice.kind != Choice::Kind::Network) KeepLevel(choice.level);
    if (!first) Present(place);
    // A later window waits for its player once the one before is gone.
    if (choice.kind == Choice::Kind::Network && first) AttachNetwork(choice.network);
    // The start goes through the door like a click in the menu, so the listener KeepLevel attached
    // above hears it. With level Normal, this Start is what makes the Normal command follow.
    if (choice.start && choice.kind != Choice::Kind::Network)
        mDremo::TheDoor().FromDesktop(
            {mDremo::InputKind::Menu, static_cast<std::int32_t>(mDremo::MenuCommand::Start), 0, {}});
    return true;
}

// Connects the window that stands now to a network match. The state is looked at straight after
// net::AttachNetwork returns: a session in Playing means the match is on, anything else means none
// came and the plain game stays.
void Modes::AttachNetwork(const net::NetOptions& given) {
    net::NetOptions options = given;
    // Only a join without an address falls back on the remembered one and saves what is used; an
    // address given beforehand leaves the settings alone.
    if (options.mode == net::NetOptions::Mode::Join && options.address.isEmpty()) {
        options.lastAddress = LoadSettings().address;
        options.remember = SaveAddress;
    }
    options.settingsFile = SettingsFile();
    options.watch = [this](const net::WatchTarget& target) { return WatchGame(target); };
    options.internet.nowMs = internetClock;
    const bool hosting =
        options.mode == net::NetOptions::Mode::Host || options.mode == net::NetOptions::Mode::InternetHost;
    if (hosting && recorder_) {
        // Spectators get the host's own log, every tick as it closes.
        auto live = std::make_shared<match::LiveLog>();
        // The recorder and the session's options share this one log: the recorder fills it, and
        // the session reads it for spectators.
        recorder_->ShareLive(live);
        options.live = live;
    }
    if (options.mode == net::NetOptions::Mode::Host) {
        const QString version = version_;
        options.opened = [version](net::Session& s) { return net::AnnounceHost(s, version); };
    }
    std::function<QString()> keep;
    if (recorder_)
        keep = [this] {
            // Uses recorder_ without a test, so it must be called before dropLog has let the
            // recorder go. Setting keepLog_ is what makes dropLog spare the file afterwards.
            recorder_->Finish();
            keepLog_ = true;
            return QString::fromStdString(logFile_);
        };
    net::AttachNetwork(*window_, options, version_, std::move(keep));
    // The network's own log goes once the match is over: kept where the
    // session kept it, else removed.
    auto dropLog = [this] {
        // Makes a second call do nothing. TearDown, for one, drops the recorder itself before it
        // tells the session to leave, and an Ended that follows then finds nothing to finish or
        // remove.
        if (!recorder_) return;
        recorder_->Finish();
        recorder_.reset();
        if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
        logFile_.clear();
        keepLog_ = false;
    };
    net::Session* session = window_->findChild<net::Session*>();
    if (!session || session->GetState() != net::Session::State::Playing) {
        // No match came: a recording the player chose waits for the next
        // one, in the plain game.
        if (!keepLog_) dropLog();
        SetMode(Now::Plain);
        return;
    }
    SetMode(Now::Network);
    connect(session, &net::Session::Ended, this, [this, dropLog] {
        dropLog();
        SetMode(Now::Plain);
    });
}

// Joins replay, steering and timeline bar to the window. The callbacks are set after Open and
// after the bar exists, since several of them use bar_. Drive comes last, when everything that a
// tick may call is in place.
void Modes::BeginReplay(double speed) {
    window_->SetCaption(kReplayCaption);
    steering_ = std::make_unique<match::Steering>(*replay_, *window_);
    steering_->SetSpeed(speed);
    steering_->Open();
    bar_ = new match::ReplayBar(*steering_, window_->Client());
    TWexa* w = window_;
    steering_->OnChanged = [this] { bar_->update(); };
    steering_->OnPaused = [w](bool paused) {
        w->SetCaption(paused ? QStringLiteral("W E X A - Das Spiel (Wiedergabe angehalten)") : kReplayCaption);
    };
    steering_->OnResumed = [this] { ReplayResumed(); };
    replay_->OnViewerKey = [this](int key) {
        return steering_->Key(key, QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier));
    };
    replay_->OnFinished = [this] { ReplayEnded(); };
    if (steering_->Skipped() > 0)
        match::ShowNotice(window_, QStringLiteral("Bis %1 geschah nichts: die Wiedergabe beginnt dort.")
                                       .arg(match::MatchTime(steering_->Start())));
    // Once the log has run out, "Start" gives the window back to the person
    // for a game of their own: asked before the replay, which takes every
    // other input of the desktop still.
    afterReplay_ = mDremo::TheDoor().Attach(mDremo::Seat::Window, {.take = [this](const mDremo::Input& in) {
                                                // False leaves the input to whoever sits behind this
                                                // seat. While the replay still runs, that holds for
                                                // Start too.
                                                if (!replayOver_ || in.kind != mDremo::InputKind::Menu ||
                                                    in.a != static_cast<std::int32_t>(mDremo::MenuCommand::Start))
                                                    return false;
                                                Choice plain;
                                                plain.start = true;
                                                // Switch only queues the change, so the replay and
                                                // this seat still stand when the handler returns.
                                                Switch(std::move(plain));
                                                return true;
                                            }});
    LockMatchItems(true);
    steering_->Drive(*outerClock_);
}

// Turns the replay just begun into a live picture of a match: arriving bytes are decoded into the
// replay's log, and steering stays kWatchLagTicks behind the end. The lambdas hold `watching` by
// reference. TearDown drops it together with replay_, so the tests for replay_ guard that
// reference as well.
void Modes::Follow(net::Watching& watching) {
    if (!replay_ || !steering_) return;
    // A tick closed with nothing new moves the live end at once. New bytes
    // mean reading the whole log again, which costs more the longer the
    // match runs: that happens at most every kReadEveryMs, which a picture a
    // second behind never shows, and the live end waits for it.
    struct Reading {
        std::size_t bytes = 0;
        std::int64_t at = 0;
        QElapsedTimer real;
    };
    auto reading = std::make_shared<Reading>();
    reading->real.start();
    const auto clock = [this, reading] { return watchClock ? watchClock() : reading->real.elapsed(); };
    // Dated back by one full interval, so the first bytes are read at once instead of after a
    // wait.
    reading->at = clock() - kReadEveryMs;
    auto* later = new QTimer(window_);
    later->setSingleShot(true);
    // Brings the replay up to what has arrived. If the last read was 300 ms ago and the interval
    // is not over, the timer is set for kReadEveryMs - 300 and the live end stays put, so it never
    // runs ahead of the records. `now` skips that wait.
    const auto grow = [this, &watching, reading, later, clock](bool now) {
        if (!replay_) return;
        const std::int64_t since = clock() - reading->at;
        if (watching.Bytes().size() == reading->bytes) {
            replay_->MoveLiveEnd(watching.Closed());
        } else if (now || since >= kReadEveryMs) {
            match::Decoded d = match::Decode(watching.Bytes());
            // Bytes that do not decode leave the count and the time untouched, so the next call
            // tries again.
            if (!d.ok) return;
            reading->bytes = watching.Bytes().size();
            reading->at = clock();
            replay_->Extend(std::move(d.log), watching.Closed());
        } else {
            // Should nothing more come meanwhile.
            if (!later->isActive()) later->start(static_cast<int>(kReadEveryMs - since));
            return;
        }
        steering_->Grew();
    };
    // The timer passes true because Qt's coarse timers may fire slightly early; measured against
    // the interval, such a call would only start the timer again.
    connect(later, &QTimer::timeout, this, [grow] { grow(true); });
    steering_->Follow(kWatchLagTicks);
    const auto title = [this, &watching] {
        if (!watching.Players().isEmpty())
            return QStringLiteral("W E X A - Das Spiel – %1 (Zuschauer)").arg(watching.Players());
        // The names as the host's window shows them now: both, once the match runs.
        const auto& records = replay_->Recorded().records;
        // Searched from the end, because the latest checked record with a text carries the names
        // as they are now; an earlier one may date from before both were known.
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (const match::Record& r = *it; match::Checked(r.kind) && !r.text.empty())
                return QStringLiteral("W E X A - Das Spiel – %1 (Zuschauer)")
                    .arg(QString::fromStdString(match::Printable(r.text, match::kShownChars)));
        return QStringLiteral("W E X A - Das Spiel (Zuschauer)");
    };
    window_->SetCaption(title());
    // Replaces the handler BeginReplay set, whose captions speak of an ordinary replay.
    steering_->OnPaused = [this, title](bool paused) {
        window_->SetCaption(
            paused ? title().replace(QStringLiteral("(Zuschauer)"), QStringLiteral("(Zuschauer, angehalten)"))
                   : title());
    };
    connect(&watching, &net::Watching::Grew, this, [this, grow, title] {
        grow(false);
        // While paused the caption stays as it is, otherwise the next bytes would wipe out
        // "angehalten".
        if (!steering_->Paused()) window_->SetCaption(title());
    });
    // The remaining bytes are read first, without waiting for the interval, and only then is the
    // log closed to growth. Grew afterwards lets steering and the bar take up the final end.
    connect(&watching, &net::Watching::Ended, this, [this, grow, &watching](const QString& why) {
        if (!replay_) return;
        grow(true);
        replay_->EndLive();
        steering_->Grew();
        QString said = why;
        const QString file = net::NewMatchLogPath();
        QFile out(file);
        // NewOnly refuses a file that already exists. The notice names the file only if every byte
        // was written; otherwise it gives just the reason for the end.
        if (!watching.Bytes().empty() && out.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
            out.write(reinterpret_cast<const char*>(watching.Bytes().data()),
                      static_cast<qint64>(watching.Bytes().size())) == static_cast<qint64>(watching.Bytes().size())) {
            said += QStringLiteral(" Was ankam, liegt in %1.").arg(file);
            std::fprintf(stderr, "wexa: %s Aufzeichnung: %s\n", why.toUtf8().constData(),
                         match::Quoted(file.toStdString()).c_str());
        }
        match::ShowNotice(window_, said);
    });
}

// Start, level and names belong to the recorded match while a replay runs, so the player may not
// change them then. ReplayEnded unlocks them and ReplayResumed locks them again.
void Modes::LockMatchItems(bool on) {
    for (tk::TMenuItem* item : {window_->Start1, window_->Schwierigkeitsstufe1, window_->Namenndern1})
        item->SetLocked(on);
}

void Modes::ReplayEnded() {
    // The last picture stays, as the log left it; Home or the timeline
    // plays it again.
    const match::Outcome& result = replay_->Result();
    if (result.diverged) {
        std::fprintf(stderr, "wexa: %s: weicht ab bei %s\n", match::Quoted(replayFile_).c_str(),
                     result.difference.c_str());
        // Only a replay that parts from its log sets this; a normal end leaves rc_ as it was.
        rc_ = 1;
        window_->SetCaption(QStringLiteral("W E X A - Das Spiel (Wiedergabe weicht ab)"));
        match::ShowNotice(
            window_, QStringLiteral("Die Wiedergabe weicht ab bei %1").arg(QString::fromStdString(result.difference)));
    } else {
        window_->SetCaption(QStringLiteral("W E X A - Das Spiel (Wiedergabe beendet)"));
        bar_->ShowEnd(QStringLiteral("Ende der Aufzeichnung – ") +
                      QString::fromStdString(match::Standing(result.final)));
    }
    // The mode becomes Plain so that the menu items work again, but the window still shows the
    // recorded match. This flag tells MatchUnderway and Switch so: no question is asked on
    // leaving, and the recorded level is not carried over.
    replayOver_ = true;
    LockMatchItems(false);
    SetMode(Now::Plain);
}

// The counterpart of ReplayEnded, for a viewer who goes back from the end: what that method
// changes in flag, bar, locks and mode has to be undone here.
void Modes::ReplayResumed() {
    replayOver_ = false;
    bar_->ShowEnd({});
    window_->SetCaption(kReplayCaption);
    LockMatchItems(true);
    SetMode(Now::Replay);
}

// Puts the outer clock back, but keeps the replay's clock in retiredClock_ instead of destroying
// it, because the old window with its timers still exists when TearDown calls this. The two
// callbacks are emptied because both callers have already destroyed the replay.
void Modes::EndReplayClock() {
    if (!replayClock_) return;
    replayClock_->MayRun = {};
    replayClock_->AfterTick = {};
    if (&tk::CurrentClock() == replayClock_.get()) tk::InstallClock(outerClock_);
    retiredClock_ = std::move(replayClock_);
}

// Takes everything off the old window and returns it undeleted; Switch deletes it once the next
// one stands. Afterwards the door, the clock and the seats are as for a fresh start.
TWexa* Modes::TearDown() {
    TWexa* old = window_;
    // Not taken from a replay, so person_ keeps the name from the player's own last window.
    if (!replay_) person_ = mDremo::SpielerName;
    // The old window lives on while the next is built, and its timers must not tick into the new
    // match.
    for (tk::TTimer* t : {old->Tm, old->Tm2, old->Tm3, old->Tm4Countdown, old->Tm5ProBar, old->Tm6Systemuhrzeit})
        t->Stop();
    if (recorder_) {
        // Finished before it is removed, so that the log is no longer being written when its file
        // goes.
        recorder_->Finish();
        recorder_.reset();
        if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
    }
    logFile_.clear();
    keepLog_ = false;
    delete opponent_.data();
    StopWatching();
    for (net::Session* s : old->findChildren<net::Session*>()) {
        s->Leave();
        delete s;
    }
    // Steering refers to the replay and so has to go before it; the clock follows once neither
    // uses it.
    steering_.reset();
    bar_ = nullptr;
    replay_.reset();
    EndReplayClock();
    afterReplay_.Release();
    seed_.Release();
    keepLevel_.Release();
    mDremo::TheDoor().Reset();
    tk::CurrentClock().Release();
    // Asked only after EndReplayClock, when the outer clock is current again; before that the
    // manual clock would give null here. Pace and hold are reset so the next match starts at
    // normal speed.
    if (tk::RealClock* real = Real()) {
        real->SetPace(1.0);
        real->Hold(false);
    }
    return old;
}

void Modes::Switch(Choice choice) {
    // Not from inside the old window's own handlers, which go with it.
    QMetaObject::invokeMethod(
        this,
        [this, choice = std::move(choice)]() mutable {
            // The call was queued, and Finish may have removed the window in the meantime.
            if (!window_) return;
            const QPoint at = window_->pos();
            const bool clockShown = window_->Tm6Systemuhrzeit->Enabled();
            showNew_ = window_->isVisible();
            // A replay's level was the recorded match's, not the player's.
            if (now_ != Now::Replay && !replayOver_) choice.level = LevelOf(*window_);
            TWexa* old = TearDown();
            // next_ is a log ToggleRecording has already opened for the coming match. It waits
            // there because TearDown finishes and drops whatever is in recorder_. Without it, a
            // path carried along in the choice is created afresh.
            if (next_) recorder_ = std::move(next_);
            if (!recorder_ && !choice.record.empty()) recorder_ = RecordAgain(choice.record, version_);
            if (!recorder_) choice.record.clear();
            window_ = nullptr;
            // Both are copied now because `choice` is moved into Build, yet they are needed after
            // it.
            const bool network = choice.kind == Choice::Kind::Network;
            const net::NetOptions options = choice.network;
            Build(std::move(choice), false, [&](TWexa& w) {
                w.move(at);
                // A click toggles the clock display, so it is made only if the old window's clock
                // timer was running.
                if (clockShown) w.Uhrzeitanzeigen1Click();
            });
            // The window goes before the retired clock, which its timers may still refer to.
            // Connecting comes last, since Build leaves that to this point for any window but the
            // first.
            delete old;
            retiredClock_.reset();
            if (network) AttachNetwork(options);
        },
        Qt::QueuedConnection);
}

// The items belong to the window, so they are added anew for each one. The computer's item looks
// at now_ when clicked, not when added, as it both starts and ends that mode.
void Modes::AddItems() {
    ItemComputer = window_->AddExtrasItem("GegenComputer1", QStringLiteral("Gegen den Computer …"), true);
    ItemHost = window_->AddExtrasItem("NetzEroeffnen1", QStringLiteral("Netzwerkspiel eröffnen"));
    ItemJoin = window_->AddExtrasItem("NetzBeitreten1", QStringLiteral("Netzwerkspiel beitreten …"));
    ItemInternetHost = window_->AddExtrasItem("InternetEroeffnen1", QStringLiteral("Im Internet eröffnen"));
    ItemInternetJoin = window_->AddExtrasItem("InternetBeitreten1", QStringLiteral("Im Internet beitreten …"));
    ItemRecord = window_->AddExtrasItem("Aufzeichnen1", QStringLiteral("Partie aufzeichnen …"));
    ItemReplay = window_->AddExtrasItem("Abspielen1", QStringLiteral("Aufzeichnung abspielen …"));
    ItemComputer->OnClick = [this] { now_ == Now::Computer ? LeaveComputer() : PlayComputer(); };
    ItemHost->OnClick = [this] { HostGame(); };
    ItemJoin->OnClick = [this] { JoinGame(); };
    ItemInternetHost->OnClick = [this] { HostInternet(); };
    ItemInternetJoin->OnClick = [this] { JoinInternet(); };
    ItemRecord->OnClick = [this] { ToggleRecording(); };
    ItemReplay->OnClick = [this] { PlayReplay(); };
}

void Modes::UpdateItems() {
    if (!ItemComputer) return;
    // One thing at a time: a new mode begins from the plain game (a
    // recording goes with it), and the computer's item ends its match.
    const bool plain = now_ == Now::Plain;
    // True with no recorder or with the player's own recording, which can move along to another
    // mode.
    const bool ownRecorder = !recorder_ || keepLog_;  // not a network match's own log
    const bool computer = now_ == Now::Computer;
    ItemComputer->SetCaption(computer ? QStringLiteral("Ohne den Computer spielen")
                                      : QStringLiteral("Gegen den Computer …"));
    ItemComputer->SetEnabled((plain || computer) && ownRecorder);
    ItemHost->SetEnabled(plain && ownRecorder);
    ItemJoin->SetEnabled(plain && ownRecorder);
    ItemInternetHost->SetEnabled(plain && ownRecorder);
    ItemInternetJoin->SetEnabled(plain && ownRecorder);
    // Stricter than the others: a replay has no use for a recording, so even an empty one must be
    // ended first.
    ItemReplay->SetEnabled(plain && !recorder_);
    const bool recording = recorder_ && keepLog_;
    // In a network match with its own hidden log, recorder_ is set and keepLog_ is false, so the
    // item is off and unchecked. A recording the player chose can be stopped in any mode.
    ItemRecord->SetEnabled(recording || (!recorder_ && (plain || computer)));
    ItemRecord->SetChecked(recording);
}

void Modes::ShowSides(const computer::Options& opponent) {
    if (!opponent.Active()) return;
    const QString sides = opponent.left && opponent.right ? QStringLiteral("beide Seiten: Computer")
                          : opponent.left                 ? QStringLiteral("links: Computer")
                                                          : QStringLiteral("rechts: Computer");
    window_->SetCaption(QStringLiteral("W E X A - Das Spiel (%1)").arg(sides));
}

// Carries the level over into a new window. A listener waits for the first Start, gives up its
// seat so that it acts once, and queues the level command so that it follows the Start instead of
// overtaking it.
void Modes::KeepLevel(mDremo::MenuCommand level) {
    using mDremo::InputKind;
    if (level == mDremo::MenuCommand::Leicht) return;
    // Chosen as the player would, right after the first "Start", so a
    // recording holds it and plays it back.
    const auto heard = [this, level, w = QPointer<TWexa>(window_)](const mDremo::Input& in, const mDremo::Stamp&) {
        if (in.kind != InputKind::Menu || in.a != static_cast<std::int32_t>(mDremo::MenuCommand::Start)) return;
        keepLevel_.Release();
        QMetaObject::invokeMethod(
            this,
            [this, level, w] {
                // Another window may have taken over before the queued call runs; the level must
                // not reach that one.
                if (w && w == window_)
                    mDremo::TheDoor().FromDesktop({InputKind::Menu, static_cast<std::int32_t>(level), 0, {}});
            },
            Qt::QueuedConnection);
    };
    keepLevel_ = mDremo::TheDoor().Attach(mDremo::Seat::Window, {.hear = heard});
}

// Read off the window itself: a match is on while the ball shows and neither side is out of lives.
// A replay, running or ended, never counts.
bool Modes::MatchUnderway() const {
    if (!window_ || now_ == Now::Replay || replayOver_) return false;
    return !window_->Ball->isHidden() && !Out(window_->LbLeben) && !Out(window_->LbLeben2);
}

// True without asking if no match is on. The menu handlers call it before they change anything, so
// a "no" leaves the match as it was.
bool Modes::MayLeaveMatch() {
    if (!MatchUnderway()) return true;
    auto* ask = new TPartieBeenden(window_);
    ask->ShowModal();
    const bool yes = ask->Yes();
    delete ask;
    return yes;
}

// Moves a recording without a match along to the next window. With the ball still hidden the path
// goes into the choice and keepLog_ is cleared; TearDown then removes the empty file and Switch
// creates it again under the same name. A log that already holds a match stays behind, complete.
void Modes::CarryRecording(Choice& next) {
    if (!recorder_ || !keepLog_ || !window_->Ball->isHidden()) return;
    next.record = logFile_;
    keepLog_ = false;  // the empty file goes with this window
}

void Modes::SetMode(Now now) {
    now_ = now;
    UpdateItems();
    emit ModeChanged();
}

void Modes::Message(const QString& caption, const QString& text) {
    auto* m = new TMeldung(window_, caption, text);
    m->ShowModal();
    delete m;
}

// Returns an empty string if the player cancels, and then leaves the remembered folder alone. When
// saving, "partie" becomes "partie.wexalog", while "partie.txt" keeps its ending.
QString Modes::AskFile(bool save) {
    const QString folder = LoadSettings().logFolder;
    QString file;
    if (chooseFile) {
        file = chooseFile(save, folder);
    } else {
        const QString filter = QStringLiteral("Wexa-Partien (*.wexalog);;Alle Dateien (*)");
        file = save ? QFileDialog::getSaveFileName(window_, QStringLiteral("Partie aufzeichnen"), folder, filter,
                                                   nullptr, QFileDialog::DontConfirmOverwrite)
                    : QFileDialog::getOpenFileName(window_, QStringLiteral("Aufzeichnung abspielen"), folder, filter);
    }
    if (file.isEmpty()) return file;
    if (save && QFileInfo(file).suffix().isEmpty()) file += QStringLiteral(".wexalog");
    SaveLogFolder(QFileInfo(file).absolutePath());
    return file;
}

void Modes::PlayComputer() {
    if (!MayLeaveMatch()) return;
    const Remembered r = LoadSettings();
    auto* ask = new TGegenComputer(window_, r.computerLeft, r.computerRight, r.strength);
    ask->ShowModal();
    const bool ok = ask->Accepted();
    Choice c;
    c.kind = Choice::Kind::Computer;
    c.opponent.left = ask->Left();
    c.opponent.right = ask->Right();
    c.opponent.strength = ask->Strength();
    c.opponent.strengthGiven = true;
    c.start = true;
    // The answers were copied out above, as the dialog is gone from here on, accepted or not. Only
    // an accepted one is saved to the settings.
    delete ask;
    if (!ok) return;
    SaveComputer(c.opponent.left, c.opponent.right, c.opponent.strength);
    CarryRecording(c);
    Switch(std::move(c));
}

void Modes::LeaveComputer() {
    if (!MayLeaveMatch()) return;
    Choice plain;
    CarryRecording(plain);
    Switch(std::move(plain));
}

void Modes::HostGame() {
    if (!MayLeaveMatch()) return;
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::Host;
    // Nobody can give a port here: a taken one gives way to the next.
    c.network.nextFreePort = true;
    CarryRecording(c);
    Switch(std::move(c));
}

void Modes::JoinGame() {
    if (!MayLeaveMatch()) return;
    // The join question comes in the new window, as with --join: what goes
    // wrong on the way is said in it, for another try.
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::Join;
    CarryRecording(c);
    Switch(std::move(c));
}

void Modes::HostInternet() {
    if (!MayLeaveMatch()) return;
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::InternetHost;
    CarryRecording(c);
    Switch(std::move(c));
}

void Modes::JoinInternet() {
    if (!MayLeaveMatch()) return;
    // Asked before the window changes, as an address is; what goes wrong
    // later is said in the question again, in the new window.
    bool watch = false;
    const QString code = net::AskRoomCode(*window_, QString(), &watch);
    // No code means the question was cancelled; the present window simply goes on.
    if (code.isEmpty()) return;
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::InternetJoin;
    c.network.internet.code = code;
    c.network.internet.watch = watch;
    CarryRecording(c);
    Switch(std::move(c));
}

void Modes::ToggleRecording() {
    if (recorder_) {
        // The log ends here and stays; the match goes on unrecorded.
        recorder_->Finish();
        recorder_.reset();
        // With the path forgotten, no later clean-up can remove the finished file, although
        // keepLog_ is cleared next.
        logFile_.clear();
        keepLog_ = false;
        UpdateItems();
        return;
    }
    if (!MayLeaveMatch()) return;
    const QString file = AskFile(true);
    if (file.isEmpty()) return;
    std::string error;
    // Opened before anything is torn down, so a file that cannot be created costs the player
    // nothing but a message.
    next_ = match::Recorder::Create(file.toStdString(), version_.toStdString(), error);
    if (!next_) {
        Message(QStringLiteral("Partie aufzeichnen"),
                QStringLiteral("„%1“: %2").arg(file, QString::fromStdString(error)));
        return;
    }
    // The log holds a whole match: a fresh one begins, in the same mode.
    Choice c = current_;
    // The mode comes from now_, not from current_, which may still describe a network match or
    // replay that has ended. In that case a plain game begins, without an opponent.
    c.kind = now_ == Now::Computer ? Choice::Kind::Computer : Choice::Kind::Plain;
    if (c.kind == Choice::Kind::Plain) c.opponent = {};
    c.record = file.toStdString();
    c.start = false;
    Switch(std::move(c));
}

void Modes::PlayReplay() {
    if (!MayLeaveMatch()) return;
    const QString file = AskFile(false);
    if (file.isEmpty()) return;
    // Read and checked before the switch, so an unreadable log leaves the present window standing.
    match::Decoded d = match::ReadLog(file.toStdString());
    if (!d.ok) {
        Message(QStringLiteral("Aufzeichnung abspielen"),
                QStringLiteral("„%1“: %2").arg(file, QString::fromStdString(d.error)));
        return;
    }
    Choice c;
    c.kind = Choice::Kind::Replay;
    c.replayFile = file.toStdString();
    c.log = std::move(d.log);
    Switch(std::move(c));
}

void Modes::StopWatching() {
    // The host hears the goodbye, and lets go of what it held for us.
    if (watching_) watching_->Leave();
    watching_.reset();
    carrier_.reset();
}

// Packs a begun connection into a replay choice. Connection and carrier are parked in members,
// from which Build takes them; the choice must therefore go to Begin or Switch next.
Choice Modes::Spectate(net::WatchStart begun, std::shared_ptr<QObject> carrier) {
    Choice c;
    c.kind = Choice::Kind::Replay;
    c.log = std::move(begun.log);
    c.liveEnd = begun.closed;
    c.follow = true;
    pendingWatch_ = std::move(begun.watching);
    pendingCarrier_ = std::move(carrier);
    return c;
}

// Returns the reason if watching could not begin, and an empty string on success. It may be called
// from a session of the window being replaced, which works because Switch only queues the change.
QString Modes::WatchGame(const net::WatchTarget& target) {
    net::WatchStart s = net::StartWatching(target, version_, window_, watchClock);
    if (!s.watching) return s.why;
    Switch(Spectate(std::move(s), target.carrier));
    return {};
}

bool Modes::BeginWatching(const net::WatchTarget& target) {
    net::WatchStart s = net::StartWatching(target, version_, nullptr, watchClock);
    if (!s.watching) {
        std::fprintf(stderr, "wexa: %s\n", s.why.toUtf8().constData());
        return false;
    }
    Begin(Spectate(std::move(s), target.carrier));
    return true;
}

// Ends everything for good, in dependency order: the recorder is finished while the window still
// exists, steering goes before window and replay, and the retired clock goes after the window. The
// destructor calls it again, and then the pointers are null and the path is empty, so nothing
// happens twice.
void Modes::Finish() {
    StopWatching();
    pendingWatch_.reset();
    pendingCarrier_.reset();
    if (recorder_) recorder_->Finish();
    steering_.reset();
    bar_ = nullptr;
    delete window_;
    window_ = nullptr;
    replay_.reset();
    EndReplayClock();
    retiredClock_.reset();
    recorder_.reset();
    if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
    logFile_.clear();
}

}  // namespace modes
