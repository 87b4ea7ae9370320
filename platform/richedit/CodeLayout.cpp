#include "platform/richedit/CodeLayout.h"

#include "platform/richedit/LineFormatter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// Lines never wrap; the width only has to be wider than any line and within
// the range of Qt's fixed-point positions.
constexpr qreal unwrappedWidth = 1e7;

// Laid out blocks kept at most before their layouts are let go: a few
// screens' worth is all that is drawn at any time.
constexpr std::size_t keptLayouts = 4096;

bool hasOwnFormat(const QTextCharFormat& format)
{
    return !format.properties().isEmpty();
}

} // namespace

CodeLayout::CodeLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document)
{
    resetPitch();
    // Nothing here depends on the width of the view: a QTextEdit that is
    // resized need not have the lines laid out again.
    setProperty("contentHasAlignment", false);
}

void CodeLayout::reportSize() const
{
    if (!m_sizeChanged)
        return;
    m_sizeChanged = false;
    m_reportedSize = documentSize();
    emit const_cast<CodeLayout*>(this)->documentSizeChanged(m_reportedSize);
}

CodeLayout::~CodeLayout() = default;

qreal CodeLayout::margin() const
{
    return document()->documentMargin();
}

void CodeLayout::resetPitch()
{
    QFontMetricsF metrics(document()->defaultFont(), paintDevice());
    m_pitch = qMax<qreal>(1, metrics.height());
}

qreal CodeLayout::blockTop(const QTextBlock& block) const
{
    return margin() + block.firstLineNumber() * m_pitch;
}

void CodeLayout::setFormatter(std::shared_ptr<LineFormatter> formatter)
{
    m_formatter = std::move(formatter);
    forgetLayouts();
    emit update();
}

namespace {

void appendOwnFormats(const QTextBlock& block, QList<QTextLayout::FormatRange>& formats)
{
    const int start = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat own = fragment.charFormat();
        if (fragment.isValid() && hasOwnFormat(own))
            formats.append({fragment.position() - start, fragment.length(), own});
    }
}

} // namespace

QList<QTextLayout::FormatRange> CodeLayout::shownFormats(const QTextBlock& block) const
{
    QList<QTextLayout::FormatRange> formats;
    if (!m_formatter)
        return formats;
    formats = m_formatter->formatsOf(block);
    appendOwnFormats(block, formats);
    return formats;
}

QTextCharFormat CodeLayout::shownFormatAt(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return QTextCharFormat();
    const int offset = position - block.position();
    QTextCharFormat shown;
    if (m_formatter) {
        for (const QTextLayout::FormatRange& range : m_formatter->formatsOf(block)) {
            if (offset >= range.start && offset < range.start + range.length)
                shown = range.format;
        }
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        if (offset >= start && offset < start + fragment.length()) {
            shown.merge(fragment.charFormat());
            break;
        }
    }
    return shown;
}

void CodeLayout::writeShownFormats(int from, int to, QTextDocument& copy) const
{
    if (!m_formatter)
        return;
    QTextCursor cursor(&copy);
    cursor.beginEditBlock();
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        const int start = block.position();
        if (start >= from && (start > from || from == 0)) {
            QTextCharFormat mark = m_formatter->markFormatOf(block);
            mark.merge(block.charFormat());
            cursor.setPosition(start - from);
            cursor.setBlockCharFormat(mark);
        }
        if (start == to && to > from)
            break;
        const int end = start + block.length() - 1;
        const QList<QTextLayout::FormatRange> formatted = m_formatter->formatsOf(block);
        QList<QTextLayout::FormatRange> own;
        appendOwnFormats(block, own);
        auto write = [&](const QTextLayout::FormatRange& range, bool merge) {
            const int a = qMax(from, start + range.start);
            const int b = std::min({to, end, start + range.start + range.length});
            if (a >= b)
                return;
            cursor.setPosition(a - from);
            cursor.setPosition(b - from, QTextCursor::KeepAnchor);
            if (merge)
                cursor.mergeCharFormat(range.format);
            else
                cursor.setCharFormat(range.format);
        };
        for (const QTextLayout::FormatRange& range : formatted)
            write(range, false);
        for (const QTextLayout::FormatRange& range : own)
            write(range, true);
    }
    cursor.endEditBlock();
}

// A block's layout reports new formats to the document as a change of the
// block, which the document keeps until the next edit and then reports as
// part of it: a keystroke at the end would seem to change everything from
// the first line shown. Handing the report to the layout at once (and only
// to the layout, which has nothing to redo for it) keeps it out of the
// edits. Inside an undo step that TRichEdit holds open the report waits for
// the step, which it joins.
void CodeLayout::setBlockFormats(
    const QTextBlock& block, const QList<QTextLayout::FormatRange>& formats) const
{
    block.layout()->setFormats(formats);
    if (m_editOpen)
        return;
    m_settingFormats = true;
    document()->markContentsDirty(block.position(), block.length());
    m_settingFormats = false;
}

void CodeLayout::layOutBlock(const QTextBlock& block) const
{
    QTextLayout* layout = block.layout();
    if (layout->lineCount() > 0)
        return;
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    if (m_formatter)
        setBlockFormats(block, shownFormats(block));
    layout->setCacheEnabled(true);
    layout->beginLayout();
    qreal tallest = 0;
    qreal widest = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(unwrappedWidth);
        tallest = qMax(tallest, line.height());
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout->endLayout();
    // Every line stands at a multiple of the pitch, so a taller line makes
    // them all taller.
    if (tallest > m_pitch) {
        m_pitch = std::ceil(tallest);
        m_sizeChanged = true;
        m_pitchChanged = true;
    }
    qreal y = 0;
    for (int i = 0; i < layout->lineCount(); ++i) {
        layout->lineAt(i).setPosition(QPointF(0, y));
        y += m_pitch;
    }
    if (widest > m_width) {
        m_width = widest;
        m_sizeChanged = true;
    }
    m_laidOut.push_back(block);
}

void CodeLayout::forgetLayouts()
{
    for (QTextBlock& block : m_laidOut) {
        if (block.isValid() && block.layout()) {
            block.layout()->clearLayout();
            if (m_formatter)
                setBlockFormats(block, {});
        }
    }
    m_laidOut.clear();
}

void CodeLayout::draw(QPainter* painter, const PaintContext& context)
{
    const QTextDocument* doc = document();
    const qreal left = margin();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    if (m_laidOut.size() > keptLayouts)
        forgetLayouts();
    bool ok = false;
    int cursorWidth = property("cursorWidth").toInt(&ok);
    if (!ok)
        cursorWidth = 1;

    const int firstLine = qMax(0, int(std::floor((clip.top() - left) / m_pitch)));
    painter->save();
    painter->setPen(context.palette.color(QPalette::Text));
    for (QTextBlock block = doc->findBlockByLineNumber(firstLine); block.isValid(); block = block.next()) {
        const qreal top = blockTop(block);
        if (top > clip.bottom())
            break;
        layOutBlock(block);
        QTextLayout* layout = block.layout();
        const int start = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection& selection : context.selections) {
            const int from = selection.cursor.selectionStart() - start;
            const int to = selection.cursor.selectionEnd() - start;
            if (from < length && to > 0 && to > from)
                selections.append({qMax(0, from), qMin(length, to) - qMax(0, from), selection.format});
        }
        // Drawn from a painter moved to the block rather than at the
        // block's own place: glyph positions are fixed point, which ends at
        // some 33 million pixels, well short of the foot of a long page.
        painter->save();
        painter->translate(0, top);
        layout->setPosition(QPointF(left, 0));
        layout->draw(painter, QPointF(0, 0), selections, clip.translated(0, -top));
        const int cursor = context.cursorPosition;
        if (cursor >= start && cursor < start + length)
            layout->drawCursor(painter, QPointF(0, 0), cursor - start, cursorWidth);
        painter->restore();
    }
    painter->restore();
    reportSize();
    // Lines drawn before a taller one was met stand too high.
    if (m_pitchChanged) {
        m_pitchChanged = false;
        emit update();
    }
}

int CodeLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    const QTextDocument* doc = document();
    const bool exact = accuracy == Qt::ExactHit;
    const int lines = doc->lineCount();
    int line = int(std::floor((point.y() - margin()) / m_pitch));
    if (line < 0 || line >= lines) {
        if (exact)
            return -1;
        line = qBound(0, line, lines - 1);
    }
    const QTextBlock block = doc->findBlockByLineNumber(line);
    if (!block.isValid())
        return -1;
    layOutBlock(block);
    const QTextLine textLine = block.layout()->lineAt(qMax(0, line - block.firstLineNumber()));
    if (!textLine.isValid())
        return block.position();
    const qreal x = point.x() - margin();
    if (exact && (x < 0 || x > textLine.naturalTextWidth()))
        return -1;
    return block.position()
        + textLine.xToCursor(x, exact ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
}

QSizeF CodeLayout::documentSize() const
{
    const qreal m = margin();
    return QSizeF(m_width + 2 * m, document()->lineCount() * m_pitch + 2 * m);
}

QRectF CodeLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (frame != document()->rootFrame())
        return QRectF();
    return QRectF(QPointF(0, 0), documentSize());
}

QRectF CodeLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return QRectF();
    layOutBlock(block);
    // A wider line can bring the horizontal scroll bar, which takes room
    // from the view: whoever asks where the block is (to scroll the caret
    // into view) must know before it works out what is in view.
    reportSize();
    QTextLayout* layout = block.layout();
    const QPointF topLeft(margin(), blockTop(block));
    layout->setPosition(topLeft);
    return QRectF(topLeft, QSizeF(layout->maximumWidth(), qMax(1, layout->lineCount()) * m_pitch));
}

void CodeLayout::reformat(int first, int last)
{
    const QTextDocument* doc = document();
    QTextBlock block = doc->findBlockByNumber(qMax(0, first));
    if (!block.isValid())
        return;
    const qreal top = blockTop(block);
    qreal bottom = top;
    for (; block.isValid() && block.blockNumber() <= last; block = block.next()) {
        block.layout()->clearLayout();
        bottom = blockTop(block) + qMax(1, block.lineCount()) * m_pitch;
    }
    emit update(QRectF(0, top, 1e9, bottom - top));
}

void CodeLayout::documentChanged(int position, int /*charsRemoved*/, int charsAdded)
{
    if (m_settingFormats)
        return;
    const QTextDocument* doc = document();
    const int end = position + charsAdded;
    // A change of the whole document (new content, a new default font or
    // tab stops) relays what was laid out; an edit, the blocks it touched.
    if (position == 0 && end >= doc->characterCount() - 1) {
        forgetLayouts();
        resetPitch();
        m_width = 0;
    } else {
        for (QTextBlock block = doc->findBlock(position); block.isValid() && block.position() <= end;
             block = block.next())
            block.layout()->clearLayout();
    }
    const QTextBlock first = doc->findBlock(position);
    const qreal top = first.isValid() ? blockTop(first) : 0;
    const int lines = doc->lineCount();
    const bool linesMoved = lines != m_lines;
    m_lines = lines;
    // Only a size that changed is told: the editor lays its scroll bars
    // out anew on every report, which repaints all of it.
    const QSizeF size = documentSize();
    if (size != m_reportedSize) {
        m_reportedSize = size;
        emit documentSizeChanged(size);
    }
    // Lines that came or went move every line below them.
    if (linesMoved) {
        emit update(QRectF(0, top, 1e9, 1e9));
        return;
    }
    QTextBlock last = doc->findBlock(end);
    if (!last.isValid())
        last = doc->lastBlock();
    emit update(QRectF(0, top, 1e9, blockTop(last) + qMax(1, last.lineCount()) * m_pitch - top));
}
