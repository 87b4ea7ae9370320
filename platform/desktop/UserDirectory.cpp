/*
 * Chooses the per-user directory, opens it as a descriptor and takes file locks inside it. The
 * path comes from the environment, the password database or a fallback under /tmp, and is only a
 * candidate: openUserDirectory judges the directory it has actually opened. The resulting
 * descriptor is the base for pathInDirectory and FileLock, so it has to stay open while their
 * names are being resolved. A lock lasts as long as its own descriptor, which Fd closes.
 */
#include "platform/desktop/UserDirectory.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace desktop {

namespace {

// Follows symbolic links, so a link to a folder of ours counts. A path that cannot be examined
// counts as not ours.
bool isOurFolder(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// The cache folder, made if it is missing; empty when there is none of ours.
std::string cacheFolder()
{
    std::string cache;
    const char* configured = std::getenv("XDG_CACHE_HOME");
    if (configured && configured[0] == '/') {
        cache = configured;
    } else {
        const std::string home = homeFolder();
        if (home.empty() || !isOurFolder(home))
            return {};
        cache = home + "/.cache";
    }
    ::mkdir(cache.c_str(), 0700);
    // The result of mkdir is ignored because the folder usually exists already; this check
    // decides. Only the last component is created, so a missing parent ends in an empty result.
    return isOurFolder(cache) ? cache : std::string();
}

std::string hostName()
{
    char name[256] = {};
    // Passing one byte less than the buffer keeps a terminating zero even if the name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string host = name;
    for (char& c : host) {
        // The name becomes part of a single path component, so a slash must not survive: "a/b"
        // gives "a_b".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
        if (!plain)
            c = '_';
    }
    return host;
}

std::string modeText(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    // Backs the strings that entry points to, so pw_dir has to be copied into the returned string
    // before this goes away.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

void Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

std::string userDirectoryPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isOurFolder(runtime))
        return std::string(runtime) + "/kalamo";
    const std::string cache = cacheFolder();
    if (!cache.empty())
        return cache + "/kalamo-" + hostName();
    return "/tmp/kalamo-" + std::to_string(::geteuid());
}

Fd openUserDirectory(std::string* problem)
{
    const std::string path = userDirectoryPath();
    auto refuse = [&](const std::string& why) {
        if (problem)
            *problem = why;
        return Fd();
    };
    // An existing entry is no failure here; whether it is acceptable is settled by the checks
    // below.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot create " + path + ": " + std::strerror(errno));
    // O_NOFOLLOW refuses a symbolic link in the last component; the rest of
    // the judgement is made on what was actually opened.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Saved first, since the lstat below may overwrite errno.
        const int error = errno;
        struct stat link { };
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return refuse(path + " is a symbolic link, not a folder");
        if (error == ENOTDIR)
            return refuse(path + " is not a folder");
        return refuse("cannot open " + path + ": " + std::strerror(error));
    }
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0)
        return refuse("cannot examine " + path + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        return refuse(path + " is not a folder");
    if (st.st_uid != ::geteuid())
        return refuse(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    // Any group or other bit refuses the directory: 0750 & 077 leaves 050, while 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        return refuse(path + " is open to other users (mode " + modeText(st.st_mode) + ", not 0700)");
    return fd;
}

std::string pathInDirectory(int dirFd, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

bool lockWithin(int fd, int timeoutMs)
{
    // flock has no time limit of its own. The holders are short-lived (a
    // table's read and write, a start becoming the instance), so polling
    // with a growing pause costs little and never waits for ever on one
    // that was stopped.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::chrono::microseconds pause(200);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // Checked after an attempt, so a timeout of 0 still tries once.
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(pause);
        // Pauses run 200, 400, 800 and so on to 12800 microseconds, then stay at 20000, which also
        // bounds how far a sleep is meant to overrun the deadline.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
}

FileLock::FileLock(int dirFd, const char* name, int timeoutMs)
{
    Fd fd(::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd)
        return;
    if (!lockWithin(fd.get(), timeoutMs)) {
        // Read before fd is closed on return, which could change errno.
        m_timedOut = errno == ETIMEDOUT;
        return;
    }
    // The flock belongs to the open file description, so moving the descriptor keeps it held.
    m_fd = std::move(fd);
}

} // namespace desktop
