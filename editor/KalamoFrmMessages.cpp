// The window's messages: the answer to the instance query, the hand-over of
// a file by a second start and the activate request. The missing-file box
// belongs to opening (KalamoFrmOpen.cpp).

#include "editor/KalamoFrm.h"

#include "platform/Exception.h"
#include "platform/application/TApplication.h"
#include "platform/text/FilePath.h"

#include <vector>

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
        // The name's own bytes, which need not be UTF-8.
        const QString path = pathFromBytes(buffer.data());
        try {
            OpenFile(path);
        } catch (const Exception& error) {
            throw Exception(OpeningErrorText(path, error.message()));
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

void TKalamoForm::SetForegroundWindow()
{
    raise();
    activateWindow();
}
