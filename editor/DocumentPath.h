#pragma once

#include <QString>
#include <QStringView>

// The rules by which a document's path names its file and its kind. On
// Linux "/" is the only separator: a "\" or ":" is part of a file name.

// The tail after the last "/", or the whole path.
QString fileNameOf(QStringView path);

// The tail from the last "." on, provided no "/" follows it, with ASCII
// letters upper-cased; empty when the path has no extension.
QString upperCasedExtension(QStringView path);

enum class FileKind { PascalSource, FormFile, TextFile };

// ".PAS", ".DPR", ".~DP", ".~PA", ".RW", and Free Pascal's own ".PP",
// ".LPR" and ".INC": Pascal; ".DFM", ".~DF": form file; anything else, and
// no extension, a text file.
FileKind fileKindOf(QStringView path);

// The file name as a caption shows it: readable whatever its bytes.
QString captionOf(QStringView path);
