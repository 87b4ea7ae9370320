// Copies of unsaved pages of any content, read as the next start reads them.
// An input whose first byte is odd gets the right checksum appended, so that
// the fields behind it are reached too. A copy that reads must write back
// to a file that reads the same; one that does not must say why, never
// fault or hang.

#include "platform/recovery/PageCopy.h"

#include <QCryptographicHash>

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A file of these bytes, as the copies folder holds them.
int fileOf(const QByteArray& bytes)
{
    const int fd = ::memfd_create("copy", MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != ssize_t(bytes.size()))
        std::abort();
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (size > 0 && (data[0] & 1))
        input += QCryptographicHash::hash(input, QCryptographicHash::Sha256);
    const int fd = fileOf(input);
    try {
        const PageCopy copy = readPageCopy(fd, true);
        const QByteArray again = encodePageCopy(copy);
        const int second = fileOf(again);
        const PageCopy back = readPageCopy(second, true);
        ::close(second);
        if (encodePageCopy(back) != again || back.bytes != copy.bytes || back.path != copy.path)
            std::abort();
    } catch (const CopyError&) {
    }
    ::close(fd);
    return 0;
}
