#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

struct stat;

// What a file was when a page last read or wrote it: enough to tell, with
// one stat, whether it may have changed since, and with the bytes' hash,
// whether it really did (a rewrite of the same bytes, a touch).
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;
    // Modification time in nanoseconds since the epoch.
    qint64 modifiedNs = 0;

    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& st);
    // The same file, whatever its content: device and inode.
    bool sameFileAs(const FileStamp& other) const
    {
        return size >= 0 && other.size >= 0 && device == other.device && inode == other.inode;
    }
};

// A page's record of its file. Empty (no hash) for a page that has none.
struct DiskRecord {
    FileStamp stamp;
    QByteArray hash;
    // When the record was taken (nanoseconds since the epoch).
    qint64 takenNs = 0;

    bool known() const { return !hash.isEmpty(); }
    // A file changed shortly before the record was taken may change again
    // within the same tick of the file system's clock, with its size and
    // time as they were: its stat alone proves nothing, only its bytes do.
    bool statIsProof() const { return stamp.modifiedNs < takenNs - RacyWindowNs; }
    static constexpr qint64 RacyWindowNs = qint64(2) * 1000 * 1000 * 1000;

    // Taken now.
    static DiskRecord of(const FileStamp& stamp, QByteArrayView bytes);
};

// The hash a record keeps of a file's bytes (SHA-1: fast, and the same in
// every process and on every machine).
QByteArray ContentHash(QByteArrayView bytes);

// What is at a path now, through symbolic links.
struct FileLook {
    enum class Kind {
        Regular,
        Missing, // nothing there, or a folder on the way is gone
        NotRegular, // a folder, pipe, device or socket
        Unknown // the system would not say (no search permission, ...)
    };
    Kind kind = Kind::Unknown;
    FileStamp stamp; // for a regular file
};
FileLook LookAtFile(QStringView path);
