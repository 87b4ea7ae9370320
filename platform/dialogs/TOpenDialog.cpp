#include "platform/dialogs/TOpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>

TOpenDialog::TOpenDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

QStringList TOpenDialog::qtFilters() const
{
    // Qt reads the patterns from inside the last parentheses, blank
    // separated; the description is shown as it stands.
    QStringList result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        result << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return result;
}

bool TOpenDialog::runQtFileDialog(QWidget* parent, bool saving)
{
    QFileDialog dialog(parent, Title);
    dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (saving)
        dialog.setFileMode(QFileDialog::AnyFile);
    else
        dialog.setFileMode(
            Options.contains(ofAllowMultiSelect) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !Options.contains(ofOverwritePrompt));
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (!DefaultExt.isEmpty())
        dialog.setDefaultSuffix(DefaultExt);
    const QStringList filters = qtFilters();
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    if (!FileName.isEmpty()) {
        const QFileInfo info(FileName);
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    } else if (!InitialDir.isEmpty()) {
        dialog.setDirectory(InitialDir);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Files = dialog.selectedFiles();
    FileName = Files.value(0);
    const qsizetype index = filters.indexOf(dialog.selectedNameFilter());
    if (index >= 0)
        FilterIndex = int(index) + 1;
    return true;
}

bool TOpenDialog::runQt(QWidget* parent)
{
    return runQtFileDialog(parent, false);
}

TSaveDialog::TSaveDialog(QObject* owner)
    : TOpenDialog(owner)
{
}

bool TSaveDialog::runQt(QWidget* parent)
{
    return runQtFileDialog(parent, true);
}
