/*
 * Translates the bytes of symbol fonts to characters and back. Lookups by name hand out pointers
 * into one constant array, and the reverse tables are found by a pointer's place in it. Those
 * tables are filled through symbolCharacter itself, so both directions agree.
 */
#include "platform/rtf/RtfSymbolFonts.h"

#include "platform/rtf/RtfSymbolTables.h"

#include <QHash>
#include <QString>

#include <array>

namespace rtf {

namespace {

// Symbol must stay first, as labelSymbolFont falls back to entry 0.
constexpr SymbolFont Fonts[] = {
    {"Symbol", symboltables::Symbol},
    {"Wingdings", symboltables::Wingdings},
    {"Wingdings 2", symboltables::Wingdings2},
    {"Wingdings 3", symboltables::Wingdings3},
    {"Webdings", symboltables::Webdings},
};

// Characters to bytes, one table per font. Where two bytes show the same
// character (Symbol's serif and sans serif ®, © and ™), the lower is written.
const QHash<char32_t, unsigned char>& bytesOf(const SymbolFont* font)
{
    // Built once, on the first call. The extra last table serves a null font, whose bytes all map
    // to the private-use area.
    static const auto tables = [] {
        std::array<QHash<char32_t, unsigned char>, std::size(Fonts) + 1> t;
        for (size_t i = 0; i < t.size(); ++i) {
            const SymbolFont* f = i < std::size(Fonts) ? &Fonts[i] : nullptr;
            // The counter is an int because an unsigned char would wrap at 0xFF and never end the
            // loop.
            for (int b = 0x20; b <= 0xFF; ++b) {
                const char32_t c = symbolCharacter(f, static_cast<unsigned char>(b));
                if (!t[i].contains(c))
                    t[i].insert(c, static_cast<unsigned char>(b));
            }
        }
        return t;
    }();
    return tables[font ? size_t(font - Fonts) : std::size(Fonts)];
}

} // namespace

const SymbolFont* symbolFontNamed(QStringView family)
{
    const QStringView name = family.trimmed();
    for (const SymbolFont& font : Fonts) {
        if (name.compare(QLatin1StringView(font.name), Qt::CaseInsensitive) == 0)
            return &font;
    }
    return nullptr;
}

const SymbolFont* labelSymbolFont(QStringView family)
{
    const SymbolFont* font = symbolFontNamed(family);
    return font ? font : &Fonts[0];
}

char32_t symbolCharacter(const SymbolFont* font, unsigned char byte)
{
    if (byte < 0x20)
        return byte;
    if (font && font->characters[byte - 0x20])
        return font->characters[byte - 0x20];
    // Byte 0x41 without an equivalent becomes U+F041.
    return 0xF000 + byte;
}

int symbolByte(const SymbolFont* font, char32_t c)
{
    if (c < 0x20)
        return int(c);
    const auto& bytes = bytesOf(font);
    const auto it = bytes.constFind(c);
    return it == bytes.constEnd() ? -1 : *it;
}

} // namespace rtf
