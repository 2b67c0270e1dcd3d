/*
 * Implements the suite's block cipher on Blowfish tables, the byte and Base64 text layers above
 * it, and the one process-wide instance. The constructor's key schedule calls encryptBlock on the
 * very tables it is filling, so the schedule and the round function together fix every entry.
 * encryptBytes adds the final count block and decryptBytes checks and strips it, both over
 * transformBlocks. CreateSuiteCipher must run before SuiteCipher or the free EncryptString and
 * DecryptString, which throw until then.
 */
#include "core/suite_cipher.h"

#include "core/blowfish_tables.h"
#include "core/suite_error.h"
#include "platform/codepages.h"

#include <QtEndian>

#include <memory>

#ifndef NUVO_SUITE_KEY
#error "NUVO_SUITE_KEY (32 hexadecimal digits) must be defined by the build"
#endif

namespace {

constexpr int hexDigit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
}

// The parameter type takes exactly 32 characters plus the terminator, so the build fails here
// unless NUVO_SUITE_KEY is a 32-character string literal. Each byte is two digits, high first:
// "a7" gives 10 * 16 + 7 = 167.
constexpr TKey128 keyFromHex(const char (&hex)[33])
{
    TKey128 key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = std::uint8_t(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
    return key;
}

constexpr TKey128 kSuiteKey = keyFromHex(NUVO_SUITE_KEY);

constexpr qsizetype kBlock = 8;

const QString kInvalidFileFormat = QStringLiteral("Invalid file format");

std::unique_ptr<VeltrixCipher> g_suiteCipher;

bool isBase64Character(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+')
           || c == QLatin1Char('/') || c == QLatin1Char('=');
}

} // namespace

TKey128 SuiteKey()
{
    // Written byte by byte at run time, as the start-up fills its Key field.
    TKey128 key;
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = kSuiteKey[i];
    return key;
}

VeltrixCipher::VeltrixCipher(const TKey128 &key)
    : m_p(blowfish_init::P)
    , m_s(blowfish_init::S)
{
    // P is XORed with the key read as big-endian 32-bit words, cycling through its 16 bytes. The
    // 18 words take 72 bytes, four and a half passes.
    size_t next = 0;
    for (std::uint32_t &word : m_p) {
        std::uint32_t keyWord = 0;
        for (int i = 0; i < 4; ++i) {
            keyWord = (keyWord << 8) | key[next];
            next = (next + 1) % key.size();
        }
        word ^= keyWord;
    }
    // Starting from an all-zero block, each encryption's output replaces the next two entries, and
    // later encryptions already use them. That makes the order P, then S[0] to S[3], part of the
    // result: 9 blocks for P and 512 for the boxes.
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    for (size_t i = 0; i < m_p.size(); i += 2) {
        encryptBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto &box : m_s) {
        for (size_t i = 0; i < box.size(); i += 2) {
            encryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

std::uint32_t VeltrixCipher::f(std::uint32_t x) const
{
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255];
}

// Every round takes F of the words as they stood at the start, never the running values.
void VeltrixCipher::encryptBlock(std::uint32_t &left, std::uint32_t &right) const
{
    const std::uint32_t left0 = left;
    const std::uint32_t right0 = right;
    left ^= m_p[0];
    for (int i = 1; i <= 15; i += 2) {
        right ^= m_p[i] ^ f(left0);
        left ^= m_p[i + 1] ^ f(right0);
    }
    right ^= m_p[17];
}

void VeltrixCipher::decryptBlock(std::uint32_t &left, std::uint32_t &right) const
{
    const std::uint32_t left0 = left;
    const std::uint32_t right0 = right;
    right ^= m_p[17];
    for (int i = 16; i >= 2; i -= 2) {
        left ^= m_p[i] ^ f(right0);
        right ^= m_p[i - 1] ^ f(left0);
    }
    left ^= m_p[0];
}

void VeltrixCipher::transformBlocks(QByteArray &bytes, bool encrypt) const
{
    for (qsizetype at = 0; at + kBlock <= bytes.size(); at += kBlock) {
        uchar *block = reinterpret_cast<uchar *>(bytes.data() + at);
        // The little-endian word order is part of the stored format; the other order would change
        // every ciphertext.
        std::uint32_t left = qFromLittleEndian<std::uint32_t>(block);
        std::uint32_t right = qFromLittleEndian<std::uint32_t>(block + 4);
        if (encrypt)
            encryptBlock(left, right);
        else
            decryptBlock(left, right);
        qToLittleEndian(left, block);
        qToLittleEndian(right, block + 4);
    }
}

QByteArray VeltrixCipher::encryptBytes(QByteArrayView plain) const
{
    const qsizetype whole = plain.size() / kBlock;
    const qsizetype rest = plain.size() % kBlock;
    // There is always one block more than the whole blocks. 13 bytes give 16, with the 5 left-over
    // bytes, two zeros and a count of 5 in the last byte. 16 bytes give 24, ending in a zero block
    // whose count is 0.
    QByteArray out(kBlock * (whole + 1), '\0');
    memcpy(out.data(), plain.data(), size_t(plain.size()));
    out[out.size() - 1] = char(rest);
    transformBlocks(out, true);
    return out;
}

QByteArray VeltrixCipher::decryptBytes(QByteArrayView cipher) const
{
    if (cipher.isEmpty() || cipher.size() % kBlock != 0)
        throw SuiteError(kInvalidFileFormat);
    QByteArray out(cipher.data(), cipher.size());
    transformBlocks(out, false);
    // The count is read after decryption; 16 bytes with count 5 keep 16 - 8 + 5 = 13.
    const int count = uchar(out.back());
    if (count >= kBlock)
        throw SuiteError(kInvalidFileFormat);
    out.truncate(out.size() - kBlock + count);
    return out;
}

QString VeltrixCipher::EncryptString(const QString &text) const
{
    return QString::fromLatin1(encryptBytes(platform::toAnsi(text)).toBase64());
}

QString VeltrixCipher::DecryptString(const QString &text) const
{
    for (const QChar c : text) {
        // Any character outside the standard Base64 alphabet, spaces and line breaks included,
        // throws before decoding.
        if (c < QLatin1Char('+') || c > QLatin1Char('z') || !isBase64Character(c))
            throw SuiteError(QStringLiteral("Invalid Base64 Character"));
    }
    return platform::fromAnsi(decryptBytes(QByteArray::fromBase64(text.toLatin1())));
}

void CreateSuiteCipher(const TKey128 &key)
{
    g_suiteCipher = std::make_unique<VeltrixCipher>(key);
}

bool SuiteCipherCreated()
{
    return g_suiteCipher != nullptr;
}

const VeltrixCipher &SuiteCipher()
{
    if (!g_suiteCipher)
        throw SuiteError(QStringLiteral("The suite cipher has no key yet"));
    return *g_suiteCipher;
}

QString EncryptString(const QString &text)
{
    return SuiteCipher().EncryptString(text);
}

QString DecryptString(const QString &text)
{
    return SuiteCipher().DecryptString(text);
}
