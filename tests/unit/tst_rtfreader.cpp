/*
 * Feeds RTF byte strings to RtfReader and checks the QTextDocument that comes out: plain text,
 * character and block formats, tables, pictures, undo state, and the bounds kept on damaged or
 * oversized input. Many tests are a _data slot that fills a table of inputs and expected values,
 * plus a short body that QtTest runs once per row; the rest build their input in code and walk the
 * document. The free functions at the top turn a document into something comparable. The corpus
 * test reads files from a directory and sets them against .txt references beside them. Tests share
 * no documents, so their order does not matter.
 */
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

namespace {

// The code page goes in as the caller's default, so it matters where the RTF names neither a code
// page nor a font charset that settles the decoding. The reader's result is dropped; a test that
// needs it calls read itself.
QString textOf(const QByteArray& rtf, int codePage = 1252)
{
    QTextDocument document;
    RtfReader::read(rtf, document, RtfReadOptions {codePage});
    return documentPlainText(document);
}

// The first fragment that holds the given text.
QTextCharFormat formatOf(const QTextDocument& document, const QString& text)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // The search text has to lie within one fragment, and the first hit wins. A test
            // therefore picks words that do not also occur in an earlier fragment and that are not
            // split by a format change.
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
        }
    }
    // Text that is not found gives a format without properties: point size 0, no families. A check
    // for a set value then fails, while a check that a property is absent would hold, so pair the
    // latter with a positive check on the same format.
    return {};
}

// Looks at the direct children of the root frame and no deeper; a nested table is reached through
// childFrames() of its outer table. The result is null when there is no table, so callers verify
// it before use. The document owns the table.
QTextTable* firstTable(const QTextDocument& document)
{
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame))
            return table;
    }
    return nullptr;
}

// How the reference texts of the corpus are compared: no BOM, LF line ends,
// no blanks at either end of a line, runs of empty lines as one.
QStringList comparable(QString text)
{
    // The mark is taken off before the lines are split, since it would otherwise stay attached to
    // the first line and make that line differ.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Pairs go before lone carriage returns: the other way round, each CR LF would turn into two
    // line ends and add an empty line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A \line break reaches the text as U+2028, so here it counts as a line end like a paragraph
    // mark.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    QStringList lines;
    // For example "a \n\n\n b\n" splits into "a ", "", "", " b" and "", and comes out as "a", "",
    // "b".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // An empty line is kept only right after a line with text. That drops the empty ones at
        // the start and shrinks a run to one.
        if (trimmed.isEmpty() && (lines.isEmpty() || lines.last().isEmpty()))
            continue;
        lines.append(trimmed);
    }
    // The loop above can still leave an empty line at the end. The isEmpty() test comes first
    // because last() must not be called on an empty list.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Where the reference renders a file differently from us, for a reason we
// can name, both sides are further normalised in that one respect only.
enum Difference {
    // The values are single bits, so one file can carry several: LabelBlank | ListLabels is 3. A
    // value of 0 means that the two texts have to match as they are.
    LabelBlank = 1, // the reference writes a blank after a list label, the file a tab
    ListLabels = 2, // the reference numbers and draws labels itself; we show the file's
    WideBlanks = 4, // the reference turns runs of blanks into six-per-em spaces
    NoteMarks = 8, // the reference numbers endnotes apart, in their own style
    Unicode = 16, // the reference shows both renderings of \upr; we show the Unicode one
    SymbolText = 32, // the reference keeps Symbol's bytes as private-use characters; we show what they draw
};

// Applied to our lines and to the reference alike, after comparable(). The list is taken by value,
// so the caller's lines stay as they were for the failure message or a further comparison.
QStringList normalised(QStringList lines, int differences)
{
    // Matches a label at the start of a line: a bullet, a private-use character, the letter o, or
    // one to four letters or digits closed by a stop or bracket. Blanks must follow, and they go
    // with it: "(iv) text" becomes "text". A short first word with a stop matches too, which does
    // no harm as both sides lose it.
    static const QRegularExpression label(
        QStringLiteral("^(?:[\\x{2022}\\x{25E6}\\x{25AA}\\x{25CF}\\x{2713}\\x{F000}-\\x{F0FF}o-]|\\(?[0-9A-"
                       "Za-z]{1,4}[.)])\\s+"));
    // A note number is a run of digits, or of i, v and x, directly after a full stop and before a
    // blank or the line's end. The look-behind leaves the stop in place: "end.12 Next" becomes
    // "end. Next".
    static const QRegularExpression note(QStringLiteral("(?<=\\.)(?:[0-9]+|[ivx]+)(?=\\s|$)"));
    static const QRegularExpression blanks(QStringLiteral("[ \\t\\x{2006}]+"));
    for (QString& line : lines) {
        // Both differences come down to the kind of blank, so one replacement serves them:
        // "1.\tItem" and "1. Item" both become "1. Item".
        if (differences & (LabelBlank | WideBlanks))
            line.replace(blanks, QStringLiteral(" "));
        if (differences & ListLabels)
            line.remove(label);
        if (differences & NoteMarks)
            line.remove(note);
        if (differences & Unicode)
            line.replace(QStringLiteral("[G][\u0393]"), QStringLiteral("[\u0393]"));
        if (differences & SymbolText) {
            // Minus, alpha, beta and chi of the Symbol encoding, the ones these files use.
            static const QHash<char16_t, char16_t> symbols {
                {0xF02D, 0x2212}, {0xF061, 0x03B1}, {0xF062, 0x03B2}, {0xF063, 0x03C7}};
            // The second argument of value() is the character itself, so whatever is not in the
            // table stays as it is.
            for (QChar& c : line)
                c = QChar(symbols.value(c.unicode(), c.unicode()));
        }
        line = line.trimmed();
    }
    return lines;
}

// QBuffer writes straight into the array it was given, so the PNG bytes are in place as soon as
// save() returns.
QByteArray pngOf(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Returns one entry for each picture shown, in document order, so an index into the list is the
// position of a picture in the RTF.
QList<QTextImageFormat> imagesOf(const QTextDocument& document)
{
    QList<QTextImageFormat> images;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat()) {
                // An inline picture is one character in the document, and neighbours with equal
                // formats share a fragment. The fragment's length is then the number of pictures:
                // the same picture 30 times in a row may be a single fragment of length 30.
                for (int i = 0; i < it.fragment().length(); ++i)
                    images.append(it.fragment().charFormat().toImageFormat());
            }
        }
    }
    return images;
}

// The macro has to expand to a string literal, because it is joined to "/rtf" at compile time.
QString corpusDir()
{
    return QStringLiteral(KALAMO_CORPUS_DIR "/rtf");
}

} // namespace

// QtTest finds tests through the private slots, and runs them in the order declared here. A slot
// whose name ends in _data is not a test itself but fills the table for the slot of the same name
// without that ending, so the two names have to change together.
class RtfReaderTest : public QObject {
    Q_OBJECT

private slots:
    void detectsRtf_data();
    void detectsRtf();
    void text_data();
    void text();
    void charactersPastTheBmp_data();
    void charactersPastTheBmp();
    void characterFormats();
    void paragraphFormats();
    void tables();
    void nestedTables();
    void pictures();
    void picturesFitAPage_data();
    void picturesFitAPage();
    void picturePixelsHaveOneBudgetPerDocument();
    void highlighterOutput();
    void defaultCodePageIsStatefulAcrossRuns();
    void byteOrderMarkIsNotText();
    void loadingLeavesNothingToUndo();
    void badInput_data();
    void badInput();
    void everyTruncationLoads();
    void damagedParagraphLengthsFitAPage_data();
    void damagedParagraphLengthsFitAPage();
    void tableCellsAreBoundedByTheInput();
    void raggedTables();
    void longTablesKeepEveryCell_data();
    void longTablesKeepEveryCell();
    void tallTableWidenedByItsLastRow();
    void manyFontsShareBoundedFamilies();
    void manyLooksShareBoundedFormats();
    void corpus_data();
    void corpus();
};

// The rows pin the signature down to "{\rtf" at the very first byte. A version digit and a closing
// brace are not required, but case counts, and a blank or byte order mark in front makes the
// answer false.
void RtfReaderTest::detectsRtf_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("rtf");
    QTest::addRow("rtf1") << QByteArray("{\\rtf1 x}") << true;
    QTest::addRow("no version") << QByteArray("{\\rtf x}") << true;
    QTest::addRow("unclosed") << QByteArray("{\\rtf") << true;
    QTest::addRow("leading blank") << QByteArray(" {\\rtf1}") << false;
    QTest::addRow("bom first") << QByteArray("\xEF\xBB\xBF{\\rtf1}") << false;
    QTest::addRow("upper case") << QByteArray("{\\RTF1}") << false;
    QTest::addRow("empty") << QByteArray() << false;
}

void RtfReaderTest::detectsRtf()
{
    // QFETCH looks the column up by the variable's name, so the names and types here have to match
    // those given to addColumn.
    QFETCH(QByteArray, data);
    QFETCH(bool, rtf);
    QCOMPARE(RtfReader::isRtf(data), rtf);
}

// Each row is an input, the caller's default code page and the plain text expected. The rows are
// small on purpose: one rule of the syntax apiece, so that a failure names the rule by its row.
void RtfReaderTest::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QString>("text");
    const int w = 1252;
    QTest::addRow("plain") << QByteArray("{\\rtf1 Hello}") << w << QStringLiteral("Hello");
    // A parameter runs as long as there are digits, so "\cf0read" is the word cf with 0, followed
    // by the text "read".
    QTest::addRow("parameter ends at a letter")
        << QByteArray("{\\rtf1{\\colortbl;\\red1\\green0\\blue0;}\\cf0read}") << w << QStringLiteral("read");
    // One blank after a control word belongs to the word. Of the two after "\b0" the first is
    // eaten and the second is text, which gives "bold two".
    QTest::addRow("delimiting blank eaten")
        << QByteArray("{\\rtf1 \\b bold\\b0  two}") << w << QStringLiteral("bold two");
    // \par ends a paragraph. The one before the closing brace ends "b" and must not leave an empty
    // paragraph behind it, whereas in the next row three marks between a and b give three line
    // ends.
    QTest::addRow("paragraphs, last mark ends the document")
        << QByteArray("{\\rtf1 a\\par b\\par}") << w << QStringLiteral("a\nb");
    QTest::addRow("empty paragraphs kept")
        << QByteArray("{\\rtf1 a\\par\\par\\par b}") << w << QStringLiteral("a\n\n\nb");
    QTest::addRow("raw CR LF is not text")
        << QByteArray("{\\rtf1 a\r\nb\rc\nd}") << w << QStringLiteral("abcd");
    // The C++ literal holds a backslash followed by a real line feed. That pair acts as \par,
    // unlike the bare line ends of the row above.
    QTest::addRow("escaped line end is a paragraph")
        << QByteArray("{\\rtf1 a\\\nb}") << w << QStringLiteral("a\nb");
    // \line stays within its paragraph and shows up as U+2028, not as a new text block.
    QTest::addRow("line break") << QByteArray("{\\rtf1 a\\line b}") << w << QStringLiteral("a\u2028b");
    QTest::addRow("tabs") << QByteArray("{\\rtf1 a\\tab b\tc}") << w << QStringLiteral("a\tb\tc");
    // The blank in the literal is part of the text, and it also ends the C++ escape: without it
    // the compiler would read the b as a further digit of \x1f.
    QTest::addRow("control bytes kept")
        << QByteArray("{\\rtf1 a\x01\x1f b}") << w << QStringLiteral("a\x01\x1f b");
    QTest::addRow("escapes") << QByteArray("{\\rtf1 \\{\\}\\\\}") << w << QStringLiteral("{}\\");
    QTest::addRow("special characters")
        << QByteArray("{\\rtf1 \\~\\-\\_\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote}") << w
        << QStringLiteral("\u00A0\u00AD\u2011\u2014\u2013\u2022\u2018\u2019\u201C\u201D");
    QTest::addRow("unicode with one fallback")
        << QByteArray("{\\rtf1 \\u8364?x}") << w << QStringLiteral("\u20ACx");
    // The parameter is a signed 16-bit number, so values above 32767 are written as negative:
    // -3913 + 65536 = 61623, which is 0xF0B7.
    QTest::addRow("negative unicode")
        << QByteArray("{\\rtf1 \\u-3913?}") << w << QString(QChar(char16_t(0xF0B7)));
    QTest::addRow("uc2 skips a hex byte pair")
        << QByteArray("{\\rtf1\\uc2 \\u20320\\'c4\\'e3!}") << w << QStringLiteral("\u4F60!");
    QTest::addRow("uc0") << QByteArray("{\\rtf1\\uc0 \\u65 B}") << w << QStringLiteral("AB");
    QTest::addRow("uc is scoped to its group")
        << QByteArray("{\\rtf1 {\\uc0 \\u65 }\\u66 xy}") << w << QStringLiteral("ABy");
    QTest::addRow("hex in ansicpg") << QByteArray("{\\rtf1\\ansi\\ansicpg1250 \\'b3\\'f3}") << w
                                    << QStringLiteral("\u0142\u00F3");
    // The charset of the current font goes before \ansicpg: the same byte c0 is Cyrillic in \f1,
    // with charset 204, and a Latin letter in \f0, which names no charset and falls back to 1252.
    QTest::addRow("hex in font charset") << QByteArray(
        "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial;}}\\f1\\'c0\\f0\\'c0}")
                                         << w << QStringLiteral("\u0410\u00C0");
    // \ansi without \ansicpg names no page, so the caller's 1251 decides what byte e6 is.
    QTest::addRow("hex in caller's default")
        << QByteArray("{\\rtf1\\ansi \\'e6}") << 1251 << QStringLiteral("\u0436");
    // Two hex escapes in a row form one character in code page 932, so bytes have to be gathered
    // before decoding and not turned into text one at a time.
    QTest::addRow("double-byte hex") << QByteArray("{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}") << w
                                     << QStringLiteral("\u3042");
    // The four bytes after the delimiting blank are raw data: both braces, the backslash and the
    // b. If they were parsed, the group would close early; skipped by count, they leave "c".
    QTest::addRow("bin skipped") << QByteArray("{\\rtf1 a\\bin4 {}\\bc}") << w << QStringLiteral("ac");
    // \* marks a group that a reader may drop whole if it does not know the word after it. An
    // unknown word without the star, as in a later row, is ignored but the text around it stays.
    QTest::addRow("ignorable destination")
        << QByteArray("{\\rtf1 a{\\*\\unknownthing b}c}") << w << QStringLiteral("ac");
    QTest::addRow("tables carry no text")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s0 "
                      "Normal;}}{\\info{\\title T}}a}")
        << w << QStringLiteral("a");
    QTest::addRow("headers, footnotes, pictures carry no text")
        << QByteArray("{\\rtf1{\\header H}{\\footer F}a{\\footnote N}{\\pict\\wmetafile8 0102}b}") << w
        << QStringLiteral("ab");
    QTest::addRow("field result shown, instruction not")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt link}}}") << w
        << QStringLiteral("link");
    QTest::addRow("old field without star")
        << QByteArray("{\\rtf1{\\field{\\fldinst PAGE}{\\fldrslt 3}}}") << w << QStringLiteral("3");
    QTest::addRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b}") << w << QStringLiteral("ab");
    QTest::addRow("unknown control words ignored")
        << QByteArray("{\\rtf1\\foo\\bar12 a\\baz-3 b}") << w << QStringLiteral("ab");
    QTest::addRow("upr shows its unicode rendering")
        << QByteArray("{\\rtf1 {\\upr{A}{\\*\\ud{\\u915?}}}}") << w << QStringLiteral("\u0393");
    QTest::addRow("symbol font") << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset2 Symbol;}}\\f0 a\\'b7}") << w
                                 << QStringLiteral("\u03B1\u2022");
    // Symbol fonts: what each byte draws, as far as Unicode has it.
    auto symbolFont = [](const char* name, const char* bytes) {
        // Wraps the given bytes in font 1, which carries the symbol charset, then switches to font
        // 0 for a full stop. The plain stop in each expected text shows that the mapping ends with
        // the font.
        return "{\\rtf1{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil\\fcharset2 " + QByteArray(name) + ";}}\\f1 "
            + QByteArray(bytes) + "\\f0 .}";
    };
    // A hex escape takes no delimiting blank, so the blank after \'b7 is text and is expected
    // between the bullet and the alpha.
    QTest::addRow("Symbol") << symbolFont("Symbol", "\\'b7 abc\\'d2\\'e5") << w
                            << QStringLiteral("\u2022 \u03B1\u03B2\u03C7\u00AE\u2211.");
    // Some of these symbols lie past U+FFFF, where one QChar is not enough; fromUcs4 builds the
    // surrogate pair.
    QTest::addRow("Wingdings") << symbolFont("Wingdings", "\\'9f\\'a7\\'fc\\'d8!") << w
                               << QStringLiteral("\u2022\u25AA\u2713\u2B9A")
            + QString::fromUcs4(U"\U0001F589.");
    QTest::addRow("Wingdings 2") << symbolFont("Wingdings 2", "\\'50") << w
                                 << QString::fromUcs4(U"\U0001F5F8.");
    QTest::addRow("Wingdings 3") << symbolFont("Wingdings 3", "\\'c6") << w
                                 << QString::fromUcs4(U"\U0001F846.");
    QTest::addRow("Webdings") << symbolFont("Webdings", "\\'61") << w << QStringLiteral("\u2714.");
    QTest::addRow("font name in any case")
        << symbolFont("wingdings", "\\'fc") << w << QStringLiteral("\u2713.");
    // A byte with no Unicode counterpart is kept as the private-use character 0xF000 plus the
    // byte, so 0x80 gives U+F080 and no information is lost.
    QTest::addRow("byte without an equivalent")
        << symbolFont("Symbol", "\\'80\\'f0") << w << QStringLiteral("\uF080\uF0F0.");
    // With no table for the font the same rule covers ordinary letters as well: a is 0x61 and
    // becomes U+F061.
    QTest::addRow("symbol font without a table")
        << symbolFont("Marlett", "a\\'b7") << w << QStringLiteral("\uF061\uF0B7.");
    // The font's name alone does not switch the mapping on. Without \fcharset2 the a stays an a,
    // and b7 is read in code page 1252.
    QTest::addRow("Symbol without the symbol set")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0 Symbol;}}\\f0 a\\'b7}") << w << QStringLiteral("a\u00B7");
    QTest::addRow("list label text shown")
        << QByteArray("{\\rtf1{\\pntext 1.\\tab}Item}") << w << QStringLiteral("1.\tItem");
    QTest::addRow("text after the document ignored")
        << QByteArray("{\\rtf1 a}junk\0", 11) << w << QStringLiteral("a");
}

void RtfReaderTest::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, codePage);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf, codePage), text);
}

// The rows vary how the two halves are written and where the fallbacks stand. A pair has to be
// joined even when skipped fallback characters lie between its halves, while a half without its
// partner becomes one U+FFFD.
void RtfReaderTest::charactersPastTheBmp_data()
{
    // U+1F603 as a surrogate pair: 55357 and 56835, or -10179 and -8701.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    const QString smiley = QString::fromUcs4(U"\U0001F603");
    QTest::addRow("one fallback after the pair")
        << QByteArray("{\\rtf1 This text has \\u55357 \\u56835  emojis}")
        << QStringLiteral("This text has ") + smiley + QStringLiteral("emojis");
    QTest::addRow("negative halves") << QByteArray("{\\rtf1 \\u-10179 \\u-8701 ?x}")
                                     << smiley + QStringLiteral("x");
    QTest::addRow("mixed spellings") << QByteArray("{\\rtf1 \\u55357 \\u-8701 ?x}")
                                     << smiley + QStringLiteral("x");
    QTest::addRow("a fallback after each half")
        << QByteArray("{\\rtf1 \\u-10179?\\u-8701?x}") << smiley + QStringLiteral("x");
    QTest::addRow("hex fallbacks") << QByteArray("{\\rtf1 \\u55357\\'3f\\u56835\\'3fx}")
                                   << smiley + QStringLiteral("x");
    QTest::addRow("uc0") << QByteArray("{\\rtf1\\uc0 \\u55357\\u56835 x}") << smiley + QStringLiteral("x");
    QTest::addRow("uc2, fallbacks after the pair")
        << QByteArray("{\\rtf1\\uc2 \\u55357\\u56835 ??x}") << smiley + QStringLiteral("x");
    // The first half should be followed by two fallbacks but has one. The next control word ends
    // the skipping, so the low half is not swallowed and the pair still forms.
    QTest::addRow("uc2, a fallback cut short")
        << QByteArray("{\\rtf1\\uc2 \\u55357?\\u56835??x}") << smiley + QStringLiteral("x");
    QTest::addRow("lone high half") << QByteArray("{\\rtf1 \\u55357?ab}") << QStringLiteral("\uFFFDab");
    QTest::addRow("lone low half") << QByteArray("{\\rtf1 \\u56835?ab}") << QStringLiteral("\uFFFDab");
    // The first high half is given up as U+FFFD when another arrives. The second one stays pending
    // and pairs with the low half after it.
    QTest::addRow("high half twice") << QByteArray("{\\rtf1 \\u55357?\\u55357?\\u56835?x}")
                                     << QStringLiteral("\uFFFD") + smiley + QStringLiteral("x");
    QTest::addRow("low half twice") << QByteArray("{\\rtf1 \\u55357?\\u56835?\\u56835?x}")
                                    << smiley + QStringLiteral("\uFFFDx");
    // A pending high half has to be written out before the paragraph break, or the replacement
    // character would land in the next paragraph.
    QTest::addRow("high half before a paragraph")
        << QByteArray("{\\rtf1 \\u55357?\\par b}") << QStringLiteral("\uFFFD\nb");
    // The same holds at the end of the input, where nothing more arrives to settle the pending
    // half.
    QTest::addRow("high half at the end") << QByteArray("{\\rtf1 a\\u55357?}") << QStringLiteral("a\uFFFD");
    QTest::addRow("high half before a BMP character")
        << QByteArray("{\\rtf1 \\u55357?\\u8364?}") << QStringLiteral("\uFFFD\u20AC");
}

void RtfReaderTest::charactersPastTheBmp()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf), text);
}

void RtfReaderTest::characterFormats()
{
    QTextDocument d;
    // \fs counts half points, so 20 is 10 pt and 30 is 15 pt. The colour table begins with a bare
    // semicolon, which makes entry 0 the automatic colour, entry 1 red and entry 2 blue.
    RtfReader::read("{\\rtf1\\deff1{\\fonttbl{\\f0\\fmodern Courier New;}{\\f1\\fswiss Arial;}}"
                    "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
                    "\\fs20 plain {\\b bold}{\\i italic}{\\ul under}{\\strike struck}"
                    "{\\cf1 red}{\\highlight2 marked}{\\chcbpat2 shaded}{\\super up}{\\sub down}"
                    "{\\f0\\fs30 mono}{\\b\\i\\plain reset}}",
        d);
    const QTextCharFormat plain = formatOf(d, QStringLiteral("plain"));
    QCOMPARE(plain.fontFamilies().toStringList(), QStringList {QStringLiteral("Arial")});
    QCOMPARE(plain.fontPointSize(), 10.0);
    QVERIFY(plain.fontWeight() < QFont::Bold);
    // No \cf came before this text, so no brush may be set: the colour is then left to the palette
    // of whoever shows the document.
    QVERIFY(!plain.hasProperty(QTextFormat::ForegroundBrush));
    QCOMPARE(formatOf(d, QStringLiteral("bold")).fontWeight(), int(QFont::Bold));
    QVERIFY(formatOf(d, QStringLiteral("italic")).fontItalic());
    QVERIFY(formatOf(d, QStringLiteral("under")).fontUnderline());
    QVERIFY(formatOf(d, QStringLiteral("struck")).fontStrikeOut());
    QCOMPARE(formatOf(d, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
    QCOMPARE(formatOf(d, QStringLiteral("marked")).background().color(), QColor(0, 0, 255));
    QCOMPARE(formatOf(d, QStringLiteral("shaded")).background().color(), QColor(0, 0, 255));
    QCOMPARE(formatOf(d, QStringLiteral("up")).verticalAlignment(), QTextCharFormat::AlignSuperScript);
    QCOMPARE(formatOf(d, QStringLiteral("down")).verticalAlignment(), QTextCharFormat::AlignSubScript);
    const QTextCharFormat mono = formatOf(d, QStringLiteral("mono"));
    QCOMPARE(mono.fontFamilies().toStringList(), QStringList {QStringLiteral("Courier New")});
    QCOMPARE(mono.fontPointSize(), 15.0);
    // \plain inside the group undoes \b and \i, and the size and font as well: the text gets the
    // RTF default of 24 half points, 12 pt, although \fs20 is in force outside, and the font named
    // by \deff1.
    const QTextCharFormat reset = formatOf(d, QStringLiteral("reset"));
    QVERIFY(reset.fontWeight() < QFont::Bold);
    QVERIFY(!reset.fontItalic());
    QCOMPARE(reset.fontPointSize(), 12.0);
    QCOMPARE(reset.fontFamilies().toStringList(), QStringList {QStringLiteral("Arial")});
    // Formats end with their group.
    QVERIFY(formatOf(d, QStringLiteral("plain")).fontWeight() < QFont::Bold);

    // Text before any switch has the document's defaults too.
    QTextDocument first;
    RtfReader::read("{\\rtf1\\deff0{\\fonttbl{\\f0 Times;}}first}", first);
    QCOMPARE(formatOf(first, QStringLiteral("first")).fontPointSize(), 12.0);
    QCOMPARE(formatOf(first, QStringLiteral("first")).fontFamilies().toStringList(),
        QStringList {QStringLiteral("Times")});
}

void RtfReaderTest::paragraphFormats()
{
    QTextDocument d;
    // Lengths in RTF are twips, 1440 to the inch. At 96 pixels to the inch 15 twips make a pixel,
    // so 720 gives 48, 360 gives 24 and 1440 gives 96. A \tqr sets the kind of the next \tx alone,
    // which is why the first tab stays a left tab.
    RtfReader::read(
        "{\\rtf1\\pard\\qc centred\\par\\pard\\qr\\li720\\ri360\\fi-360\\tx720\\tqr\\tx1440 right\\par"
        "\\pard\\qj just\\par\\pard left}",
        d);
    QCOMPARE(d.blockCount(), 4);
    // The mask leaves the vertical flags out of the comparison, so the horizontal alignment is
    // compared by itself.
    QCOMPARE(d.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    const QTextBlockFormat right = d.findBlockByNumber(1).blockFormat();
    QCOMPARE(right.alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QCOMPARE(right.leftMargin(), 48.0);
    QCOMPARE(right.rightMargin(), 24.0);
    QCOMPARE(right.textIndent(), -24.0);
    const QList<QTextOption::Tab> tabs = right.tabPositions();
    QCOMPARE(tabs.size(), 2);
    QCOMPARE(tabs[0].position, 48.0);
    QCOMPARE(tabs[0].type, QTextOption::LeftTab);
    QCOMPARE(tabs[1].position, 96.0);
    QCOMPARE(tabs[1].type, QTextOption::RightTab);
    QVERIFY(d.findBlockByNumber(2).blockFormat().tabPositions().isEmpty()); // \pard clears them
    QCOMPARE(d.findBlockByNumber(2).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    QCOMPARE(d.findBlockByNumber(3).blockFormat().leftMargin(), 0.0);
}

void RtfReaderTest::tables()
{
    QTextDocument d;
    // \cellx gives the right edge of a column, not its width. Each \cell ends a cell, so the two
    // in a row after b leave the third cell empty.
    RtfReader::read(
        "{\\rtf1 before\\par"
        "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a\\cell b\\cell\\cell\\row"
        "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl c\\par d\\cell e\\cell f\\cell\\row"
        "\\pard after}",
        d);
    QTextTable* table = firstTable(d);
    QVERIFY(table);
    QCOMPARE(table->rows(), 2);
    QCOMPARE(table->columns(), 3);
    const QList<QTextLength> widths = table->format().columnWidthConstraints();
    QCOMPARE(widths.size(), 3);
    QCOMPARE(widths[1].type(), QTextLength::FixedLength);
    // A column's width is the distance between two edges, 2000 - 1000 twips, or 66.67 pixels.
    // Multiplying by 15 and rounding gives the twips back without comparing fractions.
    QCOMPARE(qRound(widths[1].rawValue() * 15), 1000);
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    QCOMPARE(cellText(0, 0), QStringLiteral("a"));
    QCOMPARE(cellText(0, 1), QStringLiteral("b"));
    QCOMPARE(cellText(0, 2), QString());
    QCOMPARE(cellText(1, 0), QStringLiteral("c\u2029d"));
    QCOMPARE(cellText(1, 2), QStringLiteral("f"));
    // In the plain text every paragraph of a cell is a line of its own, so the empty third cell
    // shows as the empty line between b and c.
    QCOMPARE(documentPlainText(d), QStringLiteral("before\na\nb\n\nc\nd\ne\nf\nafter"));
}

void RtfReaderTest::nestedTables()
{
    // As word processors write them: inner cells end with \nestcell, the
    // inner row's properties and \nestrow sit in an ignorable group.
    QTextDocument d;
    // \itap states how deep a paragraph lies: 1 for the outer table, 2 for the inner. The
    // \nonesttables group is meant for readers that cannot nest tables, so its \par must not add a
    // paragraph here.
    RtfReader::read(
        "{\\rtf1\\trowd\\cellx4000\\cellx8000"
        "\\pard\\intbl\\itap1 outer\\par"
        "\\pard\\intbl\\itap2 x\\nestcell y\\nestcell{\\*\\nesttableprops\\trowd\\cellx1\\cellx2\\nestrow}"
        "{\\nonesttables\\par}"
        "\\pard\\intbl\\itap1 \\cell second\\cell\\row\\pard end}",
        d);
    QTextTable* outer = firstTable(d);
    QVERIFY(outer);
    QCOMPARE(outer->rows(), 1);
    QCOMPARE(outer->columns(), 2);
    QList<QTextFrame*> inner = outer->childFrames();
    QCOMPARE(inner.size(), 1);
    auto* nested = qobject_cast<QTextTable*>(inner.first());
    QVERIFY(nested);
    QCOMPARE(nested->columns(), 2);
    // cellAt() with a document position tells which outer cell holds the inner table; it has to be
    // the first one, next to the text "outer".
    QCOMPARE(outer->cellAt(nested->firstPosition()).column(), 0);
    // The empty line between y and "second" comes from the paragraph that follows the inner table
    // within its cell. comparable() folds runs of empty lines, so their exact number is left open.
    QCOMPARE(comparable(documentPlainText(d)),
        (QStringList {QStringLiteral("outer"), QStringLiteral("x"), QStringLiteral("y"), QString(),
            QStringLiteral("second"), QStringLiteral("end")}));
}

void RtfReaderTest::pictures()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // A bitmap without its file header, as \dibitmap carries it: 2x2, 24 bits.
    QByteArray dib(40, '\0');
    dib[0] = 40;
    dib[4] = 2;
    dib[8] = 2;
    dib[12] = 1;
    dib[14] = 24;
    // A row of 2 pixels at 3 bytes takes 6 bytes and is padded to a multiple of 4, so two rows
    // make 16. The length is given because the data starts with a zero byte, where a plain C
    // string would end.
    dib.append(QByteArray("\x00\x00\xff\x00\x00\xff\x00\x00\x00\x00\xff\x00\x00\xff\x00\x00", 16));
    // The first picture is 3 by 2 pixels but asks for 90 by 60 twips, hence 6 by 4 on the page.
    // \shppict and \nonshppict hold two versions of one picture, and just the first may be shown.
    const QByteArray rtf = "{\\rtf1 a{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60 " + png.toHex()
        + "}b{\\*\\shppict{\\pict\\dibitmap0 " + dib.toHex() + "}}{\\nonshppict{\\pict\\wmetafile8 00}}c"
        + "{\\pict\\jpegblip 0011}d}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    QList<QTextImageFormat> images;
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isImageFormat())
                images.append(it.fragment().charFormat().toImageFormat());
        }
    }
    // The damaged JPEG is not drawn: a frame keeps its place.
    QCOMPARE(images.size(), 3);
    QVERIFY(images[2].name().startsWith(QLatin1String("rtfkept:")));
    QCOMPARE(images[0].width(), 6.0);
    QCOMPARE(images[0].height(), 4.0);
    // The format in the text holds only a name and a size. The pixels are a resource of the
    // document under that name, so they keep their own 3 by 2 size.
    const QImage first = d.resource(QTextDocument::ImageResource, QUrl(images[0].name())).value<QImage>();
    QCOMPARE(first.size(), QSize(3, 2));
    QCOMPARE(first.pixelColor(1, 1), QColor(Qt::red));
    const QImage second = d.resource(QTextDocument::ImageResource, QUrl(images[1].name())).value<QImage>();
    QCOMPARE(second.size(), QSize(2, 2));
    QCOMPARE(second.pixelColor(0, 0), QColor(Qt::red));
    QCOMPARE(documentPlainText(d), QStringLiteral("abcd"));

    // A blank picture of 16 million pixels packs into a few kilobytes; drawn,
    // those few bytes of input would cost far more memory than they are worth.
    QImage blank(4096, 4096, QImage::Format_Mono);
    blank.fill(0);
    QByteArray packed;
    QBuffer out(&packed);
    out.open(QIODevice::WriteOnly);
    blank.save(&out, "PNG");
    // Guards the test itself: if the PNG were large, refusing to draw it would say nothing about
    // small inputs with large results.
    QVERIFY(packed.size() < 16 * 1024);
    QTextDocument huge;
    RtfReader::read("{\\rtf1 a{\\pict\\pngblip " + packed.toHex() + "}b}", huge);
    QCOMPARE(documentPlainText(huge), QStringLiteral("ab"));
    QVERIFY(huge.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfimage:1"))).isNull());
}

void RtfReaderTest::picturesFitAPage_data()
{
    // Sizes in pixels at 96 per inch; no page is larger than 22 inches a side.
    QTest::addColumn<QByteArray>("sizes");
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addRow("as given") << QByteArray("\\picwgoal1440\\pichgoal720") << 96.0 << 48.0;
    QTest::addRow("scaled") << QByteArray("\\picwgoal1440\\pichgoal720\\picscalex200") << 192.0 << 48.0;
    // 600000000 twips are 40 million pixels. The height is cut to 2112 and the width is reduced by
    // the same ratio, so the proportions stay even when the result is a sliver.
    QTest::addRow("a mile high") << QByteArray("\\picwgoal1440\\pichgoal600000000") << 96.0 * 2112 / 40000000
                                 << 2112.0;
    // Scales are in percent, so 1000 means tenfold: about 66667 by 33333 pixels. Fitted to 2112
    // the sides keep their ratio of 2 to 1.
    QTest::addRow("scaled past a page")
        << QByteArray("\\picwgoal100000\\pichgoal50000\\picscalex1000\\picscaley1000") << 2112.0 << 1056.0;
    // The largest 32-bit value has to come through the conversion and scaling without overflow.
    QTest::addRow("largest goal") << QByteArray("\\picwgoal2147483647\\pichgoal2147483647") << 2112.0
                                  << 2112.0;
}

void RtfReaderTest::picturesFitAPage()
{
    QFETCH(QByteArray, sizes);
    QFETCH(double, width);
    QFETCH(double, height);
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::blue);
    QTextDocument d;
    // The blank after the sizes ends the last control word. Without it the leading digits of the
    // picture's hex data would be read as part of the last parameter.
    RtfReader::read("{\\rtf1 a{\\pict\\pngblip" + sizes + " " + pngOf(pixel).toHex() + "}b}", d);
    const QList<QTextImageFormat> images = imagesOf(d);
    QCOMPARE(images.size(), 1);
    QCOMPARE(images[0].width(), width);
    QCOMPARE(images[0].height(), height);
    // Laid out at a width that takes any picture, the document is as high
    // as the picture and a line.
    d.setTextWidth(3000);
    // A height that overflowed in the layout could come out as zero or negative, so the lower
    // bound is checked as well as the upper one.
    QVERIFY(d.size().height() > 0);
    QVERIFY2(d.size().height() < 2200, qPrintable(QString::number(d.size().height())));
}

void RtfReaderTest::picturePixelsHaveOneBudgetPerDocument()
{
    // 70 distinct pictures of a million pixels each, some 2 kB apiece, and
    // one of them again 30 times: decoded, they would take 70 million pixels.
    QByteArray rtf = "{\\rtf1 ";
    QByteArray first;
    for (int i = 0; i < 70; ++i) {
        QImage image(1024, 1024, QImage::Format_Mono);
        image.fill(i % 2);
        // The fill has just two variants, so the number stored as PNG text is what makes the 70
        // files differ in their bytes.
        image.setText(QStringLiteral("n"), QString::number(i));
        const QByteArray png = pngOf(image).toHex();
        if (i == 0)
            first = png;
        rtf += "{\\pict\\pngblip\\picwgoal1440\\pichgoal1440 " + png + "}";
    }
    for (int i = 0; i < 30; ++i)
        rtf += "{\\pict\\pngblip\\picwgoal720\\pichgoal720 " + first + "}";
    rtf += "}";
    QVERIFY(rtf.size() < 400 * 1024);
    QTextDocument d;
    RtfReader::read(rtf, d);
    const QList<QTextImageFormat> images = imagesOf(d);
    QCOMPARE(images.size(), 100);
    QSet<QString> names;
    qint64 pixels = 0;
    int frames = 0;
    for (int i = 0; i < images.size(); ++i) {
        // The shown size does not depend on whether a picture was decoded: 1440 twips are 96
        // pixels and 720 are 48, for frames too.
        QCOMPARE(images[i].width(), i < 70 ? 96.0 : 48.0);
        QCOMPARE(images[i].height(), i < 70 ? 96.0 : 48.0);
        const QImage shown = d.resource(QTextDocument::ImageResource, QUrl(images[i].name())).value<QImage>();
        QVERIFY(!shown.isNull());
        // A resource that is not 1024 by 1024 is a frame standing in for a picture that was not
        // decoded. For the others the pixels count once per name, since repeated uses share one
        // image.
        if (shown.size() != QSize(1024, 1024))
            ++frames;
        else if (!names.contains(images[i].name()))
            pixels += qint64(shown.width()) * shown.height();
        names.insert(images[i].name());
    }
    // The budget is 67108864 pixels and each picture takes 1048576, so exactly 64 fit. The last 6
    // of the 70 are left to be frames.
    QVERIFY2(pixels <= 64LL * 1024 * 1024, qPrintable(QString::number(pixels)));
    QCOMPARE(frames, 70 - 64);
    // The frames keep their pictures, to be written back as they came.
    int kept = 0;
    for (const QTextImageFormat& image : images) {
        // The original of a frame lies beside it, as a user resource under the frame's name with
        // "/picture" added.
        const QVariant picture = d.resource(QTextDocument::UserResource, QUrl(image.name() + "/picture"));
        if (image.name().startsWith(QLatin1String("rtfkept:")) && picture.isValid())
            ++kept;
    }
    QCOMPARE(kept, 70 - 64);
    // The repeated picture was decoded once and shown each time.
    QCOMPARE(images[70].name(), images[0].name());
    QCOMPARE(images[99].name(), images[0].name());
}

void RtfReaderTest::highlighterOutput()
{
    // The highlighter's header, its colour table, one token per switch, source
    // bytes raw (a tab, a 1252 byte), and the final group left open.
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff0\\deftab720{\\fonttbl{\\f0\\fswiss MS SansSerif;}"
          "{\\f1\\froman\\fcharset2 Symbol;}{\\f2\\fmodern Courier New;}}\r\n"
          "{\\colortbl\\red0\\green0\\blue0;\\red0\\green128\\blue0;\\red0\\green0\\blue128;}\r\n"
          "\\deflang1033\\pard\\plain\\f2\\fs20 "
          "{\\b \\cf2 begin}\\cf0\\cf0\tx\\cf0\\cf1 \\{ caf\xe9 \\}\\cf0\r\n\\par "
          "\\cf0 \\cf0\\cf0 end\\cf0\r\n\\par \r\n\\par }{\r";
    QTextDocument d;
    RtfReader::read(rtf, d);
    // The byte e9 is read in the default code page 1252. Three \par give "begin...", "end" and one
    // empty paragraph, the last mark ending the document. The brace after the document's end adds
    // nothing.
    QCOMPARE(documentPlainText(d), QStringLiteral("begin\tx{ caf\u00e9 }\nend\n"));
    const QTextCharFormat begin = formatOf(d, QStringLiteral("begin"));
    QCOMPARE(begin.fontWeight(), int(QFont::Bold));
    QCOMPARE(begin.foreground().color(), QColor(0, 0, 128));
    QCOMPARE(begin.fontFamilies().toStringList(), QStringList {QStringLiteral("Courier New")});
    QCOMPARE(begin.fontPointSize(), 10.0);
    // This colour table has no leading semicolon, so its first colour is entry 0: \cf1 is the
    // green and \cf2 the dark blue.
    QCOMPARE(formatOf(d, QStringLiteral("{ caf")).foreground().color(), QColor(0, 128, 0));
    // Entry 0 has components of its own here, so \cf0 sets real black instead of leaving the
    // colour open.
    QCOMPARE(formatOf(d, QStringLiteral("end")).foreground().color(), QColor(0, 0, 0));
}

void RtfReaderTest::defaultCodePageIsStatefulAcrossRuns()
{
    // "żółw" from a UTF-8 source, one token per byte, each in its own run.
    QByteArray body;
    // A control word stands between the two bytes of every character, so the decoder has to keep a
    // lead byte while formatting goes on around it.
    for (unsigned char b : QByteArray("\xc5\xbc\xc3\xb3\xc5\x82w"))
        body += "\\cf1 " + QByteArray(1, char(b)) + "\\cf0";
    const QByteArray rtf
        = "{\\rtf1\\ansi{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}" + body + "}";
    QCOMPARE(textOf(rtf, 65001), QStringLiteral("\u017C\u00F3\u0142w"));
    // In a single-byte page the same seven bytes are seven characters, which shows that the code
    // page given by the caller is what joins them above.
    QCOMPARE(textOf(rtf, 1250), QStringLiteral("\u0139\u013D\u0102\u0142\u0139\u201Aw"));
    // A sequence cut short is shown as one replacement, not lost with its neighbours.
    QCOMPARE(textOf("{\\rtf1 a\xc5 b}", 65001), QStringLiteral("a\uFFFD b"));
}

void RtfReaderTest::byteOrderMarkIsNotText()
{
    QTextDocument d;
    // The three bytes of the mark are split by control words, and they still count as a mark
    // because no text comes before them.
    const RtfReadResult result
        = RtfReader::read("{\\rtf1\\ansi \\cf0\xef\\cf0\xbb\\cf0\xbf\\cf0 x}", d, {65001});
    QVERIFY(result.byteOrderMark);
    QCOMPARE(documentPlainText(d), QStringLiteral("x"));
    // After the x the same bytes are an ordinary U+FEFF and are kept. Reading into the same
    // document replaces its content: the x of the first load is gone.
    const RtfReadResult none = RtfReader::read("{\\rtf1\\ansi x\xef\xbb\xbf}", d, {65001});
    QVERIFY(!none.byteOrderMark);
    QCOMPARE(documentPlainText(d), QStringLiteral("x\uFEFF"));
}

void RtfReaderTest::loadingLeavesNothingToUndo()
{
    QTextDocument d;
    // Typing first gives the document an undo step, without which the check after loading would
    // hold for a reader that clears nothing.
    QTextCursor(&d).insertText(QStringLiteral("typed"));
    QVERIFY(d.isUndoAvailable());
    RtfReader::read("{\\rtf1 loaded\\par more}", d);
    QVERIFY(!d.isUndoAvailable());
    // Undo must also be switched on again after loading, so that later edits can be undone.
    QVERIFY(d.isUndoRedoEnabled());
    QCOMPARE(documentPlainText(d), QStringLiteral("loaded\nmore"));
}

void RtfReaderTest::badInput_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    // The first extra brace already stands after the document's end, so neither it nor the b is
    // looked at.
    QTest::addRow("unbalanced closing braces") << QByteArray("{\\rtf1 a}}}b") << QStringLiteral("a");
    QTest::addRow("never closed") << QByteArray("{\\rtf1 {{{a") << QStringLiteral("a");
    // A reader that called itself for each group would run out of stack here. The word "after"
    // shows that the matching closing braces lead back to the outer group.
    QTest::addRow("nesting 100000 deep")
        << QByteArray("{\\rtf1 ") + QByteArray(100000, '{') + "deep" + QByteArray(100000, '}') + "after}"
        << QStringLiteral("deepafter");
    // A length beyond the end of the input takes what is left, so nothing of xyz is shown. A
    // negative one, in the next row, takes nothing.
    QTest::addRow("huge bin") << QByteArray("{\\rtf1 a\\bin99999999999 xyz}") << QStringLiteral("a");
    QTest::addRow("negative bin") << QByteArray("{\\rtf1 a\\bin-5 xyz}") << QStringLiteral("axyz");
    // The number of characters to skip is practically endless, but a brace ends the skipping:
    // "skipped" is lost and "shown" is kept.
    QTest::addRow("huge uc") << QByteArray("{\\rtf1\\uc2147483647 \\u65 skipped{}shown}")
                             << QStringLiteral("Ashown");
    QTest::addRow("out-of-range u") << QByteArray("{\\rtf1 \\u99999?\\u-99999?x}")
                                    << QStringLiteral("\uFFFD\uFFFDx");
    // The lengths are given since a C string would stop at the zero byte: 11 bytes of input, 3
    // characters of text.
    QTest::addRow("NUL bytes") << QByteArray("{\\rtf1 a\0b}", 11) << QString::fromUtf16(u"a\0b", 3);
    // One digit before the input ends is taken as the whole value, 4.
    QTest::addRow("cut hex") << QByteArray("{\\rtf1 a\\'4") << QStringLiteral("a\x04");
    QTest::addRow("backslash at end") << QByteArray("{\\rtf1 a\\") << QStringLiteral("a");
    QTest::addRow("long control word")
        << QByteArray("{\\rtf1 ") + QByteArray(5000, 'x').prepend('\\') + " a}" << QStringLiteral("a");
    QTest::addRow("huge parameter") << QByteArray("{\\rtf1 \\fs999999999999999999 a\\li-99999999999 b}")
                                    << QStringLiteral("ab");
    QTest::addRow("cell outside any table")
        << QByteArray("{\\rtf1 a\\cell b\\row c\\nestrow}") << QStringLiteral("a\n\nb\nc\n\n");
    // Four line ends in the expected text mean that a depth of 100000 is not built; it would leave
    // far more paragraphs.
    QTest::addRow("deep table nesting")
        << QByteArray("{\\rtf1\\intbl\\itap100000 a\\nestcell}") << QStringLiteral("\n\na\n\n");
}

void RtfReaderTest::badInput()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QCOMPARE(textOf(rtf), text);
}

void RtfReaderTest::everyTruncationLoads()
{
    const QByteArray rtf
        = "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset238 Arial;}}{\\colortbl;\\red9\\green8"
          "\\blue7;}\\pard\\qc\\cf1\\b Zb\\'f3r \\u8364? {\\field{\\*\\fldinst X}{\\fldrslt y}}"
          "\\trowd\\cellx9\\intbl c\\cell\\row\\pard{\\pict\\pngblip 89504e47}\\par}";
    // Runs from the empty input to the full one, so the cut falls once inside every escape,
    // control word, group, table and picture of the sample. The view passes each prefix without a
    // copy and without a zero byte after it. Loading without a crash is all that is asked of the
    // prefixes; the text is checked once, for the full input.
    for (int size = 0; size <= rtf.size(); ++size) {
        QTextDocument d;
        RtfReader::read(QByteArrayView(rtf.constData(), size), d);
    }
    QCOMPARE(textOf(rtf), QStringLiteral("Zb\u00f3r \u20AC y\nc\n"));
}

void RtfReaderTest::damagedParagraphLengthsFitAPage_data()
{
    // Indents and spacing stay within 22 inches (2112 pixels), spacing is
    // never negative.
    QTest::addColumn<QByteArray>("lengths");
    QTest::addColumn<double>("left");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("before");
    QTest::addColumn<double>("after");
    // 2147483647 twips would be some 143 million pixels; the value is held at 2112.
    QTest::addRow("space before") << QByteArray("\\sb2147483647") << 0.0 << 0.0 << 2112.0 << 0.0;
    QTest::addRow("space before and after")
        << QByteArray("\\sb2147483647\\sa2147483647") << 0.0 << 0.0 << 2112.0 << 2112.0;
    // Spacing below zero becomes 0, unlike the first-line indent in the next row, which may be
    // negative and is held at -2112.
    QTest::addRow("negative spacing") << QByteArray("\\sb-2147483647\\sa-300") << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::addRow("indents") << QByteArray("\\li2147483647\\fi-2147483647") << 2112.0 << -2112.0 << 0.0
                             << 0.0;
    // Values in range pass through at 15 twips to the pixel: 720, -360, 120 and 240 give 48, -24,
    // 8 and 16.
    QTest::addRow("within bounds") << QByteArray("\\li720\\fi-360\\sb120\\sa240") << 48.0 << -24.0 << 8.0
                                   << 16.0;
}

void RtfReaderTest::damagedParagraphLengthsFitAPage()
{
    QFETCH(QByteArray, lengths);
    QFETCH(double, left);
    QFETCH(double, first);
    QFETCH(double, before);
    QFETCH(double, after);
    QTextDocument d;
    // \par does not reset the paragraph's properties, so all three paragraphs carry the damaged
    // lengths.
    RtfReader::read("{\\rtf1\\pard" + lengths + " a\\par b\\par c}", d);
    const QTextBlockFormat f = d.begin().blockFormat();
    QCOMPARE(f.leftMargin(), left);
    QCOMPARE(f.textIndent(), first);
    QCOMPARE(f.topMargin(), before);
    QCOMPARE(f.bottomMargin(), after);
    d.setTextWidth(600);
    QVERIFY(d.size().height() > 0);
    // Three paragraphs with at most 2112 pixels above and below, and 100 allowed for the line: 3 *
    // 4324 = 12972.
    QVERIFY(d.size().height() < 3 * (2 * 2112 + 100));
}

void RtfReaderTest::tableCellsAreBoundedByTheInput()
{
    // 500 columns, then 10000 rows of them: 5 million cells from 100 kB.
    QByteArray rtf = "{\\rtf1\\intbl ";
    // One row of 500 cells sets the width. Each later row brings a single cell, which padded to
    // the full width would cost 500.
    for (int i = 0; i < 500; ++i)
        rtf += "\\cell";
    for (int i = 0; i < 10000; ++i)
        rtf += "\\row\\cell";
    rtf += " end}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    QTextTable* table = firstTable(d);
    QVERIFY(table);
    // The input is some 92500 bytes long, so the table may have about 96600 cells and not the 5
    // million of the full grid. The product is formed in 64 bits because it could pass the range
    // of int.
    QVERIFY(qint64(table->rows()) * table->columns() <= 4096 + rtf.size());
    // Limiting the table must not cost the text that follows the refused cells.
    QVERIFY(documentPlainText(d).contains(QLatin1String("end")));
}

void RtfReaderTest::raggedTables()
{
    // Rows of two, one and four cells; empty cells with a layout of their
    // own, at the end of a row and before a nested table.
    QTextDocument d;
    // Rows need not repeat \trowd, and the third has more cells than the two that \cellx defines.
    // Its four cells set the width of the table, and shorter rows are filled up with empty cells.
    RtfReader::read(
        "{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell\\row"
        "\\intbl c\\cell\\row"
        "\\intbl d\\cell\\sa300 \\cell\\pard\\intbl e\\cell\\sa200 \\cell\\row"
        "\\pard\\intbl\\itap2 x\\nestcell\\qc\\nestcell\\qr\\nestcell{\\*\\nesttableprops\\nestrow}"
        "{\\nonesttables\\par}\\pard\\intbl\\itap1 \\cell\\row\\pard after}",
        d);
    QTextTable* table = firstTable(d);
    QVERIFY(table);
    QCOMPARE(table->rows(), 4);
    QCOMPARE(table->columns(), 4);
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    // The texts of the first three rows, left to right; the fourth holds the nested table and is
    // checked below. Entry 10, "e", is row 10 / 4 = 2, column 10 % 4 = 2.
    const QStringList expected {QStringLiteral("a"), QStringLiteral("b"), QString(), QString(),
        QStringLiteral("c"), QString(), QString(), QString(), QStringLiteral("d"), QString(),
        QStringLiteral("e"), QString()};
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(cellText(i / 4, i % 4), expected[i]);
    // The format of an empty cell sits on its empty paragraph, so it has to be applied although no
    // text was written: 300 twips are 20 pixels.
    QCOMPARE(table->cellAt(2, 1).firstCursorPosition().blockFormat().bottomMargin(), 20.0);
    QCOMPARE(table->cellAt(2, 3).lastCursorPosition().blockFormat().bottomMargin(), 200 / 15.0);
    // value(0) gives null on an empty list, so a missing inner table fails at the check below and
    // does not end the run.
    auto* nested = qobject_cast<QTextTable*>(table->childFrames().value(0));
    QVERIFY(nested);
    QCOMPARE(nested->rows(), 1);
    QCOMPARE(nested->columns(), 3);
    // Again cells without text: \qc and \qr stand directly before the marks of the second and
    // third inner cells.
    QCOMPARE(nested->cellAt(0, 1).firstCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignHCenter);
    QCOMPARE(nested->cellAt(0, 2).lastCursorPosition().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
        Qt::AlignRight);
    QVERIFY(documentPlainText(d).endsWith(QLatin1String("\nafter")));
}

void RtfReaderTest::longTablesKeepEveryCell_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addRow("many rows") << 300 << 1;
    QTest::addRow("many cells in a row") << 1 << 300;
    QTest::addRow("both") << 40 << 40;
}

void RtfReaderTest::longTablesKeepEveryCell()
{
    // Grown past several batches of rows or columns, then trimmed to size.
    QFETCH(int, rows);
    QFETCH(int, columns);
    QByteArray rtf = "{\\rtf1 ";
    for (int r = 0; r < rows; ++r) {
        // One \cellx is given whatever the number of cells, so the columns have to be counted from
        // the \cell marks.
        rtf += "\\trowd\\cellx1000\\intbl ";
        // Each cell holds its own row and column, such as "12.3", so a cell that was lost, doubled
        // or moved shows up by its text.
        for (int c = 0; c < columns; ++c)
            rtf += QByteArray::number(r) + "." + QByteArray::number(c) + "\\cell ";
        rtf += "\\row\n";
    }
    rtf += "\\pard after}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    QTextTable* table = firstTable(d);
    QVERIFY(table);
    // Exact sizes: spare rows or columns left over from growing would be seen here.
    QCOMPARE(table->rows(), rows);
    QCOMPARE(table->columns(), columns);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            QTextCursor cursor = cell.firstCursorPosition();
            cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QCOMPARE(cursor.selectedText(), QStringLiteral("%1.%2").arg(r).arg(c));
        }
    }
}

void RtfReaderTest::tallTableWidenedByItsLastRow()
{
    // The rows a batch added ahead go before the table grows wider: they
    // are not in the table at its close, nor is any other cell.
    QByteArray rtf = "{\\rtf1 ";
    for (int r = 0; r < 300; ++r)
        rtf += "\\trowd\\cellx1000\\intbl r" + QByteArray::number(r) + "\\cell\\row\n";
    rtf += "\\trowd\\cellx1000\\intbl ";
    for (int c = 0; c < 20; ++c)
        rtf += "c" + QByteArray::number(c) + "\\cell ";
    rtf += "\\row\n\\pard after}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    QTextTable* table = firstTable(d);
    QVERIFY(table);
    // 300 rows of one cell and one of 20 make 301 rows by 20 columns. The first 300 rows each gain
    // 19 empty cells, of which the loop below checks the last.
    QCOMPARE(table->rows(), 301);
    QCOMPARE(table->columns(), 20);
    auto cellText = [&](int r, int c) {
        QTextCursor cursor = table->cellAt(r, c).firstCursorPosition();
        cursor.setPosition(table->cellAt(r, c).lastCursorPosition().position(), QTextCursor::KeepAnchor);
        return cursor.selectedText();
    };
    for (int r = 0; r < 300; ++r) {
        QCOMPARE(cellText(r, 0), QStringLiteral("r%1").arg(r));
        QCOMPARE(cellText(r, 19), QString());
    }
    for (int c = 0; c < 20; ++c)
        QCOMPARE(cellText(300, c), QStringLiteral("c%1").arg(c));
    QVERIFY(documentPlainText(d).endsWith(QLatin1String("\nafter")));
}

void RtfReaderTest::manyFontsShareBoundedFamilies()
{
    // 3000 fonts, serif and fixed by turns, each used once: past a few
    // hundred, a run is shown in a font of its own kind already in use.
    QByteArray rtf = "{\\rtf1{\\fonttbl";
    // Even numbers are serif and odd ones fixed pitch, and the family name repeats the kind. The
    // test can so tell a font's kind by its name when a run is shown in another font.
    for (int i = 0; i < 3000; ++i)
        rtf += "{\\f" + QByteArray::number(i) + (i % 2 ? "\\fmodern Mono" : "\\froman Serif")
            + QByteArray::number(i) + ";}";
    rtf += "}";
    // One paragraph for each font makes the block number equal to the font number. The blank keeps
    // the parameter apart from the digits of the text.
    for (int i = 0; i < 3000; ++i)
        rtf += "\\f" + QByteArray::number(i) + " " + QByteArray::number(i) + "\\par ";
    rtf += "}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    QSet<QString> families;
    int block = 0;
    for (QTextBlock b = d.begin(); b.isValid() && block < 3000; b = b.next(), ++block) {
        QCOMPARE(b.text(), QString::number(block));
        const QString family = b.begin().fragment().charFormat().fontFamilies().toStringList().value(0);
        QVERIFY2(family.startsWith(block % 2 ? QLatin1String("Mono") : QLatin1String("Serif")),
            qPrintable(family));
        // The first hundred are well below the limit and have to keep their own font; for later
        // ones the kind is all that is required.
        if (block < 100)
            QCOMPARE(family, (block % 2 ? QStringLiteral("Mono%1") : QStringLiteral("Serif%1")).arg(block));
        families.insert(family);
    }
    QCOMPARE(block, 3000);
    QVERIFY2(families.size() <= 256, qPrintable(QString::number(families.size())));
}

void RtfReaderTest::manyLooksShareBoundedFormats()
{
    // 6000 colours, each run bold in one of them: the document keeps a few
    // thousand formats, and the runs past them stay bold and of their size.
    QByteArray rtf = "{\\rtf1{\\colortbl;";
    // Red counts 0 to 255 and green moves on after each 256, so the colours are all different:
    // number 5999 is red 111, green 23. The leading semicolon takes entry 0, so colour i is used
    // as \cf with i + 1.
    for (int i = 0; i < 6000; ++i)
        rtf += "\\red" + QByteArray::number(i % 256) + "\\green" + QByteArray::number(i / 256) + "\\blue7;";
    rtf += "}\\fs20\\b ";
    for (int i = 1; i <= 6000; ++i)
        rtf += "\\cf" + QByteArray::number(i) + " " + QByteArray::number(i) + " ";
    rtf += "}";
    QTextDocument d;
    RtfReader::read(rtf, d);
    int charFormats = 0;
    for (const QTextFormat& format : d.allFormats())
        charFormats += format.isCharFormat() ? 1 : 0;
    // Counts the formats the document holds, not the runs. The 8 are slack above the limit of
    // 4096.
    QVERIFY2(charFormats <= 4096 + 8, qPrintable(QString::number(charFormats)));
    QString text;
    for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QCOMPARE(f.fontWeight(), int(QFont::Bold));
            QCOMPARE(f.fontPointSize(), 10.0);
            QVERIFY(f.hasProperty(QTextFormat::ForegroundBrush));
            // Runs past the limit may share a format and merge, so the text is collected across
            // fragments and its two ends are checked as a whole.
            text += it.fragment().text();
        }
    }
    QVERIFY(text.startsWith(QLatin1String("1 2 3 ")));
    QVERIFY(text.endsWith(QLatin1String("5999 6000 ")));
    const QTextCharFormat first = formatOf(d, QStringLiteral("1 "));
    // The first run uses \cf1, which is colour 0 of the loop: no red, no green and blue 7.
    QCOMPARE(first.foreground().color(), QColor(0, 0, 7));
}

void RtfReaderTest::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("differences");
    const QDir dir(corpusDir());
    // Skipping from the _data slot skips the test itself, so a checkout without the corpus still
    // passes the rest.
    if (!dir.exists())
        QSKIP("the RTF corpus is not beside the project (" KALAMO_CORPUS_DIR "/rtf)");
    // The files we show differently from the reference text, and why our
    // text is the one a user should see:
    const QHash<QString, int> known {
        // The file's own label text (\pntext, \listtext) is "1." then a tab;
        // the reference renumbers the second list 4 to 6 by its definition.
        {QStringLiteral("3es-core--license.rtf"), LabelBlank | ListLabels},
        {QStringLiteral("CasparCG-server--license.rtf"), LabelBlank},
        {QStringLiteral("PolicyPlus--License.rtf"), LabelBlank},
        // The labels the file carries are "●" (and Wingdings' check mark) with
        // their tab, the reference draws its own.
        {QStringLiteral("RtfPipe--ListGoogle.rtf"), LabelBlank | ListLabels},
        {QStringLiteral("tika--testRTFJapanese.rtf"), LabelBlank | ListLabels},
        // The file's blanks are plain blanks, as we show them.
        {QStringLiteral("striprtf--bytes.rtf"), WideBlanks},
        // Footnotes and endnotes are numbered 1, 2, 3... in the order of their marks.
        {QStringLiteral("RtfPipe--footnotes.rtf"), NoteMarks},
        // \upr gives an ANSI and a Unicode rendering of the same text: one of them is shown.
        {QStringLiteral("RtfPipe--Test01.rtf"), Unicode | SymbolText},
        {QStringLiteral("RtfPipe--RtfParserTest_5.rtf"), SymbolText},
    };
    // Files not on the list get value()'s default of 0, which asks for an exact match. The name
    // goes through "%s" because addRow takes a format string, and a percent sign in a file name
    // must not be read as one.
    for (const QString& name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        QTest::addRow("%s", qPrintable(name)) << dir.filePath(name) << known.value(name);
}

void RtfReaderTest::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, differences);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    QVERIFY(RtfReader::isRtf(data));
    QTextDocument document;
    RtfReader::read(data, document);
    const QString ours = documentPlainText(document);

    // chopped(4) takes ".rtf" off, so a.rtf is compared with a.txt in the same directory.
    QFile reference(file.chopped(4) + QStringLiteral(".txt"));
    // A corpus file may come without a reference, and then the comparison below is left out.
    if (!reference.open(QIODevice::ReadOnly)) {
        // No reference: it must still load, and raw \\bin data must not show.
        QVERIFY(!ours.contains(QChar(0xFF)));
        return;
    }
    const QStringList expected = comparable(QString::fromUtf8(reference.readAll()));
    const QStringList actual = comparable(ours);
    if (differences == 0) {
        QCOMPARE(actual, expected);
    } else {
        // A listed file has to differ still. Once the reader's text matches the reference, the
        // entry would hide later changes, so the test fails until it is removed.
        QVERIFY2(actual != expected, "a known difference is gone: take the file off the list");
        QCOMPARE(normalised(actual, differences), normalised(expected, differences));
    }
}

// Supplies main() with an application object, which documents, fonts and images need. The class is
// defined in a .cpp file, so its generated meta-object code is included below, after the full
// definition.
QTEST_MAIN(RtfReaderTest)
#include "tst_rtfreader.moc"
