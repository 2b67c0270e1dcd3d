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
    void toAnsi_data();
    void toAnsi();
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

// Wire and file texts: a character the ANSI page lacks becomes "?", as the workstation's own
// conversion gives it, never the converter's substitute byte 1A.
void TestCodePages::toAnsi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("ansi");
    QTest::addRow("Swedish and currency")
            << QStringLiteral("¤PATIENTIVANTRUM:Åsa€")
            << hex("A4 50 41 54 49 45 4E 54 49 56 41 4E 54 52 55 4D 3A C5 73 61 80");
    QTest::addRow("letters the page lacks")
            << QStringLiteral("Łódź 東") << hex("3F F3 64 3F 20 3F");
    QTest::addRow("control bytes") << QStringLiteral("\x1a\r\n") << hex("1A 0D 0A");
}

void TestCodePages::toAnsi()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, ansi);
    QCOMPARE(platform::toAnsi(text).toHex(' '), ansi.toHex(' '));
}

QTEST_GUILESS_MAIN(TestCodePages)
#include "test_codepages.moc"
