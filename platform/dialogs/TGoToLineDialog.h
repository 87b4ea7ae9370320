#pragma once

#include "platform/dialogs/TCommonDialog.h"

// Asks for the number of a line to go to, from 1 to LineCount. The dialog
// names the range and takes nothing else: its OK button is off while the
// number typed is none of them.
class TGoToLineDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TGoToLineDialog(QObject* owner);

    // The lines there are; at least 1.
    int LineCount = 1;
    // The line offered when the dialog opens, and the one chosen.
    int Line = 1;

    QString className() const override { return QStringLiteral("TGoToLineDialog"); }
    bool runQt(QWidget* parent) override;

    // The dialog's title and the text above its field.
    static QString title();
    QString prompt() const;
};
