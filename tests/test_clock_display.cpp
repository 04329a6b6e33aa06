// The clock below the playfield: shown and hidden from the menu, ticking
// once a second in every phase of a match.

#include "pieces/mBall.h"
#include "tests/harness.h"

#include <QLocale>

#include <ctime>

using namespace testing_wexa;
using namespace mDremo;

namespace {
// Fixes the default locale to German, since the expected times depend on its format. The default
// belongs to the whole process, so TearDown puts the C locale back for later tests.
class ClockDisplayTest : public WexaTest {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        WexaTest::SetUp();
        // Has to follow the base SetUp, because the event is sent to the window made there.
        AnnounceLocale();
    }
    void TearDown() override {
        WexaTest::TearDown();
        QLocale::setDefault(QLocale::c());
    }
    // QLocale::setDefault alone sends no event to a window that already exists, so the tests
    // deliver the change themselves.
    void AnnounceLocale() {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(wexa, &change);
    }
    bool Shown() const {
        return !wexa->LbUhrzeit->isHidden() && !wexa->LbSystemuhrzeit->isHidden() && !wexa->ImRahmen3->isHidden();
    }
    // Not the opposite of Shown(): with only some of the three parts visible both return false, so
    // either check catches a half-switched display.
    bool Hidden() const {
        return wexa->LbUhrzeit->isHidden() && wexa->LbSystemuhrzeit->isHidden() && wexa->ImRahmen3->isHidden();
    }
};
}  // namespace

TEST_F(ClockDisplayTest, FrameAtOnceTimeOneSecondLater) {
    ASSERT_TRUE(Hidden());
    EXPECT_EQ(W().Uhrzeitanzeigen1->Caption(), "Uhrzeit anzeigen");
    // The half second shows that the time is cut, not rounded: the first tick falls at
    // 14:05:09.500 and must read 14:05:09.
    h->clock.SetDateTime(QDateTime(QDate(2026, 12, 15), QTime(14, 5, 8, 500), Qt::UTC));

    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(Shown());
    EXPECT_EQ(W().Uhrzeitanzeigen1->Caption(), "Uhrzeit verbergen");
    EXPECT_EQ(W().LbUhrzeit->Caption(), "");

    Advance(999);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "");
    Advance(1);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "14:05:09") << "German long time format, no zone name";
    Advance(1000);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "14:05:10");

    Key(Qt::Key_U, Qt::ControlModifier);
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(W().Uhrzeitanzeigen1->Caption(), "Uhrzeit anzeigen");
    // Hiding the parts is not enough; the timer behind them must stop too.
    EXPECT_FALSE(W().Tm6Systemuhrzeit->Enabled());
}

TEST_F(ClockDisplayTest, OffAndOnWithinASecondShowsTheOldTextUntilTheNextTick) {
    W().Uhrzeitanzeigen1Click();
    Advance(1000);
    const QString first = W().LbUhrzeit->Caption();
    ASSERT_FALSE(first.isEmpty());
    // Counted from the first click, the display goes off and on at 1500 ms, which starts a new
    // full second. The old text therefore still stands at 2499 ms, past the 2000 ms where the
    // earlier rhythm would have ticked, and changes at 2500 ms.
    Advance(500);
    W().Uhrzeitanzeigen1Click();
    W().Uhrzeitanzeigen1Click();
    Advance(999);
    EXPECT_EQ(W().LbUhrzeit->Caption(), first);
    Advance(1);
    EXPECT_NE(W().LbUhrzeit->Caption(), first);
}

TEST_F(ClockDisplayTest, AnyPartShownCountsAsOn) {
    // A stray visible part means "on", so the click switches everything off.
    W().ImRahmen3->Show();
    W().Uhrzeitanzeigen1Click();
    EXPECT_TRUE(Hidden());
    EXPECT_EQ(W().Uhrzeitanzeigen1->Caption(), "Uhrzeit anzeigen");
}

TEST_F(ClockDisplayTest, KeepsTickingInPauseAndBehindDialogsWithoutTouchingTheGame) {
    StartAndPlay();
    W().Uhrzeitanzeigen1Click();
    ASSERT_TRUE(W().Tm->Enabled());
    const int left = W().Ball->Left();
    Advance(1000);
    EXPECT_NE(W().Ball->Left(), left) << "switching the clock on leaves the ball moving";

    Key(Qt::Key_P);
    ASSERT_FALSE(Aktiv);
    const QString before = W().LbUhrzeit->Caption();
    Advance(2000);
    EXPECT_NE(W().LbUhrzeit->Caption(), before) << "the clock runs on while paused";

    QString behindDialog;
    h->scripts.push_back([&](tk::TForm& dialog) {
        // Runs inside Hilfe1Click() while the dialog is open, so these three seconds pass entirely
        // behind it.
        Advance(3000);
        behindDialog = W().LbUhrzeit->Caption();
        dialog.Close();
    });
    const QString beforeDialog = W().LbUhrzeit->Caption();
    W().Hilfe1Click();
    EXPECT_NE(behindDialog, beforeDialog);
    // Needed beside the check above: had the script not run, the text would still be empty and
    // would differ from the earlier one as well.
    EXPECT_FALSE(behindDialog.isEmpty());
}

TEST_F(ClockDisplayTest, ShowsTheLocalTimeOfDay) {
    // One hour east of UTC with no summer time: a zone that needs no zone
    // database. Put back afterwards, whatever happens in between.
    struct Zone {
        // Members are initialised before the constructor body runs, so both hold the old state
        // when TZ is overwritten. The flag tells an unset variable from an empty one.
        const bool wasSet = qEnvironmentVariableIsSet("TZ");
        const QByteArray before = qgetenv("TZ");
        Zone() {
            // In this notation the sign counts westward, so -1 means one hour ahead of UTC.
            qputenv("TZ", "CET-1");
            tzset();
        }
        ~Zone() {
            if (wasSet)
                qputenv("TZ", before);
            else
                qunsetenv("TZ");
            // The C library has to read the restored variable again, or later tests would keep
            // this zone.
            tzset();
        }
    } zone;
    // Chosen so that the offset crosses midnight: 23:30:00 UTC is 00:30:00 local time on the next
    // day, and the first tick comes a second later.
    h->clock.SetDateTime(QDateTime(QDate(2026, 12, 15), QTime(23, 30, 0), Qt::UTC));
    W().Uhrzeitanzeigen1Click();
    Advance(1000);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "00:30:01");
}

TEST_F(ClockDisplayTest, TwelveHourLocaleAndLocaleChange) {
    h->clock.SetDateTime(QDateTime(QDate(2026, 12, 15), QTime(14, 5, 8), Qt::UTC));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AnnounceLocale();
    W().Uhrzeitanzeigen1Click();
    Advance(1000);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "2:05:09 PM");

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    AnnounceLocale();
    // The display stays on through the change; the next tick alone has to bring the new format,
    // one second after 2:05:09 PM.
    Advance(1000);
    EXPECT_EQ(W().LbUhrzeit->Caption(), "14:05:10");
}
