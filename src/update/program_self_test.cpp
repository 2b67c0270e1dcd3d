/*
 * Holds both sides of the self-test handshake. On the program's side, Requested looks at the first
 * argument and Run prints the program and version markers read from the program's own file. On the
 * updater's side, Check starts a file with the self-test argument, an offscreen platform, no input
 * and stderr discarded. It runs the event loop until the process ends or the time runs out. It
 * then checks the exit state, reads the first line of stdout and compares its name and version
 * with the markers in the file.
 */
#include "update/program_self_test.h"

#include "core/event_wait.h"
#include "core/program_version.h"
#include "platform/processes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>
#include <cstring>

namespace ProgramSelfTest {

namespace {

// A program answers with one short line; anything longer is not read.
constexpr qint64 kMaxAnswerBytes = 4096;

// Builds a Result that has not passed and carries only the reason for the failure.
Result failed(const QString &why)
{
    Result result;
    result.failure = why;
    return result;
}

} // namespace

bool Requested(int argc, char *argv[])
{
    // Only argv[1] is compared, and argc > 1 guards reading it. "--self-test" in any later
    // position is not recognised.
    return argc > 1 && std::strcmp(argv[1], kArgument) == 0;
}

int Run()
{
    const QString file = QCoreApplication::applicationFilePath();
    const QString version = FileVersionText(file);
    const QString program = FileProgramName(file);
    // A missing marker gives exit code 1. The message goes to stderr, which Check sends to the
    // null device, so Check reports only "ended with exit code 1".
    if (version.isEmpty() || program.isEmpty()) {
        std::fprintf(
                stderr, "%s: no version or program marker in its own file\n", qPrintable(file));
        return 1;
    }
    std::printf("%s %s\n", qPrintable(program), qPrintable(version));
    // The line is flushed at once, so it is in the pipe before the caller returns the exit code
    // and the process ends.
    std::fflush(stdout);
    return 0;
}

Result Check(const QString &path, int timeoutMs)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An older build that knows no self-test opens its window off screen, never on the kiosk's.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // Nothing is read from stdin and stderr is thrown away, so stdout alone carries the answer.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // The program starts in its own folder, not in the updater's.
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    platform::keepHandlesFromChildren();
    process.start(path, {QString::fromLatin1(kArgument)});
    // The wait polls every 5 ms and keeps the event loop running, so the caller's interface stays
    // responsive during the test.
    const bool ended
            = waitWithEventsUntil([&process] { return process.state() == QProcess::NotRunning; },
                                  QDeadlineTimer(timeoutMs),
                                  std::chrono::milliseconds(5));
    if (!ended) {
        // A process that is still running is killed, and up to one more second is given for it to
        // end before the failure is returned.
        process.kill();
        process.waitForFinished(1000);
        return failed(QStringLiteral("no answer within %1 ms").arg(timeoutMs));
    }
    // A start failure is checked first; then come a crash, then a non-zero exit. Only the first
    // one that applies is reported.
    if (process.error() == QProcess::FailedToStart)
        return failed(QStringLiteral("cannot be started: ") + process.errorString());
    if (process.exitStatus() != QProcess::NormalExit)
        return failed(QStringLiteral("crashed: ") + process.errorString());
    if (process.exitCode() != 0)
        return failed(QStringLiteral("ended with exit code %1").arg(process.exitCode()));
    const QString answer
            = QString::fromLatin1(process.readAllStandardOutput().left(kMaxAnswerBytes)).trimmed();
    // Only the first line counts. Any later output is ignored.
    const QString line = answer.section(QLatin1Char('\n'), 0, 0).trimmed();
    Result result;
    // The line is split at spaces: "Kiosk 4.50.0" gives program "Kiosk" and version "4.50.0".
    result.program = line.section(QLatin1Char(' '), 0, 0);
    result.version = line.section(QLatin1Char(' '), 1, 1);
    // The markers are read from the file on disk, independently of what the process printed.
    const QString markedVersion = FileVersionText(path);
    const QString markedProgram = FileProgramName(path);
    // An empty marker skips its comparison. The version is compared before the program name, and
    // only the first mismatch is kept as the failure.
    if (result.program.isEmpty() || result.version.isEmpty())
        result.failure = QStringLiteral("no \"<name> <version>\" line: ") + line.left(80);
    else if (!markedVersion.isEmpty() && result.version != markedVersion)
        result.failure = QStringLiteral("says version %1, its file carries %2")
                                 .arg(result.version, markedVersion);
    else if (!markedProgram.isEmpty() && result.program != markedProgram)
        result.failure = QStringLiteral("says it is %1, its file carries %2")
                                 .arg(result.program, markedProgram);
    // Passing means that no step above recorded a failure.
    result.passed = result.failure.isEmpty();
    return result;
}

} // namespace ProgramSelfTest
