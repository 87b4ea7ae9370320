/*
 * Sorts and names a document by the text of its path alone: the kind follows from the upper-cased
 * extension, the caption from the file name.
 */
#include "editor/DocumentPath.h"

#include "platform/text/FilePath.h"
#include "platform/text/TextCodec.h"

QString fileNameOf(QStringView path)
{
    // Without a "/" lastIndexOf gives -1, so mid(0) keeps the whole path.
    return path.mid(path.lastIndexOf(u'/') + 1).toString();
}

QString upperCasedExtension(QStringView path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot in a folder's name does not count: "/a.b/c" has no extension.
    if (dot < 0 || path.indexOf(u'/', dot) >= 0)
        return {};
    QString extension = path.mid(dot).toString();
    for (QChar& c : extension) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - u'a' + u'A');
    }
    return extension;
}

FileKind fileKindOf(QStringView path)
{
    const QString extension = upperCasedExtension(path);
    // The whole extension must match: "x.pas" gives ".PAS" and is Pascal, "x.pas.bak" gives ".BAK"
    // and is a text file.
    for (const char16_t* pascal : {u".PAS", u".DPR", u".~DP", u".~PA", u".RW", u".PP", u".LPR", u".INC"}) {
        if (extension == QStringView(pascal))
            return FileKind::PascalSource;
    }
    if (extension == u".DFM" || extension == u".~DF")
        return FileKind::FormFile;
    return FileKind::TextFile;
}

QString captionOf(QStringView path)
{
    return displayPath(fileNameOf(path), systemAnsiCodePage());
}
