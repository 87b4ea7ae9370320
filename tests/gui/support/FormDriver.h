#pragma once

// Helpers for GUI tests that drive a real TKalamoForm offscreen: keys go to
// the focused widget as a user's would, dialogs are answered from a script.

#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/richedit/TRichEdit.h"

#include <QApplication>
#include <QTest>

#include <memory>

namespace formdriver {

// "Bez tytułu" and the number of an untitled page.
inline QString untitled(int n)
{
    return QStringLiteral("Bez tytu\u0142u") + QString::number(n);
}

// A shown, active window with a scripted answerer in place for its life.
class Session {
public:
    Session()
        : m_installed(&answerer)
    {
        Application.setTitle(QStringLiteral("Kalamo"));
        form = std::make_unique<TKalamoForm>();
        form->show();
        form->activateWindow();
        m_active = QTest::qWaitForWindowActive(form.get());
    }

    // A question that found no answer, or an answer nobody asked for, fails
    // the test that the session belongs to.
    ~Session()
    {
        form.reset();
        if (!answerer.unanswered().isEmpty()) {
            const QString what
                = QStringLiteral("unanswered: ") + answerer.unanswered().join(QStringLiteral("; "));
            QTest::qFail(qPrintable(what), __FILE__, __LINE__);
        } else if (answerer.pendingAnswers() != 0) {
            QTest::qFail("answers were queued that nothing asked for", __FILE__, __LINE__);
        }
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool active() const { return m_active; }

    // Sends a key press and release to the focused widget of the window (the
    // window itself when nothing has the focus).
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
        QTest::keyClick(target, key, modifiers);
    }
    void type(const QString& text)
    {
        QWidget* target = form->focusWidget() ? form->focusWidget() : form.get();
        QTest::keyClicks(target, text);
    }

    TTabSheet* page(int index) const { return form->PageControl1->Pages(index); }
    TRichEdit* editor(int index) const { return qobject_cast<TRichEdit*>(page(index)->Controls(0)); }
    int pageCount() const { return form->PageControl1->PageCount(); }

    ScriptedAnswerer answerer;

private:
    ScopedDialogAnswerer m_installed;
    bool m_active = false;

public:
    // Last, so that the window goes before the answerer is taken away.
    std::unique_ptr<TKalamoForm> form;
};

} // namespace formdriver
