#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// Where a window was when it was last closed: its outer rectangle (frame
// included) in the normal state, kept also while it was maximised, and
// whether it was maximised. Logical pixels, as Qt places windows.
struct WindowPlacement {
    QRect frame;
    bool maximized = false;

    bool operator==(const WindowPlacement&) const = default;
};

// The placement in a file written by writeWindowPlacement; nothing when
// there is no such file or it holds no usable placement (a file that is not
// a regular one is not read at all).
std::optional<WindowPlacement> readWindowPlacement(const QString& file);

// Writes the placement, making the folder if need be; false when it could
// not be written. The old file stays whole until the new one is complete.
bool writeWindowPlacement(const QString& file, const WindowPlacement& placement);

// The outer rectangle to open a window at whose last one was frame, on
// screens with these available areas, the primary screen's first. The
// window keeps its place where a screen still shows its title bar, and
// opens centred on the primary screen where none does; either way it is no
// larger than the screen it opens on.
QRect fitOnScreens(const QRect& frame, const QList<QRect>& areas);
