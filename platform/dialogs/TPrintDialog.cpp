/*
 * Both dialogs work on one shared QPrinter, so what is set in one is there for the next. The print
 * dialog loads its fields into that printer, lets Qt edit it and reads the result back only on
 * acceptance; the set-up dialog has no fields to copy.
 */
#include "platform/dialogs/TPrintDialog.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

QPrinter& Printer()
{
    static std::unique_ptr<QPrinter> printer;
    // Made at the first call, because a QPrinter needs the application object to exist.
    if (!printer)
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *printer;
}

TPrintDialog::TPrintDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

bool TPrintDialog::runQt(QWidget* parent)
{
    QPrinter& printer = Printer();
    printer.setCollateCopies(Collate);
    printer.setCopyCount(Copies);
    QPrintDialog dialog(&printer, parent);
    QAbstractPrintDialog::PrintDialogOptions options;
    if (Options.contains(poPrintToFile) && !Options.contains(poDisablePrintToFile))
        options |= QAbstractPrintDialog::PrintToFile;
    if (Options.contains(poPageNums))
        options |= QAbstractPrintDialog::PrintPageRange;
    if (Options.contains(poSelection))
        options |= QAbstractPrintDialog::PrintSelection;
    options |= QAbstractPrintDialog::PrintCollateCopies;
    dialog.setOptions(options);
    // Must follow setOptions, which replaces the whole option set: setMinMax itself turns the page
    // range on, even without poPageNums. With both limits 0 it is skipped.
    if (MinPage > 0 || MaxPage > 0)
        dialog.setMinMax(MinPage, MaxPage);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Collate = printer.collateCopies();
    Copies = printer.copyCount();
    FromPage = printer.fromPage();
    ToPage = printer.toPage();
    switch (dialog.printRange()) {
    case QAbstractPrintDialog::Selection:
        PrintRange = prSelection;
        break;
    case QAbstractPrintDialog::PageRange:
        PrintRange = prPageNums;
        break;
    // Qt's current-page choice also ends here, as prAllPages.
    default:
        PrintRange = prAllPages;
        break;
    }
    return true;
}

TPrinterSetupDialog::TPrinterSetupDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

bool TPrinterSetupDialog::runQt(QWidget* parent)
{
    QPageSetupDialog dialog(&Printer(), parent);
    return dialog.exec() == QDialog::Accepted;
}
