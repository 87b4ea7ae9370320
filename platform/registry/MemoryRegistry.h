#pragma once

#include "platform/registry/Registry.h"

#include <QHash>

// A hive held in memory, filled by the caller. Used by tests and by anything
// that must not depend on the machine's registry.
class MemoryRegistry : public RegistryBackend {
public:
    void setValue(const QString& keyPath, const QString& name, RegistryValue value);
    void setString(const QString& keyPath, const QString& name, const QString& text, quint32 type = REG_SZ);
    void setDword(const QString& keyPath, const QString& name, quint32 number);
    void setBinary(
        const QString& keyPath, const QString& name, const QByteArray& bytes, quint32 type = REG_BINARY);

    std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const override;

private:
    static QString lookupKey(const QString& keyPath, const QString& name);

    QHash<QString, RegistryValue> m_values;
};
