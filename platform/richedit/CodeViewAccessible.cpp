/*
 * Answers a screen reader's questions about a code page, and carries out its edits, by way of the
 * editor's text cursor. Offsets are document positions from 0 to characterCount(); those of carets
 * and ranges are clamped to that span, while attributes() turns down one outside it. The class
 * holds no state of its own and asks the editor anew through editor(). For attributes, shownRuns()
 * puts the document's formats over the LineFormatter's, and attributesOf() writes the run found
 * there as a string.
 */
#include "platform/richedit/CodeViewAccessible.h"

#include "platform/richedit/CodeLayout.h"
#include "platform/richedit/LineFormatter.h"
#include "platform/richedit/TRichEdit.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// A format as Qt's interface for text edits puts it.
QString attributesOf(const QTextCharFormat& format, const QFont& base, const QTextBlockFormat& block)
{
    // What the format leaves unset comes from the base font, so a format that holds only a colour
    // still yields a family and a size.
    QFont font = format.font().resolve(base);
    QString text;
    text += QStringLiteral("font-family:\"%1\";").arg(font.family());
    text += QStringLiteral("font-size:%1pt;").arg(font.pointSize());
    // Two weights are told apart here, so a Medium or DemiBold font reads as bold too.
    text += font.weight() > QFont::Normal ? QStringLiteral("font-weight:bold;")
                                          : QStringLiteral("font-weight:normal;");
    text += font.italic() ? QStringLiteral("font-style:italic;") : QStringLiteral("font-style:normal;");
    if (font.underline())
        text += QStringLiteral("text-underline-style:solid;text-underline-type:single;");
    switch (format.verticalAlignment()) {
    case QTextCharFormat::AlignSuperScript:
        text += QStringLiteral("text-position:super;");
        break;
    case QTextCharFormat::AlignSubScript:
        text += QStringLiteral("text-position:sub;");
        break;
    default:
        text += QStringLiteral("text-position:baseline;");
        break;
    }
    const auto rgb = [](const QColor& c) {
        return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
    };
    // A brush without a style means that no colour was set. The attribute is then left out, as the
    // brush's colour would read as black.
    if (format.background().style() != Qt::NoBrush)
        text += QStringLiteral("background-color:%1;").arg(rgb(format.background().color()));
    if (format.foreground().style() != Qt::NoBrush)
        text += QStringLiteral("color:%1;").arg(rgb(format.foreground().color()));
    const Qt::Alignment align = block.alignment() & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignJustify)
        text += QStringLiteral("text-align:justify;");
    else if (align & Qt::AlignHCenter)
        text += QStringLiteral("text-align:center;");
    else if (align & Qt::AlignRight)
        text += QStringLiteral("text-align:right;");
    else
        text += QStringLiteral("text-align:left;");
    return text;
}

// Characters of one format, in document positions, the end exclusive. A block at 10 that reads
// "int x" with "int" coloured gives 10 to 13, 13 to 15, and 15 to 16 for the mark.
struct Run {
    int start;
    int end;
    QTextCharFormat format;
};

// The runs of one format a block shows, and its paragraph mark, neighbours
// of one format joined as the document joins its fragments.
std::vector<Run> shownRuns(const QTextBlock& block, LineFormatter* formatter)
{
    // The block's length counts its separator, so this is the text alone and the slot at this
    // index is the mark's. An empty line has just that slot. The block must be valid: an invalid
    // one has length 0, which leaves no slot for the mark.
    const int length = block.length() - 1;
    std::vector<QTextCharFormat> formats(size_t(length + 1));
    if (formatter) {
        // Ranges are clipped to the text and assigned, not merged, so a later one replaces an
        // earlier one where they overlap.
        for (const QTextLayout::FormatRange& range : formatter->formatsOf(block)) {
            for (int i = qMax(0, range.start); i < qMin(length, range.start + range.length); ++i)
                formats[size_t(i)] = range.format;
        }
    }
    const int start = block.position();
    // Merging comes second, so a property the document sets wins and one it leaves unset keeps the
    // formatter's value.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        for (int i = fragment.position() - start; i < fragment.position() - start + fragment.length(); ++i) {
            if (i >= 0 && i < length)
                formats[size_t(i)].merge(fragment.charFormat());
        }
    }
    // The mark that ends the block reads in the block's own format.
    QTextCharFormat mark = formatter ? formatter->markFormatOf(block) : QTextCharFormat();
    mark.merge(block.charFormat());
    formats[size_t(length)] = mark;
    std::vector<Run> runs;
    for (int i = 0; i < int(formats.size()); ++i) {
        // The mark is a fragment of its own.
        if (!runs.empty() && i < length && runs.back().format == formats[size_t(i)])
            runs.back().end = start + i + 1;
        else
            runs.push_back({start + i, start + i + 1, formats[size_t(i)]});
    }
    return runs;
}

} // namespace

CodeViewAccessible::CodeViewAccessible(TRichEdit* editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{
}

// Null leaves the object to Qt's other factories. The view is looked at only as the interface is
// made, which is why TRichEdit::setCodeView deletes the cached one after a switch.
QAccessibleInterface* CodeViewAccessible::create(const QString& /*className*/, QObject* object)
{
    auto* editor = qobject_cast<TRichEdit*>(object);
    if (!editor || !editor->isCodeView())
        return nullptr;
    return new CodeViewAccessible(editor);
}

TRichEdit* CodeViewAccessible::editor() const
{
    return static_cast<TRichEdit*>(widget());
}

// The caller casts the void pointer straight back to the interface it named, so each base has to
// go out through its own static_cast: the bases lie at different addresses within the object.
void* CodeViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QString CodeViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return editor()->toPlainText();
    return QAccessibleWidget::text(type);
}

QAccessible::State CodeViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !editor()->isReadOnly();
    state.readOnly = editor()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

// Both offsets are written in every case, as 0 where nothing is selected. A selection made
// backwards still reports its lower end first.
void CodeViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = 0;
    const QTextCursor cursor = editor()->textCursor();
    if (selectionIndex != 0 || !cursor.hasSelection())
        return;
    *startOffset = cursor.selectionStart();
    *endOffset = cursor.selectionEnd();
}

int CodeViewAccessible::selectionCount() const
{
    return editor()->textCursor().hasSelection() ? 1 : 0;
}

// The editor has a single selection, so adding one replaces it.
void CodeViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);
}

void CodeViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex != 0)
        return;
    QTextCursor cursor = editor()->textCursor();
    cursor.clearSelection();
    editor()->setTextCursor(cursor);
}

void CodeViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // QTextCursor::setPosition refuses a position out of range and stays where it was, hence the
    // clamping: on a page of 12 characters, 5 to 40 selects 5 to 12. The second call moves the
    // caret alone, so a start above the end leaves the caret at the front.
    const int length = characterCount();
    QTextCursor cursor = editor()->textCursor();
    cursor.setPosition(qBound(0, startOffset, length));
    cursor.setPosition(qBound(0, endOffset, length), QTextCursor::KeepAnchor);
    editor()->setTextCursor(cursor);
}

int CodeViewAccessible::cursorPosition() const
{
    return editor()->textCursor().position();
}

void CodeViewAccessible::setCursorPosition(int position)
{
    QTextCursor cursor = editor()->textCursor();
    cursor.setPosition(qBound(0, position, characterCount()));
    editor()->setTextCursor(cursor);
}

QString CodeViewAccessible::text(int startOffset, int endOffset) const
{
    // A cursor apart from the editor's, so that reading moves neither caret nor selection.
    QTextCursor cursor(editor()->document());
    const int length = characterCount();
    cursor.setPosition(qBound(0, startOffset, length));
    cursor.setPosition(qBound(0, endOffset, length), QTextCursor::KeepAnchor);
    // Lines end in "\n", as Qt's interface gives them.
    QString text = cursor.selectedText();
    // One character replaces one, so indexes into the result still match document positions.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

int CodeViewAccessible::characterCount() const
{
    return editor()->GetTextLen();
}

QRect CodeViewAccessible::characterRect(int offset) const
{
    QTextCursor cursor(editor()->document());
    cursor.setPosition(qBound(0, offset, characterCount()));
    // This is the caret's narrow box before the character, widened below to where the caret stands
    // after it. At the end of a line that is on another line, and the box stays narrow.
    QRect rect = editor()->cursorRect(cursor);
    if (cursor.movePosition(QTextCursor::NextCharacter) && cursor.block().position() <= offset + 1) {
        const QRect next = editor()->cursorRect(cursor);
        if (next.top() == rect.top())
            rect.setRight(next.left());
    }
    return QRect(editor()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

int CodeViewAccessible::offsetAtPoint(const QPoint& point) const
{
    const QPoint local = editor()->viewport()->mapFromGlobal(point);
    // The answer is a caret position, so it can equal characterCount(), which no character
    // follows.
    return editor()->cursorForPosition(local).position();
}

void CodeViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The start is shown last, so that it is what stays in view when the range is taller than the
    // view. The caret is left there, with nothing selected.
    QTextCursor cursor(editor()->document());
    cursor.setPosition(qBound(0, endIndex, characterCount()));
    editor()->setTextCursor(cursor);
    editor()->ensureCursorVisible();
    cursor.setPosition(qBound(0, startIndex, characterCount()));
    editor()->setTextCursor(cursor);
    editor()->ensureCursorVisible();
}

QString CodeViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    const QTextDocument* document = editor()->document();
    const int length = characterCount();
    *startOffset = *endOffset = -1;
    // An offset equal to the length is let through, since the caret can stand there. A refused one
    // leaves -1 in both outputs.
    if (offset < 0 || offset > length)
        return QString();
    // An empty page has no character to read attributes of.
    if (length == 0)
        return QString();
    // Past the last character, the attributes of the last.
    const QTextBlock block = document->findBlock(offset == length && offset > 0 ? offset - 1 : offset);
    for (const Run& run : shownRuns(block, editor()->lineFormatter())) {
        // Runs come in ascending order without gaps, the mark's last. If "int x" is the whole
        // page, offset 5 lies past the run 3 to 5, but that run reaches the length and is taken
        // before the mark's.
        if (offset >= run.start && (offset < run.end || run.end >= length)) {
            *startOffset = run.start;
            *endOffset = qMin(run.end, length);
            return attributesOf(run.format, document->defaultFont(), block.blockFormat());
        }
    }
    return QString();
}

void CodeViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, QString());
}

void CodeViewAccessible::insertText(int offset, const QString& text)
{
    replaceText(offset, offset, text);
}

void CodeViewAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    // A cursor edits the document directly, past the editor's read-only setting, so that is asked
    // here.
    if (editor()->isReadOnly())
        return;
    const int length = characterCount();
    // This copy is not set back, so the user's caret moves only as the document shifts it.
    // Removing the range and inserting the text are one edit for Undo.
    QTextCursor cursor = editor()->textCursor();
    cursor.setPosition(qBound(0, startOffset, length));
    cursor.setPosition(qBound(0, endOffset, length), QTextCursor::KeepAnchor);
    cursor.insertText(text);
}
