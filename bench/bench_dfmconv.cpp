// One dfmconv call converting a tree of form files in place, both ways,
// against cat reading the same files, all run here as real processes on
// 2,000 copies of the corpus's binary forms (taken in turn). A third
// baseline replaces each file by its text form through QSaveFile with
// nothing read or converted: what writing the files costs on the folder's
// disk, which cat never pays. The files live in a temporary folder under
// TMPDIR (default /tmp); a tmpfs TMPDIR shows the conversion's own cost.

#include "platform/forms/FormConversion.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int kCopies = 2000;
const std::string kDfmconv = KALAMO_BINARY_DIR "/tools/dfmconv/dfmconv";

struct Tree {
    QTemporaryDir dir;
    std::vector<std::string> paths;
    QList<QByteArray> binary; // what each file holds in each form
    QList<QByteArray> text;
};

std::unique_ptr<Tree> makeTree()
{
    const QDir corpus(QStringLiteral(KALAMO_CORPUS_DIR "/dfm"));
    QList<QByteArray> forms;
    for (const QFileInfo& info : corpus.entryInfoList({"*.dfm", "*.DFM"}, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            forms.append(file.readAll());
    }
    if (forms.isEmpty())
        return nullptr;
    auto tree = std::make_unique<Tree>();
    for (int i = 0; i < kCopies; ++i) {
        const QByteArray& form = forms[i % forms.size()];
        tree->paths.push_back(tree->dir.filePath(QStringLiteral("Form%1.dfm").arg(i)).toStdString());
        tree->binary.append(form);
        tree->text.append(ObjectResourceToText(form));
    }
    return tree;
}

Tree* tree()
{
    static const std::unique_ptr<Tree> instance = makeTree();
    return instance.get();
}

bool fill(const QList<QByteArray>& contents)
{
    for (qsizetype i = 0; i < contents.size(); ++i) {
        QFile file(QString::fromStdString(tree()->paths[std::size_t(i)]));
        if (!file.open(QIODevice::WriteOnly) || file.write(contents[i]) != contents[i].size())
            return false;
    }
    // Left dirty, the fresh files would be written back while the next run
    // is timed.
    const int folder = ::open(QFile::encodeName(tree()->dir.path()).constData(), O_RDONLY | O_DIRECTORY);
    const bool synced = folder >= 0 && ::syncfs(folder) == 0;
    if (folder >= 0)
        ::close(folder);
    return synced;
}

// Runs program with arguments and then every path; its standard output is
// discarded. Returns its exit status, or -1.
int run(const std::string& program, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), program);
    arguments.insert(arguments.end(), tree()->paths.begin(), tree()->paths.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int status = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Times what `timed` does, each time on the files freshly filled with
// contents; timed returns whether it succeeded.
template<typename Timed>
void measure(benchmark::State& state, const QList<QByteArray> Tree::*contents, Timed timed)
{
    if (!tree()) {
        state.SkipWithError("no binary form corpus at " KALAMO_CORPUS_DIR "/dfm");
        return;
    }
    qint64 bytes = 0;
    for (const QByteArray& content : tree()->*contents)
        bytes += content.size();
    for (auto _ : state) {
        state.PauseTiming();
        const bool filled = fill(tree()->*contents);
        state.ResumeTiming();
        if (!filled || !timed()) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Baseline_CatBinaryForms(benchmark::State& state)
{
    measure(state, &Tree::binary, [] { return run("cat", {}) == 0; });
}

void BM_Baseline_CatTextForms(benchmark::State& state)
{
    measure(state, &Tree::text, [] { return run("cat", {}) == 0; });
}

// What the disk alone costs: each file replaced by its text form through
// QSaveFile, as dfmconv does, but with nothing read or converted, in this
// process and on one thread.
void BM_Baseline_SaveTextForms(benchmark::State& state)
{
    measure(state, &Tree::binary, [] {
        for (qsizetype i = 0; i < tree()->text.size(); ++i) {
            QSaveFile file(QString::fromStdString(tree()->paths[std::size_t(i)]));
            if (!file.open(QIODevice::WriteOnly) || file.write(tree()->text[i]) != tree()->text[i].size()
                || !file.commit())
                return false;
        }
        return true;
    });
}

void BM_ToTextInPlace(benchmark::State& state)
{
    measure(state, &Tree::binary, [] { return run(kDfmconv, {"totext", "--in-place"}) == 0; });
}

void BM_ToBinaryInPlace(benchmark::State& state)
{
    measure(state, &Tree::text, [] { return run(kDfmconv, {"tobinary", "--in-place"}) == 0; });
}

BENCHMARK(BM_Baseline_CatBinaryForms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Baseline_CatTextForms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Baseline_SaveTextForms)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToTextInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ToBinaryInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    double catBinary = 0, catText = 0, saveText = 0, toText = 0, toBinary = 0;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const double time = run.GetAdjustedRealTime();
            if (name.find("CatBinary") != std::string::npos)
                catBinary = time;
            else if (name.find("CatText") != std::string::npos)
                catText = time;
            else if (name.find("SaveText") != std::string::npos)
                saveText = time;
            else if (name.find("ToText") != std::string::npos)
                toText = time;
            else if (name.find("ToBinary") != std::string::npos)
                toBinary = time;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.catBinary > 0 && reporter.catText > 0) {
        std::printf("%d forms in %s\n", kCopies, qPrintable(QDir::tempPath()));
        std::printf("dfmconv totext --in-place / cat of the binary forms: %.2f (goal <= 3)\n",
            reporter.toText / reporter.catBinary);
        std::printf("dfmconv tobinary --in-place / cat of the text forms: %.2f\n",
            reporter.toBinary / reporter.catText);
        std::printf("dfmconv totext --in-place / saving the text forms alone: %.2f\n",
            reporter.toText / reporter.saveText);
    }
    return 0;
}
