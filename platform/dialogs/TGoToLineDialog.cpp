/*
 * Builds a small modal box around one number field, runs it, and writes Line only when it is
 * accepted, so cancelling leaves the caller's value alone. One closure, chosen, judges the typed
 * text for the OK button, for acceptance and for the final result, so the three cannot disagree.
 */
#include "platform/dialogs/TGoToLineDialog.h"

#include "platform/dialogs/BoxWindow.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TGoToLineDialog::TGoToLineDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

QString TGoToLineDialog::title()
{
    return QStringLiteral("Go to Line");
}

QString TGoToLineDialog::prompt() const
{
    return QStringLiteral("&Line number (1 to %1):").arg(qMax(1, LineCount));
}

bool TGoToLineDialog::runQt(QWidget* parent)
{
    // A LineCount of 0 or less counts as 1, as in prompt(), which keeps the range from being
    // empty.
    const int lines = qMax(1, LineCount);
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("GoToLineBox"));
    dialog.setWindowTitle(title());
    prepareBoxWindow(dialog);

    auto* label = new QLabel(prompt(), &dialog);
    auto* field = new QLineEdit(&dialog);
    field->setObjectName(QStringLiteral("LineNumber"));
    label->setBuddy(field);
    // Digits only, and no more of them than the largest number has.
    field->setValidator(new QIntValidator(1, lines, field));
    field->setMaxLength(int(QString::number(lines).size()));
    // A stale Line is pulled into range: with 120 lines, 500 is offered as 120 and 0 as 1.
    field->setText(QString::number(qBound(1, Line, lines)));
    field->selectAll();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // Yields 0 for empty or out-of-range text; 0 can mean "none" because lines start at 1.
    const auto chosen = [field, lines] {
        bool number = false;
        const int line = field->text().toInt(&number);
        return number && line >= 1 && line <= lines ? line : 0;
    };
    QObject::connect(field, &QLineEdit::textChanged, ok, [ok, chosen] { ok->setEnabled(chosen() != 0); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, chosen] {
        if (chosen() != 0)
            dialog.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    dialog.setFixedSize(dialog.sizeHint());

    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Cannot be 0 here, since accepting required a valid number.
    Line = chosen();
    return true;
}
