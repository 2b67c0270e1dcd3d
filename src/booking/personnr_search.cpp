/*
 * Builds the parameters of the check-in's search by personal number and decides whether that
 * search may go through PERSONNRNYCKLAR. PersonnrSearchParameters turns a keyed number into one
 * pattern matched anywhere in the stored number, four patterns of fixed length and :nyckel, and
 * SetPersonnrSearch copies them onto a query by name. searchTable first checks that the table and
 * its two columns can be read, then asks the dialect's trigger listing for enough triggers on
 * KUNDER. UsePersonnrSearch uses that answer to prepare wwQuery16 and Query2 with the indexed or
 * the plain definitions, and logs why when the plain ones stay.
 */
#include "booking/personnr_search.h"

#include "core/kiosk_log.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"

#include <QDate>

#include <algorithm>
#include <iterator>

namespace {

// Parameter names in the order of the patterns built for a keyed number: the pattern at index i
// goes to kPatterns[i]. When fewer than four patterns are built, the remaining names take the
// first pattern. That pattern is longer than the stored forms those names compare, and "_" stands
// for exactly one character, so those lengths find nothing.
const QString kPatterns[] = {QStringLiteral("personnr12"),
                             QStringLiteral("personnr10"),
                             QStringLiteral("personnr8"),
                             QStringLiteral("personnr6")};
// Stored numbers lose their separators before they are compared, so a pattern holding one is
// never met.
const QString kNothing = QStringLiteral("-");

// Only ASCII 0 to 9 count, so other Unicode digits are refused. An empty view passes, so callers
// check the length first.
bool isDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// Expects two ASCII digits; callers pass slices that isDigits has already checked.
int twoDigits(QStringView text)
{
    return text.at(0).digitValue() * 10 + text.at(1).digitValue();
}

struct TriggerProbe
{
    QString sql;
    int triggers; // rows the database answers with when the table is kept
};

// How each database lists the triggers on KUNDER that keep the keys in their present form
// (the triggers of the earlier form, which kept every piece of a number, lack the "_V2").
QList<TriggerProbe> triggerProbes(SqlDialect dialect)
{
    // The "_" in the name is escaped so that LIKE reads it as itself and not as any one character.
    // Three rows are needed, one per trigger, matching the standard probe's count.
    const TriggerProbe sqlite{
            QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' "
                           "AND UPPER(tbl_name) = 'KUNDER' "
                           "AND UPPER(name) LIKE 'KUNDER\\_PERSONNRNYCKLAR\\_V2\\_%' ESCAPE '\\'"),
            3};
    // One row per event: insert, update and delete.
    const TriggerProbe standard{
            QStringLiteral("SELECT trigger_name FROM information_schema.triggers "
                           "WHERE UPPER(event_object_table) = 'KUNDER' "
                           "AND UPPER(trigger_name) = 'KUNDER_PERSONNRNYCKLAR_V2'"),
            3};
    // The SQL Server form answers with a single row, so one trigger is enough.
    const TriggerProbe sqlServer{
            QStringLiteral("SELECT name FROM sys.triggers WHERE OBJECT_NAME(parent_id) = 'KUNDER' "
                           "AND name = 'KUNDER_PERSONNRNYCKLAR_V2'"),
            1};
    // The dialects with a known listing get one probe. For Odbc the backend is not known, so the
    // standard probe runs first and the SQL Server probe second.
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

// Opens a throwaway query on the connection and returns its row count. searchTable catches any
// SuiteError thrown from here and treats it as a "no".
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

// Missing: the table cannot be read. NotKept: the table exists but no probe finds enough triggers.
// Kept: a probe finds at least the expected number.
enum class SearchTable { Missing, NotKept, Kept };

SearchTable searchTable(SqlConnection *connection)
{
    // "WHERE 1 = 0" returns no rows, so this only proves that the table and both columns exist.
    try {
        rowsOf(connection,
               QStringLiteral("SELECT NYCKEL, PATIENTNR FROM PERSONNRNYCKLAR WHERE 1 = 0"));
    } catch (const SuiteError &) {
        return SearchTable::Missing;
    }
    for (const TriggerProbe &probe : triggerProbes(connection->dialect())) {
        try {
            // The first probe that runs decides. Using ">=" means that extra matching triggers
            // still count as kept.
            return rowsOf(connection, probe.sql) >= probe.triggers ? SearchTable::Kept
                                                                   : SearchTable::NotKept;
        } catch (const SuiteError &) {
            // Not this kind of database: the next probe may know it.
        }
    }
    // Every probe threw. The table exists, so the answer is NotKept rather than Missing.
    return SearchTable::NotKept;
}

} // namespace

// Example "350919": year 35, month 9, day 19; 35 % 4 is not 0, so the check uses September 2001,
// which has 30 days, and the date is valid. Example "010229": year 1 maps to 2001, whose February
// has 28 days, so it is refused. Example "000229": 0 % 4 == 0 maps to 2000, which has 29 days.
bool IsDateOfBirth(QStringView yymmdd)
{
    if (yymmdd.size() != 6 || !isDigits(yymmdd))
        return false;
    const int year = twoDigits(yymmdd.sliced(0, 2));
    const int month = twoDigits(yymmdd.sliced(2, 2));
    int day = twoDigits(yymmdd.sliced(4, 2));
    // A coordination number adds 60 to the day, so 79 becomes 19. A day of exactly 60 stays 60 and
    // is refused by the month-length check.
    if (day > 60)
        day -= 60;
    if (month < 1 || month > 12 || day < 1)
        return false;
    // 29 February of a year ending in 00 was a date in 2000, if not in 1900.
    const bool someLeapYear = year % 4 == 0;
    // Leap years map to 2000 + year and all other years to 2001, so February has 29 days only when
    // the two-digit year is divisible by 4.
    return day <= QDate(someLeapYear ? 2000 + year : 2001, month, 1).daysInMonth();
}

// "350919" gives :personnr "%350919%" and the patterns "__3509190000"-style shapes, that is
// "__350919____", "350919____", "__350919" and "350919". "350919-3722" gives "%350919%3722%" plus
// "__3509193722" and "3509193722". "19350919-3722" gives "%19350919%3722%" and the single pattern
// "193509193722".
QVariantMap PersonnrSearchParameters(const QString &number)
{
    QString anywhere;
    QStringList patterns;
    const QStringView keyed(number);
    // indexOf returns -1 when there is no dash. The test dash == size - 5 then fails, so an
    // undashed number of 11 or 13 characters falls through to "nothing is found".
    const qsizetype dash = number.indexOf(QLatin1Char('-'));
    if (number.size() == 6 && isDigits(keyed)) {
        // The date of birth, after a century or at the start.
        anywhere = QLatin1Char('%') + number + QLatin1Char('%');
        patterns = {QStringLiteral("__") + number + QStringLiteral("____"),
                    number + QStringLiteral("____"),
                    QStringLiteral("__") + number,
                    number};
    } else if ((number.size() == 11 || number.size() == 13) && dash == number.size() - 5
               && isDigits(keyed.first(dash)) && isDigits(keyed.sliced(dash + 1))) {
        const QString date = keyed.first(dash).toString();
        const QString last = keyed.sliced(dash + 1).toString();
        anywhere = QLatin1Char('%') + date + QLatin1Char('%') + last + QLatin1Char('%');
        if (number.size() == 11)
            patterns = {QStringLiteral("__") + date + last, date + last};
        else
            patterns = {date + last};
    }
    // Not a form of the keypad: nothing is found.
    if (patterns.isEmpty()) {
        // :personnr also becomes "-". LIKE without wildcards then matches only that exact text,
        // which no stored number holds.
        anywhere = kNothing;
        patterns = {kNothing};
    }
    QVariantMap parameters;
    parameters.insert(QStringLiteral("personnr"), anywhere);
    for (qsizetype i = 0; i < qsizetype(std::size(kPatterns)); ++i)
        parameters.insert(kPatterns[i], patterns.value(i, patterns.first()));
    // :nyckel is the number exactly as keyed, dash included, and becomes "-" only when the form
    // was refused.
    parameters.insert(QStringLiteral("nyckel"), patterns.first() == kNothing ? kNothing : number);
    return parameters;
}

void SetPersonnrSearch(TVXAdoQuery &query, const QString &number)
{
    const QVariantMap parameters = PersonnrSearchParameters(number);
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.setParameter(it.key(), it.value());
}

// Probes the database on each call; nothing is cached.
bool PersonnrSearchIndexed(SqlConnection *connection)
{
    return searchTable(connection) == SearchTable::Kept;
}

// Both queries are prepared on every call, with either the indexed or the plain definition. A
// later call after the schema changes therefore switches them either way.
bool UsePersonnrSearch(NamedQueries &queries, SqlConnection *database1)
{
    const SearchTable table = searchTable(database1);
    const bool indexed = table == SearchTable::Kept;
    PrepareNamedQuery(*queries.wwQuery16,
                      indexed ? NamedQuerySql::wwQuery16Indexed : NamedQuerySql::wwQuery16,
                      database1);
    PrepareNamedQuery(*queries.Query2,
                      indexed ? NamedQuerySql::Query2Indexed : NamedQuerySql::Query2,
                      database1);
    // The warning is written once per call, never once per search.
    if (table == SearchTable::Missing)
        qCWarning(lcDb) << "KUNDER has no PERSONNRNYCKLAR table kept by its triggers: every "
                           "check-in reads all patients (schema/*-personnr-search.sql adds it)";
    else if (table == SearchTable::NotKept)
        qCWarning(lcDb) << "PERSONNRNYCKLAR is not kept in its present form by triggers on "
                           "KUNDER (an earlier form of the table?): every check-in reads all "
                           "patients (apply schema/*-personnr-search.sql again)";
    return indexed;
}
