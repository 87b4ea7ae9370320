// TPasConversion: the highlight scheme it builds from the registry and the
// RTF it writes for Pascal source.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "tests/unit/PasConversionText.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Key that version 3 reads. Version 2 reads a sibling key under 2.0, which
// versionTwoReadsItsOwnKey fills directly, because setElement writes here and nowhere else.
const QString HighLightKey = u"Software\\Borland\\Delphi\\3.0\\HighLight"_s;
// One colour table entry with its closing semicolon, so Black.repeated(n) is the exact text of n
// default entries. An element with no registry value gets this colour.
const QByteArray Black = "\\red0\\green0\\blue0;"_ba;

// Everything the converter writes ahead of the colour table, line end included. The tests compare
// it byte for byte, so a changed font list or blank has to be changed here too.
const QByteArray Header = "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS SansSerif;}"
                          "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fmodern Courier New;}}\r\n"_ba;

// Copies the stream's visible bytes. The copy matters in convertingTwice, where the first result
// has to survive a second conversion that replaces the stream's memory.
QByteArray streamContent(const TMemoryStream& stream)
{
    return QByteArray(static_cast<const char*>(stream.Memory()), stream.Size());
}

// Allocation budget for failingRealloc: -1 means no limit, 0 means fail now, and a positive count
// runs down to 0. cleanup puts it back to -1.
int failAfter = -1;

// Lets failAfter allocations through, then fails every one.
void* failingRealloc(void* block, std::size_t bytes)
{
    if (failAfter == 0)
        return nullptr;
    // Counting down stops at 0 and leaves a negative value alone, so -1 stays unlimited. With 1,
    // the first call is served and the second returns null.
    if (failAfter > 0)
        --failAfter;
    return std::realloc(block, bytes);
}

} // namespace

// Qt Test runs init before and cleanup after every test function, and again for each data row, so
// a test starts with an empty registry and the normal allocator. A typical test writes element
// values with setElement, calls LoadHighlighting, fills the conversion through load, calls
// ConvertToRtf and compares the stream. The scheme has to be loaded before converting, since the
// prefixes it builds go into the output.
class TestPasConversion : public QObject {
    Q_OBJECT

private:
    // The registry the converter sees as the current user's. It is kept here as well so that a
    // test can add values after init has installed it.
    std::shared_ptr<MemoryRegistry> m_registry;
    QTemporaryDir m_dir;
    // Grows for the whole run and is not reset by init, so every load writes a new file name in
    // the shared directory.
    int m_files = 0;

    // Fills the conversion by way of a real file, because its content comes in through
    // LoadFromFile. The function returns void since QVERIFY and QCOMPARE leave it with a plain
    // return on failure.
    void load(TMemoryStream& stream, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(u"source%1.pas"_s.arg(++m_files));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
        // Closing flushes QFile's buffer; without it the stream could open the file by name and
        // find it short or empty.
        file.close();
        stream.LoadFromFile(path);
    }

    // Stores one element's value for version 3. It must run before LoadHighlighting, which reads
    // the values at the moment it is called.
    void setElement(const QString& name, const QString& value)
    {
        m_registry->setString(HighLightKey, name, value);
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // A new registry for each test and data row keeps one row's element value from reaching
        // the next.
        m_registry = std::make_shared<MemoryRegistry>();
        setCurrentUserRegistry(m_registry);
    }

    void cleanup()
    {
        setCurrentUserRegistry(nullptr);
        // The reallocator is static and would outlive the conversion that used it. Resetting it
        // here also covers a test that left early on a failed check.
        TPasConversion::setReallocator(nullptr);
        failAfter = -1;
    }

    // Fixes the starting state other tests build on, above all the escape buffer of 1024 bytes and
    // the property flag being off.
    void constructedEmpty()
    {
        TPasConversion conversion;
        QCOMPARE(conversion.Size(), 0);
        QCOMPARE(conversion.escapeCapacity(), 1024);
        QCOMPARE(conversion.colorCount(), 0);
        QVERIFY(conversion.colorTable().isEmpty());
        QVERIFY(!conversion.inProperty());
        for (int kind = 0; kind < TPasConversion::ElementCount; ++kind)
            QVERIFY(conversion.elementPrefix(kind).isEmpty() && conversion.elementSuffix(kind).isEmpty());
    }

    // With an empty registry nine elements load, each black and without style. Colour numbers are
    // handed out in load order, not by element kind: kinds 2 and 3 are skipped, so kind 4 gets
    // \cf3.
    void defaultScheme()
    {
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        QCOMPARE(conversion.colorTable(), Black.repeated(9));
        QCOMPARE(conversion.colorCount(), 9);
        // Element kinds in the order they load; the index plus one is the colour number. Kind 10
        // stands at index 8 and so expects \cf9.
        const int loaded[] = {0, 1, 4, 5, 6, 7, 8, 9, 10};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(conversion.elementPrefix(loaded[i]), "\\cf" + QByteArray::number(i + 1) + ' ');
        // A suffix exists just to close the group that a style opens, so a scheme without styles
        // has none.
        for (int kind = 0; kind < TPasConversion::ElementCount; ++kind)
            QVERIFY(conversion.elementSuffix(kind).isEmpty());
        QVERIFY(conversion.elementPrefix(2).isEmpty());
        QVERIFY(conversion.elementPrefix(3).isEmpty());
    }

    // A value is a list of items: the first is the colour, the third holds the style letters. The
    // colour's lowest byte is red, the next green, the third blue. A style opens a group in the
    // prefix and needs the closing brace as suffix.
    void elementValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("suffix");
        QTest::addColumn<QByteArray>("color");

        QTest::addRow("bold") << u"Reserved_Word"_s << u"0,0,B,0,0,0,0"_s << 5 << "{\\b \\cf4 "_ba
                              << "}"_ba << Black;
        QTest::addRow("lower case gives no style")
            << u"Reserved_Word"_s << u"0,0,bui,0,0,0,0"_s << 5 << "\\cf4 "_ba
            << ""_ba << Black;
        QTest::addRow("all three in fixed order, underline as \\ul")
            << u"Assembler"_s << u"0,0,UBI,0,0,0,0"_s << 0 << "{\\b \\i \\ul \\cf1 "_ba
            << "}"_ba << Black;
        QTest::addRow("style letters anywhere in the item")
            << u"Comment"_s << u"0,0,xIy,0,0,0,0"_s << 1 << "{\\i \\cf2 "_ba
            << "}"_ba << Black;
        // 32768 is 0x8000, so the green byte is 0x80, which is 128, and red and blue are 0.
        QTest::addRow("green") << u"Number"_s << u"32768,0,,0,0,0,0"_s << 6 << "\\cf5 "_ba
                               << ""_ba
                               << "\\red0\\green128\\blue0;"_ba;
        // -1 has all bits set, so each of the three colour bytes is 255.
        QTest::addRow("minus one is white") << u"Number"_s << u"-1,0,,0,0,0,0"_s << 6 << "\\cf5 "_ba
                                            << ""_ba
                                            << "\\red255\\green255\\blue255;"_ba;
        // 16711680 is 0xFF0000, which fills the blue byte alone. Four items are enough; the value
        // needs no full set of seven.
        QTest::addRow("blue") << u"String"_s << u"16711680,0,,0"_s << 8 << "\\cf7 "_ba
                              << ""_ba
                              << "\\red0\\green0\\blue255;"_ba;
        // A dollar sign marks hexadecimal. Of $7F102030 the bytes 30, 20 and 10 give red 48, green
        // 32 and blue 16, and 7F is dropped.
        QTest::addRow("top byte ignored") << u"Symbol"_s << u"$7F102030,0,,0"_s << 9 << "\\cf8 "_ba
                                          << ""_ba
                                          << "\\red48\\green32\\blue16;"_ba;
        // Leading blanks are skipped and the quotes hold "a,b" together as one item. Split at that
        // comma, the B would be the fourth item and give no style.
        QTest::addRow("comma text with quoted comma")
            << u"Plain_Text"_s << u"  255,\"a,b\",B"_s << 10 << "{\\b \\cf9 "_ba
            << "}"_ba
            << "\\red255\\green0\\blue0;"_ba;
        QTest::addRow("blank separates items") << u"Whitespace"_s << u"255 0 I"_s << 7 << "{\\i \\cf6 "_ba
                                               << "}"_ba
                                               << "\\red255\\green0\\blue0;"_ba;
        // The second comma is followed by another, so an empty third item exists and the load
        // succeeds. Compare "0,0," in loadFailure_data, which ends up with two items and fails.
        QTest::addRow("empty item before a last comma") << u"Symbol"_s << u"0,0,,"_s << 9 << "\\cf8 "_ba
                                                        << ""_ba << Black;
        QTest::addRow("quoted items") << u"Identifier"_s << u"\"255\",0,\"B\""_s << 4 << "{\\b \\cf3 "_ba
                                      << "}"_ba
                                      << "\\red255\\green0\\blue0;"_ba;
    }

    void elementValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(int, kind);
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, suffix);
        QFETCH(QByteArray, color);
        // The value has to be in the registry before the load below, or the element would get its
        // default.
        setElement(name, value);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        QCOMPARE(conversion.elementPrefix(kind), prefix);
        QCOMPARE(conversion.elementSuffix(kind), suffix);
        // The colour entry sits where the element's colour number says.
        const int numbers[TPasConversion::ElementCount] = {1, 2, 0, 0, 3, 4, 5, 6, 7, 8, 9};
        // split drops the semicolons, hence the one added back below. Number is kind 6 with colour
        // number 5, so its entry is piece 4. Kinds 2 and 3 have the number 0, which would give
        // index -1, so no data row may use them.
        const QByteArray table = conversion.colorTable();
        QCOMPARE(table.split(';').at(numbers[kind] - 1) + ';', color);
        QCOMPARE(table.count(';'), 9);
    }

    // entries counts colour table entries and codes counts finished elements. They differ when the
    // colour was good but the style item is missing, because the colour entry is appended before
    // the third item is read.
    void loadFailure_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("entries");
        QTest::addColumn<int>("codes");

        // Comment is the second element loaded: Assembler is done before it.
        QTest::addRow("empty value") << u"Comment"_s << QString() << u"List index out of bounds (0)"_s << 1
                                     << 1;
        // The colour 0 is read and its entry added, which makes two entries; then item 2 is
        // missing, so the count of finished elements stays at 1.
        QTest::addRow("one item") << u"Comment"_s << u"0"_s << u"List index out of bounds (2)"_s << 2 << 1;
        // A comma at the very end starts no further item, so this list has two items and asking
        // for index 2 fails.
        QTest::addRow("comma at the end adds no item")
            << u"Comment"_s << u"0,0,"_s << u"List index out of bounds (2)"_s << 2 << 1;
        QTest::addRow("two items") << u"Comment"_s << u"0,0"_s << u"List index out of bounds (2)"_s << 2 << 1;
        QTest::addRow("blanks only") << u"Comment"_s << u"   "_s << u"List index out of bounds (0)"_s << 1
                                     << 1;
        QTest::addRow("not a number")
            << u"Comment"_s << u"red,0,B"_s << u"'red' is not a valid integer value"_s << 1 << 1;
        // The leading comma makes an empty first item, so the failure is the number conversion and
        // not the list index.
        QTest::addRow("empty first item")
            << u"Comment"_s << u",0,B"_s << u"'' is not a valid integer value"_s << 1 << 1;
        // Inside quotes a doubled quote stands for one, so the first item is 1" and the message
        // shows it already unquoted.
        QTest::addRow("doubled quote in a quoted item")
            << u"Comment"_s << u"\"1\"\"\",0,B"_s << u"'1\"' is not a valid integer value"_s << 1 << 1;
        // One more than the largest 32-bit signed integer, so it is refused rather than wrapped to
        // a negative colour.
        QTest::addRow("too large") << u"Comment"_s << u"2147483648,0,B"_s
                                   << u"'2147483648' is not a valid integer value"_s << 1 << 1;
        // Plain_Text loads ninth, after eight elements have been finished, and its bad number adds
        // no entry.
        QTest::addRow("last element")
            << u"Plain_Text"_s << u"x"_s << u"'x' is not a valid integer value"_s << 8 << 8;
    }

    // A failed load is not rolled back: what was built before the exception stays in the
    // conversion. The entries left are all black, since even a failing element that got its entry
    // in had colour 0.
    void loadFailure()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, message);
        QFETCH(int, entries);
        QFETCH(int, codes);
        setElement(name, value);
        TPasConversion conversion;
        try {
            conversion.LoadHighlighting(3);
            QFAIL("the load succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), message);
        }
        QCOMPARE(conversion.colorTable(), Black.repeated(entries));
        QCOMPARE(conversion.colorCount(), codes);
        QCOMPARE(conversion.elementPrefix(0), "\\cf1 "_ba);
        // The failing element and those after it keep their previous codes.
        QVERIFY(conversion.elementPrefix(10).isEmpty());
    }

    // The value is stored as "comment" and found as "Comment", so names match regardless of case
    // and the message uses the requested spelling. Assembler has loaded by then, hence the count
    // of 1.
    void valueThatIsNoString()
    {
        m_registry->setDword(HighLightKey, u"comment"_s, 255);
        TPasConversion conversion;
        try {
            conversion.LoadHighlighting(3);
            QFAIL("the load succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Invalid data type for 'Comment'"_s);
        }
        QCOMPARE(conversion.colorCount(), 1);
    }

    // The version is refused before any element is loaded, so the conversion is left exactly as
    // constructed. This holds for numbers on both sides of the supported pair and for a negative
    // one.
    void unsupportedVersion()
    {
        for (int version : {0, 1, 4, -3}) {
            TPasConversion conversion;
            try {
                conversion.LoadHighlighting(version);
                QFAIL("the load succeeded");
            } catch (const Exception& error) {
                QCOMPARE(error.message(), u"Only syntax highlighting from Delphi 2 and 3 are supported"_s);
            }
            QVERIFY(conversion.colorTable().isEmpty());
            QCOMPARE(conversion.colorCount(), 0);
        }
    }

    // Both keys hold a Comment with different colour and style, so a read from the wrong key would
    // show. mid skips Assembler's entry, leaving Comment's dark red followed by seven defaults.
    void versionTwoReadsItsOwnKey()
    {
        m_registry->setString(u"Software\\Borland\\Delphi\\2.0\\HighLight"_s, u"Comment"_s, u"128,0,I"_s);
        setElement(u"Comment"_s, u"255,0,B"_s);
        TPasConversion conversion;
        conversion.LoadHighlighting(2);
        QCOMPARE(conversion.elementPrefix(1), "{\\i \\cf2 "_ba);
        QCOMPARE(
            conversion.colorTable().mid(Black.size()), "\\red128\\green0\\blue0;"_ba + Black.repeated(7));
    }

    // A load does not clear the one before. Comment, second in load order, gets number 2 the first
    // time and 9 + 2 = 11 the second, and the conversion uses the newer prefix while the table
    // holds all 18 entries.
    void secondLoadAppends()
    {
        setElement(u"Comment"_s, u"255,0,B"_s);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadHighlighting(3);
        QCOMPARE(conversion.colorCount(), 18);
        QCOMPARE(conversion.colorTable().count(';'), 18);
        QCOMPARE(conversion.elementPrefix(1), "{\\b \\cf11 "_ba);
        QCOMPARE(conversion.elementPrefix(10), "\\cf18 "_ba);
        load(conversion, "{x}");
        conversion.ConvertToRtf();
        // A token is written as prefix, escaped text, suffix and \cf0. The first closing brace is
        // escaped source text; the second closes the bold group.
        QVERIFY(streamContent(conversion).contains("{\\b \\cf11 \\{x\\}}\\cf0"));
    }

    void addColorEntry_data()
    {
        QTest::addColumn<int>("color");
        QTest::addColumn<QByteArray>("entry");
        QTest::addRow("red") << 255 << "\\red255\\green0\\blue0;"_ba;
        QTest::addRow("blue") << 16711680 << "\\red0\\green0\\blue255;"_ba;
        // 0x123456 splits into 0x56 = 86 for red, 0x34 = 52 for green and 0x12 = 18 for blue.
        QTest::addRow("mixed") << 0x00123456 << "\\red86\\green52\\blue18;"_ba;
        // The high bit makes the int negative, yet the top byte is still dropped and the other
        // three are read as unsigned values.
        QTest::addRow("negative") << int(0x80FF0001) << "\\red1\\green0\\blue255;"_ba;
    }

    void addColorEntry()
    {
        QFETCH(int, color);
        QFETCH(QByteArray, entry);
        QCOMPARE(TPasConversion().AddColorEntry(color), entry);
    }

    // In the default scheme the numbers are 2 comment, 3 identifier, 4 reserved word, 5 number, 6
    // whitespace, 7 string, 8 symbol and 9 plain text. Each row spells out the full token
    // sequence, empty tokens included, because body compares bytes and not appearance.
    void body_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");

        // A line end is copied as it stands and followed by \par, outside any token. The rows with
        // a lone LF or CR write their own form.
        const QByteArray crlf = "\r\n\\par "_ba;
        // A line comment is preceded by an empty symbol token and followed by an empty plain one.
        // Both are part of the expected output.
        QTest::addRow("statement with line comment")
            << "  if x > 0 then Inc(x); // up\r\n"_ba
            << R"(\cf6   \cf0\cf4 if\cf0\cf6  \cf0\cf3 x\cf0\cf6  \cf0\cf8 >\cf0\cf6  \cf0\cf5 0\cf0\cf6  \cf0\cf4 then\cf0)"
               R"(\cf6  \cf0\cf3 Inc\cf0\cf8 (\cf0\cf3 x\cf0\cf8 );\cf0\cf6  \cf0\cf8 \cf0\cf2 // up\cf0\cf9 \cf0)"_ba
                + crlf;
        // The star that opens the comment also serves to close it, so (*) is complete and x is an
        // ordinary identifier.
        QTest::addRow("paren comment of three bytes") << "(*)x"_ba
                                                      << R"(\cf8 \cf0\cf2 (*)\cf0\cf9 \cf0\cf3 x\cf0)"_ba;
        // A comment still open at the end of the source is no error, unlike an open string, which
        // raises "Invalid string".
        QTest::addRow("unclosed paren comment") << "(*a*"_ba
                                                << R"(\cf8 \cf0\cf2 (*a*\cf0\cf9 \cf0)"_ba;
        // Symbols right before the comment fill the symbol token that is empty in the rows above.
        QTest::addRow("symbols before and after a paren comment")
            << ":=(*c*);"_ba
            << R"(\cf8 :=\cf0\cf2 (*c*)\cf0\cf9 \cf0\cf8 ;\cf0)"_ba;
        QTest::addRow("parenthesis without star") << "(x)"_ba
                                                  << R"(\cf8 (\cf0\cf3 x\cf0\cf8 )\cf0)"_ba;
        QTest::addRow("single slash") << "a/b"_ba
                                      << R"(\cf3 a\cf0\cf8 /\cf0\cf3 b\cf0)"_ba;
        // The doubled quote is not treated as an escape. One string ends and the next begins,
        // which yields two tokens but the same text.
        QTest::addRow("doubled quote") << "'it''s'"_ba
                                       << R"(\cf7 'it'\cf0\cf7 's'\cf0)"_ba;
        QTest::addRow("empty string") << "''"_ba
                                      << R"(\cf7 ''\cf0)"_ba;
        QTest::addRow("string holds anything else") << "'{\\}(*//'"_ba
                                                    << R"(\cf7 '\{\\\}(*//'\cf0)"_ba;
        // After # a dollar sign ends the string token and the hex digits become a number, whereas
        // decimal digits stay with the # as in the next row.
        QTest::addRow("character code") << "#$0D"_ba
                                        << R"(\cf7 #\cf0\cf5 $0D\cf0)"_ba;
        QTest::addRow("character codes") << "#13#10x"_ba
                                         << R"(\cf7 #13#10\cf0\cf3 x\cf0)"_ba;
        QTest::addRow("hex number") << "$FFgg"_ba
                                    << R"(\cf5 $FF\cf0\cf3 gg\cf0)"_ba;
        // A number takes in digits, dots and the letter E but no sign, so the exponent is split
        // into three tokens. For the same reason 1..10 is a single number.
        QTest::addRow("signed exponent") << "1.5E-3"_ba
                                         << R"(\cf5 1.5E\cf0\cf8 -\cf0\cf5 3\cf0)"_ba;
        QTest::addRow("range") << "1..10"_ba
                               << R"(\cf5 1..10\cf0)"_ba;
        QTest::addRow("number then word") << "12abc 1e5"_ba
                                          << R"(\cf5 12\cf0\cf3 abc\cf0\cf6  \cf0\cf5 1e5\cf0)"_ba;
        // The token is closed before the line end and opened again after it, while the state
        // "inside a comment" carries over to the next line.
        QTest::addRow("brace comment over two lines") << "{a\r\nb}"_ba
                                                      << R"(\cf2 \{a\cf0)"_ba + crlf + R"(\cf2 b\}\cf0)"_ba;
        // The comment is still open after the last line end, so an empty comment token follows it.
        QTest::addRow("unclosed brace comment") << "{open\r\n"_ba
                                                << R"(\cf2 \{open\cf0)"_ba + crlf + R"(\cf2 \cf0)"_ba;
        QTest::addRow("brace comment broken right after its brace")
            << "{\r\n}"_ba
            << R"(\cf2 \{\cf0)"_ba + crlf + R"(\cf2 \}\cf0)"_ba;
        QTest::addRow("closing brace outside a comment") << "a}b"_ba
                                                         << R"(\cf3 a\cf0\cf9 \}\cf0\cf3 b\cf0)"_ba;
        QTest::addRow("backslash in a symbol run") << "a:=\\b"_ba
                                                   << R"(\cf3 a\cf0\cf8 :=\\\cf0\cf3 b\cf0)"_ba;
        QTest::addRow("line comment ends before its line end")
            << "//x\r\ny"_ba
            << R"(\cf8 \cf0\cf2 //x\cf0\cf9 \cf0)"_ba + crlf + R"(\cf3 y\cf0)"_ba;
        QTest::addRow("LF line ends") << "a // c\nb\n"_ba
                                      << R"(\cf3 a\cf0\cf6  \cf0\cf8 \cf0\cf2 // c\cf0\cf9 \cf0)"_ba
                + "\n\\par " + R"(\cf3 b\cf0)" + "\n\\par ";
        QTest::addRow("CR line ends keep the next line's first byte")
            << "a\rb"_ba
            << R"(\cf3 a\cf0)"_ba + "\r\\par " + R"(\cf3 b\cf0)";
        // The check for an LF after the CR meets the end of the source here and must not take
        // anything more.
        QTest::addRow("CR as the last byte") << "a\r"_ba
                                             << R"(\cf3 a\cf0)"_ba + "\r\\par ";
        // The run reads as CRLF, CRLF, LF, CRLF and CR, so five \par are expected. CR and LF form
        // one line end only when they come in that order.
        QTest::addRow("run of mixed line ends")
            << "\r\n\r\n\n\r\n\rx"_ba
            << "\r\n\\par \r\n\\par \n\\par \r\n\\par \r\\par "_ba + R"(\cf3 x\cf0)";
        QTest::addRow("LF splits a brace comment") << "{a\nb}"_ba
                                                   << R"(\cf2 \{a\cf0)"_ba + "\n\\par " + R"(\cf2 b\}\cf0)";
        // Nothing stands between the two CRs, so no empty comment token is written there; the
        // comment resumes after the second.
        QTest::addRow("CRs split a paren comment")
            << "(*a\r\r*)"_ba
            << R"(\cf8 \cf0\cf2 (*a\cf0)"_ba + "\r\\par \r\\par " + R"(\cf2 *)\cf0\cf9 \cf0)";
        QTest::addRow("LF ends a line comment")
            << "//a\nb"_ba
            << R"(\cf8 \cf0\cf2 //a\cf0\cf9 \cf0)"_ba + "\n\\par " + R"(\cf3 b\cf0)";
        QTest::addRow("whitespace with control bytes") << "\t\x01\x0b\x0c\x1f x"_ba
                                                       << "\\cf6 \t\x01\x0b\x0c\x1f \\cf0\\cf3 x\\cf0"_ba;
        // Bytes that fit no other class become one plain token each and are not joined into a run.
        QTest::addRow("single bytes") << "|\x7f\xe9"_ba
                                      << "\\cf9 |\\cf0\\cf9 \x7f\\cf0\\cf9 \xe9\\cf0"_ba;
        QTest::addRow("high byte ends a word") << "caf\xe9s"_ba
                                               << "\\cf3 caf\\cf0\\cf9 \xe9\\cf0\\cf3 s\\cf0"_ba;
        QTest::addRow("reserved words in any case")
            << "begin Begin BEGIN"_ba
            << R"(\cf4 begin\cf0\cf6  \cf0\cf4 Begin\cf0\cf6  \cf0\cf4 BEGIN\cf0)"_ba;
        QTest::addRow("identifier with digits and underscores") << "_a1_b2"_ba
                                                                << R"(\cf3 _a1_b2\cf0)"_ba;
        // The longest reserved words have 14 letters. A 15-letter word has to come out as an
        // identifier, and one of exactly 14 must still be found.
        QTest::addRow("longer than any reserved word")
            << "implementationx initialization"_ba
            << R"(\cf3 implementationx\cf0\cf6  \cf0\cf4 initialization\cf0)"_ba;
        QTest::addRow("prefix of a reserved word") << "WRIT WRITEONLYX"_ba
                                                   << R"(\cf3 WRIT\cf0\cf6  \cf0\cf3 WRITEONLYX\cf0)"_ba;
        // Outside a property, read gets no prefix at all, neither reserved nor identifier, though
        // \cf0 still follows. After the word property it is coloured as reserved, while name stays
        // bare even there. Once public has passed, read is bare again.
        QTest::addRow("property context")
            << "read name;\r\nproperty P: Integer read F name;\r\npublic read"_ba
            << R"(read\cf0\cf6  \cf0name\cf0\cf8 ;\cf0)"_ba + crlf
                + R"(\cf4 property\cf0\cf6  \cf0\cf3 P\cf0\cf8 :\cf0\cf6  \cf0\cf3 Integer\cf0\cf6  \cf0\cf4 read\cf0)"
                  R"(\cf6  \cf0\cf3 F\cf0\cf6  \cf0name\cf0\cf8 ;\cf0)"
                + crlf + R"(\cf4 public\cf0\cf6  \cf0read\cf0)";
        // There is no semicolon here, so it is the word end that switches the second index back to
        // the bare form.
        QTest::addRow("end closes a property")
            << "property index end index"_ba
            << R"(\cf4 property\cf0\cf6  \cf0\cf4 index\cf0\cf6  \cf0\cf4 end\cf0\cf6  \cf0index\cf0)"_ba;
        // The literal suffix keeps the length, so the NUL really is in the source. The converter
        // must tell it from the end of the text and writes it as the hex escape \'00.
        QTest::addRow("NUL inside the source") << "a\0b"_ba
                                               << R"(\cf3 a\cf0\cf9 \'00\cf0\cf3 b\cf0)"_ba;
        QTest::addRow("NUL first") << "\0\0"_ba
                                   << R"(\cf9 \'00\cf0\cf9 \'00\cf0)"_ba;
        QTest::addRow("NUL inside a brace comment") << "{a\0b}"_ba
                                                    << R"(\cf2 \{a\'00b\}\cf0)"_ba;
        QTest::addRow("NUL inside a line comment") << "//\0x"_ba
                                                   << R"(\cf8 \cf0\cf2 //\'00x\cf0\cf9 \cf0)"_ba;
        QTest::addRow("NUL inside a paren comment") << "(*\0*)"_ba
                                                    << R"(\cf8 \cf0\cf2 (*\'00*)\cf0\cf9 \cf0)"_ba;
    }

    // Checks the whole result of a conversion: the number of bytes read, the rewound position, the
    // header, the exact tokens, and that stripping the RTF gives back the source byte for byte.
    void body()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, source);
        QCOMPARE(conversion.ConvertToRtf(), source.size());
        QCOMPARE(conversion.Position(), 0);
        const QByteArray rtf = streamContent(conversion);
        // The table starts with a fixed black entry ahead of the nine from the scheme. That makes
        // \cf0 the reset colour and lets the scheme's numbers start at 1.
        QVERIFY(rtf.startsWith(Header + "{\\colortbl\\red0\\green0\\blue0;" + Black.repeated(9) + "}\r\n"
            + PasConversionText::BodyStart));
        QCOMPARE(*PasConversionText::body(rtf), expected + PasConversionText::Closing);
        QCOMPARE(*PasConversionText::plainText(*PasConversionText::body(rtf)), source);
        QCOMPARE(conversion.Size(), conversion.outputLength() - 1);
    }

    // Converts every word alone and expects one of three results: reserved with \cf4, bare for
    // words that gain colour only in a certain context, or identifier with \cf3.
    void everyReservedWord()
    {
        const QByteArrayList reserved = QByteArray(
            "absolute abstract and array as asm assembler automated begin case cdecl class const constructor "
            "default destructor dispid dispinterface div do downto dynamic else end except export exports "
            "external "
            "far file finalization finally for forward function goto if implementation in index inherited "
            "initialization inline interface is label library message mod name near nil nodefault not object "
            "of "
            "or out override packed pascal private procedure program property protected public published "
            "raise "
            "read readonly record register repeat resident resourcestring safecall set shl shr stdcall "
            "stored "
            "string stringresource then threadvar to try type unit until uses var virtual while with write "
            "writeonly xor")
                                            .split(' ');
        // Guards the list itself: a word lost or split while editing the literal would otherwise
        // go unnoticed.
        QCOMPARE(reserved.size(), 99);
        const QByteArrayList plain = QByteArray(
            "automated index name nodefault read readonly resident stored stringresource write writeonly")
                                         .split(' ');
        // Near misses: longer or shorter than a reserved word by a few letters, or with an
        // underscore at either end. They catch a lookup that compares just part of a word.
        const QByteArrayList notReserved
            = {"absolutely", "an", "xo", "z", "begi", "writeonlyx", "_end", "end_"};
        for (const QByteArray& word : reserved + notReserved) {
            // A new conversion for each word is needed because the property context is kept by the
            // object. After PROPERTY, a reused one would colour READ as reserved.
            TPasConversion conversion;
            conversion.LoadHighlighting(3);
            load(conversion, word.toUpper());
            conversion.ConvertToRtf();
            // The bare words are in the reserved list too, so they have to be tested first.
            const QByteArray expected = plain.contains(word) ? word.toUpper() + "\\cf0"
                : reserved.contains(word)                    ? "\\cf4 " + word.toUpper() + "\\cf0"
                                                             : "\\cf3 " + word.toUpper() + "\\cf0";
            QCOMPARE(
                *PasConversionText::body(streamContent(conversion)), expected + PasConversionText::Closing);
        }
    }

    // Shows styles in real output: the group closes before \cf0, so bold or italic cannot run on
    // into the next token.
    void styledScheme()
    {
        setElement(u"Reserved_Word"_s, u"0,0,B,0,0,0,0"_s);
        setElement(u"Comment"_s, u"32768,0,I,0,0,0,0"_s);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, "  if x > 0 then Inc(x); // up\r\n");
        conversion.ConvertToRtf();
        const QByteArray rtf = streamContent(conversion);
        // After the fixed black come Assembler's black, Comment's green as scheme entry 2, and
        // seven defaults.
        QVERIFY(rtf.contains("{\\colortbl\\red0\\green0\\blue0;" + Black + "\\red0\\green128\\blue0;"
            + Black.repeated(7) + "}\r\n"));
        QCOMPARE(*PasConversionText::body(rtf),
            R"(\cf6   \cf0{\b \cf4 if}\cf0\cf6  \cf0\cf3 x\cf0\cf6  \cf0\cf8 >\cf0\cf6  \cf0\cf5 0\cf0\cf6  \cf0)"
            R"({\b \cf4 then}\cf0\cf6  \cf0\cf3 Inc\cf0\cf8 (\cf0\cf3 x\cf0\cf8 );\cf0\cf6  \cf0\cf8 \cf0)"
            R"({\i \cf2 // up}\cf0\cf9 \cf0)"_ba
                + "\r\n\\par " + PasConversionText::Closing);
    }

    // An empty source still yields the header, the table and the start of the body. Without a
    // scheme the table has just its fixed entry and prefixes are empty, but each token still ends
    // in \cf0.
    void wholeDocument_data()
    {
        QTest::addColumn<bool>("highlighting");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray table = "{\\colortbl\\red0\\green0\\blue0;" + Black.repeated(9) + "}\r\n";
        QTest::addRow("empty source")
            << true << QByteArray() << Header + table + "\\deflang1033\\pard\\plain\\f2\\fs20";
        QTest::addRow("without a scheme") << false << "x:=1"_ba
                                          << Header + "{\\colortbl\\red0\\green0\\blue0;}\r\n"
                + PasConversionText::BodyStart + "x\\cf0:=\\cf01\\cf0" + PasConversionText::Closing;
    }

    void wholeDocument()
    {
        QFETCH(bool, highlighting);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, expected);
        TPasConversion conversion;
        if (highlighting)
            conversion.LoadHighlighting(3);
        load(conversion, source);
        QCOMPARE(conversion.ConvertToRtf(), source.size());
        QCOMPARE(streamContent(conversion), expected);
    }

    // A string has to close on its own line. A line end, the end of the source or a NUL stops it,
    // although a NUL inside a comment is accepted and escaped.
    void invalidString_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addRow("line end before the quote") << "x := 'abc\r\nend."_ba;
        QTest::addRow("LF before the quote") << "'a\nb'"_ba;
        QTest::addRow("source ends") << "x := 'abc"_ba;
        QTest::addRow("NUL before the quote") << "'a\0b'"_ba;
        // The first line converts without trouble, so the error comes when some of the output has
        // already been built.
        QTest::addRow("after a good line") << "{ok}\r\n'"_ba;
    }

    // The output is built apart from the stream, so a failure leaves the source readable in it.
    // The position stays at the end of the source, where reading left it, and is not rewound as
    // after a success.
    void invalidString()
    {
        QFETCH(QByteArray, source);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, source);
        try {
            conversion.ConvertToRtf();
            QFAIL("the conversion succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Invalid string"_s);
        }
        QCOMPARE(streamContent(conversion), source);
        QCOMPARE(conversion.Position(), source.size());
        QVERIFY(conversion.outputLength() > 0);
    }

    // The flag is not cleared at the end, so a second conversion with the same object would start
    // inside a property. No scheme is loaded, which shows that the tracking does not depend on
    // one.
    void propertyContextOutlivesConversion()
    {
        TPasConversion conversion;
        load(conversion, "property X");
        conversion.ConvertToRtf();
        QVERIFY(conversion.inProperty());
    }

    // "{skip}" takes 6 bytes, so one byte is left to read and to count. What lies before the
    // position does not appear in the output.
    void convertsFromThePosition()
    {
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, "{skip}x");
        conversion.SetPosition(6);
        QCOMPARE(conversion.ConvertToRtf(), 1);
        QCOMPARE(*PasConversionText::body(streamContent(conversion)),
            "\\cf3 x\\cf0"_ba + PasConversionText::Closing);
        // The first buffer is sized from the whole stream, 7 bytes plus 3, and not from the single
        // byte left. Growth in steps of 16384 keeps that remainder of 10.
        QCOMPARE(conversion.outputCapacity() % 16384, 7 + 3);
    }

    void sourceFillingItsStorage()
    {
        // 8192 bytes fill the stream's storage block exactly; the NUL after
        // them still needs a place.
        TPasConversion conversion;
        // The letters form one identifier, so the escape buffer also has to grow far beyond its
        // first 1024 bytes.
        load(conversion, QByteArray(8192, 'a'));
        QCOMPARE(conversion.ConvertToRtf(), 8192);
        QCOMPARE(*PasConversionText::plainText(*PasConversionText::body(streamContent(conversion))),
            QByteArray(8192, 'a'));
    }

    // The sizes lie below, at and above the growth step of 16384, up to several steps.
    void outputGrowsInSteps_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {1, 100, 16000, 16384, 40000, 100000})
            QTest::addRow("%d bytes", size) << size;
    }

    void outputGrowsInSteps()
    {
        QFETCH(int, size);
        // Braces double in the output, so the RTF outgrows its first buffer.
        QByteArray source;
        for (int i = 0; source.size() < size; ++i)
            source += i % 7 == 0 ? "{}\r\n" : "ab+1 ";
        // The cut may fall inside a comment or between CR and LF. Both are valid input, and the
        // pattern has no quotes, so no size can end in an "Invalid string" error.
        source.truncate(size);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, source);
        conversion.ConvertToRtf();
        // The buffer starts at size + 3 and grows by 16384 at a time. For 1 byte it starts at 4,
        // too small for the header alone, and ends at 16388, which leaves a remainder of 0 in the
        // check below.
        const qint32 capacity = conversion.outputCapacity();
        QCOMPARE((capacity - (size + 3)) % 16384, 0);
        // Grown no further than needed for the bytes and their NUL.
        QVERIFY(conversion.outputLength() < capacity);
        QVERIFY(conversion.outputLength() >= capacity - 16384);
        // The stream shows all but the last byte written; the NUL follows.
        QCOMPARE(conversion.Size(), conversion.outputLength() - 1);
        // Index Size() is the last byte written, which the stream's size leaves out, so reading it
        // here needs Memory() and not streamContent.
        QCOMPARE(static_cast<const char*>(conversion.Memory())[conversion.Size()], '\n');
        QCOMPARE(static_cast<const char*>(conversion.Memory())[conversion.Size() + 1], '\0');
    }

    // The buffer holds one escaped token plus a NUL and grows by 1024. 512 backslashes become 1024
    // bytes, and the NUL pushes that to 2048. 300 NULs take four bytes each and the two braces two
    // each, 1204 in all, so 2048 again.
    void escapeBufferGrowth_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("capacity");
        QTest::addRow("text and NUL fit") << QByteArray(1023, ' ') << 1024;
        QTest::addRow("NUL does not fit") << QByteArray(1024, ' ') << 2048;
        QTest::addRow("two steps") << QByteArray(2048, ' ') << 3072;
        QTest::addRow("doubled backslashes") << QByteArray(512, '\\') << 2048;
        QTest::addRow("escaped NULs") << "{" + QByteArray(300, '\0') + "}" << 2048;
        // 3000 dots and a NUL need 3001 bytes, hence 3072. The short token after them does not
        // shrink the buffer.
        QTest::addRow("long token among short ones") << "a b " + QByteArray(3000, '.') + " c" << 3072;
    }

    // Comparing the stripped text with the source shows that no byte was lost or doubled while the
    // buffer grew.
    void escapeBufferGrowth()
    {
        QFETCH(QByteArray, source);
        QFETCH(int, capacity);
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        load(conversion, source);
        conversion.ConvertToRtf();
        QCOMPARE(conversion.escapeCapacity(), capacity);
        QCOMPARE(*PasConversionText::plainText(*PasConversionText::body(streamContent(conversion))), source);
    }

    // The source has 20000 bytes, so the first buffer is 20003. Each "x " turns into 10 bytes even
    // without a scheme, about 100000 in all, so the buffer must grow and the refusal is certain to
    // be reached.
    void outputCannotGrow()
    {
        TPasConversion conversion;
        load(conversion, QByteArray("x ").repeated(10000));
        // The first buffer is granted; growing it is not.
        failAfter = 1;
        TPasConversion::setReallocator(failingRealloc);
        try {
            conversion.ConvertToRtf();
            QFAIL("the conversion succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"conversions buffer to small"_s);
        }
        // A refused growth leaves the recorded capacity at the size that was really granted.
        QCOMPARE(conversion.outputCapacity(), 20003);
    }

    // 5000 blanks are one token and need 5001 bytes in the escape buffer. The single allowed
    // allocation goes to the output buffer, so it is the escape buffer that fails, with its own
    // message and its capacity unchanged.
    void escapeBufferCannotGrow()
    {
        TPasConversion conversion;
        load(conversion, QByteArray(5000, ' '));
        // The output buffer is granted, the escape buffer cannot grow.
        failAfter = 1;
        TPasConversion::setReallocator(failingRealloc);
        try {
            conversion.ConvertToRtf();
            QFAIL("the conversion succeeded");
        } catch (const Exception& error) {
            QCOMPARE(error.message(), u"Out of memory"_s);
        }
        QCOMPARE(conversion.escapeCapacity(), 1024);
    }

    void convertingTwice()
    {
        // Converting the RTF once more must read it whole, even though the
        // buffer that holds it is the one the second pass writes into.
        TPasConversion conversion;
        load(conversion, "begin {x} end.");
        conversion.ConvertToRtf();
        const QByteArray first = streamContent(conversion);
        QCOMPARE(conversion.ConvertToRtf(), first.size());
        // A second object that reads the same bytes from a file has no buffer in common with the
        // first pass, so its result serves as the reference.
        TPasConversion fresh;
        load(fresh, first);
        fresh.ConvertToRtf();
        QCOMPARE(streamContent(conversion), streamContent(fresh));
    }

    // Runs the settings from shippedSettings instead of the empty registry set up by init. Two
    // styles and three colours besides black are expected, at the usual colour numbers.
    void shippedScheme()
    {
        // Reserved words bold, comments italic dark green, numbers blue,
        // strings maroon, everything else black and plain.
        setCurrentUserRegistry(shippedSettings());
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        const QByteArray green = "\\red0\\green128\\blue0;"_ba;
        const QByteArray blue = "\\red0\\green0\\blue255;"_ba;
        const QByteArray maroon = "\\red128\\green0\\blue0;"_ba;
        QCOMPARE(
            conversion.colorTable(), Black + green + Black + Black + blue + Black + maroon + Black + Black);
        const QByteArray prefixes[] = {"\\cf1 ", "{\\i \\cf2 ", "", "", "\\cf3 ", "{\\b \\cf4 ", "\\cf5 ",
            "\\cf6 ", "\\cf7 ", "\\cf8 ", "\\cf9 "};
        for (int kind = 0; kind < TPasConversion::ElementCount; ++kind) {
            QCOMPARE(conversion.elementPrefix(kind), prefixes[kind]);
            // Prefix and suffix must match: an element whose prefix opens a group needs the
            // closing brace, and the others must not have one.
            QCOMPARE(conversion.elementSuffix(kind), prefixes[kind].startsWith('{') ? "}"_ba : QByteArray());
        }
    }

    // Reads a registry file from disk, found through WINEPREFIX, in place of the one in memory. It
    // is skipped where the sample is not present.
    void schemeFromWineRegistry()
    {
        const QString corpus = QStringLiteral(KALAMO_CORPUS_DIR "/winereg");
        if (!QFile::exists(corpus + u"/user.reg"_s))
            QSKIP("the Wine registry sample is not in the corpus");
        // Removes the memory registry that init installed; otherwise it would answer the reads and
        // WINEPREFIX would have no effect.
        setCurrentUserRegistry(nullptr);
        const QByteArray saved = qgetenv("WINEPREFIX");
        qputenv("WINEPREFIX", QFile::encodeName(corpus));
        // A failed check returns from the middle of the test, so the variable is put back by a
        // guard and not by a last line. saved is declared first and therefore outlives the guard
        // that refers to it.
        const auto restore = qScopeGuard([&saved]() { qputenv("WINEPREFIX", saved); });

        // Version 2: Comment alone is set.
        TPasConversion two;
        two.LoadHighlighting(2);
        QCOMPARE(two.elementPrefix(1), "{\\i \\cf2 "_ba);
        QCOMPARE(two.colorTable(), Black + "\\red128\\green0\\blue0;" + Black.repeated(7));

        // Version 3: Assembler and Comment load, then Identifier is an
        // expandable string whose first item is no number.
        TPasConversion three;
        try {
            three.LoadHighlighting(3);
            QFAIL("the load succeeded");
        } catch (const Exception& error) {
            // The message shows the string with %SystemRoot% unexpanded and the semicolon still in
            // it, so neither expansion nor a split at semicolons takes place.
            QCOMPARE(error.message(), u"'%SystemRoot%\\fonts;0' is not a valid integer value"_s);
        }
        // Identifier fails on its number, before its colour is added, so just the entries of
        // Assembler and Comment remain and kind 4 has no prefix.
        QCOMPARE(three.colorTable(), "\\red255\\green0\\blue0;\\red0\\green0\\blue255;"_ba);
        QCOMPARE(three.elementPrefix(0), "{\\b \\cf1 "_ba);
        QCOMPARE(three.elementPrefix(1), "{\\i \\cf2 "_ba);
        QVERIFY(three.elementPrefix(4).isEmpty());
    }
};

// Starts the tests with a core application and no GUI, so they run without a display. The moc
// include after it is needed because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestPasConversion)
#include "tst_pasconversion.moc"
