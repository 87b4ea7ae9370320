#pragma once

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

// Conversion of form files between their binary form (a resource header,
// then the component stream that starts with "TPF0") and their text form
// (see TextFormWriter for how it is spelled). All of them throw Exception
// on failure and produce nothing then.

// Resource header: 0xFF, the word 10, the root class name with its ASCII
// letters upper-cased and a zero byte, the word 0x1030, the stream length.
// Reading tests only the first byte and the word; the name is skipped to
// its zero byte, flags and length are skipped as they are. Throws "Invalid
// stream format" when the header or the signature is wrong.
QByteArray ObjectResourceToText(QByteArrayView resource);
QByteArray ObjectTextToResource(QByteArrayView text);

// The same on devices: input is read from its current position to its end;
// output is written only once the whole conversion has succeeded.
void ObjectResourceToText(QIODevice& input, QIODevice& output);
void ObjectTextToResource(QIODevice& input, QIODevice& output);

// The bare component stream, without the resource header.
QByteArray ObjectBinaryToText(QByteArrayView stream);
QByteArray ObjectTextToBinary(QByteArrayView text);

// What the first bytes of a file say it holds: a form file (0xFF, then the
// word 10) or a bare component stream ("TPF0"); the text form, whose first
// word is object, inherited or inline, after an optional UTF-8 byte order
// mark and blanks; or neither. Only the start is looked at: the rest may
// still be damaged.
enum class FormFileKind { Binary, Text, Neither };
FormFileKind formFileKind(QByteArrayView data);
