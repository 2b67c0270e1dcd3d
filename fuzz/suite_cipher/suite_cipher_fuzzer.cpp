// Feeds arbitrary bytes to the suite cipher's readers (cipher text, Base64 text) and checks what
// stored logins, update files and relayed texts rely on: decrypting what was encrypted gives it
// back, with the key the suite uses and with any other key.
#include "common/fuzz_support.h"

#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "platform/codepages.h"

namespace {

void checkRoundTrip(const VeltrixCipher &cipher, QByteArrayView plain)
{
    const QByteArray encrypted = cipher.encryptBytes(plain);
    Fuzz::check(encrypted.size() == 8 * (plain.size() / 8 + 1), "cipher text of the wrong size");
    Fuzz::check(cipher.decryptBytes(encrypted) == plain, "decrypt(encrypt(x)) differs from x");

    // Whole blocks in place, as a file arriving in pieces is decrypted.
    QByteArray blocks = plain.toByteArray();
    cipher.encryptWholeBlocks(blocks);
    Fuzz::check(blocks.size() == plain.size(), "whole-block encryption changed the size");
    Fuzz::check(blocks.sliced(plain.size() / 8 * 8) == plain.sliced(plain.size() / 8 * 8),
                "whole-block encryption touched the bytes after the last block");
    cipher.decryptWholeBlocks(blocks);
    Fuzz::check(blocks == plain, "whole blocks do not decrypt to what was encrypted");
}

void checkReadsCipherText(const VeltrixCipher &cipher, QByteArrayView bytes)
{
    try {
        const QByteArray plain = cipher.decryptBytes(bytes);
        Fuzz::check(bytes.size() % 8 == 0 && plain.size() < bytes.size()
                            && plain.size() >= bytes.size() - 8,
                    "decrypted text of an impossible size");
    } catch (const SuiteError &) {
    }
}

void checkReadsText(const VeltrixCipher &cipher, const QString &text)
{
    try {
        cipher.DecryptString(text);
    } catch (const SuiteError &) {
    }
}

void suiteCipherTarget(QByteArrayView input)
{
    static const VeltrixCipher suiteCipher(SuiteKey());

    checkRoundTrip(suiteCipher, input);
    checkReadsCipherText(suiteCipher, input);
    checkReadsText(suiteCipher, QString::fromLatin1(input));
    checkReadsText(suiteCipher, QString::fromUtf8(input));

    // The text layer: whatever the ANSI code page can hold comes back as it went in.
    const QString text = platform::fromAnsi(input);
    const QString expected = platform::fromAnsi(platform::toAnsi(text));
    const QString encrypted = suiteCipher.EncryptString(text);
    Fuzz::check(suiteCipher.DecryptString(encrypted) == expected,
                "DecryptString(EncryptString(x)) differs from x",
                expected,
                suiteCipher.DecryptString(encrypted));

    // Any other key: the first 16 bytes are the key, the rest the text.
    if (input.size() >= 16) {
        TKey128 key;
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = std::uint8_t(input[qsizetype(i)]);
        const VeltrixCipher other(key);
        checkRoundTrip(other, input.sliced(16));
        checkReadsCipherText(other, input.sliced(16));
    }
}

} // namespace

NUVO_FUZZ_TARGET("suite_cipher", suiteCipherTarget)
