#pragma once

// Test support: what a reader of the highlighter's RTF sees as text.

#include <QByteArray>

#include <optional>

namespace PasConversionText {

inline const QByteArray BodyStart = QByteArrayLiteral("\\deflang1033\\pard\\plain\\f2\\fs20 ");
// The closing text as it stays in the stream: its last byte is dropped.
inline const QByteArray Closing = QByteArrayLiteral("\r\n\\par }{\r");

// The bytes after the body start, or nothing when the RTF has none.
inline std::optional<QByteArray> body(const QByteArray& rtf)
{
    const qsizetype at = rtf.indexOf(BodyStart);
    if (at < 0)
        return std::nullopt;
    return rtf.mid(at + BodyStart.size());
}

// The text of a body: control words and group braces dropped, escapes
// resolved, every other byte (raw CR and LF included) kept. For the
// highlighter's output this is the source, byte for byte.
inline std::optional<QByteArray> plainText(const QByteArray& body)
{
    if (!body.endsWith(Closing))
        return std::nullopt;
    const char* p = body.constData();
    const char* const end = p + body.size() - Closing.size();
    QByteArray text;
    text.reserve(end - p);
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    while (p < end) {
        const char c = *p++;
        if (c == '{' || c == '}')
            continue;
        if (c != '\\') {
            text.append(c);
            continue;
        }
        if (p == end)
            return std::nullopt;
        if (*p == '\\' || *p == '{' || *p == '}') {
            text.append(*p++);
        } else if (*p == '\'') {
            if (end - p < 3 || hex(p[1]) < 0 || hex(p[2]) < 0)
                return std::nullopt;
            text.append(char(hex(p[1]) * 16 + hex(p[2])));
            p += 3;
        } else if (isLetter(*p)) {
            while (p < end && isLetter(*p))
                ++p;
            if (p < end && *p == '-')
                ++p;
            while (p < end && *p >= '0' && *p <= '9')
                ++p;
            if (p < end && *p == ' ')
                ++p;
        } else {
            return std::nullopt;
        }
    }
    return text;
}

} // namespace PasConversionText
