#include "platform/richedit/TRichEdit.h"

#include "platform/application/KeyToggles.h"
#include "platform/application/TApplication.h"
#include "platform/richedit/CodeLayout.h"
#include "platform/richedit/CodeViewAccessible.h"
#include "platform/richedit/LineFormatter.h"
#include "platform/richedit/LineNumberGutter.h"
#include "platform/richedit/TextLimits.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPalette>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <QTextDocumentFragment>
#include <QTimer>
#include <optional>

namespace {

// A page is paper: white, with black text where the text has no colour of
// its own, whatever the desktop's colours. The colours of the highlight
// scheme and of RTF documents are chosen for white paper, and default text
// prints in the editor's text colour. Only these two roles are the page's;
// everything else around it follows the desktop.
const QColor paperColour = Qt::white;
const QColor inkColour = Qt::black;

void putOnPaper(QPalette& palette)
{
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, paperColour);
        palette.setColor(group, QPalette::Text, inkColour);
    }
}

} // namespace

TRichEdit::TRichEdit(QWidget* owner)
    : QTextEdit(owner)
{
    static const bool accessible = [] {
        QAccessible::installFactory(&CodeViewAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible);
    QPalette paper = palette();
    putOnPaper(paper);
    setPalette(paper);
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
        // Without the focus the selection looks like plain text on the page.
        p.setColor(QPalette::Inactive, QPalette::Highlight, paperColour);
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, inkColour);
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

QTextCursor TRichEdit::selection() const
{
    return m_redraw ? textCursor() : m_hiddenSelection;
}

void TRichEdit::setSelection(const QTextCursor& cursor)
{
    if (m_redraw) {
        setTextCursor(cursor);
        return;
    }
    m_hiddenSelection = cursor;
    selectionMoved();
}

int TRichEdit::SelStart() const
{
    return selection().selectionStart();
}

void TRichEdit::setSelStart(int start)
{
    QTextCursor cursor = selection();
    cursor.setPosition(qBound(0, start, GetTextLen()));
    setSelection(cursor);
}

int TRichEdit::SelLength() const
{
    const QTextCursor cursor = selection();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TRichEdit::setSelLength(int length)
{
    QTextCursor cursor = selection();
    const int start = cursor.selectionStart();
    cursor.setPosition(start);
    cursor.setPosition(qBound(0, start + length, GetTextLen()), QTextCursor::KeepAnchor);
    setSelection(cursor);
    if (m_redraw)
        ensureCursorVisible();
}

QString TRichEdit::SelText() const
{
    QString text = selection().selectedText();
    for (QChar& c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // beginning of a frame
        case 0xFDD1: // end of a frame
            c = QLatin1Char('\n');
            break;
        default:
            break;
        }
    }
    return text;
}

void TRichEdit::setSelText(const QString& text)
{
    QTextCursor cursor = selection();
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    setSelection(cursor);
    // Inside an open step the document reports its changes only when the
    // step ends; the lines, the flag and the events cannot wait that long.
    if (m_undoStep.isNull())
        return;
    countLines(start, cursor.position() - start);
    m_modified = true;
    m_changedInStep = true;
    emit contentChanged();
    if (OnChange) {
        TNotifyEvent handler = OnChange;
        Application.Run([&] { handler(this); });
    }
}

void TRichEdit::BeginUndoStep()
{
    if (!m_undoStep.isNull())
        return;
    // One edit block of the document: one undo step, and one layout of all
    // it changed when it ends, instead of one for every edit in it.
    m_undoStep = QTextCursor(document());
    m_undoStep.beginEditBlock();
    if (m_codeLayout)
        m_codeLayout->setEditOpen(true);
    m_changedInStep = false;
}

void TRichEdit::EndUndoStep()
{
    if (m_undoStep.isNull())
        return;
    QTextCursor step = m_undoStep;
    m_undoStep = QTextCursor();
    if (m_codeLayout)
        m_codeLayout->setEditOpen(false);
    // The changes have been reported one by one already. A step without
    // any reports only what the code view's lines laid out meanwhile told
    // the document (Qt counts new formats of a line as a change of it):
    // nothing of the text changed.
    m_quietChange = m_changedInStep;
    m_emptyStep = !m_changedInStep;
    step.endEditBlock();
    m_quietChange = false;
    m_emptyStep = false;
}

namespace {

enum class CharClass { Word, Blank, Sign };

CharClass classOf(QChar c)
{
    if (c.isLetterOrNumber() || c.isMark() || c == u'_')
        return CharClass::Word;
    if (c.isSpace())
        return CharClass::Blank;
    return CharClass::Sign;
}

// A character as the search compares it: every kind of break the document
// holds (paragraph, line, the edges of a table) as "\n", and without match
// case in its case-folded form, which keeps the text's length.
QChar searchForm(QChar c, bool matchCase)
{
    switch (c.unicode()) {
    case QChar::ParagraphSeparator:
    case QChar::LineSeparator:
    case 0xFDD0: // beginning of a frame
    case 0xFDD1: // end of a frame
        return u'\n';
    default:
        return matchCase ? c : c.toCaseFolded();
    }
}

void appendSearchForm(QString& to, const QString& text, bool matchCase)
{
    const qsizetype at = to.size();
    to.resize(at + text.size());
    QChar* out = to.data() + at;
    for (QChar c : text)
        *out++ = searchForm(c, matchCase);
}

// What a search looks for and where: the range from StartPos up to
// StartPos + Length, whatever of it lies within the text, and the text
// sought in the form the search compares. None when it cannot be found
// there at all.
struct SearchSpan {
    int from;
    int to;
    int n; // the length of the text sought
    bool matchCase;
    bool wholeWord;
    QString needle;
};

std::optional<SearchSpan> searchSpanOf(
    const QString& SearchStr, int StartPos, int Length, TSearchTypes Options, int textLength)
{
    SearchSpan span;
    span.from = qBound(0, StartPos, textLength);
    span.to = int(qBound(qint64(span.from), qint64(StartPos) + qMax(0, Length), qint64(textLength)));
    span.n = int(SearchStr.size());
    if (span.n == 0 || span.to - span.from < span.n)
        return std::nullopt;
    span.matchCase = Options.contains(stMatchCase);
    span.wholeWord = Options.contains(stWholeWord);
    appendSearchForm(span.needle, SearchStr, span.matchCase);
    return span;
}

} // namespace

int TRichEdit::FindText(const QString& SearchStr, int StartPos, int Length, TSearchTypes Options) const
{
    const int textLength = GetTextLen();
    const std::optional<SearchSpan> span = searchSpanOf(SearchStr, StartPos, Length, Options, textLength);
    if (!span)
        return -1;
    const auto& [from, to, n, matchCase, wholeWord, needle] = *span;

    // The text is read a block at a time, and only as far as the search
    // gets, into a window that begins one character before the next place a
    // match could start (for the whole-word test) and keeps the tail of the
    // last block that a match running into the next one needs.
    const QTextDocument* doc = document();
    QTextBlock next = doc->findBlock(qMax(0, from - 1));
    int windowStart = next.position();
    int windowEnd = windowStart; // the document position after the window
    QString window;
    const int readLimit = qMin(to + 1, textLength);
    auto readBlock = [&] {
        if (!next.isValid() || windowEnd >= readLimit)
            return false;
        appendSearchForm(window, next.text(), matchCase);
        windowEnd = next.position() + next.length() - 1;
        next = next.next();
        if (next.isValid()) {
            window += u'\n';
            ++windowEnd;
        }
        return true;
    };
    auto charAt = [&](int position) { return window.at(position - windowStart); };
    auto boundaryAt = [&](int position) {
        return position == 0 || position == textLength
            || classOf(charAt(position - 1)) != classOf(charAt(position));
    };

    int candidate = from;
    readBlock();
    for (;;) {
        for (qsizetype found = window.indexOf(needle, candidate - windowStart); found >= 0;
             found = window.indexOf(needle, found + 1)) {
            const int position = windowStart + int(found);
            if (position + n > to)
                return -1;
            if (!wholeWord)
                return position;
            // The character after the match may lie in the next block.
            if (position + n == windowEnd && windowEnd < textLength)
                readBlock();
            if (boundaryAt(position) && boundaryAt(position + n))
                return position;
        }
        // No match starts in the window; one may still begin in its last
        // n - 1 characters and run on into the next block.
        candidate = qMax(candidate, windowEnd - n + 1);
        const int keepFrom = qMax(windowStart, candidate - 1);
        window.remove(0, keepFrom - windowStart);
        windowStart = keepFrom;
        if (!readBlock())
            return -1;
    }
}

int TRichEdit::FindTextBackward(
    const QString& SearchStr, int StartPos, int Length, TSearchTypes Options) const
{
    const int textLength = GetTextLen();
    const std::optional<SearchSpan> span = searchSpanOf(SearchStr, StartPos, Length, Options, textLength);
    if (!span)
        return -1;
    const auto& [from, to, n, matchCase, wholeWord, needle] = *span;

    // As FindText, mirrored: the text is read a block at a time from the
    // end of the range toward its start, into a window that reaches one
    // character past the last place a match could end (for the whole-word
    // test) and keeps the head of the block read before, which a match
    // running on from the previous block needs.
    const QTextDocument* doc = document();
    QTextBlock previous = doc->findBlock(to);
    if (!previous.isValid())
        previous = doc->lastBlock();
    int windowEnd = previous.position() + previous.length() - (previous.next().isValid() ? 0 : 1);
    int windowStart = windowEnd; // the document position of the window's first character
    QString window;
    const int readLimit = qMax(0, from - 1);
    auto readBlock = [&] {
        if (!previous.isValid() || windowStart <= readLimit)
            return false;
        QString part;
        appendSearchForm(part, previous.text(), matchCase);
        if (previous.next().isValid())
            part += u'\n';
        window.prepend(part);
        windowStart = previous.position();
        previous = previous.previous();
        return true;
    };
    auto charAt = [&](int position) { return window.at(position - windowStart); };
    auto boundaryAt = [&](int position) {
        return position == 0 || position == textLength
            || classOf(charAt(position - 1)) != classOf(charAt(position));
    };

    int lastStart = to - n; // the last place a match may begin
    readBlock();
    for (;;) {
        qsizetype index = lastStart - windowStart;
        while (index >= 0) {
            index = window.lastIndexOf(needle, index);
            if (index < 0)
                break;
            const int position = windowStart + int(index);
            if (position < from)
                return -1;
            if (!wholeWord)
                return position;
            // The character before the match may lie in the previous block.
            if (position == windowStart && position > 0)
                readBlock();
            if (boundaryAt(position) && boundaryAt(position + n))
                return position;
            index = position - windowStart - 1;
        }
        // No match begins in the window; one may still begin before it and
        // run on into its first n - 1 characters.
        lastStart = qMin(lastStart, windowStart - 1);
        const int keepTo = qMin(windowEnd, lastStart + n + 1);
        window.truncate(keepTo - windowStart);
        windowEnd = keepTo;
        if (!readBlock())
            return -1;
    }
}

void TRichEdit::SetRedraw(bool redraw)
{
    if (redraw == m_redraw)
        return;
    if (!redraw) {
        // Every move of the control's own cursor makes it work out where the
        // caret and the selection are drawn and scroll to them; with nothing
        // to draw, the selection waits beside it until painting resumes.
        m_hiddenSelection = textCursor();
        m_redraw = false;
        setUpdatesEnabled(false);
        return;
    }
    m_redraw = true;
    setTextCursor(m_hiddenSelection);
    m_hiddenSelection = QTextCursor();
    setUpdatesEnabled(true);
}

void TRichEdit::setCodeView(bool code)
{
    if (code == isCodeView())
        return;
    QTextDocument* doc = document();
    // The caret's width is a property the control gave the old layout.
    const QVariant cursorWidth = doc->documentLayout()->property("cursorWidth");
    // The gutter reads the layout it was made for, which the switch deletes.
    delete m_gutter;
    m_gutter = nullptr;
    // A new layout reports the whole document as changed, which it is not.
    m_switchingView = true;
    if (code) {
        m_codeLayout = new CodeLayout(doc);
        m_codeLayout->setEditOpen(!m_undoStep.isNull());
        doc->setDocumentLayout(m_codeLayout);
    } else {
        m_codeLayout = nullptr;
        // A null layout makes the document build its own rich-text one.
        doc->setDocumentLayout(nullptr);
    }
    doc->documentLayout()->setProperty("cursorWidth", cursorWidth);
    m_switchingView = false;
    // Whoever asked about the editor before (Qt itself does, as the caret
    // moves) holds the interface of the view before.
    if (QAccessibleInterface* before = QAccessible::queryAccessibleInterface(this))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
    if (m_codeLayout) {
        m_gutter = new LineNumberGutter(*this, *m_codeLayout);
        connect(m_gutter, &LineNumberGutter::widthChanged, this, &TRichEdit::placeGutter);
        m_gutter->show();
    }
    placeGutter();
    followAreasOnCodeView(code);
}

// Asked to show an area, QTextEdit first lays its scroll bars out anew
// whenever the area reaches into the last screen's height or width of the
// document: its own layout learns the document's size as it goes, and the
// ranges may be behind. Laying them out raises both bars when both show,
// which repaints them and the frame around the text: on every key typed on
// the last screen of a page with long lines, far more than the line that
// changed. The code view has told its size before anyone can learn where a
// line stands (CodeLayout reports it as it lays a line out), so its ranges
// are never behind, and the area only needs scrolling to.
void TRichEdit::followAreasOnCodeView(bool code)
{
    if (code == m_followingAreas)
        return;
    QObject* control = nullptr;
    for (QObject* child : children()) {
        if (qstrcmp(child->metaObject()->className(), "QWidgetTextControl") == 0)
            control = child;
    }
    if (!control)
        return;
    if (code) {
        // Only once the control's handler is off: the area is scrolled to
        // by one of the two, and by the control's own when it cannot be.
        if (disconnect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF))))
            m_followingAreas = bool(
                connect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(scrollAreaIntoView(QRectF))));
    } else {
        disconnect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(scrollAreaIntoView(QRectF)));
        connect(control, SIGNAL(visibilityRequest(QRectF)), this, SLOT(_q_ensureVisible(QRectF)));
        m_followingAreas = false;
    }
}

void TRichEdit::scrollAreaIntoView(const QRectF& documentArea)
{
    const QRect area = documentArea.toRect();
    const QSize view = viewport()->size();
    // The first column and row in view, in document coordinates; right to
    // left, the horizontal bar counts from the document's right edge.
    QScrollBar* across = horizontalScrollBar();
    QScrollBar* down = verticalScrollBar();
    const bool mirrored = isRightToLeft();
    const int left = mirrored ? across->maximum() - across->value() : across->value();
    int newLeft = left;
    if (area.left() < left)
        newLeft = area.left();
    else if (area.left() + area.width() > left + view.width())
        newLeft = area.left() + area.width() - view.width();
    if (newLeft != left)
        across->setValue(mirrored ? across->maximum() - newLeft : newLeft);
    const int top = down->value();
    if (area.top() < top)
        down->setValue(area.top());
    else if (area.top() + area.height() > top + view.height())
        down->setValue(area.top() + area.height() - view.height());
}

void TRichEdit::placeGutter()
{
    if (!m_gutter) {
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    const int width = m_gutter->widthWanted();
    setViewportMargins(width, 0, 0, 0);
    const QRect view = viewport()->geometry();
    m_gutter->setGeometry(view.left() - width, view.top(), width, view.height());
}

void TRichEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    placeGutter();
}

void TRichEdit::setLineFormatter(std::shared_ptr<LineFormatter> formatter)
{
    if (m_codeLayout)
        m_codeLayout->setFormatter(std::move(formatter));
    if (m_gutter)
        m_gutter->pageFontChanged();
}

LineFormatter* TRichEdit::lineFormatter() const
{
    return m_codeLayout ? m_codeLayout->formatter() : nullptr;
}

void TRichEdit::reformatLines(int firstBlock, int lastBlock)
{
    if (m_codeLayout)
        m_codeLayout->reformat(firstBlock, lastBlock);
}

QTextCharFormat TRichEdit::shownCharFormat(const QTextCursor& cursor) const
{
    if (!lineFormatter())
        return cursor.charFormat();
    const QTextBlock block = cursor.block();
    if (block.length() <= 1) {
        QTextCharFormat mark = lineFormatter()->markFormatOf(block);
        mark.merge(cursor.charFormat());
        return mark;
    }
    const int position = cursor.position();
    return m_codeLayout->shownFormatAt(position > block.position() ? position - 1 : position);
}

std::unique_ptr<QTextDocument> TRichEdit::shownDocument() const
{
    std::unique_ptr<QTextDocument> copy(document()->clone());
    if (lineFormatter())
        m_codeLayout->writeShownFormats(0, GetTextLen(), *copy);
    return copy;
}

namespace {

// The control's own way of putting a selection on the clipboard, for a
// selection copied from elsewhere.
class MimeMaker : public QTextEdit {
public:
    using QTextEdit::createMimeDataFromSelection;
};

} // namespace

QMimeData* TRichEdit::createMimeDataFromSelection() const
{
    if (!lineFormatter())
        return QTextEdit::createMimeDataFromSelection();
    // The colours are not in the document: the selection is copied into one
    // of its own with the formats it shows.
    const QTextCursor cursor = textCursor();
    MimeMaker maker;
    QTextDocument& shown = *maker.document();
    shown.setDefaultFont(document()->defaultFont());
    QTextCursor(&shown).insertFragment(cursor.selection());
    m_codeLayout->writeShownFormats(cursor.selectionStart(), cursor.selectionEnd(), shown);
    maker.selectAll();
    return maker.createMimeDataFromSelection();
}

void TRichEdit::Refresh()
{
    repaint();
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

bool TRichEdit::viewportEvent(QEvent* event)
{
    // The code view learns how wide its lines are as it lays them out: a
    // caret just scrolled to can find the horizontal scroll bar coming up
    // over its line. It stays in view.
    if (event->type() == QEvent::Resize && isCodeView()) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        const QRect caret = cursorRect();
        if (resize->size().height() < resize->oldSize().height()
            && QRect(QPoint(0, 0), resize->oldSize()).contains(caret)
            && !QRect(QPoint(0, 0), resize->size()).contains(caret)) {
            // Once the scroll range has followed the new size.
            QTimer::singleShot(0, this, [this] { ensureCursorVisible(); });
        }
    }
    return QTextEdit::viewportEvent(event);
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
    // Ctrl+Y redoes, as the desktop's own redo key (Ctrl+Shift+Z) does:
    // it is the key that users of editors on other systems press.
    if (event->key() == Qt::Key_Y && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        if (!isReadOnly())
            redo();
        event->accept();
        return;
    }
    const bool lineBreakKey = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (lineBreakKey && isCodeView() && !isReadOnly()) {
        event->accept();
        breakLineKeepingIndent();
        return;
    }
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

void TRichEdit::breakLineKeepingIndent()
{
    QTextCursor cursor = textCursor();
    // Break, indent and the selection they replace go as one edit, which
    // one Undo takes back whole.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock();
    int indent = 0;
    while (indent < column && (line[indent] == QLatin1Char(' ') || line[indent] == QLatin1Char('\t')))
        ++indent;
    if (m_maxLength > 0)
        indent = qMin(indent, roomLeft() - 1);
    if (indent >= 0) {
        // The indent goes in first and the break before it, so that the
        // step ends with the break: Qt would join text typed next to the
        // step's last insertion, and one Undo would take both.
        const int at = cursor.position();
        cursor.insertText(line.left(indent));
        cursor.setPosition(at);
        cursor.insertBlock();
        cursor.setPosition(at + 1 + indent);
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

void TRichEdit::insertFromMimeData(const QMimeData* source)
{
    Application.Run([&] {
        if (!source->hasText()) {
            QTextEdit::insertFromMimeData(source);
            return;
        }
        QString text = source->text();
        bool cut = false;
        if (m_maxLength > 0) {
            const int room = roomLeft();
            if (room <= 0)
                return;
            cut = text.size() > room;
            if (cut)
                text.truncate(room);
        }
        // A line or a document past these would crash the layout or never
        // finish it: nothing is inserted, and the box says why.
        TextLimits::checkInsertion(textCursor(), text);
        if (cut)
            textCursor().insertText(text);
        else
            QTextEdit::insertFromMimeData(source);
    });
}

void TRichEdit::documentChanged(int position, int removed, int added)
{
    if (removed == 0 && added == 0)
        return;
    if (m_switchingView || m_emptyStep || m_loading)
        return;
    countLines(position, added);
    changed();
}

void TRichEdit::loadEnded(bool lineBreaksIn)
{
    m_loading = false;
    if (lineBreaksIn)
        countLines(0, document()->characterCount());
    changed();
}

void TRichEdit::changed()
{
    m_modified = true;
    if (m_quietChange)
        return;
    emit contentChanged();
    if (OnChange) {
        TNotifyEvent handler = OnChange;
        Application.Run([&] { handler(this); });
    }
}

void TRichEdit::selectionMoved()
{
    const QTextCursor cursor = selection();
    if (cursor.anchor() == m_lastSelAnchor && cursor.position() == m_lastSelPosition)
        return;
    m_lastSelAnchor = cursor.anchor();
    m_lastSelPosition = cursor.position();
    if (OnSelectionChange) {
        TNotifyEvent handler = OnSelectionChange;
        Application.Run([&] { handler(this); });
    }
}
