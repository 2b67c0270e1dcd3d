#include "booking/settings_store.h"

#include "suite/messages.h"
#include "suite/sql_connection.h"
#include "suite/suite_error.h"
#include "suite/vx_ado_query.h"

namespace {

const QString kTableName = QStringLiteral("TABLENAME");
const QString kFieldName = QStringLiteral("FIELDNAME");
const QString kCounter = QStringLiteral("COUNTER");

void showFailure(const char *what, const SuiteError &error)
{
    ShowPlainMessage(QString::fromUtf8(what) + QStringLiteral("\r\r") + error.message(),
                     QStringLiteral("Information"), MessageKind::Warning);
}

void showReadFailure(const SuiteError &error)
{
    showFailure("Det gick inte att hämta värdet!", error);
}

void showWriteFailure(const SuiteError &error)
{
    showFailure("Det gick inte att spara värdet!", error);
}

void rollBackQuietly(SqlConnection *connection)
{
    if (!connection || !connection->InTransaction())
        return;
    try {
        connection->RollbackTrans();
    } catch (const SuiteError &) {
    }
}

// Rolls back what is open and begins the call's own transaction.
void beginFresh(SqlConnection *connection)
{
    if (!connection)
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    if (connection->InTransaction())
        connection->RollbackTrans();
    connection->BeginTrans();
}

void abandonWrite(TVXAdoQuery *query)
{
    if (query->State() == DataSetState::Edit || query->State() == DataSetState::Insert)
        query->Cancel();
    query->Close();
    rollBackQuietly(query->connection());
}

} // namespace

SettingsStore::SettingsStore(TVXAdoQuery *iniData, TVXAdoQuery *iniData2)
    : m_iniData(iniData)
    , m_iniData2(iniData2)
{}

int SettingsStore::GetFieldCounter(const QString &section, const QString &key)
{
    int result = -1;
    try {
        beginFresh(m_iniData->connection());
        m_iniData->Close();
        m_iniData->setParameter(QStringLiteral("tablename"), section);
        m_iniData->setParameter(QStringLiteral("fieldname"), key);
        m_iniData->Open();
        if (m_iniData->Locate(kTableName + QLatin1Char(';') + kFieldName, {section, key},
                              LocateOption::CaseInsensitive)) {
            result = m_iniData->FieldByName(kCounter).AsInteger();
        }
        m_iniData->Close();
    } catch (const SuiteError &error) {
        m_iniData->Close();
        showReadFailure(error);
        result = -1;
    }
    rollBackQuietly(m_iniData->connection());
    return result;
}

void SettingsStore::SetFieldCounter(const QString &section, const QString &key, int value)
{
    try {
        beginFresh(m_iniData->connection());
        m_iniData->Close();
        m_iniData->setParameter(QStringLiteral("tablename"), section);
        m_iniData->setParameter(QStringLiteral("fieldname"), key);
        m_iniData->Open();
        if (m_iniData->Locate(kTableName + QLatin1Char(';') + kFieldName, {section, key},
                              LocateOption::CaseInsensitive)) {
            m_iniData->Edit();
        } else {
            m_iniData->Insert();
            m_iniData->FieldByName(kTableName).setValue(section);
            m_iniData->FieldByName(kFieldName).setValue(key);
        }
        m_iniData->FieldByName(kCounter).setValue(value);
        m_iniData->Post();
        m_iniData->connection()->CommitTrans();
        m_iniData->Close();
    } catch (const SuiteError &error) {
        abandonWrite(m_iniData);
        showWriteFailure(error);
    }
}

QString SettingsStore::GetFieldCounterName(const QString &key)
{
    QString result;
    try {
        beginFresh(m_iniData2->connection());
        m_iniData2->Close();
        m_iniData2->setParameter(QStringLiteral("tablename"), key);
        m_iniData2->Open();
        if (m_iniData2->Locate(kTableName, {key}, LocateOption::CaseInsensitive))
            result = m_iniData2->FieldByName(kFieldName).AsString();
        m_iniData2->Close();
    } catch (const SuiteError &error) {
        m_iniData2->Close();
        showReadFailure(error);
        result.clear();
    }
    rollBackQuietly(m_iniData2->connection());
    return result;
}

void SettingsStore::SetFieldCounterName(const QString &key, const QString &text)
{
    try {
        beginFresh(m_iniData2->connection());
        m_iniData2->Close();
        m_iniData2->setParameter(QStringLiteral("tablename"), key);
        m_iniData2->Open();
        if (m_iniData2->Locate(kTableName, {key}, LocateOption::CaseInsensitive)) {
            m_iniData2->Edit();
        } else {
            m_iniData2->Insert();
            m_iniData2->FieldByName(kTableName).setValue(key);
        }
        m_iniData2->FieldByName(kFieldName).setValue(text);
        m_iniData2->FieldByName(kCounter).setValue(0);
        m_iniData2->Post();
        m_iniData2->connection()->CommitTrans();
        m_iniData2->Close();
    } catch (const SuiteError &error) {
        abandonWrite(m_iniData2);
        showWriteFailure(error);
    }
}
