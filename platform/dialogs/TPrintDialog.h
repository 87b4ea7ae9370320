#pragma once

#include "platform/TSet.h"
#include "platform/dialogs/TCommonDialog.h"

class QPrinter;

// The printer that every print job and both printer dialogs use. Created on
// first use and kept for the whole run, so that settings carry over.
QPrinter& Printer();

enum TPrintDialogOption { poPrintToFile, poPageNums, poSelection, poWarning, poHelp, poDisablePrintToFile };
using TPrintDialogOptions = TSet<TPrintDialogOption>;

enum TPrintRange { prAllPages, prSelection, prPageNums };

// The print dialog; its choices go into Printer().
class TPrintDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TPrintDialog(QObject* owner);

    bool Collate = false;
    int Copies = 1;
    int MinPage = 0;
    int MaxPage = 0;
    int FromPage = 0;
    int ToPage = 0;
    TPrintRange PrintRange = prAllPages;
    TPrintDialogOptions Options;

    QString className() const override { return QStringLiteral("TPrintDialog"); }
    bool runQt(QWidget* parent) override;
};

// The printer set-up dialog; its choices go into Printer().
class TPrinterSetupDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TPrinterSetupDialog(QObject* owner);

    QString className() const override { return QStringLiteral("TPrinterSetupDialog"); }
    bool runQt(QWidget* parent) override;
};
