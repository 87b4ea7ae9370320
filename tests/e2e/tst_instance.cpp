/*
 * Runs real kalamo processes against each other to test that a desktop has one running instance: a
 * first start becomes it, a later start hands over its first parameter and exits. The X session is
 * started once for the whole class, while init and cleanup give each test row a fresh desktop
 * object. A typical test starts an instance, launches a second process, waits for that process to
 * end and then compares the instance's described state with what is expected. That order matters,
 * because an open that was handed over is finished before the sender exits, whereas window changes
 * and some boxes come later and have to be polled for.
 */
#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/Desktop.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"
#include "support/InstanceDesktop.h"
#include "support/RootWatcher.h"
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

#include <fcntl.h>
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

// Path of the helper program that foreignWindowOfTheSameClassName starts to own a window in
// kalamo's place. The build directory macro is pasted in as a string literal, so the path doesn't
// depend on the current directory.
const QString kPeer = QStringLiteral(KALAMO_BINARY_DIR "/tests/e2e/instance_peer");

} // namespace

// Qt Test runs the private slots in the order they are declared. It treats initTestCase, init,
// cleanup and the slots ending in _data as helpers around the tests, so renaming one of those
// would silently change its role.
class TestInstance : public QObject {
    Q_OBJECT

private slots:
    // A skip or a failure here keeps all the tests of the class from running, so a machine without
    // the X tools reports a skip instead of a row of failures.
    void initTestCase()
    {
        const QStringList missing = e2e::XSession::missingTools(e2e::WindowManager::Openbox);
        if (!missing.isEmpty())
            QSKIP(qPrintable("not installed: " + missing.join(", ")));
        QVERIFY(QFile::exists(e2e::kalamoPath()));
        // The server has to be up before its display name is read for DISPLAY below.
        QVERIFY2(m_session.start(e2e::WindowManager::Openbox), qPrintable(m_session.error()));
        // Every process of a test inherits these; XDG_RUNTIME_DIR is set
        // per test, so that each test is a desktop of its own.
        qputenv("DISPLAY", m_session.display().toLocal8Bit());
        // Pinned, because a value inherited from the caller, such as offscreen, would keep Qt from
        // opening windows on the private server.
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("KALAMO_TEST_HOOKS", "1");
    }

    // Called before each data row as well, so rows of one test don't see each other's files or
    // instance.
    void init()
    {
        m_desktop = std::make_unique<e2e::InstanceDesktop>(m_session);
        QVERIFY(m_desktop->isValid());
    }

    // Qt Test calls this after a failed or skipped test too, so the desktop is released even where
    // an assertion returned early from the test.
    void cleanup() { m_desktop.reset(); }

    void secondStartRestoresMinimisedInstance()
    {
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        const e2e::KalamoState before = m_desktop->describe(window);
        // Makes sure that being minimised below is a real change; otherwise the restore could seem
        // to work without having happened.
        QVERIFY(before.visible && !before.minimized);
        QVERIFY(m_desktop->minimise(window));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        // Polled, since the window manager may still be restoring the window when the second
        // process has already ended.
        QTRY_VERIFY(!m_desktop->describe(window).minimized && m_desktop->describe(window).visible);
        // Still the one window: the second start made none.
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
        // Without a parameter the second start only brings the window back and opens no page.
        QCOMPARE(m_desktop->describe(window).pages.size(), std::size_t(0));
    }

    void restoreGivesTheFocusBack()
    {
        const QString file = filePath("Unit1.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit Unit1;\n"));
        HWND window = m_desktop->startRunningInstance({file});
        QVERIFY(window);
        // The editor must hold the focus before the window is minimised, or there would be nothing
        // for the restore to give back.
        QTRY_COMPARE(m_desktop->describe(window).focus, QStringLiteral("TRichEdit"));
        QVERIFY(m_desktop->minimise(window));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QTRY_VERIFY(!m_desktop->describe(window).minimized);
        QTRY_COMPARE(m_desktop->describe(window).focus, QStringLiteral("TRichEdit"));
    }

    void secondStartBringsTheInstanceToTheFront()
    {
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        // Kept as decimal text, the form in which xdotool prints window ids, so the two can be
        // compared as strings.
        const QString kalamoWindow = QString::number(m_desktop->describe(window).windowId);
        m_desktop->startProgram("xmessage", {"-center", "another program"});
        QStringList others;
        // With --sync xdotool blocks until a matching window exists, which covers the time
        // xmessage needs to start.
        m_session.xdotool({"search", "--sync", "--onlyvisible", "--class", "Xmessage"}, &others);
        QVERIFY(!others.isEmpty());
        m_session.xdotool({"windowactivate", "--sync", others[0]});
        QStringList active;
        m_session.xdotool({"getactivewindow"}, &active);
        // Proves that the other program is in front before the second start. mid(0, 1) makes a
        // list of one id, the same shape as the output of getactivewindow.
        QCOMPARE(active, others.mid(0, 1));

        QProcess* second = start({});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // xdotool runs anew on each retry and refills the list, so the condition sees the current
        // active window.
        QTRY_VERIFY(
            m_session.xdotool({"getactivewindow"}, &active) == 0 && active == QStringList {kalamoWindow});
    }

    // In these rows @ stands for the test's files folder and an argument of just ! for a file the
    // user can't read; the test fills both in. A * at the end of a box text means that only the
    // part before it is compared.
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
        QVERIFY(e2e::InstanceDesktop::writeFile(filePath("Unit1.pas"), "unit Unit1;\n"));
        QVERIFY(e2e::InstanceDesktop::writeFile(filePath("notes.txt"), "notes\n"));
        QVERIFY(e2e::InstanceDesktop::writeFile(filePath("-reverse"), "not an option\n"));
        // Looks for a list element equal to !, so the unreadable file is asked for only in the row
        // that needs it.
        const QString unreadable = arguments.contains("!") ? m_desktop->unreadableFile() : QString();
        if (arguments.contains("!") && unreadable.isEmpty())
            QSKIP("no file that this user cannot read");
        // Both lists get the same substitution, so that the expected page names match the
        // arguments really passed.
        for (QStringList* list : {&arguments, &hints}) {
            list->replaceInStrings("@", m_desktop->files());
            list->replaceInStrings("!", unreadable);
        }
        box.replace("@", m_desktop->files()).replace("!", unreadable);

        // Started through start() and not startRunningInstance(), because the process object is
        // needed at the end to check how the instance exits.
        QProcess* instance = start(arguments);
        HWND window = m_desktop->waitForRunningInstance();
        QVERIFY(window);
        if (!box.isEmpty()) {
            QTRY_VERIFY(m_desktop->describe(window).modalId != 0);
            const QString shown = m_desktop->describe(window).modalText;
            // The end of an open error is the system's own reason, so for such a row only the text
            // before the star has to match.
            if (box.endsWith('*'))
                QVERIFY2(shown.startsWith(box.chopped(1)), qPrintable(shown));
            else
                QCOMPARE(shown, box);
        } else {
            QCOMPARE(m_desktop->describe(window).modalId, 0ull);
        }
        // Read while a box may still be open. This shows that the failed open has left its page
        // behind, and that a missing file made none.
        QCOMPARE(m_desktop->describe(window).hints(), hints);
        // Closing the window ends the running instance with status 0.
        if (!box.isEmpty())
            m_desktop->dismissBox(m_desktop->describe(window).modalId);
        // The box has to be gone before the key press below, as a modal box keeps input from the
        // main window.
        QTRY_COMPARE(m_desktop->describe(window).modalId, 0ull);
        // xdotool sends the key to whatever has the focus, so the main window must be active first
        // or Alt+F4 could close something else.
        m_session.xdotool(
            {"windowactivate", "--sync", QString::number(m_desktop->describe(window).windowId)});
        m_session.xdotool({"key", "--clearmodifiers", "alt+F4"});
        QVERIFY(instance->waitForFinished(10000));
        QCOMPARE(instance->exitStatus(), QProcess::NormalExit);
        QCOMPARE(instance->exitCode(), 0);
    }

    // The folder column is the working directory of the second start, below the files folder. The
    // running instance works in a throughout.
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
        // The start's folder is put in front of the name without tidying the result:
        // ../b/notes.txt given in a arrives as a/../b/notes.txt, with the dots still in it.
        QTest::addRow("relative path into a subfolder") << QStringList {"../b/notes.txt"} << "a"
                                                        << "@/a/../b/notes.txt";
    }

    void secondStartHandsOverTheFirstParameter()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        const QString root = m_desktop->files();
        for (const char* name : {"a", "b"})
            QVERIFY(QDir(root).mkpath(name));
        // The same name in both folders: a relative path resolved in the
        // running instance's folder (a) would open the wrong one.
        for (const char* path : {"/a/Unit1.pas", "/b/Unit1.pas", "/b/notes.txt"})
            QVERIFY(e2e::InstanceDesktop::writeFile(root + path, QByteArray("unit from ") + path + ";\n"));
        for (QString& argument : arguments)
            argument.replace("@", root);
        expected.replace("@", root);

        HWND window = m_desktop->startRunningInstance({}, root + "/a");
        QVERIFY(window);
        QProcess* second = start(arguments, root + "/" + folder);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // One look without polling is enough, because the sender ends only after the instance has
        // finished opening the file.
        const e2e::KalamoState after = m_desktop->describe(window);
        QCOMPARE(after.hints(), QStringList {expected});
        // The caption is the last part of the path alone, so @/a/../b/notes.txt shows as
        // notes.txt.
        QCOMPARE(after.pages[0].caption, QFileInfo(expected).fileName());
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
    }

    void senderWaitsUntilTheOpenAndItsBoxAreDone()
    {
        // A file that exists but cannot be read: the open fails inside the
        // handler and its error box is shown before the handler returns.
        const QString unreadable = m_desktop->unreadableFile();
        if (unreadable.isEmpty())
            QSKIP("no file that this user cannot read");
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({unreadable});
        QTRY_VERIFY(m_desktop->describe(window).modalId != 0);
        const e2e::KalamoState shown = m_desktop->describe(window);
        QVERIFY2(
            shown.modalText.startsWith("Error opening " + unreadable + " - "), qPrintable(shown.modalText));
        // Gives a sender that doesn't wait the time to exit. That it still runs afterwards shows
        // that the open box is holding it.
        QTest::qWait(300);
        QCOMPARE(second->state(), QProcess::Running);

        // Closing the box lets the handler return, and only then can the second process end.
        m_desktop->dismissBox(shown.modalId);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // Needs no polling: the sender has ended, so the handler that showed the box has returned.
        QCOMPARE(m_desktop->describe(window).modalId, 0ull);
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

    // The opposite order to an unreadable file: the sender is free to go while the box is still
    // up, so the test waits for the process first and for the box after it.
    void missingFileBoxComesAfterTheSenderEnds()
    {
        QFETCH(QString, parameter);
        QFETCH(QString, shown);
        parameter.replace("@", m_desktop->files());
        shown.replace("@", m_desktop->files());
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({parameter});
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // Polled, since the box may appear only after the sender has exited.
        QTRY_VERIFY(m_desktop->describe(window).modalId != 0);
        const e2e::KalamoState after = m_desktop->describe(window);
        QCOMPARE(after.modalText, QStringLiteral("Zbiór '%1' nie istnieje").arg(shown));
        QCOMPARE(after.pages.size(), std::size_t(0));
        m_desktop->dismissBox(after.modalId);
        QTRY_COMPARE(m_desktop->describe(window).modalId, 0ull);
    }

    void longPathOpens()
    {
        QString folder = m_desktop->files();
        // The length is built from folders of 40 letters each, because file systems commonly limit
        // a single name to 255 bytes while allowing much longer paths.
        while (folder.size() < 290)
            folder += "/" + QString(40, 'd');
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + "/Unit1.pas";
        QVERIFY(path.size() > 300);
        QVERIFY(e2e::InstanceDesktop::writeFile(path, "unit Unit1;\n"));
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QProcess* second = start({path});
        QVERIFY(second->waitForFinished(10000));
        // Comparing the whole path shows that the hand-over doesn't cut it short.
        QCOMPARE(m_desktop->describe(window).hints(), QStringList {path});
    }

    void fileNamesThatAreNotUtf8_data()
    {
        QTest::addColumn<bool>("handedOver");
        QTest::addRow("first start") << false;
        QTest::addRow("handed over") << true;
    }

    void fileNamesThatAreNotUtf8()
    {
        QFETCH(bool, handedOver);
        // "café" in Latin-1: the 0xE9 is no UTF-8 at all.
        const QByteArray folder = QFile::encodeName(m_desktop->files());
        // The hex escape ends at the dot only because a dot is no hex digit; a letter from a to f
        // straight after it would be read as part of the number.
        const QByteArray existing = folder + "/caf\xe9.pas";
        const QByteArray missing = folder + "/gon\xe9.pas";
        // Created with the system call so that the name reaches the disk as these exact bytes.
        // O_EXCL makes the call fail if the file is already there.
        const int fd = ::open(existing.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0 && ::write(fd, "unit Cafe;\n", 11) == 11);
        ::close(fd);
        // Relative names, so that the start makes them absolute; given as
        // bytes through the shell, as QProcess would encode them as text.
        const QString startWithName = QStringLiteral("exec \"$0\" \"$(printf '%1')\"");
        // sh -c takes the argument after the script as $0, here the kalamo binary. printf turns
        // the octal \351 into the single byte 0xE9, and exec replaces the shell, so the process id
        // and the exit code are those of kalamo itself.
        auto startNamed = [&](const char* name) {
            return m_desktop->startProgram("sh", {"-c", startWithName.arg(name), e2e::kalamoPath()});
        };

        HWND window = 0;
        if (handedOver) {
            window = m_desktop->startRunningInstance();
            QVERIFY(window);
            QProcess* second = startNamed("caf\\351.pas");
            QVERIFY(second->waitForFinished(20000));
            QCOMPARE(second->exitCode(), 0);
        } else {
            // Not waited for: with no instance around, this process becomes the instance and keeps
            // running.
            startNamed("caf\\351.pas");
            window = m_desktop->waitForRunningInstance();
            QVERIFY(window);
        }
        // A first start keeps the name as it was given; a hand-over makes it
        // absolute in the start's own folder.
        const QString hint = pathFromBytes(handedOver ? existing : QByteArray("caf\xe9.pas"));
        QTRY_COMPARE(m_desktop->describe(window).hints(), QStringList {hint});
        QCOMPARE(m_desktop->describe(window).modalId, 0ull);

        // A missing one is named in its box as a person reads it.
        QProcess* third = startNamed("gon\\351.pas");
        // An instance is running in both rows by now, so this start is a hand-over either way and
        // has to end.
        QVERIFY(third->waitForFinished(20000));
        QCOMPARE(third->exitCode(), 0);
        QTRY_VERIFY(m_desktop->describe(window).modalId != 0);
        const QString readable = displayPath(pathFromBytes(missing), systemAnsiCodePage());
        // Guards the expected text itself. If it held replacement characters, the comparison below
        // could pass although the box was unreadable.
        QVERIFY(!readable.contains(QChar::ReplacementCharacter));
        QCOMPARE(
            m_desktop->describe(window).modalText, QStringLiteral("Zbiór '%1' nie istnieje").arg(readable));
        m_desktop->dismissBox(m_desktop->describe(window).modalId);
        QTRY_COMPARE(m_desktop->describe(window).modalId, 0ull);
    }

    void launcherTokenReachesTheInstance_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::addRow("behind another window") << false;
        QTest::addRow("minimised") << true;
    }

    void launcherTokenReachesTheInstance()
    {
        QFETCH(bool, minimised);
        // Set up before kalamo starts, so that it is already watching when the messages are sent.
        e2e::RootWatcher watcher(m_session.display());
        QVERIFY(watcher.isValid());
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        const qulonglong windowId = m_desktop->describe(window).windowId;
        // Either way the window is not in front when the second start comes, so the final check of
        // the active window means something.
        if (minimised) {
            QVERIFY(m_desktop->minimise(window));
        } else {
            m_desktop->startProgram("xmessage", {"-center", "another program"});
            QStringList others;
            m_session.xdotool({"search", "--sync", "--onlyvisible", "--class", "Xmessage"}, &others);
            QVERIFY(!others.isEmpty());
            m_session.xdotool({"windowactivate", "--sync", others[0]});
        }

        // As a launcher starts it after the user's click: the startup id
        // carries the X time of that click.
        const std::uint32_t clicked = watcher.serverTime();
        // A time of 0 would mean that there is no click time to recognise in the activation below.
        QVERIFY(clicked != 0);
        // The X time follows _TIME at the end of the id: process 4321 and time 98765 give
        // kalamo-e2e-4321_TIME98765.
        const QString startupId = QStringLiteral("kalamo-e2e-%1_TIME%2").arg(::getpid()).arg(clicked);
        // Set only around this one start, so that later processes don't inherit an id that has
        // been used up.
        qputenv("DESKTOP_STARTUP_ID", startupId.toLatin1());
        QProcess* second = start({});
        qunsetenv("DESKTOP_STARTUP_ID");
        QVERIFY(second->waitForFinished(20000));
        QCOMPARE(second->exitCode(), 0);

        // The instance asks to be activated as of the user's click, and
        // tells the launcher that the start it was waiting for is done.
        auto activatedWithTheClick = [&] {
            // Window, source and time must all match in the same message; an activation of the
            // right window with another time doesn't count.
            for (const e2e::RootWatcher::Activation& activation : watcher.activations()) {
                if (activation.window == windowId && activation.source == 1 && activation.time == clicked)
                    return true;
            }
            return false;
        };
        // The comma operator collects new messages before each check, so every retry sees fresh
        // data. The extra parentheses keep the macro from taking the comma as an argument
        // separator.
        QTRY_VERIFY((watcher.collect(), activatedWithTheClick()));
        QTRY_VERIFY((watcher.collect(), watcher.startupMessages().contains("remove: ID=" + startupId)));
        QStringList active;
        QTRY_VERIFY(m_session.xdotool({"getactivewindow"}, &active) == 0
            && active == QStringList {QString::number(windowId)});
    }

    // Two conditions decide whether a window counts as the instance: its class name must match,
    // ignoring case, and it must give the right answer when asked. The second and third rows break
    // one condition each.
    void foreignWindowOfTheSameClassName_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<qlonglong>("answer");
        QTest::addColumn<bool>("takesTheHandOver");
        QTest::addRow("letters in other case, right answer")
            << "TKALAMOFORM" << qlonglong(InstanceAnswer) << true;
        // Written as 0ll because Qt Test checks each value against the type of its column, and a
        // plain 0 would be an int.
        QTest::addRow("letters in other case, answer 0") << "tkalamoform" << 0ll << false;
        QTest::addRow("another class, right answer") << "TKalamoForm2" << qlonglong(InstanceAnswer) << false;
    }

    void foreignWindowOfTheSameClassName()
    {
        QFETCH(QString, className);
        QFETCH(qlonglong, answer);
        QFETCH(bool, takesTheHandOver);
        const QString log = filePath("peer.log");
        QProcess* peer = m_desktop->startProgram(kPeer, {className, QString::number(answer), log});
        // Waits for the peer's first output, so that kalamo isn't started while the peer is still
        // coming up.
        QVERIFY(peer->waitForReadyRead(10000));
        const QString file = filePath("Unit1.pas");
        QVERIFY(e2e::InstanceDesktop::writeFile(file, "unit Unit1;\n"));

        QProcess* kalamo = start({file});
        if (takesTheHandOver) {
            QVERIFY(kalamo->waitForFinished(10000));
            QCOMPARE(kalamo->exitCode(), 0);
            // kalamo has handed its file to the peer and made no main window of its own.
            QCOMPARE(m_desktop->mainWindows().size(), std::size_t(0));
            QFile logFile(log);
            QVERIFY(logFile.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = logFile.readAll().split('\n');
            // Counts whole lines, so the peer must have been asked exactly once.
            QCOMPARE(lines.count("query"), 1);
            QVERIFY(lines.contains("activate"));
            QVERIFY(lines.contains("openfile " + QFile::encodeName(file)));
        } else {
            // It became the running instance itself.
            QTRY_COMPARE(m_desktop->mainWindows().size(), std::size_t(1));
            QCOMPARE(m_desktop->describe(m_desktop->mainWindows()[0]).hints(), QStringList {file});
            QFile logFile(log);
            // The peer may have had nothing to log, so a file that can't be opened is accepted. A
            // query alone is accepted too, as kalamo has to ask before it can turn down the wrong
            // answer; only activate or openfile would show a hand-over.
            if (logFile.open(QIODevice::ReadOnly)) {
                const QByteArray content = logFile.readAll();
                QVERIFY2(!content.contains("activate") && !content.contains("openfile"), content.constData());
            }
        }
    }

    // squat chooses what is put in the place of the per-user directory; reason is the end of the
    // message that kalamo must then print.
    void failingRegistrationShowsTheBoxAndExits_data()
    {
        QTest::addColumn<QString>("squat");
        QTest::addColumn<QString>("reason");
        QTest::addRow("open to other users") << "mode"
                                             << "is open to other users (mode 0777, not 0700)";
        QTest::addRow("a symbolic link") << "link"
                                         << "is a symbolic link, not a folder";
        QTest::addRow("not a folder") << "file"
                                      << "is not a folder";
        QTest::addRow("another user's") << "owner"
                                        << "belongs to another user (uid 65534)";
    }

    void failingRegistrationShowsTheBoxAndExits()
    {
        QFETCH(QString, squat);
        QFETCH(QString, reason);
        // A per-user directory that others could write into, or that is not
        // ours, is refused.
        const QByteArray dir = QFile::encodeName(m_desktop->runtime()) + "/kalamo";
        const QByteArray elsewhere = QFile::encodeName(m_desktop->files()) + "/elsewhere";
        // Emptied and made again, so that nothing already there keeps the obstacle below from
        // being put in place.
        QVERIFY(QDir(m_desktop->runtime()).removeRecursively() && QDir().mkpath(m_desktop->runtime()));
        // mkpath leaves the mode to the umask, so it is set here; the runtime directory itself
        // must not be the reason for a refusal.
        QCOMPARE(::chmod(QFile::encodeName(m_desktop->runtime()).constData(), 0700), 0);
        if (squat == "mode") {
            QCOMPARE(::mkdir(dir.constData(), 0700), 0);
            // A separate chmod, because mkdir applies the umask: with 022, asking for 0777 would
            // give 0755 and the message would name another mode.
            QCOMPARE(::chmod(dir.constData(), 0777), 0);
        } else if (squat == "link") {
            // The target is a private folder of this user, so the link is the only thing left to
            // object to.
            QCOMPARE(::mkdir(elsewhere.constData(), 0700), 0);
            QCOMPARE(::symlink(elsewhere.constData(), dir.constData()), 0);
        } else if (squat == "file") {
            QVERIFY(e2e::InstanceDesktop::writeFile(QFile::decodeName(dir), "not a folder"));
        } else {
            if (::geteuid() != 0)
                QSKIP("only root can give a folder to another user");
            QCOMPARE(::mkdir(dir.constData(), 0700), 0);
            // The mode stays 0700, so the owner is the only thing wrong with the folder.
            QCOMPARE(::chown(dir.constData(), 65534, 65534), 0);
        }
        QProcess* kalamo = start({});
        // The error box is the one window the process ever shows.
        const QStringList windows = m_session.waitForWindows(kalamo->processId());
        QCOMPARE(windows.size(), 1);
        QCOMPARE(m_session.windowName(windows[0]), QStringLiteral("Kalamo"));
        // Leaves time for a second window to turn up before the list is taken again and compared
        // with the first.
        QTest::qWait(200);
        QCOMPARE(m_session.windowsOf(kalamo->processId()), windows);
        QCOMPARE(kalamo->state(), QProcess::Running);
        // Until the box is closed the process stays alive; its exit code 1 can be read only after
        // that.
        m_desktop->dismissBox(windows[0].toULongLong());
        QVERIFY(kalamo->waitForFinished(10000));
        QCOMPARE(kalamo->exitCode(), 1);
        // What the box said, standard error says too: which folder, and why.
        QCOMPARE(e2e::InstanceDesktop::errorOutput(kalamo),
            "kalamo: Initialization failed: " + QFile::decodeName(dir) + " " + reason + "\n");
    }

    void simultaneousSecondStartsAllArrive()
    {
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QStringList expected;
        std::vector<QProcess*> starts;
        for (int i = 0; i < 10; ++i) {
            const QString file = filePath(QStringLiteral("file%1.txt").arg(i));
            QVERIFY(e2e::InstanceDesktop::writeFile(file, QByteArray::number(i)));
            expected << file;
        }
        // All ten are launched before any is waited for, so that their hand-overs overlap. The
        // files were written beforehand to keep the starts close together.
        for (const QString& file : expected)
            starts.push_back(start({file}));
        for (QProcess* process : starts) {
            QVERIFY(process->waitForFinished(20000));
            QCOMPARE(process->exitCode(), 0);
        }
        // The order of arrival is left open here, so both lists are sorted. What counts is that no
        // file is lost or opened twice.
        QStringList hints = m_desktop->describe(window).hints();
        hints.sort();
        expected.sort();
        QCOMPARE(hints, expected);
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
    }

    void simultaneousFirstStartsGiveOneInstance()
    {
        QStringList files;
        for (int i = 0; i < 2; ++i) {
            files << filePath(QStringLiteral("first%1.txt").arg(i));
            QVERIFY(e2e::InstanceDesktop::writeFile(files.back(), "x"));
        }
        QProcess* one = start({files[0]});
        QProcess* two = start({files[1]});
        // One of them hands over and ends; the other stays as the instance.
        QTRY_VERIFY_WITH_TIMEOUT(
            one->state() == QProcess::NotRunning || two->state() == QProcess::NotRunning, 15000);
        // Either process may win the race, so the roles are taken from which one has ended, not
        // from which was started first.
        QProcess* ended = one->state() == QProcess::NotRunning ? one : two;
        QProcess* running = ended == one ? two : one;
        QCOMPARE(ended->exitCode(), 0);
        QCOMPARE(running->state(), QProcess::Running);
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
        QStringList hints = m_desktop->describe(m_desktop->mainWindows()[0]).hints();
        hints.sort();
        // files needs no sorting, as first0.txt comes before first1.txt. Both names must be there:
        // the winner's own file and the one handed over.
        QCOMPARE(hints, files);
    }

    void hundredHandOversInARow()
    {
        HWND window = m_desktop->startRunningInstance();
        QVERIFY(window);
        QStringList expected;
        for (int i = 0; i < 100; ++i) {
            // Padded to three digits, so 7 gives unit007.txt and the names sort in the order they
            // are sent.
            const QString file = filePath(QStringLiteral("unit%1.txt").arg(i, 3, 10, QChar('0')));
            QVERIFY(e2e::InstanceDesktop::writeFile(file, "page " + QByteArray::number(i)));
            expected << file;
        }
        for (const QString& file : expected) {
            // A local process, waited for before the next one starts and destroyed at the end of
            // each turn, so the hand-overs come strictly one after another.
            QProcess second;
            second.start(e2e::kalamoPath(), {file});
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitCode(), 0);
        }
        // Compared without sorting: since each start ended before the next began, the pages must
        // be in the order of sending.
        QCOMPARE(m_desktop->describe(window).hints(), expected);
        QCOMPARE(m_desktop->mainWindows().size(), std::size_t(1));
    }

private:
    // Usable only between init and cleanup, as m_desktop is null outside a test. The tests don't
    // delete the process they get back.
    QProcess* start(const QStringList& arguments, const QString& folder = {})
    {
        return m_desktop->start(arguments, folder);
    }

    // Only builds the path; the file need not exist, as with peer.log, which is named before the
    // peer is started.
    QString filePath(const QString& name) const { return m_desktop->files() + "/" + name; }

    // Declared before m_desktop, which is built on it: members are destroyed in reverse order, so
    // the session outlives the desktop.
    e2e::XSession m_session;
    std::unique_ptr<e2e::InstanceDesktop> m_desktop;
};

// Gives the test program a QCoreApplication without a GUI, so it needs no display of its own; the
// X server comes up only later, in initTestCase.
QTEST_GUILESS_MAIN(TestInstance)

#include "tst_instance.moc"
