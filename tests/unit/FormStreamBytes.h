#pragma once

// Test support: the bytes of a binary component stream, spelled out.

#include <QByteArray>

#include <cstddef>

namespace FormStreamBytes {

// A literal with every byte of it, zero bytes included.
template<std::size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// An unsigned number in `size` bytes, least significant first.
inline QByteArray little(quint64 value, int size)
{
    QByteArray out;
    for (int i = 0; i < size; ++i)
        out.append(char(value >> (8 * i)));
    return out;
}

// A name or short string: its length byte, then its bytes.
inline QByteArray shortString(const QByteArray& text)
{
    return char(text.size()) + text;
}

} // namespace FormStreamBytes
