/*
 * Runs SQL through a connection as an in-memory dataset: the statement's ":name" parameters become
 * positional marks, and the text runs on the connection's thread, kept prepared there, with its
 * rows read whole into a list the query then moves through. TField is a light handle on one column
 * index that reads and writes the current row through the query. Edits go through Edit, Insert or
 * Append, then Post or Cancel. With batch locking they wait for UpdateBatch; otherwise Post and
 * Delete at once send an INSERT, UPDATE or DELETE, built for the single table the FROM clause
 * names and matching the row by the values it was read with. A master query reopens this one when
 * it scrolls or closes, feeding its current field values into parameters of the same name.
 */
#include "suite/vx_ado_query.h"

#include "suite/kiosk_log.h"
#include "suite/messages.h"
#include "suite/sql_connection.h"
#include "suite/sql_session.h"
#include "suite/suite_error.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>

namespace {

// Key of the read statement in the session, under m_readOwner; row writes are kept under
// m_writeOwner with their shape as the key, so the two never collide.
const QByteArray kReadKey = QByteArrayLiteral("R");

// How many row-write statements a query keeps prepared.
constexpr size_t kKeptWrites = 8;

// Messages thrown as SuiteError by the dataset operations below.
const QString kClosedDataSet = QStringLiteral("Cannot perform this operation on a closed dataset");
const QString kNotEditing = QStringLiteral("Dataset not in edit or insert mode");
const QString kReadOnly = QStringLiteral("Cannot modify a read-only dataset");
const QString kNoResultSet = QStringLiteral("CommandText does not return a result set");
const QString kNoBaseTable
        = QStringLiteral("Insufficient base table information for updating or refreshing");

// A parameter must start with a letter or underscore, so ":1" or ": x" stays in the text as
// written.
bool isIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Skips a quoted text, a bracketed name or a comment that starts at i; returns the index after
// it, or i when none starts there.
qsizetype skipLiteral(const QString &sql, qsizetype i)
{
    const qsizetype n = sql.size();
    const QChar c = sql.at(i);
    // Single quotes, double quotes and brackets all run to their closing sign; anything inside
    // them is never read as a parameter, keyword or comment.
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
        const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
        qsizetype j = i + 1;
        while (j < n) {
            if (sql.at(j) == close) {
                // A doubled quote inside a quoted text is the escaped quote and does not close it,
                // e.g. 'it''s' is skipped as one literal; a bracketed name ends at its first ']'.
                if (close != QLatin1Char(']') && j + 1 < n && sql.at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        // An unclosed literal swallows the rest of the statement.
        return n;
    }
    if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
        // A line comment runs through its newline, or to the end when there is none.
        const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end + 1;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
        const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
        return end < 0 ? n : end + 2;
    }
    return i;
}

struct ParsedStatement
{
    QString positional;
    QStringList names;
};

// ":name" outside texts and comments becomes "?"; "::" (a type cast) stays as it is.
ParsedStatement parseParameters(const QString &sql)
{
    ParsedStatement parsed;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype after = skipLiteral(sql, i);
        if (after != i) {
            parsed.positional += QStringView(sql).mid(i, after - i);
            i = after;
            continue;
        }
        const QChar c = sql.at(i);
        // The check on the sign before stops a colon that follows another colon from starting a
        // parameter. Example: "WHERE ID = :Id AND X::int" gives "WHERE ID = ? AND X::int" with
        // names ["Id"].
        if (c == QLatin1Char(':') && i + 1 < n && isIdentifierStart(sql.at(i + 1))
            && (i == 0 || sql.at(i - 1) != QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && isIdentifierPart(sql.at(j)))
                ++j;
            // Every occurrence is kept, so a name used twice gives two "?" and appears twice in
            // names, each bound with the same value.
            parsed.names.append(sql.mid(i + 1, j - i - 1));
            parsed.positional += QLatin1Char('?');
            i = j;
            continue;
        }
        // Consumes both colons together so the second one is not taken as the start of a
        // parameter.
        if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            parsed.positional += QLatin1String("::");
            i += 2;
            continue;
        }
        parsed.positional += c;
        ++i;
    }
    return parsed;
}

// The words and signs of a statement outside brackets, texts and comments.
QStringList topLevelTokens(const QString &sql)
{
    QStringList tokens;
    const qsizetype n = sql.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // Bracketed and double-quoted names are kept whole, quotes included, so a quoted table
        // name can be returned as written.
        if (c == QLatin1Char('[') || c == QLatin1Char('"')) {
            const qsizetype after = skipLiteral(sql, i);
            if (depth == 0)
                tokens.append(sql.mid(i, after - i));
            i = after;
            continue;
        }
        // A single-quoted text or a comment stands as the one token "'", which updatableTable
        // refuses as a table name.
        const qsizetype after = skipLiteral(sql, i);
        if (after != i) {
            if (depth == 0)
                tokens.append(QStringLiteral("'"));
            i = after;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('(')) {
            ++depth;
            ++i;
            continue;
        }
        if (c == QLatin1Char(')')) {
            // An unmatched ')' cannot push the depth below zero.
            depth = qMax(0, depth - 1);
            ++i;
            continue;
        }
        // Dots, '#' and '$' join a word, so "dbo.Orders" or "#tmp" is one token; numbers are
        // tokens too.
        if (isIdentifierPart(c) || c == QLatin1Char('#') || c == QLatin1Char('$')) {
            qsizetype j = i;
            while (j < n
                   && (isIdentifierPart(sql.at(j)) || sql.at(j) == QLatin1Char('.')
                       || sql.at(j) == QLatin1Char('#') || sql.at(j) == QLatin1Char('$'))) {
                ++j;
            }
            if (depth == 0)
                tokens.append(sql.mid(i, j - i));
            i = j;
            continue;
        }
        // Any other sign, such as ',' or ';', is a token of one character.
        if (depth == 0)
            tokens.append(QString(c));
        ++i;
    }
    return tokens;
}

bool isKeyword(const QString &token, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (token.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QDateTime toDateTime(const QVariant &value)
{
    if (value.isNull())
        return QDateTime();
    // A date alone is taken as the start of that day.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate().startOfDay();
    // Text is tried as ISO first, with and then without milliseconds, then in the space-separated
    // forms below; nothing matching gives an invalid date-time.
    const QString text = value.toString().trimmed();
    for (Qt::DateFormat format : {Qt::ISODateWithMs, Qt::ISODate}) {
        const QDateTime parsed = QDateTime::fromString(text, format);
        if (parsed.isValid())
            return parsed;
    }
    for (const char *format : {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd"}) {
        const QDateTime parsed = QDateTime::fromString(text, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    return QDateTime();
}

bool isNumber(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    // A bool counts as a number, so true matches 1.
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool matches(const QVariant &field, const QVariant &wanted, LocateOptions options)
{
    // A NULL wanted value matches only a NULL field, and a NULL field matches nothing else.
    if (wanted.isNull())
        return field.isNull();
    if (field.isNull())
        return false;
    // Numbers compare as doubles, so an integer 5 matches 5.0.
    if (isNumber(field) && isNumber(wanted))
        return field.toDouble() == wanted.toDouble();
    // Date-times are converted on both sides, so a date-time field matches an ISO text of the same
    // moment.
    if (field.metaType().id() == QMetaType::QDateTime
        || wanted.metaType().id() == QMetaType::QDateTime)
        return toDateTime(field) == toDateTime(wanted);
    const Qt::CaseSensitivity cs = options.testFlag(LocateOption::CaseInsensitive)
                                           ? Qt::CaseInsensitive
                                           : Qt::CaseSensitive;
    const QString have = field.toString();
    const QString want = wanted.toString();
    // PartialKey is a prefix match: "AB" matches "ABC", with CaseInsensitive also "abc".
    if (options.testFlag(LocateOption::PartialKey))
        return have.startsWith(want, cs);
    return have.compare(want, cs) == 0;
}

} // namespace

// --- TField ----------------------------------------------------------------------------------

QString TField::FieldName() const
{
    // A TField keeps only its query and column index; every read goes through the query at call
    // time, so it follows the current row.
    return m_dataSet->m_record.fieldName(m_index);
}

QVariant TField::Value() const
{
    return m_dataSet->value(m_index);
}

bool TField::IsNull() const
{
    return Value().isNull();
}

QString TField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

int TField::AsInteger() const
{
    const QVariant v = Value();
    bool ok = false;
    // Text such as "3.7" fails toInt; it is then parsed as a double and cut toward zero to 3. Text
    // that is no number gives 0.
    const int number = v.toInt(&ok);
    if (ok)
        return number;
    const double real = v.toString().trimmed().toDouble(&ok);
    return ok ? int(real) : 0;
}

double TField::AsFloat() const
{
    return Value().toDouble();
}

QDateTime TField::AsDateTime() const
{
    return toDateTime(Value());
}

QDate TField::AsDate() const
{
    const QVariant v = Value();
    if (v.metaType().id() == QMetaType::QString) {
        // An ISO text carries its date as written, also before a zone: no time-zone work needed.
        const QString text = v.toString().trimmed();
        // Only text of exactly ten characters, or with 'T' or a space as its eleventh, is read
        // this way; other text and non-text values fall back to AsDateTime.
        if (text.size() == 10 || (text.size() > 10 && (text[10] == u'T' || text[10] == u' '))) {
            const QDate date = QDate::fromString(QStringView(text).left(10), Qt::ISODate);
            if (date.isValid())
                return date;
        }
    }
    return AsDateTime().date();
}

QByteArray TField::AsBytes() const
{
    const QVariant v = Value();
    // Text comes back as UTF-8 bytes, matching AsString, which reads bytes as UTF-8.
    if (v.metaType().id() == QMetaType::QString)
        return v.toString().toUtf8();
    return v.toByteArray();
}

void TField::setValue(const QVariant &value) const
{
    // Throws unless the query is in edit or insert state.
    m_dataSet->setValue(m_index, value);
}

// --- TVXAdoQuery -----------------------------------------------------------------------------

TVXAdoQuery::TVXAdoQuery(QObject *parent)
    : DataRowSource(parent)
    , m_readOwner(NewStatementOwner())
    , m_writeOwner(NewStatementOwner())
{}

// The session's statements for both owners are handed back on the connection's thread.
TVXAdoQuery::~TVXAdoQuery()
{
    dropPrepared();
}

void TVXAdoQuery::setConnection(SqlConnection *connection)
{
    // Setting the same connection again keeps the query open and its statements prepared.
    if (m_connection == connection)
        return;
    // Closing and dropping happen while m_connection is still the old one, so the drop is posted
    // to the connection that holds the statements.
    Close();
    dropPrepared();
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection) {
        // When the connection closes or goes away its sessions' statements go too, so only the
        // local records of them are cleared.
        connect(m_connection, &SqlConnection::aboutToClose, this, &TVXAdoQuery::forgetPrepared);
        connect(m_connection, &QObject::destroyed, this, &TVXAdoQuery::forgetPrepared);
    }
}

void TVXAdoQuery::setSQL(const QStringList &lines)
{
    Close();
    m_sql = lines;
    const ParsedStatement parsed = parseParameters(commandText());
    // Setting the same text again keeps the prepared statements; any change in the positional text
    // or in the names drops them.
    if (parsed.positional != m_positionalSql || parsed.names != m_parameterOrder)
        dropPrepared();
    m_positionalSql = parsed.positional;
    m_parameterOrder = parsed.names;
    // Values already set stay in m_parameters, so a new statement with a parameter of the same
    // name uses them.
    m_parameterKeys.clear();
    for (const QString &name : std::as_const(m_parameterOrder))
        m_parameterKeys.append(name.toUpper());
    // The updatable table is found again from the new text on the next edit.
    m_updatableTable.reset();
}

void TVXAdoQuery::addSQL(const QString &line)
{
    // The whole text is parsed again, since a line may close a literal or comment opened earlier.
    QStringList lines = m_sql;
    lines.append(line);
    setSQL(lines);
}

QStringList TVXAdoQuery::parameterNames() const
{
    QStringList names;
    // Each name once, compared without case, in the spelling of its first use.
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
        // Keys are upper-cased, so a match here stores under the same key run() looks up.
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            m_parameters.insert(key, value);
            return;
        }
    }
    // A parameter the statement does not have is still kept, for a later statement that has it.
    m_parameters.insert(name.toUpper(), value);
}

QVariant TVXAdoQuery::parameter(const QString &name) const
{
    // A name never set gives an invalid QVariant.
    return m_parameters.value(name.toUpper());
}

void TVXAdoQuery::setMasterSource(TVXAdoQuery *master)
{
    if (m_master)
        disconnect(m_master, nullptr, this, nullptr);
    m_master = master;
    if (!m_master)
        return;
    // Reopens only if this query was open; the master's current row gives the new parameter values
    // through applyMasterParameters.
    auto refresh = [this] {
        if (!Active())
            return;
        Close();
        try {
            Open();
        } catch (const SuiteError &error) {
            // Runs from a signal, so a failure is shown to staff instead of thrown; the query is
            // then left closed.
            ShowError(error.message(), ForStaff{});
        }
    };
    // Both signals refresh, so a closed master leaves this query open with no rows and NULL
    // parameters.
    connect(m_master, &DataRowSource::afterScroll, this, refresh);
    connect(m_master, &DataRowSource::afterClose, this, refresh);
}

void TVXAdoQuery::setOnFilterRecord(std::function<bool(TVXAdoQuery &)> filter)
{
    m_filter = std::move(filter);
}

bool TVXAdoQuery::masterHasNoRow() const
{
    // True also when the master is closed, empty or positioned before its first row; false without
    // a master.
    return m_master && (!m_master->Active() || m_master->IsEmpty() || m_master->RecNo() < 0);
}

void TVXAdoQuery::applyMasterParameters()
{
    if (!m_master)
        return;
    const bool noRow = masterHasNoRow();
    for (const QString &name : parameterNames()) {
        // Only parameters named like a master field take its value, NULL when it has no row; while
        // the master is closed every parameter is set to NULL.
        if (m_master->HasField(name) || (noRow && !m_master->Active()))
            setParameter(name, noRow ? QVariant() : m_master->currentFieldValue(name));
    }
}

// Lets go of the statements kept for the query on the connection's thread.
void TVXAdoQuery::dropPrepared()
{
    if (m_connection) {
        // Captures the owners by value, not this, since it runs from the destructor and may
        // outlive the query.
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
    // Cleared record text makes the next read take the columns again.
    m_writesKept.clear();
    m_recordText.clear();
}

// The statement's name, never its values: parameters may hold a personal number.
void TVXAdoQuery::logFailure(const QString &error) const
{
    // While this flag is set a failure is an expected answer and is not logged.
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
    // Checked before any parameter work, so a closed connection fails fast.
    if (!m_connection || !m_connection->Connected())
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    applyMasterParameters();
    // Nothing to bind: one round trip, and statements that cannot be prepared run too.
    const bool prepared
            = !m_parameterOrder.isEmpty() || m_connection->limitsNeedPreparedStatements();
    QVariantList values;
    values.reserve(m_parameterOrder.size());
    // Values follow the occurrences in the text, so a repeated name is bound once per mark. A
    // missing value throws, naming the parameter as written; a NULL value counts as set.
    for (qsizetype i = 0; i < m_parameterKeys.size(); ++i) {
        const auto found = m_parameters.constFind(m_parameterKeys.at(i));
        if (found == m_parameters.cend())
            throw SuiteError(
                    QStringLiteral("Parameter '%1' has no value").arg(m_parameterOrder.at(i)));
        values.append(*found);
    }
    // Columns are taken again when the connection has reconnected, the text differs from the one
    // whose columns are held, or the statement is not prepared.
    const bool needRecord = forRows
                            && (m_recordGeneration != m_connection->generation()
                                || m_recordText != m_positionalSql || !prepared);
    const int knownColumns = int(m_record.count());
    // With the master on no row the statement still runs, so the columns are known, but no rows
    // are kept.
    const bool keepRows = forRows && !masterHasNoRow();
    // With a filter the rows it turns down do not count: all are read.
    const int maxRows = m_filter ? 0 : m_maxRecords;
    try {
        // Run hands the lambda to the connection's thread and returns its result or throws its
        // SuiteError; the lambda gets copies, never this.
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
            // fresh is set when the session has just prepared the text; an unprepared statement
            // runs its text directly through exec(sql).
            QSqlQuery &query = prepared ? session.kept(owner, kReadKey, sql, &fresh)
                                        : session.unprepared(owner, kReadKey);
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i, values.at(i));
            session.countStatement();
            if (!(prepared ? query.exec() : query.exec(sql))) {
                const QString error = SqlErrorText(query.lastError());
                // A failed statement is dropped from the session so the next run prepares it
                // again.
                session.drop(owner, kReadKey);
                throw SuiteError(error);
            }
            RunResult result;
            result.isSelect = query.isSelect();
            // For ExecSQL, or a statement returning no rows, only the affected row count comes
            // back.
            if (!forRows || !result.isSelect) {
                result.rowsAffected = query.numRowsAffected();
                query.finish();
                return result;
            }
            // A statement run again as prepared has the columns it had.
            int columns = knownColumns;
            if (fresh || needRecord) {
                result.hasRecord = true;
                result.record = query.record();
                columns = int(result.record.count());
            }
            // maxRows of 0 means no limit.
            while (keepRows && (maxRows == 0 || result.rows.size() < maxRows) && query.next()) {
                Row row;
                row.values.reserve(columns);
                for (int i = 0; i < columns; ++i)
                    row.values.append(query.value(i));
                // The values as read are kept as the row's original, which later names the row in
                // UPDATE and DELETE; no column starts changed.
                row.original = row.values;
                row.changed = QBitArray(columns);
                result.rows.append(std::move(row));
            }
            query.finish();
            return result;
        });
    } catch (const SuiteError &error) {
        // Logged here, then passed on unchanged to the caller.
        logFailure(error.message());
        throw;
    }
}

int TVXAdoQuery::ExecSQL()
{
    // Rows a select returns are not read.
    m_rowsAffected = run(false).rowsAffected;
    return m_rowsAffected;
}

void TVXAdoQuery::Open()
{
    if (Active())
        return;
    RunResult result = run(true);
    // The statement has already run at this point: a statement with no result set takes effect and
    // Open still throws.
    if (!result.isSelect)
        throw SuiteError(kNoResultSet);
    takeRecord(result);
    takeRows(std::move(result.rows));
    m_state = DataSetState::Browse;
    // Opens on the first row, or on -1 when there are none; bof starts true either way.
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    emit afterOpen();
    emit afterScroll();
}

void TVXAdoQuery::takeRecord(const RunResult &result)
{
    if (!result.hasRecord)
        return;
    m_record = result.record;
    m_fieldIndex.clear();
    m_locateFields.clear();
    for (int i = 0; i < m_record.count(); ++i) {
        const QString key = m_record.fieldName(i).toUpper();
        // Names are kept upper-cased; with duplicate names, e.g. two ID columns from a join, the
        // first column wins.
        if (!m_fieldIndex.contains(key))
            m_fieldIndex.insert(key, i);
    }
    // Text and generation let run() skip taking the columns when the same prepared statement runs
    // again.
    m_recordText = m_positionalSql;
    m_recordGeneration = m_connection->generation();
}

void TVXAdoQuery::takeRows(QList<Row> rows)
{
    m_deleted.clear();
    // Without a filter run() has already applied the row limit.
    if (!m_filter) {
        m_rows = std::move(rows);
        return;
    }
    m_rows.clear();
    for (Row &row : rows) {
        if (m_maxRecords != 0 && m_rows.size() >= m_maxRecords)
            break;
        m_rows.append(std::move(row));
        // The row is made current and the state Browse so the filter can read it through
        // FieldByName and the like; Open sets the position afterwards.
        m_current = int(m_rows.size()) - 1;
        m_state = DataSetState::Browse;
        try {
            if (!m_filter(*this))
                m_rows.removeLast();
        } catch (const std::exception &error) {
            // A throwing filter drops that row and stops: the rows accepted so far stay, the rest
            // are not read.
            m_rows.removeLast();
            ShowError(QString::fromStdString(error.what()), ForStaff{});
            break;
        }
    }
}

void TVXAdoQuery::Close()
{
    if (!Active())
        return;
    // Rows and batch deletes not yet written are lost; the columns stay known.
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

void TVXAdoQuery::requireBrowse(const char *operation) const
{
    requireActive();
    if (m_state != DataSetState::Browse) {
        throw SuiteError(QStringLiteral("%1: cannot %2 while a row is being edited")
                                 .arg(objectName(), QLatin1String(operation)));
    }
}

void TVXAdoQuery::setCurrent(int row, bool emitScroll)
{
    // afterScroll fires only when the row index changes.
    const bool moved = row != m_current;
    m_current = row;
    if (emitScroll && moved)
        emit afterScroll();
}

void TVXAdoQuery::First()
{
    requireBrowse("move");
    // bof stays true on the first row; eof is true only when there are no rows.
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

void TVXAdoQuery::Next()
{
    requireBrowse("move");
    // At the last row Next does not move and only sets eof, so a loop on Eof ends after the last
    // row.
    if (m_current + 1 < m_rows.size()) {
        m_bof = false;
        setCurrent(m_current + 1);
    } else {
        // An empty dataset also lands here.
        m_eof = true;
    }
}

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

int TVXAdoQuery::fieldIndex(const QString &name) const
{
    // Field names are mostly asked for as they are kept, in upper case.
    const auto found = m_fieldIndex.constFind(name);
    if (found != m_fieldIndex.cend())
        return *found;
    // A name not in upper case costs a second lookup; an unknown name gives -1.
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
    // Throws for a column outside the current record, even with rows present.
    if (index < 0 || index >= m_record.count())
        throw SuiteError(
                QStringLiteral("%1: List index out of bounds (%2)").arg(objectName()).arg(index));
    return TField(this, index);
}

QVariant TVXAdoQuery::value(int index) const
{
    // No row, a closed query or a column past the row's size gives an invalid QVariant.
    if (!Active() || m_current < 0 || m_current >= m_rows.size())
        return QVariant();
    return m_rows.at(m_current).values.value(index);
}

QVariant TVXAdoQuery::currentFieldValue(const QString &fieldName) const
{
    const int index = fieldIndex(fieldName);
    return index < 0 ? QVariant() : value(index);
}

void TVXAdoQuery::setValue(int index, const QVariant &value)
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw SuiteError(kNotEditing);
    Row &row = m_rows[m_current];
    // The bit is set even for an unchanged value, so that column is written.
    row.values[index] = value;
    row.changed.setBit(index);
}

bool TVXAdoQuery::Locate(const QString &keyFields,
                         const QVariantList &values,
                         LocateOptions options)
{
    requireBrowse("locate");
    const QList<int> &indexes = keyFieldIndexes(keyFields);
    // Key fields are split on ';', e.g. "ID;NAME" needs two values.
    if (indexes.size() != values.size())
        throw SuiteError(
                QStringLiteral("%1: Locate needs one value per key field").arg(objectName()));
    // Scans from the first row and stops at the first match; with none, position, bof and eof stay
    // as they were.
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
    // The cache compares the key text exactly, so "ID;NAME" and "NAME;ID" are looked up
    // separately.
    if (keyFields == m_locateFields)
        return m_locateIndexes;
    QList<int> indexes;
    for (const QString &name : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        indexes.append(FieldByName(name.trimmed()).m_index);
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

QString TVXAdoQuery::tableForUpdate() const
{
    // Found once per statement text and kept; setSQL resets it.
    if (!m_updatableTable)
        m_updatableTable = updatableTable(commandText());
    const QString &table = *m_updatableTable;
    if (table.isEmpty())
        throw SuiteError(kNoBaseTable);
    return table;
}

void TVXAdoQuery::Edit()
{
    requireEditable();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    if (m_current < 0)
        throw SuiteError(QStringLiteral("%1: Cannot edit an empty dataset").arg(objectName()));
    // Checked before editing starts, so a query with no updatable table fails here and not at
    // Post.
    tableForUpdate();
    // The whole row, status and changed bits included, is kept for Cancel.
    m_editBackup = m_rows.at(m_current);
    m_state = DataSetState::Edit;
}

void TVXAdoQuery::startInsert(int at)
{
    requireEditable();
    // A row being edited is posted first; if that write fails the new row is not added.
    if (m_state != DataSetState::Browse)
        Post();
    tableForUpdate();
    Row row;
    // All columns start NULL and none changed, so columns never set are left out of the INSERT and
    // take the database's defaults.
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
    // Insert goes before the current row, or first when there is none.
    startInsert(m_current < 0 ? 0 : m_current);
}

void TVXAdoQuery::Append()
{
    startInsert(int(m_rows.size()));
}

void TVXAdoQuery::Post()
{
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    Row &row = m_rows[m_current];
    // Batch mode only marks the row; an inserted row keeps Inserted, and an edit with no changed
    // column stays Unchanged.
    if (m_lockType == LockType::BatchOptimistic) {
        if (row.status == RowStatus::Unchanged && row.changed.count(true) > 0)
            row.status = RowStatus::Modified;
        m_state = DataSetState::Browse;
        return;
    }
    // Stays in edit or insert state when the database refuses, so the caller can cancel.
    writeRow(row);
    // The written values become the original, so a later UPDATE or DELETE matches what is now
    // stored.
    row.original = row.values;
    row.changed.fill(false);
    row.status = RowStatus::Unchanged;
    m_state = DataSetState::Browse;
}

void TVXAdoQuery::Cancel()
{
    if (m_state == DataSetState::Edit) {
        // The backup brings back the row's values, changed bits and batch status.
        m_rows[m_current] = m_editBackup;
    } else if (m_state == DataSetState::Insert) {
        m_rows.removeAt(m_current);
        // The row after the removed one becomes current, or the last row, or -1 when none are
        // left.
        m_current = qMin(m_current, int(m_rows.size()) - 1);
        emit afterScroll();
    } else {
        return;
    }
    m_state = DataSetState::Browse;
    m_eof = m_bof = m_rows.isEmpty();
}

void TVXAdoQuery::Delete()
{
    requireEditable();
    // A row not yet written only needs to be taken out again.
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    // A pending edit is undone first so the DELETE matches the row as read.
    if (m_state == DataSetState::Edit)
        Cancel();
    if (m_current < 0)
        throw SuiteError(
                QStringLiteral("%1: Cannot delete from an empty dataset").arg(objectName()));
    tableForUpdate();
    const Row row = m_rows.at(m_current);
    if (m_lockType == LockType::BatchOptimistic) {
        // A batch row inserted but never written is just dropped; others wait in m_deleted for
        // UpdateBatch.
        if (row.status != RowStatus::Inserted)
            m_deleted.append(row);
    } else {
        deleteRow(row);
    }
    // The DELETE has succeeded or been queued before the row leaves the list; a conflict throws
    // and keeps it.
    m_rows.removeAt(m_current);
    m_current = qMin(m_current, int(m_rows.size()) - 1);
    m_eof = m_bof = m_rows.isEmpty();
    emit afterScroll();
}

int TVXAdoQuery::PendingChangeCount() const
{
    // Each pending delete plus each inserted or modified row counts once.
    int count = int(m_deleted.size());
    for (const Row &row : m_rows)
        count += row.status != RowStatus::Unchanged ? 1 : 0;
    return count;
}

void TVXAdoQuery::UpdateBatch()
{
    requireActive();
    if (m_state != DataSetState::Browse)
        Post();
    // Deletes run first, then updates, then inserts. Statuses are reset only after every write
    // succeeds.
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

void TVXAdoQuery::CancelBatch()
{
    requireActive();
    Cancel();
    // Walks backwards so removing an inserted row does not shift rows not yet visited.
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
    // Rows deleted in the batch come back at the end, not where they were.
    m_rows.append(m_deleted);
    m_deleted.clear();
    m_current = m_rows.isEmpty() ? -1 : qBound(0, m_current, int(m_rows.size()) - 1);
    m_bof = m_eof = m_rows.isEmpty();
    emit afterScroll();
}

// The row as it was read: every column but binary ones, NULL compared with IS NULL. A date-time
// comes back to the millisecond while the database may keep microseconds (or SQL Server's
// 1/300 s): it is matched within a millisecond either side, which still catches a real change.
// The text depends only on which values are NULL, date-times or binary; either out-parameter may
// be null.
void TVXAdoQuery::whereOriginal(const Row &row, QString *where, QVariantList *values) const
{
    QStringList terms;
    for (int i = 0; i < m_record.count(); ++i) {
        const QVariant &original = row.original.at(i);
        // Binary columns are skipped in both the text and the values, so marks and values stay in
        // step.
        const char kind = originalKind(original);
        if (kind == 'b')
            continue;
        if (where) {
            terms.append(m_record.fieldName(i)
                         + QLatin1String(kind == 'n'   ? " IS NULL"
                                         : kind == 'd' ? " BETWEEN ? AND ?"
                                                       : " = ?"));
        }
        if (!values)
            continue;
        // Example: a value read as 10:00:00.500 binds 10:00:00.499 and 10:00:00.501. A NULL adds
        // no value, since IS NULL takes none.
        if (kind == 'd') {
            const QDateTime read = original.toDateTime();
            values->append(read.addMSecs(-1));
            values->append(read.addMSecs(1));
        } else if (kind == 'v') {
            values->append(original);
        }
    }
    if (where)
        *where = terms.join(QLatin1String(" AND "));
}

// How an original value names its row: left out (binary), NULL, a date-time or a value.
char TVXAdoQuery::originalKind(const QVariant &original)
{
    const int type = original.metaType().id();
    // Binary is tested before NULL, so a NULL binary column is left out rather than matched with
    // IS NULL.
    if (type == QMetaType::QByteArray)
        return 'b';
    if (original.isNull())
        return 'n';
    return type == QMetaType::QDateTime ? 'd' : 'v';
}

// What decides a row write's text: its kind, the columns it sets and, for the WHERE of an update
// or a delete, how each original value names the row.
QByteArray TVXAdoQuery::writeShape(char kind, const Row &row) const
{
    QByteArray shape;
    shape.reserve(1 + 2 * m_record.count());
    // Example: an update of three columns with the second changed and originals int, NULL and
    // date-time gives "U010vnd"; the same insert gives "I010".
    shape.append(kind);
    for (int i = 0; i < m_record.count(); ++i)
        shape.append(row.changed.testBit(i) ? '1' : '0');
    if (kind == 'I')
        return shape;
    // Inserts have no WHERE, so their originals do not change the text.
    for (int i = 0; i < m_record.count(); ++i)
        shape.append(originalKind(row.original.at(i)));
    return shape;
}

QString TVXAdoQuery::writeText(char kind, const Row &row, const QStringList &columns) const
{
    const QString table = tableForUpdate();
    if (kind == 'I') {
        // An insert with no column set uses the table's defaults for every column.
        if (columns.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        const QStringList marks(columns.size(), QStringLiteral("?"));
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    }
    QString where;
    // Only the text is built here; the matching values were added by writeRow or deleteRow in the
    // same order.
    whereOriginal(row, &where, nullptr);
    if (kind == 'D')
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where);
    // SET marks come before the WHERE marks, as the values do.
    QStringList assignments;
    for (const QString &column : columns)
        assignments.append(column + QLatin1String(" = ?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3")
            .arg(table, assignments.join(QLatin1String(", ")), where);
}

void TVXAdoQuery::writeRow(const Row &row)
{
    QStringList columns;
    QVariantList values;
    for (int i = 0; i < m_record.count(); ++i) {
        // Only columns marked changed are written, in column order.
        if (row.changed.testBit(i)) {
            columns.append(m_record.fieldName(i));
            values.append(row.values.at(i));
        }
    }
    if (row.status == RowStatus::Inserted) {
        execWrite('I', row, columns, values, false);
        return;
    }
    // An edit that changed nothing sends no statement and so cannot raise a conflict.
    if (columns.isEmpty())
        return;
    // WHERE values follow the SET values, matching the marks in writeText.
    whereOriginal(row, nullptr, &values);
    execWrite('U', row, columns, values, true);
}

void TVXAdoQuery::deleteRow(const Row &row)
{
    QVariantList values;
    whereOriginal(row, nullptr, &values);
    execWrite('D', row, {}, values, true);
}

void TVXAdoQuery::execWrite(char kind,
                            const Row &row,
                            const QStringList &columns,
                            const QVariantList &values,
                            bool mustTouchRow)
{
    if (!m_connection || !m_connection->Connected())
        throw SuiteError(QStringLiteral("Operation is not allowed when the object is closed."));
    // Rows written alike give the same text: it is made and prepared once, and run again.
    if (m_writesGeneration != m_connection->generation()) {
        // A reconnect leaves no statements in the new session, so the local record starts empty.
        m_writesKept.clear();
        m_writesGeneration = m_connection->generation();
    }
    const QByteArray shape = writeShape(kind, row);
    QString text;
    bool forgetKept = false;
    // The text is built only for a shape not yet kept; a kept shape runs again what the session
    // holds under that key.
    if (m_writesKept.count(shape) == 0) {
        // A full set is emptied here, and the session forgets this owner's write statements in the
        // same call before preparing the new one.
        forgetKept = m_writesKept.size() >= kKeptWrites;
        if (forgetKept)
            m_writesKept.clear();
        text = writeText(kind, row, columns);
    }
    int affected = 0;
    try {
        affected = m_connection->Run(
                [owner = m_writeOwner, shape, text, values, forgetKept](SqlSession &session) {
                    // Only the write owner is forgotten; the read statement stays prepared.
                    if (forgetKept)
                        session.forget(owner);
                    bool fresh = false;
                    QSqlQuery &query = session.kept(owner, shape, text, &fresh);
                    for (int i = 0; i < values.size(); ++i)
                        query.bindValue(i, values.at(i));
                    session.countStatement();
                    if (!query.exec()) {
                        const QString error = SqlErrorText(query.lastError());
                        // The failed statement leaves the session, and below the shape leaves the
                        // local set, so both rebuild it next time.
                        session.drop(owner, shape);
                        throw SuiteError(error);
                    }
                    const int touched = query.numRowsAffected();
                    query.finish();
                    return touched;
                });
    } catch (const SuiteError &error) {
        // Erased locally as well, so the next write of this shape builds its text again.
        m_writesKept.erase(shape);
        logFailure(error.message());
        throw;
    }
    m_writesKept.insert(shape);
    // An UPDATE or DELETE that touched no row means the row no longer holds the values it was read
    // with: this raises the row-conflict error even though the statement itself succeeded.
    if (mustTouchRow && affected == 0)
        throw SuiteError(kRowConflictEnglish);
}

QString TVXAdoQuery::updatableTable(const QString &sql)
{
    const QStringList tokens = topLevelTokens(sql);
    qsizetype from = -1;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        // Only the first top-level FROM counts; a FROM inside parentheses, as in a subquery, is
        // below depth zero and never a token.
        if (isKeyword(tokens.at(i), {"FROM"})) {
            from = i;
            break;
        }
    }
    if (from < 0 || from + 1 >= tokens.size())
        return QString();
    const QString table = tokens.at(from + 1);
    // A text or comment after FROM, or a sign such as '(', leaves no table.
    if (table == QLatin1String("'")
        || !(isIdentifierPart(table.front()) || table.front() == QLatin1Char('[')
             || table.front() == QLatin1Char('"') || table.front() == QLatin1Char('#'))) {
        return QString();
    }
    qsizetype next = from + 2;
    // "AS" takes the word after it as the alias; a bare word that is not a clause keyword is taken
    // as an alias too.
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
    // Example: "SELECT * FROM dbo.Orders o WHERE ..." ends at WHERE after the alias, giving
    // "dbo.Orders"; "FROM A, B" or "FROM A JOIN B" reaches ',' or JOIN and gives no table.
    if (next >= tokens.size() || tokens.at(next) == QLatin1String(";"))
        return table;
    if (isKeyword(tokens.at(next), {"WHERE", "ORDER", "GROUP", "HAVING", "LIMIT", "FOR"}))
        return table;
    return QString();
}

int ExecStatement(SqlConnection *connection, const QString &sql, const QVariantMap &parameters)
{
    // A throwaway query: its destructor drops the prepared statement, so each call prepares again.
    TVXAdoQuery query;
    query.setConnection(connection);
    query.setSQL(sql);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.setParameter(it.key(), it.value());
    return query.ExecSQL();
}
