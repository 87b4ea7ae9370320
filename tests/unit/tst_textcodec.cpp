/*
 * Checks that bytes read into editor text and written again come back unchanged, whatever their
 * encoding, line ends or errors. Most cases call decodeText with an ANSI code page, then pass the
 * text and a copy of the returned TextFormat to encodeText, which may alter that format. The
 * functions ending in _data fill a table, and Qt Test runs the function of the same name once for
 * each row. No state passes from one case to another.
 */
#include "platform/text/CodePage.h"
#include "platform/text/TextCodec.h"

#include <QRandomGenerator>
#include <QTest>

class TextCodecTest : public QObject {
    Q_OBJECT

private slots:
    void everyByteOfEachCodePageSurvives_data();
    void everyByteOfEachCodePageSurvives();
    void doubleBytePairsSurvive();
    void encodeNeverSubstitutes();
    void decodeDetects_data();
    void decodeDetects();
    void anyBytesSurviveReadThenWrite_data();
    void anyBytesSurviveReadThenWrite();
    void randomBytesSurvive();
    void textOutgrowingItsCodePageIsWrittenAsUtf8();
    void lineEnds_data();
    void lineEnds();
    void ansiCodePageOfLocale_data();
    void ansiCodePageOfLocale();
    void utf8Detection_data();
    void utf8Detection();
    void byteDecoderKeepsUnfinishedSequences();
};

void TextCodecTest::everyByteOfEachCodePageSurvives_data()
{
    QTest::addColumn<int>("codePage");
    // Only single-byte pages belong here, since the test expects 256 bytes to give 256 characters;
    // double-byte pages have their own test.
    for (int cp : {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 437, 850, 866, 10000, 10007})
        QTest::addRow("%d", cp) << cp;
}

void TextCodecTest::everyByteOfEachCodePageSurvives()
{
    QFETCH(int, codePage);
    const CodePage* page = CodePage::get(codePage);
    QVERIFY2(page, "the platform has no converter for this code page");
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = page->decode(all);
    // One UTF-16 unit for each byte, including bytes the page assigns no character to. Two bytes
    // decoded to the same unit could not both come back.
    QCOMPARE(text.size(), 256);
    QByteArray back;
    QVERIFY(page->encode(text, back));
    QCOMPARE(back, all);
    // Through the plain-text codec as well, with the code page as ANSI.
    const DecodedText decoded = decodeText(all, codePage);
    // encodeText takes the format by reference and may switch its encoding, so it gets a copy.
    TextFormat format = decoded.format;
    // From 0x80 on the bytes are not valid UTF-8, so the code page is used. LF (10) comes before
    // CR (13), so this pass also covers a stray CR in a file with LF line ends.
    QCOMPARE(encodeText(decoded.text, format), all);
}

void TextCodecTest::doubleBytePairsSurvive()
{
    for (int cp : {932, 936, 949, 950}) {
        const CodePage* page = CodePage::get(cp);
        QVERIFY(page);
        QVERIFY(page->isDoubleByte());
        QByteArray bytes;
        // 127 lead bytes times 192 trail bytes make 24,384 pairs, assigned or not. In 932 some of
        // these leads, such as 0xA1, are characters by themselves, so the decoder may split the
        // run differently from the loop; only the whole run is compared.
        for (int lead = 0x81; lead < 0x100; ++lead) {
            for (int trail = 0x40; trail < 0x100; ++trail) {
                bytes.append(char(lead));
                bytes.append(char(trail));
            }
        }
        const QString text = page->decode(bytes);
        QByteArray back;
        QVERIFY(page->encode(text, back));
        QCOMPARE(back, bytes);
    }
    // A known character, because the round trip alone would also pass with a wrong but reversible
    // mapping.
    QCOMPARE(CodePage::get(932)->decode("\x82\xa0"), QStringLiteral("\u3042"));
}

void TextCodecTest::encodeNeverSubstitutes()
{
    const CodePage* page = CodePage::get(1252);
    QByteArray out;
    QVERIFY(!page->encode(QStringLiteral("\u0100"), out)); // ICU would write "A"
    QVERIFY(!page->canEncode(QStringLiteral("a\u4F60")));
    QVERIFY(page->canEncode(QStringLiteral("caf\u00E9 \u20AC")));
    out.clear();
    QVERIFY(page->encode(QStringLiteral("\u20AC"), out));
    QCOMPARE(out, QByteArray("\x80"));
}

void TextCodecTest::decodeDetects_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("bom");
    QTest::addColumn<QString>("text");
    // ASCII is valid UTF-8 too, yet it counts as the code page, so an accented letter typed later
    // is still written in ANSI when the page has it.
    QTest::addRow("ascii is ansi") << QByteArray("abc") << int(TextEncoding::CodePage) << false
                                   << QStringLiteral("abc");
    QTest::addRow("utf-8") << QByteArray("\xc5\xbc") << int(TextEncoding::Utf8) << false
                           << QStringLiteral("\u017C");
    QTest::addRow("utf-8 bom") << QByteArray("\xef\xbb\xbfx") << int(TextEncoding::Utf8) << true
                               << QStringLiteral("x");
    // The length is given because the data holds NUL bytes, where the constructor would otherwise
    // stop. After the mark come 78 00 for x and 3D D8 00 DE for the surrogate pair D83D DE00.
    QTest::addRow("utf-16le bom") << QByteArray("\xff\xfex\x00\x3d\xd8\x00\xde", 8)
                                  << int(TextEncoding::Utf16LE) << true << QString::fromUcs4(U"x\U0001F600");
    QTest::addRow("utf-16be bom") << QByteArray("\xfe\xff\x00x", 4) << int(TextEncoding::Utf16BE) << true
                                  << QStringLiteral("x");
    QTest::addRow("ansi") << QByteArray("Zbi\xf3r") << int(TextEncoding::CodePage) << false
                          << QStringLiteral("Zbi\u00F3r");
    // F3 opens a sequence that never continues, so the mark does not count as one: all four bytes
    // become 1252 characters and bom is false.
    QTest::addRow("broken utf-8 after a bom is ansi")
        << QByteArray("\xef\xbb\xbf\xf3") << int(TextEncoding::CodePage) << false
        << QStringLiteral("\u00EF\u00BB\u00BF\u00F3");
}

void TextCodecTest::decodeDetects()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(bool, bom);
    QFETCH(QString, text);
    const DecodedText decoded = decodeText(bytes, 1252);
    QCOMPARE(int(decoded.format.encoding), encoding);
    QCOMPARE(decoded.format.bom, bom);
    QCOMPARE(decoded.text, text);
    TextFormat format = decoded.format;
    // The text leaves the mark out, so format.bom alone has to bring it back.
    QCOMPARE(encodeText(decoded.text, format), bytes);
}

void TextCodecTest::anyBytesSurviveReadThenWrite_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("ansi");
    QTest::addRow("1252 bytes without a character") << QByteArray("\x81\x8d\x8f\x90\x9d") << 1252;
    QTest::addRow("mixed line ends, CR LF first") << QByteArray("a\r\nb\nc\rd\r\n") << 1252;
    QTest::addRow("mixed line ends, LF first") << QByteArray("a\nb\r\nc\rd") << 1252;
    QTest::addRow("mixed line ends, CR first") << QByteArray("a\rb\r\nc\nd\r") << 1252;
    QTest::addRow("NUL and control bytes") << QByteArray("a\0b\x01\x1a\x7f", 6) << 1252;
    QTest::addRow("odd-sized data after a UTF-16 mark") << QByteArray("\xff\xfe\x41") << 1252;
    // D800, a high surrogate, is followed by 0041 instead of a low one.
    QTest::addRow("UTF-16 with an unpaired surrogate") << QByteArray("\xff\xfe\x00\xd8\x41\x00", 6) << 1252;
    QTest::addRow("lone lead byte in 932") << QByteArray("a\x82") << 932;
    // 0x20 lies below 0x40, the lowest trail byte, so 0x81 has no partner.
    QTest::addRow("bad trail in 936") << QByteArray("\x81\x20x") << 936;
    // The leading A0 makes the data invalid as UTF-8, so E2 80 A9 is read as three 1252 characters
    // and not as the separator U+2029.
    QTest::addRow("no-break spaces and separators") << QByteArray("\xa0 \xe2\x80\xa9") << 1252;
    QTest::addRow("empty") << QByteArray() << 1252;
}

void TextCodecTest::anyBytesSurviveReadThenWrite()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, ansi);
    const DecodedText decoded = decodeText(bytes, ansi);
    QVERIFY(!decoded.text.contains(QLatin1Char('\r'))); // the editor cannot hold one
    TextFormat format = decoded.format;
    QCOMPARE(encodeText(decoded.text, format), bytes);
    // Unedited text must not push the format to UTF-8, as text outgrowing its page does.
    QCOMPARE(format, decoded.format);
}

void TextCodecTest::randomBytesSurvive()
{
    // The fixed seed repeats the same 200 arrays, of 1 to 399 bytes, on each run, so a failure can
    // be reproduced.
    QRandomGenerator random(20261218);
    for (int round = 0; round < 200; ++round) {
        QByteArray bytes(random.bounded(1, 400), '\0');
        for (char& b : bytes)
            b = char(random.bounded(256));
        for (int ansi : {1252, 1250, 932}) {
            const DecodedText decoded = decodeText(bytes, ansi);
            TextFormat format = decoded.format;
            QCOMPARE(encodeText(decoded.text, format), bytes);
        }
    }
}

void TextCodecTest::textOutgrowingItsCodePageIsWrittenAsUtf8()
{
    TextFormat format = decodeText("caf\xe9\r\n", 1252).format;
    QCOMPARE(format.encoding, TextEncoding::CodePage);
    // 1252 has no U+4F60, so the whole text moves to UTF-8: the E9 read as one byte is written as
    // C3 A9. The line end stays CR LF.
    const QByteArray written = encodeText(QStringLiteral("caf\u00E9 \u4F60\n"), format);
    QCOMPARE(written, QByteArray("caf\xc3\xa9 \xe4\xbd\xa0\r\n"));
    QCOMPARE(format.encoding, TextEncoding::Utf8);
    QVERIFY(!written.contains('?'));
}

void TextCodecTest::lineEnds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lineEnd");
    QTest::addColumn<QString>("text");
    QTest::addRow("crlf") << QByteArray("a\r\nb") << int(LineEnd::CrLf) << QStringLiteral("a\nb");
    QTest::addRow("lf") << QByteArray("a\nb\n") << int(LineEnd::Lf) << QStringLiteral("a\nb\n");
    QTest::addRow("cr") << QByteArray("a\rb") << int(LineEnd::Cr) << QStringLiteral("a\nb");
    QTest::addRow("none") << QByteArray("ab") << int(LineEnd::Lf) << QStringLiteral("ab");
    // CR LF is the line end here, and "\n" stands for it. The lone LF would come back as CR LF if
    // it were "\n" too, so it is held as U+2028.
    QTest::addRow("stray lf in crlf")
        << QByteArray("a\r\nb\nc") << int(LineEnd::CrLf) << QStringLiteral("a\nb\u2028c");
    // A stray CR gets a different mark, U+240D, so that writing can tell it from a stray LF.
    QTest::addRow("stray cr in lf") << QByteArray("a\nb\rc") << int(LineEnd::Lf)
                                    << QStringLiteral("a\nb\u240Dc");
}

void TextCodecTest::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lineEnd);
    QFETCH(QString, text);
    const DecodedText decoded = decodeText(bytes, 1252);
    QCOMPARE(int(decoded.format.lineEnd), lineEnd);
    QCOMPARE(decoded.text, text);
    // textFormatOf has to reach the same answer from the bytes without handing out the text.
    QCOMPARE(int(textFormatOf(bytes, 1252).lineEnd), lineEnd);
    // Lines the user adds get the file's own line end.
    TextFormat format = decoded.format;
    const QByteArray added = encodeText(decoded.text + QStringLiteral("\nz"), format);
    const QByteArray end = lineEnd == int(LineEnd::CrLf) ? "\r\n" : lineEnd == int(LineEnd::Cr) ? "\r" : "\n";
    QCOMPARE(added, bytes + end + "z");
}

void TextCodecTest::ansiCodePageOfLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("codePage");
    QTest::addRow("Polish") << QStringLiteral("pl_PL.UTF-8") << 1250;
    QTest::addRow("Czech") << QStringLiteral("cs_CZ") << 1250;
    QTest::addRow("Russian") << QStringLiteral("ru-RU") << 1251;
    // The charset after the dot has no say: the language gives 1253, the Windows page, just as
    // ja_JP.eucJP gives 932.
    QTest::addRow("Greek") << QStringLiteral("el_GR.ISO-8859-7") << 1253;
    QTest::addRow("Turkish") << QStringLiteral("tr_TR") << 1254;
    QTest::addRow("Hebrew") << QStringLiteral("he_IL") << 1255;
    QTest::addRow("Arabic") << QStringLiteral("ar_EG") << 1256;
    QTest::addRow("Lithuanian") << QStringLiteral("lt_LT") << 1257;
    QTest::addRow("Vietnamese") << QStringLiteral("vi_VN") << 1258;
    QTest::addRow("Thai") << QStringLiteral("th_TH") << 874;
    QTest::addRow("Japanese") << QStringLiteral("ja_JP.eucJP") << 932;
    // The language alone is not enough for Chinese; the territory picks between 936 and 950.
    QTest::addRow("Simplified Chinese") << QStringLiteral("zh_CN") << 936;
    QTest::addRow("Traditional Chinese") << QStringLiteral("zh_TW") << 950;
    QTest::addRow("Korean") << QStringLiteral("ko_KR") << 949;
    // The modifier matters: Latin script puts Serbian on 1250.
    QTest::addRow("Serbian Latin") << QStringLiteral("sr_RS@latin") << 1250;
    QTest::addRow("English") << QStringLiteral("en_US.UTF-8") << 1252;
    QTest::addRow("German") << QStringLiteral("de_DE") << 1252;
    QTest::addRow("C") << QStringLiteral("C") << 1252;
    QTest::addRow("POSIX") << QStringLiteral("POSIX") << 1252;
}

void TextCodecTest::ansiCodePageOfLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, codePage);
    QCOMPARE(ansiCodePageForLocale(locale), codePage);
}

void TextCodecTest::utf8Detection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addRow("ascii") << QByteArray("abc") << true;
    QTest::addRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    // These bits spell 2F, a slash, which must take one byte; the next row spreads the same value
    // over three.
    QTest::addRow("overlong") << QByteArray("\xc0\xaf") << false;
    QTest::addRow("overlong three") << QByteArray("\xe0\x80\xaf") << false;
    // The bits give U+D800, which UTF-8 may not carry.
    QTest::addRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // The bits give 0x110000, one past the last code point.
    QTest::addRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::addRow("cut short") << QByteArray("a\xe2\x82") << false;
    QTest::addRow("lone continuation") << QByteArray("\x80") << false;
}

void TextCodecTest::utf8Detection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(isUtf8(bytes), valid);
}

void TextCodecTest::byteDecoderKeepsUnfinishedSequences()
{
    QString out;
    ByteDecoder utf8(CodePage::Utf8);
    // The euro sign arrives over three calls, so the decoder has to hold E2 and 82 until AC
    // completes it.
    for (char b : QByteArray("\xe2\x82\xac!"))
        utf8.feed(static_cast<unsigned char>(b), out);
    QCOMPARE(out, QStringLiteral("\u20AC!"));
    out.clear();
    ByteDecoder sjis(932);
    sjis.feed(0x82, out);
    QVERIFY(sjis.pending());
    QVERIFY(out.isEmpty());
    sjis.feed(0xa0, out);
    QCOMPARE(out, QStringLiteral("\u3042"));
    sjis.feed(0x95, out);
    // No trail byte will follow, so flush has to give the held lead up as a character.
    sjis.flush(out);
    QCOMPARE(out, QStringLiteral("\u3042\u0095")); // the byte's own stand-in
    // Now the same lone lead becomes U+2022, the character 0x95 has in 1252. The earlier output
    // stays in front, as out is not cleared.
    sjis.setWesternLoneLeads(true);
    sjis.feed(0x95, out);
    sjis.flush(out);
    QCOMPARE(out, QStringLiteral("\u3042\u0095\u2022"));
}

QTEST_APPLESS_MAIN(TextCodecTest)
#include "tst_textcodec.moc"
