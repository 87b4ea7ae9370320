/*
 * Keeps a hive in two containers: m_keys for the keys that exist and m_values for their values.
 * The setters all end in setValue, which registers the key before storing. Paths are stripped of
 * outer backslashes and case-folded on writing and on lookup alike, so both sides have to build
 * their keys the same way.
 */
#include "platform/registry/MemoryRegistry.h"

#include <QtEndian>

void MemoryRegistry::addKey(const QString& keyPath)
{
    QString key = normalizedKeyPath(keyPath).toCaseFolded();
    while (!key.isEmpty()) {
        m_keys.insert(key);
        const qsizetype separator = key.lastIndexOf(QLatin1Char('\\'));
        // For Software\A this stores software\a, then software; then lastIndexOf gives -1, which
        // becomes 0, and the emptied key ends the loop.
        key.truncate(qMax<qsizetype>(separator, 0));
    }
}

void MemoryRegistry::setValue(const QString& keyPath, const QString& name, RegistryValue value)
{
    addKey(keyPath);
    // A name that differs only in case replaces the earlier value.
    m_values.insert(lookupKey(keyPath, name), std::move(value));
}

void MemoryRegistry::setString(const QString& keyPath, const QString& name, const QString& text, quint32 type)
{
    RegistryValue value;
    value.type = type;
    value.text = text;
    setValue(keyPath, name, std::move(value));
}

void MemoryRegistry::setDword(const QString& keyPath, const QString& name, quint32 number)
{
    QByteArray bytes(4, '\0');
    // The byte order is fixed whatever the host's: 1 is stored as 01 00 00 00.
    qToLittleEndian(number, bytes.data());
    setBinary(keyPath, name, bytes, REG_DWORD);
}

void MemoryRegistry::setBinary(
    const QString& keyPath, const QString& name, const QByteArray& bytes, quint32 type)
{
    RegistryValue value;
    value.type = type;
    value.data = bytes;
    setValue(keyPath, name, std::move(value));
}

bool MemoryRegistry::hasKey(const QString& keyPath) const
{
    const QString key = normalizedKeyPath(keyPath).toCaseFolded();
    // addKey never stores the root, whose path is empty, so it is answered here.
    return key.isEmpty() || m_keys.contains(key);
}

std::optional<RegistryValue> MemoryRegistry::value(const QString& keyPath, const QString& name) const
{
    const auto it = m_values.constFind(lookupKey(keyPath, name));
    if (it == m_values.constEnd())
        return std::nullopt;
    return *it;
}

QString MemoryRegistry::lookupKey(const QString& keyPath, const QString& name)
{
    // A NUL cannot occur in a key path, so it separates the two parts safely.
    return normalizedKeyPath(keyPath).toCaseFolded() + QChar(u'\0') + name.toCaseFolded();
}
