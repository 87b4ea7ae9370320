/*
 * Brings up one long-lived kalamo, then times whole child processes from spawn to exit and prints
 * how many times longer a second kalamo start takes than the baseline program. The instance has to
 * be up before the benchmarks run, and its environment is set before any spawn because the
 * children inherit it. Each benchmark's time passes through the reporter into file-level
 * variables, which main divides once both are in.
 */
#include "editor/KalamoFrmMessages.h"
#include "platform/desktop/Desktop.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// One second start that finds the running instance and hands over without a
// parameter, from process start to exit, against a minimal QCoreApplication
// program that starts and ends, both measured here in the same run. The
// running instance is a real kalamo on the offscreen platform, on a private
// runtime directory.

extern char** environ;

namespace {

const std::string kKalamo = KALAMO_BINARY_DIR "/app/kalamo";
const std::string kBaseline = KALAMO_BINARY_DIR "/bench/handover_baseline";

// Both stay 0 until their benchmark reports, so main prints no ratio when a filter leaves one of
// them out.
double g_handOver = 0;
double g_baseline = 0;
// 0 means no instance; main tests for it before its SIGKILL, since kill with pid 0 would signal
// the whole process group.
pid_t g_instance = 0;

// The offscreen platform warns on every raise; keep the report readable.
pid_t spawn(const std::string& program, bool quiet = false)
{
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number on failure, which becomes pid 0 here.
    return rc == 0 ? pid : 0;
}

// Gives the exit code, or -1 when the program could not be started or waited for or was ended by a
// signal, so callers need only compare with 0.
int runToEnd(const std::string& program)
{
    const pid_t pid = spawn(program);
    int status = 0;
    if (pid == 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool g_found = false;
bool findMainWindow(HWND window, LPARAM)
{
    char name[32];
    if (GetClassNameA(window, name, sizeof name) && std::strcmp(name, "TKalamoForm") == 0)
        g_found = true;
    // Returning false ends the enumeration at the first match.
    return !g_found;
}

bool startRunningInstance()
{
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char runtime[] = "/tmp/kalamo-bench-XXXXXX";
    if (!mkdtemp(runtime))
        return false;
    setenv("XDG_RUNTIME_DIR", runtime, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_instance = spawn(kKalamo, true);
    // Up to 500 polls with 10 ms sleeps, so roughly five seconds before giving up.
    for (int i = 0; i < 500 && !g_found; ++i) {
        EnumWindows(findMainWindow, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return g_found;
}

void BM_HandOverWithoutParameter(benchmark::State& state)
{
    for (auto _ : state) {
        if (runToEnd(kKalamo) != 0) {
            state.SkipWithError("the hand-over did not end with 0");
            return;
        }
    }
}

void BM_QCoreApplicationStartAndExit(benchmark::State& state)
{
    for (auto _ : state) {
        if (runToEnd(kBaseline) != 0) {
            state.SkipWithError("the baseline did not end with 0");
            return;
        }
    }
}

BENCHMARK(BM_QCoreApplicationStartAndExit)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HandOverWithoutParameter)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const double perIteration = run.GetAdjustedRealTime();
            // Both benchmarks report in milliseconds, so the unit cancels: 30 over 12 prints 2.50.
            if (run.benchmark_name().find("HandOver") != std::string::npos)
                g_handOver = perIteration;
            else
                g_baseline = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!startRunningInstance()) {
        std::fprintf(stderr, "the running instance did not come up\n");
        if (g_instance)
            kill(g_instance, SIGKILL);
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    kill(g_instance, SIGTERM);
    // The directory is removed only after the instance has ended and can no longer use it.
    waitpid(g_instance, nullptr, 0);
    std::filesystem::remove_all(getenv("XDG_RUNTIME_DIR"));
    if (g_baseline > 0 && g_handOver > 0)
        std::printf("hand-over / QCoreApplication baseline: %.2f (target <= 3)\n", g_handOver / g_baseline);
    return 0;
}
