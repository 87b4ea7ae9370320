#pragma once

#include "platform/rtf/RtfControlWords.h"
#include "platform/rtf/RtfSymbolFonts.h"

#include <QByteArray>
#include <QChar>
#include <QHash>
#include <QString>

namespace rtf {

struct Font {
    QString name;
    int codePage = 0; // 0: the document's own
    int family = 0; // \fnil, \froman, ... \fbidi, in that order
    // As the entry declares them (\fcharset, \fprq); -1 when it does not.
    int charset = -1;
    int pitch = -1;
    bool symbol = false; // of the symbol character set
    const SymbolFont* symbols = nullptr; // its characters, where known
};

// The document's font table, as its destination defines it entry by entry,
// and the default font that runs without a font of their own use.
class FontTable {
public:
    void setDefault(int number) { m_default = number; }
    int defaultFont() const { return m_default; }
    // The entry of a run's font, -1 being the default font; null when the
    // table has none of that number.
    const Font* find(int number) const;
    // The number of the font of that name: the table's own entry of that
    // name, else one made for it (numbers below -1, which no file gives),
    // else, past the bound of those, -1.
    int named(const QString& name);

    // The pieces of {\fonttbl ...}. A name's bytes are decoded in the
    // entry's own code page, else in nameCodePage, once the name is whole.
    void beginTable();
    void word(ControlWord word, int param, int nameCodePage);
    void byte(unsigned char byte, int nameCodePage); // a raw byte: ';' ends the entry
    void nameByte(char byte) { m_nameBytes.append(byte); } // an escaped one
    void nameCharacter(QChar c, int nameCodePage);
    void endEntry(int nameCodePage);

private:
    void decodeNameBytes(int nameCodePage);

    QHash<int, Font> m_fonts;
    QHash<QString, int> m_numberOfName; // case folded; the lowest entry of each name
    bool m_nameIndexStale = false;
    QHash<int, Font> m_named; // made for a name the table lacks
    int m_default = 0;
    int m_number = -1; // of the entry being defined
    QByteArray m_nameBytes;
    QString m_name;
};

} // namespace rtf
