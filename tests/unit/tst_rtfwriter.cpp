/*
 * Checks that a QTextDocument survives being written as RTF and read back, and that the RTF bytes
 * in between have the expected form. Most round trips reduce a document to a list of text lines
 * and compare the list before with the one after, so a failing comparison points at a block or
 * run. The others search the written bytes, mainly for font table entries and character escapes,
 * and read the character set and pitch back from the runs. The documents come from cursor calls,
 * from RTF literals or from a folder of sample files.
 */
#include "platform/rtf/RtfCharFormat.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextTable>

namespace {

// Lengths in RTF's own unit, the twip; the document's are pixels at 96 dpi.
int twips(double pixels)
{
    // An inch is 1440 twips and 96 pixels, hence 15 twips to a pixel: 48 pixels give 720. Rounding
    // to whole twips keeps small floating point differences out of the comparison.
    return qRound(pixels * 15);
}

// Everything a round trip must keep, one line per block and per fragment.
QStringList signature(const QTextDocument& d)
{
    // A run with no family or size of its own is listed with the document's default, so it
    // compares equal to one that names the same values explicitly.
    const QString defaultFamily = d.defaultFont().family();
    const double defaultSize = d.defaultFont().pointSizeF();
    QStringList out;
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat bf = block.blockFormat();
        QString where;
        // A cursor at the start of the block finds the innermost table around it, or none, in
        // which case the block line carries no table part.
        QTextCursor cursor(block);
        if (QTextTable* table = cursor.currentTable()) {
            const QTextTableCell cell = table->cellAt(cursor);
            int depth = 0;
            // Walks outwards to the root frame, counting only the frames that are tables. A block
            // in a nested table meets the inner table, the outer one and the root frame, which
            // gives depth 2.
            for (QTextFrame* f = table; f; f = f->parentFrame())
                depth += qobject_cast<QTextTable*>(f) ? 1 : 0;
            // Raw widths go through twips() like the other lengths. A table without width
            // constraints leaves this list empty.
            QStringList widths;
            for (const QTextLength& width : table->format().columnWidthConstraints())
                widths << QString::number(twips(width.rawValue()));
            where = QStringLiteral(" table%1 %2x%3 widths %4 cell %5,%6")
                        .arg(depth)
                        .arg(table->rows())
                        .arg(table->columns())
                        .arg(widths.join(QLatin1Char(',')))
                        .arg(cell.row())
                        .arg(cell.column());
        }
        QStringList tabs;
        for (const QTextOption::Tab& tab : bf.tabPositions())
            tabs << QStringLiteral("%1:%2").arg(twips(tab.position)).arg(int(tab.type));
        where += QStringLiteral(" tabs=") + tabs.join(QLatin1Char(','));
        // The mask keeps the horizontal part of the alignment and drops any vertical flags.
        out << QStringLiteral("block align=%1 left=%2 right=%3 indent=%4 top=%5 bottom=%6%7")
                   .arg(int(bf.alignment() & Qt::AlignHorizontal_Mask))
                   .arg(twips(bf.leftMargin()))
                   .arg(twips(bf.rightMargin()))
                   .arg(twips(bf.textIndent()))
                   .arg(twips(bf.topMargin()))
                   .arg(twips(bf.bottomMargin()))
                   .arg(where);
        // A fragment is a stretch of text with one character format. An empty block has none and
        // is represented by its block line alone, which is how lost or added empty paragraphs show
        // up.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            const QStringList families = f.fontFamilies().toStringList();
            QString line
                = QStringLiteral("  %1 %2 w%3 i%4 u%5 s%6 v%7")
                      .arg(families.isEmpty() ? defaultFamily : families.first())
                      .arg(f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : defaultSize)
                      .arg(f.fontWeight() >= QFont::Bold)
                      .arg(f.fontItalic())
                      .arg(f.fontUnderline())
                      .arg(f.fontStrikeOut())
                      .arg(int(f.verticalAlignment()));
            // Colours are listed only when the format sets them, so text with no colour differs
            // from text that is explicitly black.
            if (f.hasProperty(QTextFormat::ForegroundBrush))
                line += QStringLiteral(" fg=") + f.foreground().color().name();
            if (f.hasProperty(QTextFormat::BackgroundBrush))
                line += QStringLiteral(" bg=") + f.background().color().name();
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                // The name serves only to find the picture among the document's resources and
                // stays out of the line, so the reader may store it under another name. The
                // displayed size and the picture's own pixel size are both listed, since either
                // can change without the other.
                const QImage picture
                    = d.resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>();
                line += QStringLiteral(" image %1x%2 of %3x%4 #%5")
                            .arg(twips(image.width()))
                            .arg(twips(image.height()))
                            .arg(picture.width())
                            .arg(picture.height())
                            .arg(qHashBits(picture.convertToFormat(QImage::Format_ARGB32).constBits(),
                                picture.sizeInBytes()));
            } else {
                line += QLatin1Char(' ') + fragment.text();
            }
            out << line;
        }
    }
    return out;
}

// The reader is given 1252 whatever page the writer used. Text written in 1250 therefore comes
// back right only if the file's own declarations of code page and character set prevail over that
// option.
QStringList roundTrip(const QTextDocument& d, int codePage = 1252)
{
    const QByteArray rtf = RtfWriter::write(d, RtfWriteOptions {codePage});
    QTextDocument back;
    RtfReader::read(rtf, back, RtfReadOptions {1252});
    return signature(back);
}

// The font table entry of a family: its number, character set and pitch.
struct FontEntry {
    // The -1 defaults matter in lookups: QHash::value() returns such an entry for a family that
    // was not written, and it then fails any comparison with a real character set or pitch.
    int number = -1;
    int charset = -1;
    int pitch = -1;
    QString family;
};

QList<FontEntry> fontEntries(const QByteArray& rtf)
{
    // Matches entries such as {\f0\fswiss\fcharset0\fprq2 Arial;}, giving number 0, character set
    // 0, pitch 2 and family Arial. The parts must come in this order, and an entry without a
    // character set or pitch is passed over, so a change in the writer's layout of the table has
    // to be followed here.
    static const QRegularExpression entry(
        QStringLiteral("\\{\\\\f(\\d+)\\\\f\\w+\\\\fcharset(\\d+)\\\\fprq(\\d) ([^;]*);\\}"));
    QList<FontEntry> entries;
    for (const QRegularExpressionMatch& m : entry.globalMatch(QString::fromLatin1(rtf)))
        entries.append({m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4)});
    return entries;
}

// The character set and pitch of the run that holds the text, -1 for none.
QPair<int, int> charsetAndPitch(const QTextDocument& d, const QString& text)
{
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (it.fragment().text().contains(text))
                return {rtfformat::hasCharset(f) ? rtfformat::charset(f) : -1,
                    rtfformat::hasPitch(f) ? int(rtfformat::pitch(f)) : -1};
        }
    }
    // Text that no single run contains gives -2, which keeps it apart from a run that was found
    // but declares nothing.
    return {-2, -2};
}

// No two of the twelve pixels share a colour: red steps by 60 with the column and green by 100
// with the row, up to (180, 200, 30). Swapped or shifted pixels therefore alter the picture's
// hash.
QImage sampleImage()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x)
            image.setPixelColor(x, y, QColor(x * 60, y * 100, 30, 255));
    }
    return image;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name without the ending then runs once for each row.
class RtfWriterTest : public QObject {
    Q_OBJECT

private slots:
    void header();
    void characters_data();
    void characters();
    void formatsRoundTrip();
    void tablesRoundTrip();
    void picturesRoundTrip();
    void charsetAndPitchFromAFile();
    void charsetAndPitchChosenInTheEditor();
    void symbolFontsKeepTheirBytes_data();
    void symbolFontsKeepTheirBytes();
    void damagedLengthsStayNumbers();
    void emptyAndEdgeDocuments_data();
    void emptyAndEdgeDocuments();
    void corpusRoundTrip_data();
    void corpusRoundTrip();
};

void RtfWriterTest::header()
{
    QTextDocument d;
    // The default font is expected as font 0, which \deff0 refers to, although the only text in
    // the document is in Arial.
    d.setDefaultFont(QFont(QStringLiteral("Courier New"), 10));
    QTextCursor cursor(&d);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontFamilies({QStringLiteral("Arial")});
    cursor.insertText(QStringLiteral("x"), red);
    const QByteArray rtf = RtfWriter::write(d, RtfWriteOptions {1250});
    QVERIFY(rtf.startsWith("{\\rtf1\\ansi\\ansicpg1250\\deff0"));
    // The pitch is what the installed font (or its stand-in) has.
    QVERIFY(QString::fromLatin1(rtf).contains(
        QRegularExpression(QStringLiteral("\\{\\\\f0\\\\f\\w+\\\\fcharset238\\\\fprq[12] Courier New;\\}"))));
    QVERIFY(QString::fromLatin1(rtf).contains(
        QRegularExpression(QStringLiteral("\\\\fcharset238\\\\fprq[12] Arial;\\}"))));
    // The empty entry before the first semicolon is colour 0, the automatic one, so red becomes
    // colour 1.
    QVERIFY(rtf.contains("{\\colortbl;\\red255\\green0\\blue0;}"));
    QVERIFY(rtf.trimmed().endsWith('}'));
    QVERIFY(RtfReader::isRtf(rtf));
}

void RtfWriterTest::characters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("written");
    // Backslash and braces are RTF syntax and need a backslash in front when they are text.
    QTest::addRow("escapes") << QStringLiteral("\\{}") << 1252 << QByteArray("\\\\\\{\\}");
    QTest::addRow("code page byte") << QStringLiteral("\u00E9") << 1252 << QByteArray("\\'e9");
    QTest::addRow("other code page") << QStringLiteral("\u0142") << 1250 << QByteArray("\\'b3");
    QTest::addRow("unicode with fallback") << QStringLiteral("\u0142") << 1252 << QByteArray("\\u322?");
    QTest::addRow("negative unicode") << QStringLiteral("\uF0B7") << 1252 << QByteArray("\\u-3913?");
    QTest::addRow("double-byte") << QStringLiteral("\u3042") << 932 << QByteArray("\\'82\\'a0");
    // The space after \tab and \line ends the control word and is not text. The symbols \~, \- and
    // \_ need no such space.
    QTest::addRow("specials") << QStringLiteral("\t\u2028\u00A0\u00AD\u2011") << 1252
                              << QByteArray("\\tab \\line \\~\\-\\_");
    // A character past the BMP is written as its two UTF-16 halves, each with its own fallback:
    // 0xD83D gives 55357 - 65536 = -10179 and 0xDE03 gives 56835 - 65536 = -8701.
    QTest::addRow("past the BMP") << QString::fromUcs4(U"a\U0001F603b") << 1252
                                  << QByteArray("a\\u-10179?\\u-8701?b");
}

void RtfWriterTest::characters()
{
    QFETCH(QString, text);
    QFETCH(int, codePage);
    QFETCH(QByteArray, written);
    QTextDocument d;
    QTextCursor(&d).insertText(text);
    const QByteArray rtf = RtfWriter::write(d, RtfWriteOptions {codePage});
    QVERIFY2(rtf.contains(written), rtf.constData());
    QTextDocument back;
    RtfReader::read(rtf, back, RtfReadOptions {codePage});
    // QTextDocument::toPlainText() would turn U+00A0 into a space and U+2028 into a newline. The
    // row of specials needs a text function that keeps both.
    QCOMPARE(documentPlainText(back), text);
    // The file must be plain ASCII, with everything else escaped. The cast is needed because char
    // may be signed, and a byte of 0x80 or more would then be negative and pass.
    for (char c : rtf)
        QVERIFY(static_cast<unsigned char>(c) < 0x80);
}

void RtfWriterTest::formatsRoundTrip()
{
    QTextDocument d;
    QTextCursor c(&d);
    QTextCharFormat f;
    f.setFontFamilies({QStringLiteral("Arial")});
    f.setFontPointSize(11);
    c.insertText(QStringLiteral("plain "), f);
    QTextCharFormat bold = f;
    bold.setFontWeight(QFont::Bold);
    bold.setFontItalic(true);
    c.insertText(QStringLiteral("bold italic "), bold);
    QTextCharFormat marks = f;
    marks.setFontUnderline(true);
    marks.setFontStrikeOut(true);
    marks.setForeground(QColor(0, 128, 0));
    marks.setBackground(QColor(255, 255, 0));
    c.insertText(QStringLiteral("marked"), marks);
    QTextCharFormat up = f;
    up.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    c.insertText(QStringLiteral("2"), up);
    up.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    up.setFontFamilies({QStringLiteral("Courier New")});
    // RTF counts font sizes in half points, so 7.5 is the finest kind of step it can hold, written
    // as 15.
    up.setFontPointSize(7.5);
    c.insertText(QStringLiteral("x"), up);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    // Whole pixels become whole twips, so nothing is lost to rounding: 48 gives 720, and the
    // hanging indent of -24 gives -360.
    centred.setLeftMargin(48);
    centred.setRightMargin(12);
    centred.setTextIndent(-24);
    centred.setTopMargin(4);
    centred.setBottomMargin(8);
    c.insertBlock(centred);
    c.insertText(QStringLiteral("centred \u0142\u4F60\U0001F600"), f);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    // One tab stop of each type, in a paragraph that stays empty, so the tabs and the alignment
    // have to survive without any text to carry them.
    right.setTabPositions({QTextOption::Tab(48, QTextOption::LeftTab),
        QTextOption::Tab(96, QTextOption::RightTab), QTextOption::Tab(120, QTextOption::CenterTab),
        QTextOption::Tab(200, QTextOption::DelimiterTab, '.')});
    c.insertBlock(right);
    QTextBlockFormat justified;
    // insertBlock() with a format replaces the previous block's format rather than adding to it,
    // so the tab stops above do not carry over.
    justified.setAlignment(Qt::AlignJustify);
    c.insertBlock(justified);
    c.insertText(QStringLiteral("last"), f);
    // The two code pages take different ways for U+0142, a number in 1252 and a byte in 1250, and
    // must end in the same document.
    QCOMPARE(roundTrip(d), signature(d));
    QCOMPARE(roundTrip(d, 1250), signature(d));
}

void RtfWriterTest::tablesRoundTrip()
{
    QTextDocument d;
    QTextCursor c(&d);
    c.insertText(QStringLiteral("before"));
    // Columns keep their widths; a table written without any gets the
    // writer's own, so these have theirs.
    QTextTableFormat widths;
    // Three different widths, 1500, 750 and 1200 twips, because RTF stores the right edges of
    // cells and widths have to be worked out from their differences.
    widths.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 100),
        QTextLength(QTextLength::FixedLength, 50), QTextLength(QTextLength::FixedLength, 80)});
    QTextTable* table = c.insertTable(2, 3, widths);
    table->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("a"));
    QTextCursor cell = table->cellAt(0, 1).firstCursorPosition();
    cell.insertText(QStringLiteral("b1"));
    // A second paragraph in the same cell, which must not be taken for the end of the cell.
    cell.insertBlock();
    cell.insertText(QStringLiteral("b2"));
    table->cellAt(1, 2).firstCursorPosition().insertText(QStringLiteral("f"));
    // The nested table follows text in its cell, so the signature lists "outer" at depth 1 and the
    // inner cells at depth 2.
    QTextCursor inner = table->cellAt(1, 0).firstCursorPosition();
    inner.insertText(QStringLiteral("outer"));
    QTextTable* nested = inner.insertTable(2, 2);
    nested->cellAt(0, 0).firstCursorPosition().insertText(QStringLiteral("n00"));
    nested->cellAt(1, 1).firstCursorPosition().insertText(QStringLiteral("n11"));
    QTextCursor end(&d);
    // A new cursor stands at the start of the document. It has to move behind the table for the
    // text to land in the block after it.
    end.movePosition(QTextCursor::End);
    end.insertText(QStringLiteral("after"));
    QCOMPARE(roundTrip(d), signature(d));

    // A table as the very first thing of the document.
    QTextDocument first;
    widths.setColumnWidthConstraints(
        {QTextLength(QTextLength::FixedLength, 20), QTextLength(QTextLength::FixedLength, 30)});
    // Qt keeps an empty block ahead of a table that starts a document. The round trip must give
    // back that one block, neither dropping it nor adding another.
    QTextTable* t = QTextCursor(&first).insertTable(1, 2, widths);
    t->cellAt(0, 1).firstCursorPosition().insertText(QStringLiteral("y"));
    QCOMPARE(roundTrip(first), signature(first));
}

void RtfWriterTest::picturesRoundTrip()
{
    QTextDocument d;
    // The picture has to be registered under the same name that the image format carries, or
    // neither signature() nor the document can find it.
    d.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mem:one")), sampleImage());
    QTextCursor c(&d);
    c.insertText(QStringLiteral("see "));
    QTextImageFormat image;
    image.setName(QStringLiteral("mem:one"));
    image.setWidth(40);
    image.setHeight(30);
    c.insertImage(image);
    c.insertImage(image);
    c.insertText(QStringLiteral(" here"));
    const QStringList before = signature(d);
    QCOMPARE(roundTrip(d), before);
    // Guards against a comparison of two documents that both lack the picture. The displayed 40 by
    // 30 pixels are 600 by 450 twips, while the picture itself is 4 by 3 pixels.
    QVERIFY(before.join(QLatin1Char('\n')).contains(QStringLiteral("image 600x450 of 4x3")));
}

void RtfWriterTest::charsetAndPitchFromAFile()
{
    // A Western document with Central European and Cyrillic fonts; their
    // text is in the code pages of their character sets.
    const QByteArray file
        = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0\\fprq2 Arial;}"
          "{\\f1\\froman\\fcharset238\\fprq2 Times New Roman;}{\\f2\\fmodern\\fcharset204\\fprq1 "
          "Courier New;}{\\f3\\fswiss Tahoma;}}\\f0 plain \\f1 \\'b3\\'f3d\\'9f \\f2 \\'c6\\'e8\\'e2 \\f3 "
          "none}";
    QTextDocument d;
    RtfReader::read(file, d);
    // Pitch 2 is variable and 1 is fixed. Tahoma declares neither a character set nor a pitch, so
    // its run must report -1 for both instead of a made-up value.
    const struct {
        QString text;
        int charset;
        int pitch;
    } runs[] = {{QStringLiteral("plain"), 0, 2}, {QStringLiteral("\u0142\u00F3d\u017A"), 238, 2},
        {QStringLiteral("\u0416\u0438\u0432"), 204, 1}, {QStringLiteral("none"), -1, -1}};
    for (const auto& run : runs)
        QCOMPARE(charsetAndPitch(d, run.text), qMakePair(run.charset, run.pitch));

    // The document's page, 1252, has no byte for U+0142 or for Cyrillic letters. The bytes checked
    // below can only come from the character set kept with each run.
    const QByteArray rtf = RtfWriter::write(d, RtfWriteOptions {1252});
    // Keyed by family, so of several entries for one family only the last would be kept. That
    // suits this document, where each family has one character set.
    QHash<QString, FontEntry> entries;
    for (const FontEntry& e : fontEntries(rtf))
        entries.insert(e.family, e);
    QCOMPARE(entries.value(QStringLiteral("Arial")).charset, 0);
    QCOMPARE(entries.value(QStringLiteral("Times New Roman")).charset, 238);
    QCOMPARE(entries.value(QStringLiteral("Times New Roman")).pitch, 2);
    QCOMPARE(entries.value(QStringLiteral("Courier New")).charset, 204);
    QCOMPARE(entries.value(QStringLiteral("Courier New")).pitch, 1);
    // A font that declares neither gets the document's set and its own pitch.
    QCOMPARE(entries.value(QStringLiteral("Tahoma")).charset, 0);
    QVERIFY(rtf.contains("\\'b3\\'f3d\\'9f"));
    QVERIFY(rtf.contains("\\'c6\\'e8\\'e2"));

    // Read back, each run has what its font declared; the font that
    // declared nothing now declares what was written for it.
    QTextDocument back;
    RtfReader::read(rtf, back);
    QCOMPARE(documentPlainText(back), documentPlainText(d));
    for (const auto& run : runs) {
        const QPair<int, int> expected = run.charset >= 0
            ? qMakePair(run.charset, run.pitch)
            : qMakePair(0, entries.value(QStringLiteral("Tahoma")).pitch);
        QCOMPARE(charsetAndPitch(back, run.text), expected);
    }
}

void RtfWriterTest::charsetAndPitchChosenInTheEditor()
{
    // As the font command sets them: a Greek font, a fixed one without a
    // character set, and one family in two character sets.
    QTextDocument d;
    QTextCursor c(&d);
    // A character set or pitch of -1 leaves the property unset, which is not the same as setting
    // 0: character set 0 is a real one, the Western.
    auto run = [&](const QString& text, const QString& family, int charset, int pitch) {
        QTextCharFormat f;
        f.setFontFamilies({family});
        if (charset >= 0)
            rtfformat::setCharset(f, charset);
        if (pitch >= 0)
            rtfformat::setPitch(f, rtfformat::Pitch(pitch));
        c.insertText(text, f);
    };
    run(QStringLiteral("\u0395\u03BB\u03BB\u03AC\u03B4\u03B1 "), QStringLiteral("DejaVu Sans"), 161,
        rtfformat::VariablePitch);
    run(QStringLiteral("mono "), QStringLiteral("Liberation Mono"), -1, rtfformat::FixedPitch);
    // Arial in two character sets needs two font table entries, since an entry holds only one.
    run(QStringLiteral("\u0142 "), QStringLiteral("Arial"), 238, -1);
    run(QStringLiteral("\u0436"), QStringLiteral("Arial"), 204, -1);
    const QByteArray rtf = RtfWriter::write(d, RtfWriteOptions {1252});
    // A list rather than a hash by family, because Arial is expected twice.
    QList<QString> written;
    for (const FontEntry& e : fontEntries(rtf))
        written.append(QStringLiteral("%1 %2 %3").arg(e.family).arg(e.charset).arg(e.pitch));
    QVERIFY2(
        written.contains(QStringLiteral("DejaVu Sans 161 2")), qPrintable(written.join(QLatin1Char('|'))));
    QVERIFY(written.contains(QStringLiteral("Liberation Mono 0 1")));
    // No pitch was set for Arial, so it depends on the fonts installed where the test runs, and
    // either value is accepted.
    QVERIFY(
        written.contains(QStringLiteral("Arial 238 2")) || written.contains(QStringLiteral("Arial 238 1")));
    QVERIFY(
        written.contains(QStringLiteral("Arial 204 2")) || written.contains(QStringLiteral("Arial 204 1")));
    QVERIFY(rtf.contains("\\fmodern\\fcharset0\\fprq1 Liberation Mono;"));
    // Each run's text is in the code page of its own character set.
    QVERIFY(rtf.contains("\\'c5\\'eb\\'eb\\'dc\\'e4\\'e1"));
    // U+0142 is b3 in code page 1250 and U+0436 is e6 in 1251.
    QVERIFY(rtf.contains("\\'b3"));
    QVERIFY(rtf.contains("\\'e6"));

    QTextDocument back;
    RtfReader::read(rtf, back);
    QCOMPARE(documentPlainText(back), documentPlainText(d));
    QCOMPARE(charsetAndPitch(back, QStringLiteral("\u0395")), qMakePair(161, 2));
    // The run had no character set before writing. It reads back as 0 because the writer has to
    // put one in the font table and takes the document's.
    QCOMPARE(charsetAndPitch(back, QStringLiteral("mono")), qMakePair(0, 1));
    QCOMPARE(charsetAndPitch(back, QStringLiteral("\u0142")).first, 238);
    QCOMPARE(charsetAndPitch(back, QStringLiteral("\u0436")).first, 204);
}

void RtfWriterTest::symbolFontsKeepTheirBytes_data()
{
    // Bytes as the writer spells them: printable ASCII as is, others in hex.
    QTest::addColumn<QByteArray>("font");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addRow("Symbol") << QByteArray("Symbol") << QByteArray("\\'b7 abc\\'d2\\'e5");
    QTest::addRow("Wingdings") << QByteArray("Wingdings") << QByteArray("\\'9f\\'a7\\'fc\\'d8!");
    QTest::addRow("Wingdings 2") << QByteArray("Wingdings 2") << QByteArray("P\\'a2");
    QTest::addRow("Wingdings 3") << QByteArray("Wingdings 3") << QByteArray("\\'c6");
    QTest::addRow("Webdings") << QByteArray("Webdings") << QByteArray("a");
    // These bytes must come back even though the reader has no matching Unicode character for
    // them.
    QTest::addRow("bytes without an equivalent") << QByteArray("Symbol") << QByteArray("\\'80\\'f0");
    QTest::addRow("symbol font without a table") << QByteArray("Marlett") << QByteArray("a\\'b7");
}

void RtfWriterTest::symbolFontsKeepTheirBytes()
{
    QFETCH(QByteArray, font);
    QFETCH(QByteArray, bytes);
    // \fcharset2 marks a symbol font. The same bytes serve as input and as expected output. Of the
    // two spaces before "after", the first ends \f0 and the second is text.
    const QByteArray file = "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times;}{\\f1\\fnil\\fcharset2 " + font
        + ";}}\\f1 " + bytes + "\\f0  after}";
    QTextDocument d;
    RtfReader::read(file, d);
    const QByteArray rtf = RtfWriter::write(d);
    // The writer numbers fonts itself, so the number is looked up by family and character set
    // instead of assuming the 1 of the input.
    int number = -1;
    for (const FontEntry& e : fontEntries(rtf)) {
        if (e.family == QLatin1String(font) && e.charset == 2)
            number = e.number;
    }
    QVERIFY2(number >= 0, rtf.constData());
    // The input states no size, so RTF's default of 24 half points, 12 points, is expected. Ending
    // the pattern with \plain ensures that the run holds these bytes and nothing more.
    const QByteArray run = "\\f" + QByteArray::number(number) + "\\fs24 " + bytes + "\\plain";
    QVERIFY2(rtf.contains(run), rtf.constData());
    QTextDocument back;
    RtfReader::read(rtf, back);
    QCOMPARE(documentPlainText(back), documentPlainText(d));
}

void RtfWriterTest::damagedLengthsStayNumbers()
{
    // Lengths at the ends of the integer range, read and written again.
    QTextDocument d;
    // The cell edges jump up, down and up again, so a width taken as a difference, -2147483647 -
    // 2147483647 = -4294967294, does not fit a 32-bit int. The picture likewise combines a huge
    // width with a huge scale.
    RtfReader::read(
        "{\\rtf1\\li2147483647\\fi-2147483647\\sa2147483647\\tx2147483647\\fs2147483647 a\\par"
        "\\trowd\\cellx2147483647\\cellx-2147483647\\cellx2147483647\\pard\\intbl b\\cell c\\cell\\row"
        "{\\pict\\pngblip\\picwgoal2147483647\\picscalex2147483647 00}}",
        d);
    const QByteArray rtf = RtfWriter::write(d);
    QTextDocument back;
    RtfReader::read(rtf, back);
    // Only the text is compared, not the lengths, which may change on the way.
    QCOMPARE(documentPlainText(back), documentPlainText(d));
    // The picture, which does not decode, is kept in a second row.
    QCOMPARE(documentPlainText(d), QStringLiteral("a\nb\nc\n\n\n\n\n"));
}

void RtfWriterTest::emptyAndEdgeDocuments_data()
{
    QTest::addColumn<QString>("text");
    // An empty document still has one block, and "a\n\n\n" has four, the last three empty.
    // Counting paragraph marks one too many or too few shows up as a block line more or less.
    QTest::addRow("empty") << QString();
    QTest::addRow("one empty line") << QStringLiteral("\n");
    QTest::addRow("trailing empty lines") << QStringLiteral("a\n\n\n");
    QTest::addRow("leading empty lines") << QStringLiteral("\n\na");
    // The signature includes the text of each run, so these characters must come back as they are,
    // neither dropped nor replaced.
    QTest::addRow("control characters") << QStringLiteral("\x01\x1f\x7f");
    QTest::addRow("braces only") << QStringLiteral("{{}}\\");
}

void RtfWriterTest::emptyAndEdgeDocuments()
{
    QFETCH(QString, text);
    QTextDocument d;
    d.setPlainText(text);
    QCOMPARE(roundTrip(d), signature(d));
}

void RtfWriterTest::corpusRoundTrip_data()
{
    QTest::addColumn<QString>("file");
    const QDir dir(QStringLiteral(KALAMO_CORPUS_DIR "/rtf"));
    // The folder comes from the build as a string literal. Skipping here, before any row exists,
    // skips the whole test instead of failing it where the samples are absent.
    if (!dir.exists())
        QSKIP("the RTF corpus is not beside the project (" KALAMO_CORPUS_DIR "/rtf)");
    // Sorted by name so that the rows keep a steady order. The name goes in through "%s" because
    // addRow() treats its first argument as a format, and a percent sign in a file name would be
    // misread.
    for (const QString& name : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name))
        QTest::addRow("%s", qPrintable(name)) << dir.filePath(name);
}

void RtfWriterTest::corpusRoundTrip()
{
    QFETCH(QString, file);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QTextDocument d;
    // The first reading is the reference. The test therefore shows that the writer keeps what the
    // reader made of a file, not that the reader understood the file fully.
    RtfReader::read(in.readAll(), d);
    QCOMPARE(roundTrip(d), signature(d));
}

// Supplies main() with an application object, which Qt needs before fonts can be used. The moc
// output is included after it because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(RtfWriterTest)
#include "tst_rtfwriter.moc"
