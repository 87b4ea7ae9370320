// Unsaved pages outlive a real kalamo process on a private X server: killed
// with SIGKILL, ended by SIGTERM, SIGHUP or SIGINT (promptly, without a
// question, also while a box is up; not by one ignored at its start), or
// left without its X server, the next start
// offers the pages it showed; Yes opens them with their captions, paths and
// text, No deletes them. A start that hands its file over touches no copy,
// and a live instance's copies are not offered.
//
// Each test's instances share a runtime folder and a state folder of their
// own (InstanceDesktop), with the test hooks on (app/TestHooks.h).

#include "platform/recovery/CopyStore.h"
#include "platform/recovery/PageCopy.h"
#include "support/InstanceDesktop.h"
#include "support/XSession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace e2e;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kSource = "unit A;\r\nend.\r\n";
const QString kUntitled = u"Bez tytu\u0142u1"_s;

QString copiesFolder()
{
    return QFile::decodeName(qgetenv("XDG_STATE_HOME")) + u"/kalamo"_s;
}

QStringList filesKept()
{
    return QDir(copiesFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The texts of the copies on disk, by their pages' captions.
QMap<QString, QString> copiesKept()
{
    QMap<QString, QString> texts;
    const QDir folder(copiesFolder());
    for (const QString& name : folder.entryList({u"*.copy"_s}, QDir::Files)) {
        const int fd = ::open(QFile::encodeName(folder.filePath(name)).constData(), O_RDONLY);
        try {
            const PageCopy copy = readPageCopy(fd, true);
            texts.insert(copy.caption, QString::fromUtf8(copy.bytes));
        } catch (const CopyError&) {
        }
        ::close(fd);
    }
    return texts;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

enum class Ending { Kill, Term, Hup, Int, TermDuringABox, DisplayGone };

} // namespace

Q_DECLARE_METATYPE(Ending)

class RecoveryTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (const QStringList missing = XSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(u"not installed: "_s + missing.join(u", "_s)));
        QVERIFY2(m_session.start(), qPrintable(m_session.error()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("KALAMO_TEST_HOOKS", "1");
    }

    void init()
    {
        qputenv("DISPLAY", m_session.display().toLocal8Bit());
        // Every instance of a test shares its state folder (the desktop's
        // own, with nothing in it at first).
        m_desktop = std::make_unique<InstanceDesktop>(m_session);
        QVERIFY(m_desktop->isValid());
    }

    void cleanup() { m_desktop.reset(); }

    void unsavedPagesComeBackAfterTheProcessEnds_data();
    void unsavedPagesComeBackAfterTheProcessEnds();
    void aHandOverTouchesNoCopyAndLiveCopiesAreNotOffered();
    void anEndWithNothingUnsavedLeavesNothing_data();
    void anEndWithNothingUnsavedLeavesNothing();
    void signalsIgnoredAtTheStartStayIgnored();

private:
    // Types into the window as a user: keys to the focused editor.
    void type(const XSession& display, const KalamoState& state, const QStringList& keys);
    KalamoState waitFor(
        HWND window, const std::function<bool(const KalamoState&)>& done, int timeoutMs = 15000);

    XSession m_session;
    std::unique_ptr<InstanceDesktop> m_desktop;
};

void RecoveryTest::type(const XSession& display, const KalamoState& state, const QStringList& keys)
{
    const QString window = QString::number(state.windowId);
    display.xdotool({u"windowfocus"_s, u"--sync"_s, window});
    for (const QString& key : keys) {
        if (key.startsWith(u"key:"))
            display.xdotool({u"key"_s, u"--clearmodifiers"_s, key.mid(4)});
        else
            display.xdotool({u"type"_s, u"--delay"_s, u"20"_s, key});
    }
}

KalamoState RecoveryTest::waitFor(
    HWND window, const std::function<bool(const KalamoState&)>& done, int timeoutMs)
{
    KalamoState state;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        state = m_desktop->describe(window);
        if (state.valid && done(state))
            return state;
        QTest::qWait(50);
    }
    return state;
}

void RecoveryTest::unsavedPagesComeBackAfterTheProcessEnds_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<bool>("yes");
    QTest::newRow("SIGKILL, Yes") << Ending::Kill << true;
    QTest::newRow("SIGTERM, Yes") << Ending::Term << true;
    QTest::newRow("SIGHUP, No") << Ending::Hup << false;
    QTest::newRow("SIGINT (Ctrl+C in the terminal), Yes") << Ending::Int << true;
    QTest::newRow("SIGTERM while a box is up, Yes") << Ending::TermDuringABox << true;
    QTest::newRow("X server gone, Yes") << Ending::DisplayGone << true;
}

void RecoveryTest::unsavedPagesComeBackAfterTheProcessEnds()
{
    QFETCH(Ending, ending);
    QFETCH(bool, yes);
    const QString file = m_desktop->files() + u"/Unit1.pas"_s;
    QVERIFY(InstanceDesktop::writeFile(file, kSource));

    // The display the first instance runs on; one of its own when it is to
    // go away.
    std::unique_ptr<XSession> doomed;
    if (ending == Ending::DisplayGone) {
        doomed = std::make_unique<XSession>();
        QVERIFY2(doomed->start(), qPrintable(doomed->error()));
        qputenv("DISPLAY", doomed->display().toLocal8Bit());
    }
    QProcess* first = m_desktop->start({file});
    HWND window = m_desktop->waitForRunningInstance();
    QVERIFY(window);
    KalamoState state = waitFor(window, [](const KalamoState& s) { return s.pages.size() == 1; });
    const XSession& display = doomed ? *doomed : m_session;
    type(display, state, {u"key:ctrl+Home"_s, u"abc"_s, u"key:ctrl+n"_s, u"new page"_s});
    const QString edited = u"abcunit A;\nend.\n"_s;
    state = waitFor(window, [&](const KalamoState& s) {
        return s.pages.size() == 2 && s.pages[0].text == edited && s.pages[1].text == u"new page"_s;
    });
    QCOMPARE(state.pages.size(), std::size_t(2));

    QElapsedTimer ended;
    switch (ending) {
    case Ending::Kill:
        // Only what has been written by then survives: the copies follow
        // the typing within seconds.
        QTRY_VERIFY_WITH_TIMEOUT(copiesKept().value(kUntitled + u"*"_s) == u"{\\rtf1"_s
                || copiesKept().value(kUntitled + u"*"_s).contains(u"new page"_s),
            10000);
        ended.start();
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        break;
    case Ending::Term:
    case Ending::Hup:
    case Ending::Int:
        // At once, before the copies were due.
        ended.start();
        ::kill(static_cast<pid_t>(first->processId()),
            ending == Ending::Term      ? SIGTERM
                : ending == Ending::Hup ? SIGHUP
                                        : SIGINT);
        break;
    case Ending::TermDuringABox:
        type(display, state, {u"key:Escape"_s});
        QVERIFY(waitFor(window, [](const KalamoState& s) {
            return s.modalText.contains(u"Save now?"_s);
        }).modalId);
        ended.start();
        ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
        break;
    case Ending::DisplayGone:
        ended.start();
        doomed.reset();
        break;
    }
    QVERIFY(first->waitForFinished(10000));
    if (ending != Ending::Kill) {
        // Promptly, and without a question.
        QVERIFY2(ended.elapsed() < 3000, qPrintable(QString::number(ended.elapsed())));
    }
    if (ending == Ending::DisplayGone) {
        // Qt's own end for a display that is gone, after the copies.
        const QString said = InstanceDesktop::errorOutput(first);
        QVERIFY2(first->exitStatus() == QProcess::NormalExit, qPrintable(said));
        QCOMPARE(first->exitCode(), 1);
    } else {
        QCOMPARE(first->exitStatus(), QProcess::CrashExit);
    }
    QCOMPARE(copiesKept().size(), 2);
    QVERIFY(copiesKept().value(kUntitled + u"*"_s).contains(u"new page"_s));
    QCOMPARE(copiesKept().value(u"Unit1.pas*"_s).toUtf8(), "abc" + kSource);

    qputenv("DISPLAY", m_session.display().toLocal8Bit());
    m_desktop->start({});
    window = m_desktop->waitForRunningInstance();
    QVERIFY(window);
    state = waitFor(window, [](const KalamoState& s) { return s.modalId != 0; });
    QCOMPARE(state.modalText,
        u"Kalamo ended without saving these pages and kept copies of them:\n\nUnit1.pas ("_s + file + u")\n"_s
            + kUntitled
            + u"\n\nOpen them again? No deletes the copies; Cancel keeps them for the next start."_s);
    m_session.xdotool({u"windowactivate"_s, u"--sync"_s, QString::number(state.modalId)});
    m_session.xdotool({u"key"_s, u"--clearmodifiers"_s, yes ? u"Return"_s : u"alt+n"_s});

    if (yes) {
        state = waitFor(window, [](const KalamoState& s) { return s.modalId == 0 && s.pages.size() == 2; });
        QCOMPARE(state.modalId, 0ull);
        QCOMPARE(state.pages.size(), std::size_t(2));
        QCOMPARE(state.pages[0].caption, u"Unit1.pas*"_s);
        QCOMPARE(state.pages[0].hint, file);
        QCOMPARE(state.pages[0].text, edited);
        QCOMPARE(state.pages[1].caption, kUntitled + u"*"_s);
        QCOMPARE(state.pages[1].hint, kUntitled);
        QCOMPARE(state.pages[1].text, u"new page"_s);
        // Their file untouched, and the copies now the new instance's own.
        QCOMPARE(readAll(file), kSource);
        QTRY_COMPARE(filesKept().filter(u".copy"_s).size(), 2);
    } else {
        state = waitFor(window, [](const KalamoState& s) { return s.modalId == 0; });
        QCOMPARE(state.modalId, 0ull);
        QVERIFY(state.pages.empty());
        QCOMPARE(filesKept().filter(u".copy"_s), QStringList());
    }
    QCOMPARE(filesKept().filter(u".lock"_s).size(), 1);
}

void RecoveryTest::aHandOverTouchesNoCopyAndLiveCopiesAreNotOffered()
{
    const QString file = m_desktop->files() + u"/notes.txt"_s;
    QVERIFY(InstanceDesktop::writeFile(file, "notes\n"));
    // A running instance with an unsaved page of its own, kept.
    HWND window = m_desktop->startRunningInstance({file});
    QVERIFY(window);
    KalamoState state = waitFor(window, [](const KalamoState& s) { return s.pages.size() == 1; });
    type(m_session, state, {u"live "_s});
    QTRY_VERIFY_WITH_TIMEOUT(copiesKept().value(u"notes.txt*"_s).startsWith(u"live"_s), 10000);

    // Copies of an instance that is gone, left by a process that ended
    // without a normal end.
    const pid_t child = ::fork();
    if (child == 0) {
        CopyStore store;
        PageCopy copy;
        copy.path = QFile::encodeName(m_desktop->files() + u"/gone.txt"_s);
        copy.caption = u"gone.txt*"_s;
        copy.bytes = "left behind\n";
        store.write(1, copy);
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    const QStringList before = filesKept();
    QCOMPARE(before.filter(u".copy"_s).size(), 2);

    // A second start hands its file over and goes; the copies stay as they
    // were, and the running instance asks nothing.
    const QString other = m_desktop->files() + u"/other.txt"_s;
    QVERIFY(InstanceDesktop::writeFile(other, "other\n"));
    QProcess* second = m_desktop->start({other});
    QVERIFY(second->waitForFinished(15000));
    QCOMPARE(second->exitCode(), 0);
    state = waitFor(window, [](const KalamoState& s) { return s.pages.size() == 2; });
    QCOMPARE(state.modalId, 0ull);
    QCOMPARE(filesKept(), before);

    // An instance on another desktop of the same user offers only the pages
    // of the one that is gone.
    const QByteArray stateFolder = qgetenv("XDG_STATE_HOME");
    InstanceDesktop elsewhere(m_session);
    qputenv("XDG_STATE_HOME", stateFolder);
    elsewhere.start({});
    HWND another = elsewhere.waitForRunningInstance();
    QVERIFY(another);
    KalamoState offered;
    QVERIFY(QTest::qWaitFor(
        [&] {
            offered = elsewhere.describe(another);
            return offered.modalId != 0;
        },
        15000));
    QCOMPARE(offered.modalText,
        u"Kalamo ended without saving this page and kept a copy of it:\n\ngone.txt ("_s + m_desktop->files()
            + u"/gone.txt)\n\nOpen it again? No deletes the copy; Cancel keeps it for the next start."_s);
}

void RecoveryTest::anEndWithNothingUnsavedLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A session's end signals every editor; one without an unsaved page keeps
// nothing, and leaves nothing of itself behind for later starts.
void RecoveryTest::anEndWithNothingUnsavedLeavesNothing()
{
    QFETCH(int, signal);
    const QString file = m_desktop->files() + u"/Unit1.pas"_s;
    QVERIFY(InstanceDesktop::writeFile(file, kSource));
    QProcess* instance = m_desktop->start({file});
    const HWND window = m_desktop->waitForRunningInstance();
    QVERIFY(window);
    QCOMPARE(waitFor(window, [](const KalamoState& s) { return s.pages.size() == 1; }).pages.size(),
        std::size_t(1));
    QCOMPARE(filesKept().filter(u".lock"_s).size(), 1);
    ::kill(static_cast<pid_t>(instance->processId()), signal);
    QVERIFY(instance->waitForFinished(10000));
    QCOMPARE(instance->exitStatus(), QProcess::CrashExit);
    QCOMPARE(filesKept(), QStringList());
}

// Started by `nohup`, or as a background job of a shell, the editor is to
// outlive the terminal's hang-up and its Ctrl+C.
void RecoveryTest::signalsIgnoredAtTheStartStayIgnored()
{
    QProcess* instance
        = m_desktop->startProgram(u"sh"_s, {u"-c"_s, u"trap '' HUP INT; exec \"$0\""_s, kalamoPath()});
    const HWND window = m_desktop->waitForRunningInstance();
    QVERIFY(window);
    ::kill(static_cast<pid_t>(instance->processId()), SIGHUP);
    ::kill(static_cast<pid_t>(instance->processId()), SIGINT);
    QVERIFY(!instance->waitForFinished(1500));
    QVERIFY(m_desktop->describe(window).valid);
    ::kill(static_cast<pid_t>(instance->processId()), SIGTERM);
    QVERIFY(instance->waitForFinished(10000));
    QCOMPARE(filesKept(), QStringList());
}

QTEST_GUILESS_MAIN(RecoveryTest)
#include "tst_recovery.moc"
