#include "suite/translation.h"

#include "platform/codepages.h"
#include "suite/messages.h"
#include "suite/progress.h"
#include "suite/registry.h"

#include <QFile>
#include <QFileInfo>

bool LanguageLoaded = false;

namespace {

const QByteArray kLineEnd("\r\n", 2);

LanguageTable g_table;
QString g_languageFilePath;

QByteArray sourceKey(const QString &text)
{
    return platform::toAnsi(text);
}

} // namespace

bool LanguageTable::load(const QString &path)
{
    clear();
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    m_bytes = file.readAll();
    // The text is searched as a zero-terminated string: nothing after a zero byte is seen.
    const qsizetype zero = m_bytes.indexOf('\0');
    if (zero >= 0)
        m_bytes.truncate(zero);
    m_loaded = true;
    buildIndex();
    return true;
}

void LanguageTable::clear()
{
    m_index.clear();
    m_bytes.clear();
    m_loaded = false;
}

// Every line start (after a CR LF) and every ";" of that line make one possible source text.
// The first line start in the file that gives a source keeps it, as the plain search would.
void LanguageTable::buildIndex()
{
    const std::string_view all(m_bytes.constData(), size_t(m_bytes.size()));
    size_t lineEnd = all.find("\r\n");
    while (lineEnd != std::string_view::npos) {
        const size_t start = lineEnd + 2;
        const size_t next = all.find("\r\n", start);
        const size_t stop = next == std::string_view::npos ? all.size() : next;
        for (size_t semicolon = all.find(';', start); semicolon < stop;
             semicolon = all.find(';', semicolon + 1)) {
            m_index.try_emplace(all.substr(start, semicolon - start), qsizetype(semicolon + 1));
        }
        lineEnd = next;
    }
}

QString LanguageTable::translationAt(qsizetype start) const
{
    qsizetype end = m_bytes.indexOf(kLineEnd, start);
    if (end < 0)
        end = m_bytes.size();
    return platform::fromAnsi(QByteArrayView(m_bytes).sliced(start, end - start));
}

bool LanguageTable::lookup(const QString &text, QString *translation) const
{
    if (!m_loaded)
        return false;
    const QByteArray source = sourceKey(text);
    // A source holding a line end can only be found by the plain search.
    if (source.contains(kLineEnd))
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
    const QByteArray key = kLineEnd + sourceKey(text) + ';';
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

bool LoadLanguageFile(const QString &path)
{
    g_table.clear();
    if (!QFileInfo::exists(path))
        return false;
    g_languageFilePath = path;
    return g_table.load(path);
}

namespace {

void reportMissingLanguageFile(const QString &caption)
{
    HideProgress(false);
    ShowPlainMessage(QStringLiteral("The language file could not be found!"), caption);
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
    QByteArray line;
    // A last line without its line end would swallow the new line and hide it from every
    // later look-up, so the new text then goes on a line of its own.
    if (file.size() > 0) {
        file.seek(qMax<qint64>(0, file.size() - 2));
        if (!file.read(2).endsWith(kLineEnd))
            line += kLineEnd;
    }
    const QByteArray source = sourceKey(text);
    line += source + ';' + source + kLineEnd;
    file.seek(file.size());
    const bool written = file.write(line) == line.size();
    file.close();
    if (!written)
        return;
    if (!LoadLanguageFile(path))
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
