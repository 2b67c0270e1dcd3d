// nuvo-printer-setup: the time-card printer of a workstation, set up from the command line.
#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "booking/time_model.h"
#include "core/messages.h"
#include "core/suite_error.h"
#include "database/data_link_file.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "platform/remote_session.h"
#include "printing/printer_setup_dialog.h"
#include "printing/star_printer.h"
#include "printing/time_card.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QTextStream>

namespace {

// Printed for -h or --help, and also when no command is given; the exit codes it names are the
// ones run returns.
const char kHelp[] = R"(Usage: nuvo-printer-setup [options] <command> [arguments]

Commands:
  list
      Lists the printers installed on this computer (CUPS).
  store <workstation> <printer> [<left> <right> <top> <bottom>]
      Stores the time-card printer set-up of the workstation (the kiosk's computer name, or
      its client's name in a remote session): the installed printer with its own paper and
      the margins in hundredths of a millimetre, and makes the workstation print time cards
      on it (KvittoPrinterType 1).
      nuvo-printer-setup --udl demo.udl store KIOSK1 NuvoPDF 500 500 1000 1000
  print-card <workstation> <book> <yyyy-mm-dd> <hh:mm>
      Prints the time card of the booking as that workstation would.
      nuvo-printer-setup --udl demo.udl print-card KIOSK1 1 2026-12-13 08:30

Options:
  --udl <file>          The data link file that names the database.
  --connection <text>   The connection string instead.

Exit codes: 0 done, 1 failed, 2 a wrong argument.
)";

// A wrong argument, option or command; run catches it, writes its message after the program name
// to the error stream and exits with 2, while a SuiteError exits with 1.
struct UsageError
{
    QString message;
};

// The named workstation, as the kiosk would see it in a remote session.
class NamedWorkstation : public platform::RemoteSession
{
public:
    explicit NamedWorkstation(QString name)
        : m_name(std::move(name))
    {}
    // Always claims a remote session whose client name is the named workstation, and gives no
    // Citrix client name, so the time card is made as for that workstation rather than for this
    // computer.
    bool isRemoteSession() const override { return true; }
    QString localComputerName() const override { return m_name; }
    std::optional<QString> citrixClientName() const override { return std::nullopt; }
    QString terminalServicesClientName() const override { return m_name; }

private:
    QString m_name;
};

// Message boxes go to the terminal.
class TerminalMessages : public MessagePresenter
{
public:
    // Registers itself as the message presenter for as long as it lives, and the destructor clears
    // the registration, so it must outlive every message box the commands raise; run keeps it
    // until the end of its try block.
    explicit TerminalMessages(QTextStream &err)
        : m_err(err)
    {
        setMessagePresenter(this);
    }
    ~TerminalMessages() override { setMessagePresenter(nullptr); }
    // Writes the box's text to the error stream and answers every box with mrNo, since no one at
    // the terminal can choose.
    int present(const MessageBoxRequest &request) override
    {
        m_err << request.text << '\n';
        m_err.flush();
        return mrNo;
    }

private:
    QTextStream &m_err;
};

// Parses a whole decimal number; empty text or text such as "5x" throws a UsageError naming what
// was expected, e.g. "margin is not a number: 5x".
int number(const QString &text, const char *what)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("%1 is not a number: %2").arg(QLatin1String(what), text)};
    return value;
}

void store(SqlConnection &database, const QStringList &args, QTextStream &out)
{
    // Two arguments store the printer with all margins 0; six give all four margins. Any other
    // count is a usage error.
    if (args.size() != 2 && args.size() != 6)
        throw UsageError{QStringLiteral(
                "usage: store <workstation> <printer> [<left> <right> <top> <bottom>]")};
    const QPrinterInfo printer = QPrinterInfo::printerInfo(args.at(1));
    if (printer.isNull())
        throw UsageError{QStringLiteral("no such printer: %1 (see list)").arg(args.at(1))};
    QList<int> margins{0, 0, 0, 0};
    for (int i = 0; i < 4 && args.size() == 6; ++i)
        margins[i] = number(args.at(2 + i), "margin");
    // The set-up is stored under the workstation's name with two leading backslashes, e.g.
    // "\\KIOSK1", and the file name kvittoskrivare.prn; the margins follow the order given on the
    // command line: left, right, top, bottom.
    StorePrinterSetup(database,
                      QStringLiteral("\\\\") + args.at(0),
                      QStringLiteral("kvittoskrivare.prn"),
                      PrinterSetupOf(printer, margins[0], margins[1], margins[2], margins[3]));
    NamedQueries queries(&database, &database);
    SettingsStore settings(queries.IniData, queries.IniData2);
    // KvittoPrinterType 1 makes the workstation print its time cards on the printer just stored.
    settings.SetFieldCounter(args.at(0), QStringLiteral("KvittoPrinterType"), 1);
    out << "time cards of " << args.at(0) << " print on " << printer.printerName() << '\n';
}

int printCard(SqlConnection &database, const QStringList &args, QTextStream &out)
{
    if (args.size() != 4)
        throw UsageError{
                QStringLiteral("usage: print-card <workstation> <book> <yyyy-mm-dd> <hh:mm>")};
    NamedWorkstation workstation(args.at(0));
    // The named workstation is the current remote session while the card is printed, and the
    // session is set back to null before the function returns normally.
    platform::RemoteSession::setCurrent(&workstation);
    const int book = number(args.at(1), "book");
    const QDate day = QDate::fromString(args.at(2), Qt::ISODate);
    const QTime time = QTime::fromString(args.at(3), QStringLiteral("hh:mm"));
    if (!day.isValid() || !time.isValid())
        throw UsageError{QStringLiteral("not a date and time: %1 %2").arg(args.at(2), args.at(3))};

    // A second connection, named Database2, to the same database, for the settings queries; the
    // booking queries keep the first one.
    SqlConnection settingsConnection(QStringLiteral("Database2"));
    settingsConnection.setConnectionString(database.connectionString());
    settingsConnection.Open();
    NamedQueries queries(&database, &settingsConnection);
    SettingsStore settings(queries.IniData, queries.IniData2);
    const int periodLength = ReadPeriodLength(*queries.wwQuery17);
    // The period index below divides by this length, so zero or a negative value is treated as
    // unreadable.
    if (periodLength <= 0)
        throw SuiteError(QStringLiteral("the period length (DBINIT) cannot be read"));
    CreateDefaultQuery(&settingsConnection);
    TRDPrinterSetupDialog setup;
    QTextDocument templateDocument;
    TimeCardParts parts;
    parts.queries = &queries;
    parts.settings = &settings;
    parts.starPrinter = &StarPrinter();
    parts.printerSetup = &setup;
    parts.templateDocument = &templateDocument;
    parts.periodLength = periodLength;
    TimeCardPrinter card(parts);
    // The time becomes a period number of the day: 08:30 with 15-minute periods is 510 minutes /
    // 15 = period 34; integer division drops a partial period.
    const TimeCardResult result
            = card.PrintTidKort(book, DayStart(day), MinutesAfterMidnight(time) / periodLength);
    FreeDefaultQuery();
    platform::RemoteSession::setCurrent(nullptr);
    // A result other than Printed exits with 1 and prints nothing more here.
    if (result.status != TimeCardResult::Printed)
        return 1;
    out << "time card printed\n";
    return 0;
}

// Parses the options, runs one command and maps errors to exit codes. list needs no database;
// store and print-card first open Database1.
int run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    const QCommandLineOption udl(QStringLiteral("udl"), QString(), QStringLiteral("file"));
    const QCommandLineOption connection(
            QStringLiteral("connection"), QString(), QStringLiteral("text"));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    parser.addOptions({udl, connection, help});
    try {
        if (!parser.parse(arguments))
            throw UsageError{parser.errorText()};
        const QStringList positional = parser.positionalArguments();
        if (parser.isSet(help) || positional.isEmpty()) {
            out << kHelp;
            // An explicit help request exits with 0; no command at all prints the same text but
            // exits with 2.
            return positional.isEmpty() && !parser.isSet(help) ? 2 : 0;
        }
        const QString command = positional.first();
        if (command == QLatin1String("list")) {
            for (const QString &name : QPrinterInfo::availablePrinterNames())
                out << name << '\n';
            return 0;
        }
        QString connectionString = parser.value(connection);
        // --udl takes precedence over --connection: the connection string becomes only the
        // provider read from the data link file, and a file with no provider is a usage error.
        if (parser.isSet(udl)) {
            const QString provider = ReadDataLinkProvider(parser.value(udl));
            if (provider.isEmpty())
                throw UsageError{QStringLiteral("not a data link file: ") + parser.value(udl)};
            connectionString = QStringLiteral("Provider=") + provider;
        }
        if (connectionString.isEmpty())
            throw UsageError{QStringLiteral("no database: give --udl or --connection")};
        // From here on, message boxes raised by the database and printing code go to the error
        // stream instead of a window.
        TerminalMessages messages(err);
        SqlConnection database(QStringLiteral("Database1"));
        database.setConnectionString(connectionString);
        database.Open();
        if (command == QLatin1String("store")) {
            store(database, positional.mid(1), out);
            return 0;
        }
        if (command == QLatin1String("print-card"))
            return printCard(database, positional.mid(1), out);
        throw UsageError{QStringLiteral("unknown command: %1 (see --help)").arg(command)};
    } catch (const UsageError &error) {
        err << "nuvo-printer-setup: " << error.message << '\n';
        return 2;
    } catch (const SuiteError &error) {
        err << "nuvo-printer-setup: " << error.message() << '\n';
        return 1;
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // With no platform chosen and no display, Qt is told to use the offscreen platform so that
    // QApplication can start without a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("nuvo-printer-setup"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int code = run(QApplication::arguments(), out, err);
    // Both streams are flushed before the exit code is returned, so no buffered output is lost.
    out.flush();
    err.flush();
    return code;
}
