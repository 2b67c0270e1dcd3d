/*
 * Reads and writes string settings in the Windows registry through a replaceable RegistryStore,
 * under a key path derived from the working folder. InitCurrentPath or InitCurrentPathFrom must
 * run first, since they fill the prefix every settings key embeds. Reads try the user hive, then
 * the machine hive. Writes go to both, and a failed write leaves its message for
 * LastRegistryError.
 */
#include "core/registry.h"

#include "core/suite_error.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr qsizetype kMaxWrittenLength = 1024;
constexpr qsizetype kMaxReadLength = 511;

QString g_currentPath;
QString g_registryKeyPrefix;
// This holds the message of the latest failed write; a later success does not clear it.
QString g_lastRegistryError;
platform::RegistryStore *g_store = nullptr;

platform::RegistryStore &store()
{
    return g_store ? *g_store : platform::RegistryStore::system();
}

QString settingsKey(const QString &section)
{
    return QStringLiteral("SOFTWARE\\Veltrix\\") + g_registryKeyPrefix + section;
}

bool isBlank(const QString &value)
{
    // Every character at or below the space, control characters included, counts as blank, and an
    // empty value is blank.
    for (const QChar c : value) {
        if (c > QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

void SetRegistryStore(platform::RegistryStore *registryStore)
{
    g_store = registryStore;
}

QString DeriveRegistryKeyPrefix(const QString &currentPath)
{
    QString prefix = currentPath;
    // Only one trailing separator is dropped. "C:/Suite Data/" becomes "C:/Suite Data", then
    // "C:/Suite_Data", then "C:_Suite_Data", then "C_Suite_Data", and the result is
    // "C_Suite_Data\".
    if (prefix.endsWith(QLatin1Char('\\')) || prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    prefix.replace(QLatin1Char(' '), QLatin1Char('_'));
    prefix.replace(QLatin1Char('\\'), QLatin1Char('_'));
    prefix.replace(QLatin1Char('/'), QLatin1Char('_'));
    prefix.remove(QLatin1Char(':'));
    return prefix + QLatin1Char('\\');
}

void InitCurrentPathFrom(const QString &folder)
{
    if (folder.isEmpty())
        throw SuiteError(QStringLiteral("Unable to get Current path"));
    // The folder as stored on disk: links and ".." resolved where it exists.
    QString path = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist, so the cleaned given path
    // stands instead.
    if (path.isEmpty())
        path = QDir::cleanPath(folder);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    g_currentPath = path.left(260);
    g_registryKeyPrefix = DeriveRegistryKeyPrefix(g_currentPath);
}

void InitCurrentPath()
{
    InitCurrentPathFrom(QDir::currentPath());
}

QString CurrentPath()
{
    return g_currentPath;
}

QString RegistryKeyPrefix()
{
    return g_registryKeyPrefix;
}

QString LastRegistryError()
{
    return g_lastRegistryError;
}

QString ReadRegistryString(RegistryHive hive, const QString &keyPath, const QString &name)
{
    QString value;
    if (!store().readValue(hive, keyPath, name, &value))
        return QString();
    // The value must fit the 1025-byte buffer with its terminating zero.
    if (value.size() > kMaxReadLength)
        return QString();
    const qsizetype zero = value.indexOf(QChar(0));
    return zero >= 0 ? value.left(zero) : value;
}

bool WriteRegistryString(RegistryHive hive,
                         const QString &keyPath,
                         const QString &name,
                         const QString &value)
{
    QString error;
    // Key path, name and value are each cut to 1024 characters, so a longer value is stored
    // shortened.
    if (store().writeValue(hive,
                           keyPath.left(kMaxWrittenLength),
                           name.left(kMaxWrittenLength),
                           value.left(kMaxWrittenLength),
                           &error)) {
        return true;
    }
    g_lastRegistryError = error;
    return false;
}

QString ReadSetting(const QString &section, const QString &name)
{
    const QString key = settingsKey(section);
    QString value = ReadRegistryString(RegistryHive::CurrentUser, key, name);
    if (isBlank(value))
        value = ReadRegistryString(RegistryHive::LocalMachine, key, name);
    if (isBlank(value))
        return kRegistryMissing;
    return value;
}

void WriteSetting(const QString &section, const QString &name, const QString &value)
{
    const QString key = settingsKey(section);
    const bool userWritten = WriteRegistryString(RegistryHive::CurrentUser, key, name, value);
    const bool machineWritten = WriteRegistryString(RegistryHive::LocalMachine, key, name, value);
    // Only the case where the machine write failed and the user write succeeded is recorded.
    // LastRegistryError then holds the machine write's message, being the latest failure, and it
    // goes under a fixed key in the user hive.
    if (!machineWritten && userWritten) {
        WriteRegistryString(RegistryHive::CurrentUser,
                            QStringLiteral("SOFTWARE\\Veltrix\\ERROR_WRITING_TO_LOCAL_MACHINE"),
                            QStringLiteral("ErrorMsg"),
                            LastRegistryError());
    }
}
