// Printing an editor's document: one job, laid out afresh for the printer.

#include "platform/richedit/TRichEdit.h"

#include "platform/Exception.h"
#include "platform/dialogs/TPrintDialog.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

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
    const QSizeF page = pages->pageSize();

    // The pages asked for that the document has, in the printer's order.
    QList<int> wanted;
    const QPageRanges ranges = printer.pageRanges();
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
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, palette().color(QPalette::Active, QPalette::Text));
    for (qsizetype i = 0; i < sequence.size(); ++i) {
        if (i > 0 && !printer.newPage())
            break;
        const QRectF view(QPointF(0, (sequence[i] - 1) * page.height()), page);
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        context.clip = view;
        pages->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    painter.end();
    if (printer.printerState() == QPrinter::Error)
        throw Exception(failure(printer));
}
