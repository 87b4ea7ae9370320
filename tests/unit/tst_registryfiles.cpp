// Where the current user's registry comes from: the Wine prefix's user
// registry file, else Kalamo's own settings file, else the scheme shipped
// with Kalamo, key by key; and files that are no regular file of sane size,
// which read as an empty hive with a warning instead of hanging or filling
// memory.

#include "platform/Exception.h"
#include "platform/registry/RegistryFile.h"
#include "platform/registry/TRegIniFile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The key path is relative to the current user's root. The C++ escapes leave single backslashes in
// it, unlike the doubled ones that wineWithHighlight puts in its file text.
const QString Delphi3 = u"Software\\Borland\\Delphi\\3.0"_s;
// Only these names are compared between the data file and the compiled-in scheme, so a name added
// to the scheme needs an entry here to be covered.
const QStringList HighlightValues = {u"Assembler"_s, u"Comment"_s, u"Identifier"_s, u"Reserved_Word"_s,
    u"Number"_s, u"Whitespace"_s, u"String"_s, u"Symbol"_s, u"Plain_Text"_s};

// The variables that say where the files are, put back as they were.
class SavedEnvironment {
public:
    SavedEnvironment()
    {
        // qgetenv returns an empty array for an unset variable as well as for an empty one, so the
        // unset state is kept apart as nullopt and can be restored as such.
        for (const char* name : Names)
            m_saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    ~SavedEnvironment()
    {
        for (std::size_t i = 0; i < std::size(Names); ++i) {
            if (m_saved[i])
                qputenv(Names[i], *m_saved[i]);
            else
                qunsetenv(Names[i]);
        }
    }

private:
    static constexpr const char* Names[] = {"WINEPREFIX", "XDG_CONFIG_HOME", "HOME"};
    // Entry i belongs to Names[i]; the constructor fills it in that order and the destructor
    // relies on it.
    std::vector<std::optional<QByteArray>> m_saved;
};

// Creates the missing parent folders too, so tests can write straight to winePath() or ownPath().
// A failure aborts the whole run through qFatal, because a QVERIFY in a helper would only leave
// the helper and let the test go on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// Builds a new TRegIniFile on each call, which is what lets filesAreReadAfresh see changes between
// two calls. A missing value reads as "<default>" and an exception as "error: ...", so either one
// shows up in the QCOMPARE of the caller.
QString highlightValue(const QString& name)
{
    try {
        return TRegIniFile(Delphi3).ReadString(u"HighLight"_s, name, u"<default>"_s);
    } catch (const Exception& error) {
        return u"error: "_s + error.message();
    }
}

// The Wine prefix's user.reg holding the IDE's key with these lines.
QByteArray wineWithHighlight(const QByteArray& values)
{
    // Four backslashes in the source make two in the file, the escaped form Wine uses in key
    // names. The values are appended as they are, so each line has to bring its own newline; an
    // empty array leaves the key present but without values.
    return "WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\HighLight] 1\n#time=1\n"
        + values;
}

// The key differs only in the version, 2.0 for 3.0, and does hold a Comment. A lookup that
// confused the two would return "1,0,,0,0,0,0" instead of moving on to the next source.
const QByteArray WineWithoutHighlight
    = "WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\2.0\\\\HighLight] 1\n"
      "\"Comment\"=\"1,0,,0,0,0,0\"\n\n[Control Panel\\\\Colors] 1\n\"Window\"=\"255 255 255\"\n"_ba;

// An export from Windows, as a user copies it to highlight.reg: UTF-16LE
// with its byte-order mark, CR LF.
QByteArray utf16Export(const QString& body)
{
    QString text = u"Windows Registry Editor Version 5.00\n\n"_s + body;
    // The body must come with bare LF: a CR LF in it would turn into CR CR LF here.
    text.replace(u"\n"_s, u"\r\n"_s);
    QByteArray bytes = "\xff\xfe";
    // Low byte first, so "C" (U+0043) becomes the bytes 43 00, matching the byte-order mark FF FE.
    for (const QChar c : std::as_const(text))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return bytes;
}

// Key names carry single backslashes and the HKEY_CURRENT_USER root here, where the Wine form has
// doubled ones and no root. The closing newline is added, so callers may leave it off the last
// value.
QByteArray exportWithHighlight(const QString& values)
{
    return utf16Export(u"[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\3.0]\n\n"
                       u"[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\3.0\\HighLight]\n"_s
        + values + u"\n"_s);
}

} // namespace

// Each test, and each data row, gets its own temporary folder with WINEPREFIX and XDG_CONFIG_HOME
// pointing into it. A test then only creates the files it is about; a file it does not write does
// not exist.
class TestRegistryFiles : public QObject {
    Q_OBJECT

private:
    // Optional, because one test object serves the whole run while the saved variables and the
    // folder must begin in init() and end in cleanup() for every row.
    std::optional<SavedEnvironment> m_environment;
    std::optional<QTemporaryDir> m_dir;

    // Has to agree with the WINEPREFIX set in init(), as ownPath() has to with XDG_CONFIG_HOME.
    // Neither folder exists until a test makes it.
    QString winePath() const { return m_dir->filePath(u"prefix/user.reg"_s); }
    QString ownPath() const { return m_dir->filePath(u"config/kalamo/highlight.reg"_s); }

private slots:
    void init()
    {
        // Any warning a test does not expect is a failure.
        QTest::failOnWarning(QRegularExpression(u".*"_s));
        // Must come before the qputenv calls below, or the test's own values would be saved and
        // later "restored".
        m_environment.emplace();
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        qputenv("WINEPREFIX", QFile::encodeName(m_dir->filePath(u"prefix"_s)));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(u"config"_s)));
        setCurrentUserRegistry(nullptr);
    }

    // QtTest calls this after a failed row as well, so the folder is removed and the variables
    // return to their old values in that case too.
    void cleanup()
    {
        m_dir.reset();
        m_environment.reset();
        setCurrentUserRegistry(nullptr);
    }

    // A kind that starts with a slash is the target of a symbolic link; the others are keywords
    // that oddFiles() turns into a file. The reason is the part of the message that differs
    // between rows.
    void oddFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addRow("FIFO") << u"fifo"_s << u"not a regular file"_s;
        QTest::addRow("directory") << u"directory"_s << u"not a regular file"_s;
        QTest::addRow("endless device") << u"/dev/zero"_s << u"not a regular file"_s;
        QTest::addRow("null device") << u"/dev/null"_s << u"not a regular file"_s;
        QTest::addRow("larger than the bound") << u"huge"_s << u"larger than 256 MB"_s;
        QTest::addRow("no registry file") << u"text"_s << u"not a registry file"_s;
        QTest::addRow("empty file") << u"empty"_s << u"not a registry file"_s;
    }

    // Checks both ways in: load() gives an empty registry and one warning, while open() throws the
    // same message without the closing remark about unused settings.
    void oddFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString path = m_dir->filePath(u"odd.reg"_s);
        if (kind == u"fifo"_s) {
            // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would
            // wait forever.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"directory"_s) {
            QVERIFY(QDir().mkpath(path));
        } else if (kind.startsWith(u'/')) {
            // The path itself is a link, so the file type has to be judged by what the link leads
            // to.
            QVERIFY(QFile::link(kind, path));
        } else if (kind == u"huge"_s) {
            // Sparse: the size is there, the disk space is not.
            writeFile(path, wineWithHighlight("\"Comment\"=\"1,0,,0,0,0,0\"\n"));
            QFile file(path);
            // One byte over the bound is the smallest size to be refused. The file starts with a
            // well-formed HighLight key, so the hasKey check below also shows that its beginning
            // was not used.
            QVERIFY(file.resize(RegistryFile::MaxFileBytes + 1));
        } else {
            // The text has a key and a value but no header line, so finding K below would mean it
            // was parsed all the same.
            writeFile(path, kind == u"text"_s ? "[K]\n\"v\"=\"x\"\n"_ba : QByteArray());
        }

        const QString message = u"Cannot read registry file "_s + path + u": "_s + reason;
        // Has to be announced before load(). It covers a single warning and fails the test if that
        // never comes; a further one, from open() for instance, would fail under the rule set in
        // init().
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message + u"; its settings are not used"_s));
        const auto registry = RegistryFile::load(path);
        QVERIFY(!registry->hasKey(u"K"_s));
        QVERIFY(!registry->hasKey(Delphi3 + u"\\HighLight"_s));
        try {
            RegistryFile::open(path);
            QFAIL("the file was opened");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), message);
        }
    }

    void missingFiles()
    {
        // Absent settings are no fault: no warning (init fails on any).
        const QString inFolder = m_dir->filePath(u"none.reg"_s);
        writeFile(m_dir->filePath(u"plain"_s), "x");
        // This path leads through a regular file, for which the system reports a different error
        // than for an absent name. Both have to count as "no such file".
        const QString underFile = m_dir->filePath(u"plain/user.reg"_s);
        for (const QString& path : {inFolder, underFile}) {
            QVERIFY(!RegistryFile::load(path)->hasKey(u"K"_s));
            try {
                RegistryFile::open(path);
                QFAIL("the file was opened");
            } catch (const Exception& error) {
                QCOMPARE(error.message(), u"Cannot read registry file "_s + path + u": no such file"_s);
            }
        }
    }

    void order_data()
    {
        QTest::addColumn<QByteArray>("wineFile");
        QTest::addColumn<QByteArray>("ownFile");
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("reservedWord");

        // A null file is one that does not exist.
        const QByteArray ownScheme = exportWithHighlight(u"\"Comment\"=\"2,0,I,0,0,0,0\"\n"
                                                         u"\"Reserved_Word\"=\"3,0,B,0,0,0,0\""_s);
        // Wine's key has no Reserved_Word, and the "3,0,B,0,0,0,0" in the own file is not used to
        // fill the gap: the choice is made per key, not per value.
        QTest::addRow("the IDE's key under Wine, taken whole")
            << wineWithHighlight("\"Comment\"=\"1,0,,0,0,0,0\"\n") << ownScheme << u"1,0,,0,0,0,0"_s
            << u"<default>"_s;
        // The mere presence of the key decides, even when it is empty.
        QTest::addRow("the IDE's key under Wine without values")
            << wineWithHighlight(QByteArray()) << ownScheme << u"<default>"_s << u"<default>"_s;
        QTest::addRow("own file where Wine has no such key")
            << WineWithoutHighlight << ownScheme << u"2,0,I,0,0,0,0"_s << u"3,0,B,0,0,0,0"_s;
        QTest::addRow("own file without Wine")
            << QByteArray() << ownScheme << u"2,0,I,0,0,0,0"_s << u"3,0,B,0,0,0,0"_s;
        // The format is told from the content, as the own file may be in either one.
        QTest::addRow("own file in Wine's format")
            << QByteArray() << wineWithHighlight("\"Comment\"=\"4,0,,0,0,0,0\"\n") << u"4,0,,0,0,0,0"_s
            << u"<default>"_s;
        QTest::addRow("shipped scheme where no file has the key")
            << WineWithoutHighlight
            << utf16Export(u"[HKEY_CURRENT_USER\\Software\\Borland\\Delphi\\2.0\\HighLight]\n"
                           u"\"Comment\"=\"9,0,,0,0,0,0\"\n"_s)
            << u"32768,16777215,I,0,0,0,0"_s << u"0,16777215,B,0,0,0,0"_s;
        QTest::addRow("shipped scheme without any file")
            << QByteArray() << QByteArray() << u"32768,16777215,I,0,0,0,0"_s << u"0,16777215,B,0,0,0,0"_s;
    }

    void order()
    {
        QFETCH(QByteArray, wineFile);
        QFETCH(QByteArray, ownFile);
        QFETCH(QString, comment);
        QFETCH(QString, reservedWord);
        // Tests for null, not for empty: an empty array would still create a file, and an empty
        // file brings a warning.
        if (!wineFile.isNull())
            writeFile(winePath(), wineFile);
        if (!ownFile.isNull())
            writeFile(ownPath(), ownFile);
        QCOMPARE(highlightValue(u"Comment"_s), comment);
        QCOMPARE(highlightValue(u"Reserved_Word"_s), reservedWord);
    }

    void unusableWineFileGivesWayToTheNext()
    {
        // mkfifo does not create parent folders.
        QVERIFY(QDir().mkpath(m_dir->filePath(u"prefix"_s)));
        QCOMPARE(::mkfifo(QFile::encodeName(winePath()).constData(), 0600), 0);
        writeFile(ownPath(), exportWithHighlight(u"\"Comment\"=\"2,0,I,0,0,0,0\""_s));
        QTest::ignoreMessage(QtWarningMsg,
            qPrintable(u"Cannot read registry file "_s + winePath()
                + u": not a regular file; its settings are not used"_s));
        // A single lookup, to match the single warning announced above.
        QCOMPARE(highlightValue(u"Comment"_s), u"2,0,I,0,0,0,0"_s);
    }

    void filesAreReadAfresh()
    {
        // A running editor sees a scheme changed or installed since the last
        // file it opened.
        writeFile(ownPath(), exportWithHighlight(u"\"Comment\"=\"2,0,,0,0,0,0\""_s));
        QCOMPARE(highlightValue(u"Comment"_s), u"2,0,,0,0,0,0"_s);
        // The new content has the same length as the old and may be written within the same
        // second, so size and a coarse time stamp would not reveal the change.
        writeFile(ownPath(), exportWithHighlight(u"\"Comment\"=\"5,0,,0,0,0,0\""_s));
        QCOMPARE(highlightValue(u"Comment"_s), u"5,0,,0,0,0,0"_s);
        writeFile(winePath(), wineWithHighlight("\"Comment\"=\"6,0,,0,0,0,0\"\n"));
        QCOMPARE(highlightValue(u"Comment"_s), u"6,0,,0,0,0,0"_s);
        QFile::remove(winePath());
        QFile::remove(ownPath());
        QCOMPARE(highlightValue(u"Comment"_s), u"32768,16777215,I,0,0,0,0"_s);
    }

    void paths()
    {
        const QString home = m_dir->filePath(u"home"_s);
        // Redirected before the other variables are removed, so the fallback paths, which are
        // written to further down, lie in the temporary folder and not in the real home. Until
        // then HOME must have no effect.
        qputenv("HOME", QFile::encodeName(home));
        QCOMPARE(wineUserRegistryPath(), m_dir->filePath(u"prefix/user.reg"_s));
        QCOMPARE(kalamoSettingsPath(), m_dir->filePath(u"config/kalamo/highlight.reg"_s));

        qunsetenv("WINEPREFIX");
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(wineUserRegistryPath(), home + u"/.wine/user.reg"_s);
        QCOMPARE(kalamoSettingsPath(), home + u"/.config/kalamo/highlight.reg"_s);
        // A relative XDG_CONFIG_HOME counts as if it were not set.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(kalamoSettingsPath(), home + u"/.config/kalamo/highlight.reg"_s);

        // Both are read there.
        writeFile(home + u"/.config/kalamo/highlight.reg"_s,
            exportWithHighlight(u"\"Comment\"=\"7,0,,0,0,0,0\""_s));
        QCOMPARE(highlightValue(u"Comment"_s), u"7,0,,0,0,0,0"_s);
        // The own file from the step before still exists, so getting 8 and not 7 also shows that
        // Wine's comes first at the fallback paths.
        writeFile(home + u"/.wine/user.reg"_s, wineWithHighlight("\"Comment\"=\"8,0,,0,0,0,0\"\n"));
        QCOMPARE(highlightValue(u"Comment"_s), u"8,0,,0,0,0,0"_s);
    }

    void shippedSchemeIsTheDataFile()
    {
        // The compiled-in copy is the one installed and documented.
        const auto file = RegistryFile::open(QStringLiteral(KALAMO_SOURCE_DIR "/data/highlight.reg"));
        const TRegIniFile fromFile(Delphi3, file);
        const TRegIniFile shipped(Delphi3, shippedSettings());
        for (const QString& name : HighlightValues) {
            const QString value = shipped.ReadString(u"HighLight"_s, name, u"<default>"_s);
            // Without this check a name absent from both sides would pass, since both would read
            // "<default>".
            QVERIFY2(value != u"<default>"_s, qPrintable(name));
            QCOMPARE(fromFile.ReadString(u"HighLight"_s, name, u"<default>"_s), value);
        }
    }
};

QTEST_GUILESS_MAIN(TestRegistryFiles)
#include "tst_registryfiles.moc"
