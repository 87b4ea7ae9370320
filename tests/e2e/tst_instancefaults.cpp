#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/Desktop.h"
#include "platform/desktop/Frame.h"
#include "platform/desktop/UserDirectory.h"
#include "support/InstanceDesktop.h"
#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <csignal>
#include <memory>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

// Real kalamo processes under bursts and faults: hundreds of starts at once,
// peers that connect and say nothing, a stopped instance, damaged tables in
// the user's folder, hand-overs that cannot be made. Each test is a desktop
// of its own (see InstanceDesktop). The waits on processes are generous
// guards against a hang, never a measure of speed.

namespace {

constexpr int kGuardMs = 120000;

// The bytes of the shared tables, spelt out here as the format has them,
// so that a fixture does not depend on the code that reads it.
void putLE(QByteArray& out, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray messageRecord(quint64 number, const QByteArray& name)
{
    QByteArray out;
    putLE(out, number, 4);
    putLE(out, quint64(name.size()), 2);
    return out + name;
}

QByteArray atomRecord(quint64 atom, const QByteArray& name, quint64 pid)
{
    struct stat ns { };
    ::stat("/proc/self/ns/pid", &ns);
    QByteArray out;
    putLE(out, atom, 2);
    putLE(out, quint64(name.size()), 2);
    out += name;
    putLE(out, 1, 2);
    putLE(out, pid, 4);
    putLE(out, quint64(ns.st_ino), 8);
    putLE(out, 1, 4);
    return out;
}

// The pid of a process that has ended.
qint64 endedPid()
{
    QProcess ended;
    ended.start("true");
    ended.waitForFinished();
    return ended.processId() ? ended.processId() : 999999;
}

// An atom table with every atom taken, each held by `pid`.
QByteArray fullAtomTable(qint64 pid)
{
    QByteArray table;
    for (int atom = 0xC000; atom <= 0xFFFF; ++atom)
        table += atomRecord(quint64(atom), "/left/behind/" + QByteArray::number(atom) + ".pas", quint64(pid));
    return table;
}

// A connection to a window's endpoint that this test drives by hand.
desktop::Fd connectTo(const QString& entryPath)
{
    desktop::Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(entryPath);
    if (!socket || std::size_t(path.size()) >= sizeof address.sun_path)
        return {};
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()) + 1);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};
    return socket;
}

} // namespace

class TestInstanceFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QStringList missing = e2e::XSession::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable("not installed: " + missing.join(", ")));
        QVERIFY(QFile::exists(e2e::kalamoPath()));
        QVERIFY2(m_session.start(), qPrintable(m_session.error()));
        qputenv("DISPLAY", m_session.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("KALAMO_TEST_HOOKS", "1");
    }

    void init()
    {
        m_desktop = std::make_unique<e2e::InstanceDesktop>(m_session);
        QVERIFY(m_desktop->isValid());
    }

    void cleanup() { m_desktop.reset(); }

    void burstOfStartsOpensEveryFileOnce()
    {
        constexpr int kStarts = 400;
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QStringList expected;
        for (int i = 1; i <= kStarts; ++i) {
            const QString file = filePath(QStringLiteral("u%1.pas").arg(i));
            QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit u" + QByteArray::number(i) + ";\n"));
            expected << file;
        }
        QVERIFY(QDir(m_desktop->files()).mkdir("status"));
        // All at once, as a shell loop starts them, each noting its status.
        const QString burst = QStringLiteral(
            "for i in $(seq %1); do (\"$0\" \"u$i.pas\"; echo $? > \"status/$i\") & done; wait")
                                  .arg(kStarts);
        QElapsedTimer timer;
        timer.start();
        QProcess* shell = m_desktop->startProgram("bash", {"-c", burst, e2e::kalamoPath()});
        QVERIFY(shell->waitForFinished(600000));
        qInfo("%d starts handed over in %lld ms", kStarts, timer.elapsed());
        const QString errors = e2e::InstanceDesktop::errorOutput(shell);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        for (int i = 1; i <= kStarts; ++i) {
            QFile status(filePath(QStringLiteral("status/%1").arg(i)));
            QVERIFY(status.open(QIODevice::ReadOnly));
            QCOMPARE(status.readAll().trimmed(), QByteArray("0"));
        }

        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
        QStringList hints = m_desktop->describe(window).hints();
        QCOMPARE(hints.size(), kStarts);
        hints.sort();
        expected.sort();
        QCOMPARE(hints, expected);
    }

    void startGetsPastIdlePeers_data()
    {
        QTest::addColumn<QByteArray>("said"); // what each peer writes before it falls silent
        QTest::addRow("peers that say nothing") << QByteArray();
        const std::string frame = desktop::encodeFrame({desktop::FrameKind::Send, WM_USER + 1, 0, 0, {}});
        QTest::addRow("peers that send half a header") << QByteArray(frame.data(), 16);
    }

    void startGetsPastIdlePeers()
    {
        QFETCH(QByteArray, said);
        constexpr int kPeers = 300;
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        const QString entry = entryPath(window);
        QVERIFY(!entry.isEmpty());
        std::vector<desktop::Fd> peers;
        for (int i = 0; i < kPeers; ++i) {
            desktop::Fd peer = connectTo(entry);
            QVERIFY(peer);
            if (!said.isEmpty())
                QCOMPARE(::send(peer.get(), said.constData(), std::size_t(said.size()), MSG_NOSIGNAL),
                    ssize_t(said.size()));
            peers.push_back(std::move(peer));
        }

        const QString file = filePath("Unit1.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit Unit1;\n"));
        QProcess* start = m_desktop->start({file});
        QVERIFY(start->waitForFinished(kGuardMs));
        QVERIFY2(start->exitCode() == 0, qPrintable(e2e::InstanceDesktop::errorOutput(start)));
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
        QCOMPARE(m_desktop->describe(window).hints(), QStringList {file});
    }

    void stoppedInstanceIsReported()
    {
        QProcess* instance = m_desktop->start({});
        HWND window = m_desktop->waitForRunningInstance();
        QVERIFY(window);
        const pid_t pid = pid_t(instance->processId());
        QCOMPARE(::kill(pid, SIGSTOP), 0);
        const auto resume = qScopeGuard([pid] { ::kill(pid, SIGCONT); });

        const QString file = filePath("x.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit x;\n"));
        QProcess* start = m_desktop->start({file});
        QVERIFY(start->waitForFinished(kGuardMs));
        QCOMPARE(start->exitCode(), 1);
        const QString error = e2e::InstanceDesktop::errorOutput(start);
        QVERIFY2(error.contains("the running instance does not answer"), qPrintable(error));
        QVERIFY2(error.contains(file + " was not opened"), qPrintable(error));
        // It did not become an instance of its own beside the stopped one.
        QCOMPARE(m_desktop->mainWindows(), std::vector<HWND> {window});

        // Running again, the instance does not act on the query or the file
        // of the start that gave up on it.
        QCOMPARE(::kill(pid, SIGCONT), 0);
        const e2e::KalamoState after = m_desktop->describe(window);
        QVERIFY(after.valid);
        QCOMPARE(after.pages.size(), std::size_t(0));
        QCOMPARE(after.modalId, 0ull);
    }

    void stoppedStartIsReported()
    {
        // A start that stopped while it was becoming the running instance
        // holds the start-up lock; others wait for it, but not for ever.
        desktop::Fd dir = desktop::openUserDirectory();
        QVERIFY(dir);
        desktop::FileLock held(dir.get(), "instance.lock", 1000);
        QVERIFY(held.held());
        QProcess* start = m_desktop->start({});
        QVERIFY(start->waitForFinished(kGuardMs));
        QCOMPARE(start->exitCode(), 1);
        const QString error = e2e::InstanceDesktop::errorOutput(start);
        QVERIFY2(error.contains("instance.lock") && error.contains("does not finish"), qPrintable(error));
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(0));
    }

    void damagedTablesHeal_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("kind"); // "bytes", "pipe", "folder" or "link"
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray query = kFindInstanceMessageName;
        QTest::addRow("messages: the query numbered like UM_OPENFILE")
            << "messages"
            << "bytes" << messageRecord(UM_OPENFILE, query);
        QTest::addRow("messages: a number past the last")
            << "messages"
            << "bytes" << messageRecord(0x10000, "Some other program's message");
        QTest::addRow("messages: two names with one number")
            << "messages"
            << "bytes" << messageRecord(0xC000, query) + messageRecord(0xC000, "Kalamo test: describe");
        QTest::addRow("messages: torn in a record")
            << "messages"
            << "bytes" << messageRecord(0xC000, query) + messageRecord(0xC001, "other").left(5);
        QTest::addRow("messages: a pipe in its place") << "messages"
                                                       << "pipe" << QByteArray();
        QTest::addRow("messages: a folder in its place") << "messages"
                                                         << "folder" << QByteArray();
        QTest::addRow("handles: all ones") << "handles"
                                           << "bytes" << QByteArray(8, '\xff');
        QTest::addRow("atoms: a link in its place") << "atoms"
                                                    << "link" << QByteArray();
        const qint64 ended = endedPid();
        // A writer killed between writing a shorter table and cutting the
        // file leaves the end of the longer one behind it.
        const QByteArray older = atomRecord(0xC001, "/tmp/an/older/and/longer/name.pas", quint64(ended));
        QTest::addRow("atoms: a killed writer's stale tail")
            << "atoms"
            << "bytes" << atomRecord(0xC000, "/tmp/a.pas", quint64(ended)) + older.mid(9);
        QTest::addRow("atoms: full, of names of killed starts") << "atoms"
                                                                << "bytes" << fullAtomTable(ended);
        std::mt19937 random(13);
        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage.append(char(random()));
        QTest::addRow("atoms: garbage") << "atoms"
                                        << "bytes" << garbage;
    }

    void damagedTablesHeal()
    {
        QFETCH(QString, table);
        QFETCH(QString, kind);
        QFETCH(QByteArray, bytes);
        const QString path = m_desktop->userDirectory() + "/" + table;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(QFile::remove(path) || !QFile::exists(path));
        if (kind == "bytes") {
            QVERIFY(e2e::InstanceDesktop::writeFile(path, bytes));
        } else if (kind == "pipe") {
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        } else if (kind == "folder") {
            QCOMPARE(::mkdir(name.constData(), 0700), 0);
        } else {
            QVERIFY(e2e::InstanceDesktop::writeFile(filePath("elsewhere"), {}));
            QCOMPARE(::symlink(QFile::encodeName(filePath("elsewhere")).constData(), name.constData()), 0);
        }
        // This process meets the instance through the same tables.
        QVERIFY(m_desktop->registerMessages());

        // A start, and a hand-over to it.
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        const QString file = filePath("Unit1.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit Unit1;\n"));
        QProcess* second = m_desktop->start({file});
        QVERIFY(second->waitForFinished(kGuardMs));
        QVERIFY2(second->exitCode() == 0, qPrintable(e2e::InstanceDesktop::errorOutput(second)));
        QCOMPARE(m_desktop->mainWindows(), std::vector<HWND> {window});
        const e2e::KalamoState after = m_desktop->describe(window);
        QCOMPARE(after.hints(), QStringList {file});
        QCOMPARE(after.modalId, 0ull);
        if (kind != "bytes") {
            struct stat st { };
            QCOMPARE(::lstat(name.constData(), &st), 0);
            QVERIFY(S_ISREG(st.st_mode));
        }
    }

    void refusedHandOvers_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("error");
        QTest::addRow("path longer than an atom holds") << "long"
                                                        << "the path is longer than 4096 bytes";
        // Past PATH_MAX the system still names the folder, but the path is
        // then too long for the hand-over.
        QTest::addRow("relative path from a folder deeper than PATH_MAX")
            << "deep"
            << "x.pas: the path is longer than 4096 bytes";
        QTest::addRow("relative path from a folder that was removed")
            << "removed"
            << "cannot hand over x.pas: the current folder has no name that can be given";
        QTest::addRow("atom table full") << "full"
                                         << "is full";
    }

    void refusedHandOvers()
    {
        QFETCH(QString, refusal);
        QFETCH(QString, error);
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        // The instance's own folder has an x.pas too: the start must not
        // hand it a name that it would take for this one.
        QVERIFY(e2e::InstanceDesktop::writeFile(filePath("x.pas"), "unit x;\n"));

        QProcess* start = nullptr;
        QString named;
        if (refusal == "long") {
            named = m_desktop->files() + "/" + QString(4100, 'x');
            start = m_desktop->start({named});
        } else if (refusal == "deep") {
            // Each step is short; together they are longer than PATH_MAX, so
            // the folder can be entered step by step but not named.
            QString script = "set -e; ";
            for (int i = 0; i < 20; ++i)
                script += "mkdir " + QString(250, QChar('a' + i % 26)) + " && cd "
                    + QString(250, QChar('a' + i % 26)) + "; ";
            script += "echo 'unit deep;' > x.pas; exec \"$0\" x.pas";
            start = m_desktop->startProgram("bash", {"-c", script, e2e::kalamoPath()});
            named = "x.pas";
        } else if (refusal == "removed") {
            const QString script = "mkdir gone && cd gone && rmdir ../gone && exec \"$0\" x.pas";
            start = m_desktop->startProgram("bash", {"-c", script, e2e::kalamoPath()});
            named = "x.pas";
        } else {
            QVERIFY(e2e::InstanceDesktop::writeFile(
                m_desktop->userDirectory() + "/atoms", fullAtomTable(QCoreApplication::applicationPid())));
            named = filePath("x.pas");
            start = m_desktop->start({named});
        }
        QVERIFY(start->waitForFinished(kGuardMs));
        QCOMPARE(start->exitCode(), 1);
        const QString said = e2e::InstanceDesktop::errorOutput(start);
        QVERIFY2(
            said.startsWith("kalamo: ") && said.contains(error) && said.contains(named), qPrintable(said));

        // The instance was given nothing to open: a later hand-over is its
        // only page, and no box came.
        if (refusal == "full")
            QVERIFY(QFile::remove(m_desktop->userDirectory() + "/atoms"));
        const QString later = filePath("later.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(later, "unit later;\n"));
        QProcess* next = m_desktop->start({later});
        QVERIFY(next->waitForFinished(kGuardMs));
        QCOMPARE(next->exitCode(), 0);
        const e2e::KalamoState after = m_desktop->describe(window);
        QCOMPARE(after.hints(), QStringList {later});
        QCOMPARE(after.modalId, 0ull);
    }

    void instanceInAnotherPidNamespace()
    {
        const QStringList unshare = unshareCommand();
        if (unshare.isEmpty())
            QSKIP("no PID namespace can be made here");
        // Its pid in its own namespace, which here belongs to no process.
        qint64 pid = 0;
        for (qint64 candidate = 40000; candidate < 4000000; candidate += 7919) {
            if (!QFile::exists(QStringLiteral("/proc/%1").arg(candidate))) {
                pid = candidate;
                break;
            }
        }
        QVERIFY(pid);
        const QString script
            = QStringLiteral("echo %1 > /proc/sys/kernel/ns_last_pid && \"$0\"; true").arg(pid - 1);
        m_desktop->startProgram(
            unshare.front(), unshare.mid(1) + QStringList {"sh", "-c", script, e2e::kalamoPath()});
        HWND window = m_desktop->waitForRunningInstance();
        QVERIFY(window);
        QVERIFY2(entryPath(window).contains(QStringLiteral(".%1.").arg(pid)), qPrintable(entryPath(window)));

        const QString file = filePath("Unit1.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit Unit1;\n"));
        QProcess* second = m_desktop->start({file});
        QVERIFY(second->waitForFinished(kGuardMs));
        QVERIFY2(second->exitCode() == 0, qPrintable(e2e::InstanceDesktop::errorOutput(second)));
        QCOMPARE(m_desktop->mainWindows(), std::vector<HWND> {window});
        QCOMPARE(m_desktop->describe(window).hints(), QStringList {file});
    }

private:
    QString filePath(const QString& name) const { return m_desktop->files() + "/" + name; }

    // The endpoint of a window, as the user's folder lists it.
    QString entryPath(HWND window) const
    {
        const QString prefix = QStringLiteral("w.%1.").arg(window, 0, 16);
        const QDir folder(m_desktop->userDirectory());
        for (const QString& name : folder.entryList(QDir::System)) {
            if (name.startsWith(prefix))
                return folder.filePath(name);
        }
        return {};
    }

    // How this machine lets us start a process in a PID namespace of its
    // own (as root directly, else inside a user namespace), or nothing.
    static QStringList unshareCommand()
    {
        for (const QStringList& command : {QStringList {"unshare", "--pid", "--fork", "--kill-child"},
                 QStringList {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--kill-child"}}) {
            QProcess probe;
            probe.start(command.front(),
                command.mid(1) + QStringList {"sh", "-c", "echo 5 > /proc/sys/kernel/ns_last_pid"});
            if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit
                && probe.exitCode() == 0)
                return command;
        }
        return {};
    }

    e2e::XSession m_session;
    std::unique_ptr<e2e::InstanceDesktop> m_desktop;
};

QTEST_GUILESS_MAIN(TestInstanceFaults)

#include "tst_instancefaults.moc"
