#pragma once

// What a running kalamo started with KALAMO_TEST_HOOKS=1 tells about itself
// (see app/TestHooks.h): its window, focus, box, status bar and pages.
// Asking goes through the user's desktop directory, so this process must
// have the same XDG_RUNTIME_DIR as kalamo.

#include "platform/desktop/Desktop.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace e2e {

struct KalamoState {
    struct Page {
        QString caption;
        QString hint; // the path, decoded losslessly from its bytes (pathFromBytes)
        QString text; // what its editor shows, lines split by "\n"
    };

    bool valid = false;
    qulonglong windowId = 0;
    bool minimized = false;
    bool visible = false;
    QString focus;
    qulonglong modalId = 0;
    QString modalText;
    QStringList status; // the status bar's panels, left to right
    std::vector<Page> pages;

    QStringList hints() const;
};

// The main windows of kalamo on this desktop.
std::vector<HWND> kalamoWindows();

// Asks the window; `scratchFile` is where the answer is written. An invalid
// state when the window does not answer.
KalamoState describeKalamo(HWND window, const QString& scratchFile);

// Waits up to `timeoutMs` for the one main window to show; 0 if none did.
HWND waitForKalamoWindow(const QString& scratchFile, int timeoutMs = 15000);

} // namespace e2e
