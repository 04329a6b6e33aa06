#include "toolkit/menu.h"

#include "toolkit/controls.h"
#include "toolkit/keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

namespace tk {

namespace {
constexpr int kPicture = 16;
constexpr int kGap = 4;

class BarStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    QSize sizeFromContents(ContentsType type, const QStyleOption* opt, const QSize& size,
                           const QWidget* w) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (type != CT_MenuBarItem || !item || item->icon.isNull() || !w)
            return QProxyStyle::sizeFromContents(type, opt, size, w);
        // Measured in the face the caption is drawn in, so every item is as
        // wide as what it shows and the gaps between them are equal.
        const QSize content(ContentWidth(*item, w->font()), std::max(kPicture, QFontMetrics(w->font()).height()));
        return QProxyStyle::sizeFromContents(type, opt, content, w);
    }

    void drawControl(ControlElement el, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (el != CE_MenuBarItem || !item || item->icon.isNull() || !w) {
            QProxyStyle::drawControl(el, opt, p, w);
            return;
        }
        // The style paints the item's panel; picture and caption go on top.
        QStyleOptionMenuItem panel(*item);
        panel.text.clear();
        panel.icon = QIcon();
        // In the keyboard mode the current item looks as it does with its
        // menu open, so the player sees where the keys went.
        const auto* bar = qobject_cast<const QMenuBar*>(w);
        if ((item->state & State_Selected) && bar && MenuBarHasKeys(bar)) panel.state |= State_Sunken;
        QProxyStyle::drawControl(el, &panel, p, w);
        p->setFont(w->font());
        const int width = ContentWidth(*item, w->font());
        const int x = item->rect.x() + (item->rect.width() - width) / 2;
        const QIcon::Mode mode = (item->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        item->icon.paint(p, QRect(x, item->rect.y() + (item->rect.height() - kPicture) / 2, kPicture, kPicture),
                         Qt::AlignCenter, mode);
        const QRect text(x + kPicture + kGap, item->rect.y(), width - kPicture - kGap, item->rect.height());
        // On the highlight the caption takes the highlight's text colour, as
        // the items of an open menu do.
        const bool lit = (panel.state & State_Selected) && (panel.state & State_Sunken);
        drawItemText(p, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, item->palette,
                     item->state & State_Enabled, item->text, lit ? QPalette::HighlightedText : QPalette::ButtonText);
    }

private:
    static int ContentWidth(const QStyleOptionMenuItem& item, const QFont& font) {
        return kPicture + kGap + QFontMetrics(font).horizontalAdvance(StripAccelerators(item.text));
    }
};
}  // namespace

void ShowPicturesWithCaptions(QMenuBar* bar) {
    auto* style = new BarStyle;
    style->setParent(bar);
    bar->setStyle(style);
}

QString GermanShortcutText(const QKeySequence& seq) {
    QString s = seq.toString(QKeySequence::PortableText);
    s.replace(QStringLiteral("Ctrl+"), QStringLiteral("Strg+"));
    s.replace(QStringLiteral("Shift+"), QStringLiteral("Umschalt+"));
    return s;
}

TMenuItem* ShortcutItem(const QMenuBar* bar, const QKeyEvent& key) {
    // Keypad and other flags are no part of a shortcut.
    constexpr Qt::KeyboardModifiers kChord =
        Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    // The key's place decides only where its layout gives no Latin letter.
    const Word byPlace = VirtualKey(key);
    const int k = byPlace != VirtualKey(key.key(), key.modifiers()) ? byPlace : key.key();
    const QKeySequence pressed(QKeyCombination(key.modifiers() & kChord, Qt::Key(k)));
    for (TMenuItem* item : bar->findChildren<TMenuItem*>())
        if (!item->ShortCut().isEmpty() && item->ShortCut() == pressed) return item;
    return nullptr;
}

TMenuItem::TMenuItem(QMenuBar* bar, TMenuItem* parent, const QString& name, const QString& caption)
    : QObject(parent ? static_cast<QObject*>(parent) : bar),
      bar_(bar),
      parent_(parent),
      caption_(caption),
      onBar_(parent == nullptr) {
    setObjectName(name);
    action_ = new QAction(caption, this);
    action_->setObjectName(name);
    action_->setShortcutContext(Qt::WindowShortcut);
    if (parent) {
        if (!parent->menu_) {
            parent->menu_ = new QMenu(bar);
            parent->menu_->setObjectName(parent->objectName() + QStringLiteral("Menu"));
            parent->action_->setMenu(parent->menu_);
            // An open menu has the keyboard, and Qt then matches no window
            // shortcut: the menu hands them on itself.
            parent->menu_->installEventFilter(parent);
            // A menu is a window of its own and would take the desktop's
            // face; it shows its items in the bar's.
            QMenu* menu = parent->menu_;
            connect(menu, &QMenu::aboutToShow, menu, [menu, bar] { menu->setFont(bar->font()); });
        }
        parent->menu_->addAction(action_);
        parent->children_.push_back(this);
    } else {
        bar->addAction(action_);
    }
    connect(action_, &QAction::triggered, this, &TMenuItem::Choose);
    Refresh();
}

void TMenuItem::Choose() {
    if (OnClick && EffectivelyEnabled()) OnClick();
}

bool MenuBarHasKeys(const QMenuBar* bar) {
    // The bar holds the focus only in its keyboard mode (the window takes it
    // back when the mode ends), and in it always shows a current item; the
    // mouse can take that away, and what is not seen has no keys.
    return bar->hasFocus() && bar->activeAction() && !QApplication::activePopupWidget();
}

bool TMenuItem::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched != menu_ || (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    TMenuItem* item = ShortcutItem(bar_, *key);
    if (!item) return false;
    // Claiming the override turns the key into an ordinary key press of the
    // menu, which is where it is acted on, once.
    key->accept();
    if (type == QEvent::KeyPress && item->OnClick && item->EffectivelyEnabled()) {
        for (QMenu* open : bar_->findChildren<QMenu*>())
            if (open->isVisible()) open->hide();
        item->Choose();
    }
    return true;
}

void TMenuItem::Refresh() {
    // Bar items show no shortcut; items of opened menus show theirs with
    // German key names after a tab, which takes the place of Qt's own text.
    QString text = caption_;
    text.replace(u'&', QStringLiteral("&&"));
    if (!onBar_ && !shortcut_.isEmpty()) text += u'\t' + GermanShortcutText(shortcut_);
    action_->setText(text);
}

void TMenuItem::SetCaption(const QString& c) {
    caption_ = c;
    Refresh();
}

void TMenuItem::SetShortCut(const QKeySequence& seq) {
    shortcut_ = seq;
    action_->setShortcut(seq);
    Refresh();
}

void TMenuItem::SetPicture(const QImage& picture) { action_->setIcon(QIcon(TransparentGlyph(picture))); }

void TMenuItem::SetChecked(bool on) {
    action_->setCheckable(on || action_->isCheckable());
    action_->setChecked(on);
}

void TMenuItem::AddSeparator() {
    if (menu_) menu_->addSeparator();
}

bool TMenuItem::EffectivelyEnabled() const { return enabled_ && (!parent_ || parent_->EffectivelyEnabled()); }

void TMenuItem::SetEnabled(bool on) {
    enabled_ = on;
    ApplyEnabled();
}

void TMenuItem::ApplyEnabled() {
    // A disabled QAction's shortcut is not matched, so the key travels on to
    // the window like any other key, as it must under a disabled menu.
    action_->setEnabled(EffectivelyEnabled() && !locked_);
    for (TMenuItem* c : children_) c->ApplyEnabled();
}

void TMenuItem::SetLocked(bool on) {
    locked_ = on;
    ApplyEnabled();
}

}  // namespace tk
