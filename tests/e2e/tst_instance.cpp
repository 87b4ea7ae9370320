#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/Desktop.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Real kalamo processes on a private X server with a window manager, each
// test on a desktop of its own (its own runtime directory). The running
// instance is started with KALAMO_TEST_HOOKS=1, which makes it answer the
// message "Kalamo test: describe" (see app/TestHooks.h) with its window
// state, its modal box and its pages, written to the file named by the atom
// in wParam.

namespace {

const QString kKalamo = QStringLiteral(KALAMO_BINARY_DIR "/app/kalamo");
const QString kPeer = QStringLiteral(KALAMO_BINARY_DIR "/tests/e2e/instance_peer");

struct Page {
    QString caption;
    QString hint;
};

struct Description {
    bool valid = false;
    qulonglong windowId = 0;
    bool minimized = false;
    bool visible = false;
    QString focus;
    qulonglong modalId = 0;
    QString modalText;
    std::vector<Page> pages;

    QStringList hints() const
    {
        QStringList list;
        for (const Page& page : pages)
            list << page.hint;
        return list;
    }
};

std::vector<HWND> g_windows;

bool collect(HWND window, LPARAM)
{
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && QByteArray(name) == "TKalamoForm")
        g_windows.push_back(window);
    return true;
}

std::vector<HWND> mainWindows()
{
    g_windows.clear();
    EnumWindows(collect, 0);
    return g_windows;
}

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QStringList missing = e2e::XSession::missingTools(e2e::WindowManager::Openbox);
        if (!missing.isEmpty())
            QSKIP(qPrintable("not installed: " + missing.join(", ")));
        QVERIFY(QFile::exists(kKalamo));
        QVERIFY2(m_session.start(e2e::WindowManager::Openbox), qPrintable(m_session.error()));
        // Every process of a test inherits these; XDG_RUNTIME_DIR is set
        // per test, so that each test is a desktop of its own.
        qputenv("DISPLAY", m_session.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("KALAMO_TEST_HOOKS", "1");
    }

    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid() && m_files->isValid());
        ::chmod(QFile::encodeName(m_runtime->path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
        FindInstanceMsg = RegisterWindowMessageA(kFindInstanceMessageName);
        m_describe = RegisterWindowMessageA("Kalamo test: describe");
        QVERIFY(FindInstanceMsg && m_describe);
    }

    void cleanup()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        m_processes.clear();
    }

    void secondStartRestoresMinimisedInstance()
    {
        HWND window = startRunningInstance();
        QVERIFY(window);
        const Description before = describe(window);
        QVERIFY(before.visible && !before.minimized);
        QVERIFY(minimise(window));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY(!describe(window).minimized && describe(window).visible);
        // Still the one window: the second start made none.
        QCOMPARE(mainWindows().size(), std::size_t(1));
        QCOMPARE(describe(window).pages.size(), std::size_t(0));
    }

    void restoreGivesTheFocusBack()
    {
        const QString file = m_files->filePath("Unit1.pas");
        writeFile(file, "unit Unit1;\n");
        HWND window = startRunningInstance({file});
        QVERIFY(window);
        QTRY_COMPARE(describe(window).focus, QStringLiteral("TRichEdit"));
        QVERIFY(minimise(window));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QTRY_VERIFY(!describe(window).minimized);
        QTRY_COMPARE(describe(window).focus, QStringLiteral("TRichEdit"));
    }

    void secondStartBringsTheInstanceToTheFront()
    {
        HWND window = startRunningInstance();
        QVERIFY(window);
        const QString kalamoWindow = QString::number(describe(window).windowId);
        QProcess* other = track(new QProcess);
        other->start("xmessage", {"-center", "another program"});
        QStringList others;
        m_session.xdotool({"search", "--sync", "--onlyvisible", "--class", "Xmessage"}, &others);
        QVERIFY(!others.isEmpty());
        m_session.xdotool({"windowactivate", "--sync", others[0]});
        QStringList active;
        m_session.xdotool({"getactivewindow"}, &active);
        QCOMPARE(active, others.mid(0, 1));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY(
            m_session.xdotool({"getactivewindow"}, &active) == 0 && active == QStringList {kalamoWindow});
    }

    void firstStartOpensTheFirstParameter_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("hints");
        QTest::addColumn<QString>("box");
        QTest::addRow("no parameter") << QStringList {} << QStringList {} << "";
        QTest::addRow("existing file, the rest ignored")
            << QStringList {"@/Unit1.pas", "@/notes.txt"} << QStringList {"@/Unit1.pas"} << "";
        QTest::addRow("relative path kept as given")
            << QStringList {"Unit1.pas"} << QStringList {"Unit1.pas"} << "";
        QTest::addRow("a file named like a Qt option")
            << QStringList {"-reverse"} << QStringList {"-reverse"} << "";
        QTest::addRow("missing file")
            << QStringList {"@/gone.pas"} << QStringList {} << "Zbiór '@/gone.pas' nie istnieje";
        // The open fails after the page was made; the box comes before the
        // event loop runs, and the page stays.
        QTest::addRow("unreadable file") << QStringList {"!"} << QStringList {"!"} << "Error opening ! - *";
    }

    void firstStartOpensTheFirstParameter()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, hints);
        QFETCH(QString, box);
        writeFile(m_files->filePath("Unit1.pas"), "unit Unit1;\n");
        writeFile(m_files->filePath("notes.txt"), "notes\n");
        writeFile(m_files->filePath("-reverse"), "not an option\n");
        const QString unreadable = arguments.contains("!") ? unreadableFile() : QString();
        if (arguments.contains("!") && unreadable.isEmpty())
            QSKIP("no file that this user cannot read");
        for (QStringList* list : {&arguments, &hints}) {
            list->replaceInStrings("@", m_files->path());
            list->replaceInStrings("!", unreadable);
        }
        box.replace("@", m_files->path()).replace("!", unreadable);

        HWND window = startRunningInstance(arguments);
        QVERIFY(window);
        if (!box.isEmpty()) {
            QTRY_VERIFY(describe(window).modalId != 0);
            const QString shown = describe(window).modalText;
            if (box.endsWith('*'))
                QVERIFY2(shown.startsWith(box.chopped(1)), qPrintable(shown));
            else
                QCOMPARE(shown, box);
        } else {
            QCOMPARE(describe(window).modalId, 0ull);
        }
        QCOMPARE(describe(window).hints(), hints);
        // Closing the window ends the running instance with status 0.
        QProcess* instance = m_processes.front().get();
        if (!box.isEmpty())
            dismissBox(describe(window).modalId);
        QTRY_COMPARE(describe(window).modalId, 0ull);
        m_session.xdotool({"windowactivate", "--sync", QString::number(describe(window).windowId)});
        m_session.xdotool({"key", "--clearmodifiers", "alt+F4"});
        QVERIFY(instance->waitForFinished(10000));
        QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance->exitCode(), 0);
    }

    void secondStartHandsOverTheFirstParameter_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::addRow("absolute path") << QStringList {"@/b/Unit1.pas"} << "b"
                                       << "@/b/Unit1.pas";
        QTest::addRow("only the first of three")
            << QStringList {"@/b/Unit1.pas", "@/b/notes.txt", "@/a/Unit1.pas"} << "b"
            << "@/b/Unit1.pas";
        QTest::addRow("relative path names the file in the second start's folder")
            << QStringList {"Unit1.pas"} << "b"
            << "@/b/Unit1.pas";
        QTest::addRow("relative path into a subfolder") << QStringList {"../b/notes.txt"} << "a"
                                                        << "@/a/../b/notes.txt";
    }

    void secondStartHandsOverTheFirstParameter()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        const QString root = m_files->path();
        for (const char* name : {"a", "b"})
            QVERIFY(QDir(root).mkpath(name));
        // The same name in both folders: a relative path resolved in the
        // running instance's folder (a) would open the wrong one.
        for (const char* path : {"/a/Unit1.pas", "/b/Unit1.pas", "/b/notes.txt"})
            writeFile(root + path, QByteArray("unit from ") + path + ";\n");
        for (QString& argument : arguments)
            argument.replace("@", root);
        expected.replace("@", root);

        HWND window = startRunningInstance({}, root + "/a");
        QVERIFY(window);
        QProcess* second = start(arguments, root + "/" + folder);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        const Description after = describe(window);
        QCOMPARE(after.hints(), QStringList {expected});
        QCOMPARE(after.pages[0].caption, QFileInfo(expected).fileName());
        QCOMPARE(mainWindows().size(), std::size_t(1));
    }

    void senderWaitsUntilTheOpenAndItsBoxAreDone()
    {
        // A file that exists but cannot be read: the open fails inside the
        // handler and its error box is shown before the handler returns.
        const QString unreadable = unreadableFile();
        if (unreadable.isEmpty())
            QSKIP("no file that this user cannot read");
        HWND window = startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({unreadable});
        QTRY_VERIFY(describe(window).modalId != 0);
        const Description shown = describe(window);
        QVERIFY2(
            shown.modalText.startsWith("Error opening " + unreadable + " - "), qPrintable(shown.modalText));
        QTest::qWait(300);
        QCOMPARE(second->state(), QProcess::Running);

        dismissBox(shown.modalId);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(describe(window).modalId, 0ull);
    }

    void missingFileBoxComesAfterTheSenderEnds_data()
    {
        QTest::addColumn<QString>("parameter");
        QTest::addColumn<QString>("shown");
        QTest::addRow("missing file") << "@/nothing.pas"
                                      << "@/nothing.pas";
        QTest::addRow("empty parameter") << ""
                                         << "";
    }

    void missingFileBoxComesAfterTheSenderEnds()
    {
        QFETCH(QString, parameter);
        QFETCH(QString, shown);
        parameter.replace("@", m_files->path());
        shown.replace("@", m_files->path());
        HWND window = startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({parameter});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QTRY_VERIFY(describe(window).modalId != 0);
        const Description after = describe(window);
        QCOMPARE(after.modalText, QStringLiteral("Zbiór '%1' nie istnieje").arg(shown));
        QCOMPARE(after.pages.size(), std::size_t(0));
        dismissBox(after.modalId);
        QTRY_COMPARE(describe(window).modalId, 0ull);
    }

    void longPathOpens()
    {
        QString folder = m_files->path();
        while (folder.size() < 290)
            folder += "/" + QString(40, 'd');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Unit1.pas";
        QVERIFY(path.size() > 300);
        writeFile(path, "unit Unit1;\n");
        HWND window = startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({path});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(describe(window).hints(), QStringList {path});
    }

    void foreignWindowOfTheSameClassName_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<qlonglong>("answer");
        QTest::addColumn<bool>("takesTheHandOver");
        QTest::addRow("letters in other case, right answer")
            << "TKALAMOFORM" << qlonglong(InstanceAnswer) << true;
        QTest::addRow("letters in other case, answer 0") << "tkalamoform" << 0ll << false;
        QTest::addRow("another class, right answer") << "TKalamoForm2" << qlonglong(InstanceAnswer) << false;
    }

    void foreignWindowOfTheSameClassName()
    {
        QFETCH(QString, className);
        QFETCH(qlonglong, answer);
        QFETCH(bool, takesTheHandOver);
        const QString log = m_files->filePath("peer.log");
        QProcess* peer = track(new QProcess);
        peer->start(kPeer, {className, QString::number(answer), log});
        QVERIFY(peer->waitForReadyRead(10000));
        const QString file = m_files->filePath("Unit1.pas");
        writeFile(file, "unit Unit1;\n");

        QProcess* kalamo = start({file});
        if (takesTheHandOver) {
            QVERIFY(kalamo->waitForFinished(10000));
            QCOMPARE(kalamo->exitCode(), 0);
            QCOMPARE(mainWindows().size(), std::size_t(0));
            QFile logFile(log);
            QVERIFY(logFile.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = logFile.readAll().split('\n');
            QCOMPARE(lines.count("query"), 1);
            QVERIFY(lines.contains("activate"));
            QVERIFY(lines.contains("openfile " + QFile::encodeName(file)));
        } else {
            // It became the running instance itself.
            QTRY_COMPARE(mainWindows().size(), std::size_t(1));
            QCOMPARE(describe(mainWindows()[0]).hints(), QStringList {file});
            QFile logFile(log);
            if (logFile.open(QIODevice::ReadOnly)) {
                const QByteArray content = logFile.readAll();
                QVERIFY2(!content.contains("activate") && !content.contains("openfile"), content.constData());
            }
        }
    }

    void failingRegistrationShowsTheBoxAndExits()
    {
        // A per-user directory that others could write into is refused.
        const QByteArray dir = QFile::encodeName(m_runtime->path()) + "/kalamo";
        ::mkdir(dir.constData(), 0700);
        QCOMPARE(::chmod(dir.constData(), 0777), 0);
        QProcess* kalamo = start({});
        // The error box is the one window the process ever shows.
        const QStringList windows = m_session.waitForWindows(kalamo->processId());
        QCOMPARE(windows.size(), 1);
        QCOMPARE(m_session.windowName(windows[0]), QStringLiteral("Kalamo"));
        QTest::qWait(200);
        QCOMPARE(m_session.windowsOf(kalamo->processId()), windows);
        QCOMPARE(kalamo->state(), QProcess::Running);
        dismissBox(windows[0].toULongLong());
        QVERIFY(kalamo->waitForFinished(10000));
        QCOMPARE(kalamo->exitCode(), 1);
    }

    void simultaneousSecondStartsAllArrive()
    {
        HWND window = startRunningInstance();
        QVERIFY(window);
        QStringList expected;
        std::vector<QProcess*> starts;
        for (int i = 0; i < 10; ++i) {
            const QString file = m_files->filePath(QStringLiteral("file%1.txt").arg(i));
            writeFile(file, QByteArray::number(i));
            expected << file;
        }
        for (const QString& file : expected)
            starts.push_back(start({file}));
        for (QProcess* process : starts) {
            QVERIFY(process->waitForFinished(20000));
            QCOMPARE(process->exitCode(), 0);
        }
        QStringList hints = describe(window).hints();
        hints.sort();
        expected.sort();
        QCOMPARE(hints, expected);
        QCOMPARE(mainWindows().size(), std::size_t(1));
    }

    void simultaneousFirstStartsGiveOneInstance()
    {
        QStringList files;
        for (int i = 0; i < 2; ++i) {
            files << m_files->filePath(QStringLiteral("first%1.txt").arg(i));
            writeFile(files.back(), "x");
        }
        QProcess* one = start({files[0]});
        QProcess* two = start({files[1]});
        // One of them hands over and ends; the other stays as the instance.
        QTRY_VERIFY_WITH_TIMEOUT(
            one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning, 15000);
        QProcess* ended = one->state() == QProcess::NotRunning ? one : two;
        QProcess* running = ended == one ? two : one;
        QCOMPARE(ended->exitCode(), 0);
        QCOMPARE(running->state(), QProcess::Running);
        QCOMPARE(mainWindows().size(), std::size_t(1));
        QStringList hints = describe(mainWindows()[0]).hints();
        hints.sort();
        QCOMPARE(hints, files);
    }

    void hundredHandOversInARow()
    {
        HWND window = startRunningInstance();
        QVERIFY(window);
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            const QString file = m_files->filePath(QStringLiteral("unit%1.txt").arg(i, 3, 10, QChar('0')));
            writeFile(file, "page " + QByteArray::number(i));
            expected << file;
        }
        for (const QString& file : expected) {
            QProcess second;
            second.start(kKalamo, {file});
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitCode(), 0);
        }
        QCOMPARE(describe(window).hints(), expected);
        QCOMPARE(mainWindows().size(), std::size_t(1));
    }

private:
    QProcess* track(QProcess* process)
    {
        m_processes.emplace_back(process);
        return process;
    }

    QProcess* start(const QStringList& arguments, const QString& folder = {})
    {
        QProcess* process = track(new QProcess);
        process->setWorkingDirectory(folder.isEmpty() ? m_files->path() : folder);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(kKalamo, arguments);
        return process;
    }

    HWND startRunningInstance(const QStringList& arguments = {}, const QString& folder = {})
    {
        start(arguments, folder);
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            const std::vector<HWND> windows = mainWindows();
            if (!windows.empty() && describe(windows[0]).visible)
                return windows[0];
            QThread::msleep(20);
        }
        return 0;
    }

    Description describe(HWND window)
    {
        Description description;
        const QString path = m_files->filePath("describe.out");
        QFile::remove(path);
        const ATOM atom = GlobalAddAtomA(QFile::encodeName(path).constData());
        const LRESULT result = SendMessageA(window, m_describe, atom, 0);
        GlobalDeleteAtom(atom);
        QFile file(path);
        if (result == 0 || !file.open(QIODevice::ReadOnly))
            return description;
        description.valid = true;
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
            const QStringList fields = line.split('\t');
            if (fields[0] == "window" && fields.size() == 4) {
                description.windowId = fields[1].toULongLong();
                description.minimized = fields[2] == "1";
                description.visible = fields[3] == "1";
            } else if (fields[0] == "focus" && fields.size() == 2) {
                description.focus = fields[1];
            } else if (fields[0] == "modal" && fields.size() >= 2) {
                description.modalId = fields[1].toULongLong();
                description.modalText = fields.mid(2).join('\t').replace("\\n", "\n");
            } else if (fields[0] == "page" && fields.size() == 3) {
                description.pages.push_back({fields[1], fields[2]});
            }
        }
        return description;
    }

    // As the user would, through the window manager. A request that comes
    // before the manager has taken the new window on is lost, so it is
    // repeated until the window reports itself minimised.
    bool minimise(HWND window)
    {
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

    void dismissBox(qulonglong windowId)
    {
        // The way a user would: bring the box up and press Enter.
        m_session.xdotool({"windowactivate", "--sync", QString::number(windowId)});
        m_session.xdotool({"key", "--clearmodifiers", "Return"});
    }

    // A file that exists but cannot be opened for reading.
    QString unreadableFile()
    {
        if (::geteuid() == 0) {
            const QString writeOnly = "/sys/bus/pci/rescan"; // even for root
            return QFileInfo(writeOnly).isFile() ? writeOnly : QString();
        }
        const QString locked = m_files->filePath("locked.txt");
        writeFile(locked, "secret");
        QFile::setPermissions(locked, {});
        return locked;
    }

    static void writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    e2e::XSession m_session;
    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_files;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    UINT m_describe = 0;
};

QTEST_GUILESS_MAIN(TestInstance)

#include "tst_instance.moc"
