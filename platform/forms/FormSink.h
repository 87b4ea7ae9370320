#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QtGlobal>

// The tags of the binary component stream, one byte before every value.
enum class FormValueType : quint8 {
    Null = 0, // ends a list, a property list or a collection; as a value, a null variant
    List = 1,
    Int8 = 2,
    Int16 = 3,
    Int32 = 4,
    Extended = 5, // 80-bit x87 extended
    String = 6, // length byte, bytes
    Ident = 7, // length byte, bytes
    False = 8,
    True = 9,
    Binary = 10, // 32-bit length, bytes
    Set = 11, // short strings up to an empty one
    LString = 12, // 32-bit length, bytes
    Nil = 13,
    Collection = 14,
    Single = 15,
    Currency = 16, // 64-bit integer, ten-thousandths
    Date = 17, // double, days since 1899-12-30
    WString = 18, // 32-bit length in UTF-16 code units, UTF-16LE
    Int64 = 19,
    Utf8String = 20, // 32-bit length in bytes, UTF-8
    Double = 21,
};

// The filer flags of a component, in the low nibble of a 0xF0 prefix byte.
enum FormObjectFlag : quint8 {
    FormInherited = 0x01,
    FormChildPos = 0x02,
    FormInline = 0x04,
};

struct FormObjectHeader {
    quint8 flags = 0;
    qint64 position = 0; // meaningful only with FormChildPos
    FormValueType positionType = FormValueType::Int8;
    QByteArray className;
    QByteArray name;
};

// A floating-point value as stored: Extended keeps every bit of the 80-bit
// form in `value` where long double can hold it; Currency is exact in
// `currency`; the others live in `value` at their own precision.
struct FormFloat {
    FormValueType type = FormValueType::Extended;
    long double value = 0;
    qint64 currency = 0;
};

// A string value. String and LString keep their bytes untouched, in
// whatever ANSI code page wrote them; WString and Utf8String are text.
struct FormString {
    FormValueType type = FormValueType::String;
    QByteArray bytes;
    QString text;
};

// Receives a component description as a sequence of events, in the order
// the binary stream holds it: an object's header, its properties (a name,
// then exactly one value, which may be a list or a collection), its child
// objects, its end. Readers call a sink; writers are sinks. A sink throws
// Exception to stop the reader.
class FormSink {
public:
    virtual ~FormSink() = default;

    virtual void beginObject(const FormObjectHeader& header) = 0;
    virtual void endObject() = 0;

    virtual void propertyName(QByteArrayView name) = 0;

    // Null, False, True and Nil.
    virtual void constant(FormValueType type) = 0;
    // Int8, Int16, Int32 and Int64; the type is the width to store.
    virtual void integer(FormValueType type, qint64 value) = 0;
    virtual void floating(const FormFloat& value) = 0;
    virtual void string(const FormString& value) = 0;
    virtual void identifier(QByteArrayView name) = 0;
    virtual void binary(QByteArrayView data) = 0;
    virtual void set(const QList<QByteArray>& elements) = 0;

    virtual void beginList() = 0;
    virtual void endList() = 0;

    // A collection holds items; each item holds properties. An item may
    // carry an order value (hasOrder), stored with orderType.
    virtual void beginCollection() = 0;
    virtual void beginItem(bool hasOrder, FormValueType orderType, qint64 order) = 0;
    virtual void endItem() = 0;
    virtual void endCollection() = 0;
};

// The names that the text form can spell unquoted: a letter, "_" or a byte
// above 127 first, then also digits and dots ("Font.Name", "Form1.Button1").
inline bool isFormIdentifier(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || quint8(c) >= 0x80;
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '.')))
            return false;
    }
    return true;
}

// How deep objects, lists and collections may nest in either form, counted
// in the text's levels of indentation: one per object, one per list, two per
// collection (its items, then their properties). Real forms stay below ten.
// It keeps a hostile file from exhausting the stack and bounds what the text
// costs: no line is indented by more than 2 * kFormMaxNesting blanks, so the
// text of a stream is at most kFormTextPerStreamByte times its size.
inline constexpr int kFormMaxNesting = 32;
inline constexpr int kFormTextPerStreamByte = 2 * kFormMaxNesting + 8;
