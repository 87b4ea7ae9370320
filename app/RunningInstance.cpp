// The GUI side of the program entry, in a library of its own that the entry
// loads only when this process becomes the running instance (or has to show
// the start-up error box), so that a hand-over never pays for the GUI.

#include "app/TestHooks.h"

#include "editor/KalamoFrm.h"
#include "editor/KalamoFrmMessages.h"
#include "platform/Exception.h"
#include "platform/application/EndSignals.h"
#include "platform/application/TApplication.h"
#include "platform/desktop/UserDirectory.h"
#include "platform/files/SaveLeftovers.h"
#include "platform/registry/Registry.h"
#include "platform/text/FilePath.h"

#include <QApplication>

#include <csignal>
#include <unistd.h>

#define KALAMO_ENTRY extern "C" __attribute__((visibility("default")))

// Shows the start-up error in the application's error box; the process then
// ends with status 1, before any window or search.
KALAMO_ENTRY int kalamoReportStartupFailure(int /*argc*/, char** argv, const char* message)
{
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Titled like every other error box of the program, though the entry
    // has not come as far as setting the title.
    Application.setTitle(QStringLiteral("Kalamo"));
    Application.ShowException(QString::fromUtf8(message));
    return 1;
}

// Runs the running instance: the lock of the start-up is released as soon
// as the main window can be found by the next start.
KALAMO_ENTRY int kalamoRunInstance(int argc, char** argv, UINT findInstanceMsg, int lockFd)
{
    // This library has its own copy of the shared state of the entry.
    FindInstanceMsg = findInstanceMsg;
    // Under a file-size limit a save that passes it fails with EFBIG and is
    // reported, instead of the signal ending the editor with every unsaved
    // page.
    std::signal(SIGXFSZ, SIG_IGN);

    // Qt sees no parameter: a file named like one of its options ("-style")
    // is still the file to open.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Application.setTitle(QStringLiteral("Kalamo"));
    TKalamoForm form;
    form.keepPlacementIn(kalamoSettingsFolder() + QStringLiteral("/window.ini"));
    form.show();
    if (lockFd >= 0)
        ::close(lockFd);
    installTestHooks(&form);
    // Saves note their work in progress in the per-user folder, which the
    // window has just found usable; what an instance killed while saving
    // left beside its files goes now.
    if (form.Handle() != 0) {
        SetSaveNotesFolder(QByteArray::fromStdString(desktop::userDirectoryPath()));
        RemoveLeftoverSaves();
    }
    // Ended from outside (SIGTERM, SIGHUP, the display gone), the window
    // asks nothing and keeps copies of its unsaved pages for the next start.
    const EndSignals endSignals([&form] { form.WriteCopiesForTheEnd(); });

    // Pages that an instance which is gone left unsaved come first, so that
    // the file named on the command line, if it is one of them, finds its
    // restored page.
    Application.Run([&] { form.OfferKeptCopies(); });
    if (argc > 1) {
        // The name's own bytes, which need not be UTF-8.
        const QString path = pathFromBytes(argv[1]);
        Application.Run([&] {
            try {
                form.OpenFile(path);
            } catch (const Exception& error) {
                throw Exception(TKalamoForm::OpeningErrorText(path, error.message()));
            }
        });
    }
    app.exec();
    return 0;
}
