#include "platform/files/FileAccess.h"

#include "platform/Exception.h"
#include "platform/files/FileAttributes.h"
#include "platform/files/SaveLeftovers.h"
#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int MaxLinkHops = 40; // as the kernel allows

QString shown(QStringView path)
{
    return displayPath(path, systemAnsiCodePage());
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

Exception cannotOpen(QStringView path)
{
    return Exception(QStringLiteral("Cannot open file %1").arg(shown(path)));
}

Exception cannotCreate(QStringView path)
{
    return Exception(QStringLiteral("Cannot create file %1").arg(shown(path)));
}

Exception failedToSave(int error)
{
    return Exception(QStringLiteral("Failed to Save Stream: %1").arg(systemReason(error)));
}

Exception tooLarge()
{
    return Exception(QStringLiteral("the file is too large to open"));
}

// The bytes to hand the system; empty for a path that cannot name a file
// (a NUL inside would name another one).
QByteArray nativeName(QStringView path)
{
    QByteArray name = pathToBytes(path);
    if (name.contains('\0'))
        name.clear();
    return name;
}

// Closes a descriptor when it goes out of scope, unless released.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release() { return std::exchange(m_fd, -1); }
    // Closes now and reports what close said: the last write error of some
    // file systems only shows here.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Opens without waiting: a pipe opened for reading or writing would block
// until its other end appears. The flag is dropped again for a regular file.
int openNonBlocking(const QByteArray& name, int flags)
{
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    return fd;
}

void dropNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// 0, or the error of the first write that failed.
int writeAll(int fd, const char* data, qint64 size, qint64 offset)
{
    while (size > 0) {
        const size_t chunk = size_t(qMin<qint64>(size, qint64(1) << 30));
        const ssize_t n = offset >= 0 ? ::pwrite(fd, data, chunk, off_t(offset)) : ::write(fd, data, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        data += n;
        size -= n;
        if (offset >= 0)
            offset += n;
    }
    return 0;
}

FileStamp stampOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? FileStamp::of(st) : FileStamp();
}

int syncFile(int fd)
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

QByteArray folderOf(const QByteArray& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    if (slash == 0)
        return QByteArrayLiteral("/");
    return name.left(slash);
}

// The file a chain of symbolic links ends at, existing or not; the name
// itself when it is no link.
QByteArray followLinks(QByteArray name, QStringView path)
{
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        QByteArray target(qMax<qint64>(st.st_size, 255) + 1, '\0');
        const ssize_t length = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (length < 0 || length >= target.size())
            throw cannotCreate(path);
        target.truncate(length);
        name = target.startsWith('/') ? target : folderOf(name) + '/' + target;
    }
    throw cannotCreate(path);
}

void syncFolder(const QByteArray& folder)
{
    // Makes the rename itself durable; a folder that cannot be opened or
    // synced only loses that.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes over the existing file itself. Room for the whole content is
// reserved first, so that a full disk or a size limit fails before a
// single old byte is overwritten.
FileStamp writeInPlace(const QByteArray& name, QStringView path, QByteArrayView bytes)
{
    Descriptor fd(openNonBlocking(name, O_WRONLY));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw cannotCreate(path);
    dropNonBlocking(fd.get());
    const off_t oldSize = st.st_size;
    if (!bytes.isEmpty()) {
        const int reserved = ::posix_fallocate(fd.get(), 0, off_t(bytes.size()));
        if (reserved != 0 && reserved != EOPNOTSUPP) {
            // A reservation cut short may have grown the file.
            if (::fstat(fd.get(), &st) == 0 && st.st_size != oldSize && ::ftruncate(fd.get(), oldSize) != 0) {
                // Nothing more to do: the old bytes themselves are untouched.
            }
            throw failedToSave(reserved);
        }
    }
    if (const int error = writeAll(fd.get(), bytes.data(), bytes.size(), 0))
        throw failedToSave(error);
    if (bytes.size() < oldSize && ::ftruncate(fd.get(), off_t(bytes.size())) != 0)
        throw failedToSave(errno);
    if (const int error = syncFile(fd.get()))
        throw failedToSave(error);
    const FileStamp written = stampOf(fd.get());
    if (const int error = fd.close())
        throw failedToSave(error);
    return written;
}

enum class Replaced { Yes, FolderRefused, OwnerNotKept, AttributesNotKept };

// Writes the content to a new file beside the target and renames it over
// the target, which an existing file (st) hands its mode, owner, access
// control list and extended attributes to.
Replaced replaceAtomically(const QByteArray& name, QStringView path, QByteArrayView bytes,
    const struct stat* existing, FileStamp& written)
{
    const QByteArray folder = folderOf(name);
    saveleftovers::removeLeftoversOf(folder, name);
    // The old file, whose attributes the new one takes over; one that
    // cannot be read for them is written in place.
    Descriptor old;
    if (existing) {
        old.reset(openNonBlocking(name, O_RDONLY));
        if (!old.valid())
            return Replaced::AttributesNotKept;
    }
    const QByteArray temporaryPrefix = folder + '/' + saveleftovers::temporaryPrefix(name);
    QByteArray temporary;
    Descriptor fd;
    for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
        temporary = temporaryPrefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        // The mode asked for here passes through the umask, as any new file's.
        fd.reset(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
        if (!fd.valid() && errno != EEXIST) {
            if (existing && (errno == EACCES || errno == EPERM || errno == EROFS))
                return Replaced::FolderRefused;
            throw cannotCreate(path);
        }
    }
    if (!fd.valid())
        throw cannotCreate(path);

    struct Cleanup {
        const QByteArray& name;
        bool armed = true;
        ~Cleanup()
        {
            if (armed)
                ::unlink(name.constData());
        }
    } cleanup {temporary};
    const saveleftovers::Note note(temporary);

    if (existing) {
        const bool ownOwner = existing->st_uid == ::geteuid();
        if (!ownOwner || existing->st_gid != ::getegid()) {
            if (::fchown(fd.get(), existing->st_uid, existing->st_gid) != 0) {
                if (!ownOwner)
                    return Replaced::OwnerNotKept;
                if (::fchown(fd.get(), uid_t(-1), existing->st_gid) != 0) {
                    // The user may give the file only a group that the user is in.
                }
            }
        }
        // After the owner: changing it clears the set-id bits.
        if (::fchmod(fd.get(), existing->st_mode & 07777) != 0)
            throw failedToSave(errno);
    }
    if (const int error = writeAll(fd.get(), bytes.data(), bytes.size(), -1))
        throw failedToSave(error);
    // After the content: writing takes a capability away from a file.
    if (existing && !CopyFileAttributes(old.get(), fd.get()))
        return Replaced::AttributesNotKept;
    if (const int error = syncFile(fd.get()))
        throw failedToSave(error);
    written = stampOf(fd.get());
    if (const int error = fd.close())
        throw failedToSave(error);
    if (::rename(temporary.constData(), name.constData()) != 0)
        throw failedToSave(errno);
    cleanup.armed = false;
    syncFolder(folder);
    return Replaced::Yes;
}

} // namespace

bool FileExists(QStringView path)
{
    const QByteArray name = nativeName(path);
    struct stat st;
    return !name.isEmpty() && ::stat(name.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

FileReader::FileReader(QStringView path)
{
    const QByteArray name = nativeName(path);
    if (name.isEmpty())
        throw cannotOpen(path);
    Descriptor fd(openNonBlocking(name, O_RDONLY));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw cannotOpen(path);
    if (st.st_size > LargestReadableFile)
        throw tooLarge();
    dropNonBlocking(fd.get());
    m_size = st.st_size;
    m_stamp = FileStamp::of(st);
    m_fd = fd.release();
}

FileReader::~FileReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FileReader::read(char* data, qint64 max)
{
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(qMin<qint64>(max, qint64(1) << 30)));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw Exception(systemReason(errno));
    }
}

QByteArray ReadWholeFile(QStringView path, FileStamp* stamp)
{
    FileReader file(path);
    if (stamp)
        *stamp = file.stamp();
    QByteArray bytes;
    try {
        bytes.resize(file.size());
        qint64 got = 0;
        while (got < bytes.size()) {
            const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
            if (n == 0)
                break;
            got += n;
        }
        if (got < bytes.size()) {
            bytes.truncate(got);
            return bytes;
        }
        // The file may have grown since it was opened.
        char chunk[65536];
        while (const qint64 n = file.read(chunk, sizeof chunk)) {
            if (bytes.size() + n > LargestReadableFile)
                throw tooLarge();
            bytes.append(chunk, n);
        }
    } catch (const std::bad_alloc&) {
        throw tooLarge();
    }
    return bytes;
}

FileStamp WriteWholeFile(QStringView path, QByteArrayView bytes)
{
    const QByteArray given = nativeName(path);
    if (given.isEmpty())
        throw cannotCreate(path);
    const QByteArray name = followLinks(given, path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0) {
        // Nothing there yet (or a folder on the way is missing, which the
        // attempt to create reports).
        FileStamp written;
        replaceAtomically(name, path, bytes, nullptr, written);
        return written;
    }
    // A file its user may not write stays as it is, though the folder would
    // let a new one be renamed over it.
    if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0)
        throw cannotCreate(path);
    FileStamp written;
    if (st.st_nlink > 1 || replaceAtomically(name, path, bytes, &st, written) != Replaced::Yes)
        written = writeInPlace(name, path, bytes);
    return written;
}
