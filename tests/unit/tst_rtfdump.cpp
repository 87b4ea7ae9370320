/*
 * Runs the built rtfdump program as a separate process and checks its exit code and standard
 * output. The first step finds the program and skips the tests if it is absent; each check then
 * goes through one helper that starts it with its arguments and waits. Input files are written to
 * a temporary folder, and the rewritten file is fed back to the program.
 */
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class RtfDumpTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void modes();
    void usageAndErrors();

private:
    struct Result {
        int code;
        QByteArray out;
    };
    Result run(const QStringList& arguments);

    QString m_program;
    QTemporaryDir m_dir;
};

void RtfDumpTest::initTestCase()
{
    m_program = QStringLiteral(KALAMO_BINARY_DIR "/tools/rtfdump/rtfdump");
    if (!QFile::exists(m_program))
        QSKIP("rtfdump is not built in this tree");
    QVERIFY(m_dir.isValid());
}

RtfDumpTest::Result RtfDumpTest::run(const QStringList& arguments)
{
    QProcess process;
    process.start(m_program, arguments);
    // After 30 seconds the run counts as failed with -1, which matches none of the codes expected
    // below. Standard error is not collected.
    if (!process.waitForFinished(30000))
        return {-1, {}};
    return {process.exitCode(), process.readAllStandardOutput()};
}

void RtfDumpTest::modes()
{
    const QString in = m_dir.filePath(QStringLiteral("in.rtf"));
    QFile file(in);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1\\ansi\\ansicpg1250 Zbi\\'f3r {\\b gruby}\\par koniec{\\v  ukryty\\par}"
               "{\\field{\\*\\fldinst HYPERLINK \"http://k/\"}{\\fldrslt link}}{\\pict\\wmetafile8 01}}");
    file.close();

    const Result text = run({in});
    QCOMPARE(text.code, 0);
    QCOMPARE(text.out,
        QByteArray("Zbi\xc3\xb3r gruby\nkoniec"
                   "link\n"));

    const Result runs = run({QStringLiteral("--runs"), in});
    QCOMPARE(runs.code, 0);
    QVERIFY(runs.out.contains("bold] gruby\n"));
    QVERIFY(runs.out.contains("] Zbi\xc3\xb3r \n"));
    // What the page keeps but does not show.
    QVERIFY(runs.out.contains(" link=http://k/ hidden=\" ukryty\\u2029\"] l\n"));
    // A picture takes one character in the document, U+FFFC, printed in escaped form.
    QVERIFY(runs.out.contains(" kept] \\ufffc\n"));

    const QString out = m_dir.filePath(QStringLiteral("out.rtf"));
    QCOMPARE(run({QStringLiteral("--rewrite"), out, in}).code, 0);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().startsWith("{\\rtf1\\ansi\\ansicpg"));
    // The rewritten file need not have the same bytes, but it must show the same text.
    QCOMPARE(run({out}).out, text.out);

    // Plain text files are shown as the editor reads them.
    const QString plain = m_dir.filePath(QStringLiteral("plain.txt"));
    QFile p(plain);
    QVERIFY(p.open(QIODevice::WriteOnly));
    p.write("a\r\nb");
    p.close();
    QCOMPARE(run({plain}).out, QByteArray("a\nb\n"));
}

void RtfDumpTest::usageAndErrors()
{
    // Code 2 stands for wrong usage, code 1 for a file that cannot be read.
    QCOMPARE(run({}).code, 2);
    QCOMPARE(run({QStringLiteral("--bogus"), QStringLiteral("x")}).code, 2);
    QCOMPARE(run({m_dir.filePath(QStringLiteral("missing.rtf"))}).code, 1);
}

QTEST_GUILESS_MAIN(RtfDumpTest)
#include "tst_rtfdump.moc"
