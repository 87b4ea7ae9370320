#pragma once

// Test and benchmark support: the real Pascal sources of the Free Pascal
// source package, when it is installed.

#include <QDirIterator>
#include <QString>
#include <QStringList>

#include <algorithm>

namespace PascalSources {

inline const QString SourceTree = QStringLiteral("/usr/share/fpcsrc");

// Every .pas, .pp, .inc and .dpr file under the tree, in a fixed order;
// empty when the tree is absent.
inline QStringList all()
{
    QStringList files;
    QDirIterator it(SourceTree, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString suffix = it.fileInfo().suffix().toLower();
        if (suffix == u"pas" || suffix == u"pp" || suffix == u"inc" || suffix == u"dpr")
            files.append(path);
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace PascalSources
