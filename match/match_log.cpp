#include "match/match_log.h"

#include "dialogs/mBeenden.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/fingerprint.h"
#include "game/mDremo.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/zufall.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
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
// The player's name as the match holds it and shows it. A network session
// puts both players' names over it on each machine, which is the session's
// caption, not the match's: each side's log must check out on its own.
std::string ShownName() { return mDremo::Wexa ? mDremo::SpielerName.toStdString() : std::string(); }
// The countdown's "3" takes the same place while a round begins.
bool GameOverShown() {
    const tk::TLabel* label = mDremo::LbCountdown[3];
    return label && label->Visible() && label->Caption() == QLatin1String("GAME OVER");
}

Input ToInput(const Record& r) {
    switch (r.kind) {
    case Kind::Key: return {InputKind::Key, r.a, 0, {}};
    case Kind::Mouse: return {InputKind::Mouse, r.a, r.b, {}};
    case Kind::Menu: return {InputKind::Menu, r.a, 0, {}};
    case Kind::Name: return {InputKind::Name, 0, 0, QString::fromStdString(r.text)};
    case Kind::QuitDeclined: return {InputKind::QuitDeclined, 0, 0, {}};
    case Kind::Resize: return {InputKind::Resize, r.a, r.b, {}};
    case Kind::RoundStart: return {InputKind::TimeOfDay, r.a, 0, {}};
    case Kind::GameOver:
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
    case Kind::Name: return "Name „" + Printable(text, kShownChars) + "“";
    case Kind::QuitDeclined: return "Beenden abgelehnt";
    case Kind::Resize: return "Fenstergröße " + std::to_string(a) + "×" + std::to_string(b);
    case Kind::RoundStart: return "Rundenstart (Uhrzeit " + std::to_string(a) + " ms)";
    case Kind::GameOver: return "GAME OVER";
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

std::string Quoted(const std::string& path) { return "\u201E" + Printable(path) + "\u201C"; }

std::string DecimalComma(double value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", value);
    std::string out = buf;
    for (char& c : out)
        if (c == '.') c = ',';
    return out;
}

std::string Standing(const State& s) {
    using S = mDremo::MatchState;
    const auto field = [&s](std::size_t i) { return std::to_string(s[i]); };
    // Left player first, as on the screen.
    return "Punkte " + field(S::Field("points.left")) + ":" + field(S::Field("points.right")) + ", Leben " +
           field(S::Field("lives.left")) + ":" + field(S::Field("lives.right"));
}

std::string VerifiedLine(const std::string& path, const Outcome& result, bool finished, double seconds) {
    std::string line = "wexa: " + Quoted(path) + " stimmt: " + std::to_string(result.tick) + " Ticks (" +
                       DecimalComma(double(result.tick) / 64) + " s), ";
    // Before the first countdown the score and lives are not yet set up:
    // there is nothing of a match to report.
    if (result.rounds == 0) {
        line += "enthält keine Partie";
    } else {
        line +=
            std::to_string(result.rounds) + (result.rounds == 1 ? " Runde" : " Runden") + ", " + Standing(result.final);
    }
    if (!finished) line += " (Aufzeichnung ohne Ende)";
    return line + ", geprüft in " + DecimalComma(seconds) + " s";
}

std::string Reason(int error) {
    switch (error) {
    case ENOENT: return "die Datei oder ein Ordner davor gibt es nicht";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case ENOSPC:
    case EDQUOT: return "der Datenträger ist voll";
    case EFBIG: return "die Datei darf nicht größer werden";
    case EROFS: return "das Dateisystem ist nur lesbar";
    case EISDIR: return "das ist ein Verzeichnis";
    case ENOTDIR: return "ein Teil des Pfades ist kein Verzeichnis";
    case ENAMETOOLONG: return "der Name ist zu lang";
    case EIO: return "Ein-/Ausgabefehler des Datenträgers";
    case ELOOP: return "zu viele symbolische Verknüpfungen hintereinander (eine Schleife?)";
    case EMFILE:
    case ENFILE: return "zu viele offene Dateien";
    case ENOMEM: return "nicht genug Speicher";
    case ENXIO:
    case ENODEV: return "das Gerät gibt es nicht";
    case EOVERFLOW: return "die Datei ist zu groß für dieses Programm";
    case ETXTBSY:
    case EBUSY: return "die Datei ist gerade in Benutzung";
    case EAGAIN: return "die Datei ist gerade gesperrt";
    case EINTR: return "unterbrochen";
    case EINVAL: return "ungültiger Name oder Zugriff";
    case ESTALE: return "die Datei auf dem Netzlaufwerk gibt es nicht mehr";
    case ETIMEDOUT: return "das Netzlaufwerk antwortet nicht";
    case EEXIST: return "die Datei gibt es schon";
    default: return "Systemfehler " + std::to_string(error);
    }
}

Decoded ReadLog(const std::string& path) {
    Decoded d;
    // Without waiting: a FIFO would otherwise block here until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        d.error = errno == ENOENT ? "die Datei gibt es nicht" : "lässt sich nicht öffnen: " + Reason(errno);
        return d;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        d.error = S_ISDIR(st.st_mode) ? "das ist ein Verzeichnis" : "keine gewöhnliche Datei";
        ::close(fd);
        return d;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            d.error = "lässt sich nicht lesen: " + Reason(errno);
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

void ShowNotice(QWidget* window, const QString& text) {
    if (!window) return;
    auto* form = qobject_cast<tk::TForm*>(window);
    QWidget* client = form ? form->Client() : window;
    auto* label = window->findChild<tk::TLabel*>(QStringLiteral("LbHinweis"));
    if (!label) {
        label = new tk::TLabel(window);
        label->setObjectName(QStringLiteral("LbHinweis"));
        tk::SetParentControl(label, client);
        label->SetFontSizePx(12);
        label->SetFontStyle(tk::fsBold);
        label->SetFontColor(QColor(160, 0, 0));
        label->SetTransparent(true);
        label->SetAutoSize(false);
    }
    // One line under the playfield; what does not fit is on standard error
    // in full. Plain text, whatever the file held: no mnemonics either.
    const int width = client->width() - 12;
    const QString shown = QFontMetrics(label->Font()).elidedText(text, Qt::ElideRight, width);
    label->SetCaption(QString(shown).replace(QLatin1Char('&'), QLatin1String("&&")));
    const int height = QFontMetrics(label->Font()).height();
    label->SetBounds(6, client->height() - height - 6, width, height);
    label->Show();
}

// ---------------------------------------------------------------- recording

namespace {
// The write end of the pipe a signal handler may touch; the notifier of the
// recorder that ends with the window reads the other end.
int signalPipe[2] = {-1, -1};
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void NoteSignal(int sig) {
    const int saved = errno;
    const auto b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &b, 1);
    errno = saved;
}
}  // namespace

bool Recorder::MayCreate(const std::string& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return true;
    error =
        S_ISDIR(st.st_mode) ? "das ist ein Verzeichnis" : "die Datei gibt es schon; eine Aufnahme überschreibt nichts";
    return false;
}

std::unique_ptr<Recorder> Recorder::Create(const std::string& path, const std::string& gameVersion,
                                           std::string& error) {
    if (!MayCreate(path, error)) return nullptr;
    // Written as the match goes on, so a crash keeps the rounds before it;
    // an existing file is refused rather than replaced half-way.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = errno == EEXIST ? "die Datei gibt es schon; eine Aufnahme überschreibt nichts"
                                : "lässt sich nicht anlegen: " + Reason(errno);
        return nullptr;
    }
    // A file size limit must end the recording, not the game.
    std::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<Recorder> r(new Recorder(fd, path));
    r->header_ = Encoder::Header(gameVersion.substr(0, kMaxVersionBytes));
    r->Write(r->header_);
    return r;
}

Recorder::Recorder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

Recorder::~Recorder() {
    Finish();
    if (signals_) {
        for (const int sig : kEndSignals) std::signal(sig, SIG_DFL);
        delete signals_;
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
    if (fd_ >= 0) ::close(fd_);
}

void Recorder::Attach() {
    CatchEndSignals();
    // GAME OVER shows inside a timer; once every timer of its tick has run,
    // the match stands as a replay will see it before that tick's inputs.
    attached_ = mDremo::TheDoor().Attach(mDremo::Seat::Recorder,
                                         {.hear = [this](const Input& in, const Stamp& s) { Heard(in, s); },
                                          .afterTick = [this](std::int64_t tick) { AfterTick(tick); }});
}

void Recorder::EndWith(QWidget* window) {
    window_ = window;
    window->installEventFilter(this);
    CatchEndSignals();
}

void Recorder::CatchEndSignals() {
    if (signals_ || signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(signals_, &QSocketNotifier::activated, this, [this] { OnSignal(); });
    struct sigaction sa {};
    sa.sa_handler = NoteSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
}

void Recorder::OnSignal() {
    unsigned char b[16];
    int sig = SIGTERM;
    for (ssize_t n; (n = ::read(signalPipe[0], b, sizeof b)) > 0;) sig = b[n - 1];
    // As "Beenden": the end is written and the window closes, whatever
    // dialog is open.
    Finish();
    if (!window_) {
        // Still in the start-up name dialog, before there is a window to
        // close: with its end written, the program ends as the signal asked.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    const bool nested = QApplication::activeModalWidget() != nullptr;
    if (window_) window_->close();
    if (nested) QCoreApplication::exit(0);
}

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
    if (r.tick > limits_.ticks) {
        Stop("die Aufnahme hat die längste Spielzeit erreicht, die eine Datei fasst (ein Tag)");
        return;
    }
    r.kind = ToKind(in.kind);
    r.a = in.a;
    r.b = in.b;
    if (in.kind == InputKind::Name) {
        // Whole, as the window shows it; only a name past every name box is cut.
        r.text = in.text.toStdString();
        if (r.text.size() > kMaxNameBytes) r.text = in.text.left(kMaxNameBytes / 4).toStdString();
    }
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
        // Every round start reaches the disk, so a crash costs at most the
        // round being played.
        AddChecked(r);
        return;
    }
    Add(r, nullptr);
    if (block_.size() > 65536) WriteBlock();
}

void Recorder::AfterTick(std::int64_t tick) {
    if (finished_ || base_ < 0) return;
    const bool over = GameOverShown();
    if (over && !gameOver_ && tick - base_ <= limits_.ticks) {
        FlushMouse();
        Record r;
        r.tick = tick - base_;
        r.kind = Kind::GameOver;
        // The result stands on the screen: it reaches the disk now.
        AddChecked(r);
    }
    gameOver_ = over;
    if (!live_) return;
    // Nothing more lands on this tick: its mouse is final, and the block
    // lets the followers run up to its end.
    FlushMouse();
    WriteBlock();
    if (!finished_) live_->closed = tick - base_;
}

void Recorder::ShareLive(std::shared_ptr<LiveLog> live) {
    live_ = std::move(live);
    if (!live_) return;
    // What the file holds already, read back rather than kept twice all along.
    live_->bytes.clear();
    if (written_ > 0 && fd_ >= 0) {
        live_->bytes.resize(written_);
        if (::pread(fd_, live_->bytes.data(), written_, 0) != static_cast<ssize_t>(written_)) live_->bytes = header_;
    }
    live_->finished = finished_;
}

void Recorder::AddChecked(Record r) {
    r.text = ShownName();
    if (r.text.size() > kMaxNameBytes) r.text.resize(0);
    const State s = Capture();
    Add(r, &s);
    WriteBlock();
}

void Recorder::Add(const Record& r, const State* state) {
    if (finished_) return;
    if (!encoder_.Add(r, state, block_)) {
        // Never a file the reader refuses: what came before stays readable.
        Stop("ein Eintrag kam vor dem davor aufgezeichneten");
        return;
    }
    ++blockRecords_;
    if (state) ++blockChecked_;
}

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
        if (end.tick <= limits_.ticks) {
            end.text = ShownName();
            if (end.text.size() > kMaxNameBytes) end.text.clear();
            const State s = Capture();
            Add(end, &s);
        }
    }
    WriteBlock();
    finished_ = true;
    if (live_) {
        live_->closed = base_ >= 0 ? tk::CurrentClock().Tick() - base_ : live_->closed;
        live_->finished = true;
    }
    attached_.Release();
}

void Recorder::WriteBlock() {
    if (block_.empty() || fd_ < 0) return;
    std::vector<std::uint8_t> bytes;
    Encoder::Block(block_, bytes);
    block_.clear();
    const std::size_t records = std::exchange(blockRecords_, 0);
    const std::size_t checked = std::exchange(blockChecked_, 0);
    // What the reader would refuse is never written: the file ends with the
    // last block that fits.
    if (written_ + bytes.size() > limits_.bytes || records_ + records > limits_.records ||
        checked_ + checked > limits_.checked) {
        Stop("die Datei hat die größte Länge erreicht, die eine Aufnahme haben darf");
        return;
    }
    if (Write(bytes)) {
        records_ += records;
        checked_ += checked;
    }
}

bool Recorder::Write(const std::vector<std::uint8_t>& bytes) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            // A block cut short goes again, so the file ends with a whole one.
            if (::ftruncate(fd_, static_cast<off_t>(written_)) == 0) {
            }
            Stop(Reason(error));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
    if (live_) live_->bytes.insert(live_->bytes.end(), bytes.begin(), bytes.end());
    return true;
}

void Recorder::Stop(const std::string& why) {
    if (!stopped_.empty() || finished_) return;
    stopped_ = why;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Nothing more is kept: a failed disk must not fill the memory instead.
    finished_ = true;
    if (live_) live_->finished = true;
    mousePending_ = false;
    block_.clear();
    block_.shrink_to_fit();
    std::fprintf(stderr, "wexa: „%s“: die Aufnahme bricht ab: %s; was davor aufgezeichnet wurde, bleibt lesbar\n",
                 path_.c_str(), why.c_str());
    ShowNotice(
        window_ ? window_.data() : static_cast<QWidget*>(mDremo::Wexa),
        QStringLiteral("Aufnahme beendet: %1. Was davor lag, ist gespeichert.").arg(QString::fromStdString(why)));
}

// ---------------------------------------------------------------- replay

Replay::Replay(Log log) : log_(std::move(log)) {}

Replay::~Replay() { tk::SetModalRunner({}); }

void Replay::Attach(tk::ManualClock& clock, bool windowed) {
    clock_ = &clock;
    windowed_ = windowed;
    const auto timeOfDay = [this](std::int32_t reading) {
        if (cursor_ < log_.records.size() && log_.records[cursor_].kind == Kind::RoundStart)
            return log_.records[cursor_].a;
        return reading;
    };
    attached_ = mDremo::TheDoor().Attach(mDremo::Seat::Source,
                                         {.take = [this](const Input& in) { return Intercept(in); },
                                          .timeOfDay = timeOfDay,
                                          .hear = [this](const Input& in, const Stamp& s) { Heard(in, s); },
                                          .mayRun = [this](std::int64_t tick) { return MayRun(tick); }});
    tk::SetModalRunner([this](tk::TForm& form) { RunModal(form); });
    // Inputs land on ticks no timer of the game may run on; this one makes
    // the clock stop at every tick.
    pulse_ = std::make_unique<tk::TTimer>(nullptr, 1);
    pulse_->Start();
}

std::int64_t Replay::Now() const { return base_ < 0 ? 0 : clock_->Tick() - base_; }

bool Replay::MayRun(std::int64_t tick) {
    if (Finished()) return false;
    CountRound();
    if (base_ < 0) return true;
    if (liveEnd_ >= 0 && tick - base_ > liveEnd_) return false;
    // Inputs of a tick land after its timers and before the next tick's.
    if (cursor_ >= log_.records.size()) return liveEnd_ >= 0;
    return log_.records[cursor_].tick >= tick - base_;
}

void Replay::Extend(Log log, std::int64_t closed) {
    if (log.records.size() < log_.records.size()) return;
    log_ = std::move(log);
    liveEnd_ = std::max(liveEnd_, closed);
}

void Replay::RunTo(std::int64_t to) {
    // Live, nothing past what has closed is there to run on.
    if (liveEnd_ >= 0) to = std::min(to, liveEnd_);
    const std::int64_t endUs = (std::max<std::int64_t>(base_, 0) + to) * tk::Clock::kTickUs;
    while (!Finished() && !answerReady_) {
        if (clock_->Held()) {
            Deliver();
            if (Finished() || answerReady_) break;
            clock_->Release();
        }
        if (clock_->NowUs() >= endUs) {
            // The inputs of the last tick too, so the match stands where a
            // seek or a step meant it to.
            Deliver();
            break;
        }
        clock_->AdvanceUs(endUs - clock_->NowUs());
    }
    if ((answerReady_ || Finished()) && modalLoop_) modalLoop_->quit();
}

std::size_t Replay::Point::Bytes() const {
    std::size_t bytes = sizeof(Point);
    auto text = [&bytes](const QString& q) { bytes += static_cast<std::size_t>(q.capacity()) * sizeof(QChar); };
    text(match.variables.SpielerName);
    for (const QString& c : match.captions) text(c);
    for (const auto& l : match.variables.LbCountdown)
        if (l) text(l->caption);
    return bytes;
}

Replay::Point Replay::Save() const {
    return {mDremo::SaveMatch(*mDremo::Wexa), pulse_->Save(), cursor_, countdownWasOn_, outcome_.rounds};
}

void Replay::Restore(const Point& p) {
    mDremo::RestoreMatch(*mDremo::Wexa, p.match);
    pulse_->Restore(p.pulse);
    clock_->SetNowUs(p.match.nowUs);
    cursor_ = p.cursor;
    countdownWasOn_ = p.countdownWasOn;
    outcome_ = {};
    outcome_.rounds = p.rounds;
    announced_ = false;
    // The viewer's clock display is no part of the match: it goes on from
    // the time put back rather than waiting for a time that has gone.
    tk::TTimer* display = mDremo::Wexa->Tm6Systemuhrzeit;
    if (display->Enabled()) {
        display->Stop();
        display->Start();
    }
}

void Replay::CountRound() {
    if (!mDremo::Wexa) return;
    const bool on = mDremo::Wexa->Tm4Countdown->Enabled();
    if (on && !countdownWasOn_) ++outcome_.rounds;
    countdownWasOn_ = on;
}

void Replay::Announce() {
    // Once, from the event loop: a difference may be found deep inside a
    // timer of the game, where the clock is then held for good.
    if (announced_ || !Finished()) return;
    announced_ = true;
    if (!OnFinished) return;
    if (windowed_)
        QTimer::singleShot(0, this, [this] {
            if (Finished() && OnFinished) OnFinished();
        });
    else
        OnFinished();
}

void Replay::Deliver() {
    while (!Finished()) {
        // Live, the records still to come are not there yet.
        if (cursor_ >= log_.records.size() && liveEnd_ >= 0) break;
        if (cursor_ >= log_.records.size()) {
            // A log cut off by a crash ends with its last round start; a
            // countdown begun there counts as a round.
            CountRound();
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
        case Kind::GameOver:
            Check(r.tick, r);
            ++cursor_;
            break;
        case Kind::End:
            Check(r.tick, r);
            if (!Finished()) {
                outcome_.done = true;
                outcome_.tick = r.tick;
            }
            ++cursor_;
            break;
        }
    }
    Announce();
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
                      (r.kind == Kind::Mouse || r.kind == Kind::Resize ? r.b == in.b : true) &&
                      (r.kind == Kind::Name ? r.text == text : true);
    if (!same) {
        Diverge(std::min(now, r.tick), "aufgezeichnet " + Describe(r.kind, r.a, r.b, r.text) + " bei " +
                                           TickText(r.tick) + ", wiedergegeben " +
                                           Describe(ToKind(in.kind), in.a, in.b, text) + " bei " + TickText(now));
        return;
    }
    ++cursor_;
    if (r.kind == Kind::RoundStart) Check(r.tick, r);
}

void Replay::Check(std::int64_t tick, const Record& recorded) {
    mDremo::MatchState now;
    now.values = Capture();
    outcome_.final = now.values;
    outcome_.tick = tick;
    mDremo::MatchState then;
    then.values = log_.states[static_cast<std::size_t>(recorded.state)];
    const std::string name = ShownName();
    if (now == then && name == recorded.text) return;
    std::string what = now == then ? std::string() : then.Difference(now);
    if (name != recorded.text)
        what += std::string(what.empty() ? "" : ", ") + "Name „" + Printable(recorded.text, kShownChars) + "“/„" +
                Printable(name, kShownChars) + "“";
    Diverge(tick, "Spielstand weicht ab (Aufnahme/Wiedergabe): " + what);
}

void Replay::Diverge(std::int64_t tick, std::string what) {
    if (Finished()) return;
    outcome_.diverged = true;
    outcome_.tick = tick;
    outcome_.difference = TickText(tick) + ": " + what;
    if (modalLoop_) modalLoop_->quit();
    Announce();
}

bool Replay::Intercept(const Input& in) {
    if (!windowed_ || in.kind != InputKind::Key) return true;
    if (in.a == tk::VK_ESCAPE)
        AskQuit();
    else if (OnViewerKey)
        OnViewerKey(in.a);
    return true;
}

void Replay::AskQuit() {
    // The viewer's own question, outside the match: the replay waits for it.
    TWexa* w = mDremo::Wexa;
    if (!w || viewerDialog_) return;
    viewerDialog_ = true;
    auto* ask = new TBeenden(w);
    ask->OnBeenden = [w] { w->close(); };
    ask->SetLeft(350);
    ask->SetTop(250);
    ask->ShowModal();
    delete ask;
    viewerDialog_ = false;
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
    // Played in the window, the match runs on at its pace until the answer
    // comes; anywhere else (a check, a seek, the window being built) it
    // runs there at once.
    const bool live = windowed_ && !rushing_ && mDremo::Wexa && mDremo::Wexa->isVisible();
    if (live) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        modalLoop_ = nullptr;
    } else {
        RunTo(kMaxTick + 1);
    }
    waitingAnswer_ = outer;
    if (!answerReady_ || Finished()) return;
    answerReady_ = false;
    AnswerDialog(form);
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

void Replay::RunToEnd(tk::ManualClock&) { RunTo(kMaxTick + 1); }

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
