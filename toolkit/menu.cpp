#include "toolkit/menu.h"

#include "toolkit/controls.h"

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
        if (type != CT_MenuBarItem || !item || item->icon.isNull())
            return QProxyStyle::sizeFromContents(type, opt, size, w);
        const QFontMetrics fm(item->font);
        const QSize content(kPicture + kGap + fm.horizontalAdvance(StripAccelerators(item->text)),
                            std::max(kPicture, fm.height()));
        return QProxyStyle::sizeFromContents(type, opt, content, w);
    }

    void drawControl(ControlElement el, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(opt);
        if (el != CE_MenuBarItem || !item || item->icon.isNull()) {
            QProxyStyle::drawControl(el, opt, p, w);
            return;
        }
        // The style paints the item's panel; picture and caption go on top.
        QStyleOptionMenuItem panel(*item);
        panel.text.clear();
        panel.icon = QIcon();
        QProxyStyle::drawControl(el, &panel, p, w);
        const QFontMetrics fm(item->font);
        const int width = kPicture + kGap + fm.horizontalAdvance(StripAccelerators(item->text));
        const int x = item->rect.x() + (item->rect.width() - width) / 2;
        const QIcon::Mode mode = (item->state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
        item->icon.paint(p, QRect(x, item->rect.y() + (item->rect.height() - kPicture) / 2, kPicture, kPicture),
                         Qt::AlignCenter, mode);
        const QRect text(x + kPicture + kGap, item->rect.y(), width - kPicture - kGap, item->rect.height());
        drawItemText(p, text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, item->palette,
                     item->state & State_Enabled, item->text, QPalette::ButtonText);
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

TMenuItem::TMenuItem(QMenuBar* bar, TMenuItem* parent, const QString& name, const QString& caption)
    : QObject(parent ? static_cast<QObject*>(parent) : bar),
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
        }
        parent->menu_->addAction(action_);
        parent->children_.push_back(this);
    } else {
        bar->addAction(action_);
    }
    connect(action_, &QAction::triggered, this, [this] {
        if (OnClick && EffectivelyEnabled()) OnClick();
    });
    Refresh();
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

bool TMenuItem::EffectivelyEnabled() const { return enabled_ && (!parent_ || parent_->EffectivelyEnabled()); }

void TMenuItem::SetEnabled(bool on) {
    enabled_ = on;
    ApplyEnabled();
}

void TMenuItem::ApplyEnabled() {
    // A disabled QAction's shortcut is not matched, so the key travels on to
    // the window like any other key, as it must under a disabled menu.
    action_->setEnabled(EffectivelyEnabled());
    for (TMenuItem* c : children_) c->ApplyEnabled();
}

}  // namespace tk
