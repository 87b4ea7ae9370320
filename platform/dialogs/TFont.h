#pragma once

#include "platform/TSet.h"

#include <QColor>
#include <QFont>
#include <QString>

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

enum TFontPitch { fpDefault, fpVariable, fpFixed };

constexpr int DEFAULT_CHARSET = 1;

// A font as the class library describes it. Height is in pixels, negative for
// the character height without internal leading; it is stored for a screen of
// 96 pixels per inch, so that -11 is 8 points.
struct TFont {
    QString Name = QStringLiteral("MS Sans Serif");
    int Height = -11;
    int Charset = DEFAULT_CHARSET;
    QColor Color = QColor(Qt::black);
    TFontStyles Style;
    TFontPitch Pitch = fpDefault;

    // Size in points: the height at 96 pixels per inch.
    int Size() const;
    void setSize(int points);

    // "MS Sans Serif" draws as the metric-compatible Liberation Sans (else
    // Arimo or Arial) wherever that is installed, so the program looks the
    // same on every machine.
    QFont toQFont() const;
    static TFont fromQFont(const QFont& font, const QColor& color);

    friend bool operator==(const TFont&, const TFont&) = default;
};
