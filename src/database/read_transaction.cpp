/*
 * ReadTransaction keeps the connection only when it is connected and has no transaction of its
 * own; otherwise m_connection is null and every member does nothing. The constructor begins the
 * transaction, renew rolls back and begins again, and the destructor rolls back quietly.
 */
#include "database/read_transaction.h"

#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"

ReadTransaction::ReadTransaction(SqlConnection *connection)
    : m_connection(connection && connection->Connected() && !connection->InTransaction()
                           ? connection
                           : nullptr)
{
    begin();
}

ReadTransaction::~ReadTransaction()
{
    if (m_connection)
        m_connection->RollbackQuietly();
}

void ReadTransaction::renew()
{
    if (!m_connection)
        return;
    m_connection->RollbackQuietly();
    begin();
}

void ReadTransaction::begin()
{
    if (!m_connection)
        return;
    try {
        m_connection->BeginTrans();
    } catch (const SuiteError &error) {
        qCInfo(lcDb).noquote() << "read without a transaction:" << error.message();
        // Cleared so that the destructor and renew never roll back a transaction this object did
        // not begin.
        m_connection = nullptr;
    }
}
