#include "platform/dialogs/TOpenDialog.h"

#include "platform/dialogs/MessageDlg.h"

#include <QFileDialog>
#include <QFileInfo>

TOpenDialog::TOpenDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

QStringList TOpenDialog::qtFilters() const
{
    // Qt takes the patterns from the last parentheses of the text it shows,
    // blank separated. A description that ends in its own list of patterns
    // shows that list in Qt's spelling, any other gets one. "*.*" is what
    // Windows calls every file; here it would leave out names without a dot.
    QStringList result;
    const QStringList parts = Filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
            if (pattern == u"*.*")
                pattern = QStringLiteral("*");
        }
        QString description = parts[i];
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (description.endsWith(QLatin1Char(')')) && open >= 0)
            description.truncate(open);
        else
            description += QLatin1Char(' ');
        result << description + QLatin1Char('(') + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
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
    QStringList chosen;
    for (;;) {
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = dialog.selectedFiles();
        // Qt's own dialog takes a name in a folder that does not exist; the
        // save would then fail only after the dialog is gone.
        if (!Options.contains(ofPathMustExist) || chosen.isEmpty())
            break;
        const QString folder = QFileInfo(chosen.first()).absolutePath();
        if (QFileInfo(folder).isDir())
            break;
        MessageDlg(QStringLiteral("The folder %1 does not exist.").arg(folder), mtWarning, {mbOK});
    }
    Files = chosen;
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
