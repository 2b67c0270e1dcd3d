#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

// Starts a program detached from this one, handing it none of this process's open handles
// (a sleep lock or a database socket must not live on in a helper program). The process id
// goes to pid when given. False when it could not be started.
bool startDetachedProgram(const QString &program, const QStringList &arguments, qint64 *pid);

// Becomes program in this very process (same process id, working folder folder), handing it
// none of this process's open handles. Returns only where this cannot be done (Windows, or the
// program would not start): the caller then starts the program beside this one.
void replaceThisProcess(const QString &program,
                        const QStringList &arguments,
                        const QString &folder);

// The file name of a program of the suite on this system ("nuvo-progress", "nuvo-progress.exe").
QString executableFileName(const QString &baseName);

// Keeps this process's open handles from every program it starts from now on (a program started
// with QProcess included).
void keepHandlesFromChildren();

// Raises this process's limit of open files (sockets included) as far as it may go and returns
// the limit now in force; -1 when the system sets none this way.
qint64 raiseOpenFileLimit();

// Tells when another process has ended. Emits ended() once, also when the process was gone
// before the watch began.
class ProcessWatch : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual qint64 processId() const = 0;

signals:
    void ended();
};
std::unique_ptr<ProcessWatch> watchProcess(qint64 pid, QObject *parent = nullptr);

} // namespace platform
