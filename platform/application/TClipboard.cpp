#include "platform/application/TClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

TClipboard& Clipboard()
{
    static TClipboard clipboard;
    return clipboard;
}

bool TClipboard::HasFormat(int format) const
{
    if (format != CF_TEXT || !qGuiApp)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    // The formats only: the text itself may be large, and on X11 it comes
    // from the program that owns the clipboard.
    return data && (data->hasText() || data->hasHtml());
}
