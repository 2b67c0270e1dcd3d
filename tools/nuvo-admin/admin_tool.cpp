/*
 * A command-line tool that changes a kiosk's screen texts and settings in the clinic's database
 * and talks to running kiosks. Run parses the arguments into Options and dispatches on the first
 * positional word. The database commands go through Database, which wraps a connection, its named
 * queries and a SettingsStore. The kiosk commands first choose a Route: either the update server's
 * relay, when no host or port is given and that server is new enough, or the kiosk's own
 * administration port. UsageError leads to the usage exit code and SuiteError to the failure exit
 * code. Section and key names get the canonical clinic number appended.
 */
#include "nuvo-admin/admin_tool.h"

#include "booking/named_queries.h"
#include "booking/settings_store.h"
#include "core/suite_error.h"
#include "database/data_link_file.h"
#include "database/sql_connection.h"
#include "database/vx_ado_query.h"
#include "messaging/admin_channel.h"
#include "nuvo-admin/relay_route.h"
#include "platform/codepages.h"
#include "richtext/rtf_reader.h"
#include "richtext/rtf_writer.h"
#include "update/update_protocol.h"

#include <QColor>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextDocument>
#include <QTextStream>

#include <memory>
#include <utility>

namespace nuvoadmin {

namespace {

// Printed verbatim for -h or --help, ahead of any command; the options and commands it names are
// the ones parseOptions and Run handle.
const char kHelp[] = R"(Usage: nuvo-admin [options] <command> [arguments]

Changes what a Zentra Nuvo kiosk shows and tells the running kiosk to show it.
Settings and texts are read from and written to the clinic's database; a kiosk
finds its own rows by its clinic number, so give --clinic as the kiosk has it.

Commands:
  set-text <header|left|delay> <file>
      Stores the clinic's active screen text from an RTF or plain-text file.
      The left text's last seven characters carry the kiosk's fonts.
      nuvo-admin --udl demo.udl --clinic 1 set-text left greeting.rtf
  get-text <header|left|delay> <file>
      Writes the clinic's active screen text to an RTF file and shows its plain text.
      nuvo-admin --udl demo.udl --clinic 1 get-text left greeting.rtf
  set-int <section> <key> <value>
      Sets an integer setting; the clinic number is appended to the section.
      Only the keys the kiosk reads, within their ranges (--force stores others).
      nuvo-admin --udl demo.udl --clinic 1 set-int ZENTRABUTTONSETTINGS SHAPE 1
  set-colour <section> <key> <#rrggbb|name>
      Sets a colour setting, by #rrggbb or a colour name; only colour keys.
      nuvo-admin --udl demo.udl --clinic 1 set-colour ZENTRABUTTONSETTINGS BKCOLOR6 '#ffcc00'
  set-name <key> <text>
      Sets a text setting; the clinic number is appended to the key.
      nuvo-admin --udl demo.udl --clinic 1 set-name ZENTRASERVERNAME kiosk-entre
  list
      Lists the clinic's screen, key and administration settings; colours as #rrggbb.
      nuvo-admin --udl demo.udl --clinic 1 list
  send-update
      Tells the clinic's running kiosk to reload its screen texts ("UPDATETEXT1"),
      at the host and port the kiosk published in the database, or, when the
      clinic's update server is 4.50.0 or later, every kiosk through its relay.
      nuvo-admin --udl demo.udl --clinic 1 send-update
  status
      Asks the clinic's running kiosk how it is ("STATUS?") and prints the answer,
      with the route taken and the kiosk reached. Through the update server's
      relay every kiosk answers (those of --clinic only, when it is given).
      nuvo-admin --host 127.0.0.1 --port 6668 status
  status --all
      Asks every kiosk that published itself in the database (ZENTRASERVERNAME<clinic>)
      and prints one line each: the clinic's fleet at a glance.
      nuvo-admin --udl demo.udl status --all

Options:
  --udl <file>          The data link file that names the database.
  --connection <text>   The connection string instead ("Provider=SQLite;Data Source=...").
  --clinic <number>     The kiosk's clinic number; none: the rows without a number.
  --host <name>         The kiosk's host for send-update and status (default: from the database).
  --port <number>       The kiosk's administration port (default: from the database, else 6668).
  --update-server <host[:port]>
                        Go through this update server's relay (default: the database's
                        VXUPDATESERVER row, when its server is 4.50.0 or later).
  --timeout <seconds>   How long to wait for the kiosk (default 5).
  --force               Store a key the kiosk does not read, or a value out of its range.
  --all                 With status: every published kiosk.
  -h, --help            This text.

Exit codes: 0 done, 1 the database or the kiosk failed, 2 a wrong argument.
)";

// A wrong command line: one line for the user, exit code 2.
struct UsageError
{
    QString message;
};

// Filled only by parseOptions. clinic is empty or a canonical decimal number, port is -1 when not
// given, and timeoutMs defaults to five seconds.
struct Options
{
    QString connectionString;
    QString clinic;
    QString host;
    // -1 means "not given": chooseRoute tries the relay only then, and kioskAddress reads the port
    // from the database only then.
    int port = -1;
    QString updateServer;
    int timeoutMs = 5000;
    bool force = false;
    bool all = false;
};

// How nuvo-admin reaches the kiosk: its own administration port, or the update server's relay.
struct Route
{
    // When relay is true, host and port name the update server and RelayRoute carries the command;
    // otherwise they name the kiosk, which is reached through a plain socket.
    bool relay = false;
    QString host;
    quint16 port = 0;
};

// The sections list shows, each looked up with the clinic number appended and compared in upper
// case.
const QStringList kListedSections = {
        QStringLiteral("ZENTRATEXTSETTINGS"),
        QStringLiteral("ZENTRABUTTONSETTINGS"),
        QStringLiteral("ZENTRABUTTONCANCELSETTINGS"),
        QStringLiteral("ZENTRABUTTONOKSETTINGS"),
        QStringLiteral("ZENTRASERVERPORT"),
        QStringLiteral("ZENTRASERVERNAME"),
};

// The settings the kiosk reads, per section (the clinic number follows the section), with the
// values it can use.
enum class ValueKind { Number, Colour };
// min and max are inclusive and apply only to Number keys; colour entries leave them at 0.
struct KnownKey
{
    const char *section;
    const char *key;
    ValueKind kind;
    int min = 0;
    int max = 0;
};

constexpr KnownKey colourKey(const char *section, const char *key)
{
    return {section, key, ValueKind::Colour};
}

// Expands to seven entries per button section: the face and frame colours and five numeric look
// keys with their ranges.
#define NUVO_KEY_LOOK(section, face, frame) \
    colourKey(section, face), colourKey(section, frame), \
            {section, "CORNERRADIUS", ValueKind::Number, 0, 145}, \
            {section, "FRAMEWIDTH", ValueKind::Number, 3, 14}, \
            {section, "SHAPE", ValueKind::Number, 0, 2}, \
            {section, "TEXTSTYLE", ValueKind::Number, 0, 3}, \
    { \
        section, "FRAMESTYLE", ValueKind::Number, 0, 1 \
    }

// Looked up by section and key without the clinic number; set-int and set-colour refuse any pair
// missing here unless --force is given.
const KnownKey kKnownKeys[] = {
        colourKey("ZENTRATEXTSETTINGS", "BKCOLOR1"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLOR2"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLOR3"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLOR4"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLOR5"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLORPRELBOK"),
        colourKey("ZENTRATEXTSETTINGS", "BKCOLORLATE"),
        {"ZENTRATEXTSETTINGS", "TIMEOUT", ValueKind::Number, 0, 3600},
        {"ZENTRATEXTSETTINGS", "TIMEOUTPRELBOK", ValueKind::Number, 0, 3600},
        {"ZENTRATEXTSETTINGS", "LATEDELAYTIME", ValueKind::Number, 0, 1440},
        {"ZENTRATEXTSETTINGS", "ANKOMSTDELAYTIME", ValueKind::Number, 0, 1440},
        {"ZENTRATEXTSETTINGS", "BOXTIMEOUT", ValueKind::Number, 0, 3600},
        {"ZENTRATEXTSETTINGS", "PROBEMAXMISSES", ValueKind::Number, 0, 1000},
        {"ZENTRATEXTSETTINGS", "PROBEMISSWINDOW", ValueKind::Number, 0, 86400},
        {"ZENTRATEXTSETTINGS", "PROBEWAIT", ValueKind::Number, 0, 86400},
        NUVO_KEY_LOOK("ZENTRABUTTONSETTINGS", "BKCOLOR6", "BKCOLOR7"),
        NUVO_KEY_LOOK("ZENTRABUTTONCANCELSETTINGS", "BKCOLOR1", "BKCOLOR2"),
        NUVO_KEY_LOOK("ZENTRABUTTONOKSETTINGS", "BKCOLOR1", "BKCOLOR2"),
        {"ZENTRASERVERPORT", "NUVOADMINSOCKETPORT", ValueKind::Number, 0, 65535},
};
#undef NUVO_KEY_LOOK

// A case-insensitive linear search that returns a pointer into the static table, or nullptr for an
// unknown pair.
const KnownKey *knownKey(const QString &section, const QString &key)
{
    for (const KnownKey &known : kKnownKeys) {
        if (section.compare(QLatin1String(known.section), Qt::CaseInsensitive) == 0
            && key.compare(QLatin1String(known.key), Qt::CaseInsensitive) == 0)
            return &known;
    }
    return nullptr;
}

QString knownKeysList()
{
    QString list = QStringLiteral("the kiosk reads:");
    for (const KnownKey &known : kKnownKeys) {
        list += QStringLiteral("\n  %1 %2 ")
                        .arg(QLatin1String(known.section), QLatin1String(known.key));
        list += known.kind == ValueKind::Colour
                        ? QStringLiteral("(colour)")
                        : QStringLiteral("(%1 to %2)").arg(known.min).arg(known.max);
    }
    return list;
}

// A direct colour (red in the lowest byte) or a system colour (high byte 255, index to 30).
bool isColourValue(qint32 value)
{
    // As a signed value a system colour is negative: 0xFF000005 is -16777211 and is accepted,
    // while 0xFF00001F (index 31) and any other negative value are refused.
    const quint32 bits = quint32(value);
    return bits <= 0xFFFFFFu || ((bits & 0xFFFFFF00u) == 0xFF000000u && (bits & 0xFFu) <= 30);
}

// A setting the kiosk does not read, a colour for a number or a number out of its range is
// refused, with what the kiosk does read; --force stores it all the same.
void checkSetting(const Options &options,
                  const QString &section,
                  const QString &key,
                  qint32 value,
                  bool colour)
{
    // --force skips every check below, including the one against using set-colour on a numeric
    // key.
    if (options.force)
        return;
    const KnownKey *known = knownKey(section, key);
    if (!known)
        throw UsageError{
                QStringLiteral("the kiosk reads no setting %1 %2 (--force stores it anyway); %3")
                        .arg(section, key, knownKeysList())};
    // Only set-colour on a numeric key is refused here. set-int on a colour key is allowed when
    // the number is a colour value, e.g. 255 for red.
    if (colour && known->kind != ValueKind::Colour)
        throw UsageError{
                QStringLiteral("%1 %2 is a number, not a colour (use set-int)").arg(section, key)};
    if (known->kind == ValueKind::Colour && !isColourValue(value))
        throw UsageError{
                QStringLiteral("%1 is no colour value for %2 %3").arg(value).arg(section, key)};
    // The bounds are inclusive: FRAMEWIDTH 2 is refused, while 3 and 14 are stored.
    if (known->kind == ValueKind::Number && (value < known->min || value > known->max))
        throw UsageError{
                QStringLiteral("%1 is out of range for %2 %3: %4 to %5 (--force stores it anyway)")
                        .arg(value)
                        .arg(section, key)
                        .arg(known->min)
                        .arg(known->max)};
}

// How list shows a stored value: colours as set-colour takes them.
QString shownValue(const QString &section, const QString &key, qint32 value)
{
    const KnownKey *known = knownKey(section, key);
    // Unknown keys, numeric keys and colour keys holding a non-colour value are shown as plain
    // decimals.
    if (!known || known->kind != ValueKind::Colour || !isColourValue(value))
        return QString::number(value);
    const quint32 bits = quint32(value);
    // A system colour is shown by its index, since it has no RGB form here.
    if (bits > 0xFFFFFFu)
        return QStringLiteral("system colour %1").arg(bits & 0xFFu);
    // Undoes ParseColour's packing: 52479 (0x00CCFF) has red 0xFF, green 0xCC and blue 0, and is
    // shown as "#ffcc00".
    return QColor(int(bits & 0xFF), int(bits >> 8 & 0xFF), int(bits >> 16 & 0xFF)).name();
}

int toInt(const QString &text, const QString &what)
{
    bool ok = false;
    // Empty or non-numeric text fails, and is reported as a usage error naming the argument.
    const int value = text.toInt(&ok);
    if (!ok)
        throw UsageError{QStringLiteral("%1 is not a number: %2").arg(what, text)};
    return value;
}

// The settings store of the database, with its failures collected instead of shown.
class Database
{
public:
    // The members are built in declaration order: the connection first, then the queries that use
    // it, then the settings store over the queries' IniData objects. Reordering the fields would
    // hand them an unbuilt object. The connection is opened before any settings call can report a
    // failure.
    explicit Database(const QString &connectionString)
        : m_queries(&m_connection, &m_connection)
        , m_settings(m_queries.IniData, m_queries.IniData2)
    {
        m_connection.setConnectionString(connectionString);
        m_connection.Open();
        m_settings.setFailureReporter([this](const QString &what, const SuiteError &error) {
            // Each report overwrites the previous one, so check throws only the most recent
            // failure.
            m_failure = what + QLatin1Char(' ') + error.message();
        });
    }

    SqlConnection &connection() { return m_connection; }
    SettingsStore &settings() { return m_settings; }
    // Throws the failure a settings call reported.
    void check()
    {
        if (!m_failure.isEmpty())
            throw SuiteError(std::exchange(m_failure, QString()));
    }

private:
    SqlConnection m_connection{QStringLiteral("nuvo-admin")};
    NamedQueries m_queries;
    SettingsStore m_settings;
    QString m_failure;
};

// Refused as a usage error, exit code 2, when neither --udl nor --connection gave a connection
// string; the connection is opened in Database's constructor.
std::unique_ptr<Database> openDatabase(const Options &options)
{
    if (options.connectionString.isEmpty())
        throw UsageError{QStringLiteral("no database: give --udl or --connection")};
    return std::make_unique<Database>(options.connectionString);
}

// The count must match exactly; extra arguments are refused as well as missing ones.
void expectArguments(const QStringList &arguments, int count, const char *usage)
{
    if (arguments.size() != count)
        throw UsageError{QStringLiteral("usage: nuvo-admin [options] ") + QString::fromUtf8(usage)};
}

void setText(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 2, "set-text <header|left|delay> <file>");
    // ParseTextType accepts the name or its digit, 1 to 3.
    const std::optional<int> type = ParseTextType(args.at(0));
    if (!type)
        throw UsageError{
                QStringLiteral("unknown text: %1 (header, left or delay)").arg(args.at(0))};
    QFile file(args.at(1));
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError{QStringLiteral("cannot read %1: %2").arg(args.at(1), file.errorString())};
    // The file is read and converted before the database is opened, so a bad file fails without
    // touching the database. Without --clinic, the empty clinic text converts to 0, so rows of
    // clinic 0 are written.
    const QString text = StoredScreenText(file.readAll());
    const int clinic = options.clinic.toInt();

    auto db = openDatabase(options);
    SqlConnection &connection = db->connection();
    // The update and the insert run in one write transaction. Any exception rolls it back and is
    // thrown on.
    connection.BeginWriteTrans();
    try {
        TVXAdoQuery update;
        update.setConnection(&connection);
        update.setSQL(
                QStringLiteral("UPDATE ZENTRATEXTER SET RICHEDITTEXT = :text "
                               "WHERE TEXTTYP = :type AND KLINIKNR = :clinic AND AKTIV = 'T'"));
        update.setParameter(QStringLiteral("text"), text);
        update.setParameter(QStringLiteral("type"), *type);
        update.setParameter(QStringLiteral("clinic"), clinic);
        // Inserts a new active row only when the update changed no row, so a clinic keeps one
        // active text per type.
        if (update.ExecSQL() == 0) {
            TVXAdoQuery insert;
            insert.setConnection(&connection);
            insert.setSQL(QStringLiteral(
                    "INSERT INTO ZENTRATEXTER (TEXTTYP, AKTIV, KLINIKNR, RICHEDITTEXT) "
                    "VALUES (:type, 'T', :clinic, :text)"));
            insert.setParameter(QStringLiteral("text"), text);
            insert.setParameter(QStringLiteral("type"), *type);
            insert.setParameter(QStringLiteral("clinic"), clinic);
            insert.ExecSQL();
        }
        connection.CommitTrans();
    } catch (...) {
        connection.RollbackTrans();
        throw;
    }
    out << "text " << *type << " of clinic " << clinic << " stored (" << text.size()
        << " characters)\n";
}

// The text the clinic's kiosk shows: the clinic's active row, else the first active row of the
// type, as the kiosk picks it.
void getText(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 2, "get-text <header|left|delay> <file>");
    const std::optional<int> type = ParseTextType(args.at(0));
    if (!type)
        throw UsageError{
                QStringLiteral("unknown text: %1 (header, left or delay)").arg(args.at(0))};
    const int clinic = options.clinic.toInt();
    auto db = openDatabase(options);
    TVXAdoQuery query;
    query.setConnection(&db->connection());
    query.setSQL(QStringLiteral("SELECT KLINIKNR, RICHEDITTEXT FROM ZENTRATEXTER "
                                "WHERE TEXTTYP = :type AND AKTIV = 'T'"));
    query.setParameter(QStringLiteral("type"), *type);
    query.Open();
    if (query.IsEmpty())
        throw SuiteError(QStringLiteral("no active text %1 is stored").arg(args.at(0)));
    // Locate finds the clinic's own row. Failing that, the first row the query returns is used;
    // the query has no ORDER BY.
    const bool own = query.Locate(QStringLiteral("KLINIKNR"), {clinic});
    if (!own)
        query.First();
    const QString stored = query.FieldByName(QStringLiteral("RICHEDITTEXT")).AsString();
    const int shownClinic = query.FieldByName(QStringLiteral("KLINIKNR")).AsInteger();
    query.Close();

    QTextDocument document;
    readRtf(document, QStringView(stored));
    // The same "{\rtf" test as StoredScreenText, applied after trimming.
    const bool isRtf = stored.trimmed().startsWith(QLatin1String("{\\rtf"));
    QFile file(args.at(1));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UsageError{QStringLiteral("cannot write %1: %2").arg(args.at(1), file.errorString())};
    // RTF as stored; a plain text is written as the RTF of the same text.
    const QByteArray bytes = isRtf ? platform::toAnsi(stored) : writeRtf(document);
    // A short write or a failed flush is a database-side failure (exit 1), while a file that
    // cannot be opened is a usage error (exit 2).
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw SuiteError(QStringLiteral("cannot write %1: %2").arg(args.at(1), file.errorString()));
    if (!own)
        out << "clinic " << clinic << " has no text " << args.at(0) << "; its kiosk shows clinic "
            << shownClinic << "'s\n";
    out << "text " << *type << " of clinic " << shownClinic << " written to " << args.at(1)
        << (isRtf ? "" : " (stored as plain text)") << ":\n"
        << document.toPlainText() << '\n';
}

// Serves both set-int and set-colour; a colour is turned into the same packed integer the number
// path stores.
void setInt(const Options &options, const QStringList &args, QTextStream &out, bool colour)
{
    expectArguments(args,
                    3,
                    colour ? "set-colour <section> <key> <#rrggbb|name>"
                           : "set-int <section> <key> <value>");
    qint32 value = 0;
    if (colour) {
        const std::optional<qint32> parsed = ParseColour(args.at(2));
        if (!parsed)
            throw UsageError{
                    QStringLiteral("not a colour: %1 (#rrggbb or a colour name)").arg(args.at(2))};
        value = *parsed;
    } else {
        value = toInt(args.at(2), QStringLiteral("value"));
    }
    // Checked against the section as typed, before the clinic number is appended.
    checkSetting(options, args.at(0), args.at(1), value, colour);
    // "ZENTRABUTTONSETTINGS" with --clinic 1 becomes "ZENTRABUTTONSETTINGS1"; without --clinic the
    // bare section is used.
    const QString section = args.at(0) + options.clinic;
    auto db = openDatabase(options);
    db->settings().SetFieldCounter(section, args.at(1), value);
    // The settings store reports failures through the reporter instead of throwing, so check is
    // needed to turn them into a SuiteError and exit code 1.
    db->check();
    out << section << ' ' << args.at(1) << " = " << value << '\n';
}

void setName(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 2, "set-name <key> <text>");
    // Unlike set-int, any key is stored here; set-name has no list of known keys.
    const QString key = args.at(0) + options.clinic;
    auto db = openDatabase(options);
    db->settings().SetFieldCounterName(key, args.at(1));
    db->check();
    out << key << " = " << args.at(1) << '\n';
}

void list(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 0, "list");
    auto db = openDatabase(options);
    QStringList names;
    QVariantMap parameters;
    // One placeholder per listed section, :s0 to :s5. The map keys have no colon, and their values
    // are the upper-case section names with the clinic number appended.
    for (qsizetype i = 0; i < kListedSections.size(); ++i) {
        names << QStringLiteral(":s%1").arg(i);
        parameters.insert(QStringLiteral("s%1").arg(i),
                          (kListedSections.at(i) + options.clinic).toUpper());
    }
    TVXAdoQuery query;
    query.setConnection(&db->connection());
    // UPPER on the stored name, together with upper-case parameters, makes the match
    // case-insensitive.
    query.setSQL(QStringLiteral("SELECT TABLENAME, FIELDNAME, COUNTER FROM FIELDCOUNTERS WHERE "
                                "UPPER(TABLENAME) IN (")
                 + names.join(QStringLiteral(", "))
                 + QStringLiteral(") ORDER BY TABLENAME, FIELDNAME"));
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        query.setParameter(it.key(), it.value());
    query.Open();
    for (; !query.Eof(); query.Next()) {
        const QString table = query.FieldByName(QStringLiteral("TABLENAME")).AsString();
        const QString field = query.FieldByName(QStringLiteral("FIELDNAME")).AsString();
        // Cuts off as many characters as the clinic number has: "ZENTRABUTTONSETTINGS1" becomes
        // "ZENTRABUTTONSETTINGS", so shownValue can find the key's kind.
        const QString section = table.left(table.size() - options.clinic.size());
        // Left-aligned columns 28 and 22 wide; the width is reset to 0 so the value is not padded.
        out << qSetFieldWidth(28) << Qt::left << table << qSetFieldWidth(22) << field
            << qSetFieldWidth(0)
            << shownValue(section, field, query.FieldByName(QStringLiteral("COUNTER")).AsInteger())
            << '\n';
    }
    query.Close();
}

// Where the clinic's kiosk listens: as given, else as the kiosk published it.
std::pair<QString, quint16> kioskAddress(const Options &options)
{
    QString host = options.host;
    int port = options.port;
    // The database is opened only when the host or the port is missing; with both given, no
    // connection string is needed.
    if (host.isEmpty() || port < 0) {
        auto db = openDatabase(options);
        if (host.isEmpty())
            host = db->settings().GetFieldCounterName(QStringLiteral("ZENTRASERVERNAME")
                                                      + options.clinic);
        if (port < 0)
            port = AdminPortFromSetting(db->settings().ReadFieldCounter(
                    QStringLiteral("ZENTRASERVERPORT") + options.clinic,
                    QStringLiteral("NUVOADMINSOCKETPORT")));
        // Checked after both reads, so a failed read is reported instead of showing up later as a
        // missing host.
        db->check();
    }
    if (host.isEmpty())
        throw SuiteError(
                QStringLiteral(
                        "no kiosk has published itself for clinic \"%1\" (ZENTRASERVERNAME%1)")
                        .arg(options.clinic));
    // Catches a bad stored value, since --port has already been checked in parseOptions.
    if (port < 0 || port > 65535)
        throw SuiteError(
                QStringLiteral("the stored administration port %1 is not a port").arg(port));
    return {host, quint16(port)};
}

void connectToKiosk(QTcpSocket &socket, const Route &route, const Options &options)
{
    socket.connectToHost(route.host, route.port);
    if (!socket.waitForConnected(options.timeoutMs))
        throw SuiteError(QStringLiteral("the kiosk at %1:%2 does not answer: %3")
                                 .arg(route.host)
                                 .arg(route.port)
                                 .arg(socket.errorString()));
}

// The whole command in one write, so that the kiosk reads it in one piece.
void sendCommand(QTcpSocket &socket, const char *command, const Options &options)
{
    // One shared deadline covers all waits, so a slow write cannot take longer than the time-out
    // in total. Once the time is used up, the wait fails at once and the command is reported as
    // not delivered.
    socket.write(command);
    QDeadlineTimer deadline(options.timeoutMs);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            throw SuiteError(QStringLiteral("the command did not reach the kiosk: ")
                             + socket.errorString());
    }
}

// The update server a kiosk would relay through: as given, else the database's row when that
// server is 4.50.0 or later.
std::optional<Route> relayRoute(const Options &options)
{
    QString host;
    // Used when --update-server has no ":port" part.
    int port = UpdateProtocol::kDefaultServerPort;
    if (!options.updateServer.isEmpty()) {
        // Text after the first colon is the port: "srv:80:x" gives "80:x", which toInt refuses as
        // a usage error.
        host = options.updateServer.section(QLatin1Char(':'), 0, 0);
        if (options.updateServer.contains(QLatin1Char(':')))
            port = toInt(options.updateServer.section(QLatin1Char(':'), 1),
                         QStringLiteral("--update-server port"));
        if (host.isEmpty() || port < 1 || port > 65535)
            throw UsageError{QStringLiteral("--update-server is not host[:port]: ")
                             + options.updateServer};
        return Route{true, host, quint16(port)};
    }
    // Without a database there is no stored relay row, so the kiosk is reached directly.
    if (options.connectionString.isEmpty())
        return std::nullopt;
    {
        auto db = openDatabase(options);
        TVXAdoQuery query;
        query.setConnection(&db->connection());
        query.setSQL(QStringLiteral(
                "SELECT FIELDNAME, COUNTER FROM FIELDCOUNTERS WHERE UPPER(TABLENAME) = :name"));
        query.setParameter(QStringLiteral("name"), UpdateProtocol::kServerRowTable);
        query.Open();
        // Only the first row is used: its FIELDNAME holds the host and its COUNTER the port.
        if (!query.Eof()) {
            host = query.FieldByName(QStringLiteral("FIELDNAME")).AsString().trimmed();
            port = query.FieldByName(QStringLiteral("COUNTER")).AsInteger();
        }
        query.Close();
    }
    // A clinic without an update server (no row, or an empty host) keeps the kiosks' own ports.
    if (host.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    // Any server below 4500, the 4.50.0 of the help text, is passed over for the kiosk's own port.
    if (AskServerVersion(host, quint16(port), options.timeoutMs) < 4500)
        return std::nullopt;
    return Route{true, host, quint16(port)};
}

Route chooseRoute(const Options &options)
{
    // The relay is tried only when neither --host nor --port is given; either one forces the
    // direct route.
    if (options.host.isEmpty() && options.port < 0) {
        if (const auto relay = relayRoute(options))
            return *relay;
    }
    const auto [host, port] = kioskAddress(options);
    return Route{false, host, port};
}

// Whether the answer is of the clinic asked for: with --clinic only that clinic's kiosks.
bool ofClinic(const KioskAnswer &answer, const Options &options)
{
    // Compared as text with the canonical clinic number; an empty clinic accepts every answer.
    return options.clinic.isEmpty() || answer.value(QStringLiteral("clinic")) == options.clinic;
}

void printStatus(const QString &route,
                 const QString &kiosk,
                 const StatusPairs &pairs,
                 QTextStream &out)
{
    out << qSetFieldWidth(16) << Qt::left << QStringLiteral("route") << qSetFieldWidth(0) << route
        << '\n';
    out << qSetFieldWidth(16) << Qt::left << QStringLiteral("kiosk") << qSetFieldWidth(0) << kiosk
        << '\n';
    for (const auto &[key, value] : pairs)
        out << qSetFieldWidth(16) << Qt::left << key << qSetFieldWidth(0) << value << '\n';
}

QString kioskName(const KioskAnswer &answer)
{
    const QString clinic = answer.value(QStringLiteral("clinic"));
    return answer.value(QStringLiteral("workstation")) + QStringLiteral(" (clinic ") + clinic
           + QLatin1Char(')');
}

void sendUpdate(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 0, "send-update");
    const Route route = chooseRoute(options);
    if (route.relay) {
        // reached counts the kiosks the relay passed the command to, while answers holds only
        // those that replied, so it can be shorter.
        RelayRoute relay(route.host, route.port, options.timeoutMs);
        relay.open();
        const RelayOutcome outcome = relay.send(QString::fromLatin1(kUpdateTextCommand));
        // No kiosk reached is a failure (exit 1), even though the relay itself answered.
        if (outcome.reached == 0)
            throw SuiteError(QStringLiteral("no kiosk is connected to ") + relay.name());
        QStringList reloaded;
        for (const KioskAnswer &answer : outcome.answers)
            reloaded << kioskName(answer);
        out << "sent " << kUpdateTextCommand << " through " << relay.name() << " to "
            << outcome.reached << (outcome.reached == 1 ? " kiosk" : " kiosks");
        if (!reloaded.isEmpty())
            out << "; reloaded: " << reloaded.join(QStringLiteral(", "));
        if (outcome.answers.size() < outcome.reached)
            out << "; " << outcome.reached - outcome.answers.size()
                << " did not answer (an older kiosk reloads without answering)";
        out << '\n';
        return;
    }
    QTcpSocket socket;
    connectToKiosk(socket, route, options);
    sendCommand(socket, kUpdateTextCommand, options);
    // Read before disconnecting, while the peer is still known.
    const QString kiosk = socket.peerName() + QLatin1Char(':') + QString::number(socket.peerPort());
    socket.disconnectFromHost();
    // Waits only when the socket has not already closed.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(options.timeoutMs);
    out << "sent " << kUpdateTextCommand << " to the administration port of the kiosk at " << kiosk
        << '\n';
}

void status(const Options &options, const QStringList &args, QTextStream &out)
{
    expectArguments(args, 0, "status");
    const Route route = chooseRoute(options);
    if (route.relay) {
        RelayRoute relay(route.host, route.port, options.timeoutMs);
        relay.open();
        const RelayOutcome outcome = relay.send(QString::fromLatin1(kStatusCommand));
        bool first = true;
        // Answers of other clinics are skipped; a blank line separates the printed blocks.
        for (const KioskAnswer &answer : outcome.answers) {
            if (!ofClinic(answer, options))
                continue;
            if (!first)
                out << '\n';
            first = false;
            StatusPairs pairs = answer.status;
            // The workstation is printed as the kiosk line, so it is removed from the listed
            // pairs.
            pairs.removeIf(
                    [](const auto &pair) { return pair.first == QLatin1String("workstation"); });
            printStatus(relay.name(), answer.value(QStringLiteral("workstation")), pairs, out);
        }
        // Still true when nothing was printed: either no kiosk answered or none was of the clinic,
        // and the error gives the reached count.
        if (first)
            throw SuiteError(QStringLiteral("no kiosk%1 answered %2 through %3 (%4 reached)")
                                     .arg(options.clinic.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" of clinic ") + options.clinic,
                                          QString::fromLatin1(kStatusCommand),
                                          relay.name())
                                     .arg(outcome.reached));
        return;
    }
    QTcpSocket socket;
    connectToKiosk(socket, route, options);
    sendCommand(socket, kStatusCommand, options);
    QDeadlineTimer deadline(options.timeoutMs);
    // Waits for a whole line. More than 64 KiB without a newline fails, so a peer that never sends
    // a line cannot make the buffer grow without end.
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > 64 * 1024)
            throw SuiteError(QStringLiteral("the kiosk's answer is not a status line"));
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            throw SuiteError(QStringLiteral("the kiosk did not answer STATUS?: ")
                             + socket.errorString());
    }
    // Decoded from ANSI; trimming removes the line end.
    const QString line = platform::fromAnsi(socket.readLine()).trimmed();
    const StatusPairs pairs = ParseStatusLine(line);
    // A line with no pairs is reported with its text.
    if (pairs.isEmpty())
        throw SuiteError(QStringLiteral("the kiosk's answer is not a status line: ") + line);
    printStatus(QStringLiteral("the administration port %1:%2").arg(route.host).arg(route.port),
                socket.peerName().isEmpty() ? socket.peerAddress().toString() : socket.peerName(),
                pairs,
                out);
}

// The status line of the kiosk on the socket, within the time-out.
QString readStatusLine(QTcpSocket &socket, int timeoutMs)
{
    // The same bounded wait as in status, used once per kiosk by statusAll.
    QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > 64 * 1024)
            throw SuiteError(QStringLiteral("the answer is not a status line"));
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            throw SuiteError(QStringLiteral("no answer to STATUS?: ") + socket.errorString());
    }
    return platform::fromAnsi(socket.readLine()).trimmed();
}

// Every kiosk that published itself (ZENTRASERVERNAME + clinic), one line each.
void statusAll(const Options &options, QTextStream &out)
{
    // Each matching row is one published kiosk; its clinic is the rest of the name, e.g.
    // "ZENTRASERVERNAME12" gives "12". The order is by name as text, so "10" comes before "2".
    auto db = openDatabase(options);
    TVXAdoQuery query;
    query.setConnection(&db->connection());
    query.setSQL(
            QStringLiteral("SELECT TABLENAME, FIELDNAME FROM FIELDCOUNTERS "
                           "WHERE UPPER(TABLENAME) LIKE 'ZENTRASERVERNAME%' ORDER BY TABLENAME"));
    query.Open();
    QList<std::pair<QString, QString>> kiosks; // clinic, host
    for (; !query.Eof(); query.Next()) {
        const QString table = query.FieldByName(QStringLiteral("TABLENAME")).AsString();
        kiosks.append({table.mid(int(qstrlen("ZENTRASERVERNAME"))),
                       query.FieldByName(QStringLiteral("FIELDNAME")).AsString().trimmed()});
    }
    query.Close();
    if (kiosks.isEmpty())
        throw SuiteError(
                QStringLiteral("no kiosk has published itself (ZENTRASERVERNAME<clinic>)"));
    // Each kiosk's failure is caught and counted, so one silent kiosk does not stop the others
    // from being asked.
    int silent = 0;
    for (const auto &[clinic, host] : kiosks) {
        const int port = AdminPortFromSetting(
                db->settings().ReadFieldCounter(QStringLiteral("ZENTRASERVERPORT") + clinic,
                                                QStringLiteral("NUVOADMINSOCKETPORT")));
        const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
        out << "clinic " << qSetFieldWidth(4) << Qt::left
            << (clinic.isEmpty() ? QStringLiteral("-") : clinic) << qSetFieldWidth(0) << ' '
            << where << ' ';
        try {
            // Inside the try block, so a kiosk with no usable address is counted as silent rather
            // than ending the loop.
            if (host.isEmpty() || port < 0 || port > 65535)
                throw SuiteError(QStringLiteral("no usable address"));
            QTcpSocket socket;
            socket.connectToHost(host, quint16(port));
            if (!socket.waitForConnected(options.timeoutMs))
                throw SuiteError(QStringLiteral("does not answer: ") + socket.errorString());
            sendCommand(socket, kStatusCommand, options);
            out << readStatusLine(socket, options.timeoutMs) << '\n';
        } catch (const SuiteError &error) {
            ++silent;
            out << "NO ANSWER (" << error.message() << ")\n";
        }
    }
    // Flushed so that every kiosk line is out before the error message on err.
    out.flush();
    // Any silent kiosk makes the whole command fail with exit 1, after all lines are printed.
    if (silent > 0)
        throw SuiteError(
                QStringLiteral("%1 of %2 kiosks did not answer").arg(silent).arg(kiosks.size()));
}

Options parseOptions(QCommandLineParser &parser, const QStringList &arguments)
{
    // The descriptions are empty because kHelp is the only help text.
    const QCommandLineOption udl(QStringLiteral("udl"), QString(), QStringLiteral("file"));
    const QCommandLineOption connection(
            QStringLiteral("connection"), QString(), QStringLiteral("text"));
    const QCommandLineOption clinic(QStringLiteral("clinic"), QString(), QStringLiteral("number"));
    const QCommandLineOption host(QStringLiteral("host"), QString(), QStringLiteral("name"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("number"));
    const QCommandLineOption timeout(
            QStringLiteral("timeout"), QString(), QStringLiteral("seconds"));
    const QCommandLineOption updateServer(
            QStringLiteral("update-server"), QString(), QStringLiteral("host[:port]"));
    // Registered so that parse accepts -h and --help; Run then checks it before any command.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption force(QStringLiteral("force"));
    const QCommandLineOption all(QStringLiteral("all"));
    parser.addOptions(
            {udl, connection, clinic, host, port, timeout, updateServer, help, force, all});
    // parse rather than process, so an unknown option becomes a UsageError and exit 2 instead of
    // ending the program inside Qt.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};

    Options options;
    // --udl is read first, so --connection overrides it when both are given.
    if (parser.isSet(udl)) {
        const QString provider = ReadDataLinkProvider(parser.value(udl));
        // An empty provider string from the link file is taken to mean the file is not a data link
        // file.
        if (provider.isEmpty())
            throw UsageError{QStringLiteral("not a data link file: ") + parser.value(udl)};
        options.connectionString = QStringLiteral("Provider=") + provider;
    }
    if (parser.isSet(connection))
        options.connectionString = parser.value(connection);
    if (parser.isSet(clinic)) {
        // Stored in canonical form: "007" becomes "7", and a negative number is refused.
        const int number = toInt(parser.value(clinic), QStringLiteral("--clinic"));
        if (number < 0)
            throw UsageError{QStringLiteral("--clinic is not a clinic number: ")
                             + parser.value(clinic)};
        // The kiosk keys its rows by the number as it writes it: "01" is clinic 1.
        options.clinic = QString::number(number);
    }
    options.force = parser.isSet(force);
    options.all = parser.isSet(all);
    options.host = parser.value(host);
    options.updateServer = parser.value(updateServer);
    // 0 to 65535 is accepted; without the option the port stays -1.
    if (parser.isSet(port)) {
        options.port = toInt(parser.value(port), QStringLiteral("--port"));
        if (options.port < 0 || options.port > 65535)
            throw UsageError{QStringLiteral("--port is not a port: ") + parser.value(port)};
    }
    if (parser.isSet(timeout)) {
        const int seconds = toInt(parser.value(timeout), QStringLiteral("--timeout"));
        // 1 to 600 seconds, stored as milliseconds, so at most 600000.
        if (seconds <= 0 || seconds > 600)
            throw UsageError{QStringLiteral("--timeout must be 1 to 600 seconds")};
        options.timeoutMs = seconds * 1000;
    }
    return options;
}

} // namespace

// Only "#rrggbb" or a name of letters reaches QColor, so forms like "#fff" or "#aarrggbb" are
// refused. "#ffcc00" packs as 0xFF | 0xCC << 8 | 0 << 16 = 52479.
std::optional<qint32> ParseColour(const QString &text)
{
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    static const QRegularExpression name(QStringLiteral("^[A-Za-z]+$"));
    if (!rgb.match(text).hasMatch() && !name.match(text).hasMatch())
        return std::nullopt;
    const QColor colour = QColor::fromString(text);
    if (!colour.isValid())
        return std::nullopt;
    // Red is in the lowest byte and the top byte is always zero, so isColourValue accepts every
    // parsed colour.
    return qint32(colour.red() | colour.green() << 8 | colour.blue() << 16);
}

// Case-sensitive: "Header" is refused.
std::optional<int> ParseTextType(const QString &text)
{
    if (text == QLatin1String("header") || text == QLatin1String("1"))
        return 1;
    if (text == QLatin1String("left") || text == QLatin1String("2"))
        return 2;
    if (text == QLatin1String("delay") || text == QLatin1String("3"))
        return 3;
    return std::nullopt;
}

QString StoredScreenText(const QByteArray &file)
{
    // RTF is decoded as ANSI and anything else as UTF-8; getText applies the same "{\rtf" test
    // when writing back.
    if (file.trimmed().startsWith("{\\rtf"))
        return platform::fromAnsi(file);
    return QString::fromUtf8(file);
}

int Run(const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    try {
        // Options are parsed before --help is checked, so a bad option is reported even when
        // --help is given.
        const Options options = parseOptions(parser, arguments);
        const QStringList positional = parser.positionalArguments();
        if (parser.isSet(QStringLiteral("help"))) {
            out << kHelp;
            return kExitDone;
        }
        if (positional.isEmpty())
            throw UsageError{QStringLiteral("no command (see --help)")};
        const QString command = positional.first();
        const QStringList args = positional.mid(1);
        // The status-with---all branch must stay before plain status. statusAll ignores any
        // further positional arguments.
        if (command == QLatin1String("set-text"))
            setText(options, args, out);
        else if (command == QLatin1String("set-int"))
            setInt(options, args, out, false);
        else if (command == QLatin1String("set-colour") || command == QLatin1String("set-color"))
            setInt(options, args, out, true);
        else if (command == QLatin1String("set-name"))
            setName(options, args, out);
        else if (command == QLatin1String("list"))
            list(options, args, out);
        else if (command == QLatin1String("send-update"))
            sendUpdate(options, args, out);
        else if (command == QLatin1String("status") && options.all)
            statusAll(options, out);
        else if (command == QLatin1String("status"))
            status(options, args, out);
        else if (command == QLatin1String("get-text"))
            getText(options, args, out);
        else
            throw UsageError{QStringLiteral("unknown command: %1 (see --help)").arg(command)};
    } catch (const UsageError &error) {
        // A UsageError gives exit code 2, and a SuiteError below gives exit code 1.
        err << "nuvo-admin: " << error.message << '\n';
        return kExitUsage;
    } catch (const SuiteError &error) {
        err << "nuvo-admin: " << error.message() << '\n';
        return kExitFailed;
    }
    out.flush();
    return kExitDone;
}

} // namespace nuvoadmin
