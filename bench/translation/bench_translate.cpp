// Translate look-ups in a 10,000-line language file against the same look-ups in a 10-line one.
#include "common/bench_util.h"
#include "suite/translation.h"

#include <QCoreApplication>
#include <QFile>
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const double large = lookUpsPerSecond(writeLanguageFile(dir, 10000));
    const double small = lookUpsPerSecond(writeLanguageFile(dir, 10));
    printRatio("Translate look-ups/s, 10,000 vs 10 lines", large, small, "/s", "at least 0.9x");
    return 0;
}
