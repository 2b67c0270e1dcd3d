/*
 * Keeps registry values in one INI file per hive. Each read loads the whole file as raw byte
 * lines, finds the first header whose key path matches without regard to case, then the first
 * matching value line before the next header. A write takes a lock file beside the hive and
 * re-reads the hive under it. It then replaces the matching line, adds one at the section's end,
 * or adds a new section at the file's end. Every line is written back through a save file that
 * replaces the hive only on commit. Names and values are escaped separately, so a stored name
 * holds no "=" and a stored value no line break.
 */
#include "platform/linux/ini_registry_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <algorithm>

namespace platform {
namespace {

// An unset or empty XDG_CONFIG_HOME falls back to .config in the home folder, as the XDG
// base-directory rule has it.
QString defaultUserFile()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Veltrix/registry.ini");
}

bool isSectionLine(QStringView line)
{
    // At least two characters, so that a lone "[" is no header and sectionName can always strip
    // both brackets.
    return line.size() >= 2 && line.front() == QLatin1Char('[') && line.back() == QLatin1Char(']');
}

QStringView sectionName(QStringView line)
{
    return line.sliced(1, line.size() - 2);
}

// The value name of a "Name=value" line, or an empty view for any other line.
QStringView valueName(QStringView line)
{
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // equals > 0 turns down a line that starts with "=", so a value line always has a non-empty
    // name; a line without "=" gives -1 and so an empty view too.
    return equals > 0 ? line.first(equals) : QStringView();
}

// Whether a "Name=value" line holds the value name asked for.
bool holdsName(QStringView line, const QString &name)
{
    const QStringView stored = valueName(line);
    // The stored name is unescaped before the comparison, so a line "a%3Db=..." answers a lookup
    // for "a=b"; case is ignored as in registry names.
    return !stored.isEmpty()
           && IniRegistryStore::unescapeName(stored).compare(name, Qt::CaseInsensitive) == 0;
}

bool sameKey(QStringView a, QStringView b)
{
    // An empty key path never matches, so a "[]" line is never taken for the section asked for.
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The escapes of a value name. Names were once written as they came, backslashes and all, so
// these are escapes no such name is likely to hold; a name in an older hive reads as it did.
struct NameEscape
{
    QChar meant;
    QLatin1String written;
};
// Each escape is "%" and two hex digits, so at most one can match at a place; "%25" lets a literal
// "%" round-trip: the name "%3D" is written "%253D" and reads back as "%3D".
const NameEscape kNameEscapes[] = {
        {QLatin1Char('%'), QLatin1String("%25")},
        {QLatin1Char('='), QLatin1String("%3D")},
        {QLatin1Char('\n'), QLatin1String("%0A")},
        {QLatin1Char('\r'), QLatin1String("%0D")},
        {QLatin1Char('['), QLatin1String("%5B")},
};

// The hive's lines as bytes, so that lines this store cannot read are written back unchanged.
struct HiveLines
{
    QByteArrayList raw;

    QString text(qsizetype i) const
    {
        QByteArray line = raw[i];
        // Only this text view loses a CRLF file's "\r"; raw keeps it, so lines left alone go back
        // to the file byte for byte.
        if (line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    }
};

HiveLines readLines(const QString &path)
{
    HiveLines hive;
    QFile file(path);
    // A missing or unreadable hive reads as empty: readValue finds nothing, and writeValue starts
    // the file from scratch.
    if (!file.open(QIODevice::ReadOnly))
        return hive;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return hive;
    hive.raw = bytes.split('\n');
    // split leaves an empty last element after a final newline; "a\nb\n" gives "a", "b", "" and
    // keeps "a", "b", so each save does not add a blank line.
    if (bytes.endsWith('\n'))
        hive.raw.removeLast();
    return hive;
}

// Index of the line that holds the section header, or -1.
qsizetype findSection(const HiveLines &hive, const QString &keyPath)
{
    // Only the first matching header counts; a second section with the same key path further down
    // is never read or written.
    for (qsizetype i = 0; i < hive.raw.size(); ++i) {
        const QString line = hive.text(i);
        if (isSectionLine(line) && sameKey(sectionName(line), keyPath))
            return i;
    }
    return -1;
}

// Index one past the section's last line.
qsizetype sectionEnd(const HiveLines &hive, qsizetype header)
{
    qsizetype i = header + 1;
    // Any line up to the next header or the end of the file, readable or not, belongs to the
    // section above it.
    while (i < hive.raw.size() && !isSectionLine(hive.text(i)))
        ++i;
    return i;
}

qsizetype findValue(const HiveLines &hive, qsizetype header, const QString &name)
{
    const qsizetype end = sectionEnd(hive, header);
    // The first matching line wins; a later duplicate name in the same section is never read or
    // replaced.
    for (qsizetype i = header + 1; i < end; ++i) {
        if (holdsName(hive.text(i), name))
            return i;
    }
    return -1;
}

QString fileError(const QString &path, const QString &reason)
{
    // Every file failure is reported with the same leading text, followed by the path and the
    // reason.
    return QStringLiteral("Access is denied. (%1: %2)").arg(path, reason);
}

} // namespace

IniRegistryStore::IniRegistryStore(QString userFile, QString machineFile)
    : m_userFile(std::move(userFile))
    , m_machineFile(std::move(machineFile))
{}

QString IniRegistryStore::hiveFile(RegistryHive hive) const
{
    // A path given to the constructor wins over the environment variable, which wins over the
    // built-in default; the choice is made on every call, so a changed environment counts from the
    // next read or write.
    if (hive == RegistryHive::CurrentUser) {
        if (!m_userFile.isEmpty())
            return m_userFile;
        const QString fromEnvironment = qEnvironmentVariable("VX_REGISTRY_USER");
        return fromEnvironment.isEmpty() ? defaultUserFile() : fromEnvironment;
    }
    if (!m_machineFile.isEmpty())
        return m_machineFile;
    const QString fromEnvironment = qEnvironmentVariable("VX_REGISTRY_MACHINE");
    return fromEnvironment.isEmpty() ? QStringLiteral("/etc/Veltrix/registry.ini")
                                     : fromEnvironment;
}

QString IniRegistryStore::escapeValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        // Backslashes are doubled so that a value holding a backslash and then "n" cannot be read
        // back as a line break.
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

QString IniRegistryStore::unescapeValue(QStringView text)
{
    QString value;
    value.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A backslash at the very end is kept as it stands; after any other backslash the next
        // character is taken, known escape or not, so a backslash then "x" reads as "x".
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            value += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == QLatin1Char('n'))
            value += QLatin1Char('\n');
        else if (next == QLatin1Char('r'))
            value += QLatin1Char('\r');
        else
            value += next;
    }
    return value;
}

QString IniRegistryStore::escapeName(const QString &name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        const auto escape = std::find_if(std::begin(kNameEscapes),
                                         std::end(kNameEscapes),
                                         [c](const NameEscape &e) { return e.meant == c; });
        // Only a "[" that opens the line could make it pass for a key line.
        const bool harmless = c == QLatin1Char('[') && i > 0;
        // Example: the name "[a=b" is written "%5Ba%3Db", while "a[b" keeps its bracket.
        if (escape != std::end(kNameEscapes) && !harmless)
            escaped += escape->written;
        else
            escaped += c;
    }
    return escaped;
}

QString IniRegistryStore::unescapeName(QStringView text)
{
    QString name;
    name.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QStringView rest = text.sliced(i);
        const auto escape = std::find_if(
                std::begin(kNameEscapes), std::end(kNameEscapes), [rest](const NameEscape &e) {
                    // Escapes match without regard to case, so a hand-written "%3d" also reads as
                    // "=".
                    return rest.startsWith(e.written, Qt::CaseInsensitive);
                });
        if (escape != std::end(kNameEscapes)) {
            name += escape->meant;
            i += escape->written.size();
        } else {
            name += text[i++];
        }
    }
    return name;
}

bool IniRegistryStore::readValue(RegistryHive hive,
                                 const QString &keyPath,
                                 const QString &name,
                                 QString *value)
{
    // No lock is taken for reading; the save file's rename on commit means a reader sees either
    // the old hive or the new one whole.
    const HiveLines lines = readLines(hiveFile(hive));
    const qsizetype header = findSection(lines, keyPath);
    if (header < 0)
        return false;
    const qsizetype line = findValue(lines, header, name);
    if (line < 0)
        return false;
    const QString text = lines.text(line);
    *value = unescapeValue(QStringView(text).sliced(valueName(text).size() + 1));
    return true;
}

bool IniRegistryStore::writeValue(RegistryHive hive,
                                  const QString &keyPath,
                                  const QString &name,
                                  const QString &value,
                                  QString *errorText)
{
    const QString path = hiveFile(hive);
    // A key line cannot hold a line break: such a key could never be read again, and the rest
    // of its path would become lines of their own.
    if (keyPath.contains(QLatin1Char('\n'))) {
        *errorText = QStringLiteral("The parameter is incorrect. (a key path with a line break)");
        return false;
    }
    const QFileInfo info(path);
    // mkpath also succeeds when the folder is already there.
    if (!QDir().mkpath(info.absolutePath())) {
        *errorText = fileError(info.absolutePath(), QStringLiteral("the folder cannot be created"));
        return false;
    }
    QLockFile lock(path + QStringLiteral(".lock"));
    // A lock older than ten seconds may be taken as left by a dead process and removed; a live
    // holder is waited for up to five seconds.
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000)) {
        *errorText = fileError(path, QStringLiteral("the hive is locked by another program"));
        return false;
    }

    // The hive is read again under the lock rather than reused from an earlier read, so values
    // another process wrote in the meantime are kept.
    HiveLines lines = readLines(path);
    const QByteArray entry = (escapeName(name) + QLatin1Char('=') + escapeValue(value)).toUtf8();
    const qsizetype header = findSection(lines, keyPath);
    if (header < 0) {
        // A new section goes at the file's end with the key path as given; later lookups ignore
        // its case.
        lines.raw.append((QLatin1Char('[') + keyPath + QLatin1Char(']')).toUtf8());
        lines.raw.append(entry);
    } else if (const qsizetype line = findValue(lines, header, name); line >= 0) {
        // The line is rewritten from this call's name, so its stored spelling takes this call's
        // case.
        lines.raw[line] = entry;
    } else {
        // The new value goes after the section's last line, blank or unreadable ones included, and
        // before the next header.
        lines.raw.insert(sectionEnd(lines, header), entry);
    }

    // Nothing reaches the hive before commit; an early return drops the temporary file and leaves
    // the old hive whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *errorText = fileError(path, file.errorString());
        return false;
    }
    for (const QByteArray &line : std::as_const(lines.raw)) {
        // Each raw line gets "\n"; a line that kept its "\r" thus ends in "\r\n" as it did before.
        file.write(line);
        file.write("\n");
    }
    // commit also fails when one of the unchecked writes above failed, so such an error is
    // reported here.
    if (!file.commit()) {
        *errorText = fileError(path, file.errorString());
        return false;
    }
    return true;
}

RegistryStore &RegistryStore::system()
{
    // Built once, on the first call, even with concurrent callers; it uses the environment paths
    // or the defaults.
    static IniRegistryStore store;
    return store;
}

} // namespace platform
