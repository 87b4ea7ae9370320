#pragma once

// Helpers for GUI tests of opening and saving: files on disk, and the Open
// and Save As dialogs answered as a user would answer them.

#include "FormDriver.h"

#include "platform/dialogs/TOpenDialog.h"
#include "platform/registry/MemoryRegistry.h"

#include <QFile>

#include <memory>

namespace documents {

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A highlight scheme whose reserved words are bold and comments italic, so
// that a coloured page can be told from a plain one.
inline void installScheme()
{
    auto registry = std::make_shared<MemoryRegistry>();
    const QString key = QStringLiteral("Software\\Borland\\Delphi\\3.0\\HighLight");
    registry->setString(key, QStringLiteral("Reserved_Word"), QStringLiteral("0,16777215,B,0,0,0,0"));
    registry->setString(key, QStringLiteral("Comment"), QStringLiteral("8388608,16777215,I,0,0,0,0"));
    setCurrentUserRegistry(registry);
}

// File > Open (Ctrl+O) with the path chosen in the dialog; false chooses
// nothing and cancels.
inline void openThroughMenu(formdriver::Session& s, const QString& path)
{
    s.answerer.answerDialog([path](TCommonDialog& dialog) {
        auto& open = static_cast<TOpenDialog&>(dialog);
        open.FileName = path;
        open.Files = {path};
        return true;
    });
    s.key(Qt::Key_O, Qt::ControlModifier);
}

// Queues the answer of the next Save As dialog: the name and filter entry
// confirmed.
inline void answerSaveAs(formdriver::Session& s, const QString& path, int filterIndex)
{
    s.answerer.answerDialog([path, filterIndex](TCommonDialog& dialog) {
        auto& save = static_cast<TSaveDialog&>(dialog);
        save.FileName = path;
        save.FilterIndex = filterIndex;
        return true;
    });
}

inline void cancelNextDialog(formdriver::Session& s)
{
    s.answerer.answerDialog([](TCommonDialog&) { return false; });
}

} // namespace documents
