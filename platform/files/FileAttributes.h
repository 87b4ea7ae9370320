#pragma once

#include <QByteArray>

// The access control list and extended attributes of a file, copied onto
// the new file that a save renames over it, so that the rename takes
// nothing away from it and gives nobody more than they had.

// Copies them from the open file `from` onto the open file `to`. False when
// something could not be copied (a file system that keeps no such
// attribute, an attribute only a privileged process may set): the new file
// would then differ from the old in who may do what with it.
bool CopyFileAttributes(int from, int to);
