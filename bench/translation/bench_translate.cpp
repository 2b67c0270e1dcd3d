// Translate look-ups in a 10,000-line language file against the same look-ups in a 10-line one,
// for texts the file holds and for texts it does not (each then added to the file).
#include "common/bench_util.h"
#include "core/translation.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

namespace {

QString writeLanguageFile(const QTemporaryDir &dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("lang%1.txt").arg(lines));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("Language file\r\n");
    for (int i = 0; i < lines; ++i)
        file.write(QStringLiteral("Text nummer %1;Text number %1\r\n").arg(i).toLatin1());
    // The probed texts stand at the end, where a plain search would have to read the whole file.
    for (int i = 0; i < 10; ++i)
        file.write(QStringLiteral("Sökt text %1;Looked-up text %1\r\n").arg(i).toLatin1());
    return path;
}

double lookUpsPerSecond(const QString &path)
{
    LanguageLoaded = LoadLanguageFile(path);
    const QStringList probes = [] {
        QStringList list;
        for (int i = 0; i < 10; ++i)
            list << QStringLiteral("Sökt text %1").arg(i);
        return list;
    }();
    constexpr int rounds = 20000;
    const double ms = medianMilliseconds(5, [&] {
        for (int r = 0; r < rounds; ++r) {
            for (const QString &probe : probes)
                Translate(probe);
        }
    });
    return rounds * probes.size() / (ms / 1000.0);
}

// Texts the file does not hold: each is added to the file, mapped to itself.
double missesPerSecond(const QString &path)
{
    LanguageLoaded = LoadLanguageFile(path);
    constexpr int texts = 200;
    int next = 0;
    const double ms = medianMilliseconds(5, [&] {
        for (int i = 0; i < texts; ++i)
            Translate(QStringLiteral("Ny text %1").arg(next++));
    });
    return texts / (ms / 1000.0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Every miss is noted in the log: not part of what is timed here.
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.settings.info=false"));
    QTemporaryDir dir;
    const double large = lookUpsPerSecond(writeLanguageFile(dir, 10000));
    const double small = lookUpsPerSecond(writeLanguageFile(dir, 10));
    printRatio("Translate look-ups/s, 10,000 vs 10 lines", large, small, "/s", "at least 0.9x");
    const double largeMisses = missesPerSecond(writeLanguageFile(dir, 10000));
    const double smallMisses = missesPerSecond(writeLanguageFile(dir, 10));
    printRatio("Translate misses/s, 10,000 vs 10 lines",
               largeMisses,
               smallMisses,
               "/s",
               "at least 0.9x");
    return 0;
}
