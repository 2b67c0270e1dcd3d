#pragma once

#include "database/sql_connection.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QSqlQuery;

// A setting of the server's for a whole session.
struct ServerSetting
{
    QString name;
    QString value;
};

// The settings as the conninfo key "options" of a PostgreSQL connection carries them; empty when
// a value would need escaping there.
QString StartupOptions(const std::vector<ServerSetting> &settings);

// A number of its own for a holder of statements kept on a session (never 0, the session's).
quint64 NewStatementOwner();

// One opened connection to the database as the thread that owns it sees it: the driver's
// connection, its transaction and the statements kept prepared on it for their owners (the
// queries of the user-interface thread, each known by a number). Used only on that thread.
class SqlSession
{
public:
    SqlSession(const QString &qtConnectionName, const QString &name);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    // Opens the driver's connection and sets the session up; throws SuiteError.
    void open(const DriverConnection &target, StatementLimits limits);
    // Rolls back what is open, lets go of every statement and closes the connection.
    void close();
    bool isOpen() const;

    QSqlDatabase &database() { return m_db; }
    SqlDialect dialect() const { return m_dialect; }
    const QString &name() const { return m_name; }

    // Each throws SuiteError with the database's message.
    void begin(bool write);
    void commit();
    void rollback();
    void rollbackQuietly() noexcept;
    bool inTransaction() const { return m_inTransaction; }

    // The owner's statement under a key, kept prepared: prepared anew when its text is another
    // (an empty text asks for the one kept). fresh tells whether it was prepared now. Throws
    // SuiteError when the database refuses it.
    QSqlQuery &kept(quint64 owner, const QByteArray &key, const QString &text, bool *fresh);
    // A statement of the owner's that runs its text as it stands (nothing to bind); it takes the
    // key's place.
    QSqlQuery &unprepared(quint64 owner, const QByteArray &key);
    void drop(quint64 owner, const QByteArray &key);
    // Every statement of the owner.
    void forget(quint64 owner);
    // Bounds a prepared statement where the driver takes its limit per statement (ODBC).
    void applyStatementLimit(QSqlQuery &prepared) const;

    // Statements sent to the database since the session opened (transaction control included):
    // each is a round trip to a server across the network.
    void countStatement() { ++m_statementsSent; }
    quint64 statementsSent() const { return m_statementsSent; }

private:
    struct Kept
    {
        std::unique_ptr<QSqlQuery> query;
        QString text;
        bool prepared = false;
    };
    void openDriver();
    void openWithServerSettings(const QString &options);
    std::vector<ServerSetting> serverSettings() const;
    void setOneByOne(const std::vector<ServerSetting> &settings);
    void applySessionLimits();
    void dropStatements();

    QString m_qtConnectionName;
    QString m_name;
    QSqlDatabase m_db;
    SqlDialect m_dialect = SqlDialect::SQLite;
    StatementLimits m_limits;
    bool m_inTransaction = false;
    quint64 m_statementsSent = 0;
    std::unordered_map<quint64, std::map<QByteArray, Kept>> m_kept;
};
