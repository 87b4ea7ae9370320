/*
 * Runs a private X server with an optional window manager, and starts helper tools and kalamo on
 * it. XSession::start first learns the display number from the server; environment() then passes
 * it, with the session's folders, to the programs started afterwards, leaving this process's own
 * environment alone. Questions about windows are answered by running xdotool, xprop or xwininfo
 * and reading their printed text. KalamoProcess takes the same environment but replaces the state
 * folder with its own.
 */
#include "support/XSession.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace e2e {

namespace {

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
// The timeout does not interrupt a condition that is itself slow.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Asks the process to end and kills it if it is still there after 3 seconds. Accepts an empty
// pointer and leaves the pointer empty.
void stop(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
    process.reset();
}

} // namespace

XSession::~XSession()
{
    // The manager is a client of the server, so it goes first, while its display still exists.
    stop(m_windowManager);
    stop(m_server);
}

QStringList XSession::missingTools(WindowManager wm)
{
    QStringList tools {QStringLiteral("Xvfb"), QStringLiteral("xdotool")};
    // A test that wants no manager can thus run where openbox is not installed.
    if (wm == WindowManager::Openbox)
        tools << QStringLiteral("openbox");
    QStringList missing;
    for (const QString& tool : tools) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing << tool;
    }
    return missing;
}

bool XSession::start(WindowManager wm)
{
    m_runtime = std::make_unique<QTemporaryDir>();
    // XDG_RUNTIME_DIR has to be a folder that only its owner can access.
    QFile::setPermissions(m_runtime->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_config = std::make_unique<QTemporaryDir>();

    // Xvfb picks a free display and writes its number to the descriptor.
    // Without -noreset the server resets whenever its last client leaves (a
    // killed kalamo, or the xdotool that just looked for its window), and a
    // kalamo connecting meanwhile is refused and aborts.
    m_server = std::make_unique<QProcess>();
    // Standard output carries the display number (descriptor 1 below), so error text must not mix
    // with it; it is kept for the failure message.
    m_server->setProcessChannelMode(QProcess::SeparateChannels);
    m_server->start(QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
            QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
            QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server->waitForStarted(5000)) {
        m_error = QStringLiteral("Xvfb did not start");
        return false;
    }
    QByteArray number;
    QDeadlineTimer deadline(10000);
    // The number may arrive in pieces, such as "1" and then "2\n", so reading goes on until the
    // newline; the display is then ":12". A server that has ended stops the wait early.
    while (!number.contains('\n') && !deadline.hasExpired()) {
        if (m_server->state() == QProcess::NotRunning)
            break;
        m_server->waitForReadyRead(100);
        number += m_server->readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty()) {
        m_error = QStringLiteral("Xvfb gave no display: ")
            + QString::fromLocal8Bit(m_server->readAllStandardError());
        return false;
    }
    m_display = QLatin1Char(':') + QString::fromLatin1(number);

    return wm == WindowManager::None || startWindowManager();
}

bool XSession::startWindowManager()
{
    m_windowManager = std::make_unique<QProcess>();
    // environment() reads m_display, so the server's number must be known before this point.
    QProcessEnvironment env = environment();
    m_windowManager->setProcessEnvironment(env);
    m_windowManager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager->waitForStarted(5000)) {
        m_error = QStringLiteral("openbox did not start");
        return false;
    }
    // The manager is in charge once it owns the screen's selection.
    const bool managing = waitFor(
        [this] {
            QProcess probe;
            probe.setProcessEnvironment(environment());
            probe.start(QStringLiteral("xprop"),
                {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            probe.waitForFinished(3000);
            // While no manager has set the property, xprop prints a message without a window id,
            // and waitFor probes again.
            return probe.readAllStandardOutput().contains("window id");
        },
        20000);
    if (!managing) {
        m_error = QStringLiteral("openbox did not take the screen (%1): %2")
                      .arg(m_windowManager->state() == QProcess::Running ? QStringLiteral("running")
                                                                         : QStringLiteral("ended"))
                      .arg(QString::fromLocal8Bit(m_windowManager->readAllStandardError()));
        return false;
    }
    return true;
}

QProcessEnvironment XSession::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    // Together with removing WAYLAND_DISPLAY below, this keeps Qt programs on the private X server
    // even when the tests run inside a Wayland session.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir());
    // The copies of unsaved pages stay with the session too.
    env.insert(QStringLiteral("XDG_STATE_HOME"), runtimeDir() + QStringLiteral("/state"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Otherwise programs could register with the session manager of the desktop the tests are run
    // from.
    env.remove(QStringLiteral("SESSION_MANAGER"));
    return env;
}

QString XSession::runtimeDir() const
{
    return m_runtime ? m_runtime->path() : QString();
}

QString XSession::configDir() const
{
    return m_config ? m_config->path() : QString();
}

int XSession::xdotool(const QStringList& arguments, QStringList* output, int timeoutMs) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    // A tool that cannot be started ends up here too, not only one that takes too long. The
    // caller's output list is then left as it was.
    if (!tool.waitForFinished(timeoutMs)) {
        tool.kill();
        tool.waitForFinished(1000);
        return -1;
    }
    if (output) {
        output->clear();
        const QList<QByteArray> lines = tool.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            if (!line.trimmed().isEmpty())
                *output << QString::fromUtf8(line.trimmed());
        }
    }
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

QStringList XSession::windowsOf(qint64 pid) const
{
    QStringList windows;
    // The exit code is not needed: a search without a match prints no ids and leaves the list
    // empty.
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                QString::number(pid)},
        &windows);
    return windows;
}

QString XSession::windowName(const QString& window) const
{
    QStringList lines;
    xdotool({QStringLiteral("getwindowname"), window}, &lines);
    // Gives an empty string when xdotool printed nothing, for instance because the window has
    // gone.
    return lines.value(0);
}

QString XSession::run(const QString& program, const QStringList& arguments) const
{
    QProcess tool;
    tool.setProcessEnvironment(environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(10000)) {
        tool.kill();
        tool.waitForFinished(1000);
    }
    // After a failure or timeout this is whatever was printed until then, possibly nothing, so
    // callers must cope with text that lacks what they look for.
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

QRect XSession::clientGeometry(const QString& window) const
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
    auto field = [&](const QString& name) {
        // The minus sign is allowed because a window can lie partly left of or above the screen. A
        // field that is not found becomes 0, so an unknown window gives a rectangle of zeros.
        const QRegularExpression re(QRegularExpression::escape(name) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(info).captured(1).toInt();
    };
    return QRect(field(QStringLiteral("Absolute upper-left X")),
        field(QStringLiteral("Absolute upper-left Y")), field(QStringLiteral("Width")),
        field(QStringLiteral("Height")));
}

QMargins XSession::frameExtents(const QString& window) const
{
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const QString text
        = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)")).match(text);
    // A window without the property, as when no manager has framed it, counts as having no frame.
    if (!m.hasMatch())
        return QMargins();
    // QMargins takes left, top, right, bottom, so the second and third numbers change places: "=
    // 1, 2, 20, 5" becomes left 1, top 20, right 2, bottom 5.
    return QMargins(
        m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

QStringList XSession::waitForWindows(qint64 pid, int count, int timeoutMs) const
{
    QStringList windows;
    // On a timeout the last list found is returned even if it is shorter than count, so the caller
    // has to check its size.
    waitFor(
        [&] {
            windows = windowsOf(pid);
            return windows.size() >= count;
        },
        timeoutMs);
    return windows;
}

QString kalamoPath()
{
    // The folder is fixed when the tests are built; the macro must be a string literal to join
    // with the rest.
    return QStringLiteral(KALAMO_BINARY_DIR "/app/kalamo");
}

KalamoProcess::KalamoProcess(const XSession& session)
    : m_session(session)
{
    // output() thus returns standard output and standard error together.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

KalamoProcess::~KalamoProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

void KalamoProcess::start(const QStringList& arguments)
{
    QProcessEnvironment environment = m_session.environment();
    // Replaces the session's shared state folder, so that processes on one session do not meet
    // each other's copies of unsaved pages. The session's own settings stay unchanged, since
    // environment is a copy.
    environment.insert(QStringLiteral("XDG_STATE_HOME"), m_state.path());
    m_process.setProcessEnvironment(environment);
    m_process.start(kalamoPath(), arguments);
    m_process.waitForStarted(10000);
}

bool KalamoProcess::waitForExit(int timeoutMs)
{
    if (m_process.waitForFinished(timeoutMs))
        return true;
    // A process that outlasts the timeout is killed, so that it does not stay on the display and
    // disturb what follows.
    m_process.kill();
    m_process.waitForFinished(3000);
    return false;
}

QString KalamoProcess::output()
{
    // Reading takes the text out of the process's buffer, so a second call returns only what has
    // arrived since.
    return QString::fromLocal8Bit(m_process.readAll());
}

} // namespace e2e
