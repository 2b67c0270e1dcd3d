// The baseline of the patient's wait: a bare Widgets program with the kiosk's screen (the same
// bands, keys, fonts and message column at the same places) that answers "Ok" with the fewest
// statements that give the kiosk's answer: the bookings of the number, the settings they are
// judged by in one read, and the arrival in one write transaction; without a booking the
// patients of the number. The statements run on a thread of their own, so the window goes on
// drawing meanwhile as the kiosk's does; the answer is shown when their result comes back.
// Takes the ADO connection string; writes "window shown" to stderr once it is on screen.
#include "common/bare_screen.h"
#include "common/pg_bench.h"

#include "booking/named_queries.h"
#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "core/suite_cipher.h"
#include "kiosk/check_in_decision.h"
#include "kiosk/keypad_logic.h"
#include "kiosk/message_colours.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// What a check-in read and decided, handed back to the window.
struct Answer
{
    QString text;
    // Unchanged until a decision sets the colours, so a default Answer keeps the message column's
    // colours.
    CheckInColours colours = CheckInColours::Unchanged;
};

// Owns the two connections and runs every statement on its thread.
class Worker : public QObject
{
public:
    // Only keeps the string; the connections are made in open(), on the thread that runs the
    // statements.
    explicit Worker(QString connectionString)
        : m_connectionString(std::move(connectionString))
    {}

    // Must run on the worker's thread, so that the connections and the queries prepared on them
    // belong to it; main calls it through a blocking queued call.
    void open()
    {
        m_bare1 = std::make_unique<bench::BareConnection>(m_connectionString,
                                                          QStringLiteral("Bare1"));
        m_bare2 = std::make_unique<bench::BareConnection>(m_connectionString,
                                                          QStringLiteral("Bare2"));
        m_db1 = m_bare1->database();
        m_db2 = m_bare2->database();
        // If this read fails or returns no row, m_periodLength stays 0.
        QSqlQuery period(m_db1);
        if (period.exec(bench::sqlOf(NamedQuerySql::wwQuery17)) && period.next())
            m_periodLength = period.value(0).toInt();
        // Bookings, patients and the arrival update use the first connection; only the settings
        // read uses the second.
        m_bookings = prepared(m_db1, bench::sqlOf(NamedQuerySql::wwQuery16Indexed));
        m_patients = prepared(m_db1, bench::sqlOf(NamedQuerySql::Query2Indexed));
        m_settings = prepared(m_db2, kSettingsSql);
        m_arrival = prepared(m_db1, kArrivalSql);
    }

    // Order matters: the prepared queries go before the handles, and the handles before the
    // connections that own them.
    void close()
    {
        m_bookings.reset();
        m_patients.reset();
        m_settings.reset();
        m_arrival.reset();
        m_db1 = QSqlDatabase();
        m_db2 = QSqlDatabase();
        m_bare1.reset();
        m_bare2.reset();
    }

    // Bookings are read first. Settings are read only when there are bookings; otherwise only the
    // period length is set. Patients are read only if DecideCheckIn calls the lambda, so patients
    // stays empty when it does not.
    Answer checkIn(const QString &number)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QList<CheckInBooking> rows = readBookings(number, now.date());
        CheckInSettings settings;
        settings.periodLength = m_periodLength;
        if (!rows.isEmpty())
            settings = readSettings();
        PatientMatches patients;
        CheckInDecision decision = DecideCheckIn(rows, now, settings, [&] {
            patients = readPatients(number);
            return patients;
        });
        // bookingIndex picks the booking out of rows. A failed write turns the answer into
        // NotCompletedDecision, whatever was decided.
        if (decision.registerArrival && !registerArrival(rows.at(decision.bookingIndex)))
            decision = NotCompletedDecision();
        return {CheckInMessage(decision, rows, patients), decision.colours};
    }

private:
    static std::unique_ptr<QSqlQuery> prepared(const QSqlDatabase &db, const QString &sql)
    {
        auto query = std::make_unique<QSqlQuery>(db);
        query->prepare(sql);
        return query;
    }

    // Binds only the parameters that the statement's text names, so one set of search values
    // serves statements that take different parameters.
    static void bindNumber(QSqlQuery &query, const QString &sql, const QString &number)
    {
        const QVariantMap search = PersonnrSearchParameters(number);
        for (auto it = search.cbegin(); it != search.cend(); ++it) {
            if (sql.contains(QLatin1Char(':') + it.key()))
                query.bindValue(QLatin1Char(':') + it.key(), it.value());
        }
    }

    QList<CheckInBooking> readBookings(const QString &number, const QDate &today)
    {
        QSqlQuery &query = *m_bookings;
        // After prepare, lastQuery() returns the prepared text, which bindNumber searches for
        // parameter names.
        bindNumber(query, query.lastQuery(), number);
        query.bindValue(QStringLiteral(":datum"), DayStart(today));
        query.bindValue(QStringLiteral(":period"), 0);
        QList<CheckInBooking> rows;
        // A failed statement returns no rows, which the decision treats as having no booking.
        if (!query.exec())
            return rows;
        while (query.next()) {
            CheckInBooking row;
            row.period = query.value(QStringLiteral("PERIOD")).toInt();
            row.idnr = query.value(QStringLiteral("IDNR")).toInt();
            // The raw DATUM value is kept so that registerArrival binds exactly what was read in
            // its WHERE clause.
            row.datumRead = query.value(QStringLiteral("DATUM"));
            row.datum = row.datumRead.toDate();
            row.btext = query.value(QStringLiteral("BTEXT")).toString();
            row.tidbokben = query.value(QStringLiteral("TIDBOKBEN")).toString();
            row.fornamn = query.value(QStringLiteral("F_RNAMN")).toString();
            row.efternamn = query.value(QStringLiteral("EFTERNAMN")).toString();
            row.patientnr = query.value(QStringLiteral("PATIENTNR")).toInt();
            row.nrPeriods = query.value(QStringLiteral("NRPERIODS")).toInt();
            rows << row;
        }
        // Releases the result set so that the prepared query can run again on the next check-in.
        query.finish();
        return rows;
    }

    PatientMatches readPatients(const QString &number)
    {
        QSqlQuery &query = *m_patients;
        bindNumber(query, query.lastQuery(), number);
        PatientMatches matches;
        if (!query.exec())
            return matches;
        // Stops after two rows: only whether none, one or more than one patient matched matters,
        // plus the first patient's first name.
        while (matches.count < 2 && query.next()) {
            if (matches.count++ == 0)
                matches.firstFornamn = query.value(QStringLiteral("F_RNAMN")).toString();
        }
        query.finish();
        return matches;
    }

    CheckInSettings readSettings()
    {
        QSqlQuery &query = *m_settings;
        // Bound without the clinic's number; both sides are compared in upper case.
        query.bindValue(0, QStringLiteral("ZENTRATEXTSETTINGS"));
        query.bindValue(1, QStringLiteral("TIDBOKLATE"));
        CheckInSettings settings;
        settings.periodLength = m_periodLength;
        QHash<int, int> delays;
        if (query.exec()) {
            while (query.next()) {
                const QString table = query.value(0).toString().toUpper();
                const QString field = query.value(1).toString().toUpper();
                const int counter = query.value(2).toInt();
                // A TIDBOKLATE row maps a book number to its delay: ('TIDBOKLATE', '3', 5) gives
                // delays[3] = 5.
                if (table == QLatin1String("TIDBOKLATE"))
                    delays.insert(field.toInt(), counter);
                else if (field == QLatin1String("LATEDELAYTIME"))
                    settings.lateDelayTime = counter;
                else if (field == QLatin1String("ANKOMSTDELAYTIME"))
                    settings.ankomstDelayTime = counter;
            }
        }
        query.finish();
        // Captures delays by value so the lambda outlives this call; a book with no row gives -1.
        settings.bookDelay = [delays](int idnr) { return delays.value(idnr, -1); };
        return settings;
    }

    bool registerArrival(const CheckInBooking &booking)
    {
        // If the transaction cannot start, the arrival counts as not registered.
        if (!m_db1.transaction())
            return false;
        QSqlQuery &update = *m_arrival;
        update.bindValue(0, QStringLiteral("2"));
        update.bindValue(1, booking.idnr);
        update.bindValue(2, booking.datumRead);
        update.bindValue(3, booking.period);
        // Anything but exactly one updated row is rolled back, both no match and several matches.
        if (!update.exec() || update.numRowsAffected() != 1) {
            m_db1.rollback();
            return false;
        }
        return m_db1.commit();
    }

    static inline const QString kSettingsSql
            = QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS WHERE "
                             "UPPER(TABLENAME) IN (UPPER(?), UPPER(?))");
    static inline const QString kArrivalSql
            = QStringLiteral("UPDATE TB SET TYP = ? WHERE IDNR = ? AND DATUM = ? AND PERIOD = ?");

    QString m_connectionString;
    std::unique_ptr<bench::BareConnection> m_bare1;
    std::unique_ptr<bench::BareConnection> m_bare2;
    QSqlDatabase m_db1;
    QSqlDatabase m_db2;
    // Stays 0 until open() reads it.
    int m_periodLength = 0;
    std::unique_ptr<QSqlQuery> m_bookings;
    std::unique_ptr<QSqlQuery> m_patients;
    std::unique_ptr<QSqlQuery> m_settings;
    std::unique_ptr<QSqlQuery> m_arrival;
};

// The kiosk's screen: header, clock and instructions on the left, the keys, the entry below
// them; the answer over the instructions.
class Window : public QWidget
{
public:
    // Each key's caption is captured by value and passed to tapped.
    explicit Window(Worker *worker)
        : m_worker(worker)
    {
        const bench::BareScreen screen = bench::buildBareScreen(this);
        m_message = screen.message;
        m_entry = screen.entry;
        for (QPushButton *key : screen.keys) {
            const QString caption = key->text();
            connect(key, &QPushButton::clicked, this, [this, caption] { tapped(caption); });
        }
    }

private:
    // "Ångra" hides the answer and clears the entry, "Ok" starts a check-in, and any other caption
    // is passed to EntryAfterDigit with the entry's text.
    void tapped(const QString &caption)
    {
        if (caption == QStringLiteral("Ångra")) {
            m_message->hide();
            m_entry->clear();
        } else if (caption == QStringLiteral("Ok")) {
            const EntryDispatch dispatch = DispatchEntry(m_entry->text());
            // Only an entry that DispatchEntry reads as a check-in goes on; anything else is
            // ignored.
            if (dispatch.kind != EntryDispatch::CheckIn)
                return;
            const QString number = dispatch.value;
            // The outer lambda runs on the worker's thread, because the worker lives there, so the
            // GUI thread keeps drawing. The inner lambda brings the answer back to the window's
            // thread to show it.
            QMetaObject::invokeMethod(m_worker, [this, number] {
                const Answer answer = m_worker->checkIn(number);
                QMetaObject::invokeMethod(this, [this, answer] { show(answer); });
            });
        } else {
            m_entry->setText(EntryAfterDigit(m_entry->text(), caption));
        }
    }

    // Colours the column from the answer and raises it over the instructions.
    void show(const Answer &answer)
    {
        QPalette palette = m_message->palette();
        palette.setColor(QPalette::Text, MessageTextColour(answer.colours));
        palette.setColor(QPalette::Base, MessageBackground(answer.colours));
        m_message->setPalette(palette);
        m_message->setPlainText(answer.text);
        m_message->show();
        m_message->raise();
    }

    // Not owned; main's worker outlives the window.
    Worker *m_worker;
    QPlainTextEdit *m_message = nullptr;
    QLineEdit *m_entry = nullptr;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Without a connection string, exits with code 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_patient_wait_bare <ADO connection string>\n");
        return 2;
    }
    CreateSuiteCipher(SuiteKey());
    QThread thread;
    Worker worker(QString::fromLocal8Bit(argv[1]));
    // Moved before the thread starts, so that open() and every check-in run on the worker's
    // thread. The blocking call below returns only once the connections are open, before the
    // window is built.
    worker.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(
            &worker, [&worker] { worker.open(); }, Qt::BlockingQueuedConnection);
    Window window(&worker);
    // Without a window manager full screen is the screen's geometry.
    window.setGeometry(window.screen()->geometry());
    window.showFullScreen();
    // Fires once the event loop runs, after the full-screen show. Flushing stderr lets the reader
    // of the output see the line at once.
    QTimer::singleShot(0, &window, [] {
        std::fprintf(stderr, "window shown\n");
        std::fflush(stderr);
    });
    const int code = app.exec();
    // Closes on the worker's thread before it quits, so the connections are torn down on the
    // thread that opened them.
    QMetaObject::invokeMethod(
            &worker, [&worker] { worker.close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return code;
}
