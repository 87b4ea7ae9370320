#pragma once

#include "platform/dialogs/DialogAnswerer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

// An answerer for tests: every question is recorded, and answered from a
// queue that the test fills beforehand. A question that finds no answer of
// its sort waiting is recorded in unanswered() and answered with Cancel, so
// that the test can fail on it instead of hanging in a real dialog. Modeless
// dialogs never block, so they are shown for real, for the test to press
// their buttons; beeps are counted.
class ScriptedAnswerer : public DialogAnswerer {
public:
    struct Question {
        // "Error", "Confirm", "Warning", "Information" or "Custom" for a
        // message box; the class name ("TOpenDialog", ...) for a dialog.
        QString kind;
        QString title;
        QString text;
        TMsgDlgButtons buttons;
    };

    using DialogScript = std::function<bool(TCommonDialog&)>;

    // Queues the result of the next message box.
    void answer(int modalResult) { m_boxAnswers.push_back(modalResult); }
    // Queues what the next modal dialog does: the script may fill the
    // dialog's fields and returns whether the user confirmed.
    void answerDialog(DialogScript script) { m_dialogAnswers.push_back(std::move(script)); }

    const QList<Question>& questions() const { return m_questions; }
    // The type of every beep, in order.
    const QList<unsigned>& beeps() const { return m_beeps; }
    const QStringList& unanswered() const { return m_unanswered; }
    // Answers queued but never asked for.
    int pendingAnswers() const { return int(m_boxAnswers.size() + m_dialogAnswers.size()); }
    void clear();

    int messageBox(const MessageRequest& request) override;
    bool execute(TCommonDialog& dialog) override;
    void beep(unsigned type) override { m_beeps.append(type); }

private:
    QList<Question> m_questions;
    QStringList m_unanswered;
    QList<unsigned> m_beeps;
    std::deque<int> m_boxAnswers;
    std::deque<DialogScript> m_dialogAnswers;
};
