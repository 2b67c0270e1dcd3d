/*
 * Drives a private PostgreSQL cluster through pg_cluster.sh. Each command runs the script under
 * bash for up to two minutes and returns its standard output. Construction expects at least two
 * lines: the cluster directory, then a space-separated key=value conninfo. The port, user and
 * password are taken from that conninfo to build the ADO string. With fewer lines m_dir stays
 * empty and running() is false.
 */
#include "support/own_server.h"

#include <QHash>
#include <QProcess>

OwnServer::OwnServer()
{
    const QStringList lines
            = run({QStringLiteral("start")}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.size() < 2)
        return;
    m_dir = lines.at(0);
    m_conninfo = lines.at(1);
    QHash<QString, QString> values;
    const QStringList pairs = m_conninfo.split(QLatin1Char(' '));
    for (const QString &pair : pairs)
        values.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    m_port = values.value(QStringLiteral("port"));
    m_connectionString = QStringLiteral("Provider=PostgreSQL;Password=%1;User ID=%2;Initial "
                                        "Catalog=postgres;Data Source=127.0.0.1:%3")
                                 .arg(values.value(QStringLiteral("password")),
                                      values.value(QStringLiteral("user")),
                                      m_port);
}

OwnServer::~OwnServer()
{
    if (!m_dir.isEmpty())
        run({QStringLiteral("remove"), m_dir});
}

void OwnServer::stop()
{
    run({QStringLiteral("stop"), m_dir});
}

void OwnServer::start()
{
    // Restart passes the stored port so the server comes back where existing connection strings
    // point.
    run({QStringLiteral("restart"), m_dir, m_port});
}

void OwnServer::pause()
{
    run({QStringLiteral("pause"), m_dir});
}

void OwnServer::resume()
{
    run({QStringLiteral("resume"), m_dir});
}

QString OwnServer::run(QStringList arguments)
{
    QProcess script;
    arguments.prepend(QStringLiteral(NUVO_SOURCE_DIR "/tests/support/pg_cluster.sh"));
    script.start(QStringLiteral("bash"), arguments);
    script.waitForFinished(120000);
    return QString::fromUtf8(script.readAllStandardOutput());
}
