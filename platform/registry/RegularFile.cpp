#include "platform/registry/RegularFile.h"

#include "platform/text/FilePath.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

RegularFileContent refused(QString reason)
{
    RegularFileContent result;
    result.status = RegularFileContent::Status::Refused;
    result.reason = std::move(reason);
    return result;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

RegularFileContent readRegularFile(const QString& path, qint64 maxBytes)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer, and a device could wait for its hardware.
    const QByteArray name = pathToBytes(path);
    const FileDescriptor file(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {};
        return refused(systemError(error));
    }
    struct stat status { };
    if (::fstat(file.get(), &status) != 0)
        return refused(systemError(errno));
    if (!S_ISREG(status.st_mode))
        return refused(QStringLiteral("not a regular file"));
    const auto tooLarge
        = [maxBytes]() { return refused(QStringLiteral("larger than %1 MB").arg(maxBytes / (1024 * 1024))); };
    if (status.st_size > maxBytes)
        return tooLarge();

    // The size is where reading starts, not a promise: the file may grow or
    // shrink while it is read. One byte past the bound tells that it grew
    // too large.
    RegularFileContent result;
    result.status = RegularFileContent::Status::Read;
    result.bytes.resize(qsizetype(status.st_size) + 1);
    qsizetype size = 0;
    for (;;) {
        if (size == result.bytes.size()) {
            if (size > maxBytes)
                return tooLarge();
            result.bytes.resize(qMin<qint64>(maxBytes + 1, qint64(size) * 2 + 4096));
        }
        const ssize_t got
            = ::read(file.get(), result.bytes.data() + size, size_t(result.bytes.size() - size));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return refused(systemError(errno));
        }
        if (got == 0)
            break;
        size += qsizetype(got);
    }
    if (size > maxBytes)
        return tooLarge();
    result.bytes.truncate(size);
    return result;
}
