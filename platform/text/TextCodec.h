#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// How a plain-text file was stored, remembered per editor so that saving
// writes the text back in the file's own form.
enum class TextEncoding { CodePage, Utf8, Utf16LE, Utf16BE };
enum class LineEnd { CrLf, Lf, Cr };

struct TextFormat {
    TextEncoding encoding = TextEncoding::Utf8;
    int codePage = 1252; // meaningful for TextEncoding::CodePage
    bool bom = false;
    LineEnd lineEnd = LineEnd::Lf; // what a new page uses

    bool operator==(const TextFormat&) const = default;
};

// The code page Windows would call ANSI for a locale name such as "pl_PL" or
// "ru-RU" (language, optionally region); 1252 for anything not listed.
int ansiCodePageForLocale(QStringView localeName);
// The ANSI code page of this system's locale (LC_ALL, LC_CTYPE, LANG, in the
// order the C library consults them, then QLocale::system()).
int systemAnsiCodePage();

bool isUtf8(QByteArrayView bytes);

// Plain text is read as UTF-16 or UTF-8 when a byte-order mark says so, as
// UTF-8 when it is valid UTF-8 beyond plain ASCII, else in the ANSI code page.
// Plain text as the editor holds it: lines separated by '\n'. The format says
// how the bytes were read; decodeText then encodeText with that format gives
// the same bytes back for any input.
struct DecodedText {
    QString text;
    TextFormat format;
};
DecodedText decodeText(QByteArrayView bytes, int ansiCodePage);

// The format decodeText would find for single-byte or UTF-8 bytes, without
// decoding them: for a page whose text came from these bytes another way.
TextFormat textFormatOf(QByteArrayView bytes, int ansiCodePage);

// Writes text ('\n' between lines) in the given format. Text that the format's
// code page cannot hold is written as UTF-8 instead, and format says so
// afterwards; nothing is ever replaced.
QByteArray encodeText(QStringView text, TextFormat& format);

// The line-end convention of a text: the first line end found decides (CR LF,
// LF or CR); a text with none gets fallback.
LineEnd detectLineEnd(QByteArrayView bytes, LineEnd fallback = LineEnd::Lf);
