#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

class SettingsStore;
class SqlConnection;

// One booking of the day as the check-in reads it, and what the arrival's write compares.
struct SnapshotBooking
{
    int idnr = 0;      // TB.IDNR, the appointment book
    QDate datum;       // TB.DATUM
    int period = 0;    // TB.PERIOD
    int nrPeriods = 0; // TB.NRPERIODS
    int patientnr = 0; // TB.BOKLOPNR = KUNDER.PATIENTNR
    QString typ;       // TB.TYP as read ("" for none)
    QString btext;     // TB.BTEXT
    QString tidbokben; // TIDBDATA.TIDBOKBEN, the caregiver
    QString fornamn;   // KUNDER.F_RNAMN

    bool operator==(const SnapshotBooking &) const = default;
};

// The clinic's settings the check-in's decision reads.
struct SnapshotSettings
{
    int periodLength = 0; // minutes per appointment-book period
    int lateDelayTime = -1;
    int ankomstDelayTime = -1;
    QMap<int, int> bookDelays; // TIDBOKLATE per book; a book missing here reads -1

    bool operator==(const SnapshotSettings &) const = default;
};

// What the kiosk keeps to answer today's check-ins while the database is away: the day's
// bookings of the books open for check-in, with each patient's keyable personal-number forms
// as keyed hashes under a salt of the file's own. No personal number is kept in clear.
class DaySnapshot
{
public:
    DaySnapshot() = default;

    // Reads the day's bookings and settings (SuiteError when the database fails). The salt of
    // an earlier snapshot of the same day and clinic is kept, so its keys need not change.
    static DaySnapshot Read(SqlConnection *connection,
                            SettingsStore *settings,
                            const QString &clinic,
                            const QDate &day,
                            int periodLength,
                            const QByteArray &salt = QByteArray());

    // The forms of the keypad (YYMMDD, YYMMDD-NNNN, YYYYMMDD-NNNN) that find a stored PERSONNR,
    // as the check-in's search finds it.
    static QStringList KeyableForms(const QString &storedPersonnr);

    bool isNull() const { return m_day.isNull(); }
    // The same bookings, keys and settings (when it was taken aside).
    bool sameContent(const DaySnapshot &other) const;
    QString clinic() const { return m_clinic; }
    QDate day() const { return m_day; }
    QDateTime taken() const { return m_taken; }
    QByteArray salt() const { return m_salt; }
    const SnapshotSettings &settings() const { return m_settings; }
    int bookingCount() const { return int(m_bookings.size()); }

    // The day's bookings of every patient a keyed number finds, in order of period; empty when
    // the number finds nobody with a booking today.
    QList<SnapshotBooking> bookingsOf(const QString &keyedNumber) const;

    // Written whole or not at all, readable by the kiosk's account only. False with the reason.
    bool Save(const QString &path, QString *error = nullptr) const;
    // Nothing when the file is missing or unreadable (the reason in error).
    static std::optional<DaySnapshot> Load(const QString &path, QString *error = nullptr);

private:
    QByteArray keyOf(const QString &form) const;

    QString m_clinic;
    QDate m_day;
    QDateTime m_taken;
    QByteArray m_salt;
    QList<SnapshotBooking> m_bookings;
    QHash<QByteArray, QList<int>> m_patientsByKey; // patient numbers by key
    SnapshotSettings m_settings;
};
