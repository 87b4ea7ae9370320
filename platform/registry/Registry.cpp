#include "platform/registry/Registry.h"

#include "platform/registry/WineRegistryFile.h"

namespace {

std::shared_ptr<const RegistryBackend>& installedRegistry()
{
    static std::shared_ptr<const RegistryBackend> backend;
    return backend;
}

} // namespace

std::shared_ptr<const RegistryBackend> currentUserRegistry()
{
    if (const auto& installed = installedRegistry())
        return installed;
    return WineRegistryFile::load(WineRegistryFile::userRegistryPath());
}

void setCurrentUserRegistry(std::shared_ptr<const RegistryBackend> backend)
{
    installedRegistry() = std::move(backend);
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
