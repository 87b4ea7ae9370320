// RTF that makes Qt's layout work hardest for its size, opened in a shown
// main window, against a plain file of the same size opened in the same
// window: how long the window is busy, from OpenFile until the document is
// laid out whole.
//
// Shapes, each filled up to the size: Nesting, tables nested in tables as
// word processors write them (each level's cell holds the next table), as
// deep as the size allows; DeepParagraphs and DeepCells, the shortest
// paragraphs and cells in a table as deep as the file says it is (\itap of
// a million); TableParagraphs, the same paragraphs in one table cell;
// Paragraphs, the same paragraphs in no table at all. The
// plain file is the one of most lines Qt still lays out for that size: short
// lines ("xx"). Counters: "rtf ms" and "plain ms", "rtf/plain" their ratio;
// "levels" the nesting the file gives.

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

#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

enum Shape { Nesting, DeepParagraphs, DeepCells, TableParagraphs, Paragraphs };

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

// From OpenFile until the page's document is laid out whole; the page is
// closed after.
double busy(TKalamoForm& form, const QString& path)
{
    const int pages = form.PageControl1->PageCount();
    const auto start = Clock::now();
    form.OpenFile(path);
    QApplication::processEvents();
    TTabSheet* page = form.PageControl1->ActivePage();
    const bool opened = form.PageControl1->PageCount() > pages;
    if (opened) {
        auto* editor = qobject_cast<TRichEdit*>(page->Controls(0));
        editor->document()->documentLayout()->documentSize();
        QApplication::processEvents();
    }
    const double taken = seconds(start, Clock::now());
    if (opened) {
        delete page;
        QApplication::processEvents();
    }
    return opened ? taken : -1;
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
    busy(window.form, plainPath); // fonts and caches come once
    double rtf = 0, plain = 0;
    for (auto _ : state) {
        const double r = busy(window.form, rtfPath);
        const double p = busy(window.form, plainPath);
        if (r < 0 || p < 0) {
            state.SkipWithError("a sample was refused");
            return;
        }
        rtf += r;
        plain += p;
        state.SetIterationTime(r);
    }
    const double n = double(state.iterations());
    state.counters["rtf ms"] = 1000 * rtf / n;
    state.counters["plain ms"] = 1000 * plain / n;
    state.counters["rtf/plain"] = rtf / plain;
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
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::AsInstalled);
}
