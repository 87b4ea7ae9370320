/*
 * Builds menus as trees of items over Qt's actions and menus, and runs an item's handler whether
 * the user clicks it, opens its submenu or presses its shortcut. Click is where these ways meet.
 * Each Add appends to an item list and shares out the access keys of that list again. Shortcuts
 * are drawn by Qt but answered by the tree: TForm asks FindShortCut whether a key is taken and
 * then has IsShortCut run it. Fill the main menu before attach, which hands its present items to
 * the bar once.
 */
#include "platform/application/TMenuItem.h"

#include "platform/application/TApplication.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>

// The low byte is the key and three high bits are the modifiers: 0x4053 gives 0x53, 'S', with
// Ctrl, and 0x2071 gives F1 + 1, F2, with Shift. A key outside the digits, letters and F1 to F24
// yields key 0 without modifiers, which FindShortCut never matches.
QKeyCombination ShortCutFromStored(int stored)
{
    const int vk = stored & 0xFF;
    Qt::Key key = Qt::Key(0);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        key = Qt::Key(vk);
    else if (vk >= 0x70 && vk <= 0x87) // VK_F1 .. VK_F24
        key = Qt::Key(Qt::Key_F1 + (vk - 0x70));
    if (key == Qt::Key(0))
        return Qt::Key(0);
    Qt::KeyboardModifiers modifiers;
    if (stored & 0x2000)
        modifiers |= Qt::ShiftModifier;
    if (stored & 0x4000)
        modifiers |= Qt::ControlModifier;
    if (stored & 0x8000)
        modifiers |= Qt::AltModifier;
    return QKeyCombination(modifiers, key);
}

TMenuItem::TMenuItem(
    QObject* owner, const QString& name, const QString& caption, Kind kind, QKeyCombination shortCut)
    : QObject(owner)
    , m_kind(caption == QLatin1String("-") ? Kind::Separator : kind)
    , m_caption(caption)
    , m_accessCaption(caption)
    , m_shortCut(shortCut)
{
    setObjectName(name);
    if (m_kind == Kind::Menu) {
        // Made without a parent, as the owner need not be a widget, so the destructor deletes it;
        // the menu's action goes with it.
        m_menu = new QMenu;
        m_menu->setObjectName(name + QStringLiteral("Menu"));
        m_action = m_menu->menuAction();
        // Opening the menu is its click.
        connect(m_menu, &QMenu::aboutToShow, this, &TMenuItem::Click);
    } else {
        m_action = new QAction(this);
        m_action->setSeparator(m_kind == Kind::Separator);
        connect(m_action, &QAction::triggered, this, &TMenuItem::triggered);
        // The menu draws the key beside the caption and screen readers read
        // it as the item's key binding. The form takes the key itself
        // (TForm); in the narrowest context Qt never matches it either.
        if (hasShortCut()) {
            m_action->setShortcutContext(Qt::WidgetShortcut);
            m_action->setShortcut(QKeySequence(m_shortCut));
        }
    }
    m_action->setObjectName(name);
    updateText();
}

TMenuItem::~TMenuItem()
{
    delete m_menu;
}

void TMenuItem::setCaption(const QString& caption)
{
    m_caption = caption;
    m_accessCaption = caption;
    // The new caption may free or claim a letter, so the siblings' access keys are worked out
    // again too.
    if (m_parent)
        assignAccessKeys(m_parent->m_items);
    else
        updateText();
}

bool TMenuItem::Enabled() const
{
    return m_action->isEnabled();
}

void TMenuItem::setEnabled(bool enabled)
{
    m_action->setEnabled(enabled);
}

void TMenuItem::setChecked(bool checked)
{
    m_checked = checked;
    // Only an item that has shown a mark reserves room for one.
    if (checked)
        m_action->setCheckable(true);
    m_action->setChecked(checked);
}

bool TMenuItem::Visible() const
{
    return m_action->isVisible();
}

void TMenuItem::setVisible(bool visible)
{
    m_action->setVisible(visible);
}

QString TMenuItem::Hint() const
{
    return hintOf(m_action);
}

void TMenuItem::setHint(const QString& hint)
{
    setHintOf(m_action, hint);
}

void TMenuItem::Click()
{
    if (OnClick) {
        // The copy keeps the running function alive should the handler assign OnClick itself.
        TNotifyEvent handler = OnClick;
        Application.Run([&] { handler(this); });
    }
}

void TMenuItem::triggered()
{
    // Qt flips a checkable action by itself; the mark is ours to set.
    if (m_action->isCheckable() && m_action->isChecked() != m_checked)
        m_action->setChecked(m_checked);
    Click();
}

void TMenuItem::Add(TMenuItem* item)
{
    Q_ASSERT(m_menu);
    item->m_parent = this;
    m_items.append(item);
    m_menu->addAction(item->action());
    assignAccessKeys(m_items);
}

void TMenuItem::updateText()
{
    if (m_kind == Kind::Separator)
        return;
    if (m_menu)
        m_menu->setTitle(m_accessCaption);
    else
        m_action->setText(m_accessCaption);
}

// Captions with their own mark reserve their letters first, so "File" beside a later "&Find"
// becomes "F&ile". The rest choose in list order, from the caption as given and not from an
// earlier result, so a repeated call starts afresh. With "Save" before "Save As", S is taken and
// the word start A wins: "Save &As". An item whose letters are all taken gets no access key.
void TMenuItem::assignAccessKeys(const QList<TMenuItem*>& items)
{
    QSet<QChar> used;
    auto marked = [](const QString& caption) {
        const qsizetype amp = caption.indexOf(QLatin1Char('&'));
        return amp >= 0 && amp + 1 < caption.size() ? caption[amp + 1].toLower() : QChar();
    };
    for (TMenuItem* item : items) {
        if (!item->IsSeparator() && !marked(item->m_caption).isNull())
            used.insert(marked(item->m_caption));
    }
    for (TMenuItem* item : items) {
        if (item->IsSeparator())
            continue;
        const QString& caption = item->m_caption;
        item->m_accessCaption = caption;
        if (caption.contains(QLatin1Char('&'))) {
            item->updateText();
            continue;
        }
        // Word starts first, then the other letters and digits.
        QList<qsizetype> candidates;
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i].isLetterOrNumber() && (i == 0 || caption[i - 1].isSpace()))
                candidates.append(i);
        }
        for (qsizetype i = 0; i < caption.size(); ++i) {
            if (caption[i].isLetterOrNumber() && !candidates.contains(i))
                candidates.append(i);
        }
        for (qsizetype i : candidates) {
            const QChar key = caption[i].toLower();
            if (!used.contains(key)) {
                used.insert(key);
                item->m_accessCaption = caption.left(i) + QLatin1Char('&') + caption.mid(i);
                break;
            }
        }
        item->updateText();
    }
}

TMainMenu::TMainMenu(QObject* owner, const QString& name)
    : QObject(owner)
{
    setObjectName(name);
}

void TMainMenu::Add(TMenuItem* item)
{
    m_items.append(item);
    TMenuItem::assignAccessKeys(m_items);
}

void TMainMenu::attach(QMenuBar* bar)
{
    bar->setObjectName(objectName());
    for (TMenuItem* item : std::as_const(m_items))
        bar->addAction(item->action());
}

namespace {

// Depth first, an item before its sub-items, so the first of two equal shortcuts wins. Disabled
// and hidden items match as well.
TMenuItem* findIn(TMenuItem* item, QKeyCombination key)
{
    if (item->hasShortCut() && item->ShortCut() == key)
        return item;
    for (int i = 0; i < item->Count(); ++i) {
        if (TMenuItem* found = findIn(item->Items(i), key))
            return found;
    }
    return nullptr;
}

} // namespace

TMenuItem* TMainMenu::FindShortCut(QKeyCombination key) const
{
    if (key.key() == Qt::Key(0) || key.key() == Qt::Key_unknown)
        return nullptr;
    for (TMenuItem* item : m_items) {
        if (TMenuItem* found = findIn(item, key))
            return found;
    }
    return nullptr;
}

bool TMainMenu::IsShortCut(QKeyCombination key)
{
    TMenuItem* item = FindShortCut(key);
    if (!item)
        return false;
    // Handlers run from the top menu down, as if the user had opened each menu: for Copy in an
    // Edit menu, Edit's OnClick comes first and can still enable or disable Copy.
    QList<TMenuItem*> chain;
    for (TMenuItem* i = item; i; i = i->Parent())
        chain.prepend(i);
    for (TMenuItem* link : std::as_const(chain)) {
        // Asked just before each click, since the handler above may have changed it. A disabled
        // link ends the walk, yet the key still counts as used up.
        if (!link->Enabled())
            break;
        link->Click();
    }
    return true;
}

TPopupMenu::TPopupMenu(QObject* owner, const QString& name)
    : QObject(owner)
    , m_menu(new QMenu)
{
    setObjectName(name);
    m_menu->setObjectName(name);
}

TPopupMenu::~TPopupMenu()
{
    delete m_menu;
}

void TPopupMenu::Add(TMenuItem* item)
{
    m_items.append(item);
    m_menu->addAction(item->action());
    TMenuItem::assignAccessKeys(m_items);
}

void TPopupMenu::Popup(const QPoint& globalPosition)
{
    m_menu->popup(globalPosition);
}
