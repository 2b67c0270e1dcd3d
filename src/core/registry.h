#pragma once

#include "platform/registry_store.h"

#include <QString>

// Local settings in the suite's registry tree, one subtree per installation folder:
// "SOFTWARE\Veltrix\" + prefix + section. Read from the user's hive, then the machine's;
// written to both. A missing setting reads as "ERROR".

inline const QString kRegistryMissing = QStringLiteral("ERROR");

using platform::RegistryHive;

// Sets the working folder and the key prefix derived from it. Throws SuiteError.
void InitCurrentPath();
// The same for a given folder (tests, tools).
void InitCurrentPathFrom(const QString &folder);
QString CurrentPath();
QString RegistryKeyPrefix();
QString DeriveRegistryKeyPrefix(const QString &currentPath);

QString ReadSetting(const QString &section, const QString &name);
void WriteSetting(const QString &section, const QString &name, const QString &value);

QString ReadRegistryString(RegistryHive hive, const QString &keyPath, const QString &name);
bool WriteRegistryString(RegistryHive hive,
                         const QString &keyPath,
                         const QString &name,
                         const QString &value);
QString LastRegistryError();

// Tests point the settings at hives of their own; nullptr restores the system's.
void SetRegistryStore(platform::RegistryStore *store);
