#pragma once

#include "platform/registry/Registry.h"

#include <QHash>
#include <QSet>

// A hive held in memory, filled by the caller. Used by tests and by anything
// that must not depend on the machine's registry.
class MemoryRegistry : public RegistryBackend {
public:
    // Creates the key, and the keys above it, without values.
    void addKey(const QString& keyPath);
    // Each of these creates the value's key as well.
    void setValue(const QString& keyPath, const QString& name, RegistryValue value);
    void setString(const QString& keyPath, const QString& name, const QString& text, quint32 type = REG_SZ);
    void setDword(const QString& keyPath, const QString& name, quint32 number);
    void setBinary(
        const QString& keyPath, const QString& name, const QByteArray& bytes, quint32 type = REG_BINARY);

    bool hasKey(const QString& keyPath) const override;
    std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const override;

private:
    static QString lookupKey(const QString& keyPath, const QString& name);

    QHash<QString, RegistryValue> m_values;
    // Every key that exists, case-folded, its ancestors included.
    QSet<QString> m_keys;
};
