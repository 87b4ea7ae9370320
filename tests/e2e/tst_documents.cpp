// Documents in a real kalamo process on a private X server: the file named
// on the command line opens (also by a relative name, and by a name that is
// not UTF-8) and saves back to the same file; such a name handed over by a
// second start opens too; a save past a file-size limit
// is reported while the editor lives on; a file too large for the memory
// the editor may use is reported as such; a file past the longest line a
// page may hold, handed over, is refused while an unsaved page lives on.
//
// The instance runs with KALAMO_TEST_HOOKS=1 and answers "Kalamo test:
// describe" with its pages and its modal box (see app/TestHooks.h).

#include "platform/desktop/Desktop.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"
#include "support/XSession.h"

#include "platform/richedit/TextLimits.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace e2e;

namespace {

struct Description {
    bool valid = false;
    QString modalText;
    QStringList captions;
};

// Raises a file-size or address-space limit in the child before it runs
// kalamo.
std::function<void()> withLimit(int resource, rlim_t bytes)
{
    return [resource, bytes] {
        rlimit limit {bytes, bytes};
        ::setrlimit(resource, &limit);
    };
}

bool writeRaw(const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

QByteArray readRaw(const QByteArray& name)
{
    QFile file;
    const int fd = ::open(name.constData(), O_RDONLY);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return file.readAll();
}

} // namespace

class DocumentsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (const QStringList missing = XSession::missingTools(); !missing.isEmpty())
            QSKIP(qPrintable(QStringLiteral("not installed: ") + missing.join(QStringLiteral(", "))));
        QVERIFY2(m_session.start(), qPrintable(m_session.error()));
        qputenv("KALAMO_TEST_HOOKS", "1");
        // The messages of the session's desktop, to ask the instance.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_session.runtimeDir()));
        m_describe = RegisterWindowMessageA("Kalamo test: describe");
        QVERIFY(m_describe);
    }

    void init()
    {
        m_files = std::make_unique<QTemporaryDir>();
        QVERIFY(m_files->isValid());
    }

    void cleanup()
    {
        if (m_kalamo.state() != QProcess::NotRunning) {
            m_kalamo.kill();
            m_kalamo.waitForFinished(5000);
        }
        ::unlink(QFile::encodeName(m_files->filePath(QStringLiteral("caf"))).append("\xe9.pas").constData());
    }

    void fileNamedOnTheCommandLineOpensAndSaves_data()
    {
        QTest::addColumn<QByteArray>("name"); // as the shell passes it
        QTest::addColumn<bool>("relative");
        QTest::addRow("absolute name") << QByteArray("Unit1.pas") << false;
        QTest::addRow("relative name") << QByteArray("Unit1.pas") << true;
        QTest::addRow("name that is not UTF-8") << QByteArray("caf\xe9.pas") << false;
        QTest::addRow("text file") << QByteArray("notes.txt") << false;
    }

    void fileNamedOnTheCommandLineOpensAndSaves()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, relative);
        const QByteArray folder = QFile::encodeName(m_files->path());
        const QByteArray file = folder + '/' + name;
        const QByteArray source = "unit A;\r\ninterface\r\nend.\r\n";
        QVERIFY(writeRaw(file, source));

        start(relative ? name : file);
        const QString window = waitForWindow();
        QVERIFY(!window.isEmpty());
        Description page;
        QVERIFY(QTest::qWaitFor([&] { return (page = describe()).captions.size() == 1; }, 10000));
        QCOMPARE(page.captions[0], displayPath(pathFromBytes(name), systemAnsiCodePage()));
        QVERIFY(page.modalText.isEmpty());

        // Typed into the page, saved with Ctrl+S: back to the file it came from.
        QCOMPARE(m_session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(m_session.xdotool({QStringLiteral("type"), QStringLiteral("x")}), 0);
        QCOMPARE(m_session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readRaw(file), "x" + source, 10000);
    }

    void fileHandedOverByASecondStartOpensByItsBytes()
    {
        const QByteArray name = "caf\xe9.pas";
        const QByteArray file = QFile::encodeName(m_files->path()) + '/' + name;
        QVERIFY(writeRaw(file, "unit A;\r\n"));
        start(QByteArray());
        QVERIFY(!waitForWindow().isEmpty());
        QProcess second;
        second.setProcessEnvironment(m_session.environment());
        second.setWorkingDirectory(m_files->path());
        writeParameter(file);
        second.start(QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(cat parameter)\""), kalamoPath()});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        const Description page = describe();
        QCOMPARE(page.captions, QStringList {displayPath(pathFromBytes(name), systemAnsiCodePage())});
        QVERIFY(page.modalText.isEmpty());
    }

    void saveBeyondAFileSizeLimitIsReported()
    {
        const QByteArray file = QFile::encodeName(m_files->filePath(QStringLiteral("notes.txt")));
        const QByteArray old(4090, 'o');
        QVERIFY(writeRaw(file, old));
        start(file, withLimit(RLIMIT_FSIZE, 4096));
        const QString window = waitForWindow();
        QVERIFY(!window.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return describe().captions.size() == 1; }, 10000));

        QCOMPARE(m_session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(m_session.xdotool({QStringLiteral("type"), QStringLiteral("0123456789")}), 0);
        QCOMPARE(m_session.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")}), 0);
        Description after;
        QVERIFY2(QTest::qWaitFor([&] { return !(after = describe()).modalText.isEmpty(); }, 10000),
            qPrintable(QStringLiteral("running: %1").arg(m_kalamo.state() == QProcess::Running)));
        QCOMPARE(after.modalText, QStringLiteral("Failed to Save Stream: File too large."));
        QCOMPARE(m_kalamo.state(), QProcess::Running);
        QCOMPARE(readRaw(file), old);
        QCOMPARE(after.captions, QStringList {QStringLiteral("notes.txt*")});
    }

    void fileTooLargeForTheMemoryIsReported()
    {
        // Sparse, and within what a page may hold, but not within what the
        // process may map.
        const QByteArray file = QFile::encodeName(m_files->filePath(QStringLiteral("huge.txt")));
        QVERIFY(writeRaw(file, "x"));
        QCOMPARE(::truncate(file.constData(), off_t(1900) << 20), 0);
        start(file, withLimit(RLIMIT_AS, rlim_t(2) << 30));
        QVERIFY(!waitForWindow().isEmpty());
        Description shown;
        QVERIFY2(QTest::qWaitFor([&] { return !(shown = describe()).modalText.isEmpty(); }, 30000),
            qPrintable(QStringLiteral("running: %1").arg(m_kalamo.state() == QProcess::Running)));
        QCOMPARE(shown.modalText,
            QStringLiteral("Error opening %1 - the file is too large to open.").arg(QFile::decodeName(file)));
        QCOMPARE(m_kalamo.state(), QProcess::Running);
    }

    void handOverPastTheTextLimitsLeavesTheUnsavedPage()
    {
        const QByteArray notes = QFile::encodeName(m_files->filePath(QStringLiteral("notes.txt")));
        QVERIFY(writeRaw(notes, "old\n"));
        // Just past the longest line a page may hold: small, and refused
        // for the same reason a line of 150 MB is.
        const QByteArray tooLong = QFile::encodeName(m_files->filePath(QStringLiteral("long.txt")));
        QVERIFY(writeRaw(tooLong, "x\n" + QByteArray(TextLimits::maxParagraphLength + 1, 'a')));
        start(notes);
        const QString window = waitForWindow();
        QVERIFY(!window.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return describe().captions.size() == 1; }, 10000));
        QCOMPARE(m_session.xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}), 0);
        QCOMPARE(m_session.xdotool({QStringLiteral("type"), QStringLiteral("typed")}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(describe().captions, QStringList {QStringLiteral("notes.txt*")}, 10000);

        QProcess second;
        second.setProcessEnvironment(m_session.environment());
        second.start(kalamoPath(), {QFile::decodeName(tooLong)});
        Description shown;
        QVERIFY2(QTest::qWaitFor([&] { return !(shown = describe()).modalText.isEmpty(); }, 30000),
            qPrintable(QStringLiteral("running: %1").arg(m_kalamo.state() == QProcess::Running)));
        QCOMPARE(shown.modalText,
            QStringLiteral("Error opening %1 - line 2 of the file is 250001 characters long, longer than the "
                           "250000 characters a line may have.")
                .arg(QFile::decodeName(tooLong)));
        QCOMPARE(m_kalamo.state(), QProcess::Running);
        QCOMPARE(shown.captions, (QStringList {QStringLiteral("notes.txt*"), QStringLiteral("long.txt")}));

        // The box closed (which ends the hand-over), the window goes on,
        // the typed page still unsaved beside the refused one.
        QCOMPARE(m_session.xdotool({QStringLiteral("key"), QStringLiteral("Return")}), 0);
        Description after;
        QVERIFY(
            QTest::qWaitFor([&] { return (after = describe()).valid && after.modalText.isEmpty(); }, 10000));
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(after.captions, (QStringList {QStringLiteral("notes.txt*"), QStringLiteral("long.txt")}));
        QCOMPARE(readRaw(notes), "old\n");
        QCOMPARE(m_kalamo.state(), QProcess::Running);
    }

private:
    // Starts kalamo in the files' folder on one parameter, passed as bytes.
    void start(const QByteArray& parameter, std::function<void()> limit = {})
    {
        m_kalamo.setProcessEnvironment(m_session.environment());
        m_kalamo.setWorkingDirectory(m_files->path());
        m_kalamo.setProcessChannelMode(QProcess::MergedChannels);
        m_kalamo.setChildProcessModifier(limit ? limit : [] {});
        // Through the shell, which hands on the name's bytes as they are;
        // no parameter at all for an empty one.
        writeParameter(parameter);
        const QString command = parameter.isEmpty() ? QStringLiteral("exec \"$0\"")
                                                    : QStringLiteral("exec \"$0\" \"$(cat parameter)\"");
        m_kalamo.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command, kalamoPath()});
        QVERIFY(m_kalamo.waitForStarted(10000));
    }

    void writeParameter(const QByteArray& parameter)
    {
        QFile name(m_files->filePath(QStringLiteral("parameter")));
        QVERIFY(name.open(QIODevice::WriteOnly | QIODevice::Truncate));
        name.write(parameter);
    }

    QString waitForWindow()
    {
        // Generous: a start on a machine busy with builds can be slow.
        const QStringList windows = m_session.waitForWindows(m_kalamo.processId(), 1, 30000);
        if (windows.isEmpty()) {
            // With no event loop running, the end of the process is noticed
            // only when asked for.
            m_kalamo.waitForFinished(0);
            qWarning("no window; running: %d, exit status %d, exit code %d, output: %s",
                m_kalamo.state() == QProcess::Running, int(m_kalamo.exitStatus()), m_kalamo.exitCode(),
                m_kalamo.readAll().constData());
        }
        return windows.isEmpty() ? QString() : windows.first();
    }

    Description describe()
    {
        Description description;
        HWND found = 0;
        EnumWindows(
            [](HWND window, LPARAM data) {
                char name[64];
                if (GetClassNameA(window, name, sizeof name) && QByteArray(name) == "TKalamoForm") {
                    *reinterpret_cast<HWND*>(data) = window;
                    return false;
                }
                return true;
            },
            reinterpret_cast<LPARAM>(&found));
        if (!found)
            return description;
        const QString path = m_files->filePath(QStringLiteral("describe.out"));
        QFile::remove(path);
        const ATOM atom = GlobalAddAtomA(QFile::encodeName(path).constData());
        const LRESULT result = SendMessageA(found, m_describe, atom, 0);
        GlobalDeleteAtom(atom);
        QFile file(path);
        if (result == 0 || !file.open(QIODevice::ReadOnly))
            return description;
        description.valid = true;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields[0] == u"modal" && fields.size() >= 3)
                description.modalText = fields.mid(2)
                                            .join(QLatin1Char('\t'))
                                            .replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            else if (fields[0] == u"page" && fields.size() == 3)
                description.captions << fields[1];
        }
        return description;
    }

    XSession m_session;
    std::unique_ptr<QTemporaryDir> m_files;
    QProcess m_kalamo;
    UINT m_describe = 0;
};

QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
