/*
 * Turns network options and typed addresses into a network match, or leaves the window to local
 * play. ParseNetOption fills NetOptions from the arguments; AttachNetwork reads them, hands the
 * internet modes on, and otherwise loops over asking, opening a session and waiting in a modal
 * window until a match plays or the attempt is given up. ParseAddress serves both the command line
 * and the join question, so both accept the same spellings. Sessions are children of the main
 * window, but an attempt that fails deletes its own at once. SayWhenEnded takes over when a match
 * has begun.
 */
#include "net/command_line.h"

#include "game/mDremo.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "net/protocol.h"
#include "net/session.h"
#include "net/windows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <cstring>

namespace net {

namespace {
// Writes `port` only on success, so a caller can preload a default. Zero is refused because
// NetOptions uses it for "no port given".
bool ParsePort(const QString& text, std::uint16_t& port) {
    bool ok = false;
    const uint v = text.toUInt(&ok);
    if (!ok || v == 0 || v > 65535) return false;
    port = static_cast<std::uint16_t>(v);
    return true;
}

// Steps over the announcements' port: after kAnnouncePort - 1 comes kAnnouncePort + 1.
std::uint16_t NextPort(std::uint16_t port) {
    ++port;
    return port == kAnnouncePort ? port + 1 : port;
}

// The session open on the first of `ports` that can be had; null, and
// why, when none can.
Session* OpenSession(TWexa& wexa, SessionConfig& config, int ports, QString& why) {
    // Kept for the message, since config.port moves on with each try.
    const std::uint16_t first = config.port;
    for (int i = 1;; ++i) {
        auto* session = new Session(wexa, config, &wexa);
        if (session->Open()) return session;
        why = session->Why();
        delete session;
        // Stops before stepping on, so config.port still names the last port tried. Twelve tries
        // from port P end at P + 11, or at P + 12 when the announcements' port was passed over.
        if (i >= ports) break;
        config.port = NextPort(config.port);
    }
    // After a single try the session's own reason stands; after several, the last one alone would
    // mislead, so the whole range is named.
    if (ports > 1)
        why = QStringLiteral("Die Ports %1 bis %2 (UDP) sind alle belegt oder nicht erlaubt.")
                  .arg(first)
                  .arg(config.port);
    return nullptr;
}
}  // namespace

void ShowNetMessage(TWexa& wexa, const QString& text) {
    auto* m = new TNetzMeldung(&wexa, text);
    m->ShowModal();
    delete m;
}

void SayWhenEnded(TWexa& wexa, Session& session) {
    QPointer<Session> s(&session);
    // Queued, so the message and Dismiss run from the event loop and not inside the session's own
    // emit. With the window as context, the connection ends when the window goes.
    QObject::connect(
        &session, &Session::Ended, &wexa,
        [&wexa, s](const QString& why) {
            if (wexa.Closed()) return;
            if (!why.isEmpty()) ShowNetMessage(wexa, why);
            // The session may have gone while the modal message was open, so the guarded pointer
            // is asked again here.
            if (s) s->Dismiss();
        },
        Qt::QueuedConnection);
}

// `port` is written only when the text names one, so the caller's default survives "name" or
// "::1". `host` may already be changed when the result is false. Without brackets, more than one
// colon makes the whole text the address: "::1:7000" has no port, "[::1]:7000" has port 7000.
bool ParseAddress(const QString& text, QString& host, std::uint16_t& port) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        // Below 2 means no closing bracket (-1) or nothing between the brackets ("[]", 1). For
        // "[::1]:7000" it is 4, giving the host "::1" and the rest ":7000".
        if (close < 2) return false;
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (rest.isEmpty()) return true;
        return rest.startsWith(u':') && ParsePort(rest.mid(1), port);
    }
    if (t.count(u':') > 1) {  // an IPv6 address without a port
        host = t;
        return true;
    }
    const qsizetype colon = t.indexOf(u':');
    if (colon < 0) {
        host = t;
        return true;
    }
    host = t.left(colon);
    return !host.isEmpty() && ParsePort(t.mid(colon + 1), port);
}

QString AddressProblem(const QString& text) {
    QString host;
    std::uint16_t port = 0;
    // Asked first, because ParseAddress refuses empty text too and the player would get the less
    // helpful message.
    if (text.trimmed().isEmpty()) return QStringLiteral("Bitte geben Sie einen Rechnernamen oder eine Adresse ein.");
    if (!ParseAddress(text, host, port))
        return QStringLiteral("„%1“ ist keine Adresse, die das Spiel versteht.").arg(text.trimmed());
    return {};
}

int ParseNetOption(int argc, char** argv, int i, NetOptions& options, std::string& error) {
    // Any answer but 0 is final, -1 with its error included.
    if (const int taken = ParseInternetOption(argc, argv, i, options, error); taken != 0) return taken;
    const char* arg = argv[i];
    // The character after the six must end the word or be '=', so "--hostname" is not taken for
    // "--host".
    const bool host = std::strncmp(arg, "--host", 6) == 0 && (arg[6] == '\0' || arg[6] == '=');
    const bool join = std::strncmp(arg, "--join", 6) == 0 && (arg[6] == '\0' || arg[6] == '=');
    if (!host && !join) return 0;
    if (options.mode == NetOptions::Mode::InternetHost || options.mode == NetOptions::Mode::InternetJoin) {
        error = kOneNetMode;
        return -1;
    }
    // Catches the same option given twice as well, since the mode is set by the first.
    if (options.mode != NetOptions::Mode::None) {
        error = "--host und --join gehen nur einzeln";
        return -1;
    }
    // The value follows after '=' or as the next argument, if that is no option.
    const char* value = arg[6] == '=' ? arg + 7 : nullptr;
    int taken = 1;
    // "--host 7000" takes two arguments, "--host=7000" one. A following word without a dash always
    // counts as the value, and is an error if it does not parse.
    if (!value && i + 1 < argc && argv[i + 1][0] != '-') {
        value = argv[i + 1];
        taken = 2;
    }
    const QString v = value ? QString::fromLocal8Bit(value) : QString();
    if (host) {
        options.mode = NetOptions::Mode::Host;
        // No value at all leaves port 0, the default; an empty one, as in "--host=", is refused.
        if (value && !ParsePort(v, options.port)) {
            error = "ungültiger Port \u201E" + std::string(value) + "\u201C (1 bis 65535)";
            return -1;
        }
    } else {
        options.mode = NetOptions::Mode::Join;
        if (value && !ParseAddress(v, options.address, options.port)) {
            error = "ungültige Adresse \u201E" + std::string(value) + "\u201C";
            return -1;
        }
    }
    return taken;
}

QString NewMatchLogPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // Relative paths do not count, as the XDG folders say.
    if (state.isEmpty() || QDir::isRelativePath(state)) state = QDir::homePath() + QStringLiteral("/.local/state");
    QDir dir(state + QStringLiteral("/wexa"));
    if (!dir.mkpath(QStringLiteral("."))) dir = QDir(QDir::tempPath());
    const QFileInfoList old =
        dir.entryInfoList({QStringLiteral("wexa-netz-*.wexalog")}, QDir::Files, QDir::Time);  // newest first
    // Starts one below kKeptLogs to leave room for the new log: with 20 kept and 25 found, indexes
    // 19 to 24 go and 19 files stay. The name pattern above keeps other files out of this.
    for (qsizetype i = kKeptLogs - 1; i < old.size(); ++i) QFile::remove(old[i].filePath());
    // Only names the file, without creating it. The process number keeps two games started in the
    // same second apart.
    return dir.filePath(QStringLiteral("wexa-netz-%1-%2.wexalog")
                            .arg(QCoreApplication::applicationPid())
                            .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"))));
}

void AttachNetwork(TWexa& wexa, const NetOptions& options, const QString& gameVersion,
                   std::function<QString()> keepLog) {
    if (options.mode == NetOptions::Mode::None) return;
    if (options.mode == NetOptions::Mode::InternetHost || options.mode == NetOptions::Mode::InternetJoin)
        return AttachInternet(wexa, options, gameVersion, std::move(keepLog));
    SessionConfig config;
    config.gameVersion = gameVersion;
    config.keepLog = std::move(keepLog);
    config.live = options.live;
    config.role = options.mode == NetOptions::Mode::Join ? Role::Join : Role::Host;
    // Without an address on the command line the joiner is asked, and asked
    // again, with what went wrong in the question, until a match begins or
    // the player cancels.
    const bool ask = config.role == Role::Join && options.address.isEmpty();
    QString typed = options.lastAddress, problem;
    Session* session = nullptr;
    for (;;) {
        // Set afresh each round, so a port typed with one answer does not carry over to the next
        // answer that names none.
        config.port = options.port ? options.port : kDefaultPort;
        config.address = options.address;
        if (ask) {
            auto* question = new TBeitretenListe(&wexa, typed);
            if (options.watch) question->OfferWatching();
            question->ShowProblem(problem);
            question->ShowModal();
            typed = question->Address();
            const bool watch = question->Watching();
            delete question;
            if (typed.isEmpty()) return;  // cancelled: the question lets no empty answer through
            std::uint16_t port = config.port;
            if (!ParseAddress(typed, config.address, port)) return;  // nor one it cannot read
            config.port = port;
            // Kept before anything is tried, so an answer that then fails to connect is remembered
            // too.
            if (options.remember) options.remember(typed);
            if (watch) {
                // Watching needs no session here; why it could not begin
                // comes back into the question.
                problem = options.watch({config.address, port, nullptr});
                // Empty also when the player cancelled the wait for watching; either way nothing
                // is left to do here.
                if (problem.isEmpty()) return;
                continue;
            }
        }

        // A port the player chose is tried alone, since moving to another would leave the other
        // side calling the wrong one.
        const bool freePort = options.nextFreePort && config.role == Role::Host && !options.port;
        QString why;
        session = OpenSession(wexa, config, freePort ? kHostPorts : 1, why);
        if (!session) {
            if (ask) {
                problem = why;
                continue;
            }
            ShowNetMessage(wexa, why);
            return;
        }
        const QString note = options.opened ? options.opened(*session) : QString();
        QString headline, detail, detail2;
        if (config.role == Role::Host) {
            headline = QStringLiteral("Warte auf einen Mitspieler …");
            detail = QStringLiteral("Port %1 (UDP)").arg(session->Port());
            if (session->Port() != kDefaultPort && !options.port)
                detail += QStringLiteral(", da %1 belegt ist").arg(kDefaultPort);
            if (!note.isEmpty()) detail += QStringLiteral(", ") + note;
            // IPv6 addresses only where the bridge listens on them.
            const QStringList addresses = LocalAddresses(session->GetBridge() != nullptr);
            detail2 = addresses.isEmpty() ? QStringLiteral("Dieser Rechner hat keine Netzwerkadresse.")
                                          : QStringLiteral("Adressen: ") + addresses.join(QStringLiteral(", "));
        } else {
            const QString connecting = QStringLiteral("Verbinde mit dem Mitspieler …");
            headline = session->Looking() ? QStringLiteral("Suche „%1“ …").arg(config.address) : connecting;
            detail = QStringLiteral("%1, Port %2 (UDP)").arg(config.address).arg(config.port);
        }
        auto* wait = new TWarten(&wexa, headline, detail, detail2);
        // Both outcomes merely close the window; the session's state, read after ShowModal, tells
        // them apart.
        QObject::connect(session, &Session::Started, wait, &TWarten::Close);
        QObject::connect(session, &Session::Ended, wait, &TWarten::Close);
        QObject::connect(session, &Session::Connecting, wait,
                         [wait] { wait->LbWarte->SetCaption(QStringLiteral("Verbinde mit dem Mitspieler …")); });
        QObject::connect(session, &Session::HostNotAnswering, wait, [wait] {
            wait->LbWarte->SetCaption(QStringLiteral("Warte auf den Gastgeber …"));
            wait->LbAdressen->SetCaption(
                QStringLiteral("Dort antwortet noch keiner – vielleicht startet das Spiel gerade."));
        });
        wait->ShowModal();
        // Read before the window is deleted.
        const bool cancelled = wait->Cancelled();
        delete wait;
        // Looked at before `cancelled`, so a match that began just as the player cancelled goes
        // on. This is the sole way out of the loop that keeps the session.
        if (session->GetState() == Session::State::Playing) break;
        // Copied while the session still exists, and before Leave.
        why = session->Why();
        session->Leave();
        delete session;
        // A cancelled wait ends the whole attempt, even for a joiner who was asked; only a failure
        // with a reason brings the question back.
        if (cancelled || why.isEmpty()) return;
        if (ask) {
            problem = why;
            continue;
        }
        ShowNetMessage(wexa, why);
        return;
    }
    // Whatever ends the match says why once the clock has let go; then the
    // window is the player's for local play.
    SayWhenEnded(wexa, *session);
}

}  // namespace net
