#pragma once

#include "platform/registry/Registry.h"

#include <QString>

#include <memory>

// Reads string values below one key of the current user's hive, the section
// of each read naming a subkey. It never writes: a key that does not exist
// simply reads as empty.
class TRegIniFile {
public:
    // keyPath relative to the current user's root, e.g. "Software\\Vendor\\App".
    explicit TRegIniFile(const QString& keyPath);
    // The same on a given hive.
    TRegIniFile(const QString& keyPath, std::shared_ptr<const RegistryBackend> registry);

    // The string value ident of subkey section; defaultValue when the subkey or
    // the value does not exist. Fails with "Invalid data type for '<ident>'"
    // when the value exists but is not a string.
    QString ReadString(const QString& section, const QString& ident, const QString& defaultValue) const;

private:
    QString m_keyPath;
    std::shared_ptr<const RegistryBackend> m_registry;
};
