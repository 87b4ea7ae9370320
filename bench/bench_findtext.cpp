// The editor's search toward the start of the text against its search
// toward the end, over the whole text of one editor, each finding the one
// occurrence at the far end of its way: a document of 100,000 short lines
// and one of a single line of 2,000,000 characters, with and without whole
// words.
//
// Counters: "back/fwd" is the ratio of the backward search's time to the
// forward search's on the same text in the same run, the fastest of each
// over the iterations (1 wanted: the two read the text alike); "ms fwd" the
// forward search's time.

#include "platform/richedit/TRichEdit.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

const QString needle = QStringLiteral("Needle");

QString lines(int count)
{
    QString text;
    text.reserve(count * 28);
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("  Label%1.Caption := Name;\n").arg(i);
    return text;
}

QString oneLine(int length)
{
    QString text;
    text.reserve(length);
    while (text.size() < length)
        text += QStringLiteral("Label.Caption := Name; ");
    return text;
}

template<typename F>
double secondsOf(F search)
{
    const auto start = std::chrono::steady_clock::now();
    const int found = search();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(found);
    return found < 0 ? -1 : std::chrono::duration<double>(end - start).count();
}

void BM_FindTextBackwardAgainstForward(benchmark::State& state, QString body, TSearchTypes options)
{
    // The occurrence stands first for the backward search and last for the
    // forward one, so that each reads the whole text.
    TRichEdit backward;
    backward.setPlainText(needle + QLatin1Char(' ') + body);
    TRichEdit forward;
    forward.setPlainText(body + QLatin1Char(' ') + needle);
    double back = 1e30;
    double fwd = 1e30;
    for (auto _ : state) {
        const double b
            = secondsOf([&] { return backward.FindTextBackward(needle, 0, backward.GetTextLen(), options); });
        const double f
            = secondsOf([&] { return forward.FindText(needle, 0, forward.GetTextLen(), options); });
        if (b < 0 || f < 0) {
            state.SkipWithError("the occurrence was not found");
            return;
        }
        back = std::min(back, b);
        fwd = std::min(fwd, f);
        state.SetIterationTime(b + f);
    }
    state.counters["back/fwd"] = back / fwd;
    state.counters["ms fwd"] = fwd * 1e3;
}

BENCHMARK_CAPTURE(BM_FindTextBackwardAgainstForward, lines, lines(100'000), TSearchTypes {})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK_CAPTURE(
    BM_FindTextBackwardAgainstForward, lines_whole_words, lines(100'000), TSearchTypes {stWholeWord})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK_CAPTURE(BM_FindTextBackwardAgainstForward, one_line, oneLine(2'000'000), TSearchTypes {})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK_CAPTURE(
    BM_FindTextBackwardAgainstForward, one_line_whole_words, oneLine(2'000'000), TSearchTypes {stWholeWord})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
