/*
 * Takes a file that arrived whole under its staging name and puts it in place. installStaged first
 * runs stagedFileIsAcceptable, which checks the announced size and hash and, when a public key
 * exists, the version and program. It then runs the self-test and goes on to storeFile for another
 * program or selfUpdate for the running one. Refusals go through refuseUnsigned or refuseVersion,
 * which log, raise attention, add a translated line to m_errors and return kUpdateNothing.
 * startCopy hands over to the suite folder's copy through m_starter and records the hand-over in
 * UpdateTrial.
 */
#include "update/update_program.h"
#include "update/update_program_parts.h"

#include "core/event_wait.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "platform/codepages.h"
#include "platform/processes.h"
#include "platform/restart_script.h"
#include "progress/progress.h"
#include "update/program_self_test.h"
#include "update/update_protocol.h"
#include "update/update_signature.h"
#include "update/update_trial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace UpdateProtocol;

using namespace UpdateProgramParts;

// A file that arrived whole is checked (signature, version) and put in place; the running
// program is replaced through a restart script, any other program started from its new copy.
int TfrmUpdateProgram::refuseUnsigned(const QString &why)
{
    // Returns kUpdateNothing so callers can return its value directly. finishFile stores it as the
    // file result, and download returns it when no signature came.
    qCWarning(lcUpdate).noquote() << "refusing" << m_fileName << "from the update server:" << why;
    RaiseAttention(Attention::kUpdateRefused, m_fileName + QStringLiteral(": ") + why);
    noteError(Translate(QStringLiteral("Den nya versionen av")) + QLatin1Char(' ') + m_fileName
              + QLatin1Char(' ')
              + Translate(QStringLiteral("har ingen giltig signatur och installerades inte. "
                                         "Programmet är oförändrat.")));
    return kUpdateNothing;
}

// Under the maker's key a signed file must also be the version announced, newer than what runs
// here, and the same program: a valid signature on an older or another file is no update.
int TfrmUpdateProgram::refuseVersion(const QString &why)
{
    // Works like refuseUnsigned, with its own text. stagedFileIsAcceptable ignores the return
    // value and reports false itself.
    qCWarning(lcUpdate).noquote() << "refusing" << m_fileName << "from the update server:" << why;
    RaiseAttention(Attention::kUpdateRefused, m_fileName + QStringLiteral(": ") + why);
    noteError(Translate(QStringLiteral("Den nya versionen av")) + QLatin1Char(' ') + m_fileName
              + QLatin1Char(' ')
              + Translate(QStringLiteral("är inte den version servern angav eller är äldre än den "
                                         "som finns här, och installerades inte. Programmet är "
                                         "oförändrat.")));
    return kUpdateNothing;
}

// The whole file is there under its staging name. It takes its place only when it is the file
// the server named, is what it claims to be, and runs.
int TfrmUpdateProgram::installStaged()
{
    const QString file = staging();
    // A refused file is deleted from its staging name, so a later download starts with nothing
    // left over.
    if (!stagedFileIsAcceptable(file)) {
        QFile::remove(file);
        return kUpdateNothing;
    }
    // The file must be executable before the self-test, because the test starts it.
    makeExecutable(file);
    // m_selfTest is ProgramSelfTest::Check unless it is replaced. It is given the timeout from
    // m_timings.
    const ProgramSelfTest::Result test = m_selfTest(file, m_timings.selfTestMs);
    if (!test.passed) {
        // The failed file's own version is read before the file is deleted. When the file carries
        // no readable version (0 or less), the announced number is recorded instead.
        const qint64 version = VersionTextNumber(FileVersionText(file));
        QFile::remove(file);
        // Reject records the version and the received size and hash. runCheck fetches this version
        // again only when the server later names a different file for it.
        UpdateTrial::Reject(suiteCopy(), version > 0 ? version : m_announced, m_received);
        const QString line = QStringLiteral("version %1 of %2 from the update server failed its "
                                            "self-test (%3) and was not installed; it is not taken "
                                            "again until the server's file changes")
                                     .arg(m_announced)
                                     .arg(m_fileName, test.failure);
        qCWarning(lcUpdate).noquote() << line;
        RaiseAttention(Attention::kUpdateFailed, line);
        noteError(Translate(QStringLiteral("Den nya versionen av")) + QLatin1Char(' ') + m_fileName
                  + QLatin1Char(' ')
                  + Translate(QStringLiteral("gick inte att starta och installerades inte. "
                                             "Programmet är oförändrat.")));
        return kUpdateNothing;
    }
    qCInfo(lcUpdate).noquote() << m_fileName << "passed its self-test as" << test.program
                               << test.version;
    // The running program, when it sits in the suite folder, cannot be overwritten, so it goes
    // through the restart script. Every other target is replaced directly.
    return m_selfUpdate ? selfUpdate() : storeFile();
}

bool TfrmUpdateProgram::stagedFileIsAcceptable(const QString &file)
{
    // Runs only when the server's offer named a size and hash. These are compared with what
    // finishFile measured from the decrypted bytes.
    if (m_announcedFile && !(*m_announcedFile == m_received)) {
        const QString line
                = QStringLiteral("%1 arrived as %2 bytes with BLAKE2b-256 %3; the server "
                                 "named %4 bytes with %5: not installed")
                          .arg(m_fileName)
                          .arg(m_received.size)
                          .arg(QString::fromLatin1(m_received.hash))
                          .arg(m_announcedFile->size)
                          .arg(QString::fromLatin1(m_announcedFile->hash));
        qCWarning(lcUpdate).noquote() << line;
        noteError(QStringLiteral("Filen som kom är inte den som servern angav."));
        return false;
    }
    // Without a public key, no version or program checks follow, and a matching file is accepted.
    if (m_publicKey.isEmpty())
        return true;
    const QString versionText = FileVersionText(file);
    const qint64 version = VersionTextNumber(versionText);
    // The file must carry exactly the announced version: announced 4500 with a file marked 4490 is
    // refused.
    if (versionText.isEmpty() || version != m_announced) {
        refuseVersion(QStringLiteral("the signed file is version %1, the server announced %2")
                              .arg(versionText.isEmpty() ? QStringLiteral("(none)") : versionText)
                              .arg(m_announced));
        return false;
    }
    // m_newestHere is the larger of the local and suite-copy versions from runCheck. A file that
    // is only equal to it is refused.
    if (version <= m_newestHere) {
        refuseVersion(QStringLiteral("the signed file is version %1, not newer than %2 here")
                              .arg(versionText)
                              .arg(m_newestHere));
        return false;
    }
    const QString program = FileProgramName(file);
    // When runCheck found no program name to expect, the name is not checked.
    if (!m_expectedProgram.isEmpty() && program != m_expectedProgram) {
        refuseVersion(QStringLiteral("the signed file is the program \"%1\", not \"%2\"")
                              .arg(program, m_expectedProgram));
        return false;
    }
    return true;
}

int TfrmUpdateProgram::storeFile()
{
    // The running program's copy is what it restarts into: the one it replaces stays at hand.
    if (m_targetIsRunning)
        UpdateTrial::KeepPrevious(suiteCopy());
    // On failure the staged file is deleted and the user is told that it could not be saved.
    if (!replaceWith(staging(), suiteCopy())) {
        qCWarning(lcUpdate).noquote() << "cannot put" << staging() << "in place";
        QFile::remove(staging());
        return notStored();
    }
    // MarkInstalled reads the version from the copy now in place.
    if (m_targetIsRunning)
        UpdateTrial::MarkInstalled(suiteCopy(), FileVersionNumber(suiteCopy()), m_received);
    // The event loop keeps running for settleMs. After that the copy must still exist, or the
    // update counts as not stored.
    waitWithEvents(QDeadlineTimer(m_timings.settleMs));
    if (!QFileInfo::exists(suiteCopy()))
        return notStored();
    // The staged file already passed its self-test, so startCopy is told not to test it again.
    if (m_targetIsRunning)
        return startCopy(CopyTested::Yes) ? kUpdateRestarting : kUpdateNothing;
    return kUpdateCurrent;
}

int TfrmUpdateProgram::notStored()
{
    // The carriage return is the suite's line break, which the message presenter turns into a
    // newline.
    ShowNotice(Translate(QStringLiteral("Det fanns en ny version av")) + QLatin1Char(' ')
                       + m_fileName + QLatin1Char(' ')
                       + Translate(QStringLiteral(
                               "tillgänglig. Den gick dock inte att spara ner i katalogen "))
                       + QLatin1Char('\r') + SuiteDataPath() + QLatin1Char('!'),
               ForStaff{Attention::kUpdateFailed});
    return kUpdateNotStored;
}

QString RestartScriptPath(const QString &fileName)
{
    // A temp path that is empty or not a directory throws. The error reaches the catch in
    // VXCheckForNewExeFile.
    const QString temp = QDir::tempPath();
    if (temp.isEmpty() || !QFileInfo(temp).isDir())
        throw SuiteError(QStringLiteral("Unable to generate temporary path"));
    return QDir(temp).filePath(QStringLiteral("VX_Restart_") + fileName
                               + platform::restartScriptSuffix());
}

// The running file cannot be replaced under itself: the new version waits beside it, and a
// script moves it into place once this process has ended and starts it again.
int TfrmUpdateProgram::selfUpdate()
{
    // When selfUpdate is used, destination() is the "new_" name beside the running program. The
    // new version waits there for the script.
    ShowProgress(Translate(QStringLiteral("Startar ny version")),
                 Translate(QStringLiteral("Startar ny version av")) + QLatin1Char(' ') + m_fileName
                         + QStringLiteral(". ") + Translate(QStringLiteral("Vänta"))
                         + QStringLiteral("..."));
    const QString waiting = destination();
    if (!replaceWith(staging(), waiting)) {
        QFile::remove(staging());
        return notStored();
    }
    // The previous copy and the installed version are recorded before the script exists. The next
    // start then finds the trial already marked.
    UpdateTrial::KeepPrevious(suiteCopy());
    UpdateTrial::MarkInstalled(suiteCopy(), FileVersionNumber(waiting), m_received);
    const QString scriptPath = RestartScriptPath(m_fileName);
    QSaveFile script(scriptPath);
    // The script gets the suite and current folders, the file name, the restart arguments and this
    // process's id. It is encoded with the platform's file-name encoding.
    const QByteArray text = QFile::encodeName(RestartScript(SuiteDataPath(),
                                                            CurrentPath(),
                                                            m_fileName,
                                                            RestartArguments(m_arguments),
                                                            QCoreApplication::applicationPid()));
    // A failed open, a short write or a failed commit throws with QSaveFile's error. Because of
    // QSaveFile, no half-written script is left at the path.
    if (!script.open(QIODevice::WriteOnly) || script.write(text) != text.size() || !script.commit())
        throw SuiteError(script.errorString());
    // The script is readable, writable and executable by its owner only.
    QFile::setPermissions(scriptPath,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // With the default m_starter (NoteRestart), this only records the interpreter command.
    // EndProcess runs it as the process ends.
    if (!m_starter(platform::restartScriptInterpreter(),
                   platform::restartScriptArguments(scriptPath),
                   QFileInfo(scriptPath).absolutePath()))
        throw SuiteError(QStringLiteral("Det gick inte att starta ") + scriptPath);
    // The hand-over is marked only after the starter accepted the command. Then m_exit ends the
    // process, and with EndProcess the return below is not reached.
    UpdateTrial::MarkHandedOver(suiteCopy());
    qCInfo(lcUpdate).noquote() << "restarting through" << scriptPath;
    m_exit(0);
    return kUpdateRestarting;
}

// Nothing is handed over to a copy that does not run: one that fails its self-test is rolled
// back like a failed trial, and this program goes on.
bool TfrmUpdateProgram::startCopy(CopyTested tested)
{
    // A copy that has not been tested yet is self-tested here. A failure rolls back the trial with
    // its reason and keeps this program running.
    if (tested == CopyTested::No) {
        const ProgramSelfTest::Result test = m_selfTest(suiteCopy(), m_timings.selfTestMs);
        if (!test.passed) {
            UpdateTrial::RollBack(suiteCopy(),
                                  QStringLiteral("failed its self-test (%1) before it was started")
                                          .arg(test.failure));
            noteError(QStringLiteral("Det gick inte att starta ") + suiteCopy());
            return false;
        }
    }
    const QStringList arguments = RestartArguments(m_arguments);
    qCInfo(lcUpdate).noquote() << "starting" << suiteCopy() << QuotedRestartLine(arguments);
    // The copy starts in the current folder with the restart arguments. The hand-over is marked
    // only when the starter succeeds.
    if (m_starter(suiteCopy(), arguments, CurrentPath())) {
        UpdateTrial::MarkHandedOver(suiteCopy());
        return true;
    }
    noteError(QStringLiteral("Det gick inte att starta ") + suiteCopy());
    return false;
}
