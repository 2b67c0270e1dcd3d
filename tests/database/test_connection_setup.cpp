/*
 * Tests how the suite finds its connection settings and turns them into a database connection:
 * reading and editing semicolon-separated connection strings, reading the Provider line of data
 * link files in many encodings, mapping provider strings to Qt SQL drivers, and choosing which
 * data link file to use from a stored setting, program arguments, the Data Links folder or a
 * chooser callback. init gives each test its own numbered folder tree with common, work and
 * appdata parts, points the VX_COMMON_FILES and VX_APPDATA variables at it, makes the work folder
 * current, and replaces the in-memory registry, message recorder and chooser so nothing carries
 * over between tests. Resolution tests then call InitSuitePaths with fake arguments and
 * BuildConnectionString, and inspect DataProviderFile, SuiteConnectionString, DBConnection and the
 * recorded message boxes. Login tests run against SQLite and, when available, a PostgreSQL server
 * from TestDatabases and skip otherwise.
 */
#include "support/memory_registry.h"
#include "support/test_databases.h"

#include "core/messages.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/connection_setup.h"
#include "database/connection_string.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QStringEncoder writes no byte-order mark unless asked, so the UTF-16 LE mark is prepended by
// hand to match a data link file as it is normally saved.
QByteArray utf16le(const QString &text)
{
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text));
    return bytes;
}

// A data link file as a program that writes UTF-16 without the byte-order mark leaves it.
QByteArray utf16leWithoutMark(const QString &text)
{
    return QStringEncoder(QStringConverter::Utf16LE).encode(text);
}

// Big-endian bytes with no mark, the case where the reader has to work out the byte order from the
// text alone.
QByteArray utf16beWithoutMark(const QString &text)
{
    return QStringEncoder(QStringConverter::Utf16BE).encode(text);
}

// Same as utf16le but with the big-endian mark and byte order.
QByteArray utf16be(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    bytes += QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text));
    return bytes;
}

// Builds the data link file text: the [oledb] section line, a comment line, and the Provider line,
// each ending in CRLF; everything up to and including "Provider=" is 72 characters (9 + 54 + 9),
// which the truncation rows in readIniString_data rely on.
QString dataLinkText(const QString &initString)
{
    return QStringLiteral(
                   "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\nProvider=")
           + initString + QStringLiteral("\r\n");
}

// Creates missing parent folders first so callers can write into nested paths under the links or
// work folders; the file is closed when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

class TestConnectionSetup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each test and rebuilds the folders, environment variables and shared helpers so
    // tests can run in any order.
    void init();
    // Undoes what init changed outside the temporary tree: the current folder and the driver
    // variable some rows set.
    void cleanup();

    void getConnectionValue_data();
    void getConnectionValue();
    void setConnectionValue_data();
    void setConnectionValue();
    void quotedPropertiesStayWhole();

    void readIniString_data();
    void readIniString();
    void dataLinkFileRoundTrip();

    void providerMapsToDriver_data();
    void providerMapsToDriver();
    void unknownProviderIsRefused_data();
    void unknownProviderIsRefused();

    void dataLinkResolution_data();
    void dataLinkResolution();
    void longProviderLineIsCut();
    void oneFileInTheFolderIsUsedSilently();
    void severalFilesAskTheChooser();
    void noFileAnywhereFallsBack();
    void loginInTheFileIsKept();
    void integratedSecurityIsUsedAsRead();
    void suiteDataFolderIsCreated();
    void scanFilesMatchesWithoutCase();

    void storedLogin_data();
    void storedLogin();
    void serverRefusesTheLogin();

private:
    // The Data Links folder sits under the common files root at the same relative path the code
    // under test is expected to search; passing an empty name gives the folder itself.
    QString linksPath(const QString &name) const
    {
        return m_common + QStringLiteral("/System/Ole DB/Data Links/") + name;
    }
    QString workPath(const QString &name) const { return m_work + QLatin1Char('/') + name; }
    // Turns the "links:" and "work:" tokens used in data rows into full paths, e.g. "links:a.udl"
    // becomes the links folder plus "a.udl"; any other text is returned as it is.
    QString expand(const QString &token) const;
    void writeDataLink(const QString &path, const QString &initString)
    {
        writeFile(path, utf16le(dataLinkText(initString)));
    }
    // Prepends a program name, since the first argument is treated as the program and the rest as
    // options.
    QStringList args(const QStringList &rest) const
    {
        return QStringList{QStringLiteral("zentra-nuvo")} + rest;
    }

    // Root of all per-test folders; each test gets its own numbered subfolder under it.
    QTemporaryDir m_root;
    QString m_common;
    QString m_work;
    // The folder current at startup, restored in cleanup because init changes the current folder
    // for every test.
    QString m_initialFolder;
    // Recreated in init so each test starts with an empty store and settings written by one test
    // are not seen by the next.
    std::unique_ptr<MemoryRegistry> m_registry;
    // Records message boxes instead of showing them; tests compare its boxes() to check which
    // notices were raised.
    std::unique_ptr<MessageRecorder> m_boxes;
    TestDatabases m_databases{QStringLiteral("connection_setup")};
};

// The suite cipher is created once for the run; storedLogin needs it to encrypt the login rows it
// inserts.
void TestConnectionSetup::initTestCase()
{
    CreateSuiteCipher(SuiteKey());
    m_initialFolder = QDir::currentPath();
}

// The static counter gives each test a fresh folder, e.g. the first test uses m_root/1/common and
// m_root/1/work, so files written by one test cannot be found by the next.
void TestConnectionSetup::init()
{
    static int round = 0;
    const QString base = m_root.filePath(QString::number(++round));
    m_common = base + QStringLiteral("/common");
    m_work = base + QStringLiteral("/work");
    QDir().mkpath(m_work);
    QDir().mkpath(linksPath(QString()));
    // The code under test looks up its common files and app data roots from these variables, which
    // keeps every lookup inside the temporary tree.
    qputenv("VX_COMMON_FILES", m_common.toUtf8());
    qputenv("VX_APPDATA", (base + QStringLiteral("/appdata")).toUtf8());
    // Making the work folder current is what lets bare names such as "w.udl" resolve there.
    QDir::setCurrent(m_work);
    m_registry = std::make_unique<MemoryRegistry>();
    m_boxes = std::make_unique<MessageRecorder>();
    // Clears any chooser left by an earlier test; severalFilesAskTheChooser installs one that
    // captures a local list by reference, which would be dangling afterwards.
    SetDataProviderChooser(nullptr);
}

void TestConnectionSetup::cleanup()
{
    m_boxes.reset();
    m_registry.reset();
    QDir::setCurrent(m_initialFolder);
    // providerMapsToDriver sets this variable only for some rows, so it has to be removed before
    // the next row runs.
    qunsetenv("VX_MSSQL_ODBC_DRIVER");
}

QString TestConnectionSetup::expand(const QString &token) const
{
    if (token.startsWith(QLatin1String("links:")))
        return linksPath(token.mid(6));
    if (token.startsWith(QLatin1String("work:")))
        return workPath(token.mid(5));
    return token;
}

// The rows pin down a plain text lookup: the key includes its '=', matching is case-sensitive, the
// first occurrence wins, and the value runs to the next separator or to the end of the text.
void TestConnectionSetup::getConnectionValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const QString login = QStringLiteral(
            "Provider=SQLOLEDB.1;User ID=sa;Initial Catalog=Orla;Password=hemligt");
    QTest::addRow("between separators")
            << login << QStringLiteral("User ID=") << QStringLiteral("sa");
    QTest::addRow("to the end") << login << QStringLiteral("Password=")
                                << QStringLiteral("hemligt");
    QTest::addRow("missing key") << login << QStringLiteral("Data Source=") << QString();
    QTest::addRow("case-sensitive") << login << QStringLiteral("user id=") << QString();
    QTest::addRow("first occurrence")
            << QStringLiteral("A=1;A=2") << QStringLiteral("A=") << QStringLiteral("1");
    // An empty value is reported as an empty string, the same as a missing key.
    QTest::addRow("empty value") << QStringLiteral("User ID=;Password=x")
                                 << QStringLiteral("User ID=") << QString();
}

void TestConnectionSetup::getConnectionValue()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(GetConnectionValue(text, key, QStringLiteral(";")), expected);
}

// The rows show the edit rules: a present key has only its own value replaced, a missing key is
// appended after a separator, and an empty value clears a present key but adds nothing for a
// missing one.
void TestConnectionSetup::setConnectionValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::addRow("replaces only its own value")
            << QStringLiteral("Provider=P;User ID=old;Password=p") << QStringLiteral("User ID=")
            << QStringLiteral("new") << QStringLiteral("Provider=P;User ID=new;Password=p");
    QTest::addRow("replaces the last value")
            << QStringLiteral("Provider=P;Password=old") << QStringLiteral("Password=")
            << QStringLiteral("new") << QStringLiteral("Provider=P;Password=new");
    QTest::addRow("appends a missing key")
            << QStringLiteral("Provider=P") << QStringLiteral("Password=") << QStringLiteral("pw")
            << QStringLiteral("Provider=P;Password=pw");
    QTest::addRow("empty value, missing key: unchanged")
            << QStringLiteral("Provider=P") << QStringLiteral("Password=") << QString()
            << QStringLiteral("Provider=P");
    QTest::addRow("empty value, present key: emptied")
            << QStringLiteral("Provider=P;User ID=old;X=1") << QStringLiteral("User ID=")
            << QString() << QStringLiteral("Provider=P;User ID=;X=1");
}

void TestConnectionSetup::setConnectionValue()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    SetConnectionValue(text, key, QStringLiteral(";"), value);
    QCOMPARE(text, expected);
}

// Unlike GetConnectionValue, ParseConnectionString trims spaces around names and values, matches
// names without case, keeps a double-quoted value whole even if it holds semicolons, and turns a
// doubled quote inside quotes into one, as in a""b giving a"b and 'it''s' giving it's.
void TestConnectionSetup::quotedPropertiesStayWhole()
{
    const ConnectionProperties properties = ParseConnectionString(QStringLiteral(
            "Provider=MSDASQL.1; user id = u ;Extended Properties=\"DRIVER={X};SERVER=s;"
            "PWD=a\"\"b\";Data Source='it''s'"));
    QCOMPARE(ConnectionProperty(properties, QStringLiteral("USER ID")), QStringLiteral("u"));
    QCOMPARE(ConnectionProperty(properties, QStringLiteral("extended properties")),
             QStringLiteral("DRIVER={X};SERVER=s;PWD=a\"b"));
    QCOMPARE(ConnectionProperty(properties, QStringLiteral("Data Source")), QStringLiteral("it's"));
}

// Every row writes the bytes to a file and expects the Provider value from the [oledb] section, so
// the rows cover byte-order detection with and without a mark, UTF-8, Latin-1 and a set of
// malformed files.
void TestConnectionSetup::readIniString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString provider = QStringLiteral("SQLOLEDB.1;Initial Catalog=Orla;Data Source=SRV01");
    // The å in the path only survives if the reader picks the right encoding, which is what this
    // string tests in the UTF-8, ANSI and unmarked UTF-16 rows.
    const QString swedish = QStringLiteral("SQLite;Data Source=/data/Vårdcentralen.sqlite");
    QTest::addRow("UTF-16 LE with byte-order mark") << utf16le(dataLinkText(provider)) << provider;
    QTest::addRow("UTF-16 BE with byte-order mark") << utf16be(dataLinkText(provider)) << provider;
    QTest::addRow("UTF-16 LE without byte-order mark")
            << utf16leWithoutMark(dataLinkText(provider)) << provider;
    QTest::addRow("UTF-16 LE without byte-order mark, Swedish letters")
            << utf16leWithoutMark(dataLinkText(swedish)) << swedish;
    // A leading blank line checks that byte-order detection without a mark does not depend on the
    // first character being the section bracket.
    QTest::addRow("UTF-16 LE without byte-order mark, opening with a blank line")
            << utf16leWithoutMark(QStringLiteral("\r\n") + dataLinkText(provider)) << provider;
    QTest::addRow("UTF-16 BE without byte-order mark")
            << utf16beWithoutMark(dataLinkText(provider)) << provider;
    QTest::addRow("UTF-8 with byte-order mark")
            << QByteArray("\xEF\xBB\xBF" + dataLinkText(swedish).toUtf8()) << swedish;
    QTest::addRow("UTF-8") << dataLinkText(swedish).toUtf8() << swedish;
    QTest::addRow("ANSI") << dataLinkText(swedish).toLatin1() << swedish;
    QTest::addRow("empty file") << QByteArray() << QString();
    // The file is cut after the 2-byte mark, the 72-character header and 28 characters of the
    // value, 2 + 2 × 100 = 202 bytes, so the reader has to return the partial value it has instead
    // of nothing.
    QTest::addRow("truncated in the value")
            << utf16le(dataLinkText(provider)).left(2 + 2 * (72 + 28)) << provider.left(28);
    // One stray byte after the same 202 bytes, half of a UTF-16 character, must be dropped without
    // losing the 28 characters before it.
    QTest::addRow("odd byte count")
            << utf16le(dataLinkText(provider)).left(2 + 2 * (72 + 28) + 1) << provider.left(28);
    static const char junk[] = "\x00\x01\xFF\x13\x88[oledb\x00]\n\xC3Provider=x";
    // Bytes that are not a valid data link file must give an empty result rather than a partial
    // match.
    QTest::addRow("binary junk") << QByteArray(junk, sizeof junk - 1) << QString();
    // The reader keeps at most 254 characters of the value, so 300 are cut to 254.
    QTest::addRow("300 characters cut to 254")
            << utf16le(dataLinkText(QString(300, QLatin1Char('p'))))
            << QString(254, QLatin1Char('p'));
    // Section and key names match without case, and spaces around '=' are trimmed.
    QTest::addRow("section and key without case")
            << QByteArray("[OLEDB]\r\nprovider = SQLite\r\n") << QStringLiteral("SQLite");
    // The key only counts inside the [oledb] section.
    QTest::addRow("key in another section") << QByteArray("[other]\r\nProvider=x\r\n") << QString();
    // Surrounding double quotes are removed from the value.
    QTest::addRow("quoted value") << QByteArray("[oledb]\nProvider=\"SQLite;Data Source=a\"\n")
                                  << QStringLiteral("SQLite;Data Source=a");
    // A line starting with ';' is a comment, so the live key after it is the one read.
    QTest::addRow("commented key")
            << QByteArray("[oledb]\n;Provider=old\nProvider=new\n") << QStringLiteral("new");
    QTest::addRow("no key") << QByteArray("[oledb]\r\n; nothing here\r\n") << QString();
}

// Besides each row, a file that does not exist must also give an empty string.
void TestConnectionSetup::readIniString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString file = workPath(QStringLiteral("link.udl"));
    writeFile(file, bytes);
    QCOMPARE(ReadIniString(file, QStringLiteral("oledb"), QStringLiteral("Provider")), expected);
    QCOMPARE(ReadIniString(workPath(QStringLiteral("missing.udl")),
                           QStringLiteral("oledb"),
                           QStringLiteral("Provider")),
             QString());
}

// The writer has to produce exactly the byte-order mark and CRLF layout that utf16le and
// dataLinkText build, and reading the file back must give the same init string, non-ASCII
// characters included.
void TestConnectionSetup::dataLinkFileRoundTrip()
{
    const QString file = workPath(QStringLiteral("written.udl"));
    const QString init = QStringLiteral("SQLite;Data Source=/var/lib/nuvo/Åsa.sqlite");
    QVERIFY(WriteDataLinkFile(file, init));
    QFile read(file);
    QVERIFY(read.open(QIODevice::ReadOnly));
    QCOMPARE(read.readAll(), utf16le(dataLinkText(init)));
    QCOMPARE(ReadDataLinkProvider(file), init);
}

// For ODBC rows the whole driver connection string is expected in databaseName, with host, user
// and password left empty and port at -1, the value QSqlDatabase reports when no port is set; only
// the PostgreSQL rows split these into separate fields.
void TestConnectionSetup::providerMapsToDriver_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("databaseName");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    const QString freeTds = QStringLiteral("TDS_Version=7.4;ClientCharset=UTF-8;");
    // With no port in Data Source the FreeTDS string gets PORT=1433, and the FreeTDS-specific
    // options are appended after the login.
    QTest::addRow("SQLOLEDB.1 with a login")
            << QStringLiteral(
                       "Provider=SQLOLEDB.1;Password=p;Persist Security Info=True;User ID=sa;"
                       "Initial Catalog=Orla;Data Source=SRV01")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral("DRIVER={FreeTDS};SERVER=SRV01;PORT=1433;DATABASE=Orla;UID=sa;PWD=p;")
                       + freeTds
            << QString() << -1 << QString() << QString();
    // A backslash instance name is passed on unchanged and no PORT is added.
    QTest::addRow("named instance")
            << QStringLiteral("Provider=SQLOLEDB.1;User ID=sa;Password=p;Initial Catalog=Orla;Data "
                              "Source=SRV01\\SQLEXPRESS")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral(
                       "DRIVER={FreeTDS};SERVER=SRV01\\SQLEXPRESS;DATABASE=Orla;UID=sa;PWD=p;")
                       + freeTds
            << QString() << -1 << QString() << QString();
    // A Data Source of the form tcp:host,port is split into SERVER and PORT.
    QTest::addRow("host and port")
            << QStringLiteral("Provider=SQLNCLI11;User ID=sa;Password=p;Initial Catalog=Orla;Data "
                              "Source=tcp:10.0.0.5,1500")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral(
                       "DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1500;DATABASE=Orla;UID=sa;PWD=p;")
                       + freeTds
            << QString() << -1 << QString() << QString();
    // Integrated security becomes Trusted_Connection=Yes with no UID or PWD, and (local) is turned
    // into localhost.
    QTest::addRow("platform authentication")
            << QStringLiteral(
                       "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                       "Initial Catalog=Orla;Data Source=(local)")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral("DRIVER={FreeTDS};SERVER=localhost;PORT=1433;DATABASE=Orla;Trusted_"
                              "Connection=Yes;")
                       + freeTds
            << QString() << -1 << QString() << QString();
    // A password holding ';' or '}' is wrapped in braces with each '}' doubled, so a;b}c becomes
    // {a;b}}c}.
    QTest::addRow("password that needs braces")
            << QStringLiteral("Provider=MSOLEDBSQL;User ID=sa;Password=\"a;b}c\";Initial "
                              "Catalog=Orla;Data Source=SRV01")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral(
                       "DRIVER={FreeTDS};SERVER=SRV01;PORT=1433;DATABASE=Orla;UID=sa;PWD={a;b}}c};")
                       + freeTds
            << QString() << -1 << QString() << QString();
    // When VX_MSSQL_ODBC_DRIVER names another driver, that name goes into DRIVER and the FreeTDS
    // options are left out.
    QTest::addRow("another SQL Server driver")
            << QStringLiteral("Provider=MSOLEDBSQL.1;User ID=sa;Password=p;Initial "
                              "Catalog=Orla;Data Source=SRV01")
            << QStringLiteral("ODBC Driver 18 for SQL Server") << QStringLiteral("QODBC")
            << QStringLiteral("DRIVER={ODBC Driver 18 for SQL "
                              "Server};SERVER=SRV01;PORT=1433;DATABASE=Orla;UID=sa;PWD=p;")
            << QString() << -1 << QString() << QString();
    // An MSDASQL Data Source is used as the data source name, followed by the login from the
    // provider string.
    QTest::addRow("ODBC data source name")
            << QStringLiteral("Provider=MSDASQL.1;Persist Security Info=True;User "
                              "ID=u;Password=p;Data Source=OrlaDSN")
            << QString() << QStringLiteral("QODBC") << QStringLiteral("OrlaDSN;UID=u;PWD=p;")
            << QString() << -1 << QString() << QString();
    // The quoted Extended Properties string is used as the driver string, with the provider's
    // login appended.
    QTest::addRow("ODBC driver string")
            << QStringLiteral("Provider=MSDASQL.1;User ID=u;Password=p;Extended "
                              "Properties=\"DRIVER={PostgreSQL Unicode};"
                              "SERVER=db;PORT=5432;DATABASE=orla\"")
            << QString() << QStringLiteral("QODBC")
            << QStringLiteral(
                       "DRIVER={PostgreSQL Unicode};SERVER=db;PORT=5432;DATABASE=orla;UID=u;PWD=p;")
            << QString() << -1 << QString() << QString();
    // Login keys already in Extended Properties win over User ID and Password, and the leading
    // DSN= is dropped, giving Orla;UID=x;PWD=y;.
    QTest::addRow("ODBC string with its own login") << QStringLiteral(
            "Provider=MSDASQL.1;User ID=u;Password=p;Extended Properties=\"DSN=Orla;UID=x;PWD=y\"")
                                                    << QString() << QStringLiteral("QODBC")
                                                    << QStringLiteral("Orla;UID=x;PWD=y;")
                                                    << QString() << -1 << QString() << QString();
    // A host:port Data Source is split into hostName and port, and the login goes into its own
    // fields rather than into a string.
    QTest::addRow("PostgreSQL") << QStringLiteral(
            "Provider=PostgreSQL;Password=p;User ID=u;Initial Catalog=orla;"
            "Data Source=db.example:5433")
                                << QString() << QStringLiteral("QPSQL") << QStringLiteral("orla")
                                << QStringLiteral("db.example") << 5433 << QStringLiteral("u")
                                << QStringLiteral("p");
    QTest::addRow("PostgreSQL, default port")
            << QStringLiteral("Provider=PostgreSQL;Initial Catalog=orla;Data Source=db")
            << QString() << QStringLiteral("QPSQL") << QStringLiteral("orla")
            << QStringLiteral("db") << -1 << QString() << QString();
    QTest::addRow("SQLite, absolute")
            << QStringLiteral("Provider=SQLite;Data Source=/var/lib/orla.sqlite") << QString()
            << QStringLiteral("QSQLITE") << QStringLiteral("/var/lib/orla.sqlite") << QString()
            << -1 << QString() << QString();
    // A relative SQLite path is resolved against the current folder, which init made the work
    // folder, hence the work: token.
    QTest::addRow("SQLite, relative to the working folder")
            << QStringLiteral("Provider=SQLite;Data Source=orla.sqlite") << QString()
            << QStringLiteral("QSQLITE") << QStringLiteral("work:orla.sqlite") << QString() << -1
            << QString() << QString();
}

// The driver variable is set before mapping because the mapping reads it, and cleanup unsets it
// again.
void TestConnectionSetup::providerMapsToDriver()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, odbcDriver);
    QFETCH(QString, driver);
    QFETCH(QString, databaseName);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, user);
    QFETCH(QString, password);
    if (!odbcDriver.isEmpty())
        qputenv("VX_MSSQL_ODBC_DRIVER", odbcDriver.toUtf8());
    // Called after init changed the current folder, so relative SQLite paths resolve to the work
    // folder.
    InitCurrentPath();
    const DriverConnection mapped = MapConnectionString(connectionString);
    QCOMPARE(mapped.driver, driver);
    // cleanPath on both sides lets a resolved path compare equal even if it was joined with extra
    // separators.
    QCOMPARE(QDir::cleanPath(mapped.databaseName), QDir::cleanPath(expand(databaseName)));
    QCOMPARE(mapped.hostName, host);
    QCOMPARE(mapped.port, port);
    QCOMPARE(mapped.userName, user);
    QCOMPARE(mapped.password, password);
}

void TestConnectionSetup::unknownProviderIsRefused_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addRow("no provider") << QStringLiteral("Provider=");
    QTest::addRow("unknown provider")
            << QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb");
    QTest::addRow("empty") << QString();
}

// Open must refuse each row with a SuiteError carrying this fixed message instead of trying to
// connect.
void TestConnectionSetup::unknownProviderIsRefused()
{
    QFETCH(QString, connectionString);
    SqlConnection connection;
    connection.setConnectionString(connectionString);
    try {
        connection.Open();
        QFAIL("opened");
    } catch (const SuiteError &error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Provider cannot be found. It may not be properly installed."));
    }
}

// Each row sets up the stored setting, the files that exist and the program arguments, then checks
// which file's Provider line ended up in the connection string and which path is kept as
// DataProviderFile.
void TestConnectionSetup::dataLinkResolution_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chosen");   // the file whose provider line is read
    QTest::addColumn<QString>("expected"); // DataProviderFile as it is kept
    QTest::addRow("setting with a bare name")
            << QStringLiteral("a.udl") << QStringList{QStringLiteral("links:a.udl")}
            << QStringList() << QStringLiteral("links:a.udl") << QStringLiteral("links:a.udl");
    QTest::addRow("setting with a full path")
            << QStringLiteral("work:b.udl")
            << QStringList{QStringLiteral("work:b.udl"), QStringLiteral("links:b.udl")}
            << QStringList() << QStringLiteral("work:b.udl") << QStringLiteral("work:b.udl");
    // A name that exists as given (relative to the working folder) is kept as given.
    QTest::addRow("argument under the working folder wins")
            << QStringLiteral("a.udl")
            << QStringList{QStringLiteral("links:a.udl"), QStringLiteral("work:w.udl")}
            << QStringList{QStringLiteral("w.udl")} << QStringLiteral("work:w.udl")
            << QStringLiteral("w.udl");
    // A bare name not found in the working folder is looked up in the Data Links folder and kept
    // as a full path.
    QTest::addRow("argument in the Data Links folder")
            << QStringLiteral("a.udl")
            << QStringList{QStringLiteral("links:a.udl"), QStringLiteral("links:c.udl")}
            << QStringList{QStringLiteral("c.udl")} << QStringLiteral("links:c.udl")
            << QStringLiteral("links:c.udl");
    // An argument that names no existing file leaves the file chosen by the setting in place.
    QTest::addRow("argument found nowhere changes nothing")
            << QStringLiteral("a.udl") << QStringList{QStringLiteral("links:a.udl")}
            << QStringList{QStringLiteral("nowhere.udl")} << QStringLiteral("links:a.udl")
            << QStringLiteral("links:a.udl");
    // When several arguments name files, the last one processed is the one used.
    QTest::addRow("the later argument wins")
            << QString()
            << QStringList{QStringLiteral("links:a.udl"), QStringLiteral("links:b.udl")}
            << QStringList{QStringLiteral("a.udl"), QStringLiteral("b.udl")}
            << QStringLiteral("links:b.udl") << QStringLiteral("links:b.udl");
    // The .udl extension is recognised without case.
    QTest::addRow("upper-case extension")
            << QString() << QStringList{QStringLiteral("work:W.UDL")}
            << QStringList{QStringLiteral("W.UDL")} << QStringLiteral("work:W.UDL")
            << QStringLiteral("W.UDL");
    // Arguments that do not name a data link file have no effect on the choice.
    QTest::addRow("other arguments are ignored")
            << QStringLiteral("a.udl") << QStringList{QStringLiteral("links:a.udl")}
            << QStringList{QStringLiteral("STARTEDFROMSUITE=1"), QStringLiteral("RESTARTING=1")}
            << QStringLiteral("links:a.udl") << QStringLiteral("links:a.udl");
}

// Each file's Provider line points at the file's own unexpanded token, e.g. Data
// Source=links:a.udl, so the final connection string shows which file was read and is compared
// with the token in chosen.
void TestConnectionSetup::dataLinkResolution()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, files);
    QFETCH(QStringList, arguments);
    QFETCH(QString, chosen);
    QFETCH(QString, expected);
    InitCurrentPath();
    for (const QString &file : std::as_const(files))
        writeDataLink(expand(file), QStringLiteral("SQLite;Data Source=") + file);
    if (!setting.isEmpty())
        WriteSetting(QStringLiteral("DataProvider"),
                     QStringLiteral("DefaultDataProvider"),
                     expand(setting));
    InitSuitePaths(args(arguments));
    QCOMPARE(DataProviderFile(), expand(expected));
    QCOMPARE(SuiteConnectionString(), QStringLiteral("Provider=SQLite;Data Source=") + chosen);
    // The Data Links folder must be derived from VX_COMMON_FILES, i.e. the one linksPath builds.
    QCOMPARE(DataLinksPath(), linksPath(QString()));
}

void TestConnectionSetup::longProviderLineIsCut()
{
    writeDataLink(linksPath(QStringLiteral("long.udl")), QString(300, QLatin1Char('x')));
    InitSuitePaths(args({QStringLiteral("long.udl")}));
    // The 254-character cap on the Provider value carries through to the suite connection string.
    QCOMPARE(SuiteConnectionString(), QStringLiteral("Provider=") + QString(254, QLatin1Char('x')));
}

// With no setting and no arguments, a lone file in the Data Links folder is taken without asking
// or showing any box, and its full path is stored back as the setting.
void TestConnectionSetup::oneFileInTheFolderIsUsedSilently()
{
    writeDataLink(
            linksPath(QStringLiteral("only.udl")),
            QStringLiteral("SQLOLEDB.1;Password=p;User ID=u;Initial Catalog=Orla;Data Source=SRV"));
    InitSuitePaths(args({}));
    // InitSuitePaths alone leaves the connection string empty when no file was named; the folder
    // scan happens in BuildConnectionString.
    QVERIFY(SuiteConnectionString().isEmpty());
    QVERIFY(BuildConnectionString(QString(), QString()));
    QCOMPARE(DataProviderFile(), linksPath(QStringLiteral("only.udl")));
    QCOMPARE(ReadSetting(QStringLiteral("DataProvider"), QStringLiteral("DefaultDataProvider")),
             linksPath(QStringLiteral("only.udl")));
    QVERIFY(m_boxes->boxes().isEmpty());
    QCOMPARE(DBConnection().Username, QStringLiteral("u"));
}

// With two files and nothing naming one, the user is told the named file was not found and then
// asked to choose; the chooser gets the setting name and its bare answer is resolved in the Data
// Links folder.
void TestConnectionSetup::severalFilesAskTheChooser()
{
    writeDataLink(linksPath(QStringLiteral("a.udl")),
                  QStringLiteral("SQLOLEDB.1;Password=p;User ID=a;Data Source=A"));
    writeDataLink(linksPath(QStringLiteral("b.udl")),
                  QStringLiteral("SQLOLEDB.1;Password=p;User ID=b;Data Source=B"));
    QStringList asked;
    SetDataProviderChooser([&asked](const QString &setting) {
        asked.append(setting);
        return QStringLiteral("b.udl");
    });
    InitSuitePaths(args({}));
    QVERIFY(BuildConnectionString(QString(), QString()));
    QCOMPARE(asked, QStringList{QStringLiteral("DefaultDataProvider")});
    QCOMPARE(m_boxes->boxes().size(), 1);
    QCOMPARE(m_boxes->boxes().first().kind, MessageKind::Information);
    // The notice names links/ERROR as the missing file, the placeholder DataProviderFile holds
    // when nothing was chosen.
    QCOMPARE(m_boxes->lastText(),
             QStringLiteral("Kunde inte hitta den angivna DataProvider-filen \"")
                     + linksPath(QStringLiteral("ERROR"))
                     + QStringLiteral("\"!\rKontrollera att filen finns i den aktuella katalogen "
                                      "och försök igen!\r\r"
                                      "Välj databasanslutning i nästa dialog"));
    QCOMPARE(DataProviderFile(), linksPath(QStringLiteral("b.udl")));
    // ServerName comes from Data Source in the chosen file, B, which confirms b.udl was read and
    // not a.udl.
    QCOMPARE(DBConnection().ServerName, QStringLiteral("B"));
}

// No files and no chooser installed, since init cleared it: after the notice the choice counts as
// cancelled, DataProviderFile stays on the ERROR placeholder, and the fallback login is used with
// an empty provider.
void TestConnectionSetup::noFileAnywhereFallsBack()
{
    InitSuitePaths(args({}));
    QVERIFY(BuildConnectionString(QString(), QString()));
    QCOMPARE(m_boxes->boxes().size(), 1); // the notice; the chooser was cancelled
    QCOMPARE(DataProviderFile(), linksPath(QStringLiteral("ERROR")));
    QCOMPARE(DBConnection().Username, QStringLiteral("secret"));
    QCOMPARE(DBConnection().Password, QStringLiteral("vimu"));
    QCOMPARE(SuiteConnectionString(),
             QStringLiteral("Provider=;Persist Security Info=True;User ID=secret;Password=vimu"));
}

// The login in the file is kept as written, but Persist Security Info is switched to True, and
// DBConnection takes its fields from Initial Catalog, Data Source, User ID and Password.
void TestConnectionSetup::loginInTheFileIsKept()
{
    const QString init
            = QStringLiteral("SQLOLEDB.1;Password=p;Persist Security Info=False;User ID=sa;"
                             "Initial Catalog=Orla;Data Source=SRV01");
    writeDataLink(linksPath(QStringLiteral("a.udl")), init);
    WriteSetting(QStringLiteral("DataProvider"),
                 QStringLiteral("DefaultDataProvider"),
                 QStringLiteral("a.udl"));
    InitSuitePaths(args({}));
    QVERIFY(BuildConnectionString(QString(), QString()));
    QCOMPARE(SuiteConnectionString(),
             QStringLiteral("Provider=SQLOLEDB.1;Password=p;Persist Security Info=True;"
                            "User ID=sa;Initial Catalog=Orla;Data Source=SRV01"));
    QCOMPARE(DBConnection().Databasename, QStringLiteral("Orla"));
    QCOMPARE(DBConnection().ServerName, QStringLiteral("SRV01"));
    QCOMPARE(DBConnection().Username, QStringLiteral("sa"));
    QCOMPARE(DBConnection().Password, QStringLiteral("p"));
    QVERIFY(m_boxes->boxes().isEmpty());
}

// An integrated security string is used word for word, Persist Security Info=False included, and
// no user name is filled in.
void TestConnectionSetup::integratedSecurityIsUsedAsRead()
{
    const QString init
            = QStringLiteral("SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                             "Initial Catalog=Orla;Data Source=SRV01");
    writeDataLink(linksPath(QStringLiteral("a.udl")), init);
    InitSuitePaths(args({QStringLiteral("a.udl")}));
    QVERIFY(BuildConnectionString(QString(), QString()));
    QCOMPARE(SuiteConnectionString(), QStringLiteral("Provider=") + init);
    QVERIFY(DBConnection().Username.isEmpty());
}

void TestConnectionSetup::suiteDataFolderIsCreated()
{
    InitSuitePaths(args({}));
    // InitSuitePaths must create the suite's data folder, not only compute its path.
    QVERIFY(SuiteDataPath().endsWith(QLatin1String("/Veltrix/Veltrix Suite/")));
    QVERIFY(QFileInfo(SuiteDataPath()).isDir());
}

// The pattern matches without case, non-matching files are skipped, and subfolders are searched as
// well, as the nested d.udl shows.
void TestConnectionSetup::scanFilesMatchesWithoutCase()
{
    const QString folder = workPath(QStringLiteral("scan"));
    writeFile(folder + QStringLiteral("/a.udl"), "x");
    writeFile(folder + QStringLiteral("/B.UDL"), "x");
    writeFile(folder + QStringLiteral("/c.txt"), "x");
    writeFile(workPath(QStringLiteral("only-folders/inner/d.udl")), "x");
    QStringList found = ScanFiles(folder, QStringLiteral("*.udl"));
    // Sorted because the scan order is not part of the result; B.UDL comes first since upper-case
    // letters sort before lower-case ones.
    found.sort();
    QCOMPARE(found,
             (QStringList{folder + QStringLiteral("/B.UDL"), folder + QStringLiteral("/a.udl")}));
    QCOMPARE(ScanFiles(workPath(QStringLiteral("only-folders")), QStringLiteral("*.udl")),
             QStringList{workPath(QStringLiteral("only-folders/inner/d.udl"))});
    // A folder that does not exist gives an empty list and must not raise a message box.
    QVERIFY(ScanFiles(workPath(QStringLiteral("no-such-folder")), QStringLiteral("*.udl"))
                    .isEmpty());
    QVERIFY(m_boxes->boxes().isEmpty());
}

// Each row stores a login in VELTRIXUSER, or none, and checks the user and password
// BuildConnectionString ends up with; any failure to get a stored login falls back to the default
// login.
void TestConnectionSetup::storedLogin_data()
{
    QTest::addColumn<TestBackend>("backend");
    QTest::addColumn<QString>("storedUser"); // encrypted unless it starts with "raw:"
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<bool>("rightArguments");
    QTest::addColumn<QString>("expectedUser");
    QTest::addColumn<QString>("expectedPassword");
    for (TestBackend backend : {TestBackend::SQLite, TestBackend::PostgreSQL}) {
        const QString name = TestDatabases::name(backend);
        QTest::addRow("%s: decrypted", qPrintable(name))
                << backend << QStringLiteral("nuvo_kiosk") << QStringLiteral("Kiosk-4500-ÅÄÖ")
                << true << QStringLiteral("nuvo_kiosk") << QStringLiteral("Kiosk-4500-ÅÄÖ");
        QTest::addRow("%s: no row", qPrintable(name))
                << backend << QString() << QString() << true << QStringLiteral("secret")
                << QStringLiteral("vimu");
        // Values with the raw: prefix are stored without encryption, so decrypting them fails and
        // the fallback login is expected.
        QTest::addRow("%s: does not decrypt", qPrintable(name))
                << backend << QStringLiteral("raw:not base64!") << QStringLiteral("raw:AAAA")
                << true << QStringLiteral("secret") << QStringLiteral("vimu");
    }
    // PostgreSQL only: the wrong user name is passed in, so the login table cannot be read and the
    // fallback login is expected.
    QTest::addRow("postgresql: login refused")
            << TestBackend::PostgreSQL << QStringLiteral("nuvo_kiosk") << QStringLiteral("x")
            << false << QStringLiteral("secret") << QStringLiteral("vimu");
}

void TestConnectionSetup::storedLogin()
{
    QFETCH(TestBackend, backend);
    QFETCH(QString, storedUser);
    QFETCH(QString, storedPassword);
    QFETCH(bool, rightArguments);
    QFETCH(QString, expectedUser);
    QFETCH(QString, expectedPassword);
    // Backends that TestDatabases cannot reach are skipped instead of failing.
    if (!m_databases.available(backend))
        QSKIP(qPrintable(m_databases.unavailableReason()));

    m_databases.clearTables(backend);
    if (!storedUser.isEmpty()) {
        auto connection = m_databases.open(backend);
        // Encrypts a value with the suite cipher unless it starts with raw:, in which case the
        // rest is stored as it is.
        auto stored = [](const QString &value) {
            return value.startsWith(QLatin1String("raw:")) ? value.mid(4) : EncryptString(value);
        };
        ExecStatement(
                connection.get(),
                QStringLiteral("INSERT INTO VELTRIXUSER (VXUSERNAME, VXPASSWORD) VALUES (:u, :p)"),
                {{QStringLiteral("u"), stored(storedUser)},
                 {QStringLiteral("p"), stored(storedPassword)}});
    }
    // The PostgreSQL data link has no login in it, so BuildConnectionString has to use the user
    // and password passed to it to read the stored login.
    QString init = backend == TestBackend::SQLite
                           ? m_databases.connectionString(backend)
                           : m_databases.serverConnectionStringWithoutLogin(backend);
    // The Provider= prefix is removed because dataLinkText adds it again when the file is written.
    init = init.mid(QStringLiteral("Provider=").size());
    writeDataLink(linksPath(QStringLiteral("nologin.udl")), init);
    InitSuitePaths(args({QStringLiteral("nologin.udl")}));
    const QString user = rightArguments ? m_databases.serverUser() : QStringLiteral("nobody");
    QVERIFY(BuildConnectionString(user, m_databases.serverPassword()));
    QCOMPARE(DBConnection().Username, expectedUser);
    QCOMPARE(DBConnection().Password, expectedPassword);
    // The chosen user must also have been written into the suite connection string's User ID.
    QCOMPARE(GetConnectionValue(
                     SuiteConnectionString(), QStringLiteral("User ID="), QStringLiteral(";")),
             expectedUser);
    QVERIFY(m_boxes->boxes().isEmpty());
}

// Replaces only the password in a working PostgreSQL connection string, so the error must come
// from the server's authentication.
void TestConnectionSetup::serverRefusesTheLogin()
{
    if (!m_databases.available(TestBackend::PostgreSQL))
        QSKIP(qPrintable(m_databases.unavailableReason()));
    QString refused = m_databases.connectionString(TestBackend::PostgreSQL);
    SetConnectionValue(
            refused, QStringLiteral("Password="), QStringLiteral(";"), QStringLiteral("wrong"));
    SqlConnection connection;
    connection.setConnectionString(refused);
    try {
        connection.Open();
        QFAIL("the server let a wrong password in");
    } catch (const SuiteError &error) {
        // The check looks only for the server's own text in the error message, and the connection
        // must stay closed afterwards.
        QVERIFY2(error.message().contains(QLatin1String("password authentication failed")),
                 qPrintable(error.message()));
    }
    QVERIFY(!connection.Connected());
}

// Runs the tests with a core application and no GUI; message boxes are captured by the recorder
// instead of being shown.
QTEST_GUILESS_MAIN(TestConnectionSetup)
#include "test_connection_setup.moc"
