// The window's messages: the answer to the instance query, the hand-over of
// a file by a second start, the activate request, and the missing-file box.

#include "editor/KalamoFrm.h"

#include "platform/Exception.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/MessageDlg.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/text/TextCodec.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>

#include <vector>

namespace {

// The file name of a path: its tail after the last "/".
QString fileNameOf(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

DesktopWindow::Handler TKalamoForm::windowMessages()
{
    // Every message enters through the application's handler wrapper, so an
    // error is shown in its box before a waiting sender gets its answer.
    return [this](TMessage& Message) { Application.Run([&] { WndProc(Message); }); };
}

HWND TKalamoForm::Handle() const
{
    return m_window.handle();
}

void TKalamoForm::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case UM_ACTIVATE:
        UMActivate(Message);
        break;
    case UM_FILEMISSING:
        UMFileMissing(Message);
        break;
    default:
        DefaultHandler(Message);
        break;
    }
}

void TKalamoForm::DefaultHandler(TMessage& Message)
{
    if (FindInstanceMsg != 0 && Message.Msg == FindInstanceMsg) {
        Message.Result = InstanceAnswer;
        return;
    }
    if (Message.Msg == UM_OPENFILE) {
        // Read whole before anything else: the sender deletes the atom as
        // soon as this handler has returned. An atom that cannot be read
        // leaves the path empty, which reports as a missing file.
        std::vector<char> buffer(kMaxAtomName + 1, '\0');
        GlobalGetAtomNameA(
            static_cast<ATOM>(Message.WParam & 0xffff), buffer.data(), static_cast<int>(buffer.size()));
        const QString path = QFile::decodeName(buffer.data());
        try {
            OpenFile(path);
        } catch (const Exception& error) {
            throw Exception(
                QStringLiteral("Error opening ") + path + QStringLiteral(" - ") + error.message());
        }
        return;
    }
    // Everything else is the platform's: unknown messages answer 0.
}

void TKalamoForm::UMActivate(TMessage& /*Message*/)
{
    if (Application.IsIconic())
        Application.Restore();
    else
        Application.BringToFront();
}

void TKalamoForm::UMFileMissing(TMessage& /*Message*/)
{
    MessageDlg(
        QStringLiteral("Zbiór '") + MissingFileName + QStringLiteral("' nie istnieje"), mtError, {mbOK});
}

void TKalamoForm::SetForegroundWindow()
{
    raise();
    activateWindow();
}

void TKalamoForm::OpenFile(const QString& FileName)
{
    // Only regular files count: a folder is not one, and neither is a pipe or
    // a device, whose reading could wait for ever.
    if (!QFileInfo(FileName).isFile()) {
        SetForegroundWindow();
        MissingFileName = FileName;
        if (!PostMessageA(Handle(), UM_FILEMISSING, 0, 0))
            m_window.post(UM_FILEMISSING, 0, 0);
        return;
    }

    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const auto finally = qScopeGuard([this] {
        QGuiApplication::restoreOverrideCursor();
        SetForegroundWindow();
    });

    LastPage = new TTabSheet(PageControl1);
    LastPage->setCaption(fileNameOf(FileName));
    LastPage->setHint(FileName);
    LastPage->setShowHint(false);
    LastPage->setPageControl(PageControl1);
    PageControl1->setActivePage(LastPage);
    PageControl1->setShowHint(false);
    LastPage->setPopupMenu(pmActivePage);
    LastEditor = new TRichEdit(LastPage);
    SetupEditor(LastEditor);
    // The events are bound once the editor is filled, so that loading does
    // not count as a change.
    const TRichEdit::TNotifyEvent onChange = std::exchange(LastEditor->OnChange, nullptr);
    const TRichEdit::TNotifyEvent onSelectionChange = std::exchange(LastEditor->OnSelectionChange, nullptr);

    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("Cannot open file ") + FileName);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Exception(QStringLiteral("Failed to Load Stream"));
    LastEditor->setPlainText(decodeText(bytes, systemAnsiCodePage()).text);

    LastEditor->setModified(false);
    LastEditor->OnChange = onChange;
    LastEditor->OnSelectionChange = onSelectionChange;
    setActiveControl(LastEditor);
    UpdateMenus();
}
