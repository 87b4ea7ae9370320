// Form-file conversion in both directions on the largest binary form file
// of the corpus, in bytes of input per second. The baseline in the same run
// is one pass over the same bytes that only looks at each of them (counting
// line ends), so that the figures read as a ratio to the machine's speed.

#include "platform/forms/FormConversion.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>

namespace {

QByteArray largestBinaryForm()
{
    const QDir dir(QStringLiteral(KALAMO_CORPUS_DIR "/dfm"));
    QString largest;
    qint64 size = -1;
    for (const QFileInfo& info : dir.entryInfoList({"*.dfm", "*.DFM"}, QDir::Files)) {
        if (info.size() > size) {
            size = info.size();
            largest = info.filePath();
        }
    }
    QFile file(largest);
    if (largest.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

const QByteArray& binaryForm()
{
    static const QByteArray data = largestBinaryForm();
    return data;
}

const QByteArray& textForm()
{
    static const QByteArray text = binaryForm().isEmpty() ? QByteArray() : ObjectResourceToText(binaryForm());
    return text;
}

void skipWithoutCorpus(benchmark::State& state)
{
    state.SkipWithError("no binary form corpus at " KALAMO_CORPUS_DIR "/dfm");
}

void BM_Baseline_ScanText(benchmark::State& state)
{
    if (textForm().isEmpty())
        return skipWithoutCorpus(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(textForm().count('\n'));
    state.SetBytesProcessed(state.iterations() * textForm().size());
}

void BM_BinaryToText(benchmark::State& state)
{
    if (binaryForm().isEmpty())
        return skipWithoutCorpus(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectResourceToText(binaryForm()));
    state.SetBytesProcessed(state.iterations() * binaryForm().size());
}

void BM_TextToBinary(benchmark::State& state)
{
    if (textForm().isEmpty())
        return skipWithoutCorpus(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(ObjectTextToResource(textForm()));
    state.SetBytesProcessed(state.iterations() * textForm().size());
}

} // namespace

BENCHMARK(BM_Baseline_ScanText);
BENCHMARK(BM_BinaryToText);
BENCHMARK(BM_TextToBinary);
BENCHMARK_MAIN();
