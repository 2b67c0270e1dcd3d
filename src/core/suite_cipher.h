#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstdint>

// The key of the suite cipher: 16 bytes.
using TKey128 = std::array<std::uint8_t, 16>;

// The suite's key, the same the administration tools encrypt the login table with.
// Built at run time from the constants the build was given (NUVO_SUITE_KEY).
TKey128 SuiteKey();

// The cipher the suite keeps and sends its secrets with: Blowfish tables and key schedule,
// eight bytes at a time in codebook order, and a final block carrying the count of the bytes
// left over. Its transform is the suite's own and is kept bit for bit, since stored logins,
// update files and the relay's texts rely on it.
class VeltrixCipher
{
public:
    explicit VeltrixCipher(const TKey128 &key);

    // Stream layer: 8 * (n / 8 + 1) bytes out for n bytes in.
    QByteArray encryptBytes(QByteArrayView plain) const;
    // Throws SuiteError "Invalid file format" for a length that is not a whole number of
    // blocks, an empty text, or a final block whose count is above 7.
    QByteArray decryptBytes(QByteArrayView cipher) const;

    // Text layer: ANSI code page, stream layer, standard Base64.
    QString EncryptString(const QString &text) const;
    // Throws SuiteError "Invalid Base64 Character" or "Invalid file format".
    QString DecryptString(const QString &text) const;

    // Whole blocks only (a multiple of 8 bytes), in place and without the count block: for
    // data that arrives in pieces, whose last block is handled by decryptBytes.
    void encryptWholeBlocks(QByteArray &bytes) const { transformBlocks(bytes, true); }
    void decryptWholeBlocks(QByteArray &bytes) const { transformBlocks(bytes, false); }

    void encryptBlock(std::uint32_t &left, std::uint32_t &right) const;
    void decryptBlock(std::uint32_t &left, std::uint32_t &right) const;

private:
    std::uint32_t f(std::uint32_t x) const;
    void transformBlocks(QByteArray &bytes, bool encrypt) const;

    std::array<std::uint32_t, 18> m_p;
    std::array<std::array<std::uint32_t, 256>, 4> m_s;
};

// The one shared cipher of the process; start-up creates it with the main window's key.
void CreateSuiteCipher(const TKey128 &key);
bool SuiteCipherCreated();
// Throws SuiteError when the cipher has not been created yet.
const VeltrixCipher &SuiteCipher();

QString EncryptString(const QString &text);
QString DecryptString(const QString &text);
