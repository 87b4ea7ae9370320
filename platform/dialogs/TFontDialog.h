#pragma once

#include "platform/TSet.h"
#include "platform/dialogs/TCommonDialog.h"
#include "platform/dialogs/TFont.h"

enum TFontDialogOption { fdAnsiOnly, fdTrueTypeOnly, fdEffects, fdFixedPitchOnly, fdNoFaceSel, fdNoSizeSel };
using TFontDialogOptions = TSet<TFontDialogOption>;

// The font dialog: Font goes in and, when the user confirms, comes out. The
// user chooses face, style, size, underline and strike-out, the colour
// (with fdEffects) and the script, which is the font's character set; the
// pitch is the face's. What the user leaves alone comes back as it went in,
// a face the system does not have included. MinFontSize and MaxFontSize of
// 0 set no limit.
class TFontDialog : public TCommonDialog {
    Q_OBJECT
public:
    explicit TFontDialog(QObject* owner);

    TFont Font;
    int MinFontSize = 0;
    int MaxFontSize = 0;
    TFontDialogOptions Options {fdEffects};

    QString className() const override { return QStringLiteral("TFontDialog"); }
    bool runQt(QWidget* parent) override;
};
