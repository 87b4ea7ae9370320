#include "editor/PascalLineFormatter.h"

#include "highlight/PasToRtf.h"
#include "platform/richedit/CodeLayout.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/rtf/RtfReader.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextDocument>

namespace {

using namespace pascal;

constexpr QChar lineBreak = QChar::LineSeparator;

// The format of an empty line as the page of the converter's RTF had it.
QTextCharFormat emptyLineOf(const TPasConversion& scheme)
{
    QByteArray source = "x\r\n\r\nz";
    TPasConversion conversion;
    conversion.copySchemeFrom(scheme);
    conversion.SetPointer(source.data(), source.size());
    conversion.ConvertToRtf();
    QTextDocument document;
    RtfReader::read(QByteArrayView(static_cast<const char*>(conversion.Memory()), conversion.Size()),
        document, RtfReadOptions {1252});
    return document.findBlockByNumber(1).charFormat();
}

} // namespace

PascalLineFormatter::PascalLineFormatter(const TPasConversion& scheme)
    : m_formats(PascalFormats::of(scheme))
    , m_emptyLine(emptyLineOf(scheme))
{
}

ScanState PascalLineFormatter::scan(const QTextBlock& block, QList<QTextLayout::FormatRange>* formats)
{
    const QTextBlock previous = block.previous();
    ScanState state = previous.isValid() ? ScanState::fromInt(previous.userState()) : ScanState {};
    const QString text = block.text();
    const bool textStart = !previous.isValid();
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = text.indexOf(lineBreak, from);
        if (end < 0 && from == 0) {
            state = scanLine(text, state, m_runs);
        } else {
            const qsizetype length = (end < 0 ? text.size() : end) - from;
            state = scanLine(text.mid(from, length), state, m_runs);
        }
        if (formats) {
            for (const TokenRun& run : m_runs) {
                const QTextCharFormat& format = textStart && from == 0 && run.start == 0
                    ? m_formats.atTextStart(run.kind)
                    : m_formats[run.kind];
                formats->append({int(from) + run.start, run.length, format});
            }
            if (end >= 0)
                formats->append({int(end), 1, m_emptyLine});
        }
        if (end < 0)
            return state;
        from = end + 1;
    }
}

void PascalLineFormatter::scanAll(QTextDocument& document)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.setUserState(scan(block, nullptr).toInt());
    m_runs.clear();
    m_runs.shrink_to_fit();
}

std::vector<int> PascalLineFormatter::statesOf(const QString& text)
{
    std::vector<int> states;
    std::vector<TokenRun> runs;
    ScanState state;
    const qsizetype size = text.size();
    // The block breaks of QTextCursor::insertText: CR LF, LF, CR, the
    // paragraph separator and the frame marks; within a block a line break
    // ends a line for the scanner, as in scan.
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        const QChar c = i < size ? text.at(i) : QChar(QChar::ParagraphSeparator);
        const bool blockEnd = c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xfdd0)
            || c == QChar(0xfdd1);
        if (!blockEnd && c != lineBreak)
            continue;
        // The line in place, not a copy of it.
        const QString line = QString::fromRawData(text.constData() + lineStart, i - lineStart);
        state = scanLine(line, state, runs);
        if (blockEnd) {
            states.push_back(state.toInt());
            if (c == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
        }
        lineStart = i + 1;
    }
    return states;
}

void PascalLineFormatter::useStates(QTextDocument& document, const std::vector<int>& states)
{
    if (size_t(document.blockCount()) != states.size()) {
        scanAll(document);
        return;
    }
    size_t index = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        block.setUserState(states[index++]);
}

QList<QTextLayout::FormatRange> PascalLineFormatter::formatsOf(const QTextBlock& block)
{
    QList<QTextLayout::FormatRange> formats;
    scan(block, &formats);
    return formats;
}

// A line after the first has the format of the last character before it
// (the reader's new paragraph took on the format of the text before it).
QTextCharFormat PascalLineFormatter::markFormatOf(const QTextBlock& block)
{
    QTextBlock before = block.previous();
    while (before.isValid() && before.length() <= 1)
        before = before.previous();
    if (!before.isValid())
        return QTextCharFormat();
    const int last = before.length() - 2;
    QTextCharFormat format;
    for (const QTextLayout::FormatRange& range : formatsOf(before)) {
        if (last >= range.start && last < range.start + range.length)
            format = range.format;
    }
    return format;
}

void PascalLineFormatter::follow(TRichEdit& editor)
{
    m_editor = &editor;
    m_slices.setSingleShot(true);
    // Not at once: a timer that is due at once can run before the repaint
    // of the lines the edit changed, and the screen must come first; a
    // millisecond lets the loop paint and take input between slices.
    m_slices.setInterval(1);
    // The timer is the context of both connections: they go with this.
    QObject::connect(&m_slices, &QTimer::timeout, &m_slices, [this] { rescanSlice(); });
    QObject::connect(editor.document(), &QTextDocument::contentsChange, &m_slices,
        [this](int position, int removed, int added) { documentChanged(position, removed, added); });
}

// From where the lines stand, not by asking the layout for the line under
// the foot of the view: that would lay the line out, with formats that are
// about to change, in the middle of the document's report of the edit.
int PascalLineFormatter::lastBlockOnScreen() const
{
    QTextDocument* document = m_editor->document();
    const auto* layout = qobject_cast<const CodeLayout*>(document->documentLayout());
    if (!layout)
        return document->blockCount() - 1;
    const qreal bottom = m_editor->verticalScrollBar()->value() + m_editor->viewport()->height();
    const int line = int((bottom - layout->blockTop(document->begin())) / layout->lineHeight());
    const QTextBlock block = document->findBlockByLineNumber(qBound(0, line, document->lineCount() - 1));
    return block.isValid() ? block.blockNumber() : document->blockCount() - 1;
}

void PascalLineFormatter::documentChanged(int position, int /*removed*/, int added)
{
    if (!m_editor)
        return;
    QTextDocument* document = m_editor->document();
    const QTextBlock first = document->findBlock(position);
    QTextBlock last = document->findBlock(position + added);
    if (!last.isValid())
        last = document->lastBlock();
    if (!first.isValid())
        return;
    if (m_staleFrom.isNull()) {
        m_staleFrom = QTextCursor(document);
        m_staleTo = QTextCursor(document);
        m_staleFrom.setPosition(first.position());
        m_staleTo.setPosition(last.position());
    } else {
        m_staleFrom.setPosition(qMin(m_staleFrom.block().position(), first.position()));
        m_staleTo.setPosition(qMax(m_staleTo.block().position(), last.position()));
    }
    QElapsedTimer clock;
    clock.start();
    const bool done = rescan(lastBlockOnScreen(), std::chrono::nanoseconds(0));
    m_times.atEdit = std::max(m_times.atEdit, std::chrono::nanoseconds(clock.nsecsElapsed()));
    if (!done)
        m_slices.start();
}

void PascalLineFormatter::rescanSlice()
{
    if (!m_editor || m_staleFrom.isNull())
        return;
    QElapsedTimer clock;
    clock.start();
    const bool done = rescan(-1, SliceTime);
    const std::chrono::nanoseconds took(clock.nsecsElapsed());
    m_times.longestSlice = std::max(m_times.longestSlice, took);
    ++m_times.slices;
    if (!done)
        m_slices.start();
}

bool PascalLineFormatter::rescan(int through, std::chrono::nanoseconds budget)
{
    QElapsedTimer clock;
    clock.start();
    // Most of the slice goes to scanning; having the lines laid out again
    // afterwards takes the rest.
    const qint64 scanBudget = budget.count() * 3 / 4;
    QTextBlock block = m_staleFrom.block();
    int number = block.blockNumber();
    const int staleTo = m_staleTo.block().blockNumber();
    int reformatFrom = -1;
    int reformatTo = -1;
    bool done = false;
    for (int counted = 1; block.isValid(); ++counted) {
        const int stored = block.userState();
        const int state = scan(block, nullptr).toInt();
        if (state != stored) {
            block.setUserState(state);
            // The next line begins in another state: its colours change.
            if (reformatFrom < 0)
                reformatFrom = number + 1;
            reformatTo = number + 1;
        } else if (number >= staleTo) {
            // Past the last changed line a state that stays as it was
            // leaves every line after it as it was.
            done = true;
            break;
        }
        block = block.next();
        ++number;
        if (number > through && counted % 32 == 0 && clock.nsecsElapsed() >= scanBudget)
            break;
    }
    if (!block.isValid())
        done = true;
    if (done) {
        m_staleFrom = QTextCursor();
        m_staleTo = QTextCursor();
    } else {
        m_staleFrom.setPosition(block.position());
    }
    if (reformatFrom >= 0)
        m_editor->reformatLines(reformatFrom, reformatTo);
    return done;
}

void colourAsPascalSource(TRichEdit& editor)
{
    if (editor.lineFormatter())
        return;
    std::shared_ptr<PascalLineFormatter> formatter;
    try {
        TPasConversion scheme;
        scheme.LoadHighlighting(3);
        formatter = std::make_shared<PascalLineFormatter>(scheme);
    } catch (const std::exception&) {
        return;
    }
    editor.setCodeView(true);
    formatter->scanAll(*editor.document());
    formatter->follow(editor);
    editor.setLineFormatter(std::move(formatter));
}
