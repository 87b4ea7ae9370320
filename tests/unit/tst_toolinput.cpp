// What pas2rtf, dfmconv and rtfdump read, run as real processes: a regular
// file, a FIFO and a pipe are read whole; a device, a folder and anything
// larger than the tools' bound are refused with one line naming the input,
// as is an input that memory cannot hold. None of them may read on for ever
// or end in an abort.

#include "highlight/PasToRtf.h"
#include "platform/forms/FormConversion.h"
#include "platform/registry/MemoryRegistry.h"
#include "tools/input/ToolInput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace {

enum class Input {
    RegularFile,
    Fifo,
    StandardInputPipe,
    StandardInputFile,
    Device,
    Folder,
    FileOverBound,
    PipeOverBound,
    FileOverMemory,
};

const QByteArray kFormText = "object Form1: TForm1\r\n  Caption = 'Zbi\xF3r'\r\nend\r\n";

struct Tool {
    QString program;
    QStringList options; // before the input's name
    QByteArray input;
    // The input's path gives what the tool makes of it.
    std::function<QByteArray(const QString&)> expected;
};

QByteArray pascalRtf(const QString& path)
{
    setCurrentUserRegistry(std::make_shared<MemoryRegistry>());
    TPasConversion conversion;
    conversion.LoadHighlighting(3);
    conversion.LoadFromFile(path);
    conversion.ConvertToRtf();
    setCurrentUserRegistry(nullptr);
    return QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size());
}

const QMap<QString, Tool>& tools()
{
    static const QMap<QString, Tool> all = {
        {"pas2rtf",
            {KALAMO_BINARY_DIR "/tools/pas2rtf/pas2rtf", {"--no-scheme"},
                "unit U;\r\n{ a comment }\r\nconst S = 'text';\r\nend.\r\n", pascalRtf}},
        {"dfmconv",
            {KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv", {"totext"}, ObjectTextToResource(kFormText),
                [](const QString&) { return kFormText; }}},
        {"rtfdump",
            {KALAMO_BINARY_DIR "/tools/rtfdump/rtfdump", {},
                "{\\rtf1\\ansi\\ansicpg1250 Zbi\\'f3r {\\b gruby}\\par koniec}",
                [](const QString&) { return QByteArray("Zbi\xC3\xB3r gruby\nkoniec\n"); }}},
    };
    return all;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file of this size that takes no room on the disk.
void makeSparseFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot make %s", qPrintable(path));
}

// Writes into a FIFO from a thread of its own: the data, or zeros without
// end until the reader goes away (or until well past the bound, should the
// reader never stop), then closes it.
class FifoWriter {
public:
    FifoWriter(const QString& path, QByteArray data, bool endless)
        : m_path(QFile::encodeName(path))
        , m_thread([this, data = std::move(data), endless] { write(data, endless); })
    {
    }

    // Once the tool has ended: lets the thread go even when the tool never
    // opened the FIFO, by opening it for a reader that leaves at once.
    ~FifoWriter()
    {
        while (!m_opened) {
            const int reader = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
            if (reader >= 0)
                ::close(reader);
            std::this_thread::yield();
        }
        m_thread.join();
    }

private:
    void write(const QByteArray& data, bool endless)
    {
        const int fd = ::open(m_path.constData(), O_WRONLY);
        m_opened = true;
        if (fd < 0)
            return;
        if (endless) {
            const QByteArray zeros(1 << 20, '\0');
            for (qint64 sent = 0; sent <= ToolInput::LargestInput + zeros.size();) {
                const ssize_t n = ::write(fd, zeros.constData(), std::size_t(zeros.size()));
                if (n <= 0)
                    break;
                sent += n;
            }
        } else {
            for (qsizetype sent = 0; sent < data.size();) {
                const ssize_t n = ::write(fd, data.constData() + sent, std::size_t(data.size() - sent));
                if (n <= 0)
                    break;
                sent += n;
            }
        }
        ::close(fd);
    }

    QByteArray m_path;
    std::atomic<bool> m_opened = false;
    std::thread m_thread;
};

struct Run {
    int exitCode = -1; // -1 when the process did not end normally
    QByteArray out;
    QByteArray err;
};

// Were a tool to read a device or a pipe without end, the address space
// limit ends it long before the machine's memory does. The sanitizers need
// far more address space, and have a limit of their own.
Run runTool(const Tool& tool, const QString& input, rlim_t addressSpace, const QByteArray& toStandardInput,
    const QString& standardInputFile)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#if defined(__SANITIZE_ADDRESS__)
    environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":hard_rss_limit_mb=3000");
    addressSpace = RLIM_INFINITY;
#endif
    process.setProcessEnvironment(environment);
    if (addressSpace != RLIM_INFINITY) {
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit {addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
    if (!standardInputFile.isEmpty())
        process.setStandardInputFile(standardInputFile);
    process.start(tool.program, tool.options + QStringList {input});
    if (standardInputFile.isEmpty()) {
        process.write(toStandardInput);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(300000))
        qFatal("%s did not finish", qPrintable(tool.program));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError()};
}

constexpr rlim_t kAddressSpace = rlim_t(2) << 30;

} // namespace

class TestToolInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void inputs_data();
    void inputs();
};

void TestToolInput::initTestCase()
{
    // A writer whose reader went away hears so from its write.
    std::signal(SIGPIPE, SIG_IGN);
}

void TestToolInput::inputs_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("input");
    const QList<std::pair<const char*, Input>> inputs = {
        {"regular file", Input::RegularFile},
        {"FIFO", Input::Fifo},
        {"/dev/stdin from a pipe", Input::StandardInputPipe},
        {"/dev/stdin from a file", Input::StandardInputFile},
        {"device", Input::Device},
        {"folder", Input::Folder},
        {"file over the bound", Input::FileOverBound},
        {"pipe over the bound", Input::PipeOverBound},
        {"file over the memory", Input::FileOverMemory},
    };
    for (const QString& tool : tools().keys()) {
        for (const auto& [name, input] : inputs)
            QTest::addRow("%s, %s", qPrintable(tool), name) << tool << int(input);
    }
}

void TestToolInput::inputs()
{
    QFETCH(QString, tool);
    QFETCH(int, input);
    const Tool& t = tools()[tool];
    if (!QFile::exists(t.program))
        QSKIP(qPrintable(tool + " is not built in this tree"));
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString file = temporary.filePath("in");
    writeFile(file, t.input);
    const QByteArray expected = t.expected(file);
    QVERIFY(!expected.isEmpty());

    QString path = file;
    QByteArray toStandardInput;
    QString standardInputFile;
    rlim_t addressSpace = kAddressSpace;
    std::optional<FifoWriter> writer;
    QByteArray refusal; // empty when the input is read
    const auto notFileOrPipe = [&](const char* what) {
        return "Cannot open file " + QFile::encodeName(path) + ": " + what + ", not a file or a pipe";
    };

    switch (Input(input)) {
    case Input::RegularFile:
        break;
    case Input::Fifo:
    case Input::PipeOverBound:
        path = temporary.filePath("fifo");
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        writer.emplace(path, t.input, Input(input) == Input::PipeOverBound);
        if (Input(input) == Input::PipeOverBound)
            refusal = "Cannot read file " + QFile::encodeName(path) + ": larger than 256 MB";
        break;
    case Input::StandardInputPipe:
        path = "/dev/stdin";
        toStandardInput = t.input;
        break;
    case Input::StandardInputFile:
        path = "/dev/stdin";
        standardInputFile = file;
        break;
    case Input::Device:
        // Reads as endless zeros, as the system's own /dev/zero.
        path = temporary.filePath("zero");
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 5)) != 0)
            QSKIP("this process may not make device nodes");
        refusal = notFileOrPipe("a device");
        break;
    case Input::Folder:
        path = temporary.path();
        refusal = notFileOrPipe("a folder");
        break;
    case Input::FileOverBound:
        path = temporary.filePath("large");
        makeSparseFile(path, ToolInput::LargestInput + 1);
        refusal = "Cannot read file " + QFile::encodeName(path) + ": larger than 256 MB";
        break;
    case Input::FileOverMemory:
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the address sanitizer needs more address space than the limit leaves");
#endif
        // Within the bound, but the whole address space could not hold it
        // and the tool beside it.
        path = temporary.filePath("large");
        makeSparseFile(path, ToolInput::LargestInput);
        addressSpace = rlim_t(ToolInput::LargestInput);
        refusal = QFile::encodeName(path) + ": Out of memory";
        break;
    }

    const Run run = runTool(t, path, addressSpace, toStandardInput, standardInputFile);
    writer.reset();
    if (refusal.isEmpty()) {
        QCOMPARE(run.err, QByteArray());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out, expected);
    } else {
        QVERIFY2(run.err.contains(refusal), run.err.constData());
        QVERIFY2(run.err.count('\n') == 1 && run.err.endsWith('\n'), run.err.constData());
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestToolInput)
#include "tst_toolinput.moc"
