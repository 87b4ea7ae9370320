// The binary component stream against its text form: every value type in
// both directions, the filer flags, the resource header, and streams that
// are damaged or hostile.

#include "platform/Exception.h"
#include "platform/forms/FormConversion.h"
#include "platform/forms/FormSink.h"

#include "FormStreamBytes.h"

#include <QBuffer>
#include <QTest>

#include <cstring>
#include <limits>

using namespace FormStreamBytes;

namespace {

// On x86 Linux a long double takes 16 bytes of memory but holds its value in the first ten: eight
// of mantissa, two of sign and exponent. The value is copied whole and cut to those ten, because
// the other six are padding with no defined content and would make equal values compare as
// different.
QByteArray extended(long double value)
{
    // Where long double is another format, with 53 or 113 digits of mantissa, the ten bytes would
    // mean something else. The build stops there instead of giving wrong fixtures.
    static_assert(std::numeric_limits<long double>::digits == 64, "these fixtures are x87 extended values");
    char bytes[16] = {};
    std::memcpy(bytes, &value, sizeof value);
    return QByteArray(bytes, 10);
}

// The bit pattern is copied into an integer and not converted, so a value that has no exact
// decimal form still gives precisely the bytes that a stream holds.
QByteArray doubleBits(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, 8);
    return little(bits, 8);
}

QByteArray floatBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, 4);
    return little(bits, 4);
}

// The length in front counts UTF-16 code units, not bytes: three Cyrillic letters give a count of
// 3 followed by six bytes. A character outside the basic plane would count as two.
QByteArray utf16(const QString& text)
{
    QByteArray out = little(quint64(text.size()), 4);
    for (const QChar c : text)
        out += little(c.unicode(), 2);
    return out;
}

// object A: TA with the one property P holding `value`.
QByteArray streamWith(const QByteArray& value)
{
    // The first zero ends the property list and the second ends the list of child objects. The
    // value starts at offset 11: 4 bytes of signature, 3 for the class name with its length byte,
    // 2 for the object name and 2 for the property name. The offsets expected in
    // hostileStreams_data build on this sum.
    return "TPF0" + shortString("TA") + shortString("A") + shortString("P") + value + '\0' + '\0';
}

// Nothing is indented here but the property line, so a value of several lines has to bring its own
// line ends and blanks, counted from the start of the line.
QByteArray textWith(const QByteArray& value)
{
    return "object A: TA\r\n  P = " + value + "\r\nend\r\n";
}

// `inner` as the one property of the one item of `levels` collections, one
// inside the other.
QByteArray inCollections(int levels, QByteArray inner)
{
    // The wrapping goes from the inside out. Each round puts a collection tag, an item start and
    // the name P in front, and two zeros behind, the first ending the item and the second the
    // collection. That is six bytes a level, and with zero levels the value comes back as it was.
    for (int i = 0; i < levels; ++i)
        inner = "\x0E\x01" + shortString("P") + inner + '\0' + '\0';
    return inner;
}

// The tag has to be a value without a payload, such as 0x08 for False. With another tag the bytes
// after it would be read as its payload, and the list would no longer hold `count` items.
QByteArray listOf(int count, char tag)
{
    return '\x01' + QByteArray(count, tag) + '\0';
}

// Turns an expected exception into a string that can be compared. An empty result means that
// nothing was thrown, which is how the tests recognise success. Exceptions of types not derived
// from Exception are not caught here and end the test.
QString failure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const Exception& e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills a table, and
// the slot of the same name without the ending then runs once for each row, taking the columns
// with QFETCH. The class has no fields, so no test depends on another having run.
class TestBinaryForm : public QObject {
    Q_OBJECT

private slots:
    void valueBothWays_data();
    void valueBothWays();
    void doubleReadsBackAsExtended();
    void objectFlagsAndNesting();
    void longClassNameIsNotTakenForFlags();
    void sameStreamAsReferenceConversion();
    void resourceHeaderWritten();
    void resourceHeaderTested_data();
    void resourceHeaderTested();
    void devicesReadFromPositionAndWriteOnlyOnSuccess();
    void everyTruncationFails();
    void hostileStreams_data();
    void hostileStreams();
    void textGrowthIsBounded_data();
    void textGrowthIsBounded();
};

// A row holds just the value: its tag and payload in one column, and what stands behind "P = " in
// the other. Since valueBothWays compares exactly in both directions, a row must use the very form
// that each conversion writes. A value that reads back under another tag cannot stand here.
void TestBinaryForm::valueBothWays_data()
{
    QTest::addColumn<QByteArray>("binary");
    QTest::addColumn<QByteArray>("text");

    // Long strings are broken into pieces of 64 characters, so this is one full piece. A string of
    // 300 makes four of them and a rest of 44.
    const QByteArray x64(64, 'x');
    // Bytes 0 to 32, one more than the 32 that fit on a line of hex digits. The second line
    // therefore holds the single byte 32, written as 20.
    QByteArray hex33;
    for (int i = 0; i < 33; ++i)
        hex33 += char(i);

    // The cast wraps -11 to a large unsigned number whose lowest byte, F5, is the one-byte form of
    // -11. The integer rows also fix the width that the way back must choose: -11 fits one byte,
    // 300 needs two, and -100000 needs four.
    QTest::addRow("int8") << ("\x02" + little(quint64(-11), 1)) << QByteArray("-11");
    QTest::addRow("int16") << ("\x03" + little(300, 2)) << QByteArray("300");
    QTest::addRow("int32") << ("\x04" + little(quint64(-100000), 4)) << QByteArray("-100000");
    // This is 2 to the power 32, the first value past what 32 bits hold even without a sign, so
    // nothing shorter than the eight-byte form can keep it.
    QTest::addRow("int64") << ("\x13" + little(quint64(1) << 32, 8)) << QByteArray("4294967296");
    QTest::addRow("extended") << ("\x05" + extended(0.75L)) << QByteArray("0.750000000000000000");
    QTest::addRow("extended 16 digits")
        << ("\x05" + extended(130.3657379150391L)) << QByteArray("130.365737915039100000");
    QTest::addRow("extended large") << ("\x05" + extended(-1.5e30L)) << QByteArray("-1.5E30");
    QTest::addRow("extended 16 integer digits")
        << ("\x05" + extended(1234567890123456.0L)) << QByteArray("1234567890123456.000000000000000000");
    // Together with the row before, this marks where the notation changes: 1234567890123456 has 16
    // integer digits and is written out, while 1E16 has 17 and goes to an exponent.
    QTest::addRow("extended 17 integer digits") << ("\x05" + extended(1e16L)) << QByteArray("1E16");
    QTest::addRow("extended small") << ("\x05" + extended(0.0001L)) << QByteArray("0.000100000000000000");
    QTest::addRow("extended zero") << ("\x05" + extended(0.0L)) << QByteArray("0.000000000000000000");
    // 16 digits would not give the same bits back, so more are written.
    QTest::addRow("extended from single")
        << ("\x05" + extended(0.8f)) << QByteArray("8.000000119209289551E-1");
    // The digits are those of the float nearest to 0.1, which is slightly more than 0.1. The
    // suffix s is what lets the way back choose the four-byte form, since a number without a
    // suffix is stored as an extended value.
    QTest::addRow("single") << ("\x0F" + floatBits(0.1f)) << QByteArray("0.100000001490116s");
    // Currency is a whole number of ten-thousandths, so 125000 stands for 12.5. The next row has
    // the smallest step below zero, -1, which must come out as -0.0001 with its sign kept although
    // the integer part is zero.
    QTest::addRow("currency") << ("\x10" + little(125000, 8)) << QByteArray("12.5c");
    QTest::addRow("negative currency") << ("\x10" + little(quint64(-1), 8)) << QByteArray("-0.0001c");
    // Regression: the most negative amount did not read back.
    QTest::addRow("currency extremes") << ("\x10" + little(quint64(std::numeric_limits<qint64>::min()), 8))
                                       << QByteArray("-922337203685477.5808c");
    QTest::addRow("date") << ("\x11" + doubleBits(42653.0)) << QByteArray("42653d");
    QTest::addRow("date with time") << ("\x11" + doubleBits(36891.6526012731))
                                    << QByteArray("36891.6526012731d");
    // The literal is split because a hex escape in C++ takes in all the hex digits that follow it:
    // "\x04a" would be the single byte 4A. The other split literals in this table are there for
    // the same reason.
    QTest::addRow("control characters") << raw("\x06\x04"
                                               "a\r\nb")
                                        << QByteArray("'a'#13#10'b'");
    // The apostrophe leaves the quotes and is written by its code, 39, as the control characters
    // are.
    QTest::addRow("apostrophe") << QByteArray("\x06\x04it's") << QByteArray("'it'#39's'");
    // Regression: DEL went out raw from an ANSI string but escaped from a
    // UTF-8 one, so the text of a UTF-8 string did not survive a round trip.
    QTest::addRow("delete character") << raw("\x06\x03"
                                             "a\x7F"
                                             "b")
                                      << QByteArray("'a'#127'b'");
    // The payload is a zero byte, at which a QByteArray made from a plain literal would end. Rows
    // with zeros inside therefore go through raw.
    QTest::addRow("empty string") << raw("\x06\x00") << QByteArray("''");
    // Bytes above 7F in this kind of string have no known character set, so they pass through
    // unchanged and are not written as # codes, as characters of the wide and UTF-8 strings are.
    QTest::addRow("ansi keeps its bytes") << QByteArray("\x06\x05Zbi\xF3r") << QByteArray("'Zbi\xF3r'");
    QTest::addRow("long string") << ("\x0C" + little(300, 4) + QByteArray(300, 'x'))
                                 << ("\r\n    '" + x64 + "' +\r\n    '" + x64 + "' +\r\n    '" + x64
                                        + "' +\r\n    '" + x64 + "' +\r\n    '" + QByteArray(44, 'x') + "'");
    // An escaped character counts as one towards the 64 of a piece, however long its escape is.
    // Here 63 letters and the carriage return fill the first piece, so #13 closes it and the two
    // remaining letters go to the next line.
    QTest::addRow("escapes count in pieces")
        << ("\x06" + shortString(QByteArray(63, 'x') + "\r" + QByteArray(2, 'y')))
        << ("\r\n    '" + QByteArray(63, 'x') + "'#13 +\r\n    'yy'");
    QTest::addRow("wide string") << ("\x12" + utf16(QString::fromUtf8("Лау")))
                                 << QByteArray("#1051#1072#1091");
    QTest::addRow("wide latin") << ("\x12" + utf16(QString::fromUtf8("é"))) << QByteArray("#233");
    // The length stored is in bytes: six ASCII characters and four Cyrillic letters of two bytes
    // make 14, while UTF-16 would need 20. In the two wide rows above, both encodings need the
    // same number of bytes, and there the text must go back to the wide tag.
    const QByteArray utf8 = QString::fromUtf8("X-Ray Лауэ").toUtf8();
    QTest::addRow("utf-8 string") << ("\x14" + little(quint64(utf8.size()), 4) + utf8)
                                  << QByteArray("'X-Ray '#1051#1072#1091#1101");
    QTest::addRow("identifier") << ("\x07" + shortString("clBtnFace")) << QByteArray("clBtnFace");
    QTest::addRow("dotted identifier")
        << ("\x07" + shortString("Form1.Button1")) << QByteArray("Form1.Button1");
    QTest::addRow("false") << QByteArray("\x08") << QByteArray("False");
    QTest::addRow("true") << QByteArray("\x09") << QByteArray("True");
    QTest::addRow("nil") << QByteArray("\x0D") << QByteArray("nil");
    // An empty literal would give an array without any byte, so the single zero is built by count.
    QTest::addRow("null") << QByteArray(1, '\0') << QByteArray("Null");
    QTest::addRow("short binary") << ("\x0A" + little(3, 4) + "\x01\xAB\xFF") << QByteArray("{01ABFF}");
    QTest::addRow("empty binary") << ("\x0A" + little(0, 4)) << QByteArray("{}");
    QTest::addRow("binary lines") << ("\x0A" + little(33, 4) + hex33)
                                  << ("{\r\n    " + hex33.first(32).toHex().toUpper() + "\r\n    20}");
    // The members follow one another as names with a length byte, and an empty name, which is a
    // lone zero, ends the set.
    QTest::addRow("set") << ("\x0B" + shortString("akLeft") + shortString("akTop") + '\0')
                         << QByteArray("[akLeft, akTop]");
    QTest::addRow("empty set") << raw("\x0B\x00") << QByteArray("[]");
    QTest::addRow("list") << raw("\x01\x06\x01"
                                 "a\x02\x05\x00")
                          << QByteArray("(\r\n    'a'\r\n    5)");
    QTest::addRow("empty list") << raw("\x01\x00") << QByteArray("()");
    // The outer list holds a list with the integer 1 and then an empty list. Each list ends with a
    // zero of its own, and the last zero closes the outer one. An empty list stays on one line
    // even when it is an item.
    QTest::addRow("list of lists") << raw("\x01\x01\x02\x01\x00\x01\x00\x00")
                                   << QByteArray("(\r\n    (\r\n      1)\r\n    ())");
    // The line with nothing but blanks is expected: the list indents for its item first, and a
    // string of more than one piece then begins on a new line of its own.
    QTest::addRow("long list item") << ("\x01\x06" + shortString(QByteArray(65, 'x')) + '\0')
                                    << ("(\r\n    \r\n      '" + x64 + "' +\r\n      'x')");
    // The first item starts directly with its start byte. The second has an integer value, 5, in
    // front of that byte, and this is the number that the text shows in brackets. 0x32 and 0x33
    // are the 50 and 51 of W.
    QTest::addRow("collection")
        << raw("\x0E\x01\x01W\x02\x32\x00\x02\x05\x01\x01W\x02\x33\x00\x00")
        << QByteArray("<\r\n    item\r\n      W = 50\r\n    end\r\n    item [5]\r\n      W = 51\r\n    end>");
    QTest::addRow("empty collection") << raw("\x0E\x00") << QByteArray("<>");
    // The four zeros close, in this order, the inner item, the inner collection, the outer item
    // and the outer collection.
    QTest::addRow("collection in collection")
        << raw("\x0E\x01\x01"
               "C\x0E\x01\x00\x00\x00\x00")
        << QByteArray("<\r\n    item\r\n      C = <\r\n        item\r\n        end>\r\n    end>");
}

void TestBinaryForm::valueBothWays()
{
    QFETCH(QByteArray, binary);
    QFETCH(QByteArray, text);
    QCOMPARE(ObjectBinaryToText(streamWith(binary)), textWith(text));
    QCOMPARE(ObjectTextToBinary(textWith(text)), streamWith(binary));
}

// This stands apart from the table of valueBothWays because the two directions do not mirror each
// other: the value survives, but it goes back under the extended tag 05 and not under 15.
void TestBinaryForm::doubleReadsBackAsExtended()
{
    // The text form has no spelling for a Double of its own.
    const QByteArray text = ObjectBinaryToText(streamWith("\x15" + doubleBits(0.5)));
    QCOMPARE(text, textWith("0.500000000000000000"));
    QCOMPARE(ObjectTextToBinary(text), streamWith("\x05" + extended(0.5L)));
}

void TestBinaryForm::objectFlagsAndNesting()
{
    // A byte from F0 up in front of the class name carries flags in its low bits: 1 for inherited,
    // 2 for a position that follows as an integer value, and 4 for inline. An object ends with two
    // zeros, and children stand between them, so the zero after TImage's properties is followed
    // directly by TShape.
    const QByteArray binary = "TPF0\xF1" + shortString("TFrm") + shortString("Frm") + shortString("Tag")
        + "\x02\x07"
        + '\0'
        // a child moved to position 2 among the inherited ones, with a child of its own
        + "\xF2\x02\x02" + shortString("TImage") + shortString("Image1") + '\0' + shortString("TShape")
        + shortString("Shape1") + '\0' + '\0'
        + '\0'
        // an inline frame, and a component without a name
        + "\xF4" + shortString("TFrame1") + shortString("Frame11") + '\0' + '\0' + shortString("TTimer")
        + shortString("") + '\0' + '\0' + '\0';
    const QByteArray text = "inherited Frm: TFrm\r\n"
                            "  Tag = 7\r\n"
                            "  object Image1: TImage [2]\r\n"
                            "    object Shape1: TShape\r\n"
                            "    end\r\n"
                            "  end\r\n"
                            "  inline Frame11: TFrame1\r\n"
                            "  end\r\n"
                            "  object TTimer\r\n"
                            "  end\r\n"
                            "end\r\n";
    QCOMPARE(ObjectBinaryToText(binary), text);
    QCOMPARE(ObjectTextToBinary(text), binary);
}

void TestBinaryForm::longClassNameIsNotTakenForFlags()
{
    // Regression: a length byte of 0xF0 and up reads as a flags prefix.
    const QByteArray name = "T" + QByteArray(240, 'x');
    const QByteArray text = "object A: " + name + "\r\nend\r\n";
    const QByteArray binary = ObjectTextToBinary(text);
    // The class name has 241 characters, so its length byte is F1, which read as a prefix would
    // mean an inherited object. An extra prefix F0 with no flag set goes in front, and the byte
    // after it can then only be a length.
    QCOMPARE(binary, "TPF0\xF0" + shortString(name) + shortString("A") + '\0' + '\0');
    QCOMPARE(ObjectBinaryToText(binary), text);
}

void TestBinaryForm::sameStreamAsReferenceConversion()
{
    // The expected bytes were made by Free Pascal 3.2.2: a ten-line program
    // calling its runtime's ObjectTextToBinary on this text, read from one
    // file stream and written to another. The text keeps to what both
    // conversions store alike (no s, c or d suffixes, no item order).
    const QByteArray text = QByteArray() + "object Main: TMain\r\n" + "  Small = -8\r\n" + "  Mid = 300\r\n"
        + "  Tag = 100000\r\n" + "  Big = 4294967296\r\n" + "  Ratio = 0.75\r\n" + "  Huge = 1.5E30\r\n"
        + "  Caption = 'a'#13#10'b'\r\n" + "  Long = '" + QByteArray(300, 'x') + "'\r\n"
        + "  W = #1051#1072\r\n" + "  Font.Style = [fsBold, fsItalic]\r\n" + "  Empty = []\r\n"
        + "  Items.Strings = (\r\n" + "    'a'\r\n" + "    5\r\n" + "    ())\r\n" + "  Data = {0102AB}\r\n"
        + "  Cols = <\r\n" + "    item\r\n" + "      Width = 50\r\n" + "    end\r\n" + "    item\r\n"
        + "      Width = 51\r\n" + "    end>\r\n" + "  None = <>\r\n" + "  OnClick = Form1.Click\r\n"
        + "  Flag = True\r\n" + "  Off = False\r\n" + "  Ref = nil\r\n" + "  object Child: TPanel\r\n"
        + "    object Inner: TLabel\r\n" + "    end\r\n" + "  end\r\n" + "  object Other: TPanel\r\n"
        + "  end\r\n" + "end\r\n";
    // A round trip through our two conversions would not show a mistake that both of them make.
    // Bytes made by another implementation do show it, so they must not be regenerated from our
    // own output.
    const QByteArray expected = QByteArray::fromHex(
        "5450463005544D61696E044D61696E05536D616C6C02F8034D6964032C010354616704A0860100034269671300000000"
        "0100000005526174696F0500000000000000C0FE3F044875676505277B4DC35917769763400743617074696F6E060461"
        "0D0A62044C6F6E670C2C0100007878787878787878787878787878787878787878787878787878787878787878787878"
        "787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
        "787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
        "787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
        "787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
        "787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878787878"
        "78787878787878787878787878787878787878787878787878015712020000001B0430040A466F6E742E5374796C650B"
        "066673426F6C640866734974616C69630005456D7074790B000D4974656D732E537472696E6773010601610205010000"
        "04446174610A030000000102AB04436F6C730E010557696474680232000105576964746802330000044E6F6E650E0007"
        "4F6E436C69636B070B466F726D312E436C69636B04466C616709034F666608035265660D00065450616E656C05436869"
        "6C640006544C6162656C05496E6E6572000000065450616E656C054F74686572000000");
    QCOMPARE(ObjectTextToBinary(text), expected);
    // The text in the middle need not equal the one above: 0.75 comes back with 18 decimals and
    // the long string in pieces. What counts is that it leads to the same bytes.
    QCOMPARE(ObjectTextToBinary(ObjectBinaryToText(expected)), expected);

    // The filer flags, made the same way.
    const QByteArray flagged
        = "inherited Main: TMain\r\n  object Child: TPanel [1]\r\n    inline Frame1: TFrame1\r\n"
          "    end\r\n  end\r\n  object Plain: TTimer\r\n  end\r\nend\r\n";
    QCOMPARE(ObjectTextToBinary(flagged),
        QByteArray::fromHex("54504630F105544D61696E044D61696E00F20201065450616E656C054368696C6400F4"
                            "07544672616D6531064672616D6531000000065454696D657205506C61696E000000"));
}

// The class and object names differ on purpose, so that a header built from the wrong one shows.
// The header has the class name in capitals with a zero behind it, and its length field counts the
// stream alone, not the header.
void TestBinaryForm::resourceHeaderWritten()
{
    const QByteArray resource = ObjectTextToResource("object Main_2: TMain_2x\r\n  P = True\r\nend\r\n");
    const QByteArray expectedStream
        = "TPF0" + shortString("TMain_2x") + shortString("Main_2") + shortString("P") + "\x09" + '\0' + '\0';
    QCOMPARE(resource,
        raw("\xFF\x0A\x00TMAIN_2X\x00\x30\x10") + little(quint64(expectedStream.size()), 4) + expectedStream);
    QCOMPARE(ObjectResourceToText(resource), "object Main_2: TMain_2x\r\n  P = True\r\nend\r\n");
}

void TestBinaryForm::resourceHeaderTested_data()
{
    QTest::addColumn<QByteArray>("resource");
    QTest::addColumn<bool>("valid");

    // The valid rows share this small stream, the property P with the value True, so what they
    // test lies in the bytes around it.
    const QByteArray stream = streamWith("\x09");
    QTest::addRow("usual") << (raw("\xFF\x0A\x00TA\x00\x30\x10") + little(quint64(stream.size()), 4) + stream)
                           << true;
    // Flags and length are skipped, not tested.
    QTest::addRow("odd flags and length")
        << (raw("\xFF\x0A\x00TA\x00\x99\x99\xFF\xFF\xFF\xFF") + stream) << true;
    QTest::addRow("bytes after the root object")
        << (raw("\xFF\x0A\x00TA\x00\x30\x10") + little(quint64(stream.size()), 4) + stream + "padding")
        << true;
    QTest::addRow("empty name") << (raw("\xFF\x0A\x00\x00\x30\x10\x00\x00\x00\x00") + stream) << true;
    QTest::addRow("first byte") << (raw("\xFE\x0A\x00TA\x00\x30\x10") + little(quint64(stream.size()), 4)
        + stream) << false;
    // The byte after 0A belongs to the type as well: with 01 in place of 00 the word is another
    // type, and looking at the 0A alone would let it pass.
    QTest::addRow("type word") << (raw("\xFF\x0A\x01TA\x00\x30\x10") + little(quint64(stream.size()), 4)
        + stream) << false;
    QTest::addRow("bare stream") << stream << false;
    QTest::addRow("text form") << QByteArray("object A: TA\r\nend\r\n") << false;
    // No zero follows the name, so the search for its end reaches the end of the data and has to
    // stop there with the usual refusal.
    QTest::addRow("name never ends") << raw("\xFF\x0A\x00TFORM1") << false;
    QTest::addRow("no signature") << raw("\xFF\x0A\x00TA\x00\x30\x10\x05\x00\x00\x00TPF1\x00") << false;
    QTest::addRow("empty") << QByteArray() << false;
}

void TestBinaryForm::resourceHeaderTested()
{
    QFETCH(QByteArray, resource);
    QFETCH(bool, valid);
    const QString message = failure([&] { ObjectResourceToText(resource); });
    if (valid)
        QCOMPARE(message, QString());
    else
        QCOMPARE(message, QStringLiteral("Invalid stream format"));
}

void TestBinaryForm::devicesReadFromPositionAndWriteOnlyOnSuccess()
{
    const QByteArray stream = streamWith("\x09");
    QByteArray source = raw("skipped\xFF\x0A\x00TA\x00\x30\x10") + little(quint64(stream.size()), 4) + stream;
    QBuffer input(&source);
    QVERIFY(input.open(QIODevice::ReadOnly));
    // Skips the seven letters of "skipped". A conversion that read the device from its start would
    // find no header there.
    input.seek(7);
    QByteArray sink = "kept";
    QBuffer output(&sink);
    // Append places the writing behind the bytes already in the buffer, so these show whether a
    // conversion left earlier content alone.
    QVERIFY(output.open(QIODevice::WriteOnly | QIODevice::Append));
    ObjectResourceToText(input, output);
    QCOMPARE(sink, "kept" + textWith("True"));

    QByteArray badText = "object A: TA\r\n  P = =\r\nend\r\n";
    QBuffer badInput(&badText);
    QVERIFY(badInput.open(QIODevice::ReadOnly));
    QByteArray untouched = "kept";
    QBuffer badOutput(&untouched);
    QVERIFY(badOutput.open(QIODevice::WriteOnly | QIODevice::Append));
    QCOMPARE(failure([&] { ObjectTextToResource(badInput, badOutput); }),
        QStringLiteral("Invalid property value on line 2"));
    // The error is on the second line, when the root object has already been read. Nothing may
    // have reached the device by then, so the result has to be complete before any of it is
    // written.
    QCOMPARE(untouched, QByteArray("kept"));
}

void TestBinaryForm::everyTruncationFails()
{
    // One stream with every kind of value, cut at each byte.
    const QByteArray full = "TPF0\xF3\x03" + little(1000, 2) + shortString("TA") + shortString("A")
        + shortString("I") + "\x04" + little(7, 4) + shortString("E") + "\x05" + extended(2.5L)
        + shortString("S") + "\x06\x02hi" + shortString("L") + "\x0C" + little(2, 4) + "hi" + shortString("W")
        + "\x12" + utf16("hi") + shortString("U") + "\x14" + little(2, 4) + "hi" + shortString("B") + "\x0A"
        + little(2, 4) + "\x01\x02" + shortString("T")
        + "\x0B\x01"
          "a"
        + '\0' + shortString("C") + "\x0E\x02\x01\x01" + shortString("X") + "\x09" + '\0' + '\0'
        + shortString("Q") + "\x01\x11" + doubleBits(1) + "\x0F" + floatBits(1) + "\x10" + little(1, 8)
        + "\x13" + little(1, 8) + '\0' + '\0' + shortString("TB") + shortString("B") + '\0' + '\0' + '\0';
    // Proves first that the uncut stream is good. Otherwise a mistake in the fixture would make
    // every shorter one fail and the loop would pass without testing anything.
    QVERIFY(!ObjectBinaryToText(full).isEmpty());
    // The cuts go from the empty stream to the one that lacks just its final zero, the end of the
    // root's child list.
    for (qsizetype length = 0; length < full.size(); ++length) {
        const QString message = failure([&] { ObjectBinaryToText(full.first(length)); });
        if (message.isEmpty())
            QFAIL(qPrintable(QStringLiteral("a stream cut to %1 bytes converted").arg(length)));
    }
}

void TestBinaryForm::hostileStreams_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QString>("message");

    const QByteArray head = "TPF0" + shortString("TA") + shortString("A") + shortString("P");
    // The length claims far more than the 1000 bytes that follow. The error offset 16 is the first
    // byte of the payload, behind 11 bytes of head, the tag and four bytes of length, so the claim
    // is refused before any payload is used.
    QTest::addRow("4 GB string") << (head + "\x0C\xFF\xFF\xFF\xFF" + QByteArray(1000, 'x'))
                                 << QStringLiteral("unexpected end of stream at offset 16");
    QTest::addRow("2 GB binary") << (head + "\x0A\xFF\xFF\xFF\x7F" + QByteArray(1000, 'x'))
                                 << QStringLiteral("unexpected end of stream at offset 16");
    // The count is 0x80000000 units of two bytes each. Their product is 2 to the power 32, which
    // is zero in 32 bits, so the size has to be worked out in a wider type.
    QTest::addRow("wide string twice too long")
        << (head + raw("\x12\x00\x00\x00\x80") + QByteArray(1000, 'x'))
        << QStringLiteral("unexpected end of stream at offset 16");
    QTest::addRow("unknown tag") << (head + "\x16") << QStringLiteral("unknown value type at offset 11");
    QTest::addRow("lists nested without end")
        << (head + QByteArray(100000, '\x01'))
        << QStringLiteral("values nested too deeply at offset %1").arg(head.size() + kFormMaxNesting);
    // Each round adds an object that ends its properties but not its children, so the next one is
    // read as its child. One object takes six bytes, 3 for the class, 2 for the name and 1 for the
    // zero, which gives the expected offset after the four of the signature.
    QByteArray objects = "TPF0";
    for (int i = 0; i < 5000; ++i)
        objects += shortString("TA") + shortString("A") + '\0';
    QTest::addRow("objects nested without end")
        << objects << QStringLiteral("objects nested too deeply at offset %1").arg(4 + 6 * kFormMaxNesting);
    QTest::addRow("name with a blank")
        << ("TPF0" + shortString("TA") + shortString("A") + shortString("P Q") + "\x09")
        << QStringLiteral("invalid identifier at offset 9");
    // In the text, a line starting with this word would close the object, and the mixed case here
    // shows that the comparison ignores case. The offset is that of the byte after the name, 9 +
    // 4, unlike the row above, where it is that of the length byte.
    QTest::addRow("property named end")
        << ("TPF0" + shortString("TA") + shortString("A") + shortString("End") + "\x09")
        << QStringLiteral("property name that the text form reserves at offset 13");
    QTest::addRow("empty class name") << ("TPF0" + shortString("") + shortString("A") + '\0' + '\0')
                                      << QStringLiteral("invalid identifier at offset 4");
    QTest::addRow("item without list")
        << (head + "\x0E\x09") << QStringLiteral("collection item expected at offset 12");
    QTest::addRow("child position not an integer")
        << QByteArray("TPF0\xF2\x06") << QStringLiteral("integer expected at offset 5");
}

void TestBinaryForm::hostileStreams()
{
    QFETCH(QByteArray, stream);
    QFETCH(QString, message);
    QCOMPARE(failure([&] { ObjectBinaryToText(stream); }), QStringLiteral("Invalid form stream: ") + message);
}

// The text indents every line by its level, so a deeply nested value of one
// byte costs a line of blanks. The deepest nesting that reads stays within
// the stated growth; one level more is refused.
void TestBinaryForm::textGrowthIsBounded_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<bool>("converts");

    // The property's value is at level 1; each collection adds two levels,
    // a list one, and nothing may stand at level kFormMaxNesting.
    const int collections = (kFormMaxNesting - 3) / 2;
    // The innermost list holds 20000 values of one byte, and each becomes a line indented to
    // nearly the greatest depth. This is close to the worst ratio of text to stream. With c
    // collections the items stand at level 2 + 2c, which must stay below the limit.
    QTest::addRow("False in a list in the deepest collections")
        << streamWith(inCollections(collections, listOf(20000, '\x08'))) << true;
    // An empty item takes two bytes and gives two lines, one for item and one for end, both
    // indented.
    QTest::addRow("empty items in the deepest collection")
        << streamWith(inCollections(collections, '\x0E' + raw("\x01\x00").repeated(20000) + '\0')) << true;
    // The outermost list is at level 1, so list n is at level n and the items of the innermost are
    // one deeper, at kFormMaxNesting - 1. One more list would put them at the limit itself, as the
    // row below does.
    const int lists = kFormMaxNesting - 2;
    QTest::addRow("False in the deepest lists")
        << streamWith(QByteArray(lists, '\x01') + QByteArray(20000, '\x08') + QByteArray(lists, '\0'))
        << true;
    QTest::addRow("one list deeper") << streamWith(
        QByteArray(lists + 1, '\x01') + '\x08' + QByteArray(lists + 1, '\0'))
                                     << false;
    // 2 KB that used to give 800 times its size in blanks.
    QTest::addRow("False in lists in 197 collections")
        << streamWith(inCollections(197, listOf(1000, '\x08'))) << false;
}

void TestBinaryForm::textGrowthIsBounded()
{
    QFETCH(QByteArray, stream);
    QFETCH(bool, converts);
    if (!converts) {
        QVERIFY(failure([&] { ObjectBinaryToText(stream); }).contains("nested too deeply"));
        return;
    }
    const QByteArray text = ObjectBinaryToText(stream);
    // The bound is a fixed factor on the size of the stream, so the text can grow in proportion to
    // the input but not with depth times length.
    QVERIFY2(text.size() <= kFormTextPerStreamByte * stream.size(),
        qPrintable(QStringLiteral("%1 bytes of text from %2").arg(text.size()).arg(stream.size())));
    // Reading the text back shows that the text parser accepts the same depth that the stream
    // reader does. A lower limit there would make text that cannot be converted again.
    QCOMPARE(ObjectTextToBinary(text), stream);
}

// This main makes a QCoreApplication without a GUI, so the test needs no display. The .moc file
// has to be included below because the class with Q_OBJECT is defined in this source and not in a
// header.
QTEST_GUILESS_MAIN(TestBinaryForm)
#include "tst_binaryform.moc"
