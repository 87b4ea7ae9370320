#pragma once

// Support for end-to-end tests: a private X server (Xvfb on a free display),
// optionally with a window manager, xdotool to find and drive windows, and
// kalamo processes that run with that display and a runtime folder of their
// own, so that tests can run side by side.

#include <QMargins>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace e2e {

enum class WindowManager { None, Openbox };

class XSession {
public:
    XSession() = default;
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    // The programs a session needs that are not on PATH; empty when all are.
    static QStringList missingTools(WindowManager wm = WindowManager::None);

    // Starts the server on a display that it picks itself (-displayfd), and
    // the window manager. False, with error() set, when either fails.
    bool start(WindowManager wm = WindowManager::None);
    // Starts openbox on a running server, for instance after a window is
    // already shown; returns once it manages the screen.
    bool startWindowManager();
    QString error() const { return m_error; }

    // ":N".
    QString display() const { return m_display; }

    // For child processes: this display through xcb, and a runtime folder
    // (mode 0700) and a settings folder (XDG_CONFIG_HOME, empty at the
    // start) that belong to this session alone, so that no developer's own
    // settings reach the programs.
    QProcessEnvironment environment() const;
    QString runtimeDir() const;
    QString configDir() const;

    // Runs xdotool on this display; returns its exit status and, if asked,
    // its output lines.
    int xdotool(const QStringList& arguments, QStringList* output = nullptr, int timeoutMs = 10000) const;

    // The visible windows of a process (by _NET_WM_PID).
    QStringList windowsOf(qint64 pid) const;
    QString windowName(const QString& window) const;
    // The client area on the screen, and the frame around it that a window
    // manager has announced (none without one).
    QRect clientGeometry(const QString& window) const;
    QMargins frameExtents(const QString& window) const;

    // Runs a program of the X tools on this display; returns its output.
    QString run(const QString& program, const QStringList& arguments) const;

    // Waits until the process shows at least `count` visible windows.
    QStringList waitForWindows(qint64 pid, int count = 1, int timeoutMs = 15000) const;

private:
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_windowManager;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_config;
    QString m_display;
    QString m_error;
};

// The kalamo executable of this build tree.
QString kalamoPath();

// A kalamo process on a session's display. Killed if still running when
// the object goes.
class KalamoProcess {
public:
    explicit KalamoProcess(const XSession& session);
    ~KalamoProcess();

    void start(const QStringList& arguments = {});
    qint64 pid() const { return m_process.processId(); }
    // Waits for the exit; false (after killing it) when it does not end in
    // time.
    bool waitForExit(int timeoutMs = 15000);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString output();

    QProcess& process() { return m_process; }

private:
    const XSession& m_session;
    QProcess m_process;
    // The copies of its unsaved pages, kept from every other process's: a
    // test that kills one is not met by its pages at the next start.
    QTemporaryDir m_state;
};

} // namespace e2e
