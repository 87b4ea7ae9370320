#pragma once

#include "platform/forms/FormSink.h"

#include <QByteArray>
#include <QList>

// Writes the events it receives as the text form of a component
// description, laid out as the IDE lays it out: "object Name: TClass"
// (or "inherited", "inline", and " [n]" for a child position), two blanks
// per level, "Name = value" lines, "end", CR LF after every line.
//
// The text form is bytes, not text. Strings are written as:
//  - String and LString (ANSI bytes in whatever code page wrote them): the
//    bytes from 32 up, apostrophe excepted, stand inside quotes as they
//    are, so a non-ASCII ANSI byte keeps its character; the others are #n;
//  - WString and Utf8String (Unicode): printable ASCII inside quotes, every
//    other UTF-16 code unit as #n with its decimal value (#1051, #39);
// and are cut into pieces of 64 characters joined by " +" at line ends.
// The text reader turns this back into the same string types, so a value
// stored as ANSI stays ANSI and a Unicode one Unicode; only a Unicode string
// of ASCII characters alone, or an empty one, cannot show what it was and
// comes back as ANSI. No code page is applied in either direction.
//
// Integers are decimal. An Extended has 16 significant digits and 18
// decimals ("0.750000000000000000"), or the scientific form beyond 16
// integer digits ("1.5E30"); where 16 digits would read back as another
// value, as many as it takes are written instead. Single, Currency and Date
// are written short with a suffix s, c or d. Double has no spelling of its
// own and comes back as an Extended. Infinities and NaN are INF, -INF, NAN.
class TextFormWriter final : public FormSink {
public:
    const QByteArray& text() const { return m_out; }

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
    enum class Scope { Object, Item, List, Collection };

    void newLine(int level);
    void indent(int level);
    void beforeValue();
    void afterValue();
    template<typename Unit, typename Printable>
    void writeString(const Unit* units, qsizetype length, Printable printable);

    QByteArray m_out;
    QList<Scope> m_scopes;
    int m_level = 0; // nesting level of the next line, two blanks each
};
