// On a desktop scaled by two the window is twice the size in device pixels,
// drawn at that resolution, while the game keeps its own coordinates.

#include "dialogs/mBeenden.h"
#include "dialogs/mEntwickler.h"
#include "dialogs/mSpielername.h"
#include "match/match_log.h"
#include "match/replay_bar.h"
#include "match/steering.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "pieces/mBall.h"
#include "tests/harness.h"
#include "ui/definitions.h"

#include <QDir>
#include <QPainter>

using namespace testing_wexa;
using namespace mDremo;

using HiDpiTest = WexaTest;

namespace {
// How far apart two pictures of one size are, on average per pixel and channel.
double Distance(const QImage& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue());
        }
    return sum / (3.0 * a.width() * a.height());
}

// Where a caption's ink lies as the label paints it, in device pixels from
// the label's corner: drawn on a canvas with room to the right and below,
// so that nothing of it is cut.
QRect Ink(const tk::TLabel& label, qreal dpr) {
    const QSize room = label.size() + QSize(40, 20);
    QImage canvas((QSizeF(room) * dpr).toSize(), QImage::Format_RGB32);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    p.setFont(label.Font());
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(0, 0), room), Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic | Qt::TextSingleLine,
               label.Caption());
    p.end();
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qGray(canvas.pixel(x, y)) < 160) ink |= QRect(x, y, 1, 1);
    return ink;
}

// The lowest device row of a caption, counted from the label's top.
int LowestInk(const tk::TLabel& label, qreal dpr) {
    const QRect ink = Ink(label, dpr);
    return ink.isEmpty() ? -1 : ink.bottom();
}

// Every caption of the dialog shows whole down to its descenders: its
// lowest ink lies inside the label.
void ExpectCaptionsWhole(const QWidget& dialog) {
    for (const tk::TLabel* label : dialog.findChildren<tk::TLabel*>()) {
        if (!label->isVisible() || label->Caption().isEmpty()) continue;
        const qreal dpr = label->devicePixelRatioF();
        EXPECT_LT(LowestInk(*label, dpr), qRound(label->height() * dpr)) << label->Caption().toStdString() << " is cut";
    }
}
}  // namespace

// Each picture is shipped at twice the size, and on this screen the sharp one
// is taken: the same size in the game's coordinates, twice the pixels.
TEST_F(HiDpiTest, PicturesComeAtTwiceTheSize) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 2.0) << "run with a scale factor of 2";
    const QStringList names = QDir(QStringLiteral(":/pictures")).entryList();
    int pictures = 0;
    for (const QString& name : names) {
        if (name.contains(QStringLiteral("@2x"))) continue;
        ++pictures;
        SCOPED_TRACE(name.toStdString());
        QString twice = name;
        twice.insert(twice.lastIndexOf(u'.'), QStringLiteral("@2x"));
        ASSERT_TRUE(names.contains(twice));
        const QImage sharp = ui::Picture(name);
        EXPECT_EQ(sharp.devicePixelRatio(), 2.0);
        // The small one, read as the screen of scale 1 reads it.
        const QImage small = name.endsWith(QStringLiteral(".jpg")) ? ui::Picture(name).scaled(sharp.size() / 2)
                                                                   : QImage(QStringLiteral(":/pictures/") + name);
        EXPECT_EQ(sharp.size(), small.size() * 2);
        EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(small.size()));
    }
    EXPECT_GE(pictures, 20);
}

// The portrait at 200 % is drawn from the sharp picture, not blown up from
// the small one; the button pictures likewise.
TEST_F(HiDpiTest, ThePortraitAndTheButtonPicturesAreSharp) {
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TEntwickler&>(f);
        const QImage shot = d.ImEntwickler->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), d.ImEntwickler->size() * 2);
        const QImage sharp = ui::Picture(QStringLiteral("entwickler.jpg"));
        const QImage blown = sharp.scaled(sharp.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const auto drawnAs = [&](const QImage& source) {
            return source.scaled(shot.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
        };
        EXPECT_LT(Distance(shot, drawnAs(sharp)) * 2, Distance(shot, drawnAs(blown)));
    });
    W().Informationen1Click();
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        const QPixmap glyph = d.BitBtOk->icon().pixmap(d.BitBtOk->iconSize(), 2.0);
        EXPECT_EQ(glyph.size(), d.BitBtOk->iconSize() * 2) << "the Ok picture has all its pixels";
        EXPECT_EQ(d.BitBtOk->iconSize(), QSize(25, 25));
        d.BitBtOk->click();
    });
    W().Namenndern1Click();
}

// At 150 % as at 200 %, no caption loses the bottom of its letters: not in
// the main window, not in a dialog, the help and the quit question included.
TEST_F(HiDpiTest, EveryCaptionShowsWholeAtThisScale) {
    ASSERT_GT(W().devicePixelRatioF(), 1.0) << "run with a scale factor above 1";
    W().Start1Click();
    ExpectCaptionsWhole(W());
    h->scripts.push_back([](tk::TForm& f) { ExpectCaptionsWhole(f); });
    W().Informationen1Click();
    h->scripts.push_back([](tk::TForm& f) {
        ExpectCaptionsWhole(f);
        static_cast<TSpielername&>(f).BitBtOk->click();
    });
    W().Namenndern1Click();
    h->scripts.push_back([](tk::TForm& f) {
        ExpectCaptionsWhole(f);
        f.Close();
    });
    W().Hilfe1Click();
    h->scripts.push_back([](tk::TForm& f) {
        ExpectCaptionsWhole(f);
        static_cast<TBeenden&>(f).BitBtAbbruch->click();
    });
    Key(Qt::Key_Escape);  // the quit question
    EXPECT_TRUE(h->scripts.empty());
}

// "Live" in the bar of a match followed as it is played: whole in height
// and width, and inside the bar.
TEST_F(HiDpiTest, TheLiveCaptionOfAFollowedMatchShowsWholeAtThisScale) {
    ASSERT_GT(W().devicePixelRatioF(), 1.0) << "run with a scale factor above 1";
    match::Replay replay(match::Log{});
    replay.Extend(match::Log{}, 64 * 10);
    match::Steering steering(replay, W());
    steering.Follow(64);
    match::ReplayBar bar(steering, W().Client());
    const auto* live = bar.findChild<tk::TLabel*>(QStringLiteral("LbLive"));
    ASSERT_TRUE(live && live->isVisible());
    ExpectCaptionsWhole(bar);
    const qreal dpr = live->devicePixelRatioF();
    EXPECT_LT(Ink(*live, dpr).right(), qRound(live->width() * dpr)) << "the end of \"Live\" is cut";
    EXPECT_TRUE(bar.rect().contains(live->geometry()));
    EXPECT_TRUE(bar.rect().contains(bar.LiveArea()));
}

// The join question with "Zuschauen" offered, and a problem said in it.
TEST_F(HiDpiTest, TheJoinQuestionsCaptionsAndButtonsShowWholeAtThisScale) {
    ASSERT_GT(W().devicePixelRatioF(), 1.0) << "run with a scale factor above 1";
    net::Finder finder(0);
    net::TBeitretenListe d(&W(), QString(), &finder);
    d.OfferWatching();
    d.ShowProblem(QStringLiteral("Dieses Spiel läuft schon – Sie können nur zuschauen."));
    d.show();
    ExpectCaptionsWhole(d);
    ExpectButtonsWhole(*d.Client());
}

TEST_F(HiDpiTest, DrawnAtDeviceResolutionWithUnchangedGameCoordinates) {
    ASSERT_DOUBLE_EQ(W().devicePixelRatioF(), 2.0) << "run with a scale factor of 2";
    W().Start1Click();
    PlaceBall(200, 200, 1, 1);
    EXPECT_EQ(W().ClientWidth(), 768);
    EXPECT_EQ(W().ImSpielfeld->Top(), 88);
    EXPECT_EQ(W().Ball->Width(), 25);

    const QImage& field = W().ImSpielfeld->Canvas().Bitmap();
    EXPECT_EQ(field.size(), QSize(769 * 2, 449 * 2)) << "the playfield is drawn at device resolution, not upscaled";

    const QImage shot = Grab();
    ASSERT_EQ(shot.size(), QSize(768 * 2, 592 * 2));
    // The 5-pixel centre line is 10 device pixels wide with hard edges: an
    // upscaled bitmap would be at most as sharp, never sharper, but a blurred
    // one would show mixed colours at its edges.
    const int y = (88 + 60) * 2;
    int red = 0, mixed = 0;
    for (int x = 370 * 2; x < 400 * 2; ++x) {
        const QColor c = shot.pixelColor(x, y);
        if (c == QColor(255, 0, 0))
            ++red;
        else if (c != QColor(255, 255, 255))
            ++mixed;
    }
    EXPECT_GE(red, 9);
    EXPECT_LE(red, 11);
    EXPECT_EQ(mixed, 0);

    // The ball's 1-pixel outline: dark device pixels right at its left edge,
    // sky blue a few device pixels further in.
    const QPoint ballLeftMid((200) * 2, (200 + 12) * 2 + 1);
    EXPECT_LT(shot.pixelColor(ballLeftMid).lightness(), 100);
    EXPECT_EQ(shot.pixelColor(ballLeftMid + QPoint(6, 0)), QColor(166, 202, 240));
}
