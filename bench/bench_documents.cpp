// Opening and saving a 1 MB real Pascal source (pasresolver.pp of the Free
// Pascal tree) in a shown main window, each against a plain baseline in the
// same run.
//
// BM_OpenPascalPage: OpenFile until the page is shown with its document
// complete and its first screen painted, against setPlainText of the same
// text into a shown QTextEdit until its first paint. Counters: "open/plain"
// is that ratio; "laid out/plain" the same for the time until the whole
// document is laid out (forced after the first paint); "RSS/plain" and
// "heap/plain" the resident memory and heap the page adds, against the
// plain editor's.
//
// BM_OpenLargePascalPage/8 and /32: the same for a source of 8 and 32 MB
// (Free Pascal sources laid end to end), against setPlainText into a shown
// QPlainTextEdit, which lays out only what it shows as the page does; a
// QTextEdit could not show that many lines at all. "RSS MB" is the memory
// the page adds.
//
// BM_LargePageAnswers: on a 16 MB Pascal page in a shown window, Ctrl+End
// and then a key typed at the end, each until the page has painted what it
// changed, and a FindText over the whole page that finds nothing; against
// the same keys on a shown QPlainTextEdit holding the same text ("/plain
// view" counters).
//
// BM_CloseAllGivesMemoryBack: the window's resident memory before 500
// Pascal sources are opened, with all of them open, and once Close All has
// closed them and the event loop has run: "after/before" is the last to the
// first.
//
// BM_SavePascalPage: Save of that page unchanged and after one edit,
// against writing the same number of bytes with QFile (and with QFile and
// fsync, as the save syncs what it writes). Counters are the ratios.

#include "bench/StockScheme.h"
#include "bench/WindowBenchmarks.h"
#include "editor/KalamoFrm.h"
#include "highlight/PasToRtf.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>

namespace {

using bench::Clock;
using bench::installStockScheme;
using bench::seconds;

const QString samplePath = QStringLiteral("/usr/share/fpcsrc/3.2.2/packages/fcl-passrc/src/pasresolver.pp");

// Waits, running the event loop, for the first paint of a widget.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* widget) { widget->installEventFilter(this); }
    void wait()
    {
        while (!m_painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    bool m_painted = false;
};

qint64 residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * ::sysconf(_SC_PAGESIZE);
}

qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

struct Footprint {
    qint64 resident = 0;
    qint64 heap = 0;
};

Footprint footprint()
{
    malloc_trim(0);
    return {residentBytes(), heapBytes()};
}

struct Run {
    double painted = 0; // seconds to the first paint
    double laidOut = 0; // seconds until every line is laid out
    Footprint added;
};

Run openPage(TKalamoForm& form, const QString& path)
{
    const Footprint before = footprint();
    const auto start = Clock::now();
    form.OpenFile(path);
    TTabSheet* page = form.PageControl1->ActivePage();
    auto* editor = qobject_cast<TRichEdit*>(page->Controls(0));
    FirstPaint paint(editor->viewport());
    paint.wait();
    const auto painted = Clock::now();
    editor->document()->documentLayout()->documentSize();
    const auto laidOut = Clock::now();
    const Footprint after = footprint();
    Run run {seconds(start, painted), seconds(start, laidOut),
        {after.resident - before.resident, after.heap - before.heap}};
    delete page;
    QApplication::processEvents();
    return run;
}

Run openPlain(const QString& text, QSize size)
{
    auto editor = std::make_unique<QTextEdit>();
    editor->setLineWrapMode(QTextEdit::NoWrap);
    editor->resize(size);
    editor->show();
    QApplication::processEvents();
    const Footprint before = footprint();
    const auto start = Clock::now();
    editor->setPlainText(text);
    FirstPaint paint(editor->viewport());
    paint.wait();
    const auto painted = Clock::now();
    editor->document()->documentLayout()->documentSize();
    const auto laidOut = Clock::now();
    const Footprint after = footprint();
    return {seconds(start, painted), seconds(start, laidOut),
        {after.resident - before.resident, after.heap - before.heap}};
}

Run openPlainView(const QString& text, QSize size)
{
    auto editor = std::make_unique<QPlainTextEdit>();
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    editor->resize(size);
    editor->show();
    QApplication::processEvents();
    const Footprint before = footprint();
    const auto start = Clock::now();
    editor->setPlainText(text);
    FirstPaint paint(editor->viewport());
    paint.wait();
    const auto painted = Clock::now();
    const Footprint after = footprint();
    return {seconds(start, painted), seconds(start, painted),
        {after.resident - before.resident, after.heap - before.heap}};
}

// Whether the converter colours the source (it refuses a string that does
// not close on its line).
bool converts(const QString& path)
{
    try {
        TPasConversion conversion;
        conversion.LoadFromFile(path);
        conversion.ConvertToRtf();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Free Pascal sources that the converter colours, whole and in a fixed
// order, laid end to end up to about `bytes`.
QByteArray concatenatedSources(qint64 bytes)
{
    QByteArray all;
    QDirIterator it(QStringLiteral("/usr/share/fpcsrc/3.2.2/compiler"), {QStringLiteral("*.pas")},
        QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) {
        const QString name = it.next();
        if (converts(name))
            files.append(name);
    }
    std::sort(files.begin(), files.end());
    while (!files.isEmpty() && all.size() < bytes) {
        for (const QString& name : std::as_const(files)) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
            if (all.size() >= bytes)
                break;
        }
    }
    return all;
}

struct Window {
    ScriptedAnswerer answerer;
    ScopedDialogAnswerer installed {&answerer};
    TKalamoForm form;
    Window()
    {
        form.show();
        QApplication::processEvents();
    }
};

QByteArray sampleBytes()
{
    QFile file(samplePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_OpenPascalPage(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes();
    if (bytes.isEmpty()) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pasresolver.pas"));
    QFile::link(samplePath, path);
    const QString text = QString::fromLatin1(bytes);
    Window window;
    // Fonts, glyph caches and the converter's first allocations come once.
    openPage(window.form, path);
    const QSize size = window.form.PageControl1->size();
    openPlain(text, size);

    Run page, plain;
    for (auto _ : state) {
        const Run p = openPage(window.form, path);
        const Run q = openPlain(text, size);
        page.painted += p.painted;
        page.laidOut += p.laidOut;
        page.added.resident += p.added.resident;
        page.added.heap += p.added.heap;
        plain.painted += q.painted;
        plain.laidOut += q.laidOut;
        plain.added.resident += q.added.resident;
        plain.added.heap += q.added.heap;
        state.SetIterationTime(p.painted);
    }
    const double n = double(state.iterations());
    state.counters["open ms"] = 1000 * page.painted / n;
    state.counters["plain ms"] = 1000 * plain.painted / n;
    state.counters["open/plain"] = page.painted / plain.painted;
    state.counters["laid out ms"] = 1000 * page.laidOut / n;
    state.counters["plain laid out ms"] = 1000 * plain.laidOut / n;
    state.counters["laid out/plain"] = page.laidOut / plain.laidOut;
    state.counters["page RSS MB"] = double(page.added.resident) / n / (1024 * 1024);
    state.counters["plain RSS MB"] = double(plain.added.resident) / n / (1024 * 1024);
    state.counters["RSS/plain"] = double(page.added.resident) / double(plain.added.resident);
    state.counters["heap/plain"] = double(page.added.heap) / double(plain.added.heap);
}

void BM_OpenLargePascalPage(benchmark::State& state)
{
    const QByteArray bytes = concatenatedSources(state.range(0) * 1024 * 1024);
    if (bytes.isEmpty()) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.pas"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the source");
            return;
        }
    }
    const QString text = QString::fromLatin1(bytes);
    Window window;
    const QSize size = window.form.PageControl1->size();
    Run page, plain;
    for (auto _ : state) {
        const Run p = openPage(window.form, path);
        const Run q = openPlainView(text, size);
        page.painted += p.painted;
        page.added.resident += p.added.resident;
        plain.painted += q.painted;
        plain.added.resident += q.added.resident;
        state.SetIterationTime(p.painted);
    }
    const double n = double(state.iterations());
    state.counters["open ms"] = 1000 * page.painted / n;
    state.counters["plain view ms"] = 1000 * plain.painted / n;
    state.counters["open/plain view"] = page.painted / plain.painted;
    state.counters["page RSS MB"] = double(page.added.resident) / n / (1024 * 1024);
    state.counters["plain view RSS MB"] = double(plain.added.resident) / n / (1024 * 1024);
}

// Sends a key to a widget and waits for the paint it brings.
double keyUntilPainted(QWidget* widget, QWidget* painted, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    FirstPaint paint(painted);
    const auto start = Clock::now();
    QTest::keyClick(widget, key, modifiers);
    paint.wait();
    return seconds(start, Clock::now());
}

void BM_LargePageAnswers(benchmark::State& state)
{
    const QByteArray bytes = concatenatedSources(16 * 1024 * 1024);
    if (bytes.isEmpty()) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.pas"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the source");
            return;
        }
    }
    QApplication::setCursorFlashTime(0);
    Window window;
    window.form.OpenFile(path);
    auto* editor = qobject_cast<TRichEdit*>(window.form.PageControl1->ActivePage()->Controls(0));
    FirstPaint(editor->viewport()).wait();
    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(editor->size());
    plain.setPlainText(QString::fromLatin1(bytes));
    plain.show();
    FirstPaint(plain.viewport()).wait();

    double end = 0, key = 0, find = 0, plainEnd = 0, plainKey = 0;
    for (auto _ : state) {
        editor->setSelStart(0);
        plain.moveCursor(QTextCursor::Start);
        QApplication::processEvents();
        const double e = keyUntilPainted(editor, editor->viewport(), Qt::Key_End, Qt::ControlModifier);
        const double k = keyUntilPainted(editor, editor->viewport(), Qt::Key_X, Qt::NoModifier);
        const double pe = keyUntilPainted(&plain, plain.viewport(), Qt::Key_End, Qt::ControlModifier);
        const double pk = keyUntilPainted(&plain, plain.viewport(), Qt::Key_X, Qt::NoModifier);
        const auto start = Clock::now();
        const int found
            = editor->FindText(QStringLiteral("no such text anywhere"), 0, editor->GetTextLen(), {});
        find += seconds(start, Clock::now());
        if (found >= 0) {
            state.SkipWithError("found what is not there");
            return;
        }
        end += e;
        key += k;
        plainEnd += pe;
        plainKey += pk;
        state.SetIterationTime(e + k);
    }
    const double n = double(state.iterations());
    state.counters["Ctrl+End ms"] = 1000 * end / n;
    state.counters["key at end ms"] = 1000 * key / n;
    state.counters["Ctrl+End/plain view"] = end / plainEnd;
    state.counters["key/plain view"] = key / plainKey;
    state.counters["find 16 MB ms"] = 1000 * find / n;
}

void BM_CloseAllGivesMemoryBack(benchmark::State& state)
{
    QStringList files;
    QDirIterator it(QStringLiteral("/usr/share/fpcsrc/3.2.2/compiler"), {QStringLiteral("*.pas")},
        QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    std::sort(files.begin(), files.end());
    if (files.size() < 500) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    files = files.mid(0, 500);
    QTemporaryDir dir;
    Window window;
    double before = 0, open = 0, after = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        QApplication::processEvents();
        // What earlier benchmarks of the run freed is not the window's.
        before += double(footprint().resident);
        for (const QString& file : std::as_const(files)) {
            try {
                window.form.OpenFile(file);
            } catch (const std::exception&) {
                // Shown uncoloured; the page is there all the same.
            }
        }
        QApplication::processEvents();
        open += double(residentBytes());
        window.form.mmCloseAllClick(nullptr);
        QApplication::processEvents();
        after += double(residentBytes());
        state.SetIterationTime(seconds(start, Clock::now()));
    }
    const double n = double(state.iterations()) * 1024 * 1024;
    state.counters["before MB"] = before / n;
    state.counters["500 open MB"] = open / n;
    state.counters["after MB"] = after / n;
    state.counters["after/before"] = after / before;
}

void BM_SavePascalPage(benchmark::State& state)
{
    const QByteArray bytes = sampleBytes();
    if (bytes.isEmpty()) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pasresolver.pas"));
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
        state.SkipWithError("cannot write the sample");
        return;
    }
    out.close();
    const QString plainPath = dir.filePath(QStringLiteral("plain.pas"));
    Window window;
    window.form.OpenFile(path);
    TTabSheet* page = window.form.PageControl1->ActivePage();
    auto* editor = qobject_cast<TRichEdit*>(page->Controls(0));

    double unchanged = 0, edited = 0, qfile = 0, synced = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        window.form.SavePage(page);
        auto t1 = Clock::now();
        editor->textCursor().insertText(QStringLiteral(" "));
        editor->textCursor().deletePreviousChar();
        auto t2 = Clock::now();
        window.form.SavePage(page);
        auto t3 = Clock::now();
        {
            QFile file(plainPath);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
        }
        auto t4 = Clock::now();
        {
            QFile file(plainPath);
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
            file.flush();
            ::fsync(file.handle());
        }
        auto t5 = Clock::now();
        unchanged += seconds(t0, t1);
        edited += seconds(t2, t3);
        qfile += seconds(t3, t4);
        synced += seconds(t4, t5);
        state.SetIterationTime(seconds(t2, t3));
    }
    const double n = double(state.iterations());
    state.counters["unchanged ms"] = 1000 * unchanged / n;
    state.counters["edited ms"] = 1000 * edited / n;
    state.counters["qfile ms"] = 1000 * qfile / n;
    state.counters["qfile+fsync ms"] = 1000 * synced / n;
    state.counters["unchanged/qfile"] = unchanged / qfile;
    state.counters["edited/qfile"] = edited / qfile;
    state.counters["unchanged/qfile+fsync"] = unchanged / synced;
    state.counters["edited/qfile+fsync"] = edited / synced;
}

} // namespace

BENCHMARK(BM_OpenPascalPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenLargePascalPage)
    ->Arg(8)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LargePageAnswers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CloseAllGivesMemoryBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SavePascalPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::Stock);
}
