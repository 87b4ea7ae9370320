#include "platform/richedit/TRichEdit.h"

#include "platform/application/KeyToggles.h"
#include "platform/application/TApplication.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

TRichEdit::TRichEdit(QWidget* owner)
    : QTextEdit(owner)
{
    // The control's own defaults; a page's editor is set up from them.
    setScrollBars(ssNone);
    setWordWrap(true);
    setWantTabs(false);
    setHideSelection(true);
    // Tab stops every half inch.
    setTabStopDistance(logicalDpiX() / 2.0);
    connect(document(), &QTextDocument::contentsChange, this, &TRichEdit::documentChanged);
    connect(this, &QTextEdit::selectionChanged, this, &TRichEdit::selectionMoved);
    connect(this, &QTextEdit::cursorPositionChanged, this, &TRichEdit::selectionMoved);
    setOverwriteMode(!KeyToggles::instance().isOn(VK_INSERT));
    connect(&KeyToggles::instance(), &KeyToggles::insertChanged, this, [this](bool on) {
        setOverwriteMode(!on);
        viewport()->update();
    });
}

void TRichEdit::setScrollBars(TScrollStyle style)
{
    m_scrollBars = style;
    const bool horizontal = style == ssHorizontal || style == ssBoth;
    const bool vertical = style == ssVertical || style == ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TRichEdit::setWordWrap(bool wrap)
{
    setLineWrapMode(wrap ? WidgetWidth : NoWrap);
}

void TRichEdit::setHideSelection(bool hide)
{
    m_hideSelection = hide;
    QPalette p = palette();
    const QPalette base = QPalette();
    if (hide) {
        // Without the focus the selection looks like plain text.
        p.setColor(QPalette::Inactive, QPalette::Highlight, base.color(QPalette::Inactive, QPalette::Base));
        p.setColor(
            QPalette::Inactive, QPalette::HighlightedText, base.color(QPalette::Inactive, QPalette::Text));
    } else {
        p.setColor(
            QPalette::Inactive, QPalette::Highlight, base.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
            base.color(QPalette::Active, QPalette::HighlightedText));
    }
    setPalette(p);
}

int TRichEdit::GetTextLen() const
{
    // The document always ends in one paragraph separator of its own.
    return document()->characterCount() - 1;
}

int TRichEdit::SelStart() const
{
    return textCursor().selectionStart();
}

void TRichEdit::setSelStart(int start)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(qBound(0, start, GetTextLen()));
    setTextCursor(cursor);
}

int TRichEdit::SelLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TRichEdit::setSelLength(int length)
{
    QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    cursor.setPosition(start);
    cursor.setPosition(qBound(0, start + length, GetTextLen()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}

QString TRichEdit::SelText() const
{
    QString text = textCursor().selectedText();
    for (QChar& c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

void TRichEdit::setSelText(const QString& text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

namespace {

constexpr QChar lineBreak = QChar::LineSeparator;

int lineBreaksIn(QStringView text)
{
    return int(text.count(lineBreak));
}

} // namespace

// Each block keeps its number of lines in the document's own block map
// (QTextBlock::setLineCount), which sums them up to any block in
// logarithmic time. Qt's rich-text layout leaves the count alone; it is 1
// for every block unless a line break is in it.
void TRichEdit::countLines(int position, int length)
{
    QTextDocument* doc = document();
    const int end = qBound(0, position + length, doc->characterCount() - 1);
    // Without a line break anywhere, before or in what came, every count
    // is already right: the usual case costs a look at the new text alone.
    if (doc->lineCount() == doc->blockCount()) {
        QTextCursor added(doc);
        added.setPosition(position);
        added.setPosition(end, QTextCursor::KeepAnchor);
        if (!added.selectedText().contains(lineBreak))
            return;
    }
    for (QTextBlock b = doc->findBlock(position); b.isValid() && b.position() <= end; b = b.next()) {
        const int lines = 1 + lineBreaksIn(b.text());
        if (b.lineCount() != lines)
            b.setLineCount(lines);
    }
}

int TRichEdit::LineFromChar(int index) const
{
    const QTextDocument* doc = document();
    QTextBlock block = doc->findBlock(qBound(0, index, GetTextLen()));
    if (!block.isValid())
        block = doc->lastBlock();
    const int line = block.firstLineNumber();
    if (block.lineCount() <= 1)
        return line;
    return line + lineBreaksIn(QStringView(block.text()).left(index - block.position()));
}

int TRichEdit::LineIndex(int line) const
{
    const QTextDocument* doc = document();
    if (line < 0 || line >= doc->lineCount())
        return -1;
    const QTextBlock block = doc->findBlockByLineNumber(line);
    int breaks = line - block.firstLineNumber();
    if (breaks == 0)
        return block.position();
    const QString text = block.text();
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == lineBreak && --breaks == 0)
            return block.position() + i + 1;
    }
    return -1;
}

bool TRichEdit::CanUndo() const
{
    return document()->isUndoAvailable();
}

bool TRichEdit::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !m_showHint)
        return true;
    return QTextEdit::event(event);
}

void TRichEdit::contextMenuEvent(QContextMenuEvent* event)
{
    event->ignore();
}

int TRichEdit::roomLeft() const
{
    return m_maxLength - (GetTextLen() - SelLength());
}

void TRichEdit::keyPressEvent(QKeyEvent* event)
{
    if (m_maxLength > 0 && !isReadOnly()) {
        const QString text = event->text();
        const bool typesText = !text.isEmpty()
            && (text[0].isPrint() || text[0] == QLatin1Char('\t') || event->key() == Qt::Key_Return
                || event->key() == Qt::Key_Enter);
        if (typesText && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
            && roomLeft() < text.size()) {
            event->accept();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

void TRichEdit::insertFromMimeData(const QMimeData* source)
{
    if (m_maxLength > 0 && source->hasText()) {
        const int room = roomLeft();
        if (room <= 0)
            return;
        const QString text = source->text();
        if (text.size() > room) {
            textCursor().insertText(text.left(room));
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

void TRichEdit::documentChanged(int position, int removed, int added)
{
    if (removed == 0 && added == 0)
        return;
    countLines(position, added);
    m_modified = true;
    if (OnChange) {
        TNotifyEvent handler = OnChange;
        Application.Run([&] { handler(this); });
    }
}

void TRichEdit::selectionMoved()
{
    const QTextCursor cursor = textCursor();
    if (cursor.anchor() == m_lastSelAnchor && cursor.position() == m_lastSelPosition)
        return;
    m_lastSelAnchor = cursor.anchor();
    m_lastSelPosition = cursor.position();
    if (OnSelectionChange) {
        TNotifyEvent handler = OnSelectionChange;
        Application.Run([&] { handler(this); });
    }
}
