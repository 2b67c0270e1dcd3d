#include "platform/serial_ports.h"

#include <sys/ioctl.h>
#include <termios.h>

namespace platform {

// COM1 is the first on-board UART.
QString systemSerialPortDevice(int portNumber)
{
    return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
}

// The tty layer's output queue; a pseudo-terminal reports none.
qint64 serialDriverPendingBytes(qintptr handle)
{
    int queued = 0;
    if (handle < 0 || ::ioctl(static_cast<int>(handle), TIOCOUTQ, &queued) != 0)
        return 0;
    return queued;
}

} // namespace platform
