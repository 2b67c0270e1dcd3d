/*
 * Keeps the arrivals recorded during an outage in an append-only file of JSON lines: one line per
 * arrival and one "ended" line for each arrival whose outcome is known. Append numbers each
 * arrival one past the last sequence number and writes it to disk before adding it to the pending
 * list in memory. MarkEnded writes an end line and then drops the arrival from that list. Load
 * rebuilds the list from the file. Each line is synced to disk before the call reports success.
 * When nothing is pending, the file is removed and numbering starts again at 1.
 */
#include "offline/arrival_journal.h"

#include "platform/durable_files.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

void fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

QJsonObject toJson(const JournalArrival &arrival)
{
    // "at" keeps milliseconds, so the time reads back exactly as written.
    return {{QStringLiteral("seq"), arrival.seq},
            {QStringLiteral("at"), arrival.at.toString(Qt::ISODateWithMs)},
            {QStringLiteral("idnr"), arrival.idnr},
            {QStringLiteral("datum"), arrival.datum.toString(Qt::ISODate)},
            {QStringLiteral("period"), arrival.period},
            {QStringLiteral("nrperiods"), arrival.nrPeriods},
            {QStringLiteral("patientnr"), arrival.patientnr},
            {QStringLiteral("typ"), arrival.typ}};
}

JournalArrival arrivalFromJson(const QJsonObject &object)
{
    JournalArrival arrival;
    // A missing field reads back as 0, an empty string or an invalid date.
    arrival.seq = object.value(QStringLiteral("seq")).toInteger();
    arrival.at = QDateTime::fromString(object.value(QStringLiteral("at")).toString(),
                                       Qt::ISODateWithMs);
    arrival.idnr = object.value(QStringLiteral("idnr")).toInt();
    arrival.datum
            = QDate::fromString(object.value(QStringLiteral("datum")).toString(), Qt::ISODate);
    arrival.period = object.value(QStringLiteral("period")).toInt();
    arrival.nrPeriods = object.value(QStringLiteral("nrperiods")).toInt();
    arrival.patientnr = object.value(QStringLiteral("patientnr")).toInt();
    arrival.typ = object.value(QStringLiteral("typ")).toString();
    return arrival;
}

} // namespace

const char *ArrivalEndName(ArrivalEnd end)
{
    switch (end) {
    case ArrivalEnd::Written:
        return "written";
    case ArrivalEnd::AlreadyMarked:
        return "already marked";
    case ArrivalEnd::Conflict:
        return "changed meanwhile";
    }
    // Reached only for a value outside the enum.
    return "unknown";
}

ArrivalJournal::ArrivalJournal(const QString &path)
    : m_path(path)
{}

bool ArrivalJournal::Load(QString *error)
{
    // The state is reset first, so a missing file gives an empty journal whose next sequence
    // number is 1.
    m_pending.clear();
    m_lastSeq = 0;
    QFile file(m_path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return false;
    }
    QList<qint64> ended;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line without its end was cut short when the kiosk was stopped: it was never
        // confirmed, and nobody was told about it.
        if (!line.endsWith('\n'))
            break;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // End lines are collected and applied after every line has been read, so they work
        // wherever they stand in the file.
        if (object.contains(QStringLiteral("ended"))) {
            ended << object.value(QStringLiteral("ended")).toInteger();
            continue;
        }
        const JournalArrival arrival = arrivalFromJson(object);
        // A line that is not valid JSON gives an empty object with sequence 0 and is skipped.
        if (arrival.seq <= 0)
            continue;
        // The highest number seen also counts arrivals that have ended, so a new arrival in the
        // same file never reuses one.
        m_lastSeq = std::max(m_lastSeq, arrival.seq);
        m_pending << arrival;
    }
    m_pending.removeIf(
            [&ended](const JournalArrival &arrival) { return ended.contains(arrival.seq); });
    // Sorted by sequence number, so the first pending arrival is the oldest one recorded.
    std::stable_sort(
            m_pending.begin(),
            m_pending.end(),
            [](const JournalArrival &a, const JournalArrival &b) { return a.seq < b.seq; });
    return true;
}

bool ArrivalJournal::appendLine(const QByteArray &line, QString *error)
{
    // Creates the directory on the first write.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(error, file.errorString());
        return false;
    }
    // A line cut short by an earlier kill gets its end first, so that it stays one bad line.
    if (file.size() > 0) {
        QFile reader(m_path);
        // A separate read handle checks the last byte, because the append handle only writes.
        if (reader.open(QIODevice::ReadOnly) && reader.seek(file.size() - 1)
            && reader.read(1) != "\n")
            file.write("\n");
    }
    // A short write or a failed sync counts as failure. Append and MarkEnded then leave their
    // state in memory unchanged.
    if (file.write(line + '\n') != line.size() + 1 || !platform::syncToDisk(file)) {
        fail(error, file.errorString());
        return false;
    }
    return true;
}

bool ArrivalJournal::Append(JournalArrival arrival, QString *error)
{
    // The number is taken before writing, but the counter moves only once the line is on disk, so
    // a failed write lets the next arrival reuse the same number.
    arrival.seq = m_lastSeq + 1;
    if (!appendLine(QJsonDocument(toJson(arrival)).toJson(QJsonDocument::Compact), error))
        return false;
    m_lastSeq = arrival.seq;
    m_pending << arrival;
    return true;
}

bool ArrivalJournal::MarkEnded(qint64 seq, ArrivalEnd end, QString *error)
{
    const QJsonObject object{{QStringLiteral("ended"), seq},
                             {QStringLiteral("end"), QString::fromLatin1(ArrivalEndName(end))}};
    if (!appendLine(QJsonDocument(object).toJson(QJsonDocument::Compact), error))
        return false;
    // An unknown sequence number still gets its end line; nothing is removed from the list.
    m_pending.removeIf([seq](const JournalArrival &arrival) { return arrival.seq == seq; });
    removeWhenEmpty();
    return true;
}

// Every arrival in it has ended: the next outage starts a file of its own.
void ArrivalJournal::removeWhenEmpty()
{
    if (m_pending.isEmpty()) {
        // Resetting the counter means the next file starts again at sequence 1.
        QFile::remove(m_path);
        m_lastSeq = 0;
    }
}

QDateTime ArrivalJournal::oldest() const
{
    // The pending list is in sequence order, so this is the time of the earliest arrival still
    // pending, or an invalid time when none is.
    return m_pending.isEmpty() ? QDateTime() : m_pending.first().at;
}
