#include "platform/rtf/RtfWriter.h"

#include "platform/rtf/RtfCharFormat.h"
#include "platform/rtf/RtfKeptContent.h"
#include "platform/rtf/RtfSymbolFonts.h"
#include "platform/text/CodePage.h"

#include <QBuffer>
#include <QColor>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cmath>
#include <cstdio>

namespace {

constexpr int DefaultCellWidth = 2000; // twips, when the table gives none
constexpr int MaxCellWidth = 1000000; // so that a row's right edge stays a number

// A font of the font table: a family with the character set and pitch its
// runs give it, -1 where they give none.
struct FontKey {
    // Family, character set and pitch together identify an entry, so one family used with two
    // character sets gets two font table entries, each with its own way of encoding text.
    QString family;
    int charset = -1;
    int pitch = -1;

    bool operator==(const FontKey&) const = default;
};

// Hashes the same three fields that operator== compares; a field added to FontKey has to enter
// here too, or keys that differ in it will collide.
size_t qHash(const FontKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.family, key.charset, key.pitch);
}

// How a run's characters are written, so that a reader reads them back in
// the run's font: as bytes of the code page of its character set, or of a
// symbol font, else as \uN.
struct Encoding {
    const CodePage* page = nullptr; // null: nothing past ASCII as a byte
    bool symbol = false;
    const rtf::SymbolFont* symbols = nullptr;
};

// One pixel counts as 15 twips, which is 1440 twips per inch at 96 pixels per inch: 48 pixels
// become 720. The bounds of two thousand million lie just inside the range of a 32-bit int.
int twips(double pixels)
{
    // Lengths from a document are bounded; these bounds only keep a damaged
    // one from overflowing.
    return int(std::lround(std::clamp(pixels * 15.0, -2.0e9, 2.0e9)));
}

class Writer {
public:
    // Settles the code page and the defaults before the walk starts, since the encoding of runs
    // and the fallback for missing font properties depend on them.
    Writer(const QTextDocument& document, const RtfWriteOptions& options)
        : m_document(document)
        , m_codePage(options.codePage)
        , m_page(CodePage::get(options.codePage))
    {
        // Number and table are replaced together, so that the \ansicpg in the header names the
        // page the bytes were really encoded with.
        if (!m_page) {
            m_codePage = 1252;
            m_page = CodePage::get(1252);
        }
        // The raw text has one UTF-16 unit per document position, which lets block() use a block's
        // position directly as an index into it.
        m_text = document.toRawText();
        m_defaultFamily = document.defaultFont().family();
        // pointSizeF() is not positive for a font whose size was set in pixels; 12 points stand in
        // then.
        m_defaultSize = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12.0;
        // Registered first so that the document's default font gets index 0, the one \deff0 in the
        // header refers to.
        fontIndex(FontKey {m_defaultFamily});
    }

    // Meant to be called once per Writer: the body and the last format are carried along and not
    // reset.
    QByteArray run();

private:
    int fontIndex(const FontKey& font);
    FontKey fontOf(const QTextCharFormat& format) const;
    Encoding encodingOf(const FontKey& font) const;
    const CodePage* namePageOf(int charset) const;
    int colorIndex(const QColor& color);
    void frame(QTextFrame* frame, int level);
    void table(QTextTable* table, int level);
    void block(const QTextBlock& block, int level, const char* end);
    QByteArray characterFormat(const QTextCharFormat& format);
    QByteArray paragraphCode(const QTextBlockFormat& format, int level) const;
    void text(QStringView text, const Encoding& encoding);
    void image(const QTextImageFormat& format);
    void hexLines(const QByteArray& data);
    void number(int n) { m_body.append(QByteArray::number(n)); }

    const QTextDocument& m_document;
    int m_codePage;
    const CodePage* m_page;
    QString m_defaultFamily;
    double m_defaultSize;
    QList<FontKey> m_fonts;
    QHash<FontKey, int> m_fontIndex;
    QList<QColor> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QByteArray m_body;
    QByteArray m_lastFormat;
    // The field a run's text is the result of: a link, as the file gave
    // it or as the page made it.
    struct FieldKey {
        int id = 0; // the reader's number, 0 for a link of the page's own
        QString instruction;
        bool operator==(const FieldKey&) const = default;
    };
    struct FormatCode {
        QByteArray code;
        bool image = false;
        Encoding encoding;
        FieldKey field;
        int hidden = 0;
    };
    void hidden(const QTextFormat& carrier);
    QSet<int> m_writtenHidden;
    static FieldKey fieldOf(const QTextCharFormat& format);
    void openField(const FieldKey& field);
    void closeField();
    FieldKey m_openField;
    QByteArray m_formatOutsideField;
    QHash<int, FormatCode> m_formatCodes; // by the document's format index
    QString m_text;
    QHash<qint64, QByteArray> m_paragraphCodes; // by format index and table depth
};

// Looks the font up and appends it if it is new, so numbers follow the order of first use.
int Writer::fontIndex(const FontKey& font)
{
    const auto it = m_fontIndex.constFind(font);
    if (it != m_fontIndex.constEnd())
        return *it;
    const int index = int(m_fonts.size());
    m_fonts.append(font);
    m_fontIndex.insert(font, index);
    return index;
}

// Takes the first family of the format, or the document's default if it names none. A character
// set outside 0 to 255 or a pitch outside 0 to 2 counts as not given and stays -1.
FontKey Writer::fontOf(const QTextCharFormat& f) const
{
    const QStringList families = f.fontFamilies().toStringList();
    FontKey font {families.isEmpty() ? m_defaultFamily : families.first()};
    if (rtfformat::hasCharset(f) && rtfformat::charset(f) >= 0 && rtfformat::charset(f) <= 255)
        font.charset = rtfformat::charset(f);
    if (rtfformat::hasPitch(f) && rtfformat::pitch(f) >= 0 && rtfformat::pitch(f) <= 2)
        font.pitch = rtfformat::pitch(f);
    return font;
}

// As the reader decodes a font's bytes: in the code page of its character
// set where it has one (a code page without tables gets no bytes at all),
// as a symbol font's, else in the document's code page.
Encoding Writer::encodingOf(const FontKey& font) const
{
    if (font.charset < 0)
        return {m_page};
    const int codePage = codePageOfCharset(font.charset);
    if (codePage == 42)
        return {nullptr, true, rtf::symbolFontNamed(font.family)};
    if (codePage == 0)
        return {m_page};
    return {CodePage::get(codePage)};
}

// A font's name is read in the code page of its character set, and in the
// document's for a symbol font or a set without a code page.
const CodePage* Writer::namePageOf(int charset) const
{
    const int codePage = charset >= 0 ? codePageOfCharset(charset) : 0;
    if (codePage == 0 || codePage == 42)
        return m_page;
    return CodePage::get(codePage);
}

int Writer::colorIndex(const QColor& color)
{
    // rgb() leaves out the alpha channel, so colours that differ only in transparency share an
    // entry; the table could not tell them apart anyway.
    const QRgb rgb = color.rgb();
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.constEnd())
        return *it;
    m_colors.append(color);
    // Taken after the append, so the first colour gets 1 and not 0.
    const int index = int(m_colors.size()); // entry 0 is the automatic colour
    m_colorIndex.insert(rgb, index);
    return index;
}

QByteArray Writer::run()
{
    m_body.reserve(qsizetype(m_document.characterCount()) * 3 + 256);
    // Has to come before the header is built: the walk is what fills m_fonts and m_colors.
    frame(m_document.rootFrame(), 0);

    QByteArray out;
    out.reserve(m_body.size() + 512);
    out.append("{\\rtf1\\ansi\\ansicpg");
    out.append(QByteArray::number(m_codePage));
    out.append("\\deff0\\uc1{\\fonttbl");
    for (int i = 0; i < m_fonts.size(); ++i) {
        const FontKey& font = m_fonts[i];
        // A pitch given by the runs decides; without one the font database is asked about the
        // family. The result picks the \fmodern or \fnil class and, where the pitch is missing,
        // \fprq1 or \fprq2.
        const bool fixed = font.pitch >= 0 ? font.pitch == rtfformat::FixedPitch
                                           : QFontDatabase::isFixedPitch(font.family);
        out.append("{\\f");
        out.append(QByteArray::number(i));
        out.append(fixed ? "\\fmodern" : "\\fnil");
        out.append("\\fcharset");
        // A font without a character set of its own is declared with that of the document's code
        // page, the page encodingOf() has its text written in.
        out.append(QByteArray::number(font.charset >= 0 ? font.charset : charsetOfCodePage(m_codePage)));
        out.append("\\fprq");
        out.append(QByteArray::number(font.pitch >= 0 ? font.pitch : fixed ? 1 : 2));
        out.append(' ');
        const CodePage* page = namePageOf(font.charset);
        QByteArray name;
        for (QChar c : font.family) {
            // A semicolon ends the name in the font table, and the backslash and braces are RTF
            // syntax, so these are dropped from the name.
            if (c == QLatin1Char(';') || c == QLatin1Char('\\') || c == QLatin1Char('{')
                || c == QLatin1Char('}'))
                continue;
            if (c.unicode() >= 0x20 && c.unicode() < 0x80) {
                name.append(char(c.unicode()));
                continue;
            }
            QByteArray bytes;
            if (c.unicode() >= 0x20 && page && page->encode(QStringView(&c, 1), bytes)) {
                for (char b : bytes) {
                    name.append("\\'");
                    name.append(QByteArray::number(static_cast<unsigned char>(b), 16).rightJustified(2, '0'));
                }
            } else {
                name.append("\\u");
                name.append(QByteArray::number(int(static_cast<short>(c.unicode()))));
                name.append('?');
            }
        }
        out.append(name);
        out.append(";}");
    }
    // The lone semicolon after \colortbl is entry 0, the automatic colour, which has no
    // components.
    out.append("}\r\n{\\colortbl;");
    for (const QColor& c : m_colors) {
        out.append("\\red");
        out.append(QByteArray::number(c.red()));
        out.append("\\green");
        out.append(QByteArray::number(c.green()));
        out.append("\\blue");
        out.append(QByteArray::number(c.blue()));
        out.append(';');
    }
    out.append("}\r\n");
    out.append(m_body);
    out.append("}\r\n");
    return out;
}

// A frame or cell that begins with a table begins, in Qt's document, with
// an empty paragraph that the table's start ends; it shows nothing, and
// written out it would be an empty paragraph before the table in every
// other reader. One with a layout of its own is the file's empty paragraph
// (the reader keeps one there as that paragraph), and stays.
bool leadsIntoTable(QTextFrame::iterator it)
{
    const QTextBlock block = it.currentBlock();
    if (!block.isValid() || block.length() != 1 || block.blockFormat() != QTextBlockFormat())
        return false;
    ++it;
    return !it.atEnd() && qobject_cast<QTextTable*>(it.currentFrame());
}

void Writer::frame(QTextFrame* frame, int level)
{
    auto it = frame->begin();
    if (!it.atEnd() && leadsIntoTable(it))
        ++it;
    for (; !it.atEnd(); ++it) {
        if (QTextFrame* child = it.currentFrame()) {
            if (auto* t = qobject_cast<QTextTable*>(child))
                table(t, level + 1);
            else
                this->frame(child, level);
        } else {
            block(it.currentBlock(), level, "\\par");
        }
    }
}

void Writer::table(QTextTable* table, int level)
{
    const QTextTableFormat format = table->format();
    const auto constraints = format.columnWidthConstraints();
    QByteArray rowDefinition = "\\trowd\\trgaph108";
    int right = 0;
    for (int column = 0; column < table->columns(); ++column) {
        int width = DefaultCellWidth;
        if (column < constraints.size() && constraints[column].type() == QTextLength::FixedLength)
            width = std::clamp(twips(constraints[column].rawValue()), 1, MaxCellWidth);
        right += width;
        rowDefinition.append("\\cellx");
        rowDefinition.append(QByteArray::number(right));
    }
    const char* cellEnd = level > 1 ? "\\nestcell" : "\\cell";
    for (int row = 0; row < table->rows(); ++row) {
        if (level == 1) {
            m_body.append(rowDefinition);
            m_body.append("\r\n");
        }
        for (int column = 0; column < table->columns(); ++column) {
            const QTextTableCell cell = table->cellAt(row, column);
            if (cell.row() != row || cell.column() != column)
                continue; // covered by a spanning cell
            // Every paragraph of the cell ends with \par but the last, which
            // ends with the cell mark.
            auto it = cell.begin();
            if (leadsIntoTable(it))
                ++it;
            while (!it.atEnd()) {
                auto next = it;
                ++next;
                if (QTextFrame* child = it.currentFrame()) {
                    if (auto* t = qobject_cast<QTextTable*>(child))
                        this->table(t, level + 1);
                    else
                        frame(child, level);
                } else {
                    block(it.currentBlock(), level, next.atEnd() ? cellEnd : "\\par");
                }
                it = next;
            }
        }
        if (level == 1) {
            m_body.append("\\row\r\n");
        } else {
            m_body.append("{\\*\\nesttableprops");
            m_body.append(rowDefinition);
            m_body.append("\\nestrow}{\\nonesttables\\par}\r\n");
        }
    }
}

// Starts from \pard, which puts paragraph properties back to their defaults, so only what differs
// has to follow and nothing leaks in from the paragraph before. \intbl and \itap are added inside
// tables, with the depth of nesting.
QByteArray Writer::paragraphCode(const QTextBlockFormat& f, int level) const
{
    QByteArray s = "\\pard";
    if (level > 0)
        s += "\\intbl\\itap" + QByteArray::number(level);
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    // Left alignment gets no word, as it is what \pard leaves.
    if (a & Qt::AlignRight)
        s += "\\qr";
    else if (a & Qt::AlignHCenter)
        s += "\\qc";
    else if (a & Qt::AlignJustify)
        s += "\\qj";
    const struct {
        const char* word;
        double pixels;
    } lengths[] = {{"\\li", f.leftMargin()}, {"\\ri", f.rightMargin()}, {"\\fi", f.textIndent()},
        {"\\sb", f.topMargin()}, {"\\sa", f.bottomMargin()}};
    for (const auto& length : lengths) {
        // A length that rounds to zero twips is left out, being the default after \pard.
        if (const int t = twips(length.pixels))
            s += length.word + QByteArray::number(t);
    }
    for (const QTextOption::Tab& tab : f.tabPositions()) {
        // The kind of a tab is a prefix to the \tx that follows it, so it must be written first; a
        // left tab has none.
        if (tab.type == QTextOption::RightTab)
            s += "\\tqr";
        else if (tab.type == QTextOption::CenterTab)
            s += "\\tqc";
        else if (tab.type == QTextOption::DelimiterTab)
            s += "\\tqdec";
        s += "\\tx" + QByteArray::number(twips(tab.position));
    }
    // The space ends the last control word. Without it, text beginning with a digit would run into
    // the number: \li720 before "5" would read as \li7205.
    s += ' ';
    return s;
}

void Writer::block(const QTextBlock& block, int level, const char* end)
{
    const qint64 key = qint64(block.blockFormatIndex()) * 64 + level;
    auto code = m_paragraphCodes.constFind(key);
    if (code == m_paragraphCodes.constEnd())
        code = m_paragraphCodes.insert(key, paragraphCode(block.blockFormat(), level));
    m_body.append(*code);
    // Fragments of a block follow each other without a gap.
    int position = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int length = fragment.length();
        const int at = position;
        position += length;
        const int index = fragment.charFormatIndex();
        auto known = m_formatCodes.constFind(index);
        if (known == m_formatCodes.constEnd()) {
            const QTextCharFormat format = fragment.charFormat();
            known = m_formatCodes.insert(index,
                {characterFormat(format), format.isImageFormat(), encodingOf(fontOf(format)), fieldOf(format),
                    rtfkept::hiddenId(format)});
        }
        if (!(known->field == m_openField)) {
            closeField();
            openField(known->field);
        }
        if (known->hidden)
            hidden(fragment.charFormat());
        if (known->code != m_lastFormat) {
            m_lastFormat = known->code;
            m_body.append(m_lastFormat);
            m_body.append(' ');
        }
        if (known->image) {
            const QTextImageFormat format = fragment.charFormat().toImageFormat();
            // One image per replacement character of the fragment.
            for (int i = 0; i < length; ++i)
                image(format);
        } else {
            // Slices of the document's text, so that no fragment copies its own.
            text(QStringView(m_text).mid(at, length), known->encoding);
        }
    }
    closeField();
    if (rtfkept::hiddenId(block.blockFormat()))
        hidden(block.blockFormat());
    m_body.append(end);
    m_body.append("\r\n");
}

// Each run of the hidden text in a group of its own, which leaves the
// format in force as it was.
void Writer::hidden(const QTextFormat& carrier)
{
    const rtfkept::HiddenText text = rtfkept::hiddenText(carrier);
    if (m_writtenHidden.contains(text.id))
        return;
    m_writtenHidden.insert(text.id);
    for (const rtfkept::HiddenRun& run : text.runs) {
        m_body.append('{');
        m_body.append(characterFormat(run.format));
        m_body.append("\\v ");
        this->text(run.text, encodingOf(fontOf(run.format)));
        m_body.append('}');
    }
}

Writer::FieldKey Writer::fieldOf(const QTextCharFormat& format)
{
    if (format.hasProperty(rtfkept::FieldInstructionProperty))
        return {format.intProperty(rtfkept::FieldIdProperty),
            format.stringProperty(rtfkept::FieldInstructionProperty)};
    // A link pasted into the page, say.
    if (format.isAnchor() && !format.anchorHref().isEmpty()) {
        QString target = format.anchorHref();
        target.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        target.replace(QLatin1Char('"'), QLatin1String("\\\""));
        return {0, QStringLiteral("HYPERLINK \"%1\"").arg(target)};
    }
    return {};
}

// A field spans the runs of its result within one paragraph; the group
// ends before the paragraph does, and the format in force is the one from
// before it.
void Writer::openField(const FieldKey& field)
{
    if (field.instruction.isEmpty())
        return;
    m_openField = field;
    m_formatOutsideField = m_lastFormat;
    m_body.append("{\\field{\\*\\fldinst ");
    text(field.instruction, Encoding {m_page});
    m_body.append("}{\\fldrslt ");
}

void Writer::closeField()
{
    if (m_openField.instruction.isEmpty())
        return;
    m_body.append("}}");
    m_openField = {};
    m_lastFormat = m_formatOutsideField;
}

// The code opens with \plain and is complete in itself, so it does not matter which format came
// before; a property that is absent is simply not written.
QByteArray Writer::characterFormat(const QTextCharFormat& f)
{
    QByteArray s;
    s.append("\\plain\\f");
    s.append(QByteArray::number(fontIndex(fontOf(f))));
    s.append("\\fs");
    const double size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : m_defaultSize;
    // \fs counts half points, so 10.5 points become \fs21. The bounds keep the result from 1 to
    // 3276.
    s.append(QByteArray::number(int(std::lround(std::clamp(size * 2, 1.0, 3276.0)))));
    if (f.fontWeight() >= QFont::Bold)
        s.append("\\b");
    if (f.fontItalic())
        s.append("\\i");
    if (f.fontUnderline())
        s.append("\\ul");
    if (f.fontStrikeOut())
        s.append("\\strike");
    // A brush without a style paints nothing, so it is treated like an absent colour and the
    // automatic one stays in force.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush) {
        s.append("\\cf");
        s.append(QByteArray::number(colorIndex(f.foreground().color())));
    }
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush) {
        s.append("\\highlight");
        s.append(QByteArray::number(colorIndex(f.background().color())));
    }
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        s.append("\\super");
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
        s.append("\\sub");
    return s;
}

void Writer::text(QStringView text, const Encoding& encoding)
{
    static const char hex[] = "0123456789abcdef";
    // Room for the longest form of every character ("\\u-12345?"), given back after.
    const qsizetype start = m_body.size();
    m_body.resize(start + text.size() * 10);
    char* out = m_body.data() + start;
    auto put = [&out](const char* s) {
        while (*s)
            *out++ = *s++;
    };
    auto putHex = [&out](unsigned char b) {
        *out++ = '\\';
        *out++ = '\'';
        *out++ = hex[b >> 4];
        *out++ = hex[b & 0x0F];
    };
    // A byte that stands for itself: printable ASCII as it is, others in hex.
    auto putByte = [&out, &putHex](unsigned char b) {
        if (b < 0x20 || b >= 0x80)
            return putHex(b);
        if (b == '\\' || b == '{' || b == '}')
            *out++ = '\\';
        *out++ = char(b);
    };
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c < 0x80 && !encoding.symbol) {
            putByte(static_cast<unsigned char>(c));
            continue;
        }
        switch (c) {
        case '\t':
            put("\\tab ");
            continue;
        case 0x2028:
            put("\\line ");
            continue;
        case 0x2029: // in hidden text only
            put("\\par ");
            continue;
        case 0x00A0:
            put("\\~");
            continue;
        case 0x00AD:
            put("\\-");
            continue;
        case 0x2011:
            put("\\_");
            continue;
        default:
            break;
        }
        if (c < 0x20) {
            putByte(static_cast<unsigned char>(c));
            continue;
        }
        if (encoding.symbol) {
            // Every character of a symbol font that one of its bytes shows
            // goes back as that byte; any other, ASCII included, as \uN.
            const bool pair = ch.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            const char32_t code = pair ? QChar::surrogateToUcs4(ch, text[i + 1]) : char32_t(c);
            if (const int b = rtf::symbolByte(encoding.symbols, code); b >= 0) {
                putByte(static_cast<unsigned char>(b));
                i += pair ? 1 : 0;
                continue;
            }
        } else if (encoding.page) {
            bytes.clear();
            if (encoding.page->encode(QStringView(&ch, 1), bytes) && bytes.size() <= 2) {
                // In hex even where a trail byte is ASCII, so that it stays
                // with its lead.
                for (const char b : bytes)
                    putHex(static_cast<unsigned char>(b));
                continue;
            }
        }
        // The high and the low half of a character past the Basic
        // Multilingual Plane go as two \uN, each with its fallback.
        put("\\u");
        char number[8];
        std::snprintf(number, sizeof number, "%d", int(static_cast<short>(c)));
        put(number);
        *out++ = '?';
    }
    m_body.truncate(out - m_body.constData());
}

void Writer::image(const QTextImageFormat& format)
{
    // A picture the reader did not draw goes back as it came.
    if (rtfkept::isKeptPicture(format.name())) {
        const QVariant kept
            = m_document.resource(QTextDocument::UserResource, rtfkept::keptPictureUrl(format.name()));
        if (kept.canConvert<rtfkept::KeptPicture>()) {
            const rtfkept::KeptPicture picture = kept.value<rtfkept::KeptPicture>();
            m_body.append("{\\pict");
            m_body.append(picture.words);
            hexLines(picture.data);
            return;
        }
    }
    const QVariant resource = m_document.resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage picture = resource.value<QImage>();
    if (picture.isNull())
        picture = QImage::fromData(resource.toByteArray());
    if (picture.isNull())
        return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    const double width = format.width() > 0 ? format.width() : picture.width();
    const double height = format.height() > 0 ? format.height() : picture.height();
    m_body.append("{\\pict\\pngblip\\picw");
    number(picture.width());
    m_body.append("\\pich");
    number(picture.height());
    m_body.append("\\picwgoal");
    number(twips(width));
    m_body.append("\\pichgoal");
    number(twips(height));
    hexLines(png);
}

// A picture's data and the end of its group.
void Writer::hexLines(const QByteArray& data)
{
    m_body.append("\r\n");
    const QByteArray hex = data.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) {
        m_body.append(hex.constData() + i, std::min<qsizetype>(128, hex.size() - i));
        m_body.append("\r\n");
    }
    m_body.append('}');
}

} // namespace

QByteArray RtfWriter::write(const QTextDocument& document, const RtfWriteOptions& options)
{
    return Writer(document, options).run();
}

// Maps the raw text character by character. Each one gives at most one character of output, so the
// reserved size is enough: "a", U+2029, "b" becomes "a", a line feed, "b", while U+2028 and U+00A0
// pass through the default case unchanged.
QString documentPlainText(const QTextDocument& document)
{
    QString text = document.toRawText();
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case 0x2029: // paragraph
        case 0xFDD0: // start of a table or frame
        case 0xFDD1: // end of one
            out.append(QLatin1Char('\n'));
            break;
        case 0xFFFC: // a picture
            break;
        default:
            out.append(c);
            break;
        }
    }
    return out;
}
