// readRtf on the word-processor files of the tests, against
// - a bare pass over the same bytes that only splits them into tokens (groups, control words
//   with their numbers, hex characters, text): the least any reader has to do;
// - Debian's unrtf writing their text. unrtf is a program, not a library, so both are timed as
//   whole processes, one per file: ours is a program of one job (rtf_text.cpp) that reads the
//   file with readRtf and writes the document's text, as "unrtf --text" does.
#include "common/bench_util.h"
#include "richtext/rtf_reader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocument>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    std::exit(1);
}

// The RTF files written by word processors: the test documents and the public corpus.
QList<QByteArray> wordProcessorFiles(QStringList *paths)
{
    QList<QByteArray> files;
    for (const char *folder : {"", "/corpus"}) {
        const QDir dir(QStringLiteral(NUVO_RTF_DATA_DIR) + QLatin1String(folder));
        const QStringList names = dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name);
        for (const QString &name : names) {
            QFile file(dir.filePath(name));
            if (!file.open(QIODevice::ReadOnly))
                fail(QStringLiteral("cannot read ") + file.fileName());
            files << file.readAll();
            *paths << file.fileName();
        }
    }
    if (files.isEmpty())
        fail(QStringLiteral("no RTF files in " NUVO_RTF_DATA_DIR));
    return files;
}

// Splits RTF into its tokens and counts them; nothing is decoded or kept.
qsizetype tokenCount(QByteArrayView rtf)
{
    qsizetype tokens = 0;
    const char *p = rtf.data();
    const char *const end = p + rtf.size();
    while (p < end) {
        const char c = *p++;
        if (c == '{' || c == '}') {
            ++tokens;
        } else if (c == '\\') {
            ++tokens;
            if (p == end)
                break;
            if (std::isalpha(uchar(*p))) {
                while (p < end && std::isalpha(uchar(*p)))
                    ++p;
                if (p < end && *p == '-')
                    ++p;
                while (p < end && std::isdigit(uchar(*p)))
                    ++p;
                if (p < end && *p == ' ')
                    ++p;
            } else if (*p == '\'') {
                p = qMin(p + 3, end);
            } else {
                ++p;
            }
        } else if (c != '\r' && c != '\n') {
            ++tokens;
            while (p < end && *p != '{' && *p != '}' && *p != '\\' && *p != '\r' && *p != '\n')
                ++p;
        }
    }
    return tokens;
}

// Runs a program on each file in turn; the time from its start to its end.
double
wholeProcessesMs(const QString &program, const QStringList &options, const QStringList &paths)
{
    QElapsedTimer timer;
    timer.start();
    for (const QString &path : paths) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(program, options + QStringList{path});
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            fail(QStringLiteral("%1 failed on %2").arg(program, path));
    }
    return timer.nsecsElapsed() / 1e6;
}

double median(QList<double> samples)
{
    return percentile(std::move(samples), 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QStringList paths;
    const QList<QByteArray> files = wordProcessorFiles(&paths);
    qsizetype bytes = 0;
    for (const QByteArray &file : files)
        bytes += file.size();

    qsizetype tokens = 0;
    const QList<double> inProcess = inTurns(200,
                                            {[&] {
                                                 for (const QByteArray &file : files) {
                                                     QTextDocument document;
                                                     readRtf(document, file);
                                                 }
                                             },
                                             [&] {
                                                 for (const QByteArray &file : files)
                                                     tokens += tokenCount(file);
                                             }});
    std::printf("%lld word-processor RTF files, %lld bytes; times are for all of them\n",
                static_cast<long long>(files.size()),
                static_cast<long long>(bytes));
    printRatio("readRtf vs a pass that only tokenises the same bytes",
               inProcess[0],
               inProcess[1],
               "ms",
               "none (the limit no reader beats)");

    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        fail(QStringLiteral("unrtf is not installed (scripts/deps.sh installs it)"));
    const QString ours = QDir(QCoreApplication::applicationDirPath())
                                 .filePath(QStringLiteral("bench_rtf_text"));
    QList<double> oursMs, unrtfMs;
    // Turn by turn, so that a busy machine weighs on both alike; the first turn fills the caches.
    for (int turn = 0; turn <= 15; ++turn) {
        const double o = wholeProcessesMs(ours, {}, paths);
        const double u = wholeProcessesMs(unrtf, {QStringLiteral("--text")}, paths);
        if (turn > 0) {
            oursMs << o;
            unrtfMs << u;
        }
    }
    std::printf("(as whole processes the start of each program weighs most at these sizes: "
                "readRtf itself takes %.3f ms for all files in-process)\n",
                inProcess[0]);
    printRatio("readRtf to text vs unrtf --text, whole processes, one per file",
               median(oursMs),
               median(unrtfMs),
               "ms",
               "none");
    std::printf("tokens: %lld\n", static_cast<long long>(tokens));
    return 0;
}
