#include "support/InstanceDesktop.h"

#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/UserDirectory.h"
#include "platform/text/FilePath.h"
#include "support/XSession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace e2e {

namespace {

std::vector<HWND>* g_windows = nullptr;

bool collect(HWND window, LPARAM)
{
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && QByteArray(name) == "TKalamoForm")
        g_windows->push_back(window);
    return true;
}

} // namespace

QStringList Description::hints() const
{
    QStringList list;
    for (const Page& page : pages)
        list << page.hint;
    return list;
}

InstanceDesktop::InstanceDesktop(const XSession& session)
    : m_session(session)
{
    ::chmod(QFile::encodeName(m_runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    registerMessages();
}

InstanceDesktop::~InstanceDesktop()
{
    for (auto& process : m_processes) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

bool InstanceDesktop::isValid() const
{
    return m_runtime.isValid() && m_files.isValid() && FindInstanceMsg != 0 && m_describe != 0;
}

QString InstanceDesktop::userDirectory() const
{
    return QString::fromStdString(desktop::userDirectoryPath());
}

bool InstanceDesktop::registerMessages()
{
    FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
    m_describe = RegisterWindowMessageA("Kalamo test: describe");
    return FindInstanceMsg != 0 && m_describe != 0;
}

QProcess* InstanceDesktop::startProgram(
    const QString& program, const QStringList& arguments, const QString& folder)
{
    auto* process = new QProcess;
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
        if (!windows.empty() && describe(windows[0]).visible)
            return windows[0];
        QThread::msleep(20);
    }
    return 0;
}

HWND InstanceDesktop::startRunningInstance(const QStringList& arguments, const QString& folder)
{
    start(arguments, folder);
    return waitForRunningInstance();
}

Description InstanceDesktop::describe(HWND window)
{
    Description description;
    const QString path = m_files.filePath("describe.out");
    QFile::remove(path);
    const ATOM atom = GlobalAddAtomA(QFile::encodeName(path).constData());
    const LRESULT result = SendMessageA(window, m_describe, atom, 0);
    GlobalDeleteAtom(atom);
    QFile file(path);
    if (result == 0 || !file.open(QIODevice::ReadOnly))
        return description;
    description.valid = true;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        const QString kind = QString::fromUtf8(fields[0]);
        auto text = [&](int i) { return QString::fromUtf8(fields.value(i)); };
        if (kind == "window" && fields.size() == 4) {
            description.windowId = fields[1].toULongLong();
            description.minimized = fields[2] == "1";
            description.visible = fields[3] == "1";
        } else if (kind == "focus" && fields.size() == 2) {
            description.focus = text(1);
        } else if (kind == "modal" && fields.size() >= 2) {
            description.modalId = fields[1].toULongLong();
            description.modalText = QString::fromUtf8(fields.mid(2).join('\t')).replace("\\n", "\n");
        } else if (kind == "page" && fields.size() == 3) {
            description.pages.push_back({text(1), pathFromBytes(fields[2])});
        }
    }
    return description;
}

std::vector<HWND> InstanceDesktop::mainWindows() const
{
    std::vector<HWND> windows;
    g_windows = &windows;
    EnumWindows(collect, 0);
    g_windows = nullptr;
    return windows;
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
