#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

// Which database the suite's programs use and with which login: the folders and the data link
// file found at start-up, the connection string built from it, and its parsed login.

struct TDBConnection
{
    QString Databasename; // "Initial Catalog="
    QString ServerName;   // "Data Source="
    QString Username;     // "User ID="
    QString Password;     // "Password="
};

const TDBConnection &DBConnection();
QString DataLinksPath();    // the shared Data Links folder, with a trailing separator
QString DataProviderFile(); // the data link file in use
QString SuiteConnectionString();
void SetSuiteConnectionString(const QString &connectionString);
QString SuiteDataPath(); // the user's suite folder, with a trailing separator; may be empty

// Sets the folders, the data link file (setting, then command-line arguments ending in ".udl")
// and, when that file exists, the connection string. Throws SuiteError "Unable to get Current
// path" when the working folder cannot be determined.
void InitSuitePaths(const QStringList &arguments = QCoreApplication::arguments());

// Completes the connection string and the parsed login: the data link file (asking for one in
// the data provider chooser when none is found), then, when the file carries no login, the
// login stored encrypted in the database's VELTRIXUSER table, with a fixed fallback. userId and
// password are the login to try when the server refuses the platform's own authentication.
// False (after the error box) when it fails.
bool BuildConnectionString(const QString &userId, const QString &password);

// The full paths of the files matching mask in folder, in the order the file system lists them;
// sub-folders met before the folder's first file are searched first.
QStringList ScanFiles(const QString &folder, const QString &mask);

// The file-name part of a path, either separator.
QString ExtractFileName(const QString &path);

// The data provider chooser, given the name of the setting that holds the default file; returns
// the chosen file name. The widgets library provides it; without one the old file name stays.
using DataProviderChooser = std::function<QString(const QString &settingName)>;
void SetDataProviderChooser(DataProviderChooser chooser);
QString RunDataProviderChooser(const QString &settingName);
