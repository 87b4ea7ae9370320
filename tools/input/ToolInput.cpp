#include "tools/input/ToolInput.h"

#include "platform/Exception.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a pipe's reading starts with; it grows by doubling from there.
constexpr qint64 kFirstPipeRead = qint64(64) << 10;

QString reason(int error)
{
    return qt_error_string(error);
}

bool isFileOrPipe(mode_t mode)
{
    return S_ISREG(mode) || S_ISFIFO(mode);
}

Exception cannotOpen(const QString& path, const QString& why)
{
    return Exception(QStringLiteral("Cannot open file %1: %2").arg(path, why));
}

Exception notFileOrPipe(const QString& path, mode_t mode)
{
    const char* what = S_ISDIR(mode)     ? "a folder"
        : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
        : S_ISSOCK(mode)                 ? "a socket"
                                         : "something else";
    return cannotOpen(path, QStringLiteral("%1, not a file or a pipe").arg(QLatin1String(what)));
}

Exception tooLarge(const QString& path)
{
    return Exception(QStringLiteral("Cannot read file %1: larger than %2 MB")
                         .arg(path)
                         .arg(ToolInput::LargestInput >> 20));
}

// Closes the descriptor however the reading ends.
struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
};

// Reads to the end, or until more than the bound has come. The buffer is
// sized exactly, one byte past what is expected so that the end shows
// without a second allocation: QByteArray's own growth would round a large
// input up to the next power of two.
QByteArray readToEnd(int fd, const QString& path, qint64 expected)
{
    QByteArray data(qMin(expected + 1, ToolInput::LargestInput + 1), Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == data.size()) {
            if (got > ToolInput::LargestInput)
                throw tooLarge(path);
            const qint64 grown = qMin(got * 2, ToolInput::LargestInput + 1);
            data.reserve(grown);
            data.resize(grown);
        }
        const ssize_t n
            = ::read(fd, data.data() + got, std::size_t(qMin(data.size() - got, qint64(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(QStringLiteral("Cannot read file %1: %2").arg(path, reason(errno)));
        }
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    return data;
}

} // namespace

QByteArray ToolInput::fromFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
        throw cannotOpen(path, reason(errno));
    // Opening a device may already do something (rewind a tape, wait for a
    // line), so what is no file or pipe is left unopened.
    if (!isFileOrPipe(info.st_mode))
        throw notFileOrPipe(path, info.st_mode);
    // A FIFO is opened as it is, waiting for its writer; a regular file
    // without waiting, lest a FIFO take its name meanwhile and hold us.
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (S_ISREG(info.st_mode) ? O_NONBLOCK : 0);
    int fd;
    do
        fd = ::open(name.constData(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw cannotOpen(path, reason(errno));
    const Closer closer {fd};
    if (::fstat(fd, &info) != 0)
        throw cannotOpen(path, reason(errno));
    if (!isFileOrPipe(info.st_mode))
        throw notFileOrPipe(path, info.st_mode);
    if (const int status = ::fcntl(fd, F_GETFL); status >= 0 && (status & O_NONBLOCK))
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    if (!S_ISREG(info.st_mode))
        return readToEnd(fd, path, kFirstPipeRead);
    // Checked before anything is allocated. The size is still only a hint
    // (a file in /proc says 0), so the reading keeps to the bound as well.
    if (info.st_size > LargestInput)
        throw tooLarge(path);
    return readToEnd(fd, path, info.st_size);
}
