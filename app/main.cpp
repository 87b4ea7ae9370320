#include "app/Instance.h"

#include "editor/KalamoFrmMessages.h"
#include "platform/Exception.h"

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

// The entry stays free of the GUI: a start that hands over to a running
// instance ends without loading Qt's widget libraries at all. Only a start
// that becomes the running instance (or must show the start-up error box)
// loads the window library that lives beside this executable.

namespace {

void* windowLibrarySymbol(const char* name)
{
    std::string folder;
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        folder.assign(self, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
    }
    const std::string path = folder + "libkalamo_window.so";
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "kalamo: %s\n", ::dlerror());
        return nullptr;
    }
    void* symbol = ::dlsym(library, name);
    if (!symbol)
        std::fprintf(stderr, "kalamo: %s\n", ::dlerror());
    return symbol;
}

int reportStartupFailure(int argc, char** argv, const Exception& error)
{
    // Also where a start from a terminal or a launcher's log can see it.
    std::fprintf(stderr, "kalamo: %s\n", error.what());
    using Entry = int (*)(int, char**, const char*);
    if (auto entry = reinterpret_cast<Entry>(windowLibrarySymbol("kalamoReportStartupFailure")))
        return entry(argc, argv, error.what());
    return 1;
}

int runInstance(int argc, char** argv, int lockFd)
{
    using Entry = int (*)(int, char**, UINT, int);
    if (auto entry = reinterpret_cast<Entry>(windowLibrarySymbol("kalamoRunInstance")))
        return entry(argc, argv, FindInstanceMsg, lockFd);
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        RegisterInstanceQuery();
    } catch (const Exception& error) {
        return reportStartupFailure(argc, argv, error);
    }

    // Only the first parameter counts, in either role.
    const char* parameter = argc > 1 ? argv[1] : nullptr;
    try {
        // A hand-over that did not arrive means the instance has ended (or
        // shed it): the search runs again, and may find that this start is
        // now to become the instance itself.
        for (int attempt = 0; attempt < kHandOverAttempts; ++attempt) {
            if (FindRunningInstance()) {
                if (HandOver(parameter) == HandOverResult::Delivered)
                    return 0;
                continue;
            }
            if (SilentWnd)
                throw HandOverError(NotAnsweringMessage(parameter));
            // No window yet; another start may be making one. Under the lock,
            // the search is repeated, and whoever still finds none becomes
            // the running instance and holds the lock until its window
            // listens.
            desktop::FileLock lock = TakeInstanceLock();
            if (FindRunningInstance()) {
                lock.release();
                if (HandOver(parameter) == HandOverResult::Delivered)
                    return 0;
                continue;
            }
            if (SilentWnd)
                throw HandOverError(NotAnsweringMessage(parameter));
            return runInstance(argc, argv, lock.detach());
        }
        throw HandOverError(std::string("the running instance did not take ")
            + (parameter ? parameter : "the request to come to the front") + " after "
            + std::to_string(kHandOverAttempts) + " tries");
    } catch (const HandOverError& error) {
        std::fprintf(stderr, "kalamo: %s\n", error.what());
        return 1;
    }
}
