/*
 * Wraps libsodium's multi-part Ed25519 signing for update files. Keys are read from hex or Base64
 * text, and the build's public key is parsed once. Verifier and SignFile both run a file's bytes
 * through the crypto_sign init, update and final steps. Verifier hides the libsodium state in a
 * private struct, so a caller adds pieces as they arrive and asks matches at the end. The
 * constructor, GenerateKeyPair and SignFile start libsodium before they use it.
 */
#include "update/update_signature.h"

#include <QFile>
#include <QRegularExpression>

#include <sodium.h>

#include <stdexcept>

#ifndef NUVO_UPDATE_PUBLIC_KEY
#define NUVO_UPDATE_PUBLIC_KEY ""
#endif

namespace UpdateSignature {

namespace {

constexpr qint64 kReadPiece = 1024 * 1024;

void initSodium()
{
    // A negative result means libsodium cannot be used. This throws rather than sign or verify
    // without it.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

const unsigned char *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

} // namespace

std::optional<QByteArray> KeyFromText(const QString &text, int bytes)
{
    const QByteArray latin = text.trimmed().toLatin1();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
    QByteArray key;
    // Hex is tried only when the text has exactly two digits per byte, for example 64 for a
    // 32-byte public key. Anything else, including hex of the wrong length, goes to strict Base64
    // decoding.
    if (latin.size() == 2 * bytes && hex.match(QString::fromLatin1(latin)).hasMatch()) {
        key = QByteArray::fromHex(latin);
    } else {
        const auto decoded
                = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            key = *decoded;
    }
    // Either way the decoded length decides: Base64 that decodes cleanly to 31 or 33 bytes is
    // refused.
    if (key.size() != bytes)
        return std::nullopt;
    return key;
}

QByteArray BuildPublicKey()
{
    // The key is parsed on the first call and kept for the process. A malformed key throws from
    // that first call.
    static const QByteArray key = [] {
        const QString text = QStringLiteral(NUVO_UPDATE_PUBLIC_KEY);
        if (text.isEmpty())
            return QByteArray();
        // The build checks the key's form; this only guards against a key that slipped past.
        const auto parsed = KeyFromText(text, kPublicKeyBytes);
        if (!parsed)
            throw std::runtime_error("the build's update key is no Ed25519 public key");
        return *parsed;
    }();
    return key;
}

KeyPair GenerateKeyPair()
{
    initSodium();
    KeyPair pair{QByteArray(kPublicKeyBytes, '\0'), QByteArray(kSecretKeyBytes, '\0')};
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                        reinterpret_cast<unsigned char *>(pair.secretKey.data()));
    return pair;
}

struct Verifier::State
{
    crypto_sign_state sodium;
};

Verifier::Verifier(const QByteArray &publicKey)
    : m_state(std::make_unique<State>())
    , m_publicKey(publicKey)
{
    initSodium();
    // Starts the prehashed state. add feeds it and matches finishes it, so one Verifier checks one
    // file.
    crypto_sign_init(&m_state->sodium);
}

Verifier::~Verifier() = default;

void Verifier::add(QByteArrayView bytes)
{
    crypto_sign_update(&m_state->sodium,
                       reinterpret_cast<const unsigned char *>(bytes.data()),
                       quint64(bytes.size()));
}

bool Verifier::matches(const QByteArray &signature)
{
    // A signature or key of the wrong length, such as the empty key of an unsigned build, fails
    // before libsodium is asked.
    if (signature.size() != kSignatureBytes || m_publicKey.size() != kPublicKeyBytes)
        return false;
    QByteArray copy = signature;
    return crypto_sign_final_verify(&m_state->sodium,
                                    reinterpret_cast<unsigned char *>(copy.data()),
                                    bytesOf(m_publicKey))
           == 0;
}

QByteArray SignFile(const QString &path, const QByteArray &secretKey, QString *error)
{
    initSodium();
    QFile file(path);
    // With a key of the wrong length the file is not opened at all, and the error reads "no secret
    // key".
    if (secretKey.size() != kSecretKeyBytes || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = secretKey.size() != kSecretKeyBytes ? QStringLiteral("no secret key")
                                                         : file.errorString();
        return {};
    }
    crypto_sign_state state;
    crypto_sign_init(&state);
    while (!file.atEnd()) {
        // The file is read in 1 MiB pieces, so memory stays bounded for any file size. A read
        // error drops the partial state and returns empty.
        const QByteArray piece = file.read(kReadPiece);
        if (file.error() != QFile::NoError) {
            if (error)
                *error = file.errorString();
            return {};
        }
        crypto_sign_update(&state, bytesOf(piece), quint64(piece.size()));
    }
    QByteArray signature(kSignatureBytes, '\0');
    crypto_sign_final_create(&state,
                             reinterpret_cast<unsigned char *>(signature.data()),
                             nullptr,
                             bytesOf(secretKey));
    return signature;
}

} // namespace UpdateSignature
