#pragma once

#include <QString>
#include <QStringList>

// The script that finishes a program update once the running program has ended: the running
// file cannot be replaced under itself, so the new version waits beside it as "new_" + name.
// The script waits for the old process (pid) to end (about three seconds, no longer), moves the
// new file over the old one in the suite folder and starts it from the installation folder with
// the restart arguments. A POSIX shell script on Linux, a command script on Windows.
namespace platform {

// One argument for the script, quoted so that nothing in it is ever run or expanded.
QString quoteForScript(const QString &argument);

QString restartScriptText(const QString &suiteDataPath,
                          const QString &currentPath,
                          const QString &fileName,
                          const QStringList &restartArguments,
                          qint64 pid);

// The script file's extension, with its dot.
QString restartScriptSuffix();

// The program that runs a script, and its arguments for the script at scriptPath.
QString restartScriptInterpreter();
QStringList restartScriptArguments(const QString &scriptPath);

} // namespace platform
