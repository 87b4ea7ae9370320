#pragma once

#include "platform/forms/FormSink.h"

#include <QByteArrayView>

// Reads a binary component stream, from its "TPF0" signature through the
// end of its root object, and hands it to a sink event by event. Every
// length and count is checked against the bytes really there before it is
// used, and nesting is bounded by kFormMaxNesting. Bytes after the root
// object are not read.
//
// Throws Exception: "Invalid stream format" without the signature, and a
// message naming the fault and its offset for a malformed stream.
class BinaryFormReader {
public:
    explicit BinaryFormReader(QByteArrayView data);

    // Reads the whole root object into sink; returns the number of bytes
    // that the signature and the object took.
    qsizetype read(FormSink& sink);

private:
    void readObject(FormSink& sink, int depth);
    void readValue(FormSink& sink, FormValueType type, int depth);
    void readCollection(FormSink& sink, int depth);

    [[noreturn]] void fail(const char* what) const;
    void need(qint64 count) const;
    quint8 readByte();
    FormValueType readType();
    qint64 readSigned(int size);
    quint32 readLength();
    QByteArrayView readBytes(qint64 count);
    QByteArray readShortString();
    QByteArray readIdentifier();
    static bool isKeyword(QByteArrayView name, bool inObject);
    qint64 readInteger(FormValueType& type);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
};
