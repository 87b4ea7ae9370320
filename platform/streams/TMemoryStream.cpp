#include "platform/streams/TMemoryStream.h"

#include "platform/Exception.h"
#include "platform/files/FileAccess.h"

#include <cstdlib>
#include <cstring>

namespace {

// Storage grows in blocks, so that a stream filled once has spare room at its
// end more often than not (the highlighter writes a terminator there).
constexpr qint64 StorageBlock = 8192;

qint64 roundedCapacity(qint64 bytes)
{
    return (bytes + StorageBlock - 1) / StorageBlock * StorageBlock;
}

[[noreturn]] void outOfMemory()
{
    throw Exception(QStringLiteral("Out of memory"));
}

[[noreturn]] void tooLargeToOpen()
{
    throw Exception(QStringLiteral("the file is too large to open"));
}

} // namespace

TMemoryStream::~TMemoryStream()
{
    std::free(m_storage);
}

qint64 TMemoryStream::Read(void* buffer, qint64 count)
{
    if (count <= 0 || m_position < 0 || m_position >= m_size)
        return 0;
    const qint64 available = m_size - m_position;
    const qint64 n = count < available ? count : available;
    std::memmove(buffer, m_memory + m_position, size_t(n));
    m_position += n;
    return n;
}

void TMemoryStream::Clear()
{
    releaseStorage();
    m_memory = nullptr;
    m_size = 0;
    m_position = 0;
}

void TMemoryStream::SetPointer(void* buffer, qint64 size)
{
    // The foreign buffer replaces whatever the stream held; its own storage
    // would otherwise linger unreachable until destruction.
    if (static_cast<char*>(buffer) != m_storage)
        releaseStorage();
    m_memory = static_cast<char*>(buffer);
    m_size = size;
}

void TMemoryStream::LoadFromFile(const QString& fileName)
{
    FileReader file(fileName);

    // Read into fresh storage so that a failure leaves the old content alone.
    // The size is only a hint: the file may grow while it is read.
    qint64 capacity = roundedCapacity(qMax<qint64>(file.size(), 1));
    char* storage = static_cast<char*>(std::malloc(size_t(capacity)));
    if (!storage)
        tooLargeToOpen();
    qint64 size = 0;
    try {
        for (;;) {
            if (size == capacity) {
                const qint64 grown = qMin(capacity * 2, roundedCapacity(LargestReadableFile));
                char* bigger
                    = grown > capacity ? static_cast<char*>(std::realloc(storage, size_t(grown))) : nullptr;
                if (!bigger)
                    tooLargeToOpen();
                storage = bigger;
                capacity = grown;
            }
            const qint64 got = file.read(storage + size, capacity - size);
            if (got == 0)
                break;
            size += got;
        }
    } catch (...) {
        std::free(storage);
        throw;
    }

    releaseStorage();
    m_storage = storage;
    m_capacity = capacity;
    m_memory = storage;
    m_size = size;
    m_position = 0;
    m_loadedStamp = file.stamp();
}

void TMemoryStream::ReserveOwnStorage(qint64 bytes)
{
    if (bytes < m_size)
        bytes = m_size;
    const bool foreign = m_memory != m_storage;
    if (!foreign && bytes <= m_capacity)
        return;
    const qint64 capacity = roundedCapacity(qMax<qint64>(bytes, 1));
    if (foreign) {
        char* storage = static_cast<char*>(std::malloc(size_t(capacity)));
        if (!storage)
            outOfMemory();
        if (m_size > 0)
            std::memcpy(storage, m_memory, size_t(m_size));
        releaseStorage();
        m_storage = storage;
    } else {
        char* storage = static_cast<char*>(std::realloc(m_storage, size_t(capacity)));
        if (!storage)
            outOfMemory();
        m_storage = storage;
    }
    m_capacity = capacity;
    m_memory = m_storage;
}

void TMemoryStream::releaseStorage()
{
    std::free(m_storage);
    m_storage = nullptr;
    m_capacity = 0;
}
