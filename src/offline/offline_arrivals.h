#pragma once

#include "offline/arrival_journal.h"
#include "offline/day_snapshot.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;
class SettingsStore;
class SqlConnection;
struct ReconnectResult;

// Check-in through a database outage: keeps the day's snapshot (at start-up, after a reload and
// once a minute while the database answers), keeps the journal of the arrivals taken from it,
// and writes them once the database is back. Work that waits for the database is handed to
// runWhenFree, so that it never starts in the middle of a patient's turn.
class OfflineArrivals : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString folder;                    // where the snapshot and the journal are kept
        SqlConnection *reader = nullptr;   // reads the snapshot (Database2)
        SqlConnection *writer = nullptr;   // writes the arrivals (Database1)
        SettingsStore *settings = nullptr; // the clinic's check-in settings
        std::function<QString()> clinic;   // the clinic served now
        std::function<int()> periodLength; // minutes per appointment-book period
        std::function<bool()> reconnect;   // opens the connections again; true when open
        std::function<void(const QByteArray &name, std::function<void()> work)> runWhenFree;
        std::function<void(const JournalArrival &)> written; // a row was marked by the replay
        int refreshMs = 60 * 1000;
        int replayMs = 3 * 1000;
    };

    explicit OfflineArrivals(Options options, QObject *parent = nullptr);
    ~OfflineArrivals() override;

    // Takes up the journal and the snapshot a previous run left, starts the timers, and reads a
    // snapshot now. Arrivals still in the journal are written as soon as the database answers.
    void Start();

    // Reads the day's snapshot anew and keeps it; on failure the last one stays. A snapshot of
    // another day or clinic is deleted first. True when a new one was kept.
    bool RefreshSnapshot();
    // The snapshot for check-ins of this clinic today; nothing when the kiosk keeps none.
    const DaySnapshot *snapshotFor(const QString &clinic, const QDate &today) const;

    // A check-in found the database away: the kiosk answers from the snapshot until the
    // database answers again and every arrival is written.
    void DatabaseAway();
    // Keeps an arrival decided from the snapshot, on the disk, before the patient is told;
    // false (with the reason logged) when it cannot be kept. Marks the kiosk offline.
    bool TakeArrival(const JournalArrival &arrival);

    // Writes the journal's arrivals when the database answers; true when none is left.
    bool ReplayNow();

    bool offline() const { return m_offline; }
    int journalLength() const { return int(m_journal.pending().size()); }
    // Seconds the oldest arrival waits to be written; -1: none waits.
    qint64 oldestEntryAgeSeconds() const;

    QString snapshotPath() const;
    QString journalPath() const { return m_journal.path(); }

private:
    void setOffline(bool offline, const QString &why);
    void forgetSnapshot(const QString &why);
    void tick();
    void scheduleReplay();

    Options m_options;
    ArrivalJournal m_journal;
    DaySnapshot m_snapshot;
    QTimer *m_refreshTimer;
    QTimer *m_replayTimer;
    bool m_offline = false;
    bool m_refreshFailing = false;
};
