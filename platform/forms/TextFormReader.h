#pragma once

#include "platform/forms/FormSink.h"

#include <QByteArray>
#include <QByteArrayView>

class Exception;

// Reads the text form of a component description (as TextFormWriter and
// the IDE write it, in either IDE generation's style) and hands it to a
// sink. It picks the type to store for each value as the IDE does:
//  - integers in the smallest of Int8, Int16, Int32, Int64 that holds them;
//  - a number with a point or exponent as Extended, with suffix s, c or d
//    as Single, Currency or Date;
//  - strings (see TextFormWriter for the spelling): ANSI (String, or
//    LString beyond 255 bytes) unless a #n escape above 127 shows Unicode
//    text and no raw byte above 127 shows ANSI text; a #n above 255 always
//    means Unicode, and raw bytes then count as Latin-1. Unicode text is
//    stored as Utf8String where that is strictly shorter than UTF-16, else
//    as WString.
// Line ends may be CR LF, LF or CR. A UTF-8 byte order mark is skipped.
//
// Throws Exception "<fault> on line <n>" for invalid text, for instance
// "Identifier expected on line 3".
class TextFormReader {
public:
    explicit TextFormReader(QByteArrayView text);

    void read(FormSink& sink);

private:
    enum class Token { End, Identifier, String, Integer, Float, Symbol, Binary };

    void next();
    void lexString();
    void lexNumber();
    void lexBinary();
    [[noreturn]] void fail(const QString& what) const;
    [[noreturn]] void refuseAt(int line, const Exception& refusal) const;
    bool isKeyword(const char* word) const;
    void expectSymbol(char symbol);
    QByteArray expectIdentifier();
    qint64 expectInteger(FormValueType& type);

    void parseObject(int depth);
    void parseProperties(int depth, bool inItem);
    void parseValue(int depth, bool inList);
    void parseString();
    void parseNumber();

    QByteArrayView m_text;
    qsizetype m_pos = 0;
    int m_line = 1;
    FormSink* m_sink = nullptr;

    Token m_token = Token::End;
    int m_tokenLine = 1;
    char m_symbol = 0;
    QByteArray m_value; // identifier, number spelling, or binary data
    QString m_units; // string token: one unit per raw byte or escape
    bool m_rawHigh = false;
    char16_t m_maxEscape = 0;
};
