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
// The user's folder for sockets and other files that live as long as the session; empty where
// local sockets need none (they then go by name alone).
QString runtimeFolder();

} // namespace platform
