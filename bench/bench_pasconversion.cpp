// ConvertToRtf on real Pascal source (1 MB of the Free Pascal sources, and
// the largest single file there), timed against a memcpy of the RTF it
// produces, both measured in the same iterations. Also the cost of reading
// the highlight scheme from a Wine registry file of several megabytes.
//
// Counters: "source/s" is the rate in source bytes, "ratio" the conversion
// time over the memcpy time, "allocs" the heap allocations per conversion.

#include "highlight/PasToRtf.h"
#include "platform/Exception.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/registry/TRegIniFile.h"
#include "tests/unit/PascalSources.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Every heap allocation of the process goes through here, so that the
// conversion's own can be counted.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_calloc(size_t, size_t);
static std::atomic<long> allocations {0};
extern "C" void* malloc(size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(bytes);
}
extern "C" void* realloc(void* block, size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, bytes);
}
extern "C" void* calloc(size_t count, size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, bytes);
}

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    QString path; // file holding the source, loaded before each conversion
    qint64 sourceBytes = 0;
    qint64 rtfBytes = 0;
};

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 convertedSize(const QString& path)
{
    TPasConversion conversion;
    conversion.LoadHighlighting(3);
    conversion.LoadFromFile(path);
    conversion.ConvertToRtf();
    return conversion.Size();
}

bool converts(const QByteArray& source)
{
    TPasConversion conversion;
    conversion.SetPointer(const_cast<char*>(source.constData()), source.size());
    try {
        conversion.ConvertToRtf();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

Sample makeSample(const QString& name, const QByteArray& source)
{
    Sample sample;
    sample.path = workDir().filePath(name);
    QFile file(sample.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(source) != source.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sample.path));
    file.close();
    sample.sourceBytes = source.size();
    sample.rtfBytes = convertedSize(sample.path);
    return sample;
}

// The first megabyte of the sources in name order, whole files that convert.
const Sample* oneMegabyte()
{
    static const std::unique_ptr<Sample> sample = []() -> std::unique_ptr<Sample> {
        QByteArray source;
        for (const QString& path : PascalSources::all()) {
            const QByteArray file = readFile(path);
            if (!converts(file))
                continue;
            source += file;
            if (source.size() >= 1000000)
                break;
        }
        if (source.size() < 1000000)
            return nullptr;
        return std::make_unique<Sample>(makeSample(QStringLiteral("megabyte.pas"), source));
    }();
    return sample.get();
}

const Sample* largestFile()
{
    static const std::unique_ptr<Sample> sample = []() -> std::unique_ptr<Sample> {
        QString largest;
        qint64 size = -1;
        for (const QString& path : PascalSources::all()) {
            const qint64 fileSize = QFileInfo(path).size();
            if (fileSize > size) {
                size = fileSize;
                largest = path;
            }
        }
        if (largest.isEmpty())
            return nullptr;
        return std::make_unique<Sample>(makeSample(QFileInfo(largest).fileName(), readFile(largest)));
    }();
    return sample.get();
}

void convert(benchmark::State& state, const Sample* sample)
{
    if (!sample) {
        state.SkipWithError("the Free Pascal sources are not installed");
        return;
    }
    std::vector<char> rtfCopy(size_t(sample->rtfBytes));
    double convertSeconds = 0;
    double copySeconds = 0;
    long conversionAllocations = 0;
    for (auto _ : state) {
        TPasConversion conversion;
        conversion.LoadHighlighting(3);
        conversion.LoadFromFile(sample->path);

        const long before = allocations.load(std::memory_order_relaxed);
        const auto start = Clock::now();
        conversion.ConvertToRtf();
        const auto converted = Clock::now();
        conversionAllocations += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(conversion.Memory());

        const auto copyStart = Clock::now();
        std::memcpy(rtfCopy.data(), conversion.Memory(), size_t(conversion.Size()));
        benchmark::ClobberMemory();
        const auto copied = Clock::now();

        const double seconds = std::chrono::duration<double>(converted - start).count();
        convertSeconds += seconds;
        copySeconds += std::chrono::duration<double>(copied - copyStart).count();
        state.SetIterationTime(seconds);
    }
    const double iterations = double(state.iterations());
    state.counters["source/s"] = benchmark::Counter(double(sample->sourceBytes) * iterations / convertSeconds,
        benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["rtf bytes"] = double(sample->rtfBytes);
    state.counters["ratio"] = convertSeconds / copySeconds;
    state.counters["allocs"] = double(conversionAllocations) / iterations;
}

void BM_ConvertToRtf_OneMegabyte(benchmark::State& state)
{
    convert(state, oneMegabyte());
}

void BM_ConvertToRtf_LargestFile(benchmark::State& state)
{
    convert(state, largestFile());
}

// The editor's opener reads the scheme from the user registry file on every
// Pascal open. A file of several megabytes with the highlight key last,
// against reading the same file whole (the least any reader must do).
QString largeRegistry()
{
    static const QString path = []() {
        const QByteArray sample = readFile(QStringLiteral(KALAMO_CORPUS_DIR "/winereg/user.reg"));
        if (sample.isEmpty())
            return QString();
        QByteArray file = "WINE REGISTRY Version 2\n\n";
        // Real sections under other names first, then the one asked for.
        const qsizetype firstKey = sample.indexOf("\n[");
        const QByteArray sections = sample.mid(firstKey + 1);
        QByteArray others = sections;
        others.replace("[Software\\\\Borland", "[Software\\\\Other");
        for (int i = 0; file.size() < 6'000'000; ++i)
            file += QByteArray(others).replace("[Software\\\\", "[Software" + QByteArray::number(i) + "\\\\");
        file += sections;
        QDir().mkpath(workDir().filePath(QStringLiteral("prefix")));
        const QString registryPath = workDir().filePath(QStringLiteral("prefix/user.reg"));
        QFile out(registryPath);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            return QString();
        return registryPath;
    }();
    return path;
}

void BM_HighlightScheme_FromLargeRegistryFile(benchmark::State& state)
{
    const QString path = largeRegistry();
    if (path.isEmpty()) {
        state.SkipWithError("the Wine registry sample is not in the corpus");
        return;
    }
    setCurrentUserRegistry(nullptr);
    qputenv("WINEPREFIX", QFile::encodeName(QFileInfo(path).path()));
    double readSeconds = 0;
    double schemeSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(readFile(path).size());
        const auto read = Clock::now();
        const TRegIniFile registry(QStringLiteral("Software\\Borland\\Delphi\\3.0"));
        for (const char* name : {"Assembler", "Comment", "Reserved_Word", "Number", "Symbol", "Identifier",
                 "Error_Line", "Marked_Block", "Right_Margin", "Zeichen_\xc3\x84"})
            benchmark::DoNotOptimize(
                registry.ReadString(QStringLiteral("HighLight"), QString::fromUtf8(name), {}));
        const auto done = Clock::now();
        readSeconds += std::chrono::duration<double>(read - start).count();
        const double seconds = std::chrono::duration<double>(done - read).count();
        schemeSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["file bytes"] = double(QFileInfo(path).size());
    state.counters["ratio"] = schemeSeconds / readSeconds;
    qunsetenv("WINEPREFIX");
    setCurrentUserRegistry(std::make_shared<MemoryRegistry>());
}

void setUp()
{
    // Conversions run with the default scheme, from memory, so that the
    // registry file does not enter their timing.
    setCurrentUserRegistry(std::make_shared<MemoryRegistry>());
}

} // namespace

BENCHMARK(BM_ConvertToRtf_OneMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToRtf_LargestFile)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighlightScheme_FromLargeRegistryFile)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    setUp();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
