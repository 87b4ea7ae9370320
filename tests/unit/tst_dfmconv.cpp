// The dfmconv tool as a user runs it: a real process on real files, one at
// a time, to standard output as git's text conversion, and whole folders in
// place.

#include "platform/forms/FormConversion.h"
#include "tools/input/ToolInput.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Runs the built dfmconv tool as a child process on files in a temporary folder, then compares its
// exit code, its two output streams and the files on disk with what the conversion functions
// return when called directly. The tests write their inputs with writeFile, start the tool through
// run and look at the results through readFile and modeOf. A test with a _data partner runs once
// for each row, and QFETCH picks the row's columns by name. The expected exit codes are 0 for
// success, 1 for a file that failed and 2 for wrong usage.
const QString kTool = QStringLiteral(KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv");

// Comparisons are byte for byte, so this has to be exactly what the conversion writes back, CRLF
// line ends included. The escape \xF3 ends before the r, which is no hex digit, and gives one byte
// that is not valid UTF-8 here. The hint holds its characters as numbers instead, so both
// spellings go through every conversion of this text.
const QByteArray kText = "object Form1: TForm1\r\n"
                         "  Caption = 'Zbi\xF3r'\r\n"
                         "  Hint = #1051#1072\r\n"
                         "end\r\n";

const QByteArray kDamagedText = "object Form1: TForm1\r\n  = 5\r\nend\r\n";

// Stops the whole test program when the file cannot be opened or takes fewer bytes than given,
// since a test on a missing input would say nothing about the tool. The file is closed on return,
// so the tool finds the data on disk.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
}

// A file that cannot be opened gives the marker text, which tells it apart from an empty file and
// shows up plainly in a failed comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Asks about the name itself and does not follow a link, so a symbolic link shows as a link. On
// failure the result is 0, which matches no file type.
mode_t modeOf(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// What one finished run left behind. An exit code of -1 means the tool did not end normally; a
// real exit status is 0 to 255, so the two cannot be mixed up.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the tool and waits for its end. The address space limit is in bytes, and the default
// leaves the child without one.
Run run(const QStringList& arguments, rlim_t addressSpace = RLIM_INFINITY)
{
    QProcess process;
    if (addressSpace != RLIM_INFINITY) {
        // The modifier runs in the child before the tool's program is loaded, so the limit binds
        // the tool and not the test process. Soft and hard limit are set alike.
        process.setChildProcessModifier([addressSpace] {
            const rlimit limit {addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        });
    }
    process.start(kTool, arguments);
    // Also false when the tool could not be started, so a missing binary ends the test program
    // here and not in a puzzling comparison later. The wait is at most two minutes.
    if (!process.waitForFinished(120000))
        qFatal("dfmconv did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError()};
}

// Names without their folder, sorted so that each run handles them in the same order. A folder
// that does not exist gives an empty list, which the corpus test takes as its reason to skip.
QStringList formsIn(const QString& dir)
{
    return QDir(dir).entryList({"*.dfm", "*.DFM"}, QDir::Files, QDir::Name);
}

} // namespace

class TestDfmConv : public QObject {
    Q_OBJECT

private slots:
    void convertsBothWays();
    void toStandardOutput_data();
    void toStandardOutput();
    void failureLeavesOutputAlone_data();
    void failureLeavesOutputAlone();
    void inPlaceBatch();
    void inPlaceGoesOnPastAFileTooLargeForMemory();
    void corpusRoundTripInPlace_data();
    void corpusRoundTripInPlace();
};

// Each result of the tool is checked against the direct conversion and then serves as the input of
// the next step.
void TestDfmConv::convertsBothWays()
{
    QTemporaryDir dir;
    const QString text = dir.filePath("Form1.txt");
    const QString binary = dir.filePath("Form1.dfm");
    const QString back = dir.filePath("back.txt");
    writeFile(text, kText);

    QCOMPARE(run({"tobinary", text, binary}).exitCode, 0);
    QCOMPARE(readFile(binary), ObjectTextToResource(kText));
    QCOMPARE(run({"totext", binary, back}).exitCode, 0);
    QCOMPARE(readFile(back), kText);

    // A bare component stream, as later IDEs store forms, reads as well.
    const QString bare = dir.filePath("bare.dfm");
    // The output file is left from the step before, so the tool also has to accept an OUT that
    // already exists.
    writeFile(bare, ObjectTextToBinary(kText));
    QCOMPARE(run({"totext", bare, back}).exitCode, 0);
    QCOMPARE(readFile(back), kText);
}

// Without OUT the result goes to standard output, as git's text conversion
// wants it; a file already in the wanted form comes out as it went in.
void TestDfmConv::toStandardOutput_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("output");

    // The row expects these bytes back unchanged: the byte order mark stays and the LF line ends
    // do not become CRLF.
    const QByteArray idesText = "\xEF\xBB\xBFobject Form1: TForm1\n  Left = 8\n  Caption = 'x'\nend\n";
    QTest::addRow("form file") << "totext" << ObjectTextToResource(kText) << kText;
    QTest::addRow("bare stream") << "totext" << ObjectTextToBinary(kText) << kText;
    QTest::addRow("text form") << "totext" << kText << kText;
    QTest::addRow("text form with a BOM and LF") << "totext" << idesText << idesText;
    // A text form may start with "inherited" as well as with "object", and has to be recognised by
    // either.
    QTest::addRow("inherited text form")
        << "totext" << QByteArray("inherited F: TF\r\nend\r\n") << QByteArray("inherited F: TF\r\nend\r\n");
    QTest::addRow("text to binary") << "tobinary" << kText << ObjectTextToResource(kText);
    QTest::addRow("form file to binary")
        << "tobinary" << ObjectTextToResource(kText) << ObjectTextToResource(kText);
    // A bare stream stays bare. The tool adds the resource form only when it starts from text, as
    // in the row "text to binary".
    QTest::addRow("bare stream to binary")
        << "tobinary" << ObjectTextToBinary(kText) << ObjectTextToBinary(kText);
}

void TestDfmConv::toStandardOutput()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, output);
    QTemporaryDir dir;
    const QString in = dir.filePath("Form1.dfm");
    writeFile(in, input);

    const Run result = run({command, in});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, output);
    // Hidden names are listed too, so a temporary file left beside the input would fail this.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"Form1.dfm"});
}

// The message only has to occur somewhere in the error output. Rows with exit code 1 fail on the
// file, rows with 2 on the command line, before the content matters.
void TestDfmConv::failureLeavesOutputAlone_data()
{
    QTest::addColumn<QStringList>("arguments"); // IN and OUT follow
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::addRow("damaged text to binary")
        << QStringList {"tobinary"} << kDamagedText << 1 << QByteArray("Identifier expected on line 2\n");
    QTest::addRow("damaged text form to text")
        << QStringList {"totext"} << kDamagedText << 1 << QByteArray("Identifier expected on line 2\n");
    QTest::addRow("not a form") << QStringList {"totext"} << QByteArray("hello, world\r\n") << 1
                                << QByteArray("Invalid stream format\n");
    // With three bytes cut from its end the stream still starts like a form, so it is recognised
    // and fails only while it is being read.
    QTest::addRow("damaged binary") << QStringList {"totext"} << ObjectTextToResource(kText).chopped(3) << 1
                                    << QByteArray("unexpected end of stream");
    QTest::addRow("damaged binary to binary")
        << QStringList {"tobinary"} << ObjectTextToResource(kText).chopped(3) << 1
        << QByteArray("unexpected end of stream");
    // The empty input tells the test to create no input file at all.
    QTest::addRow("no input file") << QStringList {"totext"} << QByteArray() << 1
                                   << QByteArray("Cannot open file");
    QTest::addRow("unknown command") << QStringList {"todfm"} << kText << 2 << QByteArray("usage: dfmconv");
    QTest::addRow("unknown option") << QStringList {"totext", "--quiet"} << kText << 2
                                    << QByteArray("usage: dfmconv");
    // The option is accepted only together with --in-place, as inPlaceBatch uses it.
    QTest::addRow("verbose without in place")
        << QStringList {"totext", "--verbose"} << kText << 2 << QByteArray("usage: dfmconv");
}

void TestDfmConv::failureLeavesOutputAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    const QString out = dir.filePath("out");
    if (!input.isEmpty())
        writeFile(in, input);
    // OUT exists before the run, so a tool that emptied it before converting would be caught.
    writeFile(out, "earlier content");

    const Run result = run(arguments << in << out);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(message), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(readFile(out), QByteArray("earlier content"));
    // Nothing half-written is left beside it either.
    QStringList expected = {"out"};
    // The listing is sorted by name, so "in" has to stand before "out".
    if (!input.isEmpty())
        expected.prepend("in");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
}

// A folder as a tree holds it: forms in both forms, a damaged one, a file
// that is no form, a FIFO and a link with a form's name, and a name that
// is not there. One call converts what converts, says which failed, and
// leaves the rest as it was.
void TestDfmConv::inPlaceBatch()
{
    QTemporaryDir temporary;
    const QDir dir(temporary.path());
    const QByteArray resource = ObjectTextToResource(kText);
    const QByteArray damaged = resource.chopped(3);
    writeFile(dir.filePath("Binary.dfm"), resource);
    // A mode other than the one a new file usually gets, so that the check after the run shows it
    // was kept.
    QVERIFY(::chmod(QFile::encodeName(dir.filePath("Binary.dfm")).constData(), 0640) == 0);
    writeFile(dir.filePath("Bare.DFM"), ObjectTextToBinary(kText));
    writeFile(dir.filePath("Text.dfm"), kText);
    writeFile(dir.filePath("Damaged.dfm"), damaged);
    writeFile(dir.filePath("Notes.dfm"), "hello, world\r\n");
    // The link names its target relative to its own folder. Only the link is handed to the tool,
    // yet the converted text has to arrive in the target.
    writeFile(dir.filePath("Target.~df"), resource);
    QVERIFY(QFile::link("Target.~df", dir.filePath("Link.dfm")));
    // Opening a FIFO for reading waits for a writer. A tool that tried it would hang until the
    // time limit in run.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("Pipe.dfm")).constData(), 0600) == 0);
    // The checks below pick files by position: 1, 3, 5 and 6 are those that fail, 0, 2, 4 and 7
    // those that convert. A name added in the middle shifts them.
    const QStringList names = {"Binary.dfm", "Damaged.dfm", "Bare.DFM", "Missing.dfm", "Text.dfm",
        "Notes.dfm", "Pipe.dfm", "Link.dfm"};
    QStringList paths;
    for (const QString& name : names)
        paths << dir.filePath(name);
    // QDir::System is what brings the FIFO into the listing. Comparing it before and after shows
    // that no name was added or lost.
    const auto listing = [&] {
        return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    const QStringList before = listing();

    const Run toText = run(QStringList {"totext", "--in-place"} + paths);
    // One failed file is enough for exit code 1, though the other four come out right.
    QCOMPARE(toText.exitCode, 1);
    QCOMPARE(toText.out, QByteArray());
    // One line for each failure, in the order the files were named.
    const QList<QByteArray> lines = toText.err.trimmed().split('\n');
    QCOMPARE(lines.size(), 4);
    QVERIFY2(
        lines[0].startsWith("dfmconv: " + QFile::encodeName(paths[1]) + ": Invalid form stream: "), lines[0]);
    QVERIFY2(
        lines[1].startsWith("dfmconv: " + QFile::encodeName(paths[3]) + ": Cannot open file "), lines[1]);
    QCOMPARE(lines[2], "dfmconv: " + QFile::encodeName(paths[5]) + ": Invalid stream format");
    QCOMPARE(lines[3], "dfmconv: " + QFile::encodeName(paths[6]) + ": Not a regular file");

    for (const char* name : {"Binary.dfm", "Bare.DFM", "Text.dfm", "Link.dfm", "Target.~df"})
        QCOMPARE(readFile(dir.filePath(name)), kText);
    QCOMPARE(modeOf(dir.filePath("Binary.dfm")) & 07777, mode_t(0640));
    // Still a link: the tool wrote through it and did not put a regular file in its place.
    QVERIFY(S_ISLNK(modeOf(dir.filePath("Link.dfm"))));
    QVERIFY(S_ISFIFO(modeOf(dir.filePath("Pipe.dfm"))));
    QCOMPARE(readFile(dir.filePath("Damaged.dfm")), damaged);
    QCOMPARE(listing(), before);

    // Back, saying what became of each; then once more, with nothing to do.
    const QStringList good = {paths[0], paths[2], paths[4], paths[7]};
    const Run toBinary = run(QStringList {"tobinary", "--verbose", "--in-place"} + good);
    QCOMPARE(toBinary.exitCode, 0);
    QByteArray said;
    for (const QString& path : good)
        said += "dfmconv: " + QFile::encodeName(path) + ": converted to binary form\n";
    QCOMPARE(toBinary.err, said);
    // Bare.DFM began as a bare stream but returns in the resource form like the others, because
    // the text does not record which binary form it came from.
    for (const QString& path : good)
        QCOMPARE(readFile(path), resource);

    const Run again = run(QStringList {"tobinary", "--in-place", "--verbose"} + good);
    QCOMPARE(again.exitCode, 0);
    // Turns each expected "converted to binary form" into "already in binary form". The
    // replacement changes said itself, which is not used after this.
    QCOMPARE(again.err, said.replace("converted to", "already in"));
    const Run quiet = run(QStringList {"tobinary", "--in-place"} + good);
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.err, QByteArray());
    for (const QString& path : good)
        QCOMPARE(readFile(path), resource);
    QCOMPARE(listing(), before);
}

// One file within the bound but more than the memory limit holds, one past
// the bound: each fails on its own line, and the file after them converts.
void TestDfmConv::inPlaceGoesOnPastAFileTooLargeForMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer needs more address space than the limit leaves");
#endif
    QTemporaryDir temporary;
    const QString huge = temporary.filePath("Huge.dfm");
    const QString larger = temporary.filePath("Larger.dfm");
    const QString small = temporary.filePath("Small.dfm");
    // Resizing sets the length without writing data, so the files need little disk space where the
    // file system supports holes. The second is one byte past the bound.
    for (const auto& [path, size] :
        {std::pair {huge, ToolInput::LargestInput}, {larger, ToolInput::LargestInput + 1}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }
    writeFile(small, ObjectTextToResource(kText));

    // The limit equals the size of the first file. That file passes the size check but cannot be
    // held whole, since the program itself already takes part of the address space. The second is
    // refused for its size alone.
    const Run result = run({"totext", "--in-place", huge, larger, small}, rlim_t(ToolInput::LargestInput));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.err,
        "dfmconv: " + QFile::encodeName(huge) + ": Out of memory\n" + "dfmconv: " + QFile::encodeName(larger)
            + ": Cannot read file " + QFile::encodeName(larger) + ": larger than 256 MB\n");
    QCOMPARE(readFile(small), kText);
}

// Every form of the corpus, in place to the other form and back in one call
// each: the tool gives back byte for byte whatever the conversion itself
// gives back byte for byte, and exactly what it gives otherwise.
void TestDfmConv::corpusRoundTripInPlace_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("there");
    QTest::addColumn<QString>("back");
    QTest::addRow("binary forms") << "dfm"
                                  << "totext"
                                  << "tobinary";
    QTest::addRow("text forms") << "dfmtext"
                                << "tobinary"
                                << "totext";
}

void TestDfmConv::corpusRoundTripInPlace()
{
    QFETCH(QString, folder);
    QFETCH(QString, there);
    QFETCH(QString, back);
    const QString corpus = QStringLiteral(KALAMO_CORPUS_DIR "/") + folder;
    const QStringList names = formsIn(corpus);
    if (names.isEmpty())
        QSKIP(qPrintable("no form corpus at " + corpus));
    QTemporaryDir temporary;
    const QDir dir(temporary.path());
    QStringList paths;
    for (const QString& name : names) {
        // The tool works on copies, so the corpus stays as it is and serves as the original in
        // both comparisons.
        QVERIFY(QFile::copy(corpus + '/' + name, dir.filePath(name)));
        paths << dir.filePath(name);
    }

    const bool toText = there == "totext";
    const Run first = run(QStringList {there, "--in-place"} + paths);
    QCOMPARE(first.err, QByteArray());
    QCOMPARE(first.exitCode, 0);
    for (const QString& name : names) {
        const QByteArray original = readFile(corpus + '/' + name);
        QCOMPARE(readFile(dir.filePath(name)),
            toText ? ObjectResourceToText(original) : ObjectTextToResource(original));
    }
    const Run second = run(QStringList {back, "--in-place"} + paths);
    QCOMPARE(second.err, QByteArray());
    QCOMPARE(second.exitCode, 0);
    int identical = 0;
    for (const QString& name : names) {
        const QByteArray original = readFile(corpus + '/' + name);
        // The expected value is the same round trip made by direct calls. A form that does not
        // come back identical still passes, provided the tool and the functions agree.
        const QByteArray expected = toText ? ObjectTextToResource(ObjectResourceToText(original))
                                           : ObjectResourceToText(ObjectTextToResource(original));
        const QByteArray roundTrip = readFile(dir.filePath(name));
        QCOMPARE(roundTrip, expected);
        // Adds 1 for a form equal to its original and 0 otherwise. The count is only reported and
        // no minimum is asked for.
        identical += roundTrip == original;
    }
    qInfo("%d of %lld forms came back byte for byte", identical, qlonglong(names.size()));
}

// Runs with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TestDfmConv)
#include "tst_dfmconv.moc"
