#pragma once

#include "database/data_row_source.h"
#include "database/sql_connection.h"

#include <QBitArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QSqlQuery;
class TVXAdoQuery;

// How a query may change what it read: not at all, each change sent when posted, or changes
// held until UpdateBatch sends them together.
enum class LockType { ReadOnly, Optimistic, BatchOptimistic };

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(LocateOptions)

// One field of the current row of a query, as the dataset's callers use it.
class TField
{
public:
    QString FieldName() const;
    QVariant Value() const;
    bool IsNull() const;
    QString AsString() const; // empty for NULL
    int AsInteger() const;    // 0 for NULL or no number
    double AsFloat() const;
    QDateTime AsDateTime() const; // invalid for NULL; ISO texts (SQLite) are read too
    QDate AsDate() const;         // the date of AsDateTime, read straight from an ISO text
    QByteArray AsBytes() const;
    // Needs the dataset in edit or insert state; throws SuiteError otherwise.
    void setValue(const QVariant &value) const;

private:
    friend class TVXAdoQuery;
    TField(TVXAdoQuery *dataSet, int index)
        : m_dataSet(dataSet)
        , m_index(index)
    {}
    TVXAdoQuery *m_dataSet;
    int m_index;
};

// The suite's query component: a statement held as lines, named parameters (":name", always
// bound, never pasted), and a dataset read whole into memory on Open, with navigation, fields by
// name without regard to case, Locate on several fields, and edit / insert / delete / post /
// cancel. Changes are written as parameterised statements that name the row by the values it
// was read with; a row that is no longer there raises the platform's row-conflict message.
// Method names follow the dataset the suite's code was written against (Open, ExecSQL, Locate,
// Post, ...). Errors of the database are raised as SuiteError with the database's message.
class TVXAdoQuery : public DataRowSource
{
    Q_OBJECT
public:
    explicit TVXAdoQuery(QObject *parent = nullptr);
    ~TVXAdoQuery() override;

    void setConnection(SqlConnection *connection);
    SqlConnection *connection() const { return m_connection; }

    // The statement. Every change closes the query.
    const QStringList &SQL() const { return m_sql; }
    void setSQL(const QStringList &lines);
    void setSQL(const QString &text) { setSQL(QStringList{text}); }
    void addSQL(const QString &line);
    void clearSQL() { setSQL(QStringList()); }
    QString commandText() const { return m_sql.join(QLatin1Char('\n')); }

    // Parameters by name (without the colon, without regard to case).
    QStringList parameterNames() const;
    void setParameter(const QString &name, const QVariant &value);
    QVariant parameter(const QString &name) const;

    LockType lockType() const { return m_lockType; }
    void setLockType(LockType lockType) { m_lockType = lockType; }

    // A detail query takes the parameters named like the master's fields from the master's
    // current row, and has no rows while the master has none.
    void setMasterSource(TVXAdoQuery *master);
    // Rows the filter turns down are left out; an error it raises is reported and ends the fetch.
    void setOnFilterRecord(std::function<bool(TVXAdoQuery &)> filter);

    // At most this many rows are read by Open (0: all); the statement's own rows stay as they
    // are, the rest are never fetched.
    void setMaxRecords(int rows) { m_maxRecords = qMax(0, rows); }
    int MaxRecords() const { return m_maxRecords; }

    // A probe whose failure is an answer (does the table exist?) is not logged as an error.
    void setFailureIsAnswer(bool answer) { m_failureIsAnswer = answer; }

    // Runs a statement without a result set; returns and keeps the number of rows it touched.
    int ExecSQL();
    int RowsAffected() const { return m_rowsAffected; }

    void Open();
    void Close();
    bool Active() const { return m_state != DataSetState::Inactive; }
    DataSetState State() const { return m_state; }

    // Navigation over the rows read.
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return m_rows.isEmpty(); }
    int RecordCount() const { return int(m_rows.size()); }
    int RecNo() const { return m_current; } // 0-based; -1 without a current row

    // Fields of the current row.
    int FieldCount() const { return int(m_record.count()); }
    QStringList FieldNames() const;
    TField FieldByName(const QString &name); // throws SuiteError for an unknown field
    bool HasField(const QString &name) const { return fieldIndex(name) >= 0; }
    TField Fields(int index);

    // Moves to the first row whose fields keyFields (names separated by ";") hold values.
    bool Locate(const QString &keyFields, const QVariantList &values, LocateOptions options = {});

    void Edit();
    void Insert();
    void Append();
    void Post();
    void Cancel();
    void Delete();

    // Batch mode: the changes posted so far, sent together (deletes, updates, inserts) or thrown
    // away. Nothing is marked sent unless every statement succeeded.
    void UpdateBatch();
    void CancelBatch();
    int PendingChangeCount() const;

    // DataRowSource
    bool isActive() const override { return Active(); }
    QVariant currentFieldValue(const QString &fieldName) const override;

    // The table an editable statement reads ("SELECT ... FROM <table> [alias] [WHERE ...]");
    // empty when it reads several.
    static QString updatableTable(const QString &sql);

private:
    friend class TField;
    enum class RowStatus { Unchanged, Modified, Inserted };
    struct Row
    {
        QList<QVariant> values;
        QList<QVariant> original;
        QBitArray changed;
        RowStatus status = RowStatus::Unchanged;
    };

    // What a statement run on the connection's thread gives back.
    struct RunResult
    {
        bool isSelect = false;
        bool hasRecord = false;
        QSqlRecord record;
        QList<Row> rows;
        int rowsAffected = 0;
    };

    int fieldIndex(const QString &name) const;
    QVariant value(int index) const;
    void setValue(int index, const QVariant &value);
    void requireActive() const;
    void requireBrowse(const char *operation) const;
    void requireEditable() const;
    QString tableForUpdate() const;
    void applyMasterParameters();
    bool masterHasNoRow() const;
    void dropPrepared();
    void forgetPrepared();
    void logFailure(const QString &error) const;
    RunResult run(bool forRows);
    void takeRecord(const RunResult &result);
    void takeRows(QList<Row> rows);
    void setCurrent(int row, bool emitScroll = true);
    void startInsert(int at);

    void writeRow(const Row &row);
    void deleteRow(const Row &row);
    void execWrite(char kind,
                   const Row &row,
                   const QStringList &columns,
                   const QVariantList &values,
                   bool mustTouchRow);
    void whereOriginal(const Row &row, QString *where, QVariantList *values) const;
    const QList<int> &keyFieldIndexes(const QString &keyFields);
    static char originalKind(const QVariant &original);
    QByteArray writeShape(char kind, const Row &row) const;
    QString writeText(char kind, const Row &row, const QStringList &columns) const;

    QPointer<SqlConnection> m_connection;
    QStringList m_sql;
    QString m_positionalSql;
    QStringList m_parameterOrder;          // one name per "?" of m_positionalSql, in order
    QStringList m_parameterKeys;           // the same in upper case: keys of m_parameters
    QHash<QString, QVariant> m_parameters; // by upper-case name
    mutable std::optional<QString> m_updatableTable; // of m_sql, found on the first write
    LockType m_lockType = LockType::ReadOnly;
    QPointer<TVXAdoQuery> m_master;
    std::function<bool(TVXAdoQuery &)> m_filter;

    // The query's statements are kept prepared on the connection's thread, under these owners:
    // the statement of the query, and its row writes by writeShape (a booking updates and
    // inserts in turn; a handful at most).
    const quint64 m_readOwner;
    const quint64 m_writeOwner;
    std::set<QByteArray> m_writesKept; // shapes prepared on the connection's generation below
    quint64 m_writesGeneration = 0;
    // The statement and the connection's generation m_record was read from.
    QString m_recordText;
    quint64 m_recordGeneration = 0;
    int m_rowsAffected = 0;
    int m_maxRecords = 0;
    bool m_failureIsAnswer = false;

    DataSetState m_state = DataSetState::Inactive;
    QSqlRecord m_record;
    QHash<QString, int> m_fieldIndex; // by upper-case name
    QString m_locateFields;           // the key fields last located by, and their columns
    QList<int> m_locateIndexes;
    QList<Row> m_rows;
    QList<Row> m_deleted; // held deletes of batch mode
    Row m_editBackup;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
};

// Runs one statement with its named parameters on a connection; returns the rows it touched.
// Throws SuiteError.
int ExecStatement(SqlConnection *connection,
                  const QString &sql,
                  const QVariantMap &parameters = {});
