// Everything a player can reach with the keyboard or the menu has a German
// name that assistive technology reads out.

#include "dialogs/mBeenden.h"
#include "dialogs/mHilfeFenster.h"
#include "tests/harness.h"

#include <QAccessible>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

using namespace testing_wexa;

namespace {
QString AccessibleName(QObject* o) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(o);
    // An object without an accessible interface and a name of blanks both come out empty, so both
    // count as unnamed.
    return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// Names of every control in the window that can take the keyboard focus.
QStringList UnnamedFocusable(QWidget& window) {
    QStringList unnamed;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        // isHidden() tells only of the widget's own state, so a control inside a hidden parent can
        // still be checked.
        if (w->focusPolicy() == Qt::NoFocus || w->isHidden() || qobject_cast<QTabBar*>(w)) continue;
        if (AccessibleName(w).isEmpty())
            unnamed << w->objectName() + QStringLiteral(" (") + w->metaObject()->className() + u')';
    }
    return unnamed;
}
}  // namespace

using AccessibilityTest = WexaTest;

TEST_F(AccessibilityTest, EveryMenuItemHasItsCaptionAsName) {
    auto names = [](QWidget* menu) {
        QStringList out;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        // Without an interface the list stays empty, and the comparisons below fail instead of
        // reading through a null pointer.
        for (int i = 0; iface && i < iface->childCount(); ++i) out << iface->child(i)->text(QAccessible::Name);
        return out;
    };
    QMenuBar* bar = W().findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(names(bar), (QStringList{"Start", "Schwierigkeitsstufe", "Namen ändern", "Hilfe", "Extras", "Beenden"}));
    const QStringList levels = names(W().Schwierigkeitsstufe1->SubMenu());
    ASSERT_EQ(levels.size(), 3);
    // The arrow marks the level in force, here the one a new window starts with. Only the start of
    // each name is compared, which leaves open what follows the caption.
    EXPECT_TRUE(levels[0].startsWith(QStringLiteral("--> Leicht")));
    EXPECT_TRUE(levels[1].startsWith(QStringLiteral("Normal")));
    EXPECT_TRUE(levels[2].startsWith(QStringLiteral("Schwer")));
    const QStringList extras = names(W().Extras1->SubMenu());
    ASSERT_EQ(extras.size(), 2);
    EXPECT_TRUE(extras[0].startsWith(QStringLiteral("Informationen")));
    EXPECT_TRUE(extras[1].startsWith(QStringLiteral("Uhrzeit anzeigen")));
}

TEST_F(AccessibilityTest, EveryReachableDialogControlIsNamed) {
    QStringList problems;
    // Collects the unnamed controls instead of failing at the first, so one run reports them all
    // with their dialog. Closing the form lets the call that opened it return.
    auto inspect = [&](tk::TForm& f) {
        for (const QString& u : UnnamedFocusable(f)) problems << f.objectName() + u':' + u;
        f.Close();
    };
    // One copy for each dialog opened below: name, help, information and the quit question behind
    // Esc. The start-up query has already used up its own script.
    for (int i = 0; i < 4; ++i) h->scripts.push_back(inspect);
    W().Namenndern1Click();
    W().Hilfe1Click();
    W().Informationen1Click();
    Key(Qt::Key_Escape);
    EXPECT_EQ(h->modalRuns, 5) << "start-up name query plus the four dialogs";
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // The help form is still there after it was closed, so its text field can be asked for its
    // name.
    ASSERT_TRUE(W().HilfeFenster);
    EXPECT_EQ(AccessibleName(W().HilfeFenster->MemSteuerung), "Steuerung");
}

TEST_F(AccessibilityTest, PlayerNameIsReadWithoutAccessKeyMarks) {
    h->scripts.push_back([](tk::TForm& f) {
        auto* edit = f.findChild<tk::TEdit*>(QStringLiteral("EdSpielername"));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(AccessibleName(edit), "Spielername");
        // Covers both forms of the mark: the single "&" is dropped and leaves its two neighbouring
        // blanks, while "&&" is read as one "&". So "Max & Moritz&&Co" becomes "Max  Moritz&Co".
        edit->SetText(QStringLiteral("Max & Moritz&&Co"));
        // The dialog is left without its Ok button, and the new name is expected to count all the
        // same.
        f.Close();
    });
    W().Namenndern1Click();
    EXPECT_EQ(AccessibleName(W().LbSpielerName), "Max  Moritz&Co");
}
