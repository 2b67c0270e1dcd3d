/*
 * Reads and writes data link files, which are INI text whose [oledb] section holds a Provider line
 * carrying the connection string. Reading detects the encoding from a byte-order mark, or else
 * tries UTF-8 and falls back to the ANSI code page, and then scans the lines for the first
 * matching key in the named section. Writing always produces UTF-16LE with a mark, through a save
 * file, so a failed write leaves the old file in place.
 */
#include "suite/data_link_file.h"

#include "platform/codepages.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// A returned value is cut to this many characters after its quotes are removed.
constexpr qsizetype kMaxProfileValue = 254;
// Nothing a data link file holds comes near this; a larger file is not one.
constexpr qint64 kMaxIniFileSize = 1024 * 1024;

// Strips one pair of matching double or single quotes: "'abc'" gives abc, while "\"abc'" or a lone
// quote stays as it is.
QString unquoted(const QString &value)
{
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first)
            return value.mid(1, value.size() - 2);
    }
    return value;
}

} // namespace

QString DecodeIniText(const QByteArray &bytes)
{
    QString text;
    if (bytes.startsWith("\xFF\xFE")) {
        text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else {
        // Stateless decoding makes hasError cover only this buffer; a single invalid UTF-8
        // sequence sends the whole file to the ANSI code page.
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError())
            text = platform::fromAnsi(bytes);
    }
    // Everything from the first NUL character on is dropped.
    const qsizetype zero = text.indexOf(QChar(0));
    if (zero >= 0)
        text.truncate(zero);
    return text;
}

QString ReadIniString(const QString &fileName, const QString &section, const QString &key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first kMaxIniFileSize bytes are read; the rest of a larger file is ignored.
    const QString text = DecodeIniText(file.read(kMaxIniFileSize));
    bool inSection = false;
    // Lines are split on \n only; trimming removes a trailing \r from CRLF files.
    for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A missing ']' takes the rest of the line as the name, so "[ OLEDB ]" and "[oledb"
            // both match "oledb" case-insensitively.
            const QStringView name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Lines before any section, lines in other sections and ';' comments are skipped.
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0 || line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        // The value starts after the first '=', so an initstring such as "Provider=X;Data
        // Source=Y" keeps its own '=' signs.
        return unquoted(line.mid(equals + 1).trimmed().toString()).left(kMaxProfileValue);
    }
    return QString();
}

QString ReadDataLinkProvider(const QString &fileName)
{
    return ReadIniString(fileName, QStringLiteral("oledb"), QStringLiteral("Provider"));
}

bool WriteDataLinkFile(const QString &fileName, const QString &initString, QString *error)
{
    const QString text = QStringLiteral("[oledb]\r\n"
                                        "; Everything after this line is an OLE DB initstring\r\n"
                                        "Provider=")
            + initString + QStringLiteral("\r\n");
    // The FF FE mark comes first so that DecodeIniText reads the file back as UTF-16LE.
    QByteArray bytes("\xFF\xFE", 2);
    bytes += QStringEncoder(QStringConverter::Utf16LE).encode(text);
    QSaveFile file(fileName);
    // The target is replaced only when opening, the full write and the commit all succeed;
    // otherwise the save file's error text is reported.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}
