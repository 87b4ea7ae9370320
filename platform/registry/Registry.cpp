#include "platform/registry/Registry.h"

#include "platform/registry/LayeredRegistry.h"
#include "platform/registry/RegistryFile.h"
#include "platform/text/FilePath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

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

QString kalamoSettingsFolder()
{
    // A relative XDG_CONFIG_HOME is to be ignored, as an unset one is.
    QString config = folderFromEnvironment("XDG_CONFIG_HOME");
    if (!config.startsWith(QLatin1Char('/')))
        config = homeFolder() + QStringLiteral("/.config");
    return config + QStringLiteral("/kalamo");
}

QString kalamoSettingsPath()
{
    return kalamoSettingsFolder() + QStringLiteral("/highlight.reg");
}

QString installedSettingsPath()
{
    // The running program's own file, whatever name it was started by.
    char target[4096];
    const ssize_t length = ::readlink("/proc/self/exe", target, sizeof target);
    if (length <= 0 || std::size_t(length) == sizeof target)
        return {};
    return installedSettingsPath(pathFromBytes(QByteArrayView(target, length)));
}

QString installedSettingsPath(const QString& program)
{
    // The prefix is what is left of the program's folder once the folder it
    // is installed in is taken off; the editor's entry lives a level deeper
    // than the tools, in a folder of its own.
    const QString folder = program.left(program.lastIndexOf(QLatin1Char('/')));
    const QString data = QStringLiteral(KALAMO_INSTALL_DATADIR);
    QString share = folder + QStringLiteral("/../share");
    for (const QString& installed :
        {QStringLiteral(KALAMO_INSTALL_BINDIR), QStringLiteral(KALAMO_INSTALL_LIBEXECDIR "/kalamo")}) {
        if (folder.endsWith(QLatin1Char('/') + installed)) {
            const QString prefix = folder.chopped(installed.size() + 1);
            share = QDir::isAbsolutePath(data) ? data : prefix + QLatin1Char('/') + data;
            break;
        }
    }
    return QDir::cleanPath(share + QStringLiteral("/kalamo/highlight.reg"));
}

std::shared_ptr<const RegistryBackend> shippedSettings()
{
    // An installed copy may have been changed on purpose; a build tree has
    // none, and an unusable one (load warns) must not leave the default
    // empty.
    const QString installed = installedSettingsPath();
    if (!installed.isEmpty() && QFileInfo::exists(installed)) {
        auto settings = RegistryFile::load(installed);
        if (settings->format() != RegistryFile::Format::Unknown)
            return settings;
    }
    static const std::shared_ptr<const RegistryBackend> compiledIn = []() {
        QFile file(QStringLiteral(":/kalamo/highlight.reg"));
        QByteArray content;
        if (file.open(QIODevice::ReadOnly))
            content = file.readAll();
        return std::make_shared<RegistryFile>(std::move(content));
    }();
    return compiledIn;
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
