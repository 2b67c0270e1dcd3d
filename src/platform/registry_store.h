#pragma once

#include <QString>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

// The two registry hives of the suite: string values under key paths, compared without case.
class RegistryStore
{
public:
    virtual ~RegistryStore() = default;

    // False when the key or the value does not exist or cannot be read.
    virtual bool
    readValue(RegistryHive hive, const QString &keyPath, const QString &name, QString *value)
            = 0;
    // Creates the key when needed and stores the value; on failure errorText gets the
    // platform's reason.
    virtual bool writeValue(RegistryHive hive,
                            const QString &keyPath,
                            const QString &name,
                            const QString &value,
                            QString *errorText)
            = 0;

    // The store of this operating system.
    static RegistryStore &system();
};

} // namespace platform
