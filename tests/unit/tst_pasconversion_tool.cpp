// pas2rtf, the command-line converter: the scheme from the Wine prefix's
// registry, the RTF to a file or to standard output, errors to standard
// error with a failing exit status.

#include "highlight/PasToRtf.h"
#include "platform/registry/WineRegistryFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Tool = QStringLiteral(KALAMO_BINARY_DIR "/tools/pas2rtf/pas2rtf");

const QByteArray Source = "unit U;\r\n{ colour }\ninterface\r\nconst S = 'it''s';\r\nend.\r\n"_ba;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace

class TestPas2Rtf : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_expected;

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    Run run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"WINEPREFIX"_s, m_dir.filePath(u"prefix"_s));
        process.setProcessEnvironment(environment);
        process.start(Tool, arguments);
        if (!process.waitForFinished(30000))
            qFatal("pas2rtf did not finish");
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFile::exists(Tool));
        QVERIFY(QDir(m_dir.path()).mkpath(u"prefix"_s));
        const QString registry = m_dir.filePath(u"prefix/user.reg"_s);
        writeFile(registry,
            "WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\HighLight] 1\n"
            "\"Comment\"=\"32768,0,I,0,0,0,0\"\n\"Reserved_Word\"=\"0,0,BU,0,0,0,0\"\n");
        writeFile(m_dir.filePath(u"unit.pas"_s), Source);
        writeFile(m_dir.filePath(u"broken.pas"_s), "x := 'open\r\n");

        // What the editor's own converter makes of it with the same scheme.
        setCurrentUserRegistry(WineRegistryFile::load(registry));
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(m_dir.filePath(u"unit.pas"_s));
        conversion.ConvertToRtf();
        m_expected = QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size());
        setCurrentUserRegistry(nullptr);
        QVERIFY(m_expected.contains("{\\b \\ul \\cf4 unit}\\cf0"));
        QVERIFY(m_expected.contains("{\\i \\cf2 \\{ colour \\}}\\cf0"));
    }

    void toStandardOutput()
    {
        const Run result = run({m_dir.filePath(u"unit.pas"_s)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, m_expected);
        QVERIFY(result.err.isEmpty());
    }

    void toFile()
    {
        const QString out = m_dir.filePath(u"unit.rtf"_s);
        const Run result = run({m_dir.filePath(u"unit.pas"_s), out});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.isEmpty());
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), m_expected);
    }

    void failures_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::addRow("missing input")
            << QStringList {m_dir.filePath(u"none.pas"_s)}
            << "Cannot open file " + QFile::encodeName(m_dir.filePath(u"none.pas"_s));
        QTest::addRow("unterminated string")
            << QStringList {m_dir.filePath(u"broken.pas"_s)} << "Invalid string"_ba;
        QTest::addRow("output cannot be written")
            << QStringList {m_dir.filePath(u"unit.pas"_s), m_dir.filePath(u"no/such/folder/x.rtf"_s)}
            << "Cannot create file"_ba;
        QTest::addRow("no arguments") << QStringList() << "usage: pas2rtf IN [OUT]"_ba;
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run result = run(arguments);
        QVERIFY(result.exitCode > 0);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains(message), result.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestPas2Rtf)
#include "tst_pasconversion_tool.moc"
