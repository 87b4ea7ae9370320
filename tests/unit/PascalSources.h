#pragma once

// Test and benchmark support: the real Pascal sources of the Free Pascal
// source package, when it is installed.

#include <QDirIterator>
#include <QFileInfo>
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

// Every n-th of the files and every one over a megabyte: a choice that keeps
// a slow run (under the sanitizers) short, with the largest sources always in
// it, and the same on every run.
inline QStringList sample(const QStringList& files, qsizetype n)
{
    QStringList chosen;
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (i % n == 0 || QFileInfo(files.at(i)).size() > 1000000)
            chosen.append(files.at(i));
    }
    return chosen;
}

} // namespace PascalSources
