// The main window's layout as the players find it: every control of the
// window definition where it belongs, the time bars above the frames, the
// playfield following a resize, and captions that fit their boxes.

#include "dialogs/mSpielername.h"
#include "net/discovery.h"
#include "net/join_list.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "toolkit/fonts.h"

#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

using namespace testing_wexa;

namespace {

// A marker rather than a colour: it is compared before the value is turned into a TColor, and then
// the colour is asked of the desktop while the test runs.
constexpr std::int64_t kText = -1;  // the desktop's window-text colour
constexpr std::int64_t kRed = tk::clRed;
constexpr std::int64_t kWhite = tk::clWhite;
constexpr unsigned B = tk::fsBold;
constexpr unsigned BI = tk::fsBold | tk::fsItalic;

// The fixture answers the name dialog with "Anna".
struct Expected {
    // The object name by which the control is found in the client area.
    const char* name;
    // The position is compared for all controls, the size just for those without auto-size. In the
    // auto-size rows width and height are not checked against the window.
    int left, top, width, height;
    // Auto-size labels: width and height follow the text; `room` is how wide
    // the text may grow before it runs into a neighbour or out of its frame.
    bool autoSize;
    // LbSpieler, for example, starts at 272 and has 67 to grow, which ends at 339, where
    // LbSpielerName begins.
    int room;
    // Null for pictures and bars, which have no caption; the test reads it for labels alone.
    const char* caption;
    bool visible;
    bool transparent;
    int px;
    unsigned style;
    std::int64_t color;
};

// clang-format off
const Expected kControls[] = {
    //name               left top  w    h    auto   room caption                   vis    transp px   style color
    {"ImSpielfeld",     0,   88,  769, 449, false, 0,   nullptr,                  true,  false, 0,   0,    0},
    {"LbSpielerName",   339, 0,   0,   22,  true,  429, "Anna",                   true,  false, 16,  B,    kRed},
    {"LbSpieler",       272, 0,   58,  22,  true,  67,  "Spieler:",               true,  false, 16,  B,    kText},
    {"LbPunktestand",   328, 32,  111, 25,  true,  120, "Punktestand",            false, false, 19,  B,    kText},
    {"LbPause",         0,   0,   550, 173, true,  550, "P A U S E",              false, true,  133, B,    kText},
    {"LbPunkte",        448, 27,  33,  27,  false, 0,   "0",                      false, false, 27,  BI,   kRed},
    {"LbPauseSchatten", 0,   0,   550, 173, true,  550, "P A U S E",              false, true,  133, B,    kText},
    {"ImRahmen",        592, 32,  177, 57,  false, 0,   nullptr,                  false, false, 0,   0,    0},
    {"LbVLeben",        600, 38,  130, 18,  true,  136, "Verbleibende Leben:",    false, true,  13,  B,    kText},
    {"LbLeben",         736, 32,  17,  25,  false, 0,   "5",                      false, true,  21,  BI,   kRed},
    {"LbZeit",          624, 75,  111, 14,  true,  145, "Z E I T B A L K E N",    false, true,  11,  B,    kText},
    {"ImRahmen3",       296, 536, 177, 57,  false, 0,   nullptr,                  false, false, 0,   0,    0},
    {"LbSystemuhrzeit", 312, 544, 146, 18,  true,  161, "Aktuelle Systemuhrzeit", false, true,  13,  B,    kWhite},
    {"LbUhrzeit",       345, 560, 0,   25,  true,  128, "",                       false, true,  19,  B,    kRed},
    {"ImRahmen2",       -1,  32,  177, 57,  false, 0,   nullptr,                  false, false, 0,   0,    0},
    {"LbVLeben2",       8,   38,  130, 18,  true,  136, "Verbleibende Leben:",    false, true,  13,  B,    kText},
    {"LbLeben2",        144, 32,  17,  25,  false, 0,   "5",                      false, true,  21,  BI,   kRed},
    {"LbZeit2",         32,  75,  111, 14,  true,  144, "Z E I T B A L K E N",    false, true,  11,  B,    kText},
    {"LbPunkte2",       280, 27,  33,  27,  false, 0,   "0",                      false, false, 27,  BI,   kRed},
    {"ProBar",          600, 60,  161, 17,  false, 0,   nullptr,                  false, false, 0,   0,    0},
    {"ProBar2",         7,   60,  161, 17,  false, 0,   nullptr,                  false, false, 0,   0,    0},
};
// clang-format on

bool Near(const QColor& a, const QColor& b, int tol = 40) {
    // Compares channel by channel and ignores alpha. With the default of 40, (220,30,30) still
    // counts as pure red, while (210,0,0) does not, being 45 off in red.
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// Counts the pixels of `r` close to `c`. A QRect's bottom and right are its last rows and columns
// inside, hence the <= in the loops. `r` must lie within the image.
int CountNear(const QImage& img, const QRect& r, const QColor& c, int tol = 40) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Near(img.pixelColor(x, y), c, tol)) ++n;
    return n;
}

using LayoutTest = WexaTest;

TEST_F(LayoutTest, EveryControlOfTheDefinitionAsDefined) {
    QWidget* client = W().Client();
    int defined = 0;
    // Together with the lookups below this works in both directions: the table's 21 rows must each
    // be found, and the count leaves no room for a further label, picture or bar.
    for (QObject* o : client->children())
        if (qobject_cast<tk::TLabel*>(o) || qobject_cast<tk::TImage*>(o) || qobject_cast<tk::TProgressBar*>(o))
            ++defined;
    EXPECT_EQ(defined, 21) << "the client holds exactly the controls of the definition";

    for (const Expected& e : kControls) {
        SCOPED_TRACE(e.name);
        // The search stays at the direct children, because the positions in the table are relative
        // to the client area. A missing control ends the test, as nothing more could be asked of
        // it.
        auto* w = client->findChild<QWidget*>(QString::fromLatin1(e.name), Qt::FindDirectChildrenOnly);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->pos(), QPoint(e.left, e.top));
        // Asks for the control's own hidden flag; isVisible would also depend on the windows
        // around it.
        EXPECT_EQ(!w->isHidden(), e.visible);
        if (auto* lb = qobject_cast<tk::TLabel*>(w)) {
            EXPECT_EQ(lb->Caption(), QString::fromUtf8(e.caption));
            EXPECT_EQ(lb->AutoSize(), e.autoSize);
            EXPECT_EQ(lb->Transparent(), e.transparent);
            const QFont& f = lb->Font();
            // This is the face asked for, not the one drawn. Which face stands in for it is
            // checked in the test of the captions further down.
            EXPECT_EQ(f.family(), "Sylfaen");
            EXPECT_EQ(f.pixelSize(), e.px);
            EXPECT_EQ(f.bold(), (e.style & tk::fsBold) != 0);
            EXPECT_EQ(f.italic(), (e.style & tk::fsItalic) != 0);
            const QColor want = e.color == kText ? tk::WindowText() : tk::ToQColor(static_cast<tk::TColor>(e.color));
            EXPECT_EQ(lb->FontColor(), want);
            if (e.autoSize) {
                // Measured with the font at hand instead of fixed numbers, since the width depends
                // on the installed face. What does stay fixed is `room`: a wider face may change
                // the label but not push it into its neighbour. An empty caption, as in LbUhrzeit,
                // gives width 0.
                const QFontMetrics fm(f);
                EXPECT_EQ(lb->Width(), fm.horizontalAdvance(lb->Caption()));
                EXPECT_EQ(lb->Height(), fm.height());
                EXPECT_LE(lb->Width(), e.room) << "the caption runs into its neighbour";
            } else {
                EXPECT_EQ(w->size(), QSize(e.width, e.height));
            }
        } else {
            // What is no label has to be a picture or a bar, and these keep the size of the table.
            ASSERT_TRUE(qobject_cast<tk::TImage*>(w) || qobject_cast<tk::TProgressBar*>(w));
            EXPECT_EQ(w->size(), QSize(e.width, e.height));
        }
        if (auto* pb = qobject_cast<tk::TProgressBar*>(w)) {
            EXPECT_EQ(pb->Min(), 0);
            EXPECT_EQ(pb->Max(), 100);
            // The time bars start full.
            EXPECT_EQ(pb->Position(), 100);
        }
    }
}

TEST_F(LayoutTest, FramePicturesAreShownSqueezedIntoTheirFrames) {
    struct Frame {
        tk::TImage* im;
        bool blueTop;  // picture A: blue at the top; picture B: copper brown
    };
    for (const Frame f : {Frame{W().ImRahmen, true}, Frame{W().ImRahmen2, true}, Frame{W().ImRahmen3, false}}) {
        SCOPED_TRACE(f.im->objectName().toStdString());
        // The three frames are hidden at first, as the table says, so they are shown before being
        // drawn.
        f.im->Show();
        const QImage img = f.im->grab().toImage();
        ASSERT_EQ(img.size(), QSize(177, 57));
        // The middle of 177 by 57. Were no picture drawn, the window's background would show here,
        // so a colour clearly off it is the proof.
        const QColor mid = img.pixelColor(88, 28);
        EXPECT_FALSE(Near(mid, tk::ButtonFace(), 8)) << "a picture is drawn";
        if (f.blueTop) {
            // Taken in the middle column, 8 rows from the top and 6 from the last row, which keeps
            // clear of the outermost edges.
            const QColor top = img.pixelColor(88, 8), bottom = img.pixelColor(88, 50);
            EXPECT_GT(top.blue(), top.red() + 30);
            EXPECT_GT(bottom.lightness(), top.lightness()) << "the gradient runs to almost white at the bottom";
        } else {
            EXPECT_GT(mid.red(), mid.blue());
        }
    }
}

TEST_F(LayoutTest, TimeBarsLieAboveTheLabelsAndImages) {
    QWidget* client = W().Client();
    // Qt keeps sibling widgets in stacking order, the last child on top, so the position in this
    // list tells what covers what.
    QList<QWidget*> order;
    for (QObject* o : client->children())
        if (auto* w = qobject_cast<QWidget*>(o)) order.append(w);
    ASSERT_GE(order.size(), 2);
    EXPECT_EQ(order[order.size() - 2], W().ProBar);
    EXPECT_EQ(order.back(), W().ProBar2);

    // Among the labels and images a later control lies over an earlier one.
    qsizetype last = -1;
    for (const Expected& e : kControls) {
        if (QStringView(QString::fromLatin1(e.name)).startsWith(u"ProBar")) continue;
        // A control that is not found gives -1, which is not greater than the starting value of
        // `last` either, so it fails here as well. The numbers need only rise; other widgets may
        // stand in between.
        const qsizetype i = order.indexOf(client->findChild<QWidget*>(QString::fromLatin1(e.name)));
        EXPECT_GT(i, last) << e.name;
        last = i;
    }

    // Where "Z E I T B A L K E N" and the frame reach under the bar, the
    // bar is what shows and what the mouse hits.
    for (QWidget* w :
         {static_cast<QWidget*>(W().ImRahmen), static_cast<QWidget*>(W().LbZeit), static_cast<QWidget*>(W().ProBar)})
        w->show();
    // childAt passes over hidden widgets, hence the show calls above. The bar covers rows 60 to 76
    // and the label starts at 75: at row 76 both are there and the bar wins, at row 80 the label
    // is alone on the frame.
    EXPECT_EQ(client->childAt(610, 65), W().ProBar);
    EXPECT_EQ(client->childAt(650, 76), W().ProBar);
    EXPECT_EQ(client->childAt(650, 80), W().LbZeit);

    // Pieces added at run time come above the labels but stay under the bars.
    W().Schlaeger->Show();
    // Placed so that it reaches under the bar: row 65 lies on the bar, which must stay on top, and
    // row 50 above it, where the piece must cover the frame.
    W().Schlaeger->SetTop(40);
    W().Schlaeger->SetLeft(600);
    EXPECT_EQ(client->childAt(610, 65), W().ProBar);
    EXPECT_EQ(client->childAt(610, 50), W().Schlaeger);
}

TEST_F(LayoutTest, ResizingMovesOnlyThePlayfield) {
    // Positions are noted before the first resize, since the point is that they do not change,
    // whatever they are.
    const QPoint bat = W().Schlaeger->pos(), bat2 = W().Schlaeger2->pos(), ball = W().Ball->pos();
    const QPoint spieler = W().LbSpieler->pos(), rahmen3 = W().ImRahmen3->pos(), bar = W().ProBar->pos();
    ASSERT_EQ(W().ClientHeight(), 592);

    // The outer height shrinks by 60 and the client area with it, from 592 to 532.
    W().resize(W().width(), W().height() - 60);
    ASSERT_EQ(W().ClientHeight(), 532);
    // The middle of the playfield, 88 + 224 = 312, keeps its share of the height: 312 * 532 / 592
    // is about 280.4, rounded 280, and less 224 gives 56.
    EXPECT_EQ(W().ImSpielfeld->Top(), 56);  // round(312 * 532 / 592) - 224
    EXPECT_EQ(W().ImSpielfeld->Left(), 0);
    EXPECT_EQ(W().ImSpielfeld->size(), QSize(769, 449));
    EXPECT_EQ(W().Schlaeger->pos(), bat);
    EXPECT_EQ(W().Schlaeger2->pos(), bat2);
    EXPECT_EQ(W().Ball->pos(), ball);
    EXPECT_EQ(W().LbSpieler->pos(), spieler);
    EXPECT_EQ(W().ImRahmen3->pos(), rahmen3);
    EXPECT_EQ(W().ProBar->pos(), bar);

    // The height goes back and the width grows from 768 to 770. The middle moves from 384 to 385,
    // so the left edge is at 1. The top must be exactly 88 again, which shows that no rounding is
    // left over from the first resize.
    W().resize(W().width() + 2, W().height() + 60);
    ASSERT_EQ(W().ClientWidth(), 770);
    EXPECT_EQ(W().ImSpielfeld->Left(), 1);  // round(384 * 770 / 768) - 384
    EXPECT_EQ(W().ImSpielfeld->Top(), 88);
}

TEST_F(LayoutTest, SizeLimitsAreOfTheOuterWindow) {
    // The offscreen platform draws a frame of its own, so the frame counts.
    const QMargins frame = W().windowHandle()->frameMargins();
    // Without a frame, inner and outer size would be the same and the test could not tell which of
    // them is limited.
    ASSERT_FALSE(frame.isNull());
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Qt's limits apply to the area inside the frame, so the frame is added back before comparing
    // with the limits meant for the whole window.
    EXPECT_EQ(W().minimumSize() + extra, QSize(750, 530));
    EXPECT_EQ(W().maximumSize() + extra, QSize(780, 700));
    // Far beyond the limit, so the window stops at its maximum; its corner must stay where it was.
    W().resize(2000, 2000);
    EXPECT_EQ(W().frameGeometry().size(), QSize(780, 700));
    EXPECT_EQ(W().frameGeometry().topLeft(), QPoint(150, 50));
}

// The window opens at (150,50) where it fits there; put where it would
// stick out of the screen, it opens moved in as far as it takes, whole.
TEST_F(LayoutTest, TheWindowOpensWhereItFitsWhole) {
    const QRect area = W().screen()->availableGeometry();
    // A precondition: on a screen too small for the window, the position checked next would not be
    // the one wanted.
    ASSERT_TRUE(area.contains(W().frameGeometry())) << "the offscreen screen holds the window at its place";
    EXPECT_EQ(W().frameGeometry().topLeft(), QPoint(150, 50));
    // The second window asks for a name as the first did, so the answer is queued before the
    // window is made.
    h->scripts.push_back([](tk::TForm& f) { static_cast<TSpielername&>(f).BitBtOk->click(); });
    TWexa late;
    // Its corner is put 100 px from the right edge and 200 px from the bottom, so the window
    // sticks out on both sides until it is shown.
    late.move(area.right() - 100, area.bottom() - 200);
    Activate(&late);
    const QRect frame = late.frameGeometry();
    EXPECT_EQ(frame.size(), W().frameGeometry().size()) << "room enough: it keeps its size";
    // Both corners meeting means that it moved just far enough in either direction, frame
    // included, and no further.
    EXPECT_EQ(frame.bottomRight(), area.bottomRight());
}

TEST_F(LayoutTest, MenuBarItemsAreEvenlySpacedInTheFaceOfTheirMenus) {
    QMenuBar* bar = W().MenuBar();
    const QImage img = bar->grab().toImage();
    // Sampled close to the right end of the bar, beyond the last item, where just the bare bar is
    // seen.
    const QColor background = img.pixelColor(img.width() - 2, img.height() / 2);
    const QFontMetrics fm(bar->font());
    // Tells whether column `x` holds anything but background. Two rows at the top and bottom are
    // left out, so that a line along the edge does not count as text.
    auto drawn = [&](int x) {
        for (int y = 2; y < img.height() - 2; ++y)
            if (!Near(img.pixelColor(x, y), background, 24)) return true;
        return false;
    };
    std::vector<int> padding;
    for (QAction* a : bar->actions()) {
        SCOPED_TRACE(a->text().toStdString());
        const QRect r = bar->actionGeometry(a);
        // A 16 px picture, a 4 px gap and the caption, centred in the item.
        const int content = 16 + 4 + fm.horizontalAdvance(a->text());
        padding.push_back(r.width() - content);
        // The last column of the centred content. In an item 100 wide at x 0 with a content of 60,
        // it starts at 20 and ends at 79.
        const int end = r.x() + (r.width() - content) / 2 + content - 1;
        // Walks from the item's right edge to the left until a column has something drawn in it,
        // which is the end of the caption. It stops at the left edge if the item is blank.
        int last = r.right();
        while (last > r.left() && !drawn(last)) --last;
        // Two pixels of play, because the last letter's ink need not reach exactly to the end of
        // its advance width.
        EXPECT_NEAR(last, end, 2) << "the caption ends where the bar's face puts it";
    }
    ASSERT_EQ(padding.size(), 6u);
    for (int p : padding) EXPECT_EQ(p, padding.front()) << "equal room around every item";

    // The menus they open show the same face at the same size.
    for (tk::TMenuItem* item : {W().Extras1, W().Schwierigkeitsstufe1}) {
        // A disabled item would not open its menu; starting a game enables it.
        if (!item->Enabled()) W().Start1Click();
        bar->setActiveAction(item->Action());
        QMenu* menu = item->SubMenu();
        ASSERT_TRUE(menu->isVisible());
        // QFontInfo names the face really in use, so two fonts asked for differently but drawn
        // alike count as equal.
        EXPECT_EQ(QFontInfo(menu->font()).family(), QFontInfo(bar->font()).family());
        EXPECT_EQ(QFontInfo(menu->font()).pixelSize(), QFontInfo(bar->font()).pixelSize());
        // Closed before the next one is opened, so that its visibility is not mixed up with this
        // one's.
        menu->close();
    }
}

TEST_F(LayoutTest, IdleWindowShowsTheNameAndAnEmptyPlayfield) {
    const QImage img = Grab();
    ASSERT_EQ(img.size(), QSize(768, 592));
    // No picture on the playfield yet: the window's background shows.
    for (const QPoint p : {QPoint(384, 312), QPoint(5, 100), QPoint(760, 530), QPoint(384, 560), QPoint(680, 45)})
        EXPECT_TRUE(Near(img.pixelColor(p), tk::ButtonFace(), 2)) << p.x() << "," << p.y();

    const QRect spieler(W().LbSpieler->geometry());
    // Text has soft edges, so only part of its pixels come near the full colour; 20 of them are
    // enough to tell writing from an empty label.
    EXPECT_GT(CountNear(img, spieler, tk::WindowText()), 20) << "\"Spieler:\" is written";
    const QRect name(W().LbSpielerName->geometry());
    // An empty name would leave a label of width 0, and counting its pixels would say nothing.
    ASSERT_GT(name.width(), 0);
    EXPECT_GT(CountNear(img, name, QColor(255, 0, 0)), 20) << "the name is written in red";
    // The area begins at row 88, well below the red name at the top, so the name cannot be
    // counted. The wider tolerance makes the check stricter, as it catches paler reds too.
    EXPECT_EQ(CountNear(img, QRect(0, 88, 768, 448), QColor(255, 0, 0), 60), 0) << "no frame drawn yet";
}

TEST_F(LayoutTest, CaptionsFitTheirBoxesWithTheSubstituteFaces) {
    struct Fit {
        const char* text;
        QFont font;
        int box;
    };
    // The widest text expected in each box: two digits for the points, one for the lives. The
    // boxes of 33, 17 and 550 are those of the table above.
    const Fit fits[] = {
        {"88", W().LbPunkte->Font(), 33},
        {"88", W().LbPunkte2->Font(), 33},
        {"9", W().LbLeben->Font(), 17},
        {"P A U S E", W().LbPause->Font(), 550},
        {"Projekt: Wexa", tk::MakeFont(QStringLiteral("Sylfaen"), 21, tk::fsBold | tk::fsItalic), 137},
    };
    for (const Fit& f : fits) {
        SCOPED_TRACE(f.text);
        // If the substitute were missing, Qt would quietly take another face and the widths
        // measured next would be of the wrong one.
        EXPECT_EQ(QFontInfo(f.font).family(), tk::kSylfaenSubstitute) << "the substitute face is installed";
        const QFontMetrics fm(f.font);
        EXPECT_LE(fm.horizontalAdvance(QString::fromLatin1(f.text)), f.box);
        // The advance alone is not enough: slanted letters can lean out beyond it, so the right
        // edge of the ink is checked as well.
        EXPECT_LE(fm.boundingRect(QString::fromLatin1(f.text)).right(), f.box) << "no ink spills out of the box";
    }
}

// The join question with "Zuschauen" offered: three buttons side by side.
TEST_F(LayoutTest, TheJoinQuestionsThreeButtonsFitSideBySide) {
    // Declared before the dialog, which is given a pointer to it, so that it is destroyed after
    // the dialog.
    net::Finder finder(0);
    net::TBeitretenListe d(&W(), QString(), &finder);
    // Called before the dialog is shown, so that the layout is looked at with the third button in
    // place.
    d.OfferWatching();
    d.show();
    ExpectButtonsWhole(*d.Client());
    // The same height and rising x positions put the buttons in one row, in the order OK,
    // Zuschauen, cancel.
    EXPECT_EQ(d.BitBtZuschauen->y(), d.BitBtOk->y());
    EXPECT_LT(d.BitBtOk->x(), d.BitBtZuschauen->x());
    EXPECT_LT(d.BitBtZuschauen->x(), d.BitBtAbbruch->x());
}

}  // namespace
