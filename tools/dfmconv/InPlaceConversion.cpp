/*
 * Converts a list of files over themselves on up to eight threads, reporting in list order.
 * Workers take indexes from a shared atomic counter and convert without the lock, then store the
 * outcome under the mutex and print the unbroken run of finished ones. An Exception or lack of
 * memory becomes that file's message, so the others go on.
 */
#include "tools/dfmconv/InPlaceConversion.h"

#include "platform/Exception.h"
#include "tools/input/ToolInput.h"
#include "tools/output/ToolOutput.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Beyond this the disk, not the processor, sets the pace.
constexpr unsigned kMaxThreads = 8;

struct Outcome {
    bool converted = false; // or already in the wanted form
    QString message; // empty when there is nothing to say
};

Outcome convertFile(Direction direction, const QString& path, bool verbose)
{
    try {
        struct stat info;
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            throw Exception(QStringLiteral("Cannot open file %1: %2").arg(path, qt_error_string(errno)));
        // A FIFO would be waited on and then replaced by a regular file.
        if (!S_ISREG(info.st_mode))
            throw Exception(QStringLiteral("Not a regular file"));
        const FormFileConversion conversion = convertForm(direction, ToolInput::fromFile(path));
        if (conversion.alreadyInForm)
            return {true, verbose ? QStringLiteral("already in %1").arg(formName(direction)) : QString()};
        ToolOutput::toFile(path, conversion.output);
        return {true, verbose ? QStringLiteral("converted to %1").arg(formName(direction)) : QString()};
    } catch (const Exception& e) {
        return {false, e.message()};
    } catch (const std::bad_alloc&) {
        return {false, QStringLiteral("Out of memory")};
    }
}

} // namespace

void reportOnFile(const QString& path, const QString& message)
{
    std::fprintf(
        stderr, "dfmconv: %s: %s\n", QFile::encodeName(path).constData(), message.toUtf8().constData());
}

bool convertInPlace(Direction direction, const QStringList& paths, bool verbose)
{
    const qsizetype count = paths.size();
    std::vector<std::optional<Outcome>> outcomes(static_cast<std::size_t>(count));
    std::atomic<qsizetype> next = 0;
    std::mutex reporting;
    qsizetype reported = 0;
    bool allConverted = true;

    const auto work = [&] {
        // Each increment gives an index to one worker only; a worker stops when its index is past
        // the end.
        for (qsizetype i = next++; i < count; i = next++) {
            Outcome outcome = convertFile(direction, paths.at(i), verbose);
            const std::lock_guard lock(reporting);
            outcomes[std::size_t(i)] = std::move(outcome);
            // If file 2 finishes first, its outcome waits. File 0 then prints alone, and file 1
            // prints itself and file 2.
            for (; reported < count && outcomes[std::size_t(reported)]; ++reported) {
                const Outcome& done = *outcomes[std::size_t(reported)];
                if (!done.message.isEmpty())
                    reportOnFile(paths.at(reported), done.message);
                allConverted = allConverted && done.converted;
                outcomes[std::size_t(reported)].reset();
            }
        }
    };
    // hardware_concurrency may return 0, hence the floor of 1. On 16 cores, 3 files get 3 threads
    // and 100 files get 8.
    const qsizetype threads = std::min<qsizetype>(
        {count, qsizetype(std::max(1u, std::thread::hardware_concurrency())), qsizetype(kMaxThreads)});
    {
        // The calling thread works too, so a single file starts no helper. The helpers join at the
        // end of this block, before allConverted is read.
        std::vector<std::jthread> helpers;
        for (qsizetype t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
    }
    return allConverted;
}
