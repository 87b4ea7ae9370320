// A limit on the size of every file this process writes, for as long as the
// object lives. With SIGXFSZ ignored (as the running editor and the tools
// ignore it), a write past the limit fails with EFBIG: the way to make a
// save run out of room without filling a real disk.

#pragma once

#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &m_old); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit could be set.
    bool set() const { return m_set; }

private:
    rlimit m_old {};
    bool m_set = false;
};

} // namespace testsupport
