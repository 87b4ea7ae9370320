#pragma once

#include <QTextCharFormat>

// Two properties of a run's font that QTextCharFormat has no field for, but
// that belong to the text all the same: the font's character set and its
// pitch. Qt draws no difference for either; they are kept so that a font
// chosen for a run, or read from a file, is written back as it came.
//
// Both are stored as their RTF numbers. A format without the property has no
// value of its own: the reader leaves it out for a font that declares none,
// and the writer then writes what it would without it.
namespace rtfformat {

// \fcharset: 0 ANSI, 1 default, 2 symbol, 238 Eastern European, ...
inline constexpr int CharsetProperty = QTextFormat::UserProperty + 0x100;
// \fprq: 0 default, 1 fixed, 2 variable.
inline constexpr int PitchProperty = QTextFormat::UserProperty + 0x101;

enum Pitch { DefaultPitch = 0, FixedPitch = 1, VariablePitch = 2 };

inline bool hasCharset(const QTextCharFormat& format)
{
    return format.hasProperty(CharsetProperty);
}
inline int charset(const QTextCharFormat& format)
{
    return format.intProperty(CharsetProperty);
}
inline void setCharset(QTextCharFormat& format, int charset)
{
    format.setProperty(CharsetProperty, charset);
}

inline bool hasPitch(const QTextCharFormat& format)
{
    return format.hasProperty(PitchProperty);
}
inline Pitch pitch(const QTextCharFormat& format)
{
    return Pitch(format.intProperty(PitchProperty));
}
inline void setPitch(QTextCharFormat& format, Pitch pitch)
{
    format.setProperty(PitchProperty, int(pitch));
}

} // namespace rtfformat
