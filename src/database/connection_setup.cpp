/*
 * Keeps the suite's database settings in one process-wide record and fills it in two steps.
 * InitSuitePaths sets the Data Links folder and picks the data link file from the setting and the
 * command line. It builds a connection string only when that file exists. BuildConnectionString
 * then searches for a file if no provider is set yet. It takes the login from the string, from the
 * database or from a fixed fallback, and writes it back into the string. The accessors only read
 * or replace fields of that record.
 */
#include "database/connection_setup.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_string.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "platform/known_folders.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct SuitePaths
{
    QString dataLinksPath;
    QString dataProviderFile;
    QString connectionString;
    QString suiteDataPath;
    TDBConnection login;
    DataProviderChooser chooser;
};

SuitePaths &paths()
{
    // A function-local static is built on its first call, so no accessor depends on the order in
    // which globals are initialised.
    static SuitePaths state;
    return state;
}

const QString kDataProviderSection = QStringLiteral("DataProvider");
const QString kDefaultDataProvider = QStringLiteral("DefaultDataProvider");

QString withSeparator(const QString &folder)
{
    // Either separator counts, so a folder ending in a backslash gets no second one; otherwise a
    // forward slash is added, e.g. C:\Common becomes C:\Common/.
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))
                   ? folder
                   : folder + QLatin1Char('/');
}

bool fileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString providerConnectionString(const QString &dataLinkFile)
{
    // Without the file the string still carries a bare "Provider=", so BuildConnectionString's
    // check for PROVIDER= finds it set and does not search again.
    if (!fileExists(dataLinkFile))
        return QStringLiteral("Provider=");
    const QString initString = ReadDataLinkProvider(dataLinkFile);
    // Only the part before the first ";" of the provider text is logged.
    if (initString.isEmpty())
        qCWarning(lcSettings) << "data link file" << dataLinkFile
                              << "holds no Provider line in section [oledb]";
    else
        qCInfo(lcSettings) << "data link file" << dataLinkFile << "provider"
                           << initString.section(QLatin1Char(';'), 0, 0);
    return QStringLiteral("Provider=") + initString;
}

bool containsUpper(const QString &text, const char *what)
{
    return text.toUpper().contains(QLatin1String(what));
}

// The notice shown when no data link file is found, before the chooser.
QString missingDataLinkNotice(const QString &file)
{
    return Translate(QStringLiteral("Kunde inte hitta den angivna DataProvider-filen \"")) + file
           + QStringLiteral("\"!") + QLatin1Char('\r')
           + Translate(QStringLiteral(
                   "Kontrollera att filen finns i den aktuella katalogen och försök igen!"))
           + QStringLiteral("\r\r")
           + Translate(QStringLiteral("Välj databasanslutning i nästa dialog"));
}

void findDataLinkFile()
{
    SuitePaths &p = paths();
    // The file is looked for as given, then by its name inside the Data Links folder.
    if (!fileExists(p.dataProviderFile) && fileExists(p.dataLinksPath + p.dataProviderFile))
        p.dataProviderFile = p.dataLinksPath + p.dataProviderFile;
    if (!fileExists(p.dataProviderFile)) {
        const QStringList found = ScanFiles(p.dataLinksPath, QStringLiteral("*.udl"));
        // Only a single match anywhere under the Data Links folder is taken, and it is saved as
        // the new default; no match or several leave the choice to staff.
        if (found.size() == 1) {
            p.dataProviderFile = found.first();
            WriteSetting(kDataProviderSection, kDefaultDataProvider, p.dataProviderFile);
        }
    }
    if (!fileExists(p.dataProviderFile)) {
        ShowNotice(missingDataLinkNotice(p.dataProviderFile),
                   ForStaff{Attention::kDatabaseUnreachable});
        // The chooser returns a file name, so it is joined to the Data Links folder; without a
        // chooser the current name comes back and the file may still be missing.
        p.dataProviderFile = p.dataLinksPath + RunDataProviderChooser(kDefaultDataProvider);
    }
    p.connectionString = providerConnectionString(p.dataProviderFile);
}

// The login kept encrypted in the database itself, read over a connection of its own.
bool readStoredLogin(const QString &userId, const QString &password, TDBConnection *login)
{
    const QString provider = GetConnectionValue(
            paths().connectionString, QStringLiteral("Provider="), QStringLiteral(";"));
    const QString database = login->Databasename;
    const QString server = login->ServerName;
    try {
        SqlConnection connection(QStringLiteral("LoginLookup"));
        connection.setConnectionString(
                QStringLiteral("Provider=") + provider
                + QStringLiteral(";Integrated Security=SSPI;Persist Security Info=False;"
                                 "Initial Catalog=")
                + database + QStringLiteral(";Data Source=") + server);
        // The platform's own authentication is tried first; only when that Open throws are the
        // caller's userId and password used, and a second failure falls to the outer handler.
        try {
            connection.Open();
        } catch (const SuiteError &) {
            connection.setConnectionString(QStringLiteral("Provider=") + provider
                                           + QStringLiteral(";Password=") + password
                                           + QStringLiteral(";Persist Security Info=True;User ID=")
                                           + userId + QStringLiteral(";Initial Catalog=") + database
                                           + QStringLiteral(";Data Source=") + server);
            connection.Open();
        }
        connection.BeginTrans();
        TVXAdoQuery query;
        query.setConnection(&connection);
        query.setSQL(QStringLiteral("SELECT * FROM VELTRIXUSER"));
        query.Open();
        if (query.IsEmpty())
            throw SuiteError(QStringLiteral("VELTRIXUSER holds no login"));
        const QString user
                = DecryptString(query.FieldByName(QStringLiteral("VXUSERNAME")).AsString());
        const QString pass
                = DecryptString(query.FieldByName(QStringLiteral("VXPASSWORD")).AsString());
        query.Close();
        connection.RollbackQuietly();
        // The login changes only after both fields were read and decrypted; on any failure it
        // keeps what the connection string held.
        login->Username = user;
        login->Password = pass;
        qCInfo(lcSettings) << "login read from VELTRIXUSER";
        return true;
    } catch (const SuiteError &error) {
        qCWarning(lcSettings) << "no login from VELTRIXUSER, the built-in fallback login is tried:"
                              << error.message();
        return false;
    }
}

} // namespace

const TDBConnection &DBConnection()
{
    return paths().login;
}

QString DataLinksPath()
{
    return paths().dataLinksPath;
}

QString DataProviderFile()
{
    return paths().dataProviderFile;
}

QString SuiteConnectionString()
{
    return paths().connectionString;
}

void SetSuiteConnectionString(const QString &connectionString)
{
    paths().connectionString = connectionString;
}

QString SuiteDataPath()
{
    return paths().suiteDataPath;
}

QString ExtractFileName(const QString &path)
{
    // Taking the later of the two separators handles mixed paths, and with none -1 + 1 keeps the
    // whole text: C:\x/y.udl gives y.udl, and y.udl stays y.udl.
    const qsizetype at
            = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(at + 1);
}

void SetDataProviderChooser(DataProviderChooser chooser)
{
    paths().chooser = std::move(chooser);
}

QString RunDataProviderChooser(const QString &settingName)
{
    if (paths().chooser)
        return paths().chooser(settingName);
    return ExtractFileName(paths().dataProviderFile);
}

void InitSuitePaths(const QStringList &arguments)
{
    InitCurrentPath();
    // The key prefix follows the working folder: the first thing to check when settings seem lost.
    qCInfo(lcSettings).nospace().noquote()
            << "settings under SOFTWARE\\Veltrix\\" << RegistryKeyPrefix() << " (working folder "
            << CurrentPath() << ")";
    SuitePaths &p = paths();
    p.dataLinksPath = withSeparator(platform::commonProgramFilesFolder())
                      + QStringLiteral("System/Ole DB/Data Links/");
    // Cleared so that a repeated call does not keep an earlier file's string when the new file is
    // missing.
    p.connectionString.clear();

    const QString setting = ReadSetting(kDataProviderSection, kDefaultDataProvider);
    // A setting naming an existing file is taken as a path, otherwise as a name inside the Data
    // Links folder.
    p.dataProviderFile = fileExists(setting) ? setting : p.dataLinksPath + setting;

    // The program name is skipped. Any argument containing ".UDL" in any case is tried as given,
    // then in the working folder, then in Data Links. A later match overrides an earlier one, and
    // one found nowhere changes nothing.
    for (const QString &argument : arguments.mid(1)) {
        if (!argument.toUpper().contains(QLatin1String(".UDL")))
            continue;
        if (fileExists(argument))
            p.dataProviderFile = argument;
        else if (fileExists(CurrentPath() + argument))
            p.dataProviderFile = CurrentPath() + argument;
        else if (fileExists(p.dataLinksPath + argument))
            p.dataProviderFile = p.dataLinksPath + argument;
    }
    if (fileExists(p.dataProviderFile))
        p.connectionString = providerConnectionString(p.dataProviderFile);

    p.suiteDataPath.clear();
    const QString suiteData = platform::suiteDataFolder();
    if (!suiteData.isEmpty()) {
        const QString folder = withSeparator(suiteData);
        // The suite folder is recorded only when it exists or could be made; otherwise
        // SuiteDataPath stays empty.
        if (QDir().mkpath(folder))
            p.suiteDataPath = folder;
    }
}

bool BuildConnectionString(const QString &userId, const QString &password)
{
    SuitePaths &p = paths();
    try {
        // Searched only when no provider is set yet, i.e. InitSuitePaths found no data link file.
        if (!containsUpper(p.connectionString, "PROVIDER="))
            findDataLinkFile();

        const QString separator = QStringLiteral(";");
        TDBConnection login;
        login.Databasename = GetConnectionValue(
                p.connectionString, QStringLiteral("Initial Catalog="), separator);
        login.ServerName
                = GetConnectionValue(p.connectionString, QStringLiteral("Data Source="), separator);
        login.Username
                = GetConnectionValue(p.connectionString, QStringLiteral("User ID="), separator);
        login.Password
                = GetConnectionValue(p.connectionString, QStringLiteral("Password="), separator);

        const bool integrated = containsUpper(p.connectionString, "INTEGRATED SECURITY=SSPI");
        // Integrated security needs no login. Otherwise a login missing either part, with blanks
        // counted as missing, is read from the database. Failing that, the fixed fallback is used.
        if ((login.Username.trimmed().isEmpty() || login.Password.trimmed().isEmpty())
            && !integrated) {
            if (!readStoredLogin(userId, password, &login)) {
                login.Username = QStringLiteral("secret");
                login.Password = QStringLiteral("vimu");
            }
        }
        // The parsed values are written back, so a login found elsewhere ends up in the string;
        // SetConnectionValue appends missing keys unless their value is empty.
        if (!integrated) {
            SetConnectionValue(p.connectionString,
                               QStringLiteral("Persist Security Info="),
                               separator,
                               QStringLiteral("True"));
            SetConnectionValue(p.connectionString,
                               QStringLiteral("Initial Catalog="),
                               separator,
                               login.Databasename);
            SetConnectionValue(p.connectionString,
                               QStringLiteral("Data Source="),
                               separator,
                               login.ServerName);
            SetConnectionValue(
                    p.connectionString, QStringLiteral("User ID="), separator, login.Username);
            SetConnectionValue(
                    p.connectionString, QStringLiteral("Password="), separator, login.Password);
        }
        p.login = login;
        return true;
    } catch (const std::exception &error) {
        // Any standard exception thrown above ends here; p.login keeps its previous value and
        // false is returned.
        ShowError(Translate(QStringLiteral(
                          "Det gick inte att hämta användarnamn och lösenord till databasen!"))
                          + QStringLiteral("\r\r") + QString::fromStdString(error.what()),
                  ForStaff{Attention::kDatabaseUnreachable});
        return false;
    }
}

QStringList ScanFiles(const QString &folder, const QString &mask)
{
    QStringList found;
    const QString base = withSeparator(folder);
    const QFileInfo info(base);
    // Only an existing but unreadable folder reports an error; a missing folder simply lists
    // nothing and returns empty.
    if (info.isDir() && !info.isReadable()) {
        ShowError(Translate(QStringLiteral("Det gick inte att skanna efter filer!"))
                          + QStringLiteral("\r\r")
                          + QStringLiteral("Access is denied: %1").arg(folder),
                  ForStaff{});
        return found;
    }
    QDir dir(base);
    const QFileInfoList entries = dir.entryInfoList(
            QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // A link back up the tree would never end.
            if (!entry.isSymLink())
                found += ScanFiles(base + entry.fileName(), mask);
            continue;
        }
        // At the first plain file the folder's matches are taken and its walk ends.
        const QStringList matches
                = dir.entryList({mask}, QDir::Files | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : matches)
            found.append(base + name);
        // The folder is listed a second time with the mask, so its matches do not depend on which
        // file came first; sub-folders listed after that file are not searched.
        break;
    }
    return found;
}
