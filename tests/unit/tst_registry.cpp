// The registry reader over Wine's user registry file, over Windows registry
// exports and over a hive in memory: string values, defaults, type errors,
// which keys exist, and each file format's keys, escapes and value types.

#include "platform/Exception.h"
#include "platform/registry/LayeredRegistry.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/registry/TRegIniFile.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Checks what string lookups give when TRegIniFile reads from a parsed registry file, a hive in
// memory or several hives in layers. Small helpers build the bytes of a Wine file or a Windows
// export, RegistryFile parses them, and readString() turns the outcome into one string that a
// table row can expect. The corpus tests share files that initTestCase parses once, and are
// skipped where a file is absent; the other tests bring their own bytes. Key existence, raw value
// data and format detection are checked on the registry classes directly.
const QString Delphi3 = u"Software\\Borland\\Delphi\\3.0"_s;

// The same values, written by Wine into its user registry file and exported
// by reg.exe as Windows writes an export (UTF-16LE, CR LF).
const QStringList CorpusFiles = {u"user.reg"_s, u"delphi-export.reg"_s};

QString corpusFile(const QString& name)
{
    return QStringLiteral(KALAMO_CORPUS_DIR "/winereg/") + name;
}

// The string read, or "error: " and the message.
QString readString(const TRegIniFile& reader, const QString& section, const QString& ident)
{
    // A lookup has three outcomes, and each gets its own text: the value itself, "<default>" where
    // there is none, and "error: " with the message where the value is not a string. Rows can so
    // tell a missing value from one of the wrong type.
    try {
        return reader.ReadString(section, ident, u"<default>"_s);
    } catch (const Exception& error) {
        return u"error: "_s + error.message();
    }
}

QByteArray wine(const QByteArray& body)
{
    return "WINE REGISTRY Version 2\n\n" + body;
}

// The body starts at its first key line, since wine() puts the header before it. Exports have
// their own header and go to RegistryFile directly.
std::shared_ptr<RegistryFile> fixture(const QByteArray& body)
{
    return std::make_shared<RegistryFile>(wine(body));
}

// An export as Windows writes it: UTF-16LE with its byte-order mark, CR LF.
QByteArray utf16Export(const QString& body)
{
    // The header joins the body before the line ends are changed, so both get CR LF. The body must
    // use bare LF, or its CR would be doubled.
    QString text = u"Windows Registry Editor Version 5.00\n\n"_s + body;
    text.replace(u"\n"_s, u"\r\n"_s);
    QByteArray bytes = "\xff\xfe";
    for (const QChar c : std::as_const(text)) {
        // Low byte first: the euro sign, U+20AC, is written as ac 20. The loop goes over UTF-16
        // units, so a character outside the basic plane would come out as its two surrogates.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private:
    // Keyed by file name. A file that is not there has no entry, and value() then gives the null
    // pointer on which the tests skip.
    QHash<QString, std::shared_ptr<RegistryFile>> m_corpus;

    // The corpus file of a row, or null (and the test skipped).
    std::shared_ptr<RegistryFile> corpus(const QString& name) { return m_corpus.value(name); }

private slots:
    void initTestCase()
    {
        for (const QString& name : CorpusFiles) {
            if (QFile::exists(corpusFile(name)))
                m_corpus.insert(name, RegistryFile::open(corpusFile(name)));
        }
    }

    void corpusStrings_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<QString>("expected");

        for (const QString& file : CorpusFiles) {
            // Starts a row named after the file and fills its first column, so that the calls
            // below add the other four. The return type is spelled out because a deduced one would
            // be a copy and not the reference that the stream operators go on filling.
            const auto row = [&file](const char* name) -> QTestData& {
                return QTest::addRow("%s: %s", qPrintable(file), name) << file;
            };
            row("quotes and commas") << Delphi3 << u"HighLight"_s << u"Assembler"_s << u"255,\"a,b\",B"_s;
            // Value names match without regard to case, and so do keys and sections in the next
            // row.
            row("name in another case")
                << Delphi3 << u"HighLight"_s << u"COMMENT"_s << u"16711680,0,I,0,0,0,0"_s;
            row("key and section in another case") << u"software\\BORLAND\\delphi\\3.0"_s << u"highlight"_s
                                                   << u"Number"_s << u"255,0,,0,0,0,0"_s;
            // Leading and trailing backslashes do not count as parts of the key.
            row("separators around the key") << u"\\Software\\Borland\\Delphi\\3.0\\"_s << u"HighLight"_s
                                             << u"Number"_s << u"255,0,,0,0,0,0"_s;
            row("control escapes") << Delphi3 << u"HighLight"_s << u"Disabled_Break"_s
                                   << u"tab\there\nnew line"_s;
            row("unicode escapes") << Delphi3 << u"HighLight"_s << u"Error_Line"_s
                                   << u"Zażółć gęślą jaźń, Grüße €, Привет, Ελληνικά, 日本"_s;
            row("backslashes and quotes")
                << Delphi3 << u"HighLight"_s << u"Marked_Block"_s << u"\\\\srv\\share\\\"x,y\",0,B\\"_s;
            // An expandable string comes back as it is stored: %SystemRoot% is not replaced by the
            // environment's value.
            row("expandable string") << Delphi3 << u"HighLight"_s << u"Identifier"_s
                                     << u"%SystemRoot%\\fonts;0,0,,0,0,0,0"_s;
            // A value that is present but empty must give the empty string and not the default.
            // QString compares null and empty as equal, so QString() serves as the expected text.
            row("empty string") << Delphi3 << u"HighLight"_s << u"Symbol"_s << QString();
            // An empty name asks for the default value of the key itself. The key Empty below has
            // none, so the same question there gives the caller's default.
            row("default value") << Delphi3 << u"HighLight"_s << QString() << u"default value of HighLight"_s;
            row("non-ASCII name in another case")
                << Delphi3 << u"HighLight"_s << u"zeichen_ä"_s << u"8421376,0,U,0,0,0,0"_s;
            row("other version") << u"Software\\Borland\\Delphi\\2.0"_s << u"HighLight"_s << u"Comment"_s
                                 << u"128,16777215,I,0,0,0,0"_s;
            row("value absent") << Delphi3 << u"HighLight"_s << u"Right_Margin"_s << u"<default>"_s;
            row("key without values") << Delphi3 << u"Empty"_s << QString() << u"<default>"_s;
            // This key exists just because others lie beneath it. Reading from it gives the
            // default and no error.
            row("key without a section of its own")
                << u"Software\\Borland"_s << u"Delphi"_s << u"Comment"_s << u"<default>"_s;
            row("key absent") << u"Software\\Borland\\Delphi\\4.0"_s << u"HighLight"_s << u"Comment"_s
                              << u"<default>"_s;
            // Key names must match as whole parts: High is the beginning of HighLight but a
            // different key.
            row("key that only starts alike") << Delphi3 << u"High"_s << u"Comment"_s << u"<default>"_s;
            row("value of another key")
                << u"Software\\Borland\\Delphi\\2.0"_s << u"HighLight"_s << u"Assembler"_s << u"<default>"_s;
            // A value that exists with another type raises an error and does not fall back to the
            // default. The message carries the name that was asked for.
            row("dword") << Delphi3 << u"HighLight"_s << u"String"_s
                         << u"error: Invalid data type for 'String'"_s;
            row("binary") << Delphi3 << u"HighLight"_s << u"whitespace"_s
                          << u"error: Invalid data type for 'whitespace'"_s;
            row("multi-string") << Delphi3 << u"HighLight"_s << u"Plain_Text"_s
                                << u"error: Invalid data type for 'Plain_Text'"_s;
            row("long binary") << Delphi3 << u"HighLight"_s << u"Execution_Point"_s
                               << u"error: Invalid data type for 'Execution_Point'"_s;
        }
    }

    void corpusStrings()
    {
        QFETCH(QString, file);
        QFETCH(QString, key);
        QFETCH(QString, section);
        QFETCH(QString, ident);
        QFETCH(QString, expected);
        const auto registry = corpus(file);
        if (!registry)
            QSKIP("the Wine registry sample is not in the corpus");
        QCOMPARE(readString(TRegIniFile(key, registry), section, ident), expected);
    }

    void corpusBinaryData_data()
    {
        QTest::addColumn<QString>("file");
        for (const QString& file : CorpusFiles)
            QTest::addRow("%s", qPrintable(file)) << file;
    }

    void corpusBinaryData()
    {
        QFETCH(QString, file);
        const auto registry = corpus(file);
        if (!registry)
            QSKIP("the Wine registry sample is not in the corpus");
        const QString key = Delphi3 + u"\\HighLight"_s;
        // Byte i has the value i, so a byte lost or read twice would shift the ones after it and
        // be noticed.
        QByteArray ramp;
        for (int i = 0; i < 64; ++i)
            ramp.append(char(i));
        const auto point = registry->value(key, u"Execution_Point"_s);
        QVERIFY(point);
        QCOMPARE(point->type, quint32(REG_BINARY));
        QCOMPARE(point->data, ramp);
        const auto string = registry->value(key, u"String"_s);
        QCOMPARE(string->type, quint32(REG_DWORD));
        // A dword is kept as its four bytes, lowest first: 00 00 ff 00 is 0x00ff0000. The literal
        // suffix takes the length from the literal, so the zero bytes do not cut it short.
        QCOMPARE(string->data, "\x00\x00\xff\x00"_ba);
        const auto multi = registry->value(key, u"Plain_Text"_s);
        QCOMPARE(multi->type, quint32(REG_MULTI_SZ));
        // The items of a multi-string stay in one text with a null after each. Looking at the
        // start alone leaves open what follows the third item.
        QVERIFY(multi->text.startsWith(u"0,0,,0,0,0,0\0second item\0third, with \"quotes\"\0"_s));
        QCOMPARE(registry->value(key, u"Whitespace"_s)->data, "\x00\xff\x00\x00\x00\x00\x00\x00\x42"_ba);
    }

    void corpusKeys()
    {
        for (const QString& file : CorpusFiles) {
            const auto registry = corpus(file);
            if (!registry)
                QSKIP("the Wine registry sample is not in the corpus");
            QVERIFY(registry->hasKey(Delphi3 + u"\\HighLight"_s));
            QVERIFY(registry->hasKey(Delphi3 + u"\\Empty"_s));
            // Wine writes no section for a key with subkeys and no values.
            QVERIFY(registry->hasKey(u"software\\borland\\delphi"_s));
            QVERIFY(!registry->hasKey(u"Software\\Borland\\Delphi\\4.0"_s));
            QVERIFY(!registry->hasKey(Delphi3 + u"\\High"_s));
        }
    }

    void formatDetails_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");

        // Every fixture asks for value "v" of key "K\S".
        QTest::addRow("UTF-16 string in hex") << "[K\\\\S]\n\"v\"=hex(1):61,00,62,00,00,00\n"_ba << u"ab"_s;
        // A backslash at the end of the line carries the data on to the next one, and the blanks
        // there are skipped. The bytes 25 00 41 00 25 00 00 00 are UTF-16 for %A% and a
        // terminator.
        QTest::addRow("expandable string in hex, continued")
            << "[K\\\\S]\n\"v\"=hex(2):25,00,41,\\\n  00,25,00,00,00\n"_ba << u"%A%"_s;
        QTest::addRow("string in string form") << "[K\\\\S]\n\"v\"=str(1):\"x\"\n"_ba << u"x"_s;
        // The number after the key and the #time line are Wine's own additions; neither may
        // disturb the value that follows.
        QTest::addRow("CR LF line ends")
            << "[K\\\\S] 1\r\n#time=1\r\n\"v\"=\"crlf\"\r\n\r\n[X]\r\n"_ba << u"crlf"_s;
        // \101 is octal for A and \x42 is B. A hex escape takes at most four digits, so \x00dfe is
        // ß and then a plain e. A backslash before a letter without a meaning, as in \q, leaves
        // the letter.
        QTest::addRow("octal and hex escapes") << "[K\\\\S]\n\"v\"=\"\\101\\x42\\x00dfe\\q\"\n"_ba
                                               << u"ABße"
                                                  "q"_s;
        QTest::addRow("raw UTF-8") << "[K\\\\S]\n\"v\"=\"gr\xc3\xbc\xc3\x9f\"\n"_ba << u"grüß"_s;
        // \0 is an escape for the null character, and the string that is read stops there although
        // the file goes on with cd.
        QTest::addRow("string ends at its terminator") << "[K\\\\S]\n\"v\"=\"ab\\0cd\"\n"_ba << u"ab"_s;
        QTest::addRow("no line end at the end of the file") << "[K\\\\S]\n\"v\"=\"last\""_ba << u"last"_s;
        // Key names ignore case, so both sections are one key, and the value that comes first in
        // the file is kept.
        QTest::addRow("first of two sections for one key")
            << "[K\\\\S]\n\"v\"=\"one\"\n[k\\\\s]\n\"v\"=\"two\"\n"_ba << u"one"_s;
        // The value v belongs to K\T. A lookup in K\S must not run on into the section below it.
        QTest::addRow("value of the next key")
            << "[K\\\\S]\n\"w\"=\"1\"\n[K\\\\T]\n\"v\"=\"2\"\n"_ba << u"<default>"_s;
        // The name could be read but the data could not, so the value counts as present with an
        // unusable type. In the next two rows the name or the key itself is broken, and nothing is
        // found at all.
        QTest::addRow("unterminated string")
            << "[K\\\\S]\n\"v\"=\"open\n"_ba << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("unterminated name") << "[K\\\\S]\n\"v=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("unterminated key") << "[K\\\\S\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("short dword") << "[K\\\\S]\n\"v\"=dword:12\n"_ba
                                     << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("unknown data")
            << "[K\\\\S]\n\"v\"=other:1\n"_ba << u"error: Invalid data type for 'v'"_s;
        // The file still has its header, which fixture() adds; just the body is empty.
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
        // After the separator, written as two backslashes, the file spells the last part of the
        // key in escapes: \xe4 is ä and \x20ac is the euro sign. The lookup uses a capital Ä, so
        // case is ignored beyond ASCII too.
        const auto registry = fixture("[K\\\\\\xe4\\x20ac]\n\"v\"=\"k\"\n");
        QCOMPARE(readString(TRegIniFile(u"k"_s, registry), u"Ä€"_s, u"V"_s), u"k"_s);
    }

    void keyOnTheFirstLine()
    {
        // There is no header here and the key starts at the first byte, so the parser may not drop
        // the first line unseen. formatOf() calls such text Unknown, yet it is read by the rules
        // of a Wine file.
        const auto registry = std::make_shared<RegistryFile>("[K\\\\S]\n\"v\"=\"first\"\n[K]\n");
        QCOMPARE(readString(TRegIniFile(u"K"_s, registry), u"S"_s, u"v"_s), u"first"_s);
    }

    void exportDetails_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("expected");

        // Every fixture asks for value "v" of key "K\S" of the current user.
        const QByteArray key = "[HKEY_CURRENT_USER\\K\\S]\r\n";
        QTest::addRow("REGEDIT4, CR LF") << "REGEDIT4\r\n\r\n" + key + "\"v\"=\"0,0,B\"\r\n" << u"0,0,B"_s;
        // The bytes c3 a9 must become one é. The single bytes in regedit4InTheAnsiCodePage are not
        // valid UTF-8 and are read in the code page instead.
        QTest::addRow("REGEDIT4 saved as UTF-8")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"caf\xc3\xa9\"\n"_ba << u"café"_s;
        QTest::addRow("version 5 in UTF-16")
            << utf16Export(u"[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"Grüße €\"\n"_s) << u"Grüße €"_s;
        // In version 5 the hex bytes of a string are UTF-16, two for each character here. A
        // REGEDIT4 file has one byte for each, as the hex rows of regedit4InTheAnsiCodePage show.
        QTest::addRow("version 5 expandable string in hex, continued")
            << utf16Export(u"[HKEY_CURRENT_USER\\K\\S]\n\"v\"=hex(2):25,00,41,00,\\\n  25,00,00,00\n"_s)
            << u"%A%"_s;
        QTest::addRow("version 5 in UTF-8 with a byte-order mark")
            << "\xef\xbb\xbfWindows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"\xe2\x82\xac\"\n"_ba
            << u"€"_s;
        // The file holds C:\\x86\\\"q\" between its quotes. The doubled backslash is one character
        // and x86 after it plain text, not the hex escape that \x86 would be in a Wine file.
        QTest::addRow("escaped backslash and quote")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"C:\\\\x86\\\\\\\"q\\\"\"\n"_ba
            << u"C:\\x86\\\"q\""_s;
        QTest::addRow("root in short form, key in another case")
            << "REGEDIT4\n\n[hkcu\\k\\s]\n\"V\"=\"short\"\n"_ba << u"short"_s;
        QTest::addRow("blanks after the header")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]  \r\n\"v\"=\"x\"\n"_ba << u"x"_s;
        // A semicolon starts a comment line, so the value "no" in it must not become the first v
        // of the key.
        QTest::addRow("comment lines")
            << "REGEDIT4\n; a comment\n[HKEY_CURRENT_USER\\K\\S]\n; \"v\"=\"no\"\n\"v\"=\"yes\"\n"_ba
            << u"yes"_s;
        // Sections under another root are left out altogether. K\S of the local machine must not
        // answer for K\S of the current user.
        QTest::addRow("key of another root")
            << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\K\\S]\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        // A minus sign before the root deletes the key, and a value line after it belongs to no
        // key.
        QTest::addRow("key that is deleted heads no section")
            << "REGEDIT4\n\n[-HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("deleted key, then the key again")
            << "REGEDIT4\n\n[-HKEY_CURRENT_USER\\K\\S]\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"new\"\n"_ba
            << u"new"_s;
        // A minus sign as data deletes the value. The lookup then gives the default, where
        // unreadable data would give a type error.
        QTest::addRow("deleted value")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=-\n"_ba << u"<default>"_s;
        // The last bracket of the line closes the key, so the name here is K\S] and a lookup in
        // K\S finds nothing.
        QTest::addRow("bracket in a key name")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]]\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        // In an export two backslashes are two separators, which makes this a different key from
        // K\S. In a Wine file the same characters are one escaped separator.
        QTest::addRow("backslashes of an export are not escapes")
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\\\S]\n\"v\"=\"x\"\n"_ba << u"<default>"_s;
        QTest::addRow("dword") << "REGEDIT4\n\n[HKEY_CURRENT_USER\\K\\S]\n\"v\"=dword:00000001\n"_ba
                               << u"error: Invalid data type for 'v'"_s;
        QTest::addRow("header alone") << utf16Export(QString()) << u"<default>"_s;
        // One stray byte after complete UTF-16 text is half a unit. It has to be ignored, with the
        // value before it still read.
        QTest::addRow("odd UTF-16 byte at the end")
            << utf16Export(u"[HKEY_CURRENT_USER\\K\\S]\n\"v\"=\"x\"\n"_s) + '\x00' << u"x"_s;
    }

    void exportDetails()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, expected);
        const auto registry = std::make_shared<RegistryFile>(file);
        // Many rows expect the default, which they would also get from a file whose header was not
        // recognised. This check rules that out.
        QVERIFY(registry->format() == RegistryFile::Format::Regedit4
            || registry->format() == RegistryFile::Format::Regedit5);
        QCOMPARE(readString(TRegIniFile(u"K"_s, registry), u"S"_s, u"v"_s), expected);
    }

    // The data column is what stands after the equals sign. One byte means different letters by
    // locale: e9 is é in the Western code page and й in the Cyrillic one.
    void regedit4InTheAnsiCodePage_data()
    {
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        QTest::addRow("Western string") << "en_US.UTF-8"_ba
                                        << "\"caf\xe9\""_ba << u"café"_s;
        // The literal is split before d because d is a hex digit and would be taken into the
        // escape \xf3. The bytes are b3 f3 64 9f, one for each letter.
        QTest::addRow("Central European string") << "pl_PL.UTF-8"_ba
                                                 << "\"\xb3\xf3"
                                                    "d\x9f\""_ba
                                                 << u"łódź"_s;
        QTest::addRow("Cyrillic string") << "ru_RU.UTF-8"_ba
                                         << "\"\xe9\""_ba << u"й"_s;
        QTest::addRow("Western expandable string in hex") << "en_US.UTF-8"_ba
                                                          << "hex(2):25,41,e9,25,00"_ba << u"%Aé%"_s;
        QTest::addRow("Central European expandable string in hex") << "pl_PL.UTF-8"_ba
                                                                   << "hex(2):b3,00"_ba << u"ł"_s;
    }

    void regedit4InTheAnsiCodePage()
    {
        QFETCH(QByteArray, locale);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        const QByteArray saved = qgetenv("LC_ALL");
        // The guard puts the variable back even where a failed QCOMPARE leaves the function early,
        // so one row's locale does not reach the next. A variable that was not set comes back
        // empty, which POSIX treats the same way.
        const auto restore = qScopeGuard([&saved]() { qputenv("LC_ALL", saved); });
        // This must come before the file is built, because the locale decides the code page in
        // which its bytes are read.
        qputenv("LC_ALL", locale);
        const auto registry = std::make_shared<RegistryFile>(
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\K\\S]\r\n\"v\"=" + data + "\r\n");
        QCOMPARE(readString(TRegIniFile(u"K"_s, registry), u"S"_s, u"v"_s), expected);
    }

    void formats_data()
    {
        QTest::addColumn<QByteArray>("file");
        // The format travels as an int, which Qt Test can store and print without the enumeration
        // being registered as a type.
        QTest::addColumn<int>("format");
        QTest::addRow("Wine") << "WINE REGISTRY Version 2\n"_ba << int(RegistryFile::Format::Wine);
        QTest::addRow("REGEDIT4") << "REGEDIT4\r\n"_ba << int(RegistryFile::Format::Regedit4);
        QTest::addRow("version 5 in UTF-16") << utf16Export(QString()) << int(RegistryFile::Format::Regedit5);
        QTest::addRow("version 5 in UTF-8")
            << "Windows Registry Editor Version 5.00\n"_ba << int(RegistryFile::Format::Regedit5);
        // The version number is part of the header: 5.00 is accepted and 6.00 is not.
        QTest::addRow("another version")
            << "Windows Registry Editor Version 6.00\n"_ba << int(RegistryFile::Format::Unknown);
        QTest::addRow("text") << "[K]\n\"v\"=\"x\"\n"_ba << int(RegistryFile::Format::Unknown);
        QTest::addRow("empty") << QByteArray() << int(RegistryFile::Format::Unknown);
    }

    void formats()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, format);
        QCOMPARE(int(RegistryFile::formatOf(file)), format);
    }

    void keys_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("exists");

        // Both files describe the same keys, so one set of rows serves for both. The Wine file
        // spells ä as an escape and the export as the character itself.
        const QByteArray wineFile = wine("[A\\\\B] 1\n\"v\"=\"1\"\n\n[A\\\\C\\\\D] 1\n\n[E\\\\\\xe4] 1\n"_ba);
        const QByteArray exportFile
            = utf16Export(u"[HKEY_CURRENT_USER\\A\\B]\n\"v\"=\"1\"\n\n[HKEY_CURRENT_USER\\A\\C\\D]\n\n[HKEY_"
                          u"CURRENT_USER\\E\\ä]\n"
                          u"\n[-HKEY_CURRENT_USER\\F]\n\n[HKEY_LOCAL_MACHINE\\G]\n"_s);
        for (const auto& [name, file] : {std::pair {"Wine", wineFile}, std::pair {"export", exportFile}}) {
            QTest::addRow("%s: key with values", name) << file << u"a\\b"_s << true;
            QTest::addRow("%s: key without values", name) << file << u"A\\C\\D"_s << true;
            // A\C has no section in either file. It exists because A\C\D does, and A exists in the
            // same way.
            QTest::addRow("%s: key with only a subkey", name) << file << u"A\\C"_s << true;
            QTest::addRow("%s: key above that", name) << file << u"\\A\\"_s << true;
            QTest::addRow("%s: non-ASCII key in another case", name) << file << u"E\\Ä"_s << true;
            QTest::addRow("%s: key that only starts alike", name) << file << u"A\\BB"_s << false;
            QTest::addRow("%s: subkey of a key with values", name) << file << u"A\\B\\X"_s << false;
            // The empty name is the root of the hive and counts as an existing key.
            QTest::addRow("%s: root", name) << file << QString() << true;
        }
        // A key that is deleted, or that lies under another root, must not appear in the hive. The
        // Wine file has neither notation, so these rows are for the export alone.
        QTest::addRow("export: deleted key") << exportFile << u"F"_s << false;
        QTest::addRow("export: key of another root") << exportFile << u"G"_s << false;
    }

    void keys()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(bool, exists);
        QCOMPARE(RegistryFile(file).hasKey(key), exists);
    }

    void memoryRegistry()
    {
        auto memory = std::make_shared<MemoryRegistry>();
        memory->setString(u"A\\B"_s, u"Text"_s, u"plain"_s);
        // The text has a null in the middle. Reading it as a string stops there, so %X% is
        // expected below, again without being expanded.
        memory->setString(u"A\\B"_s, u"Expand"_s, u"%X%\0tail"_s, REG_EXPAND_SZ);
        memory->setString(u"A\\B"_s, u"Multi"_s, u"a\0b\0"_s, REG_MULTI_SZ);
        memory->setDword(u"A\\B"_s, u"Number"_s, 7);
        // The reader opens "a" and is asked for section "b", while the values were stored under
        // A\B, so these lookups also cover case in a hive that no file was parsed for.
        const TRegIniFile reader(u"a"_s, memory);
        QCOMPARE(readString(reader, u"b"_s, u"TEXT"_s), u"plain"_s);
        QCOMPARE(readString(reader, u"b"_s, u"expand"_s), u"%X%"_s);
        QCOMPARE(readString(reader, u"b"_s, u"Multi"_s), u"error: Invalid data type for 'Multi'"_s);
        QCOMPARE(readString(reader, u"b"_s, u"Number"_s), u"error: Invalid data type for 'Number'"_s);
        QCOMPARE(readString(reader, u"c"_s, u"Text"_s), u"<default>"_s);
        // The number 7 is kept as four bytes, lowest first, like a dword read from a file, so
        // users of the raw data need not know where it came from.
        QCOMPARE(memory->value(u"\\A\\B\\"_s, u"number"_s)->data, "\x07\x00\x00\x00"_ba);
        // addKey makes a key without values. Its parent X then exists as well, but Y is not a key
        // at the root.
        memory->addKey(u"X\\Y"_s);
        for (const QString& key : {u"a"_s, u"A\\b"_s, u"x"_s, u"x\\y\\"_s, QString()})
            QVERIFY2(memory->hasKey(key), qPrintable(key));
        for (const QString& key : {u"A\\B\\C"_s, u"X\\Y\\Z"_s, u"Y"_s})
            QVERIFY2(!memory->hasKey(key), qPrintable(key));
    }

    void layeredRegistry()
    {
        auto first = std::make_shared<MemoryRegistry>();
        first->setString(u"K\\Both"_s, u"a"_s, u"first a"_s);
        // Without values the key still counts as held by this hive, so it hides the one of the
        // same name in the second.
        first->addKey(u"K\\Empty"_s);
        auto second = std::make_shared<MemoryRegistry>();
        second->setString(u"K\\Both"_s, u"a"_s, u"second a"_s);
        second->setString(u"K\\Both"_s, u"b"_s, u"second b"_s);
        second->setString(u"K\\Empty"_s, u"a"_s, u"second a"_s);
        second->setString(u"K\\Second"_s, u"a"_s, u"second a"_s);
        // A null in the list is passed over, so a source that is not available needs no special
        // case. The order of the list is the order of precedence.
        const LayeredRegistry layers({first, nullptr, second});

        // A key comes whole from the first hive that holds it, even where
        // that hive lacks a value the next one has.
        const TRegIniFile reader(u"K"_s, std::make_shared<LayeredRegistry>(layers));
        QCOMPARE(readString(reader, u"Both"_s, u"a"_s), u"first a"_s);
        QCOMPARE(readString(reader, u"Both"_s, u"b"_s), u"<default>"_s);
        QCOMPARE(readString(reader, u"Empty"_s, u"a"_s), u"<default>"_s);
        QCOMPARE(readString(reader, u"Second"_s, u"a"_s), u"second a"_s);
        QCOMPARE(readString(reader, u"None"_s, u"a"_s), u"<default>"_s);
        QVERIFY(layers.hasKey(u"K\\Second"_s));
        QVERIFY(!layers.hasKey(u"K\\None"_s));
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
