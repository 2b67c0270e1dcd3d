/*
 * Reads and writes the rows of FIELDCOUNTERS through two queries. Integer settings are keyed by
 * TABLENAME and FIELDNAME and hold their value in COUNTER; text settings are keyed by TABLENAME
 * alone and hold their text in FIELDNAME. Each single-setting call starts a fresh transaction with
 * beginFresh, locates its row, and ends by closing the query and rolling back quietly, so no
 * transaction stays open. Writes go through writeWithRetry, which repeats the whole read-and-write
 * after a row conflict. ReadSections fetches whole sections in one statement into
 * SettingsCounters, which KeptSettings holds for up to its longest age before reading again.
 */
#include "booking/settings_store.h"

#include "core/clock.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <functional>
#include <optional>

namespace {

// Column names, used both to locate rows and to read or set their fields.
const QString kTableName = QStringLiteral("TABLENAME");
const QString kFieldName = QStringLiteral("FIELDNAME");
const QString kCounter = QStringLiteral("COUNTER");

// The sentences passed as `what` to the failure reporter; they are decoded as UTF-8 where they are
// used.
const char *const kReadFailure = "Det gick inte att hämta värdet!";
const char *const kWriteFailure = "Det gick inte att spara värdet!";

// The default reporter shows the sentence, a blank line, then the error text, as a warning flagged
// for staff attention.
void showFailure(const QString &what, const SuiteError &error)
{
    ShowPlainMessage(what + QStringLiteral("\r\r") + error.message(),
                     QStringLiteral("Information"),
                     MessageKind::Warning,
                     ForStaff{Attention::kSettingsUnreadable});
}

enum class Access { Read, Write };

// Rolls back what is open and begins the call's own transaction. A writer takes the write lock
// at once: on SQLite a transaction that read first cannot write once another connection has
// written since, and would fail at once instead of waiting its turn.
void beginFresh(SqlConnection *connection, Access access)
{
    if (!connection)
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    // Any transaction left open by an earlier call is discarded, so what follows reads in a
    // transaction of this call's own.
    if (connection->InTransaction())
        connection->RollbackTrans();
    if (access == Access::Write)
        connection->BeginWriteTrans();
    else
        connection->BeginTrans();
}

// Undoes a failed write attempt. A pending edit or insert is cancelled, the query is closed and
// the transaction is rolled back, so the next attempt in writeWithRetry starts again from a fresh
// read.
void abandonWrite(TVXAdoQuery *query)
{
    if (query->State() == DataSetState::Edit || query->State() == DataSetState::Insert)
        query->Cancel();
    query->Close();
    if (query->connection())
        query->connection()->RollbackQuietly();
}

// Another workstation wrote the row between this one's read and its write (a server database
// takes no lock for the read); reading it again and writing over it is what the later writer
// means. Two kiosks starting together write the same rows.
constexpr int kWriteAttempts = 3;

// A conflict is recognised only by the error text containing one of the two known conflict
// messages; any other error ends the write at once.
bool isRowConflict(const SuiteError &error)
{
    const QString message = error.message();
    return message.contains(kRowConflictEnglish) || message.contains(kRowConflictSwedish);
}

// Runs a write, again after a row conflict; returns the error that ended it, if any.
std::optional<SuiteError> writeWithRetry(TVXAdoQuery *query, const std::function<void()> &write)
{
    // Each failure is abandoned before the decision to retry is made. A non-conflict error returns
    // on its first occurrence; conflicts are retried, and a conflict on attempt 3 is returned. The
    // lambda passed in must redo the locate itself, because every attempt starts from a closed
    // query.
    for (int attempt = 1;; ++attempt) {
        try {
            write();
            return std::nullopt;
        } catch (const SuiteError &error) {
            abandonWrite(query);
            if (attempt == kWriteAttempts || !isRowConflict(error))
                return error;
        }
    }
}

// Begins the call's transaction and opens the rows of the setting, on the one that matches.
bool locateSetting(TVXAdoQuery *iniData,
                   const QString &section,
                   const QString &key,
                   Access access = Access::Read)
{
    // Parameters narrow the rows to the section and key, and Locate then settles on the first
    // case-insensitive match. It returns false when no row exists, leaving the query open inside
    // the transaction so the caller can insert.
    beginFresh(iniData->connection(), access);
    // The query is closed before its parameters change, so Open runs with the new values.
    iniData->Close();
    iniData->setParameter(QStringLiteral("tablename"), section);
    iniData->setParameter(QStringLiteral("fieldname"), key);
    iniData->Open();
    return iniData->Locate(kTableName + QLatin1Char(';') + kFieldName,
                           {section, key},
                           LocateOption::CaseInsensitive);
}

// The text form binds only tablename and matches on TABLENAME alone, so the first such row wins
// whatever its FIELDNAME.
bool locateTextSetting(TVXAdoQuery *iniData2, const QString &key, Access access = Access::Read)
{
    beginFresh(iniData2->connection(), access);
    iniData2->Close();
    iniData2->setParameter(QStringLiteral("tablename"), key);
    iniData2->Open();
    return iniData2->Locate(kTableName, {key}, LocateOption::CaseInsensitive);
}

// Used on both the success and the failure path of a read, so a read never leaves a transaction
// open.
void endRead(TVXAdoQuery *query)
{
    query->Close();
    if (query->connection())
        query->connection()->RollbackQuietly();
}

} // namespace

namespace {
// Both parts are upper-cased and joined by a newline. So ("Kiosk","Delay") and ("KIOSK","delay")
// share one entry, while ("AB","C") and ("A","BC") stay apart.
QString counterKey(const QString &section, const QString &key)
{
    return section.toUpper() + QLatin1Char('\n') + key.toUpper();
}
} // namespace

int SettingsCounters::counter(const QString &section, const QString &key) const
{
    // A setting that was never added gives -1.
    return m_counters.value(counterKey(section, key), -1);
}

void SettingsCounters::add(const QString &section, const QString &key, int counter)
{
    const QString at = counterKey(section, key);
    // When rows differ only in case, the one read first stays, as Locate would pick it.
    if (!m_counters.contains(at))
        m_counters.insert(at, counter);
}

// Failures go to the message box until setFailureReporter replaces it.
SettingsStore::SettingsStore(TVXAdoQuery *iniData, TVXAdoQuery *iniData2)
    : m_failureReporter(&showFailure)
    , m_iniData(iniData)
    , m_iniData2(iniData2)
{}

SettingsStore::~SettingsStore() = default;

SettingsCounters SettingsStore::ReadSections(const QStringList &sections)
{
    SqlConnection *connection = m_iniData->connection();
    if (!connection)
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    // Created on first use and reused by later calls, so its prepared statement can be kept.
    if (!m_sections) {
        m_sections = std::make_unique<TVXAdoQuery>();
        m_sections->setObjectName(QStringLiteral("FieldCountersOfSections"));
    }
    TVXAdoQuery &query = *m_sections;
    QStringList names;
    // One upper-cased placeholder per section. For example, two sections give "UPPER(:section0),
    // UPPER(:section1)", compared against UPPER(TABLENAME).
    for (qsizetype i = 0; i < sections.size(); ++i)
        names << QStringLiteral("UPPER(:section%1)").arg(i);
    const QStringList sql{QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS"),
                          QStringLiteral("WHERE UPPER(TABLENAME) IN (%1)").arg(names.join(u", "))};
    query.setConnection(connection);
    // The statement stays as it is, and prepared, while the number of sections does.
    if (query.SQL() != sql)
        query.setSQL(sql);
    for (qsizetype i = 0; i < sections.size(); ++i)
        query.setParameter(QStringLiteral("section%1").arg(i), sections.at(i));
    // A reader ends with no transaction open; one left open goes in the same round trip.
    connection->RollbackQuietly();
    SettingsCounters counters;
    // No transaction is begun here. On failure the query is closed and the error rethrown; the
    // caller may pass it to ReportReadFailure.
    try {
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            counters.add(query.FieldByName(kTableName).AsString(),
                         query.FieldByName(kFieldName).AsString(),
                         query.FieldByName(kCounter).AsInteger());
        }
    } catch (const SuiteError &) {
        query.Close();
        throw;
    }
    query.Close();
    return counters;
}

void SettingsStore::ReportReadFailure(const SuiteError &error)
{
    reportReadFailure(error);
}

KeptSettings::KeptSettings(Reader read, std::chrono::seconds longestAge)
    : m_read(std::move(read))
    , m_longestAge(longestAge)
{}

// Fresh only after a read of the same section, compared without case, whose age in whole seconds
// lies in [0, longest age). With the default 60 s, a read 59 s ago is used and a read 60 s ago is
// read again.
bool KeptSettings::fresh(const QString &section) const
{
    if (!m_readAt.isValid() || section.compare(m_section, Qt::CaseInsensitive) != 0)
        return false;
    const qint64 age = m_readAt.secsTo(Clock::current().now());
    // A clock set back counts as old.
    return age >= 0 && age < m_longestAge.count();
}

// Only one section is kept, so asking for another one replaces it. If the reader throws, keep is
// not reached: the old contents stay and the error propagates.
int KeptSettings::counter(const QString &section, const QString &key)
{
    if (!fresh(section))
        keep(section, m_read({section}));
    return m_counters.counter(section, key);
}

// Handing over a read also restarts its age.
void KeptSettings::keep(const QString &section, const SettingsCounters &counters)
{
    m_section = section;
    m_counters = counters;
    m_readAt = Clock::current().now();
}

void KeptSettings::renew()
{
    // After forget or before any read, the time is invalid, so nothing is read.
    if (m_readAt.isValid())
        keep(m_section, m_read({m_section}));
}

void KeptSettings::forget()
{
    // Only the time is cleared: the next counter call reads again, and renew does nothing until
    // then.
    m_readAt = QDateTime();
}

void SettingsStore::setFailureReporter(FailureReporter reporter)
{
    // An empty reporter brings back the default message box.
    m_failureReporter = reporter ? std::move(reporter) : FailureReporter(&showFailure);
}

void SettingsStore::reportReadFailure(const SuiteError &error)
{
    m_failureReporter(QString::fromUtf8(kReadFailure), error);
}

void SettingsStore::reportWriteFailure(const SuiteError &error)
{
    m_failureReporter(QString::fromUtf8(kWriteFailure), error);
}

int SettingsStore::ReadFieldCounter(const QString &section, const QString &key)
{
    // -1 stays the result when no row matches. A failure closes the query, rolls back and is
    // rethrown.
    int result = -1;
    try {
        if (locateSetting(m_iniData, section, key))
            result = m_iniData->FieldByName(kCounter).AsInteger();
    } catch (const SuiteError &) {
        endRead(m_iniData);
        throw;
    }
    endRead(m_iniData);
    return result;
}

// Errors are reported and turned into -1, so a caller cannot tell a failed read from a missing
// setting.
int SettingsStore::GetFieldCounter(const QString &section, const QString &key)
{
    try {
        return ReadFieldCounter(section, key);
    } catch (const SuiteError &error) {
        reportReadFailure(error);
    }
    return -1;
}

void SettingsStore::SetFieldCounter(const QString &section, const QString &key, int value)
{
    // The whole locate, edit or insert, post and commit runs inside the retry, so a conflict at
    // any of these steps repeats from a fresh read. A final failure is reported, not thrown.
    const auto failure = writeWithRetry(m_iniData, [&] {
        if (locateSetting(m_iniData, section, key, Access::Write)) {
            m_iniData->Edit();
        } else {
            // A missing setting is inserted with its section and key, then given the value below.
            m_iniData->Insert();
            m_iniData->FieldByName(kTableName).setValue(section);
            m_iniData->FieldByName(kFieldName).setValue(key);
        }
        m_iniData->FieldByName(kCounter).setValue(value);
        m_iniData->Post();
        m_iniData->connection()->CommitTrans();
        m_iniData->Close();
    });
    if (failure)
        reportWriteFailure(*failure);
}

// Gives an empty text when the row is missing or the read fails. endRead runs on both paths
// because the catch does not rethrow.
QString SettingsStore::GetFieldCounterName(const QString &key)
{
    QString result;
    try {
        if (locateTextSetting(m_iniData2, key))
            result = m_iniData2->FieldByName(kFieldName).AsString();
    } catch (const SuiteError &error) {
        reportReadFailure(error);
        result.clear();
    }
    endRead(m_iniData2);
    return result;
}

void SettingsStore::SetFieldCounterName(const QString &key, const QString &text)
{
    const auto failure = writeWithRetry(m_iniData2, [&] {
        if (locateTextSetting(m_iniData2, key, Access::Write)) {
            m_iniData2->Edit();
        } else {
            m_iniData2->Insert();
            m_iniData2->FieldByName(kTableName).setValue(key);
        }
        m_iniData2->FieldByName(kFieldName).setValue(text);
        // Every write of a text setting also sets its COUNTER to 0.
        m_iniData2->FieldByName(kCounter).setValue(0);
        m_iniData2->Post();
        m_iniData2->connection()->CommitTrans();
        m_iniData2->Close();
    });
    if (failure)
        reportWriteFailure(*failure);
}
