#include "platform/richedit/TRichEditStrings.h"

#include "platform/Exception.h"
#include "platform/files/FileAccess.h"
#include "platform/richedit/TRichEdit.h"
#include "platform/richedit/TextLimits.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"
#include "platform/text/CodePage.h"

#include <QIODevice>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

TRichEditStrings::TRichEditStrings(TRichEdit& editor)
    : m_editor(editor)
    , m_rtfCodePage(systemAnsiCodePage())
{
    m_format.encoding = TextEncoding::CodePage;
    m_format.codePage = m_rtfCodePage;
    m_format.lineEnd = LineEnd::Lf;
}

void TRichEditStrings::setRtfSource(QByteArrayView source)
{
    const int ansi = systemAnsiCodePage();
    m_sourceFormat = textFormatOf(source, ansi);
    m_rtfCodePage
        = m_sourceFormat->encoding == TextEncoding::Utf8 ? int(CodePage::Utf8) : m_sourceFormat->codePage;
}

void TRichEditStrings::LoadFromFile(const QString& path)
{
    load(ReadWholeFile(path), Content::Detect);
}

void TRichEditStrings::LoadFromStream(QIODevice& stream)
{
    QByteArray bytes;
    if (!stream.isReadable())
        throw Exception(QStringLiteral("Failed to Load Stream"));
    const qint64 size = stream.isSequential() ? 0 : stream.size() - stream.pos();
    if (size > 0)
        bytes.reserve(size);
    char chunk[65536];
    for (;;) {
        const qint64 n = stream.read(chunk, sizeof chunk);
        if (n < 0)
            throw Exception(QStringLiteral("Failed to Load Stream"));
        if (n == 0)
            break;
        bytes.append(chunk, n);
    }
    load(bytes, Content::Detect);
}

void TRichEditStrings::LoadFromBytes(const QByteArray& bytes)
{
    load(bytes, Content::Detect);
}

void TRichEditStrings::LoadPlainText(const QByteArray& bytes)
{
    load(bytes, Content::PlainText);
}

void TRichEditStrings::load(const QByteArray& bytes, Content content)
{
    QTextDocument* document = m_editor.document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    // The reader puts the text in piece by piece, and the editor would count
    // the lines of each piece; it takes in the whole load as one change, once
    // it is done (or has failed).
    m_editor.m_loading = true;
    bool lineBreaks = true;
    auto failed = qScopeGuard([this] { m_editor.loadEnded(true); });
    try {
        if (content == Content::Detect && RtfReader::isRtf(bytes)) {
            document->clear();
            m_editor.setCodeView(false);
            const RtfReadResult result = RtfReader::read(bytes, *document, RtfReadOptions {m_rtfCodePage});
            lineBreaks = result.lineSeparators > 0;
            // Checked before anything lays the document out: past the
            // bounds, the layout would crash or never end.
            try {
                TextLimits::checkDocument(*document, result.lineSeparators);
            } catch (...) {
                document->clear();
                throw;
            }
            // Saved as plain text, an RTF page writes the code page its bytes
            // were read in, with the line ends of the platform it came from.
            m_format = TextFormat {};
            if (m_rtfCodePage == CodePage::Utf8) {
                m_format.encoding = TextEncoding::Utf8;
            } else {
                m_format.encoding = TextEncoding::CodePage;
                m_format.codePage = m_rtfCodePage;
            }
            m_format.bom = result.byteOrderMark;
            m_format.lineEnd = LineEnd::CrLf;
            if (m_sourceFormat) {
                m_format = *m_sourceFormat;
                m_sourceFormat.reset();
            }
        } else {
            DecodedText decoded = decodeText(bytes, systemAnsiCodePage());
            // Refused from the text itself, before a document is built.
            try {
                TextLimits::checkText(decoded.text, document->defaultFont(), TextLimits::Height::Unbounded);
            } catch (...) {
                document->clear();
                throw;
            }
            m_format = decoded.format;
            document->clear();
            // Text without paragraph formats of its own: on the view that
            // lays out only what it shows.
            m_editor.setCodeView(true);
            // Whatever coloured the text before has nothing to say on this.
            m_editor.setLineFormatter(nullptr);
            // In the document's default font, whatever the text before had.
            QTextCursor(document).insertText(decoded.text, QTextCharFormat());
            lineBreaks = decoded.text.contains(QChar::LineSeparator);
        }
    } catch (const std::bad_alloc&) {
        document->setUndoRedoEnabled(undo);
        throw Exception(QStringLiteral("the file is too large to open"));
    } catch (...) {
        document->setUndoRedoEnabled(undo);
        throw;
    }
    m_sourceFormat.reset();
    document->setUndoRedoEnabled(undo);
    failed.dismiss();
    m_editor.loadEnded(lineBreaks);
    m_editor.setModified(false);
    m_editor.moveCursor(QTextCursor::Start);
}

QByteArray TRichEditStrings::SaveToBytes()
{
    const QTextDocument& document = *m_editor.document();
    if (m_editor.PlainText)
        return encodeText(documentPlainText(document), m_format);
    if (m_editor.lineFormatter())
        return RtfWriter::write(*m_editor.shownDocument(), RtfWriteOptions {systemAnsiCodePage()});
    return RtfWriter::write(document, RtfWriteOptions {systemAnsiCodePage()});
}

void TRichEditStrings::SaveToStream(QIODevice& stream)
{
    const QByteArray bytes = SaveToBytes();
    if (!stream.isWritable() || stream.write(bytes) != bytes.size())
        throw Exception(QStringLiteral("Failed to Save Stream"));
}

void TRichEditStrings::SaveToFile(const QString& path)
{
    WriteWholeFile(path, SaveToBytes());
}

void TRichEditStrings::BeginUpdate()
{
    if (m_updates++ == 0) {
        m_editor.setUpdatesEnabled(false);
        // A document whose page size is null (0 by 0, not the invalid -1 by
        // -1 of a new one) is not laid out at all. Without this, a shown
        // editor lays out the whole content as it is filled, in one go and
        // before anything can be painted.
        QTextDocument* document = m_editor.document();
        m_pageSize = document->pageSize();
        document->setPageSize(QSizeF(0, 0));
    }
}

void TRichEditStrings::EndUpdate()
{
    if (m_updates > 0 && --m_updates == 0) {
        // Giving the size back lays the document out anew from its start,
        // screen by screen as it is shown and the rest while the event loop
        // is idle. A table, though, is laid out whole in that first step;
        // and when the text then turns out taller than the view, the
        // vertical scroll bar appears, the view narrows and all of it is laid
        // out again. On the rich view the bar is therefore shown before the
        // first step, which then lays the text out at the width it keeps;
        // given back to the bar's own rule after the step, the bar stays if
        // the text needs it, and goes (for a text short enough to lay out
        // again at once) if it does not.
        QTextDocument* document = m_editor.document();
        const bool barFirst = !m_editor.isCodeView()
            && m_editor.verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
            && !m_editor.verticalScrollBar()->isVisibleTo(&m_editor);
        if (barFirst) {
            // A shown editor lays the document out at its new width here.
            m_editor.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            if (document->pageSize() == QSizeF(0, 0))
                document->setPageSize(m_pageSize);
            m_editor.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        } else {
            document->setPageSize(m_pageSize);
        }
        m_editor.setUpdatesEnabled(true);
        m_editor.viewport()->update();
    }
}
