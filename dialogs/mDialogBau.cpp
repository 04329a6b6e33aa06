/*
 * Gives dialogs their shared look, buttons and keyboard handling. SetWindowLook and BuildButton
 * dress a form and its buttons; OwnDialogKeys then adds an event filter for Escape and Enter and
 * keeps Tab to one stop per button group. It looks for the groups once, so it has to be called
 * after they are made.
 */
#include "dialogs/mDialogBau.h"

#include "toolkit/fonts.h"
#include "ui/definitions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

namespace dialogbau {

void SetWindowLook(tk::TForm& form, const QColor& colour, const QFont& font, std::initializer_list<const char*> icons) {
    QPalette pal = form.palette();
    pal.setColor(QPalette::Window, colour);
    form.setPalette(pal);
    form.setAutoFillBackground(true);
    form.setFont(font);
    // An empty list leaves the window's icon as it is.
    if (icons.size()) SetWindowIcon(form, icons);
}

void SetWindowIcon(tk::TForm& form, std::initializer_list<const char*> icons) {
    QIcon icon;
    for (const char* name : icons) icon.addPixmap(QPixmap::fromImage(ui::Picture(QString::fromLatin1(name))));
    form.setWindowIcon(icon);
}

tk::TBitBtn* BuildButton(QWidget* client, const ButtonDef& d) {
    auto* b = new tk::TBitBtn(client);
    b->setObjectName(QString::fromLatin1(d.name));
    b->SetBounds(d.left, d.top, d.width, d.height);
    b->setText(QString::fromUtf8(d.caption));
    // The '&' only marks the shortcut letter, so "&Ja" is announced as "Ja".
    b->setAccessibleName(QString::fromUtf8(d.caption).remove(u'&'));
    b->setFont(tk::MakeFont(QString::fromLatin1(d.family), d.px, d.style));
    b->SetGlyph(ui::Picture(QString::fromLatin1(d.glyph)));
    tk::SetParentControl(b, client);
    return b;
}

namespace {
// Keys a control left alone come up to its window; only those are taken.
class Keys : public QObject {
public:
    Keys(tk::TForm& form, tk::TBitBtn* ok, tk::TBitBtn* cancel) : QObject(&form), ok_(ok), cancel_(cancel) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
        const auto* key = static_cast<QKeyEvent*>(event);
        // A held key must not press again and again, and combinations are left alone. The keypad's
        // Enter carries KeypadModifier, so that one is let through.
        if (key->isAutoRepeat() || key->modifiers() & ~Qt::KeypadModifier) return false;
        tk::TBitBtn* press = nullptr;
        if (key->key() == Qt::Key_Escape) press = cancel_;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter stands for OK only while a line edit has the focus; elsewhere the event goes on
        // untouched.
        if (enter && qobject_cast<QLineEdit*>(QApplication::focusWidget())) press = ok_;
        if (!press || !press->isEnabled()) return false;
        press->click();
        return true;
    }

private:
    // These turn null if a button is deleted before the form, and the filter then lets the key
    // pass.
    QPointer<tk::TBitBtn> ok_, cancel_;
};

// Only the checked choice of a group is a stop of Tab; the arrow keys walk
// the group from there.
void TabToChecked(QButtonGroup* group) {
    for (QAbstractButton* b : group->buttons()) {
        // With nothing checked yet, each button stays a stop, or Tab could not reach the group at
        // all.
        const bool stop = b->isChecked() || !group->checkedButton();
        b->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}
}  // namespace

void OwnDialogKeys(tk::TForm& form, tk::TBitBtn* ok, tk::TBitBtn* cancel) {
    form.installEventFilter(new Keys(form, ok, cancel));
    for (QButtonGroup* group : form.findChildren<QButtonGroup*>()) {
        TabToChecked(group);
        // The checked button moves with each choice, so the stops are set anew on every toggle.
        QObject::connect(group, &QButtonGroup::buttonToggled, &form, [group] { TabToChecked(group); });
    }
}

}  // namespace dialogbau
