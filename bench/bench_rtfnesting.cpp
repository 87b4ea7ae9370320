// RTF that makes Qt's layout work hardest for its size, opened in a shown
// main window, against a plain file of the same size opened in the same
// window: how long the window is busy, and how long it keeps anyone waiting.
//
// Shapes, each filled up to the size: Nesting, tables nested in tables as
// word processors write them (each level's cell holds the next table), as
// deep as the size allows; DeepParagraphs and DeepCells, the shortest
// paragraphs and cells in a table as deep as the file says it is (\itap of
// a million); TableParagraphs, the same paragraphs in one table cell;
// Paragraphs, the same paragraphs in no table at all; Rows, a table of three
// short cells a row, as reports and spreadsheets export. The plain file is
// the one of most lines for that size: short lines ("xx").
//
// Counters: "rtf ms" and "plain ms", from OpenFile until the document is
// laid out whole, and "rtf/plain" their ratio; "stall ms" and "plain stall
// ms", the longest time in that span that the event loop did not turn (the
// window answered no key, no repaint and no second start), and "stall
// rtf/plain" their ratio; "levels", the nesting the file gives.

#include "bench/WindowBenchmarks.h"
#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"
#include "platform/dialogs/ScriptedAnswerer.h"
#include "platform/richedit/TRichEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

enum Shape { Nesting, DeepParagraphs, DeepCells, TableParagraphs, Paragraphs, Rows };

QByteArray shaped(Shape shape, qsizetype size, int* levels)
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    *levels = 1;
    switch (shape) {
    case Nesting: {
        // Each level opens in the cell of the one above and closes after
        // it: some 60 bytes a level.
        QByteArray closing;
        int depth = 0;
        while (rtf.size() + closing.size() + 160 < size) {
            ++depth;
            const QByteArray itap = "\\pard\\intbl\\itap" + QByteArray::number(depth) + " ";
            rtf += itap + "a ";
            closing.prepend(itap + "z"
                + (depth > 1 ? QByteArray(
                       "\\nestcell{\\*\\nesttableprops\\trowd\\cellx900\\nestrow}{\\nonesttables\\par}\n")
                             : QByteArray("\\cell\\row\n")));
        }
        *levels = depth;
        rtf += closing;
        break;
    }
    case DeepParagraphs:
    case DeepCells:
        *levels = 1000000;
        rtf += "\\pard\\intbl\\itap1000000 ";
        while (rtf.size() < size)
            rtf += shape == DeepParagraphs ? "x\\par " : "x\\nestcell ";
        break;
    case TableParagraphs:
        rtf += "\\pard\\intbl ";
        while (rtf.size() < size)
            rtf += "x\\par ";
        rtf += "\\cell\\row ";
        break;
    case Rows:
        while (rtf.size() < size)
            rtf += "\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a\\cell b\\cell c\\cell\\row\n";
        break;
    case Paragraphs:
        *levels = 0;
        while (rtf.size() < size)
            rtf += "x\\par ";
        break;
    }
    return rtf + "\\pard end}";
}

QByteArray plainOfSize(qsizetype size)
{
    QByteArray text;
    text.reserve(size);
    while (text.size() + 3 <= size)
        text += "xx\n";
    return text;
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

// Opens the file, has the page's document laid out whole, and closes the
// page again; the page is handed to `measure` in between. -1 when the file
// was refused.
template<typename Measure>
double onPage(TKalamoForm& form, const QString& path, Measure measure)
{
    const int pages = form.PageControl1->PageCount();
    double taken = measure([&]() -> QAbstractTextDocumentLayout* {
        form.OpenFile(path);
        if (form.PageControl1->PageCount() == pages)
            return nullptr;
        auto* editor = qobject_cast<TRichEdit*>(form.PageControl1->ActivePage()->Controls(0));
        return editor->document()->documentLayout();
    });
    if (form.PageControl1->PageCount() == pages)
        return -1;
    delete form.PageControl1->ActivePage();
    QApplication::processEvents();
    return taken;
}

// From OpenFile until the page's document is laid out whole.
double whole(TKalamoForm& form, const QString& path)
{
    return onPage(form, path, [](auto open) {
        const auto start = Clock::now();
        QAbstractTextDocumentLayout* layout = open();
        QApplication::processEvents();
        if (layout) {
            layout->documentSize();
            QApplication::processEvents();
        }
        return seconds(start, Clock::now());
    });
}

// The longest the window does not answer, from OpenFile until the document
// is laid out whole: a zero timer fires at every turn of the event loop, and
// this is the longest gap between two. Qt lays out what the first screen
// does not need in steps from a timer; once the document has not grown for
// a tenth of a second of turning loop, the rest is asked for at once, and
// counts as a gap of its own.
double longestStall(TKalamoForm& form, const QString& path)
{
    return onPage(form, path, [](auto open) {
        double longest = 0;
        auto last = Clock::now();
        QTimer heartbeat;
        heartbeat.setInterval(0);
        QObject::connect(&heartbeat, &QTimer::timeout, [&] {
            const auto now = Clock::now();
            longest = std::max(longest, seconds(last, now));
            last = now;
        });
        heartbeat.start();
        QAbstractTextDocumentLayout* layout = open();
        if (layout) {
            auto grown = Clock::now();
            QObject::connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, &heartbeat,
                [&] { grown = Clock::now(); });
            while (seconds(grown, Clock::now()) < 0.1)
                QApplication::processEvents();
            const auto rest = Clock::now();
            layout->documentSize();
            longest = std::max(longest, seconds(rest, Clock::now()));
        }
        QApplication::processEvents();
        return longest;
    });
}

void BM_OpenRtfAgainstPlain(benchmark::State& state)
{
    const Shape shape = Shape(state.range(0));
    const qsizetype size = state.range(1) * 1024;
    QTemporaryDir dir;
    int levels = 0;
    const QString rtfPath = dir.filePath(QStringLiteral("shaped.rtf"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile rtf(rtfPath);
        QFile plain(plainPath);
        if (!rtf.open(QIODevice::WriteOnly) || !plain.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the samples");
            return;
        }
        rtf.write(shaped(shape, size, &levels));
        plain.write(plainOfSize(size));
    }
    Window window;
    whole(window.form, plainPath); // fonts and caches come once
    double rtf = 0, plain = 0, rtfStall = 0, plainStall = 0;
    for (auto _ : state) {
        const double r = whole(window.form, rtfPath);
        const double p = whole(window.form, plainPath);
        const double rs = longestStall(window.form, rtfPath);
        const double ps = longestStall(window.form, plainPath);
        if (r < 0 || p < 0 || rs < 0 || ps < 0) {
            state.SkipWithError("a sample was refused");
            return;
        }
        rtf += r;
        plain += p;
        rtfStall += rs;
        plainStall += ps;
        state.SetIterationTime(r);
    }
    const double n = double(state.iterations());
    state.counters["rtf ms"] = 1000 * rtf / n;
    state.counters["plain ms"] = 1000 * plain / n;
    state.counters["rtf/plain"] = rtf / plain;
    state.counters["stall ms"] = 1000 * rtfStall / n;
    state.counters["plain stall ms"] = 1000 * plainStall / n;
    state.counters["stall rtf/plain"] = rtfStall / plainStall;
    state.counters["levels"] = levels;
}

} // namespace

BENCHMARK(BM_OpenRtfAgainstPlain)
    ->ArgNames({"shape", "KB"})
    ->Args({Nesting, 61})
    ->Args({Nesting, 1200})
    ->Args({DeepParagraphs, 61})
    ->Args({DeepParagraphs, 1200})
    ->Args({DeepCells, 61})
    ->Args({DeepCells, 1200})
    ->Args({TableParagraphs, 61})
    ->Args({TableParagraphs, 1200})
    ->Args({Paragraphs, 61})
    ->Args({Paragraphs, 1200})
    ->Args({Rows, 61})
    ->Args({Rows, 1200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::AsInstalled);
}
