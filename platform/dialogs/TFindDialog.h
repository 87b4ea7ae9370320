#pragma once

#include "platform/TSet.h"
#include "platform/dialogs/TCommonDialog.h"

#include <QPointer>

class FindReplaceBox;

enum TFindOption {
    frDown,
    frFindNext,
    frHideMatchCase,
    frHideWholeWord,
    frHideUpDown,
    frMatchCase,
    frDisableMatchCase,
    frDisableUpDown,
    frDisableWholeWord,
    frReplace,
    frReplaceAll,
    frWholeWord,
    frShowHelp,
};
using TFindOptions = TSet<TFindOption>;

// The modeless find dialog. Execute shows it and returns at once; each press
// of Find Next copies the dialog's fields into FindText and Options and then
// emits find(). The fields last for the dialog's whole life.
class TFindDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TFindDialog(QObject* owner);
    ~TFindDialog() override;

    QString FindText; // at most 255 characters, the dialog's own limit
    TFindOptions Options;

    static constexpr int MaxFindText = 255;

    QString className() const override { return QStringLiteral("TFindDialog"); }
    bool isModal() const override { return false; }
    bool runQt(QWidget* parent) override;

    // Closes the dialog if it is on screen.
    void CloseDialog();
    bool isShowing() const;

    // What a press of the dialog's buttons does; the Qt dialog calls these,
    // and tests may call them to press the buttons without a real dialog.
    void pressFindNext();

signals:
    void find(TFindDialog* sender);
    void replace(TFindDialog* sender);

protected:
    virtual bool hasReplace() const { return false; }
    QPointer<FindReplaceBox> m_box;
    friend class FindReplaceBox;
};

// The modeless replace dialog: Replace and Replace All emit replace(), the
// latter with frReplaceAll set.
class TReplaceDialog : public TFindDialog {
    Q_OBJECT
public:
    explicit TReplaceDialog(QObject* owner);

    QString ReplaceText;

    QString className() const override { return QStringLiteral("TReplaceDialog"); }

    void pressReplace();
    void pressReplaceAll();

protected:
    bool hasReplace() const override { return true; }
};
