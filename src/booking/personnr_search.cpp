#include "booking/personnr_search.h"

#include "suite/kiosk_log.h"
#include "suite/sql_connection.h"
#include "suite/suite_error.h"
#include "suite/vx_ado_query.h"

namespace {

struct TriggerProbe
{
    QString sql;
    int triggers; // rows the database answers with when the table is kept
};

// How each database lists the triggers on KUNDER that keep the pieces.
QList<TriggerProbe> triggerProbes(SqlDialect dialect)
{
    const TriggerProbe sqlite{
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' "
                           "AND UPPER(tbl_name) = 'KUNDER' "
                           "AND UPPER(name) LIKE 'KUNDER\\_PERSONNRNYCKLAR\\_%' ESCAPE '\\'"),
            3};
    // One row per event: insert, update and delete.
    const TriggerProbe standard{
            QStringLiteral("SELECT trigger_name FROM information_schema.triggers "
                           "WHERE UPPER(event_object_table) = 'KUNDER' "
                           "AND UPPER(trigger_name) = 'KUNDER_PERSONNRNYCKLAR'"),
            3};
    const TriggerProbe sqlServer{
            QStringLiteral("SELECT name FROM sys.triggers WHERE OBJECT_NAME(parent_id) = 'KUNDER' "
                           "AND name = 'KUNDER_PERSONNRNYCKLAR'"),
            1};
    switch (dialect) {
    case SqlDialect::SQLite:
        return {sqlite};
    case SqlDialect::PostgreSQL:
        return {standard};
    case SqlDialect::SqlServer:
        return {sqlServer};
    case SqlDialect::Odbc:
        break;
    }
    return {standard, sqlServer};
}

int rowsOf(SqlConnection *connection, const QString &sql)
{
    TVXAdoQuery probe;
    probe.setConnection(connection);
    probe.setFailureIsAnswer(true);
    probe.setSQL(sql);
    probe.Open();
    const int rows = probe.RecordCount();
    probe.Close();
    return rows;
}

} // namespace

bool PersonnrSearchIndexed(SqlConnection *connection)
{
    try {
        rowsOf(connection,
               QStringLiteral("SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR WHERE 1 = 0"));
    } catch (const SuiteError &) {
        return false;
    }
    for (const TriggerProbe &probe : triggerProbes(connection->dialect())) {
        try {
            return rowsOf(connection, probe.sql) >= probe.triggers;
        } catch (const SuiteError &) {
            // Not this kind of database: the next probe may know it.
        }
    }
    return false;
}

bool UsePersonnrSearch(NamedQueries &queries, SqlConnection *database1)
{
    const bool indexed = PersonnrSearchIndexed(database1);
    PrepareNamedQuery(*queries.wwQuery16,
                      indexed ? NamedQuerySql::wwQuery16Indexed : NamedQuerySql::wwQuery16,
                      database1);
    PrepareNamedQuery(*queries.Query2,
                      indexed ? NamedQuerySql::Query2Indexed : NamedQuerySql::Query2,
                      database1);
    if (!indexed)
        qCWarning(lcDb) << "KUNDER has no PERSONNRNYCKLAR table kept by its triggers: every "
                           "check-in reads all patients (schema/*-personnr-search.sql adds it)";
    return indexed;
}
