#pragma once

#include <QKeyCombination>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QMenuBar;

// A shortcut as the class library stores it: the virtual-key code in the
// low byte, plus 0x2000 for Shift, 0x4000 for Ctrl and 0x8000 for Alt. 0 is
// none. Letters, digits and F1 to F24 are understood.
QKeyCombination ShortCutFromStored(int stored);

// A menu item: a command, a separator (caption "-"), or a menu that holds
// items. Its QAction, named like the item, is what Qt shows; the item keeps
// the check mark and the click handler itself.
//
// The action carries the shortcut, so that the menu shows it beside the
// caption and a screen reader reads it as the item's key binding, but Qt
// never fires it: the form dispatches it through TMainMenu::IsShortCut,
// which clicks the item's menus first as the menu system does. Captions
// without "&" get an access key from their menu (assignAccessKeys).
class TMenuItem : public QObject {
    Q_OBJECT
public:
    enum class Kind { Command, Separator, Menu };

    TMenuItem(QObject* owner, const QString& name, const QString& caption, Kind kind = Kind::Command,
        QKeyCombination shortCut = QKeyCombination());
    ~TMenuItem() override;

    QString Caption() const { return m_caption; }
    void setCaption(const QString& caption);

    bool Enabled() const;
    void setEnabled(bool enabled);
    bool Checked() const { return m_checked; }
    void setChecked(bool checked);
    bool Visible() const;
    void setVisible(bool visible);

    // QKeyCombination() when the item has none.
    QKeyCombination ShortCut() const { return m_shortCut; }
    bool hasShortCut() const { return m_shortCut.key() != Qt::Key(0) && m_shortCut.key() != Qt::Key_unknown; }

    QString Hint() const;
    void setHint(const QString& hint);

    using TNotifyEvent = std::function<void(QObject* Sender)>;
    // A menu's OnClick runs when the menu opens, before its items show.
    TNotifyEvent OnClick;

    // What the menu system does when the item is chosen, or a menu opened:
    // runs OnClick through Application.Run. Checks nothing.
    void Click();

    Kind kind() const { return m_kind; }
    bool IsSeparator() const { return m_kind == Kind::Separator; }
    TMenuItem* Parent() const { return m_parent; }
    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(index); }
    void Add(TMenuItem* item);

    QAction* action() const { return m_action; }
    // The drop-down of a menu, else nullptr.
    QMenu* menu() const { return m_menu; }

    // The caption with the access key marked as Qt shows it.
    QString accessCaption() const { return m_accessCaption; }

    // Gives each caption without "&" in the list the first letter, word
    // starts first, that no other item of the list has as its access key.
    static void assignAccessKeys(const QList<TMenuItem*>& items);

private:
    void updateText();
    void triggered();

    Kind m_kind;
    QString m_caption;
    QString m_accessCaption;
    QKeyCombination m_shortCut;
    bool m_checked = false;
    QPointer<QAction> m_action;
    QMenu* m_menu = nullptr;
    TMenuItem* m_parent = nullptr;
    QList<TMenuItem*> m_items;
};

// The menu bar of a form: its top-level items, left to right.
class TMainMenu : public QObject {
    Q_OBJECT
public:
    TMainMenu(QObject* owner, const QString& name);

    void Add(TMenuItem* item);
    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(index); }

    // Shows the items in the bar.
    void attach(QMenuBar* bar);

    // The first item, in menu order, with the shortcut.
    TMenuItem* FindShortCut(QKeyCombination key) const;

    // The menu system's handling of a shortcut key: when an item has it,
    // clicks each menu that holds the item from the top down, and then the
    // item, each only if enabled at that moment; the first disabled one ends
    // the chain. Returns true when an item has the key, which is then used
    // up whether or not anything ran.
    bool IsShortCut(QKeyCombination key);

private:
    QList<TMenuItem*> m_items;
};

// A context menu. Popup shows it at a screen position and returns at once.
class TPopupMenu : public QObject {
    Q_OBJECT
public:
    TPopupMenu(QObject* owner, const QString& name);
    ~TPopupMenu() override;

    void Add(TMenuItem* item);
    int Count() const { return int(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(index); }

    void Popup(const QPoint& globalPosition);
    QMenu* menu() const { return m_menu; }

private:
    QList<TMenuItem*> m_items;
    QMenu* m_menu;
};
