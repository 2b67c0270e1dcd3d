#pragma once

#include "database/vx_ado_query.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class SqlConnection;

// Which of the main window's two connections a named query runs on.
enum class QueryDatabase { Database1, Database2 };

struct NamedQueryDefinition
{
    QString name;
    QueryDatabase database;
    LockType access;
    QStringList sql; // empty when the statement is built at run time
};

// Every fixed statement the kiosk runs, by the name the code knows it by. Values are always
// parameters; keys compared without regard to case use UPPER on both sides.
namespace NamedQuerySql {

extern const NamedQueryDefinition wwQuery16; // today's bookings of a personal number
extern const NamedQueryDefinition Query1;    // one booking row, to mark the arrival
extern const NamedQueryDefinition Query2;    // patients by personal number
// The two searches by personal number through PERSONNRNYCKLAR (booking/personnr_search.h).
extern const NamedQueryDefinition wwQuery16Indexed;
extern const NamedQueryDefinition Query2Indexed;
extern const NamedQueryDefinition wwQuery17;     // the period length
extern const NamedQueryDefinition IniData;       // one integer setting
extern const NamedQueryDefinition IniData2;      // the rows of a text setting
extern const NamedQueryDefinition QTEXTER1;      // header text
extern const NamedQueryDefinition QTEXTER2;      // left text (main window)
extern const NamedQueryDefinition QTEXTER2Delay; // delay-notice text (the delay notice's QTEXTER2)
extern const NamedQueryDefinition QGETPRELBOK;   // free preliminary bookings of a code
extern const NamedQueryDefinition QDIVERSE;      // booking writes, sent as one batch
extern const NamedQueryDefinition QDIVERSENOTLIVE; // booking checks
extern const NamedQueryDefinition QDIVERSESQL;     // probes and single statements
extern const NamedQueryDefinition wwTidkort;       // time-card lines of a book
extern const NamedQueryDefinition QKVITTOMALLAR;   // time-card templates of a book
extern const NamedQueryDefinition QKUNDERTB;       // patient and booking for the time card
extern const NamedQueryDefinition QTRKLINIKER;     // clinics

// All of them, in the order above.
const QList<const NamedQueryDefinition *> &all();

} // namespace NamedQuerySql

// Gives a query the definition's name, statement and access, on the connection given.
void PrepareNamedQuery(TVXAdoQuery &query,
                       const NamedQueryDefinition &definition,
                       SqlConnection *connection);

// The main window's named queries, each on its connection, for the life of the window.
class NamedQueries : public QObject
{
    Q_OBJECT
public:
    NamedQueries(SqlConnection *database1, SqlConnection *database2, QObject *parent = nullptr);

    TVXAdoQuery *wwQuery16;
    TVXAdoQuery *Query1;
    TVXAdoQuery *Query2;
    TVXAdoQuery *wwQuery17;
    TVXAdoQuery *IniData;
    TVXAdoQuery *IniData2;
    TVXAdoQuery *QTEXTER1;
    TVXAdoQuery *QTEXTER2;
    TVXAdoQuery *QGETPRELBOK;
    TVXAdoQuery *QDIVERSE;
    TVXAdoQuery *QDIVERSENOTLIVE;
    TVXAdoQuery *QDIVERSESQL;
    TVXAdoQuery *wwTidkort;
    TVXAdoQuery *QKVITTOMALLAR;
    TVXAdoQuery *QKUNDERTB;
    TVXAdoQuery *QTRKLINIKER;

private:
    TVXAdoQuery *make(const NamedQueryDefinition &definition);

    SqlConnection *m_database1;
    SqlConnection *m_database2;
};

// The period length (minutes) from DBINIT through wwQuery17; 0 when it cannot be read.
int ReadPeriodLength(TVXAdoQuery &wwQuery17);
