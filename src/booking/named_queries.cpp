#include "booking/named_queries.h"

#include "core/suite_error.h"

namespace NamedQuerySql {

namespace {
using DB = QueryDatabase;
constexpr LockType kReadOnly = LockType::ReadOnly;
constexpr LockType kEditable = LockType::Optimistic;
constexpr LockType kBatch = LockType::BatchOptimistic;

QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList result;
    for (const char *text : texts)
        result.append(QString::fromUtf8(text));
    return result;
}

// After the plain LIKE, which finds the keyed digits anywhere and is cheap: the stored number of
// each length a form gives it, without its separators, is compared with a pattern of its own,
// so that the digits count only where that form has them (booking/personnr_search.h).
QStringList personnrCondition(const char *column)
{
    const QString number
            = QStringLiteral("REPLACE(REPLACE(REPLACE(%1, '-', ''), '+', ''), ' ', '')")
                      .arg(QLatin1String(column));
    return {QStringLiteral("AND (") + number + QStringLiteral(" LIKE :personnr12"),
            QStringLiteral(" OR ") + number + QStringLiteral(" LIKE :personnr10"),
            QStringLiteral(" OR ") + number + QStringLiteral(" LIKE :personnr8"),
            QStringLiteral(" OR ") + number + QStringLiteral(" LIKE :personnr6)")};
}
} // namespace

const NamedQueryDefinition wwQuery16{
        QStringLiteral("wwQuery16"),
        DB::Database1,
        kReadOnly,
        lines({"SELECT TB.PERIOD, TB.IDNR, TB.DATUM, TB.BTEXT, TIDBDATA.TIDBOKBEN, KUNDER.F_RNAMN, "
               "KUNDER.EFTERNAMN, KUNDER.PATIENTNR, TB.NRPERIODS",
               "FROM TB, TIDBDATA, KUNDER",
               "WHERE TB.IDNR = TIDBDATA.TIDBOKNR",
               "AND TB.BOKLOPNR = KUNDER.PATIENTNR",
               "AND KUNDER.PERSONNR LIKE :personnr"})
                + personnrCondition("KUNDER.PERSONNR")
                + lines({"AND (TB.DATUM =:datum AND TB.PERIOD >:period)",
                         "AND TIDBDATA.AVDRESORD <> 'T'",
                         "ORDER BY TB.DATUM, TB.PERIOD ASC "})};

const NamedQueryDefinition Query1{QStringLiteral("Query1"),
                                  DB::Database1,
                                  kEditable,
                                  lines({"SELECT * FROM TB",
                                         "WHERE TB.IDNR =:idnr",
                                         "AND TB.DATUM =:datum",
                                         "AND TB.PERIOD =:period"})};

const NamedQueryDefinition Query2{QStringLiteral("Query2"),
                                  DB::Database1,
                                  kReadOnly,
                                  lines({"SELECT * FROM KUNDER WHERE PERSONNR LIKE :personnr"})
                                          + personnrCondition("PERSONNR")};

// The definition with the condition on the keys of PERSONNR after its patterns: the keys
// narrow the rows the patterns are tried on.
NamedQueryDefinition throughPersonnrPieces(const NamedQueryDefinition &plain, const char *column)
{
    NamedQueryDefinition indexed = plain;
    qsizetype like = 0;
    while (!indexed.sql.at(like).contains(QLatin1String("LIKE :personnr6")))
        ++like;
    indexed.sql.insert(like + 1,
                       QStringLiteral("AND %1 IN (SELECT PATIENTNR FROM PERSONNRNYCKLAR WHERE "
                                      "NYCKEL = :nyckel)")
                               .arg(QLatin1String(column)));
    return indexed;
}

const NamedQueryDefinition wwQuery16Indexed = throughPersonnrPieces(wwQuery16, "KUNDER.PATIENTNR");
const NamedQueryDefinition Query2Indexed = throughPersonnrPieces(Query2, "PATIENTNR");

const NamedQueryDefinition wwQuery17{QStringLiteral("wwQuery17"),
                                     DB::Database1,
                                     kReadOnly,
                                     lines({"SELECT PERIODLANGD FROM DBINIT"})};

const NamedQueryDefinition IniData{QStringLiteral("IniData"),
                                   DB::Database2,
                                   kEditable,
                                   lines({"SELECT * FROM FIELDCOUNTERS",
                                          "WHERE UPPER(TABLENAME) = UPPER(:tablename)",
                                          "AND UPPER(FIELDNAME) = UPPER(:fieldname)"})};

const NamedQueryDefinition IniData2{
        QStringLiteral("IniData2"),
        DB::Database2,
        kEditable,
        lines({"SELECT * FROM FIELDCOUNTERS", "WHERE UPPER(TABLENAME) = UPPER(:tablename)"})};

const NamedQueryDefinition QTEXTER1{
        QStringLiteral("QTEXTER1"),
        DB::Database2,
        kReadOnly,
        lines({"SELECT * FROM ZENTRATEXTER", "WHERE TEXTTYP = 1", "AND AKTIV = 'T'"})};

const NamedQueryDefinition QTEXTER2{
        QStringLiteral("QTEXTER2"),
        DB::Database2,
        kReadOnly,
        lines({"SELECT * FROM ZENTRATEXTER", "WHERE TEXTTYP = 2", "AND AKTIV = 'T'"})};

const NamedQueryDefinition QTEXTER2Delay{
        QStringLiteral("QTEXTER2"),
        DB::Database2,
        kReadOnly,
        lines({"SELECT * FROM ZENTRATEXTER", "WHERE TEXTTYP = 3", "AND AKTIV = 'T'"})};

const NamedQueryDefinition QGETPRELBOK{QStringLiteral("QGETPRELBOK"),
                                       DB::Database1,
                                       kReadOnly,
                                       lines({"SELECT PRELBOKNINGAR.* FROM PRELBOKNINGAR, TB",
                                              "WHERE PRELBOKNINGAR.USERCODE =:usercode",
                                              "AND TB.IDNR = PRELBOKNINGAR.IDNR",
                                              "AND TB.DATUM = PRELBOKNINGAR.DATUM",
                                              "AND TB.PERIOD = PRELBOKNINGAR.PERIOD",
                                              "AND TB.STATUS = 0",
                                              "ORDER BY PRELBOKNINGAR.DATUM"})};

const NamedQueryDefinition QDIVERSE{QStringLiteral("QDIVERSE"), DB::Database1, kBatch, {}};

const NamedQueryDefinition QDIVERSENOTLIVE{
        QStringLiteral("QDIVERSENOTLIVE"), DB::Database1, kReadOnly, {}};

const NamedQueryDefinition QDIVERSESQL{QStringLiteral("QDIVERSESQL"), DB::Database2, kReadOnly, {}};

const NamedQueryDefinition wwTidkort{QStringLiteral("wwTidkort"),
                                     DB::Database1,
                                     kReadOnly,
                                     lines({"SELECT *", "FROM TIDKORT", "WHERE TIDBOK=:IDNR"})};

const NamedQueryDefinition QKVITTOMALLAR{
        QStringLiteral("QKVITTOMALLAR"),
        DB::Database1,
        kEditable,
        lines({"SELECT * FROM KVITTOMALLAR", "WHERE TIDBOKNR =:tidboknr", "ORDER BY INDEXNR"})};

const NamedQueryDefinition QKUNDERTB{
        QStringLiteral("QKUNDERTB"),
        DB::Database2,
        kReadOnly,
        lines({"SELECT KUNDER.*, TB.*, TIDBDATA.TIDBOKBEN FROM KUNDER, TB, TIDBDATA",
               "WHERE KUNDER.PATIENTNR = TB.BOKLOPNR",
               "AND TB.IDNR = TIDBDATA.TIDBOKNR",
               "AND TB.IDNR =:idnr",
               "AND TB.DATUM =:datum",
               "AND TB.PERIOD =:period "})};

const NamedQueryDefinition QTRKLINIKER{QStringLiteral("QTRKLINIKER"),
                                       DB::Database2,
                                       kReadOnly,
                                       lines({"SELECT * FROM TRKLINIK ORDER BY KLINIK"})};

const QList<const NamedQueryDefinition *> &all()
{
    static const QList<const NamedQueryDefinition *> list = {
            &wwQuery16,     &Query1,        &Query2,    &wwQuery16Indexed, &Query2Indexed,
            &wwQuery17,     &IniData,       &IniData2,  &QTEXTER1,         &QTEXTER2,
            &QTEXTER2Delay, &QGETPRELBOK,   &QDIVERSE,  &QDIVERSENOTLIVE,  &QDIVERSESQL,
            &wwTidkort,     &QKVITTOMALLAR, &QKUNDERTB, &QTRKLINIKER,
    };
    return list;
}

} // namespace NamedQuerySql

void PrepareNamedQuery(TVXAdoQuery &query,
                       const NamedQueryDefinition &definition,
                       SqlConnection *connection)
{
    query.setObjectName(definition.name);
    query.setConnection(connection);
    query.setLockType(definition.access);
    query.setSQL(definition.sql);
}

NamedQueries::NamedQueries(SqlConnection *database1, SqlConnection *database2, QObject *parent)
    : QObject(parent)
    , m_database1(database1)
    , m_database2(database2)
{
    wwQuery16 = make(NamedQuerySql::wwQuery16);
    Query1 = make(NamedQuerySql::Query1);
    Query2 = make(NamedQuerySql::Query2);
    wwQuery17 = make(NamedQuerySql::wwQuery17);
    IniData = make(NamedQuerySql::IniData);
    IniData2 = make(NamedQuerySql::IniData2);
    QTEXTER1 = make(NamedQuerySql::QTEXTER1);
    QTEXTER2 = make(NamedQuerySql::QTEXTER2);
    QGETPRELBOK = make(NamedQuerySql::QGETPRELBOK);
    QDIVERSE = make(NamedQuerySql::QDIVERSE);
    QDIVERSENOTLIVE = make(NamedQuerySql::QDIVERSENOTLIVE);
    QDIVERSESQL = make(NamedQuerySql::QDIVERSESQL);
    wwTidkort = make(NamedQuerySql::wwTidkort);
    QKVITTOMALLAR = make(NamedQuerySql::QKVITTOMALLAR);
    QKUNDERTB = make(NamedQuerySql::QKUNDERTB);
    QTRKLINIKER = make(NamedQuerySql::QTRKLINIKER);
}

TVXAdoQuery *NamedQueries::make(const NamedQueryDefinition &definition)
{
    // Each query is a child of this object, so it is deleted along with it. The connection is
    // chosen by the definition's database: Database1 gets m_database1, and anything else gets
    // m_database2.
    auto *query = new TVXAdoQuery(this);
    PrepareNamedQuery(*query,
                      definition,
                      definition.database == QueryDatabase::Database1 ? m_database1 : m_database2);
    return query;
}

// Gives 0 in three cases: the table has no row, the row holds 0, or any step throws a SuiteError.
// A caller cannot tell these cases apart. The query is closed on both paths, so it is left closed
// either way.
int ReadPeriodLength(TVXAdoQuery &wwQuery17)
{
    try {
        // Closing first makes Open run the query again even if it was left open, so a changed
        // PERIODLANGD is read fresh.
        wwQuery17.Close();
        wwQuery17.Open();
        const int length
                = wwQuery17.IsEmpty()
                          ? 0
                          : wwQuery17.FieldByName(QStringLiteral("PERIODLANGD")).AsInteger();
        // Only the first row's PERIODLANGD is read. Any further rows in DBINIT are ignored.
        wwQuery17.Close();
        return length;
    } catch (const SuiteError &) {
        wwQuery17.Close();
        return 0;
    }
}
