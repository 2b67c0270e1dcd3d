/*
 * Sends every Qt log message through one handler, which writes either to the systemd journal
 * through standard error or to a rotating nuvo.log file. install chooses the destination under the
 * same mutex that guards each write, and it keeps the handler it replaced so that uninstall can
 * put it back. Each message is flattened to one line of category, level and text, and the file
 * copy adds a timestamp. A fatal message aborts the process after it is written.
 */
#include "core/kiosk_log.h"

#include "platform/known_folders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>

#include <cstdio>

Q_LOGGING_CATEGORY(lcStartup, "nuvo.startup")
Q_LOGGING_CATEGORY(lcDb, "nuvo.db")
Q_LOGGING_CATEGORY(lcCheckIn, "nuvo.checkin")
Q_LOGGING_CATEGORY(lcOffline, "nuvo.offline")
Q_LOGGING_CATEGORY(lcPeer, "nuvo.peer")
Q_LOGGING_CATEGORY(lcSettings, "nuvo.settings")
Q_LOGGING_CATEGORY(lcAdmin, "nuvo.admin")
Q_LOGGING_CATEGORY(lcProgress, "nuvo.progress")
Q_LOGGING_CATEGORY(lcBooking, "nuvo.booking")
Q_LOGGING_CATEGORY(lcPrint, "nuvo.print")
Q_LOGGING_CATEGORY(lcUpdate, "nuvo.update")
Q_LOGGING_CATEGORY(lcAttention, "nuvo.attention")
Q_LOGGING_CATEGORY(lcBoxes, "nuvo.boxes")
Q_LOGGING_CATEGORY(lcScreen, "nuvo.screen")

namespace {

QMutex g_mutex;
QString g_filePath;
bool g_journal = false;
// The handler found by the first install. A repeated install does not overwrite it with this
// file's own handler.
QtMessageHandler g_previous = nullptr;

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        return "fatal";
    }
    // Reached only for a value outside the enum, which is treated as info.
    return "info";
}

// The syslog priority prefix that systemd reads off each line of a service's standard error.
int journalPriority(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 7;
    case QtInfoMsg:
        return 6;
    case QtWarningMsg:
        return 4;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 2;
    }
    return 6;
}

QString logLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    QString text = message;
    // Turns line breaks into spaces so that one message stays one file line and one journal entry.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    return category + QLatin1Char(' ') + QLatin1String(levelName(type)) + QStringLiteral(": ")
           + text;
}

// nuvo.log becomes nuvo.log.1, which becomes nuvo.log.2, and so on; the oldest goes.
void rotate(const QString &path)
{
    // Deletes the highest-numbered file first to free its name, then renames from high to low so
    // that no rename overwrites the next file. With kKeptFiles 3, .3 is deleted, .2 becomes .3, .1
    // becomes .2, and the log becomes .1.
    QFile::remove(path + QLatin1Char('.') + QString::number(KioskLog::kKeptFiles));
    for (int i = KioskLog::kKeptFiles - 1; i >= 1; --i) {
        QFile::rename(path + QLatin1Char('.') + QString::number(i),
                      path + QLatin1Char('.') + QString::number(i + 1));
    }
    QFile::rename(path, path + QStringLiteral(".1"));
}

void appendToFile(const QString &line)
{
    QFile file(g_filePath);
    // Checks the size before opening, so a single write can carry the file over the limit; the
    // rotation then happens on the next message.
    if (file.size() >= KioskLog::kMaxFileBytes)
        rotate(g_filePath);
    // A file that cannot be opened means the message is dropped.
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    const QString stamped = QDateTime::currentDateTime().toString(Qt::ISODateWithMs)
                            + QLatin1Char(' ') + line + QLatin1Char('\n');
    file.write(stamped.toUtf8());
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QString line = logLine(type, context, message);
    {
        QMutexLocker locker(&g_mutex);
        // Starts the line with the priority in angle brackets, so a warning becomes "<4>nuvo.boxes
        // warning: ..." and systemd gives the entry that level.
        if (g_journal) {
            std::fprintf(stderr, "<%d>%s\n", journalPriority(type), line.toUtf8().constData());
            std::fflush(stderr);
        } else if (!g_filePath.isEmpty()) {
            appendToFile(line);
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

QString MaskPersonalNumber(const QString &number)
{
    // Four characters or fewer are masked entirely, so "1234" becomes "****". A twelve-character
    // number keeps its last four behind eight stars.
    if (number.size() <= 4)
        return QString(number.size(), QLatin1Char('*'));
    return QString(number.size() - 4, QLatin1Char('*')) + number.right(4);
}

bool KioskLog::toJournal()
{
    // systemd sets JOURNAL_STREAM to the device and inode of the stream it connected.
    return qEnvironmentVariableIsSet("JOURNAL_STREAM");
}

void KioskLog::install(const QString &folder)
{
    QMutexLocker locker(&g_mutex);
    g_journal = toJournal();
    g_filePath.clear();
    if (!g_journal) {
        // An empty folder argument falls back to the suite data folder. If neither gives a folder
        // that can be created, g_filePath stays empty and the handler writes nothing.
        const QString base = folder.isEmpty() ? platform::suiteDataFolder() : folder;
        if (!base.isEmpty() && QDir().mkpath(base))
            g_filePath = QDir(base).filePath(QStringLiteral("nuvo.log"));
    }
    const QtMessageHandler previous = qInstallMessageHandler(handler);
    // Skipping this handler itself stops uninstall from reinstalling it after two calls to
    // install.
    if (previous != handler)
        g_previous = previous;
}

void KioskLog::uninstall()
{
    QMutexLocker locker(&g_mutex);
    // g_previous may be null, which makes Qt restore its default handler.
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_filePath.clear();
}

QString KioskLog::filePath()
{
    QMutexLocker locker(&g_mutex);
    return g_filePath;
}
