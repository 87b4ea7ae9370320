#pragma once

#include <QStringView>

namespace rtf {

// A font of the symbol character set (\fcharset2) whose bytes are known to
// stand for Unicode characters: Symbol, Wingdings, Wingdings 2, Wingdings 3
// and Webdings.
struct SymbolFont {
    const char* name;
    const char32_t* characters; // of bytes 0x20 to 0xFF; 0 where none
};

// The symbol font of that family name, null for any other.
const SymbolFont* symbolFontNamed(QStringView family);

// The character a byte of a symbol font shows: its Unicode equivalent where
// the font has one; otherwise, and for fonts without a table (font null),
// the private-use character U+F000 + byte that Windows gives it, which only
// the font itself draws. Control bytes stand for themselves.
char32_t symbolCharacter(const SymbolFont* font, unsigned char byte);

// U+F020 to U+F0FF: the private-use characters that writers give a symbol
// font's bytes as, in that font and in list labels of any font.
inline bool isSymbolArea(char32_t c)
{
    return c >= 0xF020 && c <= 0xF0FF;
}

// The table a list label's symbol-area characters are read through: its
// font's when that is one of the symbol fonts, else Symbol's, the font of
// the bullets word processors write.
const SymbolFont* labelSymbolFont(QStringView family);

// The byte of a symbol font that symbolCharacter reads as c; -1 when none.
int symbolByte(const SymbolFont* font, char32_t c);

} // namespace rtf
