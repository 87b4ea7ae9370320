#pragma once

#include "platform/TSet.h"
#include "platform/dialogs/TCommonDialog.h"

#include <QStringList>

enum TOpenOption {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofNoReadOnlyReturn,
};
using TOpenOptions = TSet<TOpenOption>;

// The Open dialog. Filter is "description|pattern|description|pattern...",
// patterns separated by ";"; FilterIndex counts entries from 1. FileName and
// FilterIndex keep the last choice from one use to the next.
class TOpenDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TOpenDialog(QObject* owner);

    QString FileName;
    QStringList Files; // every selected file; FileName is the first
    QString Filter;
    int FilterIndex = 1;
    QString DefaultExt;
    QString InitialDir;
    QString Title;
    TOpenOptions Options;

    QString className() const override { return QStringLiteral("TOpenDialog"); }
    bool runQt(QWidget* parent) override;

    // The filter as Qt's file dialogs take it: "description (patterns)",
    // each description's own list of patterns in Qt's spelling.
    QStringList qtFilters() const;

protected:
    bool runQtFileDialog(QWidget* parent, bool saving);
};

// The Save As dialog: the same fields, asking for one name to write.
class TSaveDialog : public TOpenDialog {
    Q_OBJECT
public:
    explicit TSaveDialog(QObject* owner);

    QString className() const override { return QStringLiteral("TSaveDialog"); }
    bool runQt(QWidget* parent) override;
};
