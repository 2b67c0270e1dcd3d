#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

// Program files from the update server carry a detached Ed25519 signature ("<name>.sig") made
// with the maker's key. The file is hashed as it arrives (the prehashed variant), so even the
// largest file is checked without holding it.
namespace UpdateSignature {

constexpr int kPublicKeyBytes = 32;
constexpr int kSecretKeyBytes = 64;
constexpr int kSignatureBytes = 64;
inline const QString kSuffix = QStringLiteral(".sig");

// A key written as hexadecimal digits or Base64; nullopt when it is neither or not `bytes` long.
std::optional<QByteArray> KeyFromText(const QString &text, int bytes);
// The public key the build was given; empty when this build takes updates unsigned.
QByteArray BuildPublicKey();

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;
};
KeyPair GenerateKeyPair();

// Checks one file's bytes, given piece by piece, against its signature.
class Verifier
{
public:
    explicit Verifier(const QByteArray &publicKey);
    ~Verifier();
    void add(QByteArrayView bytes);
    bool matches(const QByteArray &signature);

private:
    struct State;
    std::unique_ptr<State> m_state;
    QByteArray m_publicKey;
};

// Signs a file read piece by piece; empty (and `error` set) when it cannot be read or the key
// is no secret key.
QByteArray SignFile(const QString &path, const QByteArray &secretKey, QString *error = nullptr);

} // namespace UpdateSignature
