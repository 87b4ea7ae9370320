// Reading and writing the editor's RTF on 1 MB of real Pascal source from the
// Free Pascal tree, coloured by the highlighter with the IDE's stock scheme.
//
// BM_ReadHighlighterRtf times, in the same iterations, three ways to build the
// same document: the floor (the finished runs put in with QTextCursor in one
// edit block, and nothing else), our reader on the RTF, and QTextDocument::setHtml of the
// same coloured text. Counters: "reader/floor" and "html/reader" are the time
// ratios; "doc MB" the heap the finished document holds ("floor doc MB" the
// same for the floor's).
// BM_WriteRtf writes that document as RTF; "MB/s" counts RTF bytes written.
// BM_LoadIntoEditor reads it into a shown QTextEdit, layout included.
//
// BM_ReadShape reads made-up documents of one shape each at two sizes, the
// second four times the first, in the same iterations: rows of a one-cell
// table, cells in one row, distinct fonts, hidden texts, links, pictures
// the reader keeps undrawn, and rows of one cell with a row of 64 cells
// after them. "4x/1x" is the ratio of their
// times, 4 where reading is linear in the input; "floor 4x/1x" is the same
// ratio for as many plain paragraphs put in with QTextCursor, which is what
// the document itself costs as it grows.

#include "bench/StockScheme.h"
#include "highlight/PasToRtf.h"
#include "platform/rtf/RtfReader.h"
#include "platform/rtf/RtfWriter.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using bench::Clock;
using bench::installStockScheme;
using bench::seconds;

struct Sample {
    qint64 sourceBytes = 0;
    QByteArray rtf;
    QString error;
};

// 1 MB of whole source files, in a fixed order, through the real converter.
const Sample& sample()
{
    static const Sample s = [] {
        Sample result;
        QStringList files;
        QDirIterator it(QStringLiteral("/usr/share/fpcsrc"),
            {QStringLiteral("*.pas"), QStringLiteral("*.pp")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        files.sort();
        QByteArray source;
        for (const QString& path : files) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            QByteArray bytes = file.readAll();
            // The converter stops at a NUL and fails on an unclosed string;
            // only files it converts whole are taken.
            if (bytes.contains('\0'))
                continue;
            {
                QTemporaryDir dir;
                const QString one = dir.filePath(QStringLiteral("one.pas"));
                QFile out(one);
                if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
                    continue;
                out.close();
                TPasConversion probe;
                probe.LoadHighlighting(3);
                probe.LoadFromFile(one);
                try {
                    probe.ConvertToRtf();
                } catch (...) {
                    continue;
                }
            }
            source += bytes;
            if (source.size() >= 1024 * 1024)
                break;
        }
        if (source.size() < 1024 * 1024) {
            result.error = QStringLiteral("the Free Pascal sources are not installed");
            return result;
        }
        source.truncate(source.lastIndexOf('\n', 1024 * 1024) + 1);
        result.sourceBytes = source.size();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("megabyte.pas"));
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(source) != source.size()) {
            result.error = QStringLiteral("cannot write the sample");
            return result;
        }
        out.close();
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(path);
        conversion.ConvertToRtf();
        result.rtf = QByteArray(static_cast<const char*>(conversion.Memory()), conversion.Size());
        return result;
    }();
    return s;
}

struct Run {
    QString text;
    QTextCharFormat format;
};
using Runs = std::vector<std::vector<Run>>;

Runs runsOf(const QTextDocument& document)
{
    Runs runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        runs.emplace_back();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            runs.back().push_back({it.fragment().text(), it.fragment().charFormat()});
    }
    return runs;
}

void buildFloor(QTextDocument& document, const Runs& runs)
{
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    bool first = true;
    for (const auto& block : runs) {
        if (!first)
            cursor.insertBlock();
        first = false;
        for (const Run& run : block)
            cursor.insertText(run.text, run.format);
    }
    cursor.endEditBlock();
}

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

void BM_ReadHighlighterRtf(benchmark::State& state)
{
    const Sample& s = sample();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    QTextDocument reference;
    RtfReader::read(s.rtf, reference);
    const Runs runs = runsOf(reference);
    const QString html = reference.toHtml();
    double floor = 0, reader = 0, htmlTime = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            QTextDocument document;
            buildFloor(document, runs);
            benchmark::DoNotOptimize(document.characterCount());
        }
        auto t1 = Clock::now();
        {
            QTextDocument document;
            RtfReader::read(s.rtf, document);
            benchmark::DoNotOptimize(document.characterCount());
        }
        auto t2 = Clock::now();
        {
            QTextDocument document;
            document.setUndoRedoEnabled(false);
            document.setHtml(html);
            benchmark::DoNotOptimize(document.characterCount());
        }
        auto t3 = Clock::now();
        floor += seconds(t0, t1);
        reader += seconds(t1, t2);
        htmlTime += seconds(t2, t3);
        state.SetIterationTime(seconds(t1, t2));
    }
    malloc_trim(0);
    const size_t before = heapInUse();
    auto document = std::make_unique<QTextDocument>();
    RtfReader::read(s.rtf, *document);
    const size_t after = heapInUse();
    auto floorDocument = std::make_unique<QTextDocument>();
    buildFloor(*floorDocument, runs);
    const size_t afterFloor = heapInUse();
    state.counters["reader/floor"] = reader / floor;
    state.counters["html/reader"] = htmlTime / reader;
    state.counters["source MB"] = double(s.sourceBytes) / (1024 * 1024);
    state.counters["rtf MB"] = double(s.rtf.size()) / (1024 * 1024);
    state.counters["doc MB"] = double(after - before) / (1024 * 1024);
    state.counters["floor doc MB"] = double(afterFloor - after) / (1024 * 1024);
    state.counters["fragments"] = double(std::accumulate(
        runs.begin(), runs.end(), size_t(0), [](size_t n, const auto& block) { return n + block.size(); }));
    state.SetBytesProcessed(qint64(state.iterations()) * s.rtf.size());
}

void BM_WriteRtf(benchmark::State& state)
{
    const Sample& s = sample();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    QTextDocument document;
    RtfReader::read(s.rtf, document);
    qint64 written = 0;
    for (auto _ : state) {
        const QByteArray rtf = RtfWriter::write(document);
        written += rtf.size();
        benchmark::DoNotOptimize(rtf.constData());
    }
    state.SetBytesProcessed(written);
    state.counters["rtf MB"] = double(written) / double(state.iterations()) / (1024 * 1024);
}

// The same RTF into the document of a shown editor, whose layout follows:
// what opening a page costs, up to the first paint.
void BM_LoadIntoEditor(benchmark::State& state)
{
    const Sample& s = sample();
    if (!s.error.isEmpty()) {
        state.SkipWithError(qPrintable(s.error));
        return;
    }
    for (auto _ : state) {
        QTextEdit editor;
        editor.setLineWrapMode(QTextEdit::NoWrap);
        editor.resize(800, 600);
        editor.show();
        QApplication::processEvents();
        const auto start = Clock::now();
        RtfReader::read(s.rtf, *editor.document());
        QApplication::processEvents();
        state.SetIterationTime(seconds(start, Clock::now()));
    }
}

enum Shape { Rows, CellsInARow, DistinctFonts, HiddenTexts, Links, KeptPictures, WidenedRows };

QByteArray shaped(Shape shape, int count)
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    switch (shape) {
    case Rows:
        for (int i = 0; i < count; ++i)
            rtf += "\\trowd\\cellx2000\\intbl r" + QByteArray::number(i) + "\\cell\\row\n";
        break;
    case WidenedRows:
        for (int i = 0; i < count; ++i)
            rtf += "\\trowd\\cellx2000\\intbl r" + QByteArray::number(i) + "\\cell\\row\n";
        rtf += "\\trowd\\cellx2000\\intbl ";
        for (int i = 0; i < 64; ++i)
            rtf += "c\\cell ";
        rtf += "\\row\n";
        break;
    case CellsInARow:
        rtf += "\\trowd\\cellx2000\\intbl ";
        for (int i = 0; i < count; ++i)
            rtf += "c" + QByteArray::number(i) + "\\cell\n";
        rtf += "\\row";
        break;
    case DistinctFonts:
        rtf += "{\\fonttbl";
        for (int i = 0; i < count; ++i)
            rtf += "{\\f" + QByteArray::number(i) + "\\fswiss Face" + QByteArray::number(i) + ";}";
        rtf += "}\n";
        for (int i = 0; i < count; ++i)
            rtf += "\\f" + QByteArray::number(i) + " t" + QByteArray::number(i) + "\\par\n";
        break;
    case HiddenTexts:
        for (int i = 0; i < count; ++i)
            rtf += "t{\\v h" + QByteArray::number(i) + "}x\n";
        break;
    case Links:
        for (int i = 0; i < count; ++i)
            rtf += "{\\field{\\*\\fldinst HYPERLINK \"u" + QByteArray::number(i) + "\"}{\\fldrslt l}} \n";
        break;
    case KeptPictures:
        for (int i = 0; i < count; ++i)
            rtf += "{\\pict\\wmetafile8\\picwgoal100 " + QByteArray::number(i, 16).rightJustified(8, '0')
                + "}\n";
        break;
    }
    rtf += "\\pard end}";
    return rtf;
}

double readSeconds(const QByteArray& rtf)
{
    const auto start = Clock::now();
    QTextDocument document;
    RtfReader::read(rtf, document);
    benchmark::DoNotOptimize(document.characterCount());
    return seconds(start, Clock::now());
}

double floorSeconds(int paragraphs)
{
    const auto start = Clock::now();
    QTextDocument document;
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (int i = 0; i < paragraphs; ++i) {
        cursor.insertText(QStringLiteral("t%1").arg(i));
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    benchmark::DoNotOptimize(document.characterCount());
    return seconds(start, Clock::now());
}

void BM_ReadShape(benchmark::State& state)
{
    const Shape shape = Shape(state.range(0));
    const int count = int(state.range(1));
    const QByteArray small = shaped(shape, count);
    const QByteArray large = shaped(shape, count * 4);
    double smallTime = 0, largeTime = 0, smallFloor = 0, largeFloor = 0;
    for (auto _ : state) {
        const double one = readSeconds(small);
        const double four = readSeconds(large);
        smallTime += one;
        largeTime += four;
        smallFloor += floorSeconds(count);
        largeFloor += floorSeconds(count * 4);
        state.SetIterationTime(one + four);
    }
    const double iterations = double(state.iterations());
    state.counters["4x/1x"] = largeTime / smallTime;
    state.counters["floor 4x/1x"] = largeFloor / smallFloor;
    state.counters["1x ms"] = smallTime * 1000 / iterations;
    state.counters["4x ms"] = largeTime * 1000 / iterations;
    state.counters["4x KB"] = double(large.size()) / 1024;
}

} // namespace

BENCHMARK(BM_ReadShape)
    ->ArgNames({"shape", "count"})
    ->Args({Rows, 8000})
    ->Args({Rows, 5000})
    ->Args({CellsInARow, 4000})
    ->Args({DistinctFonts, 20000})
    ->Args({HiddenTexts, 20000})
    ->Args({Links, 20000})
    ->Args({KeptPictures, 20000})
    ->Args({WidenedRows, 2000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_LoadIntoEditor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadHighlighterRtf)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WriteRtf)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    installStockScheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
