#pragma once

#include "platform/registry/Registry.h"

#include <memory>
#include <vector>

// Several hives seen as one, key by key: a key and all its values come from
// the first hive that holds the key, so that the values of one key never mix
// across hives. A key none of them holds does not exist.
class LayeredRegistry : public RegistryBackend {
public:
    // First to last, in the order they are asked; null entries are skipped.
    explicit LayeredRegistry(std::vector<std::shared_ptr<const RegistryBackend>> layers);

    bool hasKey(const QString& keyPath) const override;
    std::optional<RegistryValue> value(const QString& keyPath, const QString& name) const override;

private:
    const RegistryBackend* holderOf(const QString& keyPath) const;

    std::vector<std::shared_ptr<const RegistryBackend>> m_layers;
};
