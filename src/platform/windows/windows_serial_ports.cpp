/*
 * Names serial port n COM<n> and asks the communications driver how many bytes still wait in its
 * output queue.
 */
#include "platform/serial_ports.h"

#include <windows.h>

namespace platform {

QString systemSerialPortDevice(int portNumber)
{
    return QStringLiteral("COM%1").arg(portNumber);
}

// The communications driver's output queue.
qint64 serialDriverPendingBytes(qintptr handle)
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!::ClearCommError(reinterpret_cast<HANDLE>(handle), &errors, &status))
        return 0;
    return status.cbOutQue;
}

} // namespace platform
