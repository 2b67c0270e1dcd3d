/*
 * Checks the suite cipher against fixed answers and against its own inverse. keyFromHex turns a
 * hex string into a 16-byte key, and the slots encrypt text to Base64 and back, check that output
 * grows in whole 8-byte blocks, and check that the block transform comes down to a fixed XOR for
 * each key. Malformed Base64 and malformed block data must each be refused with a named error. The
 * last slot checks that the process-wide cipher functions refuse to work until CreateSuiteCipher
 * has installed a key, so it relies on running after the slots that use only local instances.
 */
#include "core/blowfish_tables.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "support/test_errors.h"

#include <QTest>
#include <QtEndian>

namespace {

TKey128 keyFromHex(const QByteArray &hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    TKey128 key{};
    // Bytes beyond the decoded input stay zero because the key starts value-initialised.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

const QByteArray kCountingKey = "000102030405060708090A0B0C0D0E0F";

} // namespace

class TestSuiteCipher : public QObject
{
    Q_OBJECT
private slots:
    void initialTablesAreTheDigitsOfPi();
    void knownAnswers_data();
    void knownAnswers();
    void outputLength_data();
    void outputLength();
    void roundTrip_data();
    void roundTrip();
    void outsideTheCodePage();
    void blockTransformIsAFixedXor();
    void rejectsBadCiphertext_data();
    void rejectsBadCiphertext();
    void sharedCipherNeedsItsKey();
};

void TestSuiteCipher::initialTablesAreTheDigitsOfPi()
{
    // Only the first and last entries of P and one corner of each S table are pinned, not the
    // whole tables.
    QCOMPARE(blowfish_init::P[0], 0x243F6A88u);
    QCOMPARE(blowfish_init::P[17], 0x8979FB1Bu);
    QCOMPARE(blowfish_init::S[0][0], 0xD1310BA6u);
    QCOMPARE(blowfish_init::S[1][0], 0x4B7A70E9u);
    QCOMPARE(blowfish_init::S[2][0], 0xE93D5A68u);
    QCOMPARE(blowfish_init::S[3][255], 0x3AC372E6u);
}

// Computed with an independent reading of the cipher (key schedule from the Blowfish tables,
// the round structure that takes F of the starting words, the count block, Windows-1252 text).
void TestSuiteCipher::knownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("cipher");
    // Even empty input gives one full block, 8 bytes or 12 Base64 characters.
    QTest::addRow("counting key, empty")
            << kCountingKey << QString() << QStringLiteral("fny0aSNv4oo=");
    QTest::addRow("counting key, one block") << kCountingKey << QStringLiteral("ABCDEFGH")
                                             << QStringLiteral("Pz73LWYppcJ+fLRpI2/iig==");
    QTest::addRow("counting key, Swedish letters and currency sign")
            << kCountingKey << QStringLiteral("Åsa Öberg ¤ 1234")
            << QStringLiteral("uw/VSfUNh/gZXBBJEl3Rvn58tGkjb+KK");
    // Seven bytes still fit in one block next to its count byte; nine bytes need a second block.
    QTest::addRow("counting key, seven")
            << kCountingKey << QStringLiteral("xxxxxxx") << QStringLiteral("BgTMEVsXmo0=");
    QTest::addRow("counting key, nine") << kCountingKey << QStringLiteral("yyyyyyyyy")
                                        << QStringLiteral("BwXNEFoWm/MHfLRpI2/iiw==");
    // The suite key's bytes are turned into hex so that these rows pass through the same
    // keyFromHex path as the counting-key rows.
    const QByteArray suite
            = QByteArray::fromRawData(reinterpret_cast<const char *>(SuiteKey().data()), 16)
                      .toHex();
    QTest::addRow("suite key, empty") << suite << QString() << QStringLiteral("JSj7M0sArKM=");
    QTest::addRow("suite key, user name")
            << suite << QStringLiteral("nuvo_kiosk") << QStringLiteral("S12NXBRrxcxWQ/szSwCsoQ==");
    QTest::addRow("suite key, password with å ä ö") << suite << QStringLiteral("Kiosk-4500-ÅÄÖ")
                                                    << QStringLiteral("bkGUQCAtmJYVGNb2j9aspQ==");
}

void TestSuiteCipher::knownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QString, plain);
    QFETCH(QString, cipher);
    const VeltrixCipher suiteCipher(keyFromHex(key));
    // Both directions are checked, so each answer also proves that decryption restores the
    // original text.
    QCOMPARE(suiteCipher.EncryptString(plain), cipher);
    QCOMPARE(suiteCipher.DecryptString(cipher), plain);
}

void TestSuiteCipher::outputLength_data()
{
    QTest::addColumn<int>("plainLength");
    QTest::addColumn<int>("base64Length");
    // The cipher output is 8 * (n / 8 + 1) bytes. For example, 15 bytes give 16, which is 24
    // Base64 characters, and 16 bytes give 24, which is 32 characters.
    QTest::addRow("empty: one block") << 0 << 12;
    QTest::addRow("7 bytes: one block") << 7 << 12;
    QTest::addRow("8 bytes: two blocks") << 8 << 24;
    QTest::addRow("15 bytes: two blocks") << 15 << 24;
    QTest::addRow("16 bytes: three blocks") << 16 << 32;
}

void TestSuiteCipher::outputLength()
{
    QFETCH(int, plainLength);
    QFETCH(int, base64Length);
    const VeltrixCipher suiteCipher(SuiteKey());
    const QString encrypted = suiteCipher.EncryptString(QString(plainLength, QLatin1Char('k')));
    QCOMPARE(encrypted.size(), base64Length);
    QCOMPARE(suiteCipher.encryptBytes(QByteArray(plainLength, 'k')).size(),
             8 * (plainLength / 8 + 1));
}

void TestSuiteCipher::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("expected");
    QTest::addRow("empty") << QString() << QString();
    QTest::addRow("å ä ö ¤") << QStringLiteral("å ä ö ¤") << QStringLiteral("å ä ö ¤");
    // The euro sign lies outside Latin-1 but inside the Windows-1252 code page, so it must survive
    // the round trip as well.
    QTest::addRow("upper-case Å Ä Ö and €") << QStringLiteral("ÅÄÖ €") << QStringLiteral("ÅÄÖ €");
    QTest::addRow("exactly eight") << QStringLiteral("åäöÅÄÖ¤x") << QStringLiteral("åäöÅÄÖ¤x");
    QTest::addRow("long text") << QString(1000, QChar(0xE5)) << QString(1000, QChar(0xE5));
}

void TestSuiteCipher::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(QString, expected);
    const VeltrixCipher suiteCipher(SuiteKey());
    QCOMPARE(suiteCipher.DecryptString(suiteCipher.EncryptString(plain)), expected);
}

// Every F term enters its word an even number of times: the transform is a fixed XOR per key.
// Characters the ANSI code page lacks are replaced; the others and the length survive.
void TestSuiteCipher::outsideTheCodePage()
{
    const VeltrixCipher suiteCipher(SuiteKey());
    const QString back
            = suiteCipher.DecryptString(suiteCipher.EncryptString(QStringLiteral("Łódź")));
    QCOMPARE(back.size(), 4);
    QCOMPARE(back.mid(1, 2), QStringLiteral("ód"));
    QVERIFY(back.at(0) != QChar(0x0141));
}

void TestSuiteCipher::blockTransformIsAFixedXor()
{
    const VeltrixCipher suiteCipher(keyFromHex(kCountingKey));
    // Encrypting the zero block gives the key's fixed XOR pair. Every other block must differ from
    // its input by exactly that pair, and decryptBlock must undo the change.
    std::uint32_t l0 = 0, r0 = 0;
    suiteCipher.encryptBlock(l0, r0);
    for (const auto &[left, right] :
         {std::pair<std::uint32_t, std::uint32_t>{0x01234567u, 0x89ABCDEFu},
          {0xFFFFFFFFu, 0x00000001u},
          {0xDEADBEEFu, 0x0BADF00Du}}) {
        std::uint32_t l = left, r = right;
        suiteCipher.encryptBlock(l, r);
        QCOMPARE(l ^ left, l0);
        QCOMPARE(r ^ right, r0);
        suiteCipher.decryptBlock(l, r);
        QCOMPARE(l, left);
        QCOMPARE(r, right);
    }
}

void TestSuiteCipher::rejectsBadCiphertext_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<QString>("error");
    const QString base64 = QStringLiteral("Invalid Base64 Character");
    const QString format = QStringLiteral("Invalid file format");
    // Any character outside the Base64 alphabet, whether below '+', above 'z', a line break or
    // inside that range, gives the Base64 error.
    QTest::addRow("character below +") << QStringLiteral("S12N XBRrxcxWQ/sz") << base64;
    QTest::addRow("character above z") << QStringLiteral("S12N~BRrxcxWQ/sz") << base64;
    QTest::addRow("line break") << QStringLiteral("S12NXBRr\nxcxWQ/sz") << base64;
    QTest::addRow("in range, not Base64") << QStringLiteral("S12N:BRrxcxWQ/sz") << base64;
    // Decoded lengths of 0, 3 or 9 bytes are not whole blocks, so they give the format error
    // instead.
    QTest::addRow("empty") << QString() << format;
    QTest::addRow("three bytes") << QStringLiteral("AAAA") << format;
    QTest::addRow("nine bytes") << QStringLiteral("JSj7M0sArKMA") << format;

    // A final block whose count byte says 9: impossible from the encrypting side.
    const VeltrixCipher suiteCipher(SuiteKey());
    // A valid one-block ciphertext is built, decrypted, given 9 in the top byte of its right word
    // and encrypted again. The words are read and written little-endian, as the cipher's block
    // layout needs.
    QByteArray block = suiteCipher.encryptBytes(QByteArray(7, 'a'));
    std::uint32_t l = qFromLittleEndian<std::uint32_t>(block.constData());
    std::uint32_t r = qFromLittleEndian<std::uint32_t>(block.constData() + 4);
    suiteCipher.decryptBlock(l, r);
    r = (r & 0x00FFFFFFu) | (9u << 24);
    suiteCipher.encryptBlock(l, r);
    qToLittleEndian(l, block.data());
    qToLittleEndian(r, block.data() + 4);
    QTest::addRow("count byte above 7") << QString::fromLatin1(block.toBase64()) << format;
}

void TestSuiteCipher::rejectsBadCiphertext()
{
    QFETCH(QString, cipher);
    QFETCH(QString, error);
    const VeltrixCipher suiteCipher(SuiteKey());
    // errorOf runs the call and gives the error text it raised, which is compared with the
    // expected message.
    QCOMPARE(errorOf([&] { suiteCipher.DecryptString(cipher); }), error);
}

void TestSuiteCipher::sharedCipherNeedsItsKey()
{
    // Nothing earlier in this process may create the shared cipher; the other slots only build
    // local instances.
    QVERIFY(!SuiteCipherCreated());
    QVERIFY(!errorOf([] { EncryptString(QStringLiteral("x")); }).isEmpty());
    CreateSuiteCipher(SuiteKey());
    // The result equals the suite-key user-name answer in knownAnswers, so the shared cipher uses
    // the key exactly as given.
    QCOMPARE(EncryptString(QStringLiteral("nuvo_kiosk")),
             QStringLiteral("S12NXBRrxcxWQ/szSwCsoQ=="));
    QCOMPARE(DecryptString(QStringLiteral("S12NXBRrxcxWQ/szSwCsoQ==")),
             QStringLiteral("nuvo_kiosk"));
}

QTEST_GUILESS_MAIN(TestSuiteCipher)
#include "test_suite_cipher.moc"
