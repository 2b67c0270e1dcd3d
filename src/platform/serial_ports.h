#pragma once

#include <QString>
#include <QtGlobal>

// Serial ports as the suite numbers them: port 1 is COM1.
namespace platform {

// The device that serial port number n opens: $VX_COMPORT_<n> when set, else the system's own
// device for the number. Empty for numbers below 1, which name no port.
QString serialPortDevice(int portNumber);

// The system's device for port number n (1 or more), without the override.
QString systemSerialPortDevice(int portNumber);

// Bytes the driver still holds for sending on an open port (the handle of QSerialPort::handle()),
// beyond what the port object itself has queued. 0 when the driver cannot tell.
qint64 serialDriverPendingBytes(qintptr handle);

} // namespace platform
