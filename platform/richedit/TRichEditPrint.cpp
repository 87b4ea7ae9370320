// Printing an editor's document: one job, laid out afresh for the printer.

#include "platform/richedit/TRichEdit.h"

#include "platform/Exception.h"
#include "platform/dialogs/TPrintDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <memory>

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

QString failure(const QPrinter& printer)
{
    if (!printer.outputFileName().isEmpty())
        return QStringLiteral("Cannot create file %1").arg(printer.outputFileName());
    return QStringLiteral("Printing on %1 failed").arg(printer.printerName());
}

} // namespace

void TRichEdit::Print(const QString& title)
{
    QPrinter& printer = Printer();
    printer.setDocName(title);
    const std::unique_ptr<QTextDocument> pages = layOut(*document(), printer);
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
    QPainter painter;
    if (!painter.begin(&printer))
        throw Exception(failure(printer));
    // Text without a colour of its own prints in the editor's text colour,
    // as it shows on the screen.
    const QColor text = palette().color(QPalette::Active, QPalette::Text);
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (i > 0 && !printer.newPage())
            break;
        drawPage(*pages, painter, sequence[i], text);
    }
    painter.end();
    if (printer.printerState() == QPrinter::Error)
        throw Exception(failure(printer));
}
