#include "match/match_log.h"

#include "dialogs/mBeenden.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/zufall.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace match {

using mDremo::Input;
using mDremo::InputKind;
using mDremo::Stamp;

static_assert(mDremo::MatchState::kNames.size() == kStateFields);
static_assert(kMouseLeft == tk::ssLeft && kMouseRight == tk::ssRight);
static_assert(kMenuCommands == mDremo::kMenuCommands);

namespace {
State Capture() { return mDremo::Wexa ? mDremo::CaptureMatch(*mDremo::Wexa).values : State{}; }

Input ToInput(const Record& r) {
    switch (r.kind) {
    case Kind::Key: return {InputKind::Key, r.a, 0, {}};
    case Kind::Mouse: return {InputKind::Mouse, r.a, r.b, {}};
    case Kind::Menu: return {InputKind::Menu, r.a, 0, {}};
    case Kind::Name: return {InputKind::Name, 0, 0, QString::fromStdString(r.text)};
    case Kind::QuitDeclined: return {InputKind::QuitDeclined, 0, 0, {}};
    case Kind::Resize: return {InputKind::Resize, r.a, r.b, {}};
    case Kind::RoundStart: return {InputKind::TimeOfDay, r.a, 0, {}};
    case Kind::End: break;
    }
    return {};
}

Kind ToKind(InputKind k) {
    switch (k) {
    case InputKind::Key: return Kind::Key;
    case InputKind::Mouse: return Kind::Mouse;
    case InputKind::Menu: return Kind::Menu;
    case InputKind::Name: return Kind::Name;
    case InputKind::QuitDeclined: return Kind::QuitDeclined;
    case InputKind::Resize: return Kind::Resize;
    case InputKind::TimeOfDay: return Kind::RoundStart;
    }
    return Kind::End;
}

std::string Describe(Kind k, std::int32_t a, std::int32_t b, const std::string& text) {
    switch (k) {
    case Kind::Key: return "Taste " + std::to_string(a);
    case Kind::Mouse: return "Maus " + std::to_string(a) + " (Tasten " + std::to_string(b) + ")";
    case Kind::Menu: {
        static const char* const names[] = {"Start", "Leicht", "Normal", "Schwer", "Namen ändern"};
        return std::string("Menü ") + (a >= 0 && a < kMenuCommands ? names[a] : "?");
    }
    case Kind::Name: return "Name „" + text + "“";
    case Kind::QuitDeclined: return "Beenden abgelehnt";
    case Kind::Resize: return "Fenstergröße " + std::to_string(a) + "×" + std::to_string(b);
    case Kind::RoundStart: return "Rundenstart (Uhrzeit " + std::to_string(a) + " ms)";
    case Kind::End: return "Ende";
    }
    return {};
}

std::string TickText(std::int64_t tick) {
    // Ticks and the match time they stand for, m:ss,hh.
    const std::int64_t cs = tick * 100 / 64;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Tick %lld (%lld:%02lld,%02lld)", static_cast<long long>(tick),
                  static_cast<long long>(cs / 6000), static_cast<long long>(cs / 100 % 60),
                  static_cast<long long>(cs % 100));
    return buf;
}
}  // namespace

Decoded ReadLog(const std::string& path) {
    Decoded d;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        d.error = errno == ENOENT   ? "die Datei gibt es nicht"
                  : errno == EACCES ? "keine Berechtigung zum Lesen"
                                    : std::string("lässt sich nicht öffnen (") + std::strerror(errno) + ")";
        return d;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            d.error = errno == EISDIR ? "das ist ein Verzeichnis"
                                      : std::string("lässt sich nicht lesen (") + std::strerror(errno) + ")";
            ::close(fd);
            return d;
        }
        if (n == 0) break;
        // Never more than the format allows, however large the file.
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxFileBytes) {
            ::close(fd);
            d.error = "die Datei ist größer als " + std::to_string(kMaxFileBytes >> 20) + " MiB";
            return d;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    return Decode(bytes);
}

// ---------------------------------------------------------------- recording

std::unique_ptr<Recorder> Recorder::Create(const std::string& path, const std::string& gameVersion,
                                           std::string& error) {
    // Written as the match goes on, so a crash keeps the rounds before it;
    // an existing file is refused rather than replaced half-way.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno == EEXIST   ? "die Datei gibt es schon; eine Aufnahme überschreibt nichts"
                : errno == EACCES ? "keine Berechtigung zum Schreiben"
                                  : std::string("lässt sich nicht anlegen (") + std::strerror(errno) + ")";
        return nullptr;
    }
    std::unique_ptr<Recorder> r(new Recorder(fd));
    r->Write(Encoder::Header(gameVersion.substr(0, kMaxVersionBytes)));
    return r;
}

Recorder::Recorder(int fd) : fd_(fd) {}

Recorder::~Recorder() {
    Finish();
    if (fd_ >= 0) ::close(fd_);
}

void Recorder::Attach() {
    listener_ = mDremo::TheDoor().Listen([this](const Input& in, const Stamp& s) { Heard(in, s); });
}

void Recorder::EndWith(QWidget* window) { window->installEventFilter(this); }

bool Recorder::eventFilter(QObject* watched, QEvent* event) {
    // Before the window stops its timers: the end is the tick it closed on.
    if (event->type() == QEvent::Close) Finish();
    return QObject::eventFilter(watched, event);
}

void Recorder::Heard(const Input& in, const Stamp& stamp) {
    if (finished_) return;
    if (base_ < 0) base_ = stamp.tick;
    Record r;
    r.tick = stamp.tick - base_;
    r.kind = ToKind(in.kind);
    r.a = in.a;
    r.b = in.b;
    if (in.kind == InputKind::Name) r.text = in.text.left(static_cast<qsizetype>(kMaxNameBytes / 4)).toStdString();
    if (in.kind == InputKind::Mouse) {
        // Within one tick only the last place of the pointer counts: nothing
        // runs between two moves with the same buttons held.
        if (!(mousePending_ && mouse_.tick == r.tick && mouse_.b == r.b)) FlushMouse();
        mouse_ = r;
        mousePending_ = true;
        return;
    }
    FlushMouse();
    if (r.kind == Kind::RoundStart) {
        const State s = Capture();
        Add(r, &s);
        // Every round start reaches the disk, so a crash costs at most the
        // round being played.
        WriteBlock();
        return;
    }
    Add(r, nullptr);
    if (block_.size() > 65536) WriteBlock();
}

void Recorder::Add(const Record& r, const State* state) { encoder_.Add(r, state, block_); }

void Recorder::FlushMouse() {
    if (!mousePending_) return;
    mousePending_ = false;
    Add(mouse_, nullptr);
}

void Recorder::Finish() {
    if (finished_) return;
    tk::CurrentClock().Settle();
    if (base_ >= 0) {
        FlushMouse();
        Record end;
        end.tick = tk::CurrentClock().Tick() - base_;
        end.kind = Kind::End;
        const State s = Capture();
        Add(end, &s);
    }
    finished_ = true;
    if (listener_) mDremo::TheDoor().Unlisten(listener_);
    listener_ = 0;
    WriteBlock();
}

void Recorder::WriteBlock() {
    if (block_.empty() || fd_ < 0) return;
    std::vector<std::uint8_t> bytes;
    Encoder::Block(block_, bytes);
    block_.clear();
    Write(bytes);
}

void Recorder::Write(const std::vector<std::uint8_t>& bytes) {
    if (fd_ < 0) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "wexa: die Aufnahme bricht ab: %s\n", std::strerror(errno));
            ::close(fd_);
            fd_ = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// ---------------------------------------------------------------- replay

Replay::Replay(Log log) : log_(std::move(log)) {}

Replay::~Replay() {
    if (clock_) {
        clock_->MayRun = {};
    }
    if (listener_) mDremo::TheDoor().Unlisten(listener_);
    mDremo::TheDoor().Intercept = {};
    mDremo::TheDoor().TimeOfDay = {};
    tk::SetModalRunner({});
}

void Replay::Attach(tk::Clock& clock, bool windowed) {
    clock_ = &clock;
    windowed_ = windowed;
    manual_ = windowed ? nullptr : dynamic_cast<tk::ManualClock*>(&clock);
    Q_ASSERT(windowed || manual_);
    mDremo::Door& door = mDremo::TheDoor();
    door.Intercept = [this](const Input& in) { return Intercept(in); };
    door.TimeOfDay = [this](std::int32_t reading) {
        if (cursor_ < log_.records.size() && log_.records[cursor_].kind == Kind::RoundStart)
            return log_.records[cursor_].a;
        return reading;
    };
    listener_ = door.Listen([this](const Input& in, const Stamp& s) { Heard(in, s); });
    tk::SetModalRunner([this](tk::TForm& form) { RunModal(form); });
    clock.MayRun = [this](std::int64_t tick) { return MayRun(tick); };
    // Inputs land on ticks no timer of the game may run on; this one makes
    // the clock stop at every tick.
    pulse_ = std::make_unique<tk::TTimer>(nullptr, 1);
    pulse_->Start();
}

std::int64_t Replay::Now() const { return base_ < 0 ? 0 : clock_->Tick() - base_; }

bool Replay::MayRun(std::int64_t tick) {
    if (Finished()) return false;
    if (mDremo::Wexa) {
        const bool on = mDremo::Wexa->Tm4Countdown->Enabled();
        if (on && !countdownWasOn_) ++outcome_.rounds;
        countdownWasOn_ = on;
    }
    if (base_ < 0) return true;
    // Inputs of a tick land after its timers and before the next tick's.
    const bool due = cursor_ >= log_.records.size() || log_.records[cursor_].tick < tick - base_;
    if (!due) return true;
    if (windowed_) QTimer::singleShot(0, this, [this] { DeliverAndRelease(); });
    return false;
}

void Replay::DeliverAndRelease() {
    ++delivering_;
    Deliver();
    --delivering_;
    if (answerReady_ || Finished()) {
        if (modalLoop_) modalLoop_->quit();
        return;
    }
    clock_->Release();
}

void Replay::Deliver() {
    while (!Finished()) {
        if (cursor_ >= log_.records.size()) {
            // A log cut off by a crash ends with its last round start.
            outcome_.done = true;
            outcome_.tick = log_.records.empty() ? 0 : log_.records.back().tick;
            break;
        }
        const Record& r = log_.records[cursor_];
        if (r.tick > Now()) break;
        switch (r.kind) {
        case Kind::Key:
        case Kind::Mouse:
        case Kind::Menu:
        case Kind::Resize: {
            const std::size_t before = cursor_;
            mDremo::TheDoor().Apply(ToInput(r));
            if (cursor_ == before && !Finished())
                Diverge(r.tick, Describe(r.kind, r.a, r.b, r.text) + " wurde nicht angenommen");
            break;
        }
        case Kind::Name:
        case Kind::QuitDeclined:
            if (waitingAnswer_) {
                answerReady_ = true;
                return;
            }
            Diverge(r.tick, Describe(r.kind, r.a, r.b, r.text) + " ohne offenen Dialog");
            break;
        case Kind::RoundStart: {
            // A seed read that nothing in the game caused here: a network
            // match seeds both machines alike when it begins. It is read
            // again, and the state it was read in is checked like that of
            // any round start; a round start the replay missed shows there.
            const std::size_t before = cursor_;
            tk::ZufallStart();
            if (cursor_ == before && !Finished()) Diverge(r.tick, "der aufgezeichnete Rundenstart blieb aus");
            break;
        }
        case Kind::End:
            Check(r.tick, log_.states[static_cast<std::size_t>(r.state)]);
            if (!Finished()) {
                outcome_.done = true;
                outcome_.tick = r.tick;
            }
            ++cursor_;
            break;
        }
    }
    if (Finished() && OnFinished) {
        auto f = std::move(OnFinished);
        OnFinished = {};
        f();
    }
}

void Replay::Heard(const Input& in, const Stamp& stamp) {
    if (Finished()) return;
    if (base_ < 0) base_ = stamp.tick;
    const std::int64_t now = stamp.tick - base_;
    const std::string text = in.text.toStdString();
    if (cursor_ >= log_.records.size()) {
        Diverge(now, Describe(ToKind(in.kind), in.a, in.b, text) + " nach dem Ende der Aufnahme");
        return;
    }
    const Record& r = log_.records[cursor_];
    const bool same = r.tick == now && r.kind == ToKind(in.kind) && r.a == in.a &&
                      (r.kind == Kind::Mouse || r.kind == Kind::Resize ? r.b == in.b : true) && r.text == text;
    if (!same) {
        Diverge(std::min(now, r.tick), "aufgezeichnet " + Describe(r.kind, r.a, r.b, r.text) + " bei " +
                                           TickText(r.tick) + ", wiedergegeben " +
                                           Describe(ToKind(in.kind), in.a, in.b, text) + " bei " + TickText(now));
        return;
    }
    ++cursor_;
    if (r.kind == Kind::RoundStart) Check(r.tick, log_.states[static_cast<std::size_t>(r.state)]);
}

void Replay::Check(std::int64_t tick, const State& recorded) {
    mDremo::MatchState now;
    now.values = Capture();
    outcome_.final = now.values;
    outcome_.tick = tick;
    if (now.values == recorded) return;
    mDremo::MatchState then;
    then.values = recorded;
    Diverge(tick, "Spielstand weicht ab (Aufnahme/Wiedergabe): " + then.Difference(now));
}

void Replay::Diverge(std::int64_t tick, std::string what) {
    if (Finished()) return;
    outcome_.diverged = true;
    outcome_.tick = tick;
    outcome_.difference = TickText(tick) + ": " + what;
    if (modalLoop_) modalLoop_->quit();
}

bool Replay::Intercept(const Input& in) {
    if (!windowed_ || in.kind != InputKind::Key) return true;
    if (in.a == tk::VK_P) {
        paused_ = !paused_;
        static_cast<tk::RealClock*>(clock_)->Hold(paused_);
        if (OnPaused) OnPaused(paused_);
    } else if (in.a == tk::VK_ESCAPE) {
        AskQuit();
    }
    return true;
}

void Replay::AskQuit() {
    // The viewer's own question, outside the match: the replay waits for it.
    TWexa* w = mDremo::Wexa;
    if (!w || viewerDialog_) return;
    auto* clock = static_cast<tk::RealClock*>(clock_);
    clock->Hold(true);
    viewerDialog_ = true;
    auto* ask = new TBeenden(w);
    ask->OnBeenden = [w] { w->close(); };
    ask->SetLeft(350);
    ask->SetTop(250);
    ask->ShowModal();
    delete ask;
    viewerDialog_ = false;
    if (!paused_) clock->Hold(false);
}

void Replay::RunModal(tk::TForm& form) {
    const bool game = qobject_cast<TSpielername*>(&form) || qobject_cast<TBeenden*>(&form);
    if (!game || viewerDialog_) {
        // Help, information and the viewer's quit question run as usual.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (!form.InModal() || !form.isVisible()) loop.quit();
        });
        poll.start(20);
        loop.exec();
        return;
    }
    // The match's own dialog: never shown; it is answered on the tick and
    // with the answer the log holds, while the match runs on until then.
    form.hide();
    const bool outer = waitingAnswer_;
    waitingAnswer_ = true;
    answerReady_ = false;
    if (manual_) {
        while (!Finished() && !answerReady_) {
            if (manual_->Held()) {
                Deliver();
                if (answerReady_ || Finished()) break;
                manual_->Release();
            }
            manual_->AdvanceUs(tk::Clock::kTickUs * 64);
        }
    } else {
        QEventLoop loop;
        modalLoop_ = &loop;
        clock_->Release();
        loop.exec();
        modalLoop_ = nullptr;
    }
    waitingAnswer_ = outer;
    if (!answerReady_ || Finished()) return;
    answerReady_ = false;
    AnswerDialog(form);
    // Answered outside any delivery (the name asked while the window is
    // built): the rest of the tick is delivered and the clock let go here.
    if (windowed_ && delivering_ == 0) QTimer::singleShot(0, this, [this] { DeliverAndRelease(); });
}

void Replay::AnswerDialog(tk::TForm& form) {
    const Record& r = log_.records[cursor_];
    if (auto* name = qobject_cast<TSpielername*>(&form); name && r.kind == Kind::Name) {
        name->EdSpielername->SetText(QString::fromStdString(r.text));
        name->BitBtOk->click();
    } else if (auto* quit = qobject_cast<TBeenden*>(&form); quit && r.kind == Kind::QuitDeclined) {
        quit->BitBtAbbruch->click();
    } else {
        Diverge(r.tick, Describe(r.kind, r.a, r.b, r.text) + " passt nicht zum offenen Dialog");
    }
}

void Replay::RunToEnd(tk::ManualClock& clock) {
    while (!Finished()) {
        if (clock.Held()) {
            Deliver();
            if (Finished()) break;
            clock.Release();
        }
        clock.AdvanceUs(tk::Clock::kTickUs * 64);
    }
}

Outcome VerifyLog(Log log) {
    tk::ManualClock clock;
    tk::InstallClock(&clock);
    tk::CountingBeep beep;
    tk::InstallBeepSink(&beep);
    mDremo::TheDoor().Reset();
    Outcome result;
    {
        Replay replay(std::move(log));
        replay.Attach(clock, false);
        // Never shown: nothing is painted, and the match runs all the same.
        std::unique_ptr<TWexa> wexa(new TWexa);
        replay.RunToEnd(clock);
        result = replay.Result();
    }
    mDremo::TheDoor().Reset();
    tk::InstallBeepSink(nullptr);
    tk::InstallClock(nullptr);
    return result;
}

}  // namespace match
