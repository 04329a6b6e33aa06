// Every mode from the Extras menu: its items and when they can be chosen,
// a match against the computer and the plain game after it, a match
// recorded and played again, and what the menu's dialogs remember.

#include "computer/opponent.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "match/match_log.h"
#include "match/steering.h"
#include "modes/modes.h"
#include "modes/settings.h"
#include "modes/windows.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "net/protocol.h"
#include "net/session.h"
#include "net/watching.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <enet/enet.h>

#include <algorithm>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Drives the Extras menu's modes from outside: a test queues scripts that will answer the dialogs,
// triggers a menu item, moves a simulated clock and then reads the game window, the settings file
// or a match log. Scripts have to be queued before the action that opens their dialogs, in the
// order in which the dialogs come. The environment, the installed clock and the modal runner are
// process-wide, so setting up and tearing down follow a fixed order. The watching tests add a
// small ENet host on the loopback address, which moves only while a test pumps it.
class ModesTest : public ::testing::Test {
protected:
    // The environment variable has to point at the temporary folder before Modes exists, so that
    // settings are read and written there. The answer to the name question is likewise queued
    // before Begin. If an ASSERT fails here, gtest skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        h = std::make_unique<Harness>();
        h->scripts.push_back(AnswerName(QStringLiteral("Anna")));
        m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
        // Stands in for the file dialog: it notes whether the question was for saving and which
        // folder was offered, then returns whatever the test put in file. An empty file plays a
        // player who cancels.
        m->chooseFile = [this](bool save, const QString& folder) {
            asked.push_back({save, folder});
            return file;
        };
        m->Begin({});
        Activate(W());
    }
    // The order matters. Modes goes first, while its clock and harness still exist; then the
    // harness clock is installed again, since tk would otherwise keep a pointer to fast after its
    // destruction; the harness goes last.
    void TearDown() override {
        m.reset();
        if (fast) tk::InstallClock(&h->clock);
        fast.reset();
        h.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Fetched anew at each use, because a change of mode may put another window in place of the
    // old one. Tests keep the returned pointer just to compare it later.
    TWexa* W() const { return m->Window(); }
    // Chooses an item as the mouse would, then lets a new window come.
    void Choose(tk::TMenuItem* item) {
        item->Action()->trigger();
        Settle();
    }
    // Lets pending events run, then takes the modal runner back for the test's scripts and
    // activates the window if it is not active. It is called after each menu choice and clock
    // step, so a runner that a mode installed or removed does not last into the next step.
    void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A replay answers its own dialogs; a mode that ends takes the
        // modal runner with it.
        if (W() && W()->Caption().contains(QStringLiteral("Wiedergabe"))) return;
        // One script answers one dialog, in queue order. With an empty queue the run is still
        // counted but nothing is pressed, so modalRuns also reveals dialogs that no script
        // expected.
        tk::SetModalRunner([this](tk::TForm& form) {
            ++h->modalRuns;
            if (h->scripts.empty()) return;
            DialogScript s = std::move(h->scripts.front());
            // Taken off the queue before it runs, so that a dialog opened from within a script
            // meets the next script and not the same one again.
            h->scripts.pop_front();
            s(form);
        });
        if (W() && !W()->isActiveWindow()) Activate(W());
    }
    // The clock moves by the whole span at once and events are handled once afterwards. Whoever
    // has to react in between advances in smaller steps, as PlayToGameOver does.
    void Advance(std::int64_t ms) {
        h->clock.Advance(ms);
        Settle();
    }
    // Sends the command through the door as desktop input instead of clicking the item. Unlike
    // Choose it does not settle, so a test that expects a new window calls Settle or Advance next.
    void Menu(MenuCommand c) { TheDoor().FromDesktop({InputKind::Menu, static_cast<std::int32_t>(c), 0, {}}); }
    // The order of the result is computer, host, join, record, replay. {true, false, false, true,
    // false} thus means that just the computer and the recording can be chosen. The two Internet
    // items are checked here and left out of the result.
    std::vector<bool> Enabled() const {
        // Internet play is greyed out exactly where network play on the local network is.
        EXPECT_EQ(m->ItemInternetHost->Enabled(), m->ItemHost->Enabled());
        EXPECT_EQ(m->ItemInternetJoin->Enabled(), m->ItemJoin->Enabled());
        return {m->ItemComputer->Enabled(), m->ItemHost->Enabled(), m->ItemJoin->Enabled(), m->ItemRecord->Enabled(),
                m->ItemReplay->Enabled()};
    }
    // Nobody at the right bat: the match ends within twenty minutes.
    bool PlayToGameOver() {
        // The match is over as soon as either player's lives label reads 0. The labels are looked
        // up through W() on each call, so a replaced window does no harm.
        const auto over = [this] {
            return W()->LbLeben->Caption() == QLatin1String("0") || W()->LbLeben2->Caption() == QLatin1String("0");
        };
        // At most 1200 steps of 1000 ms, which are twenty simulated minutes. The condition is
        // evaluated once more for the return value, so a match that ends in the very last step
        // still counts.
        for (int s = 0; s < 20 * 60 && !over(); ++s) Advance(1000);
        return over();
    }
    // Counts the key inputs a watcher at the door hears while ms pass; other kinds of input add
    // nothing. The attachment is declared after the counter and so destroyed before it, which
    // keeps the captured reference valid.
    int KeysHeard(std::int64_t ms) {
        int keys = 0;
        const mDremo::Attachment ear = TheDoor().Attach(
            mDremo::Seat::Watcher, {.hear = [&](const Input& in, const Stamp&) { keys += in.kind == InputKind::Key; }});
        Advance(ms);
        return keys;
    }

    // Reading of the fast clock's source, raised by 4000 each time the clock asks. It must outlive
    // fast, whose callback changes it.
    std::int64_t mono = 0;
    // Set just by the replay tests. While it is installed, Advance has no hold on the game,
    // because that moves the harness clock.
    std::unique_ptr<tk::RealClock> fast;
    QTemporaryDir config;
    QTemporaryDir dir;
    std::unique_ptr<Harness> h;
    std::unique_ptr<modes::Modes> m;
    // Answer to the next file question; empty means cancelled.
    QString file;
    // One entry for each file question: true for saving, and the folder that was offered.
    std::vector<std::pair<bool, QString>> asked;
};

// The five values in the order of Enabled.
const std::vector<bool> kAll = {true, true, true, true, true};

TEST_F(ModesTest, ExtrasKeepsTheSeedsItemsFirstThenALineAndTheModes) {
    QStringList texts;
    // Separators become a dash, so that their place in the menu is compared along with the texts.
    // The part after the tab is the shortcut as the menu shows it.
    for (QAction* a : W()->Extras1->SubMenu()->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Informationen\tStrg+I"), QStringLiteral("Uhrzeit anzeigen\tStrg+U"),
                                  QStringLiteral("—"), QStringLiteral("Gegen den Computer …"),
                                  QStringLiteral("Netzwerkspiel eröffnen"), QStringLiteral("Netzwerkspiel beitreten …"),
                                  QStringLiteral("Im Internet eröffnen"), QStringLiteral("Im Internet beitreten …"),
                                  QStringLiteral("Partie aufzeichnen …"), QStringLiteral("Aufzeichnung abspielen …")}));
    EXPECT_EQ(Enabled(), kAll);
    EXPECT_FALSE(m->ItemRecord->Checked());
    // The plain game reads and writes no settings.
    Menu(MenuCommand::Start);
    // Five seconds of a running match, so that a settings file written at the start or shortly
    // after would be found.
    Advance(5000);
    EXPECT_FALSE(QFileInfo::exists(modes::SettingsFile()));
}

TEST_F(ModesTest, AgainstTheComputerFromTheMenuThenThePlainGame) {
    // "Abbrechen" changes nothing and remembers nothing.
    TWexa* before = W();
    // The cast is unchecked: a script has to be queued for exactly the dialog that will come. The
    // same holds for the other scripts that cast without looking at the object name first.
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TGegenComputer&>(f).BitBtAbbruch->click(); });
    Choose(m->ItemComputer);
    EXPECT_EQ(W(), before);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_FALSE(QFileInfo::exists(modes::SettingsFile()));

    // Read after the cancelled dialog, so the comparison further down counts just the dialogs of
    // the second choice.
    const int runs = h->modalRuns;
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<modes::TGegenComputer&>(f);
        // With no settings stored yet the dialog opens on right and strength 2. The script picks
        // left and 3, so that the values read back later cannot be the defaults.
        EXPECT_TRUE(d.RbRechts->isChecked());
        EXPECT_TRUE(d.RbStaerke2->isChecked());
        d.RbLinks->click();
        d.RbStaerke3->click();
        d.BitBtOk->click();
    });
    Choose(m->ItemComputer);
    ASSERT_NE(W(), nullptr);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    // No second name question: the dialog was the only one.
    EXPECT_EQ(h->modalRuns, runs + 1);
    EXPECT_EQ(W()->LbSpielerName->Caption(), QStringLiteral("Anna"));
    EXPECT_TRUE(W()->Tm4Countdown->Enabled()) << "Ok begins the match";
    // The computer's own item stays enabled because it now ends the mode. Network play and replay
    // are closed, while a recording may still begin.
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, false, true, false}));
    const modes::Remembered r = modes::LoadSettings();
    EXPECT_TRUE(r.computerLeft);
    EXPECT_FALSE(r.computerRight);
    EXPECT_EQ(r.strength, 3);
    // Gives the countdown six seconds before listening, so that the ten seconds that follow fall
    // into play.
    Advance(6000);
    EXPECT_GT(KeysHeard(10000), 0) << "the computer plays the left bat";

    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (links: Computer)"));
    EXPECT_EQ(m->ItemComputer->Caption(), QStringLiteral("Ohne den Computer spielen"));

    // The mode outlasts its match: after GAME OVER the next "Start" is
    // against the computer again.
    ASSERT_TRUE(PlayToGameOver()) << "no GAME OVER";
    Advance(2000);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    Menu(MenuCommand::Start);
    Advance(6000);
    // Still exactly one opponent after the second start: the one from the finished match must not
    // remain beside a new one, or two would press keys for the same bat.
    EXPECT_EQ(W()->findChildren<computer::Opponent*>().size(), 1u);
    // The person still has both key pairs for the right bat.
    const int right = W()->Schlaeger->Top();
    TheDoor().FromDesktop({InputKind::Key, tk::VK_S, 0, {}});
    EXPECT_GT(W()->Schlaeger->Top(), right) << "the computer still holds the left bat";

    // Its item ends it (no match under way after GAME OVER: nothing asked).
    ASSERT_TRUE(PlayToGameOver());
    // Hides the fixture's list of the same name for the rest of this test. It holds the number of
    // dialogs so far, and an unchanged number proves that ending the mode asked nothing.
    const int asked = h->modalRuns;
    Choose(m->ItemComputer);
    EXPECT_EQ(h->modalRuns, asked);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel"));
    EXPECT_EQ(m->ItemComputer->Caption(), QStringLiteral("Gegen den Computer …"));
    EXPECT_EQ(Enabled(), kAll);
    EXPECT_EQ(W()->findChildren<computer::Opponent*>().size(), 0u);
    Menu(MenuCommand::Start);
    // The listener hears computer keys and keys from the desktop alike. The test sends none during
    // these ten seconds, so a count above 0 would come from an opponent left behind.
    EXPECT_EQ(KeysHeard(10000), 0) << "nobody presses keys in the plain game";

    // Asked again, the dialog shows what was chosen.
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<modes::TGegenComputer&>(f);
        EXPECT_TRUE(d.RbLinks->isChecked());
        EXPECT_TRUE(d.RbStaerke3->isChecked());
        d.BitBtAbbruch->click();
    });
    // Put in front of the script queued just before: the plain match is running, so the question
    // about ending it comes first and the computer dialog second.
    h->scripts.push_front([](tk::TForm& f) { static_cast<modes::TPartieBeenden&>(f).BitBtOk->click(); });
    Choose(m->ItemComputer);
    // An empty queue proves that both dialogs really opened; otherwise the checks inside the
    // scripts would have been skipped unnoticed.
    EXPECT_TRUE(h->scripts.empty());
}

TEST_F(ModesTest, WithTheCommandLinesComputerItKeepsItsSeatAfterGameOver) {
    // The Modes from SetUp has to go before a second one is made. The harness with its clock and
    // script queue stays, so the new name question needs a script of its own.
    m.reset();
    h->scripts.push_back([](tk::TForm& f) { static_cast<TSpielername&>(f).BitBtOk->click(); });
    m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
    modes::Choice c;
    c.kind = modes::Choice::Kind::Computer;
    // Sets the right seat, which the title checked at the end names as "rechts".
    c.opponent.right = true;
    m->Begin(c);
    Activate(W());
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    // The difference from the menu, where "Ok" in the dialog starts the countdown at once.
    EXPECT_FALSE(W()->Tm4Countdown->Enabled()) << "as --computer, the person presses Start";
    Menu(MenuCommand::Start);
    ASSERT_TRUE(PlayToGameOver()) << "no GAME OVER";
    Advance(1000);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    EXPECT_EQ(W()->findChildren<computer::Opponent*>().size(), 1u);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (rechts: Computer)"));
    EXPECT_TRUE(m->ItemComputer->Enabled()) << "its item ends it";
}

TEST_F(ModesTest, AMatchRecordedFromTheMenuPlaysAgainFromTheMenu) {
    ASSERT_TRUE(dir.isValid());
    // Chosen without an ending. The recording adds .wexalog itself, which is why the test looks
    // for the longer name afterwards.
    file = dir.filePath(QStringLiteral("partie"));
    Choose(m->ItemRecord);
    ASSERT_TRUE(m->Recording());
    EXPECT_TRUE(m->ItemRecord->Checked());
    // Every mode with a match of its own takes the recording along.
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(W()->LbSpielerName->Caption(), QStringLiteral("Anna"));
    Menu(MenuCommand::Start);
    Advance(5000);
    // Keys for both bats: i = 0, 3 and 6 press W, the other five press Up. The 300 ms between them
    // put the keys at different moments of the match, so the replay has to get their timing right
    // too.
    for (int i = 0; i < 8; ++i) {
        TheDoor().FromDesktop({InputKind::Key, i % 3 ? tk::VK_UP : tk::VK_W, 0, {}});
        Advance(300);
    }
    // A change of level in the middle of the recording, which the replay has to follow as well.
    Menu(MenuCommand::Normal);
    Advance(4000);
    // Read directly before the recording stops, with no time passing in between. This is the
    // position the replay's last picture has to show.
    const int rightTop = W()->Schlaeger->Top();
    Choose(m->ItemRecord);  // stops
    EXPECT_FALSE(m->Recording());
    EXPECT_FALSE(m->ItemRecord->Checked());
    EXPECT_EQ(Enabled(), kAll);
    const QString saved = file + QStringLiteral(".wexalog");
    ASSERT_TRUE(QFileInfo::exists(saved));
    // The folder of the chosen file is remembered, not the file itself; the replay's file question
    // offers it below.
    EXPECT_EQ(modes::LoadSettings().logFolder, dir.path());
    ASSERT_TRUE(match::ReadLog(saved.toStdString()).ok);

    // The replay, in the same window's place, from the folder remembered. It
    // runs on the program's clock, whose monotonic source runs ahead on
    // every reading: the match plays as fast as the event loop turns.
    fast = std::make_unique<tk::RealClock>([this] { return mono += 4000; });
    tk::InstallClock(fast.get());
    file = saved;
    // Stopping the recording did not end the match, so choosing the replay first asks whether to
    // end it.
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TPartieBeenden&>(f).BitBtOk->click(); });
    Choose(m->ItemReplay);
    // One question for the recording and one for the replay; stopping the recording asked for no
    // file. Entry 1 is the replay's, and its flag is false because it opens a file.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].first);
    EXPECT_EQ(asked[1].second, dir.path());
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Replay);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe)"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false}));
    // Each turn of the event loop lets the replay go on. The limit turns a replay that never ends
    // into a failed check instead of a test that hangs.
    for (int i = 0; i < 2'000'000 && m->Mode() == modes::Modes::Now::Replay; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe beendet)"));
    EXPECT_EQ(m->ExitCode(), 0);
    EXPECT_EQ(W()->Schlaeger->Top(), rightTop) << "the last picture is the recorded one";
    EXPECT_EQ(Enabled(), kAll);
    // The picture stays until "Start" gives the person a game of their own.
    for (int i = 0; i < 5000; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(W()->Schlaeger->Top(), rightTop);
    // The next window on the test's hand again.
    tk::InstallClock(&h->clock);
    Menu(MenuCommand::Start);
    Settle();
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel"));
    EXPECT_EQ(W()->LbSpielerName->Caption(), QStringLiteral("Anna"));
    EXPECT_TRUE(W()->Tm4Countdown->Enabled());
    Advance(6000);
    // In the plain game S belongs to the left bat, Schlaeger2.
    const int leftTop = W()->Schlaeger2->Top();
    TheDoor().FromDesktop({InputKind::Key, tk::VK_S, 0, {}});
    EXPECT_GT(W()->Schlaeger2->Top(), leftTop) << "the keys reach the game again";
}

// A replay from the menu that parts from its log says so in the title, and
// the program then ends with exit code 1, as --replay does.
TEST_F(ModesTest, AReplayThatPartsFromItsLogSaysSoAndEndsWith1) {
    // A kept match with the points of one round start changed.
    file = QStringLiteral(WEXA_MATCHES_DIR "/abweichend/punkte.wexalog");
    fast = std::make_unique<tk::RealClock>([this] { return mono += 4000; });
    // Installed before the item is chosen, so the replay runs on it from the beginning. No match
    // is under way here, so no script for the question about ending one is needed.
    tk::InstallClock(fast.get());
    Choose(m->ItemReplay);
    for (int i = 0; i < 2'000'000 && m->Mode() == modes::Modes::Now::Replay; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe weicht ab)"));
    // The exit code is what tells the two endings apart for a caller; the mode is back to Plain in
    // both cases.
    EXPECT_EQ(m->ExitCode(), 1);
}

TEST_F(ModesTest, ALogThatCannotBeUsedIsNamedAndNothingChanges) {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("kaputt.wexalog"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("WEXA-PARTIE kaputt");
    // Closed before the item is chosen, so the bytes are in the file when the replay tries to read
    // it.
    f.close();
    TWexa* before = W();
    QString shown;
    h->scripts.push_back([&shown](tk::TForm& form) {
        auto& d = static_cast<modes::TMeldung&>(form);
        shown = d.MeMeldung->toPlainText();
        d.BitBtOk->click();
    });
    Choose(m->ItemReplay);
    // The message starts with the full path in German quotation marks, then a colon and the
    // reason. The reason itself is not fixed here.
    EXPECT_TRUE(shown.startsWith(QStringLiteral("„") + file + QStringLiteral("“: "))) << shown.toStdString();
    EXPECT_EQ(W(), before);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    // An existing file is never recorded over.
    shown.clear();
    h->scripts.push_back([&shown](tk::TForm& form) {
        auto& d = static_cast<modes::TMeldung&>(form);
        shown = d.MeMeldung->toPlainText();
        d.BitBtOk->click();
    });
    Choose(m->ItemRecord);
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_FALSE(m->Recording());
    EXPECT_EQ(W(), before);
}

// A remembered folder is offered only while a log can go there: a device,
// a file, a folder gone or one without the right to write counts as none.
TEST_F(ModesTest, ARememberedFolderIsOfferedOnlyWhileALogCanGoThere) {
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("datei")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString locked = dir.filePath(QStringLiteral("gesperrt"));
    ASSERT_TRUE(QDir().mkdir(locked));
    // Reading and entering stay allowed and just writing is taken away, so this case tests the
    // write permission alone.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // Root may write in spite of the permission bits. The expected result is therefore taken from
    // the system, so the test holds for an ordinary user and for root in a container.
    const bool rootWritesAnywhere = QFileInfo(locked).isWritable();
    const struct {
        QString folder;
        bool offered;
    } cases[] = {
        {dir.path(), true},
        {QStringLiteral("/dev/zero"), false},
        {plain.fileName(), false},
        {dir.filePath(QStringLiteral("fehlt")), false},
        {QStringLiteral("relativ"), false},
        {locked, rootWritesAnywhere},
    };
    for (const auto& c : cases) {
        // Saves each folder directly, without a recording, then checks it in two places: what the
        // settings give back and what the file question offers. A folder that cannot take a log
        // comes back as an empty string in both.
        modes::SaveLogFolder(c.folder);
        EXPECT_EQ(modes::LoadSettings().logFolder, c.offered ? c.folder : QString()) << c.folder.toStdString();
        // Cleared for each case, so that entry 0 belongs to this folder. As the question is
        // cancelled, no recording starts and the next case begins from the same state.
        asked.clear();
        file.clear();  // the player cancels the file question
        Choose(m->ItemRecord);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].second, c.offered ? c.folder : QString()) << c.folder.toStdString();
    }
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A settings file far bigger than the game ever writes is not read into
// memory, nor written over.
TEST_F(ModesTest, AnOversizedSettingsFileCountsAsNotThere) {
    // QFile creates the file but not its folders, and in the fresh temporary folder nothing has
    // made them yet.
    QDir().mkpath(QFileInfo(modes::SettingsFile()).absolutePath());
    QFile f(modes::SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Values that differ from the defaults stand at the very front. A reader that took just the
    // beginning of the file would return left and 3 and fail the checks below.
    f.write("[computer]\nside=left\nstrength=3\n");
    // 1 << 20 is 1,048,576 bytes, added to the few good lines.
    f.write(QByteArray(1 << 20, ';'));
    f.close();
    const qint64 size = QFileInfo(modes::SettingsFile()).size();
    const modes::Remembered r = modes::LoadSettings();
    EXPECT_EQ(r.strength, 2);
    EXPECT_TRUE(r.computerRight);
    modes::SaveAddress(QStringLiteral("rechner"));
    // The same size after the save shows that the file was neither replaced by a small new one nor
    // added to. The address is lost, as the next check confirms.
    EXPECT_EQ(QFileInfo(modes::SettingsFile()).size(), size);
    EXPECT_TRUE(modes::LoadSettings().address.isEmpty());
}

TEST_F(ModesTest, ABrokenSettingsFileGivesTheDefaults) {
    // The first entry needs its length of 30 written out, because the zero byte in third place
    // would otherwise end the string there. The second has an unknown side, a strength out of
    // range and an address of 5000 characters; the third has a word where the number belongs.
    const QByteArray broken[] = {
        QByteArray("\xff\xfe\x00[computer\n\x01side=\xc3\x28\nstrength", 30),
        QByteArray("[computer]\nside=links\nstrength=9\n[network]\naddress=") + QByteArray(5000, 'x') + "\n",
        QByteArray("[computer]\nside=left\nstrength=eins\n"),
        // Good values, but the file does not read to its end.
        QByteArray("[computer]\nside=left\nstrength=3\n[kaputt\n"),
    };
    // The file object dies at the end of the lambda, which flushes and closes it, so LoadSettings
    // finds the complete bytes. Truncate keeps a shorter entry from leaving the tail of the one
    // before.
    const auto write = [](const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(modes::SettingsFile()).absolutePath());
        QFile f(modes::SettingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    for (const QByteArray& bytes : broken) {
        write(bytes);
        const modes::Remembered r = modes::LoadSettings();
        EXPECT_EQ(r.strength, 2);
        // Fails just for both sides at once, which none of these files asks for.
        EXPECT_TRUE(r.computerRight != r.computerLeft || !r.computerLeft);
        // Of the 5000 characters in the second entry at most 300 may come through.
        EXPECT_LE(r.address.size(), 300);
        // The dialog opens on them and its answer is taken.
        h->scripts.push_back([](tk::TForm& form) {
            auto& d = static_cast<modes::TGegenComputer&>(form);
            EXPECT_TRUE(d.RbStaerke2->isChecked());
            d.BitBtAbbruch->click();
        });
        Choose(m->ItemComputer);
        EXPECT_TRUE(h->scripts.empty());
    }
    // Nor is a file that could not be read written over with one new value.
    write(broken[3]);
    // None of the three values agrees with the left side and strength 3 in the file, so a save
    // that went through would change the bytes.
    modes::SaveComputer(false, true, 1);
    QFile f(modes::SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), broken[3]);
}

TEST_F(ModesTest, AModeChosenDuringAMatchAsksFirstAndNeinKeepsTheMatch) {
    Menu(MenuCommand::Start);
    Advance(5000);
    TWexa* before = W();
    // All seven items are tried on the same running match. Each round has to leave it untouched,
    // or the next one would meet no match and no question.
    for (tk::TMenuItem* item : {m->ItemComputer, m->ItemHost, m->ItemJoin, m->ItemInternetHost, m->ItemInternetJoin,
                                m->ItemRecord, m->ItemReplay}) {
        SCOPED_TRACE(item->Caption().toStdString());
        QStringList seen;
        // Notes which dialog came, then refuses it. The name tells the question about ending the
        // match from a dialog of the chosen mode.
        h->scripts.push_back([&seen](tk::TForm& f) {
            seen << f.objectName();
            static_cast<modes::TPartieBeenden&>(f).BitBtAbbruch->click();
        });
        Choose(item);
        EXPECT_EQ(seen, QStringList{QStringLiteral("PartieBeenden")}) << "the question, and nothing after it";
        EXPECT_EQ(W(), before);
        EXPECT_TRUE(asked.empty()) << "no file was asked for";
        EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    }
    Advance(1000);
    // Either timer will do: the match may be in play or in a countdown at this moment.
    EXPECT_TRUE(W()->Tm->Enabled() || W()->Tm4Countdown->Enabled()) << "the match runs on";
}

TEST_F(ModesTest, AModeKeepsTheLevelTheWindowStoodAt) {
    Menu(MenuCommand::Start);
    Advance(1000);
    Menu(MenuCommand::Schwer);
    // Asserted before the change of mode, so that finding the same state afterwards means it was
    // carried over.
    ASSERT_TRUE(HindernisSchwerDa);
    // Two dialogs in the order they come: first the running match has to be given up, then the
    // computer dialog is accepted with what it offers.
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TPartieBeenden&>(f).BitBtOk->click(); });
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TGegenComputer&>(f).BitBtOk->click(); });
    Choose(m->ItemComputer);
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Computer);
    Settle();
    EXPECT_EQ(W()->Schwer1->Caption(), QStringLiteral("--> Schwer"));
    EXPECT_TRUE(HindernisSchwerDa);
    // Back in the plain game the level comes with the first "Start".
    Advance(6000);
    // The match against the computer has been running for six seconds, so ending the mode asks as
    // well.
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TPartieBeenden&>(f).BitBtOk->click(); });
    Choose(m->ItemComputer);
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Plain);
    Menu(MenuCommand::Start);
    // Menu itself lets no events run. W() is read right after this, so a window that "Start"
    // brings must have had its turn first.
    Settle();
    EXPECT_EQ(W()->Schwer1->Caption(), QStringLiteral("--> Schwer"));
    EXPECT_TRUE(HindernisSchwerDa);
}

TEST_F(ModesTest, ARecordingChosenFirstRecordsTheMatchAgainstTheComputer) {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("gegen_computer"));
    Choose(m->ItemRecord);
    ASSERT_TRUE(m->Recording());
    ASSERT_TRUE(m->ItemComputer->Enabled());
    // Accepted unchanged, so the computer plays the right bat. The check for Up and Down in the
    // log further down rests on that.
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TGegenComputer&>(f).BitBtOk->click(); });
    Choose(m->ItemComputer);
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Computer);
    EXPECT_TRUE(m->Recording());
    EXPECT_TRUE(m->ItemRecord->Checked());
    Advance(5000);
    Menu(MenuCommand::Normal);
    // The person uses just W and S, one key a second. Up or Down in the log can then come from
    // nobody but the computer.
    for (int i = 0; i < 20; ++i) {
        TheDoor().FromDesktop({InputKind::Key, i % 2 ? tk::VK_W : tk::VK_S, 0, {}});
        Advance(1000);
    }
    Choose(m->ItemRecord);  // stops
    EXPECT_FALSE(m->Recording());
    // Modes is destroyed before the log is read, so the file is examined as a finished recording
    // leaves it.
    m.reset();
    match::Decoded d = match::ReadLog((file + QStringLiteral(".wexalog")).toStdString());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.log.Finished());
    const bool computerKeys = std::any_of(d.log.records.begin(), d.log.records.end(), [](const match::Record& r) {
        return r.kind == match::Kind::Key && (r.a == tk::VK_UP || r.a == tk::VK_DOWN);
    });
    EXPECT_TRUE(computerKeys) << "the log holds the computer's keys";
    // The log is moved into the check and must not be used afterwards, which is why the search for
    // the computer's keys comes before it. VerifyLog plays the match again and reports the first
    // difference, if there is one.
    const match::Outcome out = match::VerifyLog(std::move(d.log));
    EXPECT_FALSE(out.diverged) << out.difference;
}

TEST_F(ModesTest, ARecordingChosenFirstWaitsOnWhenNoNetworkMatchComes) {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("netz"));
    Choose(m->ItemRecord);
    ASSERT_TRUE(m->Recording());
    h->scripts.push_back([](tk::TForm& f) {
        // An ASSERT in a script leaves just that script. It stands before the cast so that a wrong
        // dialog is never treated as the join list.
        ASSERT_EQ(f.objectName(), QStringLiteral("BeitretenListe"));
        static_cast<net::TBeitretenListe&>(f).BitBtAbbruch->click();
    });
    Choose(m->ItemJoin);
    EXPECT_TRUE(h->scripts.empty());
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_TRUE(m->Recording()) << "the next match is still recorded";
    EXPECT_TRUE(m->ItemRecord->Checked());
    // An ordinary match started after the cancelled join has to end up in the log that was chosen
    // before it.
    Menu(MenuCommand::Start);
    Advance(5000);
    Choose(m->ItemRecord);  // stops
    m.reset();
    match::Decoded d = match::ReadLog((file + QStringLiteral(".wexalog")).toStdString());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_FALSE(match::VerifyLog(std::move(d.log)).diverged);
}

// From the menu and from --join alike: the list, the remembered address
// selected, and what is wrong said inside the question.
// A host as a spectator meets it: it answers the greeting with who plays,
// or refuses, and sends what it holds of a match log in feeds.
class ShowingHost {
public:
    // Feed greets and sends the log; Nothing greets but sends no byte of it, so the spectator goes
    // on waiting; Refuse turns the spectator away without a greeting.
    enum class Answer { Feed, Nothing, Refuse };
    // `shown`: how much of the log goes out at the greeting (all of it
    // unless given); Show sends more.
    ShowingHost(Answer answer, std::vector<std::uint8_t> log, std::size_t shown = SIZE_MAX)
        : answer_(answer), log_(std::move(log)), shown_(std::min(shown, log_.size())) {
        enet_initialize();
        ENetAddress at{};
        enet_address_set_host_ip(&at, "127.0.0.1");
        // The address has port 0, so the system picks a free one and tests cannot collide; Port
        // reads it back from the host. The other numbers are two peers, two channels and no limit
        // on bandwidth in either direction.
        host_ = enet_host_create(&at, 2, 2, 0, 0);
    }
    ~ShowingHost() {
        if (host_) enet_host_destroy(host_);
    }
    // 0 means that the host could not be created. Check it before pumping, since Pump uses host_
    // as it is.
    std::uint16_t Port() const { return host_ ? host_->address.port : 0; }
    // Handles what has arrived and never waits, because the timeout is 0. Host and spectator share
    // one thread, so a test has to alternate Pump with the Qt event loop until both have had
    // enough turns.
    void Pump() {
        ENetEvent ev;
        while (enet_host_service(host_, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) peer_ = ev.peer;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) peer_ = nullptr;
            if (ev.type != ENET_EVENT_TYPE_RECEIVE) continue;
            const std::optional<net::Message> m = net::Decode(ev.packet->data, ev.packet->dataLength);
            // A received packet belongs to the receiver. It is released here whether or not it
            // could be decoded, and after decoding, which reads its bytes.
            enet_packet_destroy(ev.packet);
            if (m && std::holds_alternative<net::Watch>(*m)) Greeted();
            if (m && std::holds_alternative<net::Bye>(*m)) ++byes;
        }
        // Answers queued during the loop, or by Leave and Show before it, go out now instead of
        // waiting for the next Pump.
        enet_host_flush(host_);
    }
    // Just queues the goodbye; it takes a Pump afterwards to reach the spectator.
    void Leave() { Send(net::Bye{net::ByeReason::Quit}); }
    // Up to `to` bytes of the log, and the tick closed with them (a feed
    // with no bytes when nothing more is shown).
    void Show(std::size_t to) {
        // at keeps the old end of the shown part while shown_ moves to the new one, capped at the
        // size of the log. With 1000 bytes shown, a log of 2500 and to = 3000, bytes 1000 to 2499
        // go out. The argument must not lie below what was already shown, because the difference
        // taken below is unsigned.
        std::size_t at = std::exchange(shown_, std::min(to, log_.size()));
        // Taken after shown_ has moved, so it covers the bytes about to be sent. Closed reads the
        // last decoded record, so the shown part has to contain at least one.
        const auto closed = static_cast<std::uint32_t>(Closed());
        // The test stands at the end so that one feed goes out even when there are no new bytes.
        // Longer stretches are cut into pieces of at most kMaxFeedBytes, all with the same closed
        // tick.
        do {
            const std::size_t n = std::min<std::size_t>(net::kMaxFeedBytes, shown_ - at);
            Send(net::Feed{closed, QByteArray(reinterpret_cast<const char*>(log_.data() + at), qsizetype(n))});
            at += n;
        } while (at < shown_);
    }
    // The last tick whose records are all in what was shown.
    std::int64_t Closed() const { return match::Decode(std::span(log_).first(shown_)).log.records.back().tick; }

    // Goodbyes received from spectators.
    int byes = 0;

private:
    void Send(const net::Message& m) {
        const QByteArray b = net::Encode(m);
        ENetPacket* p = enet_packet_create(b.constData(), static_cast<size_t>(b.size()), ENET_PACKET_FLAG_RELIABLE);
        // On success ENet takes over the packet. Without a peer, or when sending fails, it still
        // belongs to this method and has to be destroyed here.
        if (!peer_ || enet_peer_send(peer_, 0, p) != 0) enet_packet_destroy(p);
    }
    void Greeted() {
        if (answer_ == Answer::Refuse)
            return Send(net::Refuse{net::RefuseReason::Busy, net::kProtocol, QStringLiteral("1.0")});
        Send(net::Hello{net::kProtocol, QStringLiteral("1.0"), QStringLiteral("Anna gegen Bernd"), 0});
        if (answer_ == Answer::Nothing) return;
        // Show starts where shown_ stands, so it is set to 0 first and its old value passed as the
        // goal. With 500 bytes to show, this becomes Show(500) from byte 0.
        Show(std::exchange(shown_, 0));
    }
    Answer answer_;
    std::vector<std::uint8_t> log_;
    std::size_t shown_;
    ENetHost* host_ = nullptr;
    // The spectator who connected last; null before a connection and after a disconnect, when Send
    // drops its messages.
    ENetPeer* peer_ = nullptr;
};

// Reads a whole log from the folder of kept matches. If it cannot be opened, the test is marked as
// failed but goes on with an empty vector, since EXPECT does not return.
std::vector<std::uint8_t> KeptMatch(const char* name) {
    QFile f(QStringLiteral(WEXA_MATCHES_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    const QByteArray b = f.readAll();
    return {b.begin(), b.end()};
}

// Watching from the window: the wait says where it connects, and "Abbrechen"
// or a refusal leaves the plain game; a host that shows its match turns the
// window into the spectator's viewer, whose log is kept when the host leaves.
TEST_F(ModesTest, AMatchIsWatchedFromTheWindowAndWhatCameIsKept) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const std::vector<std::uint8_t> log = KeptMatch("normal_maus.wexalog");
    // cancel presses "Abbrechen" once the pumping is done; why is what WatchGame should return.
    // That is empty after cancelling as well as after success, so the mode has to tell these two
    // apart.
    struct Case {
        ShowingHost::Answer answer;
        bool cancel;
        QString why;
    } cases[] = {
        {ShowingHost::Answer::Nothing, true, QString()},
        {ShowingHost::Answer::Refuse, false, QStringLiteral("Dort ist kein Platz zum Zuschauen.")},
        {ShowingHost::Answer::Feed, false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.answer));
        ShowingHost host(c.answer, log);
        ASSERT_NE(host.Port(), 0);
        QString waitLine;
        // The script runs inside the wait dialog and takes the place of its event loop, giving
        // host and program turns in alternation. A refusal or a first feed closes the dialog and
        // ends the loop early; for Nothing all 400 turns pass and "Abbrechen" follows.
        h->scripts.push_back([&](tk::TForm& f) {
            ASSERT_EQ(f.objectName(), QStringLiteral("Warten"));
            waitLine = static_cast<net::TWarten&>(f).LbPort->Caption();
            for (int i = 0; i < 400 && f.isVisible(); ++i) {
                host.Pump();
                QCoreApplication::processEvents();
            }
            if (c.cancel) static_cast<net::TWarten&>(f).BitBtAbbruch->click();
        });
        const QString why = m->WatchGame({QStringLiteral("127.0.0.1"), host.Port(), {}});
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(waitLine, QStringLiteral("127.0.0.1, Port %1 (UDP)").arg(host.Port()));
        Settle();
        if (c.answer != ShowingHost::Answer::Feed) {
            EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
            // The dialog is already closed, so the goodbye may still be on its way and the host
            // needs a few more turns to receive it.
            for (int i = 0; i < 50; ++i) host.Pump();
            EXPECT_EQ(host.byes, 1) << "whoever gives up the wait says goodbye";
            continue;
        }
        ASSERT_EQ(m->Mode(), modes::Modes::Now::Replay);
        EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel – Anna gegen Bernd (Zuschauer)"));
        ASSERT_TRUE(m->Steering() && m->Steering()->Following());
        host.Leave();
        for (int i = 0; i < 100; ++i) {
            host.Pump();
            QCoreApplication::processEvents();
        }
        const QStringList kept = QDir(state.filePath(QStringLiteral("wexa"))).entryList({QStringLiteral("*.wexalog")});
        // All three cases share this folder, so a single file also proves that the cancelled and
        // the refused attempt left nothing behind.
        ASSERT_EQ(kept.size(), 1);
        QFile f(state.filePath(QStringLiteral("wexa/")) + kept[0]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray(reinterpret_cast<const char*>(log.data()), qsizetype(log.size())));
    }
    // TearDown clears just XDG_CONFIG_HOME; this variable would otherwise point later tests at a
    // folder that is gone.
    qunsetenv("XDG_STATE_HOME");
}

// While the host's log grows, the viewer reads it again at most every
// kReadEveryMs: bytes that come sooner wait, and the live end with them.
TEST_F(ModesTest, AWatchedLogIsReadAgainAtMostSoOften) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    std::int64_t now = 0;
    // Replaces the clock that spaces out the reading. It stands still until the test raises now,
    // which makes the limits below exact to the millisecond.
    m->watchClock = [&now] { return now; };
    const std::vector<std::uint8_t> log = KeptMatch("schwer_leicht_normal.wexalog");
    // Where a block of the log ends, the shown part closes more ticks.
    std::vector<std::size_t> ends;
    // Starts below 0 so that a first block ending at tick 0 would count too.
    std::int64_t last = -1;
    for (std::size_t n = 1; n < log.size(); ++n) {
        const match::Decoded d = match::Decode(std::span(log).first(n));
        // Every prefix of the log is decoded. A length is kept when it decodes and its last record
        // has a later tick than the length kept before, so showing up to ends[1] closes more ticks
        // than up to ends[0].
        if (d.ok && !d.log.records.empty() && d.log.records.back().tick > last) {
            ends.push_back(n);
            last = d.log.records.back().tick;
        }
    }
    ASSERT_GE(ends.size(), 2u);
    ShowingHost host(ShowingHost::Answer::Feed, log, ends[0]);
    const auto pump = [&] {
        for (int i = 0; i < 100; ++i) {
            host.Pump();
            QCoreApplication::processEvents();
        }
    };
    h->scripts.push_back([&](tk::TForm& f) {
        for (int i = 0; i < 400 && f.isVisible(); ++i) {
            host.Pump();
            QCoreApplication::processEvents();
        }
    });
    ASSERT_EQ(m->WatchGame({QStringLiteral("127.0.0.1"), host.Port(), {}}), QString());
    Settle();
    ASSERT_TRUE(m->Steering() && m->Steering()->Following());
    const std::int64_t first = host.Closed();
    // The viewer's total is the live end: it reaches exactly as far as the ticks the host has
    // closed.
    EXPECT_EQ(m->Steering()->Total(), first);
    // Read at once: the first bytes after the wait.
    now += modes::Modes::kReadEveryMs;
    host.Show(ends[1]);
    pump();
    const std::int64_t second = host.Closed();
    ASSERT_GT(second, first);
    EXPECT_EQ(m->Steering()->Total(), second);
    // Too soon: it waits.
    now += modes::Modes::kReadEveryMs - 1;
    host.Show(log.size());
    pump();
    ASSERT_GT(host.Closed(), second);
    EXPECT_EQ(m->Steering()->Total(), second);
    // Once the time has come, the next news has it read.
    now += 1;
    // The log has already been sent completely, so this is a feed without bytes. It serves as the
    // news that makes the viewer look at the clock again and read what was waiting.
    host.Show(log.size());
    pump();
    EXPECT_EQ(m->Steering()->Total(), host.Closed());
    host.Leave();
    pump();
    qunsetenv("XDG_STATE_HOME");
}

// The join question from the menu: "Zuschauen" where nobody answers
// brings why back into the question; on the running match it lists, the
// window becomes the viewer of that host's match.
TEST_F(ModesTest, ARunningMatchInTheJoinListIsWatchedWithZuschauen) {
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    std::int64_t now = 0;
    m->watchClock = [&now] { return now; };
    ShowingHost host(ShowingHost::Answer::Feed, KeptMatch("normal_maus.wexalog"));
    ASSERT_NE(host.Port(), 0);
    QUdpSocket silent;  // takes what comes and never answers
    ASSERT_TRUE(silent.bind(QHostAddress::LocalHost, 0));
    const QString listed = QStringLiteral("Anna gegen Bernd – läuft, 127.0.0.1, Port %1").arg(host.Port());
    // Checks the name with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const auto ask = [](tk::TForm& f) -> net::TBeitretenListe& {
        EXPECT_EQ(f.objectName(), QStringLiteral("BeitretenListe"));
        return static_cast<net::TBeitretenListe&>(f);
    };
    QString problem;
    // The four scripts are used up within the one Choose below: question, wait, question again,
    // wait again. The second question comes because the first attempt found nobody.
    h->scripts.push_back([&](tk::TForm& f) {
        ask(f).EdAdresse->SetText(QStringLiteral("127.0.0.1:%1").arg(silent.localPort()));
        ask(f).BitBtZuschauen->click();
    });
    h->scripts.push_back([&](tk::TForm& f) {
        ASSERT_EQ(f.objectName(), QStringLiteral("Warten"));
        // Moves the watch clock by eleven seconds at once, so the attempt can run out without the
        // test waiting that long.
        now += 11000;  // nobody answered
        // The spectator's connection is pumped by its own short timer.
        EXPECT_TRUE(QTest::qWaitFor([&f] { return !f.isVisible(); }, 2000));
    });
    h->scripts.push_back([&](tk::TForm& f) {
        net::TBeitretenListe& q = ask(f);
        problem = q.MeProblem->isHidden() ? QString() : q.MeProblem->toPlainText();
        const net::Announcement running{QStringLiteral("Anna"), host.Port(), QStringLiteral("1.0"),
                                        net::Announcement::State::Running, QStringLiteral("Bernd")};
        // Hands the announcement to the finder directly, as if it had come from this computer, so
        // the test does not depend on broadcasts in the network. Refresh then brings it into the
        // list.
        q.GetFinder()->Take(net::EncodeAnnouncement(running), QHostAddress(QHostAddress::LocalHost));
        q.Refresh();
        const auto found = q.LbSpiele->findItems(listed, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        q.LbSpiele->setCurrentItem(found[0]);
        q.BitBtZuschauen->click();
    });
    h->scripts.push_back([&](tk::TForm& f) {
        ASSERT_EQ(f.objectName(), QStringLiteral("Warten"));
        for (int i = 0; i < 400 && f.isVisible(); ++i) {
            host.Pump();
            QCoreApplication::processEvents();
        }
    });
    Choose(m->ItemJoin);
    EXPECT_TRUE(h->scripts.empty());
    // The reason names the port of the silent socket, so it belongs to the first attempt and not
    // to the listed host.
    EXPECT_EQ(problem, QStringLiteral("Keine Verbindung zu 127.0.0.1, Port %1 (UDP).").arg(silent.localPort()));
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Replay);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel – Anna gegen Bernd (Zuschauer)"));
    ASSERT_TRUE(m->Steering() && m->Steering()->Following());
    EXPECT_TRUE(W()->findChildren<net::Session*>().empty()) << "a spectator has no player's session";
    host.Leave();
    for (int i = 0; i < 100; ++i) {
        host.Pump();
        QCoreApplication::processEvents();
    }
    qunsetenv("XDG_STATE_HOME");
}

TEST_F(ModesTest, BothWaysToJoinAskTheOneQuestion) {
    // Saved before either way is tried, since both questions have to offer it.
    modes::SaveAddress(QStringLiteral("spielrechner:4000"));
    for (const bool menu : {true, false}) {
        SCOPED_TRACE(menu ? "menu" : "--join");
        QStringList problems;
        QString offered, selected;
        h->scripts.push_back([&](tk::TForm& f) {
            ASSERT_EQ(f.objectName(), QStringLiteral("BeitretenListe"));
            auto& d = static_cast<net::TBeitretenListe&>(f);
            offered = d.EdAdresse->Text();
            selected = d.EdAdresse->selectedText();
            // The question stays open after a wrong address, so a single script can try all four:
            // nothing, just spaces, an IPv6 bracket never closed, and a port above 65535. Address
            // has to stay empty each time.
            for (const char* wrong : {"", "  ", "[::1", "rechner:99999"}) {
                d.EdAdresse->SetText(QString::fromLatin1(wrong));
                d.BitBtOk->click();
                EXPECT_FALSE(d.MeProblem->isHidden()) << wrong;
                EXPECT_TRUE(d.Address().isEmpty()) << wrong;
                problems << d.MeProblem->toPlainText();
            }
            d.BitBtAbbruch->click();
        });
        if (menu) {
            Choose(m->ItemJoin);
        } else {
            m.reset();
            // Put in front of the join script, because the new Modes asks for the player's name
            // before it comes to the address.
            h->scripts.push_front([](tk::TForm& f) { static_cast<TSpielername&>(f).BitBtOk->click(); });
            m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
            modes::Choice c;
            c.kind = modes::Choice::Kind::Network;
            c.network.mode = net::NetOptions::Mode::Join;
            m->Begin(c);
        }
        EXPECT_TRUE(h->scripts.empty());
        EXPECT_EQ(offered, QStringLiteral("spielrechner:4000"));
        EXPECT_EQ(selected, offered) << "typing replaces it";
        ASSERT_EQ(problems.size(), 4);
        EXPECT_TRUE(problems[0].startsWith(QStringLiteral("Bitte geben Sie"))) << problems[0].toStdString();
        // Spaces alone count as no address and get the same message as an empty field.
        EXPECT_EQ(problems[1], problems[0]);
        EXPECT_TRUE(problems[2].contains(QStringLiteral("„[::1“"))) << problems[2].toStdString();
        EXPECT_TRUE(problems[3].contains(QStringLiteral("rechner:99999")));
        EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
        EXPECT_TRUE(W()->findChildren<net::Session*>().empty());
    }
}

// The keys of the game's own small windows.
TEST_F(ModesTest, OurDialogsTakeEscReturnAndTabAsAPlayerExpects) {
    // Activated first, because the focus checks and the key presses below need the dialog to be
    // the active window.
    auto shown = [](tk::TForm& f) {
        Activate(&f);
        return f.isVisible();
    };
    // The key goes to the window and not to a chosen widget, so Qt delivers it by focus, default
    // button and shortcut as it would for a player.
    auto key = [](tk::TForm& f, Qt::Key k) { QTest::keyClick(f.windowHandle(), k); };
    {
        // Both sides and strength 2, which is why RbBeide and RbStaerke2 are the stops expected
        // below.
        modes::TGegenComputer d(W(), true, true, 2);
        ASSERT_TRUE(shown(d));
        ASSERT_EQ(QApplication::focusWidget(), d.BitBtOk);
        // Tab lands on the checked choice of each group, past the others.
        const std::vector<QWidget*> stops = {d.BitBtAbbruch, d.RbBeide, d.RbStaerke2, d.BitBtOk};
        for (QWidget* next : stops) {
            key(d, Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
        }
        // The arrow keys walk a group, and Tab follows the new choice.
        key(d, Qt::Key_Tab);
        key(d, Qt::Key_Tab);
        key(d, Qt::Key_Left);
        ASSERT_TRUE(d.RbRechts->isChecked());
        key(d, Qt::Key_Tab);
        key(d, Qt::Key_Tab);
        key(d, Qt::Key_Tab);
        key(d, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), d.RbRechts);
        key(d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible()) << "Esc cancels";
        EXPECT_FALSE(d.Accepted());
    }
    {
        modes::TPartieBeenden d(W());
        ASSERT_TRUE(shown(d));
        key(d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        EXPECT_FALSE(d.Yes()) << "Esc keeps the match";
    }
    // With "Zuschauen" offered too, Return still means "Ok".
    const struct {
        // Return, Enter and Escape, each with and without the offer to watch, as the additional
        // button might otherwise take over the Return key.
        Qt::Key key;
        bool offered;
    } keys[] = {{Qt::Key_Return, false}, {Qt::Key_Enter, false}, {Qt::Key_Escape, false},
                {Qt::Key_Return, true},  {Qt::Key_Enter, true},  {Qt::Key_Escape, true}};
    for (const auto& k : keys) {
        SCOPED_TRACE(QKeySequence(k.key).toString().toStdString() + (k.offered ? ", Zuschauen offered" : ""));
        net::Finder finder(0);
        net::TBeitretenListe d(W(), QString(), &finder);
        if (k.offered) d.OfferWatching();
        ASSERT_TRUE(shown(d));
        // Typed at the window without clicking a field first, so this also shows that the address
        // field has the focus when the question opens.
        for (const char c : std::string("rechner:5000")) QTest::keyClick(d.windowHandle(), c);
        key(d, k.key);
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.Address(), k.key == Qt::Key_Escape ? QString() : QStringLiteral("rechner:5000"));
        // The keyboard never chooses watching here, even where the button is offered.
        EXPECT_FALSE(d.Watching());
    }
    {
        net::TWarten d(W(), QStringLiteral("Warte …"), {}, {});
        ASSERT_TRUE(shown(d));
        key(d, Qt::Key_Escape);
        EXPECT_TRUE(d.Cancelled());
    }
    {
        modes::TMeldung d(W(), QStringLiteral("Netzwerkspiel"), QStringLiteral("Nachricht"));
        ASSERT_TRUE(shown(d));
        key(d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    }
}

// Every button and choice of our windows has a letter of its own to reach
// it with Alt, and shows it.
TEST_F(ModesTest, OurDialogsShowAMnemonicOnEveryButtonAndNoneTwice) {
    // The dialogs are built but never shown, as the test reads nothing but the texts of their
    // buttons.
    modes::TGegenComputer computer(W(), false, true, 2);
    modes::TPartieBeenden question(W());
    net::Finder finder(0);
    net::TBeitretenListe join(W(), QString(), &finder);
    net::TWarten wait(W(), QString(), {}, {});
    modes::TMeldung message(W(), QString(), QString());
    for (tk::TForm* f : std::initializer_list<tk::TForm*>{&computer, &question, &join, &wait, &message}) {
        SCOPED_TRACE(f->objectName().toStdString());
        // Collected anew for each dialog: a letter may come back in another window but not in the
        // same one.
        QString letters;
        for (const QAbstractButton* b : f->findChildren<QAbstractButton*>()) {
            const qsizetype at = b->text().indexOf(u'&');
            ASSERT_GE(at, 0) << b->text().toStdString();
            ASSERT_LT(at + 1, b->text().size());
            // Compared in lower case, because Alt does not tell &A from &a.
            const QChar letter = b->text().at(at + 1).toLower();
            EXPECT_FALSE(letters.contains(letter)) << b->text().toStdString();
            letters += letter;
        }
        EXPECT_FALSE(letters.isEmpty());
        // One word for giving up, in all of our windows.
        if (auto* cancel = f->findChild<tk::TBitBtn*>(QStringLiteral("BitBtAbbruch")); cancel && f != &question) {
            // The question about ending the match is left out, since its BitBtAbbruch declines and
            // keeps the match instead of giving something up.
            EXPECT_EQ(cancel->text(), QStringLiteral("&Abbrechen"));
        }
    }
    // The letters are of use just when the style draws the underline, so the style in use is
    // checked too.
    EXPECT_TRUE(QApplication::style()->styleHint(QStyle::SH_UnderlineShortcut)) << "the letters are underlined";
}

}  // namespace
