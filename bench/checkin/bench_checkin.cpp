// A patient's check-in from "Ok" to the answer, on demonstration databases of 1,000,000 patients
// (PostgreSQL and SQLite), call by call in one run:
//   - a booked check-in, to the committed arrival, against the same statements run bare through
//     QSqlQuery kept prepared on a thread that owns the connections while this one waits for each
//     in a local event loop, as a window that keeps drawing must (the headline; the same on this
//     thread, blocking it, and prepared anew for each call as footnotes), median and 99th
//     percentile;
//   - the first check-ins of a freshly opened kiosk against its later ones;
//   - the three answers without a booking today (not a patient, a known patient, a date of birth
//     shared by several patients), each in turn with a booked check-in.
// The server comes from NUVO_BENCH_PG or NUVO_TEST_PG ("host=... port=... dbname=... user=...
// password=..."); the database nuvo_bench_<patients> is created on it the first time (or with
// --rebuild) and kept for later runs, and so is the SQLite file of --sqlite.
#include "common/bench_util.h"
#include "common/delay_proxy.h"
#include "common/pg_bench.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/clock.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "kiosk/check_in.h"
#include "support/fixed_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// A patient at the kiosk, keyed at the start of the first booking of the day.
struct Arrival
{
    QString personnr;
    QDateTime at;
};

// The day with the most bookings: the database may have been made on another day.
QDate busiestDay(SqlConnection &db)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral("SELECT DATUM, COUNT(*) AS N FROM TB WHERE DATUM >= :from "
                                "AND PERIOD > 0 AND BOKLOPNR > 0 GROUP BY DATUM ORDER BY N DESC"));
    query.setParameter(QStringLiteral("from"), DayStart(QDate::currentDate().addDays(-30)));
    query.Open();
    if (query.IsEmpty())
        throw SuiteError(QStringLiteral("the database holds no recent bookings"));
    return query.FieldByName(QStringLiteral("DATUM")).AsDateTime().date();
}

QList<Arrival> arrivalsOf(SqlConnection &db, const QDate &day, int periodLength, int count)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral(
            "SELECT KUNDER.PERSONNR, MIN(TB.PERIOD) AS FIRSTPERIOD FROM KUNDER, TB, TIDBDATA "
            "WHERE TB.BOKLOPNR = KUNDER.PATIENTNR AND TB.IDNR = TIDBDATA.TIDBOKNR "
            "AND TIDBDATA.AVDRESORD <> 'T' AND TB.DATUM = :datum AND TB.PERIOD > 0 "
            "GROUP BY KUNDER.PERSONNR ORDER BY KUNDER.PERSONNR"));
    query.setParameter(QStringLiteral("datum"), DayStart(day));
    query.Open();
    QList<Arrival> arrivals;
    for (; !query.Eof() && arrivals.size() < count; query.Next()) {
        const int start = PeriodStartMinutes(
                query.FieldByName(QStringLiteral("FIRSTPERIOD")).AsInteger(), periodLength);
        arrivals.append({query.FieldByName(QStringLiteral("PERSONNR")).AsString(),
                         DayStart(day).addSecs(start * 60)});
    }
    return arrivals;
}

// Numbers for the answers without a booking: a sample of patients in the full form and their
// dates of birth, and numbers nobody has. Which answer each gives is left to the kiosk.
QList<Arrival> unbookedCandidates(SqlConnection &db, const QDate &day, int count)
{
    TVXAdoQuery query;
    query.setConnection(&db);
    query.setSQL(QStringLiteral("SELECT PERSONNR FROM KUNDER WHERE PATIENTNR > :from "
                                "AND PATIENTNR <= :to ORDER BY PATIENTNR"));
    query.setParameter(QStringLiteral("from"), 1000);
    query.setParameter(QStringLiteral("to"), 1000 + 20 * count);
    query.Open();
    const QDateTime at = DayStart(day).addSecs(12 * 3600);
    QList<Arrival> numbers;
    for (; !query.Eof(); query.Next()) {
        const QString personnr = query.FieldByName(QStringLiteral("PERSONNR")).AsString();
        if (personnr.size() != 13)
            continue;
        numbers.append({personnr, at});
        numbers.append({personnr.mid(2, 6), at});
    }
    for (int i = 0; i < count; ++i)
        numbers.append(
                {QStringLiteral("18%1-%2")
                         .arg(QDate(1890, 1, 1).addDays(i).toString(QStringLiteral("yyMMdd")))
                         .arg(i % 10000, 4, 10, QLatin1Char('0')),
                 at});
    return numbers;
}

// Where bare statements run: on this thread, which waits for the database as it blocks; or on a
// thread that owns their connections while this one waits for each in a local event loop with a
// deadline, the plainest way for a window to go on drawing meanwhile.
class BareRunner
{
public:
    explicit BareRunner(bool offThisThread)
    {
        if (!offThisThread)
            return;
        m_thread = std::make_unique<QThread>();
        m_context.moveToThread(m_thread.get());
        m_thread->start();
    }
    ~BareRunner()
    {
        if (!m_thread)
            return;
        m_thread->quit();
        m_thread->wait();
    }
    void run(const std::function<void()> &work)
    {
        if (!m_thread) {
            work();
            return;
        }
        QEventLoop loop;
        // The kiosk's deadline, for the same cost; no statement of a benchmark reaches it.
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(std::chrono::seconds(60));
        QMetaObject::invokeMethod(
                &m_context,
                [&work, &loop] {
                    work();
                    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
                },
                Qt::QueuedConnection);
        loop.exec();
    }

private:
    std::unique_ptr<QThread> m_thread;
    QObject m_context;
};

// The fewest statements that give a booked check-in's answer, written directly against
// QSqlQuery: prepared anew for every check-in, or prepared once and kept. Each is one call to
// the runner, as the kiosk's are: the bookings, the settings in one read, the arrival (with the
// write transaction's beginning), the commit.
class BareCheckIn
{
public:
    BareCheckIn(const QString &connectionString, QString bookingsSql, bool keep, bool offThisThread)
        : m_runner(offThisThread)
        , m_bookingsSql(std::move(bookingsSql))
        , m_keep(keep)
    {
        m_runner.run([&] {
            m_bare1 = std::make_unique<bench::BareConnection>(connectionString,
                                                              QStringLiteral("Bare1"));
            m_bare2 = std::make_unique<bench::BareConnection>(connectionString,
                                                              QStringLiteral("Bare2"));
            m_db1 = m_bare1->database();
            m_db2 = m_bare2->database();
        });
    }
    ~BareCheckIn()
    {
        // Statements and connections go on the thread they were made on.
        m_runner.run([this] {
            m_bookings.reset();
            m_settings.reset();
            m_update.reset();
            m_db1 = QSqlDatabase();
            m_db2 = QSqlDatabase();
            m_bare1.reset();
            m_bare2.reset();
        });
    }

    bool checkIn(const Arrival &arrival)
    {
        bool found = false;
        int period = 0;
        int idnr = 0;
        QVariant datum;
        m_runner.run([&] {
            QSqlQuery &bookings = prepared(m_bookings, m_db1, m_bookingsSql);
            const QVariantMap search = PersonnrSearchParameters(arrival.personnr);
            for (auto it = search.cbegin(); it != search.cend(); ++it) {
                if (m_bookingsSql.contains(QLatin1Char(':') + it.key()))
                    bookings.bindValue(QLatin1Char(':') + it.key(), it.value());
            }
            bookings.bindValue(QStringLiteral(":datum"), DayStart(arrival.at.date()));
            bookings.bindValue(QStringLiteral(":period"), 0);
            found = bookings.exec() && bookings.next();
            if (!found)
                return;
            period = bookings.value(0).toInt();
            idnr = bookings.value(1).toInt();
            datum = bookings.value(2);
            bench::readAll(bookings);
        });
        if (!found)
            return false;
        m_runner.run([&] {
            QSqlQuery &settings = prepared(m_settings, m_db2, kSettingsSql);
            settings.bindValue(0, QStringLiteral("ZENTRATEXTSETTINGS"));
            settings.bindValue(1, QStringLiteral("TIDBOKLATE"));
            settings.exec();
            bench::readAll(settings);
        });
        bool updated = false;
        m_runner.run([&] {
            m_db1.transaction();
            QSqlQuery &update = prepared(m_update, m_db1, kArrivalSql);
            update.bindValue(0, QStringLiteral("2"));
            update.bindValue(1, idnr);
            update.bindValue(2, datum);
            update.bindValue(3, period);
            updated = update.exec() && update.numRowsAffected() == 1;
        });
        bool committed = false;
        m_runner.run([&] { committed = m_db1.commit(); });
        return committed && updated;
    }

private:
    QSqlQuery &
    prepared(std::unique_ptr<QSqlQuery> &slot, const QSqlDatabase &db, const QString &sql)
    {
        if (!slot || !m_keep) {
            slot = std::make_unique<QSqlQuery>(db);
            slot->prepare(sql);
        }
        return *slot;
    }

    static inline const QString kSettingsSql
            = QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS WHERE "
                             "UPPER(TABLENAME) IN (UPPER(?), UPPER(?))");
    static inline const QString kArrivalSql
            = QStringLiteral("UPDATE TB SET TYP = ? WHERE IDNR = ? AND DATUM = ? AND PERIOD = ?");

    BareRunner m_runner;
    std::unique_ptr<bench::BareConnection> m_bare1;
    std::unique_ptr<bench::BareConnection> m_bare2;
    QSqlDatabase m_db1;
    QSqlDatabase m_db2;
    QString m_bookingsSql;
    bool m_keep;
    std::unique_ptr<QSqlQuery> m_bookings;
    std::unique_ptr<QSqlQuery> m_settings;
    std::unique_ptr<QSqlQuery> m_update;
};

using Contender = std::function<void(const Arrival &)>;

// Call by call, each contender going first in turn, so a busy moment weighs on all alike.
QList<QList<double>>
measure(int calls, const QList<Arrival> &arrivals, const QList<Contender> &contenders)
{
    QList<QList<double>> samples(contenders.size());
    FixedClock clock;
    ScopedClock scoped(clock);
    for (int i = 0; i < calls; ++i) {
        const Arrival &arrival = arrivals.at(i % arrivals.size());
        clock.set(arrival.at);
        for (qsizetype turn = 0; turn < contenders.size(); ++turn) {
            const qsizetype c = (i + turn) % contenders.size();
            QElapsedTimer timer;
            timer.start();
            contenders[c](arrival);
            samples[c].append(timer.nsecsElapsed() / 1e6);
        }
    }
    return samples;
}

void printPercentiles(const QByteArray &what,
                      const QList<double> &ours,
                      const QList<double> &baseline,
                      const char *goal)
{
    printRatio(QByteArray(what + ", median").constData(),
               percentile(ours, 0.5),
               percentile(baseline, 0.5),
               "ms",
               goal);
    printRatio(QByteArray(what + ", 99th percentile").constData(),
               percentile(ours, 0.99),
               percentile(baseline, 0.99),
               "ms",
               goal);
}

// The kiosk's side of a check-in on one database.
struct Kiosk
{
    explicit Kiosk(const QString &connectionString)
        : connections(connectionString)
    {
        NamedQueries &queries = connections.queries;
        UsePersonnrSearch(queries, &connections.database1);
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [](int) {};
        callbacks.showMessage = [](const QString &, CheckInColours) {};
        callbacks.sendText = [this](const QString &) { ++notifications; };
        service = std::make_unique<CheckInService>(
                &connections.database1,
                CheckInService::Queries{queries.wwQuery16, queries.Query2},
                &connections.settings,
                std::move(callbacks));
        periodLength = ReadPeriodLength(*queries.wwQuery17);
        // As the kiosk does at the end of its start-up.
        service->WarmUp(periodLength, QString());
    }

    CheckInDecision checkIn(const Arrival &arrival)
    {
        return service->CheckInPatient(arrival.personnr, periodLength, QString());
    }

    // Statements one check-in sends on both connections, transaction control included.
    int statementsOf(const Arrival &arrival)
    {
        FixedClock clock(arrival.at);
        ScopedClock scoped(clock);
        const auto sent = [this] {
            return connections.database1.StatementsSent() + connections.database2.StatementsSent();
        };
        const quint64 before = sent();
        checkIn(arrival);
        return int(sent() - before);
    }

    // The numbers whose check-in ends in the outcome; None: in a registered arrival.
    QList<Arrival> giving(const QList<Arrival> &candidates, CheckInOutcome outcome, int count)
    {
        QList<Arrival> kept;
        FixedClock clock;
        ScopedClock scoped(clock);
        for (const Arrival &arrival : candidates) {
            clock.set(arrival.at);
            const CheckInDecision decision = checkIn(arrival);
            // A booked check-in counts whatever greeting it gets, once the arrival is registered.
            const bool booked = outcome == CheckInOutcome::None && decision.registerArrival;
            if (booked || (outcome != CheckInOutcome::None && decision.outcome == outcome))
                kept.append(arrival);
            if (kept.size() >= count)
                break;
        }
        return kept;
    }

    bench::KioskConnections connections;
    std::unique_ptr<CheckInService> service;
    int periodLength = 0;
    int notifications = 0;
};

// One check-in timed at the clock of its arrival.
double timedCheckIn(Kiosk &kiosk, FixedClock &clock, const Arrival &arrival)
{
    clock.set(arrival.at);
    QElapsedTimer timer;
    timer.start();
    kiosk.checkIn(arrival);
    return timer.nsecsElapsed() / 1e6;
}

// The first check-ins of a kiosk that has just opened its connections, each followed by the same
// check-in at the kiosk that has run all along (or preceded by it, in turns): the server must not
// make the first patients after a start wait.
void firstCheckIns(const QString &connectionString, Kiosk &running, const QList<Arrival> &arrivals)
{
    QList<double> first;
    QList<double> later;
    FixedClock clock;
    ScopedClock scoped(clock);
    // 34 starts of six: the ratio rests on 204 samples.
    for (int start = 0; start < 34; ++start) {
        Kiosk fresh(connectionString);
        for (int i = 0; i < 6; ++i) {
            const Arrival &arrival = arrivals.at((start * 6 + i) % arrivals.size());
            // Each goes first in turn: the second meets the rows the first has just read.
            if (i % 2 == 0) {
                first.append(timedCheckIn(fresh, clock, arrival));
                later.append(timedCheckIn(running, clock, arrival));
            } else {
                later.append(timedCheckIn(running, clock, arrival));
                first.append(timedCheckIn(fresh, clock, arrival));
            }
        }
    }
    printRatio("First 6 check-ins after start, median",
               percentile(first, 0.5),
               percentile(later, 0.5),
               "ms",
               "<= 1.1x");
}

// Check-ins without a booking, each followed by a booked one, so that both meet the same moment.
void unbookedCheckIns(const char *what,
                      Kiosk &kiosk,
                      int calls,
                      const QList<Arrival> &numbers,
                      const QList<Arrival> &arrivals)
{
    QList<double> unbooked;
    QList<double> booked;
    FixedClock clock;
    ScopedClock scoped(clock);
    for (int i = 0; i < calls; ++i) {
        unbooked.append(timedCheckIn(kiosk, clock, numbers.at(i % numbers.size())));
        booked.append(timedCheckIn(kiosk, clock, arrivals.at(i % arrivals.size())));
    }
    printRatio(what, percentile(unbooked, 0.5), percentile(booked, 0.5), "ms", "<= 2x");
}

// Booked check-ins with the server across a network: every byte to and from it through a loopback
// proxy that holds it delayMs each way, so that each statement costs a round trip of twice that.
// The bare statements take the same way.
void benchAcrossTheNetwork(const QString &connectionString, int calls, int delayMs)
{
    const DriverConnection server = MapConnectionString(connectionString);
    const QHostAddress host(server.hostName);
    DelayProxy proxy(host.isNull() ? QHostAddress(QHostAddress::LocalHost) : host,
                     quint16(server.port > 0 ? server.port : 5432));
    if (!proxy.listen())
        throw SuiteError(QStringLiteral("the delay proxy cannot listen"));
    QString proxied = connectionString;
    SetConnectionValue(proxied,
                       QStringLiteral("Data Source="),
                       QStringLiteral(";"),
                       QStringLiteral("127.0.0.1:%1").arg(proxy.port()));
    Kiosk kiosk(proxied);
    SqlConnection &db1 = kiosk.connections.database1;
    const QString bookingsSql = kiosk.connections.queries.wwQuery16->SQL().join(QLatin1Char('\n'));
    BareCheckIn offThread(proxied, bookingsSql, true, true);
    const QDate day = busiestDay(db1);
    const QList<Arrival> arrivals
            = kiosk.giving(arrivalsOf(db1, day, kiosk.periodLength, 100), CheckInOutcome::None, 40);
    if (arrivals.isEmpty())
        throw SuiteError(QStringLiteral("no booking of %1 checks in").arg(day.toString()));
    proxy.setDelays(delayMs, delayMs);
    std::printf("PostgreSQL across a network, %d ms each way: %d booked check-ins each way\n",
                delayMs,
                calls);
    const QList<QList<double>> samples
            = measure(calls,
                      arrivals,
                      {[&](const Arrival &arrival) { kiosk.checkIn(arrival); },
                       [&](const Arrival &arrival) { offThread.checkIn(arrival); }});
    printPercentiles(QByteArray("PostgreSQL ") + QByteArray::number(delayMs)
                             + " ms each way, booked check-in",
                     samples.at(0),
                     samples.at(1),
                     "<= 1.3x");
    std::printf("Statements to the server per booked check-in: %d\n",
                kiosk.statementsOf(arrivals.first()));
}

void benchDatabase(const char *name, const QString &connectionString, int calls, bool firstOnes)
{
    Kiosk kiosk(connectionString);
    SqlConnection &db1 = kiosk.connections.database1;
    const QString bookingsSql = kiosk.connections.queries.wwQuery16->SQL().join(QLatin1Char('\n'));
    BareCheckIn offThread(connectionString, bookingsSql, true, true);
    BareCheckIn kept(connectionString, bookingsSql, true, false);
    BareCheckIn fresh(connectionString, bookingsSql, false, false);
    const QDate day = busiestDay(db1);
    const QList<Arrival> arrivals = kiosk.giving(
            arrivalsOf(db1, day, kiosk.periodLength, 400), CheckInOutcome::None, 100);
    if (arrivals.isEmpty())
        throw SuiteError(QStringLiteral("no booking of %1 checks in").arg(day.toString()));
    for (const Arrival &arrival : arrivals) {
        if (!fresh.checkIn(arrival) || !kept.checkIn(arrival) || !offThread.checkIn(arrival))
            throw SuiteError(QStringLiteral("the bare check-in found no booking"));
    }
    const QList<Arrival> candidates = unbookedCandidates(db1, day, 200);
    const QList<std::pair<const char *, CheckInOutcome>> unbooked = {
            {"  not a patient", CheckInOutcome::NotAPatient},
            {"  a known patient", CheckInOutcome::NoBookingKnownPatient},
            {"  a date of birth of several patients", CheckInOutcome::NoBookingSeveralPatients},
    };
    QList<QList<Arrival>> unbookedNumbers;
    for (const auto &[what, outcome] : unbooked) {
        unbookedNumbers.append(kiosk.giving(candidates, outcome, 50));
        if (unbookedNumbers.last().isEmpty())
            throw SuiteError(QStringLiteral("no number answers \"%1\"").arg(QLatin1String(what)));
    }
    std::printf("\n%s: %lld patients of %s checked in %d times each way\n",
                name,
                qlonglong(arrivals.size()),
                qPrintable(day.toString(Qt::ISODate)),
                calls);
    kiosk.notifications = 0;
    const QList<QList<double>> samples
            = measure(calls,
                      arrivals,
                      {[&](const Arrival &arrival) { kiosk.checkIn(arrival); },
                       [&](const Arrival &arrival) { offThread.checkIn(arrival); },
                       [&](const Arrival &arrival) { kept.checkIn(arrival); },
                       [&](const Arrival &arrival) { fresh.checkIn(arrival); }});
    if (kiosk.notifications != 2 * calls)
        throw SuiteError(QStringLiteral("%1 notifications for %2 check-ins")
                                 .arg(kiosk.notifications)
                                 .arg(calls));
    const QByteArray label = QByteArray(name) + " booked check-in";
    printPercentiles(label, samples.at(0), samples.at(1), "<= 1.1x");
    std::printf("Statements to the server per check-in (goal: booked <= 5, not a patient <= 4): "
                "booked %d, not a patient %d, a known patient %d\n",
                kiosk.statementsOf(arrivals.first()),
                kiosk.statementsOf(unbookedNumbers.at(0).first()),
                kiosk.statementsOf(unbookedNumbers.at(1).first()));
    if (firstOnes)
        firstCheckIns(connectionString, kiosk, arrivals);
    std::printf("No booking today, against booked check-ins in turn with them, medians:\n");
    for (qsizetype i = 0; i < unbooked.size(); ++i)
        unbookedCheckIns(unbooked.at(i).first, kiosk, calls / 2, unbookedNumbers.at(i), arrivals);
    std::printf("  footnotes: against the statements on this thread, which blocks meanwhile, "
                "kept and prepared anew for each check-in\n");
    printPercentiles("  booked check-in vs on this thread", samples.at(0), samples.at(2), "-");
    printPercentiles("  booked check-in vs prepared anew", samples.at(0), samples.at(3), "-");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Each check-in is logged: not part of what is timed here.
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.checkin.info=false"));
    // Enough calls that a 99th percentile rests on twenty of them, not four.
    const bench::Options options = bench::parseOptions(
            app, QStringLiteral("calls"), QStringLiteral("Check-ins of each kind"), 2000);
    bench::Server server;
    if (!bench::serverFromEnvironment("bench_checkin", options.patients, &server))
        return 1;
    try {
        MessageRecorder quiet;
        CreateSuiteCipher(SuiteKey());
        bench::prepareDatabase(server, options.patients, options.rebuild);
        const QString sqlite = bench::prepareSqliteDatabase(options);
        std::printf("Check-in at %d patients\n", options.patients);
        benchDatabase("PostgreSQL", server.database, options.count, true);
        benchAcrossTheNetwork(server.database, 200, 5);
        benchDatabase("SQLite", sqlite, options.count, false);
    } catch (const SuiteError &error) {
        std::fprintf(stderr, "bench_checkin: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
