/*
 * Fills a demonstration database with clinics, appointment books, patients, bookings, code
 * proposals, screen texts, time cards and settings, all in one transaction that is rolled back on
 * any error. Builder::build runs its steps in a fixed order: patients before the bookings that
 * name them, the demonstration roles before the random bookings so they keep their periods, free
 * stretches only once every booking is placed, and the proposals last because they look up free
 * and taken stretches. Rows go out through BulkInsert, which binds many rows per INSERT. Only the
 * oldest days are made in place by one set-based statement. Every random choice comes from one
 * generator seeded from the options, and the summary's try lines tell what to key in at the kiosk
 * and what it should answer.
 */
#include "demo-db/demo_database.h"

#include "booking/time_model.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/sql_session.h"
#include "database/vx_ado_query.h"
#include "demo-db/personal_numbers.h"
#include "demo-db/schema_script.h"
#include "platform/codepages.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <memory>
#include <vector>

namespace demo {

namespace {

// The six named books. Larger databases get more books after these, up to m_bookCount.
constexpr int kBooks = 6;
// Book 6 is the only named book written with AVDRESORD 'T'. Every other book gets 'F'.
constexpr int kClosedBook = 6; // its bookings are not offered for check-in
// settings() gives this book a TIDBOKLATE delay of kDelayMinutes, and the punctual role is booked
// in it to show the delay notice.
constexpr int kDelayedBook = 2;
constexpr int kDelayMinutes = 5;
// Longest free row writeBookings writes. A longer gap becomes several rows.
constexpr int kMaxFreeStretch = 6;
// A large database is a group of clinics: one more appointment book for every so many patients,
// and up to three years of bookings behind today.
constexpr int kPatientsPerBook = 6000;
// Upper bound of daysBack(), however many patients there are.
constexpr int kMaxDaysBack = 3 * 365;
// Days further back than this are written by the database itself (history()): nothing the
// demonstration shows lies there, and millions of rows are made far faster in place.
constexpr int kDaysBackRowByRow = 7;
// Two demonstration patients share it; nobody else is born that day.
const QDate kSharedBirthDate(1984, 6, 17);

// Name pools for ordinary patients. pick() draws from them uniformly, so names repeat freely.
const char *const kFirstNames[]
        = {"Anna",   "Erik",     "Maria",    "Lars",    "Karin", "Johan", "Eva",    "Anders",
           "Sara",   "Per",      "Kristina", "Mikael",  "Lena",  "Nils",  "Emma",   "Oskar",
           "Ingrid", "Gustav",   "Elin",     "Fredrik", "Åsa",   "Örjan", "Märta",  "Björn",
           "Linnéa", "Göran",    "Sofia",    "Henrik",  "Ulla",  "Jonas", "Astrid", "Måns",
           "Ebba",   "Torbjörn", "Agnes",    "Stig",    "Greta", "Olle",  "Tove",   "Håkan"};
const char *const kLastNames[]
        = {"Andersson",   "Johansson", "Karlsson",   "Nilsson",    "Eriksson",   "Larsson",
           "Olsson",      "Persson",   "Svensson",   "Gustafsson", "Pettersson", "Jonsson",
           "Jansson",     "Hansson",   "Bengtsson",  "Jönsson",    "Lindberg",   "Jakobsson",
           "Magnusson",   "Olofsson",  "Lindström",  "Lindqvist",  "Lindgren",   "Berg",
           "Axelsson",    "Bergström", "Lundberg",   "Lundgren",   "Mattsson",   "Berglund",
           "Fredriksson", "Sandberg",  "Henriksson", "Forsberg",   "Sjöberg",    "Wallin",
           "Engström",    "Åberg",     "Öberg",      "Ström"};
const char *const kStreets[] = {"Storgatan",
                                "Kyrkogatan",
                                "Skolgatan",
                                "Björkvägen",
                                "Ekvägen",
                                "Ringvägen",
                                "Åsgatan",
                                "Järnvägsgatan",
                                "Trädgårdsgatan",
                                "Höjdvägen"};
// A postcode and its town are kept as one entry, so an address never pairs a postcode with another
// town.
struct Town
{
    const char *postcode;
    const char *name;
};
const Town kTowns[] = {{"753 20", "Uppsala"},
                       {"722 11", "Västerås"},
                       {"702 10", "Örebro"},
                       {"582 23", "Linköping"},
                       {"852 30", "Sundsvall"},
                       {"903 26", "Umeå"}};
const char *const kReasons[] = {"Kontroll",
                                "Återbesök",
                                "Blodtryck",
                                "Vaccination",
                                "Provtagning",
                                "Samtal",
                                "Hälsokontroll",
                                "Såromläggning"};
// Indexed by book number minus one. Only books 1 to 6 have an entry, so describe() and timeCards()
// must only pass these books.
const char *const kBookNames[kBooks] = {"Dr Anna Lindqvist",
                                        "Dr Erik Holm",
                                        "Sjuksköterska Maria Berg",
                                        "Fysioterapeut Jonas Ek",
                                        "Tandhygienist Sara Nyström",
                                        "Laboratoriet (stängd för incheckning)"};
// Four of the seven entries are empty, so on average four patients in seven get no title.
const char *const kTitles[] = {"", "", "", "", "Fru", "Herr", "Dr"};

// The source literals are UTF-8, which is why the Swedish letters survive.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// bounded(N) gives 0 to N - 1, so every element of the array can be drawn and none outside it.
template<typename T, size_t N>
const T &pick(QRandomGenerator &rng, const T (&items)[N])
{
    return items[rng.bounded(int(N))];
}

// RTF of a text in the ANSI code page: characters above 127 as \'hh, line breaks as \par.
QString rtfText(const QString &plain)
{
    // Works on the ANSI bytes, not on the QString, so each non-ASCII letter becomes one escaped
    // byte. For example, a byte 0xE5 is written as \'e5 in two lowercase hex digits. Backslash and
    // braces are escaped because RTF treats them as markup.
    QString out;
    const QByteArray bytes = platform::toAnsi(plain);
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if (c == '\\' || c == '{' || c == '}')
            out += QLatin1Char('\\') + QLatin1Char(c);
        else if (c == '\n')
            out += QLatin1String("\\par ");
        else if (b > 127)
            out += QStringLiteral("\\'%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(c);
    }
    return out;
}

QString rtfDocument(const QString &body)
{
    // Font 0 and font 1 are declared for \f0 and \f1. The colour table starts with an empty entry,
    // so \cf0 is the default colour and \cf1 to \cf4 are the four listed colours (\cf4 is white).
    return QStringLiteral(
                   "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                   "{\\f1\\fscript\\fcharset0 Comic Sans MS;}}"
                   "{\\colortbl ;\\red0\\green51\\blue102;\\red192\\green0\\blue0;"
                   "\\red0\\green102\\blue51;\\red255\\green255\\blue255;}")
           + body + QStringLiteral("}");
}

// The left text's last seven characters carry the kiosk's fonts, the last one first: message
// box, entry display, clock bar, "Ok", "Ångra", digit keys, list of preliminary bookings.
// Blanks on a line of their own, so that only their fonts show and the text wraps as written.
QString fontMarkers()
{
    // Each marker only changes what differs from the one before it, so settings carry forward. For
    // example, \b from the digits stays on for Ok, Ångra, the clock and the entry until \b0, and
    // the white of \cf4 lasts until the entry's \cf1.
    return QStringLiteral("\\f0\\fs36\\cf1  "       // list: Arial 18 pt
                          "\\b\\fs72  "             // digits: Arial 36 pt bold
                          "\\fs48\\cf4  "           // "Ångra": 24 pt bold, white
                          "\\fs56  "                // "Ok": 28 pt bold, white
                          "\\fs32  "                // clock: 16 pt bold, white
                          "\\fs96\\cf1  "           // entry: 48 pt bold
                          "\\b0\\f1\\fs40\\cf0  "); // message box: Comic Sans MS 20 pt
}

QStringList columns(const char *names)
{
    // Splits on single spaces, so the names must be separated by exactly one space. A double space
    // would make an empty column name.
    return QString::fromLatin1(names).split(QLatin1Char(' '));
}

// Rows sent many at a time: one statement per chunk, every value bound. flush() sends the rest.
class BulkInsert
{
public:
    // Keeps each statement at most about 900 bound values. For example, TB's 20 columns give 45
    // rows per statement, 4 columns give 225, and any table over 900 columns still gets one row.
    BulkInsert(SqlConnection &connection, const QString &table, const QStringList &columns)
        : m_connection(connection)
        , m_table(table)
        , m_columns(columns)
        , m_rowsPerStatement(qMax(1, 900 / int(columns.size())))
        , m_owner(NewStatementOwner())
    {}
    // Tells the session to forget the statements kept under this owner. The destructor does not
    // flush, so every user calls flush() before the object goes out of scope, or the pending rows
    // are dropped.
    ~BulkInsert()
    {
        m_connection.Post([owner = m_owner](SqlSession &session) { session.forget(owner); });
    }
    // The count includes rows that are still pending. A full chunk is sent at once, so memory
    // holds at most one chunk.
    void add(const QVariantList &row)
    {
        Q_ASSERT(row.size() == m_columns.size());
        m_pending.append(row);
        ++m_count;
        if (m_pending.size() >= m_rowsPerStatement)
            flush();
    }

    void flush()
    {
        // Nothing pending: no statement is run, and an empty INSERT is never built.
        if (m_pending.isEmpty())
            return;
        // One group of placeholders per row. For example, three columns make (?,?,?).
        const QString marks
                = QLatin1Char('(')
                  + QStringList(m_columns.size(), QStringLiteral("?")).join(QLatin1Char(','))
                  + QLatin1Char(')');
        // For example, two pending rows of columns A, B and C give INSERT INTO T (A,B,C) VALUES
        // (?,?,?),(?,?,?). A last, shorter chunk therefore has a different text from the full
        // ones.
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                                    .arg(m_table, m_columns.join(QLatin1Char(',')))
                            + QStringList(m_pending.size(), marks).join(QLatin1Char(','));
        // Values are flattened row after row, so placeholder k binds value k. Row r, column c is
        // at r times the column count plus c.
        QVariantList values;
        values.reserve(m_pending.size() * m_columns.size());
        for (const QVariantList &row : std::as_const(m_pending))
            values.append(row);
        m_pending.clear();
        // Full chunks share one text: prepared once.
        m_connection.Run([owner = m_owner, table = m_table, sql, values](SqlSession &session) {
            bool fresh = false;
            // Takes the session's statement kept for this owner under the name insert. Each
            // BulkInsert has its own owner, so tables do not share it.
            QSqlQuery &query = session.kept(owner, QByteArrayLiteral("insert"), sql, &fresh);
            for (int position = 0; position < values.size(); ++position)
                query.bindValue(position, values.at(position));
            // The SuiteError names the table. It leaves build() unhandled, so FillDemoDatabase
            // rolls the whole fill back.
            if (!query.exec())
                throw SuiteError(table + QStringLiteral(": ") + query.lastError().text());
        });
    }

    // Rows added so far, sent or not. writeBookings reports it as the number of booking rows.
    int count() const { return m_count; }

private:
    SqlConnection &m_connection;
    QString m_table;
    QStringList m_columns;
    int m_rowsPerStatement;
    quint64 m_owner;
    QList<QVariantList> m_pending;
    int m_count = 0;
};

// number is the 1-based position in m_patients, which is what patient() relies on to look a
// patient up.
struct Patient
{
    int number = 0;
    QString personnr;
    QString firstName;
    QString lastName;
    QDate birthDate;
};

// period counts m_L-minute steps from midnight. typ is "1" unless a booking lies in the past
// ("2"). patient 0 marks a free row.
struct Booking
{
    int book = 0;
    QDate day;
    int period = 0;
    int length = 0;
    int patient = 0; // 0: free stretch
    QString reason;
    QString typ = QStringLiteral("1");
    bool sms = false;
};

// What one demonstration patient shows at the kiosk.
struct Role
{
    const char *firstName;
    const char *lastName;
    int book;
    // A negative offset puts the booking before the current period, so the patient arrives inside
    // or after it.
    int offset; // periods from the current one
    int length;
    const char *expectation;
};

class Builder
{
public:
    // With a 15-minute period a day has 96 periods. m_bookCount is at least six; for example,
    // 60000 patients give 10 books.
    Builder(SqlConnection &connection, const DemoOptions &options)
        : m_connection(connection)
        , m_options(options)
        , m_rng(options.seed)
        , m_today(options.now.date())
        , m_L(options.periodLength)
        , m_periodsPerDay(24 * 60 / options.periodLength)
        , m_current(CurrentPeriod(options.now.time(), options.periodLength))
        , m_bookCount(qMax(kBooks, options.patients / kPatientsPerBook))
    {
        for (const char *reason : kReasons)
            m_reasons.append(text(reason));
    }

    DemoSummary build()
    {
        clinicsAndBooks();
        patients();
        todaysRoles();
        otherBookings();
        writeBookings();
        // Runs after writeBookings because writeBookings sets bookingRows while history adds its
        // own rows to it. The other order would lose history's count.
        history();
        preliminaryBookings();
        screenTexts();
        timeCards();
        settings();
        // Every patient, the demonstration roles and the special patients included.
        m_summary.patients = int(m_patients.size());
        return m_summary;
    }

private:
    // Three clinics, the named books plus any extra "Mottagning n" books, and one DBINIT row
    // holding the period length in minutes.
    void clinicsAndBooks()
    {
        BulkInsert clinics(m_connection, QStringLiteral("TRKLINIK"), columns("KLINIKNR KLINIK"));
        clinics.add({1, text("Vårdcentralen Norrby")});
        clinics.add({2, text("Tandvården Centrum")});
        clinics.add({3, text("Barn- och ungdomsmottagningen")});
        BulkInsert books(
                m_connection, QStringLiteral("TIDBDATA"), columns("TIDBOKNR TIDBOKBEN AVDRESORD"));
        for (int b = 1; b <= kBooks; ++b)
            books.add({b,
                       text(kBookNames[b - 1]),
                       b == kClosedBook ? QStringLiteral("T") : QStringLiteral("F")});
        for (int b = kBooks + 1; b <= m_bookCount; ++b)
            books.add({b, QStringLiteral("Mottagning %1").arg(b), QStringLiteral("F")});
        BulkInsert dbinit(m_connection, QStringLiteral("DBINIT"), {QStringLiteral("PERIODLANGD")});
        dbinit.add({m_L});
        clinics.flush();
        books.flush();
        dbinit.flush();
    }

    // The upper bound is exclusive, so births run from the first day of 1935 to the day before the
    // last day of 2020. The shared birth date is drawn again, so only the two twins have it.
    QDate randomBirthDate()
    {
        const QDate first(1935, 1, 1);
        QDate birth;
        do {
            birth = first.addDays(m_rng.bounded(int(first.daysTo(QDate(2020, 12, 31)))));
        } while (birth == kSharedBirthDate);
        return birth;
    }

    // Draws birth numbers until the full personal number is new. Uniqueness is checked on the full
    // form even when the short form is stored. The returned reference stays valid because
    // patients() reserves room for every patient before the first add.
    Patient &addPatient(const QString &firstName,
                        const QString &lastName,
                        const QDate &birth,
                        bool shortForm)
    {
        Patient p;
        p.number = int(m_patients.size()) + 1;
        p.firstName = firstName;
        p.lastName = lastName;
        p.birthDate = birth;
        int birthNumber = 0;
        QString full;
        do {
            birthNumber = m_rng.bounded(1000);
            full = PersonalNumber(birth, birthNumber);
        } while (m_usedNumbers.contains(full));
        m_usedNumbers.insert(full);
        p.personnr = shortForm ? ShortPersonalNumber(birth, birthNumber) : full;
        m_patients.push_back(p);
        return m_patients.back();
    }

    void patients()
    {
        // The demonstration roles come first, then ordinary patients.
        m_sharedBirthDate = kSharedBirthDate;
        // At least 20 patients, so ordinary patients exist after the first 11 special ones and
        // randomPatient() always has someone to pick.
        const int total = qMax(m_options.patients, 20);
        m_patients.reserve(size_t(total));
        // Roles are added first and in order, so role i becomes patient i + 1, which todaysRoles()
        // relies on.
        for (const Role &role : roles())
            addPatient(text(role.firstName), text(role.lastName), randomBirthDate(), false);
        // With the seven roles before them, the twins are patients 8 and 9, the short-form patient
        // is 10 and the patient without a booking is 11.
        m_sharedA = addPatient(text("Lisa"), text("Tvilling"), m_sharedBirthDate, false).number;
        m_sharedB = addPatient(text("Lotta"), text("Tvilling"), m_sharedBirthDate, false).number;
        m_shortForm = addPatient(text("Sven"), text("Kortnummer"), QDate(1952, 11, 3), true).number;
        m_noBooking = addPatient(text("Ingen"), text("Bokning"), randomBirthDate(), false).number;
        while (int(m_patients.size()) < total) {
            addPatient(text(pick(m_rng, kFirstNames)),
                       text(pick(m_rng, kLastNames)),
                       randomBirthDate(),
                       m_rng.bounded(10) == 0);
        }

        BulkInsert rows(
                m_connection,
                QStringLiteral("KUNDER"),
                columns("PATIENTNR PERSONNR F_RNAMN EFTERNAMN ADRESS POSTNR ORT TEL1 TITEL"));
        for (const Patient &p : m_patients) {
            // Town, street, house number, phone and title are drawn per row at insert time, so
            // only the name and personal number come from the Patient.
            const Town &town = pick(m_rng, kTowns);
            rows.add({p.number,
                      p.personnr,
                      p.firstName,
                      p.lastName,
                      QString(text(pick(m_rng, kStreets)) + QLatin1Char(' ')
                              + QString::number(1 + m_rng.bounded(80))),
                      text(town.postcode),
                      text(town.name),
                      QStringLiteral("070-%1").arg(m_rng.bounded(1000000, 9999999)),
                      text(pick(m_rng, kTitles))});
        }
        rows.flush();
    }

    // Seven roles. Their order fixes their patient numbers, so appending or reordering shifts
    // every special patient after them.
    static const std::vector<Role> &roles()
    {
        static const std::vector<Role> list = {
                {"Tidig", "Ankomst", 1, 6, 2, "too early: come back later"},
                {"Punktlig",
                 "Patient",
                 kDelayedBook,
                 2,
                 2,
                 "delay notice (5 minutes), then on time"},
                {"Lite", "Sen", 1, 0, 3, "inside the booked time: a little late"},
                {"Mycket", "Sen", 3, -3, 4, "inside the booked time: late, contact reception"},
                {"Alldeles", "Försenad", 4, -9, 2, "after the booking: late, contact reception"},
                {"Två",
                 "Bokningar",
                 3,
                 3,
                 2,
                 "two bookings today: judged against the later one, on time"},
                {"Stängd",
                 "Tidbok",
                 kClosedBook,
                 2,
                 2,
                 "booked in a closed book: no booking today"},
        };
        return list;
    }

    // One vector per book and day, keyed by the Julian day number. It is made on first use with
    // every period free.
    std::vector<bool> &occupancy(int book, const QDate &day)
    {
        auto &taken = m_occupied[{book, day.toJulianDay()}];
        if (taken.empty())
            taken.assign(size_t(m_periodsPerDay), false);
        return taken;
    }

    // All or nothing: every period is checked before any is marked. With 96 periods a day, period
    // 95 with length 1 is accepted and length 2 is refused. Period 0 is never accepted.
    bool place(const Booking &booking)
    {
        if (booking.period < 1 || booking.length < 1
            || booking.period + booking.length > m_periodsPerDay)
            return false;
        auto &taken = occupancy(booking.book, booking.day);
        for (int p = booking.period; p < booking.period + booking.length; ++p) {
            if (taken[size_t(p)])
                return false;
        }
        for (int p = booking.period; p < booking.period + booking.length; ++p)
            taken[size_t(p)] = true;
        m_bookings.push_back(booking);
        return true;
    }

    // at() throws for a number outside 1 to the patient count, instead of reading past the end.
    const Patient &patient(int number) const { return m_patients.at(size_t(number - 1)); }

    // Adds a try line: what to key in (padded to 14 characters), the name, the start time, the
    // length in minutes, the book and the expected answer. For example, length 3 with 15-minute
    // periods shows (45 min).
    void describe(const QString &keyed, const Booking &booking, const QString &expectation)
    {
        const Patient &p = patient(booking.patient);
        m_summary.tryLines.append(QStringLiteral("%1  %2 %3, %4 %5 in \"%6\": %7")
                                          .arg(keyed.leftJustified(14),
                                               p.firstName,
                                               p.lastName,
                                               PeriodClockText(booking.period, m_L),
                                               QStringLiteral("(%1 min)").arg(booking.length * m_L),
                                               text(kBookNames[booking.book - 1]),
                                               expectation));
    }

    // Each role is booked today relative to the current period. Near midnight an offset can fall
    // outside the day; then the line says the case is not possible at this hour instead of
    // describing a booking.
    void todaysRoles()
    {
        const std::vector<Role> &list = roles();
        for (size_t i = 0; i < list.size(); ++i) {
            const Role &role = list[i];
            // typ keeps its default "1" and sms stays off, so role bookings look like ordinary
            // future bookings.
            Booking booking{role.book,
                            m_today,
                            m_current + role.offset,
                            role.length,
                            int(i) + 1,
                            text(pick(m_rng, kReasons))};
            if (!place(booking)) {
                m_summary.tryLines.append(
                        QStringLiteral("%1  (%2: not possible at this hour)")
                                .arg(patient(int(i) + 1).personnr.leftJustified(14),
                                     QString::fromUtf8(role.expectation)));
                continue;
            }
            describe(patient(booking.patient).personnr,
                     booking,
                     QString::fromUtf8(role.expectation));
        }
        // The patient with two bookings has an earlier one too.
        place(Booking{3, m_today, m_current - 12, 2, 6, text("Provtagning"), QStringLiteral("2")});

        // Only twin A is booked, in book 5 from the next period, so keying the shared date has one
        // booking to find.
        Booking twin{5, m_today, m_current + 1, 2, m_sharedA, text("Kontroll")};
        if (place(twin)) {
            // Keyed as yyMMdd rather than a personal number, because the date alone matches both
            // twins.
            describe(m_sharedBirthDate.toString(QStringLiteral("yyMMdd")),
                     twin,
                     QStringLiteral(
                             "date of birth shared with %1 %2, who has no booking today: on time")
                             .arg(patient(m_sharedB).firstName, patient(m_sharedB).lastName));
        }
        // Booked four periods ahead, so the short-form patient arrives too early.
        Booking shortForm{5, m_today, m_current + 4, 2, m_shortForm, text("Återbesök")};
        if (place(shortForm))
            describe(patient(m_shortForm).personnr,
                     shortForm,
                     QStringLiteral("stored as YYMMDD-NNNN: too early"));
        // Patient 11 has no booking at all, because randomPatient() starts after the special
        // patients.
        m_summary.tryLines.append(QStringLiteral("%1  %2 %3: known patient, no booking today")
                                          .arg(patient(m_noBooking).personnr.leftJustified(14),
                                               patient(m_noBooking).firstName,
                                               patient(m_noBooking).lastName));
        // A personal number no patient has, to show the unknown-patient answer.
        m_summary.tryLines.append(QStringLiteral("%1  not a patient here")
                                          .arg(QStringLiteral("19000101-0000").leftJustified(14)));
    }

    // first is 7 + 5 = 12, the first ordinary patient. bounded(size - 11) then gives 12 to size
    // inclusive.
    int randomPatient()
    {
        // Ordinary patients only: the demonstration roles keep their own bookings.
        const int first = int(roles().size()) + 5;
        return first + m_rng.bounded(int(m_patients.size()) - first + 1);
    }

    // One day back per 300 patients, between 3 and kMaxDaysBack. For example, 10000 patients give
    // 33 days and 600 give 3.
    int daysBack() const { return qBound(3, m_options.patients / 300, kMaxDaysBack); }

    // The older days of every book, tiled in blocks of three periods from eight to five, each
    // block one of five patterns of bookings and free stretches. Which pattern, which patient
    // and which reason come from a hash of book, day and block, the same in every dialect.
    void history()
    {
        // Only when more than seven days go back, that is from 2400 patients on. The nearer past
        // days are made row by row in otherBookings().
        if (daysBack() <= kDaysBackRowByRow)
            return;
        // Same first ordinary patient as randomPatient(), so history never books a special
        // patient.
        const int first = int(roles().size()) + 5;
        const QString today = m_today.toString(Qt::ISODate);
        // B lists the books, D the days back from 8 to daysBack, K the blocks of a day, and P the
        // parts of the five patterns. H gives each book, day and block one hash. Joining H to the
        // parts of pattern H % 5 yields one or two rows per block, starting at dayStart + 3K +
        // OFFS. Free parts get STATUS 0, patient 0, LOPNR 0, colour 0 and a null text and type.
        QString sql = QStringLiteral(
                "WITH RECURSIVE B(B) AS (SELECT 1 UNION ALL SELECT B + 1 FROM B WHERE B < "
                "{books}), "
                "D(N) AS (SELECT {nearest} UNION ALL SELECT N + 1 FROM D WHERE N < {furthest}), "
                "K(K) AS (SELECT 0 UNION ALL SELECT K + 1 FROM K WHERE K < {blocks}), "
                "P(P, OFFS, LEN, BOOKED) AS (VALUES (0, 0, 3, 1), (1, 0, 1, 1), (1, 1, 2, 1), "
                "(2, 0, 2, 1), (2, 2, 1, 0), (3, 0, 3, 0), (4, 0, 1, 0), (4, 1, 2, 1)), "
                "H(B, N, K, H) AS (SELECT B.B, D.N, K.K, "
                "(B.B * 7919 + D.N * 104729 + K.K * 31 + {seed}) % 1000003 FROM B, D, K) "
                "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, LOPNR, BTEXT, "
                "FARG, TEKFARG, TYP, TYP2, OMHANDETAGEN, SENDSMS, USERID) "
                "SELECT H.B, {day}, {dayStart} + H.K * 3 + P.OFFS, P.LEN, P.BOOKED, "
                "P.BOOKED * ({firstPatient} + (H.H * 2654435761) % {patients}), "
                "P.BOOKED * (H.B * 100000 + H.N * 60 + H.K * 3 + P.OFFS), "
                "CASE WHEN P.BOOKED = 0 THEN NULL{reasons} END, "
                "P.BOOKED * {colour}, 0, CASE WHEN P.BOOKED = 1 THEN '2' END, 'F', 'F', 'F', "
                "1 + H.H % 5 "
                "FROM H, P WHERE P.P = H.H % 5");
        // One CASE branch per reason, chosen by the hash. With eight reasons, a hash whose
        // remainder by 8 is 3 takes the fourth reason.
        QString reasons;
        for (qsizetype i = 0; i < m_reasons.size(); ++i) {
            reasons += QStringLiteral(" WHEN H.H % {count} = {i} THEN '{reason}'")
                               .replace(QLatin1String("{count}"), QString::number(m_reasons.size()))
                               .replace(QLatin1String("{i}"), QString::number(i))
                               .replace(QLatin1String("{reason}"), m_reasons.at(i));
        }
        // Midnight of today minus N days. In SQLite it is built as text in the same shape DayStart
        // values are stored; elsewhere it is a timestamp minus N days.
        const QString day
                = m_connection.dialect() == SqlDialect::SQLite
                          ? QStringLiteral("strftime('%Y-%m-%dT00:00:00.000', '%1', '-' || H.N || "
                                           "' days')")
                                    .arg(today)
                          : QStringLiteral("(CAST('%1' AS TIMESTAMP) - H.N * INTERVAL '1 day')")
                                    .arg(today);
        // For example, with 15-minute periods {blocks} is 540 / 15 / 3 - 1 = 11, so K runs 0 to
        // 11. The 12 blocks cover periods 32 to 67, that is 8:00 to 17:00. {patients} counts the
        // ordinary patients, so patient numbers land in first to the last patient.
        const std::pair<const char *, QString> values[] = {
                {"{books}", QString::number(m_bookCount)},
                {"{nearest}", QString::number(kDaysBackRowByRow + 1)},
                {"{furthest}", QString::number(daysBack())},
                {"{blocks}", QString::number((17 - 8) * 60 / m_L / 3 - 1)},
                {"{seed}", QString::number(m_options.seed % 1000)},
                {"{day}", day},
                {"{dayStart}", QString::number(8 * 60 / m_L)},
                {"{firstPatient}", QString::number(first)},
                {"{patients}", QString::number(int(m_patients.size()) - first + 1)},
                {"{reasons}", reasons},
                {"{colour}", QString::number(0x00C0FFC0)},
        };
        // The braces keep the tokens apart: replacing {day} leaves {dayStart} untouched.
        for (const auto &[token, value] : values)
            sql.replace(QLatin1String(token), value);
        // Millions of rows go in faster with TB's indexes made afresh afterwards.
        const QStringList indexes = tableIndexes(QStringLiteral("TB"));
        for (const QString &index : indexes)
            ExecStatement(&m_connection,
                          QStringLiteral("DROP INDEX ") + index.section(QLatin1Char(' '), 2, 2));
        // Run as it stands: its text holds colons that are no parameters.
        m_summary.bookingRows += m_connection.Run([sql](SqlSession &session) {
            QSqlQuery query(session.database());
            if (!query.exec(sql))
                throw SuiteError(QStringLiteral("TB: ") + query.lastError().text());
            return query.numRowsAffected();
        });
        for (const QString &index : indexes)
            ExecStatement(&m_connection, index);
    }

    // The schema's CREATE INDEX statements on the table.
    QStringList tableIndexes(const QString &table) const
    {
        // Whitespace is collapsed first, so words 3 and 4 of a statement such as CREATE INDEX X ON
        // TB (DATUM) read ON TB.
        QStringList indexes;
        for (const QString &statement : SchemaStatements(m_connection.dialect())) {
            const QString simplified = statement.simplified();
            if (simplified.startsWith(QLatin1String("CREATE INDEX "))
                && simplified.section(QLatin1Char(' '), 3, 4) == QStringLiteral("ON ") + table)
                indexes.append(simplified);
        }
        return indexes;
    }

    // From up to seven days back to 14 days ahead, every book's working day from 8:00 to 17:00 is
    // walked in random steps of 1 to 4 periods. Six steps in ten become a booking, cut off at
    // 17:00. A step whose periods are taken by a role is skipped, but the walk still advances.
    void otherBookings()
    {
        const int dayStart = 8 * 60 / m_L;
        const int dayEnd = 17 * 60 / m_L;
        for (int offset = -qMin(daysBack(), kDaysBackRowByRow); offset <= 14; ++offset) {
            const QDate day = m_today.addDays(offset);
            for (int book = 1; book <= m_bookCount; ++book) {
                int p = dayStart;
                while (p < dayEnd) {
                    const int length = 1 + m_rng.bounded(4);
                    if (m_rng.bounded(10) < 6) {
                        Booking booking{book,
                                        day,
                                        p,
                                        qMin(length, dayEnd - p),
                                        randomPatient(),
                                        m_reasons.at(m_rng.bounded(int(m_reasons.size())))};
                        // Past bookings get type "2". Only future days, and only one in three of
                        // their bookings, get an SMS reminder; today never does.
                        booking.typ = offset < 0 ? QStringLiteral("2") : QStringLiteral("1");
                        booking.sms = offset > 0 && m_rng.bounded(3) == 0;
                        place(booking);
                    }
                    p += length;
                }
            }
        }
    }

    // Every day of a book is tiled: the gaps between bookings become free stretches.
    void writeBookings()
    {
        // The map is ordered by book and then day, and periods rise within a day, so m_free ends
        // up sorted by book, day and period. freeStart() relies on that order to return the
        // earliest stretch.
        for (const auto &[key, taken] : m_occupied) {
            const int book = key.first;
            const QDate day = QDate::fromJulianDay(key.second);
            // The working day 8:00 to 17:00, widened to cover any booking outside it. For example,
            // a role booked at 17:30 in 15-minute periods moves last from 68 to 72, so 17:00 to
            // 17:30 becomes free rows too.
            int first = 8 * 60 / m_L;
            int last = 17 * 60 / m_L;
            for (int p = 0; p < m_periodsPerDay; ++p) {
                if (taken[size_t(p)]) {
                    first = qMin(first, p);
                    last = qMax(last, p + 1);
                }
            }
            int p = first;
            while (p < last) {
                if (taken[size_t(p)]) {
                    ++p;
                    continue;
                }
                int length = 1;
                // A gap is split into free rows of at most six periods: a gap of 14 gives rows of
                // 6, 6 and 2.
                while (p + length < last && !taken[size_t(p + length)] && length < kMaxFreeStretch)
                    ++length;
                m_free.push_back(Booking{book, day, p, length, 0, QString(), QString()});
                p += length;
            }
        }
        BulkInsert rows(m_connection,
                        QStringLiteral("TB"),
                        columns("IDNR DATUM PERIOD NRPERIODS STATUS BOKLOPNR LOPNR BTEXT MAKRO TEK "
                                "FARG TEKFARG TYP TYP2 "
                                "OMHANDETAGEN SMSTEXT SMSNUMMER SMSDATUM SENDSMS USERID"));
        BulkInsert sms(
                m_connection, QStringLiteral("SMSBOKNINGAR"), columns("IDNR DATUM PERIOD SENDSMS"));
        // A typed null, so the SMS date column gets a null date-time rather than an untyped value.
        const QVariant noDate{QMetaType(QMetaType::QDateTime)};
        // Booking LOPNR values start at 1001 and rise in placement order.
        int lopnr = 1000;
        for (const Booking &b : m_bookings) {
            const QDateTime datum = DayStart(b.day);
            // The reminder time is one day before the booking's start period.
            const QDateTime smsAt = PeriodStart(datum, b.period, m_L).addDays(-1);
            rows.add({b.book,
                      datum,
                      b.period,
                      b.length,
                      1,
                      b.patient,
                      ++lopnr,
                      b.reason,
                      QString(),
                      QString(),
                      0x00C0FFC0,
                      0,
                      b.typ,
                      QStringLiteral("F"),
                      QStringLiteral("F"),
                      b.sms ? text("Påminnelse om din tid") : QString(),
                      b.sms ? QStringLiteral("070-1234567") : QString(),
                      b.sms ? QVariant(smsAt) : noDate,
                      b.sms ? QStringLiteral("T") : QStringLiteral("F"),
                      1 + m_rng.bounded(5)});
            // Each booking with a reminder also gets an SMSBOKNINGAR row for the same book, day
            // and period.
            if (b.sms)
                sms.add({b.book, datum, b.period, QStringLiteral("F")});
        }
        // Free rows have status 0 and no patient, LOPNR, text, colour or type.
        for (const Booking &b : m_free) {
            rows.add({b.book,
                      DayStart(b.day),
                      b.period,
                      b.length,
                      0,
                      0,
                      0,
                      QString(),
                      QString(),
                      QString(),
                      0,
                      0,
                      QString(),
                      QStringLiteral("F"),
                      QStringLiteral("F"),
                      QString(),
                      QString(),
                      noDate,
                      QStringLiteral("F"),
                      0});
        }
        rows.flush();
        sms.flush();
        // Counts booked and free rows together; SMSBOKNINGAR rows are not included.
        m_summary.bookingRows = rows.count();
    }

    // The free stretch of a book that starts first on a day (in working hours, after minPeriod).
    const Booking *freeStart(int book, const QDate &day, int minPeriod, int skip = 0) const
    {
        // skip counts matching stretches to pass over, so skip = 1 returns the second free
        // stretch. Stretches before 8:00, made when a day was widened, are never returned.
        for (const Booking &b : m_free) {
            if (b.book == book && b.day == day && b.period >= minPeriod && b.period >= 8 * 60 / m_L
                && skip-- <= 0)
                return &b;
        }
        return nullptr;
    }

    // Proposals under a few codes, each with the booking-plan stretch it is checked against
    // (the demonstration has the check on): free where the proposal may be booked, taken for
    // the code that shows the check failing.
    void preliminaryBookings()
    {
        // Each proposal writes a PRELBOKNINGAR row under its code and a TBSCH plan row for the
        // same stretch. Proposal LOPNR values start at 9001.
        BulkInsert rows(m_connection,
                        QStringLiteral("PRELBOKNINGAR"),
                        columns("USERCODE IDNR DATUM PERIOD NRPERIODS FARG TEKFARG TEK MAKRO BTEXT "
                                "LOPNR TYP TYP2 SMSTEXT "
                                "SMSNUMMER SMSDATUM SENDSMS USERID PATIENTNR STATUS OMHANDETAGEN"));
        BulkInsert plan(m_connection,
                        QStringLiteral("TBSCH"),
                        columns("IDNR DATUM PERIOD NRPERIODS STATUS BOKLOPNR LOPNR FARG TEKFARG "
                                "OMHANDETAGEN"));
        int lopnr = 9000;
        // length defaults to one period. planFree false writes the plan row with status 3 and the
        // patient, so the plan has no room there.
        auto propose = [&](const QString &code,
                           const Booking &slot,
                           int patientNumber,
                           int length = 1,
                           bool sms = false,
                           bool planFree = true) {
            const QDateTime datum = DayStart(slot.day);
            const QVariant noDate{QMetaType(QMetaType::QDateTime)};
            rows.add({code,
                      slot.book,
                      datum,
                      slot.period,
                      length,
                      0x00FFE0C0,
                      0,
                      QString(),
                      QString(),
                      text("Bokad via kod"),
                      ++lopnr,
                      QStringLiteral("1"),
                      QStringLiteral("F"),
                      sms ? text("Påminnelse om din tid") : QString(),
                      sms ? QStringLiteral("070-7654321") : QString(),
                      sms ? QVariant(PeriodStart(datum, slot.period, m_L).addDays(-1)) : noDate,
                      sms ? QStringLiteral("T") : QStringLiteral("F"),
                      1,
                      patientNumber,
                      1,
                      QStringLiteral("F")});
            // status 0 and patient 0 mark the plan stretch free; status 3 and the patient mark it
            // taken.
            plan.add({slot.book,
                      datum,
                      slot.period,
                      length,
                      planFree ? 0 : 3,
                      planFree ? 0 : patientNumber,
                      0,
                      0,
                      0,
                      QStringLiteral("F")});
        };
        // Adds a try line: the code padded to 14 characters, how many proposals the kiosk should
        // list, and what it should show.
        auto describeCode = [&](const QString &code, int count, const QString &what) {
            m_summary.tryLines.append(QStringLiteral("%1  code: %2 %3")
                                              .arg(code.leftJustified(14))
                                              .arg(count)
                                              .arg(what));
        };
        // Returns the first booking placed for that book and day, which is not always the earliest
        // by time, because role bookings come before random ones.
        auto bookedOn = [&](int book, const QDate &day) -> const Booking * {
            for (const Booking &b : m_bookings) {
                if (b.day == day && b.book == book)
                    return &b;
            }
            return nullptr;
        };

        // One patient gets book 1's earliest free stretch on each of the next three days. listed
        // counts only the days that had one.
        const int patient1234 = randomPatient();
        int listed = 0;
        for (int days = 1; days <= 3; ++days) {
            if (const Booking *slot = freeStart(1, m_today.addDays(days), 0)) {
                propose(QStringLiteral("1234"), *slot, patient1234);
                ++listed;
            }
        }
        describeCode(
                QStringLiteral("1234"),
                listed,
                QStringLiteral(
                        "free proposals in the coming days: mark one, \"Välj bokning\" books it"));

        const int patient5678 = randomPatient();
        listed = 0;
        // Book 3's second free stretch on the next day and four days ahead.
        for (int days : {1, 4}) {
            if (const Booking *slot = freeStart(3, m_today.addDays(days), 0, 1)) {
                propose(QStringLiteral("5678"), *slot, patient5678);
                ++listed;
            }
        }
        describeCode(QStringLiteral("5678"), listed, QStringLiteral("free proposals"));

        // A proposal whose time has been booked by someone else meanwhile.
        if (const Booking *taken = bookedOn(2, m_today.addDays(1))) {
            // Proposes a booked time, so the kiosk finds no free proposal under this code.
            propose(QStringLiteral("4321"), *taken, randomPatient());
            describeCode(QStringLiteral("4321"),
                         0,
                         QStringLiteral("free proposals (its time was taken): \"no preliminary "
                                        "booking found\""));
        }

        // Book 4's first free stretch after the current period today. It is skipped if today has
        // none.
        if (const Booking *slot = freeStart(4, m_today, m_current + 1)) {
            propose(QStringLiteral("2468"), *slot, randomPatient());
            describeCode(QStringLiteral("2468"), 1, QStringLiteral("free proposal later today"));
        }

        // One proposal free, the other's time taken: only the free one is listed.
        const Booking *partlyFree = freeStart(2, m_today.addDays(2), 0);
        const Booking *partlyTaken = bookedOn(2, m_today.addDays(3));
        if (partlyFree && partlyTaken) {
            const int patient = randomPatient();
            // Two proposals for one patient under one code: up to two periods of a free stretch,
            // and one booked period a day later.
            propose(QStringLiteral("3579"), *partlyFree, patient, qMin(2, partlyFree->length));
            propose(QStringLiteral("3579"), *partlyTaken, patient);
            describeCode(QStringLiteral("3579"),
                         1,
                         QStringLiteral("free proposal of 2 (the other's time was taken)"));
        }

        // Free in the appointment book, taken in the booking plan: found, but not listed.
        if (const Booking *slot = freeStart(5, m_today.addDays(2), 0)) {
            // Free in the book but taken in the plan, through planFree false.
            propose(QStringLiteral("8642"), *slot, randomPatient(), 1, false, false);
            describeCode(
                    QStringLiteral("8642"),
                    0,
                    QStringLiteral(
                            "listed of 1 found (the booking plan has no room): an empty list"));
        }

        // With an SMS reminder, sent 24 hours before the booked time.
        if (const Booking *slot = freeStart(6, m_today.addDays(2), 0)) {
            // The reminder lies one day before the proposal's start, matching the 24 hours in the
            // settings.
            propose(QStringLiteral("1357"), *slot, randomPatient(), qMin(2, slot->length), true);
            describeCode(QStringLiteral("1357"),
                         1,
                         QStringLiteral("free proposal with an SMS reminder 24 hours before"));
        }
        rows.flush();
        plan.flush();
    }

    // TEXTTYP 1 is the header, 2 the left text with the font markers, and 3 the delay notice, all
    // active for clinic 1. A fourth, inactive header belongs to clinic 2.
    void screenTexts()
    {
        BulkInsert rows(m_connection,
                        QStringLiteral("ZENTRATEXTER"),
                        columns("TEXTTYP AKTIV KLINIKNR RICHEDITTEXT"));
        const QString header
                = rtfDocument(QStringLiteral("\\pard\\qc\\f1\\fs52\\cf1\\b ")
                              + rtfText(text("Välkommen till Vårdcentralen Norrby"))
                              + QStringLiteral("\\b0\\par\\fs30 ")
                              + rtfText(text("Anmäl din ankomst här")) + QStringLiteral("\\par"));
        const QString left = rtfDocument(
                QStringLiteral("\\pard\\ql\\f1\\fs28\\cf1 ")
                + rtfText(text("Knappa in ditt personnummer,\nÅÅÅÅMMDDNNNN, och tryck Ok.\n\n"
                               "Har du fått en kod för en preliminär bokning? Knappa in koden och "
                               "tryck Ok."))
                + QStringLiteral("\\par ") + fontMarkers() + QStringLiteral("\\par"));
        // %min% bypasses rtfText, so the placeholder and its bold red setting reach the document
        // as they are.
        const QString delay = rtfDocument(QStringLiteral("\\pard\\qc\\f1\\fs32\\cf1 ")
                                          + rtfText(text("Din vårdgivare är just nu "))
                                          + QStringLiteral("\\b\\cf2 %min%\\b0\\cf1 ")
                                          + rtfText(text(" minuter försenad.\nVi ber om ursäkt!"))
                                          + QStringLiteral("\\par"));
        rows.add({1, QStringLiteral("T"), 1, header});
        rows.add({2, QStringLiteral("T"), 1, left});
        rows.add({3, QStringLiteral("T"), 1, delay});
        rows.add({1,
                  QStringLiteral("F"),
                  2,
                  rtfDocument(rtfText(text("Gammal rubrik (inte aktiv)")))});
        rows.flush();
    }

    // The clinic's colours and key looks, as the administration program stores them.
    static void screenLook(BulkInsert &rows, const QString &clinic)
    {
        // A direct colour value: red in the lowest byte.
        const auto colour = [](int red, int green, int blue) {
            // For example, colour(88, 60, 140) is 88 + 60 × 256 + 140 × 65536 = 9190488.
            return qint32(red | green << 8 | blue << 16);
        };
        // Section names carry the clinic suffix: an empty suffix for the general section, "1" for
        // clinic 1.
        const QString texts = QStringLiteral("ZENTRATEXTSETTINGS") + clinic;
        const std::pair<const char *, qint32> areas[] = {
                {"BKCOLOR1", colour(236, 230, 247)},       // header
                {"BKCOLOR2", colour(250, 248, 255)},       // left text
                {"BKCOLOR3", colour(226, 218, 242)},       // keypad area
                {"BKCOLOR4", colour(255, 255, 255)},       // entry display
                {"BKCOLOR5", colour(88, 60, 140)},         // clock bar
                {"BKCOLORPRELBOK", colour(255, 255, 255)}, // list of preliminary bookings
                {"BKCOLORLATE", colour(255, 244, 214)},    // delay notice
        };
        for (const auto &[key, value] : areas)
            rows.add({texts, QString::fromLatin1(key), value});

        struct Key
        {
            const char *section;
            const char *faceKey;
            const char *frameKey;
            qint32 face;
            qint32 frame;
        };
        // The digit keys, Ångra and Ok each have their own section. Digit keys store their colours
        // under BKCOLOR6 and BKCOLOR7, the other two under BKCOLOR1 and BKCOLOR2.
        const Key keys[] = {
                {"ZENTRABUTTONSETTINGS",
                 "BKCOLOR6",
                 "BKCOLOR7",
                 colour(255, 255, 255),
                 colour(120, 92, 176)},
                {"ZENTRABUTTONCANCELSETTINGS",
                 "BKCOLOR1",
                 "BKCOLOR2",
                 colour(214, 110, 60),
                 colour(150, 70, 30)},
                {"ZENTRABUTTONOKSETTINGS",
                 "BKCOLOR1",
                 "BKCOLOR2",
                 colour(46, 150, 84),
                 colour(24, 100, 52)},
        };
        // Seven rows per key section: face and frame colour, then corner radius, frame width,
        // shape, text style and frame style.
        for (const Key &key : keys) {
            const QString section = QString::fromLatin1(key.section) + clinic;
            rows.add({section, QString::fromLatin1(key.faceKey), key.face});
            rows.add({section, QString::fromLatin1(key.frameKey), key.frame});
            rows.add({section, QStringLiteral("CORNERRADIUS"), 18});
            rows.add({section, QStringLiteral("FRAMEWIDTH"), 4});
            rows.add({section, QStringLiteral("SHAPE"), 2});      // rectangle
            rows.add({section, QStringLiteral("TEXTSTYLE"), 0});  // plain caption
            rows.add({section, QStringLiteral("FRAMESTYLE"), 1}); // gradient frame
        }
    }

    // Only the six named books get a time card and a receipt template; extra books get neither.
    void timeCards()
    {
        BulkInsert lines(m_connection, QStringLiteral("TIDKORT"), columns("TIDBOK RAD"));
        BulkInsert templates(m_connection,
                             QStringLiteral("KVITTOMALLAR"),
                             columns("TIDBOKNR INDEXNR KVITTOTEXT"));
        for (int book = 1; book <= kBooks; ++book) {
            const QStringList card = {text("Vårdcentralen Norrby"),
                                      text("Storgatan 12, 753 20 Uppsala"),
                                      text("Tel 018-12 34 50"),
                                      QString(),
                                      QStringLiteral("--------------------"),
                                      QStringLiteral("TIDKORT"),
                                      QString(),
                                      text("Du har tid hos"),
                                      text(kBookNames[book - 1]),
                                      QString(),
                                      text("(patientens namn)"),
                                      QString(),
                                      text("Tid:"),
                                      text("(datum och tid)"),
                                      QString(),
                                      text("Vid förhinder, avboka"),
                                      text("senast 24 timmar innan."),
                                      QString(),
                                      text("Välkommen!"),
                                      QString()};
            // One TIDKORT row per line, blank lines included, in card order.
            for (const QString &line : card)
                lines.add({book, line});
            const QString body
                    = QStringLiteral("\\pard\\qc\\f0\\fs28\\b ")
                      + rtfText(text("Vårdcentralen Norrby")) + QStringLiteral("\\b0\\par\\fs20 ")
                      + rtfText(text("Storgatan 12, 753 20 Uppsala"))
                      + QStringLiteral("\\par\\par\\pard\\ql\\fs24 ")
                      + rtfText(text("%titel% %förnamn% %efternamn%")) + QStringLiteral("\\par ")
                      + rtfText(text("%adress%")) + QStringLiteral("\\par ")
                      + rtfText(text("%postnr% %ort%"))
                      // The details line up on a tab stop, indented 1 cm.
                      + QStringLiteral("\\par\\pard\\li567\\sb240\\tx3402 ")
                      + rtfText(text("Personnummer:")) + QStringLiteral("\\tab ")
                      + rtfText(text("%personnr%")) + QStringLiteral("\\par ")
                      + rtfText(text("Telefon:")) + QStringLiteral("\\tab ")
                      + rtfText(text("%telnr%")) + QStringLiteral("\\par\\pard\\sb240\\b ")
                      + rtfText(text("Du har tid hos %tidboksägare%"))
                      + QStringLiteral("\\par\\cf2 ") + rtfText(text("%datumtid%"))
                      + QStringLiteral("\\cf0\\b0\\par\\par\\fs18 ")
                      + rtfText(text("Utskrivet %utskriftsdatum%")) + QStringLiteral("\\par");
            // Each book's single template is index 1. The %...% placeholders stay in the text as
            // written.
            templates.add({book, 1, rtfDocument(body)});
        }
        lines.flush();
        templates.flush();
    }

    // All settings go into FIELDCOUNTERS as a table name, field name and counter value.
    void settings()
    {
        BulkInsert rows(m_connection,
                        QStringLiteral("FIELDCOUNTERS"),
                        columns("TABLENAME FIELDNAME COUNTER"));
        // The same values are written for the general section and for clinic 1.
        for (const QString &clinic : {QString(), QStringLiteral("1")}) {
            const QString texts = QStringLiteral("ZENTRATEXTSETTINGS") + clinic;
            rows.add({texts, QStringLiteral("TIMEOUT"), 10});
            rows.add({texts, QStringLiteral("TIMEOUTPRELBOK"), 30});
            rows.add({texts, QStringLiteral("LATEDELAYTIME"), 10});
            rows.add({texts, QStringLiteral("ANKOMSTDELAYTIME"), 30});
            screenLook(rows, clinic);
            rows.add({QString(QStringLiteral("PRELBOKNINGAR") + clinic),
                      QStringLiteral("BOKNPLAN"),
                      1});
            rows.add({QString(QStringLiteral("ZENTRAStdSMSType") + clinic),
                      QStringLiteral("AntalTimmar"),
                      1});
            rows.add({QString(QStringLiteral("ZENTRAStdSMSTime") + clinic),
                      QStringLiteral("AntalTimmar"),
                      24});
        }
        // Keyed by the book number as text: book 2 is five minutes late.
        rows.add({QStringLiteral("TIDBOKLATE"), QString::number(kDelayedBook), kDelayMinutes});
        rows.add({QStringLiteral("WINSOCKET"), QStringLiteral("PORT"), 6667});
        rows.add({QStringLiteral("Internet"), QStringLiteral("AutoUppdateraTidbok"), 0});
        // The demonstration clinic has no update server: an empty host, so nobody is asked.
        rows.add({QStringLiteral("VXUPDATESERVER"), QStringLiteral(""), 0});

        BulkInsert login(
                m_connection, QStringLiteral("VELTRIXUSER"), columns("VXUSERNAME VXPASSWORD"));
        // The name and password are stored through EncryptString, not as plain text.
        login.add({EncryptString(DemoLoginUser()), EncryptString(DemoLoginPassword())});
        rows.flush();
        login.flush();
    }

    SqlConnection &m_connection;
    DemoOptions m_options;
    QRandomGenerator m_rng;
    QDate m_today;
    // Period length in minutes. It divides the day, which FillDemoDatabase checks before Builder
    // is made.
    int m_L;
    int m_periodsPerDay;
    // The current period as CurrentPeriod gives it, the base of every role's offset.
    int m_current;
    int m_bookCount;
    QStringList m_reasons; // shared by the many bookings that name them
    std::vector<Patient> m_patients;
    QSet<QString> m_usedNumbers;
    QDate m_sharedBirthDate;
    int m_sharedA = 0;
    int m_sharedB = 0;
    int m_shortForm = 0;
    int m_noBooking = 0;
    // Taken periods per book and Julian day. Ordered, so writeBookings visits the days in book and
    // date order.
    std::map<std::pair<int, qint64>, std::vector<bool>> m_occupied;
    std::vector<Booking> m_bookings;
    // Free stretches from writeBookings, sorted by book, day and period.
    std::vector<Booking> m_free;
    DemoSummary m_summary;
};

} // namespace

// The login name settings() stores encrypted in VELTRIXUSER.
QString DemoLoginUser()
{
    return QStringLiteral("nuvo_kiosk");
}

QString DemoLoginPassword()
{
    return QStringLiteral("Kiosk-4500-ÅÄÖ");
}

// Rejects a period length that does not split the day: 15 gives 96 periods and passes, 7 leaves a
// remainder and is refused.
DemoSummary FillDemoDatabase(SqlConnection &connection, const DemoOptions &options)
{
    if (options.periodLength <= 0 || 24 * 60 % options.periodLength != 0)
        throw SuiteError(QStringLiteral("The period length must divide the day"));
    // Millions of booking rows go into indexes in no particular order: keep them in memory.
    if (connection.dialect() == SqlDialect::SQLite)
        ExecStatement(&connection, QStringLiteral("PRAGMA cache_size = -400000"));
    // One transaction covers the whole fill, so a failure at any step leaves none of the
    // demonstration rows.
    connection.BeginTrans();
    try {
        DemoSummary summary = Builder(connection, options).build();
        connection.CommitTrans();
        return summary;
    } catch (...) {
        // Rolls back only if the transaction is still open, then rethrows the original error to
        // the caller.
        if (connection.InTransaction())
            connection.RollbackTrans();
        throw;
    }
}

} // namespace demo
