/*
 * Finds kalamo's main windows by their class name and asks one of them for its state. The message
 * itself carries only an atom holding the name of a scratch file; the details come back in that
 * file as lines of tab-separated fields, which describeKalamo parses. waitForKalamoWindow repeats
 * both steps until the first window reports itself visible.
 */
#include "KalamoState.h"

#include "platform/text/FilePath.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace e2e {

namespace {

// Hands the caller's list to the callback. It is set only while kalamoWindows enumerates, so two
// enumerations must not run at the same time.
std::vector<HWND>* collected = nullptr;

bool collect(HWND window, LPARAM)
{
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && QByteArray(name) == "TKalamoForm")
        collected->push_back(window);
    // True keeps the enumeration going, so further matching windows are found too.
    return true;
}

} // namespace

std::vector<HWND> kalamoWindows()
{
    std::vector<HWND> windows;
    collected = &windows;
    EnumWindows(collect, 0);
    collected = nullptr;
    return windows;
}

QStringList KalamoState::hints() const
{
    QStringList list;
    for (const Page& page : pages)
        list << page.hint;
    return list;
}

KalamoState describeKalamo(HWND window, const QString& scratchFile)
{
    KalamoState state;
    // Asked each time: a test may meet the instance on a desktop whose
    // tables it has just replaced.
    const UINT describeMessage = RegisterWindowMessageA("Kalamo test: describe");
    // An answer left from an earlier question must not be read as the new one.
    QFile::remove(scratchFile);
    const ATOM atom = GlobalAddAtomA(QFile::encodeName(scratchFile).constData());
    const LRESULT result = SendMessageA(window, describeMessage, atom, 0);
    // SendMessageA returns only after the window has handled the message, so the atom is no longer
    // needed.
    GlobalDeleteAtom(atom);
    QFile file(scratchFile);
    if (result == 0 || !file.open(QIODevice::ReadOnly))
        return state;
    state.valid = true;
    // A line of unknown kind or with the wrong number of fields is skipped, as is the empty piece
    // after a final newline. For example, "window", "42", "0", "1" gives window id 42, not
    // minimised, visible.
    for (const QByteArray& bytes : file.readAll().split('\n')) {
        // A page's hint is a path's own bytes; everything else is UTF-8.
        QStringList fields;
        for (const QByteArray& field : bytes.split('\t'))
            fields << QString::fromUtf8(field);
        const QString& kind = fields[0];
        if (kind == QLatin1String("window") && fields.size() == 4) {
            state.windowId = fields[1].toULongLong();
            state.minimized = fields[2] == QLatin1String("1");
            state.visible = fields[3] == QLatin1String("1");
        } else if (kind == QLatin1String("focus") && fields.size() == 2) {
            state.focus = fields[1];
        } else if (kind == QLatin1String("modal") && fields.size() >= 2) {
            // Tabs inside the text have split it as well, so the remaining fields are joined
            // again.
            state.modalId = fields[1].toULongLong();
            state.modalText
                = fields.mid(2).join(QLatin1Char('\t')).replace(QLatin1String("\\n"), QLatin1String("\n"));
        } else if (kind == QLatin1String("status")) {
            state.status = fields.mid(1);
        } else if (kind == QLatin1String("page") && fields.size() == 3) {
            state.pages.push_back({fields[1], pathFromBytes(bytes.split('\t')[2]), {}});
        } else if (kind == QLatin1String("text") && fields.size() >= 2 && !state.pages.empty()) {
            // The text goes to the page listed last, so a page's line has to come before its text.
            state.pages.back().text
                = fields.mid(1).join(QLatin1Char('\t')).replace(QLatin1String("\\n"), QLatin1String("\n"));
        }
    }
    return state;
}

HWND waitForKalamoWindow(const QString& scratchFile, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const std::vector<HWND> windows = kalamoWindows();
        if (!windows.empty() && describeKalamo(windows[0], scratchFile).visible)
            return windows[0];
        QThread::msleep(20);
    }
    return 0;
}

} // namespace e2e
