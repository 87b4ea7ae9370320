#pragma once

#include "platform/text/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

// A copy of an unsaved page, as kept on disk while the program runs, so that
// a page survives the process that showed it. The file is written whole,
// aside and renamed, and read back with every length bounded:
//
//   magic "\x89KALAMO\n", u16 version (1), u16 0, u32 header length
//   header: the owner (u32 pid, u64 start time, boot id, token, host),
//     i64 written at (ms since 1970), u32 order, u8 untitled, u8 content,
//     the text format (u8 encoding, u32 code page, u8 bom, u8 line end),
//     path, caption (UTF-8), i64 caret, u8 file state known, and if so
//     u64 device, u64 inode, i64 size, i64 mtime ns, i64 taken at ns, hash
//   u64 content length, the content
//   SHA-256 of everything before it
//
// Numbers are little-endian; byte strings are a u32 length and the bytes
// (the hash: a u8 length).

// The instance that keeps a copy. The token names its files and its lock;
// pid, start time, boot and host tell a live owner apart from one whose pid
// was reused, where the lock cannot.
struct CopyOwner {
    quint32 pid = 0;
    quint64 startTime = 0; // clock ticks after boot, as /proc/PID/stat says
    QByteArray bootId;
    QByteArray host;
    QByteArray token; // kTokenBytes random bytes

    static constexpr int kTokenBytes = 16;
    // This process.
    static CopyOwner current();
    // The token as the folder's file names carry it.
    QByteArray tokenName() const { return token.toHex(); }
};

// What the page knew of the file at its path when it last read or wrote it.
struct KeptFileState {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0; // since 1970
    qint64 takenNs = 0; // when the page looked at the file
    QByteArray hash;

    bool operator==(const KeptFileState&) const = default;
};

// How the content is to be shown again.
enum class CopyContent : quint8 {
    PlainText = 0, // the bytes a plain-text save writes
    Rtf = 1, // the RTF the page would be saved as
    FormText = 2, // a form file's text form, which the save converts
};

struct PageCopy {
    CopyOwner owner;
    qint64 writtenAt = 0;
    quint32 order = 0; // the page's place among the window's pages
    bool untitled = false;
    CopyContent content = CopyContent::PlainText;
    TextFormat textFormat;
    QByteArray path; // the path's own bytes, or the untitled name in UTF-8
    QString caption;
    qint64 caret = 0;
    std::optional<KeptFileState> fileState;
    QByteArray bytes; // the content
};

// The bounds a copy is read with: past them it is damaged.
inline constexpr quint32 kMaxCopyHeader = 64 * 1024;
inline constexpr int kMaxCopyPath = 4096;
inline constexpr int kMaxCopyCaption = 4096;
inline constexpr int kMaxCopyHost = 255;
inline constexpr int kMaxCopyBootId = 64;
inline constexpr int kMaxCopyHash = 64;
// The largest content a page may have, as the opener reads at most.
qint64 maxCopyContent();

// A copy that cannot be read: damaged, made by another program or by a
// later version. The message says which.
class CopyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file for the copy.
QByteArray encodePageCopy(const PageCopy& copy);

// Reads a copy from the start of an open file. Without withContent the
// content is checked but not kept (bytes stays empty). Raises CopyError.
PageCopy readPageCopy(int fd, bool withContent);
