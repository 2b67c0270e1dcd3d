/*
 * Maps a port number to its device, letting VX_COMPORT_<n> override the system name; port 3 reads
 * VX_COMPORT_3 first.
 */
#include "platform/serial_ports.h"

namespace platform {

QString serialPortDevice(int portNumber)
{
    if (portNumber < 1)
        return {};
    const QByteArray variable = "VX_COMPORT_" + QByteArray::number(portNumber);
    const QString configured = qEnvironmentVariable(variable.constData());
    if (!configured.isEmpty())
        return configured;
    return systemSerialPortDevice(portNumber);
}

} // namespace platform
