#pragma once

#include "core/program_version.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <optional>

// A program file the update client puts in place is on trial until it has shown that it runs:
// its start reached "start-up done" and then ran on for the trial time, or ended cleanly after
// it. The trial begins before the hand-over, so a start that finds the file never came up (it
// could not be started, its libraries are missing, it crashed, it ended with an error, it failed
// its trial starts) puts the previous file back and never takes that version again. A stop asked
// for from outside (the service manager, a shutdown) is no failure: the trial goes on at the next
// start. Beside the program file in the suite folder: "<file>.previous" (the proven file it
// replaced), "<file>.trial" (the trial's state) and "<file>.rejected" (the version that failed,
// with "<file>.rejected-file": the identity of the file that failed, so that a corrected file of
// the same version is taken once the server has it).
class UpdateTrial : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTrialMs = 30000;
    // Starts that end before the trial is passed (other than stopped from outside).
    static constexpr int kMaxTrialStarts = 3;

    static QString PreviousPath(const QString &programFile);
    static QString MarkerPath(const QString &programFile);
    // Before `programFile` is replaced: the file there is kept as the previous one, unless it is
    // itself still on trial (the proven file before it stays the one to go back to).
    static void KeepPrevious(const QString &programFile);
    // Once it is replaced by a file of this version and identity: its first runs are on trial.
    static void MarkInstalled(const QString &programFile, qint64 version, const FileIdentity &file);
    // Right before this process hands over to `programFile`: the next start knows the file was
    // about to run, and whether it ever did.
    static void MarkHandedOver(const QString &programFile);
    // Whether the file is still on trial.
    static bool OnTrial(const QString &programFile);
    // The version that failed (0: none); it is not installed again.
    static qint64 RejectedVersion(const QString &programFile);
    // The identity of the file of that version that failed, when it is known.
    static std::optional<FileIdentity> RejectedFile(const QString &programFile);
    // Remembers a version that failed without ever being installed (its self-test).
    static void Reject(const QString &programFile, qint64 version, const FileIdentity &file);
    // A file on trial failed: the previous file goes back in its place (without one the file is
    // removed, so that the installed program runs), and its version is rejected.
    static void RollBack(const QString &programFile, const QString &why);

    enum class Start {
        Normal,
        OnTrial,    // this is one of the new file's trial runs
        RolledBack, // a failed file was undone
    };

    explicit UpdateTrial(const QString &programFile, QObject *parent = nullptr);
    void setTrialMs(int ms) { m_timer.setInterval(ms); }
    // At start; `runningProgram` is this process's file.
    Start begin(const QString &runningProgram);
    // The start-up reached its end ("start-up done").
    void startupDone();
    // The process ends with `exitCode`; stoppedFromOutside: the service manager or the system
    // asked it to.
    void end(int exitCode, bool stoppedFromOutside);
    bool onTrial() const { return m_onTrial; }

private:
    void timeUp();
    void pass();

    QString m_file;
    QTimer m_timer;
    bool m_onTrial = false;
    bool m_timeUp = false;
    bool m_startupDone = false;
};

// The process's trial for its own file in the suite folder, begun once that folder is known.
// When a roll-back put the previous file back under this very process, that file is started in
// this one's place with the same arguments.
void BeginUpdateTrial(int trialMs = UpdateTrial::kTrialMs);
void UpdateTrialStartupDone();
void EndUpdateTrial(int exitCode, bool stoppedFromOutside = false);
