/*
 * Resolves each string read against a base key normalised once at construction, asks the registry
 * backend for the value, and falls back to the caller's default when there is none.
 */
#include "platform/registry/TRegIniFile.h"

#include "platform/Exception.h"

TRegIniFile::TRegIniFile(const QString& keyPath)
    : TRegIniFile(keyPath, currentUserRegistry())
{
}

TRegIniFile::TRegIniFile(const QString& keyPath, std::shared_ptr<const RegistryBackend> registry)
    : m_keyPath(normalizedKeyPath(keyPath))
    , m_registry(std::move(registry))
{
}

QString TRegIniFile::ReadString(
    const QString& section, const QString& ident, const QString& defaultValue) const
{
    // A null backend reads like an empty hive.
    if (!m_registry)
        return defaultValue;
    QString key = m_keyPath;
    const QString subkey = normalizedKeyPath(section);
    // Joining only non-empty parts avoids a stray backslash: "Software\App" with "Main" gives
    // "Software\App\Main".
    if (!subkey.isEmpty())
        key = key.isEmpty() ? subkey : key + QLatin1Char('\\') + subkey;
    const std::optional<RegistryValue> value = m_registry->value(key, ident);
    if (!value)
        return defaultValue;
    if (!value->isString())
        throw Exception(QStringLiteral("Invalid data type for '%1'").arg(ident));
    // A string ends at its terminator, as the registry's readers hand it out.
    const qsizetype nul = value->text.indexOf(QChar(u'\0'));
    // A value starting with the terminator yields an empty string, not defaultValue.
    return nul < 0 ? value->text : value->text.left(nul);
}
