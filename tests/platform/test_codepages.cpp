#include "platform/codepages.h"

#include <QTest>

namespace {
QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}
} // namespace

class TestCodePages : public QObject
{
    Q_OBJECT

private slots:
    void ansiToOem_data();
    void ansiToOem();
    void oemRoundTrip();
};

void TestCodePages::ansiToOem_data()
{
    QTest::addColumn<QByteArray>("ansi");
    QTest::addColumn<QByteArray>("oem");

    QTest::addRow("ASCII") << QByteArray("Tid: 08:30") << QByteArray("Tid: 08:30");
    QTest::addRow("Swedish letters") << hex("C5 C4 D6 E5 E4 F6 E9") << hex("8F 8E 99 86 84 94 82");
    // The converter's IBM tables swap these for PC graphics; a printer needs them as they are.
    QTest::addRow("control bytes")
            << hex("00 09 0D 0A 1A 1B 1C 1D 7F") << hex("00 09 0D 0A 1A 1B 1C 1D 7F");
    QTest::addRow("character the OEM page lacks") << hex("80 A4") << hex("3F CF");
}

void TestCodePages::ansiToOem()
{
    QFETCH(QByteArray, ansi);
    QFETCH(QByteArray, oem);

    QCOMPARE(platform::ansiToOem(ansi).toHex(' '), oem.toHex(' '));
}

void TestCodePages::oemRoundTrip()
{
    const QString text = QStringLiteral("\x1a\x1c\x7f Åsa Ärlemark, Ödeshög");
    const QByteArray oem = platform::toOem(text);

    QCOMPARE(oem.left(3).toHex(' '), QByteArray("1a 1c 7f"));
    QCOMPARE(platform::fromOem(oem), text);
}

QTEST_GUILESS_MAIN(TestCodePages)
#include "test_codepages.moc"
