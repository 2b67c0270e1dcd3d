/*
 * Tests the kiosk's offline check-in, once for each database backend row, using three parts. A day
 * snapshot read from the database must find the same patients as the online personnr search, and
 * its file on disk must hold no number in clear. An append-only arrival journal must survive a
 * restart and a line cut short by a kill. Replaying the journal must write an arrival only while
 * the booking row still matches what was read. init rebuilds the tables, the fixtures and an empty
 * temporary folder before each test. Rows are checked through typOf on a connection of its own.
 */
#include "support/lock_holder.h"
#include "support/test_databases.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "core/needs_attention.h"
#include "core/suite_error.h"
#include "database/vx_ado_query.h"
#include "offline/arrival_journal.h"
#include "offline/day_snapshot.h"
#include "offline/journal_replay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// How a staff workstation changed the booking row while the kiosk could not write.
enum class Meanwhile { Nothing, MarkedByReception, OtherPatient, StatusChanged, Removed, Moved };

} // namespace

// These declarations let QTest::addColumn and QFETCH carry the two enums as data columns.
Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(ArrivalEnd)

// The day's snapshot, the journal of arrivals and their replay, on every database the kiosk
// runs on (global rows sqlite, postgresql, odbc). Book 3 ("Dr Berg") has today a booking of
// Anna (patient 7) at 10:00 and of Bo (patient 8) at 11:00; book 4 is closed for check-in and
// holds a booking of Anna; Cecilia (patient 9) shares Anna's date of birth and has no booking;
// Dag (patient 10) is stored without the century.
class TestOfflineArrivals : public QObject
{
    Q_OBJECT

private:
    TestDatabases m_databases{QStringLiteral("offline")};
    // The backend of the current global data row, set in init.
    TestBackend m_backend = TestBackend::SQLite;
    // Created in init and reset in cleanup, so each test gets new kiosk connections over freshly
    // cleared tables.
    std::unique_ptr<KioskDatabases> m_db;
    // A new folder for each test. Replacing the old one destroys it, and with it the previous
    // test's journal and snapshot files.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Taken once, so every fixture, query and comparison uses the same day.
    const QDate m_today = QDate::currentDate();

    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_databases.exec(m_backend, sql, parameters);
    }
    void addPatient(int patientnr, const QString &personnr, const QString &fornamn)
    {
        // Only the number and first name vary; every patient gets the last name 'Test'.
        exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN) VALUES "
                            "(:nr, :pnr, :fn, 'Test')"),
             {{QStringLiteral("nr"), patientnr},
              {QStringLiteral("pnr"), personnr},
              {QStringLiteral("fn"), fornamn}});
    }
    void addBooking(int idnr, int period, int patientnr, const QDate &day)
    {
        // Every booking is three periods long, with STATUS 1 and TYP '1'. In the replay tests TYP
        // '1' is the unmarked state and '2' is a written arrival. DATUM is the day's DayStart
        // value, which is also what the queries pass.
        exec(QStringLiteral(
                     "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                     "VALUES (:idnr, :datum, :period, 3, 1, :patient, '1')"),
             {{QStringLiteral("idnr"), idnr},
              {QStringLiteral("datum"), DayStart(day)},
              {QStringLiteral("period"), period},
              {QStringLiteral("patient"), patientnr}});
    }
    QString typOf(int idnr, int period)
    {
        // A separate "Staff" connection, so the check does not go through the kiosk's own
        // connections.
        auto staff = m_databases.open(m_backend, QStringLiteral("Staff"));
        TVXAdoQuery query;
        query.setConnection(staff.get());
        query.setSQL(QStringLiteral("SELECT TYP, BOKLOPNR FROM TB WHERE IDNR = :idnr AND PERIOD "
                                    "= :period AND DATUM = :datum"));
        query.setParameter(QStringLiteral("datum"), DayStart(m_today));
        query.setParameter(QStringLiteral("idnr"), idnr);
        query.setParameter(QStringLiteral("period"), period);
        query.Open();
        // A deleted row reads as "(none)", the value the Removed case expects.
        if (query.IsEmpty())
            return QStringLiteral("(none)");
        // Gives "TYP/BOKLOPNR", e.g. "2/7" for Anna's row after a write. TYP is trimmed so that
        // padding returned by the backend does not enter the compare.
        return query.FieldByName(QStringLiteral("TYP")).AsString().trimmed() + QLatin1Char('/')
               + query.FieldByName(QStringLiteral("BOKLOPNR")).AsString();
    }
    DaySnapshot readSnapshot()
    {
        // Clinic "12" matches the ZENTRATEXTSETTINGS12 rows inserted by init. 10 is the period
        // length that snapshotKeepsWhatTheDecisionNeeds reads back.
        return DaySnapshot::Read(
                m_db->database2.get(), m_db->settings.get(), QStringLiteral("12"), m_today, 10);
    }
    // The patients the check-in's own search finds with today's bookings.
    QSet<int> foundOnline(const QString &number)
    {
        // Uses the kiosk's own named query, so the snapshot is measured against the real online
        // search. It is closed first because SetPersonnrSearch changes its SQL.
        TVXAdoQuery &query = *m_db->queries->wwQuery16;
        query.Close();
        SetPersonnrSearch(query, number);
        query.setParameter(QStringLiteral("datum"), DayStart(m_today));
        query.setParameter(QStringLiteral("period"), 0);
        query.Open();
        QSet<int> patients;
        for (query.First(); !query.Eof(); query.Next())
            patients.insert(query.FieldByName(QStringLiteral("PATIENTNR")).AsInteger());
        // Closed again so the shared query is not left open for the next caller.
        query.Close();
        return patients;
    }
    // A set, so the compare with foundOnline ignores order and duplicates.
    static QSet<int> patientsOf(const QList<SnapshotBooking> &bookings)
    {
        QSet<int> patients;
        for (const SnapshotBooking &booking : bookings)
            patients.insert(booking.patientnr);
        return patients;
    }
    JournalArrival annasArrival()
    {
        // Mirrors Anna's row as init inserts it (book 3, today, period 60, three periods, patient
        // 7, TYP '1'), so against an untouched row the replay writes it.
        JournalArrival arrival;
        arrival.at = QDateTime::currentDateTimeUtc();
        arrival.idnr = 3;
        arrival.datum = m_today;
        arrival.period = 60;
        arrival.nrPeriods = 3;
        arrival.patientnr = 7;
        arrival.typ = QStringLiteral("1");
        return arrival;
    }
    QString journalPath() const { return m_folder->filePath(QStringLiteral("arrivals.journal")); }

private slots:
    // Each test runs once per backend row; init skips backends that are not available.
    void initTestCase_data() { TestDatabases::addBackendRows(); }
    // Only info output is silenced. Warnings still arrive, and replayOldestFirstExactlyOnce
    // matches one of them.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false")); }

    void init()
    {
        QFETCH_GLOBAL(TestBackend, backend);
        // A backend that cannot be reached makes the row skip instead of fail.
        if (!m_databases.available(backend))
            QSKIP(qPrintable(m_databases.unavailableReason()));
        m_backend = backend;
        // Tables are cleared before the kiosk connections and fixtures are made, so no row from an
        // earlier test remains.
        m_databases.clearTables(backend);
        m_db = std::make_unique<KioskDatabases>(m_databases, backend);
        m_folder = std::make_unique<QTemporaryDir>();
        // The singleton outlives tests, so a conflict raised in one test must not be seen by the
        // next.
        NeedsAttention::instance().reset();
        // Book 3 is open for check-in. Book 4, with AVDRESORD 'T', is the book the class comment
        // calls closed.
        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (3, 'Dr "
                            "Berg', 'F')"));
        exec(QStringLiteral(
                "INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN, AVDRESORD) VALUES (4, 'Labbet', 'T')"));
        addPatient(7, QStringLiteral("19850412-1234"), QStringLiteral("Anna"));
        addPatient(8, QStringLiteral("19700101-5678"), QStringLiteral("Bo"));
        addPatient(9, QStringLiteral("19850412-4321"), QStringLiteral("Cecilia"));
        addPatient(10, QStringLiteral("630303-1111"), QStringLiteral("Dag"));
        // Today has 3/60 Anna, 3/66 Bo, 4/70 Anna and 3/80 Dag. Tomorrow has 3/60 Bo. Only the
        // three bookings of book 3 today belong in the snapshot.
        addBooking(3, 60, 7, m_today);
        addBooking(3, 66, 8, m_today);
        addBooking(4, 70, 7, m_today);
        addBooking(3, 80, 10, m_today);
        addBooking(3, 60, 8, m_today.addDays(1));
        // Settings read into the snapshot: late delay 10 and arrival delay 30 for clinic 12, plus
        // a delay of 5 for book 3.
        exec(QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                            "('ZENTRATEXTSETTINGS12', 'LATEDELAYTIME', 10), "
                            "('ZENTRATEXTSETTINGS12', 'ANKOMSTDELAYTIME', 30), "
                            "('TIDBOKLATE', '3', 5)"));
    }
    void cleanup()
    {
        // Connections are dropped before the next init clears the tables.
        m_db.reset();
        NeedsAttention::instance().reset();
    }

    void keyableForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("forms");
        // A full number gives the date of birth, the number without the century and the full
        // number, in that order. A plus sign comes back as '-'. Blanks are dropped. A letter, or
        // fewer than six digits, gives no form at all.
        QTest::addRow("century and last four")
                << "19850412-1234" << QStringList{"850412", "850412-1234", "19850412-1234"};
        QTest::addRow("plus sign of a centenarian")
                << "19150412+1234" << QStringList{"150412", "150412-1234", "19150412-1234"};
        QTest::addRow("without the century")
                << "850412-1234" << QStringList{"850412", "850412-1234"};
        QTest::addRow("date of birth with the century") << "19850412" << QStringList{"850412"};
        QTest::addRow("date of birth") << "850412" << QStringList{"850412"};
        QTest::addRow("blanks") << " 8504 12 " << QStringList{"850412"};
        QTest::addRow("letters") << "85O412-1234" << QStringList{};
        QTest::addRow("too short") << "8504" << QStringList{};
    }
    void keyableForms()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, forms);
        // QStringList equality, so the order of the forms counts too.
        QCOMPARE(DaySnapshot::KeyableForms(stored), forms);
    }

    // Whatever the patient keys, the snapshot finds the patients the check-in's own search finds
    // with a booking today.
    void snapshotFindsWhomTheSearchFinds_data()
    {
        QTest::addColumn<QString>("number");
        // The number of bookings the snapshot should return. The same number keyed into the online
        // search must find the same patients.
        QTest::addColumn<int>("bookings");
        QTest::addRow("full number") << "19850412-1234" << 1;
        QTest::addRow("number without the century") << "850412-1234" << 1;
        // Anna and Cecilia share this date of birth, but only Anna has a booking.
        QTest::addRow("shared date of birth, one booked") << "850412" << 1;
        QTest::addRow("the other with that date, unbooked") << "19850412-4321" << 0;
        QTest::addRow("stored without the century") << "630303-1111" << 1;
        // Keying the century does not find Dag, whose number is stored without it.
        QTest::addRow("century keyed, not stored") << "19630303-1111" << 0;
        // Bo's booking tomorrow is not counted, only today's.
        QTest::addRow("booked today and tomorrow") << "19700101-5678" << 1;
        // Six digits that span month and day but are not a keyable form of anyone's number.
        QTest::addRow("a piece across month and day") << "504121" << 0;
        QTest::addRow("nobody") << "19991231-0000" << 0;
    }
    void snapshotFindsWhomTheSearchFinds()
    {
        QFETCH(QString, number);
        QFETCH(int, bookings);
        const DaySnapshot snapshot = readSnapshot();
        const QList<SnapshotBooking> found = snapshot.bookingsOf(number);
        QCOMPARE(found.size(), bookings);
        // The snapshot and the live search must agree patient for patient, including on an empty
        // result.
        QCOMPARE(patientsOf(found), foundOnline(number));
        // A book closed for check-in is not in it; the rest is today's only.
        for (const SnapshotBooking &booking : found) {
            // Anna's book 4 booking never comes back.
            QCOMPARE(booking.idnr, 3);
            QCOMPARE(booking.datum, m_today);
        }
    }

    void snapshotKeepsWhatTheDecisionNeeds()
    {
        const DaySnapshot snapshot = readSnapshot();
        // 3 counts Anna, Bo and Dag in book 3 today. Book 4 and tomorrow are left out.
        QCOMPARE(snapshot.bookingCount(), 3);
        QCOMPARE(snapshot.settings().periodLength, 10);
        QCOMPARE(snapshot.settings().lateDelayTime, 10);
        QCOMPARE(snapshot.settings().ankomstDelayTime, 30);
        // The default of -1 makes a missing entry fail instead of reading as 0.
        QCOMPARE(snapshot.settings().bookDelays.value(3, -1), 5);
        // Keyed without the century, the number still finds Anna, whose number is stored with it.
        const QList<SnapshotBooking> anna = snapshot.bookingsOf(QStringLiteral("850412-1234"));
        QCOMPARE(anna.size(), 1);
        QCOMPARE(anna[0].fornamn, QStringLiteral("Anna"));
        QCOMPARE(anna[0].tidbokben, QStringLiteral("Dr Berg"));
        QCOMPARE(anna[0].period, 60);
        QCOMPARE(anna[0].nrPeriods, 3);
        QCOMPARE(anna[0].typ, QStringLiteral("1"));
    }

    // On the disk: the kiosk's account alone reads it, no number is in it in clear, and the same
    // patients are found in it after a restart; another file has another salt.
    void snapshotOnTheDisk()
    {
        const DaySnapshot snapshot = readSnapshot();
        const QString path = m_folder->filePath(QStringLiteral("day.json"));
        QString error;
        QVERIFY2(snapshot.Save(path, &error), qPrintable(error));
        // Only the group and other bits are checked; the owner's bits may be anything.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ReadOther | QFileDevice::WriteOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFileDevice::Permissions());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // The salt and the keys are random letters, where a run of digits may turn up by chance.
        QJsonObject readable = QJsonDocument::fromJson(content).object();
        QVERIFY(readable.contains(QStringLiteral("keys")));
        readable.remove(QStringLiteral("keys"));
        readable.remove(QStringLiteral("salt"));
        const QByteArray rest = QJsonDocument(readable).toJson();
        // The date and last-four pieces of every stored number.
        for (const char *clear : {"850412", "1234", "4321", "700101", "5678", "630303", "1111"})
            QVERIFY2(!rest.contains(clear), clear);
        const std::optional<DaySnapshot> loaded = DaySnapshot::Load(path, &error);
        QVERIFY2(loaded, qPrintable(error));
        QCOMPARE(loaded->day(), m_today);
        QCOMPARE(loaded->clinic(), QStringLiteral("12"));
        QCOMPARE(patientsOf(loaded->bookingsOf(QStringLiteral("850412"))), QSet<int>{7});
        QCOMPARE(loaded->settings().bookDelays.value(3, -1), 5);
        // A new Read draws a new salt, and passing a salt back reuses it.
        QVERIFY(readSnapshot().salt() != snapshot.salt());
        QCOMPARE(DaySnapshot::Read(m_db->database2.get(),
                                   m_db->settings.get(),
                                   QStringLiteral("12"),
                                   m_today,
                                   10,
                                   snapshot.salt())
                         .salt(),
                 snapshot.salt());
        // A file cut to half its size must fail to load instead of giving part of a snapshot.
        QVERIFY(QFile::resize(path, content.size() / 2));
        QVERIFY(!DaySnapshot::Load(path, &error));
    }

    // Each arrival is on the disk when Append returns; a line the kill cut short is no arrival;
    // the file goes once every arrival has ended.
    void journalSurvivesARestart()
    {
        {
            ArrivalJournal journal(journalPath());
            QVERIFY(journal.Load());
            // These get sequence numbers 1 to 3; number 2 is ended at once.
            for (int i = 0; i < 3; ++i)
                QVERIFY(journal.Append(annasArrival()));
            QVERIFY(journal.MarkEnded(2, ArrivalEnd::Written));
        }
        {
            QFile file(journalPath());
            QVERIFY(file.open(QIODevice::Append));
            // The start of a fourth line with no end, as a kill in the middle of a write would
            // leave it.
            file.write("{\"seq\":4,\"idnr\":3,\"datum\":\"");
        }
        ArrivalJournal again(journalPath());
        QVERIFY(again.Load());
        // Left pending are 1 and 3. 2 has ended, and the cut line is not an arrival.
        QCOMPARE(again.pending().size(), 2);
        QCOMPARE(again.pending()[0].seq, 1);
        QCOMPARE(again.pending()[1].seq, 3);
        QCOMPARE(again.pending()[1].patientnr, 7);
        QCOMPARE(again.pending()[1].datum, m_today);
        // The next arrival comes after the cut line, which stays one line of its own.
        QVERIFY(again.Append(annasArrival()));
        ArrivalJournal third(journalPath());
        QVERIFY(third.Load());
        QCOMPARE(third.pending().size(), 3);
        QCOMPARE(third.pending().last().seq, 4);
        QVERIFY(third.MarkEnded(1, ArrivalEnd::Written));
        QVERIFY(third.MarkEnded(3, ArrivalEnd::AlreadyMarked));
        // The file stays while 4 is pending. It goes once the last one ends, whether the end is
        // Written, AlreadyMarked or Conflict.
        QVERIFY(QFile::exists(journalPath()));
        QVERIFY(third.MarkEnded(4, ArrivalEnd::Conflict));
        QVERIFY(!QFile::exists(journalPath()));
    }

    // A journal the kiosk cannot write keeps nothing and says so.
    void journalThatCannotBeWritten()
    {
        // A directory at the journal's path makes every write to it fail.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("arrivals.journal")));
        ArrivalJournal journal(journalPath());
        QString error;
        // Append is called without Load first. It fails and fills error.
        QVERIFY(!journal.Append(annasArrival(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(journal.pending().isEmpty());
    }

    // The replay writes the row only while it is the booking that was read: otherwise the row
    // stays as staff left it, and staff are told.
    void replayEachRow_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<ArrivalEnd>("end");
        QTest::addColumn<QString>("rowAfter");
        // rowAfter is TYP/BOKLOPNR of Anna's row. Only an untouched row is written. A row already
        // at TYP '2' ends as AlreadyMarked, and any other change ends as Conflict with the row
        // left as changed.
        QTest::addRow("untouched") << Meanwhile::Nothing << ArrivalEnd::Written << "2/7";
        QTest::addRow("marked at reception")
                << Meanwhile::MarkedByReception << ArrivalEnd::AlreadyMarked << "2/7";
        QTest::addRow("given to another patient")
                << Meanwhile::OtherPatient << ArrivalEnd::Conflict << "1/8";
        QTest::addRow("status changed by staff")
                << Meanwhile::StatusChanged << ArrivalEnd::Conflict << "3/7";
        QTest::addRow("booking removed") << Meanwhile::Removed << ArrivalEnd::Conflict << "(none)";
        // NRPERIODS 6 no longer matches the arrival's 3, so TYP stays '1'.
        QTest::addRow("booking made longer") << Meanwhile::Moved << ArrivalEnd::Conflict << "1/7";
    }
    void replayEachRow()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(ArrivalEnd, end);
        QFETCH(QString, rowAfter);
        ArrivalJournal journal(journalPath());
        QVERIFY(journal.Append(annasArrival()));
        // Without DATUM, this clause also reaches Bo's booking at period 60 tomorrow. typOf reads
        // today's row only.
        const QString row = QStringLiteral(" WHERE IDNR = 3 AND PERIOD = 60");
        switch (meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::MarkedByReception:
            exec(QStringLiteral("UPDATE TB SET TYP = '2'") + row);
            break;
        case Meanwhile::OtherPatient:
            exec(QStringLiteral("UPDATE TB SET BOKLOPNR = 8") + row);
            break;
        case Meanwhile::StatusChanged:
            exec(QStringLiteral("UPDATE TB SET TYP = '3'") + row);
            break;
        case Meanwhile::Removed:
            exec(QStringLiteral("DELETE FROM TB") + row);
            break;
        case Meanwhile::Moved:
            exec(QStringLiteral("UPDATE TB SET NRPERIODS = 6") + row);
            break;
        }
        // The single-row write is called directly on database1, without JournalReplay.
        QCOMPARE(WriteJournalArrival(m_db->database1.get(), journal.pending().first()), end);
        QCOMPARE(typOf(3, 60), rowAfter);
        // Whatever the end, no transaction is left open on the kiosk connection.
        QVERIFY(!m_db->database1->InTransaction());
        // Bo's booking beside it is never touched.
        QCOMPARE(typOf(3, 66), QStringLiteral("1/8"));
    }

    // Oldest first, each once; a second replay finds nothing; a conflict is logged and reported
    // for staff, and the replay goes on with the next.
    void replayOldestFirstExactlyOnce()
    {
        ArrivalJournal journal(journalPath());
        // Four arrivals in order: Anna 60, Bo 66, Anna 60 again and Dag 80. Bo's row is then given
        // to patient 7, so his arrival conflicts.
        JournalArrival bo = annasArrival();
        bo.period = 66;
        bo.patientnr = 8;
        JournalArrival dag = annasArrival();
        dag.period = 80;
        dag.patientnr = 10;
        QVERIFY(journal.Append(annasArrival()));
        QVERIFY(journal.Append(bo));
        QVERIFY(journal.Append(annasArrival())); // Anna keyed her number twice
        QVERIFY(journal.Append(dag));
        exec(QStringLiteral("UPDATE TB SET BOKLOPNR = 7 WHERE IDNR = 3 AND PERIOD = 66"));
        QList<int> written;
        // The callback runs only for arrivals that were written.
        JournalReplay replay(journal, m_db->database1.get(), [&](const JournalArrival &arrival) {
            written << arrival.period;
        });
        // The conflict's warning must name book 3 and period 66.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("book 3, .*, period 66")));
        // 4 means every arrival ended: two were written, the repeat was found already marked and
        // Bo's was a conflict.
        QCOMPARE(replay.Replay(), 4);
        QCOMPARE(written, (QList<int>{60, 80}));
        QCOMPARE(typOf(3, 60), QStringLiteral("2/7"));
        // Bo's row keeps what staff left: TYP '1', patient 7.
        QCOMPARE(typOf(3, 66), QStringLiteral("1/7"));
        QCOMPARE(typOf(3, 80), QStringLiteral("2/10"));
        QVERIFY(NeedsAttention::instance().isRaised(Attention::kOfflineArrivalConflict));
        QVERIFY(journal.pending().isEmpty());
        QVERIFY(!QFile::exists(journalPath()));
        // With the journal empty, a second replay ends nothing and the callback does not run
        // again.
        QCOMPARE(replay.Replay(), 0);
        QCOMPARE(written.size(), 2);
    }

    // The kiosk stopped after a commit and before the mark: at the next start the row is found
    // marked, and the arrival ends without a second write.
    void replayAfterAKillBetweenCommitAndMark()
    {
        {
            ArrivalJournal journal(journalPath());
            QVERIFY(journal.Append(annasArrival()));
            // The row is committed but MarkEnded is never called, so the journal still holds the
            // arrival.
            QCOMPARE(WriteJournalArrival(m_db->database1.get(), journal.pending().first()),
                     ArrivalEnd::Written);
        }
        ArrivalJournal restarted(journalPath());
        QVERIFY(restarted.Load());
        QCOMPARE(restarted.pending().size(), 1);
        int written = 0;
        JournalReplay replay(
                restarted, m_db->database1.get(), [&](const JournalArrival &) { ++written; });
        // The arrival ends (count 1) without the callback, because the row is already at TYP '2'.
        QCOMPARE(replay.Replay(), 1);
        QCOMPARE(written, 0);
        QCOMPARE(typOf(3, 60), QStringLiteral("2/7"));
        // A row found already marked raises no conflict.
        QVERIFY(!NeedsAttention::instance().isRaised(Attention::kOfflineArrivalConflict));
    }

    // A staff program holds the row: the replay gives up within its bounded wait, keeps the
    // arrival, and writes it once the lock is gone.
    void replayWhileTheRowIsLocked()
    {
        // Both kiosk connections get these statement limits before the lock is taken. The replay's
        // wait on the held row is bounded.
        for (SqlConnection *connection : {m_db->database1.get(), m_db->database2.get()}) {
            connection->setStatementLimits({300, 1000, -1});
            connection->Reopen();
        }
        ArrivalJournal journal(journalPath());
        QVERIFY(journal.Append(annasArrival()));
        // Another connection holds Anna's row through an update of its BTEXT.
        auto staff = std::make_unique<LockHolder>(
                m_databases.connectionString(m_backend),
                m_backend == TestBackend::SQLite,
                QStringLiteral("UPDATE TB SET BTEXT = 'staff' WHERE IDNR = 3 AND PERIOD = 60"));
        QVERIFY(staff->locked());
        JournalReplay replay(journal, m_db->database1.get());
        // The replay throws SuiteError instead of ending the arrival, so the arrival stays
        // pending.
        QVERIFY_THROWS_EXCEPTION(SuiteError, replay.Replay());
        QCOMPARE(journal.pending().size(), 1);
        // Destroying the holder releases the row.
        staff.reset();
        // The same replay object, run again, writes the arrival.
        QCOMPARE(replay.Replay(), 1);
        QCOMPARE(typOf(3, 60), QStringLiteral("2/7"));
    }
};

// Runs every test once per global backend row.
QTEST_MAIN(TestOfflineArrivals)
#include "test_offline_arrivals.moc"
