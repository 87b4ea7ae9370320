// The registry reader over Wine's user registry file and over a hive in
// memory: string values, defaults, type errors, and the file format's keys,
// escapes and value types.

#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/registry/TRegIniFile.h"
#include "platform/registry/WineRegistryFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Delphi3 = u"Software\\Borland\\Delphi\\3.0"_s;

QString corpusFile()
{
    return QStringLiteral(KALAMO_CORPUS_DIR "/winereg/user.reg");
}

// The string read, or "error: " and the message.
QString readString(const TRegIniFile& reader, const QString& section, const QString& ident)
{
    try {
        return reader.ReadString(section, ident, u"<default>"_s);
    } catch (const Exception& error) {
        return u"error: "_s + error.message();
    }
}

std::shared_ptr<WineRegistryFile> fixture(const QByteArray& body)
{
    return std::make_shared<WineRegistryFile>("WINE REGISTRY Version 2\n\n" + body);
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private:
    std::shared_ptr<WineRegistryFile> m_corpus;

private slots:
    void initTestCase()
    {
        if (QFile::exists(corpusFile()))
            m_corpus = WineRegistryFile::load(corpusFile());
    }

    void cleanup() { setCurrentUserRegistry(nullptr); }

    void wineStrings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("expected");

        QTest::addRow("quotes and commas")
            << Delphi3 << u"HighLight"_s << u"Assembler"_s << u"255,\"a,b\",B"_s;
        QTest::addRow("name in another case")
            << Delphi3 << u"HighLight"_s << u"COMMENT"_s << u"16711680,0,I,0,0,0,0"_s;
        QTest::addRow("key and section in another case")
            << u"software\\BORLAND\\delphi\\3.0"_s << u"highlight"_s << u"Number"_s << u"255,0,,0,0,0,0"_s;
        QTest::addRow("separators around the key") << u"\\Software\\Borland\\Delphi\\3.0\\"_s
                                                   << u"HighLight"_s << u"Number"_s << u"255,0,,0,0,0,0"_s;
        QTest::addRow("control escapes")
            << Delphi3 << u"HighLight"_s << u"Disabled_Break"_s << u"tab\there\nnew line"_s;
        QTest::addRow("unicode escapes") << Delphi3 << u"HighLight"_s << u"Error_Line"_s
                                         << u"Zażółć gęślą jaźń, Grüße €, Привет, Ελληνικά, 日本"_s;
        QTest::addRow("backslashes and quotes")
            << Delphi3 << u"HighLight"_s << u"Marked_Block"_s << u"\\\\srv\\share\\\"x,y\",0,B\\"_s;
        QTest::addRow("expandable string")
            << Delphi3 << u"HighLight"_s << u"Identifier"_s << u"%SystemRoot%\\fonts;0,0,,0,0,0,0"_s;
        QTest::addRow("empty string") << Delphi3 << u"HighLight"_s << u"Symbol"_s << QString();
        QTest::addRow("default value")
            << Delphi3 << u"HighLight"_s << QString() << u"default value of HighLight"_s;
        QTest::addRow("non-ASCII name in another case")
            << Delphi3 << u"HighLight"_s << u"zeichen_ä"_s << u"8421376,0,U,0,0,0,0"_s;
        QTest::addRow("other version") << u"Software\\Borland\\Delphi\\2.0"_s << u"HighLight"_s
                                       << u"Comment"_s << u"128,16777215,I,0,0,0,0"_s;
        QTest::addRow("value absent") << Delphi3 << u"HighLight"_s << u"Right_Margin"_s << u"<default>"_s;
        QTest::addRow("key without values") << Delphi3 << u"Empty"_s << QString() << u"<default>"_s;
        QTest::addRow("key without a section of its own")
            << u"Software\\Borland"_s << u"Delphi"_s << u"Comment"_s << u"<default>"_s;
        QTest::addRow("key absent") << u"Software\\Borland\\Delphi\\4.0"_s << u"HighLight"_s << u"Comment"_s
                                    << u"<default>"_s;
        QTest::addRow("key that only starts alike") << Delphi3 << u"High"_s << u"Comment"_s << u"<default>"_s;
        QTest::addRow("value of another key")
            << u"Software\\Borland\\Delphi\\2.0"_s << u"HighLight"_s << u"Assembler"_s << u"<default>"_s;
        QTest::addRow("dword") << Delphi3 << u"HighLight"_s << u"String"_s
                               << u"error: Invalid data type for 'String'"_s;
        QTest::addRow("binary") << Delphi3 << u"HighLight"_s << u"whitespace"_s
                                << u"error: Invalid data type for 'whitespace'"_s;
        QTest::addRow("multi-string")
            << Delphi3 << u"HighLight"_s << u"Plain_Text"_s << u"error: Invalid data type for 'Plain_Text'"_s;
        QTest::addRow("long binary") << Delphi3 << u"HighLight"_s << u"Execution_Point"_s
                                     << u"error: Invalid data type for 'Execution_Point'"_s;
    }

    void wineStrings()
    {
        QFETCH(QString, key);
        QFETCH(QString, section);
        QFETCH(QString, ident);
        QFETCH(QString, expected);
        if (!m_corpus)
            QSKIP("the Wine registry sample is not in the corpus");
        QCOMPARE(readString(TRegIniFile(key, m_corpus), section, ident), expected);
    }

    void wineBinaryData()
    {
        if (!m_corpus)
            QSKIP("the Wine registry sample is not in the corpus");
        const QString key = Delphi3 + u"\\HighLight"_s;
        QByteArray ramp;
        for (int i = 0; i < 64; ++i)
            ramp.append(char(i));
        const auto point = m_corpus->value(key, u"Execution_Point"_s);
        QVERIFY(point);
        QCOMPARE(point->type, quint32(REG_BINARY));
        QCOMPARE(point->data, ramp);
        const auto string = m_corpus->value(key, u"String"_s);
        QCOMPARE(string->type, quint32(REG_DWORD));
        QCOMPARE(string->data, "\x00\x00\xff\x00"_ba);
        const auto multi = m_corpus->value(key, u"Plain_Text"_s);
        QCOMPARE(multi->type, quint32(REG_MULTI_SZ));
        QCOMPARE(multi->text, u"0,0,,0,0,0,0\0second item\0third, with \"quotes\"\0"_s);
        QCOMPARE(m_corpus->value(key, u"Whitespace"_s)->data, "\x00\xff\x00\x00\x00\x00\x00\x00\x42"_ba);
    }

    void formatDetails_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");

        // Every fixture asks for value "v" of key "K\S".
        QTest::addRow("UTF-16 string in hex") << "[K\\\\S]\n\"v\"=hex(1):61,00,62,00,00,00\n"_ba << u"ab"_s;
        QTest::addRow("expandable string in hex, continued")
            << "[K\\\\S]\n\"v\"=hex(2):25,00,41,\\\n  00,25,00,00,00\n"_ba << u"%A%"_s;
        QTest::addRow("string in string form") << "[K\\\\S]\n\"v\"=str(1):\"x\"\n"_ba << u"x"_s;
        QTest::addRow("CR LF line ends")
            << "[K\\\\S] 1\r\n#time=1\r\n\"v\"=\"crlf\"\r\n\r\n[X]\r\n"_ba << u"crlf"_s;
        QTest::addRow("octal and hex escapes") << "[K\\\\S]\n\"v\"=\"\\101\\x42\\x00dfe\\q\"\n"_ba
                                               << u"ABße"
                                                  "q"_s;
        QTest::addRow("raw UTF-8") << "[K\\\\S]\n\"v\"=\"gr\xc3\xbc\xc3\x9f\"\n"_ba << u"grüß"_s;
        QTest::addRow("string ends at its terminator") << "[K\\\\S]\n\"v\"=\"ab\\0cd\"\n"_ba << u"ab"_s;
        QTest::addRow("no line end at the end of the file") << "[K\\\\S]\n\"v\"=\"last\""_ba << u"last"_s;
        QTest::addRow("first of two sections for one key")
            << "[K\\\\S]\n\"v\"=\"one\"\n[k\\\\s]\n\"v\"=\"two\"\n"_ba << u"one"_s;
        QTest::addRow("value of the next key")
            << "[K\\\\S]\n\"w\"=\"1\"\n[K\\\\T]\n\"v\"=\"2\"\n"_ba << u"<default>"_s;
        QTest::addRow("unterminated string")
            << "[K\\\\S]\n\"v\"=\"open\n"_ba << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("unterminated name") << "[K\\\\S]\n\"v=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("unterminated key") << "[K\\\\S\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("short dword") << "[K\\\\S]\n\"v\"=dword:12\n"_ba
                                     << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("unknown data")
            << "[K\\\\S]\n\"v\"=other:1\n"_ba << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("empty file") << QByteArray() << u"<default>"_s;
    }

    void formatDetails()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        QCOMPARE(readString(TRegIniFile(u"K"_s, fixture(file)), u"S"_s, u"v"_s), expected);
    }

    void escapedKeyName()
    {
        const auto registry = fixture("[K\\\\\\xe4\\x20ac]\n\"v\"=\"k\"\n");
        QCOMPARE(readString(TRegIniFile(u"k"_s, registry), u"Ä€"_s, u"V"_s), u"k"_s);
    }

    void keyOnTheFirstLine()
    {
        const auto registry = std::make_shared<WineRegistryFile>("[K\\\\S]\n\"v\"=\"first\"\n[K]\n");
        QCOMPARE(readString(TRegIniFile(u"K"_s, registry), u"S"_s, u"v"_s), u"first"_s);
    }

    void missingFileIsEmpty()
    {
        QTemporaryDir dir;
        const auto registry = WineRegistryFile::load(dir.filePath(u"user.reg"_s));
        QCOMPARE(readString(TRegIniFile(Delphi3, registry), u"HighLight"_s, u"Comment"_s), u"<default>"_s);
    }

    void userRegistryFile()
    {
        const QByteArray saved = qgetenv("WINEPREFIX");
        const auto restore = qScopeGuard([&saved]() {
            if (saved.isNull())
                qunsetenv("WINEPREFIX");
            else
                qputenv("WINEPREFIX", saved);
        });

        qunsetenv("WINEPREFIX");
        QCOMPARE(WineRegistryFile::userRegistryPath(), QDir::homePath() + u"/.wine/user.reg"_s);

        QTemporaryDir prefix;
        QFile file(prefix.filePath(u"user.reg"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("WINE REGISTRY Version 2\n\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\HighLight] 1\n"
                   "\"Comment\"=\"from the prefix\"\n");
        file.close();
        qputenv("WINEPREFIX", QFile::encodeName(prefix.path()));
        QCOMPARE(WineRegistryFile::userRegistryPath(), prefix.path() + u"/user.reg"_s);
        QCOMPARE(readString(TRegIniFile(Delphi3), u"HighLight"_s, u"Comment"_s), u"from the prefix"_s);

        // Read afresh by every reader, as the file changes under a running editor.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("WINE REGISTRY Version 2\n");
        file.close();
        QCOMPARE(readString(TRegIniFile(Delphi3), u"HighLight"_s, u"Comment"_s), u"<default>"_s);

        // An installed hive takes the file's place.
        auto memory = std::make_shared<MemoryRegistry>();
        memory->setString(Delphi3 + u"\\HighLight"_s, u"Comment"_s, u"from memory"_s);
        setCurrentUserRegistry(memory);
        QCOMPARE(readString(TRegIniFile(Delphi3), u"HighLight"_s, u"Comment"_s), u"from memory"_s);
    }

    void memoryRegistry()
    {
        auto memory = std::make_shared<MemoryRegistry>();
        memory->setString(u"A\\B"_s, u"Text"_s, u"plain"_s);
        memory->setString(u"A\\B"_s, u"Expand"_s, u"%X%\0tail"_s, REG_EXPAND_SZ);
        memory->setString(u"A\\B"_s, u"Multi"_s, u"a\0b\0"_s, REG_MULTI_SZ);
        memory->setDword(u"A\\B"_s, u"Number"_s, 7);
        const TRegIniFile reader(u"a"_s, memory);
        QCOMPARE(readString(reader, u"b"_s, u"TEXT"_s), u"plain"_s);
        QCOMPARE(readString(reader, u"b"_s, u"expand"_s), u"%X%"_s);
        QCOMPARE(readString(reader, u"b"_s, u"Multi"_s), u"error: Invalid data type for 'Multi'"_s);
        QCOMPARE(readString(reader, u"b"_s, u"Number"_s), u"error: Invalid data type for 'Number'"_s);
        QCOMPARE(readString(reader, u"c"_s, u"Text"_s), u"<default>"_s);
        QCOMPARE(memory->value(u"\\A\\B\\"_s, u"number"_s)->data, "\x07\x00\x00\x00"_ba);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
