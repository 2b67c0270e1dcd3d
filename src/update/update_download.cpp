#include "update/update_program.h"
#include "update/update_program_parts.h"

#include "core/event_wait.h"
#include "core/identity.h"
#include "core/kiosk_log.h"
#include "core/messages.h"
#include "core/needs_attention.h"
#include "core/program_version.h"
#include "core/registry.h"
#include "core/suite_cipher.h"
#include "core/suite_error.h"
#include "core/translation.h"
#include "database/connection_setup.h"
#include "database/default_query.h"
#include "database/sql_connection.h"
#include "platform/codepages.h"
#include "platform/processes.h"
#include "platform/restart_script.h"
#include "progress/progress.h"
#include "update/program_self_test.h"
#include "update/update_protocol.h"
#include "update/update_signature.h"
#include "update/update_trial.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

using namespace UpdateProtocol;

using namespace UpdateProgramParts;

// The download sink: a file arrives in cipher blocks between its tags, is decrypted and written
// under its staging name, and is taken only when whole.
// --- the file -------------------------------------------------------------------------------

QString TfrmUpdateProgram::suiteCopy() const
{
    return SuiteDataPath() + m_fileName;
}

// Where the file goes once it passed its checks: beside a running copy as "new_" + name.
QString TfrmUpdateProgram::destination() const
{
    return SuiteDataPath() + (m_selfUpdate ? QStringLiteral("new_") : QString()) + m_fileName;
}

QString TfrmUpdateProgram::staging() const
{
    return destination() + QStringLiteral(".download");
}

void TfrmUpdateProgram::startFile(const QByteArray &afterTag)
{
    DataIsNewFile = true;
    DataNotReady = true;
    m_pendingCipher.clear();
    m_fileBytes = 0;
    m_plainBytes = 0;
    m_hash.reset();
    m_storeFailed = SuiteDataPath().isEmpty();
    if (m_receivingSignature) {
        m_signature.clear();
    } else if (!m_storeFailed) {
        // The whole file lands under a name nothing starts; it takes its place only once it
        // passed every check.
        m_sink = std::make_unique<QSaveFile>(staging());
        if (!m_sink->open(QIODevice::WriteOnly)) {
            qCWarning(lcUpdate).noquote()
                    << "cannot write" << m_sink->fileName() << m_sink->errorString();
            m_storeFailed = true;
        }
    }
    feedFile(afterTag);
}

void TfrmUpdateProgram::feedFile(const QByteArray &bytes)
{
    m_fileBytes += bytes.size();
    // The cipher text of the largest file, its trailer and end marker, and no more.
    const qint64 maxBytes = m_receivingSignature ? kMaxSignatureFileBytes : m_timings.maxFileBytes;
    if (m_fileBytes > maxBytes + kBlock + kHeldBack + 2) {
        abandonFile(QStringLiteral("Filen är större än ")
                    + (m_receivingSignature ? QString::number(maxBytes) + QStringLiteral(" byte.")
                                            : QString::number(maxBytes / (1024 * 1024))
                                                      + QStringLiteral(" MB.")));
        UpdateSocket->abort();
        return;
    }
    // The download may take as long as it keeps flowing.
    UpdateTimer->start(m_timings.downloadMs);
    m_pendingCipher.append(bytes);
    const qsizetype end = m_pendingCipher.indexOf(ansi(kDataEnd));
    if (end >= 0) {
        QByteArray cipher = m_pendingCipher.left(end);
        const QByteArray trailer = ansi(QStringLiteral(":RETNEWCLIENT¤"));
        if (cipher.endsWith(trailer))
            cipher.chop(trailer.size());
        m_pendingCipher.clear();
        decryptBlocks(cipher, true);
        finishFile();
        return;
    }
    const qsizetype whole = (m_pendingCipher.size() - kHeldBack) / kBlock * kBlock;
    if (whole > 0) {
        decryptBlocks(m_pendingCipher.left(whole), false);
        m_pendingCipher.remove(0, whole);
    }
}

void TfrmUpdateProgram::decryptBlocks(const QByteArray &cipher, bool final)
{
    const VeltrixCipher &suiteCipher = SuiteCipher();
    QByteArray plain;
    if (final) {
        if (cipher.isEmpty() || cipher.size() % kBlock != 0)
            throw SuiteError(QStringLiteral("Invalid file format"));
        plain = cipher.left(cipher.size() - kBlock);
        suiteCipher.decryptWholeBlocks(plain);
        plain += suiteCipher.decryptBytes(QByteArrayView(cipher).last(kBlock));
    } else {
        plain = cipher;
        suiteCipher.decryptWholeBlocks(plain);
    }
    if (m_receivingSignature) {
        m_signature += plain;
        return;
    }
    if (m_verifier)
        m_verifier->add(plain);
    m_hash.addData(plain);
    m_plainBytes += plain.size();
    if (!m_storeFailed && m_sink && m_sink->write(plain) != plain.size()) {
        qCWarning(lcUpdate).noquote()
                << "cannot write" << m_sink->fileName() << m_sink->errorString();
        m_storeFailed = true;
    }
}

void TfrmUpdateProgram::abandonFile(const QString &why)
{
    if (!DataIsNewFile)
        return;
    // The half-written file is thrown away; what the next start runs stays whole.
    m_sink.reset();
    m_pendingCipher.clear();
    DataIsNewFile = false;
    DataNotReady = false;
    noteError(why);
    m_errorState = ErrorState::GaveUp;
}

// Only collects: the checks that start programs run once the read handler has returned.
void TfrmUpdateProgram::finishFile()
{
    UpdateTimer->stop();
    DataIsNewFile = false;
    DataNotReady = false;
    if (m_receivingSignature) {
        m_fileResult = kSignatureReceived;
        return;
    }
    // Checked before anything is renamed: a refused file never replaces the one there is.
    if (m_verifier && !m_verifier->matches(m_signature)) {
        m_sink.reset();
        m_fileResult = refuseUnsigned(QStringLiteral("wrong signature"));
        return;
    }
    const bool staged = !m_storeFailed && m_sink && m_sink->commit();
    if (!staged && m_sink)
        qCWarning(lcUpdate).noquote()
                << "cannot write" << m_sink->fileName() << m_sink->errorString();
    m_sink.reset();
    m_received = FileIdentity{m_plainBytes, m_hash.result().toHex()};
    m_fileResult = staged ? kFileReceived : kFileNotStaged;
}
