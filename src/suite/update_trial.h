#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// A program file the update client puts in place is on trial: its first run has to last a while
// or end cleanly. A start that finds the trial of a run that failed puts the previous file back
// and never takes that version again. Beside the program file in the suite folder:
// "<file>.previous" (the file it replaced), "<file>.trial" (installed, then started) and
// "<file>.rejected" (the version number that failed).
class UpdateTrial : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTrialMs = 30000;

    static QString PreviousPath(const QString &programFile);
    // Before `programFile` is replaced: the file there is kept as the previous one.
    static void KeepPrevious(const QString &programFile);
    // Once it is replaced: its first run is on trial.
    static void MarkInstalled(const QString &programFile);
    // The version that failed its trial (0: none); it is not installed again.
    static qint64 RejectedVersion(const QString &programFile);

    enum class Start {
        Normal,
        OnTrial,    // this is the new file's first run
        RolledBack, // a failed run was undone
    };

    explicit UpdateTrial(const QString &programFile, QObject *parent = nullptr);
    void setTrialMs(int ms) { m_timer.setInterval(ms); }
    // At start; `runningProgram` is this process's file.
    Start begin(const QString &runningProgram);
    // The process ends with `exitCode`: a clean end passes the trial.
    void end(int exitCode);
    bool onTrial() const { return m_onTrial; }

private:
    void pass();
    void rollBack();

    QString m_file;
    QTimer m_timer;
    bool m_onTrial = false;
};

// The process's trial for its own file in the suite folder, begun once that folder is known.
// When a roll-back put the previous file back under this very process, that file is started in
// this one's place with the same arguments.
void BeginUpdateTrial();
void EndUpdateTrial(int exitCode);
