/*
 * Runs a statement with positional parameters on a connection's thread, and holds its result in
 * memory as a navigable, editable dataset. setSQL parses the text once into positional SQL and an
 * ordered list of names. run binds values in that order, executes through SqlConnection::Run, and
 * returns rows, plus a fresh column record when one is needed; takeRecord turns that record into
 * an upper-case name index. Open, navigation and edits then work only on m_rows, keeping
 * m_current, m_bof and m_eof together, while Post and UpdateBatch send changes through writeRow
 * and deleteRow. A master's afterScroll and afterClose reopen an open detail query.
 */
#include "database/vx_ado_query.h"

#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/suite_error.h"
#include "database/field_values.h"
#include "database/sql_connection.h"
#include "database/sql_session.h"
#include "database/sql_text.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace {

// The one key under which the read statement is kept for its owner, whether it is prepared or not.
const QByteArray kReadKey = QByteArrayLiteral("R");

const QString kClosedDataSet = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");
const QString kNoResultSet = QStringLiteral("CommandText does not return a result set");
const QString kNoBaseTable
        = QStringLiteral("Insufficient base table information for updating or refreshing");

} // namespace

using namespace SqlText;
using FieldValues::matches;

// --- TVXAdoQuery -----------------------------------------------------------------------------

TVXAdoQuery::TVXAdoQuery(QObject *parent)
    : DataRowSource(parent)
    , m_readOwner(NewStatementOwner())
    , m_writeOwner(NewStatementOwner())
{}

// Posts the release of the kept statements to the connection's thread.
TVXAdoQuery::~TVXAdoQuery()
{
    dropPrepared();
}

// Closes the query and drops the statements kept on the old connection before switching. The
// signal connections only clear the query's own bookkeeping when the connection closes or is
// destroyed, without posting anything to it.
void TVXAdoQuery::setConnection(SqlConnection *connection)
{
    if (m_connection == connection)
        return;
    Close();
    dropPrepared();
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection) {
        connect(m_connection, &SqlConnection::aboutToClose, this, &TVXAdoQuery::forgetPrepared);
        connect(m_connection, &QObject::destroyed, this, &TVXAdoQuery::forgetPrepared);
    }
}

// Re-parses on every change, but drops the kept statements only when the positional text or the
// parameter order differs, so setting the same text again keeps them prepared. Values already in
// m_parameters survive, and the updatable table is found again on the next write.
void TVXAdoQuery::setSQL(const QStringList &lines)
{
    Close();
    m_sql = lines;
    const ParsedStatement parsed = parseParameters(commandText());
    if (parsed.positional != m_positionalSql || parsed.names != m_parameterOrder)
        dropPrepared();
    m_positionalSql = parsed.positional;
    m_parameterOrder = parsed.names;
    m_parameterKeys.clear();
    // There is one key per occurrence, parallel to m_parameterOrder: "... :id OR x = :ID" gives
    // keys ID and ID, bound to both "?".
    for (const QString &name : std::as_const(m_parameterOrder))
        m_parameterKeys.append(name.toUpper());
    m_updatableTable.reset();
}

void TVXAdoQuery::addSQL(const QString &line)
{
    QStringList lines = m_sql;
    lines.append(line);
    setSQL(lines);
}

// Distinct names in the order they are first used, compared without case: ":a, :A, :b" gives a, b.
QStringList TVXAdoQuery::parameterNames() const
{
    QStringList names;
    for (const QString &name : m_parameterOrder) {
        if (!names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

void TVXAdoQuery::setParameter(const QString &name, const QVariant &value)
{
    // The statement's own key when it has the parameter: no upper-case copy on every call.
    for (const QString &key : std::as_const(m_parameterKeys)) {
        // A match is stored under the statement's key, so run finds it whatever case the caller
        // used.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            m_parameters.insert(key, value);
            return;
        }
    }
    // A name the statement lacks is still kept, so a parameter may be set before the statement
    // that uses it.
    m_parameters.insert(name.toUpper(), value);
}

QVariant TVXAdoQuery::parameter(const QString &name) const
{
    return m_parameters.value(name.toUpper());
}

// Only the previous master is disconnected. The refresh reopens this query only if it is open; a
// SuiteError from that reopen is shown to staff instead of escaping the master's signal, and the
// detail is left closed.
void TVXAdoQuery::setMasterSource(TVXAdoQuery *master)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (!m_master)
        return;
    auto refresh = [this] {
        if (!Active())
            return;
        Close();
        try {
            Open();
        } catch (const SuiteError &error) {
            ShowError(error.message(), ForStaff{});
        }
    };
    connect(m_master, &DataRowSource::afterScroll, this, refresh);
    connect(m_master, &DataRowSource::afterClose, this, refresh);
}

void TVXAdoQuery::setOnFilterRecord(std::function<bool(TVXAdoQuery &)> filter)
{
    m_filter = std::move(filter);
}

// False without a master; true when the master is closed, empty, or has no current row.
bool TVXAdoQuery::masterHasNoRow() const
{
    return m_master && (!m_master->Active() || m_master->IsEmpty() || m_master->RecNo() < 0);
}

void TVXAdoQuery::applyMasterParameters()
{
    if (!m_master)
        return;
    const bool noRow = masterHasNoRow();
    for (const QString &name : parameterNames()) {
        // When the master is closed, every parameter is set to NULL whether or not the master has
        // such a field. Otherwise only parameters named like a master field are set, and they get
        // NULL when the master has no current row.
        if (m_master->HasField(name) || (noRow && !m_master->Active()))
            setParameter(name, noRow ? QVariant() : m_master->currentFieldValue(name));
    }
}

// Lets go of the statements kept for the query on the connection's thread.
void TVXAdoQuery::dropPrepared()
{
    // The owner ids are captured by value because the posted lambda runs later on the connection's
    // thread. The local bookkeeping is cleared at once.
    if (m_connection) {
        m_connection->Post([read = m_readOwner, write = m_writeOwner](SqlSession &session) {
            session.forget(read);
            session.forget(write);
        });
    }
    forgetPrepared();
}

// The connection's statements go with it.
void TVXAdoQuery::forgetPrepared()
{
    // With m_recordText cleared, the next read asks for the column record again.
    m_writesKept.clear();
    m_recordText.clear();
}

// The statement's name, never its values: parameters may hold a personal number.
void TVXAdoQuery::logFailure(const QString &error) const
{
    // A query marked with setFailureIsAnswer logs nothing; run still throws the error.
    if (m_failureIsAnswer)
        return;
    qCWarning(lcDb).noquote() << "statement"
                              << (objectName().isEmpty() ? QStringLiteral("(unnamed)")
                                                         : objectName())
                              << "on" << (m_connection ? m_connection->objectName() : QString())
                              << "failed:" << error;
}

// Runs the statement on the connection's thread: kept prepared there while its text and the
// connection stay the same, and, for rows, read whole before the answer comes back.
TVXAdoQuery::RunResult TVXAdoQuery::run(bool forRows)
{
    // Throws before anything is sent when there is no connection or it is not connected.
    if (!m_connection || !m_connection->Connected())
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    // Master values go in first, so the binding loop below sees them.
    applyMasterParameters();
    // Nothing to bind: one round trip, and statements that cannot be prepared run too.
    const bool prepared
            = !m_parameterOrder.isEmpty() || m_connection->limitsNeedPreparedStatements();
    QVariantList values;
    values.reserve(m_parameterOrder.size());
    // Each "?" takes the value of its own name, so one missing value fails the whole run before
    // the thread is reached. A null QVariant that was set counts as a value.
    for (qsizetype i = 0; i < m_parameterKeys.size(); ++i) {
        const auto found = m_parameters.constFind(m_parameterKeys.at(i));
        if (found == m_parameters.cend())
            throw SuiteError(
                    QStringLiteral("Parameter '%1' has no value").arg(m_parameterOrder.at(i)));
        values.append(*found);
    }
    // The column record is asked for again when the connection's generation changed, when the text
    // differs from the one m_record came from, or when the statement is not prepared.
    const bool needRecord = forRows
                            && (m_recordGeneration != m_connection->generation()
                                || m_recordText != m_positionalSql || !prepared);
    const int knownColumns = int(m_record.count());
    // A detail whose master has no row still runs, which gives its columns, but it keeps no rows.
    const bool keepRows = forRows && !masterHasNoRow();
    // With a filter the rows it turns down do not count: all are read.
    const int maxRows = m_filter ? 0 : m_maxRecords;
    try {
        // Everything the lambda uses is captured by value, because it runs on the connection's
        // thread, not on the query's.
        return m_connection->Run([owner = m_readOwner,
                                  sql = m_positionalSql,
                                  values,
                                  prepared,
                                  forRows,
                                  needRecord,
                                  knownColumns,
                                  keepRows,
                                  maxRows](SqlSession &session) {
            bool fresh = true;
            // fresh starts as true, so an unprepared run always reads the record.
            QSqlQuery &query = prepared ? session.kept(owner, kReadKey, sql, &fresh)
                                        : session.unprepared(owner, kReadKey);
            // An unprepared run binds nothing: prepared is true whenever the statement has
            // parameters.
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i));
            session.countStatement();
            if (!(prepared ? query.exec() : query.exec(sql))) {
                const QString error = SqlErrorText(query.lastError());
                // The kept statement is dropped, so a failing one is not reused on the next run.
                session.drop(owner, kReadKey);
                throw SuiteError(error);
            }
            RunResult result;
            result.isSelect = query.isSelect();
            // ExecSQL, or a statement that gives no rows, only reports how many rows it touched.
            if (!forRows || !result.isSelect) {
                result.rowsAffected = query.numRowsAffected();
                query.finish();
                return result;
            }
            // A statement run again as prepared has the columns it had.
            int columns = knownColumns;
            // Without a fresh preparation or needRecord, the column count m_record already has is
            // reused.
            if (fresh || needRecord) {
                result.hasRecord = true;
                result.record = query.record();
                columns = int(result.record.count());
            }
            // A maxRows of 0 reads every row; with 5, it stops after 5 and the rest are never
            // fetched.
            while (keepRows && (maxRows == 0 || result.rows.size() < maxRows) && query.next()) {
                Row row;
                row.values.reserve(columns);
                for (int i = 0; i < columns; ++i)
                    row.values.append(query.value(i));
                // original keeps the values as read, which later writes use to name the row;
                // changed starts with one clear bit per column.
                row.original = row.values;
                row.changed = QBitArray(columns);
                result.rows.append(std::move(row));
            }
            query.finish();
            return result;
        });
    } catch (const SuiteError &error) {
        // Logged on the caller's thread, then rethrown unchanged.
        logFailure(error.message());
        throw;
    }
}

// A SELECT also runs here; its rows are not read, and the count is whatever the driver reports.
int TVXAdoQuery::ExecSQL()
{
    m_rowsAffected = run(false).rowsAffected;
    return m_rowsAffected;
}

// Opening an open query does nothing, so changed parameters take effect only after a Close. A
// statement without a result set throws after it has run, and the query stays closed. afterScroll
// follows afterOpen, so details load for the first row.
void TVXAdoQuery::Open()
{
    if (Active())
        return;
    RunResult result = run(true);
    if (!result.isSelect)
        throw SuiteError(kNoResultSet);
    takeRecord(result);
    takeRows(std::move(result.rows));
    m_state = DataSetState::Browse;
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit afterOpen();
    emit afterScroll();
}

// When two columns share a name without regard to case, the first one wins. The Locate cache is
// cleared because column positions may have moved.
void TVXAdoQuery::takeRecord(const RunResult &result)
{
    if (!result.hasRecord)
        return;
    m_record = result.record;
    m_fieldIndex.clear();
    m_locateFields.clear();
    for (int i = 0; i < m_record.count(); ++i) {
        const QString key = m_record.fieldName(i).toUpper();
        if (!m_fieldIndex.contains(key))
            m_fieldIndex.insert(key, i);
    }
    // Saves the text and generation that the next run compares in needRecord.
    m_recordText = m_positionalSql;
    m_recordGeneration = m_connection->generation();
}

// With a filter, each row is appended and made current in Browse state before the filter runs, so
// the filter can read it through FieldByName. The m_maxRecords cap counts accepted rows only.
void TVXAdoQuery::takeRows(QList<Row> rows)
{
    m_deleted.clear();
    if (!m_filter) {
        m_rows = std::move(rows);
        return;
    }
    m_rows.clear();
    for (Row &row : rows) {
        if (m_maxRecords != 0 && m_rows.size() >= m_maxRecords)
            break;
        m_rows.append(std::move(row));
        m_current = int(m_rows.size()) - 1;
        m_state = DataSetState::Browse;
        try {
            if (!m_filter(*this))
                m_rows.removeLast();
        } catch (const std::exception &error) {
            m_rows.removeLast();
            ShowError(QString::fromStdString(error.what()), ForStaff{});
            break;
        }
    }
}

// The record and field index are kept, so HasField and FieldNames still answer on a closed query.
// A pending edit goes with the rows.
void TVXAdoQuery::Close()
{
    if (!Active())
        return;
    m_state = DataSetState::Inactive;
    m_rows.clear();
    m_deleted.clear();
    m_current = -1;
    m_bof = m_eof = true;
    emit afterClose();
}

void TVXAdoQuery::requireActive() const
{
    if (!Active())
        throw SuiteError(kClosedDataSet);
}

// Navigation and Locate refuse to leave a row that is being edited or inserted.
void TVXAdoQuery::requireBrowse(const char *operation) const
{
    requireActive();
    if (m_state != DataSetState::Browse) {
        throw SuiteError(QStringLiteral("%1: cannot %2 while a row is being edited")
                                 .arg(objectName(), QLatin1String(operation)));
    }
}

// afterScroll is emitted only when the row really changes, so First on the first row does not
// reload details.
void TVXAdoQuery::setCurrent(int row, bool emitScroll)
{
    const bool moved = row != m_current;
    m_current = row;
    if (emitScroll && moved)
        emit afterScroll();
}

// On an empty dataset, Bof and Eof are both true and the current row is -1.
void TVXAdoQuery::First()
{
    requireBrowse("move");
    m_bof = true;
    m_eof = m_rows.isEmpty();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
}

void TVXAdoQuery::Last()
{
    requireBrowse("move");
    m_eof = true;
    m_bof = m_rows.isEmpty();
    setCurrent(int(m_rows.size()) - 1);
}

// On the last row, Next sets Eof and stays there, so a "while not Eof" loop reads each row once.
void TVXAdoQuery::Next()
{
    requireBrowse("move");
    if (m_current + 1 < m_rows.size()) {
        m_bof = false;
        setCurrent(m_current + 1);
    } else {
        m_eof = true;
    }
}

// On the first row, Prior sets Bof and stays there.
void TVXAdoQuery::Prior()
{
    requireBrowse("move");
    if (m_current > 0) {
        m_eof = false;
        setCurrent(m_current - 1);
    } else {
        m_bof = true;
    }
}

// Returns -1 for a name no column has.
int TVXAdoQuery::fieldIndex(const QString &name) const
{
    // Field names are mostly asked for as they are kept, in upper case.
    const auto found = m_fieldIndex.constFind(name);
    if (found != m_fieldIndex.cend())
        return *found;
    return m_fieldIndex.value(name.toUpper(), -1);
}

QStringList TVXAdoQuery::FieldNames() const
{
    QStringList names;
    for (int i = 0; i < m_record.count(); ++i)
        names.append(m_record.fieldName(i));
    return names;
}

TField TVXAdoQuery::FieldByName(const QString &name)
{
    requireActive();
    const int index = fieldIndex(name);
    if (index < 0)
        throw SuiteError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return TField(this, index);
}

TField TVXAdoQuery::Fields(int index)
{
    requireActive();
    if (index < 0 || index >= m_record.count())
        throw SuiteError(
                QStringLiteral("%1: List index out of bounds (%2)").arg(objectName()).arg(index));
    return TField(this, index);
}

// Null when closed or without a current row; an index past the row's values also gives null
// through QList::value.
QVariant TVXAdoQuery::value(int index) const
{
    if (!Active() || m_current < 0 || m_current >= m_rows.size())
        return QVariant();
    return m_rows.at(m_current).values.value(index);
}

QVariant TVXAdoQuery::currentFieldValue(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    return index < 0 ? QVariant() : value(index);
}

// The bit is set even when the value is unchanged, and batch-mode Post counts any set bit as a
// modification.
void TVXAdoQuery::setValue(int index, const QVariant &value)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw SuiteError(kNotEditing);
    Row &row = m_rows[m_current];
    row.values[index] = value;
    row.changed.setBit(index);
}

// Scans from the first row, not from the current one. Keys "A;B" with values {1, 2} stop at the
// first row where both match; without a match, the current row and Bof/Eof stay as they were.
bool TVXAdoQuery::Locate(const QString &keyFields,
                         const QVariantList &values,
                         LocateOptions options)
{
    requireBrowse("locate");
    // An unknown key field throws from FieldByName.
    const QList<int> &indexes = keyFieldIndexes(keyFields);
    if (indexes.size() != values.size())
        throw SuiteError(
                QStringLiteral("%1: Locate needs one value per key field").arg(objectName()));
    for (int r = 0; r < m_rows.size(); ++r) {
        bool all = true;
        for (int k = 0; k < indexes.size() && all; ++k)
            all = matches(m_rows.at(r).values.at(indexes.at(k)), values.at(k), options);
        if (all) {
            m_bof = m_eof = false;
            setCurrent(r);
            return true;
        }
    }
    return false;
}

// The settings store locates by the same fields on every read: they are looked up once.
const QList<int> &TVXAdoQuery::keyFieldIndexes(const QString &keyFields)
{
    // The cache is keyed on the exact text, so "A;B" and "a; b" are looked up separately.
    if (keyFields == m_locateFields)
        return m_locateIndexes;
    QList<int> indexes;
    for (const QString &name : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        indexes.append(FieldByName(name.trimmed()).m_index);
    // Stored only after every name resolved, so a failed lookup leaves the previous cache in
    // place.
    m_locateFields = keyFields;
    m_locateIndexes = indexes;
    return m_locateIndexes;
}

void TVXAdoQuery::requireEditable() const
{
    requireActive();
    if (m_lockType == LockType::ReadOnly)
        throw SuiteError(kReadOnly);
}

// Parsed once per statement and reset by setSQL. An empty result throws, so Edit, Insert and
// Delete fail before changing any state.
QString TVXAdoQuery::tableForUpdate() const
{
    if (!m_updatableTable)
        m_updatableTable = updatableTable(commandText());
    const QString &table = *m_updatableTable;
    if (table.isEmpty())
        throw SuiteError(kNoBaseTable);
    return table;
}

// Calling it while already editing does nothing; the backup taken here is what Cancel restores.
void TVXAdoQuery::Edit()
{
    requireEditable();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_current < 0)
        throw SuiteError(QStringLiteral("%1: Cannot edit an empty dataset").arg(objectName()));
    tableForUpdate();
    m_editBackup = m_rows.at(m_current);
    m_state = DataSetState::Edit;
}

// A pending edit or insert is posted first, and if that post throws, no row is added. The new row
// has null values and is marked Inserted, and its changed bits record what setValue fills in.
void TVXAdoQuery::startInsert(int at)
{
    requireEditable();
    if (m_state != DataSetState::Browse)
        Post();
    tableForUpdate();
    Row row;
    row.values = QList<QVariant>(m_record.count());
    row.original = row.values;
    row.changed = QBitArray(m_record.count());
    row.status = RowStatus::Inserted;
    m_rows.insert(at, row);
    m_state = DataSetState::Insert;
    m_bof = m_eof = false;
    m_current = at;
    emit afterScroll();
}

void TVXAdoQuery::Insert()
{
    // Inserts before the current row, or at 0 when there is none.
    startInsert(m_current < 0 ? 0 : m_current);
}

void TVXAdoQuery::Append()
{
    startInsert(int(m_rows.size()));
}

// Outside edit or insert it does nothing. In batch mode nothing is sent: an edited row without set
// bits stays Unchanged, and an inserted row stays Inserted.
void TVXAdoQuery::Post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    Row &row = m_rows[m_current];
    if (m_lockType == LockType::BatchOptimistic) {
        if (row.status == RowStatus::Unchanged && row.changed.count(true) > 0)
            row.status = RowStatus::Modified;
        m_state = DataSetState::Browse;
        return;
    }
    // Stays in edit or insert state when the database refuses, so the caller can cancel.
    writeRow(row);
    // These steps follow writeRow, so a write that throws leaves the row's values, bits and state
    // untouched.
    row.original = row.values;
    row.changed.fill(false);
    row.status = RowStatus::Unchanged;
    m_state = DataSetState::Browse;
}

// For an insert, the row is removed and the cursor moves to the row now at that place, or to the
// new last row: cancelling an append to 3 rows leaves row 2 current.
void TVXAdoQuery::Cancel()
{
    if (m_state == DataSetState::Edit) {
        m_rows[m_current] = m_editBackup;
    } else if (m_state == DataSetState::Insert) {
        m_rows.removeAt(m_current);
        m_current = qMin(m_current, int(m_rows.size()) - 1);
        emit afterScroll();
    } else {
        return;
    }
    m_state = DataSetState::Browse;
    // Bof and Eof are true only when no rows are left.
    m_eof = m_bof = m_rows.isEmpty();
}

// During an insert, Delete only cancels it. During an edit, the edit is undone first, so the row
// deleted is the one as it was read.
void TVXAdoQuery::Delete()
{
    requireEditable();
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    if (m_state == DataSetState::Edit)
        Cancel();
    if (m_current < 0)
        throw SuiteError(
                QStringLiteral("%1: Cannot delete from an empty dataset").arg(objectName()));
    tableForUpdate();
    const Row row = m_rows.at(m_current);
    // In batch mode, a row inserted in this batch is simply dropped, since the database never had
    // it; other rows wait in m_deleted for UpdateBatch.
    if (m_lockType == LockType::BatchOptimistic) {
        if (row.status != RowStatus::Inserted)
            m_deleted.append(row);
    } else {
        deleteRow(row);
    }
    m_rows.removeAt(m_current);
    // The cursor moves to the row that took the deleted one's place, or to the new last row.
    m_current = qMin(m_current, int(m_rows.size()) - 1);
    m_eof = m_bof = m_rows.isEmpty();
    emit afterScroll();
}

// Counts the held deletes plus each row marked Modified or Inserted.
int TVXAdoQuery::PendingChangeCount() const
{
    int count = int(m_deleted.size());
    for (const Row &row : m_rows)
        count += row.status != RowStatus::Unchanged ? 1 : 0;
    return count;
}

// Posts a pending edit, then sends deletes first, updates next and inserts last.
void TVXAdoQuery::UpdateBatch()
{
    requireActive();
    if (m_state != DataSetState::Browse)
        Post();
    for (const Row &row : std::as_const(m_deleted))
        deleteRow(row);
    for (const Row &row : std::as_const(m_rows)) {
        if (row.status == RowStatus::Modified)
            writeRow(row);
    }
    for (const Row &row : std::as_const(m_rows)) {
        if (row.status == RowStatus::Inserted)
            writeRow(row);
    }
    m_deleted.clear();
    for (Row &row : m_rows) {
        row.original = row.values;
        row.changed.fill(false);
        row.status = RowStatus::Unchanged;
    }
}

// Undoes a pending edit or insert first, then walks backward so that removeAt does not shift rows
// not yet visited.
void TVXAdoQuery::CancelBatch()
{
    requireActive();
    Cancel();
    for (qsizetype r = m_rows.size() - 1; r >= 0; --r) {
        Row &row = m_rows[r];
        if (row.status == RowStatus::Inserted) {
            m_rows.removeAt(r);
            continue;
        }
        row.values = row.original;
        row.changed.fill(false);
        row.status = RowStatus::Unchanged;
    }
    m_rows.append(m_deleted);
    m_deleted.clear();
    // Held deletes come back at the end of the rows, not at their old places; the cursor is
    // clamped into the new range.
    m_current = m_rows.isEmpty() ? -1 : qBound(0, m_current, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.isEmpty();
    emit afterScroll();
}

// Takes the token after the first FROM as the table. "SELECT * FROM guests g WHERE id = ?" gives
// "guests", since "g" is an alias and WHERE ends the check. "FROM a JOIN b" or "FROM a, b" gives
// an empty string.
QString TVXAdoQuery::updatableTable(const QString &sql)
{
    const QStringList tokens = topLevelTokens(sql);
    qsizetype from = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (isKeyword(tokens.at(i), {"FROM"})) {
            from = i;
            break;
        }
    }
    if (from < 0 || from + 1 >= tokens.size())
        return QString();
    const QString table = tokens.at(from + 1);
    // A quoted string, or a token that cannot start a name such as "(", is not taken as a table.
    if (table == QLatin1String("'")
        || !(isIdentifierPart(table.front()) || table.front() == QLatin1Char('[')
             || table.front() == QLatin1Char('"') || table.front() == QLatin1Char('#'))) {
        return QString();
    }
    qsizetype next = from + 2;
    // AS is skipped together with the alias name that follows it.
    if (next < tokens.size() && isKeyword(tokens.at(next), {"AS"}))
        next += 2;
    else if (next < tokens.size()
             && !isKeyword(tokens.at(next),
                           {"WHERE",
                            "ORDER",
                            "GROUP",
                            "HAVING",
                            "LIMIT",
                            "FOR",
                            "JOIN",
                            "INNER",
                            "LEFT",
                            "RIGHT",
                            "FULL",
                            "CROSS",
                            "NATURAL",
                            "UNION",
                            "EXCEPT",
                            "INTERSECT"})
             && isIdentifierPart(tokens.at(next).front())) {
        ++next; // an alias
    }
    // The statement must end, or go on with a clause that keeps it to one table.
    if (next >= tokens.size() || tokens.at(next) == QLatin1String(";"))
        return table;
    if (isKeyword(tokens.at(next), {"WHERE", "ORDER", "GROUP", "HAVING", "LIMIT", "FOR"}))
        return table;
    return QString();
}

// Builds a temporary query on the stack, so its kept statements are released when it goes out of
// scope. Map entries the statement does not name are stored but never bound.
int ExecStatement(SqlConnection *connection, const QString &sql, const QVariantMap &parameters)
{
    TVXAdoQuery query;
    query.setConnection(connection);
    query.setSQL(sql);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.setParameter(it.key(), it.value());
    return query.ExecSQL();
}
