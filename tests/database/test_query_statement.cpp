/*
 * Checks, table by table, how TVXAdoQuery reads SQL text with no database behind it. One pair of
 * tests gives statement lines and expects three things: the parameter names found, the lines
 * returned unchanged by SQL(), and a command text made of those lines joined with line feeds. The
 * other pair gives a whole statement and expects the single table that TVXAdoQuery::updatableTable
 * reports, or an empty string where the statement offers no single table to write to.
 */
#include "database/vx_ado_query.h"

#include <QTest>

// How the query component reads a statement: its parameters and the table it may write.
class TestQueryStatement : public QObject
{
    Q_OBJECT
private slots:
    void parameters_data();
    void parameters();
    void updatableTable_data();
    void updatableTable();
};

void TestQueryStatement::parameters_data()
{
    // Each row holds the statement as the lines setSQL takes, and the names in order of first use.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("names");
    QTest::addRow("named query lines")
            << QStringList{QStringLiteral("SELECT * FROM TB"),
                           QStringLiteral("WHERE TB.IDNR =:idnr"),
                           QStringLiteral("AND TB.DATUM =:datum"),
                           QStringLiteral("AND TB.PERIOD =:period")}
            << QStringList{
                       QStringLiteral("idnr"), QStringLiteral("datum"), QStringLiteral("period")};
    // :A comes after :a and is not listed again, so names are matched without regard to case and
    // kept in order of first appearance: a, b.
    QTest::addRow("used twice, listed once")
            << QStringList{QStringLiteral("SELECT :a, :b, :A")}
            << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // A colon inside a quoted text, a double-quoted name or a bracketed name starts no parameter;
    // only :yes, outside them all, counts.
    QTest::addRow("inside texts and names")
            << QStringList{QStringLiteral("SELECT ':no', \"x:no\", [y:no] FROM T WHERE A = :yes")}
            << QStringList{QStringLiteral("yes")};
    // A line comment runs to the end of its line and a block comment to its closing mark;
    // parameters inside either are skipped.
    QTest::addRow("comments") << QStringList{QStringLiteral("SELECT 1 -- :no"),
                                             QStringLiteral("/* :no */ FROM T WHERE A=:yes")}
                              << QStringList{QStringLiteral("yes")};
    // The double colon of a cast is not read as a parameter called text.
    QTest::addRow("type cast") << QStringList{QStringLiteral("SELECT A::text FROM T WHERE B = :b")}
                               << QStringList{QStringLiteral("b")};
    // Expects an empty list, because the colon between 10 and 30 sits inside a quoted text.
    QTest::addRow("time in a text")
            << QStringList{QStringLiteral("SELECT * FROM T WHERE C = '10:30'")} << QStringList();
}

void TestQueryStatement::parameters()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, names);
    // No connection is set: setSQL alone must fill the parameter list.
    TVXAdoQuery query;
    query.setSQL(lines);
    QCOMPARE(query.parameterNames(), names);
    QCOMPARE(query.SQL(), lines);
    // The command text is the stored lines joined by line feeds, with no line feed at the end.
    QCOMPARE(query.commandText(), lines.join(QLatin1Char('\n')));
}

void TestQueryStatement::updatableTable_data()
{
    // An empty expected table means the statement has no single table to write back to.
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("table");
    QTest::addRow("one table") << QStringLiteral("SELECT * FROM TB\nWHERE TB.IDNR =:idnr")
                               << QStringLiteral("TB");
    QTest::addRow("ordered") << QStringLiteral(
            "SELECT * FROM KVITTOMALLAR WHERE TIDBOKNR =:t ORDER BY INDEXNR")
                             << QStringLiteral("KVITTOMALLAR");
    // An alias after the table, with or without AS, is dropped and the real table name is
    // reported.
    QTest::addRow("alias") << QStringLiteral(
            "SELECT F.* FROM FIELDCOUNTERS F WHERE F.TABLENAME = :t")
                           << QStringLiteral("FIELDCOUNTERS");
    QTest::addRow("alias with AS") << QStringLiteral("SELECT * FROM FIELDCOUNTERS AS F")
                                   << QStringLiteral("FIELDCOUNTERS");
    // A schema-qualified name is kept whole, with its case as written.
    QTest::addRow("qualified name")
            << QStringLiteral("select * from dbo.TB where 1 = 0") << QStringLiteral("dbo.TB");
    QTest::addRow("function in the where clause")
            << QStringLiteral("SELECT * FROM FIELDCOUNTERS WHERE UPPER(TABLENAME) = UPPER(:t)")
            << QStringLiteral("FIELDCOUNTERS");
    // Only the outer FROM counts: a sub-select among the columns does not make the statement read
    // two tables.
    QTest::addRow("sub-select in the columns")
            << QStringLiteral("SELECT (SELECT 1 FROM X), A FROM TB") << QStringLiteral("TB");
    // A comma list, a join and a union each read more than one table, so no table is reported for
    // any of them.
    QTest::addRow("two tables") << QStringLiteral(
            "SELECT * FROM TB, TIDBDATA WHERE TB.IDNR = TIDBDATA.TIDBOKNR")
                                << QString();
    QTest::addRow("join") << QStringLiteral(
            "SELECT * FROM TB JOIN KUNDER ON TB.BOKLOPNR = KUNDER.PATIENTNR")
                          << QString();
    QTest::addRow("union") << QStringLiteral("SELECT A FROM TB UNION SELECT A FROM TBSCH")
                           << QString();
    QTest::addRow("no table") << QStringLiteral("SELECT 1") << QString();
}

void TestQueryStatement::updatableTable()
{
    QFETCH(QString, sql);
    QFETCH(QString, table);
    // Called without an instance, so the table is derived from the text alone.
    QCOMPARE(TVXAdoQuery::updatableTable(sql), table);
}

QTEST_GUILESS_MAIN(TestQueryStatement)
#include "test_query_statement.moc"
