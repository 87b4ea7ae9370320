// File > Print and Printer Setup, offscreen, printing into PDF files that
// poppler's tools read back: the pages a document takes, the job's title,
// which page prints, the pages and copies asked for, the printer set up
// for later jobs, and jobs that cannot be written.

#include "support/Documents.h"
#include "support/FormDriver.h"
#include "tests/support/FileSizeLimit.h"

#include "platform/application/TMenuItem.h"
#include "platform/dialogs/TPrintDialog.h"

#include <QDir>
#include <QFileInfo>
#include <QPageLayout>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <csignal>
#include <optional>
#include <sys/resource.h>

using formdriver::Session;
using testsupport::FileSizeLimit;

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// "Pages:", "Title:", "Page size:" and the like, as pdfinfo reports them.
QString info(const QString& pdf, const QString& field)
{
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n'))) {
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    }
    return QString();
}

int pageCount(const QString& pdf)
{
    return info(pdf, QStringLiteral("Pages")).toInt();
}

// The lines of text on one page.
QStringList pageText(const QString& pdf, int page)
{
    const QString n = QString::number(page);
    return run(QStringLiteral("pdftotext"),
        {QStringLiteral("-f"), n, QStringLiteral("-l"), n, pdf, QStringLiteral("-")})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("\\S")));
}

// Where the first word of page 1 stands, in points from the paper's corner.
QPointF firstWord(const QString& pdf)
{
    const QString html = run(QStringLiteral("pdftotext"),
        {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
            QStringLiteral("1"), pdf, QStringLiteral("-")});
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"")).match(html);
    return m.hasMatch() ? QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QPointF(-1, -1);
}

QString numberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("Line %1").arg(i, 3, 10, QLatin1Char('0'));
    return lines.join(QLatin1Char('\n'));
}

// The print dialog confirmed as a user who picks a PDF file to print to,
// and perhaps pages and copies, leaves the printer.
void answerPrint(Session& s, const QString& pdf, const QPageRanges& pages = {}, int copies = 1,
    QPrinter::PrintRange choice = QPrinter::PageRange)
{
    s.answerer.answerDialog([pdf, pages, copies, choice](TCommonDialog&) {
        QPrinter& printer = Printer();
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPrintRange(pages.isEmpty() ? QPrinter::AllPages : choice);
        printer.setPageRanges(pages);
        printer.setCopyCount(copies);
        return true;
    });
}

QPageRanges range(int from, int to)
{
    QPageRanges ranges;
    ranges.addRange(from, to);
    return ranges;
}

} // namespace

class PrintingTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void documentTakesAsManyPagesAsItNeeds_data();
    void documentTakesAsManyPagesAsItNeeds();
    void titleIsTheLastSaveAsOfTheRun();
    void theActivePagePrints();
    void pagesAndCopiesAskedForArePrinted_data();
    void pagesAndCopiesAskedForArePrinted();
    void printerSetupHoldsForLaterJobs();
    void cancelledDialogsPrintNothing();
    void aJobThatCannotBeWrittenShowsItsError_data();
    void aJobThatCannotBeWrittenShowsItsError();

private:
    QString pdf(const QString& name) const { return m_dir.filePath(name + QStringLiteral(".pdf")); }
    TRichEdit* pageHolding(Session& s, const QString& text, const QString& view);
    QTemporaryDir m_dir;
};

void PrintingTest::initTestCase()
{
    // As the running instance does at its start.
    std::signal(SIGXFSZ, SIG_IGN);
    for (const char* tool : {"pdfinfo", "pdftotext", "pdffonts"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(
                QStringLiteral("not installed: %1 (poppler-utils)").arg(QString::fromLatin1(tool))));
    }
    QVERIFY(m_dir.isValid());
}

void PrintingTest::init()
{
    // The printer lasts for the run, as the program's does; every test
    // starts from the same one.
    QPrinter& printer = Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setPageRanges({});
    printer.setCopyCount(1);
    printer.setCollateCopies(true);
}

// A page of the view asked for with the text: a new page (the rich view), or
// a Pascal source opened (the code view, coloured as its lines are laid out).
TRichEdit* PrintingTest::pageHolding(Session& s, const QString& text, const QString& view)
{
    if (view == u"rich") {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.editor(0)->setPlainText(text);
    } else {
        const QString file = m_dir.filePath(QStringLiteral("printed.pas"));
        documents::writeFile(file, text.toUtf8());
        documents::openThroughMenu(s, file);
    }
    TRichEdit* editor = s.editor(0);
    if (editor->isCodeView() != (view == u"code"))
        QTest::qFail("the page is not on the view asked for", __FILE__, __LINE__);
    return editor;
}

void PrintingTest::documentTakesAsManyPagesAsItNeeds_data()
{
    QTest::addColumn<QString>("view");
    QTest::addRow("rich view") << "rich";
    QTest::addRow("code view") << "code";
}

void PrintingTest::documentTakesAsManyPagesAsItNeeds()
{
    QFETCH(QString, view);
    Session s;
    QVERIFY(s.active());
    // 300 short lines, one bold, and a paragraph wide and long enough to be
    // wrapped over more than one page.
    QStringList words;
    for (int i = 0; i < 12000; ++i)
        words << QStringLiteral("w%1").arg(i);
    TRichEdit* editor
        = pageHolding(s, numberedLines(300) + QLatin1Char('\n') + words.join(QLatin1Char(' ')), view);
    QTextCursor bold(editor->document()->findBlockByNumber(9));
    bold.select(QTextCursor::BlockUnderCursor);
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    bold.mergeCharFormat(format);

    answerPrint(s, pdf(QStringLiteral("all")));
    s.key(Qt::Key_P, Qt::ControlModifier);
    const QString file = pdf(QStringLiteral("all"));
    const int pages = pageCount(file);
    QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));

    // Every line once, in order, page after page; the paragraph wrapped, not
    // cut off at the paper's edge, and no line of it on two pages.
    QStringList printed;
    for (int page = 1; page <= pages; ++page) {
        const QStringList text = pageText(file, page);
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(page)));
        printed << text;
    }
    const QStringList lines = printed.filter(QRegularExpression(QStringLiteral("^Line ")));
    QCOMPARE(lines.join(QLatin1Char('\n')), numberedLines(300));
    const QString rest = printed.mid(300).join(QLatin1Char(' '));
    QCOMPARE(rest.split(QLatin1Char(' '), Qt::SkipEmptyParts), words);
    QVERIFY(printed.size() > 400);
    QVERIFY(run(QStringLiteral("pdffonts"), {file}).contains(QLatin1String("Bold")));

    // On the printable area, with no margins of the program's own.
    const QRectF area = Printer().pageLayout().paintRectPoints();
    const QPointF first = firstWord(file);
    QVERIFY2(first.x() >= area.left() - 0.5 && first.x() < area.left() + 2,
        qPrintable(QStringLiteral("%1 against %2").arg(first.x()).arg(area.left())));
    QVERIFY2(first.y() >= area.top() - 0.5 && first.y() < area.top() + 4,
        qPrintable(QStringLiteral("%1 against %2").arg(first.y()).arg(area.top())));
}

void PrintingTest::titleIsTheLastSaveAsOfTheRun()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("first"));
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("second"));

    // Before any Save As the job has no title.
    answerPrint(s, pdf(QStringLiteral("untitled")));
    s.key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(pageCount(pdf(QStringLiteral("untitled"))), 1);
    QCOMPARE(info(pdf(QStringLiteral("untitled")), QStringLiteral("Title")), QString());

    // The first page saved under a name; the second one printed bears it.
    const QString saved = m_dir.filePath(QStringLiteral("First.pas"));
    s.form->PageControl1->setActivePage(s.page(0));
    documents::answerSaveAs(s, saved, 1);
    s.key(Qt::Key_F12);
    QVERIFY(QFile::exists(saved));
    s.form->PageControl1->setActivePage(s.page(1));
    answerPrint(s, pdf(QStringLiteral("titled")));
    s.key(Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(info(pdf(QStringLiteral("titled")), QStringLiteral("Title")), saved);
    QCOMPARE(pageText(pdf(QStringLiteral("titled")), 1), QStringList {"second"});
}

void PrintingTest::theActivePagePrints()
{
    Session s;
    QVERIFY(s.active());
    for (const char* text : {"alpha", "beta", "gamma"}) {
        s.key(Qt::Key_N, Qt::ControlModifier);
        s.type(QString::fromLatin1(text));
    }
    s.form->PageControl1->setActivePage(s.page(1));
    answerPrint(s, pdf(QStringLiteral("active")));
    s.form->mmPrint->action()->trigger();
    QCOMPARE(pageText(pdf(QStringLiteral("active")), 1), QStringList {"beta"});
}

// Page numbers from Last on count from the document's last page, whose
// number depends on the fonts the machine has: Last is that page,
// Last + 1 the first page past the end.
constexpr int Last = 1000;

using PageRuns = QList<std::pair<int, int>>;

void PrintingTest::pagesAndCopiesAskedForArePrinted_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<QPageRanges>("pages");
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("collate");
    QTest::addColumn<bool>("allChosen"); // the pages given stay from an earlier choice
    QTest::addColumn<PageRuns>("printed"); // the document's pages on the sheets, run by run
    for (const QString& view : {QStringLiteral("rich"), QStringLiteral("code")}) {
        const QByteArray on = view.toLatin1() + " view, ";
        QTest::addRow("%s", (on + "all").constData())
            << view << QPageRanges() << 1 << true << false << PageRuns {{1, Last}};
        QTest::addRow("%s", (on + "2 to 3").constData())
            << view << range(2, 3) << 1 << true << false << PageRuns {{2, 3}};
        QTest::addRow("%s", (on + "just the last").constData())
            << view << range(Last, Last) << 1 << true << false << PageRuns {{Last, Last}};
        QTest::addRow("%s", (on + "3 to beyond the end").constData())
            << view << range(3, Last + 5) << 1 << true << false << PageRuns {{3, Last}};
        QTest::addRow("%s", (on + "none of its pages").constData())
            << view << range(Last + 1, Last + 2) << 1 << true << false << PageRuns {};
        QPageRanges twoParts = range(1, 1);
        twoParts.addRange(3, 3);
        QTest::addRow("%s", (on + "1 and 3").constData())
            << view << twoParts << 1 << true << false << PageRuns {{1, 1}, {3, 3}};
        QTest::addRow("%s", (on + "all, pages of an earlier choice left").constData())
            << view << range(2, 2) << 1 << true << true << PageRuns {{1, Last}};
        QTest::addRow("%s", (on + "2 copies collated").constData())
            << view << range(1, 2) << 2 << true << false << PageRuns {{1, 2}, {1, 2}};
        QTest::addRow("%s", (on + "2 copies uncollated").constData())
            << view << range(1, 2) << 2 << false << false << PageRuns {{1, 1}, {1, 1}, {2, 2}, {2, 2}};
    }
}

void PrintingTest::pagesAndCopiesAskedForArePrinted()
{
    QFETCH(QString, view);
    QFETCH(QPageRanges, pages);
    QFETCH(int, copies);
    QFETCH(bool, collate);
    QFETCH(bool, allChosen);
    QFETCH(PageRuns, printed);
    Session s;
    QVERIFY(s.active());
    pageHolding(s, numberedLines(300), view);
    // First the whole document, to know which lines each page holds.
    answerPrint(s, pdf(QStringLiteral("whole")));
    s.key(Qt::Key_P, Qt::ControlModifier);
    const int last = pageCount(pdf(QStringLiteral("whole")));
    // Enough pages that the last is none of the first three.
    QVERIFY2(last >= 4, qPrintable(QString::number(last)));
    QList<QStringList> whole;
    for (int page = 1; page <= last; ++page)
        whole << pageText(pdf(QStringLiteral("whole")), page);
    auto resolved = [last](int page) { return page >= Last ? last + (page - Last) : page; };
    QPageRanges asked;
    for (const QPageRanges::Range& r : pages.toRangeList())
        asked.addRange(resolved(r.from), resolved(r.to));
    QList<int> sheets;
    for (const auto& [from, to] : printed) {
        for (int page = resolved(from); page <= resolved(to); ++page)
            sheets << page;
    }

    Printer().setCollateCopies(collate);
    QFile::remove(pdf(QStringLiteral("asked")));
    answerPrint(
        s, pdf(QStringLiteral("asked")), asked, copies, allChosen ? QPrinter::AllPages : QPrinter::PageRange);
    s.key(Qt::Key_P, Qt::ControlModifier);
    // A choice that holds none of the document's pages prints nothing.
    QCOMPARE(QFile::exists(pdf(QStringLiteral("asked"))), !sheets.isEmpty());
    QCOMPARE(pageCount(pdf(QStringLiteral("asked"))), sheets.size());
    for (int sheet = 0; sheet < sheets.size(); ++sheet)
        QCOMPARE(pageText(pdf(QStringLiteral("asked")), sheet + 1), whole[sheets[sheet] - 1]);
}

void PrintingTest::printerSetupHoldsForLaterJobs()
{
    Session s;
    QVERIFY(s.active());
    // Printer Setup needs no page.
    s.answerer.answerDialog([](TCommonDialog&) {
        // As the user who picks A5 in landscape.
        Printer().setPageSize(QPageSize(QPageSize::A5));
        Printer().setPageOrientation(QPageLayout::Landscape);
        return true;
    });
    s.form->mmPrinterSetup->action()->trigger();
    QCOMPARE(s.answerer.questions().value(0).kind, QStringLiteral("TPrinterSetupDialog"));
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.editor(0)->setPlainText(numberedLines(60));

    for (const char* job : {"first", "second"}) {
        answerPrint(s, pdf(QString::fromLatin1(job)));
        s.key(Qt::Key_P, Qt::ControlModifier);
        const QString size = info(pdf(QString::fromLatin1(job)), QStringLiteral("Page size"));
        QVERIFY2(size.startsWith(QLatin1String("595")) && size.contains(QLatin1String("x 420 pts (A5)")),
            qPrintable(size));
    }
    // A5 across holds fewer of the lines on a page than A4 upright.
    QVERIFY(pageCount(pdf(QStringLiteral("second"))) >= 2);
}

void PrintingTest::cancelledDialogsPrintNothing()
{
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.type(QStringLiteral("text"));
    const QString file = pdf(QStringLiteral("cancelled"));
    Printer().setOutputFileName(file);
    const QPageLayout before = Printer().pageLayout();
    s.answerer.answerDialog([](TCommonDialog&) { return false; });
    s.key(Qt::Key_P, Qt::ControlModifier);
    QVERIFY(!QFile::exists(file));
    s.answerer.answerDialog([](TCommonDialog&) { return false; });
    s.form->mmPrinterSetup->action()->trigger();
    QVERIFY(Printer().pageLayout().isEquivalentTo(before));
    QCOMPARE(s.answerer.questions().size(), 2);
}

void PrintingTest::aJobThatCannotBeWrittenShowsItsError_data()
{
    QTest::addColumn<QString>("file"); // in the test's folder, unless absolute
    QTest::addColumn<bool>("halfTheRoom"); // the process may write only half the job
    QTest::addColumn<QString>("message"); // %1: the file
    QTest::addRow("no such folder") << "no such folder/out.pdf" << false << "Cannot create file %1.";
    if (QFileInfo(QStringLiteral("/dev/full")).exists())
        QTest::addRow("a device that takes nothing") << "/dev/full" << false << "Cannot create file %1.";
    QTest::addRow("no room for the whole job") << "kept.pdf" << true << "Printing to %1 failed.";
}

void PrintingTest::aJobThatCannotBeWrittenShowsItsError()
{
    QFETCH(QString, file);
    QFETCH(bool, halfTheRoom);
    QFETCH(QString, message);
    const QString path = QDir(m_dir.path()).absoluteFilePath(file);
    Session s;
    QVERIFY(s.active());
    s.key(Qt::Key_N, Qt::ControlModifier);
    s.editor(0)->setPlainText(numberedLines(400));
    std::optional<FileSizeLimit> limit;
    if (halfTheRoom) {
        answerPrint(s, pdf(QStringLiteral("measure")));
        s.key(Qt::Key_P, Qt::ControlModifier);
        const qint64 size = QFileInfo(pdf(QStringLiteral("measure"))).size();
        QVERIFY2(pageCount(pdf(QStringLiteral("measure"))) >= 5, qPrintable(QString::number(size)));
        QVERIFY(documents::writeFile(path, "an earlier job"));
        limit.emplace(rlim_t(size / 2));
        QVERIFY(limit->set());
    }

    answerPrint(s, path);
    s.answerer.answer(mrOk);
    s.key(Qt::Key_P, Qt::ControlModifier);
    limit.reset();
    QCOMPARE(s.answerer.questions().size(), halfTheRoom ? 3 : 2);
    const auto& box = s.answerer.questions().last();
    QCOMPARE(box.kind, QStringLiteral("Error"));
    QCOMPARE(box.title, QStringLiteral("Kalamo"));
    QCOMPARE(box.text, message.arg(path));
    QVERIFY(s.form->isVisible());
    // What the file held stays whole.
    if (halfTheRoom)
        QCOMPARE(documents::readFile(path), QByteArray("an earlier job"));
}

QTEST_MAIN(PrintingTest)
#include "tst_printing.moc"
