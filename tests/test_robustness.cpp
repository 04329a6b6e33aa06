// What a hostile or careless player can throw at the game: names that look
// like markup, are huge or are not text at all; floods of auto-repeated keys
// and mouse moves; and a desktop without any sound device.

#include "dialogs/mBeenden.h"
#include "dialogs/mSpielername.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/controls.h"
#include "toolkit/menu.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// ---------------------------------------------------------------- names

struct HostileName {
    const char* what;
    QString text;
};

void PrintTo(const HostileName& n, std::ostream* os) { *os << n.what; }

std::vector<HostileName> HostileNames() {
    const QChar controls[] = {QChar(0x01), u'\t', u'\n', u'\r', QChar(0x1b), QChar(0x7f), QChar(0x85), u'x'};
    return {
        {"bold markup", QStringLiteral("<b>x</b>")},
        {"image markup naming a file", QStringLiteral("<img src=/etc/passwd>")},
        {"entity", QStringLiteral("&lt;")},
        {"single ampersand", QStringLiteral("Tom & Jerry")},
        {"ampersand before a letter", QStringLiteral("&Anna")},
        {"double ampersand", QStringLiteral("Tom && Jerry")},
        {"ampersand alone", QStringLiteral("&")},
        {"trailing ampersand", QStringLiteral("Anna&")},
        {"one megabyte", QString(1 << 20, u'W')},
        {"control characters", QString(controls, std::size(controls))},
        {"right-to-left", QString::fromUtf8("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 \u202Eabc")},
        {"combining marks", QString::fromUtf8("Z\u0351\u0352\u0353\u0354a\u0301\u0301\u0301\u0301\u0301\u0301\u0301")},
        {"emoji", QString::fromUtf8("\U0001F3D3\U0001F468\u200D\U0001F469\u200D\U0001F467 \U0001F1E9\U0001F1EA")},
        {"lone surrogate", QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00)},
        {"empty", QString()},
    };
}

// Everything in the main window a name could push or overwrite: position,
// size, visibility and caption of every control, the menu's captions and
// the window itself. Dialogs are windows of their own and are left out.
struct Snapshot {
    struct Control {
        const QObject* object;
        QRect geometry;
        bool visible;
        QString caption;
        bool operator==(const Control&) const = default;
    };
    std::vector<Control> controls;
    QRect window;
    QString windowCaption;
    bool operator==(const Snapshot&) const = default;
};

Snapshot TakeSnapshot(TWexa& w) {
    Snapshot s;
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (c->window() != &w || c == w.LbSpielerName) continue;
        auto* label = qobject_cast<tk::TLabel*>(c);
        s.controls.push_back({c, c->geometry(), c->isVisibleTo(&w), label ? label->Caption() : QString()});
    }
    for (tk::TMenuItem* m : w.findChildren<tk::TMenuItem*>()) s.controls.push_back({m, {}, m->Enabled(), m->Caption()});
    s.window = w.geometry();
    s.windowCaption = w.Caption();
    return s;
}

DialogScript TypeName(const QString& text) {
    return [text](tk::TForm& f) {
        auto& d = dynamic_cast<TSpielername&>(f);
        d.EdSpielername->SetText(text);
        d.BitBtOk->click();
    };
}

class HostileNameTest : public WexaTest, public ::testing::WithParamInterface<HostileName> {
protected:
    QString Name() const override { return GetParam().text; }

    // Shown literally: the state and the caption hold the exact text, the
    // label is our plain-text label (a rich-text label would format markup
    // and load the files that <img> names) and it is as wide as the text
    // with the ampersand rule applied.
    void ExpectShownLiterally(const QString& text) {
        tk::TLabel* label = W().LbSpielerName;
        EXPECT_TRUE(SpielerName == text) << "SpielerName differs from the name typed (" << SpielerName.size()
                                         << " characters against " << text.size() << ")";
        EXPECT_TRUE(label->Caption() == text) << "caption differs from the name typed";
        EXPECT_EQ(qobject_cast<QLabel*>(label), nullptr);
        EXPECT_TRUE(W().Client()->findChildren<QLabel*>().isEmpty()) << "a rich-text capable label in the window";
        const QFontMetrics fm(label->Font());
        if (text.size() <= 10'000) {
            EXPECT_EQ(label->Width(), fm.horizontalAdvance(tk::StripAccelerators(text)));
        } else {
            EXPECT_GT(label->Width(), 0);
            EXPECT_LE(label->Width(), QWIDGETSIZE_MAX);
        }
        EXPECT_EQ(label->Height(), fm.height());
        const QImage shot = Grab();
        EXPECT_EQ(shot.size(), QSize(W().ClientWidth(), W().ClientHeight()));
    }
};

TEST_P(HostileNameTest, ShownLiterallyAndTouchesNothingElse) {
    const QString hostile = GetParam().text;
    {
        SCOPED_TRACE("typed into the start-up dialog");
        ExpectShownLiterally(hostile);
    }
    const Snapshot withHostile = TakeSnapshot(W());

    h->scripts.push_back(TypeName(QStringLiteral("Anna")));
    Key(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(W().LbSpielerName->Caption(), "Anna") << "Ctrl+N did not run the name query";
    EXPECT_TRUE(TakeSnapshot(W()) == withHostile) << "a control moved or changed with the name";

    h->scripts.push_back(TypeName(hostile));
    W().Namenndern1Click();
    {
        SCOPED_TRACE("typed into \"Namen ändern\"");
        ExpectShownLiterally(hostile);
    }
    EXPECT_TRUE(TakeSnapshot(W()) == withHostile) << "a control moved or changed with the name";
    EXPECT_TRUE(h->scripts.empty());
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(HostileNames()),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// ---------------------------------------------------------------- floods

using FloodTest = WexaTest;

bool BatsWithinLimits(TWexa& w) {
    // The mouse keeps a bat's Top within 95..423; the keys snap it back to
    // 98 or 420 once it passes their thresholds, so no input leaves that band.
    for (TSchlaeger* bat : {w.Schlaeger, w.Schlaeger2})
        if (bat->Top() < 95 || bat->Top() > 423) return false;
    return true;
}

TEST_F(FloodTest, AutoRepeatedKeysAndMouseMovesLeaveTheGamePlayable) {
    StartAndPlay();
    const int keys[] = {Qt::Key_P, Qt::Key_Up, Qt::Key_Down, Qt::Key_W, Qt::Key_S, Qt::Key_Escape};
    int escapes = 0;
    int outside = 0;
    for (int i = 0; i < 10'000; ++i) {
        const int key = keys[i % std::size(keys)];
        if (key == Qt::Key_Escape) {
            ++escapes;
            h->scripts.push_back([](tk::TForm& f) { dynamic_cast<TBeenden&>(f).BitBtAbbruch->click(); });
        }
        Key(key, Qt::NoModifier, true);
        // Bursts of keys land between ball steps, as they would while the
        // players hold keys down.
        if (i % 16 == 0) Advance(16);
        if (!BatsWithinLimits(W())) ++outside;
    }
    EXPECT_EQ(outside, 0) << "a bat left the band the keys keep it in";
    EXPECT_FALSE(W().Closed()) << "a \"Nein\" to the quit question ended the game";
    EXPECT_TRUE(h->scripts.empty());
    EXPECT_EQ(h->modalRuns, 1 + escapes) << "every Esc asks once, nothing else opens a dialog";
    EXPECT_EQ(W().findChildren<TBeenden*>().size(), 1) << "quit dialogs pile up";

    // Both buttons held, from far above the field to far below it and back.
    const int ys[] = {-100'000, -1, 0, 94, 95, 96, 200, 422, 423, 424, 600, 100'000};
    for (int i = 0; i < 10'000; ++i) {
        const int y = ys[i % std::size(ys)] + (i % 7);
        MouseMove(y, Qt::LeftButton | Qt::RightButton, i % 800 - 16);
        if (!BatsWithinLimits(W())) ++outside;
    }
    EXPECT_EQ(outside, 0) << "a bat left the band the mouse keeps it in";

    // Back to a match in play, whatever the flood left behind.
    if (W().LbLeben->Caption() == "0" || W().LbLeben2->Caption() == "0") StartAndPlay();
    if (Countdown >= -1) Advance(5000);
    if (!Aktiv) Key(Qt::Key_P);
    ASSERT_TRUE(Aktiv);
    ASSERT_TRUE(W().Tm->Enabled());

    Key(Qt::Key_P);
    EXPECT_FALSE(Aktiv);
    EXPECT_TRUE(W().LbPause->Visible());
    const QPoint parked = W().Ball->pos();
    Advance(2000);
    EXPECT_EQ(W().Ball->pos(), parked) << "the ball moves while paused";

    Key(Qt::Key_P);
    EXPECT_TRUE(Aktiv);
    EXPECT_FALSE(W().LbPause->Visible());
    Advance(100);
    EXPECT_NE(W().Ball->pos(), parked) << "the ball stays put after resuming";

    // The keys still move the bats one step and snap them at the limits.
    W().Schlaeger->SetTop(272);
    Key(Qt::Key_Up);
    EXPECT_EQ(W().Schlaeger->Top(), 257);
    for (int i = 0; i < 40; ++i) Key(Qt::Key_Up, Qt::NoModifier, true);
    EXPECT_EQ(W().Schlaeger->Top(), 98);
    for (int i = 0; i < 40; ++i) Key(Qt::Key_S, Qt::NoModifier, true);
    EXPECT_EQ(W().Schlaeger2->Top(), 420);
}

// ---------------------------------------------------------------- sound

// The real desktop beep, in a program of its own with its stderr captured,
// where neither a sound server nor a sound card can be found: ALSA is sent
// to a card that does not exist and PulseAudio to a socket that does not.
// Unsilenced, ALSA alone prints several lines for every beep.
TEST(NoSoundDevice, HundredBeepsPrintNothingAndReturn) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ALSA_CARD"), QStringLiteral("WexaNoSuchCard"));
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/wexa-no-pulse"));
    env.remove(QStringLiteral("CANBERRA_DRIVER"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(WEXA_BEEP_PROBE), {QStringLiteral("100")});
    ASSERT_TRUE(probe.waitForStarted()) << qPrintable(probe.errorString());
    // Not a timing: only a guard so a blocking beep fails instead of hanging.
    ASSERT_TRUE(probe.waitForFinished(120'000)) << "the beeps block";
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "100") << "the probe did not beep 100 times";
    const QByteArray err = probe.readAllStandardError();
    EXPECT_TRUE(err.isEmpty()) << "stderr:\n" << err.toStdString();
}

// A sound still draining when the program ends, as on a sound server that
// holds a second of audio: the beep is released without waiting for it, or
// the program would linger after its last window has closed. Here the device
// never finishes, so a release that waits never returns.
TEST(SlowSoundDevice, ReleasingTheBeepDoesNotWaitForTheSound) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QFile asoundrc(home.filePath(QStringLiteral(".asoundrc")));
    ASSERT_TRUE(asoundrc.open(QIODevice::WriteOnly));
    asoundrc.write("pcm.!default { type null }\n");
    asoundrc.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("ALSA_CARD"));
    env.insert(QStringLiteral("CANBERRA_DRIVER"), QStringLiteral("alsa"));
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(WEXA_BEEP_DRAIN_PROBE), {});
    ASSERT_TRUE(probe.waitForStarted()) << qPrintable(probe.errorString());
    // Not a timing: only a guard so a release that waits fails instead of hanging.
    const bool ended = probe.waitForFinished(60'000);
    if (!ended) probe.kill();
    ASSERT_TRUE(ended) << "releasing the beep waits for the sound to finish";
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardOutput().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().trimmed(), "released");
}

}  // namespace
