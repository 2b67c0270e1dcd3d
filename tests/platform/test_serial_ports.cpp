/*
 * Checks how a COM port number maps to a device path. Port n becomes /dev/ttyS(n-1), and
 * VX_COMPORT_3 replaces only port 3's path. Port 0 and negative ports give an empty string.
 */
#include "platform/serial_ports.h"

#include <QTest>

class TestSerialPorts : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void serialPortDevice_data();
    void serialPortDevice();
};

void TestSerialPorts::cleanup()
{
    // Unset after every row, so an override does not reach the next row.
    qunsetenv("VX_COMPORT_3");
}

void TestSerialPorts::serialPortDevice_data()
{
    QTest::addColumn<int>("portNumber");
    QTest::addColumn<QByteArray>("override");
    QTest::addColumn<QString>("expected");

    QTest::addRow("COM1") << 1 << QByteArray() << "/dev/ttyS0";
    QTest::addRow("COM12") << 12 << QByteArray() << "/dev/ttyS11";
    QTest::addRow("COM3 overridden") << 3 << QByteArray("/dev/ttyUSB0") << "/dev/ttyUSB0";
    QTest::addRow("override of another port") << 4 << QByteArray("/dev/ttyUSB0") << "/dev/ttyS3";
    QTest::addRow("port 0") << 0 << QByteArray() << "";
    QTest::addRow("negative port") << -2 << QByteArray() << "";
}

void TestSerialPorts::serialPortDevice()
{
    QFETCH(int, portNumber);
    QFETCH(QByteArray, override);
    QFETCH(QString, expected);
    // An empty override leaves the variable unset for the row.
    if (!override.isEmpty())
        qputenv("VX_COMPORT_3", override);

    QCOMPARE(platform::serialPortDevice(portNumber), expected);
}

QTEST_GUILESS_MAIN(TestSerialPorts)
#include "test_serial_ports.moc"
