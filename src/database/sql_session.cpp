#include "database/sql_session.h"

#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/odbc_statement.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>
#include <atomic>

namespace {

// A value libpq's start-up options carry as it stands: no space, quote or backslash to escape,
// and no ';' (the Qt driver turns those into spaces).
bool plainOptionValue(const QString &value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_+\\-./:]+$"));
    return plain.match(value).hasMatch();
}

const QByteArray kBeginImmediate = QByteArrayLiteral("BEGIN IMMEDIATE");
// The owner of the session's own statements.
constexpr quint64 kSessionOwner = 0;

std::atomic<quint64> g_statementOwner{0};

} // namespace

QString StartupOptions(const std::vector<ServerSetting> &settings)
{
    QStringList options;
    for (const ServerSetting &setting : settings) {
        if (!plainOptionValue(setting.name) || !plainOptionValue(setting.value))
            return {};
        options << QStringLiteral("-c %1=%2").arg(setting.name, setting.value);
    }
    return options.isEmpty() ? QString()
                             : QStringLiteral("options='%1'").arg(options.join(QLatin1Char(' ')));
}

quint64 NewStatementOwner()
{
    return ++g_statementOwner;
}

SqlSession::SqlSession(const QString &qtConnectionName, const QString &name)
    : m_qtConnectionName(qtConnectionName)
    , m_name(name)
{}

SqlSession::~SqlSession()
{
    close();
}

bool SqlSession::isOpen() const
{
    return m_db.isOpen();
}

void SqlSession::open(const DriverConnection &target, StatementLimits limits)
{
    if (target.driver == QLatin1String("QSQLITE") && !QFileInfo::exists(target.databaseName)) {
        // The driver would create an empty database in its place.
        throw SuiteError(QStringLiteral("The database file \"%1\" does not exist.")
                                 .arg(target.databaseName));
    }
    m_limits = limits;
    m_db = AddDriverDatabase(target, m_qtConnectionName);
    if (!m_db.isValid())
        throw SuiteError(
                QStringLiteral("Provider cannot be found. It may not be properly installed."));
    QString options = target.connectOptions;
    if (target.driver == QLatin1String("QSQLITE") && m_limits.lockTimeoutMs > 0)
        options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_limits.lockTimeoutMs);
    m_db.setConnectOptions(options);
    m_dialect = target.dialect;
    m_inTransaction = false;
    if (m_dialect == SqlDialect::PostgreSQL) {
        openWithServerSettings(options);
    } else {
        openDriver();
        applySessionLimits();
    }
    if (m_dialect == SqlDialect::SQLite) {
        QSqlQuery wal(m_db);
        wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
}

void SqlSession::openDriver()
{
    if (!m_db.open()) {
        const QString error = SqlErrorText(m_db.lastError());
        qCWarning(lcDb) << m_name << "cannot be opened:" << error;
        throw SuiteError(error);
    }
}

// What the kiosk's PostgreSQL sessions run with: date-times travel as instants, so the server
// must read them in the kiosk's own zone; the lock and statement limits; and statements kept
// prepared planned once, for any value (otherwise the server plans each of their first five runs
// anew, and the first patients after a start wait for it).
std::vector<ServerSetting> SqlSession::serverSettings() const
{
    std::vector<ServerSetting> settings;
    const QString zone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
    if (!zone.isEmpty())
        settings.push_back({QStringLiteral("TimeZone"), zone});
    settings.push_back({QStringLiteral("lock_timeout"), QString::number(m_limits.lockTimeoutMs)});
    settings.push_back(
            {QStringLiteral("statement_timeout"), QString::number(m_limits.statementTimeoutMs)});
    settings.push_back({QStringLiteral("plan_cache_mode"), QStringLiteral("force_generic_plan")});
    return settings;
}

// The settings travel in the connection's start-up message, which costs no statement (each
// statement outside a transaction is a transaction of its own to the server). A server that
// refuses one of them refuses the connection: it is opened again without them and each is set
// on its own, so that a zone or limit the server does not take never keeps the kiosk out.
void SqlSession::openWithServerSettings(const QString &options)
{
    const std::vector<ServerSetting> settings = serverSettings();
    const QString startup = StartupOptions(settings);
    if (startup.isEmpty()) {
        openDriver();
        setOneByOne(settings);
        return;
    }
    m_db.setConnectOptions(options + QLatin1Char(' ') + startup);
    if (m_db.open())
        return;
    const QString error = SqlErrorText(m_db.lastError());
    const bool refusedSetting
            = std::any_of(settings.begin(), settings.end(), [&](const ServerSetting &setting) {
                  return error.contains(QLatin1Char('"') + setting.name + QLatin1Char('"'));
              });
    if (!refusedSetting) {
        qCWarning(lcDb) << m_name << "cannot be opened:" << error;
        throw SuiteError(error);
    }
    qCWarning(lcDb) << m_name << "the server refused a session setting:" << error;
    m_db.setConnectOptions(options);
    openDriver();
    setOneByOne(settings);
}

void SqlSession::setOneByOne(const std::vector<ServerSetting> &settings)
{
    for (const ServerSetting &setting : settings) {
        QSqlQuery set(m_db);
        set.prepare(QStringLiteral("SELECT set_config(?, ?, false)"));
        set.addBindValue(setting.name);
        set.addBindValue(setting.value);
        if (!set.exec())
            qCWarning(lcDb) << m_name << setting.name
                            << "not set:" << SqlErrorText(set.lastError());
    }
}

// Lock limits the server keeps for the whole session where they are set by a statement; ODBC
// takes its limit per statement instead (applyStatementLimit), PostgreSQL with the connection.
void SqlSession::applySessionLimits()
{
    if (m_dialect == SqlDialect::SqlServer && m_limits.lockTimeoutMs > 0) {
        QSqlQuery limits(m_db);
        if (!limits.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(m_limits.lockTimeoutMs)))
            qCWarning(lcDb) << m_name << "lock limit not set:" << SqlErrorText(limits.lastError());
    }
}

void SqlSession::applyStatementLimit(QSqlQuery &prepared) const
{
    const bool perStatement = m_dialect == SqlDialect::SqlServer || m_dialect == SqlDialect::Odbc;
    if (!perStatement || m_limits.statementTimeoutMs <= 0)
        return;
    // ODBC counts whole seconds; a limit below one second still gets one.
    const int seconds = qMax(1, (m_limits.statementTimeoutMs + 999) / 1000);
    if (!SetOdbcQueryTimeout(prepared, seconds))
        qCWarning(lcDb) << m_name << "the ODBC driver takes no query time-out";
}

void SqlSession::dropStatements()
{
    m_kept.clear();
}

// The kept statements go after the driver: the server drops a session's prepared statements as
// it ends, and a statement let go of while its driver is there would cost a round trip each.
void SqlSession::close()
{
    if (m_db.isValid()) {
        if (m_db.isOpen()) {
            if (m_inTransaction)
                m_db.rollback();
            m_db.close();
        }
        m_inTransaction = false;
        // Qt removes a connection cleanly only once no handle of it is left.
        m_db = QSqlDatabase();
    }
    if (QSqlDatabase::contains(m_qtConnectionName))
        QSqlDatabase::removeDatabase(m_qtConnectionName);
    dropStatements();
}

void SqlSession::begin(bool write)
{
    countStatement();
    if (!write || m_dialect != SqlDialect::SQLite) {
        if (!m_db.transaction())
            throw SuiteError(SqlErrorText(m_db.lastError()));
        m_inTransaction = true;
        return;
    }
    // On SQLite a transaction that is going to write takes the write lock at once.
    bool fresh = false;
    QSqlQuery &beginWrite
            = kept(kSessionOwner, kBeginImmediate, QString::fromLatin1(kBeginImmediate), &fresh);
    const bool begun = beginWrite.exec();
    const QString error = begun ? QString() : SqlErrorText(beginWrite.lastError());
    beginWrite.finish();
    if (!begun)
        throw SuiteError(error);
    m_inTransaction = true;
}

void SqlSession::commit()
{
    countStatement();
    if (!m_db.commit()) {
        const QString error = SqlErrorText(m_db.lastError());
        // A failed commit leaves nothing to commit; the caller starts over.
        m_db.rollback();
        m_inTransaction = false;
        throw SuiteError(error);
    }
    m_inTransaction = false;
}

void SqlSession::rollback()
{
    m_inTransaction = false;
    countStatement();
    if (!m_db.rollback())
        throw SuiteError(SqlErrorText(m_db.lastError()));
}

void SqlSession::rollbackQuietly() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    countStatement();
    m_db.rollback();
}

QSqlQuery &SqlSession::kept(quint64 owner, const QByteArray &key, const QString &text, bool *fresh)
{
    Kept &statement = m_kept[owner][key];
    *fresh = !statement.query || !statement.prepared || (!text.isEmpty() && statement.text != text);
    if (!*fresh)
        return *statement.query;
    if (text.isEmpty()) {
        drop(owner, key);
        throw SuiteError(QStringLiteral("The statement is no longer prepared."));
    }
    statement.query = std::make_unique<QSqlQuery>(m_db);
    statement.query->setForwardOnly(true);
    statement.text = text;
    statement.prepared = true;
    if (!statement.query->prepare(text)) {
        const QString error = SqlErrorText(statement.query->lastError());
        drop(owner, key);
        throw SuiteError(error);
    }
    applyStatementLimit(*statement.query);
    return *statement.query;
}

QSqlQuery &SqlSession::unprepared(quint64 owner, const QByteArray &key)
{
    Kept &statement = m_kept[owner][key];
    statement.query = std::make_unique<QSqlQuery>(m_db);
    statement.query->setForwardOnly(true);
    statement.text.clear();
    statement.prepared = false;
    return *statement.query;
}

void SqlSession::drop(quint64 owner, const QByteArray &key)
{
    const auto found = m_kept.find(owner);
    if (found == m_kept.end())
        return;
    found->second.erase(key);
    if (found->second.empty())
        m_kept.erase(found);
}

void SqlSession::forget(quint64 owner)
{
    m_kept.erase(owner);
}
