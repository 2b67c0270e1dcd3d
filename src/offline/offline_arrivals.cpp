/*
 * Runs the kiosk's offline check-in: keeps a day snapshot read through the reader connection,
 * journals arrivals taken while the database is away, and writes them back through the writer
 * connection. Start loads the journal and the kept snapshot, goes offline when arrivals wait,
 * refreshes, starts both timers and schedules a replay. The snapshot refresh and the replay both
 * run through runWhenFree. m_offline is set by DatabaseAway and TakeArrival and cleared only by a
 * ReplayNow that ends every pending arrival, which then refreshes the snapshot.
 */
#include "offline/offline_arrivals.h"

#include "core/clock.h"
#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "database/sql_connection.h"
#include "offline/journal_replay.h"

#include <QFile>
#include <QTimer>

#include <exception>

namespace {
QString journalFile(const QString &folder)
{
    return folder + QStringLiteral("/arrivals.journal");
}
} // namespace

// Both timers are children of this object; the replay timer only schedules a replay through tick
// when one is needed.
OfflineArrivals::OfflineArrivals(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_journal(journalFile(m_options.folder))
    , m_refreshTimer(new QTimer(this))
    , m_replayTimer(new QTimer(this))
{
    m_refreshTimer->setInterval(m_options.refreshMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        m_options.runWhenFree("offline-snapshot", [this] { RefreshSnapshot(); });
    });
    m_replayTimer->setInterval(m_options.replayMs);
    connect(m_replayTimer, &QTimer::timeout, this, [this] { tick(); });
}

OfflineArrivals::~OfflineArrivals() = default;

QString OfflineArrivals::snapshotPath() const
{
    return m_options.folder + QStringLiteral("/day-snapshot.json");
}

void OfflineArrivals::Start()
{
    QString error;
    // A journal that cannot be read is reported for staff, but the start goes on.
    if (!m_journal.Load(&error)) {
        qCWarning(lcOffline).noquote()
                << "the journal of arrivals" << m_journal.path() << "cannot be read:" << error;
        RaiseAttention(Attention::kOfflineJournal,
                       QStringLiteral("the journal of arrivals cannot be read: ") + error);
    }
    // A missing or unreadable snapshot leaves m_snapshot null; its reason overwrites error without
    // being logged.
    if (std::optional<DaySnapshot> kept = DaySnapshot::Load(snapshotPath(), &error))
        m_snapshot = *kept;
    if (!m_journal.pending().isEmpty()) {
        qCWarning(lcOffline).noquote()
                << m_journal.pending().size()
                << "arrivals taken while the database was away are still to be written";
        setOffline(true, QStringLiteral("arrivals of an earlier run wait to be written"));
    }
    RefreshSnapshot();
    m_refreshTimer->start();
    m_replayTimer->start();
    // Tries the waiting arrivals at once instead of waiting a full replay interval.
    scheduleReplay();
}

// Null for another clinic or another day, so a stale snapshot never answers a check-in.
const DaySnapshot *OfflineArrivals::snapshotFor(const QString &clinic, const QDate &today) const
{
    if (m_snapshot.isNull() || m_snapshot.clinic() != clinic || m_snapshot.day() != today)
        return nullptr;
    return &m_snapshot;
}

void OfflineArrivals::forgetSnapshot(const QString &why)
{
    // Nothing in memory and no file: returns without logging.
    if (m_snapshot.isNull() && !QFile::exists(snapshotPath()))
        return;
    qCInfo(lcOffline).noquote() << "the day's snapshot is deleted:" << why;
    m_snapshot = DaySnapshot();
    QFile::remove(snapshotPath());
}

bool OfflineArrivals::RefreshSnapshot()
{
    const QString clinic = m_options.clinic();
    const QDate today = Clock::current().now().date();
    // A past day or another clinic is dropped before the read; if the read then fails, no snapshot
    // is left to answer.
    if (!m_snapshot.isNull() && m_snapshot.day() != today)
        forgetSnapshot(QStringLiteral("the day is over"));
    else if (!m_snapshot.isNull() && m_snapshot.clinic() != clinic)
        forgetSnapshot(QStringLiteral("the kiosk serves another clinic"));
    const int periodLength = m_options.periodLength();
    // Without a period length or a reachable reader nothing is read, and the kept snapshot stays.
    if (periodLength <= 0 || m_options.reader->NotAnswering() || !m_options.reader->Connected())
        return false;
    try {
        DaySnapshot fresh = DaySnapshot::Read(m_options.reader,
                                              m_options.settings,
                                              clinic,
                                              today,
                                              periodLength,
                                              m_snapshot.salt());
        m_options.reader->RollbackQuietly();
        // Most minutes nothing changed: the file on the disk is still the day's.
        const bool unchanged = fresh.sameContent(m_snapshot) && QFile::exists(snapshotPath());
        QString error;
        if (!unchanged && !fresh.Save(snapshotPath(), &error)) {
            qCWarning(lcOffline).noquote()
                    << "the day's snapshot cannot be kept in" << snapshotPath() << ":" << error;
            RaiseAttention(Attention::kOfflineJournal,
                           QStringLiteral("the day's snapshot cannot be kept: ") + error);
            return false;
        }
        // Replaces the one in memory even when unchanged, so its reading time moves on while the
        // file keeps the earlier one.
        m_snapshot = std::move(fresh);
        if (m_refreshFailing)
            qCInfo(lcOffline) << "the day's snapshot is read again";
        m_refreshFailing = false;
        return true;
    } catch (const std::exception &error) {
        m_options.reader->RollbackQuietly();
        // Logs only the first failure of a run of failures; the next success logs the recovery.
        if (!m_refreshFailing)
            qCWarning(lcOffline).noquote()
                    << "the day's snapshot cannot be read; the last one stays:"
                    << QString::fromUtf8(error.what());
        m_refreshFailing = true;
        return false;
    }
}

void OfflineArrivals::DatabaseAway()
{
    // The replay's timer tries the database again; not now, in the patient's turn.
    setOffline(true, QStringLiteral("the database does not answer the check-in"));
}

// The arrival is journaled before the kiosk goes offline; when it cannot be kept, false goes back
// and the offline state is not changed.
bool OfflineArrivals::TakeArrival(const JournalArrival &arrival)
{
    QString error;
    if (!m_journal.Append(arrival, &error)) {
        qCWarning(lcOffline).noquote()
                << "an arrival cannot be kept in the journal" << m_journal.path() << ":" << error;
        RaiseAttention(Attention::kOfflineJournal,
                       QStringLiteral("the journal of arrivals cannot be written: ") + error);
        return false;
    }
    DatabaseAway();
    return true;
}

// Logs only when the state changes, so repeated calls stay quiet.
void OfflineArrivals::setOffline(bool offline, const QString &why)
{
    if (m_offline == offline)
        return;
    m_offline = offline;
    if (offline)
        qCWarning(lcOffline).noquote()
                << "offline: check-ins are answered from the day's snapshot;" << why;
    else
        qCInfo(lcOffline).noquote() << "online again:" << why;
}

void OfflineArrivals::scheduleReplay()
{
    m_options.runWhenFree("offline-replay", [this] { ReplayNow(); });
}

void OfflineArrivals::tick()
{
    // Schedules only while offline or with arrivals waiting.
    if (m_offline || !m_journal.pending().isEmpty())
        scheduleReplay();
}

bool OfflineArrivals::ReplayNow()
{
    // Nothing to do counts as success.
    if (m_journal.pending().isEmpty() && !m_offline)
        return true;
    SqlConnection *writer = m_options.writer;
    if (writer->NotAnswering())
        return false;
    const qsizetype waiting = m_journal.pending().size();
    // Run from a timer: nothing may leave it.
    try {
        // A disconnected writer is tried only through the optional reconnect; without one the
        // replay waits for the next tick.
        if (!writer->Connected() && !(m_options.reconnect && m_options.reconnect()))
            return false;
        const int ended = JournalReplay(m_journal, writer, m_options.written).Replay();
        if (ended > 0)
            qCInfo(lcOffline) << ended << "of" << waiting
                              << "arrivals taken while the database was away are written";
    } catch (const std::exception &error) {
        qCWarning(lcOffline).noquote()
                << "the arrivals cannot be written yet:" << QString::fromUtf8(error.what());
        return false;
    }
    // Reaching here means Replay returned without throwing, so every pending arrival has ended.
    ClearAttention(Attention::kOfflineJournal);
    setOffline(false, QStringLiteral("the database answers and every arrival is written"));
    RefreshSnapshot();
    return true;
}

qint64 OfflineArrivals::oldestEntryAgeSeconds() const
{
    // -1 when no arrival waits; a journal time ahead of the clock gives 0.
    const QDateTime oldest = m_journal.oldest();
    if (!oldest.isValid())
        return -1;
    return std::max<qint64>(0, oldest.secsTo(Clock::current().now()));
}
