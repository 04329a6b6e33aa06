#include "modes/modes.h"

#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/gamepads.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "modes/settings.h"
#include "modes/windows.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "net/session.h"
#include "toolkit/clock.h"
#include "toolkit/gamepads.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdio>

namespace modes {

namespace {
const QString kReplayCaption = QStringLiteral("W E X A - Das Spiel (Wiedergabe)");

tk::RealClock* Real() { return dynamic_cast<tk::RealClock*>(&tk::CurrentClock()); }
}  // namespace

Modes::Modes(QString gameVersion, QObject* parent) : QObject(parent), version_(std::move(gameVersion)) {}

Modes::~Modes() { Finish(); }

void Modes::Begin(Choice choice, std::unique_ptr<match::Recorder> recorder) {
    recorder_ = std::move(recorder);
    if (!recorder_) choice.record.clear();
    Build(std::move(choice), true);
}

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
            std::fprintf(stderr, "wexa: \u201E%s\u201C: %s\n", logFile_.c_str(), error.c_str());
            logFile_.clear();
        }
    }
    if (recorder_) recorder_->Attach();
}

// A window made later takes the place of the one before.
void Modes::Present(const std::function<void(TWexa&)>& place) {
    if (place) place(*window_);
    if (showNew_) window_->show();
    emit WindowChanged(window_);
}

bool Modes::Build(Choice choice, bool first, const std::function<void(TWexa&)>& place) {
    replayOver_ = false;
    Record(choice);
    const bool replay = choice.kind == Choice::Kind::Replay;
    if (replay) {
        replay_ = std::make_unique<match::Replay>(std::move(choice.log));
        replayFile_ = choice.replayFile;
        if (tk::RealClock* real = Real()) real->SetPace(choice.speed);
        replay_->Attach(tk::CurrentClock(), true);
    }
    // What the player sees first comes first; a replay asks nothing.
    if (first && !replay) TSpielername::ShowAhead();
    if (!replay) seed_ = computer::SeedGame(choice.opponent);
    window_ = first || replay ? new TWexa : new TWexa(person_);
    if (recorder_) recorder_->EndWith(window_);
    current_ = choice;
    AddItems();
    window_->OnGameOver = [this] {
        // The match against the computer is over: the window is the two
        // players' again, with GAME OVER on it as after any match.
        if (now_ != Now::Computer || !current_.untilGameOver) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                delete opponent_.data();
                SetMode(Now::Plain);
            },
            Qt::QueuedConnection);
    };
    if (replay) {
        if (!first) Present(place);
        window_->SetCaption(kReplayCaption);
        TWexa* w = window_;
        replay_->OnPaused = [w](bool paused) {
            w->SetCaption(paused ? QStringLiteral("W E X A - Das Spiel (Wiedergabe angehalten)") : kReplayCaption);
        };
        replay_->OnFinished = [this] { ReplayEnded(); };
        SetMode(Now::Replay);
        if (replay_->Finished()) ReplayEnded();
        return true;
    }
    opponent_ = computer::Attach(choice.opponent, *window_);
    if (watchGamepads) AttachGamepads(*window_)->WatchSystem();
    SetMode(choice.opponent.Active() ? Now::Computer : Now::Plain);
    if (!first) Present(place);
    // A later window waits for its player once the one before is gone.
    if (choice.kind == Choice::Kind::Network && first) AttachNetwork(choice.network);
    if (choice.start && choice.kind != Choice::Kind::Network)
        mDremo::TheDoor().FromDesktop(
            {mDremo::InputKind::Menu, static_cast<std::int32_t>(mDremo::MenuCommand::Start), 0, {}});
    return true;
}

void Modes::AttachNetwork(const net::NetOptions& given) {
    net::NetOptions options = given;
    if (options.mode == net::NetOptions::Mode::Host) {
        const QString version = version_;
        options.opened = [version](net::Session& s) {
            // Announced while the host waits, and no longer once a player
            // came or the wait was given up (the session goes with it).
            auto* a = new net::Announcer({mDremo::SpielerName, s.Port(), version}, net::kAnnouncePort, &s);
            QObject::connect(&s, &net::Session::Started, a, &QObject::deleteLater);
            QObject::connect(&s, &net::Session::Ended, a, &QObject::deleteLater);
            return QStringLiteral("im lokalen Netz angekündigt");
        };
    }
    std::function<QString()> keep;
    if (recorder_)
        keep = [this] {
            recorder_->Finish();
            keepLog_ = true;
            return QString::fromStdString(logFile_);
        };
    net::AttachNetwork(*window_, options, version_, std::move(keep));
    // The network's own log goes once the match is over: kept where the
    // session kept it, else removed.
    auto dropLog = [this] {
        if (!recorder_) return;
        recorder_->Finish();
        recorder_.reset();
        if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
        logFile_.clear();
        keepLog_ = false;
    };
    net::Session* session = window_->findChild<net::Session*>();
    if (!session || session->GetState() != net::Session::State::Playing) {
        dropLog();
        SetMode(Now::Plain);
        return;
    }
    SetMode(Now::Network);
    connect(session, &net::Session::Ended, this, [this, dropLog] {
        dropLog();
        SetMode(Now::Plain);
    });
}

void Modes::ReplayEnded() {
    // The last picture stays, as the log left it; "Start" then gives the
    // window back to the person for a game of their own.
    if (tk::RealClock* real = Real()) real->Hold(true);
    if (replay_->Result().diverged) {
        std::fprintf(stderr, "wexa: \u201E%s\u201C: weicht ab bei %s\n", replayFile_.c_str(),
                     replay_->Result().difference.c_str());
        rc_ = 1;
        window_->SetCaption(QStringLiteral("W E X A - Das Spiel (Wiedergabe weicht ab)"));
        match::ShowNotice(window_, QStringLiteral("Die Wiedergabe weicht ab bei %1")
                                       .arg(QString::fromStdString(replay_->Result().difference)));
    } else {
        window_->SetCaption(QStringLiteral("W E X A - Das Spiel (Wiedergabe beendet)"));
    }
    replayOver_ = true;
    // "Start" gives the window back to the person: asked before the replay,
    // which takes every other input of the desktop still.
    afterReplay_ = mDremo::TheDoor().Attach(
        mDremo::Seat::Window, {.take = [this](const mDremo::Input& in) {
            if (in.kind != mDremo::InputKind::Menu || in.a != static_cast<std::int32_t>(mDremo::MenuCommand::Start))
                return false;
            Choice plain;
            plain.start = true;
            Switch(std::move(plain));
            return true;
        }});
    SetMode(Now::Plain);
}

TWexa* Modes::TearDown() {
    TWexa* old = window_;
    if (!replay_) person_ = mDremo::SpielerName;
    for (tk::TTimer* t : {old->Tm, old->Tm2, old->Tm3, old->Tm4Countdown, old->Tm5ProBar, old->Tm6Systemuhrzeit})
        t->Stop();
    if (recorder_) {
        recorder_->Finish();
        recorder_.reset();
        if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
    }
    logFile_.clear();
    keepLog_ = false;
    delete opponent_.data();
    for (net::Session* s : old->findChildren<net::Session*>()) {
        s->Leave();
        delete s;
    }
    replay_.reset();
    afterReplay_.Release();
    seed_.Release();
    mDremo::TheDoor().Reset();
    tk::CurrentClock().Release();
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
            if (!window_) return;
            const QPoint at = window_->pos();
            const bool clockShown = window_->Tm6Systemuhrzeit->Enabled();
            showNew_ = window_->isVisible();
            TWexa* old = TearDown();
            if (next_) recorder_ = std::move(next_);
            window_ = nullptr;
            const bool network = choice.kind == Choice::Kind::Network;
            const net::NetOptions options = choice.network;
            Build(std::move(choice), false, [&](TWexa& w) {
                w.move(at);
                if (clockShown) w.Uhrzeitanzeigen1Click();
            });
            delete old;
            if (network) AttachNetwork(options);
        },
        Qt::QueuedConnection);
}

void Modes::AddItems() {
    ItemComputer = window_->AddExtrasItem("GegenComputer1", QStringLiteral("Gegen den Computer …"), true);
    ItemHost = window_->AddExtrasItem("NetzEroeffnen1", QStringLiteral("Netzwerkspiel eröffnen"));
    ItemJoin = window_->AddExtrasItem("NetzBeitreten1", QStringLiteral("Netzwerkspiel beitreten …"));
    ItemRecord = window_->AddExtrasItem("Aufzeichnen1", QStringLiteral("Partie aufzeichnen …"));
    ItemReplay = window_->AddExtrasItem("Abspielen1", QStringLiteral("Aufzeichnung abspielen …"));
    ItemComputer->OnClick = [this] { PlayComputer(); };
    ItemHost->OnClick = [this] { HostGame(); };
    ItemJoin->OnClick = [this] { JoinGame(); };
    ItemRecord->OnClick = [this] { ToggleRecording(); };
    ItemReplay->OnClick = [this] { PlayReplay(); };
}

void Modes::UpdateItems() {
    if (!ItemComputer) return;
    // One thing at a time: a new mode begins from the plain game, and a
    // recording is stopped before another mode is chosen.
    const bool free = now_ == Now::Plain && !recorder_;
    ItemComputer->SetEnabled(free);
    ItemHost->SetEnabled(free);
    ItemJoin->SetEnabled(free);
    ItemReplay->SetEnabled(free);
    const bool recording = recorder_ && keepLog_;
    ItemRecord->SetEnabled(recording || (!recorder_ && (now_ == Now::Plain || now_ == Now::Computer)));
    ItemRecord->SetChecked(recording);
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
    c.untilGameOver = true;
    delete ask;
    if (!ok) return;
    SaveComputer(c.opponent.left, c.opponent.right, c.opponent.strength);
    Switch(std::move(c));
}

void Modes::HostGame() {
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::Host;
    Switch(std::move(c));
}

void Modes::JoinGame() {
    auto* ask = new net::TBeitretenListe(window_, LoadSettings().address);
    ask->ShowModal();
    const QString text = ask->Address();
    delete ask;
    if (text.isEmpty()) return;
    Choice c;
    c.kind = Choice::Kind::Network;
    c.network.mode = net::NetOptions::Mode::Join;
    std::uint16_t port = 0;
    if (!net::ParseAddress(text, c.network.address, port)) {
        Message(QStringLiteral("Netzwerkspiel"),
                QStringLiteral("„%1“ ist keine Adresse, die das Spiel versteht.").arg(text));
        return;
    }
    c.network.port = port;
    SaveAddress(text);
    Switch(std::move(c));
}

void Modes::ToggleRecording() {
    if (recorder_) {
        // The log ends here and stays; the match goes on unrecorded.
        recorder_->Finish();
        recorder_.reset();
        logFile_.clear();
        keepLog_ = false;
        UpdateItems();
        return;
    }
    const QString file = AskFile(true);
    if (file.isEmpty()) return;
    std::string error;
    next_ = match::Recorder::Create(file.toStdString(), version_.toStdString(), error);
    if (!next_) {
        Message(QStringLiteral("Partie aufzeichnen"),
                QStringLiteral("„%1“: %2").arg(file, QString::fromStdString(error)));
        return;
    }
    // The log holds a whole match: a fresh one begins, in the same mode.
    Choice c = current_;
    c.kind = now_ == Now::Computer ? Choice::Kind::Computer : Choice::Kind::Plain;
    if (c.kind == Choice::Kind::Plain) c.opponent = {};
    c.record = file.toStdString();
    c.start = false;
    Switch(std::move(c));
}

void Modes::PlayReplay() {
    const QString file = AskFile(false);
    if (file.isEmpty()) return;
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

void Modes::Finish() {
    if (recorder_) recorder_->Finish();
    delete window_;
    window_ = nullptr;
    replay_.reset();
    recorder_.reset();
    if (!keepLog_ && !logFile_.empty()) std::remove(logFile_.c_str());
    logFile_.clear();
}

}  // namespace modes
