/*
 * Command-line tool that makes a key pair for update signatures and signs files with its secret
 * half. keygen writes both keys as hex, the secret one readable by its owner only, and prints the
 * public key as a build definition. sign writes one signature file beside each named file and
 * stops at the first file it cannot sign.
 */
#include "update/update_signature.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {

// QSaveFile replaces the file only on commit(), after every byte was written. The permissions are
// set afterwards, so false can also mean the file was written but its permissions were not set.
bool writeText(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        return false;
    return QFile::setPermissions(path, permissions);
}

int keygen(const QString &base, QTextStream &out, QTextStream &err)
{
    const UpdateSignature::KeyPair pair = UpdateSignature::GenerateKeyPair();
    const QString secretPath = base + QStringLiteral(".secret");
    const QString publicPath = base + QStringLiteral(".public");
    // Only the secret file is checked. An existing secret key is never overwritten, and in that
    // case neither file is written.
    if (QFile::exists(secretPath)) {
        err << "nuvo-sign: " << secretPath << " exists; it is not overwritten\n";
        return 1;
    }
    if (!writeText(secretPath,
                   pair.secretKey.toHex() + '\n',
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || !writeText(publicPath,
                      pair.publicKey.toHex() + '\n',
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                              | QFileDevice::ReadOther)) {
        err << "nuvo-sign: cannot write the key files\n";
        return 1;
    }
    out << "secret key: " << secretPath << "\npublic key: " << publicPath
        << "\nbuild with -DNUVO_UPDATE_PUBLIC_KEY=" << pair.publicKey.toHex() << '\n';
    return 0;
}

int sign(const QString &keyPath, const QStringList &files, QTextStream &out, QTextStream &err)
{
    QFile keyFile(keyPath);
    // A key file that cannot be opened and text that KeyFromText rejects for kSecretKeyBytes both
    // end as no key.
    const auto key = keyFile.open(QIODevice::ReadOnly)
                             ? UpdateSignature::KeyFromText(QString::fromLatin1(keyFile.readAll()),
                                                            UpdateSignature::kSecretKeyBytes)
                             : std::nullopt;
    if (!key) {
        err << "nuvo-sign: " << keyPath << " holds no secret key\n";
        return 1;
    }
    for (const QString &path : files) {
        QString error;
        const QByteArray signature = UpdateSignature::SignFile(path, *key, &error);
        const QString signaturePath = path + UpdateSignature::kSuffix;
        // The signature takes the signed file's permissions with every execute bit cleared.
        if (signature.isEmpty()
            || !writeText(signaturePath,
                          signature,
                          QFile::permissions(path) & ~QFileDevice::ExeUser & ~QFileDevice::ExeOwner
                                  & ~QFileDevice::ExeGroup & ~QFileDevice::ExeOther)) {
            err << "nuvo-sign: cannot sign " << path << ": " << error << '\n';
            return 1;
        }
        // Each signature path is printed as it is written, so a failure midway leaves the earlier
        // signatures in place.
        out << signaturePath << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("nuvo-sign"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Signs program files for the update server.\n"
            "  nuvo-sign keygen <name>            writes <name>.secret and <name>.public\n"
            "  nuvo-sign sign --key <name>.secret <file>...   writes <file>.sig beside each"));
    parser.addHelpOption();
    const QCommandLineOption key(QStringLiteral("key"),
                                 QStringLiteral("The secret key file (for sign)."),
                                 QStringLiteral("file"));
    parser.addOption(key);
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("keygen or sign"));
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = parser.positionalArguments();
    const QString command = arguments.value(0);
    if (command == QLatin1String("keygen") && arguments.size() == 2)
        return keygen(arguments.at(1), out, err);
    // Any other form, such as sign without --key or keygen with no name or more than one, prints
    // the help to stderr and exits with 2.
    if (command == QLatin1String("sign") && arguments.size() >= 2 && parser.isSet(key))
        return sign(parser.value(key), arguments.mid(1), out, err);
    err << parser.helpText();
    return 2;
}
