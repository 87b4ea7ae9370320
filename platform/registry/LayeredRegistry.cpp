/*
 * Answers registry queries from an ordered list of hives, where holderOf picks the first that has
 * the key and the other methods rely on that choice.
 */
#include "platform/registry/LayeredRegistry.h"

#include <algorithm>

LayeredRegistry::LayeredRegistry(std::vector<std::shared_ptr<const RegistryBackend>> layers)
    : m_layers(std::move(layers))
{
    // holderOf calls each layer without a null check and depends on this.
    std::erase(m_layers, nullptr);
}

const RegistryBackend* LayeredRegistry::holderOf(const QString& keyPath) const
{
    const auto holder = std::find_if(m_layers.begin(), m_layers.end(),
        [&keyPath](const std::shared_ptr<const RegistryBackend>& layer) { return layer->hasKey(keyPath); });
    return holder == m_layers.end() ? nullptr : holder->get();
}

bool LayeredRegistry::hasKey(const QString& keyPath) const
{
    return holderOf(keyPath) != nullptr;
}

std::optional<RegistryValue> LayeredRegistry::value(const QString& keyPath, const QString& name) const
{
    const RegistryBackend* holder = holderOf(keyPath);
    if (!holder)
        return std::nullopt;
    // Later layers are not asked when the holder lacks this value.
    return holder->value(keyPath, name);
}
