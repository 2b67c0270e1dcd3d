/*
 * Builds, compares, saves and loads the day's snapshot that answers check-ins while the database
 * is away. Read takes the settings and then the day's bookings, collects each patient's keyable
 * personal-number forms, and keeps only their HMAC-SHA256 keys under the snapshot's 32-byte salt,
 * each key mapped to patient numbers. bookingsOf hashes a typed number under the same salt and
 * returns the bookings of every patient under that key, so the salt must come back unchanged
 * through Save and Load or no key matches. Save writes compact JSON through QSaveFile with
 * owner-only permissions. Load rejects a file of another format, one without a day, or one whose
 * salt is not 32 bytes.
 */
#include "offline/day_snapshot.h"

#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/suite_error.h"
#include "database/read_transaction.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "platform/durable_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>

#include <algorithm>

namespace {

// Read makes a new salt when the one it is given is not this long, and Load rejects a file whose
// salt is not this long.
constexpr int kSaltBytes = 32;
// Load refuses any other value; a file without the field reads 0 and is refused too.
constexpr int kFormat = 1;

// Fresh random bytes from the system generator; only used when no salt of the right length is
// handed to Read.
QByteArray newSalt()
{
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return salt;
}

// The stored number without the separators the search ignores.
QString storedDigits(const QString &personnr)
{
    // Example: "20010203-4567" becomes "200102034567"; any other character stays and makes
    // allDigits fail.
    QString digits = personnr;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('+')).remove(QLatin1Char(' '));
    return digits;
}

bool allDigits(const QString &text)
{
    // True for an empty text, but KeyableForms still returns nothing then, since a length of 0
    // falls to its default case.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The field names must match bookingFromJson; renaming one on one side only leaves that field
// empty in every loaded snapshot.
QJsonObject toJson(const SnapshotBooking &booking)
{
    return {{QStringLiteral("idnr"), booking.idnr},
            {QStringLiteral("datum"), booking.datum.toString(Qt::ISODate)},
            {QStringLiteral("period"), booking.period},
            {QStringLiteral("nrperiods"), booking.nrPeriods},
            {QStringLiteral("patientnr"), booking.patientnr},
            {QStringLiteral("typ"), booking.typ},
            {QStringLiteral("btext"), booking.btext},
            {QStringLiteral("tidbokben"), booking.tidbokben},
            {QStringLiteral("fornamn"), booking.fornamn}};
}

// A missing field reads 0 or "", and a missing or malformed date gives a null QDate.
SnapshotBooking bookingFromJson(const QJsonObject &object)
{
    SnapshotBooking booking;
    booking.idnr = object.value(QStringLiteral("idnr")).toInt();
    booking.datum
            = QDate::fromString(object.value(QStringLiteral("datum")).toString(), Qt::ISODate);
    booking.period = object.value(QStringLiteral("period")).toInt();
    booking.nrPeriods = object.value(QStringLiteral("nrperiods")).toInt();
    booking.patientnr = object.value(QStringLiteral("patientnr")).toInt();
    booking.typ = object.value(QStringLiteral("typ")).toString();
    booking.btext = object.value(QStringLiteral("btext")).toString();
    booking.tidbokben = object.value(QStringLiteral("tidbokben")).toString();
    booking.fornamn = object.value(QStringLiteral("fornamn")).toString();
    return booking;
}

// The error out-parameter is optional; callers that pass nullptr just get the false or nullopt.
void fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
}

} // namespace

// Worked example: "20010203-4567" gives "010203", "010203-4567" and "20010203-4567"; ten digits
// "0102034567" give "010203" and "010203-4567"; eight digits "20010203" give "010203"; six digits
// give themselves. Any other length, or a non-digit left after the separators go, gives no forms,
// so that patient cannot be found offline.
QStringList DaySnapshot::KeyableForms(const QString &storedPersonnr)
{
    const QString nr = storedDigits(storedPersonnr);
    if (!allDigits(nr))
        return {};
    switch (nr.size()) {
    case 12:
        return {nr.mid(2, 6),
                nr.mid(2, 6) + QLatin1Char('-') + nr.mid(8, 4),
                nr.left(8) + QLatin1Char('-') + nr.mid(8, 4)};
    case 10:
        return {nr.left(6), nr.left(6) + QLatin1Char('-') + nr.mid(6, 4)};
    case 8:
        return {nr.mid(2, 6)};
    case 6:
        return {nr};
    default:
        return {};
    }
}

// The same form under the same salt always gives the same key; a snapshot with another salt never
// matches these keys.
QByteArray DaySnapshot::keyOf(const QString &form) const
{
    return QMessageAuthenticationCode::hash(form.toUtf8(), m_salt, QCryptographicHash::Sha256);
}

DaySnapshot DaySnapshot::Read(SqlConnection *connection,
                              SettingsStore *settings,
                              const QString &clinic,
                              const QDate &day,
                              int periodLength,
                              const QByteArray &salt)
{
    DaySnapshot snapshot;
    snapshot.m_settings.periodLength = periodLength;
    snapshot.m_clinic = clinic;
    snapshot.m_day = day;
    // Keeping the earlier salt leaves the keys of unchanged patients equal, so sameContent can
    // find nothing changed; a new salt changes every key and forces a save.
    snapshot.m_salt = salt.size() == kSaltBytes ? salt : newSalt();
    // The settings first: their reader ends any transaction left open, and the bookings are
    // then read in one of their own.
    const QString section = QStringLiteral("ZENTRATEXTSETTINGS") + clinic;
    const QString bookDelays = QStringLiteral("TIDBOKLATE");
    // Both sections are read in one call, before the bookings' transaction opens.
    const SettingsCounters counters = settings->ReadSections({section, bookDelays});
    // The books that have a booking today; their TIDBOKLATE delays are looked up after the query.
    QSet<int> books;
    // A patient with several bookings gets their forms appended once per row; duplicates are
    // dropped when the keys are built.
    QHash<int, QStringList> formsOf;
    {
        ReadTransaction transaction(connection);
        TVXAdoQuery query;
        query.setConnection(connection);
        // Today's bookings with a period above 0, joined to their book and patient rows, without
        // books whose AVDRESORD is 'T'; the ORDER BY gives bookingsOf its order by period.
        query.setSQL({QStringLiteral("SELECT TB.IDNR, TB.DATUM, TB.PERIOD, TB.NRPERIODS, TB.TYP, "
                                     "TB.BTEXT, TIDBDATA.TIDBOKBEN, KUNDER.F_RNAMN, "
                                     "KUNDER.PATIENTNR, KUNDER.PERSONNR"),
                      QStringLiteral("FROM TB, TIDBDATA, KUNDER"),
                      QStringLiteral("WHERE TB.IDNR = TIDBDATA.TIDBOKNR"),
                      QStringLiteral("AND TB.BOKLOPNR = KUNDER.PATIENTNR"),
                      QStringLiteral("AND (TB.DATUM =:datum AND TB.PERIOD >:period)"),
                      QStringLiteral("AND TIDBDATA.AVDRESORD <> 'T'"),
                      QStringLiteral("ORDER BY TB.DATUM, TB.PERIOD ASC ")});
        query.setParameter(QStringLiteral("datum"), DayStart(day));
        query.setParameter(QStringLiteral("period"), 0);
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            SnapshotBooking booking;
            booking.idnr = query.FieldByName(QStringLiteral("IDNR")).AsInteger();
            booking.datum = query.FieldByName(QStringLiteral("DATUM")).AsDate();
            booking.period = query.FieldByName(QStringLiteral("PERIOD")).AsInteger();
            booking.nrPeriods = query.FieldByName(QStringLiteral("NRPERIODS")).AsInteger();
            booking.patientnr = query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger();
            booking.typ = query.FieldByName(QStringLiteral("TYP")).AsString();
            booking.btext = query.FieldByName(QStringLiteral("BTEXT")).AsString();
            booking.tidbokben = query.FieldByName(QStringLiteral("TIDBOKBEN")).AsString();
            booking.fornamn = query.FieldByName(QStringLiteral("F_RNAMN")).AsString();
            // Two patient rows may share a number: each finds the booking by its own.
            formsOf[booking.patientnr]
                    += KeyableForms(query.FieldByName(QStringLiteral("PERSONNR")).AsString());
            books.insert(booking.idnr);
            snapshot.m_bookings << booking;
        }
        query.Close();
    }
    // One key may list several patients: the six-digit form "010203" keys every patient born on
    // that date, so typing only that finds all their bookings.
    for (auto it = formsOf.cbegin(); it != formsOf.cend(); ++it) {
        for (const QString &form : it.value()) {
            QList<int> &patients = snapshot.m_patientsByKey[snapshot.keyOf(form)];
            // Keeps each patient once per key, however many bookings or shared forms they have.
            if (!patients.contains(it.key()))
                patients << it.key();
        }
    }
    snapshot.m_settings.lateDelayTime = counters.counter(section, QStringLiteral("LATEDELAYTIME"));
    snapshot.m_settings.ankomstDelayTime
            = counters.counter(section, QStringLiteral("ANKOMSTDELAYTIME"));
    // One delay per book with a booking today, and only those books.
    for (int book : std::as_const(books))
        snapshot.m_settings.bookDelays.insert(book,
                                              counters.counter(bookDelays, QString::number(book)));
    // Set last and not compared by sameContent, so a new reading time alone never forces a save.
    snapshot.m_taken = QDateTime::currentDateTimeUtc();
    return snapshot;
}

// m_taken is left out, so two reads of an unchanged day compare equal.
bool DaySnapshot::sameContent(const DaySnapshot &other) const
{
    return m_clinic == other.m_clinic && m_day == other.m_day && m_salt == other.m_salt
           && m_settings == other.m_settings && m_bookings == other.m_bookings
           && m_patientsByKey == other.m_patientsByKey;
}

// Returns bookings in the order of m_bookings, that is by date and then period as read; an unknown
// key gives an empty list of patients and so no bookings.
QList<SnapshotBooking> DaySnapshot::bookingsOf(const QString &keyedNumber) const
{
    const QList<int> patients = m_patientsByKey.value(keyOf(keyedNumber));
    QList<SnapshotBooking> bookings;
    for (const SnapshotBooking &booking : m_bookings) {
        if (patients.contains(booking.patientnr))
            bookings << booking;
    }
    return bookings;
}

bool DaySnapshot::Save(const QString &path, QString *error) const
{
    QJsonArray bookings;
    for (const SnapshotBooking &booking : m_bookings)
        bookings.append(toJson(booking));
    QJsonObject keys;
    for (auto it = m_patientsByKey.cbegin(); it != m_patientsByKey.cend(); ++it) {
        QJsonArray patients;
        for (int patient : it.value())
            patients.append(patient);
        // Keys are raw hash bytes; JSON object names must be text, so they are stored as base64
        // and decoded again by Load.
        keys.insert(QString::fromLatin1(it.key().toBase64()), patients);
    }
    QJsonObject delays;
    for (auto it = m_settings.bookDelays.cbegin(); it != m_settings.bookDelays.cend(); ++it)
        delays.insert(QString::number(it.key()), it.value());
    const QJsonObject root{
            {QStringLiteral("format"), kFormat},
            {QStringLiteral("clinic"), m_clinic},
            {QStringLiteral("day"), m_day.toString(Qt::ISODate)},
            {QStringLiteral("taken"), m_taken.toString(Qt::ISODateWithMs)},
            {QStringLiteral("salt"), QString::fromLatin1(m_salt.toBase64())},
            {QStringLiteral("periodlength"), m_settings.periodLength},
            {QStringLiteral("latedelaytime"), m_settings.lateDelayTime},
            {QStringLiteral("ankomstdelaytime"), m_settings.ankomstDelayTime},
            {QStringLiteral("bookdelays"), delays},
            {QStringLiteral("bookings"), bookings},
            {QStringLiteral("keys"), keys},
    };
    // Creates the folder on first save; its result is not checked, the open below fails instead.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the earlier snapshot whole.
    QSaveFile file(path);
    // The permissions are narrowed before any content is written.
    if (!file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        fail(error, file.errorString());
        return false;
    }
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    // QSaveFile also reports a failed write here, since it discards the file when a write went
    // wrong.
    if (!file.commit()) {
        fail(error, file.errorString());
        return false;
    }
    // When the owner-only limit cannot be set, the committed file is removed and the save reports
    // failure.
    if (!platform::restrictToOwner(path)) {
        fail(error, QStringLiteral("its permissions cannot be limited to the kiosk's account"));
        QFile::remove(path);
        return false;
    }
    return true;
}

std::optional<DaySnapshot> DaySnapshot::Load(const QString &path, QString *error)
{
    QFile file(path);
    // A missing file and an unreadable one give different reasons.
    if (!file.exists()) {
        fail(error, QStringLiteral("there is none"));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fail(error, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    const QJsonObject root = document.object();
    // A document that is not an object gives an empty root, whose format reads 0 and is refused.
    if (parseError.error != QJsonParseError::NoError
        || root.value(QStringLiteral("format")).toInt() != kFormat) {
        fail(error, QStringLiteral("it is not a day's snapshot of this kiosk"));
        return std::nullopt;
    }
    DaySnapshot snapshot;
    snapshot.m_clinic = root.value(QStringLiteral("clinic")).toString();
    snapshot.m_day = QDate::fromString(root.value(QStringLiteral("day")).toString(), Qt::ISODate);
    snapshot.m_taken = QDateTime::fromString(root.value(QStringLiteral("taken")).toString(),
                                             Qt::ISODateWithMs);
    snapshot.m_salt
            = QByteArray::fromBase64(root.value(QStringLiteral("salt")).toString().toLatin1());
    snapshot.m_settings.periodLength = root.value(QStringLiteral("periodlength")).toInt();
    // Missing delays read -1, the same as SnapshotSettings' defaults.
    snapshot.m_settings.lateDelayTime = root.value(QStringLiteral("latedelaytime")).toInt(-1);
    snapshot.m_settings.ankomstDelayTime = root.value(QStringLiteral("ankomstdelaytime")).toInt(-1);
    const QJsonObject delays = root.value(QStringLiteral("bookdelays")).toObject();
    for (auto it = delays.begin(); it != delays.end(); ++it)
        snapshot.m_settings.bookDelays.insert(it.key().toInt(), it.value().toInt(-1));
    const QJsonArray bookings = root.value(QStringLiteral("bookings")).toArray();
    for (const QJsonValue &booking : bookings)
        snapshot.m_bookings << bookingFromJson(booking.toObject());
    const QJsonObject keys = root.value(QStringLiteral("keys")).toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        QList<int> patients;
        for (const QJsonValue &patient : it.value().toArray())
            patients << patient.toInt();
        snapshot.m_patientsByKey.insert(QByteArray::fromBase64(it.key().toLatin1()), patients);
    }
    // Checked after parsing: without a day the snapshot would be null, and with a salt of another
    // length no typed number would ever find a key.
    if (snapshot.m_day.isNull() || snapshot.m_salt.size() != kSaltBytes) {
        fail(error, QStringLiteral("it is not a day's snapshot of this kiosk"));
        return std::nullopt;
    }
    return snapshot;
}
