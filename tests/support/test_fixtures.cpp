/*
 * Small test helpers: ports are picked or probed by letting a throwaway QTcpServer listen, and
 * files are written or read whole in a single call.
 */
#include "support/test_fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

quint16 FreePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a port; the probe closes on return, so the port is free again.
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

bool PortIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, port);
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when the file opened and every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadWholeFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
