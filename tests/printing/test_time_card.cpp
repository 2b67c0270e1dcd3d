/*
 * Exercises the time card printer against a fresh SQLite database for each test, wiring
 * TimeCardPrinter to a Star receipt printer, a printer set-up dialog and a template document
 * through TimeCardParts. The printer kind stored for KIOSK1 picks the path. Kinds 0 and a missing
 * row write twenty lines to a serial port, and a pseudo-terminal captures the exact bytes. Kind 1
 * fills an RTF template and prints it through a CUPS queue, whose PDFs are read back with
 * pdftotext and pdftoppm to check text, margins and tab stops. Environment variables name that
 * queue, its output folder and its spool, and tests that need the queue are skipped without it.
 */
#include "printing/time_card.h"

#include "booking/named_queries.h"
#include "core/messages.h"
#include "core/registry.h"
#include "core/translation.h"
#include "platform/codepages.h"
#include "platform/remote_session.h"
#include "printing/printer_setup_dialog.h"
#include "printing/star_command_writer.h"
#include "printing/star_printer.h"
#include "pseudo_terminal.h"
#include "support/memory_registry.h"
#include "support/test_databases.h"
#include "support/test_fixtures.h"

#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The booking day. The test weekdayAndTimeText pins it as a Monday.
const QDate kDay(2012, 8, 27);
// Book 3 matches the TIDBOKNR and IDNR rows inserted in init and the rows added by addLines and
// addTemplate.
constexpr int kBook = 3;
constexpr int kPeriod = 34; // 08:30 with 15-minute periods
// Handed both to TimeCardPrinter through TimeCardParts and to BookingTimeText, so the printer and
// the expected text derive the same clock time from kPeriod.
constexpr int kPeriodLength = 15;

QString cupsPrinter()
{
    // Empty when unset; the CUPS tests use that emptiness to skip.
    return qEnvironmentVariable("NUVO_TEST_CUPS_PRINTER");
}

QString cupsOutput()
{
    // Folder where the CUPS printer drops its PDFs. When it is empty, templateMessages skips its
    // output check.
    return qEnvironmentVariable("NUVO_TEST_CUPS_OUTPUT");
}

// The document of the newest job, as the queue received it.
QString newestJobDocument()
{
    // Takes the name that sorts last among the queue's first job documents. Returns an empty
    // string when the spool holds none.
    const QDir spool(qEnvironmentVariable("NUVO_TEST_CUPS_SPOOL"));
    const QStringList documents
            = spool.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
    return documents.isEmpty() ? QString() : spool.filePath(documents.last());
}

// Only standard output is returned; standard error and the exit status are ignored. A program
// still running after 30 seconds yields an empty string.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Words of a PDF page with their boxes, as pdftotext finds them (points from the top left).
struct PdfWord
{
    QString text;
    // Left edge in points, used to check left-aligned columns.
    double xMin;
    double yMin;
    // Right edge in points, used for the right-aligned tab column. yMax is matched but not kept.
    double xMax;
};

QList<PdfWord> pdfWords(const QString &pdf)
{
    const QString html
            = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Static so the pattern is compiled once. Groups 1 to 3 are xMin, yMin and xMax, and group 4
    // is the word text.
    static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re"));
    QList<PdfWord> words;
    // Words are appended in output order with no page boundary, so a multi-page PDF yields all of
    // its pages' words in one list.
    for (const QRegularExpressionMatch &match : word.globalMatch(html))
        words.append({match.captured(4),
                      match.captured(1).toDouble(),
                      match.captured(2).toDouble(),
                      match.captured(3).toDouble()});
    // Empty when pdftotext fails or times out, since run then returns no output.
    return words;
}

// 72 points per inch divided by 2.54 cm per inch gives about 28.35 points per centimetre.
constexpr double kPointsPerCentimetre = 72.0 / 2.54;

// Where the ink of a PDF's first page is, in points from the top left.
QRectF inkBox(const QString &pdf)
{
    // At 144 dpi each pixel is half a point, which is fine enough for the half-point tolerances
    // below.
    constexpr int kDpi = 144;
    // The rendered image lives in a temporary folder that is deleted when the function returns.
    QTemporaryDir folder;
    const QString stem = folder.filePath(QStringLiteral("page"));
    // With -singlefile, pdftoppm renders only the first page and writes stem plus ".pgm" with no
    // page-number suffix, which is the name loaded next.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"),
         QString::number(kDpi),
         QStringLiteral("-gray"),
         QStringLiteral("-singlefile"),
         pdf,
         stem});
    const QImage page(stem + QStringLiteral(".pgm"));
    // A null rectangle signals that rendering failed.
    if (page.isNull())
        return QRectF();
    // The bounds start inverted. On a page with no dark pixel they stay that way, so the
    // rectangle's left lies beyond its right.
    int left = page.width(), top = page.height(), right = -1, bottom = -1;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            // Any pixel darker than mid-grey, 128, counts as ink.
            if (qGray(page.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // Converts pixels to points: 72 / 144 = 0.5, so ink starting at pixel column 28 gives a left
    // edge of 14 points.
    const double scale = 72.0 / kDpi;
    // The +1 makes the box reach the far side of the last inked pixel.
    return QRectF(QPointF(left * scale, top * scale),
                  QPointF((right + 1) * scale, (bottom + 1) * scale));
}

} // namespace

// Each test slot runs between init and cleanup, which rebuild the database and printer objects.
// The registry and remote session live for the whole run.
class TestTimeCard : public QObject
{
    Q_OBJECT

private:
    // Every exec call below runs on its SQLite backend.
    TestDatabases m_databases{QStringLiteral("time_card")};
    std::unique_ptr<KioskDatabases> m_db;
    std::unique_ptr<MemoryRegistry> m_registry;
    std::unique_ptr<ClientSession> m_session;
    // Receives whatever the Star printer writes. init publishes its slave device as COM ports 1
    // and 7.
    std::unique_ptr<PseudoTerminal> m_line;
    std::unique_ptr<TStarPrinter> m_star;
    std::unique_ptr<TRDPrinterSetupDialog> m_setup;
    // TimeCardPrinter fills this document. Tests read its plain text after printing to check the
    // substituted values.
    std::unique_ptr<QTextDocument> m_template;
    std::unique_ptr<TimeCardPrinter> m_card;
    // Recreated in every init, so each test counts only its own message boxes.
    std::unique_ptr<MessageRecorder> m_messages;
    // Base folder handed to InitCurrentPathFrom once for the whole run.
    QTemporaryDir m_folder;

    void exec(const QString &sql, const QVariantMap &parameters = {})
    {
        m_databases.exec(TestBackend::SQLite, sql, parameters);
    }
    // Stores the printer kind for KIOSK1. In the tests, 0 prints on the receipt printer, 1 prints
    // the template through CUPS and 2 prints nothing.
    void setPrinterKind(int kind)
    {
        exec(QStringLiteral(
                     "INSERT INTO FIELDCOUNTERS (TABLENAME, FIELDNAME, COUNTER) VALUES ('KIOSK1', "
                     "'KvittoPrinterType', :c)"),
             {{QStringLiteral("c"), kind}});
    }
    // Inserts card rows "rad 1" to "rad count" for book 3. A count of 0 inserts nothing.
    void addLines(int count)
    {
        for (int row = 1; row <= count; ++row)
            exec(QStringLiteral("INSERT INTO TIDKORT (TIDBOK, RAD) VALUES (3, :rad)"),
                 {{QStringLiteral("rad"), QStringLiteral("rad %1").arg(row)}});
    }
    // Stored as template index 1 of book 3. The Latin-1 conversion keeps RTF escapes such as \'f6
    // as literal text for the printer to interpret.
    void addTemplate(const QByteArray &rtf)
    {
        exec(QStringLiteral(
                     "INSERT INTO KVITTOMALLAR (TIDBOKNR, INDEXNR, KVITTOTEXT) VALUES (3, 1, :t)"),
             {{QStringLiteral("t"), QString::fromLatin1(rtf)}});
    }
    // The workstation's printer set-up: the test CUPS printer, A4, margins left, right, top,
    // bottom.
    void storePrinterSetup(int left, int right, int top, int bottom)
    {
        // Uses its own dialog on database2, the same connection m_setup reads, so the saved
        // settings are what print() finds. templateThroughCups passes 500 and 1000 and expects ink
        // 0.5 cm and 1 cm in, so one unit is a hundredth of a millimetre.
        TRDPrinterSetupDialog writer;
        writer.setConnection(m_db->database2.get());
        writer.setCurrentPrinter(cupsPrinter());
        writer.printer().setPageSize(QPageSize(QPageSize::A4));
        writer.MarginLeft = left;
        writer.MarginRight = right;
        writer.MarginTop = top;
        writer.MarginBottom = bottom;
        writer.SavePrinterSettingsToDB(QStringLiteral("\\\\KIOSK1"),
                                       QStringLiteral("kvittoskrivare.prn"));
    }
    QByteArray expectedPrinterBytes(const QStringList &lines)
    {
        // The fixed leading command block. Its explicit length of 12 keeps the literal from being
        // cut at any embedded byte.
        QByteArray bytes("\x1b@\x1b\x1dt\x04\x1bR\x05\x1b\x61\x01", 12);
        for (const QString &line : lines)
            bytes += StarCommandWriter::encodeText(platform::toAnsi(line)) + "\r\n";
        return bytes + QByteArray("\x1b\x61\x05\x1b\x64\x03", 6);
    }
    QString bookingTime() const
    {
        // Built by the same function as the printed text. With kPeriod 34 × 15 minutes = 510
        // minutes, it reads 08:30.
        return BookingTimeText(QDateTime(kDay, QTime(0, 0)), kPeriod, kPeriodLength);
    }
    TimeCardResult print()
    {
        // Every print is for book 3 at midnight of kDay, in period 34.
        return m_card->PrintTidKort(kBook, QDateTime(kDay, QTime(0, 0)), kPeriod);
    }

    // The PDF the CUPS printer writes for the next job.
    QString waitForPdf(const QStringList &before)
    {
        QDir output(cupsOutput());
        // Polls 300 times at 100 ms, up to 30 seconds, and returns an empty string on timeout.
        // QTest::qWait keeps the event loop running between polls.
        for (int wait = 0; wait < 300; ++wait) {
            for (const QString &file : output.entryList({QStringLiteral("*.pdf")}, QDir::Files)) {
                // Files listed in before predate the job and are skipped.
                if (before.contains(file))
                    continue;
                const QString path = output.filePath(file);
                // Written once the PDF has its end.
                QFile pdf(path);
                // The file must end, after trimming, with the PDF end marker. A half-written file
                // is passed over until the next poll.
                if (pdf.open(QIODevice::ReadOnly) && pdf.readAll().trimmed().endsWith("%%EOF"))
                    return path;
            }
            QTest::qWait(100);
        }
        return QString();
    }
    // The PDFs the CUPS printer has written; the folder is emptied first when asked.
    QStringList pdfsNow(bool clear = true) const
    {
        QDir output(cupsOutput());
        const QStringList files = output.entryList({QStringLiteral("*.pdf")}, QDir::Files);
        // When clearing, the old PDFs are deleted and an empty list is returned, so the caller's
        // before list is empty.
        if (clear) {
            for (const QString &file : files)
                output.remove(file);
            return {};
        }
        return files;
    }

private slots:
    void initTestCase()
    {
        LanguageLoaded = false;
        // Silences info-level logging in the nuvo categories.
        QLoggingCategory::setFilterRules(QStringLiteral("nuvo.*.info=false"));
        // The Swedish locale makes weekday and month names come out as the tests expect, for
        // example Måndag and augusti.
        QLocale::setDefault(QLocale(QLocale::Swedish, QLocale::Sweden));
        m_registry = std::make_unique<MemoryRegistry>();
        InitCurrentPathFrom(m_folder.path());
        // The session name KIOSK1 matches the FIELDCOUNTERS table name and the \\KIOSK1 key under
        // which the printer set-up is saved.
        m_session = std::make_unique<ClientSession>(QStringLiteral("KIOSK1"));
        platform::RemoteSession::setCurrent(m_session.get());
    }
    void cleanupTestCase()
    {
        // The current session is cleared before m_session is destroyed, so no global pointer is
        // left dangling.
        platform::RemoteSession::setCurrent(nullptr);
        m_registry.reset();
    }

    void init()
    {
        // Tables are emptied before KioskDatabases opens them, so rows from the previous test
        // cannot leak in.
        m_databases.clearTables(TestBackend::SQLite);
        m_db = std::make_unique<KioskDatabases>(m_databases, TestBackend::SQLite);
        // Book 3's owner, which fills %tidboksägare% in templates.
        exec(QStringLiteral("INSERT INTO TIDBDATA (TIDBOKNR, TIDBOKBEN) VALUES (3, 'Dr Berg')"));
        // Patient 7, whose fields fill the template placeholders and whose name appears on the
        // receipt.
        exec(QStringLiteral("INSERT INTO KUNDER (PATIENTNR, PERSONNR, F_RNAMN, EFTERNAMN, ADRESS, "
                            "POSTNR, ORT, TEL1, "
                            "TITEL) VALUES (7, '19850412-1234', 'Åsa', 'Öberg', 'Storgatan 1', "
                            "'222 22', 'Lund', "
                            "'046-123', 'Fru')"));
        // The booking on book 3 at kPeriod, lasting 2 periods, with BOKLOPNR 7 pointing at patient
        // 7.
        exec(QStringLiteral(
                     "INSERT INTO TB (IDNR, DATUM, PERIOD, NRPERIODS, STATUS, BOKLOPNR, TYP) "
                     "VALUES (3, :datum, :period, 2, 1, 7, '1')"),
             {{QStringLiteral("datum"), QDateTime(kDay, QTime(0, 0))},
              {QStringLiteral("period"), kPeriod}});

        m_line = std::make_unique<PseudoTerminal>();
        // On failure, QVERIFY returns from init and the test is reported failed.
        QVERIFY(m_line->isValid());
        // Ports 1 and 7 both lead to the same pseudo-terminal, so the default port and the port 7
        // data rows are both captured.
        qputenv("VX_COMPORT_1", m_line->slaveDevice().toLocal8Bit());
        qputenv("VX_COMPORT_7", m_line->slaveDevice().toLocal8Bit());
        m_star = std::make_unique<TStarPrinter>();
        m_setup = std::make_unique<TRDPrinterSetupDialog>();
        m_setup->setConnection(m_db->database2.get());
        m_template = std::make_unique<QTextDocument>();
        // TimeCardPrinter gets raw pointers, so each owner must outlive m_card. cleanup therefore
        // resets m_card before m_star, m_setup and m_db.
        TimeCardParts parts;
        parts.queries = m_db->queries.get();
        parts.settings = m_db->settings.get();
        parts.starPrinter = m_star.get();
        parts.printerSetup = m_setup.get();
        parts.templateDocument = m_template.get();
        parts.periodLength = kPeriodLength;
        m_card = std::make_unique<TimeCardPrinter>(parts);
        m_messages = std::make_unique<MessageRecorder>();
        // The registry persists across tests, so settings written by an earlier test are cleared
        // here.
        WriteSetting(QStringLiteral("KvittoSkrivare"), QStringLiteral("Port"), QString());
        WriteSetting(QStringLiteral("Miscellaneous"),
                     QStringLiteral("PrintBrevShowErrorMessageIfEmpty"),
                     QString());
    }
    void cleanup()
    {
        // The recorder and the card printer go first, before the objects the card printer points
        // at.
        m_messages.reset();
        m_card.reset();
        m_star.reset();
        m_setup.reset();
        m_db.reset();
        m_line.reset();
        // Removes the port variables, including the bad path receiptPortThatDoesNotOpen sets.
        qunsetenv("VX_COMPORT_1");
        qunsetenv("VX_COMPORT_7");
    }

    void weekdayAndTimeText()
    {
        QCOMPARE(WeekdayName(QDate(2012, 8, 27)), QStringLiteral("Måndag"));
        // 2 September 2012 is the following Sunday, so this checks the end of the week.
        QCOMPARE(WeekdayName(QDate(2012, 9, 2)), QStringLiteral("Söndag"));
        QCOMPARE(bookingTime(), QStringLiteral("Måndag den 27 augusti 2012 kl: 08:30"));
    }

    void receiptPrinterPort_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("port");
        // A missing value and a non-numeric value such as COM3 both fall back to port 1.
        QTest::addRow("missing") << QString() << 1;
        QTest::addRow("3") << QStringLiteral("3") << 3;
        QTest::addRow("not a number") << QStringLiteral("COM3") << 1;
    }
    void receiptPrinterPort()
    {
        QFETCH(QString, stored);
        QFETCH(int, port);
        // An empty row writes nothing, leaving the empty value init stored.
        if (!stored.isEmpty())
            WriteSetting(QStringLiteral("KvittoSkrivare"), QStringLiteral("Port"), stored);
        QCOMPARE(ReceiptPrinterPort(), port);
    }

    // The 20 lines on the receipt printer, through a pseudo-terminal.
    void receiptPrinter_data()
    {
        // Kind -1 leaves no FIELDCOUNTERS row, which still takes the receipt path.
        QTest::addColumn<int>("kind"); // -1: no row
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("lines");

        const QString name = QStringLiteral("Åsa Öberg");
        const QString time = QStringLiteral("Måndag den 27 augusti 2012 kl: 08:30");
        QStringList empty(20);
        empty[10] = name;
        empty[13] = time;
        QTest::addRow("no kind row, port 1, no lines") << -1 << QString() << 0 << empty;

        QStringList full;
        for (int line = 1; line <= 20; ++line)
            full << QStringLiteral("rad %1").arg(line);
        full[10] = name;
        full[13] = time;
        QTest::addRow("kind 0, port 7, 25 lines") << 0 << QStringLiteral("7") << 25 << full;

        // With 3 rows, rows 1 and 2 print once and "rad 3" fills every remaining line.
        QStringList three{QStringLiteral("rad 1"), QStringLiteral("rad 2")};
        while (three.size() < 20)
            three << QStringLiteral("rad 3");
        three[10] = name;
        three[13] = time;
        QTest::addRow("three lines repeat the last") << 0 << QStringLiteral("7") << 3 << three;
    }
    void receiptPrinter()
    {
        QFETCH(int, kind);
        QFETCH(QString, port);
        QFETCH(int, rows);
        QFETCH(QStringList, lines);
        if (kind >= 0)
            setPrinterKind(kind);
        if (!port.isEmpty())
            WriteSetting(QStringLiteral("KvittoSkrivare"), QStringLiteral("Port"), port);
        addLines(rows);

        const TimeCardResult result = print();
        QCOMPARE(result.status, TimeCardResult::Printed);
        const QByteArray expected = expectedPrinterBytes(lines);
        // Waits until as many bytes as expected have arrived before comparing the whole stream.
        QVERIFY(m_line->waitForBytes(expected.size()));
        QCOMPARE(m_line->received(), expected);
        // An empty port setting means port 1.
        QCOMPARE(m_star->ComPortNr(), port.isEmpty() ? 1 : port.toInt());
        QCOMPARE(m_messages->boxes().size(), 0);
        // Printing must leave neither database connection inside a transaction.
        QVERIFY(!m_db->database1->InTransaction());
        QVERIFY(!m_db->database2->InTransaction());
    }

    void otherKindPrintsNothing()
    {
        setPrinterKind(2);
        addLines(3);
        QCOMPARE(print().status, TimeCardResult::NothingToPrint);
        // Listens for 300 ms so that late bytes would still be caught.
        m_line->collectFor(300ms);
        QVERIFY(m_line->received().isEmpty());
        QCOMPARE(m_messages->boxes().size(), 0);
    }

    // A port that does not open: its own box, the kiosk's message, and the card for the screen.
    void receiptPortThatDoesNotOpen()
    {
        // Overrides the port 1 device set in init with a path that cannot be opened.
        qputenv("VX_COMPORT_1", "/nonexistent/tty");
        addLines(2);
        const TimeCardResult result = print();
        QCOMPARE(result.status, TimeCardResult::Failed);
        QCOMPARE(result.contents.patientName, QStringLiteral("Åsa Öberg"));
        QCOMPARE(result.contents.bookingTime, bookingTime());
        QVERIFY(result.contents.cardText.contains(QStringLiteral("rad 2")));
        // Two boxes: first the port error, then the kiosk's message. The result still carries the
        // card contents for the screen.
        QCOMPARE(m_messages->boxes().size(), 2);
        QCOMPARE(m_messages->boxes().first().text,
                 QStringLiteral("Det gick inte att öppna COM-portnummer: 1"));
        QVERIFY(m_messages->lastText().startsWith(
                QStringLiteral("Det gick inte att skriva ut tidkort!\nKontakta receptionen!\n\n")));
    }

    // What the workstation's printer path says before anything reaches the printer.
    void templateMessages_data()
    {
        QTest::addColumn<bool>("setup");
        // An empty RTF means no template row is stored.
        QTest::addColumn<QByteArray>("rtf"); // empty: no template row
        QTest::addColumn<QString>("switchValue");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message"); // empty: no box

        QTest::addRow("no set-up")
                << false << QByteArray("{\\rtf1 x}") << QString() << int(TimeCardResult::Failed)
                << QStringLiteral("Det gick inte att ladda tidkorts-skrivaren!\nGå till "
                                  "Systemregistret - Tidkort för att ställa in skrivare");
        QTest::addRow("no template")
                << true << QByteArray() << QString() << int(TimeCardResult::Failed)
                << QStringLiteral("Denna tidbok har inga tidkortsmallar!\nSäg till i receptionen!");
        QTest::addRow("blank template")
                << true << QByteArray("{\\rtf1\\ansi \\pard    \\par \\tab\\par}") << QString()
                << int(TimeCardResult::NothingToPrint) << QString();
        QTest::addRow("blank template, switch on")
                << true << QByteArray("{\\rtf1\\ansi \\pard    \\par}") << QStringLiteral("1")
                << int(TimeCardResult::NothingToPrint)
                << QStringLiteral("Det finns inget brev skapat på den valda tidboken!\n\nGå till "
                                  "systemregistret - "
                                  "Brev för att skapa brev.");
        QTest::addRow("blank template, switch 2")
                << true << QByteArray("{\\rtf1\\ansi \\pard    \\par}") << QStringLiteral("2")
                << int(TimeCardResult::NothingToPrint) << QString();
    }
    void templateMessages()
    {
        QFETCH(bool, setup);
        QFETCH(QByteArray, rtf);
        QFETCH(QString, switchValue);
        QFETCH(int, status);
        QFETCH(QString, message);
        // Only the "no set-up" row runs without CUPS, since storing a set-up selects the CUPS
        // printer.
        if (setup && cupsPrinter().isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        setPrinterKind(1);
        if (setup)
            storePrinterSetup(0, 0, 0, 0);
        if (!rtf.isEmpty())
            addTemplate(rtf);
        if (!switchValue.isEmpty())
            WriteSetting(QStringLiteral("Miscellaneous"),
                         QStringLiteral("PrintBrevShowErrorMessageIfEmpty"),
                         switchValue);
        // When an output folder is known, it is cleared so that the later comparison proves no PDF
        // appeared.
        const QStringList before = cupsOutput().isEmpty() ? QStringList() : pdfsNow();

        const TimeCardResult result = print();
        QCOMPARE(int(result.status), status);
        QCOMPARE(m_messages->boxes().size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty())
            QCOMPARE(m_messages->lastText(), message);
        // A failure still returns the name and time so the card can be shown on screen.
        if (result.status == TimeCardResult::Failed) {
            QCOMPARE(result.contents.patientName, QStringLiteral("Åsa Öberg"));
            QCOMPARE(result.contents.bookingTime, bookingTime());
        }
        QVERIFY(!m_db->database2->InTransaction());
        if (!cupsOutput().isEmpty()) {
            // Gives the queue 500 ms to produce output before checking that none came.
            QTest::qWait(500);
            QCOMPARE(pdfsNow(false), before);
        }
    }

    // The template filled in and printed through the CUPS queue, as the clinic designed it.
    void templateThroughCups()
    {
        if (cupsPrinter().isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        setPrinterKind(1);
        // 500 and 1000 units give the 0.5 cm left and 1 cm top ink offsets checked below.
        storePrinterSetup(500, 500, 1000, 1000);
        // Placeholders appear in several letter cases (%ort%, %ORT%, %Ort%) and with RTF escapes
        // inside their names. All must be replaced, as the next checks show.
        addTemplate("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                    "\\pard\\f0\\fs24 Namn: %f\\'f6rnamn% %EFTERNAMN%\\par "
                    "Ort: %ort% och %ORT% och %Ort%\\par "
                    "Tid: {\\b %datumtid%}\\par "
                    "Mottagning: %tidboks\\'e4gare%, tel %telnr%, %titel% [%adress%] %postnr% "
                    "%personnr%\\par}");
        const QStringList before = pdfsNow();

        const TimeCardResult result = print();
        QCOMPARE(m_messages->boxes().size(), 0);
        QCOMPARE(result.status, TimeCardResult::Printed);
        QVERIFY(!m_db->database2->InTransaction());
        const QString text = m_template->toPlainText();
        QVERIFY2(text.contains(QStringLiteral("Ort: Lund och Lund och Lund")), qPrintable(text));
        // No placeholder may survive in the filled text.
        QVERIFY(!text.contains(QLatin1Char('%')));

        const QString pdf = waitForPdf(before);
        QVERIFY2(!pdf.isEmpty(), "the CUPS printer wrote no PDF");
        // The PDF printer names its file after the job's title.
        QVERIFY2(QFileInfo(pdf).fileName().contains(QStringLiteral("Orla_tidkort-KIOSK1")),
                 qPrintable(pdf));
        // The text is checked in the document the queue received. The ink position is checked in
        // the PDF the printer wrote.
        const QString job = newestJobDocument();
        QVERIFY(!job.isEmpty());
        const QString printed = run(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-layout"), job, QStringLiteral("-")});
        for (const QString &expected :
             {QStringLiteral("Namn: Åsa Öberg"),
              QStringLiteral("Ort: Lund och Lund och Lund"),
              QStringLiteral("Tid: Måndag den 27 augusti 2012 kl: 08:30"),
              QStringLiteral(
                      "Mottagning: Dr Berg, tel 046-123, Fru [Storgatan 1] 222 22 19850412-1234")})
            QVERIFY2(printed.contains(expected), qPrintable(printed));

        // Ink starts 0.5 cm from the left edge and 1 cm from the top on the printed page.
        const QRectF ink = inkBox(pdf);
        // The left edge must lie between 0.5 points before and 3 points past 0.5 cm, which is
        // about 14.17 points.
        QVERIFY2(ink.left() >= 0.5 * kPointsPerCentimetre - 0.5
                         && ink.left() < 0.5 * kPointsPerCentimetre + 3,
                 qPrintable(QString::number(ink.left())));
        // The top gets more slack, up to 8 points past 1 cm (about 28.35 points), to allow for the
        // space above the glyphs in the first line.
        QVERIFY2(ink.top() >= 1.0 * kPointsPerCentimetre - 0.5
                         && ink.top() < 1.0 * kPointsPerCentimetre + 8,
                 qPrintable(QString::number(ink.top())));
        // Both PDFs must hold the same number of words, so the printer lost no text.
        QCOMPARE(pdfWords(pdf).size(), pdfWords(job).size());
    }

    // A template laid out on tab stops with an indent, on the page margins it was designed with
    // (the set-up gives none): its columns line up on paper as in the word processor.
    void tabStopsLineUpOnPaper()
    {
        if (cupsPrinter().isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        setPrinterKind(1);
        // Zero set-up margins let the RTF's own margins apply. \margl1134 is 1134 twips, 2 cm at
        // 567 twips per cm.
        storePrinterSetup(0, 0, 0, 0);
        addTemplate("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss "
                    "Arial;}}\\margl1134\\margr1134"
                    "\\margt567\\margb567\\pard\\li567\\tx2835\\tqr\\tx8505\\f0\\fs20 Rum\\tab "
                    "Mottagning\\tab Tid\\par "
                    "\\pard\\li567\\sb567\\tx2835\\tqr\\tx8505 12\\tab %tidboks\\'e4gare%\\tab "
                    "%datumtid%\\par}");
        // Clearing the output folder lets waitForPdf treat any PDF as the new one.
        pdfsNow();
        QCOMPARE(print().status, TimeCardResult::Printed);
        QVERIFY(!waitForPdf({}).isEmpty());
        const QList<PdfWord> words = pdfWords(newestJobDocument());
        const auto word = [&](const QString &text) {
            for (const PdfWord &w : words) {
                if (w.text == text)
                    return w;
            }
            // A word that is not found gets -1 coordinates, so every near() check on it fails.
            return PdfWord{text, -1, -1, -1};
        };
        const double cm = kPointsPerCentimetre;
        // 2 cm page margin and 1 cm indent; a left tab at 5 cm and a right tab at 15 cm.
        const auto near = [](double a, double b) { return qAbs(a - b) < 1.5; };
        const PdfWord rum = word(QStringLiteral("Rum")), room = word(QStringLiteral("12"));
        const PdfWord mottagning = word(QStringLiteral("Mottagning")),
                      doctor = word(QStringLiteral("Dr"));
        const PdfWord tid = word(QStringLiteral("Tid")), clock = word(QStringLiteral("08:30"));
        // 2 cm margin plus \li567 (1 cm) puts both rows' first column at 3 cm, about 85 points.
        QVERIFY2(near(rum.xMin, 3 * cm) && near(room.xMin, 3 * cm),
                 qPrintable(QStringLiteral("%1 %2").arg(rum.xMin).arg(room.xMin)));
        // The left tab at \tx2835 is 5 cm from the margin, so its column sits at 7 cm from the
        // page edge.
        QVERIFY2(near(mottagning.xMin, 7 * cm) && near(doctor.xMin, 7 * cm),
                 qPrintable(QStringLiteral("%1 %2").arg(mottagning.xMin).arg(doctor.xMin)));
        // The right tab at \tx8505 is 15 cm from the margin, so right-aligned text ends at 17 cm.
        QVERIFY2(near(tid.xMax, 17 * cm) && near(clock.xMax, 17 * cm),
                 qPrintable(QStringLiteral("%1 %2").arg(tid.xMax).arg(clock.xMax)));
        // \margt567 puts the first row 1 cm from the top, allowing up to 6 points above the
        // glyphs.
        QVERIFY2(rum.yMin >= 1 * cm - 0.5 && rum.yMin < 1 * cm + 6,
                 qPrintable(QString::number(rum.yMin)));
        // 1 cm above the second row, besides its 10-point line.
        QVERIFY2(room.yMin - rum.yMin > 1 * cm + 9 && room.yMin - rum.yMin < 1 * cm + 16,
                 qPrintable(QString::number(room.yMin - rum.yMin)));
    }

    void emptyValueBecomesBlank()
    {
        if (cupsPrinter().isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        // Every patient gets an empty ORT, so %ort% has nothing to substitute.
        exec(QStringLiteral("UPDATE KUNDER SET ORT = ''"));
        setPrinterKind(1);
        storePrinterSetup(0, 0, 0, 0);
        addTemplate("{\\rtf1\\ansi Ort:[%ort%]\\par}");
        const QStringList before = pdfsNow();
        QCOMPARE(print().status, TimeCardResult::Printed);
        // The empty value becomes a single space, so the brackets read "[ ]".
        QCOMPARE(m_template->toPlainText(), QStringLiteral("Ort:[ ]"));
        QVERIFY(!waitForPdf(before).isEmpty());
    }

    // A stopped queue prints nothing: the patient gets the card on the screen instead.
    void stoppedQueue()
    {
        if (cupsPrinter().isEmpty())
            QSKIP("no CUPS printer (scripts/test.sh starts one)");
        setPrinterKind(1);
        storePrinterSetup(0, 0, 0, 0);
        addTemplate("{\\rtf1\\ansi Hej %f\\'f6rnamn%\\par}");
        // cupsdisable stops the queue, so print() must report failure.
        QCOMPARE(QProcess::execute(QStringLiteral("cupsdisable"), {cupsPrinter()}), 0);
        const TimeCardResult result = print();
        // The queue is re-enabled before any assertion, so a failing check cannot leave it stopped
        // for later tests.
        QCOMPARE(QProcess::execute(QStringLiteral("cupsenable"), {cupsPrinter()}), 0);
        QCOMPARE(result.status, TimeCardResult::Failed);
        // The template is still filled in for the screen even though printing failed.
        QCOMPARE(result.contents.cardText, QStringLiteral("Hej Åsa"));
        QCOMPARE(result.contents.bookingTime, bookingTime());
        QVERIFY(m_messages->lastText().startsWith(
                QStringLiteral("Det gick inte att skriva ut tidkort!")));
    }
};

// QTEST_MAIN creates the application object and runs every private slot in declaration order.
QTEST_MAIN(TestTimeCard)
#include "test_time_card.moc"
