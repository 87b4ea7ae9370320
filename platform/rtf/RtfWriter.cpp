#include "platform/rtf/RtfWriter.h"

#include "platform/text/CodePage.h"

#include <QBuffer>
#include <QColor>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cmath>

namespace {

constexpr int DefaultCellWidth = 2000; // twips, when the table gives none

int twips(double pixels)
{
    return int(std::lround(pixels * 15.0));
}

class Writer {
public:
    Writer(const QTextDocument& document, const RtfWriteOptions& options)
        : m_document(document)
        , m_codePage(options.codePage)
        , m_page(CodePage::get(options.codePage))
    {
        if (!m_page) {
            m_codePage = 1252;
            m_page = CodePage::get(1252);
        }
        m_defaultFamily = document.defaultFont().family();
        m_defaultSize = document.defaultFont().pointSizeF() > 0 ? document.defaultFont().pointSizeF() : 12.0;
        fontIndex(m_defaultFamily);
    }

    QByteArray run();

private:
    int fontIndex(const QString& family);
    int colorIndex(const QColor& color);
    void frame(QTextFrame* frame, int level);
    void table(QTextTable* table, int level);
    void block(const QTextBlock& block, int level, const char* end);
    void characterFormat(const QTextCharFormat& format);
    void text(QStringView text);
    void image(const QTextImageFormat& format);
    void number(int n) { m_body.append(QByteArray::number(n)); }

    const QTextDocument& m_document;
    int m_codePage;
    const CodePage* m_page;
    QString m_defaultFamily;
    double m_defaultSize;
    QStringList m_fonts;
    QHash<QString, int> m_fontIndex;
    QList<QColor> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QByteArray m_body;
    QByteArray m_lastFormat;
    QByteArray m_scratch;
};

int Writer::fontIndex(const QString& family)
{
    const auto it = m_fontIndex.constFind(family);
    if (it != m_fontIndex.constEnd())
        return *it;
    const int index = int(m_fonts.size());
    m_fonts.append(family);
    m_fontIndex.insert(family, index);
    return index;
}

int Writer::colorIndex(const QColor& color)
{
    const QRgb rgb = color.rgb();
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.constEnd())
        return *it;
    m_colors.append(color);
    const int index = int(m_colors.size()); // entry 0 is the automatic colour
    m_colorIndex.insert(rgb, index);
    return index;
}

QByteArray Writer::run()
{
    m_body.reserve(m_document.characterCount() * 2 + 256);
    frame(m_document.rootFrame(), 0);

    QByteArray out;
    out.reserve(m_body.size() + 512);
    out.append("{\\rtf1\\ansi\\ansicpg");
    out.append(QByteArray::number(m_codePage));
    out.append("\\deff0\\uc1{\\fonttbl");
    const int charset = charsetOfCodePage(m_codePage);
    for (int i = 0; i < m_fonts.size(); ++i) {
        const bool fixed = QFontDatabase::isFixedPitch(m_fonts[i]);
        out.append("{\\f");
        out.append(QByteArray::number(i));
        out.append(fixed ? "\\fmodern" : "\\fnil");
        out.append("\\fcharset");
        out.append(QByteArray::number(charset));
        out.append(fixed ? "\\fprq1 " : "\\fprq2 ");
        QByteArray name;
        for (QChar c : m_fonts[i]) {
            if (c == QLatin1Char(';') || c == QLatin1Char('\\') || c == QLatin1Char('{')
                || c == QLatin1Char('}'))
                continue;
            if (c.unicode() >= 0x20 && c.unicode() < 0x80) {
                name.append(char(c.unicode()));
                continue;
            }
            QByteArray bytes;
            if (c.unicode() >= 0x20 && m_page->encode(QStringView(&c, 1), bytes)) {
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

void Writer::frame(QTextFrame* frame, int level)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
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
            width = std::max(1, twips(constraints[column].rawValue()));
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
            QList<QTextBlock> blocks;
            QList<QTextTable*> nested;
            auto it = cell.begin();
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

void Writer::block(const QTextBlock& block, int level, const char* end)
{
    const QTextBlockFormat f = block.blockFormat();
    m_body.append("\\pard");
    if (level > 0) {
        m_body.append("\\intbl\\itap");
        number(level);
    }
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignRight)
        m_body.append("\\qr");
    else if (a & Qt::AlignHCenter)
        m_body.append("\\qc");
    else if (a & Qt::AlignJustify)
        m_body.append("\\qj");
    const int li = twips(f.leftMargin()), ri = twips(f.rightMargin()), fi = twips(f.textIndent());
    const int sb = twips(f.topMargin()), sa = twips(f.bottomMargin());
    if (li) {
        m_body.append("\\li");
        number(li);
    }
    if (ri) {
        m_body.append("\\ri");
        number(ri);
    }
    if (fi) {
        m_body.append("\\fi");
        number(fi);
    }
    if (sb) {
        m_body.append("\\sb");
        number(sb);
    }
    if (sa) {
        m_body.append("\\sa");
        number(sa);
    }
    m_body.append(' ');
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat format = fragment.charFormat();
        characterFormat(format);
        if (format.isImageFormat()) {
            // One image per replacement character of the fragment.
            for (qsizetype i = 0; i < fragment.length(); ++i)
                image(format.toImageFormat());
        } else {
            text(fragment.text());
        }
    }
    m_body.append(end);
    m_body.append("\r\n");
}

void Writer::characterFormat(const QTextCharFormat& f)
{
    QByteArray& s = m_scratch;
    s.clear();
    s.append("\\plain\\f");
    const QStringList families = f.fontFamilies().toStringList();
    s.append(QByteArray::number(fontIndex(families.isEmpty() ? m_defaultFamily : families.first())));
    s.append("\\fs");
    const double size = f.hasProperty(QTextFormat::FontPointSize) ? f.fontPointSize() : m_defaultSize;
    s.append(QByteArray::number(int(std::lround(size * 2))));
    if (f.fontWeight() >= QFont::Bold)
        s.append("\\b");
    if (f.fontItalic())
        s.append("\\i");
    if (f.fontUnderline())
        s.append("\\ul");
    if (f.fontStrikeOut())
        s.append("\\strike");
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
    if (s == m_lastFormat)
        return;
    m_lastFormat = s;
    m_body.append(s);
    m_body.append(' ');
}

void Writer::text(QStringView text)
{
    static const char hex[] = "0123456789abcdef";
    QByteArray& out = m_body;
    QByteArray bytes;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c < 0x80) {
            if (c == '\\' || c == '{' || c == '}')
                out.append('\\');
            out.append(char(c));
            continue;
        }
        switch (c) {
        case '\t':
            out.append("\\tab ");
            continue;
        case 0x2028:
            out.append("\\line ");
            continue;
        case 0x00A0:
            out.append("\\~");
            continue;
        case 0x00AD:
            out.append("\\-");
            continue;
        case 0x2011:
            out.append("\\_");
            continue;
        default:
            break;
        }
        bytes.clear();
        if (c >= 0x20 && m_page->encode(QStringView(&ch, 1), bytes) && bytes.size() <= 2) {
            for (char b : bytes) {
                out.append("\\'");
                out.append(hex[static_cast<unsigned char>(b) >> 4]);
                out.append(hex[b & 0x0F]);
            }
            continue;
        }
        if (c < 0x20) {
            out.append("\\'");
            out.append(hex[c >> 4]);
            out.append(hex[c & 0x0F]);
            continue;
        }
        out.append("\\u");
        out.append(QByteArray::number(int(static_cast<short>(c))));
        out.append('?');
    }
}

void Writer::image(const QTextImageFormat& format)
{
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
    m_body.append("\r\n");
    const QByteArray hex = png.toHex();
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

QString documentPlainText(const QTextDocument& document)
{
    QString text = document.toRawText();
    QString out;
    out.reserve(text.size());
    bool atStart = true;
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
        atStart = false;
    }
    Q_UNUSED(atStart);
    return out;
}
