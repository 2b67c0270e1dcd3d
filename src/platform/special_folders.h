#pragma once

#include <QString>

// The shell's special folders the suite keeps its shared files in. Paths without a trailing
// separator.
namespace platform {

// The common program files folder (the Data Links folder lies below it).
QString commonProgramFilesFolder();
// The current user's application-data folder.
QString userAppDataFolder();
// The suite's own folder in it (downloaded program files, the kiosk's log).
QString suiteDataFolder();

} // namespace platform
