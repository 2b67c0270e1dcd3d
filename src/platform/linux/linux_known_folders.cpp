/*
 * Finds the suite's folders on Linux: each takes an environment variable first, and otherwise a
 * fixed path or a Qt standard location.
 */
#include "platform/known_folders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString commonProgramFilesFolder()
{
    const QString configured = qEnvironmentVariable("VX_COMMON_FILES");
    return configured.isEmpty() ? QStringLiteral("/opt/Veltrix/Common Files") : configured;
}

QString userAppDataFolder()
{
    const QString configured = qEnvironmentVariable("VX_APPDATA");
    if (!configured.isEmpty())
        return configured;
    // Qt's generic data location, such as ~/.local/share, when VX_APPDATA is unset or empty.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString suiteDataFolder()
{
    const QString appData = userAppDataFolder();
    // No application-data folder gives no suite folder, rather than a path relative to the working
    // folder.
    return appData.isEmpty() ? QString() : appData + QStringLiteral("/Veltrix/Veltrix Suite");
}

// XDG_RUNTIME_DIR when it exists; without one a local socket lies in the temporary folder.
QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : QString();
}

} // namespace platform
