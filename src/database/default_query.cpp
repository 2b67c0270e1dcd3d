/*
 * Keeps one process-wide TVXAdoQuery in g_defaultQuery. CreateDefaultQuery makes it,
 * FreeDefaultQuery destroys it, and DefaultQuery hands out its raw pointer. OpenQuery only borrows
 * the default query's connection, for a new query that the caller owns. GetFieldCounter runs its
 * statement on the default query itself. Both catch SuiteError and report it to staff instead of
 * passing it on.
 */
#include "database/default_query.h"

#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/sql_connection.h"

namespace {

// Owns the default query. Pointers handed out by CreateDefaultQuery or DefaultQuery dangle once it
// is reset or replaced.
std::unique_ptr<TVXAdoQuery> g_defaultQuery;

// Blank once spaces and control characters are taken off both ends.
bool isBlankKey(const QString &key)
{
    for (const QChar c : key) {
        if (c > QLatin1Char(' '))
            return false;
    }
    return true;
}

} // namespace

TVXAdoQuery *CreateDefaultQuery(SqlConnection *connection)
{
    // A second call destroys the query created before it.
    g_defaultQuery = std::make_unique<TVXAdoQuery>();
    g_defaultQuery->setObjectName(QStringLiteral("DefaultQuery"));
    g_defaultQuery->setConnection(connection);
    return g_defaultQuery.get();
}

void FreeDefaultQuery()
{
    g_defaultQuery.reset();
}

TVXAdoQuery *DefaultQuery()
{
    return g_defaultQuery.get();
}

std::unique_ptr<TVXAdoQuery> OpenQuery(const QString &sql, bool editable)
{
    try {
        SqlConnection *connection = g_defaultQuery ? g_defaultQuery->connection() : nullptr;
        if (!connection)
            throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
        auto query = std::make_unique<TVXAdoQuery>();
        query->setConnection(connection);
        // The transaction is left open on return; the query reads inside it.
        if (!connection->InTransaction())
            connection->BeginTrans();
        query->setLockType(editable ? LockType::Optimistic : LockType::ReadOnly);
        query->addSQL(sql);
        query->Open();
        return query;
    } catch (const SuiteError &error) {
        ShowError(QueryFailureText(sql, error.message()), ForStaff{});
        // Callers get nullptr on any SuiteError, so they must check the result before use.
        return nullptr;
    }
}

namespace VeltrixTools {

int GetFieldCounter(const QString &section, const QString &key)
{
    if (isBlankKey(section) || isBlankKey(key))
        return -1;
    TVXAdoQuery *query = g_defaultQuery.get();
    SqlConnection *connection = query ? query->connection() : nullptr;
    int result = -1;
    try {
        if (!query)
            throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
        // Any transaction already open on the shared connection is rolled back, and work pending
        // in it is discarded, so the read runs in a transaction of its own.
        if (connection && connection->InTransaction())
            connection->RollbackTrans();
        if (connection)
            connection->BeginTrans();
        // Keys are compared without regard to case on every database.
        query->setSQL(QStringLiteral(
                "SELECT * FROM FIELDCOUNTERS WHERE UPPER(TABLENAME) = UPPER(:tablename) "
                "AND UPPER(FIELDNAME) = UPPER(:fieldname)"));
        query->setParameter(QStringLiteral("tablename"), section);
        query->setParameter(QStringLiteral("fieldname"), key);
        query->Open();
        // Locate checks the selected row against section and key once more. When no row matches,
        // COUNTER is not read and the result stays -1.
        if (query->Locate(QStringLiteral("TABLENAME;FIELDNAME"),
                          {section, key},
                          LocateOption::CaseInsensitive))
            result = query->FieldByName(QStringLiteral("COUNTER")).AsInteger();
        query->Close();
    } catch (const SuiteError &error) {
        if (query)
            query->Close();
        ShowNotice(Translate(QStringLiteral("Det gick inte att hämta värdet!"))
                           + QStringLiteral("\r\r") + error.message(),
                   ForStaff{Attention::kSettingsUnreadable});
        result = -1;
    }
    // Runs after success and after failure alike; RollbackQuietly does nothing when no transaction
    // is open.
    if (connection)
        connection->RollbackQuietly();
    return result;
}

} // namespace VeltrixTools
