/*
 * Lets a test read the window's state from outside the process. Installing puts a filter on window
 * messages; when the registered message arrives, the filter takes a file name from the atom in it,
 * has the form described as tab-separated records and writes them to that file. The answer is 1
 * once written, 0 when the file cannot be opened.
 */
#include "app/TestHooks.h"

#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/application/TStatusBar.h"
#include "platform/desktop/DesktopWindow.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/FilePath.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>

#include <vector>

namespace {

QString oneLine(QString text)
{
    return text.replace('\t', ' ').replace('\n', QStringLiteral("\\n"));
}

QByteArray describe(TKalamoForm* form)
{
    QString out;
    out += QStringLiteral("window\t%1\t%2\t%3\n")
               .arg(form->winId())
               .arg(form->isMinimized() ? 1 : 0)
               .arg(form->isVisible() ? 1 : 0);
    QWidget* focus = QApplication::focusWidget();
    out += QStringLiteral("focus\t%1\n")
               .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QString());
    QWidget* modal = QApplication::activeModalWidget();
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        text = box->text();
    // The text is filled in last, so a "%1" inside it is not taken for a placeholder. A modal
    // widget other than a message box gives its id with an empty text.
    out += QStringLiteral("modal\t%1\t%2\n").arg(modal ? modal->winId() : 0).arg(oneLine(text));
    out += QStringLiteral("status");
    for (int i = 0; i < form->StatusBar->PanelCount(); ++i)
        out += QLatin1Char('\t') + oneLine(form->StatusBar->PanelText(i));
    out += QLatin1Char('\n');
    // From here on bytes are appended, not characters, since a hint need not survive a conversion
    // to UTF-8.
    QByteArray bytes = out.toUtf8();
    for (int i = 0; i < form->PageControl1->PageCount(); ++i) {
        TTabSheet* page = form->PageControl1->Pages(i);
        // The hint is a path: its own bytes, which need not be UTF-8.
        bytes += "page\t" + oneLine(page->Caption()).toUtf8() + '\t' + pathToBytes(oneLine(page->Hint()))
            + '\n';
        // A page whose first control is no TRichEdit gets no text record.
        if (auto* editor = qobject_cast<TRichEdit*>(page->Controls(0)))
            bytes += "text\t" + oneLine(editor->toPlainText()).toUtf8() + '\n';
    }
    return bytes;
}

} // namespace

void installTestHooks(TKalamoForm* form)
{
    if (qgetenv("KALAMO_TEST_HOOKS") != "1")
        return;
    const UINT describeMessage = RegisterWindowMessageA("Kalamo test: describe");
    if (describeMessage == 0)
        return;
    // The filter can outlive the form; the QPointer then reads as null and the message is passed
    // over.
    QPointer<TKalamoForm> window(form);
    DesktopWindow::setFilter(
        [window, describeMessage](DesktopWindow&, const TMessage& message) -> std::optional<LRESULT> {
            if (message.Msg != describeMessage || !window)
                return std::nullopt;
            // One byte more for the terminating null. The buffer starts zeroed, so a lookup that
            // writes nothing leaves an empty name, and the open below fails.
            std::vector<char> name(kMaxAtomName + 1);
            GlobalGetAtomNameA(
                static_cast<ATOM>(message.WParam & 0xffff), name.data(), static_cast<int>(name.size()));
            QFile file(pathFromBytes(name.data()));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return 0;
            // The file is closed on leaving the lambda, so the records are written out before the
            // sender sees the 1.
            file.write(describe(window));
            return 1;
        });
}
