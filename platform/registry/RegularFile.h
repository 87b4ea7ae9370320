#pragma once

#include <QByteArray>
#include <QString>

// The whole content of a file that settings are read from, which must be a
// regular file of bounded size. Opening never blocks and nothing is read
// before the checks pass, so that a path that names a FIFO, a device such as
// /dev/zero or a directory is refused at once instead of hanging the reader
// or filling memory.
struct RegularFileContent {
    enum class Status {
        Read, // bytes holds the whole file
        Missing, // there is no file at the path (nor the folder it names)
        Refused, // reason says why it was not read
    };
    Status status = Status::Missing;
    QByteArray bytes;
    QString reason;
};

// path as Linux file-name bytes through a QString (see pathToBytes).
RegularFileContent readRegularFile(const QString& path, qint64 maxBytes);
