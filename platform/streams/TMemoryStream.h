#pragma once

#include "platform/files/FileStamp.h"

#include <QString>
#include <QtGlobal>

// A block of bytes with a read position, loaded whole from a file.
//
// The content is either the stream's own storage, which it allocates and
// frees, or a foreign buffer made its content with SetPointer, which it only
// looks at: whoever handed it over keeps it alive for as long as the stream
// shows it, and frees it. Clear and LoadFromFile drop a foreign buffer
// without touching it.
class TMemoryStream {
public:
    TMemoryStream() = default;
    virtual ~TMemoryStream();

    TMemoryStream(const TMemoryStream&) = delete;
    TMemoryStream& operator=(const TMemoryStream&) = delete;

    // Number of content bytes.
    qint64 Size() const { return m_size; }
    // Address of the content; null while the stream is empty and has no storage.
    // Valid until the next Clear, SetPointer, LoadFromFile or destruction.
    void* Memory() const { return m_memory; }

    qint64 Position() const { return m_position; }
    // Any position is accepted; reading beyond the end reads nothing.
    void SetPosition(qint64 position) { m_position = position; }

    // Copies up to count bytes from Position into buffer, moves Position past
    // them and returns how many were copied. buffer may overlap the content.
    qint64 Read(void* buffer, qint64 count);

    // Releases the stream's own storage; size and position become 0.
    void Clear();

    // Shows size bytes at buffer as the content, without copying them and
    // without taking them over; the stream's own storage, if any, is released
    // (unless buffer is that storage). The position stays where it is.
    void SetPointer(void* buffer, qint64 size);

    // Replaces the content by the whole file, position 0. The path is one
    // of pathFromBytes; only a regular file is read. Fails with "Cannot open
    // file <path>" when the file cannot be opened, "the file is too large to
    // open" when it does not fit in memory, or the system's reason when a
    // read fails; the content is then unchanged.
    void LoadFromFile(const QString& fileName);
    // What the file was when the last LoadFromFile opened it.
    const FileStamp& LoadedFileStamp() const { return m_loadedStamp; }

protected:
    // Bytes of own storage; 0 while the content is foreign or absent.
    qint64 Capacity() const { return m_capacity; }

    // Makes sure the content is in the stream's own storage with room for at
    // least bytes (never less than Size). A foreign content is copied in.
    void ReserveOwnStorage(qint64 bytes);

private:
    void releaseStorage();
    FileStamp m_loadedStamp;

    char* m_memory = nullptr;
    qint64 m_size = 0;
    qint64 m_position = 0;

    // Own storage; m_memory points here unless a foreign buffer was set.
    char* m_storage = nullptr;
    qint64 m_capacity = 0;
};
