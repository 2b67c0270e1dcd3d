#pragma once

#include <QByteArray>
#include <QString>

#include <string_view>
#include <unordered_map>

// The site's language file: lines "source;shown" in the ANSI code page, CR LF line ends. Files
// with LF line ends or in UTF-8 are read in their own way and keep it when a line is added.
// Look-ups are byte-exact; the first matching line wins and the file's first line never matches.
// Unknown texts are appended to the file, mapped to themselves.
class LanguageTable
{
public:
    // A language file holds a line per text of the program; anything near this is no such file.
    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

    // Loads the file; false (and nothing loaded) when it does not exist or cannot be used, and
    // then, unless it does not exist, `why` says what is wrong with it.
    bool load(const QString &path, QString *why = nullptr);
    void clear();
    bool isLoaded() const { return m_loaded; }

    // How the loaded file is written: its line end ("\r\n" or "\n") and whether it is UTF-8.
    QByteArray lineEnd() const { return m_lineEnd; }
    // False for a file of one line, whose added lines get CR LF.
    bool hasLineEnds() const { return m_bytes.contains('\n'); }
    bool isUtf8() const { return m_utf8; }
    // The line that maps text to itself, with its line end, as the file writes it.
    QByteArray identityLine(const QString &text) const;

    // The translation of text, or no value when the file has no line for it.
    bool lookup(const QString &text, QString *translation) const;

    // The same look-up as a plain search through the bytes; the index must agree with it.
    bool lookupByScan(const QString &text, QString *translation) const;

    // How many bytes were read: the file's size unless it holds a zero byte.
    qsizetype byteCount() const { return m_bytes.size(); }
    // Takes in bytes just appended to the file, as loading the whole file again would; false
    // (and nothing changed) when only a new load can tell, i.e. when they hold a zero byte.
    bool appendBytes(const QByteArray &bytes);

private:
    void detectFormat();
    void buildIndex();
    void indexLinesFrom(qsizetype from);
    QByteArray encoded(const QString &text) const;
    QString translationAt(qsizetype start) const;

    QByteArray m_bytes; // the file's text up to its first zero byte
    bool m_loaded = false;
    QByteArray m_lineEnd = QByteArrayLiteral("\r\n");
    bool m_utf8 = false;
    // Source text (bytes between a line start and one of its ";") to the first translation start.
    std::unordered_map<std::string_view, qsizetype> m_index;
};

// Whether a language file was loaded at start-up; translation is off while false.
extern bool LanguageLoaded;
QString LanguageFilePath();

QString LocateLanguageFile();
bool LoadLanguageFile(const QString &path);
QString Translate(const QString &text);

// Texts that are never looked up: whole numbers and a few single punctuation characters.
bool IsNeverTranslated(const QString &text);
