// Feeds arbitrary bytes as the site's language file and checks what translation relies on: the
// index finds what a plain search through the file finds, and a text added to the file is then
// found the way loading the whole file again would find it.
#include "common/fuzz_support.h"

#include "core/translation.h"
#include "platform/codepages.h"

#include <QSet>

#include <functional>

namespace {

// The source texts the file's lines offer, and a few that it may not hold.
QList<QString> probes(const LanguageTable &table, const QByteArray &bytes, const QString &extra)
{
    QSet<QString> all{extra, QString(), QStringLiteral("Ok"), QStringLiteral("Ångra")};
    for (const QByteArray &line : bytes.split('\n')) {
        for (qsizetype semicolon = line.indexOf(';'); semicolon >= 0 && all.size() < 64;
             semicolon = line.indexOf(';', semicolon + 1)) {
            const QByteArray source = line.left(semicolon);
            all.insert(table.isUtf8() ? QString::fromUtf8(source) : platform::fromAnsi(source));
        }
    }
    return all.values();
}

using Lookup = std::function<bool(const QString &text, QString *translation)>;

// Two ways of looking texts up that must give the same answers.
void checkAgree(const QList<QString> &texts,
                const Lookup &expected,
                const Lookup &actual,
                const char *what)
{
    for (const QString &text : texts) {
        QString expectedTranslation;
        QString actualTranslation;
        const bool expectedFound = expected(text, &expectedTranslation);
        const bool actualFound = actual(text, &actualTranslation);
        Fuzz::check(expectedFound == actualFound && expectedTranslation == actualTranslation,
                    what,
                    text + u'>' + expectedTranslation,
                    text + u'>' + actualTranslation);
    }
}

void checkIndexAgreesWithScan(const LanguageTable &table, const QList<QString> &texts)
{
    checkAgree(
            texts,
            [&table](const QString &text, QString *t) { return table.lookupByScan(text, t); },
            [&table](const QString &text, QString *t) { return table.lookup(text, t); },
            "the index and the plain search disagree");
}

void languageFileTarget(QByteArrayView input)
{
    Fuzz::Input parts(input);
    const QString added = QString::fromUtf8(parts.part());
    const QByteArray bytes = parts.rest().toByteArray();

    const QString path = Fuzz::scratchFile(QStringLiteral("language.txt"));
    Fuzz::check(Fuzz::writeFile(path, bytes), "cannot write the scratch file");
    LanguageTable table;
    Fuzz::check(table.load(path), "an existing file does not load");
    const QList<QString> texts = probes(table, bytes, added);
    checkIndexAgreesWithScan(table, texts);

    // An unknown text is added the way translation adds it: on a line of its own.
    QByteArray line;
    const QByteArray lineEnd = table.lineEnd();
    if (table.byteCount() > 0 && !bytes.left(table.byteCount()).endsWith(lineEnd))
        line += lineEnd;
    line += table.identityLine(added);
    const bool wasUtf8 = table.isUtf8();
    if (bytes.contains('\0') || !table.appendBytes(line))
        return;
    const QByteArray whole = bytes + line;
    Fuzz::check(Fuzz::writeFile(path, whole), "cannot write the scratch file");
    LanguageTable reloaded;
    reloaded.load(path);
    Fuzz::check(reloaded.isUtf8() == table.isUtf8() && reloaded.lineEnd() == table.lineEnd(),
                "a reload reads the file in another way");
    checkIndexAgreesWithScan(table, texts);
    checkAgree(
            texts,
            [&reloaded](const QString &text, QString *t) { return reloaded.lookup(text, t); },
            [&table](const QString &text, QString *t) { return table.lookup(text, t); },
            "appending and reloading disagree");
    // The file's first line never matches, so a text added to an empty file is not found; nor
    // is one whose ANSI bytes made the file read as UTF-8.
    QString translation;
    Fuzz::check(table.lookup(added, &translation) || line.size() == whole.size()
                        || wasUtf8 != table.isUtf8(),
                "an added text is not found",
                added);
}

} // namespace

NUVO_FUZZ_TARGET("language_file", languageFileTarget)
