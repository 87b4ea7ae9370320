#pragma once

// One desktop of the user for one end-to-end test: a runtime folder of its
// own (XDG_RUNTIME_DIR of this process and of every kalamo it starts), a
// folder for files, kalamo processes started with the test hooks on, and
// the running instance's state as those hooks report it (app/TestHooks.h).

#include "platform/desktop/Desktop.h"
#include "support/KalamoState.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace e2e {

class XSession;

class InstanceDesktop {
public:
    // Sets up the folders and points this process's XDG_RUNTIME_DIR at the
    // new runtime folder, and XDG_STATE_HOME at a state folder of its own;
    // the registered messages of the tests are registered there.
    explicit InstanceDesktop(const XSession& session);
    ~InstanceDesktop();
    InstanceDesktop(const InstanceDesktop&) = delete;
    InstanceDesktop& operator=(const InstanceDesktop&) = delete;

    bool isValid() const;
    QString files() const { return m_files.path(); }
    QString runtime() const { return m_runtime.path(); }
    // The folder where the desktop's tables and windows live.
    QString userDirectory() const;

    // Registers the query and the describe message (again, after a test
    // has replaced the tables).
    bool registerMessages();

    // Starts kalamo in `folder` (the files folder by default). Its output is
    // kept, standard error apart (errorOutput()).
    QProcess* start(const QStringList& arguments, const QString& folder = {});
    // Starts a program other than kalamo, tracked like one.
    QProcess* startProgram(const QString& program, const QStringList& arguments, const QString& folder = {});
    static QString errorOutput(QProcess* process);

    // Starts kalamo and waits until its main window is listed and visible.
    HWND startRunningInstance(const QStringList& arguments = {}, const QString& folder = {});
    // Waits for a listed, visible main window.
    HWND waitForRunningInstance(int timeoutMs = 15000);

    KalamoState describe(HWND window);
    std::vector<HWND> mainWindows() const;

    // As the user would, through the window manager.
    bool minimise(HWND window);
    void dismissBox(qulonglong windowId);

    // A file that exists but cannot be opened for reading; empty when this
    // user can read everything.
    QString unreadableFile();

    static bool writeFile(const QString& path, const QByteArray& content);

private:
    const XSession& m_session;
    QTemporaryDir m_runtime;
    QTemporaryDir m_files;
    // Where its instances keep the copies of their unsaved pages.
    QTemporaryDir m_state;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

} // namespace e2e
