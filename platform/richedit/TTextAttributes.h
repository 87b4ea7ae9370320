#pragma once

#include "platform/dialogs/TFont.h"

class TRichEdit;

enum TAttributeType { atSelected, atDefaultText };

// The character attributes of a rich edit, as a font carries them: colour,
// face name, character set, style, size and pitch pass both ways.
//
// They are the values the text has: what it leaves open is what it is
// shown and saved with (the editor's colour, the character set of the
// system's ANSI code page, the pitch of its face). Assigning writes only
// the values that differ from these, so that assigning what was read
// changes nothing.
//
// atSelected: the attributes of the selection, read from its first
// character, or, with nothing selected, those of the insertion point, which
// typing uses next. Assigning changes the selected text, or the insertion
// point.
// atDefaultText: the editor's defaults, which text without a font or colour
// of its own shows, and which the editor's new text starts with.
//
// A view on its editor, valid while the editor lives; it holds nothing of
// its own.
class TTextAttributes {
public:
    TTextAttributes(TRichEdit& editor, TAttributeType type)
        : m_editor(editor)
        , m_type(type)
    {
    }

    void Assign(const TFont& font);
    void AssignTo(TFont& font) const;

private:
    TFont defaults() const;

    TRichEdit& m_editor;
    TAttributeType m_type;
};
