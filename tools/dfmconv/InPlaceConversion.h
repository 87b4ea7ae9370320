#pragma once

#include "tools/dfmconv/FormFileConversion.h"

#include <QStringList>

// Converts each file where it is: read whole, converted, then written aside
// and renamed over it, keeping its permissions. A file already in the wanted
// form is left alone, one that is not a regular file (a FIFO, a device) is
// refused unread, and a failure stops nothing but its own file.
//
// The files are converted on a few threads at once, since most of the cost
// is waiting for the disk to take each new file. What there is to say is
// printed on standard error in the order of the files, each line beginning
// "dfmconv: FILE: ": every failure, and with verbose what became of the
// others. Returns whether every file is now in the wanted form.
bool convertInPlace(Direction direction, const QStringList& paths, bool verbose);

// The line that reports something of a file on standard error.
void reportOnFile(const QString& path, const QString& message);
