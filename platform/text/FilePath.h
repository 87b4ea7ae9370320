#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// File names on Linux are bytes, not text. Most are UTF-8, but a name copied
// from an old archive can hold a byte such as 0xE9 that is no UTF-8 at all,
// and QFile::decodeName turns it into U+FFFD: the file can then be named but
// never opened. These two functions carry such names through a QString and
// back without loss.
//
// Valid UTF-8 decodes as usual (the same text QFile::decodeName gives). Each
// byte that is not part of a valid sequence becomes the lone surrogate
// U+DC00 + byte, which no valid text contains; encoding turns exactly those
// back into their bytes. So pathToBytes(pathFromBytes(b)) == b for every b.
QString pathFromBytes(QByteArrayView bytes);
QByteArray pathToBytes(QStringView path);

// The path as a person reads it: bytes that are not UTF-8 shown as the
// characters they are in the given single-byte code page (in 1252, 0xE9 is
// "é"), everything else as it is. For boxes, captions and messages only; the
// result is not a name to open.
QString displayPath(QStringView path, int codePage);
