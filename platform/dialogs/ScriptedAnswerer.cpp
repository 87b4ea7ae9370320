#include "platform/dialogs/ScriptedAnswerer.h"

#include "platform/dialogs/MessageDlg.h"
#include "platform/dialogs/TCommonDialog.h"

#include <QtDebug>

namespace {

// A custom box carries the application's name as its title; its kind is
// recorded as such.
QString kindOf(TMsgDlgType type)
{
    return type == mtCustom ? QStringLiteral("Custom") : messageDlgTitle(type);
}

} // namespace

void ScriptedAnswerer::clear()
{
    m_questions.clear();
    m_unanswered.clear();
    m_beeps.clear();
    m_boxAnswers.clear();
    m_dialogAnswers.clear();
}

int ScriptedAnswerer::messageBox(const MessageRequest& request)
{
    m_questions.append({kindOf(request.type), request.title, request.text, request.buttons});
    if (m_boxAnswers.empty()) {
        const QString what
            = QStringLiteral("%1 box \"%2\": \"%3\"").arg(kindOf(request.type), request.title, request.text);
        m_unanswered.append(what);
        qCritical("unanswered %s", qPrintable(what));
        return modalResultOf(dismissButton(request.buttons));
    }
    const int result = m_boxAnswers.front();
    m_boxAnswers.pop_front();
    return result;
}

bool ScriptedAnswerer::execute(TCommonDialog& dialog)
{
    m_questions.append({dialog.className(), QString(), QString(), {}});
    // A modeless dialog only appears; it is answered later through its own
    // buttons, so it takes nothing from the queue.
    if (!dialog.isModal())
        return dialog.runQt(dialog.ownerWidget());
    if (m_dialogAnswers.empty()) {
        m_unanswered.append(dialog.className());
        qCritical("unanswered %s", qPrintable(dialog.className()));
        return false;
    }
    DialogScript script = std::move(m_dialogAnswers.front());
    m_dialogAnswers.pop_front();
    return script(dialog);
}
