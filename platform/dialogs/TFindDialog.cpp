#include "platform/dialogs/TFindDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// The real dialog behind a TFindDialog or TReplaceDialog. It shows the
// fields when opened and writes them back before every button's event.
class FindReplaceBox : public QDialog {
public:
    FindReplaceBox(TFindDialog* owner, QWidget* parent, bool withReplace)
        : QDialog(parent)
        , m_owner(owner)
    {
        setWindowTitle(withReplace ? QStringLiteral("Replace") : QStringLiteral("Find"));
        setModal(false);
        setAttribute(Qt::WA_DeleteOnClose);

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
        connect(findNext, &QPushButton::clicked, this, [this] { m_owner->pressFindNext(); });
        if (withReplace) {
            auto* replace = new QPushButton(QStringLiteral("&Replace"));
            auto* replaceAll = new QPushButton(QStringLiteral("Replace &All"));
            buttons->addWidget(replace);
            buttons->addWidget(replaceAll);
            auto* dialog = static_cast<TReplaceDialog*>(m_owner);
            connect(replace, &QPushButton::clicked, this, [dialog] { dialog->pressReplace(); });
            connect(replaceAll, &QPushButton::clicked, this, [dialog] { dialog->pressReplaceAll(); });
        }
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        buttons->addWidget(cancel);
        buttons->addStretch();
        connect(cancel, &QPushButton::clicked, this, &QDialog::close);

        auto* layout = new QHBoxLayout(this);
        layout->addLayout(grid);
        layout->addLayout(buttons);
        load();
    }

    void load()
    {
        m_find->setText(m_owner->FindText);
        if (m_replace)
            m_replace->setText(static_cast<TReplaceDialog*>(m_owner)->ReplaceText);
        m_wholeWord->setChecked(m_owner->Options.contains(frWholeWord));
        m_matchCase->setChecked(m_owner->Options.contains(frMatchCase));
        if (m_down) {
            m_down->setChecked(m_owner->Options.contains(frDown));
            m_up->setChecked(!m_owner->Options.contains(frDown));
        }
    }

    void store()
    {
        m_owner->FindText = m_find->text();
        if (m_replace)
            static_cast<TReplaceDialog*>(m_owner)->ReplaceText = m_replace->text();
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

private:
    TFindDialog* m_owner;
    QLineEdit* m_find = nullptr;
    QLineEdit* m_replace = nullptr;
    QCheckBox* m_wholeWord = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QRadioButton* m_up = nullptr;
    QRadioButton* m_down = nullptr;
};

TFindDialog::TFindDialog(QObject* owner)
    : TCommonDialog(owner)
{
    Options += frDown;
}

TFindDialog::~TFindDialog()
{
    delete m_box.data();
}

bool TFindDialog::runQt(QWidget* parent)
{
    if (!m_box)
        m_box = new FindReplaceBox(this, parent, hasReplace());
    m_box->show();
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

void TFindDialog::pressFindNext()
{
    if (m_box)
        m_box->store();
    Options -= frReplace;
    Options -= frReplaceAll;
    Options += frFindNext;
    emit find(this);
}

TReplaceDialog::TReplaceDialog(QObject* owner)
    : TFindDialog(owner)
{
}

void TReplaceDialog::pressReplace()
{
    if (m_box)
        m_box->store();
    Options -= frFindNext;
    Options -= frReplaceAll;
    Options += frReplace;
    emit replace(this);
}

void TReplaceDialog::pressReplaceAll()
{
    if (m_box)
        m_box->store();
    Options -= frFindNext;
    Options += frReplace;
    Options += frReplaceAll;
    emit replace(this);
}
