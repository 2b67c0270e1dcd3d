/*
 * Keeps registry values in one flat hash while an instance lives. The constructor installs it with
 * SetRegistryStore and the destructor clears that again.
 */
#include "support/memory_registry.h"

#include "core/registry.h"

MemoryRegistry::MemoryRegistry()
{
    SetRegistryStore(this);
}

MemoryRegistry::~MemoryRegistry()
{
    SetRegistryStore(nullptr);
}

QString
MemoryRegistry::key(platform::RegistryHive hive, const QString &keyPath, const QString &name)
{
    // The key path and the name are upper-cased, so lookups ignore their case. For example, hive 1
    // with path "Path\Sub" and name "Port" gives "1|PATH\SUB|PORT".
    return QString::number(int(hive)) + QLatin1Char('|') + keyPath.toUpper() + QLatin1Char('|')
           + name.toUpper();
}

bool MemoryRegistry::readValue(platform::RegistryHive hive,
                               const QString &keyPath,
                               const QString &name,
                               QString *value)
{
    const auto found = m_values.constFind(key(hive, keyPath, name));
    if (found == m_values.cend())
        return false;
    *value = *found;
    return true;
}

bool MemoryRegistry::writeValue(platform::RegistryHive hive,
                                const QString &keyPath,
                                const QString &name,
                                const QString &value,
                                QString *)
{
    // Writes never fail and never touch the error text; an existing value is replaced.
    m_values.insert(key(hive, keyPath, name), value);
    return true;
}
