/*
 * Turns stat results into comparable stamps, joins a stamp with a hash and the time into a record,
 * and tells what a path holds without opening it.
 */
#include "platform/files/FileStamp.h"

#include "platform/text/FilePath.h"

#include <QCryptographicHash>

#include <cerrno>
#include <ctime>
#include <sys/stat.h>

FileStamp FileStamp::of(const struct stat& st)
{
    FileStamp stamp;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.size = qint64(st.st_size);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return stamp;
}

DiskRecord DiskRecord::of(const FileStamp& stamp, QByteArrayView bytes)
{
    // Read before the hashing, since a long hash would make takenNs later and let statIsProof
    // trust a file changed just before.
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return {stamp, ContentHash(bytes), qint64(now.tv_sec) * 1000000000 + qint64(now.tv_nsec)};
}

QByteArray ContentHash(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
}

FileLook LookAtFile(QStringView path)
{
    const QByteArray name = pathToBytes(path);
    FileLook look;
    // stat would stop at the NUL and answer for a shorter name.
    if (name.isEmpty() || name.contains('\0')) {
        look.kind = FileLook::Kind::Missing;
        return look;
    }
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        look.kind = errno == ENOENT || errno == ENOTDIR ? FileLook::Kind::Missing : FileLook::Kind::Unknown;
        return look;
    }
    if (!S_ISREG(st.st_mode)) {
        // The stamp keeps its size of -1, so sameFileAs never matches it.
        look.kind = FileLook::Kind::NotRegular;
        return look;
    }
    look.kind = FileLook::Kind::Regular;
    look.stamp = FileStamp::of(st);
    return look;
}
