#pragma once

#include <QIcon>
#include <QImage>

// The window's icon: a reed pen over a page of coloured source lines,
// 32 x 32 pixels in the 16 colours of the standard palette.
QImage kalamoIconImage();
QIcon kalamoIcon();
