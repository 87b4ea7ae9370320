#pragma once

// The main of the benchmarks that drive a main window: offscreen, on a
// desktop of its own, so that no kalamo started meanwhile hands its file to
// the benchmark's window, and optionally with the stock colours.

#include "bench/StockScheme.h"
#include "platform/application/TApplication.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/stat.h>

namespace bench {

enum class Colours { AsInstalled, Stock };

inline int runWindowBenchmarks(int argc, char** argv, Colours colours)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    Application.setTitle(QStringLiteral("Kalamo"));
    if (colours == Colours::Stock)
        installStockScheme();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
