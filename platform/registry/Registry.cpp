#include "platform/registry/Registry.h"

#include "platform/registry/LayeredRegistry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/FilePath.h"

#include <QDir>
#include <QFile>

namespace {

std::shared_ptr<const RegistryBackend>& installedRegistry()
{
    static std::shared_ptr<const RegistryBackend> backend;
    return backend;
}

// An environment variable that names a folder, as file-name bytes.
QString folderFromEnvironment(const char* name)
{
    return pathFromBytes(qgetenv(name));
}

QString homeFolder()
{
    const QString home = folderFromEnvironment("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace

std::shared_ptr<const RegistryBackend> currentUserRegistry()
{
    if (const auto& installed = installedRegistry())
        return installed;
    return std::make_shared<LayeredRegistry>(
        std::vector<std::shared_ptr<const RegistryBackend>> {RegistryFile::load(wineUserRegistryPath()),
            RegistryFile::load(kalamoSettingsPath()), shippedSettings()});
}

void setCurrentUserRegistry(std::shared_ptr<const RegistryBackend> backend)
{
    installedRegistry() = std::move(backend);
}

QString wineUserRegistryPath()
{
    const QString prefix = folderFromEnvironment("WINEPREFIX");
    if (!prefix.isEmpty())
        return prefix + QStringLiteral("/user.reg");
    return homeFolder() + QStringLiteral("/.wine/user.reg");
}

QString kalamoSettingsPath()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as an unset one is.
    QString config = folderFromEnvironment("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = homeFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/kalamo/highlight.reg");
}

std::shared_ptr<const RegistryBackend> shippedSettings()
{
    static const std::shared_ptr<const RegistryBackend> settings = []() {
        QFile file(QStringLiteral(":/kalamo/highlight.reg"));
        QByteArray content;
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
        return std::make_shared<RegistryFile>(std::move(content));
    }();
    return settings;
}

QString normalizedKeyPath(const QString& keyPath)
{
    qsizetype begin = 0;
    qsizetype end = keyPath.size();
    while (begin < end && keyPath.at(begin) == QLatin1Char('\\'))
        ++begin;
    while (end > begin && keyPath.at(end - 1) == QLatin1Char('\\'))
        --end;
    return keyPath.mid(begin, end - begin);
}
