/*
 * Runs the modeless find and replace dialogs, whose widgets mirror the public fields of the
 * TFindDialog that owns them. runQt builds one FindReplaceBox at first use and shows or raises
 * that same box afterwards. A click calls the owner's press method, which copies the widgets into
 * the fields, marks the action in Options and emits a signal, so a listener reads fields that are
 * up to date. The find text can change on either side, so the box remembers what both sides held
 * when they last agreed.
 */
#include "platform/dialogs/TFindDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The field holds one line; a line break pasted into it stands for the
// single character that a line break is in the editor.
QString withPlainLineBreaks(QString text)
{
    // The pair must go first: "a\r\nb" becomes "a\nb", whereas replacing lone returns first would
    // leave two breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

// The real dialog behind a TFindDialog or TReplaceDialog.
class FindReplaceBox : public QDialog {
public:
    // withReplace may be true only when owner is a TReplaceDialog, because the box then casts it
    // to one.
    FindReplaceBox(TFindDialog* owner, bool withReplace)
        : m_owner(owner)
    {
        setWindowTitle(withReplace ? QStringLiteral("Replace") : QStringLiteral("Find"));
        setModal(false);
        // A tool of the main window: it never keeps the program running.
        setAttribute(Qt::WA_QuitOnClose, false);

        auto* grid = new QGridLayout;
        m_find = new QLineEdit;
        m_find->setMaxLength(TFindDialog::MaxFindText);
        auto* findLabel = new QLabel(QStringLiteral("Fi&nd what:"));
        findLabel->setBuddy(m_find);
        grid->addWidget(findLabel, 0, 0);
        grid->addWidget(m_find, 0, 1);
        if (withReplace) {
            m_replace = new QLineEdit;
            auto* replaceLabel = new QLabel(QStringLiteral("Re&place with:"));
            replaceLabel->setBuddy(m_replace);
            grid->addWidget(replaceLabel, 1, 0);
            grid->addWidget(m_replace, 1, 1);
        }
        m_wholeWord = new QCheckBox(QStringLiteral("Match &whole word only"));
        m_matchCase = new QCheckBox(QStringLiteral("Match &case"));
        grid->addWidget(m_wholeWord, 2, 0, 1, 2);
        grid->addWidget(m_matchCase, 3, 0, 1, 2);
        // A replace box has no direction group, so m_up and m_down stay null there and load() and
        // store() leave frDown alone.
        if (!withReplace) {
            auto* direction = new QGroupBox(QStringLiteral("Direction"));
            auto* row = new QHBoxLayout(direction);
            m_up = new QRadioButton(QStringLiteral("&Up"));
            m_down = new QRadioButton(QStringLiteral("&Down"));
            row->addWidget(m_up);
            row->addWidget(m_down);
            grid->addWidget(direction, 4, 0, 1, 2);
        }

        auto* buttons = new QVBoxLayout;
        auto* findNext = new QPushButton(QStringLiteral("&Find Next"));
        findNext->setDefault(true);
        buttons->addWidget(findNext);
        // m_actions holds the buttons that holdButtons disables. Cancel is left out, so the dialog
        // can still be closed while they are held.
        m_actions << findNext;
        connect(findNext, &QPushButton::clicked, this, [this] { m_owner->pressFindNext(); });
        if (withReplace) {
            auto* replace = new QPushButton(QStringLiteral("&Replace"));
            auto* replaceAll = new QPushButton(QStringLiteral("Replace &All"));
            buttons->addWidget(replace);
            buttons->addWidget(replaceAll);
            m_actions << replace << replaceAll;
            auto* dialog = static_cast<TReplaceDialog*>(m_owner);
            connect(replace, &QPushButton::clicked, this, [dialog] { dialog->pressReplace(); });
            connect(replaceAll, &QPushButton::clicked, this, [dialog] { dialog->pressReplaceAll(); });
        }
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        buttons->addWidget(cancel);
        buttons->addStretch();
        // Closing only hides the box, which keeps its widgets for the next showing.
        connect(cancel, &QPushButton::clicked, this, &QDialog::close);

        auto* layout = new QHBoxLayout(this);
        layout->addLayout(grid);
        layout->addLayout(buttons);
        load();
        // Applies a hold that was set before the box existed.
        holdButtons(m_owner->buttonsHeld());
    }

    // Overwrites the widgets with the owner's fields, including anything typed but not stored, so
    // it is for a new or hidden box; a visible one gets followFindText().
    void load()
    {
        showFindText();
        if (m_replace)
            m_replace->setText(static_cast<TReplaceDialog*>(m_owner)->ReplaceText);
        m_wholeWord->setChecked(m_owner->Options.contains(frWholeWord));
        m_matchCase->setChecked(m_owner->Options.contains(frMatchCase));
        if (m_down) {
            m_down->setChecked(m_owner->Options.contains(frDown));
            m_up->setChecked(!m_owner->Options.contains(frDown));
        }
    }

    // The program's find text wins over the field unless the user has typed
    // in the field since the two last agreed.
    void followFindText()
    {
        // Say both sides agreed on "cat" and the program sets "dog". An untouched field changes to
        // "dog"; if the user has typed "cow", the field keeps it and the next store() writes it to
        // FindText.
        if (m_owner->FindText != m_agreedFindText && m_find->text() == m_agreedField)
            showFindText();
    }

    void store()
    {
        // Compared with the remembered field rather than with FindText, which may differ merely
        // because its line breaks were converted.
        if (m_find->text() != m_agreedField) {
            m_owner->FindText = withPlainLineBreaks(m_find->text());
            m_agreedField = m_find->text();
            m_agreedFindText = m_owner->FindText;
        } else {
            followFindText();
        }
        // The replacement text has no such memory: the field overwrites ReplaceText at each store,
        // and a value set by the program reaches the field only through load().
        if (m_replace)
            static_cast<TReplaceDialog*>(m_owner)->ReplaceText = withPlainLineBreaks(m_replace->text());
        // Changes one option at a time, so flags that have no widget here keep their state.
        auto set = [this](TFindOption option, bool on) {
            if (on)
                m_owner->Options += option;
            else
                m_owner->Options -= option;
        };
        set(frWholeWord, m_wholeWord->isChecked());
        set(frMatchCase, m_matchCase->isChecked());
        if (m_down)
            set(frDown, m_down->isChecked());
    }

    void holdButtons(bool held)
    {
        for (QPushButton* button : std::as_const(m_actions))
            button->setEnabled(!held);
    }

protected:
    bool event(QEvent* event) override
    {
        // The program may have set FindText while the user was in another window, so the field
        // catches up on return.
        if (event->type() == QEvent::WindowActivate)
            followFindText();
        return QDialog::event(event);
    }

private:
    void showFindText()
    {
        // Setting the text can shorten it to the field's limit, so it is read back below and
        // FindText takes the shortened form.
        m_find->setText(m_owner->FindText);
        m_find->selectAll();
        // The field keeps at most its limit; what it shows is what a press
        // will search for.
        m_agreedField = m_find->text();
        m_owner->FindText = withPlainLineBreaks(m_agreedField);
        m_agreedFindText = m_owner->FindText;
    }

    // Not owned. It outlives the box, because its destructor deletes the box.
    TFindDialog* m_owner;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replace = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QRadioButton* m_up = nullptr;
    QRadioButton* m_down = nullptr;
    QList<QPushButton*> m_actions;
    // The field's text and FindText when they last agreed.
    QString m_agreedField;
    QString m_agreedFindText;
};

TFindDialog::TFindDialog(QObject* owner)
    : TCommonDialog(owner)
{
    // Searches run downwards unless the program or the user says otherwise.
    Options += frDown;
}

TFindDialog::~TFindDialog()
{
    // The box was made without a parent, so no widget would delete it for us.
    delete m_box.data();
}

bool TFindDialog::runQt(QWidget* parent)
{
    if (!m_box) {
        // Kept, hidden when closed, for the dialog's life. Owned by the
        // window without being its child widget, so that disabling the
        // window leaves the dialog usable.
        m_box = new FindReplaceBox(this, hasReplace());
        // Forces the native window into being; without it windowHandle() could still be null on
        // the next lines.
        m_box->winId();
        if (parent && parent->windowHandle())
            m_box->windowHandle()->setTransientParent(parent->windowHandle());
        // The size must be settled before the centring below uses it. With the window's centre at
        // (500, 400) and a box of 300 by 200, whose own centre is (149, 99), the box goes to (351,
        // 301).
        m_box->adjustSize();
        if (parent)
            m_box->move(parent->frameGeometry().center() - m_box->rect().center());
        m_box->show();
    } else if (m_box->isVisible()) {
        // A box already on screen may hold unsaved typing, so only the find text is brought up to
        // date; a hidden one is reloaded in full.
        m_box->followFindText();
    } else {
        m_box->load();
        m_box->show();
    }
    m_box->raise();
    m_box->activateWindow();
    return true;
}

void TFindDialog::CloseDialog()
{
    if (m_box)
        m_box->close();
}

bool TFindDialog::isShowing() const
{
    return m_box && m_box->isVisible();
}

QWidget* TFindDialog::window() const
{
    return m_box;
}

void TFindDialog::setButtonsHeld(bool held)
{
    // Remembered even without a box, for the box's constructor and the press methods to consult.
    m_held = held;
    if (m_box)
        m_box->holdButtons(held);
}

void TFindDialog::storeFields()
{
    if (m_box)
        m_box->store();
}

void TFindDialog::pressFindNext()
{
    // Disabled buttons stop only clicks; this also stops a direct call.
    if (m_held)
        return;
    // Stored before the signal, so the listener sees what the user sees. Options lasts between
    // presses, so the marks of an earlier action are cleared as well.
    storeFields();
    Options -= frReplace;
    Options -= frReplaceAll;
    Options += frFindNext;
    emit find(this);
}

TReplaceDialog::TReplaceDialog(QObject* owner)
    : TFindDialog(owner)
{
}

// Follows the same steps as pressFindNext but leaves frReplace as the only action mark.
void TReplaceDialog::pressReplace()
{
    if (m_held)
        return;
    storeFields();
    Options -= frFindNext;
    Options -= frReplaceAll;
    Options += frReplace;
    emit replace(this);
}

void TReplaceDialog::pressReplaceAll()
{
    if (m_held)
        return;
    storeFields();
    Options -= frFindNext;
    // Replace All sets both replace flags and emits the same signal as a single replace, so a
    // listener must look at frReplaceAll to tell them apart.
    Options += frReplace;
    Options += frReplaceAll;
    emit replace(this);
}
