// Reading the text form: the type each value is stored with, the spellings
// that both IDE generations write, and the errors for text that is not a
// component description.

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"
#include "platform/forms/FormSink.h"

#include "FormStreamBytes.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

using namespace FormStreamBytes;

namespace {

// Builds a float as the stream stores it: the type byte 05, then the ten bytes of an x87 extended
// number.
QByteArray extended(long double value)
{
    // The ten-byte copy is right only where long double has a 64-bit mantissa; elsewhere the build
    // stops here.
    static_assert(std::numeric_limits<long double>::digits == 64, "these fixtures are x87 extended values");
    char bytes[16] = {};
    std::memcpy(bytes, &value, sizeof value);
    // A long double takes more than ten bytes in memory, but the rest is padding. The length is
    // explicit because values such as 0.75 contain zero bytes.
    return "\x05" + QByteArray(bytes, 10);
}

// Type byte 12, then the number of UTF-16 units, not bytes, then two bytes for each unit. A
// surrogate pair counts as two.
QByteArray utf16(const QString& text)
{
    QByteArray out = "\x12" + little(quint64(text.size()), 4);
    for (const QChar c : text)
        out += little(c.unicode(), 2);
    return out;
}

// Type byte 14, and here the count is in bytes: "café" has four characters but a count of 5.
QByteArray utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return "\x14" + little(quint64(bytes.size()), 4) + bytes;
}

// The stream that textWith's text must turn into, with the value as the only property. The class
// name comes before the object name, the reverse of the text. Of the two closing zeros, the first
// ends the properties and the second the child objects.
QByteArray streamWith(const QByteArray& value)
{
    return "TPF0" + shortString("TA") + shortString("A") + shortString("P") + value + '\0' + '\0';
}

QByteArray textWith(const QByteArray& value)
{
    return "object A: TA\r\n  P = " + value + "\r\nend\r\n";
}

// Returns the message of the error, or an empty string when the text converts, so a case that
// wrongly succeeds fails the comparison. Exceptions of other types pass through to the test.
QString failure(const QByteArray& text)
{
    try {
        ObjectTextToResource(text);
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

} // namespace

class TestTextForm : public QObject {
    Q_OBJECT

private slots:
    void stringTypes_data();
    void stringTypes();
    void numbers_data();
    void numbers();
    void spellingsTheIdeAccepts();
    void lineEndsAreEquivalent();
    void errors_data();
    void errors();
    void kindFromTheFirstBytes_data();
    void kindFromTheFirstBytes();
};

void TestTextForm::stringTypes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("binary");

    // The literal is split after the length byte because a, b and c are hex digits and would be
    // taken into the escape \x03.
    QTest::addRow("ascii") << QByteArray("'abc'")
                           << QByteArray("\x06\x03"
                                         "abc");
    // #65 is decimal and #$42 hexadecimal; codes and quoted parts written together form one
    // string.
    QTest::addRow("escaped ascii") << QByteArray("#65#$42'c'")
                                   << QByteArray("\x06\x03"
                                                 "ABc");
    QTest::addRow("doubled apostrophe") << QByteArray("'it''s'") << QByteArray("\x06\x04it's");
    // 200 + 56 = 256 characters, one more than a length byte can hold, so the type changes to 0C
    // with a four-byte count. The plus sign joins pieces across lines.
    QTest::addRow("long ascii") << ("'" + QByteArray(200, 'x') + "' +\r\n    '" + QByteArray(56, 'y') + "'")
                                << ("\x0C" + little(256, 4) + QByteArray(200, 'x') + QByteArray(56, 'y'));
    // A raw byte above 7F keeps the string in the short byte form, and the byte is copied as it
    // stands.
    QTest::addRow("raw ansi") << QByteArray("'Zbi\xF3r'") << QByteArray("\x06\x05Zbi\xF3r");
    // Beside the raw byte BA, #233 is stored as the single byte E9, not as Unicode.
    QTest::addRow("raw ansi with latin escape")
        << QByteArray("'N\xBA'#233") << QByteArray("\x06\x03N\xBA\xE9");
    // Two Cyrillic letters take four bytes either way, and a tie goes to UTF-16.
    QTest::addRow("cyrillic, utf-8 no shorter") << QByteArray("#1051#1072") << utf16(QString::fromUtf8("Ла"));
    // With no raw byte present, the same code makes a Unicode string; two bytes against two is
    // again a tie.
    QTest::addRow("latin escape alone") << QByteArray("#233") << utf16(QString::fromUtf8("é"));
    // UTF-8 needs 6 + 2 = 8 bytes and UTF-16 needs 14, so UTF-8 wins.
    QTest::addRow("mostly ascii") << QByteArray("'X-Ray '#1051") << utf8(QString::fromUtf8("X-Ray Л"));
    QTest::addRow("accented word") << QByteArray("'caf'#233") << utf8(QString::fromUtf8("café"));
    // A raw byte next to a character beyond Latin-1 can only be Latin-1 itself.
    QTest::addRow("raw byte beside unicode") << QByteArray("'\xE9'#8364") << utf16(QString::fromUtf8("é€"));
    // 55357 is D83D, half of a surrogate pair. Going by size, UTF-8 would win with 6 bytes against
    // 8, but it has no form for a lone surrogate.
    QTest::addRow("lone surrogate stays utf-16")
        << QByteArray("'abc'#55357") << utf16(QStringLiteral("abc") + QChar(char16_t(55357)));
}

void TestTextForm::stringTypes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, binary);
    QCOMPARE(ObjectTextToBinary(textWith(text)), streamWith(binary));
}

void TestTextForm::numbers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("binary");

    // Integers take the smallest type that holds them with their sign. -128 is the lowest value
    // for one byte; 128 in the next row already needs two.
    QTest::addRow("int8 bounds") << QByteArray("-128") << QByteArray("\x02\x80");
    QTest::addRow("int16") << QByteArray("128") << raw("\x03\x80\x00");
    // One below the lowest 16-bit value.
    QTest::addRow("int32") << QByteArray("-32769") << ("\x04" + little(quint64(-32769), 4));
    // One above the highest 32-bit value, so eight bytes are used.
    QTest::addRow("int64") << QByteArray("2147483648") << ("\x13" + little(2147483648ull, 8));
    // Hexadecimal is signed like the rest: 255 does not fit one signed byte.
    QTest::addRow("hex") << QByteArray("$FF") << raw("\x03\xFF\x00");
    QTest::addRow("short float") << QByteArray("0.75") << extended(0.75L);
    QTest::addRow("fixed float") << QByteArray("41845.350696018520000000") << extended(41845.35069601852L);
    QTest::addRow("exponent") << QByteArray("1.000000015047466E30") << extended(1.000000015047466e30L);
    QTest::addRow("exponent with plus") << QByteArray("-2.5E+003") << extended(-2500.0L);
    // Far below the range of a double, which would give zero, so the text has to be parsed at full
    // long double precision.
    QTest::addRow("subnormal") << QByteArray("1E-4940") << extended(1e-4940L);
    QTest::addRow("minus infinity") << QByteArray("-INF")
                                    << extended(-std::numeric_limits<long double>::infinity());
    float single = 0.5f;
    quint32 singleBits;
    std::memcpy(&singleBits, &single, 4);
    // The suffix s picks a four-byte single. 0.5 is exact in both types, so only the type byte and
    // width differ from an extended value.
    QTest::addRow("single") << QByteArray("0.5s") << ("\x0F" + little(singleBits, 4));
    // Currency is an integer count of ten-thousandths: 12.34565 gives 123456.5, and the expected
    // 123457 is the half rounded up, not to the even neighbour.
    QTest::addRow("currency") << QByteArray("12.34565c") << ("\x10" + little(123457, 8));
    QTest::addRow("zero currency") << QByteArray("0c") << ("\x10" + little(0, 8));
    double date = 42653;
    quint64 dateBits;
    std::memcpy(&dateBits, &date, 8);
    // The suffix d stores the number's eight-byte double under type byte 11, with no conversion.
    QTest::addRow("date") << QByteArray("42653d") << ("\x11" + little(dateBits, 8));
}

void TestTextForm::numbers()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, binary);
    QCOMPARE(ObjectTextToBinary(textWith(text)), streamWith(binary));
}

void TestTextForm::spellingsTheIdeAccepts()
{
    // Keywords in any case, a byte order mark, tabs, an unnamed component,
    // a dotted name, and identifiers that only look like constants.
    const QByteArray text = "\xEF\xBB\xBFOBJECT Form1: TForm1\r\n"
                            "\tFont.Style = [fsBold,fsItalic]\r\n"
                            "  Visible = TRUE\r\n"
                            "  Action = Form1.Action1\r\n"
                            "  Object TTimer [3]\r\n"
                            "  END\r\n"
                            "End\r\n";
    // A zero after fsItalic, an empty name, ends the set. The zero before F2 ends the form's
    // properties, and 02 03 holds the position from [3]. TTimer gets an empty name, and the last
    // three zeros end its properties, its children and the form's children.
    const QByteArray binary = "TPF0" + shortString("TForm1") + shortString("Form1")
        + shortString("Font.Style") + "\x0B" + shortString("fsBold") + shortString("fsItalic") + '\0'
        + shortString("Visible") + "\x09" + shortString("Action") + "\x07" + shortString("Form1.Action1")
        + '\0' + "\xF2\x02\x03" + shortString("TTimer") + shortString("") + '\0' + '\0' + '\0';
    QCOMPARE(ObjectTextToBinary(text), binary);
}

void TestTextForm::lineEndsAreEquivalent()
{
    const QByteArray crlf
        = "object A: TA\r\n  P = (\r\n    'x' +\r\n    'y'\r\n    {00\r\n    01})\r\nend\r\n";
    QByteArray lf = crlf;
    lf.replace("\r\n", "\n");
    QByteArray cr = crlf;
    cr.replace("\r\n", "\r");
    const QByteArray binary = ObjectTextToBinary(crlf);
    // 01 opens the list and the final 00 closes it. The joined pieces become one string, 06 02 xy,
    // and the hex digits from two lines become one block: 0A, a four-byte count of 2, then 00 01.
    QCOMPARE(binary, streamWith(raw("\x01\x06\x02xy\x0A\x02\x00\x00\x00\x00\x01\x00")));
    QCOMPARE(ObjectTextToBinary(lf), binary);
    QCOMPARE(ObjectTextToBinary(cr), binary);
    QCOMPARE(failure(cr + "junk"), QStringLiteral("End of text expected on line 8"));
}

void TestTextForm::errors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");

    QTest::addRow("empty") << QByteArray() << QStringLiteral("'object' expected on line 1");
    QTest::addRow("not a form") << QByteArray("\r\nHello") << QStringLiteral("'object' expected on line 2");
    QTest::addRow("no name") << QByteArray("object\r\n") << QStringLiteral("Identifier expected on line 2");
    QTest::addRow("class not a name")
        << QByteArray("object A: 5\r\nend\r\n") << QStringLiteral("Identifier expected on line 1");
    QTest::addRow("no equals") << QByteArray("object A: TA\r\n  Left 10\r\nend\r\n")
                               << QStringLiteral("'=' expected on line 2");
    QTest::addRow("no value") << QByteArray("object A: TA\r\n  Left = )\r\nend\r\n")
                              << QStringLiteral("Invalid property value on line 2");
    QTest::addRow("property not a name") << QByteArray("object A: TA\r\n  'Left' = 1\r\nend\r\n")
                                         << QStringLiteral("Identifier expected on line 2");
    QTest::addRow("no end") << QByteArray("object A: TA\r\n  Left = 1\r\n")
                            << QStringLiteral("'end' expected on line 3");
    QTest::addRow("second root") << QByteArray("object A: TA\r\nend\r\nobject B: TB\r\nend\r\n")
                                 << QStringLiteral("End of text expected on line 3");
    // Properties have to come before child objects; once a child has been read, only another child
    // or end may follow.
    QTest::addRow("property after child")
        << QByteArray("object A: TA\r\n  object B: TB\r\n  end\r\n  Left = 1\r\nend\r\n")
        << QStringLiteral("'end' expected on line 4");
    QTest::addRow("unterminated string") << QByteArray("object A: TA\r\n  Caption = 'abc\r\nend\r\n")
                                         << QStringLiteral("Unterminated string on line 2");
    QTest::addRow("plus without string")
        << QByteArray("object A: TA\r\n  Caption = 'a' +\r\n    5\r\nend\r\n")
        << QStringLiteral("String expected on line 3");
    // A code is one UTF-16 unit, so 65535 is the limit.
    QTest::addRow("character code") << QByteArray("object A: TA\r\n  Caption = #70000\r\nend\r\n")
                                    << QStringLiteral("Invalid character code on line 2");
    // Three digits make one byte and a half. The line is that of the digits, not of the brace.
    QTest::addRow("odd hex digits") << QByteArray("object A: TA\r\n  Data = {\r\n    ABC}\r\nend\r\n")
                                    << QStringLiteral("Invalid binary value on line 3");
    QTest::addRow("not hex") << QByteArray("object A: TA\r\n  Data = {0G}\r\nend\r\n")
                             << QStringLiteral("Invalid binary value on line 2");
    QTest::addRow("integer too big") << QByteArray("object A: TA\r\n  Tag = 99999999999999999999\r\nend\r\n")
                                     << QStringLiteral("Integer out of range on line 2");
    QTest::addRow("number glued to letters") << QByteArray("object A: TA\r\n  Width = 12px\r\nend\r\n")
                                             << QStringLiteral("Invalid number on line 2");
    QTest::addRow("float out of range") << QByteArray("object A: TA\r\n  W = 1E99999\r\nend\r\n")
                                        << QStringLiteral("Invalid floating-point value on line 2");
    QTest::addRow("set not closed") << QByteArray("object A: TA\r\n  Style = [a, b\r\nend\r\n")
                                    << QStringLiteral("']' expected on line 3");
    QTest::addRow("list not closed") << QByteArray("object A: TA\r\n  Items = (\r\n    'a'\r\n")
                                     << QStringLiteral("')' expected on line 4");
    QTest::addRow("collection without item") << QByteArray("object A: TA\r\n  Cols = <\r\n    5>\r\nend\r\n")
                                             << QStringLiteral("'item' expected on line 3");
    // In the stream, null is a zero byte, the same byte that closes a list, so a null item would
    // cut the list short.
    QTest::addRow("null in a list") << QByteArray("object A: TA\r\n  Items = (\r\n    Null)\r\nend\r\n")
                                    << QStringLiteral("Null cannot be a list item on line 3");
    // The stream keeps a name's length in one byte, which 256 characters overflow.
    QTest::addRow("name too long for the stream")
        << ("object A: TA\r\n  " + QByteArray(256, 'N') + " = 1\r\nend\r\n")
        << QStringLiteral("Property name longer than 255 bytes on line 2");
    QTest::addRow("class name too long for the stream")
        << ("object A: T" + QByteArray(255, 'x') + "\r\n  Left = 1\r\nend\r\n")
        << QStringLiteral("Class name longer than 255 bytes on line 1");
    QTest::addRow("set element too long for the stream")
        << ("object A: TA\r\n  S = [a,\r\n    " + QByteArray(256, 'x') + "]\r\nend\r\n")
        << QStringLiteral("Set element longer than 255 bytes on line 2");
    // The nesting limit is hit before the missing brackets are noticed.
    QTest::addRow("lists nested too deeply") << ("object A: TA\r\n  P = " + QByteArray(300, '('))
                                             << QStringLiteral("Values nested too deeply on line 2");
    QByteArray objects;
    for (int i = 0; i < 300; ++i)
        objects += "object A: TA\n";
    // One object per line, so the first one past the limit stands on line kFormMaxNesting + 1. The
    // 300 objects built above have to stay more than that limit.
    QTest::addRow("objects nested too deeply")
        << objects << QStringLiteral("Objects nested too deeply on line %1").arg(kFormMaxNesting + 1);
    QTest::addRow("line ends of a lone CR")
        << QByteArray("object A: TA\r  Left 1\rend") << QStringLiteral("'=' expected on line 2");
}

void TestTextForm::errors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QCOMPARE(failure(text), message);
}

void TestTextForm::kindFromTheFirstBytes_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("kind");
    const int binary = int(FormFileKind::Binary), text = int(FormFileKind::Text),
              neither = int(FormFileKind::Neither);
    // raw keeps the zero bytes, at which a plain literal would be cut off.
    QTest::addRow("form file") << raw("\xFF\x0A\x00TFORM1\x00") << binary;
    QTest::addRow("bare stream") << QByteArray("TPF0\x06TForm1") << binary;
    QTest::addRow("object") << QByteArray("object Form1: TForm1\r\n") << text;
    QTest::addRow("inherited in capitals") << QByteArray("INHERITED Form1: TForm1\r\n") << text;
    QTest::addRow("inline after a BOM and blank lines")
        << QByteArray("\xEF\xBB\xBF\r\n\r\n  inline F: TF\n") << text;
    // A line break is enough to end the keyword; the name may follow on a later line.
    QTest::addRow("keyword alone on its line") << QByteArray("object\r\n  Form1: TForm1") << text;
    QTest::addRow("longer word") << QByteArray("objects: 3\r\n") << neither;
    // With nothing after it, the word could still be the start of a longer one, such as objects in
    // the row above.
    QTest::addRow("keyword at the end") << QByteArray("object") << neither;
    // The UTF-16 mark begins with FF as a form file does, so the first byte alone must not decide.
    QTest::addRow("UTF-16 text") << raw("\xFF\xFEo\x00b\x00") << neither;
    // The same layout as the form file above but for the type number, 0E in place of 0A.
    QTest::addRow("resource of another type") << raw("\xFF\x0E\x00TFORM1\x00") << neither;
    QTest::addRow("empty") << QByteArray() << neither;
}

void TestTextForm::kindFromTheFirstBytes()
{
    QFETCH(QByteArray, start);
    QFETCH(int, kind);
    QCOMPARE(int(formFileKind(start)), kind);
}

QTEST_GUILESS_MAIN(TestTextForm)
#include "tst_textform.moc"
