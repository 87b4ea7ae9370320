// Files changed, deleted and replaced by another program under a running
// kalamo on a private X server with a window manager: coming back to the
// window offers the reload or says the file went, a save asks before it
// writes over another program's change, a second start handing over a file
// that a page shows by another name brings that page to the front, and a
// start removes what a save killed midway left beside its file.

#include "support/KalamoState.h"
#include "support/XSession.h"

#include "platform/desktop/UserDirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace e2e;

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// As an editor or git writes: a new file renamed over the old one.
bool replaceFile(const QString& path, const QByteArray& bytes)
{
    const QString aside = path + QStringLiteral(".new");
    return writeFile(aside, bytes) && ::rename(QFile::encodeName(aside), QFile::encodeName(path)) == 0;
}

// The tag of this machine in the names of saves in progress.
QByteArray hostTag()
{
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QCryptographicHash::hash(QByteArray(name), QCryptographicHash::Sha1).toHex().left(8);
}

// "HOST-PID-START" of this process: the machine, its number and its start
// time (/proc).
QByteArray thisProcess()
{
    const QByteArray stat = readFile(QStringLiteral("/proc/self/stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return hostTag() + '-' + QByteArray::number(::getpid()) + '-'
        + (fields.size() > 19 ? fields[19] : QByteArray("?"));
}

QStringList captionsOf(const KalamoState& state)
{
    QStringList captions;
    for (const auto& page : state.pages)
        captions << page.caption;
    return captions;
}

} // namespace

class FilesOnDiskTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void changedFileIsOfferedForReload_data();
    void changedFileIsOfferedForReload();
    void fileThatWentIsToldOfOnReturn_data();
    void fileThatWentIsToldOfOnReturn();
    void saveAsksBeforeWritingOverAnotherProgramsChange();
    void handOverOfAFileShownBringsItsPage();
    void startRemovesWhatAKilledSaveLeft();

private:
    void start(const QStringList& arguments);
    KalamoState state() { return describeKalamo(m_window, m_files->filePath(QStringLiteral("state"))); }
    // Another program takes the keyboard, then the user comes back to
    // kalamo's window.
    void goAwayAndComeBack();
    bool key(const QString& keys) const { return m_x.xdotool({QStringLiteral("key"), keys}) == 0; }
    bool type(const QString& text) const { return m_x.xdotool({QStringLiteral("type"), text}) == 0; }
    QString modalText();

    XSession m_x;
    std::unique_ptr<QTemporaryDir> m_files;
    std::unique_ptr<KalamoProcess> m_kalamo;
    std::unique_ptr<QProcess> m_other;
    HWND m_window = 0;
    QString m_windowId;
};

void FilesOnDiskTest::initTestCase()
{
    if (const QStringList missing = XSession::missingTools(WindowManager::Openbox); !missing.isEmpty())
        QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
    QVERIFY2(m_x.start(WindowManager::Openbox), qPrintable(m_x.error()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_x.runtimeDir()));
    qputenv("KALAMO_TEST_HOOKS", "1");
}

void FilesOnDiskTest::init()
{
    m_files = std::make_unique<QTemporaryDir>();
    QVERIFY(m_files->isValid());
}

void FilesOnDiskTest::cleanup()
{
    if (m_other) {
        m_other->kill();
        m_other->waitForFinished(3000);
        m_other.reset();
    }
    m_kalamo.reset();
}

void FilesOnDiskTest::start(const QStringList& arguments)
{
    m_kalamo = std::make_unique<KalamoProcess>(m_x);
    m_kalamo->process().setWorkingDirectory(m_files->path());
    m_kalamo->start(arguments);
    m_window = waitForKalamoWindow(m_files->filePath(QStringLiteral("state")), 30000);
    QVERIFY2(m_window, qPrintable(m_kalamo->output()));
    QTRY_COMPARE_WITH_TIMEOUT(int(state().pages.size()), int(arguments.size()), 15000);
    m_windowId = QString::number(state().windowId);
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId}), 0);
}

void FilesOnDiskTest::goAwayAndComeBack()
{
    if (!m_other) {
        m_other = std::make_unique<QProcess>();
        m_other->setProcessEnvironment(m_x.environment());
        m_other->start(QStringLiteral("xmessage"), {QStringLiteral("another program")});
    }
    QStringList found;
    m_x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--class"), QStringLiteral("Xmessage")},
        &found);
    QVERIFY(!found.isEmpty());
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), found[0]}), 0);
    // Not waited for: a box the window shows at once takes the focus.
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), m_windowId}), 0);
}

QString FilesOnDiskTest::modalText()
{
    QString text;
    [[maybe_unused]] const bool shown
        = QTest::qWaitFor([&] { return !(text = state().modalText).isEmpty(); }, 15000);
    return text;
}

void FilesOnDiskTest::changedFileIsOfferedForReload_data()
{
    QTest::addColumn<bool>("reload");
    QTest::addRow("Yes") << true;
    QTest::addRow("No") << false;
}

void FilesOnDiskTest::changedFileIsOfferedForReload()
{
    QFETCH(bool, reload);
    const QString file = m_files->filePath(QStringLiteral("Unit1.pas"));
    QVERIFY(writeFile(file, "unit Old;\nend.\n"));
    start({file});
    QVERIFY(replaceFile(file, "unit New;\nend.\n"));
    goAwayAndComeBack();
    QCOMPARE(modalText(), QStringLiteral("File: %1, was changed by another program. Reload it?").arg(file));
    QVERIFY(key(reload ? QStringLiteral("alt+y") : QStringLiteral("alt+n")));
    QTRY_VERIFY_WITH_TIMEOUT(state().modalText.isEmpty(), 10000);
    QCOMPARE(captionsOf(state()),
        QStringList {reload ? QStringLiteral("Unit1.pas") : QStringLiteral("Unit1.pas*")});
    // Saved: the new file with what was typed (a reload), or the page as it
    // was kept, without a further question.
    QVERIFY(key(QStringLiteral("ctrl+Home")));
    QVERIFY(type(QStringLiteral("{x}")));
    QVERIFY(key(QStringLiteral("ctrl+s")));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(file),
        reload ? QByteArray("{x}unit New;\nend.\n") : QByteArray("{x}unit Old;\nend.\n"), 10000);
    QVERIFY(state().modalText.isEmpty());
}

void FilesOnDiskTest::fileThatWentIsToldOfOnReturn_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("said");
    QTest::addRow("deleted") << "deleted"
                             << ", was deleted or moved by another program.";
    QTest::addRow("replaced by a pipe") << "pipe"
                                        << ", was replaced by something that is not a file.";
}

void FilesOnDiskTest::fileThatWentIsToldOfOnReturn()
{
    QFETCH(QString, how);
    QFETCH(QString, said);
    const QString file = m_files->filePath(QStringLiteral("notes.txt"));
    QVERIFY(writeFile(file, "notes\n"));
    start({file});
    QVERIFY(QFile::remove(file));
    if (how == u"pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    goAwayAndComeBack();
    QCOMPARE(modalText(),
        QStringLiteral("File: ") + file + said
            + QStringLiteral(" The page keeps its text; save it to write it to a file again."));
    QVERIFY(key(QStringLiteral("Return")));
    QTRY_VERIFY_WITH_TIMEOUT(state().modalText.isEmpty(), 10000);
    QCOMPARE(captionsOf(state()), QStringList {QStringLiteral("notes.txt*")});
    // Said once: coming back again asks nothing.
    goAwayAndComeBack();
    QCOMPARE(m_x.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windowId}), 0);
    QTest::qWait(500);
    QVERIFY(state().modalText.isEmpty());
    QCOMPARE(m_kalamo->process().state(), QProcess::Running);
}

void FilesOnDiskTest::saveAsksBeforeWritingOverAnotherProgramsChange()
{
    const QString file = m_files->filePath(QStringLiteral("shared.txt"));
    QVERIFY(writeFile(file, "first\n"));
    start({file});
    QVERIFY(type(QStringLiteral("mine ")));
    QTRY_COMPARE_WITH_TIMEOUT(captionsOf(state()), QStringList {QStringLiteral("shared.txt*")}, 10000);
    // Written in place while kalamo keeps the focus: no activation comes
    // in between, the save itself notices.
    QVERIFY(writeFile(file, "theirs\n"));
    QVERIFY(key(QStringLiteral("ctrl+s")));
    QVERIFY(modalText().endsWith(QStringLiteral("Overwrite the other program's change?")));
    QVERIFY(key(QStringLiteral("alt+n")));
    QTRY_VERIFY_WITH_TIMEOUT(state().modalText.isEmpty(), 10000);
    QCOMPARE(readFile(file), QByteArray("theirs\n"));
    QCOMPARE(captionsOf(state()), QStringList {QStringLiteral("shared.txt*")});
    QVERIFY(key(QStringLiteral("ctrl+s")));
    QVERIFY(modalText().endsWith(QStringLiteral("Overwrite the other program's change?")));
    QVERIFY(key(QStringLiteral("alt+y")));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(file), QByteArray("mine first\n"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(captionsOf(state()), QStringList {QStringLiteral("shared.txt")}, 10000);
}

void FilesOnDiskTest::handOverOfAFileShownBringsItsPage()
{
    const QString file = m_files->filePath(QStringLiteral("Unit1.pas"));
    const QString other = m_files->filePath(QStringLiteral("Unit2.pas"));
    QVERIFY(writeFile(file, "unit Unit1;\nend.\n"));
    QVERIFY(writeFile(other, "unit Unit2;\nend.\n"));
    QVERIFY(QFile::link(file, m_files->filePath(QStringLiteral("link.pas"))));
    start({file});
    QVERIFY(type(QStringLiteral("edited ")));
    // A second start hands over another file, then the first one by a
    // relative name through a link.
    for (const QString& name : {other, QStringLiteral("./link.pas")}) {
        QProcess second;
        second.setProcessEnvironment(m_x.environment());
        second.setWorkingDirectory(m_files->path());
        second.start(kalamoPath(), {name});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
    }
    const KalamoState after = state();
    QCOMPARE(captionsOf(after), (QStringList {QStringLiteral("Unit1.pas*"), QStringLiteral("Unit2.pas")}));
    QVERIFY(after.modalText.isEmpty());
    // The page in front is the first file's: typing goes there.
    QVERIFY(key(QStringLiteral("ctrl+s")));
    QTRY_COMPARE_WITH_TIMEOUT(readFile(file), QByteArray("edited unit Unit1;\nend.\n"), 10000);
}

void FilesOnDiskTest::startRemovesWhatAKilledSaveLeft()
{
    // A save of a process that is gone, as its note in the per-user folder
    // tells; and one whose owner still runs (this test), which stays.
    QProcess gone;
    gone.start(QStringLiteral("sleep"), {QStringLiteral("0.1")});
    QVERIFY(gone.waitForStarted(10000));
    const qint64 pid = gone.processId();
    QVERIFY(gone.waitForFinished(10000));
    const QByteArray dead = hostTag() + '-' + QByteArray::number(pid) + "-12345";
    const QByteArray folder = QFile::encodeName(m_files->path());
    const QByteArray leftover = folder + "/.kalamo-save-" + dead + "-0badcafe-1f";
    QVERIFY(writeFile(QFile::decodeName(leftover), "half a save"));
    const QByteArray running = folder + "/.kalamo-save-" + thisProcess() + "-0badcafe-2f";
    QVERIFY(writeFile(QFile::decodeName(running), "in progress"));

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_x.runtimeDir()));
    const QByteArray userFolder = QByteArray::fromStdString(desktop::userDirectoryPath());
    QVERIFY(QDir().mkpath(QFile::decodeName(userFolder)));
    QVERIFY(::chmod(userFolder.constData(), 0700) == 0);
    const QString note = QFile::decodeName(userFolder + "/save-" + dead);
    QVERIFY(writeFile(note, leftover));
    const QString otherNote = QFile::decodeName(userFolder + "/save-" + thisProcess());
    QVERIFY(writeFile(otherNote, running));

    start({});
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QFile::decodeName(leftover)), 10000);
    QVERIFY(!QFile::exists(note));
    QVERIFY(QFile::exists(QFile::decodeName(running)));
    QVERIFY(QFile::exists(otherNote));
    QVERIFY(QFile::remove(otherNote));
}

QTEST_GUILESS_MAIN(FilesOnDiskTest)
#include "tst_filesondisk.moc"
