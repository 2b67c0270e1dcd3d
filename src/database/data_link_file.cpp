/*
 * Reads and writes OLE DB data link files and splits their initialisation strings into the fields
 * an editor shows. Reading runs in two steps. DecodeIniText turns raw bytes into text: it uses a
 * byte-order mark or a zero byte among the first two bytes, then strict UTF-8, then the ANSI code
 * page. ReadIniString then scans that text line by line for one section and key. WriteDataLinkFile
 * goes the other way, writing a fixed three-line UTF-16 LE text through QSaveFile.
 * ParseDataLinkFields and ComposeDataLinkFields convert between an initialisation string and
 * DataLinkFields, and propertyValue quotes any value that holds ';', quotes or outer blanks.
 */
#include "database/data_link_file.h"

#include "database/connection_string.h"
#include "platform/codepages.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// The most characters ReadIniString returns for one value. It cuts the value after unquoting, so a
// 300-character value comes back as its first 254.
constexpr qsizetype kMaxProfileValue = 254;
// Nothing a data link file holds comes near this; a larger file is not one.
constexpr qint64 kMaxIniFileSize = 1024 * 1024;

// Takes off one pair of surrounding quotes, double or single, only when both ends carry the same
// one. For example 'abc' gives abc, but "abc' and a lone " come back unchanged. Quotes inside the
// value are left as they are.
QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

// The Unicode encoding a byte-order mark names. Without a mark, a file whose first character has
// one zero byte is UTF-16 all the same: 8-bit text has no zero byte before its end, and an ini
// file opens with "[", ";" or a line break.
std::optional<QStringConverter::Encoding> unicodeEncoding(const QByteArray &bytes)
{
    if (const auto marked = QStringConverter::encodingForData(bytes))
        return marked;
    // For example "[" followed by a zero byte gives UTF-16 LE, and a zero byte followed by "["
    // gives UTF-16 BE. When both bytes are zero, when neither is, or when there are fewer than two
    // bytes, the result is no Unicode encoding, and the caller tries UTF-8.
    if (bytes.size() < 2 || (bytes[0] == '\0') == (bytes[1] == '\0'))
        return std::nullopt;
    return bytes[1] == '\0' ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
}

} // namespace

QString DecodeIniText(const QByteArray &bytes)
{
    QString text;
    if (const auto unicode = unicodeEncoding(bytes)) {
        text = QStringDecoder(*unicode).decode(bytes);
    } else {
        // Stateless strict UTF-8: a single invalid sequence anywhere sets hasError, and then the
        // whole file is read as ANSI instead. Plain ASCII is valid UTF-8, so it stays on this
        // path.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = platform::fromAnsi(bytes);
    }
    // Everything from the first zero character on is dropped, so a file padded with zeros ends
    // where the padding starts.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

// Reads at most kMaxIniFileSize bytes, so anything past the first megabyte is never seen. Lines
// are split on LF; trimming removes the CR of CR LF ends. Every "[" line switches the section, so
// a second, different section ends the match. The first matching key in the section wins.
QString ReadIniString(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    // A file that cannot be opened gives the same empty result as a missing key.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = DecodeIniText(file.read(kMaxIniFileSize));
    bool inSection = false;
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For example "[ oledb ]" has its "]" at index 7, so mid(1, 6) gives " oledb ", which
            // is trimmed to "oledb". Without a "]", the rest of the line after "[" is the name.
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Comment lines are skipped only inside the wanted section; outside it every line is
        // skipped anyway.
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines with no "=" are skipped. The key is the trimmed text before the first "=", so
        // "provider = x" matches the key "Provider".
        if (equals < 0 || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The value is everything after the first "=", so "Provider=SQLOLEDB.1;Data Source=srv"
        // yields "SQLOLEDB.1;Data Source=srv". That whole string is then subject to the
        // 254-character cut.
        return unquoted(line.mid(equals + 1).trimmed().toString()).left(kMaxProfileValue);
    }
    return QString();
}

QString ReadDataLinkProvider(const QString &fileName)
{
    // The whole initialisation string sits in this one key, so a string longer than 254 characters
    // comes back cut short.
    return ReadIniString(fileName, QStringLiteral("oledb"), QStringLiteral("Provider"));
}

bool WriteDataLinkFile(const QString &fileName, const QString &initString, QString *error)
{
    const QString text = QStringLiteral("[oledb]\r\n"
                                        "; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=")
                         + initString + QStringLiteral("\r\n");
    // The UTF-16 LE byte-order mark is put in by hand ahead of the encoded text, because this
    // encoder is given no flag to write one.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QStringEncoder(QStringConverter::Utf16LE).encode(text);
    QSaveFile file(fileName);
    // Open, full write and commit must all succeed. On any failure the temporary file is
    // discarded, the old file stays as it was, and the error text comes from the QSaveFile.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

namespace {

// The keys that ParseDataLinkFields keeps out of otherProperties. "Persist Security Info" has no
// field of its own: it is dropped here and written again by ComposeDataLinkFields whenever there
// is a login.
const char *const kEditedKeys[] = {"Provider",
                                   "Data Source",
                                   "Initial Catalog",
                                   "User ID",
                                   "Password",
                                   "Persist Security Info"};

bool isEditedKey(const QString &key)
{
    for (const char *edited : kEditedKeys) {
        if (key.compare(QLatin1String(edited), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A value as a connection string must carry it: in double quotes when it would otherwise end
// early or lose its blanks.
QString propertyValue(const QString &value)
{
    // For example "a;b" becomes "a;b" in double quotes, and say "hi" becomes "say ""hi""" with its
    // inner quotes doubled. A value with a leading or trailing blank is quoted as well. A single
    // quote also causes quoting, but only double quotes are doubled.
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"'))
        && !value.contains(QLatin1Char('\'')) && value.trimmed() == value) {
        return value;
    }
    return QLatin1Char('"') + QString(value).replace(QLatin1String("\""), QLatin1String("\"\""))
           + QLatin1Char('"');
}

// An empty value adds nothing at all, so clearing a field in the editor removes its key from the
// composed string.
void appendProperty(QString &text, const char *key, const QString &value)
{
    if (value.isEmpty())
        return;
    text += QLatin1Char(';') + QLatin1String(key) + QLatin1Char('=') + propertyValue(value);
}

} // namespace

DataLinkFields ParseDataLinkFields(const QString &initString)
{
    // The stored string starts after "Provider=", so the key is put back before parsing. For
    // example "SQLOLEDB.1;Data Source=srv" parses as Provider=SQLOLEDB.1 and Data Source=srv.
    const ConnectionProperties properties
            = ParseConnectionString(QStringLiteral("Provider=") + initString);
    DataLinkFields fields;
    fields.provider = ConnectionProperty(properties, QStringLiteral("Provider"));
    fields.dataSource = ConnectionProperty(properties, QStringLiteral("Data Source"));
    fields.initialCatalog = ConnectionProperty(properties, QStringLiteral("Initial Catalog"));
    fields.userId = ConnectionProperty(properties, QStringLiteral("User ID"));
    fields.password = ConnectionProperty(properties, QStringLiteral("Password"));
    QStringList others;
    // The remaining properties keep their parse order and are quoted again through propertyValue,
    // so each "Key=value" can be joined with ";" without a value ending early.
    for (const auto &[key, value] : properties) {
        if (!isEditedKey(key))
            others.append(key + QLatin1Char('=') + propertyValue(value));
    }
    fields.otherProperties = others.join(QLatin1Char(';'));
    return fields;
}

// The output order is provider, Password, Persist Security Info, User ID, Initial Catalog, Data
// Source, then the other properties. For example provider "SQLOLEDB.1", user "sa", no password,
// catalog "Shop" and source "srv" give "SQLOLEDB.1;Persist Security Info=True;User ID=sa;Initial
// Catalog=Shop;Data Source=srv".
QString ComposeDataLinkFields(const DataLinkFields &fields)
{
    // The provider in quotes too where it needs them, or the next read would cut it short.
    QString text = propertyValue(fields.provider.trimmed());
    appendProperty(text, "Password", fields.password);
    if (!fields.userId.isEmpty() || !fields.password.isEmpty())
        text += QStringLiteral(";Persist Security Info=True");
    appendProperty(text, "User ID", fields.userId);
    appendProperty(text, "Initial Catalog", fields.initialCatalog);
    appendProperty(text, "Data Source", fields.dataSource);
    // otherProperties is appended as it stands: after ParseDataLinkFields it is already quoted.
    if (!fields.otherProperties.isEmpty())
        text += QLatin1Char(';') + fields.otherProperties;
    return text;
}
