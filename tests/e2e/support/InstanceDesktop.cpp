/*
 * Gives a test a private desktop and drives kalamo on it. The constructor redirects this process's
 * own XDG variables, and the programs started later inherit them because startProgram sets no
 * environment, so test and programs share one desktop. Starting a program does not wait for its
 * window; the waiting functions then poll the window list and the described state. Minimising a
 * window and dismissing a box go through the session's xdotool instead of window messages.
 */
#include "support/InstanceDesktop.h"

#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/UserDirectory.h"
#include "support/XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

InstanceDesktop::InstanceDesktop(const XSession& session)
    : m_session(session)
{
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    // Both variables must be set before registerMessages, which would otherwise register the names
    // on the desktop this process used before.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_state.path()));
    registerMessages();
}

InstanceDesktop::~InstanceDesktop()
{
    // This runs before the members are destroyed, so the programs have been killed and waited for
    // while their folders still exist.
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

bool InstanceDesktop::isValid() const
{
    return m_runtime.isValid() && m_files.isValid() && FindInstanceMsg != 0;
}

QString InstanceDesktop::userDirectory() const
{
    return QString::fromStdString(desktop::userDirectoryPath());
}

bool InstanceDesktop::registerMessages()
{
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    // The second id is not kept, because describeKalamo registers the same name again for each
    // question.
    return FindInstanceMsg != 0 && RegisterWindowMessageA("Kalamo test: describe") != 0;
}

QProcess* InstanceDesktop::startProgram(
    const QString& program, const QStringList& arguments, const QString& folder)
{
    auto* process = new QProcess;
    // m_processes owns the process; the pointer returned stays usable until this object is
    // destroyed.
    m_processes.emplace_back(process);
    process->setWorkingDirectory(folder.isEmpty() ? m_files.path() : folder);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(program, arguments);
    return process;
}

QProcess* InstanceDesktop::start(const QStringList& arguments, const QString& folder)
{
    return startProgram(kalamoPath(), arguments, folder);
}

QString InstanceDesktop::errorOutput(QProcess* process)
{
    return QString::fromLocal8Bit(process->readAllStandardError());
}

HWND InstanceDesktop::waitForRunningInstance(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const std::vector<HWND> windows = mainWindows();
        // Only the first listed window is asked. One that is listed but not yet visible counts as
        // not there, and the loop looks again.
        if (!windows.empty() && describe(windows[0]).visible)
            return windows[0];
        QThread::msleep(20);
    }
    return 0;
}

HWND InstanceDesktop::startRunningInstance(const QStringList& arguments, const QString& folder)
{
    // The window returned is not matched to this process: if another instance is already showing,
    // its window may be the one found.
    start(arguments, folder);
    return waitForRunningInstance();
}

KalamoState InstanceDesktop::describe(HWND window)
{
    return describeKalamo(window, m_files.filePath("describe.out"));
}

std::vector<HWND> InstanceDesktop::mainWindows() const
{
    return kalamoWindows();
}

bool InstanceDesktop::minimise(HWND window)
{
    // A request that comes before the manager has taken the new window on is
    // lost, so it is repeated until the window reports itself minimised.
    const QString id = QString::number(describe(window).windowId);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000) {
        m_session.xdotool({"windowminimize", id});
        // Ten looks 50 ms apart give each request about half a second to take effect before it is
        // repeated.
        for (int i = 0; i < 10; ++i) {
            if (describe(window).minimized)
                return true;
            QThread::msleep(50);
        }
    }
    return false;
}

void InstanceDesktop::dismissBox(qulonglong windowId)
{
    // The way a user would: bring the box up and press Enter.
    m_session.xdotool({"windowactivate", "--sync", QString::number(windowId)});
    m_session.xdotool({"key", "--clearmodifiers", "Return"});
}

QString InstanceDesktop::unreadableFile()
{
    // Permission bits do not stop root, so a file locked by removing them would still open.
    if (::geteuid() == 0) {
        const QString writeOnly = "/sys/bus/pci/rescan"; // even for root
        return QFileInfo(writeOnly).isFile() ? writeOnly : QString();
    }
    const QString locked = m_files.filePath("locked.txt");
    writeFile(locked, "secret");
    QFile::setPermissions(locked, {});
    return locked;
}

bool InstanceDesktop::writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace e2e
