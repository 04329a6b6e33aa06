// The four secondary windows: how they look when they open, how each one
// closes, what the main window takes from them, and that the game behind
// them keeps running.

#include "dialogs/mBeenden.h"
#include "dialogs/mEntwickler.h"
#include "dialogs/mHilfeFenster.h"
#include "dialogs/mSpielername.h"
#include "pieces/mBall.h"
#include "pieces/mSchlaeger.h"
#include "tests/harness.h"
#include "ui/definitions.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTabBar>
#include <QTest>
#include <QWindow>
#include <utility>

#include <algorithm>

using namespace testing_wexa;
using namespace mDremo;

namespace {

// Sent to the platform window, so Qt hands the key to whichever widget has the focus, as with a
// real keyboard. windowHandle() is null until the native window exists, so these helpers belong
// inside a script, while the dialog is up.
void Esc(tk::TForm& f) { QTest::keyClick(f.windowHandle(), Qt::Key_Escape); }
void Enter(tk::TForm& f) { QTest::keyClick(f.windowHandle(), Qt::Key_Return); }
// As the title bar's close button does it: through the platform window.
void TitleBarClose(tk::TForm& f) { f.windowHandle()->close(); }
// Sends one key click per char, so the text has to be plain ASCII. Unlike QTest::keyClicks on a
// widget, it goes wherever the focus is, which makes it a check of the initial focus as well.
void Type(tk::TForm& f, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(f.windowHandle(), *c);
}

// Cast to int in one trace message, where Name is 0 and Info is 3.
enum class Opener { Name, Quit, Help, Info };

class DialogsTest : public WexaTest {
protected:
    // Opens a dialog the way the player does; it runs the next script.
    void Open(Opener o) {
        // The script has to be queued before this call: the dialog runs modally inside it, and the
        // tests read what the script recorded as soon as it returns. Quit goes through the Escape
        // key instead of a handler, so there the main window itself must react to the key.
        switch (o) {
        case Opener::Name: W().Namenndern1Click(); break;
        case Opener::Quit: Key(Qt::Key_Escape); break;
        case Opener::Help: W().Hilfe1Click(); break;
        case Opener::Info: W().Informationen1Click(); break;
        }
    }
};

}  // namespace

// Checks each dialog against a table of its class, caption, place, size, first focus and direct
// children. The checks run in a script while the dialog is shown, since focus and frame sizes mean
// little before that.
TEST_F(DialogsTest, EachDialogOpensAsDefined) {
    struct Control {
        const char* name;
        int left, top, width, height;  // width -1: the label sizes itself to its text
    };
    // One row per dialog. The name and quit dialogs are measured with their frame, the help and
    // information windows by their client area; mixing the two up would make the expected size
    // wrong by the width of the frame.
    struct Case {
        Opener opener;
        const char* className;
        QString caption;
        int left, top;
        bool clientSize;  // the size below is the client area's, else the outer size, frame included
        int width, height;
        bool fixedSize;
        // Null when no control has the focus at opening, as in the information window.
        // QString::fromLatin1(nullptr) gives a null string, which equals the QString() used when
        // focusWidget() is null.
        const char* firstFocus;
        std::vector<Control> controls;
    };
    // clang-format off
    const Case cases[] = {
        {Opener::Name, "TSpielername", QString(56, u' ') + "Spielername", 353, 255, false, 468, 258, false, "EdSpielername",
         {{"LbNameEingeben", 0, 24, 457, 25},
          {"EdSpielername", 72, 88, 313, 33},
          {"BitBtOk", 24, 176, 129, 49},
          {"BitBtAbbruch", 304, 176, 129, 49}}},
        {Opener::Quit, "TBeenden", QString(59, u' ') + "Beenden ?!", 350, 250, false, 468, 155, false, "BitBtOk",
         {{"LbWirklichBeenden", 88, 24, 281, 25}, {"BitBtOk", 32, 72, 129, 49}, {"BitBtAbbruch", 304, 72, 129, 49}}},
        {Opener::Help, "THilfe", "H i l f e", 430, 200, true, 281, 444, true, "MemSpielanleitung",
         {{"PgCntrl", 0, 0, 281, 426},
          {"MemSteuerung", 0, 24, 281, 385},
          {"BitBtClose", -8, 409, 297, 41},
          {"MemSpielanleitung", 0, 24, 281, 385}}},
        {Opener::Info, "TEntwickler", QString(15, u' ') + "M. Berger", 430, 200, true, 229, 396, true, nullptr,
         {{"LbProjektE", 48, 0, 137, 27},
          {"LbJahrE", 8, 32, -1, -1},
          {"Label2", 8, 56, -1, -1},
          {"Label1", 8, 80, -1, -1},
          {"LbNameE", 8, 104, -1, -1},
          {"ImEntwickler", 40, 136, 153, 257}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        bool seen = false;
        // Captures by reference, which works because the script runs inside Open() below, before c
        // and seen go out of scope.
        h->scripts.push_back([&](tk::TForm& f) {
            seen = true;
            EXPECT_STREQ(f.metaObject()->className(), c.className);
            EXPECT_EQ(f.Caption(), c.caption);
            EXPECT_EQ(f.Left(), c.left);
            EXPECT_EQ(f.Top(), c.top);
            // Quit, for example, has to be 468 x 155 with its frame, while Help has to be 281 x
            // 444 without it.
            EXPECT_EQ(c.clientSize ? f.ClientWidth() : f.frameGeometry().width(), c.width);
            EXPECT_EQ(c.clientSize ? f.ClientHeight() : f.frameGeometry().height(), c.height);
            // A window of fixed size is one whose minimum and maximum size are equal, so this
            // comparison must come out true for Help and Info and false for Name and Quit.
            EXPECT_EQ(f.minimumSize() == f.maximumSize(), c.fixedSize);
            EXPECT_FALSE(f.windowIcon().isNull());
            // The form's own idea of its focus child, which is set even if the window is not the
            // active one. QApplication::focusWidget() would need the window to be activated first.
            QWidget* focus = f.focusWidget();
            EXPECT_EQ(focus ? focus->objectName() : QString(), QString::fromLatin1(c.firstFocus));
            for (const Control& k : c.controls) {
                SCOPED_TRACE(k.name);
                // Looks at direct children of the client area alone, so a control that moved into
                // a tab page or panel counts as missing. That also keeps pos() comparable with the
                // table, as it is relative to the parent.
                auto* w = f.Client()->findChild<QWidget*>(QString::fromLatin1(k.name), Qt::FindDirectChildrenOnly);
                // A failed ASSERT leaves just the lambda, not the test; the other dialogs are
                // still checked.
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(w->pos(), QPoint(k.left, k.top));
                // Labels that size themselves depend on the font's metrics, so for them the
                // position alone is compared.
                if (k.width >= 0) {
                    EXPECT_EQ(w->size(), QSize(k.width, k.height));
                }
            }
        });
        Open(c.opener);
        // Without this flag a dialog that never opened would pass, because none of the checks in
        // the script would have run.
        EXPECT_TRUE(seen);
        EXPECT_FALSE(W().Closed());
    }
}

// Four scripts, one per dialog. static_cast does not check the type, so each script must be
// followed by the call that opens exactly its dialog; swapping two of them would be undefined
// behaviour, not a plain failure.
TEST_F(DialogsTest, DialogLooks) {
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TEntwickler&>(f);
        const QFont font = d.LbProjektE->Font();
        EXPECT_EQ(font.pixelSize(), 21);
        EXPECT_TRUE(font.bold());
        EXPECT_TRUE(font.italic());
        EXPECT_EQ(d.LbProjektE->FontColor(), tk::ToQColor(tk::clRed));
        // The project label has a fixed size of 137 x 27, unlike the labels under it, which grow
        // with their text.
        EXPECT_FALSE(d.LbProjektE->AutoSize());
        EXPECT_EQ(d.LbProjektE->Caption(), "Projekt: Wexa");
        EXPECT_EQ(d.LbJahrE->Caption(), "Datum: 05/2009");
        EXPECT_EQ(d.Label2->Caption(), "Version: v1.0");
        EXPECT_TRUE(d.Label1->Caption().startsWith("Firma: "));
        // The caption is padded with 15 blanks in front; mid(15) drops them and leaves the bare
        // name that the label must repeat.
        EXPECT_EQ(d.LbNameE->Caption(), "Entwickler: " + d.Caption().mid(15));
        EXPECT_TRUE(d.LbNameE->Transparent());
        EXPECT_EQ(d.LbNameE->Font().pixelSize(), 16);
        EXPECT_EQ(d.palette().color(QPalette::Window), tk::InfoBackground());
        // The portrait fills the whole control, not just its 150 x 254 pixels.
        const QImage shot = d.ImEntwickler->grab().toImage();
        // The same picture read from the resources, as the reference for the grabbed control.
        // Grabbed pixels match widget coordinates at a device pixel ratio of 1.
        const QImage portrait = ui::Picture("entwickler.jpg");
        ASSERT_EQ(portrait.size(), QSize(150, 254));
        // Compares the last pixel of the picture, (149, 253), with the last one of the 153 x 257
        // control, (152, 256). Drawn unstretched, the picture would end before that point and the
        // background would show there. Scaling blends neighbouring pixels, hence the tolerance of
        // 24 over the three colour channels together.
        const QColor want = portrait.pixelColor(149, 253), got = shot.pixelColor(152, 256);
        EXPECT_LE(std::abs(want.red() - got.red()) + std::abs(want.green() - got.green()) +
                      std::abs(want.blue() - got.blue()),
                  24);
    });
    W().Informationen1Click();

    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        EXPECT_EQ(d.LbNameEingeben->Caption(), "Geben Sie bitte Ihren Namen ein, damit das Spiel beginnen kann.");
        EXPECT_FALSE(d.LbNameEingeben->AutoSize());
        EXPECT_EQ(d.BitBtOk->text(), "Ok");
        EXPECT_EQ(d.BitBtAbbruch->text(), "Abbruch");
        EXPECT_FALSE(d.BitBtOk->icon().isNull());
        EXPECT_FALSE(d.BitBtAbbruch->icon().isNull());
        EXPECT_EQ(d.EdSpielername->font().pixelSize(), 19);
        EXPECT_EQ(d.palette().color(QPalette::Window), tk::ButtonFace());
        d.BitBtOk->click();
    });
    W().Namenndern1Click();

    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TBeenden&>(f);
        EXPECT_EQ(d.LbWirklichBeenden->Caption(), "Wollen Sie das Spiel wirklich beenden ?");
        EXPECT_EQ(d.BitBtOk->text(), "Ja");
        EXPECT_EQ(d.BitBtAbbruch->text(), "Nein");
        // "Nein" keeps the main window open, which the help script below still needs; "Ja" would
        // close it.
        d.BitBtAbbruch->click();
    });
    Key(Qt::Key_Escape);

    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<THilfe&>(f);
        EXPECT_EQ(d.BitBtClose->text(), "Schließen");
        EXPECT_TRUE(d.windowFlags().testFlag(Qt::Tool));
        EXPECT_EQ(d.PgCntrl->count(), 2);
        EXPECT_EQ(d.PgCntrl->tabText(0), "Spielanleitung");
        EXPECT_EQ(d.PgCntrl->tabText(1), "Steuerung");
        // The pages are compared by identity, so swapping the two sheets fails even if the tab
        // texts stay right.
        EXPECT_EQ(d.PgCntrl->widget(0), d.TabSheet1);
        EXPECT_EQ(d.PgCntrl->widget(1), d.TabSheet2);
        // The text boxes are the window's, lying over the empty pages.
        EXPECT_EQ(d.MemSpielanleitung->parentWidget(), d.Client());
        EXPECT_EQ(d.MemSteuerung->parentWidget(), d.Client());
        EXPECT_TRUE(d.MemSpielanleitung->isReadOnly());
        EXPECT_TRUE(d.MemSteuerung->isReadOnly());
    });
    W().Hilfe1Click();
}

TEST_F(DialogsTest, TheHelpWindowIsAToolbarWithOnlyACloseButton) {
    // What a window manager reads from the shown help window: a utility
    // window, of the toolbar kind so that it offers nothing but closing, and
    // asking for a title bar with a close button and no other button.
    h->scripts.push_back([](tk::TForm& f) {
        // ASSERT, because the lines below dereference the handle. The flags are read from the
        // platform window, since those are what the window system gets to see.
        ASSERT_TRUE(f.windowHandle());
        EXPECT_EQ(f.windowHandle()->type(), Qt::Tool);
        EXPECT_TRUE(f.testAttribute(Qt::WA_X11NetWmWindowTypeToolBar));
        const Qt::WindowFlags flags = f.windowHandle()->flags();
        // CustomizeWindowHint switches off Qt's default title bar hints, so just the ones named
        // count. testFlags() demands all three at once, while the check below fails if a single
        // one of the unwanted buttons is set.
        EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint));
        EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                              Qt::WindowContextHelpButtonHint | Qt::WindowShadeButtonHint));
    });
    W().Hilfe1Click();
    // A script leaves the queue when a dialog runs it, so a leftover one means that no dialog came
    // up and nothing above was checked.
    EXPECT_TRUE(h->scripts.empty()) << "the help window did not open";
}

// Moves the focus and looks at real pixels: the focused button must carry the dotted mark, the
// other one must not, and Tab must swap them.
TEST_F(DialogsTest, TheFocusedButtonShowsItsFocus) {
    // Dark pixels on the dotted rectangle 4 px inside the shown part of a
    // button: about half of its top row and of its left side with the
    // focus, none without.
    auto dotted = [](QWidget* client, QWidget* button) {
        // The whole client area is grabbed, not the button, so that parts reaching past the
        // window's edge are cut off as on the screen. button->geometry() is relative to its
        // parent, so the button must be a direct child of client.
        const QImage img = client->grab().toImage();
        // The close button of the help window runs from x = -8 to 288 and from y = 409 to 449. Cut
        // to the 281 x 444 client area, this leaves 281 x 35 pixels starting at (0, 409), and the
        // mark is looked for 4 px inside that.
        const QRect shown = button->geometry() & client->rect();
        int top = 0, left = 0;
        // right() is left() + width() - 1, so the loop visits width() - 8 pixels, the same number
        // the share is divided by below. For a button 129 px wide that is 121 pixels.
        for (int x = shown.left() + 4; x <= shown.right() - 4; ++x) top += qGray(img.pixel(x, shown.top() + 4)) < 60;
        for (int y = shown.top() + 4; y <= shown.bottom() - 4; ++y) left += qGray(img.pixel(shown.left() + 4, y)) < 60;
        return std::min(double(top) / (shown.width() - 8), double(left) / (shown.height() - 8));
    };
    const struct {
        Opener opener;
        const char* first;
        const char* second;
    } cases[] = {
        {Opener::Quit, "BitBtOk", "BitBtAbbruch"},
        {Opener::Name, "BitBtOk", "BitBtAbbruch"},
        // "Schließen" reaches past the window's edges; its mark stays inside.
        {Opener::Help, "BitBtClose", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        bool seen = false;
        h->scripts.push_back([&](tk::TForm& f) {
            seen = true;
            // hasFocus() is true only in the active window, so activation has to come before
            // setFocus() is checked.
            Activate(&f);
            auto* first = f.Client()->findChild<QWidget*>(QString::fromLatin1(c.first));
            ASSERT_NE(first, nullptr);
            first->setFocus();
            ASSERT_TRUE(first->hasFocus());
            EXPECT_GT(dotted(f.Client(), first), 0.4);
            EXPECT_LT(dotted(f.Client(), first), 0.6);
            // Help has one button to look at; the comparison with a second one and the Tab step
            // are left out.
            if (!c.second) return;
            auto* second = f.Client()->findChild<QWidget*>(QString::fromLatin1(c.second));
            // Exact comparison of doubles is fine here: no dark pixel at all means 0 divided by
            // the length, which is exactly 0.0.
            EXPECT_EQ(dotted(f.Client(), second), 0.0);
            // One Tab has to lead straight from the first button to the second, so this also fixes
            // their neighbourhood in the tab order.
            QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
            ASSERT_TRUE(second->hasFocus());
            EXPECT_GT(dotted(f.Client(), second), 0.4);
            EXPECT_EQ(dotted(f.Client(), first), 0.0);
        });
        Open(c.opener);
        EXPECT_TRUE(seen);
        // The dialog took the activation; the main window gets it back before the next round.
        Activate(wexa);
    }
}

// Ok and the title bar's close button take over what was typed, blanks included, while "Abbruch"
// sets the name to empty instead of keeping the previous one.
TEST_F(DialogsTest, NameDependsOnHowTheDialogCloses) {
    struct Case {
        const char* way;
        QString typed;
        // A function and not a button, since one of the ways to close is not a control of the
        // dialog.
        std::function<void(TSpielername&)> close;
        QString name;
    };
    const Case cases[] = {
        {"Ok", "Bert", [](TSpielername& d) { d.BitBtOk->click(); }, "Bert"},
        {"Ok keeps blanks", "  Bert  ", [](TSpielername& d) { d.BitBtOk->click(); }, "  Bert  "},
        {"Ok with nothing typed", "", [](TSpielername& d) { d.BitBtOk->click(); }, ""},
        {"Abbruch", "Bert", [](TSpielername& d) { d.BitBtAbbruch->click(); }, ""},
        {"title bar", "Carla", [](TSpielername& d) { TitleBarClose(d); }, "Carla"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        // A name that matches none of the expected ones. Where the result should be empty, a
        // dialog that simply left the old name alone would show up as "vorher".
        SpielerName = "vorher";
        W().LbSpielerName->SetCaption(SpielerName);
        h->scripts.push_back([&](tk::TForm& f) {
            auto& d = static_cast<TSpielername&>(f);
            // Typed straight into the edit box, so this case does not depend on activation or
            // focus.
            QTest::keyClicks(d.EdSpielername, c.typed);
            c.close(d);
            // Checked inside the script: the dialog has to leave its modal state and hide as soon
            // as it is closed, not later when the opening call returns.
            EXPECT_FALSE(d.InModal());
            EXPECT_FALSE(d.isVisible());
        });
        W().Namenndern1Click();
        // The name is kept twice, in the variable and in the main window's label, and both must
        // follow the dialog.
        EXPECT_EQ(SpielerName, c.name);
        EXPECT_EQ(W().LbSpielerName->Caption(), c.name);
    }
}

TEST_F(DialogsTest, NameDialogKeys) {
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        Activate(&d);
        // The application-wide focus, which is set only if the dialog is active. Were it
        // elsewhere, the keys below would test something else, so the script stops here.
        ASSERT_EQ(QApplication::focusWidget(), d.EdSpielername);
        Type(d, "Dora");
        Esc(d);
        EXPECT_TRUE(d.InModal()) << "Esc must not close the name dialog";
        Enter(d);
        EXPECT_TRUE(d.InModal()) << "Enter in the edit box must not close the name dialog";
        // Neither Esc nor Enter may have altered the text, such as by clearing it.
        EXPECT_EQ(d.EdSpielername->Text(), "Dora");

        // From the edit box one Tab reaches Ok and a second reaches Abbruch, as the next script
        // uses.
        QTest::keyClick(d.windowHandle(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.BitBtOk);
        Esc(d);
        EXPECT_TRUE(d.InModal());
        Enter(d);
        EXPECT_FALSE(d.InModal()) << "Enter on the focused Ok presses it";
    });
    W().Namenndern1Click();
    EXPECT_EQ(SpielerName, "Dora");

    // Tab order runs on to Abbruch, which Enter presses as well.
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        Activate(&d);
        Type(d, "Emil");
        QTest::keyClick(d.windowHandle(), Qt::Key_Tab);
        QTest::keyClick(d.windowHandle(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), d.BitBtAbbruch);
        Enter(d);
        EXPECT_FALSE(d.InModal());
    });
    W().Namenndern1Click();
    // "Emil" is thrown away and so is "Dora" from the first round: cancelling empties the name.
    EXPECT_EQ(SpielerName, "");
}

TEST_F(DialogsTest, EveryNameQueryStartsEmpty) {
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        EXPECT_EQ(d.EdSpielername->Text(), "");
        d.EdSpielername->SetText("Bert");
        d.BitBtOk->click();
    });
    W().Namenndern1Click();
    // ASSERT, because the second half proves something only if there is an earlier name that could
    // be offered.
    ASSERT_EQ(W().LbSpielerName->Caption(), "Bert");

    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<TSpielername&>(f);
        EXPECT_EQ(d.EdSpielername->Text(), "") << "an earlier name is not offered again";
        d.BitBtAbbruch->click();
    });
    W().Namenndern1Click();
    EXPECT_EQ(SpielerName, "");
    EXPECT_EQ(W().LbSpielerName->Caption(), "");
}

// The program's first question may stand on the screen before the main
// window is built. The window then asks with that very dialog, takes it in
// among its own, and gets the keys back from it when it shows.
TEST_F(DialogsTest, TheQuestionShownAheadIsTheOneTheWindowAsksWith) {
    // The fixture already has a main window by now. It is taken down and a bare harness put in its
    // place, so that the dialog can be shown while no main window exists.
    TearDown();
    h = std::make_unique<Harness>();
    TSpielername::ShowAhead();
    TSpielername* ahead = nullptr;
    // ShowAhead() is called for its effect alone, so the dialog is searched for. Having no parent,
    // it is among the top-level widgets.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TSpielername*>(top); d && d->isVisible()) ahead = d;
    ASSERT_TRUE(ahead);
    EXPECT_FALSE(ahead->parentWidget());
    EXPECT_TRUE(ahead->windowHandle()->isExposed()) << "shown and painted before the window is built";
    EXPECT_EQ(ahead->windowModality(), Qt::ApplicationModal);
    {
        // Filled after it reached the screen, it holds what a dialog built
        // at once holds, in the same places, shown, the name box focused.
        const auto controls = [](const QWidget& form) {
            QStringList seen;
            for (const QWidget* w : form.findChildren<QWidget*>())
                if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
                    seen << QStringLiteral("%1 %2,%3 %4x%5 %6")
                                .arg(w->objectName())
                                .arg(w->x())
                                .arg(w->y())
                                .arg(w->width())
                                .arg(w->height())
                                .arg(w->isVisibleTo(&form) ? "shown" : "hidden");
            // findChildren() follows the order of creation, which may differ between the two ways
            // of building the dialog; sorted, the lists compare by content.
            seen.sort();
            return seen;
        };
        // Lives to the end of this block, so it is gone again before the main window is built.
        TSpielername built(nullptr);
        built.show();
        EXPECT_EQ(controls(*ahead), controls(built));
        EXPECT_EQ(ahead->focusWidget(), ahead->EdSpielername);
        // QIcon has no equality operator, so the available sizes stand in for one.
        EXPECT_EQ(ahead->windowIcon().availableSizes(), built.windowIcon().availableSizes());
        EXPECT_FALSE(ahead->windowIcon().isNull());
        // Showing the second dialog may have taken the activation; it goes back to the one under
        // test.
        ahead->activateWindow();
    }

    TSpielername* asked = nullptr;
    // Must be queued before the main window is constructed, because the constructor asks for the
    // name and runs the script.
    h->scripts.push_back([&](tk::TForm& f) {
        asked = static_cast<TSpielername*>(&f);
        Activate(asked);
        asked->EdSpielername->SetText(QStringLiteral("Carla"));
        asked->BitBtOk->click();
    });
    wexa = new TWexa;
    // The same object, not merely an equal dialog: the main window has to use the one already on
    // the screen.
    EXPECT_EQ(asked, ahead);
    // With the main window as its parent, Qt deletes the dialog together with that window at the
    // latest.
    EXPECT_EQ(ahead->parentWidget(), wexa);
    EXPECT_FALSE(ahead->isVisible());
    EXPECT_EQ(W().LbSpielerName->Caption(), "Carla");
    EXPECT_FALSE(TSpielername::TakeAhead()) << "taken once";
    W().show();
    // Activation arrives through events from the platform, so they are processed until it is
    // there. The limit of 100 rounds turns a window that never becomes active into a failed check
    // instead of an endless loop.
    for (int n = 0; n < 100 && !W().isActiveWindow(); ++n) QCoreApplication::processEvents();
    EXPECT_TRUE(W().isActiveWindow());

    // The next question is a dialog of its own, and the one before goes.
    const QPointer<TSpielername> first(ahead);
    asked = nullptr;
    h->scripts.push_back([&](tk::TForm& f) { asked = static_cast<TSpielername*>(&f); });
    W().Namenndern1Click();
    EXPECT_FALSE(first);
    ASSERT_TRUE(asked);
    // Read after the opening call has returned, so a closed dialog has to live on past it; the one
    // before is deleted by the time the next question is over.
    EXPECT_EQ(asked->parentWidget(), wexa);
}

// "Ja" has the focus when the quit dialog opens, so Escape and Enter in a row are enough to end
// the program.
TEST_F(DialogsTest, EscThenEnterEndsTheProgram) {
    h->scripts.push_back([](tk::TForm& f) {
        Activate(&f);
        EXPECT_EQ(QApplication::focusWidget(), static_cast<TBeenden&>(f).BitBtOk);
        Enter(f);
        EXPECT_FALSE(f.InModal());
    });
    Key(Qt::Key_Escape);
    EXPECT_TRUE(W().Closed());
}

TEST_F(DialogsTest, MenuShortcutsOpenTheirWindowsAndEndTheProgram) {
    struct Case {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* opens;  // null: the program ends without a question
    };
    const Case cases[] = {
        {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, "TSpielername"},
        {"Ctrl+H", Qt::Key_H, Qt::ControlModifier, "THilfe"},
        {"Ctrl+I, inside the closed extras menu", Qt::Key_I, Qt::ControlModifier, "TEntwickler"},
        {"Ctrl+Alt+B", Qt::Key_B, Qt::ControlModifier | Qt::AltModifier, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case over, so that neither an ended program nor an earlier dialog carries
        // into the next one.
        Fresh();
        // Stays null if no dialog opens, which equals the null string made from a null opens, as
        // in the Ctrl+Alt+B case.
        QString opened;
        h->scripts.push_back([&](tk::TForm& f) {
            opened = QString::fromLatin1(f.metaObject()->className());
            TitleBarClose(f);
        });
        // Compared as a difference, since the name query at start-up has already been counted. One
        // more run is expected for a shortcut with a dialog, none for the one that ends the
        // program.
        const int runs = h->modalRuns;
        Key(c.key, c.mods);
        EXPECT_EQ(opened, QString::fromLatin1(c.opens));
        EXPECT_EQ(h->modalRuns, runs + (c.opens ? 1 : 0));
        EXPECT_EQ(W().Closed(), c.opens == nullptr);
    }
}

TEST_F(DialogsTest, BeendenEndsTheProgramAtOnceInEveryPhase) {
    // The order matters: the setup below uses phase >= Play to bring Play, Paused and GameOver
    // past the countdown.
    enum Phase { Idle, Countdown_, Play, Paused, GameOver };
    const std::pair<Phase, const char*> phases[] = {
        {Idle, "before the first Start"}, {Countdown_, "in the countdown"}, {Play, "in play"},
        {Paused, "while paused"},         {GameOver, "after GAME OVER"},
    };
    for (const auto& [phase, name] : phases) {
        SCOPED_TRACE(name);
        Fresh();
        if (phase != Idle) W().Start1Click();
        // 2500 is still inside the countdown, whereas the 5000 used for the later phases leads
        // beyond it.
        if (phase == Countdown_) Advance(2500);
        if (phase >= Play) {
            Advance(5000);
            PlaceBall(300, 250, 1, 1);
        }
        if (phase == Paused) Key(Qt::Key_P);
        if (phase == GameOver) {
            // The variable and the label are set together, as the game shows its lives in the
            // label. With one life left, a single timer step with the ball at 727 costs it, and
            // the label goes from 1 to 0.
            Leben = 1;
            W().LbLeben->SetCaption(QStringLiteral("1"));
            PlaceBall(727, 250, 1, 1);
            W().TmTimer();
            ASSERT_EQ(W().LbLeben->Caption(), "0");
        }
        // Both counts are taken after the setup, so that a beep or dialog on the way into the
        // phase is not blamed on the shortcut.
        const int runs = h->modalRuns;
        const int beeps = Beeps();
        Key(Qt::Key_B, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(W().Closed());
        EXPECT_EQ(h->modalRuns, runs) << "no question is asked";
        EXPECT_EQ(Beeps(), beeps);
        EXPECT_EQ(h->clock.ActiveCount(), 0) << "nothing ticks on after the end";
    }
}

TEST_F(DialogsTest, QuitDialogStaysOnEscAndNeinReturnsToTheGame) {
    // Opened three times in a row, because a place or state left over from an earlier opening
    // would show up from the second time on.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QPoint at;
        h->scripts.push_back([&](tk::TForm& f) {
            at = QPoint(f.Left(), f.Top());
            Activate(&f);
            // Escape in the main window opens this dialog, but inside it the same key must neither
            // close it nor count as an answer.
            Esc(f);
            EXPECT_TRUE(f.InModal()) << "Esc inside the quit dialog does nothing";
            static_cast<TBeenden&>(f).BitBtAbbruch->click();
            EXPECT_FALSE(f.InModal());
        });
        Key(Qt::Key_Escape);
        EXPECT_EQ(at, QPoint(350, 250));
        EXPECT_FALSE(W().Closed());
    }
    // 1 + 3 = 4. A higher number would mean that an Escape inside the dialog had opened another
    // one.
    EXPECT_EQ(h->modalRuns, 4) << "the start-up name query and three quit dialogs";

    // The dialog's own close button is "Nein" as well.
    h->scripts.push_back([](tk::TForm& f) { TitleBarClose(f); });
    Key(Qt::Key_Escape);
    EXPECT_FALSE(W().Closed());
}

TEST_F(DialogsTest, GameGoesOnBehindEveryDialogWhileTheBatsStayPut) {
    for (Opener o : {Opener::Name, Opener::Quit, Opener::Help, Opener::Info}) {
        SCOPED_TRACE(static_cast<int>(o));
        // Each round starts from a running game, so the readings taken below belong to this dialog
        // alone.
        StartAndPlay();
        ASSERT_TRUE(W().Tm->Enabled());
        // Readings from before the dialog opens; the script compares against them while it is
        // still open.
        const QPoint ball = W().Ball->pos();
        const int right = W().Schlaeger->Top(), left = W().Schlaeger2->Top();
        const int bar = W().ProBar->Position();
        h->scripts.push_back([&](tk::TForm& f) {
            Activate(&f);
            // Up belongs to the right bat and W to the left one, so both would move if a key got
            // through.
            for (Qt::Key k : {Qt::Key_Up, Qt::Key_W}) {
                QTest::keyClick(f.windowHandle(), k);
                // The main window is blocked while the dialog is open.
                QTest::keyClick(W().windowHandle(), k);
            }
            // The clock is moved on from inside the modal dialog. Ball and time bar have to change
            // during that time, which shows that the game's timers are not held up by it.
            Advance(1200);
            EXPECT_NE(W().Ball->pos(), ball);
            EXPECT_LT(W().ProBar->Position(), bar);
            EXPECT_EQ(W().Schlaeger->Top(), right);
            EXPECT_EQ(W().Schlaeger2->Top(), left);
            // Closing by the title bar works for all four and never ends the game; in the quit
            // dialog it counts as "Nein".
            TitleBarClose(f);
        });
        Open(o);
        EXPECT_FALSE(W().Closed());
        EXPECT_TRUE(W().Tm->Enabled());
        // The quit dialog is opened by a key, so the main window needs the activation back.
        Activate(wexa);
    }
}

// The first script leaves the window on the second tab; the second one has to find the rules in
// front again, with the focus in their text box.
TEST_F(DialogsTest, HelpReopensOnTheRules) {
    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<THilfe&>(f);
        EXPECT_TRUE(d.MemSpielanleitung->isVisible());
        EXPECT_FALSE(d.MemSteuerung->isVisible());
        QTabBar* tabs = d.PgCntrl->tabBar();
        // tabRect() is in the tab bar's coordinates, so the click goes to the tab bar and not to
        // the page control.
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
        EXPECT_EQ(d.PgCntrl->ActivePageCaption(), "Steuerung");
        // The text boxes are not children of the pages, so switching tabs does not hide them by
        // itself; the window has to show one and hide the other.
        EXPECT_FALSE(d.MemSpielanleitung->isVisible());
        EXPECT_TRUE(d.MemSteuerung->isVisible());
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->tabRect(1).center());
        EXPECT_TRUE(d.MemSteuerung->isVisible()) << "selecting the open tab changes nothing";
        d.BitBtClose->click();
        EXPECT_FALSE(d.InModal());
    });
    W().Hilfe1Click();

    h->scripts.push_back([](tk::TForm& f) {
        auto& d = static_cast<THilfe&>(f);
        EXPECT_EQ(d.PgCntrl->ActivePageCaption(), "Spielanleitung");
        EXPECT_TRUE(d.MemSpielanleitung->isVisible());
        EXPECT_FALSE(d.MemSteuerung->isVisible());
        EXPECT_EQ(d.focusWidget(), d.MemSpielanleitung);
    });
    W().Hilfe1Click();
}

TEST_F(DialogsTest, HelpTextsLineByLine) {
    const QStringList spielanleitung = {
        "Wexa - Das Spiel: Spielanleitung",
        "",
        "Bei dem vorliegendem Programm handelt es sich ",
        "um das Spiel \"Wexa\".",
        "Der Sinn dieses Spiel ist es, mit einem \"Schläger\" ",
        "(Vertikales Shape), den Ball so zu treffen, ",
        "dass der andere Spieler den Ball nicht mehr zurück",
        "spielen kann. ",
        "Dabei ist darauf zu achten, dass man den Ball",
        "auf der eigenen Seite nicht durchlässt.",
        "Berührt der Ball jedoch die eigene Seite ",
        "oder der Zeitbalken läuft komplett aus, dann ",
        "wird ein Leben von insgesamt fünf abgezogen.",
        "Durch die erzielten \"Tore\" (Nicht Treffen des",
        "Balles des Gegners) auf den Spielfeld-",
        "seiten, erhält man Punkte, welche ausschlaggebend",
        "für das Endergebnis sind.",
        "",
        "Sobald man die Schwierigkeitsstufe verändert,",
        "werden Objekte in dem Spielfeld",
        "auftauchen die das Spielen erschweren.",
    };
    // Blanks are easy to miscount, so the controls text is also checked by
    // its leading blanks and the lengths of its runs of blanks.
    struct Line {
        QString text;
        int leading;
        // Lengths of the runs of two or more blanks between words, from left to right. The line
        // with W has 4 after the colon, 2 before the dash and 3 after it: {4, 2, 3}. Single blanks
        // are not listed.
        QList<int> runs;
    };
    const Line steuerung[] = {
        {"Wexa - Das Spiel: Steuerung", 0, {}},
        {"", 0, {}},
        {"", 0, {}},
        {"Tastatur:    W  -   Oben (Linker Schläger)", 0, {4, 2, 3}},
        {"                   S  -   Unten (Linker Schläger)", 19, {2, 3}},
        {"", 0, {}},
        {"  Pfeiltaste OBEN  -   Hoch  (Rechter Schläger)", 2, {2, 3, 2}},
        {"  Pfeiltaste UNTEN   -   Runter (Rechter Schläger)", 2, {3, 3}},
        {"", 0, {}},
        {"", 0, {}},
        {"Maus:    Rechte Maustaste + Mausbewegung", 0, {4}},
        {"              -  Hoch und Runter (Rechter Schläger)", 14, {2}},
        {"", 0, {}},
        {"             Linke Maustaste + Mausbewegung", 13, {}},
        {"              -  Hoch und Runter (Linker Schläger)", 14, {2}},
        {"", 0, {}},
        {"", 0, {}},
        {"P  -   Pause", 0, {2, 3}},
        {"", 0, {}},
        {"", 0, {}},
        {"Esc - Spiel beenden", 0, {}},
    };
    // The rules that end in a blank. They are picked by index but looked up by text below, which
    // works as long as no other line has the same text.
    const QStringList trailingBlank = {spielanleitung[2], spielanleitung[4],  spielanleitung[5],
                                       spielanleitung[7], spielanleitung[10], spielanleitung[11]};

    h->scripts.push_back([&](tk::TForm& f) {
        auto& d = static_cast<THilfe&>(f);
        const QStringList rules = d.MemSpielanleitung->Lines();
        // The sizes must agree before the loop uses one index for both lists.
        ASSERT_EQ(rules.size(), spielanleitung.size());
        for (qsizetype i = 0; i < rules.size(); ++i) {
            // Counted from 1, so a failure names the line as one would count it in the text box.
            SCOPED_TRACE(i + 1);
            EXPECT_EQ(rules[i], spielanleitung[i]);
            EXPECT_EQ(rules[i].endsWith(u' '), trailingBlank.contains(spielanleitung[i]));
        }

        const QStringList controls = d.MemSteuerung->Lines();
        ASSERT_EQ(controls.size(), std::size(steuerung));
        // The lookarounds demand a non-blank on both sides, so blanks at the start or end of a
        // line are not taken for an inner run.
        const QRegularExpression innerRun(QStringLiteral("(?<=\\S) {2,}(?=\\S)"));
        for (qsizetype i = 0; i < controls.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const QString& got = controls[i];
            EXPECT_EQ(got, steuerung[i].text);
            // Length before minus length after stripping the front gives the leading blanks: 19
            // for the line with S. remove() changes the string in place, hence the copy.
            EXPECT_EQ(got.size() - QString(got).remove(QRegularExpression("^ +")).size(), steuerung[i].leading);
            QList<int> runs;
            for (auto it = innerRun.globalMatch(got); it.hasNext();)
                runs << static_cast<int>(it.next().capturedLength());
            EXPECT_EQ(runs, steuerung[i].runs);
            EXPECT_FALSE(got.endsWith(u' '));
        }
    });
    W().Hilfe1Click();
}

TEST_F(DialogsTest, EscClosesHelpWhereverTheFocusIs) {
    // Functions instead of pointers, because the widgets exist only once the dialog has been
    // opened.
    const std::function<QWidget*(THilfe&)> targets[] = {
        [](THilfe& d) -> QWidget* { return d.MemSpielanleitung; },
        [](THilfe& d) -> QWidget* { return d.BitBtClose; },
        [](THilfe& d) -> QWidget* { return d.PgCntrl->tabBar(); },
        [](THilfe& d) -> QWidget* {
            // The controls text is hidden while the rules are in front, and a hidden widget cannot
            // take the focus, so its tab is opened first.
            d.PgCntrl->setCurrentIndex(1);
            return d.MemSteuerung;
        },
    };
    for (const auto& target : targets) {
        bool focused = false, closed = false;
        h->scripts.push_back([&](tk::TForm& f) {
            auto& d = static_cast<THilfe&>(f);
            Activate(&d);
            QWidget* w = target(d);
            w->setFocus();
            // Noted before Esc is sent, since closing the dialog moves the focus away.
            focused = QApplication::focusWidget() == w;
            Esc(d);
            closed = !d.InModal();
        });
        W().Hilfe1Click();
        EXPECT_TRUE(focused);
        EXPECT_TRUE(closed);
    }
}

TEST_F(DialogsTest, InformationClosesOnEscAndOnThePictureOnly) {
    struct Case {
        const char* what;
        std::function<void(TEntwickler&)> act;
        bool closes;
    };
    // The point is relative to the widget clicked, not to the window.
    auto click = [](QWidget* w, QPoint at) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at); };
    // Points are chosen at the edges of the rule. (152, 256) is the last pixel of the 153 x 257
    // picture and must still close the window. (220, 200) in the client area lies to the right of
    // the picture, which ends at x = 192, and must not.
    const Case cases[] = {
        {"Esc", [](TEntwickler& d) { Esc(d); }, true},
        {"picture centre", [&](TEntwickler& d) { click(d.ImEntwickler, QPoint(76, 128)); }, true},
        {"picture corner", [&](TEntwickler& d) { click(d.ImEntwickler, QPoint(152, 256)); }, true},
        {"project label", [&](TEntwickler& d) { click(d.LbProjektE, QPoint(20, 10)); }, false},
        {"author label", [&](TEntwickler& d) { click(d.LbNameE, QPoint(5, 5)); }, false},
        {"background", [&](TEntwickler& d) { click(d.Client(), QPoint(220, 200)); }, false},
        {"right button on the picture",
         [](TEntwickler& d) { QTest::mouseClick(d.ImEntwickler, Qt::RightButton, Qt::NoModifier, QPoint(76, 128)); },
         false},
        {"other key", [](TEntwickler& d) { Enter(d); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool open = false;
        h->scripts.push_back([&](tk::TForm& f) {
            auto& d = static_cast<TEntwickler&>(f);
            Activate(&d);
            c.act(d);
            // Read right after the action, while the script still runs; once the opening call has
            // returned, the dialog is over in either case.
            open = d.InModal();
        });
        W().Informationen1Click();
        EXPECT_EQ(open, !c.closes);
    }
}
