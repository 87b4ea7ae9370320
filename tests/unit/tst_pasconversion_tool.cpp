// pas2rtf, the command-line converter: the scheme found as the editor finds
// it (the Wine prefix's registry, Kalamo's own settings file, the shipped
// scheme), or from --scheme FILE, or none with --no-scheme; the RTF to a file
// or to standard output, errors to standard error with a failing exit
// status.

#include "highlight/PasToRtf.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/registry/RegistryFile.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Runs the built pas2rtf program as a child process and compares the RTF it writes, byte for byte,
// with what TPasConversion makes in the test's own process. initTestCase comes first: it fills a
// temporary folder with sources, scheme files and Wine prefixes, and works out m_expected. The
// tests then choose a prefix and a settings folder by name, and run() passes these on as
// WINEPREFIX and XDG_CONFIG_HOME. convertWith() gives the expected RTF from the registry that
// ought to win, so a scheme taken from the wrong place shows up as a difference in the bytes.
const QString Tool = QStringLiteral(KALAMO_BINARY_DIR "/tools/pas2rtf/pas2rtf");

// Mixes CR LF with a bare LF, and has braces that RTF must escape, a doubled quote inside a string
// and a hexadecimal number, so the byte comparison covers these too.
const QByteArray Source = "unit U;\r\n{ colour }\ninterface\r\nconst S = 'it''s'; N = $2A;\r\nend.\r\n"_ba;

// A short write counts as a failure. qFatal ends the whole run, whereas a QVERIFY in here would
// return from this helper alone and let the test go on without its file.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What the editor's own converter makes of the source with this registry.
QByteArray convertWith(std::shared_ptr<const RegistryBackend> registry, const QString& source)
{
    // The current user's registry is shared by the whole test process, so it is set before the
    // highlighting is loaded and taken away again after the conversion.
    setCurrentUserRegistry(std::move(registry));
    TPasConversion conversion;
    conversion.LoadHighlighting(3);
    conversion.LoadFromFile(source);
    // Memory() holds the source up to this call and the RTF after it, so the result can be copied
    // out below only once this has returned.
    conversion.ConvertToRtf();
    setCurrentUserRegistry(nullptr);
    return QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size());
}

// Widens ASCII to UTF-16LE by putting a zero byte after each byte, so other characters would come
// out wrong. The text must come with bare LF: "A\n" becomes ff fe 41 00 0d 00 0a 00.
QByteArray utf16(const QByteArray& text)
{
    QByteArray bytes = "\xff\xfe";
    QByteArray lines = text;
    for (const char c : lines.replace("\n", "\r\n"))
        bytes.append(c).append('\0');
    return bytes;
}

// One scheme in the three file formats a user may have.
const QByteArray SchemeValues = "\"Comment\"=\"255,0,U,0,0,0,0\"\n\"Number\"=\"65280,0,I,0,0,0,0\"\n"_ba;
// The constants here are initialised in the order they are written, so SchemeValues has to stay
// above the three schemes that append it.
const QByteArray ExportScheme = utf16("Windows Registry Editor Version 5.00\n\n"
                                      "[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\3.0\\HighLight]\n"
    + SchemeValues);
// The header and key lines end in CR LF but the appended values in a bare LF, so reading this
// scheme also needs both line ends accepted in one file.
const QByteArray Regedit4Scheme
    = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\3.0\\HighLight]\r\n" + SchemeValues;
// A Wine file doubles the backslashes of a key name and leaves out the root, where an export
// writes them single after HKEY_CURRENT_USER.
const QByteArray WineScheme
    = "WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\HighLight] 1\n" + SchemeValues;

} // namespace

class TestPas2Rtf : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The RTF of unit.pas under prefix/user.reg, which is the prefix run() uses unless told
    // otherwise.
    QByteArray m_expected;

    // The exit code is -1 for a run that did not end normally. A real exit status is not negative,
    // so a crash passes neither the test for 0 nor the test for a failing status.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs tool with the Wine prefix and the settings folder of the
    // temporary folder's subfolders of these names.
    Run run(const QStringList& arguments, const QString& prefix = u"prefix"_s,
        const QString& config = u"config"_s, const QString& tool = Tool)
    {
        QProcess process;
        // The child inherits the rest of the environment and has just the two variables replaced
        // that decide where a scheme is looked for.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"WINEPREFIX"_s, m_dir.filePath(prefix));
        // initTestCase creates neither "config" nor "no-config", so both names stand for a user
        // without a settings file.
        environment.insert(u"XDG_CONFIG_HOME"_s, m_dir.filePath(config));
        process.setProcessEnvironment(environment);
        process.start(tool, arguments);
        // This is also false when the program cannot be started. The time limit turns a tool that
        // blocks, for example on a FIFO, into a failed run.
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

        writeFile(m_dir.filePath(u"scheme-export.reg"_s), ExportScheme);
        writeFile(m_dir.filePath(u"scheme-regedit4.reg"_s), Regedit4Scheme);
        writeFile(m_dir.filePath(u"scheme-wine.reg"_s), WineScheme);
        // This prefix has a registry file but just the key of version 2.0, so the search has to go
        // on to the next place. Its bold comment style would show in the RTF if the wrong version
        // were read.
        QVERIFY(QDir(m_dir.path()).mkpath(u"prefix-without-key"_s));
        writeFile(m_dir.filePath(u"prefix-without-key/user.reg"_s),
            "WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\2.0\\\\HighLight] 1\n"
            "\"Comment\"=\"255,0,B,0,0,0,0\"\n");
        QVERIFY(QDir(m_dir.path()).mkpath(u"own-config/kalamo"_s));
        writeFile(m_dir.filePath(u"own-config/kalamo/highlight.reg"_s), ExportScheme);
        QVERIFY(QDir(m_dir.path()).mkpath(u"prefix-fifo"_s));
        // Opening a FIFO for reading blocks until someone opens it for writing, which nobody does
        // here, so the tool has to look at the kind of file first.
        QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(u"prefix-fifo/user.reg"_s)).constData(), 0600), 0);

        m_expected = convertWith(RegistryFile::open(registry), m_dir.filePath(u"unit.pas"_s));
        // Without these two checks the comparisons could pass with both sides unstyled. They show
        // that the bold underlined words and the italic comment of user.reg have reached the
        // expected RTF.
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

    // The message column is a part of what standard error must contain, not the whole of it.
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
        QTest::addRow("no arguments")
            << QStringList() << "usage: pas2rtf [--scheme FILE | --no-scheme] IN [OUT]"_ba;
        const QString unit = m_dir.filePath(u"unit.pas"_s);
        QTest::addRow("--scheme without a file") << QStringList {u"--scheme"_s} << "usage: pas2rtf"_ba;
        // --scheme takes the next argument as its file, so the single path given here leaves no
        // source to convert.
        QTest::addRow("--scheme without a source")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"scheme-wine.reg"_s)} << "usage: pas2rtf"_ba;
        QTest::addRow("both options")
            << QStringList {u"--no-scheme"_s, u"--scheme"_s, m_dir.filePath(u"scheme-wine.reg"_s), unit}
            << "usage: pas2rtf"_ba;
        QTest::addRow("unknown option") << QStringList {u"--colour"_s, unit} << "usage: pas2rtf"_ba;
        QTest::addRow("too many files") << QStringList {unit, unit, unit} << "usage: pas2rtf"_ba;
        QTest::addRow("scheme file missing")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"none.reg"_s), unit}
            << "Cannot read registry file " + QFile::encodeName(m_dir.filePath(u"none.reg"_s))
                + ": no such file";
        // A FIFO named by --scheme is an error. The same FIFO found as the Wine prefix's file
        // gives a warning and the conversion goes on, as editorOrder checks.
        QTest::addRow("scheme file a FIFO")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"prefix-fifo/user.reg"_s), unit}
            << "/prefix-fifo/user.reg: not a regular file"_ba;
        // unit.pas is both scheme and source here; it is readable but has no registry header.
        QTest::addRow("scheme file of no registry format")
            << QStringList {u"--scheme"_s, unit, unit} << "unit.pas: not a registry file"_ba;
    }

    void failures()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const Run result = run(arguments);
        // Greater than zero rather than unequal to zero, because run() reports a crash as -1 and
        // that must not pass for an orderly failure.
        QVERIFY(result.exitCode > 0);
        QVERIFY(result.out.isEmpty());
        QVERIFY2(result.err.contains(message), result.err.constData());
    }

    // The scheme column holds the same bytes as the file named in the options. A null array stands
    // for no scheme at all.
    void schemeOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("scheme");
        QTest::addRow("--scheme with an export from Windows")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"scheme-export.reg"_s)} << ExportScheme;
        QTest::addRow("--scheme with a REGEDIT4 export")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"scheme-regedit4.reg"_s)} << Regedit4Scheme;
        QTest::addRow("--scheme with a Wine registry file")
            << QStringList {u"--scheme"_s, m_dir.filePath(u"scheme-wine.reg"_s)} << WineScheme;
        // Not the Wine prefix's key, not the own file, not the shipped scheme.
        QTest::addRow("--no-scheme") << QStringList {u"--no-scheme"_s} << QByteArray();
    }

    void schemeOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, scheme);
        const QString source = m_dir.filePath(u"unit.pas"_s);
        std::shared_ptr<const RegistryBackend> registry = std::make_shared<MemoryRegistry>();
        if (!scheme.isNull())
            registry = std::make_shared<RegistryFile>(scheme);
        const QByteArray expected = convertWith(registry, source);
        // Without a scheme the colour table is one black entry and nine more, ten in all. With
        // one, the checks look for the underlined comment and the italic number, so that two
        // unstyled results cannot match by accident.
        if (scheme.isNull())
            QVERIFY(expected.contains(
                "{\\colortbl\\red0\\green0\\blue0;" + "\\red0\\green0\\blue0;"_ba.repeated(9) + "}"));
        else
            QVERIFY(expected.contains("{\\ul \\cf2 \\{ colour \\}}\\cf0")
                && expected.contains("{\\i \\cf5 $2A}\\cf0"));
        // The prefix and the settings folder both hold a scheme. If the option were ignored, the
        // prefix would win with its italic comment and the RTF would differ.
        const Run result = run(options + QStringList {source}, u"prefix"_s, u"own-config"_s);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.err.isEmpty());
        QCOMPARE(result.out, expected);
    }

    // The scheme column names the file that must win, relative to the temporary folder; an empty
    // one stands for shippedSettings().
    void editorOrder_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QByteArray>("warning");
        QTest::addRow("the IDE's key under Wine")
            << u"prefix"_s << u"own-config"_s << u"prefix/user.reg"_s << QByteArray();
        QTest::addRow("own file where Wine has no such key")
            << u"prefix-without-key"_s << u"own-config"_s << u"own-config/kalamo/highlight.reg"_s
            << QByteArray();
        QTest::addRow("shipped scheme")
            << u"prefix-without-key"_s << u"no-config"_s << QString() << QByteArray();
        // It used to wait for a writer for ever.
        QTest::addRow("Wine file a FIFO")
            << u"prefix-fifo"_s << u"own-config"_s << u"own-config/kalamo/highlight.reg"_s
            << "prefix-fifo/user.reg: not a regular file"_ba;
    }

    void editorOrder()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, config);
        QFETCH(QString, scheme);
        QFETCH(QByteArray, warning);
        const QString source = m_dir.filePath(u"unit.pas"_s);
        const QByteArray expected = convertWith(
            scheme.isEmpty() ? shippedSettings() : RegistryFile::open(m_dir.filePath(scheme)), source);
        const Run result = run({source}, prefix, config);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, expected);
        // A Wine file that cannot be used costs a warning and not the conversion: the exit code is
        // still 0 and the next scheme in the order is applied.
        if (warning.isEmpty())
            QVERIFY2(result.err.isEmpty(), result.err.constData());
        else
            QVERIFY2(result.err.contains(warning), result.err.constData());
    }

    void installedScheme_data()
    {
        QTest::addColumn<QByteArray>("installed");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QByteArray>("warning");
        QTest::addRow("changed copy") << Regedit4Scheme << true << QByteArray();
        QTest::addRow("copy of no registry format")
            << "not a scheme\n"_ba << false << "highlight.reg: not a registry file"_ba;
    }

    void installedScheme()
    {
        // Installed, the program takes the default scheme from
        // share/kalamo/ beside its bin/ folder, else the compiled-in copy.
        QFETCH(QByteArray, installed);
        QFETCH(bool, used);
        QFETCH(QByteArray, warning);
        const QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(u"bin"_s) && QDir(prefix.path()).mkpath(u"share/kalamo"_s));
        const QString tool = prefix.filePath(u"bin/pas2rtf"_s);
        // The copy gives the program a bin/ folder with the row's own share/kalamo/ beside it,
        // apart from the build's folders.
        QVERIFY(QFile::copy(Tool, tool));
        writeFile(prefix.filePath(u"share/kalamo/highlight.reg"_s), installed);
        const QString source = m_dir.filePath(u"unit.pas"_s);
        const QByteArray expected
            = convertWith(used ? std::make_shared<RegistryFile>(installed) : shippedSettings(), source);
        // Neither this prefix nor this settings folder offers a scheme, so the search gets as far
        // as the default one.
        const Run result = run({source}, u"prefix-without-key"_s, u"no-config"_s, tool);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, expected);
        if (warning.isEmpty())
            QVERIFY2(result.err.isEmpty(), result.err.constData());
        else
            QVERIFY2(result.err.contains(warning), result.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestPas2Rtf)
#include "tst_pasconversion_tool.moc"
