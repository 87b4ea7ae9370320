#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace rtf {

// The target of a HYPERLINK field, from its instruction: the address, with
// "#" and the bookmark of a \l switch after it (the bookmark alone for a
// link within the document). Null for any other field, and for a link
// without a target.
QString hyperlinkTarget(QStringView instruction);

// A SYMBOL field's instruction: the character it shows, and the font and
// size it asks for.
struct SymbolField {
    int code = 0; // as the instruction gives it
    bool unicode = false; // \u: the code is a Unicode character, else a byte of the font
    QString font; // \f; empty for the field's own font
    int halfPoints = 0; // \s, in half points; 0 for the field's own size
};

// Null for any other field, and for one without a character.
std::optional<SymbolField> symbolField(QStringView instruction);

} // namespace rtf
