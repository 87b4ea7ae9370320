#pragma once

#include "platform/TSet.h"
#include "platform/dialogs/TCommonDialog.h"

#include <QPointer>

class FindReplaceBox;
class QWidget;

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

// The modeless find dialog: Find what (at most 255 characters), Match whole
// word only, Match case, the direction Up or Down, Find Next and Cancel.
//
// Execute shows it and returns at once; when it is on screen already, it
// only brings it to the front. The dialog is a window of its own that stays
// above its owner's window but is not disabled with it. Each press of Find
// Next copies the dialog's fields into FindText and Options and then emits
// find(). The fields last for the dialog's whole life, shown or not.
//
// FindText set by the program while the dialog is on screen shows in the
// field the next time the dialog is executed, activated or pressed, unless
// the user has typed in the field since; then the typing counts. Line breaks
// typed or pasted into the field ("\r\n", "\r") come out as "\n".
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
    // The dialog's window, made at the first Execute; nullptr before.
    QWidget* window() const;

    // While held, the buttons that search or replace are disabled and their
    // presses do nothing; Cancel still closes the dialog.
    void setButtonsHeld(bool held);
    bool buttonsHeld() const { return m_held; }

    // What a press of the dialog's buttons does; the Qt dialog calls these.
    void pressFindNext();

signals:
    void find(TFindDialog* sender);
    void replace(TFindDialog* sender);

protected:
    virtual bool hasReplace() const { return false; }
    // Copies the dialog's fields into FindText, Options and the others.
    void storeFields();

    QPointer<FindReplaceBox> m_box;
    bool m_held = false;
    friend class FindReplaceBox;
};

// The modeless replace dialog: Find what, Replace with, Match whole word
// only, Match case, Find Next, Replace, Replace All and Cancel. Replace and
// Replace All emit replace(), the latter with frReplaceAll set.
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
