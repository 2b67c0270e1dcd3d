#include "update/update_trial.h"

#include "core/kiosk_log.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "database/connection_setup.h"
#include "update/update_program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The trial's state, the first line of the marker. "started" keeps the word older builds wrote.
const QByteArray kInstalled = "installed";
// A marker moves through these states. It is installed by the installer and handed-over once
// control passes to it. It is started while a run is on trial, and stopped when a run ended
// cleanly or from outside before passing.
const QByteArray kHandedOver = "handed-over";
const QByteArray kStarted = "started";
const QByteArray kStopped = "stopped";

// The marker as held in memory. Any field whose line is missing keeps these defaults.
struct Marker
{
    QByteArray state;
    qint64 version = 0; // 0: not written (an older build's marker)
    int starts = 0;
    FileIdentity file;
};

QString rejectedPath(const QString &programFile)
{
    return programFile + QStringLiteral(".rejected");
}

QString rejectedFilePath(const QString &programFile)
{
    return programFile + QStringLiteral(".rejected-file");
}

// QSaveFile commits by renaming a finished temporary file, so a reader sees the old text or the
// new text, never half of it. A failure is logged and returned.
bool writeSmall(const QString &path, const QByteArray &text)
{
    QSaveFile file(path);
    const bool written
            = file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
    if (!written)
        qCWarning(lcUpdate).noquote() << "cannot write" << path << file.errorString();
    return written;
}

QByteArray readSmall(const QString &path)
{
    QFile file(path);
    // Reads at most 512 bytes, which is enough for a marker or a rejected line. A missing file
    // reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.read(512) : QByteArray();
}

std::optional<Marker> readMarker(const QString &programFile)
{
    const QList<QByteArray> lines = readSmall(UpdateTrial::MarkerPath(programFile)).split('\n');
    // An empty or missing marker means there is no trial.
    if (lines.value(0).trimmed().isEmpty())
        return std::nullopt;
    Marker marker;
    marker.state = lines.value(0).trimmed();
    // Unknown keys are skipped. A file line that does not parse leaves the identity unknown.
    for (const QByteArray &line : lines.mid(1)) {
        const QByteArray key = line.left(line.indexOf('='));
        const QByteArray value = line.mid(line.indexOf('=') + 1).trimmed();
        if (key == "version")
            marker.version = value.toLongLong();
        else if (key == "starts")
            marker.starts = value.toInt();
        else if (key == "file")
            marker.file = FileIdentity::parse(value).value_or(FileIdentity());
    }
    return marker;
}

bool writeMarker(const QString &programFile, const Marker &marker)
{
    // Example: the second run on trial is written as "started", "version=<n>" and "starts=2", plus
    // "file=<size hash>" when the identity is known, one per line.
    QByteArray text = marker.state + '\n';
    text += "version=" + QByteArray::number(marker.version) + '\n';
    text += "starts=" + QByteArray::number(marker.starts) + '\n';
    if (marker.file.known())
        text += "file=" + marker.file.text() + '\n';
    return writeSmall(UpdateTrial::MarkerPath(programFile), text);
}

// Takes the marker by value, so the caller's copy keeps its state. A failed write is only logged.
void writeState(const QString &programFile, Marker marker, const QByteArray &state)
{
    marker.state = state;
    writeMarker(programFile, marker);
}

bool sameFile(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a missing file, so a missing path never counts as the same
    // file.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// One rename: whoever starts the file sees the old one or the new one, never neither.
bool replaceWith(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The one trial of this process. BeginUpdateTrial creates it and EndUpdateTrial drops it.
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

QString UpdateTrial::MarkerPath(const QString &programFile)
{
    return programFile + QStringLiteral(".trial");
}

void UpdateTrial::KeepPrevious(const QString &programFile)
{
    if (!QFileInfo(programFile).isFile())
        return;
    // A file still on trial is not yet known to work. Copying it would overwrite the last previous
    // file that passed.
    if (OnTrial(programFile)) {
        qCInfo(lcUpdate).noquote()
                << programFile << "is still on trial: the file before it stays the previous one";
        return;
    }
    const QString previous = PreviousPath(programFile);
    // The copy is made under a .part name and then renamed, so .previous is either the old copy or
    // a complete new one. A .part left over from an earlier attempt is removed first.
    const QString copying = previous + QStringLiteral(".part");
    QFile::remove(copying);
    if (!QFile::copy(programFile, copying) || !replaceWith(copying, previous)) {
        QFile::remove(copying);
        qCWarning(lcUpdate).noquote() << "cannot keep" << programFile << "as" << previous;
    }
}

void UpdateTrial::MarkInstalled(const QString &programFile,
                                qint64 version,
                                const FileIdentity &file)
{
    // A fresh marker starts at zero starts, so the start count begins again for this version.
    writeMarker(programFile, Marker{kInstalled, version, 0, file});
}

void UpdateTrial::MarkHandedOver(const QString &programFile)
{
    const std::optional<Marker> marker = readMarker(programFile);
    // Only an existing marker moves on, and one already handed over is not rewritten.
    if (marker && marker->state != kHandedOver)
        writeState(programFile, *marker, kHandedOver);
}

bool UpdateTrial::OnTrial(const QString &programFile)
{
    return readMarker(programFile).has_value();
}

qint64 UpdateTrial::RejectedVersion(const QString &programFile)
{
    // A missing file or text that is not a number gives 0.
    return readSmall(rejectedPath(programFile)).trimmed().toLongLong();
}

std::optional<FileIdentity> UpdateTrial::RejectedFile(const QString &programFile)
{
    const QByteArray text = readSmall(rejectedFilePath(programFile)).trimmed();
    // "<version> <size> <hash>": only for the version rejected now.
    const qsizetype blank = text.indexOf(' ');
    // A line whose version differs from RejectedVersion belongs to an earlier rejection, so it
    // names no file now.
    if (blank < 0 || text.left(blank).toLongLong() != RejectedVersion(programFile))
        return std::nullopt;
    return FileIdentity::parse(text.mid(blank + 1));
}

void UpdateTrial::Reject(const QString &programFile, qint64 version, const FileIdentity &file)
{
    // The version alone, as older builds read it; the file's identity beside it.
    writeSmall(rejectedPath(programFile), QByteArray::number(version) + '\n');
    // Without a known identity, any earlier identity file is removed so that none stays beside the
    // new version.
    if (file.known())
        writeSmall(rejectedFilePath(programFile),
                   QByteArray::number(version) + ' ' + file.text() + '\n');
    else
        QFile::remove(rejectedFilePath(programFile));
}

void UpdateTrial::RollBack(const QString &programFile, const QString &why)
{
    const Marker marker = readMarker(programFile).value_or(Marker());
    const qint64 here = FileVersionNumber(programFile);
    // A marker from an older build has version 0. In that case the file's own version counts as
    // the failed one.
    const qint64 failed = marker.version > 0 ? marker.version : here;
    FileIdentity file = marker.file;
    // The identity is read from disk only when the file there is the failed version. Otherwise it
    // would describe a different build.
    if (!file.known() && here == failed)
        file = FileIdentity::ofFile(programFile).value_or(FileIdentity());
    Reject(programFile, failed, file);
    // A new build still waiting beside a running copy never gets its turn.
    QFile::remove(QFileInfo(programFile)
                          .dir()
                          .filePath(QStringLiteral("new_") + QFileInfo(programFile).fileName()));
    const QString previous = PreviousPath(programFile);
    QString outcome;
    // There are three outcomes. A file of another version stays. Otherwise the previous copy
    // replaces the file in one rename. With no previous copy, the file is removed.
    if (here != failed) {
        // The failed version never took the file's place (its hand-over stopped before that).
        outcome = QStringLiteral("the file there is version %1 and stays").arg(here);
    } else if (QFileInfo(previous).isFile()) {
        outcome = replaceWith(previous, programFile)
                          ? QStringLiteral("the previous file is back")
                          : QStringLiteral("the previous file cannot be put back");
    } else {
        // Nothing to go back to in the suite folder: the installed program runs instead.
        QFile::remove(programFile);
        outcome = QStringLiteral("removed; the installed program runs");
    }
    // The marker goes in every case, so the next start runs normally.
    QFile::remove(MarkerPath(programFile));
    const QString line = QStringLiteral("version %1 of %2 %3: %4; it is not taken again")
                                 .arg(failed)
                                 .arg(programFile, why, outcome);
    qCWarning(lcUpdate).noquote() << line;
    RaiseAttention(Attention::kUpdateRolledBack, line);
}

UpdateTrial::UpdateTrial(const QString &programFile, QObject *parent)
    : QObject(parent)
    , m_file(programFile)
{
    // The timer is single-shot, so the trial period runs once per run. timeUp only records the
    // time unless start-up is already done.
    m_timer.setSingleShot(true);
    m_timer.setInterval(kTrialMs);
    connect(&m_timer, &QTimer::timeout, this, &UpdateTrial::timeUp);
}

UpdateTrial::Start UpdateTrial::begin(const QString &runningProgram)
{
    const std::optional<Marker> marker = readMarker(m_file);
    if (!marker)
        return Start::Normal;
    const bool isTheFile = sameFile(runningProgram, m_file);
    // A started marker means the last run on trial crashed, ended with an error code, or never
    // reached end. That rolls back whichever program is now running.
    if (marker->state == kStarted) {
        RollBack(m_file, QStringLiteral("ended before its trial was over"));
        return Start::RolledBack;
    }
    // A run of another copy acts only on a handed-over marker, since that file was handed control
    // and never marked itself started.
    if (!isTheFile) {
        if (marker->state != kHandedOver)
            return Start::Normal; // installed, or stopped from outside: its turn comes again
        RollBack(m_file, QStringLiteral("was handed over to but never started"));
        return Start::RolledBack;
    }
    // starts counts the runs already begun. With a limit of 3, the fourth run is rolled back
    // instead of started.
    if (marker->starts >= kMaxTrialStarts) {
        RollBack(m_file, QStringLiteral("did not pass its trial in %1 starts").arg(marker->starts));
        return Start::RolledBack;
    }
    Marker running = *marker;
    running.state = kStarted;
    ++running.starts;
    // If the marker cannot be updated, the run is not put on trial. Nothing then waits on a state
    // that was never written.
    if (!writeMarker(m_file, running))
        return Start::Normal;
    qCInfo(lcUpdate).noquote() << "run" << running.starts << "of" << m_file << "version"
                               << running.version << "on trial";
    m_onTrial = true;
    m_timer.start();
    return Start::OnTrial;
}

void UpdateTrial::startupDone()
{
    // The trial passes once start-up is done and the timer has run out, in either order. Whichever
    // comes second calls pass.
    m_startupDone = true;
    if (m_timeUp)
        pass();
}

void UpdateTrial::timeUp()
{
    m_timeUp = true;
    if (m_startupDone)
        pass();
}

void UpdateTrial::end(int exitCode, bool stoppedFromOutside)
{
    m_timer.stop();
    if (!m_onTrial)
        return;
    m_onTrial = false;
    const std::optional<Marker> marker = readMarker(m_file);
    if (!marker)
        return;
    if (stoppedFromOutside) {
        // Not the new version's doing: this start does not count.
        Marker stopped = *marker;
        // A stop from outside gives the start back, never going below 0. It marks the state
        // stopped, which begin treats as a trial still to go on.
        stopped.starts = std::max(stopped.starts - 1, 0);
        writeState(m_file, stopped, kStopped);
        qCInfo(lcUpdate).noquote()
                << m_file << "was stopped during its trial; the trial goes on at its next start";
    } else if (exitCode == 0 && m_startupDone) {
        // A clean exit after start-up counts as a pass even before the timer ends. m_onTrial is
        // set again because it was cleared above, and pass does nothing without it.
        m_onTrial = true;
        pass();
    } else if (exitCode == 0) {
        // A clean exit before start-up was done keeps its counted start, so repeated early exits
        // reach the start limit.
        writeState(m_file, *marker, kStopped);
        qCInfo(lcUpdate).noquote() << m_file << "ended before its start-up was done (start"
                                   << marker->starts << "of" << kMaxTrialStarts << ")";
    } else {
        // The marker stays "started": the next start puts the previous file back.
        qCWarning(lcUpdate).noquote()
                << m_file << "ended with exit code" << exitCode << "during its trial";
    }
}

void UpdateTrial::pass()
{
    // pass can be reached from the timer, from startupDone and from end. m_onTrial lets only the
    // first of these act.
    m_timer.stop();
    if (!m_onTrial)
        return;
    m_onTrial = false;
    QFile::remove(MarkerPath(m_file));
    qCInfo(lcUpdate).noquote() << m_file << "passed its trial";
    ClearAttention(Attention::kUpdateRolledBack);
}

void BeginUpdateTrial(int trialMs)
{
    // Nothing happens without a suite data folder, or when this process already has a trial.
    if (SuiteDataPath().isEmpty() || processTrial())
        return;
    const QString running = QCoreApplication::applicationFilePath();
    // The trial concerns the program's copy in the suite data folder, named like the running
    // executable, whichever copy is actually running.
    const QString file = SuiteDataPath() + QFileInfo(running).fileName();
    processTrial() = std::make_unique<UpdateTrial>(file);
    processTrial()->setTrialMs(trialMs);
    // The path is resolved before begin, because a rollback may replace or remove the file.
    const QString before = QFileInfo(running).canonicalFilePath();
    // A restart follows only when this process ran from that very file, it was rolled back, and a
    // file is there again. After a removal this process carries on.
    if (processTrial()->begin(running) != UpdateTrial::Start::RolledBack
        || before != QFileInfo(file).canonicalFilePath() || !QFileInfo::exists(file))
        return;
    // This process is the version that failed; the file under it is the previous one again.
    if (NoteRestart(file, QCoreApplication::arguments().mid(1), QDir::currentPath()))
        EndProcess(0);
}

void UpdateTrialStartupDone()
{
    if (processTrial())
        processTrial()->startupDone();
}

void EndUpdateTrial(int exitCode, bool stoppedFromOutside)
{
    if (processTrial())
        processTrial()->end(exitCode, stoppedFromOutside);
    // Its timer goes while the event loop is still there.
    processTrial().reset();
}
