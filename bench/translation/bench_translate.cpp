// Translate look-ups in a 10,000-line language file against the same look-ups in a 10-line one,
// for texts the file holds and for texts it does not (each then added to the file): 200 batches
// of each, the two files in turns.
#include "common/bench_util.h"
#include "core/translation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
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

// Enough samples of each that a ratio does not rest on a handful; the two files in turns.
constexpr int kSamples = 200;

// Look-ups per second of one batch of the probed texts, on the file loaded before it.
double lookUpBatch(const QTemporaryDir &dir, int lines)
{
    LanguageLoaded = LoadLanguageFile(writeLanguageFile(dir, lines));
    static const QStringList probes = [] {
        QStringList list;
        for (int i = 0; i < 10; ++i)
            list << QStringLiteral("Sökt text %1").arg(i);
        return list;
    }();
    constexpr int rounds = 1000;
    QElapsedTimer timer;
    timer.start();
    for (int r = 0; r < rounds; ++r) {
        for (const QString &probe : probes)
            Translate(probe);
    }
    return rounds * probes.size() / (timer.nsecsElapsed() / 1e9);
}

// Texts the file does not hold, per second: each is added to the file, mapped to itself. The
// file is written anew before each batch, so that it keeps its size.
double missBatch(const QTemporaryDir &dir, int lines)
{
    LanguageLoaded = LoadLanguageFile(writeLanguageFile(dir, lines));
    static int next = 0;
    constexpr int texts = 200;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < texts; ++i)
        Translate(QStringLiteral("Ny text %1").arg(next++));
    return texts / (timer.nsecsElapsed() / 1e9);
}

// The medians of batches on the large and the small file, sample by sample, each first in turn.
QList<double> inTurns(const QTemporaryDir &dir,
                      double (*batch)(const QTemporaryDir &, int),
                      int largeLines,
                      int smallLines)
{
    QList<double> large, small;
    for (int i = 0; i < kSamples; ++i) {
        if (i % 2 == 0) {
            large << batch(dir, largeLines);
            small << batch(dir, smallLines);
        } else {
            small << batch(dir, smallLines);
            large << batch(dir, largeLines);
        }
    }
    return {percentile(large, 0.5), percentile(small, 0.5)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Every miss is noted in the log: not part of what is timed here.
    QLoggingCategory::setFilterRules(QStringLiteral("nuvo.settings.info=false"));
    QTemporaryDir dir;
    const QList<double> hits = inTurns(dir, lookUpBatch, 10000, 10);
    printRatio("Translate look-ups/s, 10,000 vs 10 lines", hits[0], hits[1], "/s", "at least 0.9x");
    const QList<double> misses = inTurns(dir, missBatch, 10000, 10);
    printRatio(
            "Translate misses/s, 10,000 vs 10 lines", misses[0], misses[1], "/s", "at least 0.9x");
    return 0;
}
