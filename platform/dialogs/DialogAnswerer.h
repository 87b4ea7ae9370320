#pragma once

#include "platform/dialogs/MessageDlg.h"

#include <QString>

class TCommonDialog;

// What a modal box asks: its kind, title, text and buttons.
struct MessageRequest {
    TMsgDlgType type = mtInformation;
    QString title;
    QString text;
    TMsgDlgButtons buttons;
};

// The one seam through which every message box, common dialog and beep of
// the program reaches the user. The default answerer shows real Qt dialogs; tests
// install a ScriptedAnswerer instead and see every question that was asked.
class DialogAnswerer {
public:
    virtual ~DialogAnswerer() = default;

    // Returns a TModalResult.
    virtual int messageBox(const MessageRequest& request) = 0;

    // Runs a common dialog. A modal dialog returns whether the user confirmed
    // it, with the dialog's fields updated; a modeless one is shown and the
    // call returns at once.
    virtual bool execute(TCommonDialog& dialog) = 0;

    // Sounds the system's sound for a kind of event (MessageBeep); the
    // desktop's bell unless overridden.
    virtual void beep(unsigned type);

    // The answerer in use; the Qt one unless another is installed.
    static DialogAnswerer& current();
    // Installs an answerer (not owned; nullptr restores the Qt one) and
    // returns the one it replaces.
    static DialogAnswerer* install(DialogAnswerer* answerer);
};

// Real Qt message boxes and dialogs.
class QtDialogAnswerer : public DialogAnswerer {
public:
    int messageBox(const MessageRequest& request) override;
    bool execute(TCommonDialog& dialog) override;
};

// Installs an answerer for the lifetime of this object.
class ScopedDialogAnswerer {
public:
    explicit ScopedDialogAnswerer(DialogAnswerer* answerer)
        : m_previous(DialogAnswerer::install(answerer))
    {
    }
    ~ScopedDialogAnswerer() { DialogAnswerer::install(m_previous); }
    ScopedDialogAnswerer(const ScopedDialogAnswerer&) = delete;
    ScopedDialogAnswerer& operator=(const ScopedDialogAnswerer&) = delete;

private:
    DialogAnswerer* m_previous;
};
