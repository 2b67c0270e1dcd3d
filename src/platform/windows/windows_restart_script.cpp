/*
 * Builds the cmd script that finishes an update on Windows: it polls the old process by id for up
 * to thirty rounds, moves new_<name> over the program in the suite folder and starts it from the
 * current folder.
 */
#include "platform/restart_script.h"

namespace platform {

// In double quotes; cmd expands %NAME% even there, so a percent sign is doubled, and a double
// quote inside is written twice.
QString quoteForScript(const QString &argument)
{
    QString quoted = argument;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // Example: 50% a"b becomes "50%% a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString restartScriptText(const QString &suiteDataPath,
                          const QString &currentPath,
                          const QString &fileName,
                          const QStringList &restartArguments,
                          qint64 pid)
{
    const QString process = QString::number(pid);
    // start takes a first quoted argument as the window title, so an empty title goes first; the
    // program then runs on its own and the script ends after this line.
    QString command = QStringLiteral("start \"\" ") + quoteForScript(suiteDataPath + fileName);
    for (const QString &argument : restartArguments)
        command += QLatin1Char(' ') + quoteForScript(argument);
    // tasklist filtered by the id is piped to find, which fails once the id no longer appears and
    // jumps to the move; a ping with a 100 ms wait serves as the pause between rounds.
    const QStringList lines = {
            QStringLiteral("@echo off"),
            // About three seconds for the old process to end; no longer than that.
            QStringLiteral("set i=0"),
            QStringLiteral(":wait"),
            QStringLiteral("tasklist /NH /FI \"PID eq ") + process + QStringLiteral("\" | find \"")
                    + process + QStringLiteral("\" >NUL || goto moved"),
            QStringLiteral("if %i% GEQ 30 goto moved"),
            QStringLiteral("set /a i+=1"),
            QStringLiteral("ping -n 1 -w 100 192.0.2.1 >NUL"),
            QStringLiteral("goto wait"),
            QStringLiteral(":moved"),
            QStringLiteral("cd /d ") + quoteForScript(suiteDataPath)
                    + QStringLiteral(" || exit /b 1"),
            QStringLiteral("move /y ") + quoteForScript(QStringLiteral("new_") + fileName)
                    + QLatin1Char(' ') + quoteForScript(fileName)
                    + QStringLiteral(" >NUL || exit /b 1"),
            QStringLiteral("cd /d ") + quoteForScript(currentPath)
                    + QStringLiteral(" || exit /b 1"),
            command,
    };
    // cmd expects CRLF line ends.
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString restartScriptSuffix()
{
    return QStringLiteral(".cmd");
}

QString restartScriptInterpreter()
{
    return QStringLiteral("cmd.exe");
}

QStringList restartScriptArguments(const QString &scriptPath)
{
    // /d skips the AutoRun commands and /c runs the script and then exits.
    return {QStringLiteral("/d"), QStringLiteral("/c"), scriptPath};
}

} // namespace platform
