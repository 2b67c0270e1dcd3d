#pragma once

#include "platform/registry_store.h"

namespace platform {

// A registry hive kept as an INI file: "[key path]" lines and "Name=value" lines, UTF-8. A value's
// line breaks and backslashes are escaped as \n, \r and \\; a name's "%", "=", line breaks and
// leading "[" as %25, %3D, %0A, %0D and %5B. Lines it cannot read are kept as they are.
// Writes re-read the file under a lock and replace it atomically, so two processes never lose
// each other's values.
class IniRegistryStore : public RegistryStore
{
public:
    // Empty paths take the hive files from VX_REGISTRY_USER / VX_REGISTRY_MACHINE or the defaults.
    IniRegistryStore(QString userFile = {}, QString machineFile = {});

    bool readValue(RegistryHive hive,
                   const QString &keyPath,
                   const QString &name,
                   QString *value) override;
    bool writeValue(RegistryHive hive,
                    const QString &keyPath,
                    const QString &name,
                    const QString &value,
                    QString *errorText) override;

    QString hiveFile(RegistryHive hive) const;

    static QString escapeValue(const QString &value);
    static QString unescapeValue(QStringView text);
    static QString escapeName(const QString &name);
    static QString unescapeName(QStringView text);

private:
    QString m_userFile;
    QString m_machineFile;
};

} // namespace platform
