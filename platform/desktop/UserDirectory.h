#pragma once

#include <string>

// The per-user directory through which the user's processes meet: window
// endpoints, the registered-message table, the atom table and the instance
// lock all live in it. Only a directory owned by us, of mode 0700 and not a
// symbolic link, is used; anything else is refused, because whoever can
// write into it could pose as our windows or read the paths handed over.
namespace desktop {

// Owns a file descriptor; -1 when empty.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd)
        : m_fd(fd)
    {
    }
    Fd(Fd&& other) noexcept
        : m_fd(other.release())
    {
    }
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// $XDG_RUNTIME_DIR/kalamo when that variable names an absolute path, else
// /tmp/kalamo-<uid>.
std::string userDirectoryPath();

// Creates the directory if needed and opens it. The checks are made on the
// opened descriptor, so the directory cannot be swapped between check and
// use. Returns an empty Fd when the directory is refused or unusable.
Fd openUserDirectory();

// An address that reaches `name` inside the opened directory `dirFd` without
// resolving the directory's path again.
std::string pathInDirectory(int dirFd, const std::string& name);

// Locks the file `name` in the directory for as long as the object lives
// (flock, so a dead holder releases it). Blocks until the lock is free.
class FileLock {
public:
    FileLock() = default;
    FileLock(int dirFd, const char* name);
    bool held() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    void release() { m_fd.reset(); }
    // Hands the descriptor, and with it the lock, to the caller.
    int detach() { return m_fd.release(); }

private:
    Fd m_fd;
};

} // namespace desktop
