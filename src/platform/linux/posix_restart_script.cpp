/*
 * Builds the POSIX shell script that finishes an update: it waits briefly for the old process,
 * moves new_<name> over the program in the suite folder, then execs it from the current folder
 * with every argument quoted.
 */
#include "platform/restart_script.h"

namespace platform {

// In single quotes, a quote inside written '\'' .
QString quoteForScript(const QString &argument)
{
    QString quoted = argument;
    // Example: it's becomes 'it'\''s', which closes the quote, adds an escaped quote and opens the
    // quote again.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString restartScriptText(const QString &suiteDataPath,
                          const QString &currentPath,
                          const QString &fileName,
                          const QStringList &restartArguments,
                          qint64 pid)
{
    // exec makes the shell become the program; suiteDataPath is joined to fileName with no
    // separator added.
    QString command = QStringLiteral("exec ") + quoteForScript(suiteDataPath + fileName);
    for (const QString &argument : restartArguments)
        command += QLatin1Char(' ') + quoteForScript(argument);
    // A failing cd or mv ends the script with status 1 before anything is started, and -- keeps a
    // name that begins with a dash from being read as an option.
    const QStringList lines = {
            QStringLiteral("#!/bin/sh"),
            // About three seconds for the old process to end; no longer than that.
            QStringLiteral("i=0"),
            // (No wait when the old process became this script.)
            QStringLiteral("while [ \"$$\" != ") + QString::number(pid)
                    + QStringLiteral(" ] && kill -0 ") + QString::number(pid)
                    + QStringLiteral(
                            " 2>/dev/null && [ \"$i\" -lt 30 ]; do sleep 0.1; i=$((i+1)); done"),
            QStringLiteral("cd ") + quoteForScript(suiteDataPath) + QStringLiteral(" || exit 1"),
            QStringLiteral("mv -f -- ") + quoteForScript(QStringLiteral("new_") + fileName)
                    + QLatin1Char(' ') + quoteForScript(fileName) + QStringLiteral(" || exit 1"),
            QStringLiteral("chmod +x -- ") + quoteForScript(fileName),
            QStringLiteral("cd ") + quoteForScript(currentPath) + QStringLiteral(" || exit 1"),
            command,
    };
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString restartScriptSuffix()
{
    return QStringLiteral(".sh");
}

QString restartScriptInterpreter()
{
    return QStringLiteral("/bin/sh");
}

QStringList restartScriptArguments(const QString &scriptPath)
{
    // /bin/sh takes the script path as its only argument.
    return {scriptPath};
}

} // namespace platform
