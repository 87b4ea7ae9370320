#include "tools/output/ToolOutput.h"

#include "platform/Exception.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void ignoreFileSizeSignal()
{
    static const bool ignored = std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    Q_UNUSED(ignored);
}

// The system's message, safely from any thread.
QString reason(int error)
{
    return qt_error_string(error);
}

// Returns 0, or the errno of the write that failed.
int writeAll(int fd, QByteArrayView data)
{
    const char* at = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, std::size_t(qMin<qsizetype>(left, qsizetype(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        at += written;
        left -= written;
    }
    return 0;
}

bool isStandardOutput(const struct stat& file)
{
    struct stat out;
    return ::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

// Returns false, having written nothing, when what the path names turned
// into a regular file between the look and the open.
bool writeInto(const QString& path, const QByteArray& name, QByteArrayView data)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw Exception(QStringLiteral("Cannot open file %1 for writing: %2").arg(path, reason(errno)));
    struct stat opened;
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)) {
        ::close(fd);
        return false;
    }
    int error = writeAll(fd, data);
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error != 0)
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(path, reason(error)));
    return true;
}

void replace(const QString& path, const struct stat* existing, QByteArrayView data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(QStringLiteral("Cannot create file %1: %2").arg(path, file.errorString()));
    const int fd = file.handle();
    if (existing) {
        // Taking the owner over may clear the set-id bits, so the mode follows.
        if (::fchown(fd, existing->st_uid, existing->st_gid) == 0)
            ::fchmod(fd, existing->st_mode & 07777);
    }
    // Written past QSaveFile's buffer: when its flush meets a short write (a
    // file size limit, a disk filling up), commit() still renames the cut
    // file over the old one and reports success.
    if (const int error = writeAll(fd, data))
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(path, reason(error)));
    if (!file.commit())
        throw Exception(QStringLiteral("Cannot write file %1: %2").arg(path, file.errorString()));
}

} // namespace

void ToolOutput::toStandardOutput(QByteArrayView data)
{
    ignoreFileSizeSignal();
    // Whatever the tool printed through stdio goes first.
    if (std::fflush(stdout) != 0)
        throw Exception(QStringLiteral("Cannot write to standard output: %1").arg(reason(errno)));
    if (const int error = writeAll(STDOUT_FILENO, data))
        throw Exception(QStringLiteral("Cannot write to standard output: %1").arg(reason(error)));
}

void ToolOutput::toFile(const QString& path, QByteArrayView data)
{
    ignoreFileSizeSignal();
    const QByteArray name = QFile::encodeName(path);
    struct stat existing;
    if (::stat(name.constData(), &existing) != 0)
        return replace(path, nullptr, data);
    if (isStandardOutput(existing))
        return toStandardOutput(data);
    if (S_ISREG(existing.st_mode))
        return replace(path, &existing, data);
    if (!writeInto(path, name, data))
        replace(path, nullptr, data);
}
