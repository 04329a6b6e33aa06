#pragma once
// Main-menu items: caption, shortcut, enabled state and picture. A shortcut
// is taken before any key handler, whether a menu of the bar is open or not;
// while its item or a menu above it is disabled it does nothing, and the key
// still goes no further.

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <functional>
#include <vector>

namespace tk {

class TMenuItem : public QObject {
    Q_OBJECT
public:
    // A bar item (parent null, placed on bar) or an item of a parent's menu.
    TMenuItem(QMenuBar* bar, TMenuItem* parent, const QString& name, const QString& caption);

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& c);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    void SetShortCut(const QKeySequence& seq);
    void SetPicture(const QImage& picture);
    // A mark before the caption, for an item that stands for something on
    // or off (a recording in progress).
    void SetChecked(bool on);
    bool Checked() const { return action_->isChecked(); }
    // A line in this item's menu below the items it has so far.
    void AddSeparator();
    QAction* Action() const { return action_; }
    QMenu* SubMenu() const { return menu_; }
    // True when the item, and every menu above it, can be chosen.
    bool EffectivelyEnabled() const;
    // Greys the item out for the viewer while what it does has no meaning
    // (a replay runs), whatever the game sets it to; Enabled() stays the
    // game's.
    void SetLocked(bool on);

    std::function<void()> OnClick;
    // The item's shortcut, if it has one.
    const QKeySequence& ShortCut() const { return shortcut_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Choose();
    void Refresh();
    void ApplyEnabled();
    QMenuBar* bar_;
    TMenuItem* parent_;
    std::vector<TMenuItem*> children_;
    QAction* action_ = nullptr;
    QMenu* menu_ = nullptr;
    QString caption_;
    QKeySequence shortcut_;
    bool enabled_ = true;
    bool locked_ = false;
    bool onBar_;
};

// The item anywhere under the bar whose shortcut is this key press, enabled
// or not; null for a key that is no shortcut. On a layout without Latin
// letters a letter key counts as the letter in its place.
TMenuItem* ShortcutItem(const QMenuBar* bar, const QKeyEvent& key);

// True while the bar has the keyboard without a menu open: its keyboard mode,
// begun by a lone Alt, in which the arrows walk the bar and Return chooses.
// The bar then shows its current item highlighted.
bool MenuBarHasKeys(const QMenuBar* bar);

// Lets a menu bar show each item's picture left of its caption; Qt's own
// bar shows only the picture when an item has one.
void ShowPicturesWithCaptions(QMenuBar* bar);

// Shortcut text with German key names ("Strg+S", "Strg+Alt+B").
QString GermanShortcutText(const QKeySequence& seq);

}  // namespace tk
