#include "platform/desktop/UserDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace desktop {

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
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/kalamo";
    return "/tmp/kalamo-" + std::to_string(::geteuid());
}

Fd openUserDirectory()
{
    const std::string path = userDirectoryPath();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // O_NOFOLLOW refuses a symbolic link in the last component; the rest of
    // the judgement is made on what was actually opened.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return {};
    struct stat st { };
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return fd;
}

std::string pathInDirectory(int dirFd, const std::string& name)
{
    return "/proc/self/fd/" + std::to_string(dirFd) + "/" + name;
}

FileLock::FileLock(int dirFd, const char* name)
{
    Fd fd(::openat(dirFd, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return;
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return;
    }
    m_fd = std::move(fd);
}

} // namespace desktop
