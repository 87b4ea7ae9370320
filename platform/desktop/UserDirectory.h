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

// The user's home folder: $HOME when it is an absolute path, else the
// password database's; empty when neither gives one.
std::string homeFolder();

// Where the directory is, by the first of these that applies:
//   $XDG_RUNTIME_DIR/kalamo, when the variable names an absolute path to a
//     folder of ours (the desktop's own per-user runtime folder);
//   kalamo-<host name> in our cache folder ($XDG_CACHE_HOME when absolute,
//     else ~/.cache), when that folder is ours or can be made: nobody else
//     can create anything there before us, unlike in /tmp, and the host
//     name keeps machines that share a home folder apart;
//   /tmp/kalamo-<uid>.
// A base folder of another user is passed over, so that a process run as
// root with a user's environment does not leave a folder there that the
// user's own starts must then refuse.
std::string userDirectoryPath();

// Creates the directory if needed and opens it. The checks are made on the
// opened descriptor, so the directory cannot be swapped between check and
// use. Returns an empty Fd when the directory is refused or unusable, and
// then, if `problem` is given, says which folder and why ("/tmp/kalamo-0
// belongs to another user (uid 1000)").
Fd openUserDirectory(std::string* problem = nullptr);

// An address that reaches `name` inside the opened directory `dirFd` without
// resolving the directory's path again.
std::string pathInDirectory(int dirFd, const std::string& name);

// Locks the file `name` in the directory for as long as the object lives
// (flock, so a dead holder releases it). Waits for the lock at most
// `timeoutMs` (a holder may be a stopped process); not held() when the file
// cannot be made or the time ran out, which timedOut() tells apart.
class FileLock {
public:
    FileLock() = default;
    FileLock(int dirFd, const char* name, int timeoutMs);
    bool held() const { return m_fd.valid(); }
    bool timedOut() const { return m_timedOut; }
    int fd() const { return m_fd.get(); }
    void release() { m_fd.reset(); }
    // Hands the descriptor, and with it the lock, to the caller.
    int detach() { return m_fd.release(); }

private:
    Fd m_fd;
    bool m_timedOut = false;
};

// Takes an exclusive flock on `fd`, waiting at most `timeoutMs`. False when
// the time ran out (errno ETIMEDOUT) or the lock failed.
bool lockWithin(int fd, int timeoutMs);

} // namespace desktop
