#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <memory>

// A hive in Wine's registry file format (user.reg, system.reg): one section
// per key, headed by the key path in brackets, holding one value per line.
//
// The file is kept as it was read and searched only when asked: finding a key
// is one pass over the line starts, and only the values of the key asked for
// are decoded, so a file of several megabytes costs little to consult. The
// section found last is remembered, since a reader asks for several values of
// one key in a row.
class WineRegistryFile : public RegistryBackend {
public:
    explicit WineRegistryFile(QByteArray content);

    // The file at path; an empty hive when it is missing or cannot be read.
    static std::shared_ptr<WineRegistryFile> load(const QString& path);

    // $WINEPREFIX/user.reg, else ~/.wine/user.reg.
    static QString userRegistryPath();

    std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const override;

private:
    struct Section {
        qsizetype begin = -1; // first byte after the header line
        qsizetype end = -1; // first byte of the next header line, or the end
    };

    Section findSection(const QString& keyPath) const;

    QByteArray m_content;
    mutable QString m_cachedKey;
    mutable Section m_cachedSection;
    mutable bool m_hasCachedSection = false;
};
