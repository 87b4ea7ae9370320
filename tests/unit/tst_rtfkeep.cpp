// What a page cannot show but keeps for its file: hidden text, links with
// their fields, and pictures the reader does not draw. Each is read (the
// text shown and what the runs carry), written and read again.

#include "platform/rtf/RtfKeptContent.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Writes hidden text in a short notation: bold runs stand in asterisks, a paragraph mark becomes
// <par>, and runs are joined by a bar. Hidden "hid" followed by bold "den" gives "hid|*den*".
QString hiddenOf(const QTextFormat& format)
{
    QStringList runs;
    for (const rtfkept::HiddenRun& run : rtfkept::hiddenText(format).runs) {
        QString text = run.text;
        // The separator is a single invisible character; spelled out, it can be typed in the
        // expected rows and seen in a failure message.
        text.replace(QChar::ParagraphSeparator, QStringLiteral("<par>"));
        runs << (run.format.fontWeight() >= QFont::Bold ? QStringLiteral("*%1*").arg(text) : text);
    }
    return runs.join(QLatin1Char('|'));
}

// Each paragraph and run with what it keeps: the hidden text it carries,
// its link and field, and a kept picture's words and bytes.
QStringList kept(const QTextDocument& d)
{
    // Collects one entry per paragraph, always starting with "par", and one per run, indented by
    // two spaces. An empty paragraph thus still leaves a "par", which keeps paragraph breaks
    // visible in the list.
    QStringList out;
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        QString line = QStringLiteral("par");
        if (rtfkept::hiddenId(block.blockFormat()))
            line += QStringLiteral(" hidden=") + hiddenOf(block.blockFormat());
        out << line;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            QString run = QStringLiteral("  ");
            // The text of an image fragment is just a placeholder character, so the size is
            // written instead. Sizes are rounded because they come from twips: 408 twips are 27.2
            // pixels and appear as 27.
            if (f.isImageFormat()) {
                const QTextImageFormat image = f.toImageFormat();
                run += QStringLiteral("picture %1x%2").arg(qRound(image.width())).arg(qRound(image.height()));
                const QVariant picture
                    = d.resource(QTextDocument::UserResource, rtfkept::keptPictureUrl(image.name()));
                // Pictures without a kept record have no such resource, and their entry stops
                // after the size. So the word "kept" tells the two kinds apart.
                if (picture.canConvert<rtfkept::KeptPicture>()) {
                    const rtfkept::KeptPicture p = picture.value<rtfkept::KeptPicture>();
                    run += QStringLiteral(" kept %1 %2")
                               .arg(QString::fromLatin1(p.words), QString::fromLatin1(p.data.toHex()));
                }
            } else {
                run += fragment.text();
            }
            // The order of these additions is fixed as bold, underline, link, field, hidden;
            // expected rows have to follow it.
            if (f.fontWeight() >= QFont::Bold)
                run += QStringLiteral(" bold");
            if (f.fontUnderline())
                run += QStringLiteral(" underline");
            if (f.isAnchor())
                run += QStringLiteral(" link=") + f.anchorHref();
            // The instruction is listed apart from the address, since both are stored: the address
            // for following the link, the instruction as it stood in the file.
            if (f.hasProperty(rtfkept::FieldInstructionProperty))
                run += QStringLiteral(" field{%1}").arg(f.stringProperty(rtfkept::FieldInstructionProperty));
            if (rtfkept::hiddenId(f))
                run += QStringLiteral(" hidden=") + hiddenOf(f);
            out << run;
        }
    }
    return out;
}

QByteArray rewritten(const QTextDocument& d)
{
    return RtfWriter::write(d);
}

// The fields of a link's runs, told apart by their id.
QList<int> fieldIds(const QTextDocument& d)
{
    // A field with several runs is listed once, because an id is added only if it differs from the
    // last one listed. Runs without a field in between do not matter, but a field resumed after
    // another one would be listed twice.
    QList<int> ids;
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // intProperty gives 0 for a run without the property, so 0 cannot serve as a field's
            // id.
            const int id = it.fragment().charFormat().intProperty(rtfkept::FieldIdProperty);
            if (id && (ids.isEmpty() || ids.last() != id))
                ids << id;
        }
    }
    return ids;
}

// Goes through the runs in document order and takes the kept record for each image found. A drawn
// picture has no such record and is passed over, so the size of the list is the number of pictures
// that could not be drawn.
QList<rtfkept::KeptPicture> keptPictures(const QTextDocument& d)
{
    QList<rtfkept::KeptPicture> pictures;
    for (QTextBlock block = d.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat())
                continue;
            const QVariant p
                = d.resource(QTextDocument::UserResource, rtfkept::keptPictureUrl(f.toImageFormat().name()));
            if (p.canConvert<rtfkept::KeptPicture>())
                pictures << p.value<rtfkept::KeptPicture>();
        }
    }
    return pictures;
}

} // namespace

// The data-driven test compares documents in the notation of kept(). The other tests look at what
// that notation leaves out: whether neighbouring links are separate fields, how often hidden text
// is written, and the images that stand in for kept pictures. The corpus test applies the same
// comparison to real files.
class RtfKeepTest : public QObject {
    Q_OBJECT

private slots:
    void keptThroughASave_data();
    void keptThroughASave();
    void linksStayTheirOwnFields();
    void hiddenTextIsWrittenOnceWhereItWas();
    void keptPicturesShareTheirBytes();
    void aKeptPictureShowsAsAFrameOfItsSize();
    void corpus_data();
    void corpus();
};

// Each row gives the RTF, the text shown and the list expected from kept(). Hidden text hangs on
// the next visible character of its paragraph; if none follows, it hangs on the paragraph itself.
// So "a{\v hid}b" puts it on "b", while the same text before \par puts it on the "par" entry.
void RtfKeepTest::keptThroughASave_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text"); // as the page shows it
    QTest::addColumn<QStringList>("runs");

    // Hidden text
    QTest::addRow("hidden between two letters")
        << QByteArray("{\\rtf1 a{\\v hid{\\b den}}b}") << QStringLiteral("ab")
        << QStringList {"par", "  a", "  b hidden=hid|*den*"};
    QTest::addRow("hidden at a paragraph's end")
        << QByteArray("{\\rtf1 a{\\v end}\\par b}") << QStringLiteral("a\nb")
        << QStringList {"par hidden=end", "  a", "par", "  b"};
    // The paragraph stays although nothing in it can be seen: the shown text starts with an empty
    // line.
    QTest::addRow("a paragraph of hidden text only")
        << QByteArray("{\\rtf1 {\\v only}\\par b}") << QStringLiteral("\nb")
        << QStringList {"par hidden=only", "par", "  b"};
    // The \par is inside the hidden group, so it does not end the paragraph: x and y share one,
    // and the mark is kept within the hidden text. The second \par is visible and separates as
    // usual.
    QTest::addRow("hidden paragraph mark joins the paragraphs")
        << QByteArray("{\\rtf1 x{\\v h\\par j}y\\par z}") << QStringLiteral("xy\nz")
        << QStringList {"par", "  x", "  y hidden=h<par>j", "par", "  z"};
    QTest::addRow("hidden switched by \\v0") << QByteArray("{\\rtf1 a\\v h\\v0 b}") << QStringLiteral("ab")
                                             << QStringList {"par", "  a", "  b hidden=h"};
    // A table in a text document has an empty paragraph before and after it, which accounts for
    // the first and last "par". The end of the cell works like the end of a paragraph, so the
    // hidden text hangs on the cell's paragraph.
    QTest::addRow("hidden text in a table cell")
        << QByteArray("{\\rtf1\\trowd\\cellx1000\\cellx2000\\intbl a{\\v h}\\cell b\\cell\\row}")
        << QStringLiteral("\na\nb\n") << QStringList {"par", "par hidden=h", "  a", "par", "  b", "par"};
    QTest::addRow("hidden text before a character past the BMP")
        << QByteArray("{\\rtf1 {\\v h}\\u-10179?\\u-8701?x}") << QString::fromUcs4(U"\U0001F603x")
        << QStringList {"par", "  " + QString::fromUcs4(U"\U0001F603") + " hidden=h", "  x"};
    // Hidden text is decoded like visible text: b3 in code page 1250 is U+0142, and "a" in the
    // symbol font is U+03B1. The change of font makes two runs, hence the bar.
    QTest::addRow("hidden symbol-font and code-page text")
        << QByteArray("{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
                      "\\f0 a{\\v\\'b3{\\f1 a}}b}")
        << QStringLiteral("ab") << QStringList {"par", "  a", "  b hidden=\u0142|\u03B1"};

    // Links
    QTest::addRow("a link keeps its look and field")
        << QByteArray("{\\rtf1 a {\\field{\\*\\fldinst HYPERLINK \"http://x.org/\"}{\\fldrslt {\\ul go}"
                      "{\\b  there}}} b}")
        << QStringLiteral("a go there b")
        << QStringList {"par", "  a ", "  go underline link=http://x.org/ field{HYPERLINK \"http://x.org/\"}",
               "   there bold link=http://x.org/ field{HYPERLINK \"http://x.org/\"}", "   b"};
    // The pieces are joined as they stand. The space after a control word only ends that word, so
    // no space remains between HYPERLINK and the quote, and the address must still be found. The
    // \datafield group does not belong to the instruction.
    QTest::addRow("instruction spread over groups and words")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst {\\loch\\f0 HYPERLINK}{\\hich \"http://x/\\'e9\"}"
                      "{\\*\\datafield 00ff}}{\\fldrslt x}}}")
        << QStringLiteral("x")
        << QStringList {"par", "  x link=http://x/\u00E9 field{HYPERLINK\"http://x/\u00E9\"}"};
    // Four backslashes here are two in the RTF, which is one escaped backslash in the instruction.
    // With \l and no address, the link is "#" and the bookmark's name.
    QTest::addRow("a bookmark within the document")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \\\\l \"_Toc1\" \\\\o \"tip\"}{\\fldrslt up}}}")
        << QStringLiteral("up")
        << QStringList {"par", "  up link=#_Toc1 field{HYPERLINK \\l \"_Toc1\" \\o \"tip\"}"};
    // Lower case, no quotes and no \* before the instruction: each is accepted. The bookmark is
    // added to the address after a "#".
    QTest::addRow("an address and a bookmark")
        << QByteArray("{\\rtf1{\\field{\\fldinst hyperlink http://a/b \\\\l top}{\\fldrslt ab}}}")
        << QStringLiteral("ab")
        << QStringList {"par", "  ab link=http://a/b#top field{hyperlink http://a/b \\l top}"};
    // HYPERLINK without an address makes no link. With no link and no change of format, all of "3
    // none" is one run.
    QTest::addRow("other fields show their result, no link") << QByteArray(
        "{\\rtf1{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}} {\\field{\\*\\fldinst HYPERLINK}"
        "{\\fldrslt none}}}") << QStringLiteral("3 none") << QStringList {"par", "  3 none"};
    // The link applies to the inner result alone. After it, "c" has to return to the outer state,
    // with no link.
    QTest::addRow("a link inside another field's result")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst IF 1}{\\fldrslt a{\\field{\\*\\fldinst HYPERLINK \"u\"}"
                      "{\\fldrslt b}}c}}}")
        << QStringLiteral("abc") << QStringList {"par", "  a", "  b link=u field{HYPERLINK \"u\"}", "  c"};
    // \plain resets the character format, but the link comes from the surrounding field and has to
    // survive it.
    QTest::addRow("plain inside a result keeps the link")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt \\plain\\b x}}}")
        << QStringLiteral("x") << QStringList {"par", "  x bold link=u field{HYPERLINK \"u\"}"};
    // The picture carries the link just like the text next to it. It states no size, so it gets
    // the default of 96 by 96 pixels.
    QTest::addRow("a picture within a link")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt {\\pict\\emfblip 0d}x}}}")
        << QStringLiteral("x")
        << QStringList {"par", "  picture 96x96 kept \\emfblip 0d link=u field{HYPERLINK \"u\"}",
               "  x link=u field{HYPERLINK \"u\"}"};
    // One run can carry both: the hidden text hangs on the "x" and takes no link entry of its own.
    QTest::addRow("hidden text within a link")
        << QByteArray("{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt {\\v h}x}}}")
        << QStringLiteral("x") << QStringList {"par", "  x link=u field{HYPERLINK \"u\"} hidden=h"};

    // Pictures the reader does not draw
    QTest::addRow("metafile with its size, scaling and cropping")
        << QByteArray("{\\rtf1 a{\\pict\\picscalex50\\picscaley99\\piccropl10\\picw1058\\pich720\\picwgoal600"
                      "\\pichgoal408\\wmetafile8\\bliptag-5{\\*\\blipuid 52f7}\n0102ABcd\n0e}b}")
        << QStringLiteral("ab")
        << QStringList {"par", "  a",
               "  picture 20x27 kept \\picscalex50\\picscaley99\\piccropl10\\picw1058\\pich720\\picwgoal600"
               "\\pichgoal408\\wmetafile8 0102abcd0e",
               "  b"};
    // Without goal sizes, a metafile's \picw and \pich count hundredths of a millimetre: 2540 is
    // one inch or 96 pixels, 1270 is 48.
    QTest::addRow("metafile sized by its extent")
        << QByteArray("{\\rtf1{\\pict\\wmetafile8\\picw2540\\pich1270 0a}}") << QString()
        << QStringList {"par", "  picture 96x48 kept \\wmetafile8\\picw2540\\pich1270 0a"};
    // After \bin3 and one space, three raw bytes follow. The second is a closing brace, which must
    // be taken as data and not as the end of the group. The goal of 720 twips is half an inch, 48
    // pixels.
    QTest::addRow("enhanced metafile as binary data")
        << QByteArray("{\\rtf1{\\pict\\emfblip\\picwgoal720\\pichgoal720\\bin3 ") + QByteArray("\x01}\x7f", 3)
            + "}}"
        << QString()
        << QStringList {"par", "  picture 48x48 kept \\emfblip\\picwgoal720\\pichgoal720 017d7f"};
    // For a bitmap \picw and \pich are pixels already, so 16 by 1 is used unchanged.
    QTest::addRow("device bitmap with its layout")
        << QByteArray("{\\rtf1{\\pict\\wbitmap0\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2\\picw16\\pich1 "
                      "ffff}}")
        << QString()
        << QStringList {"par",
               "  picture 16x1 kept \\wbitmap0\\wbmbitspixel1\\wbmplanes1\\wbmwidthbytes2\\picw16\\pich1 "
               "ffff"};
    // The two bytes are no PNG, so decoding fails and the picture is kept with its bytes instead
    // of being dropped.
    QTest::addRow("damaged PNG, no size at all")
        << QByteArray("{\\rtf1{\\pict\\pngblip 0011}}") << QString()
        << QStringList {"par", "  picture 96x96 kept \\pngblip 0011"};
    // Three pictures are in the shape, one is expected. The "pib" property holds the shape's
    // picture; the fill's picture and the one in \shprslt are not used, or the picture would
    // appear twice.
    QTest::addRow("picture of a shape, not its stand-in")
        << QByteArray("{\\rtf1 a{\\shp{\\*\\shpinst\\shpleft0{\\sp{\\sn shapeType}{\\sv 75}}{\\sp{\\sn pib}"
                      "{\\sv {\\pict\\emfblip\\picwgoal1440\\pichgoal720 0a0b}}}{\\sp{\\sn fillBlip}"
                      "{\\sv {\\pict\\emfblip 00}}}}{\\shprslt{\\pict\\wmetafile8 0c}}}b}")
        << QStringLiteral("ab")
        << QStringList {
               "par", "  a", "  picture 96x48 kept \\emfblip\\picwgoal1440\\pichgoal720 0a0b", "  b"};
    // With no "pib" property, the content of \shprslt is shown, text and picture both. The text
    // box inside \shpinst is left out.
    QTest::addRow("shape without a picture shows its stand-in")
        << QByteArray("{\\rtf1{\\shp{\\*\\shpinst{\\sp{\\sn shapeType}{\\sv 202}}{\\shptxt box}}"
                      "{\\shprslt text{\\pict\\wmetafile8 0c}}}}")
        << QStringLiteral("text") << QStringList {"par", "  text", "  picture 96x96 kept \\wmetafile8 0c"};
    // The same picture is stored twice for old and new readers; the \shppict one is taken and
    // \nonshppict skipped. 300 by 150 twips are 20 by 10 pixels.
    QTest::addRow("enhanced metafile of a new-style picture")
        << QByteArray(
               "{\\rtf1{\\*\\shppict{\\pict\\emfblip\\picwgoal300\\pichgoal150 0d}}{\\nonshppict{\\pict"
               "\\wmetafile8 0e}}}")
        << QString() << QStringList {"par", "  picture 20x10 kept \\emfblip\\picwgoal300\\pichgoal150 0d"};
    // Of the object, the picture in its \result is taken and \objdata is not shown. The picture in
    // \mmathPict is an entry of its own. 150 twips are 10 pixels.
    QTest::addRow("an equation's picture")
        << QByteArray(
               "{\\rtf1 x{\\object\\objemb{\\*\\objclass Equation.3}{\\*\\objdata 0102}{\\result{\\pict"
               "\\wmetafile8\\picwgoal150\\pichgoal150 0f}}}{\\mmathPict{\\pict\\emfblip\\picwgoal150"
               "\\pichgoal150 1f}}}")
        << QStringLiteral("x")
        << QStringList {"par", "  x", "  picture 10x10 kept \\wmetafile8\\picwgoal150\\pichgoal150 0f",
               "  picture 10x10 kept \\emfblip\\picwgoal150\\pichgoal150 1f"};
    // A picture is a visible character too, so hidden text before it hangs on the picture.
    QTest::addRow("hidden text before a kept picture")
        << QByteArray("{\\rtf1{\\v h}{\\pict\\emfblip 0d}}") << QString()
        << QStringList {"par", "  picture 96x96 kept \\emfblip 0d hidden=h"};
}

void RtfKeepTest::keptThroughASave()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, runs);
    QTextDocument d;
    RtfReader::read(rtf, d);
    QCOMPARE(documentPlainText(d), text);
    QCOMPARE(kept(d), runs);

    // The saved bytes are not compared, since the same content can be written in more than one
    // way. Reading them again has to give the same text and runs, which covers writer and reader
    // together.
    const QByteArray saved = rewritten(d);
    QTextDocument back;
    RtfReader::read(saved, back);
    QCOMPARE(documentPlainText(back), text);
    QCOMPARE(kept(back), runs);
}

void RtfKeepTest::linksStayTheirOwnFields()
{
    // Two links to the same address side by side stay two links; the
    // result of one spread over two paragraphs is one in each.
    QTextDocument d;
    RtfReader::read(
        "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt a}}{\\field{\\*\\fldinst HYPERLINK "
        "\"u\"}{\\fldrslt b}}{\\field{\\*\\fldinst HYPERLINK \"v\"}{\\fldrslt c\\par d}}}",
        d);
    // The third link has runs in two paragraphs, but the reader gave them one id, so there are
    // three fields and not four.
    QCOMPARE(fieldIds(d).size(), 3);
    const QByteArray saved = rewritten(d);
    QCOMPARE(saved.count("{\\field{\\*\\fldinst HYPERLINK \"u\"}{\\fldrslt "), 2);
    // The link over two paragraphs is written as one field in each. Reading that back gives four
    // ids, so the count of 3 before and 4 after is intended.
    QCOMPARE(saved.count("{\\field{\\*\\fldinst HYPERLINK \"v\"}{\\fldrslt "), 2);
    QTextDocument back;
    RtfReader::read(saved, back);
    QCOMPARE(fieldIds(back).size(), 4);
    // Both runs have the same look and address. They stay two runs because their field ids differ;
    // with equal formats they would merge into one.
    QCOMPARE(kept(back).filter(QStringLiteral("link=u")).size(), 2);

    // A link the page got from elsewhere (pasted) goes out as a field too.
    QTextDocument pasted;
    QTextCursor c(&pasted);
    // The format has an address but no instruction and no field id, unlike a link from the reader.
    // The writer has to make the instruction from the address, and escape the quotes in it with
    // backslashes, so that the reader finds the same address again.
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("http://x/\"q\""));
    c.insertText(QStringLiteral("see"), link);
    QTextDocument again;
    RtfReader::read(rewritten(pasted), again);
    QCOMPARE(kept(again),
        (QStringList {"par", "  see link=http://x/\"q\" field{HYPERLINK \"http://x/\\\"q\\\"\"}"}));
}

void RtfKeepTest::hiddenTextIsWrittenOnceWhereItWas()
{
    // Typing after the character that carries the hidden text gives the
    // new characters its format; the hidden text still goes out once,
    // before the first of them.
    QTextDocument d;
    RtfReader::read("{\\rtf1 a{\\v h}b\\par c}", d);
    QTextCursor c(&d);
    // Position 2 is between "b" and the paragraph's end. Text inserted there takes the format of
    // "b", and with it the reference to the hidden text.
    c.setPosition(2);
    c.insertText(QStringLiteral("xy"));
    // A paragraph split after it leaves the hidden text where it was.
    c.insertBlock();
    const QByteArray saved = rewritten(d);
    QCOMPARE(saved.count("\\v h}"), 1);
    QTextDocument back;
    RtfReader::read(saved, back);
    QCOMPARE(documentPlainText(back), QStringLiteral("abxy\n\nc"));
    // After reading, "b" alone carries the hidden text and "xy" is a plain run. Had the text been
    // written for each character, it would turn up again further on.
    QCOMPARE(kept(back).mid(0, 4), (QStringList {"par", "  a", "  b hidden=h", "  xy"}));
}

void RtfKeepTest::keptPicturesShareTheirBytes()
{
    // The same picture at two sizes: two frames, one copy of its bytes.
    const QByteArray data = QByteArray(4096, '\x5a').toHex();
    QTextDocument d;
    RtfReader::read(
        "{\\rtf1{\\pict\\emfblip\\picwgoal300 " + data + "}{\\pict\\emfblip\\picwgoal600 " + data + "}}", d);
    const QList<rtfkept::KeptPicture> pictures = keptPictures(d);
    QCOMPARE(pictures.size(), 2);
    // The widths of 300 and 600 twips are among the words, so each record has to keep its own
    // words.
    QVERIFY(pictures[0].words != pictures[1].words);
    QCOMPARE(pictures[0].data.constData(), pictures[1].data.constData());
}

void RtfKeepTest::aKeptPictureShowsAsAFrameOfItsSize()
{
    QTextDocument d;
    RtfReader::read("{\\rtf1{\\pict\\wmetafile8\\picwgoal1440\\pichgoal720 01}{\\pict\\emfblip\\picwgoal1440"
                    "\\pichgoal720 02}}",
        d);
    QList<QImage> frames;
    for (auto it = d.begin().begin(); !it.atEnd(); ++it) {
        // The image's name leads to the frame drawn on the page. The record with the original
        // bytes is stored as a different resource type, so the two do not get in each other's way.
        const QString name = it.fragment().charFormat().toImageFormat().name();
        frames << d.resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>();
    }
    QCOMPARE(frames.size(), 2);
    // The two pictures differ in kind and bytes and agree only in size: 1440 by 720 twips, which
    // is 96 by 48 pixels.
    const QImage& frame = frames[0];
    // Drawn at the size it is shown at: a line round it, a cross in it.
    QCOMPARE(frame.size(), QSize(96, 48));
    const QRgb line = frame.pixel(0, 0);
    // At x = 10 the diagonals pass near y = 5 and y = 42, so y = 24 lies between them and shows
    // the background.
    const QRgb inside = frame.pixel(10, 24);
    QVERIFY(line != inside);
    // Last column and last row, as pixels count from 0: the border has to lie fully inside the
    // image.
    QCOMPARE(frame.pixel(95, 47), line);
    QCOMPARE(frame.pixel(48, 0), line);
    QCOMPARE(frame.pixel(0, 24), line);
    // The middle of the frame, where the two lines of the cross meet.
    QCOMPARE(frame.pixel(48, 24), line);
    // Frames of one size share their image.
    QCOMPARE(frames[1].cacheKey(), frame.cacheKey());
}

void RtfKeepTest::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("links");
    QTest::addColumn<int>("pictures");
    const QDir dir(QStringLiteral(KALAMO_CORPUS_DIR "/rtf"));
    // Skipping in the data function leaves out the whole test, so a tree without the corpus does
    // not fail.
    if (!dir.exists())
        QSKIP("the RTF corpus is not beside the project (" KALAMO_CORPUS_DIR "/rtf)");
    // The files with links and with pictures the reader does not draw.
    QTest::addRow("CasparCG-server--license.rtf") << dir.filePath("CasparCG-server--license.rtf") << 3 << 0;
    QTest::addRow("RtfPipe--japanese.rtf") << dir.filePath("RtfPipe--japanese.rtf") << 24 << 0;
    QTest::addRow("striprtf--mac_textedit_hyperlink.rtf")
        << dir.filePath("striprtf--mac_textedit_hyperlink.rtf") << 2 << 0;
    QTest::addRow("rtf.js--hyperlink--source.rtf") << dir.filePath("rtf.js--hyperlink--source.rtf") << 2 << 0;
    QTest::addRow("Pixed--EULA.rtf") << dir.filePath("Pixed--EULA.rtf") << 1 << 0;
    // A picture embedded as an object: its metafile, as \bin bytes.
    QTest::addRow("tika--testBinControlWord.rtf") << dir.filePath("tika--testBinControlWord.rtf") << 0 << 1;
}

// The expected links are counted by field id and not by run, so a link with several formats counts
// once.
void RtfKeepTest::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, links);
    QFETCH(int, pictures);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    QTextDocument d;
    RtfReader::read(data, d);
    QCOMPARE(fieldIds(d).size(), links);
    const QList<rtfkept::KeptPicture> kept = keptPictures(d);
    QCOMPARE(kept.size(), pictures);
    // The kept data is binary, so it is found in the file only where the file has raw \bin bytes.
    // A picture stored as hex digits would need its digits compared instead.
    for (const rtfkept::KeptPicture& picture : kept) {
        // The bytes as the file has them, after the words that describe them.
        const qsizetype words = data.indexOf(picture.words.left(12));
        QVERIFY(words >= 0);
        // The search starts at the words, and a hit has to lie behind them; only the first 64
        // bytes are compared.
        QVERIFY(data.indexOf(picture.data.left(64), words) > words);
    }
    QTextDocument back;
    RtfReader::read(rewritten(d), back);
    // The local list named kept hides the function, so the function is called through "::".
    // Comparing both documents with each other needs no expected list for each file.
    QCOMPARE(::kept(back), ::kept(d));
    QCOMPARE(documentPlainText(back), documentPlainText(d));
}

// Documents need fonts and the frames are drawn images, so the test runs with a GUI application.
QTEST_MAIN(RtfKeepTest)
#include "tst_rtfkeep.moc"
