// The check the window makes when it becomes active, with 1,000 pages open
// in a real window offscreen: a stat of every page's file, and the active
// page's compared fully. The files were last changed an hour ago, so their
// stat settles it, as for files a user has open for a while.
//
// BM_ActivationCheck: one check (CheckFilesOnDisk) with 1,000 pages, and in
// the same iterations the bare stat() of the same 1,000 paths, the least
// any check of them must do. Counter "check/bare stats" is their ratio; the
// window's own work beyond the system calls is the part above 1.

#include "bench/WindowBenchmarks.h"
#include "editor/KalamoFrm.h"
#include "platform/application/TApplication.h"
#include "platform/application/TPageControl.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

constexpr int PageCount = 1000;

void BM_ActivationCheck(benchmark::State& state)
{
    QTemporaryDir dir;
    QList<QByteArray> names;
    const struct timespec anHourAgo {
        std::time(nullptr) - 3600, 0
    };
    const struct timespec times[2] = {anHourAgo, anHourAgo};
    for (int i = 0; i < PageCount; ++i) {
        const QString path = dir.filePath(QStringLiteral("unit%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the files");
            return;
        }
        file.write(QByteArray("unit text ") + QByteArray::number(i) + '\n');
        file.close();
        names << QFile::encodeName(path);
        ::utimensat(AT_FDCWD, names.last().constData(), times, 0);
    }
    TKalamoForm form;
    form.show();
    for (const QByteArray& name : names)
        form.OpenFile(QFile::decodeName(name));
    QApplication::processEvents();
    if (form.PageControl1->PageCount() != PageCount) {
        state.SkipWithError("not every file opened");
        return;
    }

    constexpr int checks = 20;
    double checking = 0, bare = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < checks; ++i)
            form.CheckFilesOnDisk();
        const auto t1 = Clock::now();
        for (int i = 0; i < checks; ++i) {
            for (const QByteArray& name : names) {
                struct stat st;
                benchmark::DoNotOptimize(::stat(name.constData(), &st));
            }
        }
        const auto t2 = Clock::now();
        checking += seconds(t0, t1);
        bare += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1) / checks);
    }
    state.counters["check us"] = checking / double(state.iterations()) / checks * 1e6;
    state.counters["bare stats us"] = bare / double(state.iterations()) / checks * 1e6;
    state.counters["check/bare stats"] = checking / bare;
}

} // namespace

BENCHMARK(BM_ActivationCheck)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

int main(int argc, char** argv)
{
    return bench::runWindowBenchmarks(argc, argv, bench::Colours::AsInstalled);
}
