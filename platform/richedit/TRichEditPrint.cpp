// Printing an editor's document: one job, laid out afresh for the printer.

#include "platform/richedit/TRichEdit.h"

#include "platform/Exception.h"
#include "platform/dialogs/TPrintDialog.h"
#include "platform/files/FileAccess.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The document as the printer shows it: its own copy, measured in the
// printer's units, wrapped to the width of the printable area and cut into
// pages of its height. The copy's frame has no margin, so the text starts
// at the printable area's corner.
std::unique_ptr<QTextDocument> layOut(const QTextDocument& document, QPrinter& printer)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&printer);
    QTextOption option = copy->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    copy->setDefaultTextOption(option);
    copy->setDocumentMargin(0);
    copy->setPageSize(QSizeF(printer.width(), printer.height()));
    return copy;
}

// The paragraph of the root frame that began on an earlier page and goes
// on at the top of the page that starts at `top`, if there is one.
QTextBlock paragraphGoingOnAt(const QTextDocument& pages, qreal top)
{
    QAbstractTextDocumentLayout* layout = pages.documentLayout();
    const int position = layout->hitTest(QPointF(0, top + 1), Qt::FuzzyHit);
    if (position < 0)
        return {};
    const QTextBlock block = pages.findBlock(position);
    if (!block.isValid() || pages.frameAt(block.position()) != pages.rootFrame() || !block.layout())
        return {};
    const QRectF rect = layout->blockBoundingRect(block);
    return rect.top() < top - 0.5 && rect.bottom() > top + 0.5 ? block : QTextBlock();
}

// One page of the laid out document. Qt's layout draws every line that
// touches what it is asked to draw, and the line above that as well; the
// painter's clip hides them, but a PDF keeps their text, where it would be
// read twice. So the layout is asked for what lies strictly inside the
// page, and a paragraph that goes on from the page before is drawn here
// line by line.
void drawPage(const QTextDocument& pages, QPainter& painter, int number, const QColor& text)
{
    const QSizeF size = pages.pageSize();
    const QRectF view(QPointF(0, (number - 1) * size.height()), size);
    painter.save();
    painter.translate(0, -view.top());
    painter.setClipRect(view);

    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, text);
    context.clip = view.adjusted(0, 0.5, 0, -0.5);
    if (const QTextBlock goingOn = paragraphGoingOnAt(pages, view.top()); goingOn.isValid()) {
        const QTextLayout* lines = goingOn.layout();
        painter.setPen(text);
        for (int i = 0; i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal y = lines->position().y() + line.y();
            // A line that starts at the page's top edge is this page's.
            if (y >= view.top() - 0.5 && y < view.bottom() - 0.5)
                line.draw(&painter, lines->position());
        }
        context.clip.setTop(pages.documentLayout()->blockBoundingRect(goingOn).bottom() + 0.5);
    }
    if (context.clip.height() > 0)
        pages.documentLayout()->draw(&painter, context);
    painter.restore();
}

QString shown(const QString& path)
{
    return displayPath(path, systemAnsiCodePage());
}

// Qt's PDF engine writes a job to its file as it goes and never looks at
// what the writes return: on a full disk the job ends as if all were well,
// leaving a file cut short, and whatever the file held before is gone. So
// a job for a file is made in memory, under a name the engine can open,
// and written whole once it is complete, where a failure is the system's
// to tell and leaves the old file as it was.
class MemoryFile {
public:
    MemoryFile()
        : m_fd(::memfd_create("kalamo-print", MFD_CLOEXEC))
    {
        if (m_fd < 0)
            throw Exception(
                QStringLiteral("Cannot print: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }
    ~MemoryFile() { ::close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Opening it reopens the same memory.
    QString name() const { return QStringLiteral("/proc/self/fd/%1").arg(m_fd); }

    QByteArray bytes() const
    {
        struct stat st;
        if (::fstat(m_fd, &st) != 0)
            return {};
        QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::pread(m_fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        bytes.truncate(got);
        return bytes;
    }

private:
    int m_fd;
};

// Whether every byte the engine wrote arrived: the PDF ends with its
// trailer, whose startxref is the engine's own count of the bytes before
// the cross-reference table. A write lost anywhere shifts the table away
// from that offset, and one lost at the end leaves no trailer.
bool isWholePdf(const QByteArray& pdf)
{
    qsizetype size = pdf.size();
    while (size > 0 && std::isspace(static_cast<unsigned char>(pdf[size - 1])))
        --size;
    const QByteArray end = pdf.left(size);
    if (!end.endsWith("%%EOF"))
        return false;
    const qsizetype start = end.lastIndexOf("startxref");
    if (start < 0)
        return false;
    bool ok = false;
    const qint64 table = end.mid(start + 9, end.size() - 5 - start - 9).trimmed().toLongLong(&ok);
    return ok && table > 0 && table < start && pdf.mid(table, 4) == "xref";
}

// Gives the printer back the file name the user chose once the job is done
// with it.
class OutputFileName {
public:
    explicit OutputFileName(QPrinter& printer)
        : m_printer(printer)
        , m_chosen(printer.outputFileName())
    {
    }
    ~OutputFileName()
    {
        if (m_redirected)
            m_printer.setOutputFileName(m_chosen);
    }
    OutputFileName(const OutputFileName&) = delete;
    OutputFileName& operator=(const OutputFileName&) = delete;

    const QString& chosen() const { return m_chosen; }
    void redirect(const QString& name)
    {
        m_printer.setOutputFileName(name);
        m_redirected = true;
    }

private:
    QPrinter& m_printer;
    QString m_chosen;
    bool m_redirected = false;
};

QString failure(const QPrinter& printer, const QString& file)
{
    if (!file.isEmpty())
        return QStringLiteral("Printing to %1 failed").arg(shown(file));
    return QStringLiteral("Printing on %1 failed").arg(printer.printerName());
}

} // namespace

void TRichEdit::Print(const QString& title)
{
    QPrinter& printer = Printer();
    printer.setDocName(title);
    // Lines coloured as they are laid out print in their colours too.
    const std::unique_ptr<QTextDocument> shown = lineFormatter() ? shownDocument() : nullptr;
    const std::unique_ptr<QTextDocument> pages = layOut(shown ? *shown : *document(), printer);
    const int pageCount = pages->pageCount();

    // The pages asked for that the document has, in the printer's order.
    QList<int> wanted;
    // The pages stay with the printer; they count only while the choice is
    // to print some pages.
    const QPageRanges ranges
        = printer.printRange() == QPrinter::PageRange ? printer.pageRanges() : QPageRanges();
    for (int i = 1; i <= pageCount; ++i) {
        if (ranges.isEmpty() || ranges.contains(i))
            wanted.append(i);
    }
    if (printer.pageOrder() == QPrinter::LastPageFirst)
        std::reverse(wanted.begin(), wanted.end());

    // A printer that makes copies itself is given each page once.
    const int copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    const bool collate = printer.collateCopies();
    QList<int> sequence;
    for (int round = 0; round < (collate ? copies : 1); ++round) {
        for (int number : std::as_const(wanted)) {
            for (int copy = 0; copy < (collate ? 1 : copies); ++copy)
                sequence.append(number);
        }
    }

    // A range that holds none of the document's pages prints nothing.
    if (sequence.isEmpty())
        return;
    // Declared before the painter, so that the painter has ended the job
    // before the printer gets its file name back.
    OutputFileName file(printer);
    std::optional<MemoryFile> memory;
    if (!file.chosen().isEmpty()) {
        memory.emplace();
        file.redirect(memory->name());
    }
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(failure(printer, file.chosen()));
    // Text without a colour of its own prints in the editor's text colour,
    // as it shows on the screen.
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (i > 0 && !printer.newPage())
            throw Exception(failure(printer, file.chosen()));
        drawPage(*pages, painter, sequence[i], text);
    }
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw Exception(failure(printer, file.chosen()));
    if (memory) {
        const QByteArray pdf = memory->bytes();
        if (!isWholePdf(pdf))
            throw Exception(failure(printer, file.chosen()));
        WriteWholeFile(file.chosen(), pdf);
    }
}
