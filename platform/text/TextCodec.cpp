/*
 * Reads plain-text files into the form the editor holds and writes them back in a recorded format.
 * decodeText picks an encoding from the bytes, finds the line-end convention and converts line
 * ends to '\n'; encodeText undoes the line ends first and then encodes. TextFormat links the two,
 * and encodeText may change it, so the caller should keep the changed value for the next save. The
 * locale functions supply the ANSI code page used for bytes that are not taken as Unicode.
 */
#include "platform/text/TextCodec.h"

#include "platform/text/CodePage.h"

#include <QLocale>
#include <QRegularExpression>

#include <cstdlib>

// Cuts the name down in steps: "pl_PL.UTF-8" becomes "pl_PL", then language "pl" and region "PL",
// which gives 1250. A name such as "C" matches no entry and gives 1252.
int ansiCodePageForLocale(QStringView localeName)
{
    const QString name
        = localeName.toString().section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const QString language = name.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0).toLower();
    const QString region = name.section(QRegularExpression(QStringLiteral("[-_]")), 1, 1).toUpper();
    static const struct {
        const char* language;
        int codePage;
    } table[] = {
        {"pl", 1250},
        {"cs", 1250},
        {"sk", 1250},
        {"hu", 1250},
        {"sl", 1250},
        {"hr", 1250},
        {"ro", 1250},
        {"sq", 1250},
        {"bs", 1250},
        {"ru", 1251},
        {"uk", 1251},
        {"be", 1251},
        {"bg", 1251},
        {"mk", 1251},
        {"kk", 1251},
        {"ky", 1251},
        {"tt", 1251},
        {"mn", 1251},
        {"ba", 1251},
        {"sah", 1251},
        {"tg", 1251},
        {"el", 1253},
        {"tr", 1254},
        {"az", 1254},
        {"uz", 1254},
        {"he", 1255},
        {"yi", 1255},
        {"ar", 1256},
        {"fa", 1256},
        {"ur", 1256},
        {"ps", 1256},
        {"ug", 1256},
        {"et", 1257},
        {"lv", 1257},
        {"lt", 1257},
        {"vi", 1258},
        {"th", 874},
        {"ja", 932},
        {"ko", 949},
    };
    // Chinese needs the region, so it is decided before the table: "zh_TW" gives 950, while
    // "zh_CN" or a bare "zh" gives 936.
    if (language == QLatin1String("zh"))
        return region == QLatin1String("TW") || region == QLatin1String("HK") || region == QLatin1String("MO")
            ? 950
            : 936;
    // Serbian is Latin (1250) unless written in Cyrillic; Windows picks by script.
    if (language == QLatin1String("sr"))
        return name.contains(QLatin1String("Cyrl"), Qt::CaseInsensitive) ? 1251 : 1250;
    for (const auto& entry : table) {
        if (language == QLatin1String(entry.language))
            return entry.codePage;
    }
    return 1252;
}

int systemAnsiCodePage()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        // A variable that is set but empty is passed over. The first one with a value decides,
        // even if its locale is not listed and ends up as 1252.
        if (value && *value)
            return ansiCodePageForLocale(QString::fromLocal8Bit(value));
    }
    return ansiCodePageForLocale(QLocale::system().name());
}

// Plain ASCII reads the same either way; it stays in the ANSI code page, so
// that a character typed later is written the way the IDE reads it.
bool isAscii(QByteArrayView bytes)
{
    // Empty input counts as ASCII too, so an empty file is given the ANSI code page.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Also true for plain ASCII and for empty input; callers that want UTF-8 beyond ASCII test isAscii
// as well.
bool isUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char b = *p++;
        if (b < 0x80)
            continue;
        int need;
        char32_t value;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            value = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            value = b & 0x07;
        } else {
            return false;
        }
        // Guards the reads of p[i] below; a sequence cut off by the end of the data makes the
        // whole input invalid.
        if (end - p < need)
            return false;
        for (int i = 0; i < need; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            value = value << 6 | (p[i] & 0x3F);
        }
        p += need;
        // Two-byte forms need no check for overlong values, since leads start at C2. The upper
        // limit matters for lead F4, which could reach 0x13FFFF.
        if ((need == 2 && value < 0x800) || (need == 3 && value < 0x10000) || value > 0x10FFFF
            || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

TextFormat textFormatOf(QByteArrayView bytes, int ansiCodePage)
{
    TextFormat format;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    // The mark counts only if the rest is valid UTF-8. Otherwise the three bytes stay part of the
    // text and are read in the code page.
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF && isUtf8(bytes.sliced(3))) {
        format.bom = true;
        bytes = bytes.sliced(3);
    } else if (isAscii(bytes) || !isUtf8(bytes)) {
        format.encoding = TextEncoding::CodePage;
        // Records the page that will really be used: 1252 when the requested one has no table.
        format.codePage = CodePage::get(ansiCodePage) ? ansiCodePage : 1252;
    }
    format.lineEnd = detectLineEnd(bytes);
    return format;
}

LineEnd detectLineEnd(QByteArrayView bytes, LineEnd fallback)
{
    const qsizetype i = bytes.indexOf('\r');
    const qsizetype j = bytes.indexOf('\n');
    if (i < 0 && j < 0)
        return fallback;
    // For "a\nb\r\n" the LF at 1 comes before the CR at 3, so the answer is Lf and the later CR
    // counts as stray.
    if (i < 0 || (j >= 0 && j < i))
        return LineEnd::Lf;
    // A CR as the last byte has nothing after it and counts as Cr.
    return i + 1 < bytes.size() && bytes[i + 1] == '\n' ? LineEnd::CrLf : LineEnd::Cr;
}

namespace {

// UTF-16 text's line ends are found in the decoded text, the same rule.
LineEnd detectLineEnd(QStringView text)
{
    const qsizetype i = text.indexOf(QLatin1Char('\r'));
    const qsizetype j = text.indexOf(QLatin1Char('\n'));
    if (i < 0 && j < 0)
        return LineEnd::Lf;
    if (i < 0 || (j >= 0 && j < i))
        return LineEnd::Lf;
    return i + 1 < text.size() && text[i + 1] == QLatin1Char('\n') ? LineEnd::CrLf : LineEnd::Cr;
}

// The editor holds '\n' between lines and cannot hold a CR at all. Only the
// file's own convention becomes a line of the editor; a stray LF is kept as
// a line separator and a stray CR as the symbol for carriage return, so that
// saving writes both back.
constexpr char16_t StrayCr = 0x240D;

QString toEditorLines(QString text, LineEnd lineEnd)
{
    switch (lineEnd) {
    case LineEnd::CrLf:
        // The paragraph separator holds the place of real line ends while stray LF and CR are
        // replaced. Turning CR LF into '\n' at once would let the next step take it for a stray
        // LF.
        text.replace(QStringLiteral("\r\n"), QString(QChar::ParagraphSeparator));
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        text.replace(QLatin1Char('\r'), QChar(StrayCr));
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        break;
    case LineEnd::Cr:
        // Stray LFs have to move out of the way first, or they could not be told from the '\n'
        // that each CR becomes.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        break;
    case LineEnd::Lf:
        text.replace(QLatin1Char('\r'), QChar(StrayCr));
        break;
    }
    return text;
}

QString fromEditorLines(QStringView text, LineEnd lineEnd)
{
    QString out;
    // Leaves some room for LF growing to CR LF; text with very short lines simply reallocates.
    out.reserve(text.size() + text.size() / 16);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\n':
        case QChar::ParagraphSeparator:
            if (lineEnd == LineEnd::CrLf)
                out.append(QLatin1String("\r\n"));
            else
                out.append(QLatin1Char(lineEnd == LineEnd::Cr ? '\r' : '\n'));
            break;
        case QChar::LineSeparator:
            // A kept stray LF is written as a bare LF whatever the convention, so it does not turn
            // into CR LF.
            out.append(QLatin1Char('\n'));
            break;
        case StrayCr:
            out.append(QLatin1Char('\r'));
            break;
        default:
            out.append(c);
            break;
        }
    }
    return out;
}

} // namespace

// Tests run from the most specific to the least: UTF-8 mark, UTF-16 mark, valid UTF-8 beyond
// ASCII, and then the code page, which accepts any bytes.
DecodedText decodeText(QByteArrayView bytes, int ansiCodePage)
{
    DecodedText result;
    TextFormat& format = result.format;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF && isUtf8(bytes.sliced(3))) {
        format.encoding = TextEncoding::Utf8;
        format.bom = true;
        bytes = bytes.sliced(3);
    } else if (bytes.size() >= 2 && bytes.size() % 2 == 0
        && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
        format.encoding = b[0] == 0xFF ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
        format.bom = true;
        // UTF-16 keeps every code unit, paired or not, so the text is lossless.
        const bool little = format.encoding == TextEncoding::Utf16LE;
        QString text(qsizetype((bytes.size() - 2) / 2), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i) {
            // b still points at the mark, hence the offset of 2. FF FE 41 00 has one unit: first
            // is 0x41, second is 0, which makes "A".
            const unsigned char first = b[2 + 2 * i], second = b[3 + 2 * i];
            text[i] = QChar(char16_t(little ? second << 8 | first : first << 8 | second));
        }
        format.lineEnd = detectLineEnd(text);
        result.text = toEditorLines(std::move(text), format.lineEnd);
        return result;
    } else if (!isAscii(bytes) && isUtf8(bytes)) {
        format.encoding = TextEncoding::Utf8;
    } else {
        format.encoding = TextEncoding::CodePage;
        format.codePage = ansiCodePage;
    }
    format.lineEnd = detectLineEnd(bytes);
    QString text;
    if (format.encoding == TextEncoding::Utf8) {
        text = QString::fromUtf8(bytes);
    } else {
        const CodePage* page = CodePage::get(ansiCodePage);
        if (!page) {
            // Stored in the format so that encodeText writes with the table that read the bytes.
            format.codePage = 1252;
            page = CodePage::get(1252);
        }
        text = page->decode(bytes);
    }
    result.text = toEditorLines(std::move(text), format.lineEnd);
    return result;
}

QByteArray encodeText(QStringView text, TextFormat& format)
{
    const QString lines = fromEditorLines(text, format.lineEnd);
    QByteArray out;
    switch (format.encoding) {
    case TextEncoding::CodePage:
        if (const CodePage* page = CodePage::get(format.codePage)) {
            // encode may have filled part of out before failing, so the fallback below returns a
            // fresh conversion and leaves out unused. With "ł" in 1252 it returns C5 82.
            if (page->encode(lines, out))
                return out;
        }
        // The text has outgrown its code page: UTF-8 holds all of it.
        format.encoding = TextEncoding::Utf8;
        format.bom = false;
        return lines.toUtf8();
    case TextEncoding::Utf8:
        if (format.bom)
            out.append("\xEF\xBB\xBF");
        out.append(lines.toUtf8());
        return out;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool little = format.encoding == TextEncoding::Utf16LE;
        out.reserve(2 + lines.size() * 2);
        if (format.bom)
            out.append(little ? "\xFF\xFE" : "\xFE\xFF", 2);
        // Units are written one by one without pairing checks, so a lone surrogate goes out as it
        // came in.
        for (QChar c : lines) {
            const char16_t u = c.unicode();
            if (little) {
                out.append(char(u & 0xFF));
                out.append(char(u >> 8));
            } else {
                out.append(char(u >> 8));
                out.append(char(u & 0xFF));
            }
        }
        return out;
    }
    }
    return out;
}
