#pragma once

#include "core/program_version.h"
#include "update/program_self_test.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSaveFile;
class QTcpSocket;
class QTimer;
class SqlConnection;
class TVXAdoQuery;
class VeltrixCipher;
namespace UpdateSignature {
class Verifier;
}

// The update client's waits. The defaults are the real ones; tests shorten them instead of
// waiting half a minute.
struct UpdateTimings
{
    int connectMs = 5000;      // connecting to the server
    int replyMs = 5000;        // one request's reply (SocketTimer), and a version reply
    int serverFetchMs = 30000; // the server fetching a version itself (after 209 or 210)
    int downloadMs = 30000;    // between two reads of a program file
    int settleMs = 100;        // after storing a file, before looking for it
    int selfTestMs = 10000;    // a fetched program's self-test before it takes its place
    // A file reply larger than any program file could be is refused.
    qint64 maxFileBytes = qint64(512) * 1024 * 1024;
};

// Where the update server is: FIELDNAME and COUNTER of its FIELDCOUNTERS row.
struct UpdateServerAddress
{
    QString host;
    int port = 0;
};

// Result codes of VXCheckForNewExeFile.
enum UpdateResult : int {
    kUpdateNothing = 0,    // nothing was updated; the check failed or was not possible
    kUpdateRestarting = 1, // a newer copy of the running program was started: end the program
    kUpdateNotStored = 2,  // a newer version existed but could not be stored
    kUpdateCurrent = 3,    // the file is current, or a current copy is in the suite folder
};

// The update module: keeps the suite's programs current from the update server. One check at
// a time; it drives its socket by running the event loop while it waits, each wait bounded by
// its timer. Messages go through the messages module, the waiting display through the
// progress display.
class TfrmUpdateProgram : public QObject
{
    Q_OBJECT
public:
    // Asks for a text (the two boxes asking for the server when its row is missing); false
    // when there is nobody to ask. `value` holds the proposal and receives the answer.
    using InputBox
            = std::function<bool(const QString &title, const QString &prompt, QString &value)>;
    // Starts a program detached; false when it cannot be started.
    using Starter = std::function<bool(
            const QString &program, const QStringList &arguments, const QString &workingFolder)>;

    explicit TfrmUpdateProgram(QObject *parent = nullptr);
    ~TfrmUpdateProgram() override;

    // Looks for a newer build of the file (empty: the running program) and fetches it into the
    // suite folder. Returns an UpdateResult; `path` becomes the file that was checked.
    int VXCheckForNewExeFile(QString &path);
    // The server's version number, asked once per run; 0 when the server did not answer.
    int GetServerVersion();
    // Sends a request and waits for its reply value; empty when none came.
    QString SendRequestAndWait(const QString &request);

    // Where the server is, as its settings row gives it (asking when the row is missing);
    // nullopt when the row cannot be read or names no host.
    std::optional<UpdateServerAddress> ServerAddress();
    // While kept, the settings row is read once and its answer given again: a start-up asks for
    // the server several times within moments. Forgotten when no longer kept.
    void keepServerAddress(bool keep);

    void setInputBox(InputBox inputBox) { m_inputBox = std::move(inputBox); }
    void setTimings(const UpdateTimings &timings) { m_timings = timings; }
    const UpdateTimings &timings() const { return m_timings; }
    // The address instead of the settings row (tools and tests without a database).
    void setServerAddressSource(std::function<std::optional<UpdateServerAddress>()> source)
    {
        m_addressSource = std::move(source);
    }
    // The running program and its arguments (without the program itself).
    void setRunningProgram(const QString &path, const QStringList &arguments);
    void setStarter(Starter starter) { m_starter = std::move(starter); }
    // Runs a fetched program's self-test (the file, the time it has). The default starts the file
    // with "--self-test"; a fuzzer, whose bytes must never run, puts its own check here.
    using SelfTest = std::function<ProgramSelfTest::Result(const QString &path, int timeoutMs)>;
    void setSelfTest(SelfTest selfTest) { m_selfTest = std::move(selfTest); }
    // Ends the process after a self-update has been handed to its restart script.
    void setProcessExit(std::function<void(int)> exit) { m_exit = std::move(exit); }
    // The maker's public key (32 bytes): files then need a valid "<name>.sig" beside them on
    // the server. Empty: files are taken unsigned. The build's key is the default.
    void setPublicKey(const QByteArray &publicKey) { m_publicKey = publicKey; }
    // The remembered server version is forgotten (a new run, in tests).
    void forgetServerVersion() { m_serverVersion.reset(); }

    QTcpSocket *UpdateSocket = nullptr;
    QTimer *SocketTimer = nullptr;
    QTimer *UpdateTimer = nullptr;
    bool DataNotReady = false;
    bool DataIsNewFile = false;

private:
    std::optional<UpdateServerAddress> addressOfRow(TVXAdoQuery &query, SqlConnection *connection);
    enum class ErrorState { None, ServerFetching, ServerHasIt, GaveUp };

    void UpdateSocketRead();
    void UpdateSocketError();
    void UpdateSocketConnect() {}
    void SocketTimerTimer();
    void UpdateTimerTimer();

    void createSocket();
    bool connectToServer();
    int runCheck(const QString &target, const QString &fileName, bool targetIsRunning);
    int askNewestVersion(const QString &fileName, QString &version);
    int download(const QString &fileName);
    int transfer(const QString &name);
    int refuseUnsigned(const QString &why);
    int refuseVersion(const QString &why);
    void waitFor(const std::function<bool()> &done, int timerMs);
    void sendRequest(const QString &request);
    void resetReply();

    void readBlock(const QByteArray &block);
    // False when the text is no reply the client knows (yet).
    bool interpretText(const QString &text);
    void noteError(const QString &errorText);
    void startFile(const QByteArray &afterTag);
    void feedFile(const QByteArray &bytes);
    void decryptBlocks(const QByteArray &cipher, bool final);
    void finishFile();
    void abandonFile(const QString &why);
    int installStaged();
    bool stagedFileIsAcceptable(const QString &file);
    int storeFile();
    int selfUpdate();
    int notStored();
    enum class CopyTested { No, Yes };
    bool startCopy(CopyTested tested = CopyTested::No);
    QString suiteCopy() const;
    QString destination() const;
    QString staging() const;

    int finish(int result, const QString &fileName, const QString &target);
    void showTimeout(int seconds);

    UpdateTimings m_timings;
    InputBox m_inputBox;
    Starter m_starter;
    SelfTest m_selfTest;
    std::function<void(int)> m_exit;
    std::function<std::optional<UpdateServerAddress>()> m_addressSource;
    QString m_runningProgram;
    QStringList m_arguments;
    std::optional<int> m_serverVersion;
    bool m_keepAddress = false;
    std::optional<std::optional<UpdateServerAddress>> m_keptAddress;
    QByteArray m_publicKey;

    // The request waiting and what came back.
    std::optional<QString> m_replyValue;
    std::optional<FileIdentity> m_offered;
    ErrorState m_errorState = ErrorState::None;
    bool m_socketTimedOut = false;
    bool m_updateTimedOut = false;
    bool m_socketFailed = false;
    int m_socketErrorCode = 0;
    QString m_errors;
    QByteArray m_textCollection;
    QByteArray m_looseText;
    bool m_checkRunning = false;

    // The version the server announced, the file it named for it (a newer server names one),
    // the newest version there is here, and the program the file must be.
    qint64 m_announced = 0;
    std::optional<FileIdentity> m_announcedFile;
    qint64 m_newestHere = 0;
    QString m_expectedProgram;

    // The file being fetched.
    QString m_fileName;
    bool m_targetIsRunning = false;
    bool m_selfUpdate = false;
    std::unique_ptr<QSaveFile> m_sink;
    QByteArray m_pendingCipher;
    qint64 m_fileBytes = 0;
    qint64 m_plainBytes = 0;
    QCryptographicHash m_hash{QCryptographicHash::Blake2b_256};
    FileIdentity m_received;
    bool m_storeFailed = false;
    std::optional<int> m_fileResult;
    // The signature is fetched like a file, into memory, before the file it signs.
    bool m_receivingSignature = false;
    QByteArray m_signature;
    std::unique_ptr<UpdateSignature::Verifier> m_verifier;
};

// The process's update module, created on first use.
TfrmUpdateProgram &UpdateProgram();

// The newer copy (or the restart script) this process hands over to when it ends. The default
// starter only notes it; EndProcess then makes this process that program (on Linux through
// exec, so that a service manager sees its own process go on, with the same standard output),
// or starts it detached where that cannot be done.
bool NoteRestart(const QString &program,
                 const QStringList &arguments,
                 const QString &workingFolder);
bool RestartPending();
// Ends the process at once: runs the noted program in its place, or exits with the code.
[[noreturn]] void EndProcess(int exitCode);
// The restart script's folder and name for a program file.
QString RestartScriptPath(const QString &fileName);
