// The dfmconv tool as a user runs it: a real process on real files.

#include "platform/forms/FormConversion.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kTool = QStringLiteral(KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv");

const QByteArray kText = "object Form1: TForm1\r\n"
                         "  Caption = 'Zbi\xF3r'\r\n"
                         "  Hint = #1051#1072\r\n"
                         "end\r\n";

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Run {
    int exitCode = -1;
    QByteArray standardError;
};

Run run(const QStringList& arguments)
{
    QProcess process;
    process.start(kTool, arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardError()};
}

} // namespace

class TestDfmConv : public QObject {
    Q_OBJECT

private slots:
    void convertsBothWays();
    void failureLeavesOutputAlone_data();
    void failureLeavesOutputAlone();
};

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
    writeFile(bare, ObjectTextToBinary(kText));
    QCOMPARE(run({"totext", bare, back}).exitCode, 0);
    QCOMPARE(readFile(back), kText);
}

void TestDfmConv::failureLeavesOutputAlone_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::addRow("text not a form") << "tobinary" << QByteArray("object Form1: TForm1\r\n  = 5\r\nend\r\n")
                                     << 1 << QByteArray("Identifier expected on line 2\n");
    QTest::addRow("binary not a form") << "totext" << kText << 1 << QByteArray("Invalid stream format\n");
    QTest::addRow("damaged binary") << "totext" << ObjectTextToResource(kText).chopped(3) << 1
                                    << QByteArray("unexpected end of stream");
    QTest::addRow("no input file") << "totext" << QByteArray() << 1 << QByteArray("Cannot open file");
    QTest::addRow("unknown command") << "todfm" << kText << 2 << QByteArray("usage: dfmconv");
}

void TestDfmConv::failureLeavesOutputAlone()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    QTemporaryDir dir;
    const QString in = dir.filePath("in");
    const QString out = dir.filePath("out");
    if (!input.isEmpty())
        writeFile(in, input);
    writeFile(out, "earlier content");

    const Run result = run({command, in, out});
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.standardError.contains(message), result.standardError.constData());
    QCOMPARE(readFile(out), QByteArray("earlier content"));
    // Nothing half-written is left beside it either.
    QStringList expected = {"out"};
    if (!input.isEmpty())
        expected.prepend("in");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), expected);
}

QTEST_GUILESS_MAIN(TestDfmConv)
#include "tst_dfmconv.moc"
