#pragma once

#include "platform/files/FileStamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <limits>

// Files named by a document's path. A path is a QString made by
// pathFromBytes (platform/text/FilePath.h): every call here opens the
// path's own bytes, so that a name that is not UTF-8 opens and saves as the
// file it is. Messages name the path as displayPath shows it.
//
// Errors are Exceptions: "Cannot open file %s", "Cannot create file %s",
// "the file is too large to open", and for a failed read or write the
// system's reason ("Failed to Save Stream: No space left on device").

// True when a regular file exists at the path, through symbolic links. A
// folder, pipe, device or socket is none: reading one whole could wait for
// ever or never end.
bool FileExists(QStringView path);

// A page holds at most this many characters, so no file larger than this is
// read whole; the check comes before anything is allocated.
inline constexpr qint64 LargestReadableFile = std::numeric_limits<int>::max();

// A regular file open for reading, from its start. Opening a pipe or a
// device fails at once with "Cannot open file %s" instead of waiting for a
// writer.
class FileReader {
public:
    explicit FileReader(QStringView path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // The size when opened: a hint, since the file may change meanwhile.
    qint64 size() const { return m_size; }
    // What the file was when opened.
    const FileStamp& stamp() const { return m_stamp; }
    // Up to max bytes; 0 at the end of the file.
    qint64 read(char* data, qint64 max);

private:
    int m_fd = -1;
    qint64 m_size = 0;
    FileStamp m_stamp;
};

// The whole file; stamp, when given, receives what the file was when
// opened.
QByteArray ReadWholeFile(QStringView path, FileStamp* stamp = nullptr);

// Makes bytes the whole content of the file at path, so that on any failure
// (full disk, file-size limit, no permission) the file is left as it was.
//
// The new content is written beside the file and renamed over it, keeping
// the file's mode, its owner and, where the user may, its group, its access
// control list and its extended attributes. A symbolic link is written
// through to its target and stays a link. Where the folder cannot take a
// new file, or the file has other hard links, or its owner or any of its
// attributes could not be kept (or the old file cannot be read for them),
// the file is written in place instead, after room for the whole content
// has been reserved. Nobody gets access that the old file did not give. An existing target that is not a
// regular file (folder, device, pipe), or a file the user may not write, is
// refused and left alone.
//
// This is the road for every save: a name that is not UTF-8 cannot pass
// through QFile's file names, so QSaveFile cannot do it.
//
// Returns what the file is once written. A leftover of a save of the same
// target that a process killed midway left is removed (SaveLeftovers.h).
FileStamp WriteWholeFile(QStringView path, QByteArrayView bytes);
