/*
 * Guards a program file newly installed in the suite folder through its first run, using small
 * marker files beside it. MarkInstalled writes the "installed" marker; begin, on a run of that
 * same file, changes it to "started" and starts a timer, and the marker is removed when the timer
 * fires or the process ends with exit code 0. A later start that still finds "started" counts as a
 * failed run: the failing version goes into the rejected file, and the kept previous copy is
 * renamed over the program, or the program is removed when there is no copy. BeginUpdateTrial and
 * EndUpdateTrial hold one instance for the whole process.
 */
#include "suite/update_trial.h"

#include "suite/connection_setup.h"
#include "suite/kiosk_log.h"
#include "suite/program_version.h"
#include "suite/update_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <memory>

namespace {

// The markers are compared byte for byte with what readSmall returns, so the newline is part of
// each value.
const QByteArray kInstalled = "installed\n";
const QByteArray kStarted = "started\n";

QString markerPath(const QString &programFile)
{
    return programFile + QStringLiteral(".trial");
}

QString rejectedPath(const QString &programFile)
{
    return programFile + QStringLiteral(".rejected");
}

// QSaveFile replaces the target only on commit, so a failed write leaves the old marker as it was;
// the failure is logged and returned.
bool writeSmall(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    const bool written
            = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!written)
        qCWarning(lcUpdate).noquote() << "cannot write" << path << file.errorString();
    return written;
}

// An absent or unreadable file gives an empty array, which matches neither marker; only the first
// 64 bytes are read.
QByteArray readSmall(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(64) : QByteArray();
}

// A missing file has an empty canonical path, so it never counts as the same file, not even as
// another missing file.
bool sameFile(const QString &a, const QString &b)
{
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// One rename: whoever starts the file sees the old one or the new one, never neither.
bool replaceWith(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// A function-local static, so there is one trial per process; EndUpdateTrial resets it.
std::unique_ptr<UpdateTrial> &processTrial()
{
    static std::unique_ptr<UpdateTrial> trial;
    return trial;
}

} // namespace

QString UpdateTrial::PreviousPath(const QString &programFile)
{
    return programFile + QStringLiteral(".previous");
}

// The copy goes to a ".part" file and is then renamed, so ".previous" always holds a complete
// file; when the copy or the rename fails, the part file is removed and any earlier ".previous"
// stays.
void UpdateTrial::KeepPrevious(const QString &programFile)
{
    if (!QFileInfo(programFile).isFile())
        return;
    const QString previous = PreviousPath(programFile);
    const QString copying = previous + QStringLiteral(".part");
    QFile::remove(copying);
    if (!QFile::copy(programFile, copying) || !replaceWith(copying, previous)) {
        QFile::remove(copying);
        qCWarning(lcUpdate).noquote() << "cannot keep" << programFile << "as" << previous;
    }
}

void UpdateTrial::MarkInstalled(const QString &programFile)
{
    writeSmall(markerPath(programFile), kInstalled);
}

// A missing or non-numeric file reads as 0, which means no rejected version.
qint64 UpdateTrial::RejectedVersion(const QString &programFile)
{
    return readSmall(rejectedPath(programFile)).trimmed().toLongLong();
}

UpdateTrial::UpdateTrial(const QString &programFile, QObject *parent)
    : QObject(parent)
    , m_file(programFile)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kTrialMs);
    connect(&m_timer, &QTimer::timeout, this, &UpdateTrial::pass);
}

// Example: with marker "installed\n" and the running file the same as m_file, the marker becomes
// "started\n", the timer runs for kTrialMs and OnTrial is returned; if "started" cannot be
// written, the run is treated as a normal one.
UpdateTrial::Start UpdateTrial::begin(const QString &runningProgram)
{
    const QByteArray marker = readSmall(markerPath(m_file));
    if (marker == kStarted) {
        rollBack();
        return Start::RolledBack;
    }
    if (marker != kInstalled || !sameFile(runningProgram, m_file))
        return Start::Normal;
    if (!writeSmall(markerPath(m_file), kStarted))
        return Start::Normal;
    qCInfo(lcUpdate).noquote() << "first run of" << m_file << "on trial";
    m_onTrial = true;
    m_timer.start();
    return Start::OnTrial;
}

// A nonzero exit code leaves the "started" marker, so the next begin rolls back.
void UpdateTrial::end(int exitCode)
{
    if (m_onTrial && exitCode == 0)
        pass();
}

// Reached both from the timer and from end; the m_onTrial check makes a second call do nothing.
void UpdateTrial::pass()
{
    m_timer.stop();
    if (!m_onTrial)
        return;
    m_onTrial = false;
    QFile::remove(markerPath(m_file));
    qCInfo(lcUpdate).noquote() << m_file << "passed its first run";
}

// The failed file's version is read before the file is replaced, so RejectedVersion can refuse
// that version later.
void UpdateTrial::rollBack()
{
    const qint64 failed = FileVersionNumber(m_file);
    writeSmall(rejectedPath(m_file), QByteArray::number(failed) + '\n');
    const QString previous = PreviousPath(m_file);
    if (QFileInfo(previous).isFile()) {
        if (replaceWith(previous, m_file))
            qCWarning(lcUpdate).noquote() << "version" << failed << "of" << m_file
                                          << "failed its first run; the previous file is back";
        else
            qCWarning(lcUpdate).noquote() << "cannot put" << previous << "back";
    } else {
        // Nothing to go back to in the suite folder: the installed program runs instead.
        QFile::remove(m_file);
        qCWarning(lcUpdate).noquote()
                << "version" << failed << "of" << m_file << "failed its first run; removed";
    }
    // The marker goes whatever the outcome, so the next start runs normally.
    QFile::remove(markerPath(m_file));
}

// Does nothing until the suite folder is known, or when a trial already exists; the watched file
// has the running executable's name inside that folder.
void BeginUpdateTrial()
{
    if (SuiteDataPath().isEmpty() || processTrial())
        return;
    const QString running = QCoreApplication::applicationFilePath();
    const QString file = SuiteDataPath() + QFileInfo(running).fileName();
    processTrial() = std::make_unique<UpdateTrial>(file);
    // Taken before begin, because a roll-back renames over or removes the file.
    const QString before = QFileInfo(running).canonicalFilePath();
    // The restart happens only when this process runs the suite folder file itself and a file is
    // still there after the roll-back; EndProcess runs only if NoteRestart succeeded.
    if (processTrial()->begin(running) != UpdateTrial::Start::RolledBack
        || before != QFileInfo(file).canonicalFilePath() || !QFileInfo::exists(file))
        return;
    // This process is the version that failed; the file under it is the previous one again.
    if (NoteRestart(file, QCoreApplication::arguments().mid(1), QDir::currentPath()))
        EndProcess(0);
}

// A clean exit passes the trial before the instance is destroyed.
void EndUpdateTrial(int exitCode)
{
    if (processTrial())
        processTrial()->end(exitCode);
    // Its timer goes while the event loop is still there.
    processTrial().reset();
}
