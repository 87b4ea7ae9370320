#include "platform/dialogs/TFontDialog.h"

#include <QColorDialog>
#include <QFontDialog>

TFontDialog::TFontDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

bool TFontDialog::runQt(QWidget* parent)
{
    // Qt's font dialog has no colour; with the effects offered, the colour is
    // asked right after the font.
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, Font.toQFont(), parent);
    if (!ok)
        return false;
    QColor color = Font.Color;
    if (Options.contains(fdEffects)) {
        const QColor picked = QColorDialog::getColor(Font.Color, parent, QStringLiteral("Color"));
        if (picked.isValid())
            color = picked;
    }
    const int charset = Font.Charset;
    Font = TFont::fromQFont(chosen, color);
    Font.Charset = charset;
    return true;
}
