// What a patient waits for: from the tap on "Ok" to the answer drawn on the screen, on the real
// kiosk (zentra-nuvo) on demonstration databases of 1,000,000 patients, against a bare Widgets
// program with the same screen that sends the fewest statements giving the same answer
// (bench_patient_wait_bare). Both run at once, each on a virtual screen of 1280x1024 of its own
// (Xvfb); the taps are the pointer's, through XTest, as a touch screen gives them, and the
// answer's column is read back from the screen every half millisecond until it changes. Samples
// alternate between the two, each going first in turn. Rows: a booked check-in, "not a patient" and
// a known patient without a booking; on SQLite and on PostgreSQL, directly and with the server 5 ms
// away each way (a loopback delay proxy). The kiosk and the bare program see a local time of
// mid-morning (TZ), whatever the hour of the run, so that today's bookings are met as a clinic
// meets them.
#include "common/bench_util.h"
#include "common/delay_proxy.h"
#include "common/pg_bench.h"

#include "booking/personnr_search.h"
#include "booking/time_model.h"
#include "core/messages.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "database/connection_string.h"
#include "database/data_link_file.h"
#include "database/vx_ado_query.h"
#include "kiosk/check_in.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRect>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

namespace {

constexpr int kStartDeadlineMs = 60000;
constexpr int kAnswerDeadlineMs = 10000;
constexpr int kPollMicroseconds = 500;
constexpr int kTapGapMs = 5;
// Pairs left out of a row before the run ends as failed.
constexpr int kMostDropped = 5;

// Where the keys and the answer are on a 1280x1024 screen, in both programs.
constexpr int kColumns[] = {467, 788, 1109};
constexpr int kRows[] = {257, 445, 633, 821};
// The first lines of the column the answer takes over, and the entry below the keys.
constexpr QRect kAnswer(0, 196, 290, 60);
constexpr QRect kEntry(300, 935, 970, 80);

enum class Kind { Booked, NotAPatient, KnownPatient };
constexpr const char *kKindNames[] = {"booked check-in", "not a patient", "a known patient"};
// How the kiosk's log ends the line of each kind of check-in.
constexpr const char *kKindLogEndings[] = {" registered",
                                           "outcome not a patient not registered",
                                           "outcome no booking today not registered"};

// A virtual screen of its own for one program (a kiosk takes the pointer of its whole display),
// and the pointer that taps it.
class Screen
{
public:
    Screen()
    {
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.setStandardErrorFile(QProcess::nullDevice());
        // The server writes the display number it found free once it accepts connections.
        m_server.start(QStringLiteral("Xvfb"),
                       {QStringLiteral("-displayfd"),
                        QStringLiteral("1"),
                        QStringLiteral("-screen"),
                        QStringLiteral("0"),
                        QStringLiteral("1280x1024x24"),
                        QStringLiteral("-nolisten"),
                        QStringLiteral("tcp")});
        const QDeadlineTimer deadline(kStartDeadlineMs);
        QByteArray number;
        while (!number.endsWith('\n') && !deadline.hasExpired()
               && m_server.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            number += m_server.readAllStandardOutput();
        m_name = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_display = number.trimmed().isEmpty() ? nullptr : XOpenDisplay(qPrintable(m_name));
        int event = 0, error = 0, major = 0, minor = 0;
        if (!m_display || !XTestQueryExtension(m_display, &event, &error, &major, &minor)) {
            stopServer();
            throw SuiteError(QStringLiteral("no virtual screen with XTest (Xvfb, from xvfb)"));
        }
    }
    ~Screen()
    {
        XCloseDisplay(m_display);
        stopServer();
    }
    Screen(const Screen &) = delete;
    Screen &operator=(const Screen &) = delete;

    // The DISPLAY value of the screen.
    QString name() const { return m_name; }

    // A finger's tap: on the key, down, up. The program takes each in turn before the next.
    void tap(int x, int y)
    {
        pointAt(x, y);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        QThread::msleep(kTapGapMs);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
        QThread::msleep(kTapGapMs);
    }

    // The pointer on the key first, so that only the press and release are timed. The kiosk
    // moves the pointer off the keys once a key is let go: the pointer is put back until it
    // stays where it was put.
    void pointAt(int x, int y)
    {
        for (int tries = 0; tries < 100; ++tries) {
            XTestFakeMotionEvent(m_display, 0, x, y, CurrentTime);
            XSync(m_display, False);
            QThread::msleep(kTapGapMs);
            if (pointerAt(x, y))
                return;
        }
        throw SuiteError(QStringLiteral("the pointer does not stay on the key"));
    }
    void press()
    {
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    bool pointerAt(int x, int y)
    {
        Window root = 0, child = 0;
        int rootX = -1, rootY = -1, windowX = 0, windowY = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display,
                      DefaultRootWindow(m_display),
                      &root,
                      &child,
                      &rootX,
                      &rootY,
                      &windowX,
                      &windowY,
                      &mask);
        return rootX == x && rootY == y;
    }

    QByteArray answerPixels() { return pixels(kAnswer); }
    QByteArray entryPixels() { return pixels(kEntry); }

    QByteArray pixels(const QRect &area)
    {
        XImage *image = XGetImage(m_display,
                                  DefaultRootWindow(m_display),
                                  area.x(),
                                  area.y(),
                                  unsigned(area.width()),
                                  unsigned(area.height()),
                                  AllPlanes,
                                  ZPixmap);
        if (!image)
            throw SuiteError(QStringLiteral("the screen cannot be read"));
        QByteArray pixels(image->data, image->bytes_per_line * image->height);
        XDestroyImage(image);
        return pixels;
    }

private:
    void stopServer()
    {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QProcess m_server;
    QString m_name;
    Display *m_display = nullptr;
};

void tapKey(Screen &screen, QChar key)
{
    static const QString layout = QStringLiteral("123456789U0K");
    const qsizetype index = layout.indexOf(key);
    screen.tap(kColumns[index % 3], kRows[index / 3]);
}

// Polls an area of the screen until it is no longer what it was; false when it stays.
bool waitForChange(Screen &screen, const QRect &area, const QByteArray &before, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!deadline.hasExpired()) {
        if (screen.pixels(area) != before)
            return true;
        QThread::usleep(kPollMicroseconds);
    }
    return false;
}

// Waits until the column shows what it showed before, as after the entry is cleared.
bool waitForSame(Screen &screen, const QByteArray &expected, int deadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!deadline.hasExpired()) {
        if (screen.answerPixels() == expected)
            return true;
        QThread::msleep(1);
    }
    return false;
}

// One program on a screen of its own, from start to end.
class Contender
{
public:
    explicit Contender(QString name)
        : m_name(std::move(name))
    {}
    ~Contender() { stop(); }

    void start(const QString &program,
               const QStringList &arguments,
               QProcessEnvironment env,
               const QString &folder)
    {
        env.insert(QStringLiteral("DISPLAY"), m_screen.name());
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(folder);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        // What it writes goes to a file, read as it grows: a pipe left unread would hold it up.
        m_errors.setFileName(QDir(folder).filePath(QString::number(quintptr(this), 16)
                                                   + QStringLiteral(".err")));
        m_errors.remove();
        m_process.setStandardErrorFile(m_errors.fileName());
        m_process.start(program, arguments);
        const QDeadlineTimer deadline(kStartDeadlineMs);
        while (!m_written.contains("window shown") && !deadline.hasExpired()
               && m_process.state() != QProcess::NotRunning) {
            QThread::msleep(10);
            m_written += takeWritten();
        }
        if (!m_written.contains("window shown"))
            throw SuiteError(QStringLiteral("%1 showed no window; it wrote:\n%2")
                                     .arg(m_name, QString::fromUtf8(m_written)));
        m_written.clear();
    }

    // The column with no answer shown, once the program has settled.
    void settle()
    {
        QThread::msleep(1500);
        tapKey(m_screen, QLatin1Char('U'));
        QThread::msleep(300);
        m_idle = m_screen.answerPixels();
    }

    // What the program wrote since it was last asked.
    QByteArray takeWritten()
    {
        if (!m_errors.isOpen() && !m_errors.open(QIODevice::ReadOnly))
            return {};
        return m_errors.readAll();
    }

    // Milliseconds from the tap on "Ok" to the answer on the screen.
    double checkIn(const QString &number)
    {
        tapKey(m_screen, QLatin1Char('U'));
        if (!waitForSame(m_screen, m_idle, kAnswerDeadlineMs))
            throw SuiteError(m_name + QStringLiteral(": the answer before did not go"));
        // Each key is seen taken (its echo drawn) before the next is tapped, as a patient does.
        for (const QChar c : number) {
            if (!c.isDigit())
                continue;
            const QByteArray entry = m_screen.entryPixels();
            tapKey(m_screen, c);
            if (!waitForChange(m_screen, kEntry, entry, kAnswerDeadlineMs))
                throw SuiteError(m_name + QStringLiteral(": a key of ") + number
                                 + QStringLiteral(" was not taken"));
        }
        QThread::msleep(20);
        const QByteArray before = m_screen.answerPixels();
        m_screen.pointAt(kColumns[2], kRows[3]);
        QElapsedTimer timer;
        timer.start();
        m_screen.press();
        if (!waitForChange(m_screen, kAnswer, before, kAnswerDeadlineMs))
            throw SuiteError(m_name + QStringLiteral(": no answer to ") + number);
        const double ms = timer.nsecsElapsed() / 1e6;
        m_log += takeWritten();
        return ms;
    }

    // The kiosk's log line of the last check-in, once it is written.
    QByteArray lastCheckInLine()
    {
        const QDeadlineTimer deadline(kAnswerDeadlineMs);
        qsizetype at = -1;
        while ((at = m_log.lastIndexOf("check-in of")) < 0 || !m_log.endsWith('\n')) {
            if (deadline.hasExpired())
                break;
            QThread::msleep(5);
            m_log += takeWritten();
        }
        const QByteArray line
                = at < 0 ? m_log.right(400) : m_log.mid(at).split('\n').first().trimmed();
        m_log.clear();
        return line;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QString m_name;
    Screen m_screen;
    QProcess m_process;
    QFile m_errors;
    QByteArray m_written;
    QByteArray m_log;
    QByteArray m_idle;
};

// The delay proxy on a thread of its own: the benchmark's thread polls the screen meanwhile.
class ProxyThread : public QThread
{
public:
    ProxyThread(QHostAddress host, quint16 port, int delayMs)
        : m_host(std::move(host))
        , m_port(port)
        , m_delayMs(delayMs)
    {}
    ~ProxyThread() override
    {
        quit();
        wait();
    }
    quint16 startProxy()
    {
        start();
        if (!m_ready.tryAcquire(1, 30000) || m_listening == 0)
            throw SuiteError(QStringLiteral("the delay proxy cannot listen"));
        return m_listening;
    }

protected:
    void run() override
    {
        DelayProxy proxy(m_host, m_port);
        proxy.setDelays(m_delayMs, m_delayMs);
        m_listening = proxy.listen() ? proxy.port() : 0;
        m_ready.release();
        exec();
    }

private:
    QHostAddress m_host;
    quint16 m_port;
    int m_delayMs;
    quint16 m_listening = 0;
    QSemaphore m_ready;
};

// The kiosk's check-in in this process: it picks the numbers of each answer and counts the
// statements each sends.
struct KioskSide
{
    explicit KioskSide(const QString &connectionString)
        : connections(connectionString)
    {
        UsePersonnrSearch(connections.queries, &connections.database1);
        CheckInCallbacks callbacks;
        callbacks.showDelayWindow = [](int) {};
        callbacks.showMessage = [](const QString &, CheckInColours) {};
        callbacks.sendText = [](const QString &) {};
        service = std::make_unique<CheckInService>(
                &connections.database1,
                CheckInService::Queries{connections.queries.wwQuery16, connections.queries.Query2},
                &connections.settings,
                std::move(callbacks));
        periodLength = ReadPeriodLength(*connections.queries.wwQuery17);
        service->WarmUp(periodLength, QString());
    }

    bool gives(const QString &number, Kind kind)
    {
        const CheckInDecision decision = service->CheckInPatient(number, periodLength, QString());
        switch (kind) {
        case Kind::Booked:
            // A book running late puts its notice before the answer: a wait of its own.
            return decision.registerArrival && decision.delayNotice == 0;
        case Kind::NotAPatient:
            return decision.outcome == CheckInOutcome::NotAPatient;
        case Kind::KnownPatient:
            return decision.outcome == CheckInOutcome::NoBookingKnownPatient;
        }
        return false;
    }

    int statementsOf(const QString &number)
    {
        const auto sent = [this] {
            return connections.database1.StatementsSent() + connections.database2.StatementsSent();
        };
        const quint64 before = sent();
        service->CheckInPatient(number, periodLength, QString());
        return int(sent() - before);
    }

    QStringList candidates(Kind kind)
    {
        TVXAdoQuery query;
        query.setConnection(&connections.database1);
        QStringList numbers;
        if (kind == Kind::Booked) {
            // Today's patients, those booked nearest to now first.
            query.setSQL(QStringLiteral(
                    "SELECT KUNDER.PERSONNR, MIN(TB.PERIOD) AS FIRSTPERIOD FROM KUNDER, TB "
                    "WHERE TB.BOKLOPNR = KUNDER.PATIENTNR AND TB.DATUM = :datum "
                    "AND TB.PERIOD > 0 GROUP BY KUNDER.PERSONNR"));
            query.setParameter(QStringLiteral("datum"), DayStart(QDate::currentDate()));
            query.Open();
            const QTime now = QTime::currentTime();
            const int minutes = now.hour() * 60 + now.minute();
            QList<std::pair<int, QString>> near;
            for (; !query.Eof(); query.Next()) {
                const int start = PeriodStartMinutes(
                        query.FieldByName(QStringLiteral("FIRSTPERIOD")).AsInteger(), periodLength);
                near.append({qAbs(start - minutes - 10),
                             query.FieldByName(QStringLiteral("PERSONNR")).AsString()});
            }
            std::sort(near.begin(), near.end());
            for (const auto &[distance, number] : near)
                numbers.append(number);
            return numbers;
        }
        if (kind == Kind::NotAPatient) {
            for (int i = 0; i < 200; ++i)
                numbers.append(QStringLiteral("18%1-%2")
                                       .arg(QDate(1890, 1, 1)
                                                    .addDays(i)
                                                    .toString(QStringLiteral("yyMMdd")))
                                       .arg(i % 10000, 4, 10, QLatin1Char('0')));
            return numbers;
        }
        query.setSQL(QStringLiteral("SELECT PERSONNR FROM KUNDER WHERE PATIENTNR > 1000 "
                                    "AND PATIENTNR <= 3000 ORDER BY PATIENTNR"));
        query.Open();
        for (; !query.Eof(); query.Next())
            numbers.append(query.FieldByName(QStringLiteral("PERSONNR")).AsString());
        return numbers;
    }

    // The keypad holds back personal numbers after a few that matched nothing, against someone
    // trying numbers: the clinic's setting lets the benchmark's "not a patient" through.
    void allowMisses()
    {
        SqlConnection &db = connections.database1;
        db.BeginWriteTrans();
        for (const QString &sql :
             {QStringLiteral("DELETE FROM FIELDCOUNTERS WHERE UPPER(TABLENAME) = "
                             "'ZENTRATEXTSETTINGS' AND UPPER(FIELDNAME) = 'PROBEMAXMISSES'"),
              QStringLiteral("INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES "
                             "('ZENTRATEXTSETTINGS', 'PROBEMAXMISSES', 1000000)")}) {
            TVXAdoQuery statement;
            statement.setConnection(&db);
            statement.setSQL(sql);
            statement.ExecSQL();
        }
        db.CommitTrans();
    }

    QStringList giving(Kind kind, int count)
    {
        QStringList kept;
        const QStringList all = candidates(kind);
        for (qsizetype i = 0; i < all.size() && i < 400 && kept.size() < count; ++i) {
            if (all.at(i).size() == 13 && gives(all.at(i), kind))
                kept.append(all.at(i));
        }
        if (kept.isEmpty())
            throw SuiteError(QStringLiteral("no number gives the answer \"%1\"")
                                     .arg(QLatin1String(kKindNames[int(kind)])));
        return kept;
    }

    bench::KioskConnections connections;
    std::unique_ptr<CheckInService> service;
    int periodLength = 0;
};

// A whole-hour zone whose local time is between half past nine and half past eleven, whatever
// the hour of the run.
QByteArray midMorningZone()
{
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    const int minutes = utc.time().hour() * 60 + utc.time().minute();
    int east = (10 * 60 + 30 - minutes) / 60;
    if (east < -12)
        east += 24;
    if (east > 14)
        east -= 24;
    // POSIX counts the offset westward.
    return QByteArray("BENCH") + (east > 0 ? "-" : "+") + QByteArray::number(qAbs(east));
}

struct Setup
{
    QTemporaryDir dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    int samples = 200;
};

// The kiosk's folders, its data link to the database, and what it reads its log from.
QProcessEnvironment kioskEnvironment(Setup &setup, const QString &connectionString)
{
    QProcessEnvironment env = setup.env;
    const QString dir = setup.dir.path();
    env.insert(QStringLiteral("VX_REGISTRY_USER"), dir + QStringLiteral("/registry-user.ini"));
    env.insert(QStringLiteral("VX_REGISTRY_MACHINE"),
               dir + QStringLiteral("/registry-machine.ini"));
    env.insert(QStringLiteral("VX_COMMON_FILES"), dir + QStringLiteral("/Common Files"));
    env.insert(QStringLiteral("VX_APPDATA"), dir + QStringLiteral("/appdata"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir + QStringLiteral("/run"));
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("0:0"));
    QDir().mkpath(dir + QStringLiteral("/run"));
    QFile::setPermissions(dir + QStringLiteral("/run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString links = dir + QStringLiteral("/Common Files/System/Ole DB/Data Links");
    QDir().mkpath(links);
    QString error;
    if (!WriteDataLinkFile(links + QStringLiteral("/demo.udl"),
                           connectionString.mid(QStringLiteral("Provider=").size()),
                           &error))
        throw SuiteError(QStringLiteral("cannot write the data link: ") + error);
    return env;
}

QString programPath(const QString &path)
{
    const QString full = QDir(QCoreApplication::applicationDirPath()).filePath(path);
    if (!QFileInfo::exists(full))
        throw SuiteError(full + QStringLiteral(" is missing: build it first"));
    return full;
}

// One database: the kiosk and the bare program side by side, every kind of answer.
void benchDatabase(Setup &setup,
                   const QString &name,
                   const QString &connectionString,
                   const QString &shownConnectionString)
{
    QStringList numbers[3];
    int statements[3] = {};
    {
        KioskSide kiosk(connectionString);
        kiosk.allowMisses();
        for (const Kind kind : {Kind::Booked, Kind::NotAPatient, Kind::KnownPatient}) {
            numbers[int(kind)] = kiosk.giving(kind, 20);
            statements[int(kind)] = kiosk.statementsOf(numbers[int(kind)].first());
        }
    }
    Contender ours(QStringLiteral("the kiosk"));
    Contender bare(QStringLiteral("the bare program"));
    ours.start(programPath(QStringLiteral("../bin/zentra-nuvo")),
               {},
               kioskEnvironment(setup, shownConnectionString),
               setup.dir.path());
    bare.start(programPath(QStringLiteral("bench_patient_wait_bare")),
               {shownConnectionString},
               setup.env,
               setup.dir.path());
    ours.settle();
    bare.settle();
    std::printf("\n%s: %d check-ins of each kind each way; statements per check-in: booked %d, "
                "not a patient %d, a known patient %d (the bare program: booked 5, the others "
                "2)\n",
                qPrintable(name),
                setup.samples,
                statements[0],
                statements[1],
                statements[2]);
    for (const Kind kind : {Kind::Booked, Kind::NotAPatient, Kind::KnownPatient}) {
        QList<double> oursMs, bareMs;
        const QStringList &list = numbers[int(kind)];
        int dropped = 0;
        for (int i = 0; oursMs.size() < setup.samples; ++i) {
            const QString &number = list.at(i % list.size());
            double oursSample = 0;
            double bareSample = 0;
            if (i % 2 == 0) {
                oursSample = ours.checkIn(number);
                bareSample = bare.checkIn(number);
            } else {
                bareSample = bare.checkIn(number);
                oursSample = ours.checkIn(number);
            }
            bare.takeWritten();
            // Only the answer of its kind counts. A pair whose kiosk answer was something else
            // (a tap the harness lost, say) is left out and said; more than a few end the run.
            const QByteArray line = ours.lastCheckInLine();
            if (!line.endsWith(kKindLogEndings[int(kind)])
                || (kind == Kind::Booked && line.endsWith("not registered"))) {
                std::fprintf(stderr,
                             "%s %s: left out, the kiosk logged: %s\n",
                             qPrintable(name),
                             kKindNames[int(kind)],
                             line.constData());
                if (++dropped > kMostDropped)
                    throw SuiteError(QStringLiteral("the kiosk's answer was not a %1: %2")
                                             .arg(QLatin1String(kKindNames[int(kind)]),
                                                  QString::fromUtf8(line)));
                continue;
            }
            oursMs << oursSample;
            bareMs << bareSample;
        }
        if (dropped > 0)
            std::printf("  %s: %d pairs left out (the kiosk's answer not of its kind)\n",
                        kKindNames[int(kind)],
                        dropped);
        const QByteArray what = name.toUtf8() + ' ' + kKindNames[int(kind)];
        printRatio(QByteArray(what + ", median").constData(),
                   percentile(oursMs, 0.5),
                   percentile(bareMs, 0.5),
                   "ms",
                   "<= 1.3x");
        printRatio(QByteArray(what + ", 99th percentile").constData(),
                   percentile(oursMs, 0.99),
                   percentile(bareMs, 0.99),
                   "ms",
                   "<= 1.3x");
    }
}

// The same database with every byte to and from the server held delayMs each way.
void benchAcrossTheNetwork(Setup &setup, const QString &connectionString, int delayMs)
{
    const DriverConnection server = MapConnectionString(connectionString);
    const QHostAddress host(server.hostName);
    ProxyThread proxy(host.isNull() ? QHostAddress(QHostAddress::LocalHost) : host,
                      quint16(server.port > 0 ? server.port : 5432),
                      delayMs);
    QString proxied = connectionString;
    SetConnectionValue(proxied,
                       QStringLiteral("Data Source="),
                       QStringLiteral(";"),
                       QStringLiteral("127.0.0.1:%1").arg(proxy.startProxy()));
    benchDatabase(setup,
                  QStringLiteral("PostgreSQL %1 ms each way").arg(delayMs),
                  connectionString,
                  proxied);
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before anything reads the local time: this process picks the numbers by it.
    const QByteArray zone = midMorningZone();
    qputenv("TZ", zone);
    tzset();
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.checkin.info=false"));
    const bench::Options options = bench::parseOptions(
            app, QStringLiteral("samples"), QStringLiteral("Check-ins of each kind each way"), 200);
    try {
        MessageRecorder quiet;
        CreateSuiteCipher(SuiteKey());
        Setup setup;
        setup.samples = options.count;
        setup.env.insert(QStringLiteral("TZ"), QString::fromLatin1(zone));
        const QString sqlite = bench::prepareSqliteDatabase(options);
        std::printf("The patient's wait from \"Ok\" to the answer on the screen at %d patients, "
                    "local time %s\n",
                    options.patients,
                    qPrintable(QTime::currentTime().toString(QStringLiteral("hh:mm"))));
        benchDatabase(setup, QStringLiteral("SQLite"), sqlite, sqlite);
        bench::Server server;
        if (bench::serverFromEnvironment("bench_patient_wait", options.patients, &server)) {
            bench::prepareDatabase(server, options.patients, options.rebuild);
            benchDatabase(setup, QStringLiteral("PostgreSQL"), server.database, server.database);
            benchAcrossTheNetwork(setup, server.database, 5);
        }
    } catch (const SuiteError &error) {
        std::fprintf(stderr, "bench_patient_wait: %s\n", qPrintable(error.message()));
        return 1;
    }
    return 0;
}
