/*
 * Paints line numbers beside a code page and keeps them in step with it. Line count, digit count,
 * scroll value and line height are remembered, and each signal from the document, scroll bar or
 * layout is compared with them to choose between moving the pixels, repainting, and asking for a
 * new width. Positions come from the layout's first block top and its line height. The layout is
 * held by reference, so the strip has to be deleted before it, as TRichEdit::setCodeView does.
 */
#include "platform/richedit/LineNumberGutter.h"

#include "platform/richedit/CodeLayout.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace {

// Room left and right of the numbers, in pixels at 96 dots an inch.
constexpr int Padding = 4;
// Numbers of fewer digits still get room for this many, so that the strip
// keeps its width while a short page grows.
constexpr int FewestDigits = 2;

int digitsOf(int number)
{
    int digits = 1;
    while (number >= 10) {
        number /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

LineNumberGutter::LineNumberGutter(QTextEdit& editor, CodeLayout& layout)
    : QWidget(&editor)
    , m_editor(editor)
    , m_layout(layout)
{
    setObjectName(QStringLiteral("LineNumbers"));
    setAccessibleName(QStringLiteral("Line numbers"));
    setAutoFillBackground(false);
    // Qt does not clear the strip before painting, so paintEvent has to fill all of the area it is
    // given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    QTextDocument* document = editor.document();
    m_lines = document->lineCount();
    m_digits = qMax(FewestDigits, digitsOf(m_lines));
    m_scrolledTo = editor.verticalScrollBar()->value();
    m_pitch = layout.lineHeight();
    takePageFont();
    connect(document, &QTextDocument::contentsChange, this, &LineNumberGutter::documentChanged);
    connect(editor.verticalScrollBar(), &QScrollBar::valueChanged, this, &LineNumberGutter::scrolled);
    connect(&layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, &LineNumberGutter::sizeChanged);
}

// The font of the page's first character as it shows, else the page's
// default font: the numbers take its size.
void LineNumberGutter::takePageFont()
{
    const QTextDocument* document = m_editor.document();
    QFont font = document->defaultFont();
    const QList<QTextLayout::FormatRange> formats = m_layout.shownFormats(document->begin());
    for (const QTextLayout::FormatRange& range : formats) {
        if (range.start == 0 && range.length > 0) {
            font = range.format.font().resolve(font);
            break;
        }
    }
    // Family and size stay; the first character's own styles are dropped, so that a bold heading
    // does not make the numbers bold.
    m_numberFont = font;
    m_numberFont.setBold(false);
    m_numberFont.setItalic(false);
    m_numberFont.setUnderline(false);
    m_numberFont.setStrikeOut(false);
}

void LineNumberGutter::pageFontChanged()
{
    const QFont before = m_numberFont;
    takePageFont();
    // Edits at the start of the page come through here as well, and most leave the font alone.
    if (m_numberFont == before)
        return;
    emit widthChanged();
    update();
}

int LineNumberGutter::widthWanted() const
{
    const QFontMetrics metrics(m_numberFont, const_cast<LineNumberGutter*>(this));
    // The padding grows with the screen's resolution: 4 pixels at 96 dots an inch are 6 at 144.
    const int padding = qRound(Padding * logicalDpiX() / 96.0);
    return m_digits * metrics.horizontalAdvance(QLatin1Char('9')) + 2 * padding;
}

int LineNumberGutter::top(int line) const
{
    return int(std::floor(m_layout.blockTop(m_editor.document()->begin()) + line * m_layout.lineHeight()))
        - m_editor.verticalScrollBar()->value();
}

void LineNumberGutter::documentChanged(int position, int /*removed*/, int /*added*/)
{
    const QTextDocument* document = m_editor.document();
    // TRichEdit connected its own handler to this signal in its constructor, before any gutter
    // existed, and slots run in the order of connection: an edit's line breaks are counted by now.
    const int lines = document->lineCount();
    if (position == 0)
        pageFontChanged();
    if (lines == m_lines)
        return;
    m_lines = lines;
    const int digits = qMax(FewestDigits, digitsOf(lines));
    // Going from 99 lines to 100 takes the strip from two digits to three, which shifts every
    // number.
    if (digits != m_digits) {
        m_digits = digits;
        emit widthChanged();
        update();
        return;
    }
    // The numbers from the changed line down are others now.
    const QTextBlock block = document->findBlock(position);
    const int from = block.isValid() ? block.firstLineNumber() : 0;
    update(QRect(0, top(from), width(), height()));
}

void LineNumberGutter::scrolled(int value)
{
    // Scrolling from 100 to 130 gives -30: the pixels move up, and only the strip uncovered needs
    // painting.
    const int by = m_scrolledTo - value;
    m_scrolledTo = value;
    if (by != 0)
        scroll(0, by);
}

// The signal also comes when only the page's width or line count changed; the line height tells
// those apart.
void LineNumberGutter::sizeChanged()
{
    // A taller line moves every line.
    if (m_layout.lineHeight() != m_pitch) {
        m_pitch = m_layout.lineHeight();
        update();
    }
}

void LineNumberGutter::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void LineNumberGutter::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().color(QPalette::Window));
    painter.setFont(m_numberFont);
    painter.setPen(palette().color(QPalette::WindowText));

    const QTextDocument* document = m_editor.document();
    const qreal pitch = m_layout.lineHeight();
    const qreal origin = m_layout.blockTop(document->begin()) - m_editor.verticalScrollBar()->value();
    const int padding = qRound(Padding * logicalDpiX() / 96.0);
    const int first = qMax(0, int(std::floor((area.top() - origin) / pitch)));
    const int last = qMin(document->lineCount() - 1, int(std::floor((area.bottom() - origin) / pitch)));
    for (int line = first; line <= last; ++line) {
        const QRect box(0, int(std::floor(origin + line * pitch)), width() - padding, int(std::ceil(pitch)));
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(line + 1));
    }
}
