/*
 * Declares an in-memory RegistryStore whose two overrides read and write a hash keyed by key().
 * Construction and destruction install and remove the instance as the store, and copying is
 * deleted so that only one object ever does so.
 */
#pragma once

#include "platform/registry_store.h"

#include <QHash>
#include <QString>

// Registry hives held in memory and installed as the settings' store for the fixture's life.
class MemoryRegistry : public platform::RegistryStore
{
public:
    MemoryRegistry();
    ~MemoryRegistry() override;
    MemoryRegistry(const MemoryRegistry &) = delete;
    MemoryRegistry &operator=(const MemoryRegistry &) = delete;

    bool readValue(platform::RegistryHive hive,
                   const QString &keyPath,
                   const QString &name,
                   QString *value) override;
    bool writeValue(platform::RegistryHive hive,
                    const QString &keyPath,
                    const QString &name,
                    const QString &value,
                    QString *errorText) override;

private:
    static QString key(platform::RegistryHive hive, const QString &keyPath, const QString &name);
    QHash<QString, QString> m_values;
};
