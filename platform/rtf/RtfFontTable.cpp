/*
 * Collects the entries of an RTF font table and answers lookups by number or by name. The pieces
 * of an entry arrive as control words, bytes and characters; name bytes gather until a character
 * or the entry's end forces their decoding, and endEntry then stores the name. Fonts requested by
 * name but absent from the table are kept apart under negative numbers.
 */
#include "platform/rtf/RtfFontTable.h"

#include "platform/text/CodePage.h"

namespace rtf {

namespace {

// Fonts named by fields rather than by the table: a few in real documents.
constexpr qsizetype MaxNamed = 256;

} // namespace

// The pointer leads into a hash, so it must not be kept across a call that adds fonts.
const Font* FontTable::find(int number) const
{
    if (number < -1) {
        const auto it = m_named.constFind(number);
        return it == m_named.constEnd() ? nullptr : &*it;
    }
    const auto it = m_fonts.constFind(number >= 0 ? number : m_default);
    return it == m_fonts.constEnd() ? nullptr : &*it;
}

int FontTable::named(const QString& name)
{
    const QString key = name.trimmed().toCaseFolded();
    if (key.isEmpty())
        return -1;
    // Made when first asked: most documents never ask.
    if (m_nameIndexStale) {
        m_nameIndexStale = false;
        for (auto it = m_fonts.constBegin(); it != m_fonts.constEnd(); ++it) {
            const QString own = it->name.toCaseFolded();
            const auto known = m_numberOfName.constFind(own);
            // Hash order is arbitrary, so the lower number wins explicitly. A negative number was
            // already handed out by an earlier call and is kept.
            if (known == m_numberOfName.constEnd() || (*known >= 0 && it.key() < *known))
                m_numberOfName.insert(own, it.key());
        }
    }
    const auto known = m_numberOfName.constFind(key);
    if (known != m_numberOfName.constEnd())
        return *known;
    if (m_named.size() >= MaxNamed)
        return -1;
    Font font;
    font.name = name.trimmed();
    font.symbols = symbolFontNamed(font.name);
    if (font.symbols) {
        font.symbol = true;
        font.charset = 2;
    }
    // The first font made gets -2, the next -3, leaving -1 to mean the default font.
    const int number = -2 - int(m_named.size());
    m_named.insert(number, font);
    m_numberOfName.insert(key, number);
    return number;
}

void FontTable::beginTable()
{
    m_number = -1;
    m_nameBytes.clear();
    m_name.clear();
}

void FontTable::word(ControlWord word, int param, int nameCodePage)
{
    switch (word) {
    case ControlWord::F:
        // Closes a previous entry that had no ';', before m_number moves on and its pending name
        // would go to the new one.
        endEntry(nameCodePage);
        m_number = param;
        m_fonts[param] = Font {};
        return;
    case ControlWord::Fcharset:
        if (m_number >= 0) {
            if (param >= 0 && param <= 255)
                m_fonts[m_number].charset = param;
            const int cp = codePageOfCharset(param);
            Font& font = m_fonts[m_number];
            font.symbol = cp == 42;
            font.symbols = font.symbol ? symbolFontNamed(font.name) : nullptr;
            // Fills only an empty code page, so \cpg wins whichever of the two comes first.
            if (cp != 42 && !m_fonts[m_number].codePage)
                m_fonts[m_number].codePage = cp;
        }
        return;
    case ControlWord::Cpg:
        if (m_number >= 0 && CodePage::get(param))
            m_fonts[m_number].codePage = param;
        return;
    case ControlWord::Fnil:
    case ControlWord::Froman:
    case ControlWord::Fswiss:
    case ControlWord::Fmodern:
    case ControlWord::Fscript:
    case ControlWord::Fdecor:
    case ControlWord::Ftech:
    case ControlWord::Fbidi:
        // Relies on Fnil to Fbidi being consecutive in the enum: Fnil gives 0, Fswiss 2.
        if (m_number >= 0)
            m_fonts[m_number].family = int(word) - int(ControlWord::Fnil);
        return;
    case ControlWord::Fprq:
        if (m_number >= 0 && param >= 0 && param <= 2)
            m_fonts[m_number].pitch = param;
        return;
    default:
        return;
    }
}

void FontTable::byte(unsigned char byte, int nameCodePage)
{
    if (byte == ';')
        endEntry(nameCodePage);
    else if (byte >= 0x20)
        m_nameBytes.append(char(byte));
}

void FontTable::nameCharacter(QChar c, int nameCodePage)
{
    // Decodes the waiting bytes first, so that the name keeps its order.
    decodeNameBytes(nameCodePage);
    m_name.append(c);
}

// A font's name is in the font's own code page, known by the time the name
// comes, as \fcharset stands before it.
void FontTable::decodeNameBytes(int nameCodePage)
{
    if (m_nameBytes.isEmpty())
        return;
    int cp = 0;
    const auto it = m_fonts.constFind(m_number);
    // A symbol font's name is ordinary text, so its own code page is passed over.
    if (it != m_fonts.constEnd() && !it->symbol)
        cp = it->codePage;
    if (!cp)
        cp = nameCodePage;
    const CodePage* page = CodePage::get(cp);
    if (!page)
        page = CodePage::get(1252);
    m_name.append(page ? page->decode(m_nameBytes) : QString::fromLatin1(m_nameBytes));
    m_nameBytes.clear();
}

void FontTable::endEntry(int nameCodePage)
{
    decodeNameBytes(nameCodePage);
    if (m_number >= 0 && !m_name.trimmed().isEmpty()) {
        Font& font = m_fonts[m_number];
        font.name = m_name.trimmed();
        // Looked up again because \fcharset usually comes before the name is known.
        font.symbols = font.symbol ? symbolFontNamed(font.name) : nullptr;
        m_nameIndexStale = true;
    }
    m_name.clear();
}

} // namespace rtf
