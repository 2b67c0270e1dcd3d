#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

// An arrival registered while the database was away, to be written to its booking row once the
// server is back: the row's key and what the write compares.
struct JournalArrival
{
    qint64 seq = 0;    // the order of arrival, from 1
    QDateTime at;      // when the patient checked in (UTC)
    int idnr = 0;      // TB.IDNR
    QDate datum;       // TB.DATUM
    int period = 0;    // TB.PERIOD
    int nrPeriods = 0; // TB.NRPERIODS as read
    int patientnr = 0; // TB.BOKLOPNR as read
    QString typ;       // TB.TYP as read ("" for none)
};

// How an arrival of the journal ended.
enum class ArrivalEnd {
    Written,       // the row was marked by the replay
    AlreadyMarked, // the row was marked already (by reception, or by an earlier replay)
    Conflict,      // the row was changed meanwhile and is left as it is
};

// The arrivals taken while the database was away, in a file of the kiosk's own that only grows:
// one line per arrival and one per arrival ended, each written and put on the disk before the
// call returns, so that a kiosk killed at any moment finds at its next start every arrival it
// told a patient about and knows which of them are written. A last line cut short by the kill
// is ignored. The file goes once every arrival in it has ended.
class ArrivalJournal
{
public:
    explicit ArrivalJournal(const QString &path);

    QString path() const { return m_path; }
    // Reads the file again (the arrivals not yet ended). False with the reason when it cannot
    // be read.
    bool Load(QString *error = nullptr);

    // Appends an arrival and syncs it; false (nothing kept) when it cannot be put on the disk.
    bool Append(JournalArrival arrival, QString *error = nullptr);
    // Records that an arrival ended; false when that cannot be put on the disk (the arrival is
    // then met again, and the replay finds its row marked).
    bool MarkEnded(qint64 seq, ArrivalEnd end, QString *error = nullptr);

    // The arrivals not yet ended, oldest first.
    const QList<JournalArrival> &pending() const { return m_pending; }
    // The oldest pending arrival's time; invalid when none.
    QDateTime oldest() const;

private:
    bool appendLine(const QByteArray &line, QString *error);
    void removeWhenEmpty();

    QString m_path;
    QList<JournalArrival> m_pending;
    qint64 m_lastSeq = 0;
};

const char *ArrivalEndName(ArrivalEnd end);
