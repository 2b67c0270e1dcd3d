/*
 * Lists the appointment-book tables with the columns the kiosk uses, and probes a live connection
 * for whether a table or a column is there. The list is built once, on the first call to
 * AppointmentBookTables, and FindTableDefinition hands out pointers into it that stay valid for
 * the rest of the program. TableExists is TableHasColumn with an empty column, and both refuse a
 * name that is not plain before any statement is sent.
 */
#include "booking/tables.h"

#include "core/suite_error.h"
#include "database/vx_ado_query.h"

namespace {

// Splits on spaces and drops empty pieces, so a name list may be written over several string
// pieces that end in a space.
QStringList words(const char *text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Table names are ours, never a person's input; anything but a plain name is refused anyway.
bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        // Only ASCII letters, digits and underscore pass; the > 127 test is needed because
        // isLetterOrNumber also accepts non-ASCII letters such as Å.
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            return false;
    }
    return true;
}

} // namespace

const QList<TableDefinition> &AppointmentBookTables()
{
    // A function-local static, built on the first call and shared by every later one;
    // PRELBOKNINGAR is the only entry with optional columns.
    static const QList<TableDefinition> tables = {
            {QStringLiteral("TB"),
             words("IDNR DATUM PERIOD NRPERIODS STATUS BOKLOPNR LOPNR BTEXT MAKRO TEK FARG TEKFARG "
                   "TYP TYP2 "
                   "OMHANDETAGEN SMSTEXT SMSNUMMER SMSDATUM SENDSMS USERID"),
             {}},
            {QStringLiteral("TBSCH"),
             words("IDNR DATUM PERIOD NRPERIODS STATUS BOKLOPNR LOPNR BTEXT MAKRO TEK FARG TEKFARG "
                   "TYP OMHANDETAGEN"),
             {}},
            {QStringLiteral("TIDBDATA"), words("TIDBOKNR TIDBOKBEN AVDRESORD"), {}},
            {QStringLiteral("KUNDER"),
             words("PATIENTNR PERSONNR F_RNAMN EFTERNAMN ADRESS POSTNR ORT TEL1 TITEL"),
             {}},
            {QStringLiteral("DBINIT"), words("PERIODLANGD"), {}},
            {QStringLiteral("FIELDCOUNTERS"), words("TABLENAME FIELDNAME COUNTER"), {}},
            {QStringLiteral("PRELBOKNINGAR"),
             words("USERCODE IDNR DATUM PERIOD NRPERIODS FARG TEKFARG TEK MAKRO BTEXT LOPNR TYP "
                   "TYP2 SMSTEXT "
                   "SMSNUMMER SMSDATUM SENDSMS USERID PATIENTNR"),
             words("STATUS OMHANDETAGEN")},
            {QStringLiteral("SMSBOKNINGAR"), words("IDNR DATUM PERIOD SENDSMS"), {}},
            {QStringLiteral("TIDKORT"), words("TIDBOK RAD"), {}},
            {QStringLiteral("KVITTOMALLAR"), words("TIDBOKNR INDEXNR KVITTOTEXT"), {}},
            {QStringLiteral("TRKLINIK"), words("KLINIKNR KLINIK"), {}},
            {QStringLiteral("ZENTRATEXTER"), words("TEXTTYP AKTIV KLINIKNR RICHEDITTEXT"), {}},
            {QStringLiteral("PRINTERSETTINGS"), words("USERPATH SKRIVARFIL SKRIVARDATA"), {}},
            {QStringLiteral("VELTRIXUSER"), words("VXUSERNAME VXPASSWORD"), {}},
    };
    return tables;
}

const TableDefinition *FindTableDefinition(const QString &name)
{
    for (const TableDefinition &table : AppointmentBookTables()) {
        // Case-insensitive, so "tb" finds TB.
        if (table.name.compare(name, Qt::CaseInsensitive) == 0)
            return &table;
    }
    return nullptr;
}

bool TableHasColumn(SqlConnection *connection, const QString &table, const QString &column)
{
    if (!isPlainName(table))
        return false;
    TVXAdoQuery probe;
    probe.setConnection(connection);
    probe.setFailureIsAnswer(true);
    // WHERE 1 = 0 returns no rows, yet the opened result still carries the table's columns for
    // HasField.
    probe.setSQL(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" WHERE 1 = 0"));
    try {
        probe.Open();
        // An empty column asks only whether the statement opened, which is what TableExists relies
        // on.
        const bool has = column.isEmpty() || probe.HasField(column);
        probe.Close();
        return has;
    } catch (const SuiteError &) {
        return false;
    }
}

bool TableExists(SqlConnection *connection, const QString &table)
{
    return TableHasColumn(connection, table, QString());
}
