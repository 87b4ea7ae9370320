#pragma once

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace rtf {

// The fields being read (\field), innermost last: where each began, the
// text of its instruction (\fldinst) and whether its result (\fldrslt)
// showed anything.
class FieldStack {
public:
    struct Field {
        int depth = 0; // of the field's group
        QString instruction;
        qint64 resultMark = -1; // content count when the result began; -1 before
    };

    bool empty() const { return m_fields.empty(); }
    // Nested past the bound, a field is read as its result only.
    void begin(int depth);
    // The instruction and the result are groups of the field's own; false
    // for one at any other depth, which belongs to no field kept here.
    bool beginInstruction(int depth) const { return !m_fields.empty() && m_fields.back().depth == depth - 1; }
    bool beginResult(int depth, qint64 contentMark);
    void instruction(QChar c);
    // The group of the innermost field has closed when depth (the groups
    // still open) is less than its own: it is taken off and returned.
    std::optional<Field> closed(int depth);

private:
    std::vector<Field> m_fields;
};

// A SYMBOL field's instruction: the character it shows, and the font and
// size it asks for.
struct SymbolField {
    int code = 0; // as the instruction gives it
    bool unicode = false; // \u: the code is a Unicode character, else a byte of the font
    QString font; // \f; empty for the field's own font
    int halfPoints = 0; // \s, in half points; 0 for the field's own size
};

// Null when the instruction is not a SYMBOL field or gives no character.
std::optional<SymbolField> symbolField(QStringView instruction);

} // namespace rtf
