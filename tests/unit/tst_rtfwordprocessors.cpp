// RTF as word processors write it, shown as they show it: list labels that
// only the list table gives, symbol-font characters written as Unicode,
// SYMBOL fields, section breaks, lone surrogate halves and tables nested in
// tables. Each is read, then written by our writer and read again.

#include "platform/rtf/RtfCharFormat.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

namespace {

// Reads into a fresh document on each call and returns only its plain text. The tests that use it
// check the reader alone, since nothing is written back.
QString textOf(const QByteArray& rtf)
{
    QTextDocument document;
    RtfReader::read(rtf, document);
    return documentPlainText(document);
}

// The document's runs, as "font|text" (no font: the document's default),
// with " symbol" for a run in a font of the symbol character set.
QStringList runsOf(const QTextDocument& document)
{
    // Qt joins neighbouring characters of equal format into one fragment, so each entry marks a
    // change of format or of paragraph. Empty paragraphs add no entry and paragraph ends are not
    // recorded, so the fixtures compare the plain text as well.
    QStringList runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // value(0) gives an empty string when the format names no family, so such a run looks
            // the same as one in the default font.
            QString run = f.fontFamilies().toStringList().value(0);
            if (run == document.defaultFont().family())
                run.clear();
            // The charset is asked for only where the format has one; 2 is the number that
            // \fcharset2 gives in the font table.
            if (rtfformat::hasCharset(f) && rtfformat::charset(f) == 2)
                run += QStringLiteral(" symbol");
            // A size of 12 points is left out, so a SYMBOL field with \s 12 adds nothing to its
            // run while one with \s 20 adds " 20pt".
            if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() != 12)
                run += QStringLiteral(" %1pt").arg(f.fontPointSize());
            runs << run + QLatin1Char('|') + it.fragment().text();
        }
    }
    return runs;
}

// A list table of one list (id 1) whose levels are given as they stand in
// \listlevel, and overrides \ls1 (and \ls2 restarting level 0 at 1 when
// asked), then the body.
QByteArray listDocument(const QByteArrayList& levels, const QByteArray& body, bool restartingOverride = false)
{
    // The bodies refer to these fonts by number: \f0 is the text font, \f1 and \f2 are symbol
    // fonts. The braces opened here for the list table are closed after \listid1 below.
    QByteArray rtf
        = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset2 Wingdings;}}"
          "{\\*\\listtable{\\list\\listtemplateid9";
    // The order of the levels is their number: the first one given is \ilvl0, the next \ilvl1.
    for (const QByteArray& level : levels)
        rtf += "{\\listlevel" + level + "}";
    rtf += "\\listid1}}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}";
    // The single \lfolevel applies to level 0, so only that level starts again under \ls2.
    if (restartingOverride)
        rtf += "{\\listoverride\\listid1\\listoverridecount1{\\lfolevel\\listoverridestartat\\levelstartat1}"
               "\\ls2}";
    return rtf + "}" + body + "}";
}

// Levels by their number format and text: "\'02\'00." is the level's own
// number and a full stop.
QByteArray level(int format, const QByteArray& text, const QByteArray& numbers, const QByteArray& more = {})
{
    // In \leveltext the first \'hh is the length, and a later \'00 or \'01 stands for the number
    // of that level; \levelnumbers gives the places of these, counted from 1. The argument more
    // goes before the text and carries properties such as \levelstartat3 or a font.
    return "\\levelnfc" + QByteArray::number(format) + more + "{\\leveltext" + text + ";}{\\levelnumbers"
        + numbers + ";}";
}

const QByteArray Decimal = level(0, "\\'02\\'00.", "\\'01");
// Three characters, with level 0's number at place 1 and level 1's at place 3. Level 1 counts in
// small letters, so its first item under "1." is labelled "1.a".
const QByteArray TwoLevels = level(4, "\\'03\\'00.\\'01", "\\'01\\'03");

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its rows. The tests build their own documents and share no state, so they can run
// singly or in any order.
class RtfWordProcessorsTest : public QObject {
    Q_OBJECT

private slots:
    void fixtures_data();
    void fixtures();
    void listLabels_data();
    void listLabels();
    void symbolFields_data();
    void symbolFields();
    void sectionBreaks_data();
    void sectionBreaks();
    void loneSurrogateFallbacks_data();
    void loneSurrogateFallbacks();
    void tablesBeginningACellOrTheDocumentFollowNoParagraph_data();
    void tablesBeginningACellOrTheDocumentFollowNoParagraph();
    void deeperTablesAreParagraphsOfTheCellAtTheBound();
    void nestingThousandsDeepKeepsEveryText();
    void corpus_data();
    void corpus();
};

// The column names have to match the names that fixtures() fetches. Both text and runs are
// expected twice: after the first reading and after the round trip.
void RtfWordProcessorsTest::fixtures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("runs");
    // The label and its item share one run because the level names no font, so the label takes
    // Arial from the text.
    QTest::addRow("list label from the list table")
        << listDocument({Decimal}, "\\pard\\ls1 one\\par two\\par\\pard after")
        << QStringLiteral("1.\tone\n2.\ttwo\nafter")
        << QStringList {QStringLiteral("Arial|1.\tone"), QStringLiteral("Arial|2.\ttwo"),
               QStringLiteral("Arial|after")};
    // The label is the raw byte B7 in \f1. It reads as U+2022, yet its run, tab included, keeps
    // the Symbol font while the item is in Arial.
    QTest::addRow("bullet of a symbol font in the list table")
        << listDocument({level(23, "\\'01\\'b7", "", "\\f1")}, "\\pard\\ls1\\f0 item\\par")
        << QStringLiteral("\u2022\titem")
        << QStringList {QStringLiteral("Symbol symbol|\u2022\t"), QStringLiteral("Arial|item")};
    // 61623 is U+F0B7, in the private area where symbol fonts keep their characters. Inside
    // \listtext it becomes U+2022 even though the font is a text font; in body text, two rows
    // below, it stays as it is.
    QTest::addRow("symbol-area bullet in a text font's label")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0{\\listtext \\u61623\\'3f\\tab}item}")
        << QStringLiteral("\u2022\titem") << QStringList {QStringLiteral("DejaVu Sans|\u2022\titem")};
    // 61692 is U+F0FC, which in Wingdings is the check mark U+2713. The "?" is the fallback and
    // must not appear.
    QTest::addRow("symbol-area character in a symbol font")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Wingdings;}}\\f2 \\u61692?\\f0 done}")
        << QStringLiteral("\u2713done")
        << QStringList {QStringLiteral("Wingdings symbol|\u2713"), QStringLiteral("Arial|done")};
    QTest::addRow("symbol-area character in body text stays")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 a\\u61623?b}") << QStringLiteral("a\uF0B7b")
        << QStringList {QStringLiteral("Arial|a\uF0B7b")};
    // The blank after \fldrslt only ends the control word, so the result is empty and the
    // character comes from the instruction: 74 in Wingdings is U+263A.
    QTest::addRow("SYMBOL field with an empty result")
        << QByteArray("{\\rtf1 a{\\field{\\*\\fldinst SYMBOL 74 \\\\f \"Wingdings\" \\\\s 12}{\\fldrslt }}b}")
        << QStringLiteral("a\u263Ab")
        << QStringList {
               QStringLiteral("|a"), QStringLiteral("Wingdings symbol|\u263A"), QStringLiteral("|b")};
    // \par\sect ends one paragraph, not two, while \sect directly after text ends that paragraph
    // itself.
    QTest::addRow("section break after a paragraph mark")
        << QByteArray("{\\rtf1 one\\par\\sect\\sectd two\\sect three}") << QStringLiteral("one\ntwo\nthree")
        << QStringList {QStringLiteral("|one"), QStringLiteral("|two"), QStringLiteral("|three")};
    // -10240 is the signed form of 0xD800, a high surrogate half. The first blank ends the control
    // word and the second is the fallback, so neither is left in the text.
    QTest::addRow("lone high half and its fallback")
        << QByteArray("{\\rtf1 a\\u-10240  b}") << QStringLiteral("a\uFFFDb")
        << QStringList {QStringLiteral("|a\uFFFDb")};
    // The two leading newlines are the empty paragraphs that Qt's document has before the outer
    // and the inner table; the last one leads to the empty paragraph after the outer table.
    QTest::addRow("table nested at a cell's start")
        << QByteArray("{\\rtf1\\pard\\intbl\\itap2 x\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}"
                      "{\\nonesttables\\par}\\pard\\intbl\\itap1 after\\cell\\row}")
        << QStringLiteral("\n\nx\nafter\n") << QStringList {QStringLiteral("|x"), QStringLiteral("|after")};
}

void RtfWordProcessorsTest::fixtures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, runs);
    QTextDocument read;
    RtfReader::read(rtf, read);
    QCOMPARE(documentPlainText(read), text);
    QCOMPARE(runsOf(read), runs);

    // The written bytes are not compared, only what they read back as, so the writer may change
    // its spelling of the RTF as long as text and runs survive.
    const QByteArray written = RtfWriter::write(read);
    QTextDocument again;
    RtfReader::read(written, again);
    QCOMPARE(documentPlainText(again), text);
    QCOMPARE(runsOf(again), runs);
}

void RtfWordProcessorsTest::listLabels_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // \ls1 without \ilvl means level 0. \par does not reset paragraph properties, so the
    // paragraphs that follow stay in the list until a \pard.
    auto paragraphs = [](const QByteArray& words) { return "\\pard\\ls1 " + words; };
    // \levelstartat3 gives the first item 3, and the next counts on to 4.
    QTest::addRow("start at") << listDocument(
        {level(0, "\\'02\\'00.", "\\'01", "\\levelstartat3")}, paragraphs("a\\par b"))
                              << QStringLiteral("3.\ta\n4.\tb");
    // Formats 1 to 4 are large Roman, small Roman, large letters and small letters. Each label
    // holds only its own level's number, so every level shows its first value.
    QTest::addRow("Roman and letters")
        << listDocument({level(1, "\\'02\\'00)", "\\'01"), level(2, "\\'01\\'01", "\\'01"),
                            level(3, "\\'01\\'02", "\\'01"), level(4, "\\'01\\'03", "\\'01")},
               paragraphs("a\\par\\ilvl1 b\\par\\ilvl2 c\\par\\ilvl3 d\\par"))
        << QStringLiteral("I)\ta\ni\tb\nA\tc\na\td");
    QByteArray many;
    // 28 items are two more than the alphabet: the 27th label is AA and the 28th BB, the letter
    // being doubled rather than counted on as AB.
    for (int i = 0; i < 28; ++i)
        many += "x\\par ";
    QTest::addRow("letters past Z") << listDocument({level(3, "\\'01\\'00", "\\'01")}, paragraphs(many))
                                    << QStringLiteral(
                                           "A\tx\nB\tx\nC\tx\nD\tx\nE\tx\nF\tx\nG\tx\nH\tx\nI\tx\nJ\tx\nK"
                                           "\tx\nL\tx\nM\tx\nN\tx\nO\tx\nP\tx\nQ\tx\nR\tx\nS\tx\nT\tx\nU\t"
                                           "x\nV\tx\nW\tx\nX\tx\nY\tx\nZ\tx\nAA\tx\nBB\tx");
    // Format 5 writes ordinals and 22 a leading zero. \levelfollow1 puts a blank after the label
    // and \levelfollow2 nothing, hence "1st a" but "01c".
    QTest::addRow("ordinal, leading zero, blank and nothing after") << listDocument(
        {level(5, "\\'01\\'00", "\\'01", "\\levelfollow1"),
            level(22, "\\'01\\'01", "\\'01", "\\levelfollow2")},
        paragraphs("a\\par b\\par\\ilvl1 c")) << QStringLiteral("1st a\n2nd b\n01c");
    // b and c are 1.a and 1.b. The level 0 item d then becomes 2 and sets level 1 back, so e is
    // 2.a and not 2.c.
    QTest::addRow("higher levels in the label; a lower level restarts")
        << listDocument(
               {Decimal, TwoLevels}, paragraphs("a\\par\\ilvl1 b\\par c\\par\\ilvl0 d\\par\\ilvl1 e"))
        << QStringLiteral("1.\ta\n1.a\tb\n1.b\tc\n2.\td\n2.a\te");
    // With \levelnorestart the level 0 item c does not set level 1 back, so d goes on with 2.
    QTest::addRow("no restart") << listDocument(
        {Decimal, level(0, "\\'01\\'01", "\\'01", "\\levelnorestart")},
        paragraphs("a\\par\\ilvl1 b\\par\\ilvl0 c\\par\\ilvl1 d"))
                                << QStringLiteral("1.\ta\n1\tb\n2.\tc\n2\td");
    // Level 0 counts in Roman numerals and shows II itself, but \levellegal makes level 1 write
    // that same number as 2, giving "2.1".
    QTest::addRow("legal numbers") << listDocument(
        {level(1, "\\'02\\'00.", "\\'01"), level(0, "\\'03\\'00.\\'01", "\\'01\\'03", "\\levellegal")},
        paragraphs("a\\par a\\par\\ilvl1 b"))
                                   << QStringLiteral("I.\ta\nII.\ta\n2.1\tb");
    QTest::addRow("bullet given as Unicode") << listDocument({level(23, "\\'01\\u8226 ?", "")},
        paragraphs("a\\par b")) << QStringLiteral("\u2022\ta\n\u2022\tb");
    // -3913 is the signed form of 61623, U+F0B7, and becomes a bullet though \f0 is a text font.
    // 61692 in \f2 is the check mark.
    QTest::addRow("symbol-area bullet in the list table") << listDocument(
        {level(23, "\\'01\\u-3913 ?", "", "\\f0"), level(23, "\\'01\\u61692 ?", "", "\\f2")},
        paragraphs("a\\par\\ilvl1 b")) << QStringLiteral("\u2022\ta\n\u2713\tb");
    // Format 255 with an empty text gives no label, and then no tab follows either.
    QTest::addRow("no number") << listDocument({level(255, "\\'00", "")}, paragraphs("a"))
                               << QStringLiteral("a");
    // \ls2 starts level 0 at 1 again, so c and d are 1 and 2. Going back to \ls1 is no restart, so
    // e gets 3.
    QTest::addRow("two overrides of a list count on; a restart starts again")
        << listDocument({Decimal}, paragraphs("a\\par b\\par\\pard\\ls2 c\\par d\\par\\pard\\ls1 e"), true)
        << QStringLiteral("1.\ta\n2.\tb\n1.\tc\n2.\td\n3.\te");
    // A label written in the file, by \listtext or \pntext, is shown as it stands and no other is
    // made. Those items still advance the count, so c is 3. The blank before "*" is the second one
    // after \pard, which is text.
    QTest::addRow("the file's own label wins, and counts") << listDocument(
        {Decimal}, "\\pard{\\listtext 7)\\tab}\\ls1 a\\par\\pard  {\\pntext *\\tab}\\ls1 b\\par\\pard\\ls1 c")
                                                           << QStringLiteral("7)\ta\n *\tb\n3.\tc");
    QTest::addRow("an empty item has its label")
        << listDocument({Decimal}, paragraphs("a\\par\\par c")) << QStringLiteral("1.\ta\n2.\t\n3.\tc");
    // \ls1 comes after the text here but before the \par that ends the paragraph, so a is still
    // labelled, at its start.
    QTest::addRow("the end mark's properties count")
        << listDocument({Decimal}, "\\pard a\\ls1\\par\\pard b") << QStringLiteral("1.\ta\nb");
    // \ls5 is in no override, so the paragraph is plain text without a label.
    QTest::addRow("unknown override") << listDocument({Decimal}, "\\pard\\ls5 a") << QStringLiteral("a");
    QTest::addRow("no list table") << QByteArray("{\\rtf1\\pard\\ls1\\ilvl0 a}") << QStringLiteral("a");
    // The count runs on from one cell to the next. \cell keeps the paragraph properties, so b is
    // in the list without a \pard\ls1 of its own.
    QTest::addRow("in table cells") << listDocument(
        {Decimal}, "\\trowd\\cellx1000\\cellx2000\\pard\\intbl\\ls1 a\\cell b\\cell\\row")
                                    << QStringLiteral("\n1.\ta\n2.\tb\n");
}

void RtfWordProcessorsTest::listLabels()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf), text);
}

void RtfWordProcessorsTest::symbolFields_data()
{
    QTest::addColumn<QByteArray>("fieldFont");
    QTest::addColumn<QByteArray>("instruction");
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QStringList>("runs");
    const QString before = QStringLiteral("Arial|a");
    const QString after = QStringLiteral("Arial|b");
    // Byte 183 is the bullet in Symbol. The font table of these documents has no Symbol, so the
    // symbol character set must follow from the name in the instruction.
    QTest::addRow("Symbol byte") << QByteArray() << QByteArray("SYMBOL 183 \\\\f \"Symbol\"") << QByteArray()
                                 << QStringList {before, QStringLiteral("Symbol symbol|\u2022"), after};
    QTest::addRow("hexadecimal code, size")
        << QByteArray() << QByteArray("SYMBOL 0x4A \\\\f Wingdings \\\\s 20") << QByteArray()
        << QStringList {before, QStringLiteral("Wingdings symbol 20pt|\u263A"), after};
    // 61623 is 0xF000 + 183, so the code in the symbol area gives the same bullet as the plain
    // byte.
    QTest::addRow("symbol-area code")
        << QByteArray() << QByteArray("SYMBOL 61623 \\\\f \"Symbol\" \\\\u") << QByteArray()
        << QStringList {before, QStringLiteral("Symbol symbol|\u2022"), after};
    // The run carries the spelling of the font table, "Wingdings", and not that of the
    // instruction.
    QTest::addRow("a font of the table, by name in any case")
        << QByteArray() << QByteArray("SYMBOL 74 \\\\f \"wingdings\"") << QByteArray()
        << QStringList {before, QStringLiteral("Wingdings symbol|\u263A"), after};
    QTest::addRow("the field's own font")
        << QByteArray("\\f2") << QByteArray("SYMBOL 74") << QByteArray()
        << QStringList {before, QStringLiteral("Wingdings symbol|\u263A"), after};
    // 233 in a text font is a character of the ANSI code page, U+00E9, and the run has no symbol
    // character set.
    QTest::addRow("text font") << QByteArray() << QByteArray("SYMBOL 233 \\\\f \"Times New Roman\"")
                               << QByteArray()
                               << QStringList {before, QStringLiteral("Times New Roman|\u00E9"), after};
    // 8364 is U+20AC. Without \f the character keeps the font around it, so all three characters
    // fall into one run.
    QTest::addRow("Unicode character") << QByteArray() << QByteArray("SYMBOL 8364 \\\\u") << QByteArray()
                                       << QStringList {QStringLiteral("Arial|a\u20ACb")};
    QTest::addRow("a result with text wins") << QByteArray() << QByteArray("SYMBOL 74 \\\\f \"Wingdings\"")
                                             << QByteArray("J") << QStringList {QStringLiteral("Arial|aJb")};
    QTest::addRow("other fields show their result only")
        << QByteArray() << QByteArray("PAGE") << QByteArray() << QStringList {QStringLiteral("Arial|ab")};
    // Without a code there is no character to insert, and the text on both sides joins into one
    // run.
    QTest::addRow("no character") << QByteArray() << QByteArray("SYMBOL \\\\f Symbol") << QByteArray()
                                  << QStringList {QStringLiteral("Arial|ab")};
}

void RtfWordProcessorsTest::symbolFields()
{
    QFETCH(QByteArray, fieldFont);
    QFETCH(QByteArray, instruction);
    QFETCH(QByteArray, result);
    QFETCH(QStringList, runs);
    // fieldFont stands in the field's group, outside instruction and result. As the result sets
    // \f0, the row that passes \f2 shows that the character takes its font from the field and not
    // from the result.
    const QByteArray rtf = "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f2\\fcharset2 Wingdings;}}\\f0 a{\\field"
        + fieldFont + "{\\*\\fldinst " + instruction + "}{\\fldrslt\\f0 " + result + "}}b}";
    QTextDocument read;
    RtfReader::read(rtf, read);
    QTextDocument again;
    RtfReader::read(RtfWriter::write(read), again);
    QCOMPARE(runsOf(read), runs);
    QCOMPARE(runsOf(again), runs);
}

void RtfWordProcessorsTest::sectionBreaks_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addRow("after a paragraph mark")
        << QByteArray("{\\rtf1 a\\par\\sect b}") << QStringLiteral("a\nb");
    QTest::addRow("ends text") << QByteArray("{\\rtf1 a\\sect b}") << QStringLiteral("a\nb");
    // The second \par ends one empty paragraph and the \par after \sectd another. \sect adds none,
    // as it follows a paragraph mark, which makes three newlines between a and b.
    QTest::addRow("empty paragraphs stay")
        << QByteArray("{\\rtf1 a\\par\\par\\sect\\sectd\\par b}") << QStringLiteral("a\n\n\nb");
    // A break at the very end leaves no empty paragraph behind.
    QTest::addRow("ends the document") << QByteArray("{\\rtf1 a\\par\\sect}") << QStringLiteral("a");
    QTest::addRow("two in a row") << QByteArray("{\\rtf1 a\\par\\sect\\sect b}") << QStringLiteral("a\nb");
    // After the row no \par has come, so \sect ends an empty paragraph of its own: that is the
    // blank line between a and b. The first newline is the empty paragraph before the table.
    QTest::addRow("after a table's row")
        << QByteArray("{\\rtf1\\intbl a\\cell\\row\\pard\\sect b}") << QStringLiteral("\na\n\nb");
}

void RtfWordProcessorsTest::sectionBreaks()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf), text);
}

void RtfWordProcessorsTest::loneSurrogateFallbacks_data()
{
    // A half without its other half shows as U+FFFD, and its fallback is
    // passed over as any \u's is, however it is written.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    const QString r = QStringLiteral("\uFFFD");
    QTest::addRow("high, blank fallback")
        << QByteArray("{\\rtf1 a\\u-10240  b}") << QStringLiteral("a") + r + "b";
    // -9216 is the signed form of 0xDC00, a low half with no high half before it.
    QTest::addRow("low, blank fallback")
        << QByteArray("{\\rtf1 a\\u-9216  b}") << QStringLiteral("a") + r + "b";
    QTest::addRow("high, hex fallback")
        << QByteArray("{\\rtf1 a\\u-10240\\'20b}") << QStringLiteral("a") + r + "b";
    QTest::addRow("high, two fallbacks")
        << QByteArray("{\\rtf1\\uc2 a\\u-10240 ? b}") << QStringLiteral("a") + r + "b";
    QTest::addRow("high before a paragraph's end")
        << QByteArray("{\\rtf1 a\\u-10240?\\par b}") << QStringLiteral("a") + r + "\nb";
    // \intbl follows text that no \par has ended. The half must be settled as U+FFFD in the
    // paragraph before the table and not carried into the cell.
    QTest::addRow("high before a table")
        << QByteArray("{\\rtf1 a\\u-10240 \\'3f\\intbl b\\cell\\row}") << QStringLiteral("a") + r + "\nb\n";
}

void RtfWordProcessorsTest::loneSurrogateFallbacks()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf), text);
}

void RtfWordProcessorsTest::tablesBeginningACellOrTheDocumentFollowNoParagraph_data()
{
    // Qt's document has an empty paragraph before every table, which it
    // does not show; the written file has none where the table begins a
    // cell or the document, and keeps the empty paragraphs of the text.
    QTest::addColumn<QByteArray>("rtf");
    // The number of paragraph ends that the written file may have before its first \trowd.
    QTest::addColumn<int>("paragraphMarksBeforeTable");
    const QByteArray nested
        = "\\pard\\intbl\\itap2 x\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}"
          "{\\nonesttables\\par}\\pard\\intbl\\itap1 after\\cell\\row";
    QTest::addRow("nested at a cell's start") << "{\\rtf1" + nested + "}" << 0;
    QTest::addRow("after a paragraph") << "{\\rtf1 a\\par" + nested + "}" << 1;
    // One mark ends a and one the empty paragraph of the text; the empty paragraph that Qt adds
    // before the table gets none.
    QTest::addRow("after an empty paragraph") << "{\\rtf1 a\\par\\par" + nested + "}" << 2;
}

void RtfWordProcessorsTest::tablesBeginningACellOrTheDocumentFollowNoParagraph()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, paragraphMarksBeforeTable);
    QTextDocument read;
    RtfReader::read(rtf, read);
    const QByteArray written = RtfWriter::write(read);
    // The first \trowd opens the outer table. indexOf gives -1 when there is none, which the check
    // below catches.
    const qsizetype table = written.indexOf("\\trowd");
    QVERIFY(table > 0);
    // The line end is part of the pattern so that \pard is not counted as \par.
    QCOMPARE(written.left(table).count("\\par\r\n"), paragraphMarksBeforeTable);
    // Nothing but the nested table between the outer one's start and its cell's text.
    QVERIFY(!written.mid(table, written.indexOf("\\itap2") - table).contains("\\par\r\n"));
    QTextDocument again;
    RtfReader::read(written, again);
    QCOMPARE(documentPlainText(again), documentPlainText(read));
}

void RtfWordProcessorsTest::deeperTablesAreParagraphsOfTheCellAtTheBound()
{
    // Three levels: the third one's cells, then the text after it, are
    // paragraphs of the second one's cell.
    const QByteArray rtf
        = "{\\rtf1\\pard\\intbl\\itap3 a\\nestcell b\\nestcell{\\*\\nesttableprops\\trowd\\cellx500\\cellx900"
          "\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap2 c\\nestcell d\\nestcell{\\*\\nesttableprops"
          "\\trowd\\cellx900\\nestrow}{\\nonesttables\\par}\\pard\\intbl\\itap1 e\\cell\\row\\pard f}";
    QTextDocument read;
    RtfReader::read(rtf, read);
    auto* outer = qobject_cast<QTextTable*>(read.rootFrame()->childFrames().value(0));
    QVERIFY(outer);
    // A single cell holds everything, so the inner table is looked for among the outer table's
    // child frames.
    QCOMPARE(outer->rows() * outer->columns(), 1);
    auto* inner = qobject_cast<QTextTable*>(outer->childFrames().value(0));
    QVERIFY(inner);
    // The third level must not become a table: only two levels are kept as frames.
    QVERIFY(inner->childFrames().isEmpty());
    QCOMPARE(inner->columns(), 2);
    // selectedText() separates paragraphs with U+2029, which is turned into a newline so that the
    // expected texts can be written plainly.
    auto cellText = [](const QTextTableCell& cell) {
        QTextCursor cursor = cell.firstCursorPosition();
        cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    };
    // a and b were cells of the third level and c is the second level's own text; all three are
    // now paragraphs of one cell, in the order of the file.
    QCOMPARE(cellText(inner->cellAt(0, 0)), QStringLiteral("a\nb\nc"));
    QCOMPARE(cellText(inner->cellAt(0, 1)), QStringLiteral("d"));
    QCOMPARE(documentPlainText(read), QStringLiteral("\n\na\nb\nc\nd\ne\nf"));

    QTextDocument again;
    RtfReader::read(RtfWriter::write(read), again);
    QCOMPARE(documentPlainText(again), documentPlainText(read));
}

void RtfWordProcessorsTest::nestingThousandsDeepKeepsEveryText()
{
    // Each level's cell holds the next table, as word processors write them.
    const int levels = 5000;
    QByteArray rtf = "{\\rtf1 ";
    // On the way down each level leaves its cell open, and the next \itap begins a table inside
    // it. The blank after aN is text and shows up in the checks below.
    for (int k = 1; k <= levels; ++k)
        rtf += "\\pard\\intbl\\itap" + QByteArray::number(k) + " a" + QByteArray::number(k) + " ";
    // The cells are closed from the deepest outward. Nested levels end with \nestcell and give
    // their row properties afterwards; only level 1 ends with \cell\row.
    for (int k = levels; k >= 1; --k) {
        rtf += "\\pard\\intbl\\itap" + QByteArray::number(k) + " z" + QByteArray::number(k);
        rtf += k > 1 ? "\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}{\\nonesttables\\par}"
                     : "\\cell\\row";
    }
    rtf += "\\pard end}";
    QTextDocument read;
    RtfReader::read(rtf, read);
    int depth = 0;
    // Following the first child frame from the root counts the tables that lie inside each other;
    // 5000 levels in the file must come out as 2.
    for (QTextFrame* frame = read.rootFrame(); !frame->childFrames().isEmpty();
         frame = frame->childFrames().first())
        ++depth;
    QCOMPARE(depth, 2);
    // The text before each deeper table is a paragraph of its own, as the
    // table's start ended it.
    const QString text = documentPlainText(read);
    // The deepest level is left out because no further table splits its text: its a and z share
    // one paragraph, checked next.
    for (int k = 1; k < levels; ++k)
        QVERIFY2(text.contains(QStringLiteral("\na%1 \n").arg(k)), qPrintable(QString::number(k)));
    QVERIFY(text.contains(QStringLiteral("\na%1 z%1\n").arg(levels)));
    // The newline after the number keeps z1 from being found in z10.
    for (int k = 1; k <= levels; ++k)
        QVERIFY(text.contains(QStringLiteral("z%1\n").arg(k)));
    QVERIFY(text.endsWith(QLatin1String("\nend")));
}

void RtfWordProcessorsTest::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    const QDir dir(QStringLiteral(KALAMO_CORPUS_DIR "/rtf"));
    // The corpus is optional: without its directory, skipping here skips corpus() as a whole. A
    // single missing file in an existing directory makes the test fail instead.
    if (!dir.exists())
        QSKIP("the RTF corpus is not beside the project (" KALAMO_CORPUS_DIR "/rtf)");
    // The label a Word file gives its second level: U+F0FC in Wingdings.
    QTest::addRow("check mark label") << dir.filePath(QStringLiteral("tika--testRTFJapanese.rtf"))
                                      << QStringLiteral("\u2713\t\u592A\u5E73\u6D0B");
    // A table nested at the start of another's cell, after a paragraph of its own.
    QTest::addRow("nested table") << dir.filePath(QStringLiteral("striprtf--nested_table.rtf"))
                                  << QStringLiteral("Calcium-Score\n\nCoronararterie\nCalcium-Score\nRCA");
}

void RtfWordProcessorsTest::corpus()
{
    QFETCH(QString, file);
    QFETCH(QString, line);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QTextDocument document;
    RtfReader::read(in.readAll(), document);
    // Only one telling line of each file is known in advance, so it is searched for in the text
    // rather than compared with all of it.
    QVERIFY2(documentPlainText(document).contains(line), qPrintable(line));
    // For whole files no expected runs are listed; the first reading serves as the measure for the
    // second, in text and in formats.
    QTextDocument again;
    RtfReader::read(RtfWriter::write(document), again);
    QCOMPARE(documentPlainText(again), documentPlainText(document));
    QCOMPARE(runsOf(again), runsOf(document));
}

// The class with Q_OBJECT is declared in this source file, so the code that moc generates for it
// has to be included here, after the class.
QTEST_MAIN(RtfWordProcessorsTest)
#include "tst_rtfwordprocessors.moc"
