#pragma once

#include <QByteArrayView>
#include <QString>

// How the command-line tools deliver what they made: no failed write passes
// for success, no device or FIFO is replaced by a regular file, and no
// half-written file takes the place of a good one.
//
// Both functions throw Exception naming what failed and the system's reason.
// The first call makes the process ignore SIGXFSZ, so that a file size limit
// fails the write with "File too large" and is reported, where the signal
// would end the tool with nothing said.
namespace ToolOutput {

// Writes data to standard output, every write checked.
void toStandardOutput(QByteArrayView data);

// Writes data as the file at path:
//  - the file that standard output already is (/dev/stdout, or the file it
//    was redirected to) through standard output, so an appending redirection
//    still appends;
//  - an existing file that is not a regular file (a device, a FIFO) opened
//    and written as it is;
//  - anything else aside and then renamed over it (QSaveFile): the old file
//    stays whole unless the new one is complete, its permissions are kept,
//    and so are its owner and group where the process may set them; a
//    symbolic link is written through to its target.
void toFile(const QString& path, QByteArrayView data);

} // namespace ToolOutput
