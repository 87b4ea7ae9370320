// Where pas2rtf, dfmconv and rtfdump put what they made, run as real
// processes: a file they replace, a FIFO, device nodes, /dev/stdout, a full
// device, a file size limit, a folder that is a file. Every failed write is
// reported with its reason and a failing status, nothing but a regular file
// is ever renamed over, and a run that succeeds says nothing.

#include "platform/forms/FormConversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// One kind of destination for the output. The rows carry it as an int, and targets() has one case
// for each value.
enum class Target {
    ReplacedFile,
    Fifo,
    NullDevice,
    FullDevice,
    DevStdoutToPipe,
    DevStdoutAppendedToFile,
    FileSizeLimit,
    FolderIsAFile,
    StandardOutputFull,
    StandardOutputSizeLimit,
};

struct Tool {
    QString program;
    // The arguments that write to `out`, or to standard output when empty.
    std::function<QStringList(const QString& dir, const QString& out)> arguments;
};

// An unreadable file gives "<missing>" rather than nothing, so a failed comparison tells it apart
// from an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Replaces whatever the file held. A failure aborts the whole test program, since no check means
// anything without its inputs.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Inputs for every tool, each giving more output than the size limit below.
void writeInputs(const QString& dir)
{
    writeFile(dir + "/in.pas", "unit U;\r\n{ a comment }\r\ninterface\r\nconst S = 'text';\r\nend.\r\n");
    // Compiled to the binary form with a resource header, so that totext has something to convert
    // and does not just pass its input on.
    writeFile(dir + "/in.dfm",
        ObjectTextToResource("object Form1: TForm1\r\n  Left = 10\r\n  Caption = 'Form one'\r\n"
                             "  object Button1: TButton\r\n    Caption = 'Press me'\r\n  end\r\nend\r\n"));
    writeFile(dir + "/in.rtf", "{\\rtf1\\ansi\\ansicpg1250 Zbi\\'f3r {\\b gruby}\\par koniec}");
}

const QMap<QString, Tool>& tools()
{
    static const QMap<QString, Tool> all = {
        {"pas2rtf",
            {KALAMO_BINARY_DIR "/tools/pas2rtf/pas2rtf",
                [](const QString& dir, const QString& out) {
                    return out.isEmpty() ? QStringList {dir + "/in.pas"} : QStringList {dir + "/in.pas", out};
                }}},
        {"dfmconv",
            {KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv",
                [](const QString& dir, const QString& out) {
                    return out.isEmpty() ? QStringList {"totext", dir + "/in.dfm"}
                                         : QStringList {"totext", dir + "/in.dfm", out};
                }}},
        {"rtfdump",
            {KALAMO_BINARY_DIR "/tools/rtfdump/rtfdump",
                [](const QString& dir, const QString& out) {
                    // The two modes give different output, so only a run with a path, /dev/stdout
                    // included, can be compared with the reference file.
                    return out.isEmpty() ? QStringList {"--runs", dir + "/in.rtf"}
                                         : QStringList {"--rewrite", out, dir + "/in.rtf"};
                }}},
    };
    return all;
}

// In bytes, and below the size of every reference output, which targets() checks. A write starting
// at the limit also raises SIGXFSZ, which kills a process that leaves it at its default; the tools
// must outlive it to report the error.
constexpr rlim_t kSizeLimit = 64;

struct Run {
    int exitCode = -1; // -1 when the process did not end normally
    QByteArray out;
    QByteArray err;
};

// Runs the tool with its standard output captured, or sent to stdoutFile
// (appended to) when one is given; drains `fifo` (a descriptor) meanwhile.
Run runTool(const QString& program, const QStringList& arguments, const QString& dir, bool sizeLimit = false,
    const QString& stdoutFile = QString(), int fifo = -1, QByteArray* fromFifo = nullptr)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Nothing here creates this folder, so a tool that did would show up in the entries() checks.
    environment.insert("WINEPREFIX", dir + "/prefix");
    // Quiet without it, as in a plain session on a console.
    environment.remove("XDG_RUNTIME_DIR");
    process.setProcessEnvironment(environment);
    if (!stdoutFile.isEmpty())
        process.setStandardOutputFile(stdoutFile, QIODevice::Append);
    if (sizeLimit) {
        // Runs in the child between fork and exec, so the limit binds the tool and not the test.
        // It covers regular files only: the report still gets through the standard error pipe.
        process.setChildProcessModifier([] {
            const rlimit limit {kSizeLimit, kSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    process.start(program, arguments);
    // Takes what the FIFO holds at the moment. The descriptor must be non-blocking: read then
    // gives -1 when the FIFO is empty but still has a writer, and 0 when it has none, and both end
    // the loop. With fifo at -1 nothing is read and fromFifo may be null.
    const auto drain = [&] {
        char buffer[4096];
        for (ssize_t n; fifo >= 0 && (n = ::read(fifo, buffer, sizeof buffer)) > 0;)
            fromFifo->append(buffer, n);
    };
    // Waits 20 ms at a time and empties the FIFO in between; a tool with more to write than the
    // pipe holds would otherwise block and not finish.
    while (!process.waitForFinished(20))
        drain();
    // Bytes written after the last round are still in the FIFO, kept there by the open reader.
    drain();
    // A tool killed by a signal gives -1, which matches neither the 0 nor the 1 the cases expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError()};
}

// A device node of our own where the system lets us make one; otherwise the
// system's, which a process that cannot make nodes cannot replace either.
QString deviceNode(const QString& dir, const char* name, unsigned minor)
{
    const QString path = dir + '/' + name;
    // Making a device node takes privilege, and a process with that privilege could also rename
    // over the real /dev/null, so the tool is then pointed at a node in the temporary folder.
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0)
        return path;
    return QStringLiteral("/dev/") + name;
}

// Uses lstat so that a symbolic link counts as itself and not as what it leads to. A missing path
// gives 0, which equals none of the S_IF types.
mode_t fileType(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & S_IFMT : 0;
}

// The macros return from this function only, not from the test that called it; EXPECT_FAILURE is
// there for that. One newline means one line of report.
void expectFailure(const Run& run, const QByteArray& reason)
{
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason), run.err.constData());
    QVERIFY2(run.err.count('\n') == 1, run.err.constData());
}

// What the folder holds, so that nothing half-written is left beside it.
QStringList entries(const QString& dir)
{
    // Hidden lists temporary files whose names start with a dot, and System lists FIFOs, devices
    // and broken links. Sorting by name lets the result be compared with a fixed list.
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// The checks of expectFailure, ending the test at the first that fails.
#define EXPECT_FAILURE(run, reason)                                                                          \
    do {                                                                                                     \
        expectFailure(run, reason);                                                                          \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

class TestToolOutput : public QObject {
    Q_OBJECT

private slots:
    void targets_data();
    void targets();
};

// Crosses the three tools with the ten targets, giving 30 rows with names such as "dfmconv, FIFO".
void TestToolOutput::targets_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("target");
    const QList<std::pair<const char*, Target>> targets = {
        {"replaced file", Target::ReplacedFile},
        {"FIFO", Target::Fifo},
        {"null device", Target::NullDevice},
        {"full device", Target::FullDevice},
        {"/dev/stdout to a pipe", Target::DevStdoutToPipe},
        {"/dev/stdout appended to a file", Target::DevStdoutAppendedToFile},
        {"file size limit", Target::FileSizeLimit},
        {"folder that is a file", Target::FolderIsAFile},
        {"standard output full", Target::StandardOutputFull},
        {"standard output under a size limit", Target::StandardOutputSizeLimit},
    };
    for (const QString& tool : tools().keys()) {
        for (const auto& [name, target] : targets)
            QTest::addRow("%s, %s", qPrintable(tool), name) << tool << int(target);
    }
}

void TestToolOutput::targets()
{
    QFETCH(QString, tool);
    QFETCH(int, target);
    // On a const map operator[] returns a copy, which this reference keeps alive to the end of the
    // test.
    const Tool& t = tools()[tool];
    if (!QFile::exists(t.program))
        QSKIP(qPrintable(tool + " is not built in this tree"));
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString dir = temporary.path();
    writeInputs(dir);

    // What the tool makes, written to a fresh file, quietly.
    const QString reference = dir + "/reference";
    const Run first = runTool(t.program, t.arguments(dir, reference), dir);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.err, QByteArray());
    const QByteArray expected = readFile(reference);
    // A smaller output would fit under the limit, and the size limit cases would then succeed
    // instead of failing.
    QVERIFY(expected.size() > qsizetype(kSizeLimit));
    // Removed so that the later folder listings hold only the inputs and the target.
    QVERIFY(::unlink(QFile::encodeName(reference).constData()) == 0);

    switch (Target(target)) {
    case Target::ReplacedFile: {
        const QString out = dir + "/out";
        writeFile(out, "earlier content");
        // Set explicitly, so that a replacement left with the mode of a newly made file shows as a
        // difference.
        QVERIFY(::chmod(QFile::encodeName(out).constData(), 0640) == 0);
        const Run run = runTool(t.program, t.arguments(dir, out), dir);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(readFile(out), expected);
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(out).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0640));
        QCOMPARE(entries(dir), QStringList({"in.dfm", "in.pas", "in.rtf", "out"}));
        break;
    }
    case Target::Fifo: {
        const QString out = dir + "/fifo";
        QVERIFY(::mkfifo(QFile::encodeName(out).constData(), 0600) == 0);
        // Opened before the tool starts. With O_NONBLOCK the open returns at once though there is
        // no writer yet; without it the test would hang here, as the writer comes only later.
        const int reader = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
        QByteArray received;
        const Run run = runTool(t.program, t.arguments(dir, out), dir, false, QString(), reader, &received);
        ::close(reader);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(received, expected);
        // A tool that renamed its output over the FIFO would leave a regular file here.
        QCOMPARE(fileType(out), mode_t(S_IFIFO));
        break;
    }
    case Target::NullDevice: {
        // Nothing can be read back from this device, so the exit status, the silence and the
        // surviving node are all there is to check.
        const QString out = deviceNode(dir, "null", 3);
        const Run run = runTool(t.program, t.arguments(dir, out), dir);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(fileType(out), mode_t(S_IFCHR));
        break;
    }
    case Target::FullDevice: {
        // Writes to this device fail with ENOSPC, while opening it succeeds, so the error comes
        // from the writing.
        const QString out = deviceNode(dir, "full", 7);
        const Run run = runTool(t.program, t.arguments(dir, out), dir);
        EXPECT_FAILURE(run, "Cannot write file " + QFile::encodeName(out) + ": No space left on device");
        QCOMPARE(fileType(out), mode_t(S_IFCHR));
        break;
    }
    case Target::DevStdoutToPipe: {
        const Run run = runTool(t.program, t.arguments(dir, "/dev/stdout"), dir);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.out, expected);
        break;
    }
    // On Linux, opening /dev/stdout opens the log anew, at offset 0 and without append mode.
    // Simply opening and writing would therefore overwrite the earlier line, and renaming over the
    // path would miss the log.
    case Target::DevStdoutAppendedToFile: {
        const QString log = dir + "/log";
        writeFile(log, "earlier line\n");
        const Run run = runTool(t.program, t.arguments(dir, "/dev/stdout"), dir, false, log);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(readFile(log), "earlier line\n" + expected);
        break;
    }
    case Target::FileSizeLimit: {
        const QString out = dir + "/out";
        writeFile(out, "earlier content");
        const Run run = runTool(t.program, t.arguments(dir, out), dir, true);
        EXPECT_FAILURE(run, "Cannot write file " + QFile::encodeName(out) + ": File too large");
        // The old content must survive whole, so the tool may not truncate the file before the new
        // output is complete. The listing below shows that the partial copy is gone too.
        QCOMPARE(readFile(out), QByteArray("earlier content"));
        QCOMPARE(entries(dir), QStringList({"in.dfm", "in.pas", "in.rtf", "out"}));
        break;
    }
    case Target::FolderIsAFile: {
        writeFile(dir + "/file", "a file");
        const QString out = dir + "/file/out";
        const Run run = runTool(t.program, t.arguments(dir, out), dir);
        // The message says "create", not "write", because the path already fails before there is a
        // file to write to. The reason is checked apart, leaving open what stands between.
        EXPECT_FAILURE(run, "Cannot create file " + QFile::encodeName(out) + ": ");
        QVERIFY2(run.err.contains("Not a directory"), run.err.constData());
        break;
    }
    // Without an output path the message names standard output instead of a file.
    case Target::StandardOutputFull: {
        const Run run = runTool(t.program, t.arguments(dir, QString()), dir, false, "/dev/full");
        EXPECT_FAILURE(run, "Cannot write to standard output: No space left on device");
        break;
    }
    case Target::StandardOutputSizeLimit: {
        const QString log = dir + "/log";
        // Starts empty, so the limit is reached by the tool's own output alone. What the log holds
        // afterwards is not checked, as part of the output may already be there.
        writeFile(log, QByteArray());
        const Run run = runTool(t.program, t.arguments(dir, QString()), dir, true, log);
        EXPECT_FAILURE(run, "Cannot write to standard output: File too large");
        break;
    }
    }
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestToolOutput)
#include "tst_tooloutput.moc"
