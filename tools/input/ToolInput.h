#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// How the command-line tools read their input: whole, and never more than
// they can hold. A tool named /dev/zero, or a pipe that never ends, says so
// and fails, where reading on would take the machine's memory.
namespace ToolInput {

// The most a tool reads of one input. Real form files, RTF documents and
// Pascal sources are far smaller (the largest sources of the Free Pascal
// tree are near 1 MB, a form or a document with pictures a few MB), and a
// tool holds several working copies of what it read (the input, its
// conversion, a document built from it), which for an input this size still
// fit in an ordinary machine's memory. The editor's own settings files are
// bound alike.
inline constexpr qint64 LargestInput = qint64(256) << 20;

// The whole content of the file at path:
//  - a regular file after its size has been checked against LargestInput,
//    with whatever it grows by while it is read, up to the same bound;
//  - a FIFO or a pipe (/dev/stdin fed by a pipe, a shell's <(...)), waited
//    for and read to its end, and refused once more than LargestInput has
//    come through;
//  - anything else (a device, a folder, a socket) refused without even
//    being opened.
//
// Throws Exception naming the path: "Cannot open file %1: %2" (the system's
// reason, or what the path is instead of a file or a pipe), "Cannot read
// file %1: %2" for a failed read, and "Cannot read file %1: larger than
// 256 MB". Memory running out throws std::bad_alloc, which each tool reports
// as its own "Out of memory" for the input.
QByteArray fromFile(const QString& path);

} // namespace ToolInput
