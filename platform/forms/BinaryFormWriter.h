#pragma once

#include "platform/forms/FormSink.h"

#include <QByteArray>
#include <QList>

// Writes the events it receives as a binary component stream, "TPF0" first,
// each value with exactly the type the event names. The stream is complete
// once the root object has ended; the root's class name is kept for the
// resource header.
//
// Throws Exception for what the binary form cannot hold: a name or set
// element longer than 255 bytes, a property value where there is no object
// or item, a Null inside a list.
class BinaryFormWriter final : public FormSink {
public:
    BinaryFormWriter();

    const QByteArray& data() const { return m_out; }
    const QByteArray& rootClassName() const { return m_rootClassName; }

    void beginObject(const FormObjectHeader& header) override;
    void endObject() override;
    void propertyName(QByteArrayView name) override;
    void constant(FormValueType type) override;
    void integer(FormValueType type, qint64 value) override;
    void floating(const FormFloat& value) override;
    void string(const FormString& value) override;
    void identifier(QByteArrayView name) override;
    void binary(QByteArrayView data) override;
    void set(const QList<QByteArray>& elements) override;
    void beginList() override;
    void endList() override;
    void beginCollection() override;
    void beginItem(bool hasOrder, FormValueType orderType, qint64 order) override;
    void endItem() override;
    void endCollection() override;

private:
    enum class Scope { Object, ObjectChildren, List, Collection, Item };

    void tag(FormValueType type);
    void writeInteger(FormValueType type, qint64 value);
    void writeLittle(quint64 value, int size);
    void writeShortString(QByteArrayView text, const char* what);
    void writeLength(qsizetype length);
    void beforeValue();
    void closeProperties();

    QByteArray m_out;
    QByteArray m_rootClassName;
    QList<Scope> m_scopes;
    bool m_valuePending = false;
    bool m_complete = false;
};
