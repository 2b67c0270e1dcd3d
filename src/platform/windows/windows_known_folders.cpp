/*
 * Looks up Windows known folders, each of which an environment variable can override, and derives
 * the suite's folder below application data.
 */
#include "platform/known_folders.h"

#include <QDir>

#include <shlobj.h>
#include <windows.h>

namespace platform {
namespace {

QString knownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    // The returned buffer is freed on failure as well, as the shell requires.
    if (FAILED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path))) {
        ::CoTaskMemFree(path);
        return {};
    }
    // Backslashes become forward slashes so the path joins with Qt-style separators.
    const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    ::CoTaskMemFree(path);
    return folder;
}

} // namespace

QString commonProgramFilesFolder()
{
    const QString configured = qEnvironmentVariable("VX_COMMON_FILES");
    return configured.isEmpty() ? knownFolder(FOLDERID_ProgramFilesCommon) : configured;
}

QString userAppDataFolder()
{
    const QString configured = qEnvironmentVariable("VX_APPDATA");
    return configured.isEmpty() ? knownFolder(FOLDERID_RoamingAppData) : configured;
}

QString suiteDataFolder()
{
    const QString appData = userAppDataFolder();
    // An empty application-data folder gives an empty result rather than a relative path.
    return appData.isEmpty() ? QString() : appData + QStringLiteral("/Veltrix/Veltrix Suite");
}

// Local sockets are named pipes, which go by name alone.
QString runtimeFolder()
{
    return {};
}

} // namespace platform
