#include "core/translation.h"

#include "core/kiosk_log.h"
#include "core/log_throttle.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/registry.h"
#include "platform/codepages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

bool LanguageLoaded = false;

namespace {

const QByteArray kCrLf("\r\n", 2);
const QByteArray kUtf8Mark("\xEF\xBB\xBF", 3);

LanguageTable g_table;
QString g_languageFilePath;

bool isUtf8Text(const QByteArray &bytes)
{
    if (bytes.startsWith(kUtf8Mark))
        return true;
    // Text of plain ASCII letters reads the same either way; it stays in the ANSI code page.
    const bool beyondAscii
            = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) >= 0x80; });
    if (!beyondAscii)
        return false;
    // The decoder finds an error only while it converts.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

} // namespace

bool LanguageTable::load(const QString &path, QString *why)
{
    clear();
    const auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // A device or a pipe could give bytes without end, or none ever.
    if (!info.isFile())
        return refuse(QStringLiteral("it is not a plain file"));
    const QString tooLarge = QStringLiteral("it holds more than %1 MiB, the most a language "
                                            "file may hold")
                                     .arg(kMaxFileBytes / (1024 * 1024));
    if (info.size() > kMaxFileBytes)
        return refuse(tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(file.errorString());
    // It may still grow while it is read.
    m_bytes = file.read(kMaxFileBytes + 1);
    if (m_bytes.size() > kMaxFileBytes) {
        m_bytes.clear();
        return refuse(tooLarge);
    }
    // The text is searched as a zero-terminated string: nothing after a zero byte is seen.
    const qsizetype zero = m_bytes.indexOf('\0');
    if (zero >= 0)
        m_bytes.truncate(zero);
    m_loaded = true;
    detectFormat();
    buildIndex();
    return true;
}

void LanguageTable::clear()
{
    m_index.clear();
    m_bytes.clear();
    m_loaded = false;
    m_lineEnd = kCrLf;
    m_utf8 = false;
}

// The file's first line end tells how its lines end; a file of one line gets CR LF.
void LanguageTable::detectFormat()
{
    const qsizetype firstLineFeed = m_bytes.indexOf('\n');
    const bool lineFeedOnly
            = firstLineFeed == 0 || (firstLineFeed > 0 && m_bytes.at(firstLineFeed - 1) != '\r');
    m_lineEnd = lineFeedOnly ? QByteArray("\n") : kCrLf;
    m_utf8 = isUtf8Text(m_bytes);
}

QByteArray LanguageTable::encoded(const QString &text) const
{
    return m_utf8 ? text.toUtf8() : platform::toAnsi(text);
}

QByteArray LanguageTable::identityLine(const QString &text) const
{
    const QByteArray source = encoded(text);
    return source + ';' + source + m_lineEnd;
}

// Every line start (after a line end) and every ";" of that line make one possible source text.
// The first line start in the file that gives a source keeps it, as the plain search would.
void LanguageTable::buildIndex()
{
    m_index.clear();
    indexLinesFrom(0);
}

// Indexes the lines after each line end that starts at or after from.
void LanguageTable::indexLinesFrom(qsizetype from)
{
    const std::string_view all(m_bytes.constData(), size_t(m_bytes.size()));
    const std::string_view lineEnd(m_lineEnd.constData(), size_t(m_lineEnd.size()));
    size_t end = all.find(lineEnd, size_t(from));
    while (end != std::string_view::npos) {
        const size_t start = end + lineEnd.size();
        const size_t next = all.find(lineEnd, start);
        const size_t stop = next == std::string_view::npos ? all.size() : next;
        for (size_t semicolon = all.find(';', start); semicolon < stop;
             semicolon = all.find(';', semicolon + 1)) {
            m_index.try_emplace(all.substr(start, semicolon - start), qsizetype(semicolon + 1));
        }
        end = next;
    }
}

bool LanguageTable::appendBytes(const QByteArray &bytes)
{
    if (!m_loaded || bytes.contains('\0'))
        return false;
    const qsizetype oldSize = m_bytes.size();
    const char *oldData = m_bytes.constData();
    // The first line end tells how the file's lines end: until there is one, added bytes may
    // be what tells it.
    const bool formatOpen = !m_bytes.contains('\n');
    // Room to grow, so that the index's views into the bytes stay valid for many appends.
    if (m_bytes.capacity() - oldSize < bytes.size())
        m_bytes.reserve(2 * (oldSize + bytes.size()));
    m_bytes += bytes;
    // Added ASCII cannot make text UTF-8 that was not; other bytes may (a file of plain ASCII
    // gets its first letter beyond it), so then the whole is looked at again.
    const bool ascii
            = std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return uchar(c) < 0x80; });
    if (!m_utf8 && !ascii)
        m_utf8 = isUtf8Text(m_bytes);
    if (formatOpen)
        detectFormat();
    if (formatOpen || m_bytes.constData() != oldData) {
        buildIndex();
        return true;
    }
    // A line end just before the old end may start the first added line.
    indexLinesFrom(qMax<qsizetype>(0, oldSize - m_lineEnd.size()));
    return true;
}

QString LanguageTable::translationAt(qsizetype start) const
{
    qsizetype end = m_bytes.indexOf(m_lineEnd, start);
    if (end < 0)
        end = m_bytes.size();
    QByteArrayView translation = QByteArrayView(m_bytes).sliced(start, end - start);
    // A file of LF lines may hold CR LF lines that an older kiosk added.
    if (m_lineEnd != kCrLf && translation.endsWith('\r'))
        translation.chop(1);
    return m_utf8 ? QString::fromUtf8(translation) : platform::fromAnsi(translation);
}

bool LanguageTable::lookup(const QString &text, QString *translation) const
{
    if (!m_loaded)
        return false;
    const QByteArray source = encoded(text);
    // A source holding a line end can only be found by the plain search.
    if (source.contains(m_lineEnd))
        return lookupByScan(text, translation);
    const auto found = m_index.find(std::string_view(source.constData(), size_t(source.size())));
    if (found == m_index.end())
        return false;
    *translation = translationAt(found->second);
    return true;
}

bool LanguageTable::lookupByScan(const QString &text, QString *translation) const
{
    if (!m_loaded)
        return false;
    const QByteArray key = m_lineEnd + encoded(text) + ';';
    const qsizetype at = m_bytes.indexOf(key);
    if (at < 0)
        return false;
    *translation = translationAt(at + key.size());
    return true;
}

QString LanguageFilePath()
{
    return g_languageFilePath;
}

QString LocateLanguageFile()
{
    const QString name = ReadSetting(QStringLiteral("LanguageFile"), QStringLiteral("Language"));
    const QString candidates[] = {
            ReadSetting(QStringLiteral("LanguageFile"), QStringLiteral("PathToFile")) + name,
            ReadSetting(QStringLiteral("CrystalReports"), QStringLiteral("PathToReports")) + name,
    };
    for (const QString &path : candidates) {
        if (QFileInfo::exists(path))
            return path;
    }
    return name;
}

namespace {

bool loadTable(const QString &path, QString *why = nullptr)
{
    g_table.clear();
    if (!QFileInfo::exists(path))
        return false;
    g_languageFilePath = path;
    return g_table.load(path, why);
}

const char *lineEndName(const LanguageTable &table)
{
    if (!table.hasLineEnds())
        return "no line ends yet (CR LF for added lines)";
    return table.lineEnd() == kCrLf ? "CR LF line ends" : "LF line ends";
}

} // namespace

bool LoadLanguageFile(const QString &path)
{
    QString why;
    if (!loadTable(path, &why)) {
        if (why.isEmpty()) {
            qCInfo(lcSettings) << "no language file" << path << "- texts are shown as written";
        } else {
            qCWarning(lcSettings).noquote() << "language file" << path << "not used:" << why
                                            << "- texts are shown as written";
            RaiseAttention(Attention::kLanguageFile, path + QStringLiteral(": ") + why);
        }
        return false;
    }
    ClearAttention(Attention::kLanguageFile);
    qCInfo(lcSettings).nospace() << "language file " << path << " read as "
                                 << (g_table.isUtf8() ? "UTF-8" : "ANSI") << " with "
                                 << lineEndName(g_table);
    return true;
}

namespace {

void reportMissingLanguageFile(const QString &caption)
{
    BeforeBoxShown(false);
    ShowPlainMessage(QStringLiteral("The language file could not be found!"),
                     caption,
                     MessageKind::Plain,
                     ForStaff{Attention::kLanguageFile});
}

// Appends "text;text" so that the site can translate it later.
void appendUnknownText(const QString &text)
{
    const QString path = g_languageFilePath;
    QFile file(path);
    if (!file.exists()) {
        g_table.clear();
        reportMissingLanguageFile(QStringLiteral("Error"));
        return;
    }
    if (!file.open(QIODevice::ReadWrite))
        return;
    // Unless someone else changed the file (or it holds a zero byte), the table is what reading
    // the whole file again would give, plus the added line.
    const bool tableIsFile = file.size() == g_table.byteCount();
    QByteArray line;
    // A last line without its line end would swallow the new line and hide it from every
    // later look-up, so the new text then goes on a line of its own.
    const QByteArray lineEnd = g_table.lineEnd();
    if (file.size() > 0) {
        file.seek(qMax<qint64>(0, file.size() - lineEnd.size()));
        if (!file.read(lineEnd.size()).endsWith(lineEnd))
            line += lineEnd;
    }
    line += g_table.identityLine(text);
    // A file at its size limit takes no more lines: it would not be read at the next start.
    if (file.size() + line.size() > LanguageTable::kMaxFileBytes) {
        static LogThrottle full;
        if (full.admit())
            qCWarning(lcSettings).noquote() << "language file" << path << "is full: did not add"
                                            << text + full.heldBackNote();
        return;
    }
    file.seek(file.size());
    const bool written = file.write(line) == line.size();
    file.close();
    if (!written)
        return;
    qCInfo(lcSettings) << "language file: added" << text;
    if (tableIsFile && g_table.appendBytes(line))
        return;
    if (!loadTable(path))
        reportMissingLanguageFile(QStringLiteral("Error in "));
}

} // namespace

bool IsNeverTranslated(const QString &text)
{
    bool isNumber = false;
    text.toInt(&isNumber);
    if (isNumber)
        return true;
    return text.size() == 1 && QStringLiteral("()-/:=?[]").contains(text.front());
}

QString Translate(const QString &text)
{
    if (IsNeverTranslated(text) || !LanguageLoaded)
        return text;
    // After a failed reload no language text remains; texts are shown as written.
    if (!g_table.isLoaded())
        return text;
    QString translation;
    if (g_table.lookup(text, &translation))
        return translation;
    appendUnknownText(text);
    return text;
}
