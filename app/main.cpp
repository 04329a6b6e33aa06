// Program entry: the command line, the check for a display, then one main
// window, the message loop, exit code 0. A match may be recorded, replayed
// in the window, or checked without one; the computer may play a side, or a
// player at another machine.

#include "computer/opponent.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "game/gamepads.h"
#include "game/mDremo.h"
#include "match/match_log.h"
#include "modes/modes.h"
#include "net/command_line.h"
#include "toolkit/beep.h"
#include "toolkit/clock.h"
#include "toolkit/fonts.h"
#include "toolkit/gamepads.h"
#include "toolkit/platform.h"
#include "toolkit/translation.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
// The command line is turned into one Options value, or into an exit code that ends the program at
// once. Each argument is offered first to the computer opponent's parser, then to the network's,
// and what neither takes is matched here; combinations are judged after the last argument, so
// order does not matter to them. A check then runs on its own offscreen application and returns.
// The other modes go on through the display check and Qt's start to a modes::Modes object, which
// receives the log, the recorder and the options and supplies the exit code.
const char* const kUsage =
    "Aufruf: wexa [--help | --version]\n"
    "       wexa (--host [PORT] | --join [RECHNER[:PORT]]) [--record DATEI]\n"
    "       wexa (--internet-host | --internet-join [CODE]) [SERVER-OPTIONEN] [--record DATEI]\n"
    "       wexa --internet-watch [CODE] [SERVER-OPTIONEN]\n"
    "       wexa [--computer SEITE [--strength STÄRKE] [--computer-seed ZAHL]] [--record DATEI]\n"
    "       wexa --replay DATEI [--speed FAKTOR]\n"
    "       wexa --watch RECHNER[:PORT]\n"
    "       wexa --verify DATEI\n"
    "\n"
    "Wexa ist ein Schläger-und-Ball-Spiel für zwei Spieler an einer Tastatur und Maus.\n"
    "Ohne Argumente startet das Spiel; es braucht eine grafische Sitzung (X11 oder Wayland).\n"
    "Jede Option darf nur einmal stehen.\n"
    "\n"
    "  --help                 diese Hilfe zeigen und beenden\n"
    "  --version              die Version zeigen und beenden\n"
    "  --computer SEITE       der Computer spielt die Seite left (W/S), right (Pfeiltasten)\n"
    "                         oder both; wer allein spielt, nimmt beide Tastenpaare und\n"
    "                         beide Maustasten\n"
    "  --strength STÄRKE      wie gut der Computer spielt: 1, 2 (voreingestellt) oder 3\n"
    "  --computer-seed ZAHL   die Zufallszahlen des Computers und des Spiels aus ZAHL,\n"
    "                         für wiederholbare Partien\n"
    "  --record DATEI         spielen wie immer und die Partie in DATEI aufzeichnen;\n"
    "                         eine vorhandene Datei wird nicht überschrieben\n"
    "  --replay DATEI         eine aufgezeichnete Partie im Fenster abspielen; unter dem\n"
    "                         Spielfeld zeigt eine Leiste Zeit und Zeitstrahl (Klicken\n"
    "                         oder Ziehen springt dorthin). Tasten der Wiedergabe:\n"
    "                           Leertaste, P    anhalten und weiter\n"
    "                           Links, Rechts   5 s zurück, vor (mit Umschalt 1 s)\n"
    "                           Komma, Punkt    angehalten einen Takt zurück, vor\n"
    "                           +, -            schneller, langsamer (0.25 bis 8)\n"
    "                           Pos1, Ende      zum Anfang, zum letzten Bild\n"
    "                           Bild auf, ab    zur vorigen, nächsten Marke\n"
    "                           Esc             fragt, ob beendet werden soll\n"
    "  --speed FAKTOR         Tempo, mit dem die Wiedergabe beginnt: 0.25 bis 8\n"
    "                         (Vorgabe 1)\n"
    "  --verify DATEI         eine aufgezeichnete Partie ohne Fenster nachspielen und prüfen;\n"
    "                         Exit-Code 0: gleich, 1: abweichend, 2: Datei unbrauchbar\n"
    "  --host [PORT]          ein Netzwerkspiel eröffnen und auf einen Mitspieler warten;\n"
    "                         der Gastgeber spielt links (W/S). Port: UDP 47474, wenn\n"
    "                         keiner angegeben ist; eine Firewall muss ihn für IPv4 und\n"
    "                         IPv6 durchlassen. Während es wartet, kündigt sich das\n"
    "                         Spiel im lokalen Netz an (UDP-Broadcast an Port 47475),\n"
    "                         und danach, solange die Partie läuft, als laufendes Spiel.\n"
    "  --join [RECHNER[:PORT]]\n"
    "                         einem Netzwerkspiel beitreten und rechts spielen (Pfeile);\n"
    "                         ohne Adresse fragt das Spiel danach. RECHNER ist ein Name,\n"
    "                         eine IPv4- oder eine IPv6-Adresse; eine IPv6-Adresse mit\n"
    "                         Port steht in eckigen Klammern: [::1]:47474. Die Frage\n"
    "                         listet die Spiele im lokalen Netz, wartende und laufende;\n"
    "                         „Zuschauen“ schaut dem gewählten Spiel oder der Adresse\n"
    "                         zu wie --watch, statt mitzuspielen.\n"
    "  --watch RECHNER[:PORT] einem laufenden Netzwerkspiel zuschauen: das Fenster ist die\n"
    "                         Wiedergabe, etwa eine Sekunde hinter dem Spiel; Tasten wie\n"
    "                         bei --replay, Ende kehrt zur Gegenwart zurück. Was ankam,\n"
    "                         wird wie das Protokoll eines Netzwerkspiels aufbewahrt.\n"
    "                         RECHNER wie bei --join, etwa --watch [::1]:47474.\n"
    "  --internet-host        ein Spiel im Internet eröffnen: das Spiel zeigt einen Code,\n"
    "                         etwa WX-K7F2-9QX3-M8PZ-A4TC, den der Mitspieler eingibt;\n"
    "                         kein Port muss am Router freigegeben werden\n"
    "  --internet-join [CODE] mit dem Code einem Spiel im Internet beitreten; ohne CODE\n"
    "                         fragt das Spiel danach (andere Benutzer dieses Rechners\n"
    "                         können die Befehlszeile lesen)\n"
    "  --internet-watch [CODE]\n"
    "                         dem Spiel im Internet mit diesem Code zuschauen, wie bei\n"
    "                         --watch; ohne CODE fragt das Spiel danach. Höchstens acht\n"
    "                         schauen einem Spiel zu, sobald beide Spieler spielen\n"
    "\n"
    "Server-Optionen für das Spiel im Internet (Vorgabe: wexa.conf, sonst die öffentlichen\n"
    "Dienste, die das README nennt):\n"
    "  --broker RECHNER[:PORT]\n"
    "                         der MQTT-Vermittlungsserver (Port 1883)\n"
    "  --stun RECHNER[:PORT]  der STUN-Server (Port 3478)\n"
    "  --turn RECHNER[:PORT]  ein TURN-Relais-Server für Netze, in denen kein direkter Weg\n"
    "                         durchkommt (Port 3478)\n"
    "  --turn-user NAME       der Benutzername am TURN-Server\n"
    "  --turn-password-file DATEI\n"
    "                         das Passwort am TURN-Server aus der ersten Zeile von DATEI\n"
    "  --turn-tcp             den TURN-Server über TCP erreichen, für Netze ohne UDP\n"
    "  --relay-only           nur über den TURN-Server spielen\n";

// Play also means that no mode option has been read yet, and the parser relies on this to refuse a
// second one. Network and computer play have no value here because they can be combined with
// Record.
enum class Mode { Play, Record, Replay, Verify, Watch };

// Filled by ParseOptions and read-only afterwards. One file field is enough, since --record,
// --replay and --verify exclude one another.
struct Options {
    Mode mode = Mode::Play;
    std::string file;
    double speed = 1.0;
    // Needed beside speed because 1.0 is both the default and a value someone may type: "--speed
    // 1" without --replay must still be refused.
    bool speedGiven = false;
    computer::Options opponent;
    net::NetOptions network;
    QString watchHost;  // --watch
    std::uint16_t watchPort = net::kDefaultPort;
};

// A mistake on the command line gets one line naming it and one pointing
// at the help, as GNU tools do; the whole usage belongs to --help alone.
// What was typed shows escaped, as text from a file does.
int Refuse(const std::string& why) {
    // The message goes to standard error, which leaves standard output to the help, the version
    // and the result of a check.
    std::fprintf(stderr, "wexa: %s\n\u201Ewexa --help\u201C zeigt alle Optionen.\n", match::Printable(why).c_str());
    // A refused command line shares exit code 2 with an unusable file; code 1 is left for a failed
    // start or a recording that diverges.
    return 2;
}

int Usage(const char* wrong) { return Refuse("unbekanntes Argument \u201E" + std::string(wrong) + "\u201C"); }

// The name of an option as written, without a value given with '='.
std::string OptionName(const char* arg) {
    const std::string a = arg;
    // An empty name tells the caller to skip the test for repeats, so a plain word may occur
    // twice.
    if (a.rfind("--", 0) != 0) return "";
    // Without '=' find gives npos and substr keeps the whole argument. "--speed=2" and "--speed"
    // both give "--speed", so the two spellings count as the same option.
    return a.substr(0, a.find('='));
}

// Returns -1 when the program goes on, else its exit code.
int ParseOptions(int argc, char** argv, Options& o) {
    // Only accepted as the sole argument. Anything after it is reported as the unknown argument,
    // and --help in a later position is left to the loop.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        // The two literals are joined at compile time, so WEXA_VERSION has to be a string literal
        // and not a variable.
        std::puts("wexa " WEXA_VERSION);
        return 0;
    }
    // The informational options stand alone.
    if (argc > 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0))
        return Usage(argv[2]);
    // An option given twice is refused rather than one of them ignored
    // without a word: "--strength 1 --strength 3" is a slip, not a wish.
    std::vector<std::string> seen;
    // i marks the argument being read. Values are stepped over together with their option, so they
    // never reach the test for repeats as arguments of their own.
    for (int i = 1; i < argc; ++i) {
        if (const std::string name = OptionName(argv[i]); !name.empty()) {
            for (const std::string& before : seen)
                if (before == name) return Refuse("\u201E" + name + "\u201C ist mehrfach angegeben");
            seen.push_back(name);
        }
        std::string why;
        const computer::Parse taken = computer::TakeOption(argc, argv, i, o.opponent, why);
        // Anything but Taken or Bad means the argument is not the opponent's, and it falls through
        // to the network parser.
        if (taken == computer::Parse::Taken) continue;
        if (taken == computer::Parse::Bad) {
            return Refuse(why);
        }
        std::string error;
        if (const int netTaken = net::ParseNetOption(argc, argv, i, o.network, error); netTaken > 0) {
            // netTaken counts the arguments used, the option included, and the loop's own ++i
            // accounts for one of them. With 2, for an option and its value, i moves by one here
            // and by one more in the loop header.
            i += netTaken - 1;
            continue;
        } else if (netTaken < 0) {
            return Refuse(error);
        }
        const std::string arg = argv[i];
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // The first '=' separates name and value, so "--record=a=b" records to "a=b". An argument
        // without the leading dashes is not split, whatever it contains.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (name == "--watch") {
            if (!hasValue && i + 1 < argc) value = argv[++i];
            // Catches a mode option that came before --watch; one that comes after it is caught by
            // the mode test further down. Network and computer options do not change the mode and
            // are checked after the loop.
            if (o.mode != Mode::Play) return Refuse("--watch gilt nur allein");
            if (!net::ParseAddress(QString::fromStdString(value), o.watchHost, o.watchPort))
                return Refuse("--watch \u201E" + value + "\u201C: das ist keine Adresse (RECHNER[:PORT])");
            o.mode = Mode::Watch;
            continue;
        }
        const bool takesFile = name == "--record" || name == "--replay" || name == "--verify";
        // By now both other parsers have passed on the argument, so a name unknown here is unknown
        // to the whole program.
        if (!takesFile && name != "--speed") return Usage(argv[i]);
        if (!hasValue) {
            if (i + 1 >= argc) {
                return Refuse("\u201E" + name + "\u201C braucht " + (takesFile ? "einen Dateinamen" : "einen Faktor"));
            }
            // The next argument becomes the value whatever it looks like, so a file name may begin
            // with dashes. It is not noted in seen.
            value = argv[++i];
        }
        if (name == "--speed") {
            // A decimal comma is accepted as German users write it: "0,5" becomes "0.5". The
            // change is made on a copy so that an error message quotes what was typed. No locale
            // has been set this early, so strtod expects the point.
            std::string v = value;
            for (char& c : v)
                if (c == ',') c = '.';
            char* end = nullptr;
            const double f = std::strtod(v.c_str(), &end);
            // The end pointer rejects trailing text such as "2x", and an empty value is tested
            // separately because strtod would stop at its terminator and look successful. The
            // range is written as a negated "inside" so that "nan", which strtod accepts, fails
            // too.
            if (v.empty() || *end != '\0' || !(f >= 0.25 && f <= 8.0)) {
                return Refuse("--speed \u201E" + value + "\u201C: der Faktor muss zwischen 0.25 und 8 liegen");
            }
            o.speed = f;
            o.speedGiven = true;
            continue;
        }
        // A mode other than Play means an earlier option has already chosen one. Going on would
        // overwrite both the mode and the file.
        if (o.mode != Mode::Play) {
            return Refuse(o.mode == Mode::Watch ? "--watch gilt nur allein"
                                                : "--record, --replay und --verify schließen einander aus");
        }
        // Reached by "--record=" or by an empty quoted argument, where a value was given but names
        // nothing.
        if (value.empty()) {
            return Refuse("\u201E" + name + "\u201C braucht einen Dateinamen");
        }
        // Verify is the remaining case, because takesFile let only three names come this far.
        o.mode = name == "--record" ? Mode::Record : name == "--replay" ? Mode::Replay : Mode::Verify;
        o.file = value;
    }
    // Tested after the loop because --speed may stand before --replay.
    if (o.speedGiven && o.mode != Mode::Replay) {
        return Refuse("--speed gilt nur mit --replay");
    }
    if (const std::string why = net::CheckInternetOptions(o.network); !why.empty()) {
        return Refuse(why);
    }
    if (const std::string why = computer::Check(o.opponent); !why.empty()) {
        return Refuse(why);
    }
    // A replay or a check plays what was recorded; nobody else may press keys.
    if (o.opponent.Active() && (o.mode == Mode::Replay || o.mode == Mode::Verify)) {
        return Refuse("--computer gilt nicht mit --replay oder --verify");
    }
    // The other bat belongs to the player at the other machine.
    if (o.mode == Mode::Watch && (o.opponent.Active() || o.network.mode != net::NetOptions::Mode::None)) {
        return Refuse("--watch gilt nur allein");
    }
    // Record is left out on purpose: a network match can be recorded like a local one. Watch was
    // already refused above.
    if (o.network.mode != net::NetOptions::Mode::None &&
        (o.opponent.Active() || o.mode == Mode::Replay || o.mode == Mode::Verify)) {
        return Refuse("--host und --join gelten nicht mit --computer, --replay oder --verify");
    }
    // Must stay negative, since main treats any value from 0 up as an exit code.
    return -1;
}

// A log the replay cannot use ends the program before any window opens.
bool LoadLog(const std::string& file, match::Log& log) {
    // The decoded log and its error travel together in d; the caller's log is assigned only on
    // success and is untouched on failure.
    match::Decoded d = match::ReadLog(file);
    const std::string shown = match::Quoted(file);
    if (!d.ok) {
        std::fprintf(stderr, "wexa: %s: %s\n", shown.c_str(), d.error.c_str());
        return false;
    }
    // A different version is reported but is no reason to refuse: the log is still used.
    if (d.log.gameVersion != WEXA_VERSION)
        std::fprintf(stderr, "wexa: %s wurde mit Wexa %s aufgezeichnet, dies ist Wexa %s\n", shown.c_str(),
                     d.log.gameVersion.c_str(), WEXA_VERSION);
    log = std::move(d.log);
    return true;
}

// Without a window, the program's own lines are all a script should read:
// Qt's advice (no XDG_RUNTIME_DIR under cron or ssh, say) is dropped, while
// its real errors still reach standard error.
void KeepQtQuiet(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // This replaces Qt's default handler completely, so debug, info and warning messages vanish
    // unless they are printed here.
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
}

// The check without a display: a manual clock run as fast as it goes.
int Verify(char* argv0, const Options& o) {
    // Returns 0 when the replayed match agrees, 1 when it diverges and 2 when the log cannot be
    // used. It builds its own QApplication, so main must call it before creating one.
    match::Log log;
    if (!LoadLog(o.file, log)) return 2;
    // The handler and the platform variable must both be set before the QApplication is
    // constructed, as it chooses its platform and may print advice at that point. The variable
    // overrides one set by the user.
    qInstallMessageHandler(KeepQtQuiet);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer took;
    // The time reported covers Qt's start as well as the replay, but not reading the file.
    took.start();
    int qtArgc = 1;
    char* args[] = {argv0, nullptr};
    QApplication app(qtArgc, args);
    tk::InstallFontSubstitutes();
    // Read before the log is moved into VerifyLog, since the moved-from log can no longer be
    // asked.
    const bool finished = log.Finished();
    const match::Outcome result = match::VerifyLog(std::move(log));
    if (result.diverged) {
        std::fprintf(stderr, "wexa: %s: weicht ab bei %s\n", match::Quoted(o.file).c_str(), result.difference.c_str());
        return 1;
    }
    // Nanoseconds become seconds here: 2500000000 gives 2.5.
    const std::string line = match::VerifiedLine(o.file, result, finished, double(took.nsecsElapsed()) / 1e9);
    std::printf("%s\n", line.c_str());
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Only -1 lets the program go on; 0 after --help or --version ends it just as 2 does after a
    // mistake.
    if (const int rc = ParseOptions(argc, argv, o); rc >= 0) return rc;
    if (o.mode == Mode::Verify) return Verify(argv[0], o);

    // Stays empty except for a replay, and is moved into the choice below.
    match::Log log;
    if (o.mode == Mode::Replay && !LoadLog(o.file, log)) return 2;
    std::unique_ptr<match::Recorder> recorder;
    if (o.mode == Mode::Record) {
        // Refused before a window opens, so nothing is played unrecorded.
        if (std::string error; !match::Recorder::MayCreate(o.file, error)) {
            std::fprintf(stderr, "wexa: %s: %s\n", match::Quoted(o.file).c_str(), error.c_str());
            return 2;
        }
    }

    const tk::SessionEnv session = tk::ReadSessionEnv();
    const tk::PlatformChoice platform = tk::ChoosePlatform(session);
    tk::DisplayHold display;
    if (const std::string problem = tk::DisplayProblem(platform, session, &display); !problem.empty()) {
        std::fprintf(stderr, "wexa: %s\n", problem.c_str());
        // A missing display gives 1, which a script can tell from the 2 of a wrong command line or
        // file.
        return 1;
    }
    if (platform.positionsUpToCompositor)
        std::fputs("wexa: Wayland-Sitzung ohne X-Server: wo die Fenster erscheinen, bestimmt der Compositor.\n",
                   stderr);

    // The game's own options stay here; Qt gets only the platform.
    std::string platformName = tk::QtPlatformName(platform);
    char platformOption[] = "-platform";
    // QApplication keeps references to qtArgc and args instead of copying them. They, and the
    // strings they point to, must outlive app, so they are declared before it and destroyed after
    // it.
    char* args[] = {argv[0], platformOption, platformName.data(), nullptr};
    // With a platform name Qt sees three arguments: the program, "-platform" and the name. Without
    // one it sees the program alone, and args[1] is cleared so that the list still ends in a null
    // pointer at index qtArgc.
    int qtArgc = platformName.empty() ? 1 : 3;
    if (platformName.empty()) args[1] = nullptr;
    QApplication app(qtArgc, args);
    display.Release();  // Qt has a connection of its own now
    tk::InstallFontSubstitutes();
    tk::InstallQtGerman();  // without Qt's translations its own dialogs stay English
    // The clock and the beep sink are installed by address. Declared before modes, they are
    // destroyed after it, so the windows never outlive them.
    tk::RealClock clock;
    tk::InstallClock(&clock);
    tk::DesktopBeep beep;
    tk::InstallBeepSink(&beep);
    if (o.mode == Mode::Record) {
        // Made only now that a window can open: a failed start leaves no file.
        std::string error;
        // In the other modes recorder stays null and is handed on like that.
        recorder = match::Recorder::Create(o.file, WEXA_VERSION, error);
        if (!recorder) {
            std::fprintf(stderr, "wexa: %s: %s\n", match::Quoted(o.file).c_str(), error.c_str());
            return 2;
        }
    }

    // The sources of the first window; the Extras menu chooses later ones.
    modes::Modes modes(QStringLiteral(WEXA_VERSION));
    modes::Choice choice;
    // The order of the tests settles no conflict, as ParseOptions has refused replay, network and
    // computer play together. A recorded match is one of the last three kinds, with record set
    // below.
    choice.kind = o.mode == Mode::Replay                          ? modes::Choice::Kind::Replay
                  : o.network.mode != net::NetOptions::Mode::None ? modes::Choice::Kind::Network
                  : o.opponent.Active()                           ? modes::Choice::Kind::Computer
                                                                  : modes::Choice::Kind::Plain;
    choice.opponent = o.opponent;
    choice.network = o.network;
    choice.log = std::move(log);
    choice.replayFile = o.file;
    // Still 1.0 unless this is a replay, because --speed is refused elsewhere.
    choice.speed = o.speed;
    if (o.mode == Mode::Record) choice.record = o.file;
    modes.watchGamepads = true;
    // A spectator's window is made once the log's beginning is there: the
    // replay answers the window's first dialog from it.
    if (o.mode == Mode::Watch) {
        // Watching starts from the address alone and does not use choice. If it cannot begin, the
        // program ends with 1 before the message loop.
        if (!modes.BeginWatching({o.watchHost, o.watchPort, {}})) return 1;
    } else {
        modes.Begin(std::move(choice), std::move(recorder));
    }
    modes.Window()->show();
    QApplication::exec();
    // The exit code comes from modes, not from the message loop, and is read before Finish is
    // called.
    const int rc = modes.ExitCode();
    modes.Finish();
    // Takes back the pointer to a local object before main returns and destroys it.
    tk::InstallBeepSink(nullptr);
    return rc;
}
