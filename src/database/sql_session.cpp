#include "database/sql_session.h"

#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/odbc_statement.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <atomic>

namespace {

const QByteArray kBeginImmediate = QByteArrayLiteral("BEGIN IMMEDIATE");
// The owner of the session's own statements.
constexpr quint64 kSessionOwner = 0;

std::atomic<quint64> g_statementOwner{0};

} // namespace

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
    m_db = QSqlDatabase::addDatabase(target.driver, m_qtConnectionName);
    if (!m_db.isValid())
        throw SuiteError(
                QStringLiteral("Provider cannot be found. It may not be properly installed."));
    m_db.setDatabaseName(target.databaseName);
    m_db.setHostName(target.hostName);
    if (target.port > 0)
        m_db.setPort(target.port);
    m_db.setUserName(target.userName);
    m_db.setPassword(target.password);
    QString options = target.connectOptions;
    if (target.driver == QLatin1String("QSQLITE") && m_limits.lockTimeoutMs > 0)
        options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_limits.lockTimeoutMs);
    m_db.setConnectOptions(options);
    if (!m_db.open()) {
        const QString error = SqlErrorText(m_db.lastError());
        qCWarning(lcDb) << m_name << "cannot be opened:" << error;
        throw SuiteError(error);
    }
    m_dialect = target.dialect;
    m_inTransaction = false;
    if (m_dialect == SqlDialect::SQLite) {
        QSqlQuery wal(m_db);
        wal.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    }
    if (m_dialect == SqlDialect::PostgreSQL) {
        // Date-times travel as instants; the server must read them in the kiosk's own zone.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        if (!zone.isEmpty()) {
            QSqlQuery setZone(m_db);
            setZone.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
            setZone.addBindValue(QString::fromLatin1(zone));
            setZone.exec();
        }
    }
    applySessionLimits();
}

// Lock and statement limits the server keeps for the whole session; ODBC takes its limit per
// statement instead (applyStatementLimit).
void SqlSession::applySessionLimits()
{
    if (m_dialect == SqlDialect::PostgreSQL) {
        QSqlQuery limits(m_db);
        limits.prepare(QStringLiteral("SELECT set_config('lock_timeout', ?, false), "
                                      "set_config('statement_timeout', ?, false)"));
        limits.addBindValue(QString::number(m_limits.lockTimeoutMs));
        limits.addBindValue(QString::number(m_limits.statementTimeoutMs));
        if (!limits.exec())
            qCWarning(lcDb) << m_name
                            << "statement limits not set:" << SqlErrorText(limits.lastError());
        // A statement kept prepared is planned once, for any value: otherwise the server plans
        // each of its first five runs anew, and the first patients after a start wait for it.
        QSqlQuery plans(m_db);
        if (!plans.exec(QStringLiteral("SET plan_cache_mode = force_generic_plan")))
            qCInfo(lcDb) << m_name << "the server plans prepared statements its own way:"
                         << SqlErrorText(plans.lastError());
    } else if (m_dialect == SqlDialect::SqlServer && m_limits.lockTimeoutMs > 0) {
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

void SqlSession::close()
{
    dropStatements();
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
