// Every mode from the Extras menu: its items and when they can be chosen,
// a match against the computer and the plain game after it, a match
// recorded and played again, and what the menu's dialogs remember.

#include "computer/opponent.h"
#include "dialogs/mSpielername.h"
#include "game/door.h"
#include "match/match_log.h"
#include "modes/modes.h"
#include "modes/settings.h"
#include "modes/windows.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/keys.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace testing_wexa;
using namespace mDremo;

namespace {

class ModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        h = std::make_unique<Harness>();
        h->scripts.push_back([](tk::TForm& f) {
            auto& d = static_cast<TSpielername&>(f);
            d.EdSpielername->SetText(QStringLiteral("Anna"));
            d.BitBtOk->click();
        });
        m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
        m->chooseFile = [this](bool save, const QString& folder) {
            asked.push_back({save, folder});
            return file;
        };
        m->Begin({});
        Activate(W());
    }
    void TearDown() override {
        m.reset();
        if (fast) tk::InstallClock(&h->clock);
        fast.reset();
        h.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }
    TWexa* W() const { return m->Window(); }
    // Chooses an item as the mouse would, then lets a new window come.
    void Choose(tk::TMenuItem* item) {
        item->Action()->trigger();
        Settle();
    }
    void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // A replay answers its own dialogs; a mode that ends takes the
        // modal runner with it.
        if (W() && W()->Caption().contains(QStringLiteral("Wiedergabe"))) return;
        tk::SetModalRunner([this](tk::TForm& form) {
            ++h->modalRuns;
            if (h->scripts.empty()) return;
            DialogScript s = std::move(h->scripts.front());
            h->scripts.pop_front();
            s(form);
        });
        if (W() && !W()->isActiveWindow()) Activate(W());
    }
    void Advance(std::int64_t ms) {
        h->clock.Advance(ms);
        Settle();
    }
    void Menu(MenuCommand c) { TheDoor().FromDesktop({InputKind::Menu, static_cast<std::int32_t>(c), 0, {}}); }
    std::vector<bool> Enabled() const {
        return {m->ItemComputer->Enabled(), m->ItemHost->Enabled(), m->ItemJoin->Enabled(), m->ItemRecord->Enabled(),
                m->ItemReplay->Enabled()};
    }
    int KeysHeard(std::int64_t ms) {
        int keys = 0;
        const int id = TheDoor().Listen([&](const Input& in, const Stamp&) { keys += in.kind == InputKind::Key; });
        Advance(ms);
        TheDoor().Unlisten(id);
        return keys;
    }

    std::int64_t mono = 0;
    std::unique_ptr<tk::RealClock> fast;
    QTemporaryDir config;
    QTemporaryDir dir;
    std::unique_ptr<Harness> h;
    std::unique_ptr<modes::Modes> m;
    QString file;
    std::vector<std::pair<bool, QString>> asked;
};

const std::vector<bool> kAll = {true, true, true, true, true};

TEST_F(ModesTest, ExtrasKeepsTheSeedsItemsFirstThenALineAndTheModes) {
    QStringList texts;
    for (QAction* a : W()->Extras1->SubMenu()->actions()) texts << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Informationen\tStrg+I"), QStringLiteral("Uhrzeit anzeigen\tStrg+U"),
                                  QStringLiteral("—"), QStringLiteral("Gegen den Computer …"),
                                  QStringLiteral("Netzwerkspiel eröffnen"), QStringLiteral("Netzwerkspiel beitreten …"),
                                  QStringLiteral("Partie aufzeichnen …"), QStringLiteral("Aufzeichnung abspielen …")}));
    EXPECT_EQ(Enabled(), kAll);
    EXPECT_FALSE(m->ItemRecord->Checked());
    // The plain game reads and writes no settings.
    Menu(MenuCommand::Start);
    Advance(5000);
    EXPECT_FALSE(QFileInfo::exists(modes::SettingsFile()));
}

TEST_F(ModesTest, AgainstTheComputerFromTheMenuThenThePlainGame) {
    // "Abbrechen" changes nothing and remembers nothing.
    TWexa* before = W();
    h->scripts.push_back([](tk::TForm& f) { static_cast<modes::TGegenComputer&>(f).BitBtAbbruch->click(); });
    Choose(m->ItemComputer);
    EXPECT_EQ(W(), before);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_FALSE(QFileInfo::exists(modes::SettingsFile()));

    const int runs = h->modalRuns;
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<modes::TGegenComputer&>(f);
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
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, true, false}));
    const modes::Remembered r = modes::LoadSettings();
    EXPECT_TRUE(r.computerLeft);
    EXPECT_FALSE(r.computerRight);
    EXPECT_EQ(r.strength, 3);
    Advance(6000);
    EXPECT_GT(KeysHeard(10000), 0) << "the computer plays the left bat";

    // The person at the right loses: GAME OVER, and the window is the two
    // players' again.
    for (int s = 0; s < 20 * 60 && m->Mode() == modes::Modes::Now::Computer; ++s) Advance(1000);
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(Enabled(), kAll);
    EXPECT_EQ(W()->findChildren<computer::Opponent*>().size(), 0u);
    Menu(MenuCommand::Start);
    EXPECT_EQ(KeysHeard(10000), 0) << "nobody presses keys in the plain game";

    // Asked again, the dialog shows what was chosen.
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<modes::TGegenComputer&>(f);
        EXPECT_TRUE(d.RbLinks->isChecked());
        EXPECT_TRUE(d.RbStaerke3->isChecked());
        d.BitBtAbbruch->click();
    });
    Choose(m->ItemComputer);
    EXPECT_TRUE(h->scripts.empty());
}

TEST_F(ModesTest, WithTheCommandLinesComputerItKeepsItsSeatAfterGameOver) {
    m.reset();
    h->scripts.push_back([](tk::TForm& f) { static_cast<TSpielername&>(f).BitBtOk->click(); });
    m = std::make_unique<modes::Modes>(QStringLiteral("1.0"));
    modes::Choice c;
    c.kind = modes::Choice::Kind::Computer;
    c.opponent.right = true;
    m->Begin(c);
    Activate(W());
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    EXPECT_FALSE(W()->Tm4Countdown->Enabled()) << "as --computer, the person presses Start";
    Menu(MenuCommand::Start);
    const auto over = [this] {
        return W()->LbLeben->Caption() == QLatin1String("0") || W()->LbLeben2->Caption() == QLatin1String("0");
    };
    for (int s = 0; s < 20 * 60 && !over(); ++s) Advance(1000);
    ASSERT_TRUE(over()) << "no GAME OVER";
    Advance(1000);
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Computer);
    EXPECT_EQ(W()->findChildren<computer::Opponent*>().size(), 1u);
}

TEST_F(ModesTest, AMatchRecordedFromTheMenuPlaysAgainFromTheMenu) {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("partie"));
    Choose(m->ItemRecord);
    ASSERT_TRUE(m->Recording());
    EXPECT_TRUE(m->ItemRecord->Checked());
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, true, false}));
    EXPECT_EQ(W()->LbSpielerName->Caption(), QStringLiteral("Anna"));
    Menu(MenuCommand::Start);
    Advance(5000);
    for (int i = 0; i < 8; ++i) {
        TheDoor().FromDesktop({InputKind::Key, i % 3 ? tk::VK_UP : tk::VK_W, 0, {}});
        Advance(300);
    }
    Menu(MenuCommand::Normal);
    Advance(4000);
    const int rightTop = W()->Schlaeger->Top();
    Choose(m->ItemRecord);  // stops
    EXPECT_FALSE(m->Recording());
    EXPECT_FALSE(m->ItemRecord->Checked());
    EXPECT_EQ(Enabled(), kAll);
    const QString saved = file + QStringLiteral(".wexalog");
    ASSERT_TRUE(QFileInfo::exists(saved));
    EXPECT_EQ(modes::LoadSettings().logFolder, dir.path());
    ASSERT_TRUE(match::ReadLog(saved.toStdString()).ok);

    // The replay, in the same window's place, from the folder remembered. It
    // runs on the program's clock, whose monotonic source runs ahead on
    // every reading: the match plays as fast as the event loop turns.
    fast = std::make_unique<tk::RealClock>([this] { return mono += 4000; });
    tk::InstallClock(fast.get());
    file = saved;
    Choose(m->ItemReplay);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_FALSE(asked[1].first);
    EXPECT_EQ(asked[1].second, dir.path());
    EXPECT_EQ(m->Mode(), modes::Modes::Now::Replay);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe)"));
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, false, false, false, false}));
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
    tk::InstallClock(fast.get());
    Choose(m->ItemReplay);
    for (int i = 0; i < 2'000'000 && m->Mode() == modes::Modes::Now::Replay; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(m->Mode(), modes::Modes::Now::Plain);
    EXPECT_EQ(W()->Caption(), QStringLiteral("W E X A - Das Spiel (Wiedergabe weicht ab)"));
    EXPECT_EQ(m->ExitCode(), 1);
}

TEST_F(ModesTest, ALogThatCannotBeUsedIsNamedAndNothingChanges) {
    ASSERT_TRUE(dir.isValid());
    file = dir.filePath(QStringLiteral("kaputt.wexalog"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("WEXA-PARTIE kaputt");
    f.close();
    TWexa* before = W();
    QString shown;
    h->scripts.push_back([&shown](tk::TForm& form) {
        auto& d = static_cast<modes::TMeldung&>(form);
        shown = d.MeMeldung->toPlainText();
        d.BitBtOk->click();
    });
    Choose(m->ItemReplay);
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

TEST_F(ModesTest, ABrokenSettingsFileGivesTheDefaults) {
    const QByteArray broken[] = {
        QByteArray("\xff\xfe\x00[computer\n\x01side=\xc3\x28\nstrength", 30),
        QByteArray("[computer]\nside=links\nstrength=9\n[network]\naddress=") + QByteArray(5000, 'x') + "\n",
        QByteArray("[computer]\nside=left\nstrength=eins\n"),
        // Good values, but the file does not read to its end.
        QByteArray("[computer]\nside=left\nstrength=3\n[kaputt\n"),
    };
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
        EXPECT_TRUE(r.computerRight != r.computerLeft || !r.computerLeft);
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
    modes::SaveComputer(false, true, 1);
    QFile f(modes::SettingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), broken[3]);
}

}  // namespace
