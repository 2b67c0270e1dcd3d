#include "database/vx_ado_query.h"

#include "core/messages.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/sql_session.h"

#include <QSqlError>
#include <QSqlQuery>

// The row writer: a changed row goes back to its table as an UPDATE, INSERT or DELETE naming the
// row by its values as read; each shape of statement is kept prepared on the connection.
namespace {

// How many row-write statements a query keeps prepared.
constexpr size_t kKeptWrites = 8;

} // namespace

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
    shape.append(kind);
    for (int i = 0; i < m_record.count(); ++i)
        shape.append(row.changed.testBit(i) ? '1' : '0');
    if (kind == 'I')
        return shape;
    for (int i = 0; i < m_record.count(); ++i)
        shape.append(originalKind(row.original.at(i)));
    return shape;
}

QString TVXAdoQuery::writeText(char kind, const Row &row, const QStringList &columns) const
{
    const QString table = tableForUpdate();
    if (kind == 'I') {
        if (columns.isEmpty())
            return QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table);
        const QStringList marks(columns.size(), QStringLiteral("?"));
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(table, columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")));
    }
    QString where;
    whereOriginal(row, &where, nullptr);
    if (kind == 'D')
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where);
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
        if (row.changed.testBit(i)) {
            columns.append(m_record.fieldName(i));
            values.append(row.values.at(i));
        }
    }
    if (row.status == RowStatus::Inserted) {
        execWrite('I', row, columns, values, false);
        return;
    }
    if (columns.isEmpty())
        return;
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
        m_writesKept.clear();
        m_writesGeneration = m_connection->generation();
    }
    const QByteArray shape = writeShape(kind, row);
    QString text;
    bool forgetKept = false;
    if (m_writesKept.count(shape) == 0) {
        forgetKept = m_writesKept.size() >= kKeptWrites;
        if (forgetKept)
            m_writesKept.clear();
        text = writeText(kind, row, columns);
    }
    int affected = 0;
    try {
        affected = m_connection->Run(
                [owner = m_writeOwner, shape, text, values, forgetKept](SqlSession &session) {
                    if (forgetKept)
                        session.forget(owner);
                    bool fresh = false;
                    QSqlQuery &query = session.kept(owner, shape, text, &fresh);
                    for (int i = 0; i < values.size(); ++i)
                        query.bindValue(i, values.at(i));
                    session.countStatement();
                    if (!query.exec()) {
                        const QString error = SqlErrorText(query.lastError());
                        session.drop(owner, shape);
                        throw SuiteError(error);
                    }
                    const int touched = query.numRowsAffected();
                    query.finish();
                    return touched;
                });
    } catch (const SuiteError &error) {
        m_writesKept.erase(shape);
        logFailure(error.message());
        throw;
    }
    m_writesKept.insert(shape);
    if (mustTouchRow && affected == 0)
        throw SuiteError(kRowConflictEnglish);
}
